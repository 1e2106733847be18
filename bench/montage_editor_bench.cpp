// The montage editor's hot paths: following the player on each report
// (goal: under 0.2 ms) and laying out 30 timeline tiles (goal: under 2 ms).
#include <benchmark/benchmark.h>

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include "app/studio/montage_studio.h"
#include "bench/goals.h"

namespace {

// A player that is where the bench puts it.
class BenchPlayer : public kestu::StoryLoopPlayer {
public:
    // Completes at once without suspending, so a caller that awaits it gets an initialized player
    // with a portrait picture size and no file is opened.
    QCoro::Task<void> initialize() override
    {
        value_.initialized = true;
        value_.pictureSize = QSize(1080, 1920);
        co_return;
    }
    void setLooping(bool looping) override { value_.looping = looping; }
    void play() override { value_.playing = true; }
    void pause() override { value_.playing = false; }
    void setSpeed(double speed) override { value_.speed = speed; }
    void setVolume(double volume) override { value_.volume = volume; }
    // Moves the position silently; unlike at(), it does not emit changed().
    QCoro::Task<void> seekTo(std::int64_t ms) override
    {
        value_.positionMs = ms;
        co_return;
    }
    kestu::PlayerValue value() const override { return value_; }
    // Plays the part of a position report. The position is stored before the signal goes out, so a
    // slot that reads value() sees the new one.
    void at(std::int64_t ms)
    {
        value_.positionMs = ms;
        emit changed();
    }
    kestu::PlayerValue value_;
};

// Six curves against five transitions over 30 clips give each combination exactly once, since 30
// is the least common multiple of 6 and 5. Clip 7, for example, gets curve 1 and transition 2.
std::shared_ptr<kestu::MontageProject> benchProject()
{
    std::vector<kestu::Clip> clips;
    for (int i = 0; i < 30; ++i) {
        kestu::Clip clip = kestu::Clip::forFile(QStringLiteral("/videos/clip_%1.mp4").arg(i), 8000, i % 2 == 0);
        clip.in = 500;
        clip.out = 6500;
        clip.curve = kestu::kSpeedCurves[i % 6];
        clip.transition = kestu::kTransitions[i % 5];
        clips.push_back(clip);
    }
    return std::make_shared<kestu::MontageProject>(clips);
}

struct BenchEditor {
    BenchEditor()
    {
        window.resize(1280, 800);
        window.show();
        // Has to be in place before the page is built, so that the page's clips load through it.
        // Each call replaces player, which therefore holds the latest one handed out.
        kestu::montagePlayerFactory() = [this](const QString&) {
            player = std::make_shared<BenchPlayer>();
            kestu::MontagePreviewSource source;
            source.player = player;
            return source;
        };
        kestu::MontageStudioOptions options;
        options.project = benchProject();
        // The window is the page's parent and deletes it, so page is a plain pointer with nothing
        // to free.
        page = new kestu::MontageStudioPage(&window, std::move(options));
        // Loading goes on through the event loop, so the constructor turns it for 100 ms before a
        // benchmark touches the page.
        QEventLoop wait;
        QTimer::singleShot(100, &wait, &QEventLoop::quit);
        wait.exec();
    }
    QWidget window;
    kestu::MontageStudioPage* page = nullptr;
    std::shared_ptr<BenchPlayer> player;
};

void BM_MontageTick(benchmark::State& state)
{
    BenchEditor editor;
    editor.page->project()->clips[0].curve = kestu::SpeedCurve::rampUp;
    // If the page holds another player or none, the reports sent below would not reach it and the
    // timing would mean nothing.
    if (editor.page->player() != editor.player.get()) {
        state.SkipWithError("the clip did not load");
        return;
    }
    editor.page->toggle();
    // Starts at the clip's in point and moves 40 ms a step. The last position is 6020 (5980 is
    // still below 6000, so one more step is taken), then it returns to 500. The out point at 6500
    // is not reached.
    std::int64_t at = 500;
    std::size_t changes = 0;
    for (auto _ : state) {
        // Walks the window's four speeds, never near its end.
        const double before = editor.page->playbackSpeed();
        editor.player->at(at);
        // Adds one when the report changed the speed, so the counter shows whether the walk really
        // crosses the steps of the curve.
        changes += editor.page->playbackSpeed() != before;
        at = at >= 6000 ? 500 : at + 40;
    }
    state.counters["speedChanges"] = double(changes);
    editor.page->pause();
}
BENCHMARK(BM_MontageTick)->Unit(benchmark::kMicrosecond);

void BM_MontageTimeline30Tiles(benchmark::State& state)
{
    BenchEditor editor;
    for (auto _ : state) {
        // Only the layout is timed; the editor with its 30 clips is built before the loop. Index
        // 29 below is the last tile.
        editor.page->timeline()->relayout(1280);
        benchmark::DoNotOptimize(editor.page->timeline()->tileRect(29));
    }
}
BENCHMARK(BM_MontageTimeline30Tiles)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // Must be set before QApplication is constructed, because that is when Qt picks its platform
    // plugin. With offscreen no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Both goals are in milliseconds, while the benchmarks print microseconds: 0.2 here is 200 in
    // the output.
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("BM_MontageTick", 0.2),
        kestu::bench::timeUnder("BM_MontageTimeline30Tiles", 2),
    });
    benchmark::Shutdown();
    return missed;
}
