// The story editor's preview: the colour effect on a 720 × 1280 frame, made
// anew or changed where it lies as with each video frame (goal: under 3 ms),
// and a drag step of the GIF repainting only where it moved, at 1280 × 800
// (goal: under 2 ms).
#include <benchmark/benchmark.h>

#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

#include "app/core/app_paths.h"

#include "app/studio/story_editor.h"
#include "app/studio/story_edits.h"
#include "bench/story_bench.h"

namespace {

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

void BM_StoryDragStep(benchmark::State& state)
{
    QTemporaryDir dir;
    kestu::setAppSupportDir(dir.path());
    QImage photo(1080, 1920, QImage::Format_RGB32);
    photo.fill(QColor(90, 140, 200));
    QImage sticker(256, 256, QImage::Format_ARGB32);
    sticker.fill(QColor(255, 120, 160));
    const QString photoPath = dir.filePath(QStringLiteral("photo.jpg"));
    const QString gif = dir.filePath(QStringLiteral("sticker.png"));
    photo.save(photoPath, "JPEG", 90);
    sticker.save(gif, "PNG");
    kestu::StoryEdits edits;
    edits.gif = gif;
    edits.text = QStringLiteral("Morning at the lake");
    kestu::StoryEditorPreview preview(photoPath, false, &edits, false, {});
    preview.resize(1280, 800);
    preview.show();
    for (int i = 0; i < 200 && !(preview.measured() && preview.elementShape(kestu::StoryElementKind::gif)); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
    const QPointF from = preview.elementShape(kestu::StoryElementKind::gif)->boundingRect().center();
    QMouseEvent press(QEvent::MouseButtonPress, from, preview.mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&preview, &press);
    int step = 0;
    for (auto _ : state) {
        // Back and forth past the slop, one step and its paint at a time.
        const QPointF at = from + QPointF(step++ % 2 ? 12 : -12, 0);
        QMouseEvent move(QEvent::MouseMove, at, preview.mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(&preview, &move);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_StoryDragStep)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return kestu::bench::storyBenchMain(argc, argv); }
