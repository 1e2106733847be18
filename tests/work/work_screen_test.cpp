// The screen of a work space against the fake server: the tabs a space's
// configuration and the server's pushes choose, bodies made on first visit and
// kept until hidden, the strip's two forms, the wheel and swipes, the tab
// dialog, and the welcome panel for those outside.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QListWidget>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/work/work_screen.h"
#include "app/theme/theme.h"
#include "app/widgets/pointer_menu.h"
#include "app/widgets/pressable.h"
#include "app/widgets/window_modal.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// A body that counts how often it was made and what it was last given.
class CountingBody : public WorkTabBody {
public:
    // The count is kept by the caller and not in the body, so it outlives the body: a tab whose
    // body was dropped and made again would show 2.
    CountingBody(const WorkTabInputs& inputs, int& made, QWidget* parent) : WorkTabBody(parent), last(inputs)
    {
        ++made;
    }
    void takeInputs(const WorkTabInputs& inputs) override { last = inputs; }
    // Starts as the inputs given at construction and is replaced whole by takeInputs.
    WorkTabInputs last;
};

// Runs the real screen with counting bodies in place of the tabs' own. A test calls open() and
// then load(), in that order, because the callback load() uses is handed over while the screen is
// being made. Between the two calls the screen is in the state before its space has arrived.
class WorkScreenTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        // Without animation, a check right after a click does not meet a half-finished one.
        Pressable::setAnimationDuration(0);
        signIn({Account{anna, QStringLiteral("token-a")}});
        // The rooms tab is left out because its body comes from the parts that open() passes in.
        for (WorkTab tab : allWorkTabs())
            if (tab != WorkTab::rooms)
                setWorkTabBody(tab, [this, tab](const WorkTabInputs& inputs, const WorkTabRoads& roads,
                                                QWidget* parent) -> WorkTabBody* {
                    // The parameter has the same name as the member, so this-> is needed to reach
                    // the map. Tests later call these callbacks as the body would.
                    this->roads[tab] = roads;
                    return new CountingBody(inputs, made[tab], parent);
                });
        // Wide enough for the six tabs to stand in a row; tests that want the menu form make the
        // screen narrower.
        window.resize(1280, 800);
        // A child widget counts as visible only while its window is shown, and many checks ask
        // isVisible.
        window.show();
    }

    void TearDown() override
    {
        // The screen goes before its parent window and before the fixture its callbacks point to.
        // The pointer is null if no screen was opened, and deleting null does nothing.
        delete screen.data();
        // Widgets released with deleteLater are still waiting for the event loop. Delivering those
        // events now destroys them while the fixture still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (WorkTab tab : allWorkTabs())
            setWorkTabBody(tab, {});
        SessionFixture::TearDown();
    }

    // Fills in what the tests share: space 20 of kind "work", a member's role, the back counter
    // and the two parts. Those fields are overwritten, while others the caller has set, such as
    // openDocId, pass through.
    void open(WorkScreenInputs in = {})
    {
        in.chat.set_id(20);
        in.chat.set_kind("work");
        in.myRole = QStringLiteral("member");
        in.onBack = [this] { ++backs; };
        // Stands in for the room list and keeps the callback by which the space is reported.
        // Holding it lets load() decide when the space arrives and what it contains.
        in.parts.rooms = [this](std::uint64_t, const QString&, std::function<void(const SpaceResponse&)> onLoaded,
                                QWidget* parent) -> QWidget* {
            loaded = std::move(onLoaded);
            ++roomsMade;
            return new QWidget(parent);
        };
        in.parts.welcome = [](const SpaceResponse&, std::function<void()>, QWidget* parent) -> QWidget* {
            auto* panel = new QWidget(parent);
            panel->setObjectName(QStringLiteral("welcomePanel"));
            return panel;
        };
        screen = new WorkScreen(std::move(in), &window);
        screen->resize(window.size());
        screen->show();
        // Lets the layout and pending show events happen, so sizes and visibility can be checked
        // at once.
        QCoreApplication::processEvents();
    }

    // Reports the space as the room list would. It can be called repeatedly, and every call is a
    // complete answer: tabs and powers from an earlier call are not carried over. An empty role
    // means the person is outside the space.
    void load(const char* role, std::initializer_list<const char*> tabs = {},
              std::initializer_list<const char*> powers = {})
    {
        SpaceResponse space;
        space.mutable_space()->set_id(20);
        space.set_my_role(role);
        // With no tabs given the configuration is not touched at all, so it stays unset.
        for (const char* tab : tabs)
            space.mutable_config()->add_work_tabs(tab);
        for (const char* power : powers)
            space.add_my_powers(power);
        loaded(space);
        QCoreApplication::processEvents();
    }

    // Sends a new tab list through the fake server. It arrives asynchronously, so callers have to
    // wait before they check the screen.
    void pushTabs(std::uint64_t chatId, std::initializer_list<const char*> tabs)
    {
        Envelope push;
        push.mutable_workspace_tabs()->set_chat_id(chatId);
        for (const char* tab : tabs)
            push.mutable_workspace_tabs()->add_tabs(tab);
        server.push(push);
    }

    QWidget window;
    // Becomes null by itself when the screen is deleted.
    QPointer<WorkScreen> screen;
    std::map<WorkTab, int> made;
    std::map<WorkTab, WorkTabRoads> roads;
    std::function<void(const SpaceResponse&)> loaded;
    int roomsMade = 0;
    int backs = 0;
};

