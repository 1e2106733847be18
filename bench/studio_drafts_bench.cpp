// Studio drafts on disk: the autosave of a full, unchanged studio (15 media,
// 20 audio files, 300 article blocks, 30 clips; goal: under 1 ms, since
// nothing is written), listing 500 drafts (goal: under 150 ms), and the
// longest turn of the UI thread while a save copies a 500 MB video (goal:
// no stall over 16 ms; reported as the counter max_stall_ms).
#include <benchmark/benchmark.h>

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include "app/core/app_paths.h"
#include "app/studio/studio_draft.h"
#include "app/studio/studio_state.h"
#include "bench/goals.h"

namespace {

using namespace kestu;

// Turns the event loop on this thread until the future is done, so work that comes back to the UI
// thread can finish. Each turn is capped at 5 ms and returns early when nothing is pending, so
// this polls and does not sleep. There is no time limit: a future that never completes keeps it
// here for good.
template <class T>
T studioBenchWait(Future<T> future)
{
    while (!future.isDone())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return future.result();
}

template <class T>
T studioBenchRun(QCoro::Task<T> task)
{
    return studioBenchWait(futureOf(std::move(task)));
}

StudioState studioBenchFullState(const QString& folder)
{
    StudioState state;
    state.mode = StudioMode::post;
    state.postText = QStringLiteral("A long day on the ridge");
    for (int i = 0; i < 15; ++i)
        state.postFiles << QStringLiteral("%1/photo%2.jpg").arg(folder).arg(i);
    for (int i = 0; i < 20; ++i)
        state.audio << QStringLiteral("%1/sound%2.m4a").arg(folder).arg(i);
    for (int i = 0; i < 300; ++i)
        state.article.push_back({{"type", "text"}, {"value", "Paragraph " + std::to_string(i) + " of the article."}});
    // Nested braces of string-keyed pairs become JSON objects in nlohmann, so each push adds one
    // object with file, start, end and speed.
    nlohmann::ordered_json clips = nlohmann::ordered_json::array();
    for (int i = 0; i < 30; ++i)
        clips.push_back({{"file", QStringLiteral("%1/clip%2.mp4").arg(folder).arg(i).toStdString()},
                         {"start", 0.0},
                         {"end", 2.5},
                         {"speed", 1.0}});
    state.montage = {{"clips", clips}};
    return state;
}

// One byte per file is enough here: the files only have to exist under the paths the state names.
// WriteOnly truncates, and each QFile closes as its loop turn ends.
void studioBenchTouch(const QStringList& files)
{
    for (const QString& file : files) {
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write("x");
    }
}

void BM_UnchangedAutosave(benchmark::State& state)
{
    QTemporaryDir root;
    setAppSupportDir(root.path());
    const StudioState full = studioBenchFullState(root.path());
    studioBenchTouch(full.postFiles + full.audio);
    auto draft = StudioDraft::create(QStringLiteral("1"));
    // The first save runs before the clock starts and writes the draft. The loop then saves the
    // same state again, which is the unchanged case to be measured.
    studioBenchWait(draft->save(*studioSnapshot(full)));
    for (auto _ : state) {
        // Taking the snapshot is timed along with the save, since an autosave pays for both.
        auto snapshot = studioSnapshot(full);
        studioBenchWait(draft->save(std::move(*snapshot)));
    }
    // The folder setting outlives this function but root does not: its directory is deleted on
    // return, so the setting is cleared first.
    setAppSupportDir({});
}
BENCHMARK(BM_UnchangedAutosave)->Unit(benchmark::kMicrosecond);

void BM_List500Drafts(benchmark::State& state)
{
    QTemporaryDir root;
    setAppSupportDir(root.path());
    StudioState small;
    small.mode = StudioMode::post;
    small.postText = QStringLiteral("draft");
    for (int i = 0; i < 500; ++i) {
        auto draft = StudioDraft::create(QStringLiteral("1"));
        // The flag is true for i = 0, 4, 8 up to 496, so 125 of the 500 drafts are saved with it
        // and 375 without.
        studioBenchWait(draft->save(*studioSnapshot(small), i % 4 == 0));
    }
    for (auto _ : state) {
        auto drafts = studioBenchRun(StudioDraft::list(QStringLiteral("1"), false));
        benchmark::DoNotOptimize(drafts.data());
    }
    setAppSupportDir({});
}
BENCHMARK(BM_List500Drafts)->Unit(benchmark::kMillisecond);

void BM_CopyLargeVideoStall(benchmark::State& state)
{
    QTemporaryDir root;
    setAppSupportDir(root.path());
    const QString video = root.path() + QStringLiteral("/big.mp4");
    {
        // 500 blocks of 1 MiB, 524,288,000 bytes in all. The inner scope closes the file, and so
        // flushes it, before any save reads it.
        QFile out(video);
        out.open(QIODevice::WriteOnly);
        const QByteArray block(1 << 20, 'v');
        for (int i = 0; i < 500; ++i)
            out.write(block);
    }
    double worst = 0;
    for (auto _ : state) {
        StudioState withVideo;
        withVideo.mode = StudioMode::rec;
        withVideo.recCut = video;
        auto draft = StudioDraft::create(QStringLiteral("1"));
        // Started before save is called, so whatever save does on this thread before it hands back
        // its future counts as a stall too.
        QElapsedTimer sinceTurn;
        sinceTurn.start();
        QTimer ticker;
        qint64 longest = 0;
        // restart returns the time since the last tick and begins the next span. If one handler
        // holds the thread for 40 ms, the next tick reads about 40, while undisturbed ticks read
        // about 1.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, sinceTurn.restart());
        });
        ticker.start(1);
        auto saving = draft->save(*studioSnapshot(withVideo));
        while (!saving.isDone()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // Catches a long turn in which the ticker had no chance to fire. It reads the clock
            // without restarting it, so a span still running goes on growing until the next tick.
            longest = std::max(longest, sinceTurn.elapsed());
        }
        // Stopped before the draft is removed, because the wait below turns the event loop again
        // and its ticks would be added to the figure for the save.
        ticker.stop();
        worst = std::max(worst, double(longest));
        // Removal is inside the timed loop, so the reported time covers it. The goal is set on the
        // counter, which leaves it out.
        studioBenchWait(draft->remove());
    }
    // The worst turn over all iterations, not an average: stalls of 5 and 12 ms are reported as
    // 12.
    state.counters["max_stall_ms"] = worst;
    setAppSupportDir({});
}
// The count is fixed at two because each iteration copies the whole video.
BENCHMARK(BM_CopyLargeVideoStall)->Unit(benchmark::kMillisecond)->Iterations(2);

