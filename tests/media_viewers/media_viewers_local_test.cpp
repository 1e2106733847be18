// The viewers against the local server and its demo album: the gallery
// pages from pictures to a streamed video and closes; a video bubble goes
// full screen and gets its player back; a picture is forwarded with its
// credit; posters and sizes reach the server only as its rules allow.
#include <gtest/gtest.h>

#include <QtCore/QScopeGuard>

#include <QtCore/QBuffer>
#include <QtCore/QDateTime>
#include <QtSql/QSqlQuery>
#include <QtTest/QTest>

#include "app/core/settings.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/media_views/cached_image.h"
#include "app/media_viewers/media_gallery.h"
#include "app/media_viewers/video_bubble.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/widgets/toast.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "devserver/store.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/playback_fixture.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Runs the real viewers against an in-process server and checks both ends: the widgets' state and
// the rows the server stores. SetUp starts the server, seeds two accounts, an album and a second
// chat, signs in as Anna and reads the album into two parallel lists that the tests index by
// filename. The tests then drive the window with key presses or direct calls and poll with time
// limits, since players, transfers and decoding finish in their own time. Settings, session,
// caches and playback state are reached through free functions and outlive a test, so TearDown has
// to reset them in order.
class MediaViewersLocal : public ::testing::Test {
protected:
    void SetUp() override
    {
        setPlayerOutputs(PlayerOutputs{QStringLiteral("null"), false});
        devserver::Options options = devserver::Options::inMemory();
        options.say = [](const QString&) {};
        server = startLocalServer(options);
        ASSERT_TRUE(server);
        anna = devserver::createAccount(*server, {QStringLiteral("anna"), QStringLiteral("anna@example.com"),
                                                  QStringLiteral("anna-secret"), QStringLiteral("Anna"), true});
        boris = devserver::createAccount(*server, {QStringLiteral("boris"), QStringLiteral("boris@example.com"),
                                                   QStringLiteral("boris-secret"), QStringLiteral("Boris"), true});
        // The album is dated 600 seconds back, so its start lies ten minutes before the test runs.
        album = devserver::seedMediaViewerChat(*server, {anna, boris}, QDateTime::currentSecsSinceEpoch() - 600);
        elsewhere = devserver::createChat(server->store(), QStringLiteral("group"), QStringLiteral("Elsewhere"), anna,
                                          {anna, boris});
        await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
        ASSERT_NE(session().user(), nullptr);
        // The store hands back a reference to a query it keeps. The ids are therefore copied out
        // and the query finished before attachmentById goes to the same store.
        QSqlQuery& rows = server->store().run(
            QStringLiteral("SELECT id, attachment_id FROM messages WHERE chat_id = ? ORDER BY id"), {qint64(album)});
        std::vector<std::pair<std::uint64_t, std::uint64_t>> found;
        while (rows.next())
            found.emplace_back(rows.value(0).toULongLong(), rows.value(1).toULongLong());
        rows.finish();
        // One entry goes into each list per message, so messages[i] always carries attachments[i].
        // The lookup is dereferenced directly, which relies on every message of the seeded chat
        // having a stored attachment.
        for (auto [message, medium] : found) {
            messages.push_back(message);
            attachments.push_back(*devserver::attachmentById(server->store(), medium));
        }
        window.resize(1000, 700);
        window.show();
        installAppMessenger(&window);
    }

    // Also runs when an ASSERT in SetUp has failed, so it must cope with no gallery and an empty
    // bubble. Widgets go first, because they may hold players; cache, media and session are
    // cleared only after them.
    void TearDown() override
    {
        for (auto* gallery : window.findChildren<MediaGallery*>())
            delete gallery;
        bubble.reset();
        resetVideoHandOver();
        videoAutoplay().reset();
        mediaActionHooks() = {};
        resetPlaybackPositions();
        resetPlaybackGate();
        setMediaCache(nullptr);
        setMedia(nullptr);
        setSession(nullptr);
        ServerConfig::reset();
        // Polled, as a handle may close a little after its owner is gone. A player still held
        // anywhere fails the test here instead of disturbing the next one.
        EXPECT_TRUE(waitUntil([] { return MpvPlayer::liveHandles() == 0; }));
    }

    // Finds the first attachment with that exact filename. A missing name is recorded as a failure
    // but still yields 0, so callers that index with the result need a non-empty list.
    int indexOf(const char* name) const
    {
        for (std::size_t i = 0; i < attachments.size(); ++i)
            if (attachments[i].filename() == name)
                return int(i);
        ADD_FAILURE() << "no attachment " << name;
        return 0;
    }

    // Declared first and so destroyed last: the server and the window are gone before the folder
    // is.
    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    std::uint64_t anna = 0, boris = 0, album = 0, elsewhere = 0;
    std::vector<std::uint64_t> messages;
    std::vector<Attachment> attachments;
    QWidget window;
    // Kept in the fixture and not in a test body, so TearDown can destroy it before it counts the
    // live players.
    std::unique_ptr<VideoBubble> bubble;
};

