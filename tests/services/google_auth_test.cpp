/*
 * Tests the desktop Google sign-in from its random PKCE tokens, through the loopback listener that
 * receives the browser's redirect, to the token exchange and the complete flow. Local sockets play
 * the browser, a fake clock drives the timeouts and a fake server answers as the token endpoint.
 * `LoopbackTest` works on one listener directly, while `GoogleFlowTest` installs shared settings
 * and a scripted browser launcher that must be removed again after each test. Asynchronous results
 * are taken as futures, waited for with `settles` and then read as a value or as a failure text.
 */
#include <gtest/gtest.h>

#include <QtCore/QRegularExpression>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include "app/core/browser_launch.h"
#include "app/net/apple_auth.h"
#include "app/net/google_auth.h"
#include "app/net/google_auth_desktop.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_server.h"

namespace kestu {
namespace {

using tests::failureOf;
using tests::FakeClock;
using tests::futureOf;
using tests::settles;
using tests::waitUntil;

// Anchored at both ends and with `+`, so an empty token fails just like one holding `+`, `/` or
// `=`.
const QRegularExpression urlSafe(QStringLiteral("^[A-Za-z0-9_-]+$"));

// What a browser gets back from the listener.
struct Page {
    // Stays 0 when no connection came about or no status could be read, so a failed fetch can't
    // pass for a real answer.
    int status = 0;
    QByteArray head;
    QByteArray body;
    bool closed = false;  // the listener closed the connection
};

// A scripted browser: sends `request` as it stands and reads the answer
// until the listener closes the connection.
Page fetch(quint16 port, const QByteArray& request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // `connectToHost` only starts connecting. If the connection isn't up when the wait ends, the
    // caller gets a default Page with status 0 and `closed` false.
    if (!waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }))
        return {};
    socket.write(request);
    QByteArray answer;
    Page page;
    // The answer may come in pieces, so each pass appends what has arrived before looking at the
    // state. A false result means that the listener left the connection open.
    page.closed = waitUntil([&] {
        answer += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    });
    // Picks up whatever is still buffered, also when the wait ended without a close.
    answer += socket.readAll();
    // The first blank line parts the head from the body. Without one, `end` is -1 and the body
    // stays empty.
    const qsizetype end = answer.indexOf("\r\n\r\n");
    page.head = answer.left(end);
    page.body = end < 0 ? QByteArray() : answer.mid(end + 4);
    // `HTTP/1.1 404 Not Found` splits into `HTTP/1.1`, `404`, `Not` and `Found`, so the status is
    // the second part; `toInt` gives 0 if that part is no number.
    const QList<QByteArray> first = page.head.left(page.head.indexOf("\r\n")).split(' ');
    page.status = first.size() > 1 ? first[1].toInt() : 0;
    return page;
}

Page get(quint16 port, const QByteArray& target)
{
    // `target` goes into the request line as it stands, so the caller does any percent-encoding.
    return fetch(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

// Whether anything still listens on `port`.
bool listens(quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    // A refused connection also leaves the connecting states, so the wait ends either way and the
    // state afterwards tells which it was. A port that does neither within the limit counts as not
    // listening.
    waitUntil(
        [&] {
            return probe.state() != QAbstractSocket::ConnectingState &&
                   probe.state() != QAbstractSocket::HostLookupState;
        },
        2000);
    return probe.state() == QAbstractSocket::ConnectedState;
}

// Unpadded base64 turns n bytes into 4n/3 characters, rounded up: 64 bytes give 86 and 24 give 32.
// A SHA-256 digest has 32 bytes, so a challenge has 43 characters however long its verifier is.
TEST(PkceTest, VerifierChallengeAndStateHaveTheirLengthsAndAlphabet)
{
    const QString verifier = randomUrlToken(64);
    const QString state = randomUrlToken(24);
    const QString challenge = sha256UrlSafe(verifier);
    EXPECT_EQ(verifier.size(), 86);
    EXPECT_EQ(state.size(), 32);
    EXPECT_EQ(challenge.size(), 43);
    for (const QString& token : {verifier, state, challenge})
        EXPECT_TRUE(urlSafe.match(token).hasMatch()) << token.toStdString();
    // Two random draws of this size practically never coincide, so an equal pair would mean that
    // tokens repeat and no longer tie a redirect to its own sign-in.
    EXPECT_NE(randomUrlToken(64), verifier);
    EXPECT_NE(randomUrlToken(24), state);
}

TEST(PkceTest, ChallengeIsTheUrlSafeSha256OfTheVerifier)
{
    // A fixed pair is needed here because the complete sign-in test checks the challenge with this
    // same function, and a mistake in it would cancel out there.
    EXPECT_EQ(sha256UrlSafe(QStringLiteral("dBjftJeZ4CVP-mJ92K9qZkF5sQk1Ax1gAQ7Kgy_EMo")),
              QStringLiteral("v6DCi_Vo4VaX_PTH8vKQci70Mo32zXxQIX49HIvvLgI"));
    // "+" and "/" become "-" and "_"; no "=" is left.
    EXPECT_EQ(base64UrlNoPad(QByteArray("\xfb\xff\xfe", 3)), QStringLiteral("-__-"));
    // Two bytes give three characters where padded base64 would add one `=`. The bits of FB FF
    // split into 62, 63 and 60, which are written `-`, `_` and `8`.
    EXPECT_EQ(base64UrlNoPad(QByteArray("\xfb\xff", 2)), QStringLiteral("-_8"));
}

// Gives each test its own listener, already listening and expecting the state `s-123`.
class LoopbackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        listener.listen();
        port = listener.port();
        // The port is known only at run time. With 0 there is no listener to talk to, so the test
        // stops here.
        ASSERT_NE(port, 0);
    }

    // Declared ahead of `listener`, so fake time is in place before the listener is built and
    // lasts until it is gone.
    FakeClock clock;
    LoopbackRedirect listener{QStringLiteral("s-123")};
    quint16 port = 0;
};

