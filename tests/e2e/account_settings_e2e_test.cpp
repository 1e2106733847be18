// The account's settings against the local server: the password changed
// through the security request, a second device's session ended from the
// first, feedback sent from its page, linked services (Steam through its
// link page, a Google identity another account holds), and the staff-only
// diagnostic upload.
#include <gtest/gtest.h>

#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/net/api_accounts.h"
#include "app/net/api_content.h"
#include "app/net/api_spaces.h"
#include "app/net/api_results.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/screens/settings/account_security.h"
#include "app/screens/settings/feedback_screen.h"
#include "app/screens/settings/sessions_screen.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/pressable.h"
#include "app/widgets/buttons.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Starts a local server for a test, signs the shared session in as anna, and exercises password,
// session, feedback, linking and diagnostics requests against it. Tests act either through calls
// on session().api() or through the real settings widgets, then check the reply, rows in the
// server's store, or plain HTTP answers. Extra devices get their own ApiService, so their sign-ins
// leave the shared session alone. The server must run before the account is created, and the
// account must exist before the login, which is the order SetUp keeps.
class AccountSettingsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = startLocalServer();
        ASSERT_TRUE(server);
        annaId = devserver::createAccount(*server, {QStringLiteral("anna"), QStringLiteral("anna@example.com"),
                                                    QStringLiteral("first-secret"), QStringLiteral("Anna"), true});
        await(session().login(QStringLiteral("anna"), QStringLiteral("first-secret")));
        // A fatal failure here makes gtest skip the test body, so tests may use session() without
        // checking for a signed-in user. TearDown still runs.
        ASSERT_NE(session().user(), nullptr);
    }

    void TearDown() override
    {
        // TearDown runs before the fixture's members are destroyed, so the session is dropped
        // while the server and the temporary folder still exist.
        setSession(nullptr);
        ServerConfig::reset();
    }

    // Another device: its own connection, signed in with a password.
    std::unique_ptr<ApiService> secondDevice(const QString& password, QString* token = nullptr)
    {
        auto api = std::make_unique<ApiService>();
        api->connect();
        // EXPECT is needed because ASSERT expands to a bare return, which does not compile in a
        // function that returns a value. The transport has to be up before the login is sent.
        EXPECT_TRUE(await(api->awaitTransport()));
        const AuthResult signedIn = await(api::login(*api, QStringLiteral("anna"), password));
        // Takes the socket value from the login result, so it has to follow the login.
        api->markHealthy(signedIn.socket);
        if (token)
            *token = signedIn.token;
        return api;
    }

    // Sends the change over the shared session. A refusal comes back as the reply's error string,
    // not as an exception, so callers compare text; an empty string means the change was saved.
    // mutable_password() marks the password part as present even when both strings are empty,
    // which lets the empty cases reach the server.
    AccountSecurityResponse changePassword(const QString& current, const QString& next)
    {
        AccountSecurityRequest request;
        request.mutable_password()->set_current_password(current.toStdString());
        request.mutable_password()->set_new_password(next.toStdString());
        return await(api::accountSecurity(session().api(), request));
    }

    // Makes a raw request beside the ApiService connection and returns the status and body. The
    // path must start with a slash, because it is appended directly to the port. With no HTTP
    // answer the status attribute is empty and reads as 0, which matches none of the expected
    // codes.
    std::pair<int, QByteArray> http(const QByteArray& method, const QString& path, const QString& token = {},
                                    const QByteArray& body = {})
    {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server->port()).arg(path)));
        // An empty token means no Authorization header at all, which is how the 401 case is
        // produced.
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain; charset=utf-8"));
        // Any method other than "POST" is sent as GET, and the body is then ignored.
        QNetworkReply* reply = method == "POST" ? network.post(request, body) : network.get(request);
        waitUntil([&] { return reply->isFinished(); });
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray answer = reply->readAll();
        reply->deleteLater();
        return {status, answer};
    }

    // Members are destroyed in reverse order, so the folder declared first outlives the server and
    // the network manager.
    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    std::uint64_t annaId = 0;
    QNetworkAccessManager network;
};

