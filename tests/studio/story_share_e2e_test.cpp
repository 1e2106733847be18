// A story made of a photo, a GIF and a text, rendered by the real ffmpeg,
// uploaded to the local server and sent with its link sticker; read back as
// a 5 s video that carries the same sticker.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include "app/core/app_paths.h"
#include "app/feed/publish_post.h"
#include "app/media/media.h"
#include "app/media/media_command_runner.h"
#include "app/net/api_content.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/studio/story_share.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/local_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/lossy_link.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// A fixture that signs in one account against a server kept in memory. GoogleTest builds a new
// instance for each test, so accounts and stories of one test are not there in the next. The
// session, the media service and the server configuration are process-wide, which is why TearDown
// puts them back by hand.
class StoryShareEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip returns from SetUp at once, so no server starts and the test body does not run.
        // TearDown still runs and has to cope with a session that was never signed in.
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
            GTEST_SKIP() << "no ffmpeg";
        server = startLocalServer(devserver::Options::inMemory());
        ASSERT_TRUE(server);
        annaId = devserver::createAccount(*server, {QStringLiteral("anna"), QStringLiteral("anna@example.com"),
                                                    QStringLiteral("secret-anna"), QStringLiteral("Anna"), true});
        await(session().login(QStringLiteral("anna"), QStringLiteral("secret-anna")));
        ASSERT_NE(session().user(), nullptr);
    }

    void TearDown() override
    {
        // The globals are dropped while the server and the folders still exist, because the
        // members are destroyed only after TearDown has returned.
        setMedia(nullptr);
        setSession(nullptr);
        ServerConfig::reset();
    }

    QString file(const QString& name) const { return dir.filePath(name); }

    TempAppFolder folder;
    FakeClock clock;
    QTemporaryDir dir;
    std::unique_ptr<devserver::Server> server;
    std::uint64_t annaId = 0;
};

// The story is stored, then its answer is lost with the connection: asked
// again under the same client id, the server answers with that story.
TEST(StoryShareLossy, AStoryWhoseAnswerIsLostIsAskedAgainAndStoredOnce)
{
    TempAppFolder folder;
    auto server = startLocalServer(devserver::Options::inMemory());
    ASSERT_TRUE(server);
    const auto anna = devserver::createAccount(*server, {QStringLiteral("anna"), QStringLiteral("anna@example.com"),
                                                         QStringLiteral("secret-anna"), QStringLiteral("Anna"), true});
    await(session().login(QStringLiteral("anna"), QStringLiteral("secret-anna")));
    // The link is put in place only once the socket is up, so the cut below hits an open
    // connection and not the first connect.
    ASSERT_TRUE(waitUntil([] { return session().api().socketState() == SocketState::connected; }));
    LossyLink link(*server);
    link.cutBeforeReplyTo(Envelope::kPostStoryRequest);
    PostStoryOptions options;
    options.bg = 0xFF3A2E6F;
    // The id goes with the request and stays the same when it is sent again; it is how the server
    // can tell a repeat from a second story.
    options.clientStoryId = QStringLiteral("story-1");
    const StoryResponse reply =
        await(postStudioStory(session().api(), QStringLiteral("text"), QStringLiteral("Up the hill"), options,
                              session().token()));
    EXPECT_TRUE(reply.ok());
    // Two arrivals and one stored row belong together. One row alone would also be found if the
    // request had never been repeated, and two arrivals alone would not show that the repeat
    // stored nothing.
    EXPECT_EQ(link.arrived(Envelope::kPostStoryRequest), 2);
    EXPECT_EQ(server->store()
                  .value(QStringLiteral("SELECT COUNT(*) FROM stories WHERE author_id = ?"), {qint64(anna)})
                  .toInt(),
              1);
    // This test has no fixture, so it resets the process-wide session and configuration itself,
    // while the server and the link are still alive.
    setSession(nullptr);
    ServerConfig::reset();
}

// The editor's text layer stands in here: a caption painted on transparency.
class TextLayer : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Night walk"));
    }
};

