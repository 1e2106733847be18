// The chat list on screen (offscreen): what shows while loading, empty or
// offline, and what a tap, a long press and a right click do.
#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include <tuple>

#include <QtGui/QBackingStore>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QScrollBar>

#include "app/core/locale.h"
#include "app/core/presence.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/chat_list/chat_list_view.h"
#include "app/screens/chat_list/chat_row_menu.h"
#include "app/stories/story_store.h"
#include "app/theme/theme.h"
#include "app/themes/avatar_frame.h"
#include "app/themes/page_decor/decor_clock.h"
#include "app/themes/page_decor/decor_views.h"
#include "app/themes/tick_ground.h"
#include "app/widgets/frame_showing.h"
#include "app/widgets/pointer_menu.h"
#include "tests/screens/chat_list/chat_list_fixture.h"
#include "tests/support/event_count.h"
#include "tests/support/painted_ground.h"
#include "tests/support/window_resizes.h"

namespace kestu::tests {
namespace {

// What a widget was asked to repaint, while installed as its event filter.
struct PaintRegions : QObject {
    QRegion seen;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            seen += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

class ChatListViewTest : public ChatListFixture {
protected:
    void TearDown() override
    {
        view.reset();
        ChatListFixture::TearDown();
    }

    // `authors` have unseen stories: the tray the program holds and the one
    // the server hands out, with no stories behind it.
    void withUnseenStories(const std::vector<StoryAuthor>& authors)
    {
        server.on(Envelope::kStoryTrayRequest, [authors](const Envelope&) {
            Envelope reply;
            for (const StoryAuthor& author : authors)
                *reply.mutable_story_tray_response()->add_authors() = author;
            return std::optional<Envelope>(reply);
        });
        server.on(Envelope::kStoriesOfRequest, [](const Envelope&) {
            Envelope reply;
            reply.mutable_stories_response();
            return std::optional<Envelope>(reply);
        });
        stories().replaceTray(authors, {});
    }

    ChatListView& makeView()
    {
        view = std::make_unique<ChatListView>([this](const ChatSummary& row) { opened.push_back(row.chat().id()); },
                                              [this] { return selected; });
        view->resize(400, 700);
        view->show();
        return *view;
    }

    ChatListView& loadedView()
    {
        ChatListView& v = makeView();
        EXPECT_TRUE(waitUntil([&] { return v.model().serverLoaded(); }));
        FakeClock::settle();
        return v;
    }

    QPoint rowCentre(std::uint64_t chat)
    {
        const auto rect = view->rows()->rowRect(chat);
        EXPECT_TRUE(rect.has_value());
        return rect ? rect->center().toPoint() : QPoint();
    }

    ChatRowMenu* openMenu() const { return view->findChild<ChatRowMenu*>(); }

