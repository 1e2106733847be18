// The space screens in the shell: a community shows its home, a room of it
// stands beside the rooms rail under the header's room, and the rail's
// column follows its width; a workspace has no home here.
#include <gtest/gtest.h>

#include <QtWidgets/QLabel>

#include "app/screens/app_shell.h"
#include "app/screens/spaces/community_rail.h"
#include "app/screens/spaces/community_screen.h"
#include "app/screens/spaces/space_about.h"
#include "app/screens/spaces/space_screens.h"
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

TEST_F(SpaceScreensTest, AWorkspaceHasNoHomeHere)
{
    const Chat work = makeChat(20, "work", "Office");
    addRow(work, "author");
    shell->state().openChat(work, {anna}, {}, QStringLiteral("author"));
    settle();
    EXPECT_EQ(qobject_cast<CommunityScreen*>(shown()), nullptr);
    ASSERT_NE(shown(), nullptr);
    EXPECT_FALSE(shown()->findChild<SpaceHome*>());
}

}  // namespace
}  // namespace kestu::tests