TEST_F(LoopbackTest, RedirectUriIsTheLoopbackAddressWithoutAPath)
{
    // The whole string is compared, so even a trailing slash or `localhost` in place of the number
    // would fail.
    EXPECT_EQ(listener.redirectUri(), QStringLiteral("http://127.0.0.1:") + QString::number(port));
    EXPECT_TRUE(listener.isListening());
}

TEST_F(LoopbackTest, TheRightStateGivesTheCodeAndTheSignedInPage)
{
    const auto outcome = listener.outcome();
    // Browsers ask for this icon by themselves. It must get its 404 without using up the single
    // outcome.
    const Page icon = get(port, "/favicon.ico");
    EXPECT_EQ(icon.status, 404);
    EXPECT_TRUE(icon.body.isEmpty());
    EXPECT_TRUE(icon.closed);
    // The path is right, but a query with neither state, code nor error is no reply to the
    // sign-in, so the outcome stays open.
    const Page bare = get(port, "/?scope=x");
    EXPECT_EQ(bare.status, 404);
    EXPECT_FALSE(outcome.isDone());

    // A request line alone, without any header, is enough.
    const Page page = fetch(port, "GET /?state=s-123&code=4%2F0Abc&scope=openid HTTP/1.1\r\n\r\n");
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.closed);
    EXPECT_TRUE(page.head.contains("Content-Type: text/html; charset=utf-8"));
    EXPECT_TRUE(page.body.contains("You are signed in. You can close this tab."));
    EXPECT_TRUE(page.body.contains("<title>Velk</title>"));
    ASSERT_TRUE(settles(outcome));
    // `%2F` arrives decoded as `/`. The token form does its own escaping, so a code passed on
    // undecoded would be escaped twice.
    EXPECT_EQ(outcome.result(), std::optional<QString>(QStringLiteral("4/0Abc")));
    // One accepted redirect is enough: the listener stops by itself, without a call to `close()`.
    EXPECT_FALSE(listener.isListening());
}