    std::unique_ptr<ChatListView> view;
    std::vector<std::uint64_t> opened;
    std::optional<std::int64_t> selected;
};

TEST_F(ChatListViewTest, SpinnerUntilTheFirstListThenRowsOrTheEmptyText)
{
    holdLists = true;
    ChatListView& v = makeView();
    EXPECT_TRUE(v.spinner()->isVisible());
    EXPECT_FALSE(v.rows()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
    server.reply(held[0], listReply({}));
    ASSERT_TRUE(waitUntil([&] { return v.model().serverLoaded(); }));
    EXPECT_FALSE(v.spinner()->isVisible());
    EXPECT_TRUE(v.emptyText()->isVisible());
    EXPECT_FALSE(v.rows()->isVisible());
}

TEST_F(ChatListViewTest, TapOpensTheChatAndTheRowsFollowTheReversedSetting)
{
    rows = {listRow(1, "group", 300), listRow(2, "group", 200), listRow(3, "group", 100)};
    ChatListView& v = loadedView();
    ASSERT_TRUE(v.rows()->isVisible());
    QTest::mouseClick(v.rows()->viewport(), Qt::LeftButton, {}, rowCentre(2));
    EXPECT_EQ(opened, (std::vector<std::uint64_t>{2}));

    const double firstTop = v.rows()->rowRect(1)->top();
    const double secondTop = v.rows()->rowRect(2)->top();
    EXPECT_LT(firstTop, secondTop);
    appSettings().setReverseChatList(true);
    FakeClock::settle();
    // The newest row is at the bottom now.
    EXPECT_GT(v.rows()->rowRect(1)->top(), v.rows()->rowRect(2)->top());
    EXPECT_NEAR(v.rows()->rowRect(1)->bottom(), v.rows()->viewport()->height() - 6, 1);
    QTest::mouseClick(v.rows()->viewport(), Qt::LeftButton, {}, rowCentre(3));
    EXPECT_EQ(opened, (std::vector<std::uint64_t>{2, 3}));
}

// Right to left the rows and the folder tabs lead on the right: the avatar
// stands at the row's right end and the first tab at the bar's; a direction
// switch with the list open moves them at once, and back.
TEST_F(ChatListViewTest, RightToLeftTheAvatarAndTheFirstTabLeadOnTheRightAndFollowADirectionSwitch)
{
    rows = {listRow(1, "group", 300)};
    ChatListView& v = loadedView();
    ASSERT_TRUE(v.rows()->isVisible());
    const QRectF row = *v.rows()->rowRect(1);
    // The avatar's middle (16 px in, 52 px wide) at either end of the row.
    const QPoint leftSpot(16 + 26, int(row.top() + 10 + 26));
    const QPoint rightSpot(int(row.right()) - 16 - 26, leftSpot.y());
    const auto spots = [&] {
        const QImage shot = v.rows()->viewport()->grab().toImage();
        return std::pair{shot.pixelColor(leftSpot), shot.pixelColor(rightSpot)};
    };
    const auto firstTab = [&] {
        const auto tabs = v.folderBar()->tabs();
        return tabs.empty() ? QRectF() : tabs.front().second;
    };
    ASSERT_FALSE(firstTab().isNull());
    const auto [disc, ground] = spots();
    ASSERT_NE(disc, ground);
    EXPECT_LT(firstTab().center().x(), v.folderBar()->width() / 2.0);

    v.setLayoutDirection(Qt::RightToLeft);
    FakeClock::settle();
    const auto [leftAfter, rightAfter] = spots();
    EXPECT_EQ(rightAfter, disc);
    EXPECT_EQ(leftAfter, ground);
    EXPECT_GT(firstTab().center().x(), v.folderBar()->width() / 2.0);
    // A tap on the mirrored tab picks it.
    const auto tabs = v.folderBar()->tabs();
    ASSERT_GE(tabs.size(), 2U);
    QTest::mouseClick(v.folderBar(), Qt::LeftButton, {}, tabs[1].second.center().toPoint());
    EXPECT_EQ(v.model().selectedFolder().id, tabs[1].first);

    v.setLayoutDirection(Qt::LeftToRight);
    FakeClock::settle();
    EXPECT_EQ(spots().first, disc);
    EXPECT_LT(firstTab().center().x(), v.folderBar()->width() / 2.0);
}

// The preview line reads in its message's own direction, whatever the
// interface's: an Arabic message in a left-to-right list starts at the
// column's right end, an English one in a right-to-left list at its left end,
// and a message in the interface's own direction starts where it always did.
TEST_F(ChatListViewTest, APreviewLaysOutInItsOwnTextsDirection)
{
    struct Case {
        Qt::LayoutDirection interface;
        const char* text;
        bool inkOnTheRight;
    };
    const Case cases[] = {
        {Qt::LeftToRight, "\u0645\u0627 \u0627\u0644\u0630\u064a \u0646\u062d\u0636\u0631\u0647\u061f", true},
        {Qt::RightToLeft, "What should we bring?", false},
        {Qt::LeftToRight, "What should we bring?", false},
        {Qt::RightToLeft, "\u0645\u0627 \u0627\u0644\u0630\u064a \u0646\u062d\u0636\u0631\u0647\u061f", true},
        // A text with no letters follows the interface.
        {Qt::RightToLeft, "12:30 !!", true},
    };
    rows = {listRow(1, "group", 300)};
    ChatListView& v = loadedView();
    ASSERT_TRUE(v.rows()->isVisible());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        v.setLayoutDirection(c.interface);
        ChatMessage message = rows[0].last_message();
        message.set_id(message.id() + 1);
        message.set_text(c.text);
        pushMessage(message);
        ASSERT_TRUE(waitUntil([&] {
            const auto& chats = v.model().chats();
            return !chats.empty() && chats.front().last_message().text() == c.text;
        }));
        FakeClock::settle();
        const QRectF row = *v.rows()->rowRect(1);
        const QImage shot = v.rows()->viewport()->grab().toImage();
        // The preview's band, between the avatar's spots at both ends.
        const int top = int(row.top()) + 10 + 4 + 25;
        const int from = int(row.left()) + 16 + 52 + 8;
        const int to = int(row.right()) - 16 - 52 - 8;
        std::map<QRgb, int> counts;
        for (int y = top; y < top + 20; ++y)
            for (int x = from; x < to; ++x)
                ++counts[shot.pixel(x, y)];
        const QRgb ground =
            std::max_element(counts.begin(), counts.end(), [](auto a, auto b) { return a.second < b.second; })->first;
        int inkLeft = to;
        int inkRight = from;
        for (int y = top; y < top + 20; ++y)
            for (int x = from; x < to; ++x)
                if (shot.pixel(x, y) != ground) {
                    inkLeft = std::min(inkLeft, x);
                    inkRight = std::max(inkRight, x);
                }
        ASSERT_LT(inkLeft, inkRight);
        // Starts at one end of the column, stops well short of the other.
        if (c.inkOnTheRight) {
            EXPECT_GT(inkRight, to - 20);
            EXPECT_GT(inkLeft, from + 40);
        } else {
            EXPECT_LT(inkLeft, from + 20);
            EXPECT_LT(inkRight, to - 40);
        }
    }
}

// Scrolling to a row takes 350 ms, easing out, and leaves the row a fifth of
// the way down the viewport; in a list drawn from the bottom, a fifth of the
// way up from its bottom edge. A row not listed moves nothing.
TEST_F(ChatListViewTest, ScrollToARowEasesOutOverItsTimeAndStopsAFifthIn)
{
    for (std::uint64_t id = 1; id <= 60; ++id)
        rows.push_back(listRow(id, "group", std::int64_t(1000 - id)));
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "reversed" : "normal");
        appSettings().setReverseChatList(reversed);
        ChatListView& v = loadedView();
        ChatRowsList* list = v.rows();
        QScrollBar* bar = list->verticalScrollBar();
        ASSERT_EQ(bar->value(), 0);
        list->scrollToChat(999);
        clock.advance(400);
        EXPECT_EQ(bar->value(), 0);

