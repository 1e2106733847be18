/*
 * Opens the app shell at chosen window sizes and checks which body stands in which pane as
 * sign-in, shell state, settings and width change. The fixture registers factories for the home
 * pages, chats and sign-in screen that count or keep what passes through them, so a test can tell
 * a kept widget from a rebuilt one. Tests drive the shell through its ShellState, let events or
 * the fixture's clock run, then read back overlays and geometry. The factories are set before a
 * shell is made and must outlive it, so tear-down drops the shell first. A derived fixture adds
 * the home and the room rail of a space.
 */
#include <gtest/gtest.h>

#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QScrollBar>

#include <QtGui/QScreen>
#include <QtTest/QTest>

#include "app/media/media_saving.h"
#include "app/media_views/save_progress.h"
#include "app/screens/app_shell.h"
#include "app/theme/theme.h"
#include "app/themes/active_theme.h"
#include "app/widgets/scroll_state.h"
#include "tests/support/shell_fixture.h"

namespace kestu {
namespace {

using tests::makeChat;
using tests::waitUntil;

// A chat screen that shows the chat's title and counts its live views.
class TitledChat : public OpenChat {
public:
    // The title is read through chat() and not from the opening, which has already been moved into
    // the base class when _view is initialised.
    TitledChat(ChatOpening opening, int& alive)
        : OpenChat(std::move(opening))
        , _alive(alive)
        , _view(new QLabel(QString::fromStdString(chat().title())))
    {
        ++_alive;
    }
    ~TitledChat() override
    {
        --_alive;
        // The view may already be gone with the widget it was placed in. The QPointer then reads
        // null, and deleting null does nothing, so the view is deleted once whichever side goes
        // first.
        delete _view.data();
    }
    QWidget* view() override { return _view; }

private:
    int& _alive;
    QPointer<QWidget> _view;
};

class AppShellTest : public tests::ShellFixture {
public:
    void SetUp() override
    {
        tests::ShellFixture::SetUp();
        state.reset();
        for (HomeScreen screen :
             {HomeScreen::settings, HomeScreen::chats, HomeScreen::profile, HomeScreen::apps, HomeScreen::feed}) {
            registerHomePage(screen, [this, screen](AppShell&) -> QWidget* {
                ++built[screen];
                return new QLabel(homeScreenName(screen));
            });
        }
        setChatScreenFactory([this](ChatOpening opening) { return std::make_unique<TitledChat>(opening, liveChats); });
        setSignInScreenFactory([this](std::function<void()> onSignedIn) -> QWidget* {
            // The completion is kept and not called, so a test decides when signing in ends. It
            // stays empty if the sign-in screen was never made, hence the ASSERT_TRUE(signIn)
            // before each use.
            signIn = std::move(onSignedIn);
            return new QLabel(QStringLiteral("sign in"));
        });
    }

    void TearDown() override
    {
        // The shell goes while the factories and counters are still there: destroying its chat
        // writes to liveChats through a reference.
        shell.reset();
        for (HomeScreen screen :
             {HomeScreen::settings, HomeScreen::chats, HomeScreen::profile, HomeScreen::apps, HomeScreen::feed})
            registerHomePage(screen, nullptr);
        setSignInScreenFactory(nullptr);
        tests::ShellFixture::TearDown();
    }

    // The height of 700 is what the bottom edges in the tests below are worked out from. The width
    // decides the layout: 1200 gives two panes once signed in, 700 gives one.
    void open(bool signedIn, int width)
    {
        shell = std::make_unique<AppShell>(signedIn);
        shell->resize(width, 700);
        shell->show();
        QCoreApplication::processEvents();
    }

    ShellState& st() { return shell->state(); }
    // Handles pending events but does not move the fixture's clock; a timed glide needs
    // clock.advance() as well.
    void settle() { QCoreApplication::processEvents(); }

