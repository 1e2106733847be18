/*
 * Checks the diagnostics, testers and onboarding pages on fixtures derived from SessionFixture,
 * which lends them the scripted server, the clock and the test account. In the diagnostics tests a
 * key press or a direct call makes the screen fetch a report from the replaced report source, post
 * it to the scripted /diagnostics/logs handler and turn the answer into a report number or a
 * notice. The testers and onboarding tests work the widgets and then read back the shared settings
 * and theme. Report source, hook, settings and theme outlive a single test, so the fixtures reset
 * the ones they touch in TearDown, before the base fixture goes down.
 */
#include <gtest/gtest.h>

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QSlider>
#include <QtWidgets/QVBoxLayout>

#include "app/core/locale.h"
#include "app/core/settings.h"
#include "app/playback/playback_session.h"
#include "app/screens/settings/diagnostics_screen.h"
#include "app/screens/settings/onboarding.h"
#include "app/screens/settings/testers_screen.h"
#include "app/themes/active_theme.h"
#include "app/widgets/pressable.h"
#include "app/widgets/toast.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

// Status and body must both fit: 200 with "17" gives no number, and neither does 201 with "0". A
// trailing newline is tolerated, but "1.5" must not be cut down to 1.
TEST(DiagnosticReport, OnlyA201WithAPositiveNumberCounts)
{
    struct Case {
        int status;
        const char* body;
        std::optional<std::int64_t> number;
    };
    const Case cases[] = {
        {201, "17", 17}, {201, "17\n", 17}, {200, "17", std::nullopt}, {201, "0", std::nullopt},
        {201, "-4", std::nullopt}, {201, "seventeen", std::nullopt}, {201, "", std::nullopt},
        {201, "1.5", std::nullopt}, {500, "3", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(diagnosticReportNumber(c.status, QByteArray(c.body)), c.number) << c.status << " " << c.body;
}

// Shows a DiagnosticsScreen in a real window for an account signed in as anna. The tests steer it
// through the scripted upload answer and the gate that can hold up the report.
class DiagnosticsTest : public tests::SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        Pressable::setAnimationDuration(0);
        signIn({{anna, QStringLiteral("tok-anna")}});
        window.resize(420, 900);
        // The window owns this layout as its parent. showScreen() reaches it through
        // window.layout(), so it must exist before the first screen is made.
        new QVBoxLayout(&window);
        installAppMessenger(&window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Stands in for building the report: it notes the token it was called with and, while
        // reportGate is set, waits before it returns the text. The lambda captures the fixture, so
        // TearDown has to remove it before the fixture is destroyed.
        DiagnosticsScreen::setReportSource([this](QString token) -> QCoro::Task<QByteArray> {
            reportTokens.append(token);
            if (reportGate) {
                auto waiting = gateOpen();
                co_await waiting;
            }
            co_return QByteArray("version v0.0.2.9_26\n[redacted]\n");
        });
    }

    void TearDown() override
    {
        DiagnosticsScreen::setReportSource(nullptr);
        SessionFixture::TearDown();
    }

    // Looks at the gate again after each sleep of 10, so clearing reportGate is noticed only when
    // the current sleep ends. The test that clears it therefore moves the clock by 20, more than
    // one step.
    QCoro::Task<bool> gateOpen()
    {
        while (reportGate)
            co_await sleepFor(10);
        co_return true;
    }

    // Adding the screen to the layout makes the window its parent and owner. Tests that open
    // several screens in a row delete each one themselves, so that the next case starts with a
    // single screen.
    DiagnosticsScreen* showScreen()
    {
        auto* screen = new DiagnosticsScreen;
        window.layout()->addWidget(screen);
        return screen;
    }

    // Scripts the answer to the upload. The handler keeps copies of the arguments and so may run
    // long after this call; with hold set, the answer is kept back until the test calls
    // releaseHttp().
    void answer(int status, const QByteArray& body, bool hold = false)
    {
        server.onHttp("POST", "/diagnostics/logs", [=](const tests::HttpRequest&) {
            tests::HttpResponse response;
            response.status = status;
            response.body = body;
            response.hold = hold;
            return response;
        });
    }

    QWidget window;
    // Gets one entry for each report asked for, so its size tells a test that building has begun.
    QStringList reportTokens;
    bool reportGate = false;
};

// The first checks read the text while the screen may still be loading, so the section order and
// the fixed lines have to be there from the start. The push state is checked only once loading is
// over.
TEST_F(DiagnosticsTest, TheSectionsAreFixedEnglishAndNameThisPlatform)
{
    DiagnosticsScreen* screen = showScreen();
    const QString text = screen->asText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("BUILD\n  version: v0.0.2.9_26\n  platform: linux\n  os version: ")));
    EXPECT_TRUE(text.contains(QStringLiteral("\n\nCONNECTION\n  socket: connected\n  signed in: @anna\n\nPUSH\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("GOOGLE SIGN-IN\n  last attempt: not attempted")));
    ASSERT_TRUE(tests::waitUntil([&] { return !screen->loading(); }));
    EXPECT_TRUE(screen->asText().contains(QStringLiteral("PUSH\n  state: no push on this platform")));
    // The copy is compared with the text as it stands after loading, not with the earlier snapshot
    // in text.
    screen->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), screen->asText());
}