        list->scrollToChat(40);
        clock.advance(16);
        const int early = bar->value();
        clock.advance(160);
        const int half = bar->value();
        EXPECT_GT(early, 0);
        EXPECT_LT(half, bar->maximum());
        clock.advance(174);
        const int end = bar->value();
        // Ease-out: most of the way is done by half the time.
        EXPECT_GT(half, end * 3 / 4);
        EXPECT_LT(half, end);
        const QRectF row = *list->rowRect(40);
        const double height = list->viewport()->height();
        if (reversed)
            EXPECT_NEAR(row.bottom(), height * 0.8, 1.5);
        else
            EXPECT_NEAR(row.top(), height * 0.2, 1.5);
        clock.advance(100);
        EXPECT_EQ(bar->value(), end);
        view.reset();
    }
}

TEST_F(ChatListViewTest, LongPressShowsTheSheetAndRightClickTheMenuAtThePointer)
{
    rows = {listRow(1, "group", 300), listRow(2, "direct", 200)};
    rows[0].set_unread(4);
    ChatListView& v = loadedView();
    QTest::mousePress(v.rows()->viewport(), Qt::LeftButton, {}, rowCentre(1));
    clock.advance(ChatRowsList::kLongPressMs);
    ChatRowMenu* sheet = openMenu();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->panelRect().bottom(), sheet->height() - 1);  // standing on the window's foot
    QTest::mouseRelease(v.rows()->viewport(), Qt::LeftButton, {}, rowCentre(1));
    EXPECT_TRUE(opened.empty());  // the long press does not also open the chat
    sheet->pick(ChatRowAction::markRead);
    EXPECT_EQ(v.model().chats()[0].unread(), 0u);
    FakeClock::settle();

    // A right click: the same tiles in the menu at the pointer.
    QTest::mousePress(v.rows()->viewport(), Qt::RightButton, {}, rowCentre(2));
    PointerMenu* menu = openPointerMenuOf(v.window());
    ASSERT_NE(menu, nullptr);
    const auto tiles = chatRowMenuTiles(v.model().chats()[v.model().indexOf(2)], appStrings());
    ASSERT_EQ(menu->entries().size(), tiles.size());
    ASSERT_EQ(tiles.size(), 4u);
    EXPECT_EQ(tiles.back().action, ChatRowAction::remove);
    for (std::size_t i = 0; i < tiles.size(); ++i)
        EXPECT_EQ(static_cast<PointerMenuEntry*>(menu->entries()[i])->look().title, tiles[i].title);
    static_cast<PointerMenuEntry*>(menu->entries().back())->choose();
    EXPECT_EQ(v.model().indexOf(2), -1);
}

TEST_F(ChatListViewTest, TheOpenRowMenuFollowsItsWindowsSize)
{
    rows = {listRow(1, "group", 300)};
    ChatListView& v = loadedView();
    QTest::mousePress(v.rows()->viewport(), Qt::LeftButton, {}, rowCentre(1));
    clock.advance(ChatRowsList::kLongPressMs);
    QTest::mouseRelease(v.rows()->viewport(), Qt::LeftButton, {}, rowCentre(1));
    ChatRowMenu* sheet = openMenu();
    ASSERT_NE(sheet, nullptr);
    expectFollowsWindowResizes(view.get(), sheet, [&](QSize size) {
        EXPECT_EQ(sheet->panelRect().width(), std::min(size.width(), 560));
        EXPECT_EQ(sheet->panelRect().bottom(), size.height() - 1);
        EXPECT_EQ(sheet->panelRect().center().x(), sheet->rect().center().x());
    });
    sheet->close();
}

TEST_F(ChatListViewTest, OfflineStripAndOfflineActionsToast)
{
    rows = {listRow(1, "group", 300)};
    rows[0].set_unread(2);
    ChatListView& v = loadedView();
    EXPECT_EQ(v.strip()->mode(), ChatListStrip::Mode::none);
    server.stop();
    server.dropConnections();
    ASSERT_TRUE(waitUntil([] { return session().api().socketState() != SocketState::connected; }));
    FakeClock::settle();
    EXPECT_EQ(v.strip()->mode(), ChatListStrip::Mode::offline);
    EXPECT_EQ(v.strip()->text(), appStrings().chatListConnecting());
    EXPECT_EQ(v.strip()->height(), 0);
    clock.advance(ChatListStrip::kSlideMs + 16);
    EXPECT_EQ(v.strip()->height(), ChatListStrip::kHeight);
    v.runRowAction(1, ChatRowAction::markRead);
    EXPECT_EQ(v.model().chats()[0].unread(), 2u);
}

TEST_F(ChatListViewTest, AFramedPeerWithUnseenStoriesTurnsItsFrameOnlyWhileInSight)
{
    // The store's expiry timer runs on this test's clock: emptied before it goes.
    struct ChatListStoriesEmptied {
        ~ChatListStoriesEmptied() { stories().reset(); }
    } emptied;
    stories().reset();
    ChatSummary framed = listRow(2, "direct", 200);
    *framed.add_members() = anna;
    User peer = makeUser(7, "mira", "Mira");
    peer.set_frame("fire");
    *framed.add_members() = peer;
    rows = {framed};
    for (std::uint64_t id = 10; id < 40; ++id)
        rows.push_back(listRow(id, "group", 100));
    StoryAuthor author;
    author.mutable_user()->set_id(7);
    author.set_newest_at(storyNowMs() / 1000 - 60);
    withUnseenStories({author});
    ChatListView& v = loadedView();
    ASSERT_TRUE(waitUntil([] { return stories().hasUnseen(7); }));
    v.rows()->viewport()->repaint();
    EXPECT_TRUE(v.rows()->frameClock().running());
    EXPECT_EQ(v.rows()->frameClock().frame(), AvatarFrame::fire);

    // Scrolled out of sight: the next paint finds no frame and the clock rests.
    QScrollBar* bar = v.rows()->verticalScrollBar();
    bar->setValue(bar->maximum());
    v.rows()->viewport()->repaint();
    EXPECT_FALSE(v.rows()->frameClock().running());
    bar->setValue(0);
    v.rows()->viewport()->repaint();
    EXPECT_TRUE(v.rows()->frameClock().running());

    // Seen: the plain list again.
    stories().markAllSeen(7);
    v.rows()->viewport()->repaint();
    EXPECT_FALSE(v.rows()->frameClock().running());
}

