// Notes: a stored list of 2,000 notes read and its first screen laid out
// (goal: under 8 ms), a pulled list of 2,000 merged with 50 changes made
// here (goal: under 2 ms), and the UI thread's share of saving 2,000 notes,
// whose encoding runs on a worker (goal: no stall above 16 ms).
#include <benchmark/benchmark.h>

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>

#include "app/storage/app_storage.h"
#include "app/apps/notes/notes_app.h"
#include "app/apps/notes/notes_store.h"
#include "app/core/prefs.h"
#include "app/net/session.h"
#include "bench/goals.h"

namespace kestu {
namespace {

NoteList benchNotes(int count)
{
    NoteList notes;
    const QDateTime start = QDateTime::currentDateTime();
    for (int i = 0; i < count; ++i)
        notes.push_back(Note{QString::number(1'700'000'000'000'000LL + i),
                             QStringLiteral("Note %1\n- first point\n- second point with a little more text\n---\n"
                                            "The end of note %1.")
                                 .arg(i),
                             start.addSecs(-60LL * i)});
    return notes;
}

void readAndLayOutTwoThousand(benchmark::State& state)
{
    const QString stored = encodeNotes(benchNotes(2000));
    QScrollArea area;
    area.setWidgetResizable(true);
    area.resize(420, 800);
    auto* tiles = new NoteTiles([](const Note&) {}, [](const QString&) {});
    area.setWidget(tiles);
    area.show();
    QApplication::processEvents();
    for (auto _ : state) {
        auto notes = std::make_shared<const NoteList>(parseNotes(stored, QDateTime::currentDateTime()));
        tiles->setNotes(std::move(notes));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(readAndLayOutTwoThousand)->Unit(benchmark::kMillisecond);

// The reading alone, without the tiles.
void readTwoThousand(benchmark::State& state)
{
    const QString stored = encodeNotes(benchNotes(2000));
    for (auto _ : state)
        benchmark::DoNotOptimize(parseNotes(stored, QDateTime::currentDateTime()));
}
BENCHMARK(readTwoThousand)->Unit(benchmark::kMillisecond);

void mergeFiftyChanges(benchmark::State& state)
{
    // As a pull reads it.
    const NoteList pulled = parseNotes(encodeNotes(benchNotes(2000)), QDateTime::currentDateTime());
    std::vector<NoteChange> changes;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < 50; ++i) {
        if (i % 5 == 0) {
            changes.push_back(NoteChange{pulled[std::size_t(i * 37)].id, std::nullopt, now});
        } else {
            Note note = i % 2 ? pulled[std::size_t(i * 37)] : Note{QString::number(i), QStringLiteral("new"), {}};
            note.text += QStringLiteral(" changed");
            note.updatedAt = QDateTime::currentDateTime();
            changes.push_back(NoteChange{note.id, note, now});
        }
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(mergeNoteChanges(pulled, changes));
}
BENCHMARK(mergeFiftyChanges)->Unit(benchmark::kMicrosecond);

// The worker's encoding is left out: what is timed is what the UI thread
// does around it, handing the list over (shared, not copied) and storing
// the text.
void saveTwoThousandOnTheUiThread(benchmark::State& state)
{
    const NoteList notes = benchNotes(2000);
    const QString text = encodeNotes(notes);
    const AppStorage storage(QStringLiteral("notes"));
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto writing = storage.writeString(QStringLiteral("bench"), text, false);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(saveTwoThousandOnTheUiThread)->UseManualTime()->Unit(benchmark::kMillisecond);

void encodeTwoThousandOnAWorker(benchmark::State& state)
{
    const NoteList notes = benchNotes(2000);
    for (auto _ : state)
        benchmark::DoNotOptimize(encodeNotes(notes));
}
BENCHMARK(encodeTwoThousandOnAWorker)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestu

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    kestu::setPrefs(std::make_unique<kestu::Prefs>(folder.path()));
    kestu::setSession(std::make_unique<kestu::Session>());
    benchmark::Initialize(&argc, argv);
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("readAndLayOutTwoThousand", 8),
        kestu::bench::timeUnder("mergeFiftyChanges", 2),
        kestu::bench::timeUnder("saveTwoThousandOnTheUiThread", 16),
    });
    benchmark::Shutdown();
    kestu::setSession(nullptr);
    kestu::setPrefs(nullptr);
    return missed;
}
