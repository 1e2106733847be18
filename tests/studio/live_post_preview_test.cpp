// The studio's live preview of a post: the draft's files as local
// attachments inside the feed's card, against the fake server.
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QPlainTextEdit>
#include <gtest/gtest.h>

#include "app/core/locale.h"
#include "app/feed/post_card.h"
#include "app/feed/post_tiles.h"
#include "app/l10n/app_localizations.h"
#include "app/studio/draft_video_still.h"
#include "app/studio/live_post_preview.h"
#include "app/studio/post_draft.h"
#include "app/studio/studio_audio_preview.h"
#include "tests/support/pictures.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Checks the local attachments against a table: media first, then audio, then documents. The
// measured size goes to the first media file and the others stay at 0 × 0.
TEST(LivePostAttachments, FilesInOrderWithComplementIdsAndKinds)
{
    PostDraft draft;
    draft.add({QStringLiteral("/p/sea.png"), QStringLiteral("/p/Trip.MOV"), QStringLiteral("/p/clip")});
    draft.addAudio(QStringLiteral("/p/song.ogg"));
    draft.addDocument(QStringLiteral("/p/plan.pdf"));
    const auto attachments = livePostAttachments(draft, QSize(640, 480));
    struct Row {
        const char* mime;
        const char* name;
        std::uint32_t width;
        std::uint32_t height;
    };
    // A name without a dot is a photo, whatever it holds.
    const std::vector<Row> rows{{"image/jpeg", "sea.png", 640, 480},
                                {"video/mp4", "Trip.MOV", 0, 0},
                                {"image/jpeg", "clip", 0, 0},
                                {"audio/mpeg", "song.ogg", 0, 0},
                                {"application/octet-stream", "plan.pdf", 0, 0}};
    ASSERT_EQ(attachments.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const Attachment& a = attachments[i];
        // The id is the bitwise complement of the index: 0 gives 18446744073709551615 and 1 gives
        // one less. Taking the complement again returns the index, which is how the id leads back
        // to the file.
        EXPECT_EQ(a.id(), ~std::uint64_t(i));
        EXPECT_TRUE(isLocalPostAttachment(a.id()));
        EXPECT_EQ(localPostAttachmentIndex(a.id()), i);
        EXPECT_EQ(a.mime_type(), rows[i].mime);
        EXPECT_EQ(a.filename(), rows[i].name);
        EXPECT_EQ(a.width(), rows[i].width);
        EXPECT_EQ(a.height(), rows[i].height);
    }
    EXPECT_FALSE(isLocalPostAttachment(std::uint64_t(1) << 62)) << "a large server id is no local file";

    // Without media the size has no file to go to.
    PostDraft audioOnly;
    // The song is the first attachment here, yet it must not get the 640 × 480, which is meant for
    // pictures and videos.
    audioOnly.addAudio(QStringLiteral("/p/song.ogg"));
    EXPECT_EQ(livePostAttachments(audioOnly, QSize(640, 480)).front().width(), 0u);
}

