// Who may write what, decided by the local server for every road into a
// chat: texts, albums, polls, replies, forwards and story replies; member
// changes; edits and deletions; a picture's stored size; a deleted story's
// media; presence queries. Requests go in as frames of signed-in
// connections, the way the socket hands them over.
#include <deque>

#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtSql/QSqlQuery>

#include "app/protocol/wire.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "devserver/stories.h"
#include "tests/e2e/devserver_signed_in.h"
#include "kestu.pb.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

class DevServerWriteRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<devserver::Server>(devserver::Options::inMemory());
        ASSERT_TRUE(server->start());
        for (const char* name : {"anna", "rita", "mike", "rob", "otto", "ben"})
            users[name] = devserver::createAccount(
                *server, {QString::fromLatin1(name), QStringLiteral("%1@example.com").arg(QLatin1String(name)),
                          QStringLiteral("secret-%1").arg(QLatin1String(name)), QStringLiteral("Name %1").arg(QLatin1String(name)), true});
        devserver::Store& store = server->store();
        channel = devserver::createChat(store, QStringLiteral("channel"), QStringLiteral("News"), id("anna"),
                                        {id("rita"), id("mike")});
        store.run(QStringLiteral("UPDATE members SET role = 'redactor' WHERE chat_id = ? AND user_id = ?"),
                  {qint64(channel), qint64(id("rita"))});
        group = devserver::createChat(store, QStringLiteral("group"), QStringLiteral("Team"), id("anna"),
                                      {id("rita"), id("mike"), id("rob")});
        store.run(QStringLiteral("UPDATE members SET role = 'reader' WHERE chat_id = ? AND user_id = ?"),
                  {qint64(group), qint64(id("rob"))});
        store.run(QStringLiteral("UPDATE members SET role = 'redactor' WHERE chat_id = ? AND user_id = ?"),
                  {qint64(group), qint64(id("rita"))});
        annaBen = devserver::directChat(store, id("anna"), id("ben"));
        store.run(QStringLiteral("INSERT INTO blocks (user_id, blocked_id) VALUES (?, ?)"),
                  {qint64(id("anna")), qint64(id("ben"))});
        // Everyone is in the lounge; its messages are theirs to forward.
        lounge = devserver::createChat(store, QStringLiteral("group"), QStringLiteral("Lounge"), id("anna"),
                                       {id("rita"), id("mike"), id("rob"), id("otto"), id("ben")});
        loungeMessage = devserver::postMessage(*server, lounge, id("anna"), QStringLiteral("hello all"), 1);
    }

    std::uint64_t id(const char* name) { return users.at(name); }

    devserver::Connection& as(const char* name) { return signedIn.as(*server, name, id(name)); }

    void send(const char* name, Envelope request) { server->handleFrame(as(name), wire::encode(request)); }

    std::optional<Envelope> ask(const char* name, Envelope request)
    {
        request.set_request_id(++lastRequest);
        send(name, request);
        for (const Envelope& e : got[name])
            if (e.request_id() == lastRequest)
                return e;
        return std::nullopt;
    }

    int count(const QString& where, std::initializer_list<QVariant> values = {})
    {
        return server->store().value(QStringLiteral("SELECT COUNT(*) FROM messages WHERE ") + where, values).toInt();
    }

    std::uint64_t medium(const char* owner, int width = 0, int height = 0)
    {
        return devserver::storeMedium(*server, id(owner), QByteArray("picture ") + owner + QByteArray::number(++media),
                                      QStringLiteral("image/png"), QStringLiteral("p.png"), width, height);
    }

    std::unique_ptr<devserver::Server> server;
    std::map<std::string, std::uint64_t> users;
    SignedInConnections signedIn;
    std::map<std::string, std::vector<Envelope>>& got = signedIn.got;
    std::uint32_t lastRequest = 0;
    int media = 0;
    std::uint64_t channel = 0, group = 0, annaBen = 0, lounge = 0, loungeMessage = 0;
};

enum class Road { text, album, poll, reply, forward, storyReply };

