// The shell's bars per mode, back and Escape, the chat menu, banners and the
// roads of links, against the fake server.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include "app/chat/chat_cache.h"
#include "app/core/app_events.h"
#include "app/core/locale.h"
#include "app/protocol/user.h"
#include "app/screens/app_shell.h"
#include "app/screens/shell/back_handling.h"
#include "app/screens/shell/banners.h"
#include "app/screens/shell/bar_content.h"
#include "app/screens/shell/chat_menu.h"
#include "app/screens/shell/docks.h"
#include "app/screens/shell/roads.h"
#include "app/screens/shell/shell_bars.h"
#include "app/screens/shell/shell_chrome.h"
#include "app/shell_port/shell_hooks.h"
#include "app/screens/shell/swipe_back.h"
#include "app/screens/space_layer.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/pressable.h"
#include "kestu_message.pb.h"
#include "kestu_post.pb.h"
#include "kestu_profile.pb.h"
#include "kestu_space.pb.h"
#include "tests/support/shell_fixture.h"
#include "tests/support/window_resizes.h"
#include "tools/screenshot/scene_checks.h"

namespace kestu {
namespace {

using tests::makeChat;
using tests::waitUntil;

// Registers a reset of the process-wide hooks that tests here set. The fakes are members of the
// fixture, so a dock source or notifier left in place would point at a destroyed object once its
// test is over. The bool exists so that the registration runs during static initialisation.
[[maybe_unused]] const bool registeredChromeResets = tests::registerSingletonReset(tests::ResetLayer::screens, [] {
    setShellExtension(nullptr);
    shellHooks() = ShellHooks();
    roadHooks() = RoadHooks();
    setDockSource(nullptr);
    setDesktopNotifier(nullptr);
    BannerCenter::setShopOfOrderChat(nullptr);
    swipeNavigationOff().setValue(false);
});

// A dock source whose state a test writes straight into `now`. snapshot() returns a copy, so a
// caller sees a change only by asking again. Of the actions minimising alone has an effect.
class FakeDocks : public DockSource {
public:
    DockSnapshot now;
    // Counted apart from the flag in `now`, which tests also set by hand, so a request to minimise
    // can be told from a prepared state.
    int minimised = 0;
    DockSnapshot snapshot() const override { return now; }
    void restoreCall() override {}
    // Changes the state as a real minimise would, so the next snapshot has the call out of the
    // way. A test that needs it at full size again clears the flag itself.
    void minimiseCall() override
    {
        ++minimised;
        now.callMinimised = true;
    }
    void hangUp() override {}
    void backToVoiceRoom() override {}
    void leaveVoiceRoom() override {}
    void takeOver() override {}
    void togglePlay() override {}
    void cycleSpeed() override {}
    void stopAudio() override {}
};

// One notification as it was asked for. The fields stand in the order of notify()'s parameters,
// and FakeNotifier fills them by position.
struct Notice {
    QString body;
    std::int64_t chatId;
    bool quiet;
    QString title;
};

// Keeps notifications in a list instead of showing them. The list grows until a test clears it, so
// a check for silence either starts from an empty list or compares the count.
class FakeNotifier : public DesktopNotifier {
public:
    std::vector<Notice> shown;
    void notify(const QString& body, std::int64_t chatId, bool quiet, const QString& title) override
    {
        shown.push_back({body, chatId, quiet, title});
    }
};

// Serves two kinds of test. Those about state alone drive the base's `state` and need no widgets;
// those about bars, menus and cards call openShell() and go through st() and chrome(). The two do
// not mix, as openShell() gives `state` up.
class ShellNavigationTest : public tests::ShellFixture {
public:
    void SetUp() override
    {
        tests::ShellFixture::SetUp();
        // Comes before a shell is made, since chrome() later dereferences what ShellChrome::of()
        // finds for that shell.
        installShellChrome();
        setDesktopNotifier(&notifier);
        setDockSource(&docks);
    }

    void TearDown() override
    {
        // The shell goes first, while what the base fixture set up for it still stands.
        shell.reset();
        tests::ShellFixture::TearDown();
    }

    // Shows a shell of the given size with the chrome on it. It may be called again within a test:
    // the assignment destroys the earlier shell, and its toast connection ends with that shell's
    // state. Pointers taken from the earlier shell's bars are then stale.
    void openShell(int width, int height = 700)
    {
        state.reset();  // the shell's own state stands in
        shell = std::make_unique<AppShell>(true);
        // Toasts are gathered in order, so toasts.back() is the latest one. They pile up over a
        // test, and a wait for "not empty" needs a list that was empty before.
        QObject::connect(&shell->state(), &ShellState::toastRequested, [this](const QString& text) { toasts << text; });
        shell->resize(width, height);
        shell->show();
        settle();
    }

    // Gives 0 when no chat is open, so a test can compare ids without a null check first.
    std::int64_t openId() const
    {
        return shell->state().chat() ? static_cast<std::int64_t>(shell->state().chat()->chat().id()) : 0;
    }

    // Work done in one round can queue more for the next, such as a bar laid out again after a
    // state change, so a single round could stop half-way.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            tests::FakeClock::settle();
    }

    // Usable after openShell(): it dereferences the shell and its chrome without a check.
    ShellChrome& chrome() { return *ShellChrome::of(*shell); }
    ShellState& st() { return shell->state(); }
    // The pane that holds the chat: the right one of a split window, else the single one.
    ShellPane front() const { return shell->isSplitNow() ? ShellPane::right : ShellPane::solo; }

    // Finds the title bar's content as a given type. No bar, an empty bar and content of another
    // type all give null, so a non-null result also proves which kind of bar is up. The content
    // can be made anew when the state changes, so tests ask again after a settle.
    template <class W>
    W* titleOf(ShellPane pane)
    {
        BarSurface* bar = chrome().titleBar(pane);
        return bar && bar->content() ? dynamic_cast<W*>(bar->content()) : nullptr;
    }

    ChatMessage message(std::uint64_t chat, std::uint64_t sender, const std::string& text)
    {
        ChatMessage m;
        // Ids count up from 1 within a test, so no two messages made here share one.
        m.set_id(++lastMessage);
        m.set_chat_id(chat);
        m.set_sender_id(sender);
        m.set_text(text);
        return m;
    }

    // The fakes are declared before the shell, so they are destroyed after it and outlive what may
    // still ask them.
    FakeNotifier notifier;
    FakeDocks docks;
    std::unique_ptr<AppShell> shell;
    std::uint64_t lastMessage = 0;
};

// --- bars per mode ---

TEST_F(ShellNavigationTest, EachModeShowsItsBars)
{
    openShell(600);
    // Home on the chats page with floating bars: no title content, the page
    // icons and the new-chat and search buttons below.
    ASSERT_NE(chrome().bottomBar(ShellPane::solo), nullptr);
    EXPECT_EQ(chrome().titleBar(ShellPane::solo)->content(), nullptr);
    // The empty title bar floats over the page's top without taking its
    // clicks (the chat list's folder tabs lie there).
    BarSurface* emptyTitle = chrome().titleBar(ShellPane::solo);
    // childAt() passes over widgets that are transparent to the mouse, so it names the widget that
    // a click at this point would reach.
    QWidget* under = shell->childAt(emptyTitle->geometry().center());
    EXPECT_TRUE(under != emptyTitle && !emptyTitle->isAncestorOf(under));
    auto* icons = chrome().bottomBar(ShellPane::solo)->findChild<PageIcons*>();
    ASSERT_NE(icons, nullptr);
    EXPECT_EQ(icons->current(), pageOf(HomeScreen::chats));
    EXPECT_NE(chrome().bottomBar(ShellPane::solo)->findChild<QWidget*>(QStringLiteral("new chat")), nullptr);

    st().openChat(makeChat(7, "group", "Hikers"), {anna, boris});
    settle();
    auto* row = titleOf<ChatTitleRow>(ShellPane::solo);
    ASSERT_NE(row, nullptr);
    BarSurface* chatTitle = chrome().titleBar(ShellPane::solo);
    QWidget* onTitle = shell->childAt(chatTitle->geometry().center());
    EXPECT_TRUE(onTitle == chatTitle || chatTitle->isAncestorOf(onTitle)) << "a bar with content takes its clicks";
    EXPECT_EQ(row->title(), QStringLiteral("Hikers"));
    EXPECT_EQ(row->headerText(), QStringLiteral("2 members"));
    // A group's title has no call button; a direct chat with a person has one, as
    // TheChatTitleRowByKind checks.
    EXPECT_EQ(row->callButton(), nullptr);

    run(st().backToHome());
    st().openSearch();
    settle();
    auto* field = titleOf<SearchField>(ShellPane::solo);
    ASSERT_NE(field, nullptr);
    field->edit()->setText(QStringLiteral("hik"));
    // Read without a settle: typing has to reach the state's query at once.
    EXPECT_EQ(st().searchQuery().value(), QStringLiteral("hik"));
    EXPECT_NE(chrome().bottomBar(ShellPane::solo)->findChild<PageIcons*>(), nullptr);

    st().openInner(QStringLiteral("Storage"), new QLabel);
    settle();
    auto* bar = titleOf<PageBar>(ShellPane::solo);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->title(), QStringLiteral("Storage"));
    // An inner page has no bottom bar, unlike the home and the search before it.
    EXPECT_EQ(chrome().bottomBar(ShellPane::solo), nullptr);
}

