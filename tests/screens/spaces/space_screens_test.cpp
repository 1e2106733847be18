// The space screens in the shell: a community shows its home, a room of it
// stands beside the rooms rail under the header's room, and the rail's
// column follows its width; a workspace shows its tabs.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include "app/core/locale.h"
#include "app/screens/app_shell.h"
#include "app/screens/shell/bar_content.h"
#include "app/screens/shell/docks.h"
#include "app/screens/shell/shell_chrome.h"
#include "app/screens/spaces/community_rail.h"
#include "app/screens/spaces/community_screen.h"
#include "app/screens/spaces/here_pile.h"
#include "app/screens/spaces/space_about.h"
#include "app/screens/spaces/space_screens.h"
#include "app/screens/spaces/space_rooms.h"
#include "app/screens/work/work_screen.h"
#include "app/widgets/controls.h"
#include "app/widgets/glossy_avatar.h"
#include "tests/support/shell_fixture.h"

namespace kestu::tests {
namespace {

[[maybe_unused]] const bool registeredSpaceScreenResets =
    registerSingletonReset(ResetLayer::screens, [] { setSpaceScreens({}); });

class TitledRoom : public OpenChat {
public:
    explicit TitledRoom(ChatOpening opening)
        : OpenChat(std::move(opening))
        , _view(new QLabel(QString::fromStdString(chat().title())))
    {
    }
    ~TitledRoom() override { delete _view.data(); }
    QWidget* view() override { return _view; }

private:
    QPointer<QWidget> _view;
};

class SpaceScreensTest : public ShellFixture {
public:
    void SetUp() override
    {
        ShellFixture::SetUp();
        state.reset();
        CommunityRail::setWidthDuration(0);
        setChatScreenFactory([](ChatOpening opening) { return std::make_unique<TitledRoom>(std::move(opening)); });
        installSpaceScreens();
        shell = std::make_unique<AppShell>(true);
        shell->resize(700, 700);
        shell->show();
        settle();
    }
    void TearDown() override
    {
        shell.reset();
        setShellExtension(nullptr);
        communityRailOpen().setValue(false);
        CommunityRail::setWidthDuration(220);
        ShellFixture::TearDown();
    }
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    QWidget* shown() const { return shell->overlay(ShellPane::solo)->content(); }

    std::unique_ptr<AppShell> shell;
};

TEST_F(SpaceScreensTest, ACommunityShowsItsHomeAndARoomStandsBesideTheRail)
{
    const Chat space = makeChat(10, "community", "Club");
    addRow(space, "author");
    addRow(makeChat(11, "group", "plans", 10));
    shell->state().openChat(space, {anna, boris}, {}, QStringLiteral("author"));
    settle();
    ASSERT_NE(qobject_cast<CommunityScreen*>(shown()), nullptr);

    run(shell->state().openRoom(makeChat(11, "group", "plans", 10), 0));
    settle();
    auto* frame = qobject_cast<RoomFrame*>(shown());
    ASSERT_NE(frame, nullptr);
    auto* column = qobject_cast<CommunityRailColumn*>(frame->rail());
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->rail()->y(), SpaceClearance::clearance()) << "the rail starts below the header's room";
    EXPECT_GT(SpaceClearance::clearance(), 8);
    EXPECT_EQ(column->width(), 72);
    EXPECT_EQ(frame->room()->x(), 72);

    communityRailOpen().setValue(true);
    settle();
    EXPECT_EQ(column->width(), 240);
    EXPECT_EQ(frame->room()->x(), 240);
}

TEST_F(SpaceScreensTest, AWorkspaceShowsItsTabsWithTheRoomsList)
{
    const Chat work = makeChat(20, "work", "Office");
    addRow(work, "author");
    shell->state().openChat(work, {anna}, {}, QStringLiteral("author"));
    settle();
    EXPECT_EQ(qobject_cast<CommunityScreen*>(shown()), nullptr);
    auto* screen = qobject_cast<WorkScreen*>(shown());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->selected(), WorkTab::rooms);
    EXPECT_EQ(screen->tabs().size(), 6u);
    // The rooms tab is the space's own rooms list, which loads the space.
    EXPECT_NE(qobject_cast<SpaceRooms*>(screen->bodyOf(WorkTab::rooms)), nullptr);
    // One registration serves both kinds: a community still gets its home.
    const Chat club = makeChat(30, "community", "Club");
    addRow(club, "author");
    shell->state().openChat(club, {anna}, {}, QStringLiteral("author"));
    settle();
    EXPECT_NE(qobject_cast<CommunityScreen*>(shown()), nullptr);
}