TEST_F(AccountSettingsEndToEnd, ThePasswordChangesOnlyWithTheRightCurrentOneAndAFittingLength)
{
    struct Case {
        const char* current;
        const char* next;
        const char* error;
    };
    // None of these may change the password, since the successful change after the loop still
    // gives first-secret as the current one. An empty new password counts as a length error, while
    // an empty current password has its own code, distinct from a wrong one.
    const Case refused[] = {
        {"first-secret", "short", "password_length"},
        {"first-secret", "", "password_length"},
        {"wrong-secret", "second-secret", "wrong_password"},
        {"", "second-secret", "password_changed"},
    };
    for (const Case& c : refused) {
        const AccountSecurityResponse reply =
            changePassword(QString::fromLatin1(c.current), QString::fromLatin1(c.next));
        EXPECT_EQ(reply.error(), c.error) << c.current << " -> " << c.next;
        // A refused reply still carries the account's password part beside the error.
        EXPECT_TRUE(reply.has_password());
    }
    const AccountSecurityResponse saved = changePassword(QStringLiteral("first-secret"), QStringLiteral("second-secret"));
    EXPECT_EQ(saved.error(), "");

    // Tries both passwords on a separate connection, leaving the shared session out of it. Unlike
    // a refused change, a refused login throws, and the same connection can then log in with the
    // right password.
    ApiService probe;
    probe.connect();
    ASSERT_TRUE(await(probe.awaitTransport()));
    EXPECT_THROW(await(api::login(probe, QStringLiteral("anna"), QStringLiteral("first-secret"))), ApiException);
    EXPECT_FALSE(await(api::login(probe, QStringLiteral("anna"), QStringLiteral("second-secret"))).token.isEmpty());
}

TEST_F(AccountSettingsEndToEnd, ThePagesChangeThePasswordAndEndTheOtherSession)
{
    Pressable::setAnimationDuration(0);
    QWidget window;
    window.resize(480, 900);
    auto* column = new QVBoxLayout(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The password page.
    auto* security = new AccountSecurity(false);
    column->addWidget(security);
    // The fields are filled in once the page has loaded its state and gone idle.
    ASSERT_TRUE(waitUntil([&] { return security->state().has_value() && !security->busy(); }));
    security->currentField()->lineEdit()->setText(QStringLiteral("first-secret"));
    security->newField()->lineEdit()->setText(QStringLiteral("second-secret"));
    security->repeatField()->lineEdit()->setText(QStringLiteral("second-secret"));
    QTest::keyClick(security->saveButton(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !security->busy(); }));
    EXPECT_FALSE(security->errorCode().has_value()) << security->shownError().toStdString();
    // Deleting the page also takes it out of the window and layout, so the sessions page stands
    // there alone. The second device's login with second-secret then shows that the change reached
    // the server.
    delete security;

    // The sessions page, with a second device signed in with the new password.
    std::unique_ptr<ApiService> other = secondDevice(QStringLiteral("second-secret"));
    auto* sessions = new SessionsScreen;
    column->addWidget(sessions);
    ASSERT_TRUE(waitUntil([&] { return sessions->response().has_value() && !sessions->loading(); }));
    // Zero stands for "not found" and is checked before the id is used to look up a button.
    std::uint64_t theirs = 0;
    for (const SessionInfo& info : sessions->response()->sessions())
        if (!info.current())
            theirs = info.id();
    ASSERT_NE(theirs, 0u);
    QTest::keyClick(sessions->endButtonOf(theirs), Qt::Key_Return);
    QWidget* card = nullptr;
    // The confirmation card is looked up by object name in the window's widget tree, and the
    // assignment inside the condition keeps the pointer for the next step.
    ASSERT_TRUE(waitUntil([&] { return (card = window.findChild<QWidget*>(QStringLiteral("endSession"))); }));
    QTest::keyClick(card->findChild<Pressable*>(QStringLiteral("confirm")), Qt::Key_Return);
    // That device is signed out: its requests are refused.
    ASSERT_TRUE(waitUntil([&] { return sessions->response()->sessions_size() == 1; }));
    // Checked after the page's list has shrunk to one entry, so the server has already handled the
    // ending by then.
    EXPECT_THROW(await(api::sessions(*other, QStringLiteral("en"))), ApiException);
    EXPECT_TRUE(sessions->response()->sessions(0).current());
}

TEST_F(AccountSettingsEndToEnd, WrongCurrentPasswordsAreRateLimited)
{
    std::string last;
    // Stops at the first "rate_limited" reply, so the test does not fix the exact limit, just that
    // it is met within 12 tries. If the sixth try were limited, the loop would end with i at 6.
    // The new password has a fitting length, so the wrong current one is what gets refused.
    for (int i = 0; i < 12 && last != "rate_limited"; ++i)
        last = changePassword(QStringLiteral("guess"), QStringLiteral("second-secret")).error();
    EXPECT_EQ(last, "rate_limited");
}

