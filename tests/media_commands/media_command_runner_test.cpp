/*
 * Exercises the media command runner with real ffmpeg runs, with shell scripts in the program's
 * place and with a fake runner. Commands go in as argument lists through mediaCommandRunner(), and
 * the tests judge the return code, the log, the progress reports and the files left behind. The
 * installed runner is shared by the whole process, so the fixture clears it after each test. The
 * last groups also feed probe reports and progress lines straight to their parsers, without
 * running a program.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include "app/media/media_command_runner.h"
#include "app/media/recording.h"
#include "app/playback/video_probe.h"
#include "tests/support/await.h"
#include "tests/support/fake_media_runner.h"
#include "tests/support/playback_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

class MediaCommandRunnerTest : public PlaybackTest {
protected:
    void TearDown() override { setMediaCommandRunner(nullptr); }

    // Only builds a path inside the temporary folder; nothing is created there, so tests can use
    // it for missing inputs and for outputs.
    QString out(const QString& name) const { return _dir.filePath(name); }

    // A stand-in program: a shell script with the given body.
    QString script(const QString& name, const QByteArray& body)
    {
        const QString path = _dir.filePath(name);
        QFile file(path);
        // WriteOnly truncates an existing file, so a test can call this again with the same name
        // and get only the new body.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body + "\n");
        // Closed before it is run: this flushes the body to disk, and Linux refuses to execute a
        // file that is still open for writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // Removes its folder and everything in it when the fixture is destroyed, so no test sees
    // another's files.
    QTemporaryDir _dir;
};

TEST_F(MediaCommandRunnerTest, InputsThatAreNotLocalFilesAreRefusedUnrun)
{
    // The folder has to exist, so that its path is refused for not being a file rather than for
    // being missing.
    QDir(_dir.path()).mkdir(QStringLiteral("folder"));
    const QString clip = clips().path(QStringLiteral("clip3.mp4"));
    // One of each kind: a network address, an ffmpeg protocol joining two files, a file: prefix on
    // a real clip, a relative name, a folder and an absent file. The clip inside the prefixed
    // entries is real, so only the form of the input can be the reason for refusing.
    const std::vector<QString> refused{
        QStringLiteral("http://127.0.0.1:9/clip.mp4"),
        QStringLiteral("concat:") + clip + QStringLiteral("|") + clip,
        QStringLiteral("file:") + clip,
        QStringLiteral("clip3.mp4"),
        out(QStringLiteral("folder")),
        out(QStringLiteral("missing.mp4")),
    };
    for (const QString& input : refused) {
        SCOPED_TRACE(input.toStdString());
        // The good clip comes first, so the check has to go on past it to the second -i and name
        // that one.
        EXPECT_EQ(refusedMediaInput({QStringLiteral("-y"), QStringLiteral("-i"), clip, QStringLiteral("-i"), input}),
                  input);
        const QString target = out(QStringLiteral("refused.mp4"));
        const MediaSessionEnd end = await(mediaCommandRunner().run(
            {QStringLiteral("-y"), QStringLiteral("-i"), input, QStringLiteral("-c"), QStringLiteral("copy"), target}));
        EXPECT_EQ(end.returnCode, kMediaSessionFailed);
        EXPECT_TRUE(end.log.contains(QStringLiteral("input refused")));
        // No output file shows that the command did not get as far as writing one.
        EXPECT_FALSE(QFileInfo::exists(target));
    }
    // A trailing -i without a value is still a refusal, reported as an empty string. That differs
    // from nullopt in the next check, which means nothing was refused.
    EXPECT_EQ(refusedMediaInput({QStringLiteral("-i")}), QString());
    EXPECT_EQ(refusedMediaInput({QStringLiteral("-i"), clip, QStringLiteral("-t"), QStringLiteral("5")}), std::nullopt);
}

TEST_F(MediaCommandRunnerTest, RunsFfmpegWithItsWholeLogAndProgress)
{
    std::vector<MediaStatistics> reports;
    QStringList lines;
    const QString target = out(QStringLiteral("copy.mp4"));
    MediaSessionHooks hooks;
    hooks.onStatistics = [&](const MediaStatistics& s) { reports.push_back(s); };
    hooks.onLog = [&](const QString& line) { lines << line; };
    const MediaSessionEnd end = await(mediaCommandRunner().run(
        {QStringLiteral("-y"), QStringLiteral("-i"), clips().path(QStringLiteral("clip3.mp4")), QStringLiteral("-c"),
         QStringLiteral("copy"), target},
        hooks));
    EXPECT_EQ(end.returnCode, 0) << end.log.toStdString();
    EXPECT_GT(QFileInfo(target).size(), 0);
    ASSERT_FALSE(reports.empty());
    // Stream copy keeps the clip's three seconds, so the last report should be near 3000 ms;
    // anything from 2800 to 3200 passes.
    EXPECT_NEAR(double(reports.back().timeMs), 3000, 200);
    EXPECT_GT(reports.back().size, 0);
    // The log holds ffmpeg's own report of the input, line by line as well.
    EXPECT_TRUE(end.log.contains(QStringLiteral("Input #0")));
    EXPECT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.join(u'\n').contains(QStringLiteral("Input #0")));

    // A failure keeps ffmpeg's code and its message.
    const MediaSessionEnd failed = await(mediaCommandRunner().run(
        {QStringLiteral("-y"), QStringLiteral("-i"), clips().path(QStringLiteral("junk.mp4")), target}));
    EXPECT_NE(failed.returnCode, 0);
    // A broken input must not look like a cancel, so callers can tell a failed command from one
    // the user stopped.
    EXPECT_NE(failed.returnCode, kMediaSessionCancelled);
    EXPECT_TRUE(failed.log.contains(QStringLiteral("junk.mp4")));
}

TEST_F(MediaCommandRunnerTest, CancelEndsOnlyItsOwnSessionAs255)
{
    // Read at real speed, over and over: runs until stopped.
    const QStringList endless{QStringLiteral("-re"), QStringLiteral("-stream_loop"), QStringLiteral("-1"),
                              QStringLiteral("-i"), clips().path(QStringLiteral("clip3.mp4")), QStringLiteral("-f"),
                              QStringLiteral("null"), QStringLiteral("-")};
    MediaSession first = mediaCommandRunner().start(endless);
    // Started before the cancel below, so that both sessions exist when only the first is named.
    MediaSession second = mediaCommandRunner().start(
        {QStringLiteral("-y"), QStringLiteral("-i"), clips().path(QStringLiteral("clip3.mp4")), QStringLiteral("-c"),
         QStringLiteral("copy"), out(QStringLiteral("other.mp4"))});
    EXPECT_NE(first.id, second.id);
    mediaCommandRunner().cancel(first.id);
    // ASSERT, because the results read next exist only once both futures are done. Without a
    // working cancel the first session would never end and the wait would run out.
    ASSERT_TRUE(waitUntil([&] { return first.ended.isDone() && second.ended.isDone(); }, 20'000));
    EXPECT_EQ(first.ended.result().returnCode, kMediaSessionCancelled);
    EXPECT_EQ(second.ended.result().returnCode, 0);
    // Cancelling an ended or unknown session changes nothing.
    mediaCommandRunner().cancel(second.id);
    mediaCommandRunner().cancel(9999);
}

TEST_F(MediaCommandRunnerTest, SignalsCrashesAndAMissingProgramAreFailuresNever255)
{
    struct Case {
        const char* name;
        QByteArray body;
        int code;
    };
    // In the first body $$ is the shell's own process id, so the script kills itself and leaves no
    // exit code. An exit with 255 that nobody asked for counts as a failure, while an ordinary
    // code such as 3 is passed on unchanged.
    const std::vector<Case> cases{
        {"ended by a signal", "kill -KILL $$", kMediaSessionFailed},
        {"255 without our cancel", "exit 255", kMediaSessionFailed},
        {"its own code", "echo broken >&2; exit 3", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setMediaCommandRunner(makeProgramMediaRunner(script(QStringLiteral("ff.sh"), c.body)));
        const MediaSessionEnd end = await(mediaCommandRunner().run({QStringLiteral("-version")}));
        EXPECT_EQ(end.returnCode, c.code);
    }
    // There is no process to give a code or output here, so the log has to name the program that
    // could not be started.
    setMediaCommandRunner(makeProgramMediaRunner(QStringLiteral("ffmpeg-that-is-not-installed")));
    const MediaSessionEnd missing = await(mediaCommandRunner().run({QStringLiteral("-version")}));
    EXPECT_EQ(missing.returnCode, kMediaSessionFailed);
    EXPECT_TRUE(missing.log.contains(QStringLiteral("ffmpeg-that-is-not-installed")));
}

TEST_F(MediaCommandRunnerTest, ProbesFilesAndOnlyFiles)
{
    const auto probe = await(mediaCommandRunner().probe(clips().path(QStringLiteral("clip3.mp4"))));
    ASSERT_TRUE(probe.has_value());
    EXPECT_NEAR(double(probe->durationMs), 3000, 100);
    ASSERT_TRUE(probe->has(QStringLiteral("video")));
    EXPECT_TRUE(probe->has(QStringLiteral("audio")));
    EXPECT_EQ(probe->firstOf(QStringLiteral("video"))->width, 64);
    EXPECT_EQ(probe->firstOf(QStringLiteral("video"))->height, 36);
    // An unreadable file, a relative name and a protocol prefix all give an empty result rather
    // than a report with zero values.
    EXPECT_FALSE(await(mediaCommandRunner().probe(clips().path(QStringLiteral("junk.mp4")))).has_value());
    EXPECT_FALSE(await(mediaCommandRunner().probe(QStringLiteral("clip3.mp4"))).has_value());
    EXPECT_FALSE(await(mediaCommandRunner().probe(QStringLiteral("concat:") + clips().path(QStringLiteral("clip3.mp4"))))
                     .has_value());
    // The turned clip is measured upright through the same probe.
    const auto turned = await(probeVideoWithFfprobe(clips().path(QStringLiteral("turned.mp4"))));
    ASSERT_TRUE(turned.has_value());
    EXPECT_EQ(turned->width, 36);
    EXPECT_EQ(turned->height, 64);
}

TEST(MediaProbeReport, ReadsReportsAndRefusesDeepOrForeignText)
{
    const auto read = parseMediaProbe(R"({"streams":[{"codec_type":"video","codec_name":"h264","width":1080,
        "height":1920,"side_data_list":[{"rotation":-90}]},{"codec_type":"audio"}],
        "format":{"duration":"2.5004","tags":{"TITLE":"Fog","artist":"Ola"}}})");
    ASSERT_TRUE(read.has_value());
    // The duration arrives as text in seconds: "2.5004" is 2500.4 ms and is kept as 2500.
    EXPECT_EQ(read->durationMs, 2500);
    ASSERT_EQ(read->streams.size(), 2u);
    EXPECT_EQ(read->streams[0].rotation, -90);
    EXPECT_EQ(read->streams[0].codec, QStringLiteral("h264"));
    // The report spells this tag TITLE, yet it is found under the lower-case name.
    EXPECT_EQ(read->tags.value(QStringLiteral("title")), QStringLiteral("Fog"));
    EXPECT_EQ(videoMeasureOf(*read), (VideoMeasure{2500, 1080, 1920}));

    // The brackets balance, so this is valid JSON and can only be refused for its shape or its 40
    // levels of nesting.
    QByteArray deep = R"({"format":{"tags":)";
    deep += QByteArray(40, '[') + QByteArray(40, ']') + "}}";
    const std::vector<QByteArray> refused{deep, "[]", "not json", R"({"other":1})"};
    for (const QByteArray& text : refused) {
        SCOPED_TRACE(text.left(40).toStdString());
        EXPECT_FALSE(parseMediaProbe(text).has_value());
    }
    // A report with only an audio stream does parse, which the dereference relies on, but holds no
    // video to measure.
    EXPECT_FALSE(videoMeasureOf(*parseMediaProbe(R"({"streams":[{"codec_type":"audio"}]})")).has_value());
}

TEST(MediaProgress, ReadsMicrosecondsUnderEitherName)
{
    // One object is carried through all the lines, as each line updates only its own field. The
    // function returns true only for the progress lines here, which close a block of values.
    MediaStatistics s;
    EXPECT_FALSE(foldMediaProgressLine("out_time_us=1500000", s));
    EXPECT_EQ(s.timeMs, 1500);
    // ffmpeg's "out_time_ms" is microseconds as well.
    EXPECT_FALSE(foldMediaProgressLine("out_time_ms=2250000", s));
    EXPECT_EQ(s.timeMs, 2250);
    // N/A has no number to read, so the earlier 2250 stays instead of dropping to zero.
    EXPECT_FALSE(foldMediaProgressLine("out_time_us=N/A", s));
    EXPECT_EQ(s.timeMs, 2250);
    EXPECT_FALSE(foldMediaProgressLine("speed=1.75x", s));
    EXPECT_DOUBLE_EQ(s.speed, 1.75);
    EXPECT_FALSE(foldMediaProgressLine("total_size=4096", s));
    EXPECT_EQ(s.size, 4096);
    EXPECT_TRUE(foldMediaProgressLine("progress=continue", s));
    EXPECT_TRUE(foldMediaProgressLine("progress=end", s));
}

TEST_F(MediaCommandRunnerTest, PostersGoThroughTheRunner)
{
    FakeMediaRunnerScope fake;
    // Queued before the call, so the fake can answer with these bytes and no ffmpeg runs.
    fake->answers.push_back({.returnCode = 0, .output = QByteArray("\xFF\xD8 poster")});
    const auto poster = await(videoPoster(clips().path(QStringLiteral("clip3.mp4")), true));
    ASSERT_TRUE(poster.has_value());
    EXPECT_EQ(*poster, QByteArray("\xFF\xD8 poster"));
    ASSERT_EQ(fake->sessions.size(), 1u);
    const QStringList& args = fake->sessions[0]->arguments;
    EXPECT_EQ(args.at(args.indexOf(QStringLiteral("-i")) + 1), clips().path(QStringLiteral("clip3.mp4")));
    // Width 1440 with a height that keeps the proportions and is divisible by two: a 64 by 36 clip
    // would give 1440 by 810.
    EXPECT_TRUE(args.contains(QStringLiteral("scale=1440:-2")));
    // The frame file is gone with the answer.
    EXPECT_FALSE(QFileInfo::exists(args.last()));
}

}  // namespace
}  // namespace kestu::tests
