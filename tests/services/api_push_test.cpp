// Received envelopes: which reach a stream, which complete a request, and
// what happens on the way.
#include <set>

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include "app/net/api_chats.h"
#include "app/net/api_spaces.h"
#include "app/net/payload_roles.h"
#include "kestu.pb.h"
#include "tests/services/api_round_trip.h"
#include "tests/support/api_fixture.h"
#include "tests/support/await.h"
#include "tests/support/log_capture.h"

namespace kestu::tests {
namespace {

// A text that does not parse is recorded as a failure together with the text, but the envelope is
// still returned, so the calling test carries on. Empty text parses to an envelope with no payload
// set.
Envelope envelopeOf(const std::string& text)
{
    Envelope envelope;
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &envelope)) << text;
    return envelope;
}

// Listens to every stream and writes down what arrives, in order.
class Recorder {
public:
    // The names given here become the prefixes that the expected lines are compared with. A stream
    // left out of this list would go unnoticed: a push that reached it would look the same as one
    // that reached nothing.
    explicit Recorder(ApiService& api)
    {
        add(api.incomingMessages, "incomingMessages");
        add(api.readReceipts, "readReceipts");
        add(api.messageDeletions, "messageDeletions");
        add(api.messageEdits, "messageEdits");
        add(api.linkPreviews, "linkPreviews");
        add(api.reactionUpdates, "reactionUpdates");
        add(api.pollUpdates, "pollUpdates");
        add(api.scheduledMessages, "scheduledMessages");
        add(api.savedItemsUpdates, "savedItemsUpdates");
        add(api.memberChanges, "memberChanges");
        add(api.chatUpdated, "chatUpdated");
        add(api.chatDeleted, "chatDeleted");
        add(api.presenceUpdates, "presenceUpdates");
        add(api.userUpdates, "userUpdates");
        add(api.appDataChanged, "appDataChanged");
        add(api.callSignals, "callSignals");
        add(api.voiceStateUpdates, "voiceStateUpdates");
        add(api.voiceSeatMoved, "voiceSeatMoved");
        add(api.voiceSessions, "voiceSessions");
        add(api.postsCreated, "postsCreated");
        add(api.storyChanges, "storyChanges");
        add(api.noticeArrived, "noticeArrived");
        add(api.moderationNoticeUpdates, "moderationNoticeUpdates");
        add(api.orderUpdates, "orderUpdates");
        add(api.roleUpdates, "roleUpdates");
        add(api.joinRequestUpdates, "joinRequestUpdates");
        add(api.workBoardColumnUpdates, "workBoardColumnUpdates");
        add(api.workTaskUpdates, "workTaskUpdates");
        add(api.workEventUpdates, "workEventUpdates");
        add(api.workDocUpdates, "workDocUpdates");
        add(api.canvasPresentations, "canvasPresentations");
        add(api.workspaceTabUpdates, "workspaceTabUpdates");
    }

    std::vector<std::string> lines;

private:
    // The listener keeps its own copy of the name, because the parameter is gone once add returns.
    // It also holds a pointer to this recorder, so the recorder must stay at its address while
    // subscribed. An Event carries no value and gives the bare name; other types go through
    // describe, so a story change by author 8 becomes "storyChanges: 8".
    template <class T>
    void add(Broadcast<T>& stream, std::string name)
    {
        _subscriptions.push_back(stream.listen([this, name](const T& value) {
            if constexpr (std::is_same_v<T, Event>)
                lines.push_back(name);
            else
                lines.push_back(name + ": " + describe(value));
        }));
    }

    // Declared after lines and therefore destroyed first, while the vector that the callbacks
    // write to still exists.
    std::vector<Subscription> _subscriptions;
};

using PushTest = ApiFixture;

