/*
 * Runs each table row against the fake server in four situations: the expected reply, a refusal, a
 * reply of another kind, and no connection. The run helper calls the row's routine and sorts the
 * result into an error raised at once, a failed task or a result text. The describe overloads
 * produce that text, so rows can state results as plain strings. An empty reply in a row marks a
 * one-way send, and the tests branch on it.
 */
#include "tests/services/api_round_trip.h"

#include <algorithm>
#include <iterator>

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>

#include "tests/support/await.h"

namespace kestu::tests {

std::string describe(const google::protobuf::Message& message) { return message.ShortDebugString(); }

std::string describe(bool value) { return value ? "true" : "false"; }

std::string describe(std::int64_t value) { return std::to_string(value); }

std::string describe(std::uint64_t value) { return std::to_string(value); }

std::string describe(const QString& text) { return text.toStdString(); }

// The time zone kind is part of the text, so a result given in UTC does not match one in local
// time even when both name the same second. Fractions of a second are lost.
std::string describe(const QDateTime& time)
{
    return (time.timeSpec() == Qt::LocalTime ? "local " : "other ") + std::to_string(time.toSecsSinceEpoch());
}

std::string describe(const AuthResult& result)
{
    return "user {" + describe(result.user) + "} token " + describe(result.token);
}

std::string describe(const RegisterResult& result)
{
    return "verify " + describe(result.emailVerificationRequired) + " user {" + describe(result.user) + "} token " +
           describe(result.token);
}

std::string describe(const GoogleAuthResult& result)
{
    return "needsUsername " + describe(result.needsUsername) + " user " +
           (result.user ? "{" + describe(*result.user) + "}" : std::string("none")) + " token " +
           describe(result.token);
}

std::string describe(const CodeLoginResult& result) { return describe(result.response); }

QCoro::Task<std::string> sent() { co_return std::string(); }

// Takes the rows by value and moves each one into shared, constant storage. Later copies of the
// vector copy pointers and not the texts or the routine.
std::vector<RoundTripRow> sharedRows(std::vector<RoundTrip> rows)
{
    std::vector<RoundTripRow> shared;
    shared.reserve(rows.size());
    for (RoundTrip& row : rows)
        shared.push_back({std::make_shared<const RoundTrip>(std::move(row))});
    return shared;
}

std::vector<RoundTripRow> awaitedOnly(const std::vector<RoundTripRow>& rows)
{
    std::vector<RoundTripRow> awaited;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(awaited),
                 [](const RoundTripRow& row) { return !row->reply.empty(); });
    return awaited;
}

std::string rowName(const ::testing::TestParamInfo<RoundTripRow>& info) { return info.param->name; }

namespace {

// A text that does not parse adds a failure but does not stop the test, which goes on with
// whatever was read.
Envelope parsedEnvelope(const std::string& text)
{
    Envelope envelope;
    if (!google::protobuf::TextFormat::ParseFromString(text, &envelope))
        ADD_FAILURE() << "not an envelope: " << text;
    return envelope;
}

// What the routine sent of the payload kind the row expects.
std::optional<Envelope> sentOf(FakeServer& server, Envelope::PayloadCase payload)
{
    // Takes the newest frame of this kind if there are several, and nothing if none has arrived
    // yet.
    const auto frames = server.received(payload);
    if (frames.empty())
        return std::nullopt;
    return frames.back();
}

// The routine's failure, raised at once or through its task; "" on success.
struct Outcome {
    std::optional<std::string> raisedAtOnce;
    std::optional<std::string> failed;
    std::string result;
};

// The call and the wait have separate try blocks, because a plain function can throw before it
// returns a task, while an error inside a coroutine appears when the task is awaited. Other
// exception types are not caught here and end the test.
Outcome run(const RoundTrip& row, ApiService& api)
{
    Outcome outcome;
    // Optional, so that the task can be created inside the first try block and still be there for
    // the second.
    std::optional<QCoro::Task<std::string>> task;
    try {
        task.emplace(row.call(api));
    } catch (const ApiException& e) {
        outcome.raisedAtOnce = e.message().toStdString();
        return outcome;
    }
    try {
        outcome.result = await(std::move(*task));
    } catch (const ApiException& e) {
        outcome.failed = e.message().toStdString();
    }
    return outcome;
}

}  // namespace

