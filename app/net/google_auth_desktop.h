// Google sign-in on the desktop: the OAuth 2.0 authorization-code flow for
// installed applications with PKCE (S256) and a loopback redirect. The
// user's browser opens at Google's authorization endpoint, the code comes
// back to a short-lived HTTP listener on 127.0.0.1, and the code is traded
// at the token endpoint for the OpenID Connect ID token, which is the
// answer. Nothing of an attempt is kept.
//
// Configuration. The OAuth client is the deployment's own desktop client;
// no id or secret is part of the source. The build takes them from the
// CMake cache variables KESTU_GOOGLE_CLIENT_ID and KESTU_GOOGLE_CLIENT_SECRET
// (both empty by default); the environment variables of the same names
// override them at run time. The secret may stay empty when the provider
// does not ask for one with PKCE; it is then not sent. Without a client id
// Google sign-in fails at once with "Google sign-in is not configured in
// this build".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <QCoro/QCoroTask>

#include "app/core/async.h"

class QTcpServer;
class QTcpSocket;

namespace kestu {

class Timer;

struct GoogleOAuthSettings {
    QString clientId;
    QString clientSecret;  // empty: none is sent
    QUrl authorizationEndpoint;
    QUrl tokenEndpoint;
};

// Google's endpoints for installed applications.
QUrl googleAuthorizationEndpoint();
QUrl googleTokenEndpoint();

// The settings in force: the build's, overridden by the environment.
GoogleOAuthSettings googleOAuthSettings();
// Tests: settings to use instead (none: the build's and environment's).
void setGoogleOAuthSettings(std::optional<GoogleOAuthSettings> settings);

// A failed Google sign-in; what() is the text shown to the user.
class GoogleSignInError : public std::runtime_error {
public:
    explicit GoogleSignInError(const QString& text)
        : std::runtime_error(text.toStdString())
    {
    }
};

// No usable redirect came in time.
class GoogleSignInTimedOut : public GoogleSignInError {
public:
    using GoogleSignInError::GoogleSignInError;
};

// Base64 in the URL-safe alphabet with every "=" removed.
QString base64UrlNoPad(const QByteArray& bytes);
// `bytes` from the system's cryptographically secure generator, written as
// base64UrlNoPad: 64 bytes give 86 characters, 24 give 32.
QString randomUrlToken(int bytes);
// SHA-256 of the text's ASCII bytes, written as base64UrlNoPad (43 characters).
QString sha256UrlSafe(const QString& text);

// The browser's way back: an HTTP listener on 127.0.0.1 that waits for the
// redirect carrying the code (or Google's error) for one expected state.
//
// Only GET requests for "/" count; any other method or path gets 404, and so
// does "/" without "code" and "error" (the browser's icon requests). A
// request head larger than kMaxRequestBytes gets 431; a connection that
// sends nothing whole within kConnectionIdleMs is dropped. Every answered
// connection is closed. The outcome comes from the first redirect: its code
// when the state matches, none when the user declined, a failure for any
// other error or a wrong state. Later requests still get their page and
// change nothing.
class LoopbackRedirect : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kWaitMs = 300'000;
    static constexpr std::int64_t kConnectionIdleMs = 10'000;
    static constexpr qsizetype kMaxRequestBytes = 8 * 1024;

    explicit LoopbackRedirect(QString expectedState, QObject* parent = nullptr);
    ~LoopbackRedirect() override;

    // Starts listening on a port the system picks, and the 300 s wait.
    // Throws GoogleSignInError when no port can be had.
    void listen();
    bool isListening() const;
    quint16 port() const { return _port; }
    // "http://127.0.0.1:" and the port, without a path.
    QString redirectUri() const;

    // The code; none when the user declined.
    Future<std::optional<QString>> outcome() const { return _outcome.future(); }

    // Stops listening and drops every open connection at once.
    void close();
    // Connections accepted and not yet closed.
    int openConnections() const { return int(_connections.size()); }

private:
    struct Connection;
    void accept();
    void read(QTcpSocket* socket);
    void handle(QTcpSocket* socket, const QByteArray& head);
    void answer(QTcpSocket* socket, const QByteArray& status, const QByteArray& contentType, const QByteArray& body);
    void drop(QTcpSocket* socket);
    void settle();

    QString _state;
    QTcpServer* _server = nullptr;
    quint16 _port = 0;
    std::map<QTcpSocket*, std::unique_ptr<Connection>> _connections;
    std::unique_ptr<Timer> _limit;
    Completer<std::optional<QString>> _outcome;
};

// The page the browser shows after the redirect.
QByteArray googleRedirectPage(bool signedIn);

// Trades the code at the token endpoint for the ID token, within 30 s.
inline constexpr std::int64_t kGoogleTokenExchangeLimitMs = 30'000;
QCoro::Task<QString> exchangeGoogleCode(QString code, QString verifier, QString redirectUri,
                                        GoogleOAuthSettings settings);

// One whole sign-in: the ID token, or none when the user declined in the
// browser. Failures are GoogleSignInError with a readable text.
QCoro::Task<std::optional<QString>> googleDesktopIdToken();

}  // namespace kestu