// One connection and one recorder serve all the rows, so whatever a push leaves behind in the
// service is still there for the rows after it.
TEST_F(PushTest, EveryPushReachesItsStream)
{
    // The lines are the exact sequence expected from one push, so an empty list claims that no
    // recorded stream fires. The refresh is the expected rise of the chat list counter, which most
    // rows leave at 0.
    struct Case {
        std::string push;
        std::vector<std::string> lines;
        int refresh = 0;
    };
    // Several rows differ in one detail that decides the outcome. An approved join request raises
    // the refresh counter and a declined one does not. A user response is published when it is
    // found and the user has an id; without either it is dropped. An empty chat_updated still
    // publishes an empty chat, while an empty roles_changed or order_changed publishes nothing.
    const std::vector<Case> cases = {
        {R"(message_received { message { id: 1 chat_id: 5 } })", {R"(incomingMessages: id: 1 chat_id: 5)"}},
        {R"(member_changed { chat_id: 5 user_id: 8 role: "member" })",
         {R"(memberChanges: chat_id: 5 user_id: 8 role: "member")"},
         1},
        {R"(read_receipt { chat_id: 5 reader_id: 8 up_to_message_id: 9 })",
         {R"(readReceipts: chat_id: 5 reader_id: 8 up_to_message_id: 9)"}},
        {R"(message_deleted { chat_id: 5 message_id: 9 })", {R"(messageDeletions: chat_id: 5 message_id: 9)"}},
        {R"(call_offer { chat_id: 5 call_id: 900 })", {R"(callSignals: call_offer { chat_id: 5 call_id: 900 })"}},
        {R"(call_answer { call_id: 900 })", {R"(callSignals: call_answer { call_id: 900 })"}},
        {R"(call_ice { call_id: 900 })", {R"(callSignals: call_ice { call_id: 900 })"}},
        {R"(call_end { call_id: 900 })", {R"(callSignals: call_end { call_id: 900 })"}},
        {R"(call_video { call_id: 900 })", {R"(callSignals: call_video { call_id: 900 })"}},
        {R"(call_sync { call_ids: 900 })", {R"(callSignals: call_sync { call_ids: 900 })"}},
        {R"(call_presence { call_id: 900 })", {R"(callSignals: call_presence { call_id: 900 })"}},
        {R"(call_redial { call_id: 900 })", {R"(callSignals: call_redial { call_id: 900 })"}},
        {R"(call_transfer { call_id: 900 })", {}},
        {R"(ice_servers { servers { urls: "stun:a" } })", {}},
        {R"(presence { user_id: 8 online: true })", {R"(presenceUpdates: user_id: 8 online: true)"}},
        {R"(user_response { found: true user { id: 8 frame: "fire" cover: "ocean" } })",
         {R"(userUpdates: id: 8 frame: "fire" cover: "ocean")"}},
        {R"(user_response { found: false user { id: 8 } })", {}},
        {R"(user_response { found: true user { frame: "fire" } })", {}},
        {R"(message_scheduled { chat_id: 5 client_msg_id: 3 })", {R"(scheduledMessages: chat_id: 5 client_msg_id: 3)"}},
        {R"(reactions_update { message_id: 9 })", {R"(reactionUpdates: message_id: 9)"}},
        {R"(chat_deleted { chat_id: 5 })", {R"(chatDeleted: chat_id: 5)"}, 1},
        {R"(moderation_notice_list { unseen: 2 })", {R"(moderationNoticeUpdates: unseen: 2)"}},
        {R"(chat_updated { chat { id: 5 title: "New" } })", {R"(chatUpdated: id: 5 title: "New")"}, 1},
        {R"(chat_updated {})", {R"(chatUpdated: )"}, 1},
        {R"(message_edited { message_id: 9 text: "x" })", {R"(messageEdits: message_id: 9 text: "x")"}},
        {R"(work_task_updated { task { id: 1 } })", {R"(workTaskUpdates: task { id: 1 })"}},
        {R"(work_event_updated { deleted: true })", {R"(workEventUpdates: deleted: true)"}},
        {R"(work_doc_updated { doc { id: 7 } })", {R"(workDocUpdates: doc { id: 7 })"}},
        {R"(voice_state_changed { state { chat_id: 5 } })", {R"(voiceStateUpdates: chat_id: 5)"}},
        {R"(voice_state_changed {})", {R"(voiceStateUpdates: )"}},
        {R"(join_request_state { chat_id: 20 state: "approved" })",
         {R"(joinRequestUpdates: chat_id: 20 state: "approved")"},
         1},
        {R"(join_request_state { chat_id: 20 state: "declined" })",
         {R"(joinRequestUpdates: chat_id: 20 state: "declined")"}},
        {R"(roles_changed { roles { chat_id: 20 } })", {R"(roleUpdates: chat_id: 20)"}},
        {R"(roles_changed {})", {}},
        {R"(order_changed { order { id: 40 } })", {R"(orderUpdates: id: 40)"}},
        {R"(order_changed {})", {}},
        {R"(notice_arrived {})", {"noticeArrived"}},
        {R"(link_preview_ready { message_id: 9 })", {R"(linkPreviews: message_id: 9)"}},
        {R"(voice_seat_moved { chat_id: 24 })", {R"(voiceSeatMoved: 24)"}},
        {R"(poll_update { message_id: 9 })", {R"(pollUpdates: message_id: 9)"}},
        {R"(voice_session_state { room { id: 24 } })", {R"(voiceSessions: room { id: 24 })"}},
        {R"(story_changed { author_id: 8 })", {R"(storyChanges: 8)"}},
        {R"(workspace_tabs { chat_id: 23 tabs: "docs" })", {R"(workspaceTabUpdates: chat_id: 23 tabs: "docs")"}},
        {R"(canvas_presentation { doc_id: 7 slide: 2 })", {R"(canvasPresentations: doc_id: 7 slide: 2)"}},
        {R"(work_board_columns { columns: "todo" })", {R"(workBoardColumnUpdates: columns: "todo")"}},
        {R"(app_data_changed { app: "notes" })", {R"(appDataChanged: notes)"}},
        {R"(saved_items_response { chat_id: 5 })", {R"(savedItemsUpdates: chat_id: 5)"}},
        // What only the client sends, and an envelope without a payload.
        {R"(login_request { username: "x" })", {}},
        {R"(send_message { chat_id: 5 })", {}},
        {R"(workspace_tabs_request { chat_id: 23 })", {}},
        {R"(work_board_columns_request { chat_id: 23 })", {}},
        {R"(presence_update { foreground: true })", {}},
        {R"()", {}},
    };
    open();
    Recorder recorder(api);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.push);
        recorder.lines.clear();
        // The counter keeps its value from row to row, so each row is judged by the difference and
        // not by the total.
        const int refreshBefore = api.chatListRefresh();
        server.push(envelopeOf(c.push));
        // A marker behind it: once the marker arrives, the push has been handled.
        server.push(envelopeOf(R"(app_data_changed { app: "marker" })"));
        // For a row that expects silence there is no event to wait for, so the marker is what ends
        // the wait. The empty check must come first, since back() on an empty vector is undefined.
        ASSERT_TRUE(
            waitUntil([&] { return !recorder.lines.empty() && recorder.lines.back() == "appDataChanged: marker"; }));
        // The marker is taken off so that the rest can be compared exactly, including order and
        // unwanted extra lines.
        recorder.lines.pop_back();
        EXPECT_EQ(recorder.lines, c.lines);
        EXPECT_EQ(api.chatListRefresh() - refreshBefore, c.refresh);
    }
}