    std::unique_ptr<AppShell> shell;
    std::map<HomeScreen, int> built;
    std::function<void()> signIn;
    int liveChats = 0;
};

TEST_F(AppShellTest, SignInFlowFillsTheWindowAndItsCompletionShowsTheHomePages)
{
    open(false, 1200);
    EXPECT_FALSE(shell->isSplitNow());
    // bodyChild() is 0 for the sign-in flow and 1 for the home pages; a chat that fills a single
    // pane gives 3, as a later test shows.
    EXPECT_EQ(shell->bodyChild(), 0);
    ASSERT_TRUE(signIn);
    signIn();
    settle();
    EXPECT_EQ(st().mode(), ShellMode::home);
    EXPECT_TRUE(shell->isSplitNow());
    EXPECT_EQ(shell->bodyChild(), 1);
}

// The sign-in screen covers the home pages: none is made, nor warmed up, until
// the user is signed in; then the page in view comes at once and the others
// one by one.
TEST_F(AppShellTest, NoHomePageIsMadeUnderTheSignInScreen)
{
    open(false, 1200);
    clock.advance(2000);
    settle();
    // This has to come before any built[...] is read, because operator[] on a map adds a zero
    // entry for a missing key. The 2000 ms just passed are as long as the wait that builds the
    // other four pages after sign-in, so a warm-up running too early would show here.
    EXPECT_TRUE(built.empty());
    EXPECT_FALSE(shell->pager()->isBuilt(HomeScreen::chats));
    EXPECT_EQ(st().warmTick().value(), 0);

    ASSERT_TRUE(signIn);
    signIn();
    settle();
    EXPECT_EQ(built[HomeScreen::chats], 1);
    ASSERT_TRUE(shell->pager()->isBuilt(HomeScreen::chats));
    EXPECT_TRUE(shell->pager()->pageWidget(HomeScreen::chats)->isVisible());
    clock.advance(2000);
    settle();
    for (HomeScreen screen : {HomeScreen::settings, HomeScreen::profile, HomeScreen::apps, HomeScreen::feed})
        EXPECT_EQ(built[screen], 1) << homeScreenName(screen).toStdString();
}

// A save to disk shows its pill over the whole window, above every body, and
// goes when the save ends.
TEST_F(AppShellTest, ASaveShowsItsPillOverTheWholeWindow)
{
    open(true, 1200);
    auto* strip = shell->findChild<SaveStrip*>();
    ASSERT_TRUE(strip);
    EXPECT_FALSE(strip->isVisible());

    MediaProgress* progress = saveTracker().begin(4711);
    ASSERT_TRUE(progress);
    settle();
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->geometry(), shell->rect());
    // Qt keeps children in stacking order, so the last child is the one on top.
    EXPECT_EQ(shell->children().constLast(), strip);
    EXPECT_FALSE(strip->text().isEmpty());
    EXPECT_NE(shell->childAt(strip->pillRect().center().toPoint()), strip);  // the pill takes no pointer

    shell->resize(700, 600);
    settle();
    EXPECT_EQ(strip->geometry(), shell->rect());

    saveTracker().end(4711);
    settle();
    EXPECT_FALSE(strip->isVisible());
}

TEST_F(AppShellTest, WideWindowShowsThePagerLeftAndNothingOpenRight)
{
    open(true, 1200);
    ASSERT_TRUE(shell->isSplitNow());
    EXPECT_EQ(shell->paneRect(ShellPane::left).width(), 480);
    EXPECT_EQ(shell->pager()->geometry().width(), 480);
    EXPECT_EQ(shell->overlay(ShellPane::right)->showing(), ShellMode::empty);
    EXPECT_TRUE(shell->overlay(ShellPane::right)->isVisible());

    // On another page the right pane lists the chats.
    st().goToPage(0);
    ASSERT_TRUE(waitUntil([&] { return shell->overlay(ShellPane::right)->showing() == ShellMode::chats; }));

    // Narrowing the window to 899 gives one pane; the mode is unchanged.
    shell->resize(899, 700);
    settle();
    EXPECT_FALSE(shell->isSplitNow());
    EXPECT_FALSE(shell->overlay(ShellPane::right)->isVisible());
    EXPECT_EQ(shell->pager()->geometry().width(), 899);
    EXPECT_EQ(st().mode(), ShellMode::home);
}

// What reaches the screen, not a fresh render: a theme worn after the shell
// was first painted repaints the empty right pane once its transition ends.
TEST_F(AppShellTest, AThemeWornLaterReachesTheEmptyRightPaneOnScreen)
{
    applyTheme(KestuSkin::darkSpec());
    open(true, 1200);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shell.get()));
    const auto onScreen = [&](QPoint at) {
        return shell->screen()->grabWindow(shell->winId()).toImage().pixelColor(at);
    };
    const QPoint right(1150, 60);
    // The dark reading must hold first, or a light one later would prove nothing. The bounds 0.5
    // and 0.7 are kept apart so that a colour early in the transition does not pass for the new
    // theme. The point at x 1150 is well inside the right pane, which starts at 480.
    ASSERT_LT(onScreen(right).lightnessF(), 0.5);
    applyTheme(KestuSkin::sakura());
    EXPECT_TRUE(waitUntil([&] { return onScreen(right).lightnessF() > 0.7; }))
        << onScreen(right).name().toStdString();
    applyTheme(KestuSkin::darkSpec());
}