// Each road into a chat, as its sender's client writes it.
Envelope roadRequest(Road road, std::uint64_t chatId, std::uint64_t replyTo, std::uint64_t forwardChat,
                     std::uint64_t forwardMessage, std::uint64_t pictureA, std::uint64_t pictureB)
{
    Envelope request;
    SendMessage* send = road == Road::album ? request.mutable_send_album() : request.mutable_send_message();
    send->set_chat_id(chatId);
    send->set_text("words");
    switch (road) {
    case Road::text: break;
    case Road::album:
        for (std::uint64_t picture : {pictureA, pictureB}) {
            AlbumItem* item = send->add_album_items();
            item->set_attachment_id(picture);
            item->set_client_msg_id(picture + 1000);
        }
        send->set_group_id("album-1");
        break;
    case Road::poll:
        send->add_poll_options("yes");
        send->add_poll_options("no");
        break;
    case Road::reply: send->set_reply_to(replyTo); break;
    case Road::forward:
        send->set_forwarded_from("Someone");
        send->set_forwarded_chat_id(forwardChat);
        send->set_forwarded_message_id(forwardMessage);
        break;
    case Road::storyReply: send->set_story_ref(7); break;
    }
    return request;
}

// Channels take posts from their author and redactors only, readers never
// post, outsiders never, and nobody writes to someone who blocked them: the
// same on every road.
TEST_F(DevServerWriteRules, EveryRoadIntoAChatKeepsTheSameRule)
{
    struct Case {
        const char* sender;
        std::uint64_t chat;
        bool allowed;
    };
    const Case cases[] = {
        {"rita", channel, true},   {"mike", channel, false}, {"otto", channel, false},
        {"mike", group, true},     {"rob", group, false},    {"otto", group, false},
        {"anna", annaBen, true},   {"ben", annaBen, false},
    };
    const Road roads[] = {Road::text, Road::album, Road::poll, Road::reply, Road::forward, Road::storyReply};
    for (const Case& c : cases) {
        const std::uint64_t answered = devserver::postMessage(*server, c.chat, id("anna"), QStringLiteral("q"), 1);
        for (Road road : roads) {
            SCOPED_TRACE(testing::Message() << c.sender << " in chat " << c.chat << " road " << int(road));
            const int before = count(QStringLiteral("chat_id = ? AND sender_id = ?"), {qint64(c.chat), qint64(id(c.sender))});
            send(c.sender,
                 roadRequest(road, c.chat, answered, lounge, loungeMessage, medium(c.sender), medium(c.sender)));
            const int after = count(QStringLiteral("chat_id = ? AND sender_id = ?"), {qint64(c.chat), qint64(id(c.sender))});
            EXPECT_EQ(after > before, c.allowed);
        }
    }
}

// A send's echo is built from what was just stored: on every road of a single
// message it is the message as it reads back, and every member gets it.
TEST_F(DevServerWriteRules, TheEchoOfASendIsTheMessageAsItReadsBack)
{
    const std::uint64_t answered = devserver::postMessage(*server, group, id("anna"), QStringLiteral("q"), 1);
    as("rita");
    const Road roads[] = {Road::text, Road::poll, Road::reply, Road::forward, Road::storyReply};
    std::uint64_t clientId = 500;
    for (Road road : roads) {
        for (bool withPicture : {false, true}) {
            SCOPED_TRACE(testing::Message() << "road " << int(road) << (withPicture ? " with a picture" : ""));
            Envelope request = roadRequest(road, group, answered, lounge, loungeMessage, 0, 0);
            SendMessage* asked = request.mutable_send_message();
            asked->set_client_msg_id(++clientId);
            asked->set_text("words \xc3\xa9t\xc3\xa9 \xf0\x9f\x8c\x8a");
            asked->set_group_id(withPicture ? "set-1" : "");
            if (withPicture)
                asked->set_attachment_id(medium("mike", 40, 30));
            got.clear();
            send("mike", request);
            const auto echoOf = [&](const char* name) -> std::optional<ChatMessage> {
                for (const Envelope& e : got[name])
                    if (e.has_message_received() && e.message_received().message().client_msg_id() == clientId)
                        return e.message_received().message();
                return std::nullopt;
            };
            const auto mine = echoOf("mike");
            ASSERT_TRUE(mine.has_value());
            const auto stored = devserver::messageById(server->store(), mine->id(), id("mike"));
            ASSERT_TRUE(stored.has_value());
            EXPECT_EQ(mine->DebugString(), stored->DebugString());
            const auto theirs = echoOf("rita");
            ASSERT_TRUE(theirs.has_value());
            EXPECT_EQ(theirs->DebugString(), stored->DebugString());
            EXPECT_EQ(mine->has_attachment(), withPicture);
            EXPECT_EQ(mine->has_poll(), road == Road::poll);
            EXPECT_EQ(mine->reply_to() != 0, road == Road::reply);
            EXPECT_EQ(!mine->forwarded_from().empty(), road == Road::forward);
            EXPECT_EQ(mine->story_ref() != 0, road == Road::storyReply);
        }
    }
}