// The payloads are read from the descriptor, so one added to the schema is covered without
// touching this test. Each pass sends two pings: the first is answered with the payload under
// test, the second with a pong that shows when the first answer has been handled.
TEST_F(PushTest, EveryPayloadDoesWhatTheTableSays)
{
    // Every payload of the schema, listed or not: replies and pushes that are
    // replies complete a waiting request; pushes leave it waiting.
    std::vector<Envelope> held;
    // Returning no answer leaves both pings open, and the copies in held let the test answer them
    // later, in the order it chooses.
    server.on(Envelope::kPing, [&](const Envelope& request) {
        held.push_back(request);
        return std::nullopt;
    });
    open();
    const auto* oneof = Envelope::descriptor()->FindOneofByName("payload");
    ASSERT_NE(oneof, nullptr);
    for (int i = 0; i < oneof->field_count(); ++i) {
        const auto* field = oneof->field(i);
        if (field->name() == "error")
            continue;  // a refusal, tested with the transport
        SCOPED_TRACE(field->name());
        Envelope probe;
        probe.mutable_ping()->set_text("ping");
        auto waiting = api._request(probe);
        auto marker = api._request(probe);
        // Both pings must have arrived before either is answered. The first one sent is expected
        // at held[0] and the marker at held[1].
        ASSERT_TRUE(waitUntil([&] { return held.size() == 2; }));

        Envelope answer;
        // Selects the payload by setting its message with no fields filled in. This works for
        // fields of message type, so a scalar in the oneof would need different handling.
        answer.GetReflection()->MutableMessage(&answer, field);
        // This answer has to go out before the pong. The other way round, the marker could settle
        // while the tested payload was still on its way, and a reply would look like a push.
        server.reply(held[0], answer);
        Envelope pong;
        pong.mutable_pong();
        server.reply(held[1], pong);
        // Without this the next pass would start with two old requests, its wait for two would end
        // at once, and the answers would go to requests already dealt with.
        held.clear();
        ASSERT_TRUE(settles(marker));
        // By now the tested payload has been handled, so a request that is still open was left
        // open on purpose. For pong, whose role is reply, the future must be done.
        EXPECT_EQ(waiting.isDone(), completesRequest(payloadRole(field->number())));
    }
}

