/*
 * Renders a montage of clips to a video file and checks the progress, the result and what is left
 * on disk. The first tests put a fake command runner in place and script its exit codes, progress
 * times and probes, so the rules for keeping or dropping the file are tried without encoding. The
 * later ones make small sources with ffmpeg, go back to the default runner, export and probe the
 * outcome; they are skipped where the tools are missing. Finished files land in the app's temp
 * folder under montage_ names, sources in a separate one.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include "app/core/app_paths.h"
#include "app/studio/montage/montage_export.h"
#include "app/studio/montage/montage_graph.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_media_runner.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Both tools are needed, since the tests render with one and measure with the other.
// findExecutable gives an empty string for a program that is not on the path.
bool haveFfmpeg()
{
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty();
}

class MontageExportTest : public ::testing::Test {
protected:
    QString file(const QString& name) const { return dir.filePath(name); }

    // Runs ffmpeg to create a source file in the test's own folder, with the output name put last.
    // True means it ended within a minute, did not crash and returned 0; the exit status is looked
    // at before the code because the code means nothing after a crash.
    bool make(const QStringList& arguments, const QString& name)
    {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-v"), QStringLiteral("error"),
                                                           QStringLiteral("-y")} +
                                                   arguments + QStringList{file(name)});
        return ffmpeg.waitForFinished(60'000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
    }

    // Lists the renders left in the app's temp folder. A failed or cancelled export must leave
    // this empty.
    static QStringList montageFiles()
    {
        return QDir(appTempDir()).entryList({QStringLiteral("montage_*.mp4")}, QDir::Files);
    }

    // Made first and destroyed last, so the app folder outlives the clock and the source folder.
    TempAppFolder app;
    FakeClock clock;
    QTemporaryDir dir;
};

// Two clips of one second each with sound and no transition set, which gives a montage of 2000 ms.
// The paths are only names: with the fake runner nothing has to be there.
MontageProject twoClips(const QString& a, const QString& b)
{
    Clip first = Clip::forFile(a, 1000, true);
    Clip second = Clip::forFile(b, 1000, true);
    return MontageProject({first, second});
}

TEST_F(MontageExportTest, ProgressIsClampedAndCodesDecideTheFile)
{
    // Puts the fake runner in place for as long as this object lives.
    FakeMediaRunnerScope fake;
    MontageProject project = twoClips(QStringLiteral("/m/a.mp4"), QStringLiteral("/m/b.mp4"));
    ASSERT_EQ(project.lengthMs(), 2000);

    struct Case {
        const char* name;
        int code;
        bool kept;
    };
    const std::vector<Case> cases{{"done", 0, true}, {"cancelled", kMediaSessionCancelled, false},
                                  {"failed", 1, false}, {"crashed", -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file name ends in the current time. Moving the clock gives each case its own name,
        // and the check on the name below uses the same time.
        clock.advance(5);
        // Progress is the rendered time over the length of 2000 ms: 500 gives 0.25, 3000 would be
        // 1.5 and is held at 1.0, and -20 is held at 0.0. The output bytes are there in every
        // case, so a missing file afterwards means that it was removed.
        fake->answers = {{.returnCode = c.code,
                          .output = QByteArray("partial"),
                          .statistics = {{.timeMs = 500}, {.timeMs = 3000}, {.timeMs = -20}}}};
        std::vector<double> progress;
        int session = 0;
        const auto made =
            await(exportMontage(project, {.onProgress = [&](double p) { progress.push_back(p); },
                                          .onSession = [&](int id) { session = id; }}));
        EXPECT_EQ(progress, (std::vector<double>{0.25, 1.0, 0.0}));
        // The caller is told the id of the session that does the render; that is what it needs to
        // cancel it.
        EXPECT_EQ(session, fake->sessions.back()->id);
        // The output path is the last argument of the command, which is how the test learns the
        // name even when no path is returned.
        const QString out = fake->sessions.back()->arguments.last();
        EXPECT_TRUE(out.startsWith(appTempDir() + QStringLiteral("/montage_")));
        EXPECT_TRUE(out.endsWith(QString::number(clock.nowMs()) + QStringLiteral(".mp4")));
        EXPECT_EQ(made.has_value(), c.kept);
        EXPECT_EQ(QFileInfo::exists(out), c.kept);
        if (made)
            EXPECT_EQ(*made, out);
        // Only the successful case leaves a file; removing a missing one does no harm.
        QFile::remove(out);
    }
    // Only mpeg4 is tried: one session per render.
    EXPECT_EQ(fake->sessions.size(), cases.size());
}

TEST_F(MontageExportTest, ATamperedEmptyWindowGivesNoNanAndNoProject)
{
    FakeMediaRunnerScope fake;
    Clip empty = Clip::forFile(QStringLiteral("/m/a.mp4"), 1000, false);
    // With its end moved onto its start the clip has no length, so the project is 0 ms long. A
    // progress of 400 ms over 0 must come out as 0.0 and not as infinity or NaN.
    empty.out = empty.in;
    MontageProject project({empty});
    EXPECT_EQ(project.lengthMs(), 0);
    fake->answers = {{.returnCode = 1, .statistics = {{.timeMs = 400}}}};
    std::vector<double> progress;
    EXPECT_FALSE(await(exportMontage(project, {.onProgress = [&](double p) { progress.push_back(p); }})).has_value());
    EXPECT_EQ(progress, std::vector<double>{0.0});
    // A project without clips has nothing to render and gives no file either.
    EXPECT_FALSE(await(exportMontage(MontageProject())).has_value());
    EXPECT_TRUE(montageFiles().isEmpty());
}

TEST_F(MontageExportTest, ProbesGiveLengthAndSound)
{
    FakeMediaRunnerScope fake;
    MediaProbe withSound;
    withSound.durationMs = 2500;
    const auto stream = [](const char* kind) {
        MediaProbeStream s;
        s.kind = QString::fromLatin1(kind);
        return s;
    };
    withSound.streams = {stream("video"), stream("audio")};
    // No duration is set in this probe, and the clip then reports 0 ms. Sound depends only on
    // whether an audio stream is listed.
    MediaProbe silent;
    silent.streams = {stream("video")};
    fake->probes[QStringLiteral("/m/a.mp4")] = withSound;
    fake->probes[QStringLiteral("/m/b.mp4")] = silent;
    const auto a = await(probeClip(QStringLiteral("/m/a.mp4")));
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->durationMs, 2500);
    EXPECT_TRUE(a->hasAudio);
    const auto b = await(probeClip(QStringLiteral("/m/b.mp4")));
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->durationMs, 0);
    EXPECT_FALSE(b->hasAudio);
    // No probe is registered for this path, so probing fails and the answer is empty rather than a
    // clip with zeros.
    EXPECT_FALSE(await(probeClip(QStringLiteral("/m/gone.mp4"))).has_value());
}

TEST_F(MontageExportTest, RealFfmpegRendersTheLengthWithSound)
{
    if (!haveFfmpeg())
        GTEST_SKIP() << "no ffmpeg";
    // The fastest preset is enough, because only length, size and streams matter here and not the
    // picture.
    const QStringList x264{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                           QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
    // The sources differ on purpose: this one is landscape at 30 frames a second with sound, the
    // next portrait at 25 without. The export has to bring both to one size and fill in for the
    // missing sound.
    ASSERT_TRUE(make(QStringList{"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=2", "-f", "lavfi", "-i",
                                 "sine=frequency=440:duration=2"} +
                         x264 + QStringList{"-c:a", "aac", "-shortest"},
                     QStringLiteral("a.mp4")));
    ASSERT_TRUE(make(QStringList{"-f", "lavfi", "-i", "testsrc2=size=240x320:rate=25:duration=2"} + x264,
                     QStringLiteral("b.mp4")));
    // One second of sound, to be laid under the montage.
    ASSERT_TRUE(make({"-f", "lavfi", "-i", "sine=frequency=220:duration=1", "-c:a", "aac"}, QStringLiteral("s.m4a")));

    // Drops any runner set before, so that the calls below start real processes.
    setMediaCommandRunner(nullptr);
    const auto a = await(probeClip(file(QStringLiteral("a.mp4"))));
    const auto b = await(probeClip(file(QStringLiteral("b.mp4"))));
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->hasAudio);
    EXPECT_FALSE(b->hasAudio);
    Clip first = Clip::forFile(file(QStringLiteral("a.mp4")), a->durationMs, a->hasAudio);
    first.curve = SpeedCurve::rampUp;
    Clip second = Clip::forFile(file(QStringLiteral("b.mp4")), b->durationMs, b->hasAudio);
    second.transition = Transition::slide;
    second.filter = ClipFilter::punch;
    second.curve = SpeedCurve::fast;
    MontageProject project({first, second});
    // A size that neither source has, so matching it in the result proves that the clips were
    // scaled.
    project.width = 360;
    project.height = 640;
    project.sound = file(QStringLiteral("s.m4a"));
    std::vector<double> progress;
    const auto made = await(exportMontage(project, {.onProgress = [&](double p) { progress.push_back(p); }}),
                            std::chrono::seconds(90));
    ASSERT_TRUE(made.has_value());
    const auto probe = await(mediaCommandRunner().probe(*made));
    ASSERT_TRUE(probe.has_value());
    // The length is compared with what the project computes from its speed curves and its
    // transition, give or take 50 ms.
    EXPECT_NEAR(double(probe->durationMs), double(project.lengthMs()), 50);
    EXPECT_TRUE(probe->has(QStringLiteral("audio")));
    ASSERT_TRUE(probe->has(QStringLiteral("video")));
    EXPECT_EQ(probe->firstOf(QStringLiteral("video"))->width, 360);
    EXPECT_EQ(probe->firstOf(QStringLiteral("video"))->height, 640);
    ASSERT_FALSE(progress.empty());
    for (double p : progress)
        EXPECT_TRUE(p >= 0 && p <= 1);
    // The last report need not be exactly 1, as progress comes at intervals, but it has to be
    // close to the end.
    EXPECT_GT(progress.back(), 0.9);
    QFile::remove(*made);
}

TEST_F(MontageExportTest, RealFfmpegKeepsEverythingAfterAShortCrossfade)
{
    if (!haveFfmpeg())
        GTEST_SKIP() << "no ffmpeg";
    ASSERT_TRUE(make({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=3", "-f", "lavfi", "-i",
                      "sine=frequency=440:duration=3", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                      "yuv420p", "-c:a", "aac", "-shortest"},
                     QStringLiteral("a.mp4")));
    setMediaCommandRunner(nullptr);
    const auto a = await(probeClip(file(QStringLiteral("a.mp4"))));
    ASSERT_TRUE(a);
    Clip first = Clip::forFile(file(QStringLiteral("a.mp4")), a->durationMs, true);
    // Its first piece, a quarter at 2.4, lasts about 0.31 s: shorter than a full crossfade.
    Clip second = first;
    // The clip is 3000 ms long, so its first quarter is 750 ms; at 2.4 times the speed it plays in
    // about 312 ms. The crossfade has to fit into that piece.
    second.curve = SpeedCurve::rampDown;
    second.transition = Transition::fade;
    MontageProject project({first, second});
    project.width = 320;
    project.height = 240;
    const auto made = await(exportMontage(project), std::chrono::seconds(90));
    ASSERT_TRUE(made.has_value());
    const auto probe = await(mediaCommandRunner().probe(*made));
    ASSERT_TRUE(probe.has_value());
    // Nothing after the join is lost; each of the five pieces may end up to
    // one 30 fps frame long.
    EXPECT_GE(probe->durationMs, project.lengthMs() - 50);
    // A frame at 30 a second lasts 33.3 ms, taken as 34, so five pieces may add up to 170 ms.
    EXPECT_LE(probe->durationMs, project.lengthMs() + 5 * 34);
    QFile::remove(*made);
}

TEST_F(MontageExportTest, CancellingTheRenderLeavesAnotherSessionRunning)
{
    if (!haveFfmpeg())
        GTEST_SKIP() << "no ffmpeg";
    ASSERT_TRUE(make({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=2", "-c:v", "libx264", "-preset",
                      "ultrafast", "-pix_fmt", "yuv420p"},
                     QStringLiteral("a.mp4")));
    setMediaCommandRunner(nullptr);
    // Another publication's render, reading in real time until stopped.
    MediaSession other = mediaCommandRunner().start({"-re", "-stream_loop", "-1", "-i", file(QStringLiteral("a.mp4")),
                                                     "-f", "null", "-"});
    // Slowed down, the clip gives the render more to do.
    Clip clip = Clip::forFile(file(QStringLiteral("a.mp4")), 2000, false);
    clip.curve = SpeedCurve::slow;
    MontageProject project({clip});
    int session = 0;
    auto render = futureOf(exportMontage(project, {.onSession = [&](int id) { session = id; }}));
    // The id arrives only once the render has started. Until then it is 0 and there would be
    // nothing to cancel.
    ASSERT_TRUE(waitUntil([&] { return session != 0; }));
    mediaCommandRunner().cancel(session);
    ASSERT_TRUE(waitUntil([&] { return render.isDone(); }, 20'000));
    // A cancelled render gives no path, and the file it had begun is gone as well.
    EXPECT_FALSE(render.result().has_value());
    EXPECT_TRUE(montageFiles().isEmpty());
    // This session loops its input without end, so it cannot finish by itself: had it ended here,
    // the first cancel would have hit it too.
    EXPECT_FALSE(other.ended.isDone());
    // Stopped by its own id, so that no process stays behind. Its return code must be the one for
    // a cancelled session and not that of a failure.
    mediaCommandRunner().cancel(other.id);
    ASSERT_TRUE(waitUntil([&] { return other.ended.isDone(); }, 20'000));
    EXPECT_EQ(other.ended.result().returnCode, kMediaSessionCancelled);
}

}  // namespace
}  // namespace kestu::tests