TEST_F(WorkScreenTest, ConfiguredListsChooseTheTabs)
{
    open();
    // Before the space arrives: all six, no tuning button.
    EXPECT_EQ(screen->tabs().size(), 6u);
    EXPECT_FALSE(screen->tuneButton()->isVisible());
    // An empty list and a list of unknown names both fall back to all tabs. A list with known
    // names keeps its own order, and "docs", named twice, is shown once.
    const struct {
        std::initializer_list<const char*> configured;
        std::vector<WorkTab> shown;
    } cases[] = {
        {{}, {allWorkTabs().begin(), allWorkTabs().end()}},
        {{"wiki", "chat"}, {allWorkTabs().begin(), allWorkTabs().end()}},
        {{"docs", "tasks", "docs", "storage"}, {WorkTab::docs, WorkTab::tasks, WorkTab::storage}},
    };
    // The same screen takes the three lists in turn, so each one also has to replace the one
    // before.
    for (const auto& c : cases) {
        load("member", c.configured);
        EXPECT_EQ(screen->tabs(), c.shown);
    }
}

TEST_F(WorkScreenTest, BodiesAreMadeOnFirstVisitKeptAndDroppedWhenHidden)
{
    open();
    load("author");
    EXPECT_EQ(roomsMade, 1);
    EXPECT_EQ(screen->selected(), WorkTab::rooms);
    // Reading a counter that is not there yet creates it at 0, which is the right answer for a
    // body never made.
    EXPECT_EQ(made[WorkTab::docs], 0);
    screen->select(WorkTab::docs);
    screen->select(WorkTab::storage);
    screen->select(WorkTab::docs);
    EXPECT_EQ(made[WorkTab::docs], 1);  // kept, not made again
    EXPECT_EQ(made[WorkTab::storage], 1);
    // The cast holds because SetUp registered CountingBody for every tab but rooms.
    auto* docs = static_cast<CountingBody*>(screen->bodyOf(WorkTab::docs));
    EXPECT_TRUE(docs->last.shown);
    EXPECT_TRUE(docs->isVisible());
    // The body left behind is kept but told that it is no longer shown.
    EXPECT_EQ(static_cast<CountingBody*>(screen->bodyOf(WorkTab::storage))->last.shown, false);

    // Another governor hides the shown tab: the first visible one is shown,
    // and the hidden bodies go.
    pushTabs(20, {"tasks", "storage"});
    ASSERT_TRUE(waitUntil([&] { return screen->tabs().size() == 2; }));
    // "docs" was selected and is missing from the new list, so the selection falls to that list's
    // first entry.
    EXPECT_EQ(screen->selected(), WorkTab::tasks);
    EXPECT_FALSE(screen->isOpened(WorkTab::docs));
    EXPECT_EQ(screen->bodyOf(WorkTab::docs), nullptr);
    // Visited before and still listed, so its body stays.
    EXPECT_TRUE(screen->isOpened(WorkTab::storage));
    // A push about another space changes nothing.
    pushTabs(21, {"docs"});
    // An ignored push leaves no sign to wait for, so it gets 50 ms to arrive before the tabs are
    // checked.
    QTest::qWait(50);
    EXPECT_EQ(screen->tabs().size(), 2u);
}