// The first half checks the table against the schema and against payloadRole. The second half
// sends an empty push of each kind that may arrive unasked and looks in the log for a complaint
// that no stream takes it.
TEST_F(PushTest, TheTableNamesEachPayloadOnceAndEveryPushHasAStream)
{
    const auto* oneof = Envelope::descriptor()->FindOneofByName("payload");
    ASSERT_NE(oneof, nullptr);
    std::set<int> seen;
    std::vector<Envelope> pushes;
    for (const PayloadEntry& entry : payloadTable()) {
        // insert reports false in second when the case is already in the set, which is how a
        // duplicate entry shows up.
        EXPECT_TRUE(seen.insert(entry.payloadCase).second) << entry.payloadCase;
        EXPECT_EQ(payloadRole(entry.payloadCase), entry.role);
        // The value for no payload has no field behind it, so it must be skipped before the
        // descriptor lookup below, which would return null and end the test.
        if (entry.payloadCase == Envelope::PAYLOAD_NOT_SET) {
            EXPECT_EQ(entry.role, PayloadRole::ignored);
            continue;
        }
        const auto* field = Envelope::descriptor()->FindFieldByNumber(entry.payloadCase);
        ASSERT_NE(field, nullptr) << entry.payloadCase;
        // Descriptors are unique within their pool, so comparing pointers is enough to show that
        // the field belongs to this oneof and is not an ordinary field of the envelope.
        EXPECT_EQ(field->containing_oneof(), oneof) << field->name();
        // These are the roles whose payload can arrive as a push, including those that can also
        // answer a request.
        if (entry.role == PayloadRole::push || entry.role == PayloadRole::both ||
            entry.role == PayloadRole::pushUnlessAsked) {
            Envelope push;
            push.GetReflection()->MutableMessage(&push, field);
            pushes.push_back(push);
        }
    }
    // The replies the routines await are all in the table.
    for (const char* reply : {"pong", "login_response", "chat_response", "history_response", "direct_request_response"})
        EXPECT_EQ(payloadRole(Envelope::descriptor()->FindFieldByName(reply)->number()), PayloadRole::reply) << reply;
    EXPECT_EQ(payloadRole(Envelope::kError), PayloadRole::refusal);

    // Capturing starts before the connection opens, so that nothing logged while the pushes are
    // handled is missed.
    LogCapture log;
    open();
    Recorder recorder(api);
    // The pushes carry no fields, and some kinds, such as roles_changed, publish nothing when
    // empty. That is why the log is checked here and not the recorded lines; the recorder is
    // needed for the marker.
    for (const Envelope& push : pushes)
        server.push(push);
    server.push(envelopeOf(R"(app_data_changed { app: "marker" })"));
    ASSERT_TRUE(
        waitUntil([&] { return !recorder.lines.empty() && recorder.lines.back() == "appDataChanged: marker"; }));
    EXPECT_EQ(log.count(QStringLiteral("no stream for push")), 0) << log.lines().join(u'\n').toStdString();
}

// The fake server answers four requests with payloads that are also pushes. Each routine must
// finish, and the recorder must show what its answer published on the way.
TEST_F(PushTest, APushThatIsAlsoAReplyReachesItsStreamAndCompletesTheRequest)
{
    server.on(Envelope::kWorkTaskUpsertRequest,
              [](const Envelope&) { return envelopeOf(R"(work_task_updated { task { id: 1 title: "mine" } })"); });
    server.on(Envelope::kSendMessage,
              [](const Envelope&) { return envelopeOf(R"(message_received { message { id: 500 chat_id: 5 } })"); });
    server.on(Envelope::kRoleDeleteRequest, [](const Envelope&) { return envelopeOf(R"(roles_changed {})"); });
    server.on(Envelope::kSpaceSettingsRequest,
              [](const Envelope&) { return envelopeOf(R"(chat_updated { chat { id: 20 } })"); });
    open();
    Recorder recorder(api);
    // Each stream event is there by the time the request completes.
    await(api::upsertWorkTask(api, WorkTaskUpsertRequest()));
    // Comparing the whole vector also shows that the answer was published once and not a second
    // time as a separate push.
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{R"(workTaskUpdates: task { id: 1 title: "mine" })"}));
    // The story reply goes out as a send_message, so the handler above answers it with message
    // 500, which then appears among the incoming messages.
    await(api::sendStoryReply(api, 5, "nice", 300));
    EXPECT_EQ(recorder.lines.back(), R"(incomingMessages: id: 500 chat_id: 5)");
    // Without roles nothing is published, yet the request completes.
    const RolesResponse roles = await(api::deleteRole(api, 20, 2));
    // A size of zero bytes means that no field is set: the routine returned an empty response and
    // did not fail over the missing roles.
    EXPECT_EQ(roles.ByteSizeLong(), 0u);
    // The two lines are the task and the message from the requests before; the role deletion added
    // none.
    EXPECT_EQ(recorder.lines.size(), 2u);
    const int refreshBefore = api.chatListRefresh();
    await(api::spaceSettings(api, 20, QStringLiteral("members")));
    // A chat_updated that answers a request raises the refresh counter by one, just as an unasked
    // one does.
    EXPECT_EQ(api.chatListRefresh(), refreshBefore + 1);
    EXPECT_EQ(recorder.lines.back(), R"(chatUpdated: id: 20)");
}

