/*
 * Drives the sign-in page through its screens against a fake server and checks what the page
 * shows, what it sends and which session results. The fixture registers one handler per request
 * kind before it builds the page, and tests steer those handlers through the fixture's flags.
 * Input arrives as mouse clicks, key presses or direct calls on the page. Replies come back
 * through the event loop, so a test has to wait before it checks their effect. Delays run on a
 * clock that the tests advance by hand, which lets them check the moment just before and just
 * after a limit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <QtCore/QUrlQuery>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include "app/core/browser_launch.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/google_auth_desktop.h"
#include "app/screens/auth_flow.h"
#include "app/widgets/skeuomorphic.h"
#include "app/widgets/toast.h"
#include "tests/support/recording_url_launcher.h"
#include "tests/support/session_fixture.h"
#include "tests/support/fake_clock.h"

namespace kestu {
namespace {

using Screen = AuthFlow::Screen;
using Field = AuthFlow::Field;
using tests::FakeClock;
using tests::waitUntil;

const AppLocalizations& t() { return appStrings(); }

// Clicks the middle of the widget unless a point is given. QPoint(0, 0) counts as null, so it also
// means the middle, not the top left corner.
void click(QWidget* widget, QPoint at = {})
{
    // ASSERT_NE returns from this helper alone: the calling test records the failure and carries
    // on with its next line.
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
}

// The sign-in page against a fake server that knows anna ("pw"), sends
// codes to known users, registers with verification and answers Google.
class AuthFlowTest : public tests::SessionFixture {
protected:
    // The order matters: the base class comes first because the handlers go onto its server, and
    // the page comes last so that the handlers and the zero durations are in place before it
    // exists.
    void SetUp() override
    {
        SessionFixture::SetUp();
        // The scope is a function, so the strings are looked up anew whenever it is called instead
        // of being fixed here.
        AppLocalizations::setScope([]() -> const AppLocalizations& { return appStrings(); });
        AuthFlow::setFadeDuration(0);
        Pressable::setAnimationDuration(0);
        // The user name is compared exactly and the password with its blanks. A log-in therefore
        // passes only if the page trims the name and leaves the password alone: " anna " and "pw"
        // would both be refused.
        server.on(Envelope::kLoginRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            // Returning nullopt leaves the request unanswered. The copy in `held` is what a test
            // later passes to server.reply().
            if (holdReplies) {
                held = request;
                return std::nullopt;
            }
            Envelope reply;
            if (request.login_request().username() != "anna" || request.login_request().password() != " pw ") {
                reply.mutable_error()->set_reason("wrong password");
                return reply;
            }
            // Both mutable_login_response() calls give the same message, so the order in which the
            // arguments are evaluated makes no difference.
            signedIn(reply.mutable_login_response()->mutable_user(), reply.mutable_login_response());
            return reply;
        });
        // One request kind does two jobs: with an empty code it asks for a code to be sent,
        // otherwise it tries the code. Refusals travel in the response's own error field, not in
        // the envelope's error as for log-in, so the page has to show both kinds.
        server.on(Envelope::kCodeLoginRequest, [this](const Envelope& request) {
            Envelope reply;
            auto* response = reply.mutable_code_login_response();
            const auto& ask = request.code_login_request();
            if (ask.code().empty()) {
                response->set_sent(ask.username() == "anna");
                if (ask.username() != "anna")
                    response->set_error("no such user");
            } else if (ask.code() == "1234") {
                *response->mutable_user() = anna;
                response->set_token("tok-code");
                valid["tok-code"] = anna;
            } else {
                response->set_error("wrong code");
            }
            return std::optional<Envelope>(reply);
        });
        // "taken" has exactly the 5 characters the page demands, so it passes the local check and
        // the refusal really comes from here.
        server.on(Envelope::kRegisterRequest, [this](const Envelope& request) {
            Envelope reply;
            if (request.register_request().username() == "taken") {
                reply.mutable_error()->set_reason("username taken");
                return std::optional<Envelope>(reply);
            }
            auto* response = reply.mutable_register_response();
            // With verification required the reply carries just this flag, no user and no token,
            // so there is nothing to sign in with until the e-mail code is confirmed.
            response->set_email_verification_required(verificationRequired);
            if (!verificationRequired) {
                *response->mutable_user() = anna;
                response->set_token("tok-reg");
                valid["tok-reg"] = anna;
            }
            return std::optional<Envelope>(reply);
        });
        // The code is compared exactly, so " 5555 " as typed in a test passes only because the
        // page trims it.
        server.on(Envelope::kVerifyEmailRequest, [this](const Envelope& request) {
            Envelope reply;
            if (request.verify_email_request().code() != "5555") {
                reply.mutable_error()->set_reason("wrong code");
                return std::optional<Envelope>(reply);
            }
            auto* response = reply.mutable_verify_email_response();
            response->set_verified(true);
            *response->mutable_user() = anna;
            response->set_token("tok-verified");
            valid["tok-verified"] = anna;
            return std::optional<Envelope>(reply);
        });
        // Success is a bare pong without data; the page has to take the lack of an error as
        // "sent".
        server.on(Envelope::kResendCodeRequest, [this](const Envelope&) {
            Envelope reply;
            if (refuseResend)
                reply.mutable_error()->set_reason("too many codes");
            else
                reply.mutable_pong();
            return std::optional<Envelope>(reply);
        });
        // Shares `holdReplies` and `held` with the log-in handler. There is one slot, so a newly
        // held request replaces the one before.
        server.on(Envelope::kCheckUsernameRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            if (holdReplies) {
                held = request;
                return std::nullopt;
            }
            Envelope reply;
            reply.mutable_username_available_response()->set_available(request.check_username_request().username() !=
                                                                       "taken1");
            return reply;
        });
        // The page may ask twice for one sign-in: first without a name, then with the chosen
        // nickname. With googleNeedsUsername set, the first gets needs_username and the second a
        // user and token; with it unset, the first already signs in. "taken1" is refused either
        // way.
        server.on(Envelope::kGoogleAuthRequest, [this](const Envelope& request) {
            Envelope reply;
            const auto& ask = request.google_auth_request();
            if (ask.username() == "taken1") {
                reply.mutable_error()->set_reason("username taken");
                return std::optional<Envelope>(reply);
            }
            auto* response = reply.mutable_google_auth_response();
            if (ask.username().empty() && googleNeedsUsername) {
                response->set_needs_username(true);
            } else {
                *response->mutable_user() = anna;
                response->set_token("tok-google");
                valid["tok-google"] = anna;
            }
            return std::optional<Envelope>(reply);
        });
        // The callback counts finished sign-ins. It captures the fixture, so the page must be gone
        // before the fixture is.
        flow = std::make_unique<AuthFlow>([this] { ++authed; });
        flow->resize(420, 900);
        flow->show();
    }

    // The page goes first, while everything it may use is still there. The launcher, the Google
    // settings and the string scope are set through free or static functions and would otherwise
    // carry over into the next test.
    void TearDown() override
    {
        flow.reset();
        setBrowserLauncher(nullptr);
        setGoogleOAuthSettings(std::nullopt);
        AppLocalizations::setScope({});
        SessionFixture::TearDown();
    }

    // Fills in a successful log-in. The handler and the tests that answer a held request by hand
    // share it, so both give the same user and token.
    void signedIn(User* user, LoginResponse* response)
    {
        *user = anna;
        response->set_token("tok-anna");
        valid["tok-anna"] = anna;
    }

    // Sets the whole text at once without key events. Tests that depend on typing or on Enter send
    // keys to the inner line edit instead.
    void type(Field which, const QString& text) { flow->field(which)->setText(text); }

    // Runs the event loop until the page is no longer busy.
    bool idle()
    {
        // A page that never became busy passes as well, so this proves that a request has ended,
        // not that one was sent. Tests count the requests for that.
        return waitUntil([this] { return !flow->busy(); });
    }

    // Starts a good log-in whose reply the server holds back.
    bool startHeldLogin()
    {
        flow->go(Screen::login);
        type(Field::loginUsername, QStringLiteral("anna"));
        type(Field::loginPassword, QStringLiteral(" pw "));
        // Set before doLogin() so that the handler finds it when the request arrives.
        holdReplies = true;
        flow->doLogin();
        // Waits for the server to hold the request, not for the page to be busy: the page is busy
        // as soon as doLogin() returns, when there may be nothing to answer yet.
        return waitUntil([&] { return held.has_value(); });
    }

    // Gives the running total, so later checks in a test expect the sum of all tries so far. The
    // cast to int keeps comparisons with plain literals free of signed and unsigned mixing.
    int sent(Envelope::PayloadCase payload) const { return int(server.received(payload).size()); }

    // A Google sign-in whose browser comes back with `query` and whose
    // token endpoint answers "google-id".
    void googleAnswers(const QByteArray& query)
    {
        // The authorize address is not loaded by the launcher below, which merely reads the query
        // the page put on it. The token address is answered by the handler that follows.
        setGoogleOAuthSettings(GoogleOAuthSettings{QStringLiteral("client"),
                                                   {},
                                                   QUrl(server.httpBase() + QStringLiteral("/authorize")),
                                                   QUrl(server.httpBase() + QStringLiteral("/token"))});
        server.onHttp("POST", "/token", [](const tests::HttpRequest&) {
            tests::HttpResponse response;
            response.body = R"({"id_token":"google-id"})";
            return response;
        });
        // Plays the browser. It takes redirect_uri and state from the address it is given and
        // calls back on the local port with the same state plus `query`. With "code=abc" and state
        // S the request line is "GET /?state=S&code=abc HTTP/1.1".
        setBrowserLauncher([query](const QUrl& url) {
            const QUrlQuery asked(url);
            // The redirect address is itself a percent-encoded value inside the query; without
            // full decoding QUrl could not read the port from it.
            const QUrl back(asked.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
            const QByteArray target = "GET /?state=" + asked.queryItemValue(QStringLiteral("state")).toUtf8() + "&" +
                                      query + " HTTP/1.1\r\n\r\n";
            // The socket has to outlive this function, because connecting finishes later in the
            // event loop. It has no parent and frees itself once disconnected.
            auto* browser = new QTcpSocket;
            // connectToHost() returns before there is a connection, so the request is written from
            // the connected signal.
            QObject::connect(browser, &QTcpSocket::connected, browser, [browser, target] { browser->write(target); });
            QObject::connect(browser, &QTcpSocket::disconnected, browser, &QObject::deleteLater);
            browser->connectToHost(QHostAddress::LocalHost, quint16(back.port()));
            return true;
        });
    }

    std::unique_ptr<AuthFlow> flow;
    // Counts how often the page reported a finished sign-in, so a test can tell one report from
    // two.
    int authed = 0;
    // Read by the log-in and nickname handlers alone; the other requests are answered whatever it
    // says.
    bool holdReplies = false;
    bool verificationRequired = true;
    bool refuseResend = false;
    // Read at the time of each request, like the flags above, so a test may change it after SetUp.
    bool googleNeedsUsername = false;
    // The handlers set it and nothing clears it. A test that holds a second request must reset it
    // first, or has_value() is true at once with the old request.
    std::optional<Envelope> held;
};

TEST(EmailCheckTest, NeedsSomethingAroundTheAtAndALaterDot)
{
    // The accepted form has one at sign with something before it, and after it a dot with
    // something on both sides. So "a@b." lacks the end and "a@.c" the part before the dot. The row
    // ending in a newline matters because a regular expression closed by a plain $ also matches
    // just before a final newline.
    const std::pair<const char*, bool> cases[] = {
        {"a@b.c", true},
        {"anna.k@mail.example.org", true},
        {"a+tag@b-c.de", true},
        {"a@b", false},
        {"a@b.", false},
        {"@b.c", false},
        {"a@.c", false},
        {"a@b.c.d", true},
        {"a b@c.d", false},
        {"a@b c.d", false},
        {"a@b@c.d", false},
        {"a@b.c\n", false},
        {"", false},
        {"plainaddress", false},
        // Unicode blanks count as blanks, like everywhere else in the program.
        {"a\u00A0b@c.d", false},
        {"a@b\u3000c.d", false},
        {"a@b.c\u2028", false},
        {"a\uFEFF@b.c", false},
        {"a@b.c\u202F", false},
    };
    for (const auto& [text, ok] : cases)
        EXPECT_EQ(looksLikeEmail(QString::fromUtf8(text)), ok) << text;
}

TEST_F(AuthFlowTest, WelcomeLeadsToTheScreensAndBack)
{
    EXPECT_EQ(flow->screen(), Screen::welcome);
    click(flow->control(Screen::welcome, QStringLiteral("logIn")));
    EXPECT_EQ(flow->screen(), Screen::login);
    // With the fade set to zero the change is complete when the click returns, so visibility can
    // be checked without waiting.
    EXPECT_TRUE(flow->page(Screen::login)->isVisible());
    EXPECT_FALSE(flow->page(Screen::welcome)->isVisible());
    click(flow->control(Screen::login, QStringLiteral("back")));
    EXPECT_EQ(flow->screen(), Screen::welcome);
    click(flow->control(Screen::welcome, QStringLiteral("register")));
    EXPECT_EQ(flow->screen(), Screen::registration);
    click(flow->control(Screen::registration, QStringLiteral("back")));
    EXPECT_EQ(flow->screen(), Screen::welcome);
    // No extra account is being added: no way back to one.
    EXPECT_FALSE(flow->control(Screen::welcome, QStringLiteral("cancel"))->isVisible());
}

TEST_F(AuthFlowTest, LoginChecksFieldsTrimsTheUsernameAndKeepsThePassword)
{
    flow->go(Screen::login);
    // Both fields are empty, and both errors must appear from one press; the check does not stop
    // at the first.
    click(flow->control(Screen::login, QStringLiteral("submit")));
    EXPECT_EQ(flow->usernameError(), t().authErrUsernameRequired());
    EXPECT_EQ(flow->passwordError(), t().authErrPasswordRequired());
    EXPECT_EQ(sent(Envelope::kLoginRequest), 0);

    type(Field::loginUsername, QStringLiteral("  anna "));
    type(Field::loginPassword, QStringLiteral("wrong"));
    flow->doLogin();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(flow->usernameError().isEmpty());
    EXPECT_EQ(flow->serverError(), QStringLiteral("wrong password"));
    EXPECT_EQ(authed, 0);

    // Enter in the password field submits; the error box clears on a new try.
    type(Field::loginPassword, QStringLiteral(" pw "));
    // The key goes to the inner QLineEdit, since that is the widget that handles Enter, not the
    // field around it.
    QTest::keyClick(flow->field(Field::loginPassword)->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return authed == 1; }));
    const auto requests = server.received(Envelope::kLoginRequest);
    // Two, not three: the press with empty fields sent nothing, then came the wrong password and
    // the right one.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests.back().login_request().username(), "anna");
    EXPECT_EQ(requests.back().login_request().password(), " pw ");
    EXPECT_TRUE(flow->serverError().isEmpty());
    EXPECT_EQ(session().user()->id(), 101u);
}

// A Qt message handler is a plain function pointer, so the lambda below cannot capture a list. It
// reaches the list through this function instead.
QStringList& animationComplaints()
{
    static QStringList seen;
    return seen;
}

TEST_F(AuthFlowTest, ASignInLeavesNoAnimationComplaint)
{
    // The list is static and keeps its content between runs in the same process.
    animationComplaints().clear();
    // The handler applies to the whole process, and while it is installed other messages are
    // dropped. The previous one is put back before the result is checked.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            if (text.contains(QLatin1String("QAbstractAnimation")))
                animationComplaints().append(text);
        });
    flow->go(Screen::login);
    type(Field::loginUsername, QStringLiteral("anna"));
    type(Field::loginPassword, QStringLiteral(" pw "));
    flow->doLogin();
    ASSERT_TRUE(waitUntil([&] { return authed == 1; }));
    // The page is destroyed and the queued events run while the handler is still listening, so
    // complaints raised during the teardown are caught as well.
    flow.reset();
    QCoreApplication::processEvents();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(animationComplaints().isEmpty()) << animationComplaints().join(QLatin1Char('\n')).toStdString();
}

TEST_F(AuthFlowTest, AfterAFailureEnterInTheLastEditedFieldTriesAgain)
{
    flow->show();
    flow->activateWindow();
    // Keyboard focus exists only in an active window; without this wait focusWidget() below could
    // be null.
    ASSERT_TRUE(QTest::qWaitForWindowActive(flow.get()));
    flow->go(Screen::login);
    type(Field::loginUsername, QStringLiteral("anna"));
    QLineEdit* password = flow->field(Field::loginPassword)->lineEdit();
    password->setFocus();
    QTest::keyClicks(password, QStringLiteral("wrong"));
    QTest::keyClick(password, Qt::Key_Return);
    // Not being busy would not show by itself that a request was made, so the count is part of the
    // condition.
    ASSERT_TRUE(waitUntil([&] { return sent(Envelope::kLoginRequest) == 1 && !flow->busy(); }));
    EXPECT_EQ(flow->serverError(), QStringLiteral("wrong password"));
    // The fields are disabled during a request, and Qt takes the focus from a disabled widget. The
    // page therefore has to give it back when the request ends.
    ASSERT_EQ(QApplication::focusWidget(), password) << "focus is back where the user typed";
    // Sent to whatever has the focus, not to `password`, as a real key press would be.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return sent(Envelope::kLoginRequest) == 2; }));
}

TEST_F(AuthFlowTest, WhileBusyEverythingWaitsAndPressesAreIgnored)
{
    ASSERT_TRUE(startHeldLogin());
    EXPECT_TRUE(flow->busy());
    EXPECT_FALSE(flow->field(Field::loginUsername)->lineEdit()->isEnabled());
    EXPECT_FALSE(flow->control(Screen::login, QStringLiteral("submit"))->isVisible());
    // control() returns a plain QWidget, so the cast is needed to ask whether presses count. These
    // links stay on the page but are inactive, while the submit button is hidden.
    EXPECT_FALSE(static_cast<Pressable*>(flow->control(Screen::login, QStringLiteral("forgot")))->isActive());
    EXPECT_FALSE(static_cast<Pressable*>(flow->control(Screen::login, QStringLiteral("codeLogin")))->isActive());
    // Direct calls bypass the hidden and inactive controls, so the methods themselves must refuse
    // while busy. The screen check covers openCodeLogin() and the back button; the single request
    // counted at the end covers doLogin().
    flow->doLogin();
    flow->openCodeLogin();
    click(flow->control(Screen::login, QStringLiteral("back")));
    EXPECT_EQ(flow->screen(), Screen::login);

    Envelope reply;
    signedIn(reply.mutable_login_response()->mutable_user(), reply.mutable_login_response());
    server.reply(*held, reply);
    ASSERT_TRUE(idle());
    EXPECT_EQ(authed, 1);
    EXPECT_EQ(sent(Envelope::kLoginRequest), 1);
    EXPECT_TRUE(flow->field(Field::loginUsername)->lineEdit()->isEnabled());
    EXPECT_TRUE(flow->control(Screen::login, QStringLiteral("submit"))->isVisible());
}

TEST_F(AuthFlowTest, AnUnreachableServerEndsTheBusyStateWithAMessage)
{
    server.stop();
    flow->go(Screen::login);
    type(Field::loginUsername, QStringLiteral("anna"));
    type(Field::loginPassword, QStringLiteral("pw"));
    flow->doLogin();
    // Busy starts with the call itself, before it is known whether the server can be reached.
    EXPECT_TRUE(flow->busy());
    ASSERT_TRUE(waitUntil(
        [&] {
            // Each poll moves the test clock on by 1000, so time limits that run on it pass
            // without the test waiting for them in real time.
            clock.advance(1000);
            return !flow->busy();
        },
        10000));
    EXPECT_FALSE(flow->serverError().isEmpty());
    EXPECT_EQ(authed, 0);
}

TEST_F(AuthFlowTest, ForgotPasswordSaysItIsComingSoon)
{
    // The message goes to a toast host, so one has to be installed on the page before the click.
    ToastHost* host = installAppMessenger(flow.get());
    flow->go(Screen::login);
    click(flow->control(Screen::login, QStringLiteral("forgot")));
    EXPECT_EQ(host->currentText(), t().authPasswordResetSoon());
}

TEST_F(AuthFlowTest, CodeLoginSendsACodeLocksTheUsernameAndSignsIn)
{
    flow->go(Screen::login);
    type(Field::loginUsername, QStringLiteral("nobody"));
    click(flow->control(Screen::login, QStringLiteral("codeLogin")));
    EXPECT_EQ(flow->screen(), Screen::codeLogin);
    // The name typed on the log-in screen is carried over, so the user need not type it again.
    EXPECT_EQ(flow->field(Field::codeUsername)->text(), QStringLiteral("nobody"));
    EXPECT_FALSE(flow->field(Field::code)->isVisible());

    flow->doSendCode();
    ASSERT_TRUE(idle());
    EXPECT_FALSE(flow->codeSent());
    EXPECT_EQ(flow->serverError(), QStringLiteral("no such user"));

    type(Field::codeUsername, QString());
    flow->doSendCode();
    EXPECT_EQ(flow->usernameError(), t().authErrUsernameRequired());

    type(Field::codeUsername, QStringLiteral(" anna "));
    // The same button has two roles: before a code is sent it asks for one, afterwards it logs in.
    // The label checked below changes with the role.
    click(flow->control(Screen::codeLogin, QStringLiteral("submit")));
    ASSERT_TRUE(idle());
    EXPECT_TRUE(flow->codeSent());
    EXPECT_TRUE(flow->serverError().isEmpty());
    EXPECT_EQ(server.received(Envelope::kCodeLoginRequest).back().code_login_request().username(), "anna");
    EXPECT_FALSE(flow->field(Field::codeUsername)->lineEdit()->isEnabled());
    EXPECT_TRUE(flow->field(Field::code)->isVisible());
    EXPECT_TRUE(flow->control(Screen::codeLogin, QStringLiteral("sendAgain"))->isVisible());
    EXPECT_EQ(static_cast<GlossyButton*>(flow->control(Screen::codeLogin, QStringLiteral("submit")))->label(),
              t().authLogIn());

    // Too short a code sends nothing.
    const int before = sent(Envelope::kCodeLoginRequest);
    // Five characters as typed but three after trimming. The refusal shows that the length is
    // taken after the blanks are gone; "1234" further down is long enough.
    type(Field::code, QStringLiteral(" 123 "));
    flow->doCodeLogin();
    EXPECT_EQ(flow->serverError(), t().authErrEnterCode());
    EXPECT_EQ(sent(Envelope::kCodeLoginRequest), before);

    // "Send the code" again unlocks the username.
    click(flow->control(Screen::codeLogin, QStringLiteral("sendAgain")));
    EXPECT_FALSE(flow->codeSent());
    EXPECT_TRUE(flow->field(Field::codeUsername)->lineEdit()->isEnabled());
    flow->doSendCode();
    ASSERT_TRUE(idle());

    type(Field::code, QStringLiteral("9999"));
    flow->doCodeLogin();
    ASSERT_TRUE(idle());
    EXPECT_EQ(flow->serverError(), QStringLiteral("wrong code"));
    type(Field::code, QStringLiteral("1234"));
    flow->doCodeLogin();
    ASSERT_TRUE(idle());
    EXPECT_EQ(authed, 1);
    EXPECT_EQ(session().token(), QStringLiteral("tok-code"));

    // The page stays on the code screen after signing in, and back leads to the log-in screen it
    // was opened from, not to the welcome screen.
    click(flow->control(Screen::codeLogin, QStringLiteral("back")));
    EXPECT_EQ(flow->screen(), Screen::login);
}

TEST_F(AuthFlowTest, NextChecksTheEmail)
{
    flow->go(Screen::registration);
    // Blanks alone count as an empty address and get the "required" message, not the "bad address"
    // one.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("   "), t().authErrEmailRequired()},
        {QStringLiteral("anna@mail"), t().authErrBadEmail()},
        {QStringLiteral("an na@mail.org"), t().authErrBadEmail()},
    };
    for (const auto& [email, error] : cases) {
        type(Field::registerEmail, email);
        flow->goCredentials();
        EXPECT_EQ(flow->emailError(), error) << email.toStdString();
        EXPECT_EQ(flow->screen(), Screen::registration);
    }
    type(Field::registerEmail, QStringLiteral(" anna@mail.org "));
    QTest::keyClick(flow->field(Field::registerEmail)->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(flow->screen(), Screen::credentials);
    EXPECT_TRUE(flow->emailError().isEmpty());
    click(flow->control(Screen::credentials, QStringLiteral("back")));
    EXPECT_EQ(flow->screen(), Screen::registration);
    // The field keeps the text just as typed. Trimming happens when the address is checked and
    // sent, not in the field.
    EXPECT_EQ(flow->field(Field::registerEmail)->text(), QStringLiteral(" anna@mail.org "));
}

TEST_F(AuthFlowTest, RegisterSetsEveryErrorAtOnceAndSendsNothingUntilAllPass)
{
    type(Field::registerEmail, QStringLiteral("anna@mail.org"));
    // go() jumps to the screen without the e-mail check of goCredentials().
    flow->go(Screen::credentials);
    struct Case {
        QString username, password, repeat;
        bool consent;
        QString usernameError, passwordError, repeatError, consentError;
    };
    const QString min5 = t().authErrMinChars(5);
    // Row 1 has two empty passwords, so they match and no repeat error shows. In row 2 "anna" is
    // one short of 5 and "12345" one short of 6, and the differing repeat stays silent because the
    // password itself failed. Row 3 meets both limits exactly and fails on the repeat. Row 4 lacks
    // just the consent. Something fails in every row, so nothing may be sent.
    const Case cases[] = {
        {"", "", "", false, t().authErrUsernameRequired(), t().authErrPasswordRequired(), "",
         t().authAcceptMustAgree()},
        {"anna", "12345", "other", true, min5, t().authErr6Chars(), "", ""},
        {"anna5", "123456", "1234567", true, "", "", t().authErrPassMismatch(), ""},
        {"anna5", "123456", "123456", false, "", "", "", t().authAcceptMustAgree()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.username.toStdString() + "/" + c.password.toStdString());
        type(Field::registerUsername, c.username);
        type(Field::registerPassword, c.password);
        type(Field::registerRepeat, c.repeat);
        // Consent carries over from row to row, so it is toggled only where it differs: on for row
        // 2, left alone for row 3, off again for row 4.
        if (flow->consent() != c.consent)
            flow->toggleConsent();
        flow->doRegister();
        EXPECT_EQ(flow->usernameError(), c.usernameError);
        EXPECT_EQ(flow->passwordError(), c.passwordError);
        EXPECT_EQ(flow->repeatError(), c.repeatError);
        EXPECT_EQ(flow->consentError(), c.consentError);
        EXPECT_EQ(sent(Envelope::kRegisterRequest), 0);
    }
    // Ticking the box clears its error.
    flow->toggleConsent();
    EXPECT_TRUE(flow->consent());
    EXPECT_TRUE(flow->consentError().isEmpty());
}

TEST_F(AuthFlowTest, RegisteringWithVerificationEndsOnTheVerifyScreen)
{
    ToastHost* host = installAppMessenger(flow.get());
    type(Field::registerEmail, QStringLiteral(" anna@mail.org "));
    flow->goCredentials();
    type(Field::registerUsername, QStringLiteral("taken"));
    type(Field::registerPassword, QStringLiteral(" secret"));
    type(Field::registerRepeat, QStringLiteral(" secret"));
    click(flow->control(Screen::credentials, QStringLiteral("consent")));
    ASSERT_TRUE(flow->consent());
    flow->doRegister();
    ASSERT_TRUE(idle());
    EXPECT_EQ(flow->serverError(), QStringLiteral("username taken"));
    EXPECT_EQ(flow->screen(), Screen::credentials);

    type(Field::registerUsername, QStringLiteral("anna_k"));
    click(flow->control(Screen::credentials, QStringLiteral("submit")));
    ASSERT_TRUE(idle());
    EXPECT_EQ(flow->screen(), Screen::verify);
    EXPECT_EQ(authed, 0);
    // The e-mail arrives trimmed, but the password keeps its leading blank.
    const auto request = server.received(Envelope::kRegisterRequest).back().register_request();
    EXPECT_EQ(request.username(), "anna_k");
    EXPECT_EQ(request.email(), "anna@mail.org");
    EXPECT_EQ(request.password(), " secret");

    // Two characters after trimming, so it is refused on the page and no request goes out.
    type(Field::verificationCode, QStringLiteral("12 "));
    flow->doVerify();
    EXPECT_EQ(flow->serverError(), t().authErrEnterCode());
    EXPECT_EQ(sent(Envelope::kVerifyEmailRequest), 0);

    // Resend: one request, then a rest before the next.
    click(flow->control(Screen::verify, QStringLiteral("resend")));
    // The rest starts with the press, not with the reply, so a quick second press is already too
    // late.
    EXPECT_FALSE(flow->resendAllowed());
    ASSERT_TRUE(waitUntil([&] { return host->isShowing(); }));
    EXPECT_EQ(host->currentText(), t().authCodeSent());
    EXPECT_EQ(server.received(Envelope::kResendCodeRequest).back().resend_code_request().email(), "anna@mail.org");
    // Tried by method and by click, since the two take different ways into the page.
    flow->resend();
    click(flow->control(Screen::verify, QStringLiteral("resend")));
    // Gives a wrongly sent second request the chance to arrive before the count is taken.
    FakeClock::settle();
    EXPECT_EQ(sent(Envelope::kResendCodeRequest), 1);
    clock.advance(AuthFlow::kResendCooldownMs);
    EXPECT_TRUE(flow->resendAllowed());
    EXPECT_TRUE(static_cast<Pressable*>(flow->control(Screen::verify, QStringLiteral("resend")))->isActive());
    refuseResend = true;
    flow->resend();
    // The message about the short code may still be showing from the earlier try, so waiting for
    // some error would end too soon. The wait asks for a different one.
    ASSERT_TRUE(
        waitUntil([&] { return !flow->serverError().isEmpty() && flow->serverError() != t().authErrEnterCode(); }));
    EXPECT_EQ(flow->serverError(), QStringLiteral("too many codes"));
    EXPECT_EQ(sent(Envelope::kResendCodeRequest), 2);

    // Long enough to pass the page's own check, so this refusal comes from the server.
    type(Field::verificationCode, QStringLiteral("0000"));
    flow->doVerify();
    ASSERT_TRUE(idle());
    EXPECT_EQ(flow->serverError(), QStringLiteral("wrong code"));
    type(Field::verificationCode, QStringLiteral(" 5555 "));
    QTest::keyClick(flow->field(Field::verificationCode)->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return authed == 1; }));
    EXPECT_EQ(session().token(), QStringLiteral("tok-verified"));
}

TEST_F(AuthFlowTest, RegisteringWithoutVerificationSignsInAtOnce)
{
    verificationRequired = false;
    type(Field::registerEmail, QStringLiteral("anna@mail.org"));
    flow->go(Screen::credentials);
    type(Field::registerUsername, QStringLiteral("anna5"));
    type(Field::registerPassword, QStringLiteral("123456"));
    type(Field::registerRepeat, QStringLiteral("123456"));
    flow->toggleConsent();
    flow->doRegister();
    ASSERT_TRUE(idle());
    EXPECT_EQ(authed, 1);
    EXPECT_EQ(session().token(), QStringLiteral("tok-reg"));
}

TEST_F(AuthFlowTest, TheEyeShowsAndHidesBothPasswords)
{
    flow->go(Screen::credentials);
    // Reads the mode afresh on each call, so the checks after a click see the new state.
    const auto echo = [&](Field which) { return flow->field(which)->lineEdit()->echoMode(); };
    EXPECT_EQ(echo(Field::registerPassword), QLineEdit::Password);
    EXPECT_EQ(echo(Field::registerRepeat), QLineEdit::Password);
    click(flow->control(Screen::credentials, QStringLiteral("eye")));
    EXPECT_FALSE(flow->obscure());
    EXPECT_EQ(echo(Field::registerPassword), QLineEdit::Normal);
    EXPECT_EQ(echo(Field::registerRepeat), QLineEdit::Normal);
    // The eye belongs to the two registration passwords; the log-in password keeps hiding its
    // text.
    EXPECT_EQ(echo(Field::loginPassword), QLineEdit::Password);
    // The second eye works on the same state as the first, so pressing it hides both again.
    click(flow->control(Screen::credentials, QStringLiteral("eyeRepeat")));
    EXPECT_EQ(echo(Field::registerPassword), QLineEdit::Password);
}

TEST_F(AuthFlowTest, TheConsentTextTogglesAndItsLinksOpenTheDocuments)
{
    std::vector<QUrl> opened;
    setBrowserLauncher([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    flow->go(Screen::credentials);
    QWidget* text = flow->control(Screen::credentials, QStringLiteral("consentText"));
    ASSERT_NE(text, nullptr);
    click(text, QPoint(4, 8));  // "I accept the ": plain text
    EXPECT_TRUE(flow->consent());
    // The box and the text switch the same consent, so this undoes the click on the text.
    click(flow->control(Screen::credentials, QStringLiteral("consent")));
    EXPECT_FALSE(flow->consent());
    EXPECT_TRUE(opened.empty());

    // Walk along the text until both links were hit.
    ToastHost* host = installAppMessenger(flow.get());
    QPoint onLink;
    std::set<QString> links;
    // Where the links lie depends on font and wrapping, so the walk clicks a grid 8 apart across
    // and 6 down. A row is walked to its end even when both links are found in it.
    for (int y = 4; y < text->height() && links.size() < 2; y += 6) {
        for (int x = 2; x < text->width(); x += 8) {
            const bool before = flow->consent();
            const std::size_t count = opened.size();
            click(text, QPoint(x, y));
            // A click that opened something hit a link and must leave the consent as it was. The
            // last such point is kept for the failure case below.
            if (opened.size() > count) {
                EXPECT_EQ(flow->consent(), before);
                links.insert(opened.back().toString());
                onLink = QPoint(x, y);
            } else if (flow->consent() != before) {
                // Plain text was hit and the consent flipped; it is put back so that the walk
                // leaves it unchanged.
                flow->toggleConsent();
            }
        }
    }
    // One link is hit many times in the walk; the set reduces that to the distinct addresses.
    EXPECT_EQ(links, (std::set<QString>{ServerConfig::httpBase() + QStringLiteral("/terms"),
                                        ServerConfig::httpBase() + QStringLiteral("/privacy")}));
    ASSERT_FALSE(opened.empty());
    EXPECT_FALSE(host->isShowing()) << "opened links say nothing";

    // The system cannot open it: the snack bar says so.
    const auto launches = tests::recordLaunches(false);
    click(text, onLink);
    ASSERT_EQ(launches->opened.size(), 1);
    EXPECT_EQ(launches->opened.front(), opened.back());
    ASSERT_TRUE(host->isShowing());
    EXPECT_EQ(host->currentText(), t().linkCouldNotOpen());
}

TEST_F(AuthFlowTest, GoogleSignInThatNeedsANicknameThenSignsIn)
{
    googleNeedsUsername = true;
    googleAnswers("code=abc");
    click(flow->control(Screen::welcome, QStringLiteral("google")));
    EXPECT_TRUE(flow->busy());
    ASSERT_TRUE(idle());
    EXPECT_EQ(flow->serverError(), QString());
    EXPECT_EQ(flow->screen(), Screen::googleUsername);
    // The token is kept while the user picks a nickname, because the second request has to send it
    // again.
    EXPECT_EQ(flow->pendingGoogleToken(), QStringLiteral("google-id"));
    EXPECT_EQ(server.received(Envelope::kGoogleAuthRequest).back().google_auth_request().id_token(), "google-id");
    EXPECT_EQ(authed, 0);

    // The nickname check: nothing below 5 characters, "Checking…" at once
    // from 5, the request after 350 ms, a stale reply changes nothing.
    QLineEdit* nick = flow->field(Field::googleNickname)->lineEdit();
    // "Tak" has 3 characters and "Take" has 4. Even with the clock far past the delay, neither may
    // lead to a request.
    QTest::keyClicks(nick, QStringLiteral("Tak"));
    EXPECT_EQ(flow->nickStatus(), AuthFlow::NickStatus::none);
    QTest::keyClicks(nick, QStringLiteral("e"));
    clock.advance(1000);
    EXPECT_EQ(sent(Envelope::kCheckUsernameRequest), 0);
    // Completes "Taken1", which the field turns into lower case, so the name asked about is
    // "taken1".
    QTest::keyClicks(nick, QStringLiteral("n1"));
    EXPECT_EQ(flow->field(Field::googleNickname)->text(), QStringLiteral("taken1"));
    EXPECT_EQ(flow->nickStatus(), AuthFlow::NickStatus::checking);
    // One step before the delay ends nothing has been sent; the single step after it completes the
    // delay and the request goes out.
    clock.advance(AuthFlow::kNickCheckDelayMs - 1);
    EXPECT_EQ(sent(Envelope::kCheckUsernameRequest), 0);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return flow->nickStatus() == AuthFlow::NickStatus::taken; }));
    EXPECT_EQ(server.received(Envelope::kCheckUsernameRequest).back().check_username_request().username(), "taken1");

    holdReplies = true;
    flow->field(Field::googleNickname)->lineEdit()->setText(QStringLiteral("anna_g"));
    clock.advance(AuthFlow::kNickCheckDelayMs);
    ASSERT_TRUE(waitUntil([&] { return held.has_value(); }));
    // The text changes while the question about "anna_g" is still open. Its "available" answer
    // must not be shown for "anna_gg", so the status has to stay at checking.
    flow->field(Field::googleNickname)->lineEdit()->setText(QStringLiteral("anna_gg"));
    Envelope stale;
    stale.mutable_username_available_response()->set_available(true);
    server.reply(*held, stale);
    FakeClock::settle();
    // The condition is never true, so this simply runs the event loop until its limit and gives
    // the stale reply time to arrive. The result is ignored on purpose.
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(flow->nickStatus(), AuthFlow::NickStatus::checking);
    // Cleared before the clock moves, or the check for "anna_gg" would be held back as well.
    holdReplies = false;
    clock.advance(AuthFlow::kNickCheckDelayMs);
    ASSERT_TRUE(waitUntil([&] { return flow->nickStatus() == AuthFlow::NickStatus::available; }));

    // Submit: consent first; a refusal shows under the nickname.
    flow->field(Field::googleNickname)->lineEdit()->setText(QStringLiteral("taken1"));
    // Without consent the submit ends on the page at once, so there is nothing to wait for here.
    flow->doGoogleUsername();
    EXPECT_EQ(flow->consentError(), t().authAcceptMustAgree());
    flow->toggleConsent();
    flow->doGoogleUsername();
    ASSERT_TRUE(idle());
    // The refusal concerns the name, so it belongs under the nickname and not in the general error
    // box.
    EXPECT_EQ(flow->usernameError(), QStringLiteral("username taken"));
    EXPECT_TRUE(flow->serverError().isEmpty());

    flow->field(Field::googleNickname)->lineEdit()->setText(QStringLiteral("anna_g"));
    click(flow->control(Screen::googleUsername, QStringLiteral("submit")));
    ASSERT_TRUE(idle());
    EXPECT_EQ(authed, 1);
    const auto last = server.received(Envelope::kGoogleAuthRequest).back().google_auth_request();
    // The second step reuses the token from the first, with no new trip through the browser.
    EXPECT_EQ(last.id_token(), "google-id");
    EXPECT_EQ(last.username(), "anna_g");
}

TEST_F(AuthFlowTest, GoogleSignInOutcomes)
{
    googleAnswers("code=abc");
    // googleNeedsUsername is off here, so the first request already brings the user and token.
    flow->doGoogle();
    ASSERT_TRUE(idle());
    EXPECT_EQ(authed, 1);
    EXPECT_EQ(session().token(), QStringLiteral("tok-google"));

    // Cancelled in the browser: the busy state ends without a word.
    googleAnswers("error=access_denied");
    flow->doGoogle();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(flow->serverError().isEmpty());
    EXPECT_EQ(flow->screen(), Screen::welcome);
    EXPECT_EQ(authed, 1);

    // Returning false means that no browser opened. Unlike a cancelled sign-in, this has to be
    // reported.
    setBrowserLauncher([](const QUrl&) { return false; });
    flow->doGoogle();
    ASSERT_TRUE(idle());
    EXPECT_EQ(flow->serverError(),
              t().authErrGoogleFailed(QStringLiteral("could not open a browser for Google sign-in")));
}

TEST_F(AuthFlowTest, NicknameRulesAndAMissingGoogleToken)
{
    // Entered directly and not through Google, so the page holds no Google token.
    flow->go(Screen::googleUsername);
    flow->toggleConsent();
    const std::pair<QString, QString> cases[] = {
        {QString(), t().authErrUsernameRequired()},
        {QStringLiteral("abcd"), t().authErrMinChars(5)},
    };
    for (const auto& [nick, error] : cases) {
        flow->field(Field::googleNickname)->lineEdit()->setText(nick);
        flow->doGoogleUsername();
        EXPECT_EQ(flow->usernameError(), error);
    }
    // Exactly 5 characters, so the name passes and the missing token is the next thing to stop the
    // submit. It is reported as a general error, and no request is sent.
    flow->field(Field::googleNickname)->lineEdit()->setText(QStringLiteral("abcde"));
    flow->doGoogleUsername();
    EXPECT_TRUE(flow->usernameError().isEmpty());
    EXPECT_EQ(flow->serverError(), t().authErrGoogleAgain());
    EXPECT_EQ(sent(Envelope::kGoogleAuthRequest), 0);

    // Moving away clears the errors and the status, and stops the check.
    EXPECT_EQ(flow->nickStatus(), AuthFlow::NickStatus::checking);
    flow->go(Screen::welcome);
    EXPECT_TRUE(flow->serverError().isEmpty());
    EXPECT_EQ(flow->nickStatus(), AuthFlow::NickStatus::none);
    // The delay passes in full after the page has moved on; a check still scheduled would show up
    // in the count.
    clock.advance(AuthFlow::kNickCheckDelayMs);
    EXPECT_EQ(sent(Envelope::kCheckUsernameRequest), 0);
    EXPECT_TRUE(flow->consent());
}

TEST_F(AuthFlowTest, ThePickerChoosesTheLanguage)
{
    loadSavedLocale();
    click(flow->control(Screen::welcome, QStringLiteral("language")));
    QWidget* sheet = flow->languageSheet();
    ASSERT_NE(sheet, nullptr);
    // Matches children named "system" or by two small letters, which leaves out other pressable
    // parts of the sheet. The 14 rows are "system" and 13 languages.
    EXPECT_EQ(sheet->findChildren<Pressable*>(QRegularExpression(QStringLiteral("^(system|[a-z]{2})$"))).size(), 14);
    click(sheet->findChild<Pressable*>(QStringLiteral("de")));
    EXPECT_EQ(localeNotifier().value()->languageCode, QStringLiteral("de"));
    // Choosing closes the sheet, so `sheet` must not be used from here on.
    EXPECT_EQ(flow->languageSheet(), nullptr);
    // The page behind must relabel itself without being rebuilt. The expected text is looked up
    // for "de" directly, so it does not depend on the current choice.
    EXPECT_EQ(static_cast<GlossyButton*>(flow->control(Screen::welcome, QStringLiteral("logIn")))->label(),
              lookupAppLocalizations(Locale{QStringLiteral("de"), {}, {}}).authLogIn());

    flow->openLanguagePicker();
    click(flow->languageSheet()->findChild<Pressable*>(QStringLiteral("system")));
    // "system" is stored as no choice at all, not as a language of its own.
    EXPECT_FALSE(localeNotifier().value().has_value());
    // The chosen language is shared beyond this fixture, so it is reset for the tests that follow.
    resetLocaleState();
}

TEST_F(AuthFlowTest, TheLanguageSheetScrollsInASmallWindowWithRowsAtTheirHeight)
{
    flow->resize(360, 320);
    flow->show();
    flow->openLanguagePicker();
    QWidget* sheet = flow->languageSheet();
    ASSERT_NE(sheet, nullptr);
    // Layouts are worked out in posted events; the positions are not final until these have run.
    QCoreApplication::processEvents();
    auto rows = sheet->findChildren<Pressable*>(QRegularExpression(QStringLiteral("^(system|[a-z]{2})$")));
    ASSERT_EQ(rows.size(), 14);
    // findChildren() follows the object tree, not the screen, so the rows are put in order from
    // top to bottom before neighbours are compared.
    std::sort(rows.begin(), rows.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // 14 rows of 44 need 616, far more than the window's 320. The rows must keep their height
        // instead of being squeezed to fit.
        EXPECT_EQ(rows[i]->height(), 44) << rows[i]->objectName().toStdString();
        if (i > 0) {
            EXPECT_GE(rows[i]->y(), rows[i - 1]->y() + rows[i - 1]->height()) << "rows never overlap";
        }
    }
    auto* scroll = sheet->findChild<QScrollArea*>(QStringLiteral("languageScroll"));
    ASSERT_NE(scroll, nullptr);
    // A maximum above 0 means that the content is taller than the visible part.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << "what does not fit scrolls";
    EXPECT_LE(scroll->height(), flow->height());
}

TEST_F(AuthFlowTest, ResultsAfterThePageIsGoneAreDropped)
{
    ASSERT_TRUE(startHeldLogin());
    // The page goes away while its request is still open, so the reply below finds no page to
    // report to.
    flow.reset();
    Envelope reply;
    signedIn(reply.mutable_login_response()->mutable_user(), reply.mutable_login_response());
    server.reply(*held, reply);
    // The session still takes in the user, which proves that the reply was handled. What must not
    // happen is the page's callback, so `authed` stays 0.
    ASSERT_TRUE(waitUntil([] { return session().user() != nullptr; }));
    FakeClock::settle();
    EXPECT_EQ(authed, 0);
}

TEST_F(AuthFlowTest, WhileAddingAnAccountThePageOffersTheWayBack)
{
    flow.reset();
    signIn({{anna, QStringLiteral("tok-anna")}});
    ASSERT_TRUE(tests::await(session().beginAddAccount()));
    // Built anew once the session is adding an account, in the same way as in SetUp, whose page
    // was made before that state began.
    flow = std::make_unique<AuthFlow>([this] { ++authed; });
    flow->resize(420, 900);
    flow->show();
    QWidget* cancel = flow->control(Screen::welcome, QStringLiteral("cancel"));
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_TRUE(flow->control(Screen::welcome, QStringLiteral("backArrow"))->isVisible());
    click(cancel);
    // The session leaves the adding state some time after the click, so the test waits for it.
    ASSERT_TRUE(waitUntil([] { return !session().addingAccount(); }));
}

}  // namespace
}  // namespace kestu
