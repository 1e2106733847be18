// Scenes drawn against a server: the local server started in this process
// with its demo world (--demo), or one already running (--server HOST:PORT),
// signed in through the program's own session as a demo user or the one
// named (--user, --password).
#pragma once

#include <memory>
#include <vector>

#include <QtCore/QString>

namespace kestu {
class ChatSummary;
namespace devserver {
class Server;
}
}  // namespace kestu

namespace kestu::screenshot {

struct ServerChoice {
    bool demo = false;
    QString server;    // HOST:PORT; empty with demo
    QString user;      // empty with demo: the first demo account
    QString password;  // empty with demo: that account's
};

class ServerLink {
public:
    ServerLink();
    ~ServerLink();

    // Starts the server when asked, points the program at it and signs in.
    // Everything the session keeps goes to a folder of its own.
    bool open(const ServerChoice& choice, QString* error);

    const QString& username() const { return _username; }
    // The signed-in user's chats as the server listed them.
    const std::vector<ChatSummary>& chats() const;

private:
    struct Parts;
    std::unique_ptr<Parts> _parts;
    QString _username;
};

// The link of this run, or null when the scenes draw without a server.
ServerLink* serverLink();
void setServerLink(ServerLink* link);

}  // namespace kestu::screenshot