// Three responses of the same kind differ in their request id and in chat ids 1, 2 and 3, so the
// assertions can tell which of them reached the caller and which the stream.
TEST_F(PushTest, SavedItemsAreAPushOnlyWithoutARequestId)
{
    std::optional<Envelope> held;
    server.on(Envelope::kSavedItemsRequest, [&](const Envelope& request) {
        held = request;
        return std::nullopt;
    });
    open();
    Recorder recorder(api);
    auto saved = futureOf(api::savedItems(api, SavedItemsRequest()));
    // The request must have reached the server first, because both the stray id and the real reply
    // are derived from its number.
    ASSERT_TRUE(waitUntil([&] { return held.has_value(); }));
    // A number nobody waits for: nothing at all.
    Envelope stray = envelopeOf(R"(saved_items_response { chat_id: 1 })");
    // An offset of 50 gives a number different from that of the one request this test has open.
    stray.set_request_id(held->request_id() + 50);
    server.send(stray);
    // The waiting request's number: the reply, and no push.
    server.reply(*held, envelopeOf(R"(saved_items_response { chat_id: 2 })"));
    // No number: a push.
    server.push(envelopeOf(R"(saved_items_response { chat_id: 3 })"));
    // The push was sent last, so its arrival suggests that the two before it have been dealt with.
    // The future is still waited for separately before its result is read.
    ASSERT_TRUE(waitUntil([&] { return !recorder.lines.empty(); }));
    ASSERT_TRUE(settles(saved));
    EXPECT_EQ(saved.result().chat_id(), 2u);
    // Gives a late delivery the chance to show up before the exact comparison, which would
    // otherwise miss a line for chat 1 or 2.
    FakeClock::settle();
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"savedItemsUpdates: chat_id: 3"}));
}

// ICE servers are read from the service when needed, so the test polls the getter and does not
// listen to a stream.
TEST_F(PushTest, TheNewestIceServersAreKeptWithoutAnEvent)
{
    open();
    // Before the first push the getter gives null, so callers have to check the pointer, as the
    // wait below does.
    EXPECT_EQ(api.iceServers(), nullptr);
    server.push(envelopeOf(R"(ice_servers { servers { urls: "stun:one" } })"));
    server.push(envelopeOf(R"(ice_servers { servers { urls: "stun:two" username: "u" credential: "c" } })"));
    // The first push also makes the pointer non-null, so the wait looks for the second url.
    // Finding it at index 0 shows that the newer list replaced the older one and was not appended
    // to it.
    ASSERT_TRUE(waitUntil([&] { return api.iceServers() && api.iceServers()->servers(0).urls(0) == "stun:two"; }));
    EXPECT_EQ(api.iceServers()->servers(0).credential(), "c");
}

// Albums arrive whole; the separate echo of each other item is swallowed once.
class AlbumTest : public ApiFixture {
protected:
    // The base fixture is set up first, then the connection is opened, and then the listener is
    // added, so published starts with what the test itself causes.
    void SetUp() override
    {
        ApiFixture::SetUp();
        open();
        _listening = api.incomingMessages.listen([this](const ChatMessage& m) { published.push_back(m.id()); });
    }

