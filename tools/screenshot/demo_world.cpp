#include "tools/screenshot/demo_world.h"

#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include "app/chat/chat_cache.h"
#include "app/chat/chat_controller.h"
#include "app/chat/outgoing.h"
#include "app/core/app_paths.h"
#include "app/core/async.h"
#include "app/core/clock.h"
#include "app/core/secret_store.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/media_views/cached_image.h"
#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "devserver/server.h"
#include "devserver/store.h"
#include "tools/screenshot/kept_demo_world.h"
#include "tools/screenshot/scene_checks.h"
#include "tools/screenshot/scene_media.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

std::unique_ptr<DemoWorld>& demoWorldSlot()
{
    static std::unique_ptr<DemoWorld> world;
    return world;
}

}  // namespace

DemoWorld::DemoWorld() = default;
DemoWorld::~DemoWorld() = default;

std::uint64_t DemoWorld::value(const QString& sql) const { return server->store().value(sql).toULongLong(); }

bool sceneSpin(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    // Asleep between events, woken often enough to look again: a wait that
    // runs out (pictures that load only once on screen) burns no processor
    // that the other drawings of a check could use.
    QTimer look;
    look.start(5);
    while (!done() && timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

bool sceneSpinOnClock(const std::function<bool()>& done, int ms)
{
    SteppedTime* stepped = SteppedTime::current();
    if (!stepped || !stepped->stepsProgramClock())
        return sceneSpin(done, ms);
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        stepped->run(16);
        // What it waits for off the clock (a server's answer, a decoder)
        // has the frame's time on the real clock too.
        if (!done())
            sceneSpin(done, 16);
    }
    return done();
}

bool sceneRunOnOwnClock(const std::function<void()>& start, const std::function<bool()>& done, int ms)
{
    SteppedTime* stepped = SteppedTime::current();
    if (stepped && stepped->stepsProgramClock()) {
        start();
        return sceneSpinOnClock(done, ms);
    }
    // Never destroyed: a timer started on it and stopped later still stops
    // on it.
    static ManualClock* const own = new ManualClock;
    if (const std::int64_t behind = QDateTime::currentMSecsSinceEpoch() - own->nowMs(); behind > 0)
        own->advance(behind, [] { QCoreApplication::processEvents(); });
    Clock* before = &clock();
    setClock(own);
    start();
    QTimer look;
    look.start(1);
    for (int moved = 0; !done() && moved < ms; moved += 16) {
        own->advance(16, [] { QCoreApplication::processEvents(); });
        if (!done())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    setClock(before);
    return done();
}

void sceneWaitOnClock(int ms)
{
    SteppedTime* stepped = SteppedTime::current();
    if (stepped && stepped->stepsProgramClock())
        stepped->run(ms);
    else
        sceneWait(ms);
}

void sceneAnimationsRun(int ms)
{
    if (SteppedTime* stepped = SteppedTime::current())
        stepped->run(ms);
    else
        sceneWait(ms);
}

std::optional<Post> scenePost(std::uint64_t id)
{
    auto post = std::make_shared<std::optional<Post>>();
    auto done = std::make_shared<bool>(false);
    runLogged(
        [](std::uint64_t id, std::shared_ptr<std::optional<Post>> out, std::shared_ptr<bool> done) -> QCoro::Task<void> {
            try {
                auto asked = api::getPost(session().api(), id);
                *out = co_await asked;
            } catch (...) {
            }
            *done = true;
        }(id, post, done),
        QStringLiteral("scene: post"));
    sceneSpin([done] { return *done; });
    return *post;
}

void scenePicturesSettle(QWidget* root)
{
    // A picture starts loading once its place is seen, which is measured
    // on the program's clock.
    sceneSpinOnClock(
        [root] {
            // A picture outside the window (a carousel's later pages, a
            // list's rows below the fold) loads only once scrolled to, and
            // nothing of it is drawn: waiting for it only ran the wait out.
            for (auto* picture : root->findChildren<CachedImageWidget*>())
                if (picture->isVisible() && !picture->visibleRegion().isEmpty() &&
                    picture->image().state() != CachedImage::State::shown &&
                    picture->image().state() != CachedImage::State::failed)
                    return false;
            return true;
        },
        3000);
}

bool sceneMediaSettle(int ms)
{
    QElapsedTimer waited;
    waited.start();
    int quietPasses = 0;
    while (quietPasses < 3 && waited.elapsed() < ms) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        const bool busy = QThreadPool::globalInstance()->activeThreadCount() > 0 ||
                          mediaCache().runningDownloads() > 0 || mediaCache().queuedPrefetches() > 0;
        quietPasses = busy ? 0 : quietPasses + 1;
        if (busy)
            sceneSpin([] { return false; }, 5);
    }
    return quietPasses >= 3;
}

DemoWorld& demoWorld(int account)
{
    std::unique_ptr<DemoWorld>& slot = demoWorldSlot();
    if (slot)
        return *slot;
    slot = std::make_unique<DemoWorld>();
    DemoWorld& w = *slot;
    atSceneEnd([] {
        if (auto& world = demoWorldSlot(); world && world->controller) {
            world->controller->dispose();
            world->controller.reset();
        }
        Outgoing::reset();
        setMediaCache(nullptr);
        setMedia(nullptr);
        setSession(nullptr);
        setSecretStore(nullptr);
        ServerConfig::reset();
        demoWorldSlot().reset();
        setAppSupportDir({});
    });
    setAppSupportDir(w.folder.path());
    setSecretStore(std::make_unique<SecretStore>(nullptr, w.folder.path()));
    // A world kept for the drawings of a check is taken as a copy; the local
    // server restarts from a seeded data folder as it would from its own.
    devserver::Options options = devserver::Options::inMemory();
    const QString data = w.folder.filePath(QStringLiteral("server"));
    if (restoreKeptDemoWorld(data)) {
        options.memory = false;
        options.dataDir = data;
    }
    w.server = std::make_unique<devserver::Server>(options);
    w.server->start();
    w.accounts = devserver::seedDemo(*w.server);
    ServerConfig::setRunServer(QStringLiteral("127.0.0.1:") + QString::number(w.server->port()));
    setSession(std::make_unique<Session>());
    installMediaHooks(session());
    installChatCache(session());
    session().api().lifecycleResumed = [] { return std::optional<bool>(true); };
    bool signedIn = false;
    auto login = [](QString user, QString password, bool* done) -> QCoro::Task<void> {
        auto task = session().login(user, password);
        co_await task;
        *done = true;
    };
    const devserver::DemoAccount& who = w.accounts.at(std::size_t(account));
    runLogged(login(who.username, who.password, &signedIn), QStringLiteral("scene login"));
    sceneSpin([&] { return signedIn; });
    return w;
}

}  // namespace kestu::screenshot
