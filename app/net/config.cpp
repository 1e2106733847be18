/*
 * Holds the server settings in one static State and builds the WebSocket and HTTP addresses from
 * it on each call. At start-up ServerConfigStore::load puts in the stored host and port, then
 * applyRunServer may replace them for this run. load sets host and port unconditionally, so
 * calling it second would undo the run's choice.
 */
#include "app/net/config.h"

#include <QtCore/QUrl>
#include <QtNetwork/QHostAddress>

#include "app/core/desktop_log.h"
#include "app/core/prefs.h"

#ifndef KESTU_MAIN_HOST
#error "the build sets KESTU_MAIN_HOST, KESTU_SECOND_HOST and KESTU_MIRROR_HOST"
#endif

namespace kestu {

namespace {

struct State {
    // The position is the meaning: 0 main, 1 second, 2 mirror. Entries are lower case because
    // lookups lower-case only the host they search for. This member must stay above host, whose
    // initial value reads it.
    QStringList knownHosts{QStringLiteral(KESTU_MAIN_HOST).toLower(), QStringLiteral(KESTU_SECOND_HOST).toLower(),
                           QStringLiteral(KESTU_MIRROR_HOST).toLower()};
    QString host = knownHosts[0];
    int port = 443;
    bool useFallback = false;
    bool secure = true;
};

State& state()
{
    static State s;
    return s;
}

QString portPart()
{
    const int port = state().port;
    return port == 443 ? QString() : QStringLiteral(":") + QString::number(port);
}

}  // namespace

QString ServerConfig::mainHost() { return state().knownHosts[0]; }

QString ServerConfig::secondHost() { return state().knownHosts[1]; }

QString ServerConfig::mirrorHost() { return state().knownHosts[2]; }

const QStringList& ServerConfig::knownHosts() { return state().knownHosts; }

QString ServerConfig::host() { return state().host; }

int ServerConfig::port() { return state().port; }

void ServerConfig::setHost(const QString& host) { state().host = host; }

void ServerConfig::setPort(int port) { state().port = port; }

bool ServerConfig::useFallback() { return state().useFallback; }

void ServerConfig::setUseFallback(bool on) { state().useFallback = on; }

std::optional<QString> ServerConfig::fallbackHost()
{
    // Only the provider's own hosts have a mirror. For any other server this gives none, and
    // activeHost then stays on the configured host even with the mirror route switched on.
    if (state().knownHosts.contains(state().host.toLower()))
        return mirrorHost();
    return std::nullopt;
}

QString ServerConfig::activeHost()
{
    if (state().useFallback) {
        if (auto mirror = fallbackHost())
            return *mirror;
    }
    return state().host;
}

QString ServerConfig::wsUrl()
{
    return (state().secure ? QStringLiteral("wss://") : QStringLiteral("ws://")) + activeHost() + portPart() +
           QStringLiteral("/ws");
}

QString ServerConfig::httpBase()
{
    return (state().secure ? QStringLiteral("https://") : QStringLiteral("http://")) + activeHost() + portPart();
}

QString ServerConfig::mainHttpBase()
{
    return (state().secure ? QStringLiteral("https://") : QStringLiteral("http://")) + state().host + portPart();
}

bool ServerConfig::isOwnHost(const QString& host)
{
    const QString lower = host.toLower();
    return lower == state().host.toLower() || state().knownHosts.contains(lower);
}

bool ServerConfig::isValidHost(const QString& host)
{
    if (host.isEmpty())
        return false;
    for (const QChar c : host) {
        // Anything that would end the host part of an address, or carry
        // credentials, sends the connection somewhere else.
        if (c.isSpace() || c == u'/' || c == u'@' || c == u':' || c == u'?' || c == u'#' || c == u'\\' ||
            c.unicode() < 0x20)
            return false;
    }
    // The host must come back from the URL parser as it went in, apart from case. A text the
    // parser rejects or rewrites would otherwise connect to a different name than the one
    // configured.
    const QUrl url(QStringLiteral("https://") + host + QStringLiteral("/"), QUrl::StrictMode);
    return url.isValid() && url.host().compare(host, Qt::CaseInsensitive) == 0;
}

bool ServerConfig::isValidPort(long long port) { return port >= 1 && port <= 65535; }

bool ServerConfig::isLoopbackHost(const QString& host)
{
    // QHostAddress parses IPv6 without brackets, so "[::1]" is reduced to "::1" first.
    QString bare = host;
    if (bare.startsWith(u'[') && bare.endsWith(u']'))
        bare = bare.mid(1, bare.size() - 2);
    if (bare.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(bare) && address.isLoopback();
}

bool ServerConfig::setRunServer(const QString& hostAndPort)
{
    const QString text = hostAndPort.trimmed();
    QString host = text;
    long long port = 443;
    // "[v6]:port", "[v6]", "host:port" or "host".
    const qsizetype close = text.startsWith(u'[') ? text.indexOf(u']') : -1;
    // A colon starts a port only when it stands after the closing bracket. "[::1]:8080" has close
    // 4 and colon 5, giving port 8080; "[::1]" has its last colon at 2, so the port stays 443. A
    // plain "host" gives -1 for both and also keeps 443. An unbracketed "::1" splits into host ":"
    // and port 1, and isValidHost then refuses the host.
    const qsizetype colon = text.lastIndexOf(u':');
    if (text.startsWith(u'[') && close < 0)
        return false;
    if (colon > close) {
        bool ok = false;
        port = text.mid(colon + 1).toLongLong(&ok);
        if (!ok || !isValidPort(port))
            return false;
        host = text.left(colon);
    }
    if (host.startsWith(u'[')) {
        QHostAddress address;
        if (!host.endsWith(u']') || !address.setAddress(host.mid(1, host.size() - 2)) ||
            address.protocol() != QAbstractSocket::IPv6Protocol)
            return false;
    } else if (!isValidHost(host)) {
        return false;
    }
    // Every check has passed by now, so a refused text leaves the earlier settings untouched. The
    // mirror route is switched off because it belonged to the previous server.
    setHost(host.toLower());
    setPort(int(port));
    setUseFallback(false);
    setSecure(!isLoopbackHost(host));
    return true;
}

void ServerConfig::setSecure(bool secure) { state().secure = secure; }

bool ServerConfig::secure() { return state().secure; }

void ServerConfig::setServiceHosts(const QString& main, const QString& second, const QString& mirror)
{
    // Same order as in State: main, second, mirror. The configured host moves to the new main
    // host; port, mirror route and TLS setting stay as they are.
    state().knownHosts = QStringList{main.toLower(), second.toLower(), mirror.toLower()};
    state().host = state().knownHosts[0];
}

void ServerConfig::reset() { state() = State{}; }

void ServerConfigStore::load()
{
    auto& store = prefs();
    // Host and port are judged separately: a bad stored host still lets a good stored port
    // through, and the other way round.
    QString host = ServerConfig::mainHost();
    if (auto stored = store.getString(QLatin1String(hostKey))) {
        if (ServerConfig::isValidHost(*stored))
            host = *stored;
        else
            dlog(QStringLiteral("config: the stored server host is not usable, using ") + host);
    }
    int port = 443;
    if (auto stored = store.getInt(QLatin1String(portKey))) {
        if (ServerConfig::isValidPort(*stored))
            port = int(*stored);
        else
            dlog(QStringLiteral("config: the stored server port ") + QString::number(*stored) +
                 QStringLiteral(" is out of range, using 443"));
    }
    ServerConfig::setHost(host);
    ServerConfig::setPort(port);
}

std::optional<QString> ServerConfigStore::applyRunServer(const QStringList& arguments)
{
    QString chosen = qEnvironmentVariable("KESTU_SERVER");
    // Arguments override the environment, and the last one wins: "--server a:1 --server=b:2" gives
    // "b:2". A trailing "--server" without a value is ignored, while an empty "--server=" clears
    // the choice, the environment's included.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--server") && i + 1 < arguments.size())
            chosen = arguments[i + 1];
        else if (arguments[i].startsWith(QLatin1String("--server=")))
            chosen = arguments[i].mid(9);
    }
    if (chosen.isEmpty())
        return std::nullopt;
    if (!ServerConfig::setRunServer(chosen)) {
        dlog(QStringLiteral("config: the server \"") + chosen + QStringLiteral("\" is not HOST:PORT, ignored"));
        return std::nullopt;
    }
    dlog(QStringLiteral("config: this run talks to ") + ServerConfig::wsUrl());
    return ServerConfig::wsUrl();
}

}  // namespace kestu