// Each of these redirects ends the sign-in. A wrong or absent state fails it even with a code
// present, `access_denied` counts as the user's choice and gives an empty value, and another error
// is named in the failure.
TEST_F(LoopbackTest, RedirectsDecideTheOutcome)
{
    struct Case {
        const char* target;
        const char* failure;  // "" : none
        bool declined;
    };
    const Case cases[] = {
        {"/?state=other&code=abc", "Google sign-in state mismatch", false},
        {"/?code=abc", "Google sign-in state mismatch", false},
        {"/?state=s-123&error=access_denied", "", true},
        {"/?state=s-123&error=server_error", "Google refused sign-in: server_error", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // Each row needs a fresh listener, because a deciding redirect ends the one it reaches.
        LoopbackRedirect one(QStringLiteral("s-123"));
        one.listen();
        const auto outcome = one.outcome();
        const Page page = get(one.port(), c.target);
        // The status is 200 for refusals too: the redirect was served, and the reason goes to the
        // outcome while the tab shows one common page.
        EXPECT_EQ(page.status, 200);
        EXPECT_TRUE(page.body.contains("Sign-in was cancelled."));
        ASSERT_TRUE(settles(outcome));
        EXPECT_EQ(failureOf(outcome), c.failure);
        // Only the declined row ends with a value to read; the others end in a failure.
        if (c.declined) {
            EXPECT_EQ(outcome.result(), std::nullopt);
        }
    }
}

TEST_F(LoopbackTest, OtherPathsAndMethodsGet404AndChangeNothing)
{
    const auto outcome = listener.outcome();
    // This request and the POST below carry the right state and a code, so only the path or the
    // method can be what turns them away.
    EXPECT_EQ(get(port, "/callback?state=s-123&code=abc").status, 404);
    EXPECT_EQ(fetch(port, "POST /?state=s-123&code=abc HTTP/1.1\r\nContent-Length: 0\r\n\r\n").status, 404);
    EXPECT_EQ(fetch(port, "garbage\r\n\r\n").status, 404);
    // Gives pending work a chance to run, so that an outcome wrongly set by these requests would
    // show in the next check.
    FakeClock::settle();
    EXPECT_FALSE(outcome.isDone());
    EXPECT_EQ(get(port, "/?state=s-123&code=abc").status, 200);
    ASSERT_TRUE(settles(outcome));
    EXPECT_EQ(outcome.result(), std::optional<QString>(QStringLiteral("abc")));
}

TEST_F(LoopbackTest, AnOversizedRequestIsRefusedAndClosed)
{
    const auto outcome = listener.outcome();
    // The code alone fills `kMaxRequestBytes` and the text around it goes over the limit. State
    // and code are otherwise acceptable, so the size is the only ground for the 431.
    const QByteArray huge =
        "GET /?state=s-123&code=" + QByteArray(LoopbackRedirect::kMaxRequestBytes, 'a') + " HTTP/1.1\r\n\r\n";
    const Page page = fetch(port, huge);
    EXPECT_EQ(page.status, 431);
    EXPECT_TRUE(page.closed);
    FakeClock::settle();
    EXPECT_FALSE(outcome.isDone());
    EXPECT_EQ(listener.openConnections(), 0);
}

TEST_F(LoopbackTest, ASilentConnectionIsDropped)
{
    QTcpSocket silent;
    silent.connectToHost(QHostAddress::LocalHost, port);
    // The listener must have taken the connection before time moves, or the advance would pass
    // before there is anything to drop.
    ASSERT_TRUE(waitUntil([&] { return listener.openConnections() == 1; }));
    clock.advance(LoopbackRedirect::kConnectionIdleMs);
    EXPECT_EQ(listener.openConnections(), 0);
    // The listener's count falls at once, but the client's socket learns of the close through the
    // event loop and needs a wait.
    EXPECT_TRUE(waitUntil([&] { return silent.state() == QAbstractSocket::UnconnectedState; }));
}

TEST_F(LoopbackTest, ALaterRedirectGetsItsPageAndChangesNothing)
{
    // The connection is opened before the outcome, so it is still served.
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(waitUntil([&] { return listener.openConnections() == 1; }));
    const auto outcome = listener.outcome();
    EXPECT_EQ(get(port, "/?state=s-123&code=first").status, 200);
    ASSERT_TRUE(settles(outcome));

    // The outcome already holds `first`. This tab still gets a normal page, but its code must not
    // replace the one handed out.
    late.write("GET /?state=s-123&code=second HTTP/1.1\r\n\r\n");
    QByteArray answer;
    ASSERT_TRUE(waitUntil([&] {
        answer += late.readAll();
        return late.state() == QAbstractSocket::UnconnectedState;
    }));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200"));
    EXPECT_TRUE(answer.contains("You are signed in."));
    EXPECT_EQ(outcome.result(), std::optional<QString>(QStringLiteral("first")));
}

TEST_F(LoopbackTest, NoRedirectWithin300SecondsTimesOut)
{
    const auto outcome = listener.outcome();
    // One millisecond short of the limit nothing may happen, and the next one must end the wait,
    // which pins the limit from both sides.
    clock.advance(LoopbackRedirect::kWaitMs - 1);
    EXPECT_FALSE(outcome.isDone());
    clock.advance(1);
    ASSERT_TRUE(settles(outcome));
    EXPECT_EQ(failureOf(outcome), "Google sign-in was not completed");
    EXPECT_FALSE(listener.isListening());
}

TEST_F(LoopbackTest, CloseDropsOpenConnectionsAtOnce)
{
    QTcpSocket open;
    open.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(waitUntil([&] { return listener.openConnections() == 1; }));
    // No wait follows, so `close()` itself has to drop accepted connections as well as stop the
    // listening.
    listener.close();
    EXPECT_EQ(listener.openConnections(), 0);
    EXPECT_FALSE(listener.isListening());
    EXPECT_TRUE(waitUntil([&] { return open.state() == QAbstractSocket::UnconnectedState; }));
    // Tries the port itself, which doesn't depend on what the listener reports about its state.
    EXPECT_FALSE(listens(port));
}

// Token endpoint and whole sign-ins against the fake server's HTTP side.
class GoogleFlowTest : public ::testing::Test {
protected:
    // Installs the settings where `googleSignInIdToken()` finds them; `exchangeGoogleCode` gets
    // them as an argument instead. The slash in the secret makes its escaping visible in the form.
    void SetUp() override
    {
        settings.clientId = QStringLiteral("client-1.apps.example");
        settings.clientSecret = QStringLiteral("sec/ret");
        settings.authorizationEndpoint = QUrl(server.httpBase() + QStringLiteral("/authorize"));
        settings.tokenEndpoint = QUrl(server.httpBase() + QStringLiteral("/token"));
        setGoogleOAuthSettings(settings);
        // The handler reads `sentVerifier` and `tokenReply` when a request arrives, so tests can
        // set them after SetUp. A complete sign-in makes its own verifier, which can't match
        // `sentVerifier`, so a test that wants it to succeed registers another handler.
        server.onHttp("POST", "/token", [this](const tests::HttpRequest& request) {
            const QUrlQuery form(QString::fromUtf8(request.body));
            tests::HttpResponse response;
            if (form.queryItemValue(QStringLiteral("code")) != QStringLiteral("good-code") ||
                form.queryItemValue(QStringLiteral("code_verifier")) != sentVerifier) {
                response.status = 400;
                response.body = R"({"error":"invalid_grant"})";
                return response;
            }
            response.headers["content-type"] = "application/json";
            response.body = tokenReply;
            return response;
        });
    }

    // Settings and launcher outlive the fixture. A launcher left behind would hold a `this` that
    // no longer exists, and the next test would start with these settings.
    void TearDown() override
    {
        setGoogleOAuthSettings(std::nullopt);
        setBrowserLauncher(nullptr);
    }

    // A browser that follows the authorization URL to the redirect with
    // `redirectQuery` (its state replaced by the one asked for, unless the
    // query gives its own).
    void browserAnswers(QByteArray redirectQuery)
    {
        // The query is captured by value because the launcher runs after `browserAnswers` has
        // returned.
        setBrowserLauncher([this, redirectQuery](const QUrl& url) {
            opened = url;
            const QUrlQuery query(url);
            // Fully decoded, since the address is parsed as a URL of its own below and its `:` and
            // `/` may be escaped inside the query.
            redirectUri = query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
            const QString state = query.queryItemValue(QStringLiteral("state"));
            QByteArray target = "/?" + redirectQuery;
            // The match is case-sensitive, so the key `state=` stays and only the capitals are
            // filled in.
            target.replace("STATE", state.toUtf8());
            const quint16 port = quint16(QUrl(redirectUri).port());
            // `get` doesn't return until its wait for the page is over. Posting it lets the
            // launcher return to the sign-in first, as it would with a real browser.
            detail::post([this, port, target] { browserPage = get(port, target); });
            return true;
        });
    }

    FakeClock clock;
    tests::FakeServer server;
    GoogleOAuthSettings settings;
    QByteArray tokenReply = R"({"access_token":"a","id_token":"id-token-1","token_type":"Bearer"})";
    QString sentVerifier;
    QUrl opened;
    QString redirectUri;
    Page browserPage;
};

TEST_F(GoogleFlowTest, ExchangeSendsTheFormAndAnswersTheIdToken)
{
    sentVerifier = QStringLiteral("verifier-1");
    const QString idToken = tests::await(exchangeGoogleCode(QStringLiteral("good-code"), sentVerifier,
                                                            QStringLiteral("http://127.0.0.1:5000"), settings));
    EXPECT_EQ(idToken, QStringLiteral("id-token-1"));
    ASSERT_EQ(server.httpRequests().size(), 1u);
    const auto& request = server.httpRequests().front();
    EXPECT_EQ(request.headers.at("content-type"), "application/x-www-form-urlencoded");
    // Comparing the whole body fixes the order of the fields as well as the escaping, for example
    // `sec/ret` sent as `sec%2Fret`.
    EXPECT_EQ(request.body, "code=good-code&client_id=client-1.apps.example&redirect_uri=http%3A%2F%2F127.0.0.1%3A5000"
                            "&grant_type=authorization_code&code_verifier=verifier-1&client_secret=sec%2Fret");
}

TEST_F(GoogleFlowTest, ExchangeFailuresAreReadable)
{
    struct Case {
        QByteArray code;
        QByteArray reply;
        std::string failure;
    };
    // The first row is refused by the endpoint, and its status and body go into the message. In
    // the others the code is accepted, and a missing token, an empty one and a body that isn't
    // JSON all end in the same failure.
    const Case cases[] = {
        {"bad-code", {}, R"(Google token exchange failed (400): {"error":"invalid_grant"})"},
        {"good-code", R"({"access_token":"a"})",
         "Google returned no ID token \u2014 is \"openid\" still in the scopes?"},
        {"good-code", R"({"id_token":""})", "Google returned no ID token \u2014 is \"openid\" still in the scopes?"},
        {"good-code", "not json", "Google returned no ID token \u2014 is \"openid\" still in the scopes?"},
    };
    sentVerifier = QStringLiteral("v");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code.toStdString() + " " + c.reply.toStdString());
        tokenReply = c.reply;
        const auto done = futureOf(exchangeGoogleCode(QString::fromUtf8(c.code), sentVerifier,
                                                      QStringLiteral("http://127.0.0.1:1"), settings));
        ASSERT_TRUE(settles(done));
        EXPECT_EQ(failureOf(done), c.failure);
    }
}

