/*
 * Runs a whole in-memory development server against scripted or arbitrary client traffic. The
 * harness builds one small world of accounts, chats and messages once, and each run replays its
 * input as frames on three connections, inside a store transaction that is rolled back at the end.
 * The input is a chain of records, each naming a connection and a frame; the record helpers write
 * the format that the run loop reads. The seeds use the world's ids to build meaningful
 * conversations, so they only fit a server holding that same world.
 */
#include "tests/fuzz/devserver_input.h"

#include <algorithm>
#include <deque>

#include "app/protocol/wire.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tests/fuzz/input_support.h"

namespace kestu::fuzzing {

namespace {

// One connection starts signed out and the other two are signed in by each run; the anon, alice
// and bob constants below name these same indexes.
constexpr int kConnections = 3;

}  // namespace

// The token hashes stay beside the connections because every run signs in again with them.
struct DevserverHarness::Connections {
    devserver::Connection at[kConnections];
    QByteArray aliceTokenHash, bobTokenHash;
};

// Built on the first call and then shared by later inputs, so the costly setup happens once;
// anything a run changes outside the store has to be reset by the run itself.
DevserverHarness& DevserverHarness::instance()
{
    static DevserverHarness harness;
    return harness;
}

DevserverHarness::DevserverHarness()
    : _connections(std::make_shared<Connections>())
{
    ensureApplication();  // Qt SQL finds its drivers through the application object
    devserver::Options options = devserver::Options::inMemory();
    options.passwordRounds = 2;  // sign-in is exercised, not the hash's cost
    // The server reads the harness's own clock, so time moves only when a run advances it.
    options.nowMs = [this] { return _clockMs; };
    options.say = [](const QString&) {};
    _server = std::make_unique<devserver::Server>(options);
    // A constructor cannot return a failure, and no input could be run without the server, so the
    // process ends here.
    if (!_server->start())
        qFatal("devserver fuzz: the server did not start");

    using devserver::NewAccount;
    DevserverWorld& w = _world;
    w.alicePassword = QStringLiteral("alice-password");
    w.alice = devserver::createAccount(*_server, {QStringLiteral("alice"), QStringLiteral("alice@example.com"),
                                                  w.alicePassword, QStringLiteral("Alice"), true});
    w.bob = devserver::createAccount(*_server, {QStringLiteral("bob"), QStringLiteral("bob@example.com"),
                                                QStringLiteral("bob-password"), QStringLiteral("Bob"), true});
    w.carol = devserver::createAccount(*_server, {QStringLiteral("carol"), QStringLiteral("carol@example.com"),
                                                  QStringLiteral("carol-password"), QStringLiteral("Carol"), true});
    // The order matters from here on: chats need the account ids, messages need the chat ids, and
    // the reply and the reaction need ids of messages already posted.
    devserver::Store& store = _server->store();
    w.aliceBob = devserver::directChat(store, w.alice, w.bob);
    w.group = devserver::createChat(store, QStringLiteral("group"), QStringLiteral("Hikes"), w.alice,
                                    {w.alice, w.bob, w.carol});
    // Carol is the only member, which gives the seeds a chat, a message and a medium that the two
    // signed-in accounts have no part in.
    w.carolsGroup =
        devserver::createChat(store, QStringLiteral("group"), QStringLiteral("Carol's"), w.carol, {w.carol});
    // Alice is in the channel but did not create it, and the seed of refused requests posts to it
    // as her.
    w.channel =
        devserver::createChat(store, QStringLiteral("channel"), QStringLiteral("News"), w.carol, {w.carol, w.alice});
    w.aliceMessage = devserver::postMessage(*_server, w.aliceBob, w.alice, QStringLiteral("hello bob"), 1700000000);
    w.bobMessage =
        devserver::postMessage(*_server, w.aliceBob, w.bob, QStringLiteral("hi alice"), 1700000060, 0, w.aliceMessage);
    w.carolsMedium =
        devserver::storeMedium(*_server, w.carol, QByteArray("carol's notes"),
                               QStringLiteral("application/octet-stream"), QStringLiteral("notes.bin"), 0, 0);
    w.carolsMessage =
        devserver::postMessage(*_server, w.carolsGroup, w.carol, QStringLiteral("private"), 1700000120, w.carolsMedium);
    devserver::addReaction(store, w.bobMessage, w.alice, QStringLiteral("👍"));
    w.aliceToken = devserver::issueToken(*_server, w.alice, QStringLiteral("fuzz"));
    // Signing in takes the hash, while the plain token stays in the world for the seed that
    // resumes a session.
    _connections->aliceTokenHash = devserver::hashToken(w.aliceToken.toUtf8());
    _connections->bobTokenHash =
        devserver::hashToken(devserver::issueToken(*_server, w.bob, QStringLiteral("fuzz")).toUtf8());

    for (int i = 0; i < kConnections; ++i) {
        devserver::Connection& connection = _connections->at[i];
        connection.peer = QStringLiteral("127.0.0.%1").arg(i + 1);
        // The index is captured by value, so each delivery is filed under the connection it was
        // sent to.
        connection.sink = [this, i](const QByteArray& bytes) { _delivered.push_back({i, bytes}); };
    }
}

void DevserverHarness::run(const std::uint8_t* data, std::size_t size)
{
    // Cleared at the start, not the end, so the deliveries of a run can still be looked at after
    // it returns.
    _delivered.clear();
    // Past the sign-in limit's window, so earlier inputs' failures do not count.
    _clockMs += 24 * 60 * 60 * 1000;
    devserver::Store& store = _server->store();
    devserver::Connection* at = _connections->at;
    // Opened before signing in, so store writes made by the sign-ins are undone together with
    // those of the frames.
    store.begin();
    _server->signIn(at[1], _world.alice, _connections->aliceTokenHash);
    _server->signIn(at[2], _world.bob, _connections->bobTokenHash);
    std::size_t offset = 0;
    // A record needs a three-byte header, so one or two bytes left at the end are ignored.
    while (offset + 3 <= size) {
        // Any byte value names a connection: 4 gives 1 and 255 gives 0.
        const int connection = data[offset] % kConnections;
        // The length is stored high byte first: 0x01 and 0x02 make 258.
        const std::size_t length = std::size_t(data[offset + 1]) << 8 | data[offset + 2];
        offset += 3;
        // A length running past the input is cut to what is left, so a shortened input still
        // delivers its last frame.
        const std::size_t take = std::min(length, size - offset);
        const QByteArray frame(reinterpret_cast<const char*>(data + offset), qsizetype(take));
        offset += take;
        _server->handleFrame(at[connection], frame);
    }
    // The first connection is signed out as well, since a login or resume frame may have signed it
    // in. The connections outlive the run, and the rollback reaches only the store.
    for (int i = 0; i < kConnections; ++i)
        _server->signOut(at[i]);
    store.rollback();
}

QByteArray record(int connection, const QByteArray& frame)
{
    // The header has two bytes for the length, so a longer frame is cut at 65535 to keep length
    // and body in step.
    const QByteArray body = frame.left(0xffff);
    QByteArray out;
    out.append(char(connection));
    out.append(char((body.size() >> 8) & 0xff));
    out.append(char(body.size() & 0xff));
    return out + body;
}

QByteArray record(int connection, const Envelope& envelope) { return record(connection, wire::encode(envelope)); }

namespace {

// Builds a seed record by record; request ids count up.
class Script {
public:
    // The returned envelope is filled in by the caller after it is stored. Ids start at 1, and the
    // counter is shared by all connections of one script.
    Envelope& add(int connection)
    {
        _pending.push_back({connection, Envelope()});
        _pending.back().second.set_request_id(++_nextId);
        return _pending.back().second;
    }
    // Encoding waits until here, so fields set after a record was added are included.
    QByteArray bytes() const
    {
        QByteArray out;
        for (const auto& [connection, envelope] : _pending)
            out += record(connection, envelope);
        return out;
    }

private:
    std::deque<std::pair<int, Envelope>> _pending;  // deque: earlier records stay where they are
    std::uint32_t _nextId = 0;
};

// These must match the order in which a run signs in its connections, or the seeds would speak for
// the wrong account.
constexpr int anon = 0, alice = 1, bob = 2;

}  // namespace

// Each block is one scenario whose steps build on the earlier ones, so the order of the records is
// part of the seed.
std::vector<Seed> devserverSeeds(const DevserverWorld& w)
{
    std::vector<Seed> seeds;
    const auto utf8 = [](const QString& text) { return text.toStdString(); };
    {
        Script s;
        s.add(anon).mutable_ping();
        auto* wrong = s.add(anon).mutable_login_request();
        wrong->set_username("alice");
        wrong->set_password("not it");
        auto* right = s.add(anon).mutable_login_request();
        // The name differs from the created account's only in its capital letter, and it follows a
        // failed attempt on the same connection.
        right->set_username("Alice");
        right->set_password(utf8(w.alicePassword));
        s.add(anon).mutable_list_chats_request();
        seeds.push_back({"login", s.bytes()});
    }
    {
        Script s;
        auto* reg = s.add(anon).mutable_register_request();
        reg->set_username("dave");
        reg->set_email("dave@example.com");
        reg->set_password("dave-password-1");
        auto* verify = s.add(anon).mutable_verify_email_request();
        verify->set_email("dave@example.com");
        verify->set_code("000000");
        s.add(anon).mutable_resend_code_request()->set_email("dave@example.com");
        s.add(anon).mutable_check_username_request()->set_username("dave");
        // Sent twice, first without a code and then with one, so both forms of the request are
        // covered.
        auto* code = s.add(anon).mutable_code_login_request();
        code->set_username("bob");
        auto* withCode = s.add(anon).mutable_code_login_request();
        withCode->set_username("bob");
        withCode->set_code("123456");
        seeds.push_back({"register", s.bytes()});
    }
    {
        Script s;
        // The plain token signs in the connection that starts signed out. The chat list is asked
        // for after the logout, when that session has ended.
        s.add(anon).mutable_resume_request()->set_token(utf8(w.aliceToken));
        s.add(anon).mutable_presence_query()->add_user_ids(w.bob);
        s.add(anon).mutable_logout_request();
        s.add(anon).mutable_list_chats_request();
        seeds.push_back({"resume", s.bytes()});
    }
    {
        Script s;
        auto* send = s.add(alice).mutable_send_message();
        send->set_chat_id(w.aliceBob);
        send->set_text("first");
        send->set_client_msg_id(41);
        send->set_reply_to(w.bobMessage);
        // Only the payload is copied: the client message id stays 41 while the envelope gets a new
        // request id. The earlier pointer is still valid although another record was added.
        s.add(alice).mutable_send_message()->CopyFrom(*send);  // a resend
        auto* history = s.add(bob).mutable_history_request();
        history->set_chat_id(w.aliceBob);
        history->set_limit(10);
        // The three history requests differ in their anchor: a limit alone, around a message, and
        // after a message.
        auto* around = s.add(bob).mutable_history_request();
        around->set_chat_id(w.aliceBob);
        around->set_around_id(w.bobMessage);
        auto* after = s.add(alice).mutable_history_request();
        after->set_chat_id(w.aliceBob);
        after->set_after_id(w.aliceMessage);
        auto* edit = s.add(alice).mutable_edit_message_request();
        edit->set_chat_id(w.aliceBob);
        edit->set_message_id(w.aliceMessage);
        edit->set_text("hello again");
        auto* react = s.add(bob).mutable_react_request();
        react->set_message_id(w.aliceMessage);
        react->set_emoji("🔥");
        auto* read = s.add(bob).mutable_mark_read_request();
        read->set_chat_id(w.aliceBob);
        read->set_up_to_message_id(w.aliceMessage);
        // Bob's message is deleted last, because the reply and the history request above refer to
        // it.
        auto* remove = s.add(bob).mutable_delete_message_request();
        remove->set_chat_id(w.aliceBob);
        remove->set_message_id(w.bobMessage);
        seeds.push_back({"messages", s.bytes()});
    }
    {
        Script s;
        auto* foreign = s.add(alice).mutable_history_request();
        foreign->set_chat_id(w.carolsGroup);
        auto* send = s.add(alice).mutable_send_message();
        send->set_chat_id(w.carolsGroup);
        send->set_text("let me in");
        // Here the chat is Alice's own and only the medium belongs to someone else, so the
        // attachment is tested apart from membership.
        auto* attach = s.add(alice).mutable_send_message();
        attach->set_chat_id(w.aliceBob);
        attach->set_attachment_id(w.carolsMedium);
        auto* channel = s.add(alice).mutable_send_message();
        channel->set_chat_id(w.channel);
        channel->set_text("not an admin");
        auto* edit = s.add(alice).mutable_edit_message_request();
        edit->set_chat_id(w.carolsGroup);
        edit->set_message_id(w.carolsMessage);
        edit->set_text("mine now");
        auto* react = s.add(bob).mutable_react_request();
        react->set_message_id(w.carolsMessage);
        react->set_emoji("x");
        s.add(bob).mutable_join_chat_request()->set_chat_id(w.carolsGroup);
        s.add(anon).mutable_list_chats_request();
        seeds.push_back({"refused", s.bytes()});
    }
    {
        Script s;
        auto* create = s.add(alice).mutable_create_chat_request();
        create->set_kind("group");
        create->set_title("Plans");
        create->add_members()->set_user_id(w.bob);
        s.add(alice).mutable_open_direct_request()->set_user_id(w.carol);
        // Carol has been in this group since the world was built, so this adds a member who is
        // already there.
        auto* addMember = s.add(alice).mutable_add_member_request();
        addMember->set_chat_id(w.group);
        addMember->set_user_id(w.carol);
        auto* removeMember = s.add(alice).mutable_remove_member_request();
        removeMember->set_chat_id(w.group);
        removeMember->set_user_id(w.bob);
        auto* muted = s.add(bob).mutable_set_chat_muted_request();
        muted->set_chat_id(w.group);
        muted->set_muted(true);
        auto* pinned = s.add(bob).mutable_set_chat_pinned_request();
        pinned->set_chat_id(w.aliceBob);
        pinned->set_pinned(true);
        // Bob was removed from the group a few records earlier, so he mutes and leaves a chat he
        // may no longer be in, just before Alice deletes it.
        s.add(bob).mutable_leave_chat_request()->set_chat_id(w.group);
        s.add(alice).mutable_delete_chat_request()->set_chat_id(w.group);
        s.add(alice).mutable_list_chats_request();
        seeds.push_back({"chats", s.bytes()});
    }
    {
        Script s;
        // The block comes before Bob's message, so the send meets it in their existing direct
        // chat.
        auto* block = s.add(alice).mutable_set_block_request();
        block->set_user_id(w.bob);
        block->set_blocked(true);
        auto* send = s.add(bob).mutable_send_message();
        send->set_chat_id(w.aliceBob);
        send->set_text("are you there?");
        s.add(alice).mutable_block_list_request();
        s.add(bob).mutable_lookup_user_request()->set_username("alice");
        s.add(alice).mutable_logout_request();
        s.add(alice).mutable_list_chats_request();
        seeds.push_back({"blocks", s.bytes()});
    }
    {
        Script s;
        // Not envelopes, and a reply payload sent as a request.
        QByteArray out = record(alice, QByteArray("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 11));
        // An empty frame is still a full record, the bytes 2, 0, 0, and reaches the server as a
        // frame of no length.
        out += record(bob, QByteArray());
        Envelope stray;
        stray.set_request_id(9);
        stray.mutable_login_response()->set_token("x");
        out += record(alice, stray);
        seeds.push_back({"garbage", out});
    }
    return seeds;
}

}  // namespace kestu::fuzzing