TEST_F(AppShellTest, RightToLeftWindowLeadsWithTheListOnTheRight)
{
    shell = std::make_unique<AppShell>(true);
    shell->setLayoutDirection(Qt::RightToLeft);
    shell->resize(1200, 700);
    shell->show();
    settle();
    ASSERT_TRUE(shell->isSplitNow());
    // ShellPane::left names the pane that leads, not a side of the screen. Read right to left, its
    // 480 pixels begin at 1200 - 480 = 720, and the right pane takes x 0 to 720.
    EXPECT_EQ(shell->paneRect(ShellPane::left), QRect(720, 0, 480, 700));
    EXPECT_EQ(shell->paneRect(ShellPane::right), QRect(0, 0, 720, 700));
    EXPECT_EQ(shell->pager()->geometry().x(), 720);
    EXPECT_EQ(shell->overlay(ShellPane::right)->geometry().x(), 0);
}

// A language read right to left, chosen with the window open, swaps the
// panes at once; going back swaps them again.
TEST_F(AppShellTest, ADirectionSwitchWithTheWindowOpenSwapsThePanes)
{
    shell = std::make_unique<AppShell>(true);
    shell->resize(1200, 700);
    shell->show();
    settle();
    ASSERT_TRUE(shell->isSplitNow());
    ASSERT_EQ(shell->pager()->geometry().x(), 0);
    // The window keeps its size, so no resize helps here: the shell has to lay itself out again on
    // the change of direction alone.
    shell->setLayoutDirection(Qt::RightToLeft);
    settle();
    EXPECT_EQ(shell->pager()->geometry().x(), 720);
    EXPECT_EQ(shell->overlay(ShellPane::right)->geometry().x(), 0);
    shell->setLayoutDirection(Qt::LeftToRight);
    settle();
    EXPECT_EQ(shell->pager()->geometry().x(), 0);
    EXPECT_EQ(shell->overlay(ShellPane::right)->geometry().x(), 480);
}

TEST_F(AppShellTest, AChatMovesBetweenPanesWithTheWindowWidth)
{
    open(true, 1200);
    st().openChat(makeChat(5, "group", "Friends"), {});
    settle();
    EXPECT_EQ(liveChats, 1);
    QWidget* view = st().chat()->view();
    EXPECT_EQ(view->parentWidget(), shell->overlay(ShellPane::right));
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(shell->bodyChild(), 1);  // the pager stays on the left

    shell->resize(700, 700);
    settle();
    EXPECT_EQ(shell->bodyChild(), 3);
    EXPECT_EQ(view->parentWidget(), shell->overlay(ShellPane::left));
    // Qt hides a widget when its parent changes, so a moved view has to be shown again. It is the
    // same view throughout, taken from one overlay to the other.
    EXPECT_TRUE(view->isVisible());

    run(st().backToHome());
    settle();
    EXPECT_EQ(liveChats, 0);
    EXPECT_EQ(shell->bodyChild(), 1);
}

TEST_F(AppShellTest, PagesAreBuiltWhenNeededAndInTheOrderOfTheSettings)
{
    open(true, 700);
    // Only chats (the current page) at first.
    EXPECT_EQ(built[HomeScreen::chats], 1);
    EXPECT_EQ(built[HomeScreen::feed], 0);
    EXPECT_FALSE(shell->pager()->isBuilt(HomeScreen::feed));

    st().goToPage(pageOf(HomeScreen::feed));
    ASSERT_TRUE(waitUntil([&] { return st().pager().settled.value() == pageOf(HomeScreen::feed); }));
    QWidget* feed = shell->pager()->pageWidget(HomeScreen::feed);
    ASSERT_NE(feed, nullptr);
    EXPECT_EQ(feed->geometry().x(), 0);
    EXPECT_TRUE(feed->isVisible());
    EXPECT_FALSE(shell->pager()->pageWidget(HomeScreen::chats)->isVisible());

    // A new order keeps the feed in view and its page, not rebuilt.
    appSettings().setScreens(
        {HomeScreen::feed, HomeScreen::settings, HomeScreen::chats, HomeScreen::apps, HomeScreen::profile}, {});
    settle();
    // The page index follows the new order, in which the feed comes first, so the index changes
    // while the page in view does not. Comparing the widget pointer and the build count tells a
    // moved page from one made again.
    EXPECT_EQ(st().page(), 0);
    EXPECT_EQ(shell->pager()->pageWidget(HomeScreen::feed), feed);
    EXPECT_EQ(feed->geometry().x(), 0);
    EXPECT_EQ(built[HomeScreen::feed], 1);
}

