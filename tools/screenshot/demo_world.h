// Scenes drawn over the local server's demo world, run in this process and
// signed in through the program's own session; all of it goes at the
// scene's end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include "devserver/demo.h"
#include "kestu_post.pb.h"

class QWidget;

namespace kestu {
class ChatController;
namespace devserver {
class Server;
}
}  // namespace kestu

namespace kestu::screenshot {

struct DemoWorld {
    DemoWorld();
    ~DemoWorld();
    QTemporaryDir folder;
    std::unique_ptr<devserver::Server> server;
    std::vector<devserver::DemoAccount> accounts;
    // The chat a scene opened; disposed before the session goes.
    std::unique_ptr<ChatController> controller;

    // A number the server's store answers.
    std::uint64_t value(const QString& sql) const;
};

// The world of this scene, made at the first call and signed in as the demo
// account numbered `account` (later calls keep the first).
DemoWorld& demoWorld(int account = 0);

// Runs the event loop until `done` or `ms` pass; whether it is done.
bool sceneSpin(const std::function<bool()>& done, int ms = 8000);
// The post as the server the scene is signed in to answers it; none when it
// has none or does not answer in time.
std::optional<Post> scenePost(std::uint64_t id);
// Pictures decode on workers: waits (at most 3 s) until every one on screen
// is drawn or has failed.
void scenePicturesSettle(QWidget* root);

}  // namespace kestu::screenshot