TEST_F(DiagnosticsTest, TheVideoSectionNamesThePlayerAndWhatStartUpAsked)
{
    // Comes before the screen is made, because the expected last line is the one that holds right
    // after a reset.
    resetVideoEngineNote();
    EXPECT_TRUE(showScreen()->asText().endsWith(
        QStringLiteral("VIDEO\n  engine: MpvPlayer\n  asked at startup: asked for libmpv")));
}

TEST_F(DiagnosticsTest, TheUploadBlockIsForStaffOnly)
{
    for (const char* role : {"", "tester", "admin"}) {
        SCOPED_TRACE(role);
        // The role is set before the screen is built and every role gets a new screen, so this
        // covers what construction decides, not a role that changes under an open page.
        session().staffRole.setValue(QString::fromLatin1(role));
        DiagnosticsScreen* screen = showScreen();
        // Compares the first character: the empty role ends at once and expects no button,
        // "tester" and "admin" expect one.
        EXPECT_EQ(screen->sendButton() != nullptr, *role != '\0');
        delete screen;
    }
}

// Each case ends in one of two states: a number with a copy button and no notice, or no number, no
// copy button and the failure notice.
TEST_F(DiagnosticsTest, UploadOutcomes)
{
    session().staffRole.setValue(QStringLiteral("tester"));
    struct Case {
        int status;
        QByteArray body;
        std::optional<std::int64_t> number;
    };
    const Case cases[] = {{201, "42", 42}, {200, "42", std::nullopt}, {201, "0", std::nullopt},
                          {201, "-1", std::nullopt}, {201, "nope", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        // A notice left by the previous case would make isShowing() true for the next one without
        // that case having failed.
        appMessenger()->hideCurrentSnackBar();
        answer(c.status, c.body);
        DiagnosticsScreen* screen = showScreen();
        QTest::keyClick(screen->sendButton(), Qt::Key_Return);
        ASSERT_TRUE(tests::waitUntil([&] { return !screen->sending(); }));
        EXPECT_EQ(screen->reportNumber(), c.number);
        EXPECT_EQ(screen->copyReportButton() != nullptr, c.number.has_value());
        EXPECT_EQ(appMessenger()->isShowing(), !c.number.has_value());
        if (!c.number) {
            EXPECT_EQ(appMessenger()->currentText(), appStrings().diagSendFailed());
        }
        delete screen;
    }
    const auto posts = server.httpRequests("/diagnostics/logs");
    // As many posts as cases means that each key press sent exactly one request. The first post
    // then shows that the report goes out unchanged, under the token of the signed-in account.
    ASSERT_EQ(posts.size(), std::size(cases));
    EXPECT_EQ(posts[0].header("authorization"), QByteArray("Bearer tok-anna"));
    EXPECT_EQ(posts[0].header("content-type"), QByteArray("text/plain; charset=utf-8"));
    EXPECT_EQ(posts[0].body, QByteArray("version v0.0.2.9_26\n[redacted]\n"));
}

TEST_F(DiagnosticsTest, AStalledUploadFailsAfter120Seconds)
{
    session().staffRole.setValue(QStringLiteral("tester"));
    // The held answer would be a success, so the failure below can come only from the time limit.
    answer(201, "5", true);
    DiagnosticsScreen* screen = showScreen();
    screen->sendLog();
    // The clock may move only once the request has reached the server, so that the limit runs out
    // on an upload that is really waiting.
    ASSERT_TRUE(tests::waitUntil([&] { return server.httpRequests("/diagnostics/logs").size() == 1; }));
    // One millisecond short of the limit the upload must still be running; the next single step
    // reaches the limit exactly.
    clock.advance(DiagnosticsScreen::kUploadLimitMs - 1);
    // Lets the event loop run in real time, so that a failure coming too early would show before
    // the check.
    QTest::qWait(20);
    EXPECT_TRUE(screen->sending());
    clock.advance(1);
    ASSERT_TRUE(tests::waitUntil([&] { return !screen->sending(); }));
    EXPECT_FALSE(screen->reportNumber().has_value());
    EXPECT_EQ(appMessenger()->currentText(), appStrings().diagSendFailed());
    server.releaseHttp();
}

// The account leaves after the report was asked for but before it is posted. The screen must drop
// the work silently: no request, no number and no notice.
TEST_F(DiagnosticsTest, NothingIsSentWhenTheAccountChangesWhileTheReportIsBuilt)
{
    session().staffRole.setValue(QStringLiteral("tester"));
    answer(201, "5");
    server.on(Envelope::kLogoutRequest, [](const Envelope&) -> std::optional<Envelope> {
        Envelope reply;
        reply.mutable_logout_response();
        return reply;
    });
    // Closed before sendLog(), otherwise the report could be finished before the logout.
    reportGate = true;
    DiagnosticsScreen* screen = showScreen();
    screen->sendLog();
    // The recorded token proves that the build has begun and is now waiting at the gate, which is
    // the moment the logout has to hit.
    ASSERT_TRUE(tests::waitUntil([&] { return reportTokens.size() == 1; }));
    tests::await(session().logout());
    reportGate = false;
    clock.advance(20);
    ASSERT_TRUE(tests::waitUntil([&] { return !screen->sending(); }));
    EXPECT_TRUE(server.httpRequests("/diagnostics/logs").empty());
    EXPECT_FALSE(screen->reportNumber().has_value());
    EXPECT_FALSE(appMessenger()->isShowing());
}

class TestersTest : public tests::SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        Pressable::setAnimationDuration(0);
        setAppSettings(nullptr);
        // Packs the dynamics into one number: ten times the ratio plus the headroom, with a part
        // that is switched off counting as 0. The headroom slider ends at 8, so the two parts
        // can't run into each other.
        TestersScreen::setVoiceDynamicsHook([this] {
            const AppSettings& s = appSettings().value();
            sent.push_back(10 * (s.compressor ? s.compressorRatio : 0) + (s.limiter ? s.limiterHeadroom : 0));
        });
    }

    void TearDown() override
    {
        TestersScreen::setVoiceDynamicsHook(nullptr);
        setAppSettings(nullptr);
        SessionFixture::TearDown();
    }

    std::vector<int> sent;
};

