// Page decoration frames: an animated cover at 1280 × 200 under 1 ms, a bokeh
// background at 1280 × 800 under 3 ms, and 60 chat-list rows with nameplates
// and styled names under 4 ms.
#include <benchmark/benchmark.h>

#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "app/themes/page_decor/decor_paint.h"
#include "bench/goals.h"

namespace {

using namespace kestu;

// One function serves several covers: the benchmark argument is the ProfileCover value as an
// integer, so each cover gets a result of its own.
void BM_CoverFrame(benchmark::State& state)
{
    QImage image(1280, 200, QImage::Format_ARGB32_Premultiplied);
    double t = 0;
    for (auto _ : state) {
        // Made anew for every frame and ended at the close of the loop body, as a QImage can have
        // only one active painter. Its setup is part of the measured time.
        QPainter p(&image);
        paintPageCover(p, ProfileCover(state.range(0)), QRectF(0, 0, 1280, 200), 0, {true, std::nullopt}, t);
        // Steps the phase through 0 to 1 so that different moments of the animation are measured.
        // After 76 steps t is about 0.988; the next would pass 1, so it starts again at 0.
        t = t + 0.013 > 1 ? 0 : t + 0.013;
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_CoverFrame)
    ->Arg(int(ProfileCover::aurora))
    ->Arg(int(ProfileCover::night))
    ->Arg(int(ProfileCover::sakura))
    ->Arg(int(ProfileCover::neon))
    ->Unit(benchmark::kMillisecond);

void BM_BokehFrame(benchmark::State& state)
{
    QImage image(1280, 800, QImage::Format_ARGB32_Premultiplied);
    double t = 0;
    for (auto _ : state) {
        // Each frame starts from an empty picture, otherwise the painting would pile up on earlier
        // frames. The clearing counts towards the frame's time.
        image.fill(Qt::transparent);
        QPainter p(&image);
        paintPageBackground(p, BackgroundKind::bokeh, QSizeF(1280, 800), t);
        t = t + 0.0017 > 1 ? 0 : t + 0.0017;
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_BokehFrame)->Unit(benchmark::kMillisecond);

// Paints all 60 rows into one image 60 × 72 = 4320 px high, so a frame covers the whole list and
// not just a screenful.
void BM_DressedRows(benchmark::State& state)
{
    constexpr int rows = 60;
    constexpr int rowHeight = 72;
    QImage image(420, rows * rowHeight, QImage::Format_ARGB32_Premultiplied);
    QFont font;
    // A pixel size keeps the text the same height whatever the screen's DPI.
    font.setPixelSize(16);
    font.setWeight(QFont::DemiBold);
    const ProfileCover covers[] = {ProfileCover::aurora, ProfileCover::sunset, ProfileCover::ocean,
                                   ProfileCover::night,  ProfileCover::neon,   ProfileCover::sakura};
    const NameStyle names[] = {NameStyle::gold, NameStyle::rainbow, NameStyle::fire, NameStyle::ice, NameStyle::neon};
    double t = 0;
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(font);
        for (int i = 0; i < rows; ++i) {
            const QRectF row(0, i * rowHeight, 420, rowHeight);
            // Six covers and five name styles cycle separately, so 60 rows show each of the 30
            // pairs twice. Row 6, for example, has cover 0 with style 1. Only the names receive t;
            // the nameplates get the same arguments in every frame.
            paintNameplate(p, covers[i % 6], row, 0, 0.55);
            const QString title = QStringLiteral("Person number %1").arg(i);
            const double width = 140;
            paintStyledNameText(p, names[i % 5], QRectF(82, row.top() + 14, width, 22), title, t);
        }
        t = t + 0.008 > 1 ? 0 : t + 0.008;
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_DressedRows)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Set before QApplication, which chooses its platform plugin on construction. The application
    // itself is needed for the fonts that the rows draw with.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("BM_CoverFrame", 1),
        kestu::bench::timeUnder("BM_BokehFrame", 3),
        kestu::bench::timeUnder("BM_DressedRows", 4),
    });
    benchmark::Shutdown();
    return missed;
}