// A reply names a message of its own chat or none: an album's reply to a
// message elsewhere is stored without it, and the message elsewhere counts
// no reply.
TEST_F(DevServerWriteRules, ARepliedMessageOfAnotherChatIsDroppedOnEveryRoad)
{
    const std::uint64_t secret = devserver::postMessage(*server, annaBen, id("anna"), QStringLiteral("private"), 1);
    for (Road road : {Road::reply, Road::album}) {
        SCOPED_TRACE(int(road));
        Envelope request = roadRequest(road, group, secret, 0, 0, medium("mike"), medium("mike"));
        (road == Road::album ? request.mutable_send_album() : request.mutable_send_message())->set_reply_to(secret);
        send("mike", request);
    }
    EXPECT_EQ(count(QStringLiteral("chat_id = ? AND sender_id = ?"), {qint64(group), qint64(id("mike"))}), 3);
    EXPECT_EQ(count(QStringLiteral("reply_to = ?"), {qint64(secret)}), 0);
    const auto seen = devserver::messageById(server->store(), secret, id("anna"));
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->reply_count(), 0u);
}

// The credit of a forward comes from the source message, which the sender
// must be able to read; a forward of a forward keeps the first credit.
TEST_F(DevServerWriteRules, AForwardCarriesTheCreditOfItsSource)
{
    const std::uint64_t secret = devserver::postMessage(*server, annaBen, id("anna"), QStringLiteral("private"), 1);
    const int before = count(QStringLiteral("1"));
    send("otto", roadRequest(Road::forward, lounge, 0, annaBen, secret, 0, 0));
    EXPECT_EQ(count(QStringLiteral("1")), before) << "a message the sender cannot read is not forwarded";

    // mike forwards anna's lounge message into the group, claiming another name.
    send("mike", roadRequest(Road::forward, group, 0, lounge, loungeMessage, 0, 0));
    const QVariant first = server->store().value(
        QStringLiteral("SELECT MAX(id) FROM messages WHERE chat_id = ? AND sender_id = ?"), {qint64(group), qint64(id("mike"))});
    ASSERT_TRUE(first.isValid());
    const auto forwarded = devserver::messageById(server->store(), first.toULongLong(), id("mike"));
    ASSERT_TRUE(forwarded.has_value());
    EXPECT_EQ(forwarded->forwarded_from(), "Name anna");
    EXPECT_EQ(forwarded->forwarded_chat_id(), lounge);
    EXPECT_EQ(forwarded->forwarded_message_id(), loungeMessage);

    // A member of the group only forwards that forward on: its client names
    // the first source, which the server reaches through the forward.
    const std::uint64_t gina = devserver::createAccount(
        *server, {QStringLiteral("gina"), QStringLiteral("g@example.com"), QStringLiteral("secret-g"), {}, true});
    users["gina"] = gina;
    server->store().run(QStringLiteral("INSERT INTO members (chat_id, user_id, role) VALUES (?, ?, 'member')"),
                        {qint64(group), qint64(gina)});
    const std::uint64_t saved = devserver::savedChat(server->store(), gina);
    Envelope again = roadRequest(Road::forward, saved, 0, lounge, loungeMessage, 0, 0);
    again.mutable_send_message()->set_forwarded_from("Name anna");
    send("gina", again);
    const QVariant second = server->store().value(QStringLiteral("SELECT MAX(id) FROM messages WHERE chat_id = ?"), {qint64(saved)});
    ASSERT_TRUE(second.isValid());
    const auto onward = devserver::messageById(server->store(), second.toULongLong(), gina);
    ASSERT_TRUE(onward.has_value());
    EXPECT_EQ(onward->forwarded_from(), "Name anna");
    EXPECT_EQ(onward->forwarded_message_id(), loungeMessage);
}

