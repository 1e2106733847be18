// Theme effects: a 1920 x 1080 backdrop repainted from its cached picture
// (goal: under 2 ms) and built anew with four colours, doodles and grain
// (goal: under 25 ms); one ambient tick with a 60-row list in front (goal:
// under 3 ms of UI-thread time, since only the particles' areas repaint);
// and a 2560 x 1440 wallpaper decoded and blurred on a worker (goal: under
// 120 ms).
#include <benchmark/benchmark.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "app/themes/ambient.h"
#include "app/themes/backdrop.h"
#include "bench/goals.h"

namespace {

using namespace kestu;

PageLook busyLook()
{
    PageLook look;
    look.backdrop = QList<Argb>{0xFF3A1C71, 0xFFD76D77, 0xFF1A2A6C, 0xFFFFAF7B};
    look.pattern = ThemePattern::chat;
    look.patternOpacity = 0.6;
    look.texture = 0.5;
    look.baseColor = QColor(0xFF101018);
    return look;
}

BackdropPainter busyPainter()
{
    BackdropPainter painter;
    painter.look = busyLook();
    painter.dark = true;
    painter.tile = renderDoodleTile(ThemePattern::chat, 1, 1);
    painter.grain = renderGrain();
    return painter;
}

void BM_BackdropFromCache(benchmark::State& state)
{
    const BackdropPainter painter = busyPainter();
    // As the view keeps it; the window's image is made right after, next
    // to it on the heap.
    QImage cache = backdropPicture(QSize(1920, 1080), 1);
    {
        QPainter p(&cache);
        painter.paint(p, QRectF(0, 0, 1920, 1080));
    }
    QImage screen(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&screen);
        p.drawImage(0, 0, cache);
    }
}
BENCHMARK(BM_BackdropFromCache)->Unit(benchmark::kMillisecond);

void BM_BackdropBuild(benchmark::State& state)
{
    const BackdropPainter painter = busyPainter();
    QPixmap cache(1920, 1080);
    for (auto _ : state) {
        QPainter p(&cache);
        painter.paint(p, QRectF(0, 0, 1920, 1080));
    }
}
BENCHMARK(BM_BackdropBuild)->Unit(benchmark::kMillisecond);

// The window as the shell stacks it: the particles, then a list of 60 rows.
void BM_AmbientTickBehindAList(benchmark::State& state)
{
    QWidget window;
    window.resize(1280, 800);
    auto* layer = new AmbientLayer(AmbientEffect::snow, true, Qt::white, &window);
    layer->setGeometry(window.rect());
    auto* list = new QWidget(&window);
    list->setGeometry(window.rect());
    auto* rows = new QVBoxLayout(list);
    for (int i = 0; i < 60; ++i)
        rows->addWidget(new QLabel(QStringLiteral("Row %1: a message of moderate length for the list").arg(i)));
    window.show();
    QApplication::processEvents();
    const QList<QRectF> areas = AmbientPainter{AmbientEffect::snow, true, Qt::white}.areas(window.size(), 1.0);
    for (auto _ : state) {
        // What one tick does: the particles' old and new areas repaint.
        QRegion dirty;
        for (const QRectF& r : areas)
            dirty += r.toAlignedRect();
        window.repaint(dirty);
    }
}
BENCHMARK(BM_AmbientTickBehindAList)->Unit(benchmark::kMillisecond);

void BM_WallpaperBlur(benchmark::State& state)
{
    QTemporaryDir dir;
    QImage photo(2560, 1440, QImage::Format_RGB32);
    QPainter p(&photo);
    QLinearGradient g(0, 0, 2560, 1440);
    g.setColorAt(0, Qt::darkBlue);
    g.setColorAt(1, Qt::darkYellow);
    p.fillRect(photo.rect(), g);
    p.end();
    const QString path = QDir(dir.path()).filePath(QStringLiteral("photo.png"));
    photo.save(path);
    for (auto _ : state)
        benchmark::DoNotOptimize(loadWallpaper(path, 0.5, QSize(2560, 1440)));
}
BENCHMARK(BM_WallpaperBlur)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("BM_BackdropFromCache", 2),
        kestu::bench::timeUnder("BM_BackdropBuild", 25),
        kestu::bench::timeUnder("BM_AmbientTickBehindAList", 3),
        kestu::bench::timeUnder("BM_WallpaperBlur", 120),
    });
    benchmark::Shutdown();
    return missed;
}
