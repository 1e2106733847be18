// Attachments: a 4000 × 3000 JPEG decoded for a 440-pixel tile (the goal is
// under 25 ms), and the cache upkeep's size cap and category size over
// 10,000 files (each under 100 ms). All of them run on worker threads in
// the application; here they run straight.
#include <benchmark/benchmark.h>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QCoreApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include "app/media/media_upkeep.h"
#include "app/media_views/cached_image.h"
#include "bench/goals.h"

namespace {

using namespace kestu;

// One folder for both the photo and the cache files, created on first use and removed when the
// program's statics are destroyed.
QTemporaryDir& attachmentsBenchFolder()
{
    static QTemporaryDir dir;
    return dir;
}

// Draws and saves the picture at the first call only; later calls return the stored path.
const QString& bigPhoto()
{
    static const QString path = [] {
        QImage image(4000, 3000, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient g(0, 0, 4000, 3000);
        g.setColorAt(0, QColor(240, 170, 120));
        g.setColorAt(1, QColor(40, 60, 110));
        p.fillRect(image.rect(), g);
        for (int i = 0; i < 400; ++i) {
            p.setPen(QPen(QColor::fromHsv((i * 37) % 360, 160, 200), 6));
            p.drawLine(i * 10, 0, 4000 - i * 10, 3000);
        }
        // Painting has to be finished before the image is saved.
        p.end();
        const QString file = attachmentsBenchFolder().filePath(QStringLiteral("photo.jpg"));
        image.save(file, "JPEG", 88);
        return file;
    }();
    return path;
}

void decodeForTile(benchmark::State& state)
{
    // Fetched ahead of the loop, so drawing and encoding the photo are not timed.
    const QString& path = bigPhoto();
    for (auto _ : state) {
        QImage image = decodeCachedPicture(path, 440);
        benchmark::DoNotOptimize(image);
        // A failed decode gives a null image of width 0. Without this check it would pass as a
        // very fast round.
        if (image.width() != 440)
            state.SkipWithError("not decoded at the tile's width");
    }
}
BENCHMARK(decodeForTile)->Unit(benchmark::kMillisecond);

// 10,000 files of 40 KiB (sparse) across the swept folders.
const std::vector<UpkeepFolder>& tenThousandFiles()
{
    // Built once and shared by both folder benchmarks, since creating 10,000 files takes far
    // longer than walking them.
    static const std::vector<UpkeepFolder> folders = [] {
        std::vector<UpkeepFolder> made;
        const QString root = attachmentsBenchFolder().filePath(QStringLiteral("mediacache"));
        const char* names[] = {"image", "thumb", "audio", "video"};
        // File i of a folder is dated i seconds after this base. The last one, 2,499, is under 42
        // minutes later, so every date lies well in the past and no two in a folder are equal.
        const QDateTime base = QDateTime::currentDateTime().addDays(-3);
        for (int c = 0; c < 4; ++c) {
            const QString folder = root + u'/' + QLatin1String(names[c]);
            QDir().mkpath(folder);
            for (int i = 0; i < 2500; ++i) {
                QFile f(folder + u'/' + QString::number(i) + QStringLiteral("_40960"));
                f.open(QIODevice::WriteOnly);
                // Sets the length without writing data. The files claim 10,000 × 40,960 =
                // 409,600,000 bytes together but take little disk space where sparse files are
                // supported. The number at the end of each name matches this length.
                f.resize(40'960);
                // Comes after the resize, which would otherwise stamp the file with the present
                // time.
                f.setFileTime(base.addSecs(i), QFileDevice::FileModificationTime);
            }
            // The flag is true for the last folder, video, alone.
            made.push_back({folder, c == 3});
        }
        return made;
    }();
    return folders;
}

// Under the cap: the walk and the sum are the whole cost.
void enforceCapOverTenThousand(benchmark::State& state)
{
    const auto& folders = tenThousandFiles();
    const QDateTime now = QDateTime::currentDateTime();
    for (auto _ : state) {
        // This must delete nothing: the files are not made again, so later rounds and the size
        // benchmark would have fewer to walk.
        const std::int64_t freed = upkeep::enforceCapOn(folders, now);
        benchmark::DoNotOptimize(freed);
    }
}
BENCHMARK(enforceCapOverTenThousand)->Unit(benchmark::kMillisecond);

void categorySizeOverTenThousand(benchmark::State& state)
{
    const auto& folders = tenThousandFiles();
    for (auto _ : state) {
        std::int64_t total = 0;
        // One round adds up all four folders, so the goal covers the 10,000 files together and not
        // a single folder.
        for (const UpkeepFolder& folder : folders)
            total += upkeep::folderBytes(folder.path);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(categorySizeOverTenThousand)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // A core application is enough, as the drawing goes to a QImage and uses neither widgets nor
    // text.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("decodeForTile", 25),
        kestu::bench::timeUnder("enforceCapOverTenThousand", 100),
        kestu::bench::timeUnder("categorySizeOverTenThousand", 100),
    });
    benchmark::Shutdown();
    return missed;
}
