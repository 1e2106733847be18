/*
 * Tests the page that lists an account's sessions, together with the functions that word its
 * times, places and endings. The fixture scripts two requests, one that lists the sessions and one
 * that ends them, and fixes the current time so that relative times stay the same. A test fills
 * the list, opens the screen, which loads on its own, and then works its buttons or F5. The
 * counter of list requests tells whether an action caused a reload, and the recorded end requests
 * show what was asked of the server.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QVBoxLayout>

#include "app/core/locale.h"
#include "app/screens/settings/sessions_screen.h"
#include "app/widgets/pressable.h"
#include "app/widgets/toast.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

constexpr std::int64_t kSessionsTestNow = 1'800'000'000;

// Describes a session created ten minutes before the fixed time and last seen two minutes before
// it.
SessionInfo sessionsTestInfo(std::uint64_t id, const std::string& device, bool current)
{
    SessionInfo info;
    info.set_id(id);
    info.set_device(device);
    info.set_platform("linux");
    info.set_created_at(kSessionsTestNow - 600);
    info.set_last_seen(kSessionsTestNow - 120);
    info.set_current(current);
    return info;
}

class SessionsScreenTest : public tests::SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        Pressable::setAnimationDuration(0);
        // Without a fixed time the texts for these sessions would depend on the day the test runs.
        SessionsScreen::setNowSource([] { return kSessionsTestNow; });
        // Counts the request before answering, so refused loads count too. The list is copied at
        // the time of the request, so changes to listed show up at the next load.
        server.on(Envelope::kSessionsRequest, [this](const Envelope&) -> std::optional<Envelope> {
            ++loads;
            Envelope reply;
            if (refuse)
                reply.mutable_error()->set_reason("busy");
            else
                *reply.mutable_sessions_response() = listed;
            return reply;
        });
        server.on(Envelope::kEndSessionRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            ended.push_back(request.end_session_request());
            Envelope reply;
            // As long as a test leaves endError alone, the reply carries no error text and the
            // screen takes the session as ended.
            reply.mutable_end_session_response()->set_error(endError);
            return reply;
        });
        signIn({{anna, QStringLiteral("tok-anna")}});
        window.resize(420, 900);
        new QVBoxLayout(&window);
        installAppMessenger(&window);
    }

    void TearDown() override
    {
        SessionsScreen::setNowSource(nullptr);
        SessionFixture::TearDown();
    }

    // Fills the next answer with this device as id 1, other sessions with ids from 10 up, and
    // sign-ins one hour apart, newest first. The first of the others has no device name, to bring
    // out the placeholder title.
    void withSessions(int others, int history)
    {
        listed.Clear();
        *listed.add_sessions() = sessionsTestInfo(1, "This laptop", true);
        for (int i = 0; i < others; ++i)
            *listed.add_sessions() = sessionsTestInfo(10 + i, i == 0 ? "" : "Phone " + std::to_string(i), false);
        for (int i = 0; i < history; ++i) {
            SignInRecord* record = listed.add_history();
            record->set_at(kSessionsTestNow - 3600 * (i + 1));
            record->set_method("password");
        }
    }

    // Returns once the first load has ended, with either a list or an error text. It uses EXPECT
    // because a gtest ASSERT returns without a value, which a function with a result can't do.
    SessionsScreen* showScreen()
    {
        auto* screen = new SessionsScreen;
        window.layout()->addWidget(screen);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(tests::waitUntil(
            [&] { return !screen->loading() && (screen->response().has_value() || !screen->errorText().isEmpty()); }));
        return screen;
    }

    QWidget window;
    SessionsResponse listed;
    int loads = 0;
    bool refuse = false;
    std::vector<EndSessionRequest> ended;
    std::string endError;
};

TEST(SessionTexts, TimesPlacesAndEndings)
{
    const AppLocalizations& s = appStrings();
    const std::int64_t now = kSessionsTestNow;
    struct When {
        std::int64_t ago;
        QString shown;
    };
    // The borders of each unit: 3599 seconds are 59 whole minutes and 3600 are one hour, 86399
    // seconds are 23 whole hours. A time in the future, as with clocks that differ, counts as just
    // now, and 30 hours back gives the full local date.
    const When whens[] = {
        {30, s.timeJustNow()},          {-500, s.timeJustNow()},      {60, s.timeMinutesAgo(1)},
        {3599, s.timeMinutesAgo(59)},   {3600, s.timeHoursAgo(1)},    {86399, s.timeHoursAgo(23)},
        {30 * 3600, QDateTime::fromSecsSinceEpoch(now - 30 * 3600).toString(QStringLiteral("dd.MM.yyyy HH:mm"))},
    };
    for (const When& w : whens)
        EXPECT_EQ(sessionWhen(now - w.ago, now, s), w.shown) << w.ago;

    EXPECT_EQ(sessionPlaceLine(QStringLiteral("Berlin"), QStringLiteral("10.0.0.1")), QStringLiteral("Berlin · 10.0.0.1"));
    // A missing part takes the separator with it.
    EXPECT_EQ(sessionPlaceLine({}, QStringLiteral("10.0.0.1")), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(sessionPlaceLine({}, {}), QString());

    SignInRecord record;
    // A record without an end time belongs to a session that is still live.
    EXPECT_EQ(sessionEndedText(record, now, s), s.sessionsLive());
    record.set_ended_at(now - 10);
    const QString when = s.timeJustNow();
    // The "timeout" ending and an empty one share the same expired text.
    const std::pair<const char*, QString> endings[] = {
        {"logout", s.sessionsEndedLogout(when)},   {"ended", s.sessionsEndedRemote(when)},
        {"replaced", s.sessionsEndedReplaced(when)}, {"timeout", s.sessionsEndedExpired(when)},
        {"", s.sessionsEndedExpired(when)},
    };
    for (const auto& [how, text] : endings) {
        record.set_ended_how(how);
        EXPECT_EQ(sessionEndedText(record, now, s), text) << how;
    }
    EXPECT_EQ(sessionMethodName(QStringLiteral("code"), s), s.sessionsMethodCode());
    EXPECT_EQ(sessionMethodName(QStringLiteral("google"), s), QStringLiteral("Google"));
    // An unknown method gives an empty name instead of showing the raw word.
    EXPECT_EQ(sessionMethodName(QStringLiteral("steam"), s), QString());
}

TEST_F(SessionsScreenTest, OtherSessionsTheEndAllButtonAndTheHistoryToggle)
{
    const AppLocalizations& s = appStrings();
    struct Case {
        int others;
        int history;
        bool endAll;
        int historyShown;
    };
    // Ending all needs at least two other sessions, since a single one has its own button. Five
    // sign-ins fit without a toggle; with six, five are shown and the toggle appears.
    const Case cases[] = {{0, 5, false, 5}, {1, 6, false, 5}, {2, 0, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.others);
        withSessions(c.others, c.history);
        SessionsScreen* screen = showScreen();
        EXPECT_EQ(screen->titlesIn(s.sessionsThisDevice()), QStringList{QStringLiteral("This laptop")});
        const QStringList others = screen->titlesIn(s.sessionsOthers());
        EXPECT_EQ(others.size(), c.others);
        // The list may be empty, and front() must not be called on an empty list.
        if (c.others > 0) {
            EXPECT_EQ(others.front(), s.sessionsUnknownDevice());
        }
        EXPECT_EQ(screen->endAllButton() != nullptr, c.endAll);
        EXPECT_EQ(screen->titlesIn(s.sessionsHistory()).size(), c.historyShown);
        EXPECT_EQ(screen->historyToggle() != nullptr, c.history > SessionsScreen::kHistoryShown);
        if (c.history > SessionsScreen::kHistoryShown) {
            // The toggle is asked for again before each press, so the test doesn't hold on to a
            // widget the screen may have rebuilt.
            QTest::keyClick(screen->historyToggle(), Qt::Key_Return);
            EXPECT_EQ(screen->titlesIn(s.sessionsHistory()).size(), c.history);
            QTest::keyClick(screen->historyToggle(), Qt::Key_Return);
            EXPECT_EQ(screen->titlesIn(s.sessionsHistory()).size(), SessionsScreen::kHistoryShown);
        }
        delete screen;
    }
}

TEST_F(SessionsScreenTest, AFailedFirstLoadShowsItsTextAndALaterFailureKeepsTheList)
{
    refuse = true;
    SessionsScreen* screen = showScreen();
    EXPECT_FALSE(screen->response().has_value());
    EXPECT_FALSE(screen->errorText().isEmpty());
    // No list yet: F5 does nothing.
    QTest::keyClick(screen, Qt::Key_F5);
    QTest::qWait(30);
    EXPECT_EQ(loads, 1);
    delete screen;

    refuse = false;
    withSessions(1, 1);
    screen = showScreen();
    ASSERT_TRUE(screen->response().has_value());
    refuse = true;
    QTest::keyClick(screen, Qt::Key_F5);
    // The third load is the one F5 asked for, after one for each screen. The server counts it
    // before its answer arrives, so the test also waits for loading to end.
    ASSERT_TRUE(tests::waitUntil([&] { return loads == 3 && !screen->loading(); }));
    EXPECT_TRUE(screen->response().has_value());
    EXPECT_EQ(screen->titlesIn(appStrings().sessionsOthers()).size(), 1);
}

TEST_F(SessionsScreenTest, EndingOneAfterConfirmingReloadsAndAFailureOnlyTellsWhy)
{
    withSessions(2, 0);
    SessionsScreen* screen = showScreen();
    // Waits for the question with the given object name, presses confirm or cancel and waits until
    // it is gone, so that the next step can't meet the old card. A failed ASSERT in here leaves
    // only the lambda, not the test.
    auto confirm = [&](const char* card, bool yes) {
        QWidget* asked = nullptr;
        ASSERT_TRUE(tests::waitUntil([&] { return (asked = window.findChild<QWidget*>(QLatin1String(card))); }));
        auto* button = asked->findChild<Pressable*>(yes ? QStringLiteral("confirm") : QStringLiteral("cancel"));
        ASSERT_NE(button, nullptr);
        QTest::keyClick(button, Qt::Key_Return);
        tests::waitUntil([&] { return window.findChild<QWidget*>(QLatin1String(card)) == nullptr; });
    };

    // Ids start at 10, so 11 is the second of the other sessions.
    QTest::keyClick(screen->endButtonOf(11), Qt::Key_Return);
    confirm("endSession", false);
    QTest::qWait(30);
    EXPECT_TRUE(ended.empty());

    QTest::keyClick(screen->endButtonOf(11), Qt::Key_Return);
    confirm("endSession", true);
    // A successful end makes the screen load the list again, the second load after the one on
    // opening.
    ASSERT_TRUE(tests::waitUntil([&] { return loads == 2; }));
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].id(), 11u);
    EXPECT_FALSE(ended[0].all_others());

    endError = "not_found";
    QTest::keyClick(screen->endAllButton(), Qt::Key_Return);
    confirm("endAllSessions", true);
    ASSERT_TRUE(tests::waitUntil([&] { return appMessenger()->isShowing(); }));
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_TRUE(ended[1].all_others());
    QTest::qWait(30);
    // A refused end leaves the list as it is, so no third load may follow the notice.
    EXPECT_EQ(loads, 2);
}

}  // namespace
}  // namespace kestu
