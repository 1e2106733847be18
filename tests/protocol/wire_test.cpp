/*
 * Checks the wire layer against exact bytes: messages are encoded to hex and compared, and
 * hand-written hex is decoded and inspected. Encoding goes through one helper that turns the bytes
 * into spaced hex, so expectations read as byte lists. Decoding is tested both for valid input
 * with unusual layouts and for broken input, where the reason and the byte offset are checked as
 * well. Several tests decode and encode again to show what survives the round trip.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "app/protocol/wire.h"
#include "kestu.pb.h"
#include "tests/support/bytes.h"

namespace kestu {
namespace {

using tests::bytesOf;
using tests::hexOf;
using wire::DecodeErrorKind;

// The size is passed along explicitly, because encoded bytes may contain zeros that would end a
// plain C string early.
std::string encoded(const google::protobuf::Message& message)
{
    const QByteArray bytes = wire::encode(message);
    return hexOf(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

// The message is built when the case runs, which lets one table hold cases for different message
// types.
struct EncodeCase {
    const char* name;
    std::function<std::string()> build;  // returns the encoding as hex
    const char* expected;
};

// Wraps a function that fills a message into one that returns its encoding. The filler is captured
// by value, since the returned function outlives this call, and a fresh message is made on each
// run.
template <class M>
std::function<std::string()> building(std::function<void(M&)> fill)
{
    return [fill] {
        M message;
        fill(message);
        return encoded(message);
    };
}

// Fields have explicit presence: a zero, false or empty text that was set is written, while an
// unset field costs no bytes. The key "a0 03" is 416, which is field 52 with wire type 0. A
// negative int64 is sent as 64 bits in groups of seven, and 64 / 7 rounds up to ten bytes.
TEST(WireEncoding, BytesMatchTheWireFormat)
{
    const EncodeCase cases[] = {
        {"empty envelope", building<Envelope>([](Envelope&) {}), ""},
        {"request id alone", building<Envelope>([](Envelope& e) { e.set_request_id(1); }), "a0 03 01"},
        {"explicit zero request id", building<Envelope>([](Envelope& e) { e.set_request_id(0); }), "a0 03 00"},
        {"largest request id", building<Envelope>([](Envelope& e) { e.set_request_id(4294967295u); }),
         "a0 03 ff ff ff ff 0f"},
        {"explicit zero id", building<User>([](User& u) { u.set_id(0); }), "08 00"},
        {"explicit empty text", building<User>([](User& u) { u.set_name(""); }), "2a 00"},
        {"explicit false", building<User>([](User& u) { u.set_verified(false); }), "30 00"},
        {"unset fields write nothing", building<User>([](User&) {}), ""},
        {"fields in tag order", building<User>([](User& u) {
             // Set in reverse order on purpose; the output still starts with the lower field
             // number.
             u.set_is_bot(true);
             u.set_id(5);
         }),
         "08 05 60 01"},
        {"negative int64 takes ten bytes",
         building<DeleteAccountResponse>([](DeleteAccountResponse& r) { r.set_purge_at(-1); }),
         "08 ff ff ff ff ff ff ff ff ff 01"},
        {"packed numbers", building<PresenceQuery>([](PresenceQuery& q) {
             q.add_user_ids(1);
             q.add_user_ids(2);
             // 300 needs two bytes, ac 02, since 44 + 2 * 128 = 300. That makes the packed length
             // 4 for three numbers.
             q.add_user_ids(300);
         }),
         "0a 04 01 02 ac 02"},
        {"empty packed list writes nothing", building<PresenceQuery>([](PresenceQuery&) {}), ""},
        {"payload before request id", building<Envelope>([](Envelope& e) {
             // The id is set first but written last, because the payload has the lower field
             // number.
             e.set_request_id(3);
             e.mutable_ping()->set_text("ping");
         }),
         "0a 06 0a 04 70 69 6e 67 a0 03 03"},
        {"empty message member is still written", building<Envelope>([](Envelope& e) { e.mutable_logout_request(); }),
         "d2 0c 00"},
        {"repeated texts one record each", building<AccountSecurityResponse>([](AccountSecurityResponse& r) {
             r.add_providers("a");
             // An empty entry in a repeated field keeps its place as "12 00"; dropping it would
             // shift the later entries.
             r.add_providers("");
         }),
         "12 01 61 12 00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.build(), c.expected) << c.name;
}

TEST(WireEncoding, LastOneofMemberWins)
{
    Envelope envelope;
    envelope.mutable_login_request()->set_username("ann");
    // Setting a second member of the oneof clears the first, so the login request vanishes from
    // the encoding too.
    envelope.mutable_ping()->set_text("ping");
    EXPECT_EQ(envelope.payload_case(), Envelope::kPing);
    EXPECT_FALSE(envelope.has_login_request());
    EXPECT_EQ(encoded(envelope), "0a 06 0a 04 70 69 6e 67");

    // On the wire too: the member that comes last is the one kept.
    auto decoded = wire::decodeAs<Envelope>(bytesOf("2a 00 0a 00"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->payload_case(), Envelope::kPing);
    decoded = wire::decodeAs<Envelope>(bytesOf("0a 00 2a 00"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->payload_case(), Envelope::kLoginRequest);

    // The same holds for the unnamed oneof of the account security request.
    AccountSecurityRequest security;
    security.mutable_password()->set_new_password("x");
    security.mutable_service()->set_provider("google");
    EXPECT_FALSE(security.has_password());
    EXPECT_TRUE(security.has_service());
}

// Both an empty input and one holding just request id 7 are valid envelopes, so callers have to
// expect a decoded envelope without payload.
TEST(WireDecoding, EnvelopeWithoutPayloadIsNotSet)
{
    for (const char* hex : {"", "a0 03 07"}) {
        const auto envelope = wire::decodeAs<Envelope>(bytesOf(hex));
        ASSERT_TRUE(envelope) << hex;
        EXPECT_EQ(envelope->payload_case(), Envelope::PAYLOAD_NOT_SET) << hex;
    }
}

// Key "98 06" is 792, that is field 99 with wire type 0.
TEST(WireDecoding, UnknownFieldsSurviveAndFollowTheKnownOnes)
{
    // Field 99 is not in the schema; it comes first on the wire but is written
    // after the known field when encoded again.
    const auto user = wire::decodeAs<User>(bytesOf("98 06 05 08 07"));
    ASSERT_TRUE(user);
    EXPECT_EQ(user->id(), 7u);
    EXPECT_EQ(encoded(*user), "08 07 98 06 05");

    // An unknown length-delimited field inside a nested record survives too.
    const auto reply = wire::decodeAs<LoginResponse>(bytesOf("0a 05 08 01 a2 06 00 12 01 74"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->user().id(), 1u);
    EXPECT_EQ(reply->token(), "t");
    EXPECT_EQ(encoded(*reply), "0a 05 08 01 a2 06 00 12 01 74");
}

// Field 2 carries 7, which the enum does not list. Reading gives the first value, so has_platform
// is what tells a real Android from an unknown number. The raw number is kept with the unknown
// fields and therefore follows field 4 when written again.
TEST(WireDecoding, UnlistedEnumNumberReadsAsFirstValueAndIsKept)
{
    const auto request = wire::decodeAs<RegisterDeviceRequest>(bytesOf("10 07 20 01"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->platform(), DEVICE_PLATFORM_ANDROID);
    EXPECT_FALSE(request->has_platform());
    EXPECT_EQ(request->kind(), PUSH_TOKEN_KIND_APNS);
    EXPECT_EQ(encoded(*request), "20 01 10 07");
}

// The list arrives in three pieces: 1 on its own, 2 and 3 packed, then 4 on its own. They are
// joined in wire order.
TEST(WireDecoding, PackedFieldAlsoAcceptedUnpacked)
{
    const auto query = wire::decodeAs<PresenceQuery>(bytesOf("08 01 0a 02 02 03 08 04"));
    ASSERT_TRUE(query);
    EXPECT_EQ(std::vector<std::uint64_t>(query->user_ids().begin(), query->user_ids().end()),
              (std::vector<std::uint64_t>{1, 2, 3, 4}));
}

// The token is replaced by its later value, but the two user records are merged: the id 5 from the
// first stays and the empty name from the second is added.
TEST(WireDecoding, RepeatedSingularFieldTakesLaterValueAndMergesMessages)
{
    const auto reply = wire::decodeAs<LoginResponse>(bytesOf("12 01 61 0a 02 08 05 12 01 62 0a 02 2a 00"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->token(), "b");
    EXPECT_EQ(reply->user().id(), 5u);
    EXPECT_TRUE(reply->user().has_name());
}

// Reading through an unset message gives defaults and does not create it, so looking at a reply
// cannot change what it encodes to.
TEST(WireDecoding, UnsetMessageFieldReadsEmptyAndStaysUnset)
{
    LoginResponse reply;
    EXPECT_EQ(reply.user().id(), 0u);
    EXPECT_TRUE(reply.user().username().empty());
    EXPECT_FALSE(reply.has_user());
    EXPECT_EQ(encoded(reply), "");
}

TEST(WireDecoding, TextIsNotRejectedForBadUtf8)
{
    const auto user = wire::decodeAs<User>(bytesOf("2a 02 ff fe"));
    ASSERT_TRUE(user);
    EXPECT_EQ(user->name(), std::string("\xff\xfe"));
}

// Opens the given number of groups and then closes them all, two bytes for each key. The input is
// well formed at any depth, so depth is the sole reason it can be refused.
std::string nestedGroups(int levels)
{
    std::string hex;
    for (int i = 0; i < levels; ++i)
        hex += "a3 1f ";  // start of group field 500
    for (int i = 0; i < levels; ++i)
        hex += "a4 1f ";  // its end
    return hex;
}

TEST(WireDecoding, MalformedInputFailsWithItsReason)
{
    struct Case {
        const char* name;
        std::string hex;
        DecodeErrorKind kind;
        // Counted from the start of the whole input, even for an error inside a nested record.
        std::size_t offset;
    };
    // The offset names the place where reading broke off: the key for a bad field number or wire
    // type, the first byte of an overlong varint or negative length, the end of input for a cut
    // varint. In the nested case the container ends at byte 4, where the inner five bytes should
    // begin. In the depth case kMaxNesting keys of two bytes are accepted, so the next key starts
    // at twice that number.
    const Case cases[] = {
        {"length runs past the end", "0a 05 0a", DecodeErrorKind::truncated, 2},
        {"input ends inside a key", "a0", DecodeErrorKind::truncated, 1},
        {"input ends inside a value", "a0 03", DecodeErrorKind::truncated, 2},
        {"input ends inside a fixed64", "09 01 02", DecodeErrorKind::truncated, 1},
        {"nested length past its container", "32 02 0a 05 08 01 12 01 74", DecodeErrorKind::truncated, 4},
        {"varint longer than ten bytes", "08 ff ff ff ff ff ff ff ff ff ff 01", DecodeErrorKind::badVarint, 1},
        {"field number 0", "00 00", DecodeErrorKind::tagZero, 0},
        {"field number 0 after a good field", "a0 03 01 02 00", DecodeErrorKind::tagZero, 3},
        {"wire type 6", "0e", DecodeErrorKind::badWireType, 0},
        {"wire type 7", "a0 03 01 0f", DecodeErrorKind::badWireType, 3},
        {"end of a group never started", "0c", DecodeErrorKind::badWireType, 0},
        {"group never ended", "a3 1f", DecodeErrorKind::truncated, 2},
        {"negative length", "0a ff ff ff ff 0f", DecodeErrorKind::negativeLength, 1},
        {"nested past the limit", nestedGroups(wire::kMaxNesting + 1), DecodeErrorKind::tooDeep,
         std::size_t(2 * wire::kMaxNesting)},
    };
    for (const auto& c : cases) {
        Envelope envelope;
        // Set beforehand so that the check below can prove that a failed decode clears old
        // content.
        envelope.set_request_id(9);
        wire::DecodeError error;
        EXPECT_FALSE(wire::decode(bytesOf(c.hex), envelope, &error)) << c.name;
        EXPECT_EQ(error.kind, c.kind) << c.name;
        EXPECT_EQ(error.offset, c.offset) << c.name;
        EXPECT_FALSE(envelope.has_request_id()) << c.name << ": a failed decode leaves nothing behind";
        EXPECT_NE(error.text().find("at byte"), std::string::npos) << c.name;
    }
}

// The counterpart of the depth case above, exactly at the limit. The groups are an unknown field,
// so the payload stays unset.
TEST(WireDecoding, NestingUpToTheLimitIsAccepted)
{
    const auto envelope = wire::decodeAs<Envelope>(bytesOf(nestedGroups(wire::kMaxNesting)));
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->payload_case(), Envelope::PAYLOAD_NOT_SET);
}

// The check takes raw bytes and a message description, and a false result means it found no error.
TEST(WireDecoding, DiagnoseFindsNothingWrongInAValidEncoding)
{
    Envelope envelope;
    envelope.set_request_id(12);
    envelope.mutable_login_response()->mutable_user()->set_name("Ann");
    const QByteArray bytes = wire::encode(envelope);
    EXPECT_FALSE(
        wire::diagnose(std::string_view(bytes.constData(), std::size_t(bytes.size())), *Envelope::descriptor()));
}

}  // namespace
}  // namespace kestu