TEST_F(TestersTest, TheSlidersMoveOnlyWhileTheirProcessingIsOnAndSendTheDynamics)
{
    EXPECT_EQ(testersRatioText(4), QStringLiteral("4:1"));
    // The label puts the minus character U+2212, not a hyphen, before the positive headroom.
    EXPECT_EQ(testersCeilingText(6), QString::fromUtf8("\u2212" "6 dBFS"));

    TestersScreen screen;
    EXPECT_FALSE(screen.ratioSlider()->isEnabled());
    EXPECT_FALSE(screen.ceilingSlider()->isEnabled());
    EXPECT_EQ(screen.ratioSlider()->minimum(), 2);
    EXPECT_EQ(screen.ratioSlider()->maximum(), 6);
    EXPECT_EQ(screen.ceilingSlider()->maximum(), 8);

    struct Case {
        bool limiter;
        int headroom;
        int expected;
    };
    // Both cases move the ratio to 5. With the limiter off, the headroom of 2 is left out and 10 *
    // 5 + 0 gives 50; with it on at 6, 10 * 5 + 6 gives 56.
    for (const Case& c : {Case{false, 2, 50}, Case{true, 6, 56}}) {
        appSettings().setCompressor(true);
        appSettings().setLimiter(c.limiter);
        appSettings().setLimiterHeadroom(c.headroom);
        // Carries out pending deleteLater() calls now, as no event loop runs between the settings
        // change and the checks.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(screen.ratioSlider()->isEnabled());
        EXPECT_EQ(screen.ceilingSlider()->isEnabled(), c.limiter);
        // Drops whatever the settings changes above may have sent, so that the first entry belongs
        // to the slider.
        sent.clear();
        screen.ratioSlider()->setValue(5);
        EXPECT_EQ(appSettings().value().compressorRatio, 5);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.front(), c.expected);
        // QSlider reports a value only when it changes. Without going back to 2, setting 5 in the
        // second case would send nothing.
        appSettings().setCompressorRatio(2);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

class OnboardingTest : public tests::SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        Pressable::setAnimationDuration(0);
        setAppSettings(nullptr);
        window.resize(600, 800);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void TearDown() override
    {
        // One test switches to the Light theme, which would otherwise stay on for the tests after
        // it.
        applyTheme(KestuSkin::darkSpec());
        setAppSettings(nullptr);
        SessionFixture::TearDown();
    }

    QWidget window;
};