// Someone who left a chat can neither edit nor delete there, not even their
// own messages.
TEST_F(DevServerWriteRules, AfterLeavingNothingIsEditedOrDeleted)
{
    const std::uint64_t mine = devserver::postMessage(*server, group, id("mike"), QStringLiteral("before"), 1);
    Envelope leave;
    leave.mutable_leave_chat_request()->set_chat_id(group);
    ask("mike", leave);
    ASSERT_FALSE(devserver::isMember(server->store(), group, id("mike")));
    Envelope edit;
    edit.mutable_edit_message_request()->set_chat_id(group);
    edit.mutable_edit_message_request()->set_message_id(mine);
    edit.mutable_edit_message_request()->set_text("after");
    ask("mike", edit);
    Envelope remove;
    remove.mutable_delete_message_request()->set_chat_id(group);
    remove.mutable_delete_message_request()->set_message_id(mine);
    ask("mike", remove);
    const auto kept = devserver::messageById(server->store(), mine, id("anna"));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->text(), "before");
}

// Adding someone already a member changes nothing of their place (role,
// read mark, mute, pin); roles change only by the author; the author keeps
// theirs and stays.
TEST_F(DevServerWriteRules, MemberChangesKeepRolesAndPlaces)
{
    devserver::Store& store = server->store();
    store.run(QStringLiteral("UPDATE members SET last_read = 5, muted = 1, pinned_at = 9 WHERE chat_id = ? AND user_id = ?"),
              {qint64(group), qint64(id("mike"))});
    auto role = [&](const char* who) { return devserver::roleIn(store, group, id(who)).toStdString(); };
    struct Case {
        const char* actor;
        const char* target;
        const char* asked;
        const char* roleAfter;
    };
    const Case cases[] = {
        {"rita", "anna", "member", "author"},  // a redactor cannot demote the author
        {"anna", "anna", "member", "author"},  // nor can the author lose the role by a re-add
        {"rita", "mike", "member", "member"},  // a re-add changes nothing
        {"rita", "mike", "redactor", "member"},  // only the author makes redactors
        {"rita", "rob", "member", "reader"},  // nor do redactors change roles
        {"anna", "mike", "reader", "reader"},  // the author does
        {"anna", "mike", "author", "reader"},  // but never hands out "author"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.actor << " sets " << c.target << " to " << c.asked);
        Envelope add;
        add.mutable_add_member_request()->set_chat_id(group);
        add.mutable_add_member_request()->set_user_id(id(c.target));
        add.mutable_add_member_request()->set_role(c.asked);
        send(c.actor, add);
        EXPECT_EQ(role(c.target), c.roleAfter);
    }
    QSqlQuery& place = store.run(QStringLiteral("SELECT last_read, muted, pinned_at FROM members WHERE chat_id = ? AND user_id = ?"),
                                 {qint64(group), qint64(id("mike"))});
    ASSERT_TRUE(place.next());
    EXPECT_EQ(place.value(0).toInt(), 5);
    EXPECT_EQ(place.value(1).toInt(), 1);
    EXPECT_EQ(place.value(2).toInt(), 9);
    place.finish();

    Envelope remove;
    remove.mutable_remove_member_request()->set_chat_id(group);
    remove.mutable_remove_member_request()->set_user_id(id("anna"));
    send("rita", remove);
    EXPECT_EQ(role("anna"), "author");

    // Only the author adds people; a newcomer of a channel reads it.
    Envelope add;
    add.mutable_add_member_request()->set_chat_id(channel);
    add.mutable_add_member_request()->set_user_id(id("otto"));
    send("rita", add);
    EXPECT_EQ(devserver::roleIn(store, channel, id("otto")).toStdString(), "");
    send("anna", add);
    EXPECT_EQ(devserver::roleIn(store, channel, id("otto")).toStdString(), "reader");
}