// A styled name's tick repaints the name alone, not its row, and what it
// draws there is what a whole paint draws at that moment.
TEST_F(ChatListViewTest, AStyledNamesTickRepaintsTheNameAloneAsAWholePaintWould)
{
    ChatSummary dressed = listRow(2, "direct", 200);
    *dressed.add_members() = anna;
    User peer = makeUser(7, "mira", "Mira Lind");
    peer.set_name_style("gold");
    *dressed.add_members() = peer;
    rows = {dressed, listRow(3, "group", 100)};
    ChatListView& v = loadedView();
    QWidget* port = v.rows()->viewport();
    port->repaint();
    ASSERT_TRUE(v.rows()->nameClock().running());
    const QRect row = v.rows()->rowRect(2)->toAlignedRect();

    clock.advance(DecorFrames::frameMs);
    FakeClock::settle();
    const QRect name = v.rows()->tickedSpots().boundingRect();
    ASSERT_FALSE(name.isEmpty());
    EXPECT_TRUE(row.contains(name));
    EXPECT_LE(name.height(), 26);
    EXPECT_LT(name.width(), row.width() / 2);

    const QImage before = v.grab().toImage();
    clock.advance(DecorFrames::frameMs);
    QImage ticked = before;
    const QRect inView = name.translated(port->mapTo(&v, QPoint()));
    v.render(&ticked, inView.topLeft(), QRegion(inView));
    const QImage whole = v.grab().toImage();
    EXPECT_NE(before, whole) << "the name moved";
    EXPECT_EQ(ticked, whole);
}

// A slow frame beside a quick one: the list's clock ticks as the quick one
// needs, the slow frame's spot is repainted only on the ticks it is due, and
// what such a tick draws is what a whole paint draws at that moment.
TEST_F(ChatListViewTest, ASlowFrameIsRepaintedOnlyOnTheTicksItIsDueAsAWholePaintWould)
{
    struct ChatListStoriesEmptied {
        ~ChatListStoriesEmptied() { stories().reset(); }
    } emptied;
    stories().reset();
    std::vector<StoryAuthor> authors;
    rows.clear();
    for (auto [id, user, frame] : {std::tuple{2, 7, "gold"}, std::tuple{3, 8, "fire"}}) {
        ChatSummary framed = listRow(std::uint64_t(id), "direct", 300 - id);
        *framed.add_members() = anna;
        User peer = makeUser(std::uint64_t(user), "peer" + std::to_string(user), "Peer");
        peer.set_frame(frame);
        *framed.add_members() = peer;
        rows.push_back(framed);
        StoryAuthor& author = authors.emplace_back();
        author.mutable_user()->set_id(std::uint64_t(user));
        author.set_newest_at(storyNowMs() / 1000 - 60);
    }
    withUnseenStories(authors);
    ChatListView& v = loadedView();
    ASSERT_TRUE(waitUntil([] { return stories().hasUnseen(7) && stories().hasUnseen(8); }));
    QWidget* port = v.rows()->viewport();
    port->repaint();
    ASSERT_TRUE(v.rows()->frameClock().running());
    EXPECT_EQ(v.rows()->frameClock().frame(), AvatarFrame::fire) << "the quicker frame sets the pace";
    EXPECT_EQ(v.rows()->frameClock().stride(), 1);
    const int slowStride = DecorFrames::strideFor(avatarFrameVisibleMs(AvatarFrame::gold, 52));
    ASSERT_GT(slowStride, 1);
    const QRect slowRow = v.rows()->rowRect(2)->toAlignedRect();
    const QRect quickRow = v.rows()->rowRect(3)->toAlignedRect();

    int slowTicks = 0;
    const int ticks = 4 * slowStride;
    for (int i = 0; i < ticks; ++i) {
        const QImage before = v.grab().toImage();
        clock.advance(DecorFrames::frameMs);
        FakeClock::settle();
        const QRegion spots = v.rows()->tickedSpots();
        EXPECT_TRUE(spots.intersects(quickRow)) << i;
        if (!spots.intersects(slowRow))
            continue;
        ++slowTicks;
        QImage ticked = before;
        for (const QRect& spot : spots) {
            const QRect inView = spot.translated(port->mapTo(&v, QPoint()));
            v.render(&ticked, inView.topLeft(), QRegion(inView));
        }
        EXPECT_EQ(ticked, v.grab().toImage()) << i;
    }
    EXPECT_EQ(slowTicks, ticks / slowStride);
}

// A tick lays the ground under its spots itself: no widget under the list
// is painted for it, and what it leaves on screen is what a whole paint of
// the window at that moment shows, whatever lies under the list.
class ChatListOverGroundTest : public ChatListViewTest {
protected:
    // A window painting a gradient, with the list over it.
    using Ground = tests::PaintedGround;