TEST_F(WorkScreenTest, ARequestedPresentationKeepsTheBoardsBodyWhenItIsHidden)
{
    WorkScreenInputs in;
    // A requested document makes the screen start on the canvas tab instead of rooms.
    in.openDocId = 77;
    int opened = 0;
    in.onDocOpened = [&] { ++opened; };
    open(std::move(in));
    EXPECT_EQ(screen->selected(), WorkTab::canvas);
    // The list leaves out canvas. An ordinary tab would lose the selection and its body at this
    // point, but this one keeps both because of the requested document.
    load("member", {"docs", "tasks"});
    EXPECT_EQ(screen->selected(), WorkTab::canvas);
    ASSERT_NE(screen->bodyOf(WorkTab::canvas), nullptr);
    EXPECT_TRUE(screen->bodyOf(WorkTab::canvas)->isVisible());
    EXPECT_EQ(static_cast<CountingBody*>(screen->bodyOf(WorkTab::canvas))->last.openDocId, 77u);
    // Acts as the body reporting that it has opened the document; the call has to reach the
    // callback given to the screen.
    roads[WorkTab::canvas].onDocOpened();
    EXPECT_EQ(opened, 1);
}

// Every tab is named from the catalogue of the language in use, the storage
// tab too, and follows a switch.
TEST_F(WorkScreenTest, TheTabsAreNamedInTheLanguageInUse)
{
    // The names are UTF-8, as the Russian ones lie outside Latin-1; the language codes are plain
    // ASCII.
    const struct {
        const char* language;
        const char* storage;
        const char* tasks;
    } cases[] = {
        {"de", "Ablage", "Aufgaben"},
        {"fr", "Stockage", "Tâches"},
        {"ru", "Хранилище", "Задачи"},
        {"en", "Storage", "Tasks"},
    };
    for (const auto& c : cases) {
        setLocale(Locale::parse(QString::fromLatin1(c.language)));
        EXPECT_EQ(workTabLabel(WorkTab::storage), QString::fromUtf8(c.storage)) << c.language;
        EXPECT_EQ(workTabLabel(WorkTab::tasks), QString::fromUtf8(c.tasks)) << c.language;
    }
    // The locale is shared by the whole process, so the last one set would otherwise stay for the
    // tests that follow.
    setLocale(std::nullopt);
}

TEST_F(WorkScreenTest, TheStripIsARowWhenWideAndAMenuWhenNarrow)
{
    open();
    load("member");
    // Each tab needs 100 px at size 14, so six need 600 and 599 is too little. At one and a half
    // times the size it is 150 px each: six need 900 and do not fit 700, three need 450 and do.
    EXPECT_TRUE(workTabsFitRow(600, 14, 6));
    EXPECT_FALSE(workTabsFitRow(599, 14, 6));
    EXPECT_FALSE(workTabsFitRow(700, 14 * 1.5, 6));  // 900 needed at 150 %
    EXPECT_TRUE(workTabsFitRow(700, 14 * 1.5, 3));
    ASSERT_TRUE(screen->strip()->isRow());
    const QRect storage = screen->strip()->tabRect(WorkTab::storage);
    QTest::mouseClick(screen->strip(), Qt::LeftButton, {}, storage.center());
    EXPECT_EQ(screen->selected(), WorkTab::storage);

    // 420 px is below the 600 that six tabs need.
    screen->resize(420, 800);
    QCoreApplication::processEvents();
    EXPECT_FALSE(screen->strip()->isRow());
    QTest::mouseClick(screen->strip(), Qt::LeftButton, {}, screen->strip()->rect().center());
    // The menu is searched for from the window, not from the strip that opened it.
    PointerMenu* menu = window.findChild<PointerMenu*>();
    ASSERT_NE(menu, nullptr);
    auto* tasks = menu->findChild<PointerMenuEntry*>(QStringLiteral("workTab-tasks"));
    ASSERT_NE(tasks, nullptr);
    tasks->choose();
    EXPECT_EQ(screen->selected(), WorkTab::tasks);
}