// A presence query answers the users it names in one go, up to a bound.
TEST_F(DevServerWriteRules, PresenceQueriesAreAnsweredWholeAndBounded)
{
    as("rita");  // online
    Envelope query;
    for (const char* name : {"rita", "mike", "rob"})
        query.mutable_presence_query()->add_user_ids(id(name));
    query.mutable_presence_query()->add_user_ids(999'999);  // nobody
    const auto answer = ask("anna", query);
    ASSERT_TRUE(answer.has_value());
    ASSERT_EQ(answer->presence_list().presence_size(), 3);
    std::map<std::uint64_t, bool> online;
    for (const Presence& p : answer->presence_list().presence())
        online[p.user_id()] = p.online();
    EXPECT_TRUE(online.at(id("rita")));
    EXPECT_FALSE(online.at(id("mike")));
    EXPECT_FALSE(online.at(id("rob")));

    Envelope huge;
    for (std::uint64_t i = 1; i <= 40'000; ++i)
        huge.mutable_presence_query()->add_user_ids(i);
    const auto refused = ask("anna", huge);
    ASSERT_TRUE(refused.has_value());
    EXPECT_TRUE(refused->has_error());
}

class DevServerMediaRules : public DevServerWriteRules {
protected:
    // The HTTP status of a GET or POST (empty body) made as `who`.
    int status(const char* who, const QByteArray& method, const QString& path)
    {
        return httpStatus(http, *server, devserver::issueToken(*server, id(who), QStringLiteral("test")), method, path);
    }
    int post(const char* who, const QString& path) { return status(who, "POST", path); }
    int get(const char* who, const QString& path) { return status(who, "GET", path); }
    QNetworkAccessManager http;
};

// Only a medium's owner sets its stored size, even of a public picture;
// another reader's measurement counts only where the file itself agrees.
TEST_F(DevServerMediaRules, OnlyTheOwnerSetsAPicturesSize)
{
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage(12, 7, QImage::Format_RGB32).save(&buffer, "PNG");
    }
    std::vector<std::uint64_t> pictures;
    for (const QByteArray& bytes : {QByteArray("not a picture at all"), png}) {
        pictures.push_back(devserver::storeMedium(*server, id("anna"), bytes, QStringLiteral("image/png"),
                                                  QStringLiteral("p.png"), 0, 0));
        // Stored without a size, as when the server could not measure it.
        server->store().run(QStringLiteral("UPDATE media SET public = 1, width = 0, height = 0 WHERE id = ?"),
                            {qint64(pictures.back())});
    }
    auto size = [&](std::uint64_t picture) {
        const auto attachment = devserver::attachmentById(server->store(), picture);
        return std::pair{attachment->width(), attachment->height()};
    };
    struct Case {
        const char* who;
        std::size_t picture;
        int w, h;
        std::pair<unsigned, unsigned> after;
    };
    const Case cases[] = {
        {"otto", 0, 10, 20, {0, 0}},   // what the file cannot confirm
        {"otto", 1, 10, 20, {0, 0}},   // what the file contradicts
        {"otto", 1, 12, 7, {12, 7}},   // what the file says
        {"anna", 0, 30, 40, {30, 40}},  // the owner's own report
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.who << " " << c.w << "x" << c.h);
        post(c.who, QStringLiteral("/media/%1/dims?w=%2&h=%3").arg(pictures[c.picture]).arg(c.w).arg(c.h));
        EXPECT_EQ(size(pictures[c.picture]), c.after);
    }
}

// A story's picture is served while the story lives and answers 404 to
// others once it is deleted.
TEST_F(DevServerMediaRules, ADeletedStorysMediaAreGone)
{
    const std::uint64_t picture = medium("anna", 10, 10);
    const std::uint64_t story = devserver::addStory(
        server->store(), {.authorId = id("anna"), .kind = QStringLiteral("photo"), .mediaId = picture,
                          .createdAt = devserver::nowSeconds()});
    const QString path = QStringLiteral("/media/%1").arg(picture);
    EXPECT_EQ(get("otto", path), 200);
    Envelope remove;
    remove.mutable_delete_story_request()->set_id(story);
    const auto answer = ask("anna", remove);
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->story_response().ok());
    EXPECT_EQ(get("otto", path), 404);
    EXPECT_EQ(get("anna", path), 200);  // the owner's own file stays theirs
}

}  // namespace
}  // namespace kestu::tests
