/*
 * Checks denoiseRecording, which takes a recording's bytes and gives back cleaned bytes or none,
 * and the ffmpeg arguments built for it. Two tests work on real clips encoded by ffmpeg. Two
 * others put a coroutine into recordingNoiseRunner() to play the process: it gets the argument
 * list, writes to the output path at its end and returns an exit code. leftFolders() then shows
 * whether a working folder stayed behind in the app's temp directory.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include "app/core/app_paths.h"
#include "app/recording/recording_noise.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_voice_recorder.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// A clip made by ffmpeg from its own sources.
QByteArray noiseFixture(const QStringList& arguments, const QString& name)
{
    // The folder is deleted on return, so the clip leaves as bytes. file is declared after dir and
    // is therefore closed first.
    QTemporaryDir dir;
    const QString out = dir.path() + u'/' + name;
    QProcess ffmpeg;
    ffmpeg.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
                 QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + arguments +
                     QStringList{out});
    ffmpeg.waitForFinished(60'000);
    QFile file(out);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Two seconds of a 440 Hz tone with quiet noise under it; amix joins the two generated inputs into
// one stream.
QByteArray noisyTone()
{
    return noiseFixture({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                         QStringLiteral("sine=frequency=440:duration=2"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                         QStringLiteral("-i"), QStringLiteral("anoisesrc=d=2:a=0.02"), QStringLiteral("-filter_complex"),
                         QStringLiteral("amix=inputs=2"), QStringLiteral("-c:a"), QStringLiteral("aac")},
                        QStringLiteral("tone.m4a"));
}

class RecordingNoiseTest : public ::testing::Test {
protected:
    QStringList leftFolders() const
    {
        return QDir(appTempDir()).entryList({QStringLiteral("recording_noise_*")}, QDir::Dirs);
    }
    TempAppFolder folder;
};

TEST_F(RecordingNoiseTest, TheArgumentsAreExactWithTheVideoMapsOnlyForVideo)
{
    const QString chain = QStringLiteral(
        "highpass=f=90,adeclick=w=20:o=50:t=3,afftdn=nr=24:nf=-35:tn=1:gs=6,"
        "agate=threshold=0.012:ratio=2:range=0.08:attack=10:release=180");
    const QStringList head{"-y", "-threads", "1", "-filter_threads", "1", "-i", "/in.m4a"};
    const QStringList tail{"-map", "0:a:0", "-af", chain, "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart",
                           "/out.m4a"};
    // The lists are compared item by item, so order counts. The input path sits at index 6, which
    // the runner in PassesRunOneAtATimeInOrder relies on.
    EXPECT_EQ(recordingNoiseArgs("/in.m4a", "/out.m4a", false), head + tail);
    // These are output options, so they must come after the input; copy passes the video through
    // without encoding it again.
    const QStringList videoMaps{"-map", "0:v:0", "-c:v", "copy"};
    EXPECT_EQ(recordingNoiseArgs("/in.m4a", "/out.m4a", true), head + videoMaps + tail);
}

TEST_F(RecordingNoiseTest, AToneComesBackCleanedAndTheFolderGoes)
{
    const QByteArray tone = noisyTone();
    ASSERT_GT(tone.size(), 1000);
    const auto cleaned = await(denoiseRecording(tone, false), std::chrono::seconds(60));
    ASSERT_TRUE(cleaned.has_value());
    EXPECT_NE(*cleaned, tone);
    // An MP4 file starts with a four-byte box size followed by the type ftyp, so this checks for a
    // real container, not just different bytes.
    EXPECT_TRUE(cleaned->mid(4, 4) == "ftyp");
    EXPECT_TRUE(leftFolders().isEmpty());
}

TEST_F(RecordingNoiseTest, AVideoWithoutSoundIsKeptAsItWas)
{
    const QByteArray video = noiseFixture({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                           QStringLiteral("testsrc=size=64x64:duration=1:rate=10"),
                                           QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")},
                                          QStringLiteral("silent.mp4"));
    ASSERT_GT(video.size(), 100);
    // The arguments map 0:a:0 without marking it optional, so ffmpeg fails when there is no sound
    // stream, and the answer is none.
    EXPECT_FALSE(await(denoiseRecording(video, true), std::chrono::seconds(60)).has_value());
    EXPECT_TRUE(leftFolders().isEmpty());
}

TEST_F(RecordingNoiseTest, FailuresGiveNoneAndLeaveNoFolder)
{
    struct Case {
        const char* name;
        std::optional<int> code;
        QByteArray output;  // written to the output file
    };
    // Code 0 isn't enough, the output must have bytes too. Bytes written before a failure, or
    // without a code, must not come back as a result.
    const std::vector<Case> cases{
        {"success with an empty output", 0, QByteArray()},
        {"a failing return code", 1, QByteArray("partial")},
        {"no return code", std::nullopt, QByteArray("partial")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recordingNoiseRunner() = [c](QStringList args) -> QCoro::Task<std::optional<int>> {
            QFile out(args.last());
            out.open(QIODevice::WriteOnly);
            out.write(c.output);
            out.close();
            co_return c.code;
        };
        EXPECT_FALSE(await(denoiseRecording(QByteArray("recording"), false)).has_value());
        EXPECT_TRUE(leftFolders().isEmpty());
    }
}

TEST_F(RecordingNoiseTest, PassesRunOneAtATimeInOrder)
{
    std::vector<QString> events;
    // One gate per run, indexed by start order, lets the test decide when each run ends. A third
    // run would index past the end.
    std::vector<Completer<std::optional<int>>> gates(2);
    int started = 0;
    recordingNoiseRunner() = [&](QStringList args) -> QCoro::Task<std::optional<int>> {
        const int mine = started++;
        QFile in(args.at(6));
        in.open(QIODevice::ReadOnly);
        const QByteArray bytes = in.readAll();
        events.push_back(QStringLiteral("begin ") + QString::fromLatin1(bytes));
        auto waiting = gates[std::size_t(mine)].future();
        const auto code = co_await waiting;
        QFile out(args.last());
        out.open(QIODevice::WriteOnly);
        out.write("clean " + bytes);
        out.close();
        events.push_back(QStringLiteral("end ") + QString::fromLatin1(bytes));
        co_return code;
    };
    auto first = futureOf(denoiseRecording(QByteArray("one"), false));
    auto second = futureOf(denoiseRecording(QByteArray("two"), false));
    EXPECT_TRUE(waitUntil([&] { return events.size() == 1; }));
    // Gives the second pass the chance to start too early; otherwise the check below could succeed
    // just because it hadn't got that far.
    FakeClock::settle();
    EXPECT_EQ(events, std::vector<QString>{QStringLiteral("begin one")});
    gates[0].complete(0);
    // The three events are begin one, end one and begin two: the second pass starts after the
    // first has ended, and now waits at its own gate.
    EXPECT_TRUE(waitUntil([&] { return first.isDone() && events.size() == 3; }));
    gates[1].complete(0);
    EXPECT_TRUE(waitUntil([&] { return second.isDone(); }));
    EXPECT_EQ(events, (std::vector<QString>{"begin one", "end one", "begin two", "end two"}));
    EXPECT_EQ(first.result(), std::optional<QByteArray>("clean one"));
    EXPECT_EQ(second.result(), std::optional<QByteArray>("clean two"));
    EXPECT_TRUE(leftFolders().isEmpty());
}

}  // namespace
}  // namespace kestu::tests
