/*
 * Takes a montage through its whole life with real tools: ffmpeg makes the sources, the montage is
 * stored, restored and rendered, and the result is uploaded to a server started for the test,
 * posted, fetched again and played. The fixture starts that server, creates an account and logs
 * in, since uploading and posting go through the session. The session, media and player settings
 * are shared by the process, so they are cleared after the test.
 */
#include <gtest/gtest.h>

#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/net/api_content.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/playback/video_open.h"
#include "app/studio/montage/montage_export.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/playback_fixture.h"
#include "tests/support/temp_app_folder.h"

namespace kestu::tests {
namespace {

class MontageLocalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping leaves SetUp at once and the test body does not run, but TearDown still does,
        // so it has to cope with a server that was never started.
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            GTEST_SKIP() << "no ffmpeg";
        setPlayerOutputs(PlayerOutputs{QStringLiteral("null"), false});
        server = startLocalServer(devserver::Options::inMemory());
        ASSERT_TRUE(server);
        // The account has to exist before the login below; its id is kept because the post is
        // created under it.
        anna = devserver::createAccount(*server, {QStringLiteral("anna"), QStringLiteral("anna@example.com"),
                                                  QStringLiteral("anna-secret"), QStringLiteral("Anna"), true});
        await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
        // A login that failed would otherwise show up much later, as an upload or post error.
        ASSERT_NE(session().user(), nullptr);
    }

    void TearDown() override
    {
        resetVideoHandOver();
        setMediaCache(nullptr);
        setMedia(nullptr);
        setSession(nullptr);
        ServerConfig::reset();
    }

    // Runs ffmpeg to write a file into the temporary folder. The output path goes last, after the
    // options that apply to it. A start that fails, a run over 60 s, a crash and a non-zero exit
    // code each give false.
    bool make(const QStringList& arguments, const QString& name)
    {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-v"), QStringLiteral("error"),
                                                           QStringLiteral("-y")} +
                                                   arguments + QStringList{dir.filePath(name)});
        return ffmpeg.waitForFinished(60'000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
    }

    // Members are destroyed in reverse order, after TearDown: the server goes first, then the
    // folder with the generated files, then the app folder.
    TempAppFolder folder;
    QTemporaryDir dir;
    std::unique_ptr<devserver::Server> server;
    std::uint64_t anna = 0;
};

TEST_F(MontageLocalTest, ARestoredMontageGoesOutAsAVerticalVideoThatPlaysAndSeeks)
{
    const QStringList x264{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                           QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
    ASSERT_TRUE(make(QStringList{"-f", "lavfi", "-i", "testsrc=size=320x568:rate=25:duration=3", "-f", "lavfi", "-i",
                                 "sine=frequency=330:duration=3"} +
                         x264 + QStringList{"-c:a", "aac", "-shortest"},
                     QStringLiteral("a.mp4")));
    // This source has no sound, so the export also has to fill in silence for a clip in the middle
    // of real audio and a sound track.
    ASSERT_TRUE(make(QStringList{"-f", "lavfi", "-i", "testsrc2=size=320x568:rate=25:duration=3"} + x264,
                     QStringLiteral("b.mp4")));
    // Eight seconds is longer than the montage, which comes to about 5.8 s, so the sound track has
    // to be cut.
    ASSERT_TRUE(make({"-f", "lavfi", "-i", "sine=frequency=220:duration=8", "-c:a", "aac"}, QStringLiteral("s.m4a")));

    const auto a = await(probeClip(dir.filePath(QStringLiteral("a.mp4"))));
    const auto b = await(probeClip(dir.filePath(QStringLiteral("b.mp4"))));
    ASSERT_TRUE(a && b);
    // The length and the audio flag come from probing, as an encoded file need not last exactly
    // the 3 s asked for.
    Clip first = Clip::forFile(dir.filePath(QStringLiteral("a.mp4")), a->durationMs, a->hasAudio);
    first.curve = SpeedCurve::pulse;
    first.filter = ClipFilter::warm;
    // splitAt shortens first to end at 2000 ms and returns the remainder, so first must go into
    // the project after this call. The remainder inherits the curve and the look; the curve is
    // then replaced to have a different speed on each side of the cut.
    std::optional<Clip> rest = first.splitAt(2000);
    ASSERT_TRUE(rest.has_value());
    rest->curve = SpeedCurve::fast;
    Clip second = Clip::forFile(dir.filePath(QStringLiteral("b.mp4")), b->durationMs, b->hasAudio);
    second.transition = Transition::fade;
    second.curve = SpeedCurve::rampUp;
    MontageProject made({first, *rest, second});
    // 320 × 568 already fits and both sides are even, so the frame keeps that size and the encode
    // stays small.
    made.fitFrameTo(320, 568);
    made.sound = dir.filePath(QStringLiteral("s.m4a"));
    made.soundVolume = 0.5;

    // Kept in a draft and read back as the studio does.
    const auto restored = MontageProject::restore(nlohmann::ordered_json::parse(made.snapshot().dump()));
    // Comparing the text works because ordered_json keeps the keys in the order they were written.
    ASSERT_EQ(restored->snapshot().dump(), made.snapshot().dump());
    const std::int64_t length = restored->lengthMs();
    // Encoding can be slow on a busy machine, hence a longer wait than for the network steps.
    const auto rendered = await(exportMontage(*restored), std::chrono::seconds(120));
    ASSERT_TRUE(rendered.has_value());
    UploadOptions options;
    options.width = std::uint32_t(restored->width);
    options.height = std::uint32_t(restored->height);
    const Attachment upload =
        await(media().uploadFile(*rendered, QFileInfo(*rendered).fileName(), QStringLiteral("video/mp4"), options),
              std::chrono::seconds(30));
    CreatePostOptions post;
    post.text = QStringLiteral("Ridge in three cuts");
    post.mediaIds = {upload.id()};
    const Post created = await(api::createPost(session().api(), QStringLiteral("user"), anna,
                                               QStringLiteral("vertical"), true, post));
    EXPECT_EQ(created.kind(), "vertical");

    // The post is read back from the server, so the attachment played below is the one it stored
    // and not the local upload result.
    const std::optional<Post> found = await(api::getPost(session().api(), created.id()));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->kind(), "vertical");
    ASSERT_GE(found->media_size(), 1);
    VideoPlayerPtr player =
        await(openAttachmentVideo(found->media(0), false, VideoCancelToken{}), std::chrono::seconds(20));
    ASSERT_TRUE(player);
    EXPECT_TRUE(player->isNetwork());
    // Video length moves in whole frames and audio in whole codec blocks, so the file can differ a
    // little from the computed length.
    EXPECT_NEAR(double(player->value().durationMs), double(length), 100);
    // The future only tells that the seek has ended; the position read afterwards shows where it
    // landed, with 200 ms of tolerance.
    Future<bool> seeking = player->seekTo(length / 2);
    ASSERT_TRUE(settles(seeking, 10'000));
    EXPECT_NEAR(double(player->readPositionMs()), double(length / 2), 200);
    // The player reads from the local server, so it is closed while that is still running.
    player->dispose();
}

}  // namespace
}  // namespace kestu::tests