TEST_F(StoryShareEndToEnd, APhotoWithAGifAndTextGoesOutAsAVideoWithItsSticker)
{
    LogCapture log;
    // The photo, the 360 × 640 stage and the 720 × 1280 video share one shape: 1080 / 1920 = 360 /
    // 640 = 0.5625.
    QImage photo(1080, 1920, QImage::Format_RGB32);
    photo.fill(QColor(20, 40, 90));
    ASSERT_TRUE(photo.save(file(QStringLiteral("photo.jpg")), "JPEG", 90));
    QProcess ffmpeg;
    // The red GIF is generated from a lavfi source, so the test needs no sample file. It lasts 1
    // s, well short of the 5 s video it is laid over.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("color=c=red:size=48x48:rate=5:duration=1"),
                  file(QStringLiteral("sticker.gif"))});
    // waitForFinished() also returns false when ffmpeg could not start, so the exit code is read
    // only after a run that ended.
    ASSERT_TRUE(ffmpeg.waitForFinished(30'000) && ffmpeg.exitCode() == 0);

    StoryEdits edits;
    edits.text = QStringLiteral("Night walk");
    edits.gif = file(QStringLiteral("sticker.gif"));
    edits.link = QStringLiteral("https://example.org/walk");
    edits.linkLabel = QStringLiteral("Route");
    // These values are exact in binary, so they lose nothing between the doubles of the edits and
    // the floats of the message.
    edits.linkPosition = {QPointF(-0.25, 0.5), 1.25, 0.5};
    edits.linkOutlined = true;
    QWidget stage;
    // The stage takes ownership through setParent() and deletes the layer. It is never shown, so
    // the capture works on a hidden widget.
    auto* layer = new TextLayer;
    layer->setParent(&stage);
    layer->setGeometry(0, 0, 360, 640);
    edits.setOverlayLayer(layer);
    const auto overlay = await(edits.captureOverlay());
    ASSERT_TRUE(overlay.has_value());

    // The longer wait leaves room for a real render and the upload.
    const StoryResponse reply =
        await(shareStoryFile(session().api(), file(QStringLiteral("photo.jpg")), false, edits, overlay,
                             QStringLiteral("evening"), std::nullopt, session().token()),
              std::chrono::seconds(60));
    ASSERT_TRUE(reply.ok()) << reply.error();
    // One log line shows that the photo went through the renderer, and that it did so once.
    EXPECT_TRUE(log.count(QStringLiteral("story render: ")) == 1);
    // The render's folder is gone once the story is out.
    EXPECT_TRUE(QDir(appTempDir()).entryList({QStringLiteral("kestu-story-*")}, QDir::Dirs).isEmpty());

    const std::vector<Story> stories = await(api::storiesOf(session().api(), annaId));
    ASSERT_EQ(stories.size(), 1u);
    const Story& story = stories[0];
    EXPECT_EQ(story.kind(), "video");
    EXPECT_EQ(story.link(), "https://example.org/walk");
    ASSERT_TRUE(story.has_link_sticker());
    EXPECT_EQ(story.link_sticker().label(), "Route");
    EXPECT_FLOAT_EQ(story.link_sticker().x(), -0.25f);
    EXPECT_FLOAT_EQ(story.link_sticker().y(), 0.5f);
    EXPECT_FLOAT_EQ(story.link_sticker().scale(), 1.25f);
    EXPECT_FLOAT_EQ(story.link_sticker().rotation(), 0.5f);
    // The edits set no background, so this value is filled in on the way out.
    EXPECT_EQ(story.link_sticker().background(), 0xDD000000u);
    EXPECT_TRUE(story.link_sticker().outlined());

    // The stored file is the 5 s video itself.
    const QByteArray bytes =
        await(media().fetch(QStringLiteral("/media/") + QString::number(story.media_id())), std::chrono::seconds(20));
    QFile stored(file(QStringLiteral("stored.mp4")));
    ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
    stored.write(bytes);
    // Closing flushes the buffered bytes; the probe opens the file by its name and would otherwise
    // see a short one.
    stored.close();
    const auto probe = await(mediaCommandRunner().probe(stored.fileName()));
    ASSERT_TRUE(probe.has_value());
    // Anything from 4850 to 5150 ms passes, which leaves room for frame and container rounding.
    EXPECT_NEAR(double(probe->durationMs), 5000, 150);
    ASSERT_TRUE(probe->has(QStringLiteral("video")));
    EXPECT_EQ(probe->firstOf(QStringLiteral("video"))->width, 720);
    EXPECT_EQ(probe->firstOf(QStringLiteral("video"))->height, 1280);
}

TEST_F(StoryShareEndToEnd, AChangedAccountStopsTheShareAndCleansUp)
{
    QImage photo(200, 300, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);
    ASSERT_TRUE(photo.save(file(QStringLiteral("p.jpg")), "JPEG", 90));
    StoryEdits edits;
    edits.effect = StoryEffect::warm;
    // The token is not the one of the signed-in session, which stands for a user who changed
    // accounts after starting the share.
    EXPECT_THROW(await(shareStoryFile(session().api(), file(QStringLiteral("p.jpg")), false, edits, std::nullopt,
                                      QString(), std::nullopt, QStringLiteral("another-token")),
                       std::chrono::seconds(30)),
                 AccountChanged);
    EXPECT_TRUE(QDir(appTempDir()).entryList({QStringLiteral("kestu-story-*")}, QDir::Dirs).isEmpty());
    // The server is asked as well, because an exception alone would not show that it came before
    // the story was stored.
    EXPECT_TRUE(await(api::storiesOf(session().api(), annaId)).empty());
}

}  // namespace
}  // namespace kestu::tests