// isFocusShown() tells a focus the user can see from one that was merely handed to the button.
// With the ring hidden, Space must not press back, or a user typing into the chat would close it
// by the first space.
TEST_F(ShellNavigationTest, KeysTypedOnTheBackButtonsUnseenFocusGoToTheComposerAndKeepTheChat)
{
    openShell(420);
    st().openChat(makeChat(7, "group", "Hikers"), {anna, boris}, {}, QStringLiteral("member"));
    settle();
    OpenChat* chat = st().chat();
    ASSERT_NE(chat, nullptr);
    auto* row = titleOf<ChatTitleRow>(ShellPane::solo);
    ASSERT_NE(row, nullptr);
    auto* back = row->findChild<Pressable*>(QStringLiteral("back"));
    ASSERT_NE(back, nullptr);
    // A widget gets the keyboard focus only in the active window; without this hasFocus() below
    // would be false.
    QApplication::setActiveWindow(shell.get());
    // Taken before the keys, as opening the chat may itself have asked for the composer's focus.
    // What counts is the growth from here on.
    const int asked = chat->composerFocusRequests();
    // Focus handed back there, as a closed layer gives it back: no ring.
    back->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(back->hasFocus());
    ASSERT_FALSE(back->isFocusShown());
    QTest::keyClick(back, Qt::Key_Space);
    QTest::keyClick(back, Qt::Key_A);
    settle();
    EXPECT_EQ(st().chat(), chat) << "the chat stays open";
    EXPECT_EQ(st().mode(), ShellMode::chat);
    // Two keys were typed but one request is enough, since the second key may find the composer
    // already asked for.
    EXPECT_GE(chat->composerFocusRequests(), asked + 1) << "the keys are the composer's";

    // Reached by the keyboard the ring shows, and Space presses it.
    back->clearFocus();
    // The focus was cleared first because setFocus() on the widget that already has it does
    // nothing, and the Tab reason would be lost.
    back->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(back->isFocusShown());
    QTest::keyClick(back, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return st().chat() == nullptr; }));
}

// A page closed by Escape while a field of it had the keyboard: the chats
// page's buttons show no ring (no Tab was pressed), and the keyboard goes
// back where it was before the page opened.
TEST_F(ShellNavigationTest, EscapeOverAPageGivesTheKeyboardBackWithoutARing)
{
    // The shell builds the entity page itself, so the field gets an object name by which the test
    // can find it later.
    setEntityPageFactory([](const EntityRef&, AppShell&) {
        auto* page = new QWidget;
        auto* field = new QLineEdit(page);
        field->setObjectName(QStringLiteral("page field"));
        field->setGeometry(10, 10, 200, 30);
        return page;
    });
    openShell(600);
    QApplication::setActiveWindow(shell.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(shell.get()));
    // The chats page's buttons have to be there, or the loop that looks for rings below would
    // prove nothing about them.
    ASSERT_NE(chrome().bottomBar(ShellPane::solo)->findChild<QWidget*>(QStringLiteral("new chat")), nullptr);
    // A field of the chats page had the keyboard before.
    auto* before = new QLineEdit(shell->pager());
    before->setGeometry(10, 60, 200, 30);
    before->show();
    enum class Road { page, inner };
    // Four rounds: both kinds of page, each with and without an earlier focus. The `before` field
    // is a child of the pager and not of the opened page, so it lives through all four.
    for (const bool focusedBefore : {true, false}) {
        for (const Road road : {Road::page, Road::inner}) {
            SCOPED_TRACE(std::string(road == Road::page ? "an entity page" : "an inner page") +
                         (focusedBefore ? ", a field focused before" : ", nothing focused before"));
            // Starts from no focus at all, so a focus handed back in an earlier round cannot pass
            // for this round's result.
            if (QWidget* focus = QApplication::focusWidget())
                focus->clearFocus();
            if (focusedBefore)
                before->setFocus(Qt::MouseFocusReason);
            QLineEdit* field = nullptr;
            if (road == Road::page) {
                st().openEntity({QStringLiteral("user"), 42});
                settle();
                field = shell->findChild<QLineEdit*>(QStringLiteral("page field"));
            } else {
                auto* body = new QWidget;
                field = new QLineEdit(body);
                field->setGeometry(10, 10, 200, 30);
                st().openInner(QStringLiteral("Post"), body);
                settle();
            }
            ASSERT_NE(field, nullptr);
            ASSERT_TRUE(field->isVisible());
            field->setFocus(Qt::MouseFocusReason);
            ASSERT_EQ(QApplication::focusWidget(), field);
            chrome().escape();
            settle();
            // Deletes the closed page now. Qt can move the focus once more when a focused widget
            // goes, so the checks have to look after that.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_EQ(st().mode(), ShellMode::home);
            for (Pressable* control : shell->findChildren<Pressable*>())
                EXPECT_FALSE(control->isFocusShown()) << control->objectName().toStdString();
            // With nothing focused before, no focus at all is as good as a focus on something that
            // is not a button: the cast gives null for both.
            if (focusedBefore)
                EXPECT_EQ(QApplication::focusWidget(), before);
            else
                EXPECT_EQ(qobject_cast<Pressable*>(QApplication::focusWidget()), nullptr);
        }
    }
    // The factory is process-wide, so it is taken out again for the tests that follow.
    setEntityPageFactory(nullptr);
}

TEST_F(ShellNavigationTest, TheEdgeLayerFadesAsOneAndTheHomeTopFadeFollowsTheScroll)
{
    openShell(600);
    const int chats = pageOf(HomeScreen::chats);
    ASSERT_EQ(st().page(), chats);
    // Floating bars on the chats page: the bottom scrim is shown at once; the
    // top fade waits for the list to leave its top.
    BarScrim* scrim = chrome().bottomScrim(ShellPane::solo);
    ASSERT_NE(scrim, nullptr);
    EXPECT_DOUBLE_EQ(scrim->opacity(), 1);
    EXPECT_EQ(chrome().topFade(ShellPane::solo), nullptr);

    // Tells the state that the chat list has left its top, with no real list to scroll.
    st().homeMidScroll(HomeScreen::chats).setValue(true);
    settle();
    clock.advance(90);
    EdgeFade* top = chrome().topFade(ShellPane::solo);
    ASSERT_NE(top, nullptr);
    EXPECT_NEAR(top->opacity(), 0.5, 0.1);  // 180 ms, linear
    // alpha() is a measure apart from opacity(): it stands at 144 already while the fade-in is
    // only half-way.
    EXPECT_EQ(top->alpha(), 144);
    // 90 + 110 = 200 ms, past the 180 ms of the fade-in.
    clock.advance(110);
    EXPECT_DOUBLE_EQ(top->opacity(), 1);

    // Solid bars: the whole layer fades out over 220 ms, ease-out.
    appSettings().setHideBars(false);
    settle();
    // Half of 220 ms: a quadratic ease-out has covered 1 - 0.5^2 = 0.75 of the way, so 0.25 of the
    // opacity is left. A linear fade would stand at 0.5, outside the tolerance.
    clock.advance(110);
    ASSERT_NE(chrome().bottomScrim(ShellPane::solo), nullptr);
    EXPECT_NEAR(scrim->opacity(), 0.25, 0.1);
    EXPECT_NEAR(top->opacity(), 0.25, 0.1);
    // 110 + 120 = 230 ms, past the end. Only then do the getters give null; during the fade they
    // still return the layer.
    clock.advance(120);
    EXPECT_EQ(chrome().bottomScrim(ShellPane::solo), nullptr);
    EXPECT_EQ(chrome().topFade(ShellPane::solo), nullptr);

    // Back to floating at a lower bar opacity: the layer fades in to it.
    appSettings().setBarOpacity(0.6);
    // Set after the opacity, so the fade-in aims at 0.6 from its start.
    appSettings().setHideBars(true);
    settle();
    clock.advance(230);
    ASSERT_NE(chrome().bottomScrim(ShellPane::solo), nullptr);
    // The pointers taken at the start are read again, so the test counts on the same widgets
    // coming back after the getters gave null.
    EXPECT_DOUBLE_EQ(scrim->opacity(), 0.6);
    EXPECT_DOUBLE_EQ(top->opacity(), 0.6);
}

// Six pixels of width decide it: at 420 the button sits in the bottom bar, at 414 it leaves the
// bar and floats above it. The two places exclude each other.
TEST_F(ShellNavigationTest, TheNewChatButtonFloatsWhenTheBarIsTooNarrow)
{
    openShell(420);
    EXPECT_NE(chrome().bottomBar(ShellPane::solo)->findChild<QWidget*>(QStringLiteral("new chat")), nullptr);
    EXPECT_EQ(chrome().plusButton(ShellPane::solo), nullptr);
    shell->resize(414, 700);
    settle();
    EXPECT_EQ(chrome().bottomBar(ShellPane::solo)->findChild<QWidget*>(QStringLiteral("new chat")), nullptr);
    QWidget* plus = chrome().plusButton(ShellPane::solo);
    ASSERT_NE(plus, nullptr);
    // right() and bottom() name the last pixel inside a rectangle, hence the extra 1: a gap of 6
    // puts the last column at 414 - 6 - 1 = 407.
    EXPECT_EQ(plus->geometry().right(), 414 - 6 - 1);
    EXPECT_EQ(plus->geometry().bottom(), 700 - 56 - 6 - 1);
}

TEST_F(ShellNavigationTest, TheFloatingNewChatButtonTakesTheTrailingCornerRightToLeft)
{
    // Built by hand and not through openShell(), so that the direction is in place before the
    // shell is first shown.
    state.reset();
    shell = std::make_unique<AppShell>(true);
    shell->setLayoutDirection(Qt::RightToLeft);
    shell->resize(414, 700);
    shell->show();
    settle();
    QWidget* plus = chrome().plusButton(ShellPane::solo);
    ASSERT_NE(plus, nullptr);
    // left() is itself the first pixel inside, so the mirrored gap of 6 needs no correction by 1.
    EXPECT_EQ(plus->geometry().left(), 6);
    EXPECT_EQ(plus->geometry().bottom(), 700 - 56 - 6 - 1);
}