TEST_F(AppShellTest, InnerAndEntityPagesShowTheTopOfTheirStack)
{
    open(true, 700);
    auto* first = new QLabel(QStringLiteral("first"));
    auto* second = new QLabel(QStringLiteral("second"));
    QPointer<QWidget> secondGuard(second);
    st().openInner(QStringLiteral("First"), first);
    st().openInner(QStringLiteral("Second"), second);
    settle();
    EXPECT_EQ(shell->overlay(ShellPane::left)->content(), second);
    st().popInner();
    settle();
    EXPECT_EQ(shell->overlay(ShellPane::left)->content(), first);
    // A popped page may be waiting in deleteLater(), which settle() does not have to carry out, so
    // the deletion is sent here before the guard is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(secondGuard.isNull());  // a popped page goes

    st().openEntity({QStringLiteral("user"), 202});
    settle();
    QWidget* page = shell->overlay(ShellPane::left)->content();
    ASSERT_NE(page, nullptr);
    st().openEntity({QStringLiteral("group"), 5});
    st().popEntity();
    settle();
    EXPECT_EQ(shell->overlay(ShellPane::left)->content(), page);  // kept while under another
}

TEST_F(AppShellTest, LeavingAMiniAppDestroysItsViewAndARelaunchStartsAfresh)
{
    open(true, 700);
    int made = 0;
    // The app carries the function that makes its view. Counting its calls tells a relaunch that
    // builds a new view from one that brings back the old.
    const RunningApp notes{QStringLiteral("notes"), [&made](const QVariant&) -> QWidget* {
                               ++made;
                               return new QLabel(QStringLiteral("notes"));
                           }};
    st().launchApp(notes);
    settle();
    QPointer<QWidget> first = shell->appView();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(made, 1);

    st().exitApp();
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "a left mini-app is not kept hidden";
    EXPECT_FALSE(st().app());

    st().launchApp(notes);
    settle();
    EXPECT_EQ(made, 2);
    EXPECT_NE(shell->appView(), nullptr);
}

TEST_F(AppShellTest, BodiesAreToldTheirInsets)
{
    open(true, 700);
    const ShellInsets insets = shellInsetsOf(shell->pager()->pageWidget(HomeScreen::chats));
    const double barH = 56;
    EXPECT_DOUBLE_EQ(insets.top, barH / 4);
    EXPECT_DOUBLE_EQ(insets.bottom, 64);
    EXPECT_DOUBLE_EQ(insets.clearance, barH);

    // Solid bars: the body glides in 220 ms to its place between them.
    appSettings().setHideBars(false);
    settle();
    // Half of the 220 ms. The top edge travels from 0 to 56, so an even glide would stand at 28
    // now; an ease-out is further on but not yet there.
    clock.advance(AppShell::kInsetAnimationMs / 2);
    const int midway = shell->pager()->geometry().top();
    EXPECT_GT(midway, 28);  // ease-out: past half way at half time
    EXPECT_LT(midway, 56);
    clock.advance(AppShell::kInsetAnimationMs);
    EXPECT_EQ(shell->pager()->geometry().top(), 56);
    // QRect::bottom() is the last row inside the rect, hence the - 1: 700 - 56 - 1 = 643.
    EXPECT_EQ(shell->pager()->geometry().bottom(), 700 - 56 - 1);

    // A new window size places it at once.
    shell->resize(800, 600);
    // The clock is not advanced after the resize, so a glide to the new place would fail here.
    EXPECT_EQ(shell->pager()->geometry().bottom(), 600 - 56 - 1);
}