// The same watch over an idle second: what the machine itself adds.
void BM_IdleStall(benchmark::State& state)
{
    double worst = 0;
    for (auto _ : state) {
        QElapsedTimer sinceTurn;
        sinceTurn.start();
        QElapsedTimer whole;
        whole.start();
        qint64 longest = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, sinceTurn.restart()); });
        ticker.start(1);
        // Each iteration lasts about a second by design, so its time says nothing. Only the
        // counter matters, to be read beside that of BM_CopyLargeVideoStall.
        while (whole.elapsed() < 1000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            longest = std::max(longest, sinceTurn.elapsed());
        }
        worst = std::max(worst, double(longest));
    }
    state.counters["max_stall_ms"] = worst;
}
BENCHMARK(BM_IdleStall)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so the variable has to be
    // set before that. A value given by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Time limits are in milliseconds whatever unit a benchmark prints in: the 1 for
    // BM_UnchangedAutosave is 1 ms, though its results show in microseconds.
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("BM_UnchangedAutosave", 1),
        kestu::bench::timeUnder("BM_List500Drafts", 150),
        kestu::bench::counterUnder("BM_CopyLargeVideoStall", "max_stall_ms", 16),
        kestu::bench::timeUnder("BM_DraftsPageFirstScreen", 100),
    });
    benchmark::Shutdown();
    return missed;
}