TEST_F(ShellNavigationTest, TheWheelOverTheBottomBarTurnsAPagePerSixty)
{
    openShell(600);
    const int chats = pageOf(HomeScreen::chats);
    std::vector<int> moves;
    // Listens to the request to move and not to the page, so it counts turns even if the pager has
    // not followed yet.
    QObject::connect(&st().pager(), &PagerPosition::moveRequested, [&moves](int page, int) { moves.push_back(page); });
    QWidget* bottom = chrome().bottomBar(ShellPane::solo);
    const auto wheel = [bottom] {
        // One notch of a mouse wheel, scrolling down: 40 px.
        QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(bottom, &event);
    };
    // The first notch brings the sum to 40. After 401 ms it has lapsed, so the second notch makes
    // 40 again and not 80, which stays short of 60.
    wheel();
    clock.advance(401);
    wheel();  // 40 again, after the quiet time: nothing
    EXPECT_TRUE(moves.empty());
    clock.advance(399);
    wheel();  // 80 within 400 ms: one page forward
    ASSERT_EQ(moves, std::vector<int>{chats + 1});
    clock.advance(100);
    // The sum starts at 0 after a turn. Had the 20 left over from 80 been kept, this notch would
    // make 60 and turn a second page.
    wheel();  // the sum started afresh at the page turn
    EXPECT_EQ(moves.size(), 1u);
}

// Beside the rooms rail the chat's bottom bar glides clear of it, when the
// pane has room for both.
TEST_F(ShellNavigationTest, TheBottomBarOfARoomClearsTheRoomsRail)
{
    // A plain label serves as the composer, so the checks rest on where the bar lies and not on
    // what a real composer needs.
    shellHooks().composer = [](AppShell&, OpenChat&) -> QWidget* { return new QLabel(QStringLiteral("composer")); };
    const Chat space = makeChat(10, "community", "Club");
    addRow(space, "author");
    addRow(makeChat(11, "group", "Room", 10));
    // A case gives the window's width, whether the rail is spread, and the expected left edge of
    // the bar.
    struct Case {
        int width;
        bool railOpen;
        int inset;
    };
    // The rail takes 72 px when closed and 240 when spread, and the bar clears it only if 300 px
    // remain. 372 - 72 = 300 is enough while 371 leaves 299; in the same way 540 - 240 fits and
    // 539 does not.
    for (const Case c : {Case{420, false, 72}, Case{420, true, 0}, Case{540, true, 240}, Case{539, true, 0},
                         Case{371, false, 0}, Case{372, false, 72}}) {
        SCOPED_TRACE(c.width);
        // The switch is shared between shells, so it is closed before the room opens and set to
        // the case's value afterwards.
        communityRailOpen().setValue(false);
        openShell(c.width);
        st().openChat(space, {anna}, {}, QStringLiteral("author"));
        run(st().openRoom(makeChat(11, "group", "Room", 10), 0));
        communityRailOpen().setValue(c.railOpen);
        settle();
        // The bar glides to its place, so the edge is final only after the full time has run. The
        // second settle takes in what the last step queued.
        clock.advance(ShellChrome::kRailInsetMs);
        settle();
        BarSurface* bottom = chrome().bottomBar(ShellPane::solo);
        ASSERT_NE(bottom, nullptr);
        EXPECT_EQ(bottom->geometry().left(), c.inset);
        // The right edge stays at the window's end: the inset makes the bar narrower and does not
        // push it along.
        EXPECT_EQ(bottom->geometry().right(), c.width - 1);
    }

    // Spreading the rail glides the bar over 220 ms, ease-out-cubic; a chat
    // outside a space has no inset.
    communityRailOpen().setValue(false);
    // At 800 both the closed and the spread rail leave well over 300 px, so the glide runs from 72
    // to 240 with no cut-off between.
    openShell(800);
    st().openChat(space, {anna}, {}, QStringLiteral("author"));
    run(st().openRoom(makeChat(11, "group", "Room", 10), 0));
    settle();
    clock.advance(ShellChrome::kRailInsetMs);
    settle();
    BarSurface* bottom = chrome().bottomBar(ShellPane::solo);
    ASSERT_EQ(bottom->geometry().left(), 72);
    communityRailOpen().setValue(true);
    settle();
    clock.advance(ShellChrome::kRailInsetMs / 2);
    // About half the time (the glide steps every 16 ms): near 1 - 0.5^3 of
    // the way from 72 to 240 (219), well past a quadratic curve's 198.
    EXPECT_GT(bottom->geometry().left(), 205);
    EXPECT_LT(bottom->geometry().left(), 230);
    clock.advance(ShellChrome::kRailInsetMs / 2);
    EXPECT_EQ(bottom->geometry().left(), 240);
    st().openChat(makeChat(5, "group", "Friends"), {});
    settle();
    clock.advance(ShellChrome::kRailInsetMs);
    settle();
    ASSERT_NE(chrome().bottomBar(ShellPane::solo), nullptr);
    // The rail's switch is still on here. A chat with no space around it gets no inset whatever
    // the switch says.
    EXPECT_EQ(chrome().bottomBar(ShellPane::solo)->geometry().left(), 0);
}

// A chat opened without its member list learns its count later (from its
// page): the header line shown follows.
TEST_F(ShellNavigationTest, TheHeaderLineFollowsACountLearnedAfterOpening)
{
    openShell(600);
    Chat shop = makeChat(21, "shop", "Darkroom");
    shop.set_is_public(true);
    // Neither members nor a role are given, so the line starts from an empty list and reads 0.
    st().openChat(shop, {}, {}, QString());
    settle();
    auto* row = titleOf<ChatTitleRow>(ShellPane::solo);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->headerText(), QStringLiteral("0 members"));
    // Brings a number without the people behind it; the header has to use it although the member
    // list is still empty.
    st().chat()->takeMemberCount(3);
    settle();
    // Asked for again, as the row may have been made anew for the new count.
    row = titleOf<ChatTitleRow>(ShellPane::solo);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->headerText(), QStringLiteral("3 members"));
}

TEST_F(ShellNavigationTest, TheChatTitleRowByKind)
{
    // Marked as a system user, which turns a direct chat with it into a notice channel: a fixed
    // header line and no call button.
    User system = tests::makeUser(9, "velk", "Velk");
    system.set_is_system(true);
    struct Case {
        Chat chat;
        std::vector<User> members;
        QString header;
        bool call;
    };
    Chat handled = makeChat(12, "channel", "News");
    handled.set_handle("news");
    // The header follows the kind. A direct chat with a person starts with no line, until a
    // presence arrives, and can be called. A channel counts followers and puts its handle in
    // front: three people in "news" give "@news · 3 followers". The saved chat has neither line
    // nor call.
    const Case cases[] = {
        {makeChat(10, "direct", "Velk"), {anna, system}, QStringLiteral("Service notices"), false},
        {makeChat(11, "direct", "boris"), {anna, boris}, QString(), true},
        {handled, {anna, boris, clara}, QStringLiteral("@news · 3 followers"), false},
        {makeChat(13, "saved", "Saved"), {anna}, QString(), false},
    };
    openShell(600);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chat.kind());
        st().openChat(c.chat, c.members);
        settle();
        auto* row = titleOf<ChatTitleRow>(ShellPane::solo);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->headerText(), c.header);
        EXPECT_EQ(row->callButton() != nullptr, c.call);
    }
    // Presence of the direct peer shows as it arrives.
    st().openChat(makeChat(11, "direct", "boris"), {anna, boris});
    settle();
    Presence online;
    online.set_user_id(boris.id());
    online.set_online(true);
    // No settle follows: the header has to show the presence as soon as apply() returns.
    presenceStore().apply(online);
    auto* row = titleOf<ChatTitleRow>(ShellPane::solo);
    EXPECT_FALSE(row->headerText().isEmpty());
    EXPECT_TRUE(row->headerOnline());

    // A direct chat without a title of its own is titled with the other person's name.
    Chat untitled = makeChat(14, "direct");
    // Unset altogether, so that the title has to come from the members: of anna, who is the user,
    // and clara, it is clara's name.
    untitled.clear_title();
    st().openChat(untitled, {anna, clara});
    settle();
    row = titleOf<ChatTitleRow>(ShellPane::solo);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->title(), displayName(clara));

    // The saved chat is "Mine", whatever the server calls it.
    st().openChat(makeChat(13, "saved", "Saved"), {anna});
    settle();
    row = titleOf<ChatTitleRow>(ShellPane::solo);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->title(), QStringLiteral("Mine"));
}

// The direct peer's stories ring the title's avatar; other chats have none.
TEST_F(ShellNavigationTest, TheTitleRowRingsTheDirectPeersAvatar)
{
    std::vector<std::uint64_t> ringed;
    // Notes whose ring was asked for and returns a widget, so the test can check both that the
    // hook was called and that the row kept its result. The ring hangs on the avatar's parent,
    // which then owns it.
    shellHooks().storyRing = [&ringed](const User& person, QWidget* avatar) -> QWidget* {
        ringed.push_back(person.id());
        return new QWidget(avatar->parentWidget());
    };
    openShell(600);
    st().openChat(makeChat(11, "direct", "boris"), {anna, boris});
    settle();
    auto* row = titleOf<ChatTitleRow>(ShellPane::solo);
    ASSERT_NE(row, nullptr);
    EXPECT_NE(row->storyRing(), nullptr);
    EXPECT_EQ(ringed, std::vector<std::uint64_t>{boris.id()});

    st().openChat(makeChat(12, "group", "Hikers"), {anna, boris, clara});
    settle();
    row = titleOf<ChatTitleRow>(ShellPane::solo);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->storyRing(), nullptr);
    // Still the one call from before: for a group the hook is not even asked.
    EXPECT_EQ(ringed.size(), 1u);
    // The hook holds a reference to the local list, so it is taken out before the list goes.
    shellHooks().storyRing = nullptr;
}

// --- back and Escape ---