TEST_F(SpaceScreensTest, TheTopBarOfARoomShowsWhoIsHereAndItsTapOpensTheList)
{
    // A shell with its bars.
    shell.reset();
    installShellChrome();
    shell = std::make_unique<AppShell>(true);
    shell->resize(700, 700);
    shell->show();
    settle();
    const Chat space = makeChat(30, "community", "Club");
    addRow(space, "author");
    addRow(makeChat(31, "group", "plans", 30));
    addRow(makeChat(40, "group", "Hikers"));
    // The chat's title row in whichever pane the chat stands at this width.
    const auto titleRow = [&]() -> ChatTitleRow* {
        for (ChatTitleRow* row : shell->findChildren<ChatTitleRow*>())
            if (row->isVisible())
                return row;
        return nullptr;
    };

    // A group that is no room of a space has no pile.
    shell->state().openChat(makeChat(40, "group", "Hikers"), {anna, boris});
    settle();
    ASSERT_NE(titleRow(), nullptr);
    EXPECT_EQ(titleRow()->herePile(), nullptr);

    // A room of a space: the pile of its members, nobody online yet. The
    // space was never loaded: the list comes from the room's members alone.
    shell->state().openChat(space, {anna, boris}, {}, QStringLiteral("author"));
    settle();
    run(shell->state().openRoom(makeChat(31, "group", "plans", 30), 0));
    settle();
    ASSERT_NE(titleRow(), nullptr);
    auto* pile = qobject_cast<HerePile*>(titleRow()->herePile());
    ASSERT_NE(pile, nullptr);
    EXPECT_TRUE(pile->isVisible());
    EXPECT_EQ(pile->label(), QStringLiteral("1 here"));  // the viewer, before any presence
    EXPECT_EQ(pile->shown().size(), 1u);

    // A tap opens the who-is-here list: a panel from 900 px, a sheet below.
    for (const auto& [width, wide] : {std::pair{899, false}, std::pair{900, true}}) {
        SCOPED_TRACE(width);
        shell->resize(width, 700);
        settle();
        ASSERT_NE(titleRow(), nullptr);
        pile = qobject_cast<HerePile*>(titleRow()->herePile());
        ASSERT_NE(pile, nullptr);
        QTest::mouseClick(pile, Qt::LeftButton, {}, pile->rect().center());
        settle();
        auto* sheet = shell->window()->findChild<QWidget*>(QStringLiteral("here sheet"));
        ASSERT_NE(sheet, nullptr);
        auto* list = sheet->findChild<HereList*>();
        ASSERT_NE(list, nullptr);
        std::size_t listed = 0;
        for (const HereList::Group& group : list->groups())
            listed += group.members.size();
        EXPECT_EQ(listed, 2u);
        QWidget* card = list->parentWidget();
        ASSERT_NE(card, nullptr);
        const QRect place(card->mapTo(shell->window(), QPoint(0, 0)), card->size());
        if (wide) {
            EXPECT_EQ(card->width(), 320);
            EXPECT_EQ(place.right() + 1, shell->window()->width() - 16);
        } else {
            EXPECT_EQ(card->width(), shell->window()->width());
            EXPECT_EQ(place.bottom() + 1, shell->window()->height());
        }
        // The tap went to the pile, not to the title area's space overview.
        EXPECT_EQ(shell->state().chat()->chat().id(), 31u);
        QTest::keyClick(sheet, Qt::Key_Escape);
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(shell->window()->findChild<QWidget*>(QStringLiteral("here sheet")), nullptr);
    }
}

class StillDocks : public DockSource {
public:
    DockSnapshot now;
    DockSnapshot snapshot() const override { return now; }
    void restoreCall() override {}
    void minimiseCall() override {}
    void hangUp() override {}
    void backToVoiceRoom() override {}
    void leaveVoiceRoom() override {}
    void takeOver() override {}
    void togglePlay() override {}
    void cycleSpeed() override {}
    void stopAudio() override {}
};