// The open section menu follows a language switch (its texts) and a theme
// switch (the shown tab's accent) without being opened again.
TEST_F(WorkScreenTest, TheOpenSectionMenuFollowsLanguageAndTheme)
{
    const auto skinOfSpec = [](const ThemeSpec& spec) {
        return std::make_shared<const KestuSkin>(KestuSkin::fromSpec(spec, false, true));
    };
    // With no transition the new colours are in force at once, so the pictures taken below do not
    // catch a blend of two skins.
    skinNotifier().setTransitionDuration(0);
    skinNotifier().setValue(skinOfSpec(KestuSkin::sakura()));
    open();
    load("member");
    // Selected before the menu opens, so that the "docs" entry is the one drawn in the accent.
    screen->select(WorkTab::docs);
    screen->resize(420, 800);
    QCoreApplication::processEvents();
    ASSERT_FALSE(screen->strip()->isRow());
    QTest::mouseClick(screen->strip(), Qt::LeftButton, {}, screen->strip()->rect().center());
    PointerMenu* menu = window.findChild<PointerMenu*>();
    ASSERT_NE(menu, nullptr);
    auto* tasks = menu->findChild<PointerMenuEntry*>(QStringLiteral("workTab-tasks"));
    auto* docs = menu->findChild<PointerMenuEntry*>(QStringLiteral("workTab-docs"));
    ASSERT_NE(tasks, nullptr);
    ASSERT_NE(docs, nullptr);
    const QString english = appStrings().workspaceTasksTab();
    EXPECT_EQ(tasks->look().title, english);

    // The expected text is read again after the switch, in the new language. The comparison with
    // the English text rules out that both simply stayed as they were.
    setLocale(Locale{"de", {}, {}});
    EXPECT_EQ(tasks->look().title, appStrings().workspaceTasksTab());
    EXPECT_NE(tasks->look().title, english);
    setLocale(std::nullopt);
    EXPECT_EQ(tasks->look().title, english);

    // The shown tab is drawn in the accent of the skin of the moment.
    const auto accentPixels = [&](QColor accent) {
        // Draws the entry into an image so that its pixels can be compared.
        const QImage drawn = docs->grab().toImage();
        int count = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor c = drawn.pixelColor(x, y);
                // A pixel counts when its three channel differences add up to less than 12, which
                // lets in slight rounding. Differences of 3, 4 and 4 make 11 and count; 4, 4 and 4
                // make 12 and do not.
                count += std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
                                 std::abs(c.blue() - accent.blue()) < 12 ? 1 : 0;
            }
        return count;
    };
    const QColor before = skinOf(docs).accent;
    EXPECT_GT(accentPixels(before), 10);
    skinNotifier().setValue(skinOfSpec(KestuSkin::ocean()));
    const QColor after = skinOf(docs).accent;
    // If both skins had the same accent, the pixel counts below could not tell them apart.
    ASSERT_NE(before, after);
    EXPECT_GT(accentPixels(after), 10);
    // Up to two stray pixels near the old accent are tolerated.
    EXPECT_LT(accentPixels(before), 3);
    // The skin is shared too, so the test does not leave the ocean one behind.
    skinNotifier().setValue(skinOfSpec(KestuSkin::darkSpec()));
}