TEST_F(ShellNavigationTest, BackClosesTheInnermostThing)
{
    const int chats = pageOf(HomeScreen::chats);
    // Works on the state alone, without a shell. A page beside the chats page counts as something
    // to close, so back first returns to the chats page.
    state->goToPage(chats + 1);
    settle();
    EXPECT_TRUE(handleBack(*state));
    EXPECT_EQ(state->page(), chats);
    EXPECT_FALSE(handleBack(*state));  // the platform may close the window now
    EXPECT_TRUE(canExitOnBack(*state));

    // From here three presses are needed to get home: the first closes the chat's search, the
    // second the composer's panel, the third the chat.
    state->openChat(makeChat(5, "group"), {anna});
    state->openChatSearch();
    EXPECT_TRUE(handleBack(*state));
    EXPECT_FALSE(state->chatSearchOpen());
    EXPECT_EQ(state->mode(), ShellMode::chat);
    // The composer's side panel closes before the chat.
    bool panelOpen = true;
    // The exchange gives true once and false from then on. The first press is used up by the panel
    // and the chat stays; the next finds no panel and closes the chat.
    shellHooks().closeComposerPanel = [&panelOpen](OpenChat&) { return std::exchange(panelOpen, false); };
    EXPECT_TRUE(handleBack(*state));
    EXPECT_EQ(state->mode(), ShellMode::chat);
    EXPECT_TRUE(handleBack(*state));
    settle();
    EXPECT_EQ(state->mode(), ShellMode::home);
}

// Back and Escape differ over a full-size call: back minimises it, Escape does nothing, and under
// neither does the chat close. With the call minimised Escape works on the chat as usual.
TEST_F(ShellNavigationTest, AFullSizeCallTakesBackAndLeavesEscapeUnanswered)
{
    state->openChat(makeChat(5, "group"), {anna});
    docks.now.call = CallPhase::ended;  // ended, not idle yet: still up
    // callUp() is given a fresh snapshot at every press, since FakeDocks hands out copies and the
    // flag changes between the presses.
    platformBack(*state, callUp(docks.snapshot()));
    EXPECT_EQ(docks.minimised, 1);
    EXPECT_EQ(state->mode(), ShellMode::chat);
    // The press of back set the flag through minimiseCall(), so it is cleared to have the call at
    // full size for Escape.
    docks.now.callMinimised = false;
    handleEscape(*state, callUp(docks.snapshot()), ShellPane::right);
    settle();
    EXPECT_EQ(state->mode(), ShellMode::chat);
    docks.now.callMinimised = true;
    handleEscape(*state, callUp(docks.snapshot()), ShellPane::right);
    settle();
    EXPECT_EQ(state->mode(), ShellMode::home);
}

// In the split layout Escape works on the pane given to it, here the one under the pointer, and
// leaves the other as it is. The chat's own search is the exception and closes from either side.
TEST_F(ShellNavigationTest, SplitEscapeFollowsThePointer)
{
    state->setWindowWidth(wide);
    const int chats = pageOf(HomeScreen::chats);

    // A chat on the right, the pager on the left.
    state->openChat(makeChat(5, "group"), {anna});
    state->goToPage(chats + 1);
    settle();
    // On the left Escape turns the pager back to the chats page, and the chat on the right is not
    // touched.
    handleEscape(*state, false, ShellPane::left);
    settle();
    EXPECT_EQ(state->page(), chats);
    EXPECT_NE(state->chat(), nullptr);
    handleEscape(*state, false, ShellPane::left);  // on the chats page: nothing
    settle();
    EXPECT_NE(state->chat(), nullptr);
    handleEscape(*state, false, ShellPane::right);
    settle();
    EXPECT_EQ(state->chat(), nullptr);
    EXPECT_EQ(state->modeFor(ShellPane::left), ShellMode::home);

    // The search on the left, an inner page opened on the right.
    state->openSearch();
    // The last argument puts the page on the right, so the search stays in view on the left and
    // the two panes have something different to close.
    state->openInner(QStringLiteral("Post"), new QLabel, true);
    ASSERT_TRUE(state->innerIsRight());
    // Closes the page and uncovers the search as the mode in front; the search itself goes on.
    handleEscape(*state, false, ShellPane::right);
    EXPECT_TRUE(state->innerStack().empty());
    EXPECT_EQ(state->mode(), ShellMode::search);
    state->openInner(QStringLiteral("Post"), new QLabel, true);
    // The other way round with a new page: the search on the left closes and the page on the right
    // stays.
    handleEscape(*state, false, ShellPane::left);
    EXPECT_EQ(state->modeFor(ShellPane::left), ShellMode::home);
    EXPECT_EQ(state->modeFor(ShellPane::right), ShellMode::inner);  // the page stays

    // The chat's search closes first, on either pane.
    state->openChat(makeChat(6, "group"), {anna});
    state->openChatSearch();
    // The pointer is on the left although the chat lies on the right, and still its search is what
    // closes.
    handleEscape(*state, false, ShellPane::left);
    EXPECT_FALSE(state->chatSearchOpen());
    EXPECT_NE(state->chat(), nullptr);
}

// An app opened from a chat (a book from its file) is what lies on top: Escape
// closes it over either pane, and the chat it came from stays.
TEST_F(ShellNavigationTest, SplitEscapeClosesAnAppOpenedOverTheChatFirst)
{
    state->setWindowWidth(wide);
    for (const ShellPane pane : {ShellPane::right, ShellPane::left}) {
        SCOPED_TRACE(pane == ShellPane::right ? "pointer on the right" : "pointer on the left");
        state->openChat(makeChat(7, "direct"), {anna});
        settle();
        // The app is given as a function that builds its widget, so the shell decides when the
        // widget is made.
        state->launchApp(RunningApp{QStringLiteral("reader"), [](const QVariant&) { return new QLabel; }});
        ASSERT_EQ(state->mode(), ShellMode::app);
        handleEscape(*state, false, pane);
        settle();
        EXPECT_NE(state->mode(), ShellMode::app);
        ASSERT_NE(state->chat(), nullptr);
        EXPECT_EQ(state->chat()->chat().id(), 7u);
        // Over the right pane in both rounds, because the chat lies there. Its closing also leaves
        // the next round with no chat open.
        handleEscape(*state, false, ShellPane::right);
        settle();
        EXPECT_EQ(state->chat(), nullptr);
    }
}

TEST_F(ShellNavigationTest, SplitEscapeOverInnerPagesOnTheLeftOnlyTurnsThePager)
{
    state->setWindowWidth(wide);
    const int chats = pageOf(HomeScreen::chats);
    state->openInner(QStringLiteral("Settings"), new QLabel, false);
    // The entity page goes to the right and the settings page stays visible on the left, which
    // leftUnderRight() tells.
    state->openEntity({QStringLiteral("channel"), 44});
    ASSERT_TRUE(state->pageIsRight());
    ASSERT_EQ(state->leftUnderRight(), ShellMode::inner);
    state->goToPage(chats + 1);
    settle();
    // On the left this turns the pager back to the chats page but does not close the settings
    // page, so the stack still holds one.
    handleEscape(*state, false, ShellPane::left);
    settle();
    EXPECT_EQ(state->innerStack().size(), 1u);
    EXPECT_EQ(state->page(), chats);
    // On the right the entity page closes, and the settings page becomes the mode in front without
    // having been opened again.
    handleEscape(*state, false, ShellPane::right);
    EXPECT_EQ(state->mode(), ShellMode::inner);
    EXPECT_EQ(state->innerStack().size(), 1u);
}

TEST_F(ShellNavigationTest, EscapeFromTheBusAndTheMouseBackButtonReachTheShell)
{
    openShell(600);
    st().openChat(makeChat(5, "group"), {anna});
    settle();
    // Goes through the application-wide request and not through a key event, so it works with the
    // focus anywhere.
    requestEscape();
    settle();
    EXPECT_EQ(st().mode(), ShellMode::home);
    st().openSearch();
    // The release alone is sent, with no press before it: the shell acts when the back button
    // comes up. No button is held any more at that moment, hence the empty set.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::BackButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(shell.get(), &release);
    EXPECT_EQ(st().mode(), ShellMode::home);
}

// --- the chat menu ---

using E = ChatMenuEntry;

// The entries depend on nothing but the chat and the user's role in it, so no shell is needed. The
// lists are compared in order, as the menu shows them.
TEST(ChatMenuEntries, ByKindAndRole)
{
    struct Case {
        std::string kind;
        // 0 means that the chat stands alone; any other id is the space it belongs to.
        std::uint64_t parent;
        QString role;
        std::vector<E> entries;
        ChatRemoval removal;
    };
    // Some rows differ by role alone: a group's author deletes it where a member leaves, and a
    // channel's author gets the message mode. The group inside chat 40 offers a new name to its
    // redactor and has no page of its own. An empty role in a community gets a plain list without
    // edit or settings.
    const Case cases[] = {
        {"direct", 0, "member", {E::mute, E::openPage, E::removal}, ChatRemoval::removeFromList},
        {"saved", 0, "author", {E::reminders, E::mute, E::openPage, E::removal}, ChatRemoval::removeFromList},
        {"channel", 0, "author", {E::mute, E::messageMode, E::members, E::openPage, E::removal},
         ChatRemoval::deleteChannel},
        {"channel", 0, "reader", {E::mute, E::members, E::openPage, E::removal}, ChatRemoval::unfollow},
        {"group", 0, "member", {E::mute, E::members, E::openPage, E::removal}, ChatRemoval::leave},
        {"group", 0, "author", {E::mute, E::members, E::openPage, E::removal}, ChatRemoval::deleteGroup},
        {"group", 40, "redactor", {E::mute, E::members, E::rename, E::removal}, ChatRemoval::leave},
        {"community", 0, "author", {E::mute, E::members, E::edit, E::settings, E::openPage, E::removal},
         ChatRemoval::deleteGroup},
        {"work", 0, "member", {E::mute, E::members, E::settings, E::openPage, E::removal}, ChatRemoval::leave},
        {"community", 0, "", {E::mute, E::members, E::openPage, E::removal}, ChatRemoval::leave},
        {"shop", 0, "author", {E::mute, E::edit, E::openPage, E::removal}, ChatRemoval::deleteGroup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind + " " + c.role.toStdString());
        const Chat chat = makeChat(5, c.kind, "x", c.parent);
        EXPECT_EQ(chatMenuEntries(chat, c.role), c.entries);
        EXPECT_EQ(chatRemovalFor(chat, c.role), c.removal);
    }
    // Deleting a community is worded as deleting a group, the same removal as in the table above.
    EXPECT_EQ(chatMenuTitle(E::removal, makeChat(5, "community"), QStringLiteral("author"), false),
              QStringLiteral("Delete group"));
    // The last argument is whether the chat is muted now; the entry names the opposite, what a tap
    // would do.
    EXPECT_EQ(chatMenuTitle(E::mute, makeChat(5, "group"), QString(), true), QStringLiteral("Unmute"));
    EXPECT_EQ(chatMenuHint(E::removal, makeChat(5, "direct"), QString(), false),
              QStringLiteral("The chat stays; it comes back when either of you writes"));
}

