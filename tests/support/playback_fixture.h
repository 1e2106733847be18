// What the playback tests share: clips made once per test program with
// ffmpeg (tiny sizes, low rates), players without sound card or window, and
// the playback singletons put back after every test.
#pragma once

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include "app/playback/mpv_player.h"
#include "app/playback/now_playing.h"
#include "app/playback/playback_gate.h"
#include "app/playback/playback_positions.h"
#include "app/playback/playback_session.h"
#include "app/playback/video_open.h"
#include "tests/support/singletons.h"
#include "tests/support/wait.h"

namespace kestu::tests {

// The value is of no interest: initialising it performs the registration before the tests run.
// Being inline, it registers once per program, however many sources include this header.
inline const bool playbackResetsRegistered = registerSingletonReset(ResetLayer::media, [] {
    setNowPlaying(nullptr);
    resetVideoHandOver();
    resetPlaybackPositions();
    resetPlaybackGate();
    setPlayerOutputs(PlayerOutputs{QStringLiteral("null"), false});
    resetVideoEngineNote();
});

// The clips, made on first use in a folder that lives as long as the program.
class TestClips {
public:
    static TestClips& get()
    {
        // Built on the first call, so a program that never asks for clips never runs ffmpeg. Later
        // calls get the same files, which tests must therefore leave unchanged.
        static TestClips clips;
        return clips;
    }

    bool ok() const { return _ok; }
    QString path(const QString& name) const { return _dir.filePath(name); }
    // An empty result means either a file that cannot be opened or one without content.
    QByteArray bytes(const QString& name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    TestClips()
    {
        const QString tone = QStringLiteral("sine=frequency=440:duration=1:sample_rate=8000");
        const QString tone3 = QStringLiteral("sine=frequency=440:duration=3:sample_rate=8000");
        // The test picture is generated as RGB; without a fixed pixel format x264 would keep full
        // colour resolution, which many decoders refuse. 4:2:0 needs even sizes, which 64x36 and
        // 32x18 are.
        const QStringList x264 = {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                                  QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
        // The chain stops at the first clip that fails. Order matters at its end: turned.mp4 is
        // copied from clip3.mp4, so that one must exist by then. Low rates keep the work small:
        // clip3 has 3 s at 10 frames a second, 30 frames, and clip65 lasts over a minute with just
        // 65.
        _ok = make({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), tone}, {}, "tone.wav") &&
              make({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), tone},
                   {QStringLiteral("-c:a"), QStringLiteral("libvorbis")}, "tone.ogg") &&
              make({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), tone},
                   {QStringLiteral("-c:a"), QStringLiteral("aac")}, "tone.m4a") &&
              make({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("testsrc=size=64x36:rate=10:duration=3"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                    QStringLiteral("-i"), tone3},
                   x264 + QStringList{QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest")},
                   "clip3.mp4") &&
              make({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("testsrc=size=64x36:rate=10:duration=3")},
                   x264, "clip3.mov") &&
              make({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("testsrc=size=32x18:rate=1:duration=65")},
                   x264, "clip65.mp4") &&
              make({QStringLiteral("-i"), path(QStringLiteral("clip3.mp4"))},
                   {QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-metadata:s:v:0"),
                    QStringLiteral("rotate=90")},
                   "turned.mp4");
        if (!_ok)
            return;
        const QByteArray whole = bytes(QStringLiteral("clip3.mp4"));
        // ffmpeg puts an MP4's index after the media data unless told otherwise, so the first
        // third keeps the start of the file but loses the index. Of 9000 bytes, for example, 3000
        // remain.
        writeFile("cut.mp4", whole.left(whole.size() / 3));
        // 33 bytes repeated 200 times give 6600 bytes: a file with a video's name and some size,
        // but no container inside.
        writeFile("junk.mp4", QByteArray("these bytes are no medium at all ").repeated(200));
    }

    // ffmpeg applies options to the file named after them, so `inputs` go before `coding` and the
    // output path comes last. The ending of `name` picks the container.
    bool make(const QStringList& inputs, const QStringList& coding, const char* name)
    {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-v"), QStringLiteral("error"),
                                                           QStringLiteral("-y")} +
                                                   inputs + coding + QStringList{path(QString::fromLatin1(name))});
        // A missing ffmpeg, a run longer than a minute, a crash and an error exit all give false.
        return ffmpeg.waitForFinished(60'000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
    }

    void writeFile(const char* name, const QByteArray& bytes)
    {
        QFile file(path(QString::fromLatin1(name)));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }

    QTemporaryDir _dir;
    bool _ok = false;
};

class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set here too, so the first test does not depend on a reset having run before it.
        setPlayerOutputs(PlayerOutputs{QStringLiteral("null"), false});
        // A fatal failure in SetUp keeps the test body from running, so no test meets a missing
        // clip.
        ASSERT_TRUE(clips().ok()) << "ffmpeg could not make the test clips";
    }

    static TestClips& clips() { return TestClips::get(); }

    // Runs the event loop until the player is initialised or failed.
    static bool settled(const Future<bool>& future, int ms = 10'000)
    {
        // True says only that the future is done; whether the player initialised is the future's
        // own value.
        return waitUntil([&] { return future.isDone(); }, ms);
    }
};

}  // namespace kestu::tests