TEST_P(RoundTripTest, SendsTheRequestAndReadsTheReply)
{
    const RoundTrip& row = *GetParam();
    const Envelope expected = parsedEnvelope(row.sent);
    const auto payload = expected.payload_case();
    ASSERT_NE(payload, Envelope::PAYLOAD_NOT_SET);
    if (!row.reply.empty()) {
        const Envelope answer = parsedEnvelope(row.reply);
        server.on(payload, [answer](const Envelope&) { return answer; });
    }
    open();
    const int refreshBefore = api.chatListRefresh();

    const Outcome outcome = run(row, api);
    ASSERT_FALSE(outcome.raisedAtOnce) << *outcome.raisedAtOnce;
    ASSERT_FALSE(outcome.failed) << *outcome.failed;
    EXPECT_EQ(outcome.result, row.result);
    EXPECT_EQ(api.chatListRefresh() - refreshBefore, row.refresh);

    // A one-way routine can end before its frame reaches the server, so the test waits for it.
    // With an awaited row the reply already proves that the request arrived.
    if (row.reply.empty()) {
        ASSERT_TRUE(server.waitForRequest(payload));
    }
    auto request = sentOf(server, payload);
    ASSERT_TRUE(request);
    // Awaited requests carry a number, one-way sends none.
    EXPECT_EQ(request->has_request_id(), !row.reply.empty());
    // The row's text has no request id, so it is removed once checked; otherwise the comparison
    // would fail for each awaited row.
    request->clear_request_id();
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*request, expected))
        << "sent:     " << request->ShortDebugString() << "\nexpected: " << expected.ShortDebugString();
}

// A refusal must leave the refresh counter alone, including in rows where success raises it.
TEST_P(AwaitedRoundTripTest, ARefusalFailsWithTheServersReason)
{
    const RoundTrip& row = *GetParam();
    server.refuse(parsedEnvelope(row.sent).payload_case(), QStringLiteral("not_allowed"));
    open();
    const int refreshBefore = api.chatListRefresh();
    const Outcome outcome = run(row, api);
    ASSERT_TRUE(outcome.failed);
    EXPECT_EQ(*outcome.failed, "not_allowed");
    EXPECT_EQ(api.chatListRefresh(), refreshBefore);
}

TEST_P(AwaitedRoundTripTest, AReplyOfAnotherKindIsNoSuccess)
{
    const RoundTrip& row = *GetParam();
    // A reply that no routine reads.
    const Envelope other = parsedEnvelope(R"(chat_search_response { chats { id: 1 } })");
    server.on(parsedEnvelope(row.sent).payload_case(), [other](const Envelope&) { return other; });
    open();
    const Outcome outcome = run(row, api);
    // A routine that reads nothing from its reply accepts another kind too and gives an empty
    // result. The others must report the mismatch.
    if (row.anyReply) {
        EXPECT_FALSE(outcome.failed) << *outcome.failed;
        EXPECT_EQ(outcome.result, "");
    } else {
        ASSERT_TRUE(outcome.failed);
        EXPECT_EQ(*outcome.failed, "unexpected reply");
    }
}

// The connection is not opened here. Quiet sends end without an error, other one-way sends throw
// from the call itself, and awaited routines hand back a task that fails.
TEST_P(RoundTripTest, WithoutASocket)
{
    const RoundTrip& row = *GetParam();
    const Outcome outcome = run(row, api);
    if (row.quiet) {
        EXPECT_FALSE(outcome.raisedAtOnce);
        EXPECT_FALSE(outcome.failed);
    } else if (row.reply.empty()) {
        // One-way sends raise at once.
        ASSERT_TRUE(outcome.raisedAtOnce);
        EXPECT_EQ(*outcome.raisedAtOnce, "not connected");
    } else {
        // Awaited routines fail through their task.
        EXPECT_FALSE(outcome.raisedAtOnce);
        ASSERT_TRUE(outcome.failed);
        EXPECT_EQ(*outcome.failed, "not connected");
    }
    // Holds for all three branches: no frame may reach the server, not even from a quiet send.
    EXPECT_TRUE(server.received().empty());
}

}  // namespace kestu::tests