TEST_F(AppShellTest, APageScrolledAwayFromBothEndsIsMidScroll)
{
    // Replaces the fixture's label for this page and has to come before open(), which builds the
    // chats page at once. 300 rows are more than the window can show, so there is something to
    // scroll.
    registerHomePage(HomeScreen::chats, [](AppShell&) -> QWidget* {
        auto* list = new QListWidget;
        for (int i = 0; i < 300; ++i)
            list->addItem(QString::number(i));
        return list;
    });
    open(true, 700);
    QScrollBar* bar = qobject_cast<QListWidget*>(shell->pager()->pageWidget(HomeScreen::chats))->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 10);
    ValueNotifier<bool>& mid = st().homeMidScroll(HomeScreen::chats);
    // Up to 2 steps from the top still counts as the end, 3 does not: minimum + 2 is false and
    // minimum + 3 true. The expected values alternate, so each setValue() has to flip the flag and
    // a stale one is caught. The check above for a maximum over 10 keeps the two ends from running
    // into each other.
    const std::vector<std::pair<int, bool>> cases = {
        {bar->minimum() + 3, true}, {bar->minimum() + 2, false}, {bar->maximum() - 3, true}, {bar->maximum(), false}};
    for (const auto& [value, expected] : cases) {
        bar->setValue(value);
        EXPECT_EQ(mid.value(), expected) << value;
    }
}

TEST_F(AppShellTest, ComposerHeightRelaysOutTheChat)
{
    appSettings().setHideBars(false);
    open(true, 700);
    st().openChat(makeChat(5, "group"), {});
    settle();
    composerHeight().setValue(120);
    clock.advance(AppShell::kInsetAnimationMs);
    // The chat ends where the composer begins: 700 - 120 - 1 = 579 is its last row.
    EXPECT_EQ(shell->overlay(ShellPane::solo)->geometry().bottom(), 700 - 120 - 1);
    // The composer height is held outside the shell, so it is put back for the tests that follow.
    composerHeight().setValue(0);
}

// --- the space layer ---

class TestSpaceHome : public SpaceHome {
public:
    explicit TestSpaceHome(int& made)
    {
        ++made;
        // This name does not last: once the home is shown in its pane, the test finds it as
        // "community-10".
        setObjectName(QStringLiteral("test space home"));
    }
    void takeSpace(const OpenChat& space) override { members = space.members().size(); }
    std::size_t members = 0;
};

class TestRail : public RoomRail {
public:
    explicit TestRail(std::uint64_t room)
        : rooms{room}
    {
    }
    void setRoomId(std::uint64_t roomId) override { rooms.push_back(roomId); }
    QSize sizeHint() const override { return {wide, 10}; }
    void glide(int width)
    {
        // The width is changed before updateGeometry(), which makes the layout around the rail ask
        // for sizeHint() again. No resize is done here, so the column has to follow the hint.
        wide = width;
        updateGeometry();
    }
    // Starts with the room the rail was made for and grows with each setRoomId(). {11, 12}
    // therefore means one rail, made for 11 and then told of 12.
    std::vector<std::uint64_t> rooms;
    int wide = 72;
};

class SpaceLayerTest : public AppShellTest {
public:
    void SetUp() override
    {
        AppShellTest::SetUp();
        setSpaceScreens({[this](AppShell&, const OpenChat& space) -> SpaceHome* {
                             auto* home = new TestSpaceHome(homesMade);
                             home->takeSpace(space);
                             return home;
                         },
                         [this](AppShell&, const Chat& space, std::uint64_t room) -> RoomRail* {
                             railSpace = space.id();
                             ++railsMade;
                             return new TestRail(room);
                         }});
    }
    void TearDown() override
    {
        shell.reset();
        setSpaceScreens({});
        // The open state of the rail is held outside the shell and would otherwise carry over into
        // the next test.
        communityRailOpen().setValue(false);
        AppShellTest::TearDown();
    }
    QWidget* shown(ShellPane pane) { return shell->overlay(pane)->content(); }

    int homesMade = 0;
    int railsMade = 0;
    std::uint64_t railSpace = 0;
};

