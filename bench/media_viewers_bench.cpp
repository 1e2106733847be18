// The media viewers: a chat frame of 12 video bubbles (goal under 4 ms), a
// gallery frame of a 4000 × 3000 picture zoomed 3× at 1920 × 1080 (goal
// under 8 ms), and one report to the autoplay election among 100 bubbles
// (goal under 20 µs).
#include <benchmark/benchmark.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "app/core/app_paths.h"
#include "app/media/media_cache.h"
#include "app/media_views/cached_image.h"
#include "app/media_viewers/media_gallery.h"
#include "app/media_viewers/video_bubble.h"
#include "app/theme/theme.h"
#include "bench/goals.h"

namespace {

using namespace kestu;

// The widgets need an application; one for the whole run.
void mediaViewersBenchApp()
{
    // QApplication keeps referring to argc and argv for as long as it lives, so they are static
    // like the application itself.
    static int argc = 1;
    static char name[] = "bench_media_viewers";
    static char* argv[] = {name, nullptr};
    // Each widget benchmark calls this, and Qt allows only one application object, so later calls
    // stop here.
    if (QApplication::instance())
        return;
    // Has to be set before the application is constructed, which is when Qt picks its platform. A
    // platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
}

QTemporaryDir& mediaViewersBenchFolder()
{
    static QTemporaryDir dir;
    return dir;
}

void chatFrameWithTwelveVideoBubbles(benchmark::State& state)
{
    mediaViewersBenchApp();
    std::vector<std::unique_ptr<VideoBubble>> bubbles;
    for (int i = 0; i < 12; ++i) {
        AttachmentViewArgs args;
        args.attachment.set_id(std::uint64_t(100 + i));
        args.attachment.set_size(5'000'000);
        args.attachment.set_mime_type("video/mp4");
        // Indices 0, 3, 6 and 9 take the first name and the other eight the second, so the frame
        // mixes both.
        args.attachment.set_filename(i % 3 == 0 ? "vmsg_m_note.mp4" : "trail-clip.mp4");
        args.attachment.set_width(1280);
        args.attachment.set_height(720);
        args.lazy = true;
        bubbles.push_back(std::make_unique<VideoBubble>(args));
    }
    QImage frame(1080, 1920, QImage::Format_ARGB32_Premultiplied);
    // Never shown; it only serves to look up the skin.
    QWidget host;
    const KestuSkin& skin = skinOf(&host);
    for (auto _ : state) {
        QPainter p(&frame);
        p.fillRect(frame.rect(), QColor(24, 24, 28));
        double y = 8;
        for (auto& bubble : bubbles) {
            // Measured anew in each turn, so the time covers sizing as well as painting.
            const QSizeF size = bubble->size(440, QSizeF(1080, 1920));
            bubble->paint(p, QRectF(QPointF(600, y), size), skin);
            y += size.height() + 8;
            // Back to the top once the next bubble would start below 1900, so that each of the
            // twelve starts inside the 1920-pixel frame. Bubbles past it would be clipped and cost
            // less than they should.
            if (y > 1900)
                y = 8;
        }
    }
}
BENCHMARK(chatFrameWithTwelveVideoBubbles)->Unit(benchmark::kMillisecond);

void galleryFrameZoomed(benchmark::State& state)
{
    mediaViewersBenchApp();
    // Set before mediaCache() is asked for a path below, so the picture goes into the temporary
    // folder.
    setAppSupportDir(mediaViewersBenchFolder().path());
    QImage image(4000, 3000, QImage::Format_RGB32);
    {
        // The block ends this painter before the image is saved and, further down, painted on
        // again.
        QPainter p(&image);
        QLinearGradient g(0, 0, 4000, 3000);
        g.setColorAt(0, QColor(240, 170, 120));
        g.setColorAt(1, QColor(40, 60, 110));
        p.fillRect(image.rect(), g);
    }
    Attachment a;
    a.set_id(1);
    a.set_mime_type("image/jpeg");
    a.set_filename("ridge.jpg");
    // The cache path depends on the file's size, which is known only after the JPEG is encoded. So
    // the picture is saved here first, measured, then copied to its place.
    const QString staged = mediaViewersBenchFolder().filePath(QStringLiteral("ridge.jpg"));
    image.save(staged, "JPEG", 88);
    a.set_size(std::uint64_t(QFileInfo(staged).size()));
    const QString path = mediaCache().pathOf(a.id(), a.size(), MediaCategory::image);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QFile::copy does not replace a file, so when the library calls this function again the
    // earlier copy stays in use.
    QFile::copy(staged, path);
    // Scales by 3, then shifts: the point (600, 400) goes to (3 × 600 − 1500, 3 × 400 − 800) =
    // (300, 400).
    ZoomMatrix matrix(QTransform(3, 0, 0, 3, -1500, -800));
    GalleryImage page(a, &matrix, true);
    page.resize(1920, 1080);
    // Draws and handles events by turns until the picture is shown, giving up after 500 turns. The
    // source image serves as scratch canvas, as its content is already on disk.
    for (int i = 0; i < 500 && page.image().state() != CachedImage::State::shown; ++i) {
        page.render(&image);
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Without this a frame with no picture would be timed and easily meet the goal.
    if (page.image().state() != CachedImage::State::shown) {
        state.SkipWithError("the picture did not load");
        return;
    }
    QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        page.render(&frame);
}
BENCHMARK(galleryFrameZoomed)->Unit(benchmark::kMillisecond);

void electionAmongHundred(benchmark::State& state)
{
    VideoAutoplay election;
    // Bubbles 1 to 100 report rising values without ties, from 0.61 for the first to 0.9961 for
    // the last.
    for (int i = 0; i < 100; ++i)
        election.report(i + 1, 0.61 + 0.0039 * i);
    int tick = 0;
    for (auto _ : state) {
        // Alternates 0.99 and 0.7, starting with 0.99, so each report changes the bubble's value.
        // Both stay below bubble 100's 0.9961.
        election.report(50, (tick++ % 2) ? 0.7 : 0.99);
        benchmark::DoNotOptimize(election.winner().value());
    }
}
BENCHMARK(electionAmongHundred)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // No application is made here; the two widget benchmarks make it when they first run, and the
    // election does without. Limits are in milliseconds, so 0.02 is 20 µs.
    return kestu::bench::benchMain(argc, argv, {
        kestu::bench::timeUnder("chatFrameWithTwelveVideoBubbles", 4),
        kestu::bench::timeUnder("galleryFrameZoomed", 8),
        kestu::bench::timeUnder("electionAmongHundred", 0.02),
    });
}
