// The Player over a library of 5,000 tracks: a search keystroke filtered and
// the list laid out and painted (goal: under 4 ms), and a screen of the list
// scrolled and painted (goal: under 4 ms). Rows are painted as they show;
// thumbnails are asked for only for rows seen.
//
// An album of 200 tracks open in its sheet: what plays now moves to another
// track (goal: under 1 ms for the sheet to follow and repaint), counting the
// widgets repainted, which should be the two rows and the controls only.
#include <cstdio>
#include <cstdlib>

#include <benchmark/benchmark.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>

#include "app/apps/player/player_app.h"
#include "app/core/async.h"
#include "app/core/prefs.h"
#include "app/music/albums/album_screen.h"
#include "app/music/music_library.h"
#include "app/net/session.h"
#include "bench/goals.h"
#include "bench/instant_audio_engine.h"
#include "app/playback/now_playing.h"
#include "app/widgets/inset_field.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "devserver/store.h"
#include "tests/support/local_server.h"

namespace kestu {
namespace {

std::vector<Attachment> benchLibrary(int count)
{
    std::vector<Attachment> tracks;
    for (int i = 0; i < count; ++i) {
        Attachment a;
        a.set_id(std::uint64_t(i + 1));
        a.set_size(4'000'000);
        a.set_filename(QStringLiteral("track-%1.mp3").arg(i).toStdString());
        a.set_mime_type("audio/mpeg");
        a.set_title(QStringLiteral("Song number %1 of the long evening").arg(i).toStdString());
        a.set_artist(i % 7 == 0 ? "Mara Quill" : "The Lanterns");
        a.set_duration_ms(180'000 + i);
        tracks.push_back(a);
    }
    return tracks;
}

struct BenchPlayer {
    BenchPlayer()
    {
        app.resize(420, 860);
        app.show();
        // The opening's loads answer an account with an empty library; the
        // bench's library is shown once they are in.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 3000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        MusicLibrary::instance().showForScene(benchLibrary(5000));
        QApplication::processEvents();
    }
    // One for the whole run, left to the process's end.
    static BenchPlayer& shared()
    {
        static auto* player = new BenchPlayer;
        return *player;
    }
    QAbstractScrollArea* list() { return app.trackList(); }
    PlayerApp app;
};

void searchKeystroke(benchmark::State& state)
{
    BenchPlayer& player = BenchPlayer::shared();
    QLineEdit* field = player.app.searchField()->lineEdit();
    if (!player.app.searchShown() || player.app.shown().size() != 5000u) {
        state.SkipWithError(QStringLiteral("the library is not shown: %1 shown of %2, field %3").arg(player.app.shown().size()).arg(MusicLibrary::instance().tracks().size()).arg(player.app.searchShown()).toStdString().c_str());
        return;
    }
    int i = 0;
    for (auto _ : state) {
        // Each round types one letter and takes it back, so the filter
        // alternates between a narrow and the whole list.
        QTest::keyClick(field, (i++ % 2) ? Qt::Key_Backspace : Qt::Key_M);
        player.list()->viewport()->repaint();
    }
}
BENCHMARK(searchKeystroke)->Unit(benchmark::kMillisecond);

void scrollOneScreen(benchmark::State& state)
{
    BenchPlayer& player = BenchPlayer::shared();
    // Whatever an earlier run typed goes.
    QLineEdit* field = player.app.searchField()->lineEdit();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    QScrollBar* bar = player.list()->verticalScrollBar();
    if (bar->maximum() == 0 || !player.list()->viewport()->isVisible()) {
        state.SkipWithError("the list is not shown");
        return;
    }
    int page = 0;
    for (auto _ : state) {
        bar->setValue((page++ % 40) * bar->pageStep());
        player.list()->viewport()->repaint();
    }
}
BENCHMARK(scrollOneScreen)->Unit(benchmark::kMillisecond);

// Counts the paint events of every widget inside the sheet.
class PaintCounter : public QObject {
public:
    int painted = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++painted;
        return false;
    }
};

std::uint64_t benchAlbum = 0;

bool benchSpin(const std::function<bool()>& done, int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

void nowPlayingChangeOn200TrackAlbum(benchmark::State& state)
{
    setNowPlaying(std::make_unique<NowPlayingController>(
        [] { return std::make_unique<bench::InstantAudioEngine>(180'000); },
        [](PlayingItem) -> QCoro::Task<QString> { co_return QStringLiteral("/dev/null"); }));
    AlbumCardData summary;
    summary.id = std::int64_t(benchAlbum);
    summary.title = QStringLiteral("The long evening");
    AlbumView view(std::int64_t(benchAlbum), summary);
    view.resize(420, 860);
    view.show();
    if (!benchSpin([&] { return view.album().has_value() || view.missing(); }, 20'000) || !view.album() ||
        view.album()->tracks_size() != 200) {
        state.SkipWithError("the album did not load");
        return;
    }
    benchSpin([] { return false; }, 300);
    PaintCounter counter;
    for (QWidget* child : view.findChildren<QWidget*>())
        child->installEventFilter(&counter);
    const Album album = *view.album();
    int i = 0;
    std::int64_t changes = 0;
    for (auto _ : state) {
        // Between two tracks on the first screen of the list.
        const int target = (i++ % 2) ? 2 : 3;
        runLogged(nowPlaying().play(playingItemOf(album.tracks(target))), QStringLiteral("bench play"));
        while (view.current() != target || !view.playing())
            QApplication::processEvents();
        // The repaint the marks asked for.
        QApplication::processEvents();
        ++changes;
    }
    state.counters["widgets_painted_per_change"] = changes ? double(counter.painted) / double(changes) : 0;
    for (QWidget* child : view.findChildren<QWidget*>())
        child->removeEventFilter(&counter);
    runLogged(nowPlaying().stop(), QStringLiteral("bench stop"));
    benchSpin([] { return !nowPlaying().item(); }, 2'000);
}

}  // namespace
}  // namespace kestu

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Each change of track is logged: keep the figures readable.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    QApplication app(argc, argv);
    QTemporaryDir folder;
    kestu::setPrefs(std::make_unique<kestu::Prefs>(folder.path()));
    using namespace kestu;
    devserver::Options options = devserver::Options::inMemory();
    options.say = [](const QString&) {};
    auto server = tests::startLocalServer(options);
    if (!server)
        return 1;
    setSession(std::make_unique<Session>());
    const std::uint64_t owner = devserver::createAccount(
        *server, {QStringLiteral("amy"), QStringLiteral("amy@example.com"), QStringLiteral("secret-amy"),
                  QStringLiteral("Amy"), true});
    // 200 tracks of one sound: only their rows matter here.
    devserver::Store& store = server->store();
    std::vector<std::uint64_t> tracks;
    for (int i = 0; i < 200; ++i) {
        store.run(QStringLiteral("INSERT INTO media (owner_id, sha256, mime, size, filename, duration_ms, title, "
                                 "artist, created_at) VALUES (?, ?, 'audio/mpeg', 4000000, ?, ?, ?, 'Mara Quill', 0)"),
                  {qint64(owner), QStringLiteral("%1").arg(i, 64, 10, QLatin1Char('0')),
                   QStringLiteral("track-%1.mp3").arg(i), 180'000 + i,
                   QStringLiteral("Song number %1 of the long evening").arg(i)});
        tracks.push_back(store.value(QStringLiteral("SELECT MAX(id) FROM media")).toULongLong());
    }
    benchAlbum = devserver::storeAlbum(store, owner, QStringLiteral("The long evening"), QStringLiteral("Mara Quill"),
                                       2024, QString(), 0, tracks, 1'700'000'000);
    bool signedIn = false;
    runLogged(
        [](bool* signedIn) -> QCoro::Task<void> {
            co_await session().login(QStringLiteral("amy"), QStringLiteral("secret-amy"));
            *signedIn = true;
        }(&signedIn),
        QStringLiteral("bench login"));
    if (!benchSpin([&] { return signedIn && session().user(); }, 20'000))
        return 1;
    benchmark::RegisterBenchmark("nowPlayingChangeOn200TrackAlbum", nowPlayingChangeOn200TrackAlbum)
        ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("searchKeystroke", 4),
        kestu::bench::timeUnder("scrollOneScreen", 4),
        kestu::bench::timeUnder("nowPlayingChangeOn200TrackAlbum", 1),
    });
    benchmark::Shutdown();
    // The server's media folder goes with it; the rest ends with the process.
    server->stop();
    // _Exit runs no destructor: the folder goes by hand.
    folder.remove();
    std::_Exit(missed);
}
