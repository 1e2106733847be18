/*
 * Drives the app's boot code inside a test process: the ordered startup steps, the widget that
 * swaps a splash for a shell, and the reporter that passes window state on to the connection. The
 * fixture replaces showing the root widget and quitting with hooks that store the widget and the
 * exit code, and the shell becomes a label that records whether it was built signed in. A scripted
 * server decides when, and whether, a request is answered. The instance claim, the shell factory,
 * the updater and the link routes belong to the whole process, so they are put back in TearDown or
 * at the end of the test that changed them.
 */
#include <gtest/gtest.h>

#include <QtGui/QPixmapCache>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include "app/boot/main.h"
#include "app/boot/root_views.h"
#include "app/core/locale.h"
#include "app/core/single_instance.h"
#include "app/desktop/desktop_update.h"
#include "app/l10n/app_localizations.h"
#include "app/spaces/markdown_lite_view.h"
#include "app/widgets/scroll_behavior.h"
#include "app/widgets/toast.h"
#include "tests/support/session_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_url_launcher.h"

namespace kestu {
namespace {

using tests::await;
using tests::waitUntil;

class StartupTest : public tests::SessionFixture {
protected:
    void SetUp() override
    {
        tests::SessionFixture::SetUp();
        // The factory captures this but is stored outside the fixture, so TearDown has to clear it
        // before the fixture is destroyed.
        setShellFactory([this](bool signedIn) {
            shells << signedIn;
            return new QLabel(signedIn ? QStringLiteral("home") : QStringLiteral("sign in"));
        });
        // The hook takes ownership: reset stores the new root and deletes the one held before.
        hooks.showRoot = [this](QWidget* root) { shown.reset(root); };
        hooks.quit = [this](int code) { quitCode = code; };
    }

    void TearDown() override
    {
        shown.reset();
        // The claim is process-wide, so it is given up here for the next test to start unclaimed.
        singleInstance().release();
        setShellFactory(nullptr);
        // The updater's timer runs on this test's clock: it goes first.
        setDesktopUpdate(nullptr);
        tests::SessionFixture::TearDown();
    }

