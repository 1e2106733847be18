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
// The same for what falls due on the program's clock (a debounce, a timer,
// work cut into slices): where that clock moves only when stepped (the
// live check), it is stepped on a frame of 16 ms at a time, each followed
// by as long on the real clock for what comes from elsewhere; otherwise
// the wait could only run out. What a timer alone brings about ends it
// after the same steps in every drawing.
bool sceneSpinOnClock(const std::function<bool()>& done, int ms = 8000);
// Runs `start`, then moves the program's clock on until `done` (at most `ms`
// of it): where it is stepped, as sceneSpinOnClock does; elsewhere on a clock
// of the scene's own, set to the real time, moved a frame of 16 ms at a time
// with a short look at the event loop between (a server's answer, a
// decoder), so pauses the program takes (retries, slices) cost no real
// time. The real clock is back once it returns: use it only for work that
// ends when `done` does, as what is started meanwhile stays on that clock.
bool sceneRunOnOwnClock(const std::function<void()>& start, const std::function<bool()>& done, int ms = 8000);
// Lets `ms` pass on the program's clock: stepped where it is stepped,
// waited on the real one elsewhere.
void sceneWaitOnClock(int ms);
// Lets Qt's animations run `ms`: stepped where the checks step them (they
// stand still on the real clock there), waited on the real one elsewhere.
void sceneAnimationsRun(int ms);
// The post as the server the scene is signed in to answers it; none when it
// has none or does not answer in time.
std::optional<Post> scenePost(std::uint64_t id);
// Pictures decode on workers: waits (at most 3 s) until every one on screen
// is drawn or has failed.
void scenePicturesSettle(QWidget* root);
// Until what the media cache was asked for is in: no download running or
// queued and no worker decoding, three passes of the event loop in a row
// (each step of a load posts the next); at most `ms`.
bool sceneMediaSettle(int ms = 3000);

}  // namespace kestu::screenshot
