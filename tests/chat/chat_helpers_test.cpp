#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>

#include "app/chat/chat_helpers.h"
#include "app/media/media.h"
#include "app/net/api_service.h"
#include "kestu.pb.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

TEST(ChatHelpers, FriendlyErrorNamesTheKindOfFailure)
{
    const auto textOf = [](auto error) { return friendlyError(std::make_exception_ptr(error)); };
    EXPECT_EQ(textOf(ConnectionLost(ConnectionLost::noReply)),
              QStringLiteral("No connection. Check your internet and try again."));
    EXPECT_EQ(textOf(ApiException(QStringLiteral("adult_media"))),
              QStringLiteral("This media can’t be published because it may contain explicit sexual content."));
    EXPECT_EQ(textOf(ApiException(QStringLiteral("chat is full"))), QStringLiteral("chat is full"));
    EXPECT_EQ(textOf(MediaTooLarge(209'715'200)),
              QStringLiteral(" is 200.0 MB — too big to send. The limit is 100.0 MB."));
    EXPECT_EQ(textOf(std::runtime_error("oops")), QStringLiteral("Something went wrong. Please try again."));
}

TEST(ChatHelpers, EmojiOnlyTextsGetLargerSizes)
{
    struct Case {
        QString text;
        int count;
        std::optional<double> size;
    };
    const QString thumb = QStringLiteral("👍");
    const QString family = QStringLiteral("👨‍👩‍👧");
    const QString flag = QStringLiteral("🇩🇪");
    const QString emote = QStringLiteral("<:pog:01ABCDEFGHJK>");
    const std::vector<Case> cases{
        {thumb, 1, 48},
        {thumb + thumb, 2, 40},
        {QStringLiteral(" ") + thumb + QStringLiteral(" ") + thumb + thumb + QStringLiteral("\n"), 3, 34},
        {thumb + thumb + thumb + thumb, 0, std::nullopt},
        {thumb + QStringLiteral("a"), 0, std::nullopt},
        {family, 1, 48},
        {flag, 1, 48},
        {QStringLiteral("👍🏽"), 1, 48},
        {QStringLiteral("❤️"), 1, 48},
        {emote, 1, 48},
        {emote + thumb, 2, 40},
        {QStringLiteral("1⃣"), 0, std::nullopt},
        {QString(), 0, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(emojiOnlyCount(c.text), c.count) << c.text.toStdString();
        EXPECT_EQ(emojiOnlyFontSize(c.text), c.size) << c.text.toStdString();
    }
}

TEST(ChatHelpers, DurationsAreMinutesAndTwoDigitSeconds)
{
    const std::vector<std::pair<std::int64_t, QString>> cases{{0, QStringLiteral("0:00")},
                                                              {59, QStringLiteral("0:59")},
                                                              {65, QStringLiteral("1:05")},
                                                              {600, QStringLiteral("10:00")},
                                                              {3600, QStringLiteral("60:00")}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(fmtDuration(seconds), text) << seconds;
}

TEST(ChatHelpers, AttachmentLabelsFollowTheMimeType)
{
    const auto label = [](std::uint64_t id, std::optional<std::string> mime) {
        ChatMessage m;
        m.set_attachment_id(id);
        if (mime)
            m.mutable_attachment()->set_mime_type(*mime);
        return attachmentKindLabel(m);
    };
    EXPECT_EQ(label(0, "image/png"), QString());
    EXPECT_EQ(label(1, std::nullopt), QStringLiteral("File"));
    EXPECT_EQ(label(1, "image/gif"), QStringLiteral("GIF"));
    EXPECT_EQ(label(1, "image/jpeg"), QStringLiteral("Image"));
    EXPECT_EQ(label(1, "video/mp4"), QStringLiteral("Video"));
    EXPECT_EQ(label(1, "audio/mp4"), QStringLiteral("Voice message"));
    EXPECT_EQ(label(1, "application/pdf"), QStringLiteral("File"));
}

class ChatSummaryTest : public SessionFixture {
protected:
    ChatSummary summary(const std::string& kind, const std::string& title, std::vector<User> members)
    {
        ChatSummary s;
        s.mutable_chat()->set_id(42);
        s.mutable_chat()->set_kind(kind);
        s.mutable_chat()->set_title(title);
        s.mutable_chat()->set_avatar_id(9);
        for (const auto& m : members)
            *s.add_members() = m;
        return s;
    }
};

TEST_F(ChatSummaryTest, TitlesAndAvatarsOfChatRows)
{
    signIn({{anna, QStringLiteral("tok-anna")}});
    auto withAvatar = boris;
    withAvatar.set_avatar_id(77);
    EXPECT_EQ(summaryTitleOf(summary("saved", "x", {anna})), QStringLiteral("Mine"));
    EXPECT_EQ(summaryTitleOf(summary("direct", "", {anna, withAvatar})), QStringLiteral("@boris"));
    EXPECT_EQ(summaryAvatarOf(summary("direct", "", {anna, withAvatar})), 77u);
    EXPECT_EQ(summaryTitleOf(summary("direct", "Notes", {anna})), QStringLiteral("Notes"));
    EXPECT_EQ(summaryTitleOf(summary("direct", "", {anna})), QStringLiteral("Chat 42"));
    EXPECT_EQ(summaryAvatarOf(summary("direct", "", {anna})), 0u);
    EXPECT_EQ(summaryTitleOf(summary("group", "Team", {anna, boris})), QStringLiteral("Team"));
    EXPECT_EQ(summaryAvatarOf(summary("group", "Team", {anna, boris})), 9u);
}

TEST_F(ChatSummaryTest, PickingAChatTargetGivesTheTappedRow)
{
    signIn({{anna, QStringLiteral("tok-anna")}});
    server.on(Envelope::kListChatsRequest, [this](const Envelope&) {
        Envelope reply;
        *reply.mutable_chat_list_response()->add_chats() = summary("saved", "", {anna});
        auto team = summary("group", "Team", {anna, boris});
        team.mutable_chat()->set_id(43);
        *reply.mutable_chat_list_response()->add_chats() = team;
        return std::optional<Envelope>(reply);
    });
    QWidget view;
    // Taps the row titled "Team" once the sheet is up (it runs its own loop).
    QStringList titles;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!sheet)
            return;
        poll.stop();
        QLabel* team = nullptr;
        for (auto* label : sheet->findChildren<QLabel*>()) {
            titles << label->text();
            if (label->text() == QStringLiteral("Team"))
                team = label;
        }
        if (!team) {
            sheet->reject();
            return;
        }
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(team->parentWidget(), &release);
    });
    poll.start();
    const auto picked = await(pickChatTarget(&view));
    EXPECT_TRUE(titles.contains(QStringLiteral("Forward to…")));
    EXPECT_TRUE(titles.contains(QStringLiteral("Mine"))) << "the saved chat is listed too";
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->chat().id(), 43u);
}

TEST_F(ChatSummaryTest, NoTargetWhenTheListCannotBeHadOrTheViewIsGone)
{
    signIn({{anna, QStringLiteral("tok-anna")}});
    server.refuse(Envelope::kListChatsRequest, QStringLiteral("busy"));
    QWidget view;
    EXPECT_FALSE(await(pickChatTarget(&view)));

    server.on(Envelope::kListChatsRequest, [](const Envelope&) {
        Envelope reply;
        reply.mutable_chat_list_response();
        return std::optional<Envelope>(reply);
    });
    auto* gone = new QWidget;
    auto picking = pickChatTarget(gone);
    delete gone;
    EXPECT_FALSE(await(std::move(picking)));
}

}  // namespace
}  // namespace kestu::tests
