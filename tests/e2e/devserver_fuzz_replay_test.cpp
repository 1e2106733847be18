// The fuzzer's way into the local server, in the normal build: its seeds
// reach the handlers they are meant for, each input leaves the store as it
// found it, and every cut and flipped byte of the seeds is handled without
// harm to the server, which answers the same afterwards.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/protocol/wire.h"
#include "devserver/server.h"
#include "devserver/store.h"
#include "kestu.pb.h"
#include "tests/fuzz/devserver_input.h"

namespace kestu::tests {
namespace {

using fuzzing::DevserverHarness;
using fuzzing::Seed;

// The numbers under which the harness reports its connections. Connection 0 begins without a user,
// and the sign-in seeds sign it in themselves.
constexpr int kAnon = 0, kAlice = 1, kBob = 2;

// Sorts the frames of one run: answers by connection and request id, pushes by connection in the
// order they came. raw keeps every frame, also those that do not decode.
struct Seen {
    std::map<std::pair<int, std::uint32_t>, Envelope> replies;  // (connection, request id)
    std::map<int, std::vector<Envelope>> pushes;
    std::vector<QByteArray> raw;
    int undecodable = 0;

    // Null when that request got no answer. The pointer leads into this object, so the Seen must
    // be kept in a variable while it is used.
    const Envelope* reply(int connection, std::uint32_t id) const
    {
        const auto it = replies.find({connection, id});
        return it == replies.end() ? nullptr : &it->second;
    }
    // A connection without pushes gives a shared empty list, so callers can loop without checking
    // first.
    const std::vector<Envelope>& to(int connection) const
    {
        static const std::vector<Envelope> none;
        const auto it = pushes.find(connection);
        return it == pushes.end() ? none : it->second;
    }
    std::string reason(int connection, std::uint32_t id) const
    {
        const Envelope* e = reply(connection, id);
        return e && e->has_error() ? e->error().reason() : std::string("<no error reply>");
    }
};

// Feeds one input to the harness and sorts what it delivered. The harness is a single object for
// the whole process, so all tests here share its server and its world.
Seen runInput(const QByteArray& input)
{
    DevserverHarness& harness = DevserverHarness::instance();
    harness.run(input);
    Seen seen;
    for (const auto& frame : harness.delivered()) {
        // Kept before decoding, so a search through raw also covers frames the decoder rejects.
        seen.raw.push_back(frame.bytes);
        Envelope envelope;
        if (!wire::decode(frame.bytes, envelope)) {
            ++seen.undecodable;
            continue;
        }
        // Answers repeat the id of their request; id 0 marks a frame the server sent unasked.
        if (envelope.request_id() == 0)
            seen.pushes[frame.connection].push_back(envelope);
        else
            seen.replies[{frame.connection, envelope.request_id()}] = envelope;
    }
    return seen;
}

// Returns a reference into the given list, which must outlive its use. An unknown name fails the
// test and gives an empty seed, so the run still goes on.
const Seed& seedNamed(const std::vector<Seed>& seeds, const std::string& name)
{
    for (const Seed& seed : seeds)
        if (seed.name == name)
            return seed;
    ADD_FAILURE() << "no seed " << name;
    static const Seed none;
    return none;
}

// A table name cannot be bound as a query parameter, so it is joined into the text; callers here
// pass fixed names only.
qint64 count(const QString& table)
{
    return DevserverHarness::instance()
        .server()
        .store()
        .value(QStringLiteral("SELECT COUNT(*) FROM ") + table)
        .toLongLong();
}

// What a run delivered, without the clock's readings: to whom, which
// payload, for which request, with which message id.
std::vector<std::string> shapeOf(const Seen& seen)
{
    // Both maps are sorted, so equal runs give equal lists. For a push that carries no message the
    // id reads as 0.
    std::vector<std::string> out;
    for (const auto& [key, envelope] : seen.replies)
        out.push_back(std::to_string(key.first) + " reply " + std::to_string(key.second) + " " +
                      std::to_string(envelope.payload_case()));
    for (const auto& [connection, pushes] : seen.pushes)
        for (const Envelope& push : pushes)
            out.push_back(std::to_string(connection) + " push " + std::to_string(push.payload_case()) + " " +
                          std::to_string(push.message_received().message().id()));
    return out;
}

class DevServerFuzzReplay : public ::testing::Test {
protected:
    // The order matters: w is taken from the harness, and the seeds are built from w.
    DevserverHarness& harness = DevserverHarness::instance();
    const fuzzing::DevserverWorld& w = harness.world();
    std::vector<Seed> seeds = fuzzing::devserverSeeds(w);
};

TEST_F(DevServerFuzzReplay, SignInSeedsReachTheirHandlers)
{
    const Seen login = runInput(seedNamed(seeds, "login").input);
    // The seed's four requests run on one connection: a ping, a wrong password, the right one,
    // then the chat list, which only a signed-in user gets.
    EXPECT_TRUE(login.reply(kAnon, 1) && login.reply(kAnon, 1)->has_pong());
    EXPECT_EQ(login.reason(kAnon, 2), "wrong username or password");
    const Envelope* signedIn = login.reply(kAnon, 3);
    ASSERT_TRUE(signedIn && signedIn->has_login_response());
    EXPECT_FALSE(signedIn->login_response().token().empty());
    EXPECT_EQ(signedIn->login_response().user().id(), w.alice);
    // Signed in on that connection: her chats, not carol's own group.
    const Envelope* list = login.reply(kAnon, 4);
    ASSERT_TRUE(list && list->has_chat_list_response());
    std::set<std::uint64_t> chats;
    for (const ChatSummary& summary : list->chat_list_response().chats())
        chats.insert(summary.chat().id());
    EXPECT_TRUE(chats.contains(w.aliceBob) && chats.contains(w.group) && chats.contains(w.channel));
    EXPECT_FALSE(chats.contains(w.carolsGroup));

    const Seen resume = runInput(seedNamed(seeds, "resume").input);
    ASSERT_TRUE(resume.reply(kAnon, 1) && resume.reply(kAnon, 1)->has_resume_response());
    ASSERT_TRUE(resume.reply(kAnon, 2));
    // Request 2 succeeded and request 4 is refused on the same connection, so the sign-in both
    // took hold and ended.
    EXPECT_FALSE(resume.reply(kAnon, 2)->has_error());
    // After signing out the connection is anonymous again.
    EXPECT_EQ(resume.reason(kAnon, 4), "unauthorized");
}

TEST_F(DevServerFuzzReplay, MessageSeedEchoesOnceAndResendsToTheSenderOnly)
{
    const Seen seen = runInput(seedNamed(seeds, "messages").input);
    EXPECT_EQ(seen.undecodable, 0);
    // Keeps only the message the seed sends under client id 41, leaving out whatever else was
    // pushed to that connection.
    auto echoesOf = [&](int connection) {
        std::vector<ChatMessage> out;
        for (const Envelope& push : seen.to(connection))
            if (push.has_message_received() && push.message_received().message().client_msg_id() == 41)
                out.push_back(push.message_received().message());
        return out;
    };
    const auto toAlice = echoesOf(kAlice), toBob = echoesOf(kBob);
    ASSERT_EQ(toAlice.size(), 2u);  // the echo, then the resend's copy
    ASSERT_EQ(toBob.size(), 1u);
    // The same id twice means the resend was answered with the stored message and made no second
    // one.
    EXPECT_EQ(toAlice[0].id(), toAlice[1].id());
    EXPECT_EQ(toBob[0].id(), toAlice[0].id());
    EXPECT_EQ(toBob[0].reply_to(), w.bobMessage);

    const Envelope* history = seen.reply(kBob, 3);
    ASSERT_TRUE(history && history->has_history_response());
    ASSERT_GE(history->history_response().messages_size(), 3);
    // Pages come newest first: alice's opening message ends this one.
    const auto& page = history->history_response().messages();
    EXPECT_EQ(page[page.size() - 1].id(), w.aliceMessage);

    // The pushes are searched for both events in any order, since only their arrival at bob
    // matters.
    bool edited = false, deleted = false;
    for (const Envelope& push : seen.to(kBob)) {
        edited = edited || (push.has_message_edited() && push.message_edited().text() == "hello again");
        deleted = deleted || (push.has_message_deleted() && push.message_deleted().message_id() == w.bobMessage);
    }
    EXPECT_TRUE(edited);
    EXPECT_TRUE(deleted);
}

TEST_F(DevServerFuzzReplay, NothingOfAChatOrMediumLeaksToWhoMayNotReadIt)
{
    const Seen seen = runInput(seedNamed(seeds, "refused").input);
    // Request ids run on across the connections of the seed, so each pair names one request and
    // who made it.
    const std::pair<int, std::uint32_t> refusals[] = {{kAlice, 1}, {kAlice, 2}, {kAlice, 3}, {kAlice, 4},
                                                      {kAlice, 5}, {kBob, 6},   {kBob, 7}};
    for (const auto& [connection, id] : refusals) {
        // Checked first, because the next line uses the pointer.
        ASSERT_TRUE(seen.reply(connection, id)) << "request " << id;
        EXPECT_TRUE(seen.reply(connection, id)->has_error()) << "request " << id;
    }
    EXPECT_EQ(seen.reason(kAnon, 8), "unauthorized");
    // Searches the bytes of every frame to every connection, so a leak would show in any field, in
    // pushes and error texts as well.
    for (const QByteArray& frame : seen.raw) {
        EXPECT_FALSE(frame.contains("private"));
        EXPECT_FALSE(frame.contains("notes.bin"));
    }

    const Seen blocks = runInput(seedNamed(seeds, "blocks").input);
    EXPECT_TRUE(blocks.reply(kBob, 2) && blocks.reply(kBob, 2)->has_error());
    for (const Envelope& push : blocks.to(kAlice))
        EXPECT_FALSE(push.has_message_received()) << "a blocked user's message reached alice";
    EXPECT_EQ(blocks.reason(kAlice, 6), "unauthorized");
}

TEST_F(DevServerFuzzReplay, EachInputStartsFromTheSameWorld)
{
    // Counted before the first run, so the comparison at the end covers all the runs between.
    const qint64 messages = count(QStringLiteral("messages")), chats = count(QStringLiteral("chats")),
                 members = count(QStringLiteral("members")), users = count(QStringLiteral("users"));
    const Seen first = runInput(seedNamed(seeds, "messages").input);
    for (const Seed& seed : seeds)
        runInput(seed.input);
    const Seen again = runInput(seedNamed(seeds, "messages").input);
    // The shapes include message ids, so a message must get the same id again after all the other
    // seeds have run.
    EXPECT_EQ(shapeOf(first), shapeOf(again));
    EXPECT_EQ(count(QStringLiteral("messages")), messages);
    EXPECT_EQ(count(QStringLiteral("chats")), chats);
    EXPECT_EQ(count(QStringLiteral("members")), members);
    EXPECT_EQ(count(QStringLiteral("users")), users);
    // No connection of a run may linger, or alice would still count as online.
    EXPECT_FALSE(harness.server().isOnline(w.alice));
}

TEST_F(DevServerFuzzReplay, CutAndFlippedSeedsAreHandledAndTheServerAnswersAsBefore)
{
    const Seen before = runInput(seedNamed(seeds, "login").input);
    const qint64 messages = count(QStringLiteral("messages"));
    int inputs = 0;
    for (const Seed& seed : seeds) {
        const QByteArray& input = seed.input;
        // Cuts run from the empty input up to one byte short of the whole seed.
        for (qsizetype cut = 0; cut < input.size(); ++cut, ++inputs)
            runInput(input.left(cut));
        for (qsizetype at = 0; at < input.size(); ++at) {
            // Flips the lowest bit, the highest bit, then all bits: a byte 0x08 becomes 0x09, 0x88
            // and 0xf7.
            for (const char mask : {char(0x01), char(0x80), char(0xff)}) {
                QByteArray flipped = input;
                flipped[at] = char(flipped[at] ^ mask);
                // The result is dropped. The input only has to be survived; the login seed
                // afterwards shows whether the server still works.
                runInput(flipped);
                ++inputs;
            }
        }
    }
    // A seed of n bytes gives n cuts and 3n flips, so this holds only if the seeds together have
    // more than 250 bytes. It keeps the test from passing on empty seeds.
    EXPECT_GT(inputs, 1000);
    const Seen after = runInput(seedNamed(seeds, "login").input);
    ASSERT_EQ(after.replies.size(), before.replies.size());
    for (const auto& [key, envelope] : before.replies) {
        const Envelope* same = after.reply(key.first, key.second);
        ASSERT_TRUE(same);
        // Compares the kind of each answer and not its content, as a login need not give the same
        // token twice.
        EXPECT_EQ(same->payload_case(), envelope.payload_case());
    }
    EXPECT_EQ(count(QStringLiteral("messages")), messages);
}

}  // namespace
}  // namespace kestu::tests
