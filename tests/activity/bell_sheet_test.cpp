// The bell button and sheet: the badge, the row texts by kind and language,
// which rows and avatars take a tap, "Clear all" beside notices only, the
// swipe that dismisses, and accepting a message request.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "app/core/app_events.h"
#include "app/core/color_math.h"
#include "app/theme/theme.h"
#include "app/screens/activity/bell_sheet.h"
#include "app/screens/chat/chat_sheet.h"
#include "app/widgets/controls.h"
#include "app/widgets/glossy_avatar.h"
#include "tests/activity/activity_fixture.h"
#include "tests/support/await.h"

namespace kestu::tests {
namespace {

// Works on a copy, so the notice passed in stays as it was. The name also serves as the username.
Notice withActor(Notice n, std::uint64_t id, const std::string& name)
{
    n.mutable_actor()->set_id(id);
    n.mutable_actor()->set_name(name);
    n.mutable_actor()->set_username(name);
    return n;
}

// Adds a notice list that the fake server hands out and a test can change while it runs.
class BellSheetTest : public ActivityFixture {
protected:
    // The handler reads served at the time of each request, so a test may edit the list and
    // refresh again without a new handler. On return the bell already holds the list.
    void serve(std::vector<Notice> list)
    {
        served = std::move(list);
        server.on(Envelope::kNoticesRequest, [this](const Envelope&) { return noticesReply(served); });
        await(bell().refresh());
    }
    std::vector<Notice> served;
};

// Every case adds one notice that was already seen, with an id clear of the others. It must not
// raise the count, and in the first case it must leave the badge empty by itself.
TEST_F(BellSheetTest, BadgeCountsUnseenUpToNinetyNine)
{
    // 99 and 100 lie on the two sides of the limit: the first is still written out, the second
    // becomes "99+".
    const struct {
        int unseen;
        const char* badge;
        bool filled;
    } cases[] = {{0, "", false}, {1, "1", true}, {7, "7", true}, {99, "99", true}, {100, "99+", true}};
    for (const auto& c : cases) {
        std::vector<Notice> list;
        for (int i = 0; i < c.unseen; ++i)
            list.push_back(notice(std::uint64_t(i + 1), "comment"));
        list.push_back(notice(1000, "follow", true));
        serve(list);
        BellButton button(22);
        EXPECT_EQ(button.badge(), QString::fromLatin1(c.badge)) << c.unseen;
        EXPECT_EQ(button.filled(), c.filled) << c.unseen;
    }
}

// The count stands out on the badge's accent in every skin (white vanished on
// the pale blue accent of the dark skins).
TEST(BellBadge, TheCountReadsOnTheAccentOfEverySkin)
{
    // The WCAG contrast ratio, from 1 for equal colours to 21 for black on white: 1.05 / 0.05.
    // Taking the larger luminance first makes the order of the arguments irrelevant.
    const auto ratio = [](const QColor& a, const QColor& b) {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    for (const ThemeSpec& spec : KestuSkin::builtInSpecs())
        for (bool matte : {false, true}) {
            // Each built-in skin is tried in its plain and its matte form, since either could
            // bring ink and accent too close together.
            const KestuSkin skin = KestuSkin::fromSpec(spec, false, matte);
            EXPECT_GE(ratio(bellBadgeInk(skin), skin.accent), 3.0)
                << spec.name.toStdString() << (matte ? " matte" : "") << " " << skin.accent.name().toStdString();
        }
}

// Checks the parts of a row one by one and then the single line joined from them.
TEST_F(BellSheetTest, RowTextsByKindAndLanguage)
{
    Notice order = notice(1, "order_status");
    order.set_order_id(17);
    order.set_order_status("shipping");
    Notice liked = withActor(notice(2, "post_like"), 5, "Ben");
    // The number of people besides the named actor, which gives " and 2 more".
    liked.set_others(2);
    liked.set_important(true);
    liked.set_post_title("Sunrise");
    Notice asked = withActor(notice(3, "direct_request"), 6, "Cleo");
    // A message request shows its own text on the second line, so this title must not appear
    // anywhere in the row.
    asked.set_post_title("ignored");
    asked.set_direct_request_text("Hi there");
    // The same invitation is translated for "ru" but falls back to English for "de". A kind the
    // code does not know, "brand_new", is worded like an order, with number 0 and status New.
    const struct {
        Notice n;
        const char* lang;
        const char* name;
        const char* extra;
        const char* action;
        bool star;
        const char* second;
        const char* line;
    } cases[] = {
        {withActor(notice(4, "presentation_invite"), 7, "Dee"), "ru", "Dee", "", "приглашает вас на презентацию",
         false, "", "Dee приглашает вас на презентацию"},
        {withActor(notice(4, "presentation_invite"), 7, "Dee"), "de", "Dee", "", "invited you to a presentation",
         false, "", "Dee invited you to a presentation"},
        {liked, "en", "Ben", " and 2 more", "liked your post", true, "Sunrise", "Ben and 2 more liked your post  ★"},
        {asked, "en", "Cleo", "", "requested to message you", false, "Hi there", "Cleo requested to message you"},
        // No actor: the line starts with the action, not a blank.
        {order, "en", "", "", "order #17: Shipping", false, "", "order #17: Shipping"},
        {notice(8, "brand_new"), "en", "", "", "order #0: New", false, "", "order #0: New"},
        {notice(10, "comment"), "en", "", "", "commented on your post", false, "", "commented on your post"},
        {withActor(notice(9, "follow"), 8, "Eve"), "en", "Eve", "", "followed you", false, "", "Eve followed you"},
    };
    for (const auto& c : cases) {
        const BellRowText text = bellRowText(c.n, QString::fromLatin1(c.lang));
        EXPECT_EQ(text.name, QString::fromUtf8(c.name)) << c.n.kind();
        EXPECT_EQ(text.extra, QString::fromUtf8(c.extra)) << c.n.kind();
        EXPECT_EQ(text.action, QString::fromUtf8(c.action)) << c.n.kind();
        EXPECT_EQ(text.star, c.star) << c.n.kind();
        EXPECT_EQ(text.second, QString::fromUtf8(c.second)) << c.n.kind();
        // The joined line leaves out the second text and adds the star after two spaces, only for
        // an important notice.
        EXPECT_EQ(bellRowLine(text), QString::fromUtf8(c.line)) << c.n.kind();
    }
}

// A follow opens its person from the avatar alone, a comment without an actor opens nobody, and an
// approved request opens its chat.
TEST_F(BellSheetTest, TapsByKindAndAvatars)
{
    serve({withActor(notice(1, "follow"), 42, "Eve"), notice(2, "comment"),
           withActor(notice(3, "direct_approved"), 43, "Fay")});
    // The chat id is set in the served list after the first fetch, so the bell needs another
    // refresh to learn of it.
    served[2].set_chat_id(77);
    await(bell().refresh());
    std::vector<std::pair<QString, std::int64_t>> entities;
    std::vector<std::int64_t> chats;
    QObject context;
    openEntityRequests().listen(&context, [&](const EntityRequest& r) { entities.emplace_back(r.kind, r.id); });
    openChatByIdRequests().listen(&context, [&](const std::int64_t& id) { chats.push_back(id); });

    BellSheet sheet;
    sheet.resize(420, 600);
    sheet.show();
    BellRow* follow = sheet.rowOf(1);
    BellRow* anonymous = sheet.rowOf(2);
    ASSERT_TRUE(follow && anonymous);
    EXPECT_EQ(follow->objectName(), QStringLiteral("notice-1"));
    EXPECT_FALSE(follow->tappable());
    EXPECT_TRUE(follow->avatarTappable());
    EXPECT_FALSE(anonymous->avatarTappable());
    // Three clicks: the middle of a row that takes no tap, the avatar of a row without an actor,
    // and the avatar of Eve. Only the last may open anything.
    QTest::mouseClick(follow, Qt::LeftButton, {}, QPoint(follow->width() / 2, follow->height() / 2));
    QTest::mouseClick(anonymous, Qt::LeftButton, {}, anonymous->avatarRect().center());
    QTest::mouseClick(follow, Qt::LeftButton, {}, follow->avatarRect().center());
    sheet.open(served[2]);
    ASSERT_TRUE(waitUntil([&] { return !entities.empty() && !chats.empty(); }));
    // Exactly one entry proves that the first two clicks did nothing.
    EXPECT_EQ(entities, (std::vector<std::pair<QString, std::int64_t>>{{QStringLiteral("user"), 42}}));
    EXPECT_EQ(chats, (std::vector<std::int64_t>{77}));
}

TEST_F(BellSheetTest, RightToLeftTheAvatarLeadsOnTheRightAndStillOpensItsPerson)
{
    serve({withActor(notice(1, "follow"), 42, "Eve")});
    await(bell().refresh());
    std::vector<std::pair<QString, std::int64_t>> entities;
    QObject context;
    openEntityRequests().listen(&context, [&](const EntityRequest& r) { entities.emplace_back(r.kind, r.id); });

    BellSheet sheet;
    sheet.setLayoutDirection(Qt::RightToLeft);
    sheet.resize(420, 600);
    sheet.show();
    BellRow* row = sheet.rowOf(1);
    ASSERT_NE(row, nullptr);
    auto* avatar = row->findChild<GlossyAvatar*>();
    ASSERT_NE(avatar, nullptr);
    // QRect::right() is the last pixel inside, hence the extra 1. In a row 400 wide, an avatar 16
    // from the edge has right() at 383, and 400 - 383 - 1 = 16.
    EXPECT_EQ(row->width() - row->avatarRect().right() - 1, 16);
    // The drawn avatar and the area that takes the tap are kept separately, so both have to move
    // to the other side.
    EXPECT_EQ(avatar->geometry().topLeft(), row->avatarRect().topLeft());
    QTest::mouseClick(row, Qt::LeftButton, {}, row->avatarRect().center());
    ASSERT_TRUE(waitUntil([&] { return !entities.empty(); }));
    EXPECT_EQ(entities, (std::vector<std::pair<QString, std::int64_t>>{{QStringLiteral("user"), 42}}));
    // Back to left to right, the avatar goes with it.
    sheet.setLayoutDirection(Qt::LeftToRight);
    // The same row is asked again, so it must follow a change of direction after it was built.
    EXPECT_EQ(row->avatarRect().left(), 16);
    EXPECT_EQ(avatar->geometry().topLeft(), row->avatarRect().topLeft());
}

// An empty list, requests alone, and a request beside another notice. Only the last offers "Clear
// all", since clearing would leave requests where they are.
TEST_F(BellSheetTest, ClearAllOnlyBesideANoticeThatIsNoRequest)
{
    const struct {
        std::vector<Notice> list;
        bool clearAll;
        bool empty;
    } cases[] = {
        {{}, false, true},
        {{notice(1, "direct_request"), notice(2, "direct_request")}, false, false},
        {{notice(1, "direct_request"), notice(2, "follow")}, true, false},
    };
    for (const auto& c : cases) {
        serve(c.list);
        // Built after serve(), so it starts with the list of this case. It is never shown, which
        // these checks do not need.
        BellSheet sheet;
        EXPECT_EQ(sheet.clearAllShown(), c.clearAll);
        EXPECT_EQ(sheet.emptyShown(), c.empty);
        EXPECT_EQ(sheet.rows().size(), c.list.size());
    }
}

// A list taller than the sheet scrolls; no row is squeezed below its text.
TEST_F(BellSheetTest, ALongListScrollsAndKeepsEveryRowWhole)
{
    // Thirty rows are meant to be far more than a sheet 400 high can hold, so a layout without
    // scrolling would have to squeeze them.
    std::vector<Notice> list;
    for (int i = 0; i < 30; ++i)
        list.push_back(withActor(notice(std::uint64_t(i + 1), "comment"), 7, "Carol"));
    serve(list);
    BellSheet sheet;
    sheet.resize(420, 400);
    sheet.show();
    // Lets the pending layout run, so the heights below are the final ones.
    QCoreApplication::processEvents();
    ASSERT_EQ(sheet.rows().size(), list.size());
    for (const auto* row : sheet.rows())
        EXPECT_EQ(row->height(), row->sizeHint().height());
}

TEST_F(BellSheetTest, ASwipeDismissesAfterTheRowShrinks)
{
    // The first row bundles the notices 1 and 2, which the request checked at the end must both
    // name.
    serve({notice(1, "comment", false, {1, 2}), notice(3, "follow")});
    BellSheet sheet;
    sheet.resize(420, 600);
    sheet.show();
    BellRow* row = sheet.rowOf(1);
    ASSERT_NE(row, nullptr);
    // A short drag settles back; a long one goes.
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(100, 20));
    // 40 pixels, too short to dismiss.
    QTest::mouseMove(row, QPoint(140, 20));
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(140, 20));
    // The full shrinking time passes here as well, so a row wrongly dismissed by the short drag
    // would be gone by the check.
    clock.advance(BellRow::kShrinkMs);
    FakeClock::settle();
    EXPECT_EQ(bell().notices().size(), 2u);
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(300, 20));
    // 260 pixels to the left, far enough to dismiss.
    QTest::mouseMove(row, QPoint(40, 20));
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(40, 20));
    // Right after the release the notice is still there; it leaves the bell only once the clock
    // has passed the shrinking time.
    EXPECT_EQ(bell().notices().size(), 2u);
    clock.advance(BellRow::kShrinkMs);
    FakeClock::settle();
    ASSERT_EQ(bell().notices().size(), 1u);
    // The dismissal is sent without waiting for it, so the test waits until it has reached the
    // server.
    flushRequests(Envelope::kDismissNoticesRequest, 1);
    const auto sent = server.received(Envelope::kDismissNoticesRequest)[0].dismiss_notices_request();
    EXPECT_EQ(std::vector<std::uint64_t>(sent.ids().begin(), sent.ids().end()), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(sheet.rowOf(1), nullptr);
}