    // The album hangs on a message with messageId, while the items have their own ids. A
    // clientBase of 0 leaves the client ids at 0, as for an album from another device. With 100,
    // item 2 gets client id 102 and counts as an own send.
    static Envelope album(std::uint64_t messageId, const std::vector<std::uint64_t>& ids, std::uint64_t clientBase)
    {
        Envelope push;
        auto* received = push.mutable_message_received();
        received->mutable_message()->set_id(messageId);
        for (std::uint64_t id : ids) {
            ChatMessage* item = received->add_album();
            item->set_id(id);
            item->set_client_msg_id(clientBase ? clientBase + id : 0);
        }
        return push;
    }

    // A message without an album, as an echo of one item arrives. The default client id of 0 means
    // that it was not sent from here.
    static Envelope single(std::uint64_t id, std::uint64_t clientMsgId = 0)
    {
        Envelope push;
        push.mutable_message_received()->mutable_message()->set_id(id);
        push.mutable_message_received()->mutable_message()->set_client_msg_id(clientMsgId);
        return push;
    }

    // Pushes, then waits until a marker message behind them is published.
    std::vector<std::uint64_t> deliver(const std::vector<Envelope>& pushes)
    {
        published.clear();
        for (const Envelope& push : pushes)
            server.push(push);
        // The marker has a client id, so it counts as an own send and is published whatever ids
        // are remembered.
        server.push(single(kMarker, 1));
        EXPECT_TRUE(waitUntil([&] { return !published.empty() && published.back() == kMarker; }));
        // Takes the marker off, so tests compare just the ids that their own pushes published, in
        // order.
        published.pop_back();
        return published;
    }

    // Must differ from the ids that the tests deliver, or the wait would end at the wrong message.
    static constexpr std::uint64_t kMarker = 999'999;
    std::vector<std::uint64_t> published;

private:
    // Comes after published and is therefore destroyed before it, so the vector outlives the
    // subscription that fills it.
    Subscription _listening;
};

// Item 1 has the id of the album's own message, so it is not remembered, while 2 and 3 are. Their
// first echoes are swallowed and use up the memory. After that a second 2 is published like a new
// message, and so is 1.
TEST_F(AlbumTest, EchoesOfAnAlbumFromAnotherDeviceAreSwallowedOnce)
{
    EXPECT_EQ(deliver({album(1, {1, 2, 3}, 0)}), (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(deliver({single(2), single(3)}), (std::vector<std::uint64_t>{}));
    EXPECT_EQ(deliver({single(2), single(1)}), (std::vector<std::uint64_t>{2, 1}));
}

// With base 100 the items carry client ids 101 to 103, and the echoes of 2 and 3 come through
// although the album already published them.
TEST_F(AlbumTest, EchoesOfOwnSendsAreAlwaysPublished)
{
    EXPECT_EQ(deliver({album(1, {1, 2, 3}, 100)}), (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(deliver({single(2, 102), single(3, 103)}), (std::vector<std::uint64_t>{2, 3}));
    // An own echo of a remembered id is published, and forgets it.
    deliver({album(10, {10, 11}, 0)});
    // The album from another device left 11 remembered. The first echo has client id 111, so it is
    // published and clears the entry; the second has none, yet nothing remembers 11 any more, so
    // it is published too.
    EXPECT_EQ(deliver({single(11, 111), single(11)}), (std::vector<std::uint64_t>{11, 11}));
}

// The album's message id 5000 is not among the items, so all 129 ids are candidates and one more
// than the limit has to be stored. Id 1 is dropped as the oldest, while 2 and 129 mark the two
// ends of what remains.
TEST_F(AlbumTest, OnlyTheNewest128IdsAreRemembered)
{
    std::vector<std::uint64_t> ids;
    for (std::uint64_t id = 1; id <= 129; ++id)
        ids.push_back(id);
    EXPECT_EQ(deliver({album(5000, ids, 0)}).size(), 129u);
    // The first of 129 is forgotten; the second still swallowed.
    EXPECT_EQ(deliver({single(1), single(2), single(129)}), (std::vector<std::uint64_t>{1}));
}

// The answer to send_message is itself an album. It must finish the routine, publish both items
// and remember 8, so the later echo of 8 is swallowed just as after an unasked push.
TEST_F(AlbumTest, AnAlbumThatAnswersARequestAlsoCompletesIt)
{
    server.on(Envelope::kSendMessage, [](const Envelope&) { return album(7, {7, 8}, 0); });
    await(api::sendStoryReply(api, 5, "nice", 300));
    FakeClock::settle();
    EXPECT_EQ(published, (std::vector<std::uint64_t>{7, 8}));
    EXPECT_EQ(deliver({single(8)}), (std::vector<std::uint64_t>{}));
}

}  // namespace
}  // namespace kestu::tests
