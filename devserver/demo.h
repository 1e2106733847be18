// The demo world of `--demo`: a handful of users with drawn avatars, direct
// chats, a busy group over several days with replies, reactions and
// pictures, and a channel. Seeded once per data folder.
#pragma once

#include <QtCore/QString>
#include <vector>

namespace kestu::devserver {

class Server;

struct DemoAccount {
    QString username;
    QString password;
};

// Seeds the world unless it is there; returns the accounts to print. Their
// passwords are made at seeding time and kept in the data folder (0600).
std::vector<DemoAccount> seedDemo(Server& server);

}  // namespace kestu::devserver
