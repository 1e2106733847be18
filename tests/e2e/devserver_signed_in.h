// Signed-in connections of the local server driven frame by frame, as the
// socket hands frames over, and HTTP requests made with a user's token.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

#include "app/protocol/wire.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tests/support/wait.h"

namespace kestu::tests {

class SignedInConnections {
public:
    // The connection of `name` (user `userId`), signed in on first use; what
    // it is sent gathers in got[name].
    devserver::Connection& as(devserver::Server& server, const char* name, std::uint64_t userId)
    {
        if (auto it = _connections.find(name); it != _connections.end())
            return *it->second;
        auto& connection = _pool.emplace_back();
        connection.sink = [this, name](const QByteArray& bytes) {
            Envelope envelope;
            if (wire::decode(bytes, envelope))
                got[name].push_back(envelope);
        };
        connection.peer = QStringLiteral("127.0.0.1");
        server.signIn(connection, userId, QByteArray(name));
        _connections[name] = &connection;
        return connection;
    }

    std::map<std::string, std::vector<Envelope>> got;

private:
    std::deque<devserver::Connection> _pool;
    std::map<std::string, devserver::Connection*> _connections;
};

// The HTTP status of a request to the server made with `token`.
inline int httpStatus(QNetworkAccessManager& http, const devserver::Server& server, const QString& token,
                      const QByteArray& method, const QString& path, const QByteArray& body = {})
{
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.port()).arg(path)));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply* reply = http.sendCustomRequest(request, method, body);
    waitUntil([&] { return reply->isFinished(); });
    const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return code;
}

}  // namespace kestu::tests
