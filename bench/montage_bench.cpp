// The montage's render command for 30 clips with ramp curves (goal: under 1 ms),
// and with ffmpeg on the machine a 22.5 s montage of three 1080p clips (six
// pieces, a fade and a slide, a look, a sound track) rendered at 720 × 1280
// (goal: under 20 s).
#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include "app/core/async.h"
#include "app/core/app_paths.h"
#include "app/media/media_command_runner.h"
#include "app/studio/montage/montage_export.h"
#include "app/studio/montage/montage_graph.h"
#include "bench/goals.h"

namespace {

// Times only the building of the command. The project is made once before the loop, and no ffmpeg
// process is started here.
void BM_MontageCommand30Clips(benchmark::State& state)
{
    std::vector<kestu::Clip> clips;
    for (int i = 0; i < 30; ++i) {
        kestu::Clip clip = kestu::Clip::forFile(QStringLiteral("/home/anna/Videos/clip_%1.mp4").arg(i), 8000, i % 2 == 0);
        // Trimmed at both ends: 6500 - 500 leaves 6000 ms of an 8000 ms clip.
        clip.in = 500;
        clip.out = 6500;
        clip.curve = i % 2 ? kestu::SpeedCurve::rampUp : kestu::SpeedCurve::rampDown;
        // Transition and filter share the index i % 5, so a given transition meets the same filter
        // each time. Over 30 clips each of the five pairs appears six times; clip 7, for example,
        // takes entry 2 of both lists.
        clip.transition = kestu::kTransitions[i % 5];
        clip.filter = kestu::kClipFilters[i % 5];
        clips.push_back(clip);
    }
    kestu::MontageProject project(clips);
    project.sound = QStringLiteral("/home/anna/Music/song.m4a");
    for (auto _ : state)
        benchmark::DoNotOptimize(
            kestu::buildMontageCommand(project, QStringLiteral("/tmp/montage_1.mp4"), QStringLiteral("mpeg4")));
}
BENCHMARK(BM_MontageCommand30Clips)->Unit(benchmark::kMicrosecond);

// Runs ffmpeg to its end and blocks the caller meanwhile, which is fine here because the inputs
// are made before any timing starts.
bool montageBenchMake(const QStringList& arguments, const QString& path)
{
    QProcess ffmpeg;
    // -y lets ffmpeg overwrite an existing file instead of stopping to ask. The path goes last
    // because ffmpeg applies output options to the file named after them.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + arguments +
                     QStringList{path});
    // waitForFinished gives false when ffmpeg cannot start or needs more than 300,000 ms (five
    // minutes). The exit checks come after it because they mean something only for a process that
    // has ended.
    return ffmpeg.waitForFinished(300'000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

void BM_MontageRender1080p(benchmark::State& state)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
        state.SkipWithError("no ffmpeg");
        return;
    }
    // Declared before the clips, sound and project, so the folder with the input files outlives
    // the rendering and is deleted when the function returns.
    QTemporaryDir dir;
    kestu::setAppSupportDir(dir.path());
    const QStringList x264{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                           QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
    std::vector<kestu::Clip> clips;
    for (int i = 0; i < 3; ++i) {
        const QString path = dir.filePath(QStringLiteral("clip%1.mp4").arg(i));
        const QString source = QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=9");
        if (!montageBenchMake(QStringList{"-f", "lavfi", "-i", source, "-f", "lavfi", "-i",
                                          "sine=frequency=330:duration=9"} +
                                  x264 + QStringList{"-c:a", "aac", "-shortest"},
                              path)) {
            state.SkipWithError("ffmpeg could not make the clips");
            return;
        }
        // The 9000 ms repeats duration=9 from the ffmpeg source above; change the two together.
        clips.push_back(kestu::Clip::forFile(path, 9000, true));
    }
    const QString sound = dir.filePath(QStringLiteral("sound.m4a"));
    if (!montageBenchMake({"-f", "lavfi", "-i", "sine=frequency=220:duration=30", "-c:a", "aac"}, sound)) {
        state.SkipWithError("ffmpeg could not make the sound");
        return;
    }
    // Six pieces: a pulse (three) after two plain clips, then a split clip's halves.
    clips[0].out = 8000;
    clips[1].transition = kestu::Transition::fade;
    clips[1].filter = kestu::ClipFilter::warm;
    clips[1].out = 7000;
    clips[2].transition = kestu::Transition::slide;
    clips[2].curve = kestu::SpeedCurve::pulse;
    clips[2].out = 6000;
    kestu::MontageProject project(clips);
    project.sound = sound;
    // The returned half goes straight behind the clip it was cut from, so the order is the first
    // clip, its half, the fade clip, the slide clip. With the pulse clip counting as three, that
    // makes six pieces.
    std::optional<kestu::Clip> half = project.clips[0].splitAt(4000);
    project.clips.insert(project.clips.begin() + 1, *half);
    // Read after the split, so the counter describes the project that is really rendered.
    state.counters["lengthMs"] = double(project.lengthMs());
    for (auto _ : state) {
        // The export is asynchronous. This thread turns its own event loop until the future is
        // done, so events the export waits for are still delivered.
        auto rendering = kestu::futureOf(kestu::exportMontage(project));
        while (!rendering.isDone())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const std::optional<QString> made = rendering.result();
        if (!made) {
            state.SkipWithError("the render failed");
            return;
        }
        QFile::remove(*made);
    }
}
// One pass is enough for a render measured in seconds.
BENCHMARK(BM_MontageRender1080p)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    // The application object has to exist before the render benchmark processes events.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Goals are in milliseconds whatever unit a benchmark prints: 20000 stands for the 20 s
    // render.
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("BM_MontageCommand30Clips", 1),
        kestu::bench::timeUnder("BM_MontageRender1080p", 20000),
    });
    benchmark::Shutdown();
    return missed;
}