    void TearDown() override
    {
        view.reset();
        ground.reset();
        ChatListViewTest::TearDown();
    }

    // A direct chat with a peer whose name is styled (it moves).
    ChatSummary dressedRow()
    {
        ChatSummary dressed = listRow(2, "direct", 200);
        *dressed.add_members() = anna;
        User peer = makeUser(7, "mira", "Mira Lind");
        peer.set_name_style("rainbow");
        *dressed.add_members() = peer;
        return dressed;
    }

    // A dressed peer's row among plain ones, on the ground.
    ChatListView& dressedOnGround()
    {
        rows = {listRow(1, "group", 300), dressedRow(), listRow(3, "group", 100)};
        onGround();
        EXPECT_TRUE(view->rows()->nameClock().running());
        return *view;
    }

    // A peer of `id` wearing `frame` and the name style `name`.
    static User framedPeer(int id, const char* frame, const char* name)
    {
        User user = makeUser(std::uint64_t(id), "peer" + std::to_string(id), "Peer " + std::to_string(id));
        user.set_frame(frame);
        user.set_name_style(name);
        return user;
    }

    // Frames at two paces beside moving names: the direct chats (2, 3, 4) of
    // peers 7 (gold), 8 (fire, a rainbow name) and 9 (neon, an ice name),
    // each with an unseen story, 8 and 9 online, above `others`; the list
    // over the ground, painted whole once the stories are in.
    ChatListView& framedPeersOnGround(const std::vector<ChatSummary>& others)
    {
        stories().reset();
        std::vector<StoryAuthor> authors;
        rows.clear();
        for (const User& one : {framedPeer(7, "gold", ""), framedPeer(8, "fire", "rainbow"), framedPeer(9, "neon", "ice")}) {
            const int id = int(one.id());
            ChatSummary framed = listRow(std::uint64_t(id - 5), "direct", 300 - (id - 5));
            *framed.add_members() = anna;
            *framed.add_members() = one;
            rows.push_back(framed);
            StoryAuthor& author = authors.emplace_back();
            author.mutable_user()->set_id(one.id());
            author.set_newest_at(storyNowMs() / 1000 - 60);
            Presence presence;
            presence.set_user_id(one.id());
            presence.set_online(id != 7);
            presenceStore().apply(presence);
        }
        rows.insert(rows.end(), others.begin(), others.end());
        withUnseenStories(authors);
        ChatListView& v = onGround();
        EXPECT_TRUE(waitUntil([] { return stories().hasUnseen(7) && stories().hasUnseen(8) && stories().hasUnseen(9); }));
        ground->repaint();
        FakeClock::settle();
        ground->repaint();
        return v;
    }

    // The list of `rows` over the ground, loaded and painted whole twice.
    ChatListView& onGround()
    {
        ground = std::make_unique<Ground>();
        ground->resize(400, 700);
        ground->setFrom(QColor(0x20, 0x30, 0x60));
        view = std::make_unique<ChatListView>([](const ChatSummary&) {}, [] { return std::optional<std::int64_t>(); },
                                              ground.get());
        view->setGeometry(ground->rect());
        ground->show();
        EXPECT_TRUE(waitUntil([&] { return view->model().serverLoaded(); }));
        FakeClock::settle();
        // A second whole paint places the moving spots.
        ground->repaint();
        FakeClock::settle();
        return *view;
    }

    // The window as it stands in its backing store.
    QImage onScreen() const { return tests::shownIn(ground.get()); }
    // Which picture that is: another after the store makes it anew (the
    // serial of its key; painting into it changes the rest).
    qint64 onScreenKey() const
    {
        return static_cast<QImage*>(ground->backingStore()->paintDevice())->cacheKey() >> 32;
    }

    std::unique_ptr<Ground> ground;
};

// A tick is drawn into the window's picture and shown from there: no widget
// gets a paint for it, the list's own viewport included, and only the
// name's pixels change.
TEST_F(ChatListOverGroundTest, ATickPaintsItsSpotsAloneAndNoWidgetIsPaintedForIt)
{
    ChatListView& v = dressedOnGround();
    QWidget* port = v.rows()->viewport();
    PaintRegions spots, list, rowsArea;
    port->installEventFilter(&spots);
    v.installEventFilter(&list);
    v.rows()->installEventFilter(&rowsArea);
    const int groundPaints = ground->paints;
    QRegion changed;
    for (int i = 0; i < 3; ++i) {
        const QImage before = onScreen();
        clock.advance(DecorFrames::frameMs);
        FakeClock::settle();
        const QImage after = onScreen();
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x)
                if (after.pixel(x, y) != before.pixel(x, y))
                    changed += QRect(x, y, 1, 1);
    }
    port->removeEventFilter(&spots);
    v.removeEventFilter(&list);
    v.rows()->removeEventFilter(&rowsArea);
    ASSERT_FALSE(changed.isEmpty()) << "the name moved";
    const QRect row = v.rows()->rowRect(2)->toAlignedRect().translated(port->mapTo(ground.get(), QPoint()));
    EXPECT_TRUE(row.contains(changed.boundingRect()));
    EXPECT_LE(changed.boundingRect().height(), 26);
    EXPECT_EQ(ground->paints, groundPaints);
    EXPECT_TRUE(spots.seen.isEmpty());
    EXPECT_TRUE(list.seen.isEmpty());
    EXPECT_TRUE(rowsArea.seen.isEmpty());
}