TEST_F(SpaceLayerTest, ASpaceShowsItsHomeWhichWaitsHiddenUnderItsRoomsAndComesBackAsLeft)
{
    const Chat space = makeChat(10, "community", "Club");
    // The last argument, 10, ties the room to the space of that id; the chat with id 5 further
    // down has none and counts as outside.
    addRow(space, "author");
    addRow(makeChat(11, "group", "Room one", 10));
    addRow(makeChat(12, "voice", "Room two", 10));
    open(true, 700);
    st().openChat(space, {anna, boris}, {}, QStringLiteral("author"));
    settle();
    auto* home = dynamic_cast<TestSpaceHome*>(shown(ShellPane::solo));
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->objectName(), QStringLiteral("community-10"));
    EXPECT_EQ(home->members, 2u);
    EXPECT_TRUE(home->isVisible());
    EXPECT_FALSE(st().chat()->view()->isVisible()) << "a space shows no messages of its own";

    run(st().openRoom(makeChat(11, "group", "Room one", 10), 0));
    settle();
    auto* frame = dynamic_cast<RoomFrame*>(shown(ShellPane::solo));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->room(), st().chat()->view());
    auto* rail = dynamic_cast<TestRail*>(frame->rail());
    ASSERT_NE(rail, nullptr);
    EXPECT_EQ(railSpace, 10u);
    // The home is kept and not destroyed while a room is open, so going back can show the same
    // widget; homesMade stays at 1 to the end.
    EXPECT_FALSE(home->isVisible());
    EXPECT_FALSE(home->updatesEnabled()) << "nothing is drawn under the room";
    // The rail's column is as wide as the rail; the room takes the rest.
    EXPECT_EQ(frame->room()->geometry(), QRect(72, 0, frame->width() - 72, frame->height()));
    rail->glide(150);
    settle();
    EXPECT_EQ(frame->room()->x(), 150);

    // Another room of the space: the same rail is told, nothing is rebuilt.
    run(st().openRoom(makeChat(12, "voice", "Room two", 10), 0));
    settle();
    EXPECT_EQ(shown(ShellPane::solo), frame);
    EXPECT_EQ(frame->room(), st().chat()->view());
    EXPECT_EQ(rail->rooms, (std::vector<std::uint64_t>{11, 12}));
    EXPECT_EQ(railsMade, 1);

    run(st().backToHome());
    settle();
    EXPECT_EQ(shown(ShellPane::solo), home);
    EXPECT_TRUE(home->isVisible());
    EXPECT_TRUE(home->updatesEnabled());
    EXPECT_EQ(homesMade, 1);

    // A chat outside the space lets the space's home go.
    const QPointer<QWidget> gone(home);
    st().openChat(makeChat(5, "group", "Friends"), {});
    settle();
    // No deferred deletion is sent by hand here, so the home must be gone after settle() alone.
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(shown(ShellPane::solo), st().chat()->view());
}

TEST_F(SpaceLayerTest, TheSpaceLayerMovesWithTheWindowWidthAndKeepsTheRoomsView)
{
    const Chat space = makeChat(10, "community", "Club");
    addRow(space, "author");
    addRow(makeChat(11, "group", "Room one", 10));
    open(true, 1200);
    st().openChat(space, {anna}, {}, QStringLiteral("author"));
    run(st().openRoom(makeChat(11, "group", "Room one", 10), 0));
    settle();
    auto* frame = dynamic_cast<RoomFrame*>(shown(ShellPane::right));
    ASSERT_NE(frame, nullptr);
    QWidget* view = st().chat()->view();
    shell->resize(700, 700);
    settle();
    EXPECT_EQ(shown(ShellPane::left), frame);
    EXPECT_EQ(frame->parentWidget(), shell->overlay(ShellPane::left));
    // The frame moves as a whole with the room's view still inside it, so the view's direct parent
    // is the frame and not the overlay.
    EXPECT_EQ(view->parentWidget(), frame);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(railsMade, 1);
    EXPECT_EQ(homesMade, 1);

    // The room's view goes with its chat, once, when the shell closes.
    const QPointer<QWidget> roomView(view);
    // Both the frame, as parent, and the chat, in its destructor, can delete the view. Whichever
    // comes first, the other must find it gone, and the counter must end at 0.
    shell.reset();
    EXPECT_EQ(liveChats, 0);
    EXPECT_TRUE(roomView.isNull());
}

TEST_F(SpaceLayerTest, ClosingAChatFoldsTheRail)
{
    const Chat space = makeChat(10, "community", "Club");
    addRow(space, "author");
    addRow(makeChat(11, "group", "Room one", 10));
    addRow(makeChat(12, "group", "Room two", 10));
    open(true, 700);
    st().openChat(space, {anna}, {}, QStringLiteral("author"));
    run(st().openRoom(makeChat(11, "group", "Room one", 10), 0));
    communityRailOpen().setValue(true);
    EXPECT_EQ(communityRailWidth(), 240);
    run(st().openRoom(makeChat(12, "group", "Room two", 10), 0));
    // Going to room 12 closes the chat of room 11, and that folds the rail from 240 back to 72.
    // There is no settle() in between: the flag has to be down as soon as openRoom() has run.
    EXPECT_FALSE(communityRailOpen().value());
    EXPECT_EQ(communityRailWidth(), 72);
}

}  // namespace
}  // namespace kestu