TEST_F(WorkScreenTest, TheWheelStepsOneTabPerEventAndSwipesStepOrLeave)
{
    open();
    load("member", {"rooms", "docs", "storage"});
    // Sends one wheel event straight to the strip. sendEvent returns after it has been handled, so
    // the selection can be checked on the next line.
    const auto wheel = [&](QPoint delta) {
        QWheelEvent event(QPointF(10, 10), screen->strip()->mapToGlobal(QPointF(10, 10)), QPoint(), delta,
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(screen->strip(), &event);
    };
    wheel({0, -120});
    EXPECT_EQ(screen->selected(), WorkTab::docs);
    // Across is -120 and down is 60. The larger one steps forward to storage; the smaller one
    // would have stepped back to rooms.
    wheel({-120, 60});  // the larger axis decides
    EXPECT_EQ(screen->selected(), WorkTab::storage);
    wheel({0, -120});  // no wrap-around
    EXPECT_EQ(screen->selected(), WorkTab::storage);
    // Half the delta of the first event still moves one whole tab: the size of the delta does not
    // set the number of steps.
    wheel({60, 60});  // equal: the horizontal axis
    EXPECT_EQ(screen->selected(), WorkTab::docs);
    wheel({0, 0});
    EXPECT_EQ(screen->selected(), WorkTab::docs);

    // With a width of 1000, a distance of 230 is enough without any speed, and a distance of 100
    // is enough at speed 500 but not at 100. 219 at 499 stays below both bounds. A step back from
    // the first tab becomes leaving.
    const struct {
        double dx;
        double velocity;
        bool first;
        WorkSwipe outcome;
    } swipes[] = {
        {100, 0, false, WorkSwipe::none},       {-100, 100, false, WorkSwipe::none},
        {100, 500, false, WorkSwipe::previous}, {-100, -500, false, WorkSwipe::next},
        {230, 0, false, WorkSwipe::previous},   {230, 0, true, WorkSwipe::leave},
        {-230, 0, true, WorkSwipe::next},       {219, 499, true, WorkSwipe::none},
    };
    for (const auto& s : swipes)
        EXPECT_EQ(workSwipeOutcome(s.dx, s.velocity, 1000, s.first), s.outcome) << s.dx << " at " << s.velocity;

    screen->endSwipe(-600, 0);  // the last tab: nothing
    screen->step(0);
    // Rooms is the first tab of this list, so a swipe to the right has no tab to go back to and
    // calls onBack.
    screen->select(WorkTab::rooms);
    screen->endSwipe(600, 0);
    EXPECT_EQ(backs, 1);
}

// Swipes over the body through the pointer's own events: a short swipe that
// ends fast changes the tab, one that is slow or rested before letting go
// does not, a long one does at any speed.
TEST_F(WorkScreenTest, ASwipeOverTheBodyStepsByTheSpeedItEndsWith)
{
    open();
    load("member", {"rooms", "docs", "storage"});
    // A height 200 px below the strip, so the gesture runs over the body.
    const int y = screen->strip()->mapTo(screen, screen->strip()->rect().bottomLeft()).y() + 200;
    // Each place is (time in ms, x); the first is the press, the last the release.
    std::uint64_t clockMs = 10'000;
    const auto swipe = [&](std::vector<std::pair<int, int>> path) {
        // Five seconds between swipes keep one gesture from being taken together with the last.
        clockMs += 5'000;
        for (std::size_t i = 0; i < path.size(); ++i) {
            const QPointF at(path[i].second, y);
            const QEvent::Type type = i == 0                 ? QEvent::MouseButtonPress
                                      : i + 1 == path.size() ? QEvent::MouseButtonRelease
                                                             : QEvent::MouseMove;
            // A move reports no button as its cause but the left one as held; a release reports
            // the left one as its cause and none as held.
            QMouseEvent event(type, at, screen->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                              type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
            // Speed is worked out from these times, so the result does not depend on how fast the
            // test itself runs.
            event.setTimestamp(clockMs + std::uint64_t(path[i].first));
            QCoreApplication::sendEvent(screen, &event);
        }
    };
    // On a screen 1280 px wide the short swipes cover 120 px, about 9 %, so only their speed can
    // change the tab. The long one covers 300 px, about 23 %, which is enough at any speed. The
    // rested one follows the fast one's path but waits 340 ms before letting go.
    const struct {
        const char* name;
        std::vector<std::pair<int, int>> path;
        WorkTab from;
        WorkTab to;
    } cases[] = {
        // 120 px in 70 ms, let go where the last move was: fast, so the tab changes.
        {"short and fast", {{0, 700}, {40, 620}, {60, 580}, {70, 580}}, WorkTab::docs, WorkTab::storage},
        {"short and fast back", {{0, 500}, {30, 560}, {60, 620}, {60, 620}}, WorkTab::docs, WorkTab::rooms},
        {"short and slow", {{0, 700}, {300, 660}, {600, 620}, {900, 580}, {1000, 580}}, WorkTab::docs, WorkTab::docs},
        {"fast, then rested", {{0, 700}, {40, 620}, {60, 580}, {400, 580}}, WorkTab::docs, WorkTab::docs},
        {"long and slow", {{0, 900}, {1000, 750}, {2000, 600}, {2100, 600}}, WorkTab::docs, WorkTab::storage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the starting tab anew, so no case depends on where the one before it ended.
        screen->select(c.from);
        swipe(c.path);
        EXPECT_EQ(screen->selected(), c.to);
    }
    // A right swipe on the first tab leaves the space.
    screen->select(WorkTab::rooms);
    swipe({{0, 300}, {30, 360}, {50, 400}, {50, 400}});
    EXPECT_EQ(backs, 1);
    // Leaving is reported through onBack alone; the selection does not move.
    EXPECT_EQ(screen->selected(), WorkTab::rooms);
}

TEST_F(WorkScreenTest, OnlyGovernorsConfigureTabsAndTheyChangeOnlyByThePush)
{
    open();
    load("member", {}, {"create_items"});
    EXPECT_FALSE(screen->mayConfigureTabs());
    // The power is enough by itself, as the role is still that of a plain member.
    load("member", {}, {"manage_space"});
    EXPECT_TRUE(screen->mayConfigureTabs());
    // No powers are given in this call, so it is the role that brings the button.
    load("redactor");
    EXPECT_TRUE(screen->tuneButton()->isVisible());

    std::vector<std::vector<std::string>> sent;
    bool refuse = false;
    // Records each list asked for and answers it. refuse is captured by reference, so setting it
    // later changes the answer to the next request.
    server.on(Envelope::kWorkspaceTabsRequest, [&](const Envelope& request) -> std::optional<Envelope> {
        sent.emplace_back(request.workspace_tabs_request().tabs().begin(), request.workspace_tabs_request().tabs().end());
        Envelope reply;
        if (refuse)
            reply.mutable_error()->set_reason("not allowed");
        else
            *reply.mutable_workspace_tabs() = request.workspace_tabs_request();
        return reply;
    });
    screen->configureTabs();
    auto* list = window.findChild<QListWidget*>(QStringLiteral("workTabsList"));
    ASSERT_NE(list, nullptr);
    // Unticking all but the last: the last one stays ticked and locked.
    for (int i = 1; i < list->count(); ++i)
        list->item(i)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(list->item(0)->flags() & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(list->item(1)->flags() & Qt::ItemIsUserCheckable);
    list->item(3)->setCheckState(Qt::Checked);  // "docs"
    // With a second tab ticked, the first is no longer the last one and can be unticked again.
    EXPECT_TRUE(list->item(0)->flags() & Qt::ItemIsUserCheckable);
    // Move "docs" to the front.
    list->insertItem(0, list->takeItem(3));
    auto* save = window.findChild<QWidget*>(QStringLiteral("save"));
    ASSERT_NE(save, nullptr);
    QTest::mouseClick(save, Qt::LeftButton, {}, save->rect().center());
    // The screen is also not busy before the request starts, so the wait asks for a recorded
    // request as well.
    ASSERT_TRUE(waitUntil([&] { return !screen->busy() && !sent.empty(); }));
    // The order of the rows is the order sent, and unticked rows are left out.
    EXPECT_EQ(sent.back(), (std::vector<std::string>{"docs", "rooms"}));
    ASSERT_TRUE(waitUntil([&] { return screen->tabs().size() == 2; }));
    EXPECT_EQ(screen->tabs().front(), WorkTab::docs);

    // A refusal keeps the tabs.
    refuse = true;
    screen->configureTabs();
    list = window.findChild<QListWidget*>(QStringLiteral("workTabsList"));
    ASSERT_NE(list, nullptr);
    list->item(1)->setCheckState(Qt::Unchecked);
    save = window.findChild<QWidget*>(QStringLiteral("save"));
    QTest::mouseClick(save, Qt::LeftButton, {}, save->rect().center());
    // Waiting for the second recorded request keeps the first one from satisfying the condition.
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 2 && !screen->busy(); }));
    EXPECT_EQ(screen->tabs().size(), 2u);
}

TEST_F(WorkScreenTest, SomeoneOutsideSeesTheWelcomePanel)
{
    open();
    // An empty role is how the server's answer marks somebody who has not joined.
    load("");
    ASSERT_NE(screen->welcome(), nullptr);
    EXPECT_TRUE(screen->welcome()->isVisible());
    EXPECT_FALSE(screen->strip()->isVisible());
    load("member");
    // Once the person is a member the panel is gone, not merely hidden, and the strip takes its
    // place.
    EXPECT_EQ(screen->welcome(), nullptr);
    EXPECT_TRUE(screen->strip()->isVisible());
}

}  // namespace
}  // namespace kestu::tests