TEST_F(OnboardingTest, SkipOnTheFirstPageChangesNothing)
{
    const QString skin = skinNotifier().value().name;
    const bool hideBars = appSettings().value().hideBars;
    auto shown = tests::futureOf(showOnboarding(&window));
    // The guide is looked up without waiting, so showOnboarding() must have put it under the
    // window before it first suspends.
    auto* guide = window.findChild<Onboarding*>();
    ASSERT_NE(guide, nullptr);
    EXPECT_EQ(guide->step(), 0);
    EXPECT_EQ(guide->previewed(), HomeScreen::chats);
    QTest::keyClick(guide->skipButton(), Qt::Key_Return);
    ASSERT_TRUE(tests::settles(shown));
    EXPECT_EQ(skinNotifier().value().name, skin);
    EXPECT_EQ(appSettings().value().hideBars, hideBars);
}

TEST_F(OnboardingTest, NextWalksThePagesAndTheLastButtonCloses)
{
    auto shown = tests::futureOf(showOnboarding(&window));
    auto* guide = window.findChild<Onboarding*>();
    ASSERT_NE(guide, nullptr);
    const AppLocalizations& s = appStrings();
    // Three presses lead from step 0 to step 3. The button reads "next" on steps 0 to 2 and
    // changes its label on the last page, where a fourth press ends the guide.
    for (int page = 0; page < 3; ++page) {
        EXPECT_EQ(guide->mainLabel(), s.onbNext());
        QTest::keyClick(guide->mainButton(), Qt::Key_Return);
        EXPECT_EQ(guide->step(), page + 1);
    }
    EXPECT_EQ(guide->mainLabel(), s.onbStart());
    EXPECT_FALSE(shown.isDone());
    QTest::keyClick(guide->mainButton(), Qt::Key_Return);
    ASSERT_TRUE(tests::settles(shown));
}