TEST_F(GoogleFlowTest, ATokenEndpointThatNeverAnswersFailsAfter30Seconds)
{
    // The system completes connections to a listening socket, so the exchange gets through and
    // then hears nothing.
    QTcpServer mute;
    ASSERT_TRUE(mute.listen(QHostAddress::LocalHost, 0));
    // Changing the member is enough here, as the exchange takes the settings as an argument.
    settings.tokenEndpoint = QUrl(QStringLiteral("http://127.0.0.1:%1/token").arg(mute.serverPort()));
    const auto done = futureOf(
        exchangeGoogleCode(QStringLiteral("c"), QStringLiteral("v"), QStringLiteral("http://127.0.0.1:1"), settings));
    // Time may move only once the exchange has reached the server; before that the advance could
    // miss its timer.
    ASSERT_TRUE(waitUntil([&] { return mute.hasPendingConnections(); }));
    clock.advance(kGoogleTokenExchangeLimitMs - 1);
    FakeClock::settle();
    EXPECT_FALSE(done.isDone());
    clock.advance(1);
    ASSERT_TRUE(settles(done));
    EXPECT_EQ(failureOf(done), "Google token exchange did not answer within 30 s");
}

TEST_F(GoogleFlowTest, AWholeSignInOpensTheBrowserAndAnswersTheIdToken)
{
    browserAnswers("state=STATE&code=good-code&scope=email");
    // The token endpoint accepts any verifier whose challenge was sent.
    server.onHttp("POST", "/token", [this](const tests::HttpRequest& request) {
        const QUrlQuery form(QString::fromUtf8(request.body));
        const QString verifier = form.queryItemValue(QStringLiteral("code_verifier"));
        const QString challenge = QUrlQuery(opened).queryItemValue(QStringLiteral("code_challenge"));
        tests::HttpResponse response;
        // Plays the provider's part in PKCE: the hashed verifier must equal the challenge in the
        // opened URL. The redirect address must also be the same in both requests.
        if (sha256UrlSafe(verifier) != challenge || verifier.size() != 86 ||
            form.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded) != redirectUri) {
            response.status = 400;
            return response;
        }
        response.body = tokenReply;
        return response;
    });

    const auto done = futureOf(googleSignInIdToken());
    ASSERT_TRUE(settles(done));
    EXPECT_EQ(failureOf(done), "");
    EXPECT_EQ(done.result(), std::optional<QString>(QStringLiteral("id-token-1")));
    // The sign-in can finish while the posted `get` is still reading its page, hence a wait and
    // not a plain check.
    EXPECT_TRUE(waitUntil([&] { return browserPage.body.contains("You are signed in."); }));

    EXPECT_EQ(opened.path(), QStringLiteral("/authorize"));
    QStringList names;
    for (const auto& item : QUrlQuery(opened).queryItems())
        names << item.first;
    // Compares the complete list, so an extra, missing or reordered parameter fails.
    EXPECT_EQ(names, QStringList({"client_id", "redirect_uri", "response_type", "scope", "code_challenge",
                                  "code_challenge_method", "state", "prompt"}));
    const QUrlQuery query(opened);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("client_id")), settings.clientId);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded),
              QStringLiteral("openid email profile"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("prompt")), QStringLiteral("select_account"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("state")).size(), 32);
    EXPECT_TRUE(redirectUri.startsWith(QStringLiteral("http://127.0.0.1:")));
    EXPECT_FALSE(listens(quint16(QUrl(redirectUri).port())));
}