TEST_F(ChatListOverGroundTest, ATickShowsWhatAWholePaintOfTheWindowShows)
{
    dressedOnGround();
    for (int i = 0; i < 4; ++i) {
        const QImage before = onScreen();
        clock.advance(DecorFrames::frameMs);
        FakeClock::settle();
        const QImage ticked = onScreen();
        EXPECT_NE(ticked, before) << i;
        ground->repaint();
        EXPECT_EQ(ticked, onScreen()) << i;
    }
}

// The list moves to another window after its ticks found where they
// draw, and the first is hidden: from then on every tick is drawn in the
// new window's picture and shown there, as a whole paint of it shows.
TEST_F(ChatListOverGroundTest, TicksOfAListMovedToAnotherWindowAreShownInThatWindow)
{
    ChatListView& v = dressedOnGround();
    const auto tick = [&] {
        clock.advance(DecorFrames::frameMs);
        FakeClock::settle();
    };
    for (int i = 0; i < 3; ++i)
        tick();
    Ground other;
    other.resize(ground->size());
    other.setFrom(QColor(0x60, 0x30, 0x20));
    other.show();
    v.setParent(&other);
    v.setGeometry(other.rect());
    v.show();
    ground->hide();
    other.repaint();
    FakeClock::settle();
    other.repaint();
    FakeClock::settle();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const QImage before = tests::shownIn(&other);
        const int flushes = drawnSpotFlushes();
        tick();
        const QImage ticked = tests::shownIn(&other);
        EXPECT_NE(ticked, before) << "the name moved";
        EXPECT_EQ(drawnSpotFlushes(), flushes + 1) << "and was shown in the window it moved in";
        other.repaint();
        EXPECT_EQ(ticked, tests::shownIn(&other));
    }
    // The fixture deletes the list.
    v.hide();
    v.setParent(ground.get());
}

// A widget lying over the moving name (a toast, a popup in the window),
// shown once the ticks are drawn from what they kept: the ticks under it
// leave it on top, as a whole paint does.
TEST_F(ChatListOverGroundTest, AWidgetOverTheMovingNameStaysOverItsTicks)
{
    ChatListView& v = dressedOnGround();
    QWidget* port = v.rows()->viewport();
    const int rowPaints = v.rows()->rowPaints();
    for (int i = 0; i < 3; ++i) {
        clock.advance(DecorFrames::frameMs);
        FakeClock::settle();
    }
    ASSERT_EQ(v.rows()->rowPaints(), rowPaints + 1) << "the ticks after the first paint no row";
    const QRect name = v.rows()->tickedSpots().boundingRect().translated(port->mapTo(ground.get(), QPoint()));
    ASSERT_FALSE(name.isEmpty());
    QWidget over(ground.get());
    over.setAutoFillBackground(true);
    QPalette red = over.palette();
    red.setColor(QPalette::Window, QColor(0xd0, 0x10, 0x10));
    over.setPalette(red);
    over.setGeometry(name.left() + name.width() / 3, name.top() - 2, name.width() / 3, name.height() + 4);
    over.show();
    over.raise();
    FakeClock::settle();
    for (int i = 0; i < 3; ++i) {
        clock.advance(DecorFrames::frameMs);
        FakeClock::settle();
        const QImage ticked = onScreen();
        EXPECT_EQ(ticked.pixel(over.geometry().center()), QColor(0xd0, 0x10, 0x10).rgb()) << i;
        ground->repaint();
        EXPECT_EQ(ticked, onScreen()) << i;
    }
}

// A skin or language switched while the name moves: the ticks after it show
// what a whole paint of the window shows, in the new colours and words.
TEST_F(ChatListOverGroundTest, TicksAfterASkinOrLanguageSwitchShowWhatAWholePaintShows)
{
    const auto oldSkin = skinNotifier().valuePtr();
    const int oldTransition = skinNotifier().transitionDuration();
    skinNotifier().setTransitionDuration(0);
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"light skin", [] { skinNotifier().setValue(std::make_shared<const KestuSkin>(
                                KestuSkin::fromSpec(KestuSkin::lightSpec(), false, true))); }},
        {"dark skin", [] { skinNotifier().setValue(std::make_shared<const KestuSkin>(
                               KestuSkin::fromSpec(KestuSkin::darkSpec(), false, true))); }},
        {"German",
         [] {
             static const AppLocalizations german = AppLocalizations::delegate.load(Locale{QStringLiteral("de"), {}, {}});
             AppLocalizations::setScope([]() -> const AppLocalizations& { return german; });
             setLocale(Locale{QStringLiteral("de"), {}, {}});
         }},
        {"Arabic, right to left",
         [] {
             static const AppLocalizations arabic = AppLocalizations::delegate.load(Locale{QStringLiteral("ar"), {}, {}});
             AppLocalizations::setScope([]() -> const AppLocalizations& { return arabic; });
             QGuiApplication::setLayoutDirection(Qt::RightToLeft);
             setLocale(Locale{QStringLiteral("ar"), {}, {}});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A row whose title is the catalogue's, beside the moving name.
        rows = {listRow(1, "saved", 300), dressedRow(), listRow(3, "group", 100)};
        onGround();
        ASSERT_TRUE(view->rows()->nameClock().running());
        clock.advance(DecorFrames::frameMs);
        FakeClock::settle();
        const QImage beforeSwitch = onScreen();
        c.change();
        FakeClock::settle();
        EXPECT_NE(onScreen(), beforeSwitch) << "the switch shows";
        for (int i = 0; i < 3; ++i) {
            const QImage before = onScreen();
            clock.advance(DecorFrames::frameMs);
            FakeClock::settle();
            const QImage ticked = onScreen();
            EXPECT_NE(ticked, before) << i;
            ground->repaint();
            EXPECT_EQ(ticked, onScreen()) << i;
        }
        view.reset();
        ground.reset();
    }
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    AppLocalizations::setScope({});
    setLocale(std::nullopt);
    skinNotifier().setValue(oldSkin);
    skinNotifier().setTransitionDuration(oldTransition);
}

