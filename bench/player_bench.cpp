// The Player over a library of 5,000 tracks: a search keystroke filtered and
// the list laid out and painted (goal: under 4 ms), and a screen of the list
// scrolled and painted (goal: under 4 ms). Rows are painted as they show;
// thumbnails are asked for only for rows seen.
#include <cstdlib>

#include <benchmark/benchmark.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>

#include "app/apps/player/player_app.h"
#include "app/core/prefs.h"
#include "app/music/music_library.h"
#include "app/net/session.h"
#include "app/widgets/inset_field.h"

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
        // The opening's loads find no server here; the library is shown
        // once they have given up.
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

}  // namespace
}  // namespace kestu

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    kestu::setPrefs(std::make_unique<kestu::Prefs>(folder.path()));
    kestu::setSession(std::make_unique<kestu::Session>());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::_Exit(0);
}