// A new post takes its owner from the signed-in user. An edited one keeps the owner it had, here a
// channel, and its kind with one exception.
TEST(LivePostAttachments, ThePreviewPostOfANewAndOfAnEditedPost)
{
    PostDraft draft;
    draft.add({QStringLiteral("/p/sea.png")});
    draft.setText(QStringLiteral("Evening"));
    // Moves the layout on by one step, so that the post has to carry the draft's present layout.
    draft.cycleLayout();
    User me;
    me.set_id(7);
    me.set_name("Me");
    PostPlace place;
    place.set_name("Harbour");

    // With no edited post given, the kind is "roll" and the owner is the user in me.
    LivePostInput fresh;
    fresh.me = &me;
    fresh.createdAt = 1'700'000'000;
    fresh.place = place;
    const Post post = livePreviewPost(draft, fresh);
    EXPECT_EQ(post.kind(), "roll");
    EXPECT_EQ(post.owner_kind(), "user");
    EXPECT_EQ(post.owner_id(), 7u);
    EXPECT_FALSE(post.has_owner_name());
    EXPECT_EQ(post.author().id(), 7u);
    EXPECT_EQ(post.created_at(), 1'700'000'000);
    EXPECT_EQ(post.text(), "Evening");
    EXPECT_EQ(post.layout(), draft.layout().toStdString());
    EXPECT_EQ(post.place().name(), "Harbour");
    EXPECT_FALSE(post.has_is_public()) << "the preview is not marked public";
    EXPECT_FALSE(post.has_id());

    struct Case {
        const char* kind;
        const char* shown;
    };
    // An article is previewed as a roll, while the other two kinds stay as they are.
    for (const Case& c : {Case{"article", "roll"}, Case{"vertical", "vertical"}, Case{"roll", "roll"}}) {
        SCOPED_TRACE(c.kind);
        Post edited;
        edited.set_kind(c.kind);
        edited.set_owner_kind("channel");
        edited.set_owner_id(55);
        edited.set_owner_name("Harbour news");
        LivePostInput input;
        input.me = &me;
        // The input holds bare pointers, so edited and me have to live until livePreviewPost() has
        // returned.
        input.edited = &edited;
        Attachment kept;
        kept.set_id(900);
        kept.set_mime_type("image/jpeg");
        input.retained = {kept};
        const Post shown = livePreviewPost(draft, input);
        EXPECT_EQ(shown.kind(), c.shown);
        EXPECT_EQ(shown.owner_kind(), "channel");
        EXPECT_EQ(shown.owner_id(), 55u);
        EXPECT_EQ(shown.owner_name(), "Harbour news");
        ASSERT_EQ(shown.media_size(), 2);
        EXPECT_EQ(shown.media(0).id(), 900u) << "retained media come first with their own ids";
        // The local index counts the draft's own files only. The file is second in the post but
        // first in the draft, so its id is the complement of 0, not of 1.
        EXPECT_EQ(shown.media(1).id(), ~std::uint64_t(0));
    }
}

// Shows a LivePostPreview on a draft that the test goes on changing, next to a caption editor that
// belongs to the window as the studio's would.
class LivePostPreviewTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        AppLocalizations::setScope([]() -> const AppLocalizations& { return appStrings(); });
        ASSERT_TRUE(folder.isValid());
        window.resize(420, 900);
        window.show();
        signIn({{anna, QStringLiteral("tok-anna")}});
    }

    // Writes a real PNG of the given size, so that measuring it gives exactly w × h. The file is
    // closed when the function returns, before the preview reads it.
    QString picture(const char* name, int w, int h)
    {
        const QString path = folder.filePath(QLatin1String(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(encodedImage(w, h, "PNG"));
        return path;
    }

    // The preview gets pointers to the draft and the caption, so later changes to the draft reach
    // it. The window is its parent and deletes it, unless the test does so first.
    LivePostPreview* show(std::optional<Post> edited = std::nullopt, std::vector<Attachment> retained = {})
    {
        auto* preview =
            new LivePostPreview(&draft, caption, std::move(edited), std::nullopt, std::move(retained),
                                session().api(), &window);
        preview->setGeometry(0, 0, 420, 860);
        preview->show();
        return preview;
    }

    // The tiles the card shows, or null.
    static PostTiles* tilesOf(LivePostPreview* preview) { return preview->card()->findChild<PostTiles*>(); }

    QTemporaryDir folder;
    QWidget window;
    PostDraft draft;
    // Owned by the window through its parent. The window is declared above because this
    // initializer needs it.
    QPlainTextEdit* caption = new QPlainTextEdit(&window);
};

TEST_F(LivePostPreviewTest, ADraftWithoutMediaIsATextCardWithTheCaptionEditor)
{
    draft.setText(QStringLiteral("Only words"));
    auto* preview = show();
    EXPECT_EQ(preview->measureCount(), 0) << "nothing to measure";
    EXPECT_EQ(preview->post().author().id(), anna.id());
    EXPECT_EQ(tilesOf(preview), nullptr);
    EXPECT_TRUE(preview->card()->isAncestorOf(caption)) << "the editor stands where the text would be";
    EXPECT_TRUE(caption->isVisible());

    // Typing changes the post's text without building the card again.
    caption->setFocus();
    // The body is remembered to compare pointers: the same widget after the change means that the
    // card was not rebuilt, so the editor the user types in was not disturbed.
    QWidget* body = preview->card()->body();
    draft.setText(QStringLiteral("Only words, and more"));
    EXPECT_EQ(preview->post().text(), "Only words, and more");
    EXPECT_EQ(preview->card()->body(), body);
    EXPECT_TRUE(caption->isVisible());

    // The studio's editor outlives the preview.
    delete preview;
    // The caption sat inside the card, and a Qt parent deletes its children. The preview has to
    // hand it back to the window before it goes.
    EXPECT_EQ(caption->parentWidget(), &window);
}

// Two real pictures plus a song and a document that are never written to disk; the rows for those
// two must appear all the same.
TEST_F(LivePostPreviewTest, MediaAudioAndDocumentsInOrderAsLocalViews)
{
    const QString sea = picture("sea.png", 300, 200);
    const QString hill = picture("hill.png", 200, 300);
    draft.add({sea, hill});
    draft.addAudio(folder.filePath(QStringLiteral("song.mp3")));
    draft.addDocument(folder.filePath(QStringLiteral("a-rather-long-plan-for-the-trip.pdf")));
    auto* preview = show();
    // Measuring ends on a later turn, so the test waits for the size of the first picture before
    // it looks at the tiles.
    ASSERT_TRUE(waitUntil([&] { return preview->measuredSize() == QSize(300, 200); }));
    EXPECT_EQ(preview->post().media(0).width(), 300u);
    EXPECT_EQ(preview->post().media(0).height(), 200u);

    PostTiles* tiles = tilesOf(preview);
    ASSERT_NE(tiles, nullptr);
    ASSERT_EQ(tiles->count(), 2);
    EXPECT_TRUE(tiles->isLocalTile(0));
    EXPECT_TRUE(tiles->isLocalTile(1));
    EXPECT_TRUE(tiles->tileWidget(0)->isAncestorOf(preview->localView(sea)));
    // The roll's height follows the measured first picture (3:2).
    EXPECT_NEAR(tiles->tileRect(0).height(), tiles->tileRect(0).width() / 1.5, 2);
    // A tap on a local tile opens no gallery.
    tiles->tapTile(0);
    EXPECT_FALSE(tiles->openedAt().has_value());

    // After the media: the audio row, then the document row.
    auto* audio = preview->card()->findChild<StudioAudioPreview*>();
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->file(), draft.audio().first());
    QWidget* document = preview->localView(draft.documents().first());
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(preview->card()->isAncestorOf(document));
    // The rows have different parents, so their positions are mapped to the preview before they
    // are compared.
    EXPECT_LT(tiles->mapTo(preview, QPoint()).y(), audio->mapTo(preview, QPoint()).y());
    EXPECT_LT(audio->mapTo(preview, QPoint()).y(), document->mapTo(preview, QPoint()).y());

    // A change of layout builds the card anew but keeps the views of the files.
    QWidget* seaView = preview->localView(sea);
    draft.cycleLayout();
    EXPECT_EQ(preview->localView(sea), seaView);
    EXPECT_TRUE(preview->card()->isAncestorOf(seaView));
    EXPECT_EQ(preview->card()->findChild<StudioAudioPreview*>(), audio);
}