// The kept ground is as large as the list: a list where nothing moves
// keeps none.
TEST_F(ChatListOverGroundTest, TheGroundIsKeptOnlyWhileSomethingInTheListMoves)
{
    rows = {listRow(1, "group", 300), listRow(2, "direct", 200), listRow(3, "group", 100)};
    EXPECT_EQ(onGround().rows()->keptGroundBytes(), 0);

    view.reset();
    ground.reset();
    ChatListView& v = dressedOnGround();
    clock.advance(DecorFrames::frameMs);
    FakeClock::settle();
    EXPECT_GT(v.rows()->keptGroundBytes(), 0);
}

// Frames turning at two paces, one around an online peer's avatar, beside
// moving names: once a tick has drawn a spot, the ticks after it draw the
// frames and names alone over what lay under them, no row is painted again,
// and what they show is what a whole paint of the window shows.
TEST_F(ChatListOverGroundTest, TicksAfterTheFirstPaintNoRowAndShowWhatAWholePaintShows)
{
    struct StoriesAndPresenceEmptied {
        ~StoriesAndPresenceEmptied()
        {
            stories().reset();
            presenceStore().clear();
        }
    } emptied;
    ChatListView& v = framedPeersOnGround({listRow(5, "group", 100)});
    ASSERT_TRUE(v.rows()->frameClock().running());
    ASSERT_TRUE(v.rows()->nameClock().running());
    const int slowStride = DecorFrames::strideFor(avatarFrameVisibleMs(AvatarFrame::gold, 52));
    ASSERT_GT(slowStride, 1);
    const auto tick = [&] {
        clock.advance(DecorFrames::frameMs);
        FakeClock::settle();
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Every spot drawn by a tick once since the last whole paint.
        for (int i = 0; i < slowStride; ++i)
            tick();
        const int rowPaints = v.rows()->rowPaints();
        // A whole paint draws the slow frame as it stands now: the last tick
        // is one it is due on (its row's name does not move).
        const QRect slowRow = v.rows()->rowRect(2)->toAlignedRect();
        for (int i = 0; i <= slowStride + round || !v.rows()->tickedSpots().intersects(slowRow); ++i) {
            ASSERT_LT(i, 3 * slowStride);
            const QImage before = onScreen();
            tick();
            EXPECT_NE(onScreen(), before) << i;
        }
        EXPECT_EQ(v.rows()->rowPaints(), rowPaints);
        const QImage ticked = onScreen();
        ground->repaint();
        EXPECT_EQ(ticked, onScreen());
    }
}

// What the ticks keep from one to the next (the spots of each set they are
// due on, the frames' step pictures, the window's picture they draw into)
// goes with what it was found for: after a skin switch, a row's frame or
// name style changed, a scroll, a resize or the window's picture made anew,
// the ticks show what a whole paint of the window shows, however many
// there are before the whole paint.
TEST_F(ChatListOverGroundTest, WhatTheTicksKeepGoesWithWhatItWasFoundFor)
{
    struct Restored {
        std::shared_ptr<const KestuSkin> skin = skinNotifier().valuePtr();
        int transition = skinNotifier().transitionDuration();
        ~Restored()
        {
            skinNotifier().setValue(skin);
            skinNotifier().setTransitionDuration(transition);
            stories().reset();
            presenceStore().clear();
        }
    } restored;
    skinNotifier().setTransitionDuration(0);
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"light skin", [] {
             skinNotifier().setValue(std::make_shared<const KestuSkin>(
                 KestuSkin::fromSpec(KestuSkin::lightSpec(), false, true)));
         }},
        {"the row's frame", [&] { view->model().onDressed(framedPeer(8, "neon", "rainbow")); }},
        {"the row's name style", [&] { view->model().onDressed(framedPeer(8, "fire", "ice")); }},
        {"scrolled", [&] {
             QScrollBar* bar = view->rows()->verticalScrollBar();
             ASSERT_GT(bar->maximum(), 20);
             bar->setValue(bar->value() + 13);
         }},
        {"resized", [&] {
             ground->resize(352, 660);
             view->setGeometry(ground->rect());
         }},
        {"the window's picture made anew at its size", [&] {
             // The store makes its picture anew for a size it has not: a
             // pixel wider and back, each shown.
             const qint64 was = onScreenKey();
             const QSize size = ground->size();
             ground->resize(size + QSize(1, 0));
             FakeClock::settle();
             ground->resize(size);
             FakeClock::settle();
             ASSERT_TRUE(waitUntil([&] { return onScreen().size() == size; }));
             EXPECT_NE(onScreenKey(), was);
         }},
    };
    const int slowStride = DecorFrames::strideFor(avatarFrameVisibleMs(AvatarFrame::gold, 52));
    ASSERT_GT(slowStride, 1);
    const auto tick = [&] {
        clock.advance(DecorFrames::frameMs);
        FakeClock::settle();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Over enough rows to scroll.
        std::vector<ChatSummary> groups;
        for (int i = 0; i < 12; ++i)
            groups.push_back(listRow(std::uint64_t(10 + i), "group", 100 - i));
        ChatListView& v = framedPeersOnGround(groups);
        ASSERT_TRUE(v.rows()->frameClock().running());
        // The ticks find and keep what they need for every set of spots.
        for (int i = 0; i < 2 * slowStride + 1; ++i)
            tick();
        const int rowPaints = v.rows()->rowPaints();
        for (int i = 0; i < slowStride + 1; ++i)
            tick();
        ASSERT_EQ(v.rows()->rowPaints(), rowPaints) << "the ticks were drawn from what they kept";
        c.change();
        FakeClock::settle();
        for (int ticks = 1; ticks <= slowStride + 2; ++ticks) {
            SCOPED_TRACE(ticks);
            const QImage before = onScreen();
            for (int i = 0; i < ticks; ++i)
                tick();
            // A whole paint draws the slow frame as it stands now: the last
            // tick is one it is due on.
            const QRect slowRow = v.rows()->rowRect(2)->toAlignedRect();
            for (int i = 0; !v.rows()->tickedSpots().intersects(slowRow); ++i) {
                ASSERT_LT(i, 2 * slowStride);
                tick();
            }
            const QImage ticked = onScreen();
            EXPECT_NE(ticked, before);
            ground->repaint();
            ASSERT_EQ(ticked, onScreen()) << "the ticks show a whole paint";
        }
        view.reset();
        ground.reset();
    }
}

