// The story render: building its arguments and graph (goal: under 20 µs);
// with ffmpeg on the machine, a 1080 × 1920 photo with a GIF rendered to its
// 5 s video (goal: under 3 s) and a 15 s 1080 × 1920 video with an effect and
// text (goal: under 15 s), and an unchanged 720 × 1280 MP4 copied (goal:
// under 1.5 s). The editor preview's figures are in story_preview_bench.cpp.
#include <benchmark/benchmark.h>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "app/core/app_paths.h"
#include "app/core/async.h"

#include "app/studio/story_editor.h"
#include "app/studio/story_edits.h"
#include "bench/story_bench.h"

namespace {

// Times the building of the render's ffmpeg arguments by itself, then whole renders of three
// kinds: a photo with a GIF, a video with effect and text, and a video without edits. The whole
// renders share one path: look for ffmpeg, make the source media with it in a temporary folder,
// then hand the edits to storyBenchRender, which drives the asynchronous render and checks its
// result. Where ffmpeg is missing or the media cannot be made, the benchmark is marked as skipped
// with an error.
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
    // The slot comes first because the box is worked out from it. The 1.3 given to storyGifBox is
    // the one in gifPosition, and the two should change together.
    job.slot = kestu::storyGifSlot(1080, 1920);
    job.box = kestu::storyGifBox(job.slot, 1.3);
    for (auto _ : state)
        benchmark::DoNotOptimize(kestu::storyRenderArguments(job, QStringLiteral("mpeg4")));
}
BENCHMARK(BM_StoryRenderArguments)->Unit(benchmark::kMicrosecond);

bool storyBenchMake(const QStringList& arguments, const QString& path)
{
    QProcess ffmpeg;
    // With -y ffmpeg overwrites an existing file instead of asking, which nobody would answer
    // here.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + arguments +
                     QStringList{path});
    // True only for a clean finish within five minutes. A program that cannot be started fails the
    // wait, and the exit code is looked at only after a normal exit, since it means nothing after
    // a crash.
    return ffmpeg.waitForFinished(300'000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

// One render of `media`, timed whole; the made folder is removed.
void storyBenchRender(benchmark::State& state, const kestu::StoryEdits& edits, const QString& media, bool video,
                      std::optional<QByteArray> overlay)
{
    for (auto _ : state) {
        // The render is asynchronous, so its future is polled while events are processed; blocking
        // on the result at once would keep this thread's events from being handled.
        auto rendering = kestu::futureOf(edits.render(media, overlay, video));
        while (!rendering.isDone())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        try {
            // Throws again whatever the render threw, which leads to the catch below.
            const QString made = rendering.result();
            // A video source or a GIF must give an MP4. A photo with a GIF that came back as a
            // .jpg would otherwise pass for a very fast render.
            if ((video || edits.gif) && !made.endsWith(QStringLiteral(".mp4"))) {
                // SkipWithError does not leave the loop by itself, hence the return.
                state.SkipWithError("no video was made");
                return;
            }
            // The whole folder around the result is removed, so a render that hands back the
            // source path must be left alone: that folder holds the source media.
            if (made != media)
                QDir(QFileInfo(made).path()).removeRecursively();
        } catch (...) {
            state.SkipWithError("the render failed");
            return;
        }
    }
}

QByteArray storyBenchOverlay()
{
    QImage art(720, 1280, QImage::Format_ARGB32);
    // A new QImage has undefined pixels; clearing them leaves only the text to cover the video.
    art.fill(Qt::transparent);
    QPainter p(&art);
    p.setPen(Qt::white);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 48));
    p.drawText(QRect(0, 300, 720, 200), Qt::AlignCenter, QStringLiteral("Morning at the lake"));
    // Painting has to be over before the image is saved.
    p.end();
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    // QBuffer writes straight into png, so the bytes are complete when save returns.
    art.save(&out, "PNG");
    return png;
}

void BM_StoryRenderPhotoWithGif(benchmark::State& state)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
        state.SkipWithError("no ffmpeg");
        return;
    }
    QTemporaryDir dir;
    kestu::setAppSupportDir(dir.path());
    QImage photo(1080, 1920, QImage::Format_RGB32);
    photo.fill(QColor(90, 140, 200));
    const QString photoPath = dir.filePath(QStringLiteral("photo.jpg"));
    const QString gif = dir.filePath(QStringLiteral("wave.gif"));
    if (!photo.save(photoPath, "JPEG", 90) ||
        !storyBenchMake({"-f", "lavfi", "-i", "testsrc=size=256x256:rate=10:duration=1"}, gif)) {
        state.SkipWithError("could not make the media");
        return;
    }
    kestu::StoryEdits edits;
    edits.gif = gif;
    // The source is no video, so it is edits.gif that makes storyBenchRender insist on an MP4.
    storyBenchRender(state, edits, photoPath, false, std::nullopt);
}
// A fixed single round keeps the library from repeating a render that takes seconds to find its
// own count.
BENCHMARK(BM_StoryRenderPhotoWithGif)->Unit(benchmark::kSecond)->Iterations(1);

void BM_StoryRenderVideo15sWithEffectAndText(benchmark::State& state)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
        state.SkipWithError("no ffmpeg");
        return;
    }
    QTemporaryDir dir;
    kestu::setAppSupportDir(dir.path());
    const QString video = dir.filePath(QStringLiteral("tall.mp4"));
    // 15 s at 30 frames a second is 450 frames to decode, tint and encode again.
    if (!storyBenchMake({"-f", "lavfi", "-i", "testsrc2=size=1080x1920:rate=30:duration=15", "-f", "lavfi", "-i",
                         "sine=frequency=440:duration=15", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                         "yuv420p", "-c:a", "aac", "-shortest"},
                        video)) {
        state.SkipWithError("could not make the video");
        return;
    }
    kestu::StoryEdits edits;
    edits.text = QStringLiteral("Morning at the lake");
    edits.effect = kestu::StoryEffect::warm;
    // The overlay is drawn before the call, outside the timed loop. Its 720 × 1280 has the same
    // 9:16 shape as the 1080 × 1920 video.
    storyBenchRender(state, edits, video, true, storyBenchOverlay());
}
BENCHMARK(BM_StoryRenderVideo15sWithEffectAndText)->Unit(benchmark::kSecond)->Iterations(1);

void BM_StoryRenderUnchangedVideoCopied(benchmark::State& state)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
        state.SkipWithError("no ffmpeg");
        return;
    }
    QTemporaryDir dir;
    kestu::setAppSupportDir(dir.path());
    const QString video = dir.filePath(QStringLiteral("ready.mp4"));
    // Light enough to be sent as it is (at most 1,600 kbit/s).
    if (!storyBenchMake({"-f", "lavfi", "-i", "testsrc2=size=720x1280:rate=30:duration=10", "-f", "lavfi", "-i",
                         "sine=frequency=440:duration=10", "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "900k",
                         "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "96k", "-shortest"},
                        video)) {
        state.SkipWithError("could not make the video");
        return;
    }
    // Default edits and no overlay leave nothing to change in the picture.
    storyBenchRender(state, kestu::StoryEdits(), video, true, std::nullopt);
}
BENCHMARK(BM_StoryRenderUnchangedVideoCopied)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

// The exit status is 0 even when a benchmark is skipped or slow, so the results have to be read
// from the output.
int main(int argc, char** argv) { return kestu::bench::storyBenchMain(argc, argv); }
