#include <gtest/gtest.h>

#include "app/chat/chat_cache.h"
#include "app/core/prefs.h"
#include "app/net/blocks.h"
#include "app/net/session.h"
#include "kestu.pb.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

ChatSummary summary(std::uint64_t id, const std::string& title)
{
    ChatSummary chat;
    chat.mutable_chat()->set_id(id);
    chat.mutable_chat()->set_title(title);
    return chat;
}

std::vector<ChatMessage> messages(int count)
{
    std::vector<ChatMessage> list;
    for (int i = 1; i <= count; ++i) {
        ChatMessage m;
        m.set_id(std::uint64_t(i));
        m.set_chat_id(5);
        list.push_back(m);
    }
    return list;
}

class ChatStorageTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        clearBlocks();
        server.on(Envelope::kBlockListRequest, [this](const Envelope&) -> std::optional<Envelope> {
            if (blockListRefused)
                return std::nullopt;
            Envelope reply;
            for (const std::uint64_t id : blockedOnServer)
                reply.mutable_block_list_response()->add_blocked()->mutable_user()->set_id(id);
            return reply;
        });
        server.on(Envelope::kLogoutRequest, [](const Envelope&) {
            Envelope reply;
            reply.mutable_logout_response();
            return std::optional<Envelope>(reply);
        });
    }
    void TearDown() override
    {
        clearBlocks();
        SessionFixture::TearDown();
    }

    std::vector<std::uint64_t> blockedIds()
    {
        std::vector<std::uint64_t> ids(blockedUserIds().value().begin(), blockedUserIds().value().end());
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    std::vector<std::uint64_t> blockedOnServer{11, 12};
    bool blockListRefused = false;
};

TEST_F(ChatStorageTest, SignedOutNothingIsReadOrWritten)
{
    chatCache().save({summary(1, "a")});
    chatCache().saveMessages(5, messages(3));
    EXPECT_TRUE(prefs().keys(QStringLiteral("kestu.cache.")).isEmpty());
    prefs().setString(QStringLiteral("kestu.cache.chats.0"), QStringLiteral("AAAA"));
    EXPECT_TRUE(chatCache().load().empty());
    EXPECT_TRUE(chatCache().loadMessages(5).empty());
}

TEST_F(ChatStorageTest, TheChatListAndTheNewestSixtyMessagesRoundTripPerUser)
{
    signIn({{anna, QStringLiteral("tok-anna")}, {boris, QStringLiteral("tok-boris")}});
    chatCache().save({summary(2, "second"), summary(1, "first")});
    const auto chats = chatCache().load();
    ASSERT_EQ(chats.size(), 2u);
    EXPECT_EQ(chats[0].chat().title(), "second");

    // The stored form: base64 of a ChatListResponse under the user's key.
    const auto text = prefs().getString(QStringLiteral("kestu.cache.chats.101"));
    ASSERT_TRUE(text.has_value());
    ChatListResponse record;
    const QByteArray bytes = QByteArray::fromBase64(text->toLatin1());
    ASSERT_TRUE(record.ParseFromArray(bytes.constData(), int(bytes.size())));
    EXPECT_EQ(record.chats_size(), 2);

    for (const int count : {60, 61}) {
        chatCache().saveMessages(5, messages(count));
        const auto kept = chatCache().loadMessages(5);
        ASSERT_EQ(kept.size(), 60u) << count;
        EXPECT_EQ(kept.front().id(), std::uint64_t(count - 59)) << count;
        EXPECT_EQ(kept.back().id(), std::uint64_t(count)) << count;
    }
    EXPECT_TRUE(prefs().contains(QStringLiteral("kestu.cache.msgs.101.5")));

    // Another account on this machine sees none of it.
    ASSERT_TRUE(await(session().switchTo(202)));
    ASSERT_TRUE(tryResumeNow());
    ASSERT_TRUE(waitConnected());
    EXPECT_TRUE(chatCache().load().empty());
    EXPECT_TRUE(chatCache().loadMessages(5).empty());
}