// With no repaint waiting in the window, a tick asks Qt for no pass over
// it: the window hears no update request for the ticks.
TEST_F(ChatListOverGroundTest, ATickWithNothingWaitingAsksTheWindowForNoPass)
{
    dressedOnGround();
    EventCount requests(QEvent::UpdateRequest);
    ground->installEventFilter(&requests);
    for (int i = 0; i < 3; ++i) {
        const QImage before = onScreen();
        clock.advance(DecorFrames::frameMs);
        FakeClock::settle();
        EXPECT_NE(onScreen(), before) << i;
    }
    ground->removeEventFilter(&requests);
    EXPECT_EQ(requests.count, 0);
}

// The ground changes on the very frame a tick is painted: the list shows
// the new ground under its spots and everywhere else.
TEST_F(ChatListOverGroundTest, AGroundChangedOnATicksFrameIsShownUnderTheWholeList)
{
    ChatListView& v = dressedOnGround();
    const QColor colours[] = {QColor(0x70, 0x10, 0x20), QColor(0x10, 0x60, 0x30), QColor(0x50, 0x50, 0x50)};
    int next = 0;
    const auto changed = QObject::connect(&v.rows()->nameClock(), &DecorClock::ticked, ground.get(), [&] {
        ground->setFrom(colours[next++ % 3]);
        ground->update();
    });
    for (int i = 0; i < 3; ++i) {
        clock.advance(DecorFrames::frameMs);
        FakeClock::settle();
        const QImage ticked = onScreen();
        ground->repaint();
        EXPECT_EQ(ticked, onScreen()) << i;
    }
    QObject::disconnect(changed);
    EXPECT_EQ(next, 3);
}

// The list's moving name and a name elsewhere in its window (a header's)
// tick on the same frame: the window's picture is flushed once for the
// frame, with the spots of both, and shows what a whole paint shows.
TEST_F(ChatListOverGroundTest, TheTicksOfOneFrameAreShownInOneFlushOfTheWindow)
{
    ChatListView& v = dressedOnGround();
    v.setGeometry(0, 60, 400, 640);
    auto* header = new StyledName(NameStyle::rainbow, ground.get());
    header->setText(QStringLiteral("Bob Okafor"));
    header->keepGround();
    header->setGeometry(20, 10, header->sizeHint().width(), header->sizeHint().height());
    header->show();
    ground->repaint();
    FakeClock::settle();
    // A first tick takes in what the moves left to paint.
    clock.advance(DecorFrames::frameMs);
    FakeClock::settle();
    ground->repaint();
    QWidget* port = v.rows()->viewport();
    const QRect row = v.rows()->rowRect(2)->toAlignedRect().translated(port->mapTo(ground.get(), QPoint()));
    const int keptTicks = header->ground()->keptTicks();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QImage before = onScreen();
        const int flushes = drawnSpotFlushes();
        clock.advance(DecorFrames::frameMs);
        FakeClock::settle();
        const QImage ticked = onScreen();
        EXPECT_EQ(drawnSpotFlushes(), flushes + 1) << "one flush of the window for the frame";
        QRegion changed;
        for (int y = 0; y < ticked.height(); ++y)
            for (int x = 0; x < ticked.width(); ++x)
                if (ticked.pixel(x, y) != before.pixel(x, y))
                    changed += QRect(x, y, 1, 1);
        EXPECT_TRUE(changed.intersects(row)) << "the list's name moved";
        EXPECT_TRUE(changed.intersects(header->geometry())) << "the header's name moved";
        EXPECT_TRUE((changed - lastFlushedSpots()).isEmpty()) << "and all that changed was shown";
        ground->repaint();
        EXPECT_EQ(ticked, onScreen());
    }
    EXPECT_EQ(header->ground()->keptTicks(), keptTicks + 3);
}

}  // namespace
}  // namespace kestu::tests
