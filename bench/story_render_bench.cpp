// The story render: building its arguments and graph (goal: under 20 µs), and
// the editor preview's colour effect on a 720 × 1280 frame (goal: under 3 ms).
#include <benchmark/benchmark.h>

#include <QtGui/QImage>

#include "app/studio/story_editor.h"
#include "app/studio/story_edits.h"

namespace {

void BM_StoryRenderArguments(benchmark::State& state)
{
    kestu::StoryRenderJob job;
    job.media = QStringLiteral("/home/anna/Pictures/lake.jpg");
    job.overlay = QStringLiteral("/tmp/kestu-story-abc/overlay.png");
    job.gif = QStringLiteral("/home/anna/Pictures/wave.gif");
    job.output = QStringLiteral("/tmp/kestu-story-abc/story.mp4");
    job.outputVideo = true;
    job.changesMedia = true;
    job.effect = kestu::StoryEffect::warm;
    job.gifPosition = {QPointF(0.65, -0.2), 1.3, 0.7853981633974483};
    job.slot = kestu::storyGifSlot(1080, 1920);
    job.box = kestu::storyGifBox(job.slot, 1.3);
    for (auto _ : state)
        benchmark::DoNotOptimize(kestu::storyRenderArguments(job, QStringLiteral("mpeg4")));
}
BENCHMARK(BM_StoryRenderArguments)->Unit(benchmark::kMicrosecond);

void BM_StoryEffectFrame(benchmark::State& state)
{
    QImage frame(720, 1280, QImage::Format_ARGB32);
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            frame.setPixel(x, y, qRgba(x % 256, y % 256, (x + y) % 256, 255));
    for (auto _ : state)
        benchmark::DoNotOptimize(kestu::storyEffectImage(frame, kestu::StoryEffect::monochrome));
}
BENCHMARK(BM_StoryEffectFrame)->Unit(benchmark::kMillisecond);

// A video frame changed where it lies, as the preview does with each one.
void BM_StoryEffectFrameInPlace(benchmark::State& state)
{
    QImage frame(720, 1280, QImage::Format_RGB32);
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            frame.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    const kestu::StoryEffect effect = state.range(0) ? kestu::StoryEffect::warm : kestu::StoryEffect::monochrome;
    for (auto _ : state) {
        kestu::applyStoryEffect(frame, effect);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_StoryEffectFrameInPlace)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_StoryEffectFrameWarm(benchmark::State& state)
{
    QImage frame(720, 1280, QImage::Format_ARGB32);
    frame.fill(qRgba(200, 120, 60, 255));
    for (auto _ : state)
        benchmark::DoNotOptimize(kestu::storyEffectImage(frame, kestu::StoryEffect::warm));
}
BENCHMARK(BM_StoryEffectFrameWarm)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
