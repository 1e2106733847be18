#include "app/net/google_auth_desktop.h"

#include <vector>

#include <QtCore/QCryptographicHash>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include "app/core/browser_launch.h"
#include "app/core/clock.h"

#ifndef KESTU_GOOGLE_CLIENT_ID
#define KESTU_GOOGLE_CLIENT_ID ""
#endif
#ifndef KESTU_GOOGLE_CLIENT_SECRET
#define KESTU_GOOGLE_CLIENT_SECRET ""
#endif

namespace kestu {

namespace {

std::optional<GoogleOAuthSettings>& settingsOverride()
{
    static std::optional<GoogleOAuthSettings> current;
    return current;
}

QString fromBuildOrEnvironment(const char* name, const char* built)
{
    // A variable that is set wins even when it is empty. An empty client id set this way makes
    // googleDesktopIdToken throw before anything is opened.
    if (qEnvironmentVariableIsSet(name))
        return qEnvironmentVariable(name).trimmed();
    return QString::fromUtf8(built).trimmed();
}

// Encodes reserved characters too, so a value cannot split the form body: "a/b+c" becomes
// "a%2Fb%2Bc".
QByteArray percent(const QString& value) { return QUrl::toPercentEncoding(value); }

}  // namespace

QUrl googleAuthorizationEndpoint() { return QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")); }

QUrl googleTokenEndpoint() { return QUrl(QStringLiteral("https://oauth2.googleapis.com/token")); }

GoogleOAuthSettings googleOAuthSettings()
{
    // An override replaces all four settings together; neither build values nor environment are
    // then read.
    if (settingsOverride())
        return *settingsOverride();
    return {fromBuildOrEnvironment("KESTU_GOOGLE_CLIENT_ID", KESTU_GOOGLE_CLIENT_ID),
            fromBuildOrEnvironment("KESTU_GOOGLE_CLIENT_SECRET", KESTU_GOOGLE_CLIENT_SECRET),
            googleAuthorizationEndpoint(), googleTokenEndpoint()};
}

void setGoogleOAuthSettings(std::optional<GoogleOAuthSettings> settings) { settingsOverride() = std::move(settings); }

QString base64UrlNoPad(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString randomUrlToken(int bytes)
{
    // Rounds up to whole 32-bit words, then uses only the bytes asked for: 5 bytes take 2 words
    // and leave 3 bytes unused. The numbers come from the operating system's secure generator, as
    // the verifier and state must not be guessable.
    std::vector<quint32> words(std::size_t((bytes + 3) / 4));
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    const QByteArray raw(reinterpret_cast<const char*>(words.data()), bytes);
    return base64UrlNoPad(raw);
}

QString sha256UrlSafe(const QString& text)
{
    // The S256 method hashes the ASCII form of the verifier. Base64url text is pure ASCII, so
    // toLatin1 loses nothing; the 32-byte hash becomes 43 characters.
    return base64UrlNoPad(QCryptographicHash::hash(text.toLatin1(), QCryptographicHash::Sha256));
}

QByteArray googleRedirectPage(bool signedIn)
{
    // The page is built from fixed texts alone; nothing from the request is echoed into it.
    const QByteArray message = signedIn ? QByteArrayLiteral("You are signed in. You can close this tab.")
                                        : QByteArrayLiteral("Sign-in was cancelled.");
    return QByteArrayLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Velk</title></head>"
                             "<body style=\"margin:0;height:100vh;display:flex;align-items:center;"
                             "justify-content:center;background:#16181d;color:#e8eaf0;"
                             "font-family:system-ui,-apple-system,'Segoe UI',sans-serif\"><p>") +
           message + QByteArrayLiteral("</p></body></html>");
}

// --- the loopback listener ---

struct LoopbackRedirect::Connection {
    // Collects the request across reads, since the head may arrive in several pieces.
    QByteArray head;
    // Started on accept and not restarted by later reads, so it limits the time for the whole
    // head, not the gap between pieces.
    Timer idle;
};

LoopbackRedirect::LoopbackRedirect(QString expectedState, QObject* parent)
    : QObject(parent)
    , _state(std::move(expectedState))
    , _limit(std::make_unique<Timer>())
{
}

LoopbackRedirect::~LoopbackRedirect() { close(); }

void LoopbackRedirect::listen()
{
    _server = new QTcpServer(this);
    // Port 0 lets the system choose a free port. LocalHost is the IPv4 loopback address, the same
    // one redirectUri spells out.
    if (!_server->listen(QHostAddress::LocalHost, 0)) {
        const QString why = _server->errorString();
        delete _server;
        _server = nullptr;
        throw GoogleSignInError(QStringLiteral("could not listen for the Google sign-in redirect: ") + why);
    }
    _port = _server->serverPort();
    connect(_server, &QTcpServer::newConnection, this, &LoopbackRedirect::accept);
    connect(_server, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        if (_server && _outcome.fail(GoogleSignInError(_server->errorString())))
            settle();
    });
    _limit->start(kWaitMs, [this] {
        if (_outcome.fail(GoogleSignInTimedOut(QStringLiteral("Google sign-in was not completed"))))
            settle();
    });
}

bool LoopbackRedirect::isListening() const { return _server && _server->isListening(); }

QString LoopbackRedirect::redirectUri() const { return QStringLiteral("http://127.0.0.1:") + QString::number(_port); }

void LoopbackRedirect::close()
{
    _limit->stop();
    // The map is emptied before any socket is touched, and each socket is disconnected from this
    // object before abort(). Otherwise the disconnected signal would call drop while the loop is
    // running. A second close() finds nothing left, which matters because the destructor calls it
    // again.
    auto open = std::move(_connections);
    _connections.clear();
    for (auto& [socket, connection] : open) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    // The accepted sockets are the server's children and go with it.
    if (_server) {
        _server->close();
        delete _server;
        _server = nullptr;
    }
}

void LoopbackRedirect::settle()
{
    // The outcome is known: no more waiting and no new connections. Those
    // already open are still answered until close().
    _limit->stop();
    // Closed but not deleted: the accepted sockets are its children and would be destroyed before
    // their answers went out.
    if (_server)
        _server->close();
}

void LoopbackRedirect::accept()
{
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (_server && _server->hasPendingConnections()) {
        QTcpSocket* socket = _server->nextPendingConnection();
        auto connection = std::make_unique<Connection>();
        connection->idle.start(kConnectionIdleMs, [this, socket] { drop(socket); });
        _connections.emplace(socket, std::move(connection));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
        // Data that came in before readyRead was connected raises no further signal by itself, so
        // it is read here.
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

void LoopbackRedirect::read(QTcpSocket* socket)
{
    const auto found = _connections.find(socket);
    if (found == _connections.end())
        return;
    QByteArray& head = found->second->head;
    // Reads at most one byte past the limit in total, so a client that keeps sending cannot grow
    // the buffer.
    head += socket->read(kMaxRequestBytes + 1 - head.size());
    const qsizetype end = head.indexOf("\r\n\r\n");
    // The four bytes of the blank line count towards the limit. Anything after them is ignored, as
    // a GET needs no body.
    if (end >= 0 && end + 4 <= kMaxRequestBytes) {
        // Copied because answering may drop the connection, and the buffer that head refers to
        // goes with it.
        const QByteArray whole = head.left(end);
        found->second->idle.stop();
        // From here on neither more data nor an early disconnect may re-enter; answer connects the
        // disconnected signal again for its own clean-up.
        socket->disconnect(this);
        handle(socket, whole);
        return;
    }
    if (head.size() >= kMaxRequestBytes) {
        found->second->idle.stop();
        socket->disconnect(this);
        answer(socket, "431 Request Header Fields Too Large", "text/plain; charset=utf-8", {});
    }
}

void LoopbackRedirect::handle(QTcpSocket* socket, const QByteArray& head)
{
    const qsizetype lineEnd = head.indexOf("\r\n");
    const QByteArray requestLine = lineEnd < 0 ? head : head.left(lineEnd);
    const QList<QByteArray> parts = requestLine.split(' ');
    // Expects a line such as "GET /?code=abc&state=xyz HTTP/1.1". Any other number of parts leaves
    // the target empty, and the request ends as 404.
    const QByteArray target = parts.size() == 3 ? parts[1] : QByteArray();
    const qsizetype mark = target.indexOf('?');
    const QByteArray path = mark < 0 ? target : target.left(mark);
    const QUrlQuery query(QString::fromUtf8(mark < 0 ? QByteArray() : target.mid(mark + 1)));
    const bool hasCode = query.hasQueryItem(QStringLiteral("code"));
    const bool hasError = query.hasQueryItem(QStringLiteral("error"));
    // Stray requests, such as a browser asking for "/favicon.ico", get 404 and leave the outcome
    // open, so the real redirect can still arrive.
    if (parts.size() != 3 || parts[0] != "GET" || path != "/" || (!hasCode && !hasError)) {
        answer(socket, "404 Not Found", "text/plain; charset=utf-8", {});
        return;
    }
    // Values are fully decoded here, "a%2Fb" to "a/b", because exchangeGoogleCode encodes the code
    // again; left encoded, it would be escaped twice.
    const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    const QString error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
    // An empty expected state matches nothing, not even a request that carries no state.
    const bool stateMatches = !_state.isEmpty() && state == _state;
    // Answered before the outcome is set, since settling it lets the waiting sign-in go on to
    // close(), which aborts open sockets. The success page needs a matching state, a code and no
    // error.
    answer(socket, "200 OK", "text/html; charset=utf-8", googleRedirectPage(stateMatches && hasCode && !hasError));

    // A reloaded tab still gets its page but cannot change a result already given.
    if (_outcome.isDone())
        return;
    // A code counts only with our state; an error can only end the attempt.
    if (error == QLatin1String("access_denied"))
        _outcome.complete(std::nullopt);
    else if (hasError)
        _outcome.fail(GoogleSignInError(QStringLiteral("Google refused sign-in: ") + error));
    else if (stateMatches)
        _outcome.complete(code);
    else
        _outcome.fail(GoogleSignInError(QStringLiteral("Google sign-in state mismatch")));
    settle();
}

void LoopbackRedirect::answer(QTcpSocket* socket, const QByteArray& status, const QByteArray& contentType,
                              const QByteArray& body)
{
    QByteArray reply = "HTTP/1.1 " + status + "\r\n";
    reply += "Content-Type: " + contentType + "\r\n";
    reply += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    reply += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    reply += body;
    socket->write(reply);
    // Hand the page to the system now: the listener may be closed on the
    // next turn of the event loop, and the browser must still get it.
    socket->flush();
    // The socket is dropped once what was written has gone out.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
    socket->disconnectFromHost();
    // If the socket is already unconnected, no later signal can be counted on. Should the signal
    // have run drop already, this second call finds no entry, and the pointer is still valid
    // because drop deletes with deleteLater.
    if (socket->state() == QAbstractSocket::UnconnectedState)
        drop(socket);
}

void LoopbackRedirect::drop(QTcpSocket* socket)
{
    // The idle timer, the disconnected signal and answer can each lead here for the same socket;
    // only the first call finds the entry.
    const auto found = _connections.find(socket);
    if (found == _connections.end())
        return;
    auto connection = std::move(found->second);
    _connections.erase(found);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

// --- the token exchange ---

QCoro::Task<QString> exchangeGoogleCode(QString code, QString verifier, QString redirectUri,
                                        GoogleOAuthSettings settings)
{
    QByteArray body = "code=" + percent(code);
    body += "&client_id=" + percent(settings.clientId);
    // OAuth requires the same redirect address as in the authorization request, port included.
    body += "&redirect_uri=" + percent(redirectUri);
    body += "&grant_type=authorization_code";
    body += "&code_verifier=" + percent(verifier);
    if (!settings.clientSecret.isEmpty())
        body += "&client_secret=" + percent(settings.clientSecret);

    QNetworkRequest request(settings.tokenEndpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    // Qt's own transfer timeout is off; the timer below sets the limit and words the error.
    request.setTransferTimeout(0);
    // Redirects are not followed, so the code and secret go only to the configured endpoint. A 3xx
    // answer fails below as a status other than 200.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    // Owns the reply, so it has to outlive the request; as a local of the coroutine it is kept
    // across the wait.
    auto network = std::make_shared<QNetworkAccessManager>();
    QPointer<QNetworkReply> reply = network->post(request, body);
    Completer<QString> done;
    auto limit = std::make_shared<Timer>();
    limit->start(kGoogleTokenExchangeLimitMs, [done, reply] {
        // Failed first and aborted second: abort() raises finished at once, and its handler would
        // otherwise report the cancellation instead of the timeout.
        if (done.fail(GoogleSignInError(QStringLiteral("Google token exchange did not answer within 30 s"))) && reply)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, [done, reply, limit] {
        limit->stop();
        if (!reply)
            return;
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // No status means no HTTP answer came, for instance after a failed connection, so the
        // network error is reported. With a status such as 400 the answer's body is quoted
        // instead.
        if (!status.isValid()) {
            done.fail(GoogleSignInError(QStringLiteral("Google token exchange failed: ") + reply->errorString()));
            return;
        }
        const QByteArray answer = reply->readAll();
        if (status.toInt() != 200) {
            done.fail(GoogleSignInError(QStringLiteral("Google token exchange failed (") +
                                        QString::number(status.toInt()) + QStringLiteral("): ") +
                                        QString::fromUtf8(answer)));
            return;
        }
        const QJsonDocument json = QJsonDocument::fromJson(answer);
        // A body that is not a JSON object, a missing id_token and one that is not a string all
        // end as an empty text and fail below.
        const QString idToken = json.isObject() ? json.object().value(QLatin1String("id_token")).toString() : QString();
        if (idToken.isEmpty()) {
            done.fail(GoogleSignInError(
                QStringLiteral("Google returned no ID token \u2014 is \"openid\" still in the scopes?")));
            return;
        }
        done.complete(idToken);
    });
    auto answer = done.future();
    QString idToken = co_await answer;
    co_return idToken;
}

// --- one sign-in ---

QCoro::Task<std::optional<QString>> googleDesktopIdToken()
{
    const GoogleOAuthSettings settings = googleOAuthSettings();
    if (settings.clientId.isEmpty())
        throw GoogleSignInError(QStringLiteral("Google sign-in is not configured in this build"));

    // The verifier stays in this process until the exchange; the browser sees only its hash, so a
    // code caught on the way is not enough to get the token. 64 bytes give 86 characters, within
    // the 43 to 128 that PKCE allows.
    const QString verifier = randomUrlToken(64);
    const QString challenge = sha256UrlSafe(verifier);
    const QString state = randomUrlToken(24);

    LoopbackRedirect listener(state);
    // Must come before redirectUri, as the port is known only once the server listens.
    listener.listen();
    const QString redirectUri = listener.redirectUri();

    QUrl authorize = settings.authorizationEndpoint;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("client_id"), settings.clientId);
    query.addQueryItem(QStringLiteral("redirect_uri"), redirectUri);
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("scope"), QStringLiteral("openid email profile"));
    query.addQueryItem(QStringLiteral("code_challenge"), challenge);
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    query.addQueryItem(QStringLiteral("state"), state);
    query.addQueryItem(QStringLiteral("prompt"), QStringLiteral("select_account"));
    // Replaces any query the endpoint address already had.
    authorize.setQuery(query);
    if (!openInBrowser(authorize)) {
        listener.close();
        throw GoogleSignInError(QStringLiteral("could not open a browser for Google sign-in"));
    }

    // Stays empty when the user declined: no code comes, the exchange is skipped and the caller
    // gets none.
    std::optional<QString> idToken;
    try {
        auto waiting = listener.outcome();
        const std::optional<QString> code = co_await waiting;
        if (code) {
            auto exchanging = exchangeGoogleCode(*code, verifier, redirectUri, settings);
            idToken = co_await exchanging;
        }
    } catch (...) {
        listener.close();
        throw;
    }
    // Closed only after the exchange, so the browser's page has had that time to go out.
    listener.close();
    co_return idToken;
}

}  // namespace kestu