// Runs four endings in one fixture. Each launch overwrites `redirectUri`, so the port probed
// afterwards belongs to the latest sign-in.
TEST_F(GoogleFlowTest, DeclineFailureAndNoBrowserCloseTheListener)
{
    browserAnswers("state=STATE&error=access_denied");
    const auto declined = futureOf(googleSignInIdToken());
    ASSERT_TRUE(settles(declined));
    EXPECT_EQ(failureOf(declined), "");
    EXPECT_EQ(declined.result(), std::nullopt);
    EXPECT_FALSE(listens(quint16(QUrl(redirectUri).port())));

    // The redirect itself is in order and the default handler refuses the code, so this failure
    // comes after the listener has done its work.
    browserAnswers("state=STATE&code=bad-code");
    const auto refused = futureOf(googleSignInIdToken());
    ASSERT_TRUE(settles(refused));
    EXPECT_TRUE(failureOf(refused).starts_with("Google token exchange failed (400)"));
    EXPECT_FALSE(listens(quint16(QUrl(redirectUri).port())));

    // The code is a good one, so the failure has to come from the state and not from the token
    // endpoint.
    browserAnswers("state=forged&code=good-code");
    const auto forged = futureOf(googleSignInIdToken());
    ASSERT_TRUE(settles(forged));
    EXPECT_EQ(failureOf(forged), "Google sign-in state mismatch");
    EXPECT_TRUE(waitUntil([&] { return browserPage.body.contains("Sign-in was cancelled."); }));

    setBrowserLauncher([this](const QUrl& url) {
        // The address is kept even though the launch fails, because the port is probed afterwards.
        redirectUri = QUrlQuery(url).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
        return false;
    });
    const auto noBrowser = futureOf(googleSignInIdToken());
    ASSERT_TRUE(settles(noBrowser));
    EXPECT_EQ(failureOf(noBrowser), "could not open a browser for Google sign-in");
    EXPECT_FALSE(listens(quint16(QUrl(redirectUri).port())));
}

