// The studio's drafts page with 300 drafts (each with a 1600 × 1200 photo)
// showing its first screen at 1280 × 800: from opening to the visible cards
// painted (goal: under 100 ms). Pictures are decoded at 400 px off the UI
// thread and only for cards that are painted, so their count does not
// weigh on the first screen.
#include <benchmark/benchmark.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>

#include "app/core/app_paths.h"
#include "app/media/media.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/studio/drafts_page.h"
#include "app/studio/studio_draft.h"
#include "app/studio/studio_state.h"
#include "devserver/handlers.h"
#include "devserver/server.h"

namespace {

using namespace kestu;

// Blocks the caller until the future is done but keeps running this thread's event loop, so work
// that finishes through events on this thread can still complete. There is no time limit: a future
// that never finishes keeps the benchmark here.
template <class T>
T draftsPageBenchWait(Future<T> future)
{
    while (!future.isDone())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return future.result();
}

QCoro::Task<bool> draftsPageBenchLogin()
{
    auto login = session().login(QStringLiteral("bench"), QStringLiteral("secret-bench"));
    co_await login;
    co_return session().user() != nullptr;
}

void BM_DraftsPageFirstScreen(benchmark::State& state)
{
    QTemporaryDir root;
    setAppSupportDir(root.path());
    auto server = std::make_unique<devserver::Server>(devserver::Options::inMemory());
    if (!server->start()) {
        state.SkipWithError("the local server did not start");
        return;
    }
    // The port is read only once start() has succeeded, and the address is in place before the
    // session is made and logs in.
    ServerConfig::setRunServer(QStringLiteral("127.0.0.1:") + QString::number(server->port()));
    setSession(std::make_unique<Session>());
    const std::uint64_t id = devserver::createAccount(
        *server, {QStringLiteral("bench"), QStringLiteral("bench@example.com"), QStringLiteral("secret-bench"),
                  QStringLiteral("Bench"), true});
    draftsPageBenchWait(futureOf(draftsPageBenchLogin()));

    QImage photo(1600, 1200, QImage::Format_RGB32);
    photo.fill(QColor(40, 90, 120));
    const QString path = root.filePath(QStringLiteral("photo.jpg"));
    photo.save(path, "JPEG", 85);
    for (int i = 0; i < 300; ++i) {
        StudioState draftState;
        draftState.mode = StudioMode::post;
        draftState.postText = QStringLiteral("Draft %1").arg(i);
        auto json = *studioSnapshot(draftState);
        // The snapshot's file list is replaced by the one JPEG on disk, so all 300 drafts point to
        // the same path.
        json["postFiles"] = nlohmann::ordered_json::array({path.toStdString()});
        auto draft = StudioDraft::create(QString::number(id));
        draftsPageBenchWait(draft->save(std::move(json)));
    }

    QWidget window;
    window.resize(1280, 800);
    window.show();
    QApplication::processEvents();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // The timed span runs from here to the end of repaint(), which paints at once where
        // update() would only queue a paint. Deleting the page and handling its leftover events
        // come after the time is taken.
        StudioDraftsPage* page = openStudioDrafts(&window);
        while (page->loads() == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        page->repaint();
        // The library expects seconds: 80,000,000 ns becomes 0.08 and is shown as 80 ms.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (page->entries().size() != 300)
            state.SkipWithError("not every draft was listed");
        delete page;
        QApplication::processEvents();
    }
    // The globals are reset while the server and the temporary folder, both locals, still exist.
    setSession(nullptr);
    setMedia(nullptr);
    ServerConfig::reset();
    setAppSupportDir({});
}
// UseManualTime makes the value given to SetIterationTime the one reported.
BENCHMARK(BM_DraftsPageFirstScreen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