TEST_F(MediaViewersLocal, TheAlbumPagesToAStreamedVideoAndCloses)
{
    ASSERT_GE(attachments.size(), 5u);
    // The copy starts at the first attachment, so an index from indexOf is also a page number in
    // the gallery, as long as it is below 5.
    std::vector<Attachment> items(attachments.begin(), attachments.begin() + 5);
    // The future settles when the gallery closes, not when it opens. The gallery must already be a
    // child of the window when this returns, since it is looked up at once.
    Future<std::optional<std::int64_t>> closed = futureOf(openMediaGallery(&window, items, 0));
    auto* gallery = window.findChild<MediaGallery*>();
    ASSERT_TRUE(gallery);
    EXPECT_EQ(gallery->counterText(), QStringLiteral("1 / 5"));
    auto* picture = qobject_cast<GalleryImage*>(gallery->page(0));
    ASSERT_TRUE(picture);
    ASSERT_TRUE(waitUntil([&] { return picture->image().state() == CachedImage::State::shown; }, 10'000));
    const int video = indexOf("hut-walk.mp4");
    // Each press has to raise index() for the loop to end. A video at index 3, for example, takes
    // three presses from page 0.
    while (gallery->index() < video)
        QTest::keyClick(gallery, Qt::Key_Right);
    auto* page = qobject_cast<AttachmentVideo*>(gallery->page(video));
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitUntil([&] { return page->ready(); }, 15'000));
    EXPECT_TRUE(page->player()->isNetwork());
    QTest::keyClick(gallery, Qt::Key_Escape);
    ASSERT_TRUE(settles(closed));
}

TEST_F(MediaViewersLocal, ABubbleGoesFullScreenAndGetsItsPlayerBack)
{
    AttachmentViewArgs args;
    args.attachment = attachments[size_t(indexOf("summit-long.mp4"))];
    args.lazy = true;
    bubble = std::make_unique<VideoBubble>(args);
    bubble->openFullscreen(&window);
    auto* gallery = window.findChild<MediaGallery*>();
    ASSERT_TRUE(gallery);
    auto* page = qobject_cast<AttachmentVideo*>(gallery->page(0));
    ASSERT_TRUE(page);
    // Waits for more than 300 ms of playback, so the player that goes back has a spot worth
    // keeping.
    ASSERT_TRUE(waitUntil([&] { return page->ready() && page->player()->value().positionMs > 300; }, 15'000));
    VideoPlayerPtr shown = page->player();
    ASSERT_TRUE(waitUntil([&] { return !shown->value().buffering; }, 5'000));
    QTest::keyClick(gallery, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !bubble->inFullScreen(); }));
    // Compares the player itself, not its position: a new player opened at the same spot would
    // fail.
    EXPECT_EQ(bubble->player(), shown);
    // Over a minute: the bubble keeps the sound and the spot.
    EXPECT_TRUE(bubble->loud());
    EXPECT_EQ(MpvPlayer::liveHandles(), 1);
}

TEST_F(MediaViewersLocal, APictureIsForwardedWithItsCredit)
{
    ChatSummary target;
    target.mutable_chat()->set_id(elsewhere);
    target.mutable_chat()->set_title("Elsewhere");
    // A coroutine lambda reads its captures from the closure, not from its own frame. The hook
    // must therefore stay installed while the task runs; TearDown clears it afterwards.
    mediaActionHooks().pickChatTarget = [target](QWidget*) -> QCoro::Task<std::optional<ChatSummary>> {
        co_return target;
    };
    ASSERT_TRUE(await(session().api().awaitTransport()));
    const int at = indexOf("ridge-dawn.jpg");
    MediaSource source;
    source.senderId = boris;
    source.senderName = QStringLiteral("Boris");
    source.chatId = album;
    source.messageId = messages[size_t(at)];
    Future<bool> forwarded = futureOf(forwardAttachment(&window, attachments[size_t(at)], source));
    ASSERT_TRUE(settles(forwarded));
    // Closes the toast with the timeout reason, as if it had run its course, before the store is
    // checked.
    appMessenger()->hideCurrentSnackBar(SnackBarClosedReason::timeout);
    // SetUp puts no message into this chat, so the forwarded one is the only row and the chat id
    // is filter enough.
    const auto arrived = [&] {
        return server->store()
            .value(QStringLiteral("SELECT attachment_id FROM messages WHERE chat_id = ?"), {qint64(elsewhere)})
            .toULongLong();
    };
    ASSERT_TRUE(waitUntil([&] { return arrived() == attachments[size_t(at)].id(); }, 5'000));
    QSqlQuery& row = server->store().run(QStringLiteral("SELECT id FROM messages WHERE chat_id = ?"), {qint64(elsewhere)});
    ASSERT_TRUE(row.next());
    const std::uint64_t id = row.value(0).toULongLong();
    row.finish();
    const auto message = devserver::messageById(server->store(), id, anna);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->forwarded_from(), "Boris");
    // The credit points at the original: the album's chat id and the message's id there, not those
    // of the new copy.
    EXPECT_EQ(message->forwarded_chat_id(), album);
    EXPECT_EQ(message->forwarded_message_id(), messages[size_t(at)]);
}

TEST_F(MediaViewersLocal, PostersAndSizesOnlyWhereTheServerLacksThem)
{
    // A snapshot taken in SetUp. It doesn't follow what the server stores later, so each check
    // below reads the attachment afresh.
    const Attachment& bare = attachments[size_t(indexOf("river-crossing.mp4"))];
    ASSERT_FALSE(bare.has_thumbnail());
    ASSERT_EQ(bare.width(), 0u);
    QImage poster(64, 36, QImage::Format_RGB32);
    poster.fill(Qt::darkGreen);
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    poster.save(&out, "JPEG");
    EXPECT_NO_THROW(await(media().uploadThumbnail(bare.id(), jpeg)));
    EXPECT_TRUE(devserver::attachmentById(server->store(), bare.id())->has_thumbnail());
    // The uploader's poster is the one that stands: a later one of theirs
    // replaces it.
    EXPECT_NO_THROW(await(media().uploadThumbnail(bare.id(), jpeg)));
    EXPECT_TRUE(devserver::attachmentById(server->store(), bare.id())->has_thumbnail());
    // Sizes: stored when missing, turned right, left alone otherwise.
    await(media().reportMediaSize(bare.id(), 640, 360));
    EXPECT_EQ(devserver::attachmentById(server->store(), bare.id())->width(), 640u);
    // The stored 640x360 with its sides swapped counts as a turn, so the width goes from 640 to
    // 360.
    await(media().reportMediaSize(bare.id(), 360, 640));
    EXPECT_EQ(devserver::attachmentById(server->store(), bare.id())->width(), 360u);
    // 100x100 is neither a first size nor the stored one turned. It is dropped without an
    // exception and the width stays 360.
    await(media().reportMediaSize(bare.id(), 100, 100));
    EXPECT_EQ(devserver::attachmentById(server->store(), bare.id())->width(), 360u);
    // A medium of a chat Anna is not in: neither.
    const std::uint64_t outsider = devserver::createAccount(
        *server, {QStringLiteral("cleo"), QStringLiteral("cleo@example.com"), QStringLiteral("cleo-secret"),
                  QStringLiteral("Cleo"), true});
    // Stored by an account that shares no chat with Anna, and with size 0x0, so a report that got
    // through would show in the width.
    const std::uint64_t hidden = devserver::storeMedium(*server, outsider, jpeg, QStringLiteral("video/mp4"),
                                                        QStringLiteral("private.mp4"), 0, 0);
    EXPECT_THROW(await(media().uploadThumbnail(hidden, jpeg)), std::runtime_error);
    // Unlike the refused poster, a refused size does not throw, so only the stored width can tell.
    await(media().reportMediaSize(hidden, 640, 360));
    EXPECT_EQ(devserver::attachmentById(server->store(), hidden)->width(), 0u);
}

TEST_F(MediaViewersLocal, ABubbleGivesAVideoWithoutThumbnailItsPoster)
{
    const bool autoplay = appSettings().value().autoplayVideos;
    // Restores the setting on every way out, including the early return of a failed ASSERT.
    const auto restore = qScopeGuard([autoplay] { appSettings().setAutoplayVideos(autoplay); });
    appSettings().setAutoplayVideos(false);
    AttachmentViewArgs args;
    args.attachment = attachments[size_t(indexOf("river-crossing.mp4"))];
    // The poster job depends on this: a video that already has a thumbnail gets no poster made.
    ASSERT_FALSE(args.attachment.has_thumbnail());
    bubble = std::make_unique<VideoBubble>(args);
    bubble->onVisibility(0.9);
    // This runs on real time, so the limit covers the calm before the job as well as loading and
    // decoding.
    ASSERT_TRUE(waitUntil([&] { return !bubble->poster().isNull() && !bubble->makingPoster(); }, 20'000));
    // The server now holds it as the thumbnail, with the video's size.
    ASSERT_TRUE(waitUntil(
        [&] { return devserver::attachmentById(server->store(), args.attachment.id())->has_thumbnail(); }, 5'000));
    const Attachment stored = *devserver::attachmentById(server->store(), args.attachment.id());
    EXPECT_GT(stored.width(), 0u);
    EXPECT_GT(stored.height(), 0u);
    // The stored size is the video's own, not the poster's. The two can differ: a 64x36 clip gives
    // a 512x288 poster in the bubble tests.
    EXPECT_EQ(bubble->probedSize(), QSize(int(stored.width()), int(stored.height())));
    // Whoever loads it next gets the very picture.
    Future<QString> thumb = mediaCache().file(args.attachment.id(), args.attachment.size(), MediaCategory::thumb,
                                              MediaFetchOptions{std::nullopt, true});
    ASSERT_TRUE(settles(thumb, 10'000));
    QFile file(thumb.result());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Only the dimensions are compared, since JPEG is lossy and the pixels need not match.
    EXPECT_EQ(QImage::fromData(file.readAll()).size(), bubble->poster().size());
}

}  // namespace
}  // namespace kestu::tests