TEST_F(GoogleFlowTest, ATimedOutSignInClosesTheListener)
{
    setBrowserLauncher([this](const QUrl& url) {
        redirectUri = QUrlQuery(url).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
        return true;
    });
    const auto done = futureOf(googleSignInIdToken());
    FakeClock::settle();
    // Shows that the listener was up before the timeout; without this, the last check would also
    // pass for one that never started.
    EXPECT_TRUE(listens(quint16(QUrl(redirectUri).port())));
    clock.advance(LoopbackRedirect::kWaitMs);
    ASSERT_TRUE(settles(done));
    EXPECT_EQ(failureOf(done), "Google sign-in was not completed");
    EXPECT_FALSE(listens(quint16(QUrl(redirectUri).port())));
}

TEST_F(GoogleFlowTest, WithoutAClientIdNothingIsOpened)
{
    settings.clientId.clear();
    // SetUp has already installed settings with an ID, so the emptied ones have to be installed
    // again.
    setGoogleOAuthSettings(settings);
    bool launched = false;
    // Records a launch and reports success, so a failure can't be the one for a missing browser.
    setBrowserLauncher([&](const QUrl&) { return launched = true; });
    const auto done = futureOf(googleSignInIdToken());
    ASSERT_TRUE(settles(done));
    EXPECT_EQ(failureOf(done), "Google sign-in is not configured in this build");
    EXPECT_FALSE(launched);
}

// The refusal arrives through the future like any other failure, so a caller can handle it in the
// same way.
TEST(AppleSignInTest, SaysPlainlyThatItIsNotAvailableHere)
{
    const auto done = futureOf(appleSignIn());
    ASSERT_TRUE(settles(done));
    EXPECT_EQ(failureOf(done), "Sign in with Apple is not available on this platform");
}

}  // namespace
}  // namespace kestu