TEST_F(ShellNavigationTest, TheOpenChatMenuFollowsItsWindowsSize)
{
    openShell(600);
    st().openChat(makeChat(5, "group"), {anna, boris});
    settle();
    ChatMenuSheet* sheet = chrome().showChatMenu();
    ASSERT_NE(sheet, nullptr);
    ASSERT_FALSE(sheet->rows().isEmpty());
    // The rows are direct children of the panel, so the panel is reached through one of them.
    QWidget* panel = sheet->rows().front()->parentWidget();
    tests::expectFollowsWindowResizes(shell.get(), sheet, [&](QSize size) {
        // Full width up to 520: a window of 480 gives 480, one of 600 gives 520.
        EXPECT_EQ(panel->width(), std::min(size.width(), 520));
        // The panel stands on the window's lower edge; bottom() is the last row inside, one less
        // than the height.
        EXPECT_EQ(panel->geometry().bottom(), size.height() - 1);
        // Compared with the sheet's own centre, so that both sides round an even width in the same
        // way.
        EXPECT_EQ(panel->geometry().center().x(), sheet->rect().center().x());
    });
    sheet->close();
}

TEST_F(ShellNavigationTest, LeavingWaitsForTheServerAndARefusalKeepsTheChat)
{
    openShell(600);
    st().openChat(makeChat(5, "group"), {anna, boris});
    settle();
    // Set before the tap, as the request leaves as soon as the entry is pressed.
    server.refuse(Envelope::kLeaveChatRequest, QStringLiteral("not a member"));
    ChatMenuSheet* sheet = chrome().showChatMenu();
    ASSERT_NE(sheet, nullptr);
    QWidget* removal = sheet->findChild<QWidget*>(QStringLiteral("removal"));
    ASSERT_NE(removal, nullptr);
    // The Tab reason makes the ring show. A Pressable with an unseen focus does not take Space as
    // a press, as the back button's test shows.
    static_cast<Pressable*>(removal)->setFocus(Qt::TabFocusReason);  // reached by the keyboard
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QApplication::sendEvent(removal, &space);
    ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts.back(), QStringLiteral("not a member"));
    EXPECT_EQ(openId(), 5);
    EXPECT_EQ(st().mode(), ShellMode::chat);

    // Held: the chat stays in front until the server takes the leave.
    std::optional<Envelope> held;
    // Returning nothing leaves the request unanswered. It is kept so that reply() can answer it
    // later, which opens a gap in which the chat has to stay.
    server.on(Envelope::kLeaveChatRequest, [&held](const Envelope& request) -> std::optional<Envelope> {
        held = request;
        return std::nullopt;
    });
    // Started without waiting for it: the answer is sent further down, so waiting here would never
    // end.
    runLogged(chrome().menuActions().leave(5), QStringLiteral("test"));
    ASSERT_TRUE(waitUntil([&] { return held.has_value(); }));
    settle();
    EXPECT_EQ(openId(), 5);
    Envelope answer;
    answer.mutable_chat_response()->mutable_chat()->set_id(5);
    server.reply(*held, answer);
    ASSERT_TRUE(waitUntil([&] { return st().mode() == ShellMode::home; }));
    EXPECT_EQ(openId(), 0);
}

// The chat's menu is the top layer: Escape closes it, wherever the focus is,
// and the chat under it stays until the next press.
TEST_F(ShellNavigationTest, EscapeClosesTheChatMenuAndLeavesTheChat)
{
    openShell(600);
    st().openChat(makeChat(5, "group", "Hikers"), {anna, boris});
    settle();
    for (const bool focusInTheMenu : {false, true}) {
        SCOPED_TRACE(focusInTheMenu ? "focus on a row of the menu" : "focus left under the menu");
        // A closed sheet may delete itself, so it is held by a guarded pointer that turns null
        // instead of dangling.
        QPointer<ChatMenuSheet> sheet = chrome().showChatMenu();
        ASSERT_NE(sheet, nullptr);
        if (focusInTheMenu)
            sheet->rows().front()->setFocus(Qt::TabFocusReason);
        // Sent to the widget that has the focus, where a real key press would go, or to the shell
        // when nothing has it.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : shell.get();
        QTest::keyClick(target, Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Deleted and merely hidden both count as closed.
        EXPECT_TRUE(!sheet || !sheet->isVisible());
        EXPECT_EQ(openId(), 5);
        EXPECT_EQ(st().mode(), ShellMode::chat);
        // A sheet that is still there is closed now, so that the next round does not start under
        // it.
        if (sheet)
            sheet->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The menu belongs to the chat it was opened for: when that chat leaves the
// front under it (the user taken out, another chat opened in its place), the
// menu goes too, and none of its entries acts on what is in front now.
TEST_F(ShellNavigationTest, TheChatMenuGoesWithTheChatItWasOpenedFor)
{
    openShell(600);
    // A road is a way for the chat to leave the front and the id that has to be in front
    // afterwards, with 0 for none. The first goes home, the second puts chat 6 there.
    const struct {
        const char* road;
        std::function<void()> away;
        std::int64_t frontAfter;
    } roads[] = {
        {"the user is no longer in it", [this] { run(st().leftChat(5)); }, 0},
        {"another chat opened in its place",
         [this] { st().openChat(makeChat(6, "group", "Climbers"), {anna, boris}); }, 6},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        st().openChat(makeChat(5, "group", "Hikers"), {anna, boris});
        settle();
        QPointer<ChatMenuSheet> sheet = chrome().showChatMenu();
        ASSERT_NE(sheet, nullptr);
        // Nothing here touches the sheet itself: that it closes has to follow from the change of
        // chat.
        road.away();
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(!sheet || !sheet->isVisible());
        EXPECT_EQ(openId(), road.frontAfter);
        if (sheet)
            sheet->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // After the second road another chat is open; going home lets each round open chat 5
        // afresh.
        run(st().backToHome());
        settle();
    }
}

// Whatever lays the bars out again (a new language, a new size) leaves a
// sheet open over the chat above them; closed, the bars lie over the chat.
TEST_F(ShellNavigationTest, AnOpenSheetStaysAboveTheBarsWhenTheyAreLaidOutAgain)
{
    openShell(600);
    st().openChat(makeChat(5, "group", "Hikers"), {anna, boris});
    settle();
    QPointer<ChatMenuSheet> sheet = chrome().showChatMenu();
    ASSERT_NE(sheet, nullptr);
    // Guarded pointers, because a new layout could replace a bar. The null check in sheetOnTop()
    // then tells of it: the bars have to be the same ones throughout.
    std::vector<QPointer<BarSurface>> bars;
    for (BarSurface* bar : {chrome().titleBar(front()), chrome().bottomBar(front())})
        if (bar && bar->isVisible())
            bars.emplace_back(bar);
    ASSERT_FALSE(bars.empty());
    const auto topAt = [this](BarSurface* bar) { return shell->childAt(bar->geometry().center()); };
    // Asks which widget lies on top at the middle of each bar; it has to be the sheet or something
    // inside it. A failed ASSERT leaves this lambda alone, and the test goes on to the next
    // layout.
    const auto sheetOnTop = [&](const char* after) {
        for (const QPointer<BarSurface>& bar : bars) {
            ASSERT_NE(bar, nullptr) << after;
            QWidget* at = topAt(bar);
            EXPECT_TRUE(at == sheet || sheet->isAncestorOf(at))
                << after << ": " << bar->objectName().toStdString() << " drawn over the sheet";
        }
    };
    sheetOnTop("opened");
    setLocale(Locale::parse(QStringLiteral("de")));
    settle();
    sheetOnTop("a new language");
    shell->resize(640, 720);
    settle();
    sheetOnTop("a new size");

    sheet->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Back to the default language, which lays the bars out once more, this time with no sheet
    // above them.
    setLocale(std::nullopt);
    settle();
    EXPECT_FALSE(sheet);
    // Stacked over the chat's body still.
    const QObjectList stack = shell->children();
    // Qt keeps child widgets in stacking order with the lowest first, so a higher index is drawn
    // above. A result of -1 would mean that the body is no direct child of the shell, and the
    // comparison would prove nothing.
    const qsizetype body = stack.indexOf(shell->overlay(front()));
    ASSERT_GE(body, 0);
    for (const QPointer<BarSurface>& bar : bars)
        EXPECT_GT(stack.indexOf(bar.data()), body) << bar->objectName().toStdString();
}

TEST_F(ShellNavigationTest, DeletingAsksFirstAndShowsARefusal)
{
    openShell(600);
    addRow(makeChat(8, "channel", "News"), "author");
    st().openChatFromSummary(rows.back());
    settle();
    int asked = 0;
    bool answer = false;
    // Takes the place of the question to the user. It reads `answer` when it is asked, so the same
    // function first says no and later yes.
    chrome().menuActions().confirmDelete = [&](const Chat& chat) -> QCoro::Task<bool> {
        ++asked;
        EXPECT_EQ(chat.kind(), "channel");
        co_return answer;
    };
    chrome().menuActions().run(ChatMenuEntry::removal);
    settle();
    EXPECT_EQ(asked, 1);
    // A "no" has to end there: nothing about a deletion may have reached the server.
    for (const Envelope& e : server.received())
        EXPECT_FALSE(e.has_delete_chat_request());

    answer = true;
    // The refusal is in place before the second run, so the request is sent and turned down.
    server.refuse(Envelope::kDeleteChatRequest, QStringLiteral("not allowed"));
    chrome().menuActions().run(ChatMenuEntry::removal);
    ASSERT_TRUE(server.waitForRequest(Envelope::kDeleteChatRequest).has_value());
    ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts.back(), QStringLiteral("not allowed"));
    EXPECT_EQ(openId(), 8);  // only the server's push closes a deleted chat
}

// Taken out of a space while one of its rooms is open (removed, banned, gone
// on another device): the room closes, the space does not take it back, and
// the notice says why.
TEST_F(ShellNavigationTest, ARoomClosesWithTheReasonWhenItsSpaceTakesOneOut)
{
    for (const bool banned : {false, true}) {
        SCOPED_TRACE(banned);
        // The push does not say why the user is out, so the shell has to ask for the space. The
        // answer holds a ban in one round and none in the other, and that alone chooses between
        // the two notices.
        server.on(Envelope::kSpaceRequest, [banned](const Envelope& request) -> std::optional<Envelope> {
            Envelope reply;
            reply.mutable_space_response()->mutable_space()->set_id(request.space_request().chat_id());
            if (banned)
                reply.mutable_space_response()->mutable_my_ban()->set_reason("spam");
            return reply;
        });
        // The toast of the round before would end the wait below at once.
        toasts.clear();
        openShell(600);
        const Chat space = makeChat(10, "community", "Club");
        st().openChat(space, {anna, boris}, {}, QStringLiteral("member"));
        run(st().openRoom(makeChat(11, "group", "Room", 10), 0));
        settle();
        ASSERT_EQ(openId(), 11);
        Envelope push;
        // A push with no role says that the person is out; with a role it tells of a new one, as
        // the tests below use it.
        push.mutable_member_changed()->set_chat_id(10);
        push.mutable_member_changed()->set_user_id(anna.id());
        server.push(push);
        ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }));
        EXPECT_EQ(toasts.back(), banned ? QStringLiteral("You are banned from “Club”")
                                        : QStringLiteral("You are no longer a member of “Club”"));
        EXPECT_EQ(openId(), 0);
        EXPECT_EQ(st().mode(), ShellMode::home);
        // The space is forgotten too. Were it kept, closing the room would lead back into a space
        // the user has left.
        EXPECT_FALSE(st().roomSpace().has_value());
    }
}

