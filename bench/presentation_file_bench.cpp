// The .velkshow file: writing and reading a 300 MB file of 100 media (goal
// 200 MB/s or more each way, resident memory growing under 16 MB, counters
// "mb_per_s" and "rss_growth_mib"), and one frame of the 260 ms slide change
// at 1920 x 1080 (goal under 8 ms).
#include <benchmark/benchmark.h>

#include <vector>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>

#include "app/screens/work/presentation/presentation_file.h"
#include "app/screens/work/presentation/presentation_stage.h"
#include "bench/goals.h"

namespace {

// Measures writing and reading a large presentation file, and painting single frames of a slide
// change. The source media are made once in a temporary folder, and both file runs pack the same
// entries with a manifest built from them. The read run writes its own input, so it does not
// depend on the write run. Both sample resident memory after every round and report the highest
// growth over the level before the loop, which would show media being kept in memory. main sets
// goals on those counters, and on time for the frames.
constexpr int kShowBenchMedia = 100;
// With 100 media this makes 300,000,000 bytes, the least a whole file can measure.
constexpr qint64 kShowBenchMediaBytes = 3'000'000;

// The field is passed with its colon, as in "VmRSS:", so that a longer name with the same start
// does not match. The kernel's kB are turned into MiB; 0 means it could not be read.
double showBenchResidentMib(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').front().toDouble() / 1024.0;
    return 0;
}

// 100 media of 3 MB each, made once; removed with the folder at the end.
struct ShowBenchFiles {
    // Owns the files the entries point to, as well as the output of both runs, so it must live as
    // long as they are used.
    QTemporaryDir dir;
    std::vector<kestu::PresentationExportEntry> entries;
    ShowBenchFiles()
    {
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        // The product alone would repeat every 256 bytes; mixing in the higher bits of the index
        // makes the pattern longer.
        for (int i = 0; i < chunk.size(); ++i)
            chunk[i] = char((i * 131) ^ (i >> 7));
        for (int m = 0; m < kShowBenchMedia; ++m) {
            const QString path = dir.filePath(QStringLiteral("medium%1.png").arg(m));
            QFile file(path);
            // A medium that cannot be created is left out of the entries; the size and count
            // checks in the runs then report it.
            if (!file.open(QIODevice::WriteOnly))
                continue;
            // Two full chunks of 1,048,576 bytes and a last one of 902,848. The count goes below
            // zero after the last chunk, which ends the loop.
            for (qint64 left = kShowBenchMediaBytes; left > 0; left -= chunk.size())
                file.write(chunk.constData(), std::min<qint64>(left, chunk.size()));
            entries.push_back({QString::number(1000 + m), QStringLiteral("medium%1.png").arg(m), path,
                               kShowBenchMediaBytes});
        }
    }
};

ShowBenchFiles& showBenchFiles()
{
    static ShowBenchFiles files;
    return files;
}

QByteArray showBenchManifest()
{
    // A deck without slides keeps the manifest small, so nearly all the time goes to the media.
    nlohmann::ordered_json deck = nlohmann::ordered_json::parse(R"({"v":1,"slides":[]})");
    return kestu::presentationManifest(QStringLiteral("Benchmark"), deck, showBenchFiles().entries);
}

void WriteThreeHundredMegabytes(benchmark::State& state)
{
    ShowBenchFiles& files = showBenchFiles();
    const QByteArray manifest = showBenchManifest();
    const QString out = files.dir.filePath(QStringLiteral("out.velkshow"));
    // Taken after the media and the manifest exist, so making them does not count as growth.
    const double before = showBenchResidentMib("VmRSS:");
    double peak = before;
    for (auto _ : state) {
        kestu::writePresentationFileNow(out, manifest, files.entries);
        peak = std::max(peak, showBenchResidentMib("VmRSS:"));
    }
    const double bytes = double(QFileInfo(out).size());
    // The rate multiplies the bytes of one round by the rounds and divides by the elapsed time:
    // three rounds of 300 MB in 4.5 s give 200. These are megabytes of 1,000,000 bytes.
    state.counters["mb_per_s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["rss_growth_mib"] = peak - before;
    // The manifest and any framing come on top of the media, so a smaller file must lack some of
    // them.
    if (bytes < kShowBenchMedia * kShowBenchMediaBytes)
        state.SkipWithError("the file was not written whole");
}
BENCHMARK(WriteThreeHundredMegabytes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void ReadThreeHundredMegabytes(benchmark::State& state)
{
    ShowBenchFiles& files = showBenchFiles();
    const QString out = files.dir.filePath(QStringLiteral("in.velkshow"));
    kestu::writePresentationFileNow(out, showBenchManifest(), files.entries);
    const QString media = files.dir.filePath(QStringLiteral("media"));
    const double before = showBenchResidentMib("VmRSS:");
    double peak = before;
    for (auto _ : state) {
        // Starts each round with an empty folder, so every medium is extracted anew. Clearing it
        // is part of the measured time.
        QDir(media).removeRecursively();
        QDir().mkpath(media);
        const kestu::PresentationFileContents contents = kestu::readPresentationFileNow(out, media);
        benchmark::DoNotOptimize(contents.paths.size());
        peak = std::max(peak, showBenchResidentMib("VmRSS:"));
        if (contents.paths.size() != kShowBenchMedia)
            state.SkipWithError("the media were not extracted");
    }
    state.counters["mb_per_s"] =
        benchmark::Counter(double(QFileInfo(out).size()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["rss_growth_mib"] = peak - before;
    // Frees the extracted media and the packed file now, about 600 MB, instead of when the folder
    // goes at exit.
    QDir(media).removeRecursively();
    QFile::remove(out);
}
BENCHMARK(ReadThreeHundredMegabytes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void TransitionFrame(benchmark::State& state)
{
    const std::string transition = state.range(0) == 0 ? "fade" : "slide";
    QPixmap from(1920, 1080);
    from.fill(QColor(0x17, 0x1A, 0x22));
    QPixmap to(1920, 1080);
    to.fill(QColor(0x26, 0x4D, 0x85));
    QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    double progress = 0;
    for (auto _ : state) {
        QPainter painter(&frame);
        kestu::PresentationStage::paintTransition(painter, frame.rect(), from, to, progress, transition);
        // Ended before the pixels are touched, so all drawing has reached the image.
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
        // A frame of 16 ms moves a 260 ms change on by about 0.062. Seventeen steps lead from 0 to
        // about 1.05, which is drawn too, and then it starts again.
        progress = progress >= 1.0 ? 0.0 : progress + 16.0 / 260.0;
    }
    state.SetLabel(transition);
}
// Two runs: 0 paints the fade and 1 the slide.
BENCHMARK(TransitionFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The file runs are judged by throughput and memory growth, and only the transition by its
    // time.
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::counterAtLeast("WriteThreeHundredMegabytes", "mb_per_s", 200),
        kestu::bench::counterUnder("WriteThreeHundredMegabytes", "rss_growth_mib", 16),
        kestu::bench::counterAtLeast("ReadThreeHundredMegabytes", "mb_per_s", 200),
        kestu::bench::counterUnder("ReadThreeHundredMegabytes", "rss_growth_mib", 16),
        kestu::bench::timeUnder("TransitionFrame", 8),
    });
    benchmark::Shutdown();
    return missed;
}
