// The one server the application talks to: host, port, the mirror route and
// the addresses built on them. Read the addresses at the moment of use: they
// change when the connection moves to the mirror host and back.
#pragma once

#include <optional>

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace kestu {

class ServerConfig {
public:
    // The provider's three service hosts, in lower case: the main chat host,
    // the chat host under the second domain, and the mirror host. They are
    // deployment settings given to the build.
    static QString mainHost();
    static QString secondHost();
    static QString mirrorHost();
    static const QStringList& knownHosts();

    // The configured server, as stored.
    static QString host();
    static int port();
    static void setHost(const QString& host);
    static void setPort(int port);

    // The mirror route is in use; only the server connection changes it.
    static bool useFallback();
    static void setUseFallback(bool on);

    // The mirror host when the configured host is one of the provider's own.
    static std::optional<QString> fallbackHost();
    static QString activeHost();

    // "wss://" + active host + port part + "/ws", and "https://" + active host
    // + port part; the port part is empty for 443.
    static QString wsUrl();
    static QString httpBase();
    // The configured host (never the mirror route) with its port part.
    static QString mainHttpBase();

    // A link to this service: the configured host or one of the provider's.
    static bool isOwnHost(const QString& host);

    // Whether a stored host or port can be used to build the addresses.
    static bool isValidHost(const QString& host);
    static bool isValidPort(long long port);

    // The server for this run only, from "--server HOST:PORT" or the
    // environment variable KESTU_SERVER ("HOST:PORT", "HOST" for port 443, or
    // "[IPv6]:PORT"). Plain ws:// and http:// only when the host is a
    // loopback address; any other host keeps TLS with its full checks. False,
    // and nothing changed, when the text names no usable server.
    static bool setRunServer(const QString& hostAndPort);
    static bool isLoopbackHost(const QString& host);

    // Tests on loopback speak plain ws:// and http://; production never
    // changes this.
    static void setSecure(bool secure);
    static bool secure();

    // Tests replace the provider's hosts. reset() restores every default.
    static void setServiceHosts(const QString& main, const QString& second, const QString& mirror);
    static void reset();
};

// Fills ServerConfig from the preferences, once at start-up before the first
// connection. A stored value that cannot be used is logged and the built-in
// default is kept.
class ServerConfigStore {
public:
    static constexpr const char* hostKey = "kestu.server.host";
    static constexpr const char* portKey = "kestu.server.port";

    static void load();
    // "--server HOST:PORT" among the arguments, else KESTU_SERVER, for this
    // run only (nothing is stored). The address in use, or none.
    static std::optional<QString> applyRunServer(const QStringList& arguments);
};

}  // namespace kestu