// Someone else banned or removed: the counts of the space in front follow.
TEST_F(ShellNavigationTest, TheSpaceInFrontCountsWhoIsLeftAfterABan)
{
    openShell(600);
    // A local person with an id of her own, in place of the fixture's clara within this test.
    const User clara = tests::makeUser(303, "clara");
    st().openChat(makeChat(10, "community", "Club"), {anna, boris, clara}, {}, QStringLiteral("author"),
                  {{static_cast<std::int64_t>(boris.id()), QStringLiteral("member")},
                   {static_cast<std::int64_t>(clara.id()), QStringLiteral("member")}});
    settle();
    Envelope push;
    push.mutable_member_changed()->set_chat_id(10);
    push.mutable_member_changed()->set_user_id(boris.id());
    server.push(push);
    // The push holds a single id, so the shell takes that person out of the list it already has:
    // three become two.
    ASSERT_TRUE(waitUntil([&] { return st().chat() && st().chat()->members().size() == 2; }));
    EXPECT_FALSE(st().chat()->memberRoles().contains(static_cast<std::int64_t>(boris.id())));
    // A push of another chat changes nothing here.
    push.mutable_member_changed()->set_chat_id(99);
    push.mutable_member_changed()->set_user_id(clara.id());
    server.push(push);
    push.mutable_member_changed()->set_chat_id(10);
    push.mutable_member_changed()->set_role("reader");
    server.push(push);
    ASSERT_TRUE(waitUntil([&] { return st().chat()->memberRoles().value(static_cast<std::int64_t>(clara.id())) ==
                                       QStringLiteral("reader"); }));
    EXPECT_EQ(st().chat()->members().size(), 2u);
    // Someone new (boris, back again) comes with the chat list.
    addRow(makeChat(10, "community", "Club"), "author");
    push.mutable_member_changed()->set_user_id(boris.id());
    push.mutable_member_changed()->set_role("member");
    server.push(push);
    ASSERT_TRUE(waitUntil([&] { return st().chat()->hasMember(boris.id()); }));
    // The push said "member", yet the role expected is the one that came with the chat list.
    EXPECT_EQ(st().chat()->memberRoles().value(static_cast<std::int64_t>(boris.id())), QStringLiteral("redactor"));
}

// One's own new role in the shop in front makes its bar again: the staff's
// bar while redactor, the buyer's once made a plain member.
TEST_F(ShellNavigationTest, AShopsBarFollowsOnesOwnRole)
{
    // The two hooks return labels with different words, so the text in the bar tells which of them
    // was asked.
    shellHooks().shopOwnerBar = [](AppShell&, OpenChat&) -> QWidget* { return new QLabel(QStringLiteral("staff")); };
    shellHooks().shopCartBar = [](AppShell&, OpenChat&) -> QWidget* { return new QLabel(QStringLiteral("cart")); };
    openShell(600);
    st().openChat(makeChat(10, "shop", "Outfitters"), {anna, boris}, {}, QStringLiteral("redactor"),
                  {{static_cast<std::int64_t>(anna.id()), QStringLiteral("redactor")},
                   {static_cast<std::int64_t>(boris.id()), QStringLiteral("author")}});
    settle();
    // Looks the label up anew at each call, as the bar's content is replaced when the role
    // changes. No bar or no label gives an empty text, which matches neither word.
    const auto bar = [&] {
        BarSurface* bottom = chrome().bottomBar(ShellPane::solo);
        const QLabel* label = bottom ? bottom->findChild<QLabel*>() : nullptr;
        return label ? label->text() : QString();
    };
    ASSERT_EQ(bar(), QStringLiteral("staff"));
    Envelope push;
    push.mutable_member_changed()->set_chat_id(10);
    push.mutable_member_changed()->set_user_id(anna.id());
    push.mutable_member_changed()->set_role("member");
    server.push(push);
    // Settles inside the wait: the push has to arrive first, and the bar is made again only after
    // that.
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return bar() == QStringLiteral("cart");
    }));
    EXPECT_EQ(st().chat()->myRole(), QStringLiteral("member"));
}

// A space's page opens from the space's menu; its title bar keeps its own road.
TEST_F(ShellNavigationTest, ASpacesMenuOpensTheSpacesOwnPage)
{
    openShell(600);
    for (const char* kind : {"community", "work", "shop"}) {
        SCOPED_TRACE(kind);
        addRow(makeChat(9, kind, "Crew"), "member");
        st().openChatFromSummary(rows.back());
        settle();
        // Taken as a starting count, so that the checks speak about what the two roads below add
        // to the stack.
        const std::size_t pages = st().entityStack().size();
        // The road of the title bar: for these kinds it pushes no page, while the menu's entry
        // pushes exactly one.
        st().openChatPage();
        EXPECT_EQ(st().entityStack().size(), pages);
        chrome().menuActions().run(ChatMenuEntry::openPage);
        settle();
        ASSERT_EQ(st().entityStack().size(), pages + 1);
        EXPECT_EQ(st().entityStack().back(), (EntityRef{QString::fromLatin1(kind), 9}));
        st().popEntity();
        settle();
        // The next kind uses the same id 9, so the old row is taken out and the list never holds
        // two chats with that id.
        rows.clear();
    }
}

TEST_F(ShellNavigationTest, MutingShowsAtOnceAndFallsBackOnARefusal)
{
    openShell(600);
    st().openChat(makeChat(5, "group"), {anna});
    settle();
    server.refuse(Envelope::kSetChatMutedRequest, QStringLiteral("busy"));
    ChatMenuActions& actions = chrome().menuActions();
    // Started and not waited for, so the state between the request and its refusal can be seen:
    // muted at once, and unmuted again when the server says no.
    auto muting = tests::futureOf(actions.setMuted(5, true));
    EXPECT_TRUE(actions.muted(*st().chat()));
    ASSERT_TRUE(tests::settles(muting));
    EXPECT_FALSE(actions.muted(*st().chat()));
    EXPECT_EQ(toasts.back(), QStringLiteral("busy"));
}

TEST_F(ShellNavigationTest, MessageModeOnAChannelClosedMeanwhileDoesNothing)
{
    openShell(600);
    addRow(makeChat(8, "channel", "News"), "author");
    st().openChatFromSummary(rows.back());
    // Guarded, because the chat object goes when the chat closes. A menu entry may still hold it
    // then.
    QPointer<OpenChat> channel = st().chat();
    chrome().menuActions().setMessageMode(channel, true);
    EXPECT_TRUE(st().messageModeChannels().count(8));
    run(st().backToHome());
    // The channel has been left, so this call comes too late and must not take 8 out of the set.
    chrome().menuActions().setMessageMode(channel, false);
    EXPECT_TRUE(st().messageModeChannels().count(8));
}

// --- banners ---