// Right to left the second page waits on the left of the first, a swipe to
// the right turns to it, and a direction switch under the open guide moves
// the pages back.
TEST_F(OnboardingTest, RightToLeftThePagesRunToTheLeftAndFollowADirectionSwitch)
{
    window.setLayoutDirection(Qt::RightToLeft);
    auto shown = tests::futureOf(showOnboarding(&window));
    auto* guide = window.findChild<Onboarding*>();
    ASSERT_NE(guide, nullptr);
    QWidget* second = guide->themeCard(QStringLiteral("Dark"));
    ASSERT_NE(second, nullptr);
    // Gives the middle of a card on the second page in window coordinates, worked out anew at each
    // call. Below 0 the page lies off to the left, above the window's width off to the right.
    const auto across = [&] { return second->mapTo(&window, second->rect().center()).x(); };
    EXPECT_LT(across(), 0);
    // The drag covers 300 of the window's 600 pixels in two moves. The step changes on release,
    // while the pager still needs time to settle at 1.0, hence the wait.
    QTest::mousePress(guide, Qt::LeftButton, {}, QPoint(100, 400));
    QTest::mouseMove(guide, QPoint(250, 400));
    QTest::mouseMove(guide, QPoint(400, 400));
    QTest::mouseRelease(guide, Qt::LeftButton, {}, QPoint(400, 400));
    EXPECT_EQ(guide->step(), 1);
    ASSERT_TRUE(tests::waitUntil([&] { return std::abs(guide->pagerPosition() - 1.0) < 1e-6; }));
    EXPECT_GT(across(), 0);
    EXPECT_LT(across(), window.width());

    window.setLayoutDirection(Qt::LeftToRight);
    EXPECT_GT(across(), 0);
    EXPECT_LT(across(), window.width());
    // The card is checked right after this call, so the jump to the first page must not be
    // animated.
    guide->goTo(0, false);
    EXPECT_GT(across(), window.width());
    guide->close();
}

TEST_F(OnboardingTest, ChoicesApplyAtOnceAndThePreviewOffersOnlyVisibleScreens)
{
    // The second list holds the hidden screens, and the preview must leave feed out because of it.
    appSettings().setScreens(appSettings().value().mainScreens, {HomeScreen::feed});
    auto shown = tests::futureOf(showOnboarding(&window));
    auto* guide = window.findChild<Onboarding*>();
    ASSERT_NE(guide, nullptr);
    EXPECT_FALSE(guide->previewButtons().contains(HomeScreen::feed));
    EXPECT_TRUE(guide->previewButtons().contains(HomeScreen::chats));
    guide->preview(HomeScreen::settings);
    EXPECT_EQ(guide->previewed(), HomeScreen::settings);

    // Panels hidden by default: the edge-to-edge card is the selected one.
    ASSERT_TRUE(appSettings().value().hideBars);
    EXPECT_TRUE(guide->cardSelected(guide->layoutCard(true)));
    EXPECT_FALSE(guide->cardSelected(guide->layoutCard(false)));
    QTest::keyClick(guide->layoutCard(false), Qt::Key_Return);
    EXPECT_FALSE(appSettings().value().hideBars);
    EXPECT_TRUE(guide->cardSelected(guide->layoutCard(false)));

    EXPECT_TRUE(guide->cardSelected(guide->themeCard(QStringLiteral("Dark"))));
    QTest::keyClick(guide->themeCard(QStringLiteral("Light")), Qt::Key_Return);
    EXPECT_EQ(skinNotifier().value().name, QStringLiteral("Light"));
    EXPECT_TRUE(guide->cardSelected(guide->themeCard(QStringLiteral("Light"))));
    // Skipping closes the guide but takes nothing back: the theme chosen on the way stays.
    QTest::keyClick(guide->skipButton(), Qt::Key_Return);
    ASSERT_TRUE(tests::settles(shown));
    EXPECT_EQ(skinNotifier().value().name, QStringLiteral("Light"));
}

}  // namespace
}  // namespace kestu