TEST_F(AccountSettingsEndToEnd, EndingTheOtherSessionSignsThatDeviceOutAndShowsInTheHistory)
{
    std::unique_ptr<ApiService> other = secondDevice(QStringLiteral("first-secret"));
    // This call is not awaited, so the list is requested again below until the device name shows
    // up. Either position is accepted, as the order of sessions is not assumed.
    api::sendClientInfo(*other, QStringLiteral("0.0.2.9_26"), QStringLiteral("Work laptop"), QStringLiteral("install-2"),
                   QStringLiteral("linux"));
    SessionsResponse listed;
    ASSERT_TRUE(waitUntil([&] {
        listed = await(api::sessions(session().api(), QStringLiteral("en")));
        return listed.sessions_size() == 2 && (listed.sessions(0).device() == "Work laptop" ||
                                               listed.sessions(1).device() == "Work laptop");
    }));
    // Points into listed, which must therefore stay unchanged until the id has been used to end
    // the session.
    const SessionInfo* theirs = nullptr;
    int current = 0;
    for (const SessionInfo& info : listed.sessions()) {
        current += info.current() ? 1 : 0;
        if (!info.current())
            theirs = &info;
    }
    EXPECT_EQ(current, 1);
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(theirs->device(), "Work laptop");
    EXPECT_EQ(theirs->platform(), "linux");
    // Two sign-ins so far: the one in SetUp and the second device's.
    ASSERT_EQ(listed.history_size(), 2);
    EXPECT_EQ(listed.history(0).method(), "password");

    // Ending an unknown session is refused; ending theirs closes their connection.
    EXPECT_THROW(await(api::endSession(session().api(), 987654)), ApiException);
    await(api::endSession(session().api(), theirs->id()));
    EXPECT_THROW(await(api::sessions(*other, QStringLiteral("en"))), ApiException);

    const SessionsResponse after = await(api::sessions(session().api(), QStringLiteral("en")));
    ASSERT_EQ(after.sessions_size(), 1);
    EXPECT_TRUE(after.sessions(0).current());
    // An ended session leaves the session list but keeps its history record. A positive ended_at
    // marks it as ended, and exactly one record may have that, so this device's own record must
    // still be open.
    int ended = 0;
    for (const SignInRecord& record : after.history())
        if (record.ended_at() > 0) {
            ++ended;
            EXPECT_EQ(record.ended_how(), "ended");
            EXPECT_FALSE(record.current());
        }
    EXPECT_EQ(ended, 1);
}

TEST_F(AccountSettingsEndToEnd, EndingAllOthersKeepsThisDevice)
{
    std::unique_ptr<ApiService> one = secondDevice(QStringLiteral("first-secret"));
    std::unique_ptr<ApiService> two = secondDevice(QStringLiteral("first-secret"));
    // Id 0 with the flag set ends the other sessions without naming them; the caller's session and
    // its open socket must survive.
    await(api::endSession(session().api(), 0, true));
    EXPECT_THROW(await(api::sessions(*one, QStringLiteral("en"))), ApiException);
    EXPECT_THROW(await(api::sessions(*two, QStringLiteral("en"))), ApiException);
    const SessionsResponse after = await(api::sessions(session().api(), QStringLiteral("en")));
    ASSERT_EQ(after.sessions_size(), 1);
    EXPECT_TRUE(after.sessions(0).current());
    EXPECT_EQ(session().api().socketState(), SocketState::connected);
}

TEST_F(AccountSettingsEndToEnd, FeedbackFromItsPageReachesTheServer)
{
    FeedbackScreen screen;
    screen.resize(420, 700);
    screen.show();
    // The surrounding spaces and the line break are there to be trimmed: the stored text has to
    // match without them.
    screen.field()->setPlainText(QStringLiteral("  The map tiles load slowly.\n"));
    QTest::keyClick(screen.chip(2), Qt::Key_Return);  // wish on
    QTest::keyClick(screen.sendButton(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return screen.sent(); }));
    devserver::Store& store = server->store();
    EXPECT_EQ(store.value(QStringLiteral("SELECT text FROM feedback WHERE user_id = ?"), {qint64(annaId)}).toString(),
              QStringLiteral("The map tiles load slowly."));
    // One chip was pressed, yet two tags are stored, so "feedback" comes along without a click.
    EXPECT_EQ(store.value(QStringLiteral("SELECT tags FROM feedback WHERE user_id = ?"), {qint64(annaId)}).toString(),
              QStringLiteral("feedback,wish"));
    // A blank message is refused by the server too.
    EXPECT_THROW(await(api::sendFeedback(session().api(), QStringLiteral("   "), QString())), ApiException);
}