// The dock beside a room's title has a place of its own in the title row:
// it covers neither who is here nor the bar's buttons, whatever the width.
TEST_F(SpaceScreensTest, TheDockBesideARoomsTitleLeavesWhoIsHereInSight)
{
    StillDocks docks;
    setDockSource(&docks);
    shell.reset();
    installShellChrome();
    shell = std::make_unique<AppShell>(true);
    shell->resize(1000, 700);
    shell->show();
    settle();
    const Chat space = makeChat(30, "community", "Club");
    addRow(space, "author");
    addRow(makeChat(31, "group", "plans", 30));
    shell->state().openChat(space, {anna, boris}, {}, QStringLiteral("author"));
    settle();
    run(shell->state().openRoom(makeChat(31, "group", "plans", 30), 0));
    settle();
    const auto inShell = [this](const QWidget* w) { return QRect(w->mapTo(shell.get(), QPoint(0, 0)), w->size()); };

    struct Case {
        const char* what;
        int width;
        bool call;
        bool rightToLeft;
    };
    for (const Case& c : {Case{"a call, 1000 wide", 1000, true, false}, Case{"audio, 1000 wide", 1000, false, false},
                          Case{"a call, 1400 wide", 1400, true, false}, Case{"audio, 1400 wide", 1400, false, false},
                          Case{"a call, right to left", 1000, true, true}}) {
        SCOPED_TRACE(c.what);
        docks.now = DockSnapshot();
        if (c.call) {
            docks.now.call = CallPhase::connected;
            docks.now.callMinimised = true;
        } else {
            docks.now.audioTitle = QStringLiteral("A song");
        }
        shell->setLayoutDirection(c.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        shell->resize(c.width, 700);
        Q_EMIT docks.changed();
        settle();
        ChatTitleRow* row = nullptr;
        for (ChatTitleRow* each : shell->findChildren<ChatTitleRow*>())
            if (each->isVisible())
                row = each;
        ASSERT_NE(row, nullptr);
        ASSERT_NE(row->herePile(), nullptr);
        ASSERT_TRUE(row->herePile()->isVisible());
        const ShellChrome& chrome = *ShellChrome::of(*shell);
        ASSERT_FALSE(chrome.dockPlan().docks.empty());
        ASSERT_EQ(chrome.dockPlan().docks.front().form, DockForm::besideTitle);
        const QList<QWidget*> shown = chrome.dockWidgets();
        ASSERT_FALSE(shown.empty());
        const QRect dock = inShell(shown.front());
        EXPECT_FALSE(dock.intersects(inShell(row->herePile())))
            << "dock " << dock.x() << "+" << dock.width() << ", here " << inShell(row->herePile()).x() << "+"
            << row->herePile()->width();
        EXPECT_FALSE(dock.intersects(inShell(row->searchButton())));
        EXPECT_FALSE(dock.intersects(inShell(row->menuButton())));
        EXPECT_TRUE(inShell(row->titleArea()).contains(dock)) << "the dock stands in the title row";
    }
    shell->setLayoutDirection(Qt::LeftToRight);
    // Without a dock the row takes its room back.
    docks.now = DockSnapshot();
    Q_EMIT docks.changed();
    settle();
    EXPECT_TRUE(ShellChrome::of(*shell)->dockWidgets().empty());
    for (ChatTitleRow* each : shell->findChildren<ChatTitleRow*>())
        if (each->isVisible())
            EXPECT_EQ(each->dockSlot()->width(), 0);
    setDockSource(nullptr);
}

// Worded anew in a new language, the pile makes its avatars again: the old
// ones leave the picture at once, not when they are deleted, so no avatar
// (nor its shadow) is drawn twice meanwhile.
TEST_F(SpaceScreensTest, ThePileShowsEachAvatarOnceWhileItIsMadeAgain)
{
    QWidget window;
    auto* pile = new HerePile({makeUser(41, "anna", "Anna Meyer"), makeUser(42, "boris", "Boris Olsen")}, {}, &window);
    window.resize(300, 60);
    window.show();
    settle();
    const auto shownAvatars = [pile] {
        int count = 0;
        for (GlossyAvatar* avatar : pile->findChildren<GlossyAvatar*>())
            count += avatar->isVisible() ? 1 : 0;
        return count;
    };
    ASSERT_EQ(shownAvatars(), 2);
    setLocale(Locale::parse(QStringLiteral("de")));
    EXPECT_EQ(pile->findChildren<GlossyAvatar*>().size(), 4u) << "the old ones are not deleted yet";
    EXPECT_EQ(shownAvatars(), 2);
    setLocale(std::nullopt);
    EXPECT_EQ(shownAvatars(), 2);
}

// Right to left the avatars lead from the right and the count trails on
// the left, and a direction switch while it is shown moves them over.
TEST_F(SpaceScreensTest, RightToLeftThePilesAvatarsLeadFromTheRight)
{
    QWidget window;
    auto* pile = new HerePile({makeUser(41, "anna", "Anna Meyer"), makeUser(42, "boris", "Boris Olsen")}, {}, &window);
    window.resize(300, 60);
    window.show();
    settle();
    const auto firstAvatarX = [pile] {
        for (GlossyAvatar* avatar : pile->findChildren<GlossyAvatar*>())
            if (avatar->isVisible() && avatar->name() == QStringLiteral("Anna Meyer"))
                return avatar->x();
        return -1;
    };
    const auto labelOf = [pile] {
        for (QWidget* child : pile->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!qobject_cast<GlossyAvatar*>(child))
                return child->geometry();
        return QRect();
    };
    const int leftToRight = firstAvatarX();
    const QRect labelLeftToRight = labelOf();
    ASSERT_GE(leftToRight, 0);
    EXPECT_LT(leftToRight, labelLeftToRight.left()) << "the first avatar leads the count";
    window.setLayoutDirection(Qt::RightToLeft);
    settle();
    const int rightToLeft = firstAvatarX();
    const QRect labelRightToLeft = labelOf();
    EXPECT_EQ(rightToLeft, pile->width() - leftToRight - 24) << "mirrored within the pill";
    EXPECT_EQ(labelRightToLeft.left(), pile->width() - labelLeftToRight.right() - 1);
    EXPECT_GT(rightToLeft, labelRightToLeft.right());
    window.setLayoutDirection(Qt::LeftToRight);
    settle();
    EXPECT_EQ(firstAvatarX(), leftToRight);
}

}  // namespace
}  // namespace kestu::tests
