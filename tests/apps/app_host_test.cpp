// The contract between the shell and an open mini-app: what an opening
// resets, an app that turns swipe back off after its first frame, a back
// handler that keeps the app open, and the exit arrow with and without an
// app open.
#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtTest/QTest>

#include "app/apps/app_host.h"
#include "app/apps/app_registry.h"
#include "app/core/locale.h"
#include "app/screens/app_shell.h"
#include "tests/support/shell_fixture.h"

namespace kestu {
namespace {

using tests::waitUntil;

class AppHostTest : public tests::ShellFixture {
public:
    void SetUp() override
    {
        tests::ShellFixture::SetUp();
        state.reset();
        shell = std::make_unique<AppShell>(true);
        shell->resize(700, 700);
        shell->show();
        settle();
    }
    void TearDown() override
    {
        // The shell goes first, since destroying an app's screen may still write to the shared
        // values that are reset below.
        shell.reset();
        registerAppBuilder(QStringLiteral("tetris"), {});
        registerAppBuilder(QStringLiteral("notes"), {});
        appSwipeBackEnabled().setValue(true);
        appBackHandler().setValue(nullptr);
        tests::ShellFixture::TearDown();
    }

    ShellState& st() { return shell->state(); }
    static void settle()
    {
        // Handling one event can post another, so a single pass might stop too early.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    void launch(const char* id, QVariant arg = {})
    {
        // The id must be known to the registry, because the lookup is dereferenced unchecked; a
        // builder for it is not required.
        st().launchApp(runningAppOf(*appById(QString::fromLatin1(id))), std::move(arg));
        settle();
    }

    std::unique_ptr<AppShell> shell;
};

TEST_F(AppHostTest, AnOpeningResetsBothValuesAndAGameTurnsSwipeBackOffAfterItsFirstFrame)
{
    QVariant given;
    registerAppBuilder(QStringLiteral("tetris"), [&given](QWidget*, const QVariant& arg) -> QWidget* {
        given = arg;
        auto* screen = new QWidget;
        // After the first frame, so that it comes after the shell's own setting.
        QTimer::singleShot(0, screen, [] { appSwipeBackEnabled().setValue(false); });
        QObject::connect(screen, &QObject::destroyed, [] { appSwipeBackEnabled().setValue(true); });
        return screen;
    });
    // Both values start out opposite to what an opening sets, so a reset that did not happen would
    // show.
    appSwipeBackEnabled().setValue(false);
    appBackHandler().setValue([] { return true; });
    int handlerChanges = 0;
    QObject::connect(&appBackHandler(), &ChangeNotifier::changed, [&] { ++handlerChanges; });

    launch("tetris", QStringLiteral("level 3"));
    EXPECT_EQ(st().mode(), ShellMode::app);
    EXPECT_FALSE(appBackHandler());
    EXPECT_GE(handlerChanges, 1);
    ASSERT_NE(shell->appView(), nullptr);
    EXPECT_EQ(given.toString(), QStringLiteral("level 3"));
    ASSERT_TRUE(waitUntil([] { return !appSwipeBackEnabled().value(); }));

    // Leaving by the arrow's request: the game's screen goes and gives the
    // gesture back.
    requestExitApp();
    ASSERT_TRUE(waitUntil([&] { return st().mode() != ShellMode::app; }));
    // Processing events outside a running event loop does not carry out deferred deletions, so
    // they are sent by hand; the screen's destroyed signal is what enables the gesture again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(appSwipeBackEnabled().value());
}

TEST_F(AppHostTest, AConsumingBackHandlerKeepsTheAppOpenUntilItLetsGo)
{
    bool innerOpen = true;
    // std::exchange returns the old value and stores false: the first call returns true and
    // consumes the exit, the second returns false and lets the app close.
    registerAppBuilder(QStringLiteral("notes"), [&innerOpen](QWidget*, const QVariant&) -> QWidget* {
        appBackHandler().setValue([&innerOpen] { return std::exchange(innerOpen, false); });
        return new QWidget;
    });
    launch("notes");
    ASSERT_NE(shell->appView(), nullptr);
    // An opening clears the handler, so this one survives only if the clearing comes before the
    // builder runs.
    ASSERT_TRUE(appBackHandler());
    st().exitApp();
    EXPECT_EQ(st().mode(), ShellMode::app) << "the handler closed the open note";
    EXPECT_FALSE(innerOpen);
    st().exitApp();
    EXPECT_EQ(st().mode(), ShellMode::home);
    EXPECT_FALSE(appBackHandler());
    EXPECT_FALSE(st().app());
}

TEST_F(AppHostTest, TheExitArrowLeavesAnOpenAppAndDoesNothingWithoutOne)
{
    AppExitArrow arrow;
    arrow.show();
    EXPECT_EQ(arrow.size(), QSize(40, 40));
    EXPECT_EQ(arrow.toolTip(), QStringLiteral("Back"));

    // Search is not the home mode, so it shows both that the ignored click changed nothing and, at
    // the end, that leaving returns to the mode before the app.
    st().openSearch();
    settle();
    QTest::mouseClick(&arrow, Qt::LeftButton);
    settle();
    EXPECT_EQ(st().mode(), ShellMode::search) << "no app open: ignored";

    launch("racer");
    ASSERT_EQ(st().mode(), ShellMode::app);
    EXPECT_NE(shell->appView(), nullptr) << "an app nobody registered opens an empty area";
    QTest::mouseClick(&arrow, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return st().mode() == ShellMode::search; }));
}

}  // namespace
}  // namespace kestu