    HostHooks hooks;
    std::unique_ptr<QWidget> shown;
    // Empty until the quit hook runs, so comparing it with 0 also proves that quitting was asked
    // for.
    std::optional<int> quitCode;
    // One entry for each shell built, in order; true means it was built for a signed-in session.
    QList<bool> shells;
};

TEST_F(StartupTest, EveryStepThatFailsIsLoggedAndTheWindowStillComesUp)
{
    const QStringList names = [&] {
        QStringList out;
        for (const auto& step : Startup(hooks).steps())
            out << step.name;
        return out;
    }();
    ASSERT_TRUE(names.contains(QStringLiteral("root view")));
    EXPECT_LT(names.indexOf(QStringLiteral("single instance")), names.indexOf(QStringLiteral("root view")));
    EXPECT_LT(names.indexOf(QStringLiteral("log")), names.indexOf(QStringLiteral("single instance")));
    // indexOf gives -1 for a missing name, and -1 is below every real position, so the step must
    // be known to exist before its order means anything.
    ASSERT_TRUE(names.contains(QStringLiteral("carts")));
    EXPECT_LT(names.indexOf(QStringLiteral("carts")), names.indexOf(QStringLiteral("settings")));

    // One whole startup runs for each step name except the root view, with just that step forced
    // to fail.
    for (const QString& broken : names) {
        if (broken == QLatin1String("root view"))
            continue;  // the window itself
        tests::LogCapture log;
        // Drops the window of the previous round, which would otherwise satisfy the check for a
        // window in this one.
        shown.reset();
        Startup startup(hooks);
        QStringList ran;
        auto steps = startup.steps();
        for (auto& step : steps) {
            // The original function is copied out before step.run is overwritten; the wrapper
            // needs it to do the real work.
            auto run = step.run;
            const QString name = step.name;
            step.run = [&ran, run, name, broken]() -> QCoro::Task<void> {
                // The name is noted before the throw, so the failing step is in the list too and
                // the list can be compared with all names.
                ran << name;
                if (name == broken)
                    throw std::runtime_error("forced failure");
                auto running = run();
                co_await running;
            };
        }
        await(startup.run(std::move(steps)));
        // Equality covers both halves of the rule: the steps after the broken one still ran, and
        // in the same order.
        EXPECT_EQ(ran, names) << broken.toStdString();
        EXPECT_EQ(startup.failures(), QStringList{broken});
        EXPECT_TRUE(log.contains(QStringLiteral("startup: ") + broken + QStringLiteral(" failed: forced failure")))
            << broken.toStdString();
        ASSERT_TRUE(shown) << broken.toStdString();
        EXPECT_TRUE(startup.goesOn());
        // Each round makes its own claim, so this one is released before the next Startup runs.
        singleInstance().release();
    }
}

TEST_F(StartupTest, ASecondCopyAsksTheFirstToShowAndEndsWithoutAWindow)
{
    tests::LogCapture log;
    // This object plays the copy that is already running; its callback counts the requests to show
    // itself.
    SingleInstance running(folder.path());
    int shows = 0;
    ASSERT_TRUE(await(running.claim([&] { ++shows; })));

    Startup startup(hooks);
    await(startup.run(startup.steps()));
    EXPECT_FALSE(startup.goesOn());
    EXPECT_EQ(quitCode, 0);
    EXPECT_FALSE(shown);
    // The request reaches the first copy through the event loop, so it is waited for instead of
    // read at once.
    EXPECT_TRUE(waitUntil([&] { return shows == 1; }));
    EXPECT_EQ(log.count(QStringLiteral("asked it to show, leaving")), 1);
    EXPECT_FALSE(log.contains(QStringLiteral("startup: main ready +")));
}

TEST_F(StartupTest, TheSequenceSetsTheProgramWideBehaviours)
{
    // A value other than the expected 65536, so that the later check can pass only if the sequence
    // set the limit.
    QPixmapCache::setCacheLimit(1024);
    // A copy taken before the sequence runs, since the routes are shared by the process; it is
    // written back at the end.
    const MarkdownLinkRoutes saved = markdownLinkRoutes();
    Startup startup(hooks);
    await(startup.run(startup.steps()));
    ASSERT_TRUE(shown);
    EXPECT_TRUE(startup.failures().isEmpty()) << startup.failures().join(u',').toStdString();
    EXPECT_EQ(QPixmapCache::cacheLimit(), 64 * 1024) << "kilobytes of decoded pictures";
    EXPECT_TRUE(qobject_cast<KestuScrollBehavior*>(QApplication::style())) << "every scroll view scrolls our way";

    // The root view carries the window's snack bars: a link in a text that
    // the system cannot open says so there.
    ToastHost* host = appMessenger();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->parentWidget(), shown.get());
    // With false the recorder reports that the link was not opened, which is the case that has to
    // bring up the toast.
    const auto launches = tests::recordLaunches(false);
    openMarkdownLink(shown.get(), QStringLiteral("https://example.org/a"));
    EXPECT_EQ(launches->opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/a"))});
    ASSERT_TRUE(host->isShowing());
    EXPECT_EQ(host->currentText(), appStrings().linkCouldNotOpen());
    markdownLinkRoutes() = saved;
}

TEST_F(StartupTest, TheSplashShowsUntilTheStoredSessionIsResumed)
{
    // A token without a cached user: the answer must come from the server.
    std::optional<Envelope> held;
    // Returning nothing leaves the request unanswered, and the copy in held lets the test reply to
    // it when it chooses.
    server.on(Envelope::kResumeRequest, [&](const Envelope& request) -> std::optional<Envelope> {
        held = request;
        return std::nullopt;
    });
    storeOpen(QStringLiteral("tok-1"), std::nullopt);

    Bootstrap bootstrap;
    EXPECT_TRUE(bootstrap.showsSplash());
    clock.advance(0);
    ASSERT_TRUE(waitUntil([&] { return held.has_value(); }));
    EXPECT_TRUE(bootstrap.showsSplash());
    EXPECT_TRUE(shells.isEmpty());

    Envelope reply;
    *reply.mutable_resume_response()->mutable_user() = anna;
    server.reply(*held, reply);
    ASSERT_TRUE(waitUntil([&] { return !shells.isEmpty(); }));
    // Exactly one shell, and a signed-in one: no sign-in screen was built while the answer was
    // pending.
    EXPECT_EQ(shells, QList<bool>{true});
    EXPECT_FALSE(bootstrap.showsSplash());
    EXPECT_EQ(qobject_cast<QLabel*>(bootstrap.current())->text(), QStringLiteral("home"));
}

TEST_F(StartupTest, AnAccountChangeBuildsAFreshShell)
{
    int resets = 0;
    addAccountStoreReset([&] { ++resets; });
    signIn({Account{anna, QStringLiteral("tok-a")}});
    Bootstrap bootstrap;
    ASSERT_TRUE(waitUntil([&] { return shells.size() == 1; }));
    // A QPointer turns null when its widget is destroyed, so the last check proves that the old
    // shell was deleted and not just hidden.
    QPointer<QWidget> first = bootstrap.current();

    // The signed-in socket is healthy, so signing out asks the server first.
    server.on(Envelope::kLogoutRequest, [](const Envelope&) {
        Envelope reply;
        reply.mutable_logout_response();
        return std::optional<Envelope>(reply);
    });
    await(session().logout());
    ASSERT_TRUE(waitUntil([&] { return shells.size() == 2; }));
    EXPECT_EQ(shells.back(), false);
    EXPECT_GE(resets, 1);
    EXPECT_GE(bootstrap.reopenCount(), 1);
    EXPECT_TRUE(waitUntil([&] { return first.isNull(); }));
}

TEST_F(StartupTest, TheLifecycleReachesTheConnectionOnlyWhileSignedIn)
{
    PresenceReporter reporter;
    // Inactive already counts as not in front. Signed out, the flag follows the state but no
    // presence update is sent.
    reporter.onStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(session().api().foreground());
    reporter.onStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(session().api().foreground());
    EXPECT_TRUE(server.received(Envelope::kPresenceUpdate).empty());

    signIn({Account{anna, QStringLiteral("tok-a")}});
    // The new connection announces its state once; let that arrive before counting.
    ASSERT_TRUE(server.waitForRequest(Envelope::kPresenceUpdate));
    server.on(Envelope::kPing, [](const Envelope&) {
        Envelope pong;
        pong.mutable_pong();
        return std::optional<Envelope>(pong);
    });
    // Drops the announcement of the new connection. The final count of two is then Hidden, which
    // sends false, and Active, which sends true; the Inactive between them adds nothing.
    server.clearReceived();
    reporter.onStateChanged(Qt::ApplicationHidden);
    auto away = server.waitForRequest(Envelope::kPresenceUpdate);
    ASSERT_TRUE(away);
    EXPECT_FALSE(away->presence_update().foreground());
    reporter.onStateChanged(Qt::ApplicationInactive);  // still not in front: nothing new
    reporter.onStateChanged(Qt::ApplicationActive);
    auto back = server.waitForRequest(Envelope::kPresenceUpdate);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->presence_update().foreground());
    EXPECT_TRUE(server.waitForRequest(Envelope::kPing)) << "the return checks that the socket lives";
    EXPECT_EQ(server.received(Envelope::kPresenceUpdate).size(), 2u);
}

}  // namespace
}  // namespace kestu