TEST_F(ShellNavigationTest, WhichMessagesRaiseBannersAndNotifications)
{
    addRow(makeChat(5, "group", "Hikers"));
    chatCache().save(rows);
    // Made after the save, as it takes names and muted chats from the cache. A later save needs
    // reload(), which ABannerGoesWhenItsChatOpensAndNamesItsSenderOnceKnown calls.
    BannerCenter banners(*state);

    ChatMessage own = message(5, anna.id(), "mine");
    // The user's own message raises nothing, whichever device it was written on.
    banners.onIncoming(own);
    EXPECT_FALSE(banners.banner());

    ChatMessage reminder = message(5, anna.id(), "water the plants");
    // This status is the exception to the rule for one's own messages: the sender is still anna,
    // but the banner is raised, under a fixed title and with no avatar.
    reminder.set_reminder_status(REMINDER_NOTICE);
    banners.onIncoming(reminder);
    ASSERT_TRUE(banners.banner());
    EXPECT_EQ(banners.banner()->title(), appStrings().savedReminderAuthor());
    EXPECT_EQ(banners.banner()->avatarId, 0);

    ChatMessage answered = message(5, boris.id(), "");
    // A message about a call has no text; whether it is worth a notice is read from the call's
    // flags. An answered one is not.
    answered.mutable_call()->set_missed(false);
    notifier.shown.clear();
    banners.onIncoming(answered);
    EXPECT_TRUE(notifier.shown.empty());

    ChatMessage missed = message(5, boris.id(), "");
    missed.mutable_call()->set_missed(true);
    banners.onIncoming(missed);
    ASSERT_EQ(notifier.shown.size(), 1u);
    // A missed call notifies quietly, and its body is worded from the flags since the message's
    // text is empty.
    EXPECT_TRUE(notifier.shown[0].quiet);
    EXPECT_EQ(notifier.shown[0].body, QStringLiteral("Missed call"));
    EXPECT_EQ(banners.banner()->title(), QStringLiteral("@boris"));  // no name: the username

    // A call this user declined is not missed: no notice of it.
    ChatMessage declined = message(5, boris.id(), "");
    declined.mutable_call()->set_missed(true);
    declined.mutable_call()->set_declined(true);
    notifier.shown.clear();
    // `missed` is set here too, so it is not enough by itself: a declined or a failed call
    // overrules it.
    banners.onIncoming(declined);
    EXPECT_TRUE(notifier.shown.empty());
    // Nor is one that failed before it could be answered.
    ChatMessage failed = message(5, boris.id(), "");
    failed.mutable_call()->set_missed(true);
    failed.mutable_call()->set_failed(true);
    banners.onIncoming(failed);
    EXPECT_TRUE(notifier.shown.empty());

    ChatMessage empty = message(5, boris.id(), "");
    banners.onIncoming(empty);
    EXPECT_EQ(banners.banner()->body(), QString());

    // A push for a chat or sender the cache does not know.
    banners.onIncoming(message(77, 999, "hi"));
    EXPECT_EQ(banners.banner()->title(), QStringLiteral("New message"));
    EXPECT_EQ(banners.banner()->avatarId, 0);
    // The chat is known this time but the sender is not, and that gives the same general title.
    banners.onIncoming(message(5, 999, "hi"));
    EXPECT_EQ(banners.banner()->title(), QStringLiteral("New message"));
}

// A banner's body is one line: a message written on three shows its lines
// joined by spaces, as the chat list's preview does.
TEST_F(ShellNavigationTest, ABannersBodyOfSeveralLinesStandsOnOneLine)
{
    BannerCenter banners(*state);
    banners.onIncoming(message(78, 999, "line one\nline two\n\nline three"));
    ASSERT_TRUE(banners.banner());
    BannerCard card(*banners.banner(), [] {}, [] {});
    card.resize(400, 64);
    QStringList lines;
    // Reads the texts that the card really draws, so it checks the line on the screen and not just
    // the banner's data.
    for (const screenshot::DrawnText& text : screenshot::drawnTexts(&card))
        lines << text.text;
    // The empty line leaves no trace: two line breaks in a row become one space, as a single break
    // does.
    EXPECT_TRUE(lines.contains(QStringLiteral("line one line two line three"))) << lines.join(u'|').toStdString();
}

// A bot greets as its chat opens, so its first message can come before the
// chat is in view: the banner goes once it is, and a banner of a chat the list
// did not hold yet names its sender when the list learns the chat.
TEST_F(ShellNavigationTest, ABannerGoesWhenItsChatOpensAndNamesItsSenderOnceKnown)
{
    BannerCenter banners(*state);
    banners.onIncoming(message(9, boris.id(), "Hello! Pick one:"));
    ASSERT_TRUE(banners.banner());
    // Neither the chat nor its sender is in the cache yet, so the general title has to do.
    EXPECT_EQ(banners.banner()->title(), QStringLiteral("New message"));

    addRow(makeChat(9, "direct"));
    chatCache().save(rows);
    // Rewords the banner that is already up; no new message arrives in between.
    banners.reload();
    ASSERT_TRUE(banners.banner());
    EXPECT_EQ(banners.banner()->title(), QStringLiteral("@boris"));

    state->openChat(makeChat(9, "direct"), {anna, boris});
    settle();
    EXPECT_FALSE(banners.banner()) << "the chat it told of is in view";
    banners.onIncoming(message(9, boris.id(), "The weather"));
    EXPECT_FALSE(banners.banner());
}

