// The studio's camera stage: one 1280 × 720 camera frame painted on the zoom
// layer (goal: under 4 ms), and the stage brought up to date and drawn after
// a state change at 1280 × 800 (goal: under 8 ms).
#include <benchmark/benchmark.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "app/media_pick/camera_zoom.h"
#include "app/studio/studio_camera.h"
#include "app/studio/studio_stage.h"
#include "bench/goals.h"

namespace {

// A camera whose frame is a 1280 × 720 picture with some detail in it.
class BenchCamera : public kestu::platform::CameraController {
public:
    // Draws 160 by 90 squares of 8 pixels, the hue following x + y: the last square, at 1272 and
    // 712, gets 1984 % 360 = 184. The picture is drawn once, so its cost stays out of the timings.
    BenchCamera()
        : _frame(1280, 720, QImage::Format_RGB32)
    {
        QPainter p(&_frame);
        for (int y = 0; y < 720; y += 8)
            for (int x = 0; x < 1280; x += 8)
                p.fillRect(x, y, 8, 8, QColor::fromHsv((x + y) % 360, 160, 200));
    }
    bool initialized() const override { return true; }
    QSize previewSize() const override { return _frame.size(); }
    // QImage shares its pixels between copies, so handing out the frame by value does not copy the
    // picture.
    QImage frame() const override { return _frame; }
    QCoro::Task<QString> takePicture(QString) override { co_return QString(); }
    std::optional<std::pair<double, double>> zoomRange() const override { return std::make_pair(1.0, 4.0); }
    QCoro::Task<void> setZoom(double) override { co_return; }
    QCoro::Task<void> dispose() override { co_return; }

private:
    QImage _frame;
};

void BM_StudioCameraFrame(benchmark::State& state)
{
    BenchCamera camera;
    kestu::CameraZoom zoom(70);
    zoom.resize(1280, 800);
    // The layer is given a plain pointer, so the camera is declared first and is destroyed after
    // it.
    zoom.setCamera(&camera);
    QImage target(1280, 800, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&target);
        // The target is 80 pixels taller than the camera frame. Clearing it is part of the timed
        // work.
        p.fillRect(target.rect(), Qt::black);
        zoom.paintFrame(p);
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_StudioCameraFrame)->Unit(benchmark::kMillisecond);

void BM_StudioStageRebuild(benchmark::State& state)
{
    kestu::StudioCameraNeeds needs;
    kestu::StudioCamera capture({[&] { return needs; }, [] { return 0; }, [] {}, {}});
    QWidget window;
    window.resize(1280, 800);
    // The stage is a local with a parent. Declared after window and capture, it is destroyed
    // before both, so the window never tries to delete it as a child.
    kestu::StudioCameraStage stage(&capture, {}, &window);
    stage.resize(1280, 800);
    window.show();
    QImage target(1280, 800, QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        // A state change: the self-timer steps, the capture tab moves.
        capture.cycleDelay();
        // The capture kind flips on each step and every third step is in rec mode, so the
        // combinations repeat after six: step 2 is video in post, step 3 is not video in rec, step
        // 6 is video in rec.
        capture.setVideoCapture(++step % 2 == 0);
        kestu::StudioActivity now;
        now.draftEmpty = false;
        stage.refresh(step % 3 == 0 ? kestu::StudioMode::rec : kestu::StudioMode::post, kestu::studioEnabled(now));
        // render paints into the image at once, without waiting for the event loop, so the drawing
        // falls within the iteration.
        stage.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_StudioStageRebuild)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Set before QApplication, which reads it on construction. This replaces any platform the
    // caller chose.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("BM_StudioCameraFrame", 4),
        kestu::bench::timeUnder("BM_StudioStageRebuild", 8),
    });
    benchmark::Shutdown();
    return missed;
}