// Counts the measurements while files are added and moved. Only the first file decides the height,
// so only a change there may start a new one.
TEST_F(LivePostPreviewTest, OnlyANewFirstFileIsMeasuredAgain)
{
    const QString sea = picture("sea.png", 300, 200);
    const QString hill = picture("hill.png", 200, 300);
    draft.add({sea});
    auto* preview = show();
    ASSERT_TRUE(waitUntil([&] { return preview->measuredSize() == QSize(300, 200); }));
    EXPECT_EQ(preview->measureCount(), 1);

    draft.add({hill});
    EXPECT_EQ(preview->measureCount(), 1) << "a file behind the first measures nothing";
    EXPECT_EQ(preview->post().media(0).width(), 300u);

    // Puts hill.png in front. The count rises at once, while the result arrives later.
    draft.move(1, 0);
    EXPECT_EQ(preview->measureCount(), 2);
    EXPECT_EQ(preview->measuredPath(), hill);
    // The old 300 × 200 belongs to sea.png and would give the upright picture a wrong shape, so it
    // is dropped as soon as the first file changes.
    EXPECT_EQ(preview->post().media(0).width(), 0u) << "0 × 0 until the new measurement is in";
    ASSERT_TRUE(waitUntil([&] { return preview->measuredSize() == QSize(200, 300); }));
    EXPECT_EQ(preview->post().media(0).height(), 300u);
}