TEST_F(ShellNavigationTest, AShownBannerWordsItsTitleAndBodyInTheNewLanguage)
{
    BannerCenter banners(*state);
    ChatMessage missed = message(77, 999, "");
    missed.mutable_call()->set_missed(true);
    banners.onIncoming(missed);
    ASSERT_TRUE(banners.banner());
    BannerCard card(*banners.banner(), [] {}, [] {});
    card.resize(400, 64);
    // Draws the card into a picture for comparison. It is filled first because a new QImage holds
    // undefined pixels, and two equal cards could then differ.
    const auto painted = [&card] {
        QImage picture(card.size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        card.render(&picture);
        return picture;
    };
    const QImage english = painted();
    EXPECT_EQ(banners.banner()->title(), QStringLiteral("New message"));
    EXPECT_EQ(banners.banner()->body(), QStringLiteral("Missed call"));

    setLocale(Locale::parse(QStringLiteral("de")));
    // Read with no settle after the switch: title and body are worded in the language of the
    // moment when they are asked for.
    EXPECT_EQ(banners.banner()->title(), QStringLiteral("Neue Nachricht"));
    EXPECT_EQ(banners.banner()->body(), QStringLiteral("Verpasster Anruf"));
    EXPECT_NE(painted(), english) << "the open card paints the German words";
    // The card in sight stays the same card: the banner it shows is unchanged.
    EXPECT_TRUE(card.banner() == *banners.banner());
    setLocale(std::nullopt);
    // Back in the default language the same card gives the same picture, pixel for pixel.
    EXPECT_EQ(painted(), english);
}

TEST_F(ShellNavigationTest, RightToLeftABannersAvatarLeadsOnTheRight)
{
    BannerCenter banners(*state);
    banners.onIncoming(message(77, 999, "hi"));
    ASSERT_TRUE(banners.banner());
    BannerCard card(*banners.banner(), [] {}, [] {});
    card.setLayoutDirection(Qt::RightToLeft);
    card.resize(400, 64);
    // The avatar is placed by the layout, so the card is shown before its position is read.
    card.show();
    auto* avatar = card.findChild<GlossyAvatar*>();
    ASSERT_NE(avatar, nullptr);
    // right() is the last pixel inside, so the gap is 400 - 387 - 1 = 12, the mirror of x() = 12
    // when read from the left.
    EXPECT_EQ(card.width() - avatar->geometry().right() - 1, 12);
    card.setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(avatar->x(), 12);
}

// Every dock's icons stand inside its pill: in an upright side capsule of a
// narrow window and in a lying pill of a wide one, where right to left the
// play icon leads on the right.
TEST_F(ShellNavigationTest, ADocksIconsStandInsideItsPillAndLeadOnTheReadingSide)
{
    // Set before the shell opens, so the docks are there from its first layout. The call is
    // minimised, as a full-size one would lie over everything.
    docks.now.call = CallPhase::connected;
    docks.now.callMinimised = true;
    docks.now.audioTitle = QStringLiteral("Morning walk");
    docks.now.audioPlaying = true;
    // One width for each shape: a side capsule in the narrow window, a lying pill in the wide one.
    for (const int width : {420, 1400}) {
        openShell(width, 800);
        auto* pill = shell->findChild<QWidget*>(QStringLiteral("audio"));
        ASSERT_NE(pill, nullptr) << width;
        ASSERT_TRUE(pill->isVisible()) << width;
        int icons = 0;
        for (const screenshot::DrawnText& t : screenshot::drawnTexts(pill)) {
            if (!t.icon)
                continue;
            ++icons;
            // Half a pixel of slack on each side, since the drawn rectangles have fractional
            // coordinates.
            EXPECT_TRUE(QRectF(pill->rect()).adjusted(-0.5, -0.5, 0.5, 0.5).contains(t.rect))
                << width << ": icon at " << t.rect.x() << "," << t.rect.y() << " " << t.rect.width() << "x"
                << t.rect.height() << " in a pill of " << pill->width() << "x" << pill->height();
        }
        // Without an icon the loop above would have checked nothing and still passed.
        EXPECT_GE(icons, 1) << width;
        if (pill->width() > pill->height()) {
            // The centre of the first icon drawn. With none it gives -1, which lies left of any
            // middle, so the check for the right side would fail.
            const auto iconCentre = [pill] {
                for (const screenshot::DrawnText& t : screenshot::drawnTexts(pill))
                    if (t.icon)
                        return t.rect.center().x();
                return -1.0;
            };
            EXPECT_LT(iconCentre(), pill->width() / 2.0) << "leads on the left";
            // Turned on the pill already shown: the icon has to change sides without the dock
            // being made again.
            pill->setLayoutDirection(Qt::RightToLeft);
            EXPECT_GT(iconCentre(), pill->width() / 2.0) << "leads on the right";
        }
        shell.reset();
    }
}

TEST_F(ShellNavigationTest, AChatInFrontRaisesNoBannerAlsoInTheSplitLayout)
{
    addRow(makeChat(5, "group", "Hikers"));
    BannerCenter banners(*state);
    state->openChatFromSummary(rows.back());
    banners.onIncoming(message(5, boris.id(), "hi"));
    // The chat in view takes the banner away but not the desktop notification.
    EXPECT_FALSE(banners.banner());
    EXPECT_EQ(notifier.shown.size(), 1u);  // the window may be unfocused

    state->setWindowWidth(wide);
    state->openSearch();  // the left pane shows the search; the chat stays on the right
    ASSERT_EQ(state->mode(), ShellMode::search);
    banners.onIncoming(message(5, boris.id(), "again"));
    EXPECT_FALSE(banners.banner());
    // In a single pane the search now covers the chat. The same chat and the same search as
    // before, but the chat is out of view, so the banner comes.
    state->setWindowWidth(narrow);
    banners.onIncoming(message(5, boris.id(), "now"));
    EXPECT_TRUE(banners.banner());
}

TEST_F(ShellNavigationTest, ANewMessageReplacesTheBannerAndRestartsItsFourSeconds)
{
    BannerCenter banners(*state);
    banners.onIncoming(message(5, boris.id(), "one"));
    // The first banner would end at 4000 ms. The second comes at 3000 and is still up at 6000, so
    // the time was started again; at 7000 its own four seconds are over.
    clock.advance(3000);
    banners.onIncoming(message(6, boris.id(), "two"));
    EXPECT_EQ(banners.banner()->body(), QStringLiteral("two"));
    clock.advance(3000);
    EXPECT_TRUE(banners.banner());
    clock.advance(1000);
    EXPECT_FALSE(banners.banner());
}

TEST_F(ShellNavigationTest, AMutedChatRaisesNoNotificationButItsBanner)
{
    // The last argument marks the chat as muted in its row, which reaches the banners through the
    // cache.
    addRow(makeChat(5, "group", "Hikers"), "member", true);
    addRow(makeChat(6, "group", "Climbers"));
    chatCache().save(rows);
    BannerCenter banners(*state);
    banners.onIncoming(message(5, boris.id(), "quiet please"));
    EXPECT_TRUE(notifier.shown.empty());
    EXPECT_TRUE(banners.banner());
    banners.onIncoming(message(6, boris.id(), "loud"));
    EXPECT_EQ(notifier.shown.size(), 1u);
    // Tells the running banner centre about the change at once, without saving the cache or
    // loading it again. The count stays at one, from the message before.
    banners.noteMuted(6, true);
    banners.onIncoming(message(6, boris.id(), "loud again"));
    EXPECT_EQ(notifier.shown.size(), 1u);
}

TEST_F(ShellNavigationTest, TheBannerSlidesInAndATapOpensItsChat)
{
    addRow(makeChat(5, "group", "Hikers"));
    chatCache().save(rows);
    openShell(600);
    // Sent through the server, so the message takes the whole road to the banner centre that the
    // chrome itself owns.
    Envelope push;
    *push.mutable_message_received()->mutable_message() = message(5, boris.id(), "see you");
    server.push(push);
    ASSERT_TRUE(waitUntil([&] { return chrome().bannerCard() != nullptr; }));
    BannerCard* card = chrome().bannerCard();
    // Starts 80 px above its place, out of sight, and slides down to 0.
    EXPECT_DOUBLE_EQ(card->shift(), -80);
    clock.advance(110);
    EXPECT_LT(card->shift(), 0);
    EXPECT_GT(card->shift(), -80);
    // 110 + 120 = 230 ms, by which time the slide has ended. The card's position can be relied on
    // for the tap from here.
    clock.advance(120);
    EXPECT_DOUBLE_EQ(card->shift(), 0);
    EXPECT_EQ(card->geometry().topLeft(), QPoint(12, 8));

    // The card's corner is at (12, 8), so the point (50, 20) inside it is (62, 28) in global
    // terms. Press and release share one point: a tap, not a drag.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(50, 20), QPointF(62, 28), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(50, 20), QPointF(62, 28), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(card, &press);
    QApplication::sendEvent(card, &release);
    ASSERT_TRUE(waitUntil([&] { return openId() == 5; }));
    // The tap uses the banner up; it does not stay until its time is over.
    EXPECT_FALSE(chrome().banners().banner());
}

// --- roads ---

TEST(BookTitleTest, FromTheFileNameNeverAPath)
{
    // Directories go, with either kind of slash, then the last extension, and underscores become
    // spaces before the ends are trimmed. "  spaced_ .epub" loses ".epub", turns into "  spaced  "
    // and ends as "spaced". Of "a.b.c.txt" just the last part goes, and a leading dot starts no
    // extension.
    const std::pair<QString, QString> cases[] = {
        {"my_book.fb2", "my book"},
        {".hidden", ".hidden"},
        {"no extension", "no extension"},
        {"  spaced_ .epub", "spaced"},
        {"a.b.c.txt", "a.b.c"},
        {"../../etc/passwd.txt", "passwd"},
        {"C:\\Users\\x\\War_and_Peace.epub", "War and Peace"},
    };
    for (const auto& [name, title] : cases)
        EXPECT_EQ(bookTitle(name), title) << name.toStdString();
}

TEST_F(ShellNavigationTest, APostLinkAnsweredAfterEightSecondsOpensNothing)
{
    openShell(600);
    std::optional<Envelope> held;
    // Keeps the request and leaves it unanswered, so the time limit can run out before the post
    // arrives.
    server.on(Envelope::kGetPostRequest, [&held](const Envelope& request) -> std::optional<Envelope> {
        held = request;
        return std::nullopt;
    });
    int opened = 0;
    openPostRequests().listen(shell.get(), [&opened](const PostRequest&) { ++opened; });
    // Started without waiting for it, as the road cannot end before the clock below has moved.
    auto road = tests::futureOf(chrome().roads().openPostLink(42));
    ASSERT_TRUE(waitUntil([&] { return held.has_value(); }));
    // One millisecond short of the limit: still silent. The next one brings the notice.
    clock.advance(7999);
    EXPECT_TRUE(toasts.isEmpty());
    clock.advance(1);
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts.back(), QStringLiteral("Post unavailable"));
    Envelope answer;
    answer.mutable_post_response()->mutable_post()->set_id(42);
    server.reply(*held, answer);
    // The road has to be over before counting, or a post opened late could slip past the checks.
    ASSERT_TRUE(tests::settles(road));
    settle();
    EXPECT_EQ(opened, 0);
    // The late answer adds no second notice either.
    EXPECT_EQ(toasts.size(), 1);
}

TEST_F(ShellNavigationTest, AHandleMatchesWhateverItsLetterCase)
{
    openShell(600);
    server.on(Envelope::kSearchRequest, [this](const Envelope& request) {
        // The handle is sent as it was written, with the sign in front; the letter case is ignored
        // when the results are compared.
        EXPECT_EQ(request.search_request().query(), "@Hikers");
        Envelope reply;
        auto* results = reply.mutable_search_response();
        // A near miss placed first: taking the first result, or one that merely begins with the
        // handle, would open group 3.
        auto* other = results->add_results();
        other->set_kind("group");
        other->set_id(3);
        other->set_handle("hikers2");
        auto* hit = results->add_results();
        hit->set_kind("user");
        hit->set_id(boris.id());
        hit->set_handle("hIKERS");
        return reply;
    });
    run(chrome().roads().openHandle(QStringLiteral("Hikers")));
    ASSERT_FALSE(st().entityStack().empty());
    EXPECT_EQ(st().entityStack().back(), (EntityRef{QStringLiteral("user"), boris.id()}));

    server.on(Envelope::kSearchRequest, [](const Envelope&) {
        Envelope reply;
        // Touching the field makes this a search answer with no results, and not a reply without
        // any content.
        reply.mutable_search_response();
        return reply;
    });
    run(chrome().roads().openHandle(QStringLiteral("nobody")));
    EXPECT_EQ(toasts.back(), QStringLiteral("No page called @nobody"));
}

TEST_F(ShellNavigationTest, AnInviteIsRedeemedOnlyAfterTheUserJoins)
{
    openShell(600);
    bool join = false;
    // Answers the question to the user with the value `join` has at that moment, so the same link
    // can be turned down first and accepted later.
    roadHooks().confirmInvite = [&join](AppShell&, const QString& code) -> QCoro::Task<bool> {
        EXPECT_EQ(code, QStringLiteral("abc123"));
        co_return join;
    };
    server.on(Envelope::kUseInviteRequest, [](const Envelope&) {
        Envelope reply;
        auto* used = reply.mutable_use_invite_response();
        *used->mutable_chat() = makeChat(31, "group", "Invited");
        used->set_my_role("member");
        return reply;
    });
    run(chrome().roads().openInvite(QStringLiteral("abc123")));
    settle();
    // After a "no" the code must not have been sent: asking the server to use an invite is what
    // joins the group.
    for (const Envelope& e : server.received())
        EXPECT_FALSE(e.has_use_invite_request());
    EXPECT_EQ(openId(), 0);

    join = true;
    run(chrome().roads().openInvite(QStringLiteral("abc123")));
    // Checked with no settle: the road ends only once the chat is open.
    EXPECT_EQ(openId(), 31);
    EXPECT_EQ(st().chat()->myRole(), QStringLiteral("member"));
}

TEST_F(ShellNavigationTest, OwnLinksAreRaisedAndMalformedOnesRouteNothing)
{
    int handles = 0;
    int posts = 0;
    // Declared after the counters, so it is destroyed before them, and the listeners tied to it go
    // while the counters still exist.
    QObject listener;
    openHandleRequests().listen(&listener, [&handles](const QString&) { ++handles; });
    openPostLinkRequests().listen(&listener, [&posts](const std::int64_t&) { ++posts; });
    EXPECT_TRUE(routeOwnLink(QStringLiteral("kestu://post/77")));
    // Three ways to be turned down: an own link whose id is no number, a text that is no link, and
    // a link to another place. The result tells the caller whether the link was taken.
    EXPECT_FALSE(routeOwnLink(QStringLiteral("kestu://post/abc")));
    EXPECT_FALSE(routeOwnLink(QStringLiteral("not a link at all")));
    EXPECT_FALSE(routeOwnLink(QStringLiteral("https://elsewhere.example/p/5")));
    // Gives requests that are delivered later their chance, so a count of 0 means that none was
    // raised.
    settle();
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(handles, 0);
}

}  // namespace
}  // namespace kestu