// Accepts the same request twice. The first answer brings no chat and the sheet stays open; the
// second brings one, which opens while the sheet closes.
TEST_F(BellSheetTest, AcceptingARequestWithoutAChatKeepsTheSheetAndClosingMarksSeen)
{
    Notice asked = withActor(notice(5, "direct_request"), 44, "Gus");
    asked.set_direct_request_id(900);
    asked.set_direct_request_text("May I write to you?");
    serve({asked});
    // Captured by reference, so setting it later changes the server's answer without replacing the
    // handler.
    bool withChat = false;
    server.on(Envelope::kDirectRequest, [&withChat](const Envelope&) {
        Envelope reply;
        auto* answer = reply.mutable_direct_request_response();
        if (withChat)
            answer->mutable_chat()->set_id(321);
        return reply;
    });
    std::vector<std::int64_t> chats;
    QObject context;
    openChatByIdRequests().listen(&context, [&](const std::int64_t& id) { chats.push_back(id); });

    QWidget window;
    window.resize(500, 800);
    window.show();
    // Runs on beside the test and is awaited at the end, once the sheet has closed.
    auto showing = showBellSheet(&window);
    BellSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = window.findChild<BellSheet*>()) != nullptr; }));
    // Opens the first visible notice and presses the accept button on the card that appears. It
    // waits for the card to be visible, because findChild also returns hidden widgets.
    const auto accept = [&] {
        sheet->open(bell().visible().front());
        QWidget* card = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (card = window.findChild<QWidget*>(QStringLiteral("approve request"))) &&
                                           card->isVisible(); }));
        auto* yes = card->findChild<LabelButton*>(QStringLiteral("accept"));
        QTest::mouseClick(yes, Qt::LeftButton);
    };
    accept();
    ASSERT_TRUE(waitUntil([&] { return server.received(Envelope::kDirectRequest).size() == 1; }));
    // The id of the request, 900, and not that of the notice, 5.
    EXPECT_EQ(server.received(Envelope::kDirectRequest)[0].direct_request().approve_id(), 900u);
    // Nothing is expected to happen, so there is no condition to wait for. Several rounds give a
    // chat opened by mistake time to show up.
    for (int i = 0; i < 5; ++i)
        FakeClock::settle();
    EXPECT_TRUE(chats.empty());
    EXPECT_TRUE(window.findChild<BellSheet*>() != nullptr);

    withChat = true;
    accept();
    ASSERT_TRUE(waitUntil([&] { return !chats.empty(); }));
    EXPECT_EQ(chats, (std::vector<std::int64_t>{321}));
    // Returns only when the sheet has finished, so it also proves that the second answer closed
    // it.
    await(std::move(showing));
    // Nobody marked the notice as seen by hand: closing the sheet sends the request and brings the
    // count to 0.
    flushRequests(Envelope::kNoticesSeenRequest, 1);
    EXPECT_EQ(bell().unseen(), 0);
}

}  // namespace
}  // namespace kestu::tests