TEST_F(LivePostPreviewTest, AFileThatIsNoPictureMeasuresAsNothing)
{
    const QString broken = folder.filePath(QStringLiteral("broken.jpg"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    // A good picture comes first, so that there is a size to lose when the broken one takes its
    // place.
    draft.add({picture("sea.png", 300, 200), broken});
    auto* preview = show();
    ASSERT_TRUE(waitUntil([&] { return preview->measuredSize() == QSize(300, 200); }));
    // Attached after the first measurement is in, so it counts only the one for the broken file.
    QSignalSpy measured(preview, &LivePostPreview::measured);
    draft.move(1, 0);
    // The size is already 0 × 0 while a measurement runs. Waiting for the signal makes the zeros
    // below the result and not the state in between.
    ASSERT_TRUE(waitUntil([&] { return measured.count() > 0; }));
    EXPECT_EQ(preview->measuredPath(), broken);
    EXPECT_EQ(preview->post().media(0).width(), 0u);
    EXPECT_EQ(preview->post().media(0).height(), 0u);
}

// The kept attachment is passed as retained and the draft adds one local file, so the card has two
// tiles: the first from the server, the second from disk.
TEST_F(LivePostPreviewTest, AnEditedPostKeepsItsServerMediaFirst)
{
    Post edited;
    edited.set_id(42);
    edited.set_kind("article");
    edited.set_owner_kind("user");
    edited.set_owner_id(anna.id());
    Attachment kept;
    kept.set_id(900);
    kept.set_mime_type("image/jpeg");
    kept.set_width(400);
    kept.set_height(300);
    *edited.add_media() = kept;
    const QString sea = picture("sea.png", 300, 200);
    draft.add({sea});
    auto* preview = show(edited, {kept});
    EXPECT_EQ(preview->post().kind(), "roll");
    PostTiles* tiles = tilesOf(preview);
    ASSERT_NE(tiles, nullptr);
    ASSERT_EQ(tiles->count(), 2);
    EXPECT_FALSE(tiles->isLocalTile(0)) << "the kept picture loads from the server as in the feed";
    EXPECT_EQ(tiles->tileParams(0).id, 900u);
    EXPECT_TRUE(tiles->isLocalTile(1));

    // The card is a preview: a double click likes nothing.
    const QPoint middle = tiles->mapTo(preview->card(), tiles->rect().center());
    QTest::mouseDClick(preview->card(), Qt::LeftButton, {}, middle);
    // Gives a wrong like request 50 ms to reach the server before the test checks that there is
    // none.
    QTest::qWait(50);
    EXPECT_TRUE(server.received(Envelope::kLikePostRequest).empty());
    EXPECT_EQ(preview->card()->flash(), 0.0);
}

// trip.mp4 is never written, so the still has to stand in the card with nothing but a path to go
// on.
TEST_F(LivePostPreviewTest, AVideoIsAStillAtItsAspect)
{
    draft.add({folder.filePath(QStringLiteral("trip.mp4"))});
    auto* preview = show();
    auto* still = preview->card()->findChild<DraftVideoStill*>();
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->file(), draft.media().first());
    // The file cannot be measured: the still keeps 16:9 where the card asks to fit.
    QSignalSpy measured(preview, &LivePostPreview::measured);
    // A measurement that fails must still emit measured, with the size left at zero. The limit of
    // 20 seconds is only an upper bound; the wait ends with the signal.
    ASSERT_TRUE(waitUntil([&] { return measured.count() > 0; }, 20'000));
    EXPECT_EQ(preview->post().media(0).width(), 0u);
}

}  // namespace
}  // namespace kestu::tests