// The list is stored once encoded off the UI thread, not in the call; saves
// that come meanwhile end with the newest list stored, and a load sees the
// newest save at once.
TEST_F(ChatStorageTest, TheListIsStoredOnceEncodedAndTheNewestSaveWins)
{
    signIn({{anna, QStringLiteral("tok-anna")}});
    const QString key = QStringLiteral("kestu.cache.chats.101");
    std::vector<ChatSummary> many;
    for (std::uint64_t id = 1; id <= 3000; ++id)
        many.push_back(summary(id, "chat " + std::to_string(id)));
    chatCache().save(many);
    EXPECT_FALSE(prefs().contains(key));
    ASSERT_TRUE(waitUntil([&] { return prefs().contains(key); }));

    chatCache().save({summary(1, "one")});
    chatCache().save({summary(2, "two")});
    chatCache().save({summary(3, "three"), summary(4, "four")});
    ASSERT_TRUE(waitUntil([&] {
        ChatListResponse record;
        const QByteArray bytes = QByteArray::fromBase64(prefs().getString(key).value_or(QString()).toLatin1());
        return record.ParseFromArray(bytes.constData(), int(bytes.size())) && record.chats_size() == 2;
    }));

    chatCache().save({summary(5, "five")});
    const auto loaded = chatCache().load();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].chat().title(), "five");
}

TEST_F(ChatStorageTest, BrokenRecordsReadAsEmpty)
{
    signIn({{anna, QStringLiteral("tok-anna")}});
    for (const char* value : {"not base64 !!", "AAECAwQF////", ""}) {
        prefs().setString(QStringLiteral("kestu.cache.chats.101"), QString::fromLatin1(value));
        prefs().setString(QStringLiteral("kestu.cache.msgs.101.5"), QString::fromLatin1(value));
        EXPECT_TRUE(chatCache().load().empty()) << value;
        EXPECT_TRUE(chatCache().loadMessages(5).empty()) << value;
    }
}

TEST_F(ChatStorageTest, SigningOutRemovesThatUsersCacheOnly)
{
    signIn({{anna, QStringLiteral("tok-anna")}, {boris, QStringLiteral("tok-boris")}});
    chatCache().save({summary(1, "a")});
    chatCache().saveMessages(5, messages(2));
    chatCache().saveMessages(6, messages(2));
    prefs().setString(QStringLiteral("kestu.cache.chats.202"), QStringLiteral("kept"));
    prefs().setString(QStringLiteral("kestu.cache.msgs.1011.5"), QStringLiteral("kept"));

    await(session().logout());
    EXPECT_EQ(prefs().keys(QStringLiteral("kestu.cache.")),
              (QStringList{QStringLiteral("kestu.cache.chats.202"), QStringLiteral("kestu.cache.msgs.1011.5")}));
}

TEST_F(ChatStorageTest, TheBlockListIsLoadedAtSignInAndEmptiedWhenTheAccountIsLeft)
{
    signIn({{anna, QStringLiteral("tok-anna")}, {boris, QStringLiteral("tok-boris")}});
    ASSERT_TRUE(waitUntil([&] { return blockedIds() == std::vector<std::uint64_t>{11, 12}; }));
    EXPECT_TRUE(isBlocked(11));
    EXPECT_FALSE(isBlocked(13));

    blockListRefused = true;
    ASSERT_TRUE(await(session().switchTo(202)));
    EXPECT_TRUE(blockedIds().empty());
}

TEST_F(ChatStorageTest, EveryLocalChangeReplacesTheSetAndNotifies)
{
    int told = 0;
    QObject::connect(&blockedUserIds(), &ChangeNotifier::changed, &blockedUserIds(), [&] { ++told; });
    rememberBlock(4, true);
    const QSet<std::uint64_t> snapshot = blockedUserIds().value();
    rememberBlock(4, true);   // already there
    rememberBlock(9, false);  // never there
    rememberBlock(5, true);
    EXPECT_EQ(told, 4);
    EXPECT_EQ(snapshot, QSet<std::uint64_t>{4});
    EXPECT_EQ(blockedIds(), (std::vector<std::uint64_t>{4, 5}));
    rememberBlock(4, false);
    EXPECT_EQ(blockedIds(), std::vector<std::uint64_t>{5});
    QObject::disconnect(&blockedUserIds(), nullptr, nullptr, nullptr);
}

TEST_F(ChatStorageTest, AFailedLoadKeepsTheSet)
{
    signIn({{anna, QStringLiteral("tok-anna")}});
    ASSERT_TRUE(waitUntil([&] { return blockedIds().size() == 2; }));
    server.refuse(Envelope::kBlockListRequest, QStringLiteral("internal"));
    await(loadBlocks());
    EXPECT_EQ(blockedIds(), (std::vector<std::uint64_t>{11, 12}));
}

}  // namespace
}  // namespace kestu::tests