TEST_F(AccountSettingsEndToEnd, SteamLinksThroughItsPageAndATakenGoogleIdentityIsRefused)
{
    // No proof is sent for this provider. The reply carries a link instead, and the provider list
    // stays empty until that page is opened.
    AccountSecurityRequest steam;
    steam.mutable_service()->set_provider("steam");
    const AccountSecurityResponse started = await(api::accountSecurity(session().api(), steam));
    ASSERT_FALSE(started.steam_link_url().empty());
    EXPECT_EQ(started.providers_size(), 0);
    const QUrl page(QString::fromStdString(started.steam_link_url()));
    // Just the path and query are taken from the link, as http() adds the local address and port
    // itself. For a link ending in "/a?b=1" the request goes to "/a?b=1". This first visit does
    // the linking.
    EXPECT_EQ(http("GET", page.path() + QStringLiteral("?") + page.query()).first, 200);
    // The link is used up.
    EXPECT_EQ(http("GET", page.path() + QStringLiteral("?") + page.query()).first, 404);
    const AccountSecurityResponse linked = await(api::accountSecurity(session().api()));
    ASSERT_EQ(linked.providers_size(), 1);
    EXPECT_EQ(linked.providers(0), "steam");

    const std::uint64_t ben = devserver::createAccount(*server, {QStringLiteral("ben"), QStringLiteral("ben@example.com"),
                                                                 QStringLiteral("ben-secret"), QString(), true});
    // Written straight into the store, so that g-17 already belongs to ben when anna presents it.
    server->store().run(QStringLiteral("INSERT INTO linked_services (user_id, provider, subject) VALUES (?, ?, ?)"),
                        {qint64(ben), QStringLiteral("google"), QStringLiteral("g-17")});
    AccountSecurityRequest google;
    google.mutable_service()->set_provider("google");
    // The part after the colon matches the subject stored for ben, which makes this proof valid
    // but taken.
    google.mutable_service()->set_proof("dev-google:g-17");
    const AccountSecurityResponse taken = await(api::accountSecurity(session().api(), google));
    EXPECT_EQ(taken.error(), "identity_taken");
    // The one provider is still anna's steam link; the refusal added nothing.
    EXPECT_EQ(taken.providers_size(), 1);
    // The request is reused with google still set as provider. A proof that cannot be accepted
    // gets a different code from a valid one that is taken.
    google.mutable_service()->set_proof("forged");
    EXPECT_EQ(await(api::accountSecurity(session().api(), google)).error(), "request_failed");
}

TEST_F(AccountSettingsEndToEnd, OnlyStaffTokensUploadDiagnosticReports)
{
    const QString token = session().token().value_or(QString());
    ASSERT_FALSE(token.isEmpty());
    // Same path and body, with and without a token: no token gives 401, while a valid token of a
    // user without a staff role gives 403.
    EXPECT_EQ(http("POST", QStringLiteral("/diagnostics/logs"), QString(), "report").first, 401);
    EXPECT_EQ(http("POST", QStringLiteral("/diagnostics/logs"), token, "report").first, 403);

    // The role is changed in the store and the same token is used again, so the upload check picks
    // it up without a new login.
    server->store().run(QStringLiteral("UPDATE users SET staff_role = 'tester' WHERE id = ?"), {qint64(annaId)});
    EXPECT_EQ(http("POST", QStringLiteral("/diagnostics/logs"), token, QByteArray()).first, 400);
    const auto [status, body] = http("POST", QStringLiteral("/diagnostics/logs"), token, "version v0.0.2.9_26\n");
    EXPECT_EQ(status, 201);
    // The answer's body is a number. Text that does not parse becomes 0, so this also fails on a
    // non-numeric body.
    EXPECT_GE(body.toLongLong(), 1);

    // The role reaches the session with its next check.
    const AdminStatsResponse stats = await(api::adminStats(session().api()));
    EXPECT_EQ(stats.staff(), "tester");
    // A staff role such as tester does not make the user an admin; the two are reported
    // separately.
    EXPECT_FALSE(stats.admin());
}

}  // namespace
}  // namespace kestu::tests
