// The product-post composer: picks past 15, topics, the place sent or not,
// the publication after the page has gone (an account switch stops it, a
// too-large file and a refusal become toasts), drafts kept per post, the
// camera well on fake cameras, and a product edited on the local server,
// there also from its card in the feed of the shop's manager.
#include <algorithm>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <gtest/gtest.h>

#include "app/core/locale.h"
#include "app/core/prefs.h"
#include "app/core/settings.h"
#include "app/feed/feed_controller.h"
#include "app/feed/feed_screen.h"
#include "app/feed/post_card.h"
#include "app/feed/post_sheet.h"
#include "app/feed/tags.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_content.h"
#include "app/protocol/wire.h"
#include "app/recording/rec_recorder.h"
#include "app/media_pick/camera_zoom.h"
#include "app/media_pick/media_pick_sheet.h"
#include "app/studio/post_composer.h"
#include "app/widgets/buttons.h"
#include "app/widgets/toast.h"
#include "devserver/handlers.h"
#include "devserver/demo.h"
#include "devserver/server.h"
#include "tests/support/fake_camera.h"
#include "tests/support/local_server.h"
#include "tests/support/session_fixture.h"

namespace kestu::tests {
namespace {

// An attachment as the server would list it. The id is what the tests follow, since kept media are
// sent back by id; the file name stays p.jpg whatever the type.
Attachment stored(std::uint64_t id, const char* mime = "image/jpeg")
{
    Attachment attachment;
    attachment.set_id(id);
    attachment.set_mime_type(mime);
    attachment.set_filename("p.jpg");
    return attachment;
}

// A product of shop 900 written by account 101, its media numbered from 1: product(3) holds ids 1,
// 2 and 3. Drafts are kept by post id, so a test with a second page gives that one another id than
// 7.
Post product(int media, std::uint64_t id = 7)
{
    Post post;
    post.set_id(id);
    post.set_kind("product");
    post.set_owner_kind("shop");
    post.set_owner_id(900);
    post.set_text("Print\nSigned.");
    post.set_is_public(true);
    post.mutable_author()->set_id(101);
    for (int i = 0; i < media; ++i)
        *post.add_media() = stored(std::uint64_t(1 + i));
    return post;
}

PostPlace placeNamed(const char* name, double latitude, double longitude)
{
    PostPlace place;
    place.set_name(name);
    place.set_latitude(latitude);
    place.set_longitude(longitude);
    return place;
}

// Saving is checked with EXPECT because a failed ASSERT returns without a value, which does not
// compile in a function that returns a QString.
QString writePicture(const QTemporaryDir& dir, const QString& name, QColor colour = Qt::darkCyan)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

class PostComposerTest : public SessionFixture {
protected:
    // The tag vocabulary is process-wide, so it is emptied before and after a test; topics loaded
    // by one would otherwise fill the chips of the next. The handlers read the fixture's fields
    // when a request arrives, so a test can change limit, refusal or holdUpload after this has
    // run.
    void SetUp() override
    {
        SessionFixture::SetUp();
        TagVocabulary::reset();
        window.resize(420, 860);
        installAppMessenger(&window);
        server.onHttp("GET", "/upload/limit", [this](const HttpRequest&) { return HttpResponse{200, {}, limit}; });
        signIn({{anna, QStringLiteral("tok-anna")}, {boris, QStringLiteral("tok-boris")}});
        oldPicker = _pickFiles();
        // Reads picked at the moment the composer asks, so a test fills it just before
        // _pickMedia().
        _pickFiles() = [this](QWidget*, bool, const QString&) { return picked; };
        // The request is noted before the answer is chosen, so updates counts refused posts too.
        // An accepted one is echoed with the id, text and media ids it carried; a text in refusal
        // turns the answer into an error with these words.
        server.on(Envelope::kUpdatePostRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            updates.push_back(request.update_post_request());
            if (!refusal.isEmpty()) {
                Envelope reply;
                reply.mutable_post_response()->set_error(refusal.toStdString());
                return reply;
            }
            Envelope reply;
            Post* post = reply.mutable_post_response()->mutable_post();
            post->set_id(request.update_post_request().post_id());
            post->set_kind("product");
            post->set_text(request.update_post_request().text());
            for (const auto id : request.update_post_request().media_ids())
                *post->add_media() = stored(id);
            return reply;
        });
        // Uploads are counted from 1 and stored as 501, 502 and so on, apart from the small ids of
        // media the post already had. The reply whose number equals holdUpload waits for
        // releaseHttp(); as the count starts at 1, a holdUpload of 0 holds none.
        server.onHttp("POST", "/upload", [this](const HttpRequest&) {
            ++uploads;
            Attachment attachment = stored(500 + std::uint64_t(uploads), "image/png");
            HttpResponse reply{200, {}, wire::encode(attachment)};
            reply.hold = holdUpload == uploads;
            return reply;
        });
    }

    // The picker lambda holds this, so it leaves the global hook before the fixture is destroyed.
    void TearDown() override
    {
        _pickFiles() = oldPicker;
        TagVocabulary::reset();
        SessionFixture::TearDown();
    }

    // Answers a request for the vocabulary with these slugs in the given order, ids from 1. The
    // list is captured by value because the handler runs after this call has returned. Call it
    // before making a page, which asks for the topics by itself.
    void answerTags(const std::vector<const char*>& slugs)
    {
        server.on(Envelope::kTagsRequest, [slugs](const Envelope&) -> std::optional<Envelope> {
            Envelope reply;
            std::uint64_t id = 0;
            for (const char* slug : slugs) {
                Tag* tag = reply.mutable_tag_list()->add_tags();
                tag->set_id(++id);
                tag->set_slug(slug);
            }
            return reply;
        });
    }

    // Posts and waits for the publication; false when it did not end.
    bool postAndSettle(CreatePostScreen* page, Future<Post>* publication)
    {
        // Two stages follow each other: the page answers with a future once it has accepted the
        // post, and that future ends when the publication does. The answer is fetched first
        // because posting closes the page. True means that the publication ended, not that it went
        // well; callers ask failureOf() for that.
        const Future<CreatePostScreen::Answer> answer = page->answer();
        page->_post();
        if (!settles(answer) || !answer.result())
            return false;
        *publication = *answer.result();
        return settles(*publication, 10'000);
    }

    QString toast() const { return appMessenger() ? appMessenger()->currentText() : QString(); }

    QWidget window;
    QTemporaryDir files;
    QStringList picked;
    std::function<QStringList(QWidget*, bool, const QString&)> oldPicker;
    std::vector<UpdatePostRequest> updates;
    QString refusal;
    int uploads = 0;
    int holdUpload = 0;
    // Sent as text, the way the upload limit is answered: 100 × 1024 × 1024 bytes.
    QByteArray limit = "104857600";
};

TEST_F(PostComposerTest, FourteenMediaAndThreePicksAddOneAndSayAPostHoldsFifteen)
{
    // 14 kept media leave room for one, so the first of three picks goes in and the other two are
    // left out with a message. At 15 both ways to add, picking and recording, are switched off.
    auto* page = new CreatePostScreen(&window, product(14));
    EXPECT_EQ(page->counter()->text(), QStringLiteral("14 of 15"));
    EXPECT_TRUE(page->addMediaButton()->isEnabled());
    picked = {writePicture(files, QStringLiteral("a.png")), writePicture(files, QStringLiteral("b.png")),
              writePicture(files, QStringLiteral("c.png"))};
    await(page->_pickMedia());
    ASSERT_EQ(page->media().size(), 15u);
    EXPECT_EQ(page->media().back().upload.path, picked[0]);
    // The file is read when it is picked: the bytes are there beside the path before anything is
    // posted.
    EXPECT_FALSE(page->media().back().upload.bytes.isEmpty());
    EXPECT_EQ(toast(), QStringLiteral("A post holds 15 elements"));
    EXPECT_FALSE(page->addMediaButton()->isEnabled());
    EXPECT_FALSE(page->recordButton()->isEnabled());
    EXPECT_EQ(page->counter()->text(), QStringLiteral("15 of 15"));
    EXPECT_EQ(page->counter()->font().weight(), QFont::DemiBold);
    page->back();
}

TEST_F(PostComposerTest, UnreadablePicksAreSkippedAndAFullPostTakesNone)
{
    // Files are cut to the free places before they are read. In the last row 15 − 13 = 2 places
    // take gone.png and w.png; the first cannot be read, so one is added, and v.png is the one
    // dropped. In the first row everything fits, so an unreadable file alone does not set dropped.
    const struct Case {
        int present;
        QStringList files;
        std::size_t added;
        bool dropped;
    } cases[] = {
        {0, {writePicture(files, QStringLiteral("x.png")), files.filePath(QStringLiteral("gone.png")),
             writePicture(files, QStringLiteral("y.png"))},
         2, false},
        {15, {writePicture(files, QStringLiteral("z.png"))}, 0, true},
        {13, {files.filePath(QStringLiteral("gone.png")), writePicture(files, QStringLiteral("w.png")),
              writePicture(files, QStringLiteral("v.png"))},
         1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.present);
        const ComposerPicks picks = composerTakePicks(c.present, c.files);
        EXPECT_EQ(picks.added.size(), c.added);
        EXPECT_EQ(picks.dropped, c.dropped);
    }
}

TEST_F(PostComposerTest, ThePlaceIsSentOnlyWhenItChanged)
{
    const PostPlace paris = placeNamed("Paris", 48.8566, 2.3522);
    const PostPlace lyon = placeNamed("Lyon", 45.764, 4.8357);
    // The flag set_place marks a change, and the place field alone does not: a kept Paris is sent
    // with the flag off, while clearing sends the flag with an empty place. Without it "none kept"
    // and "cleared" would look the same to the server.
    const struct Case {
        const char* what;
        std::optional<PostPlace> had;
        std::optional<PostPlace> chosen;
        bool setPlace;
        std::string sentName;
    } cases[] = {
        {"none kept", std::nullopt, std::nullopt, false, ""},
        {"one added", std::nullopt, lyon, true, "Lyon"},
        {"kept as it was", paris, paris, false, "Paris"},
        {"another one", paris, lyon, true, "Lyon"},
        {"cleared", paris, std::nullopt, true, ""},
    };
    std::uint64_t id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new id for each row, 11 to 15, so the last recorded update can be told from the one
        // before.
        Post post = product(1, ++id);
        if (c.had)
            *post.mutable_place() = *c.had;
        EXPECT_EQ(composerSetsPlace(post, c.chosen), c.setPlace);
        auto* page = new CreatePostScreen(&window, post);
        EXPECT_EQ(page->place().has_value(), c.had.has_value());
        page->setPlace(c.chosen);
        Future<Post> publication{nullptr};
        ASSERT_TRUE(postAndSettle(page, &publication));
        ASSERT_EQ(failureOf(publication), "");
        ASSERT_FALSE(updates.empty());
        EXPECT_EQ(updates.back().post_id(), id);
        EXPECT_EQ(updates.back().set_place(), c.setPlace);
        EXPECT_EQ(updates.back().place().name(), c.sentName);
    }
}

TEST_F(PostComposerTest, PostingSendsTheKeptMediaInOrderTheTagsAndTheTrimmedText)
{
    answerTags({"art", "travel", "food", "music"});
    Post post = product(3);
    post.add_tags("travel");
    post.add_tags("retired-topic");
    auto* page = new CreatePostScreen(&window, post);
    // The topics arrive after the page has been built, so chips can be checked only once the
    // vocabulary is filled.
    ASSERT_TRUE(waitUntil([&] { return !page->vocabulary().empty(); }));
    // An unknown slug counts and stays, without a chip.
    EXPECT_EQ(page->tags(), (QStringList{QStringLiteral("travel"), QStringLiteral("retired-topic")}));
    std::vector<QString> chips;
    for (QWidget* chip : page->topicChips())
        chips.push_back(chip->objectName());
    EXPECT_EQ(chips, (std::vector<QString>{QStringLiteral("topic:travel")}));
    page->setTopicsOpen(true);
    chips.clear();
    for (QWidget* chip : page->topicChips())
        chips.push_back(chip->objectName());
    // Chosen first, then the rest in the vocabulary's order.
    EXPECT_EQ(chips, (std::vector<QString>{QStringLiteral("topic:travel"), QStringLiteral("topic:art"),
                                           QStringLiteral("topic:food"), QStringLiteral("topic:music")}));
    // Three topics are the limit, and the unknown slug uses up one place, so food is the last that
    // fits.
    page->tapTopic(QStringLiteral("food"));
    EXPECT_EQ(page->tags().size(), 3);
    // Three chosen: the others do nothing.
    page->tapTopic(QStringLiteral("music"));
    EXPECT_EQ(page->tags().size(), 3);
    // The chip is looked up again on each turn, as a tap may rebuild the chips and leave an old
    // pointer behind. A chip without a tap shows that the limit has reached the view.
    ASSERT_TRUE(waitUntil([&] {
        auto* music = page->findChild<Pressable*>(QStringLiteral("topic:music"));
        return music && !music->hasTap();
    }));
    page->tapTopic(QStringLiteral("food"));
    page->tapTopic(QStringLiteral("music"));
    // Taking food out freed a place. Music goes to the end, since topics are kept in the order of
    // choosing and not in that of the vocabulary.
    EXPECT_EQ(page->tags(), (QStringList{QStringLiteral("travel"), QStringLiteral("retired-topic"),
                                         QStringLiteral("music")}));

    // Takes out the medium with id 2, so 1 and 3 are left in their order. The update names the
    // whole remaining list, with replace_media set; both are on the server already, so nothing is
    // uploaded.
    page->removeMedium(1);
    page->textField()->setPlainText(QStringLiteral("  Print, now framed  "));
    Future<Post> publication{nullptr};
    ASSERT_TRUE(postAndSettle(page, &publication));
    ASSERT_EQ(failureOf(publication), "");
    ASSERT_EQ(updates.size(), 1u);
    const UpdatePostRequest& sent = updates.front();
    EXPECT_EQ(std::vector<std::uint64_t>(sent.media_ids().begin(), sent.media_ids().end()),
              (std::vector<std::uint64_t>{1, 3}));
    EXPECT_TRUE(sent.replace_media());
    EXPECT_TRUE(sent.replace_tags());
    EXPECT_EQ(std::vector<std::string>(sent.tags().begin(), sent.tags().end()),
              (std::vector<std::string>{"travel", "retired-topic", "music"}));
    EXPECT_EQ(sent.text(), "Print, now framed");
    // The layout is left alone.
    EXPECT_FALSE(sent.set_layout());
    EXPECT_EQ(uploads, 0);
}

TEST_F(PostComposerTest, WithoutContentNothingIsPostedOrPreviewed)
{
    auto* page = new CreatePostScreen(&window, product(0));
    // Blanks count as no text. With no media either, _post() stops at the message: the page does
    // not become busy and no request goes out.
    page->textField()->setPlainText(QStringLiteral("   "));
    EXPECT_FALSE(page->_hasContent());
    page->_post();
    EXPECT_EQ(toast(), QStringLiteral("Add some text or media first"));
    EXPECT_FALSE(page->busy());
    // The first message is taken away, so that the next check reads the one the preview brings.
    appMessenger()->hideCurrentSnackBar();
    EXPECT_EQ(page->_openPreview(), nullptr);
    EXPECT_EQ(toast(), QStringLiteral("Nothing to preview yet"));
    EXPECT_TRUE(updates.empty());

    // One medium and no words is a post.
    auto* second = new CreatePostScreen(&window, product(1, 8));
    second->textField()->setPlainText(QString());
    QWidget* preview = second->_openPreview();
    ASSERT_NE(preview, nullptr);
    // The page type is known from _openPreview(), so a static cast is enough. The kept medium
    // alone fills the preview.
    EXPECT_EQ(static_cast<ComposerPreviewPage*>(preview)->media().size(), 1u);
    delete preview;
    Future<Post> publication{nullptr};
    ASSERT_TRUE(postAndSettle(second, &publication));
    EXPECT_EQ(failureOf(publication), "");
    page->back();
}

TEST_F(PostComposerTest, LeavingReturnsNoneAndSendsNothing)
{
    auto* page = new CreatePostScreen(&window, product(2));
    // _compose() follows the page to its end and gives the published post, or no value when the
    // page was left. It is started without waiting for it, so that the test can act on the page
    // meanwhile.
    auto composing = futureOf(_compose(&window, page));
    page->textField()->setPlainText(QStringLiteral("changed"));
    page->back();
    ASSERT_TRUE(settles(composing));
    EXPECT_FALSE(composing.result().has_value());
    EXPECT_TRUE(updates.empty());
}

TEST_F(PostComposerTest, AnAccountSwitchDuringAnUploadStopsBeforeTheNextAndTheUpdate)
{
    // Holding the first reply gives a fixed point in the middle of the publication: a.png has
    // reached the server, b.png has not been sent.
    holdUpload = 1;
    auto* page = new CreatePostScreen(&window, product(1));
    picked = {writePicture(files, QStringLiteral("a.png")), writePicture(files, QStringLiteral("b.png"))};
    await(page->_pickMedia());
    ASSERT_EQ(page->media().size(), 3u);
    auto composing = futureOf(_compose(&window, page));
    page->_post();
    // The page is gone at once; the publication goes on without it.
    ASSERT_TRUE(waitUntil([&] { return server.heldHttp() == 1; }));
    // The switch has to be complete before the held reply is let go. When that reply arrives, the
    // account that posted is no longer the open one, so b.png is not uploaded, no update follows
    // and _compose() ends without a value.
    ASSERT_TRUE(await(session().switchTo(202)));
    server.releaseHttp();
    ASSERT_TRUE(settles(composing, 10'000));
    EXPECT_FALSE(composing.result().has_value());
    EXPECT_EQ(uploads, 1);
    EXPECT_TRUE(updates.empty());
    // Nothing is said to the account that is open now.
    EXPECT_FALSE(toast().startsWith(QStringLiteral("Could not post")));
}

TEST_F(PostComposerTest, AFailedPublicationSaysWhy)
{
    {
        // The server's own words go behind the prefix of the message. This refused request is the
        // one update counted at the end of the test.
        refusal = QStringLiteral("Post is too long");
        auto* page = new CreatePostScreen(&window, product(1));
        auto composing = futureOf(_compose(&window, page));
        page->_post();
        ASSERT_TRUE(settles(composing, 10'000));
        EXPECT_FALSE(composing.result().has_value());
        EXPECT_EQ(toast(), QStringLiteral("Could not post: Post is too long"));
    }
    {
        refusal.clear();
        // Past the upload limit: refused before anything is sent.
        limit = "1000";
        // Setting the field changes only what the server would answer; the client keeps its old
        // limit until it asks again.
        await(media().refreshUploadLimit());
        ASSERT_EQ(media().uploadLimit(), 1000);
        // The size has to be past 1000 bytes for this case to mean anything. Colours that change
        // from pixel to pixel keep the PNG from shrinking below that.
        QImage big(400, 400, QImage::Format_RGB32);
        for (int y = 0; y < big.height(); ++y)
            for (int x = 0; x < big.width(); ++x)
                big.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x ^ y) % 256));
        const QString path = files.filePath(QStringLiteral("big.png"));
        ASSERT_TRUE(big.save(path, "PNG"));
        const qint64 size = QFileInfo(path).size();
        auto* page = new CreatePostScreen(&window, product(0, 9));
        picked = {path};
        await(page->_pickMedia());
        ASSERT_EQ(page->media().size(), 1u);
        auto composing = futureOf(_compose(&window, page));
        page->_post();
        ASSERT_TRUE(settles(composing, 10'000));
        EXPECT_FALSE(composing.result().has_value());
        EXPECT_EQ(toast(), appStrings().uploadVideoTooLarge(humanSize(size), humanSize(1000)));
        EXPECT_EQ(uploads, 0);
    }
    // The one update is the refused post of the first part. The second part ended at the size
    // check, before an upload or an update.
    EXPECT_EQ(updates.size(), 1u);
}

TEST_F(PostComposerTest, ADraftIsKeptPerPostFillsThatPostAgainAndGoesWhenPostedOrSignedOut)
{
    auto* page = new CreatePostScreen(&window, product(1));
    page->textField()->setPlainText(QStringLiteral("  half written  "));
    page->setPublic(false);
    page->setPlace(placeNamed("Lyon", 45.75, 4.85));
    page->_saveDraft();
    EXPECT_EQ(toast(), QStringLiteral("Draft saved"));
    // The key is made of the account and the post, 101 and 7. The text keeps its outer blanks,
    // which posting would trim, so the field comes back as it was left. A product without an
    // article still writes the list, with one empty text in it.
    EXPECT_EQ(prefs().getString(composerDraftKey(101, 7)),
              QStringLiteral("{\"kind\":\"product\",\"text\":\"  half written  \",\"public\":false,"
                             "\"place\":{\"name\":\"Lyon\",\"latitude\":45.75,\"longitude\":4.85},"
                             "\"article\":[\"\"]}"));
    page->back();

    // Another post opens as it is; the same post opens with its draft.
    auto* other = new CreatePostScreen(&window, product(1, 8));
    EXPECT_EQ(other->text(), QStringLiteral("Print\nSigned."));
    EXPECT_TRUE(other->isPublic());
    // Post 8 gets a record of its own here, which posting number 7 further down has to leave in
    // place.
    other->_saveDraft();
    other->back();
    auto* again = new CreatePostScreen(&window, product(1));
    EXPECT_EQ(again->text(), QStringLiteral("  half written  "));
    EXPECT_FALSE(again->isPublic());
    ASSERT_TRUE(again->place().has_value());
    EXPECT_EQ(again->place()->name(), "Lyon");

    // Posting removes that post's record only.
    Future<Post> publication{nullptr};
    ASSERT_TRUE(postAndSettle(again, &publication));
    EXPECT_FALSE(prefs().contains(composerDraftKey(101, 7)));
    EXPECT_TRUE(prefs().contains(composerDraftKey(101, 8)));

    // Signing out takes the account's records, and the one old record of all
    // posts, and leaves the other account's.
    prefs().setString(QStringLiteral("kestu.compose.draft"), QStringLiteral("{\"kind\":\"product\"}"));
    prefs().setString(composerDraftKey(202, 8), QStringLiteral("{}"));
    // Ties the clean-up of drafts to signing out, so it has to be installed before logout() is
    // called.
    installComposerDrafts(session());
    server.on(Envelope::kLogoutRequest, [](const Envelope&) {
        Envelope reply;
        reply.mutable_logout_response();
        return std::optional<Envelope>(reply);
    });
    await(session().logout());
    // Asks for the keys by their common beginning, so a record left over under another post would
    // show up as well. Of the four written in this test and not yet removed or foreign, only that
    // of account 202 may remain.
    EXPECT_EQ(prefs().keys(QStringLiteral("kestu.compose.")), QStringList{composerDraftKey(202, 8)});
}

TEST_F(PostComposerTest, ABrokenDraftRecordIsIgnoredAndAPlaceOffTheGlobeDropped)
{
    // A record that does not parse counts as no draft. In the second one a bad part does not cost
    // the rest: a latitude of 300 is beyond 90 degrees, so the place is left out and the text is
    // kept.
    prefs().setString(composerDraftKey(101, 7), QStringLiteral("{not json"));
    EXPECT_FALSE(readComposerDraft(101, 7).has_value());
    prefs().setString(composerDraftKey(101, 7),
                      QStringLiteral("{\"text\":\"x\",\"public\":true,\"place\":{\"name\":\"Nowhere\","
                                     "\"latitude\":300,\"longitude\":0}}"));
    const auto record = readComposerDraft(101, 7);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->text, QStringLiteral("x"));
    EXPECT_FALSE(record->place.has_value());
}

TEST_F(PostComposerTest, OtherPostsAreEditedInTheStudio)
{
    platform::setCameraSystem(std::make_unique<FakeCameras>());
    // No product: the studio opens over the window, not the composer.
    Post article = product(0, 30);
    article.set_kind("roll");
    article.set_owner_kind("user");
    // The post itself decides which editor opens: this roll goes to the create center, a product
    // to the composer. The future stays open as long as the editor does.
    auto editing = futureOf(composeEditPost(&window, article));
    ASSERT_TRUE(waitUntil([&] { return window.findChild<QWidget*>(QStringLiteral("createCenter")) != nullptr; }));
    EXPECT_EQ(window.findChild<CreatePostScreen*>(), nullptr);
    // The card's Edit goes the same way once installed.
    installPostComposer(session());
    ASSERT_TRUE(bool(postCardHooks().editPost));
    // A product through the card's hook opens the composer, while the create center from before is
    // still in the same window.
    auto viaCard = futureOf(postCardHooks().editPost(&window, product(1, 31)));
    ASSERT_TRUE(waitUntil([&] { return window.findChild<CreatePostScreen*>() != nullptr; }));
    EXPECT_EQ(window.findChild<CreatePostScreen*>()->post().id(), 31u);
    window.findChild<CreatePostScreen*>()->back();
    ASSERT_TRUE(settles(viaCard));
    EXPECT_FALSE(viaCard.result().has_value());
    // The hook is process-wide and would otherwise stay for the cards of later tests. The create
    // center is deleted while the fake cameras are still in place, and its going ends the waiting
    // edit without a value.
    postCardHooks().editPost = {};
    delete window.findChild<QWidget*>(QStringLiteral("createCenter"));
    EXPECT_TRUE(settles(editing));
    EXPECT_FALSE(editing.result().has_value());
    platform::setCameraSystem(nullptr);
}

// --- the camera well ---

class PostComposerWellTest : public PostComposerTest {
protected:
    // The platform owns the fake system. cameras is a plain pointer into it, for setting the list
    // of cameras and the failures, and is good until TearDown() takes the system away.
    void SetUp() override
    {
        PostComposerTest::SetUp();
        auto system = std::make_unique<FakeCameras>();
        cameras = system.get();
        platform::setCameraSystem(std::move(system));
    }
    void TearDown() override
    {
        platform::setCameraSystem(nullptr);
        PostComposerTest::TearDown();
    }
    FakeCameras* cameras = nullptr;
};

TEST_F(PostComposerWellTest, WithoutACameraTheWellClosesAndSaysSo)
{
    auto* page = new CreatePostScreen(&window, product(1));
    // The fake's list of cameras is left empty here. _openRec() still comes back normally: it has
    // closed the well, let the recorder go and shown the message.
    await(page->_openRec([](ComposerMedium) {}));
    EXPECT_FALSE(page->wellOpen());
    EXPECT_EQ(page->recorder(), nullptr);
    EXPECT_EQ(toast(), QStringLiteral("Could not open the camera"));
    page->back();
}

TEST_F(PostComposerWellTest, TheWellIsSixtyTwoHundredthsOfTheWindowWithinItsBounds)
{
    auto* page = new CreatePostScreen(&window, product(0));
    // 860 × 0.62 = 533.2 gives 533. For 500 the share is 310 and the lower bound of 360 holds; for
    // 1200 it is 744 and the upper bound of 560 does. The height follows the window, so a resize
    // is enough to change it.
    for (const auto& [height, well] : std::vector<std::pair<int, int>>{{860, 533}, {500, 360}, {1200, 560}}) {
        window.resize(420, height);
        EXPECT_EQ(page->wellHeight(), well) << height;
    }
    page->back();
}

TEST_F(PostComposerWellTest, AStoppedRecordingJoinsTheMediaAsAVideoAndTheWellCloses)
{
    cameras->list = {{QStringLiteral("back"), QStringLiteral("Back"), platform::LensDirection::back}};
    auto* page = new CreatePostScreen(&window, product(1));
    std::vector<ComposerMedium> received;
    // The receiver of the clip is handed over on opening and called later, from _recStop(). When
    // the await is over the camera is ready: preparing has ended, and the zoom works on the same
    // camera as the recorder.
    await(page->_openRec([&](ComposerMedium clip) { received.push_back(std::move(clip)); }));
    ASSERT_TRUE(page->wellOpen());
    EXPECT_FALSE(page->wellPreparing());
    ASSERT_NE(page->recorder(), nullptr);
    EXPECT_EQ(page->wellZoom()->camera(), page->recorder()->camera());
    EXPECT_EQ(page->wellZoom()->badgeTop(), 50);
    // Started without waiting for it; recording() tells when the camera has really begun.
    runLogged(page->_recStart(), QStringLiteral("test recording"));
    ASSERT_TRUE(waitUntil([&] { return page->recording(); }));
    // The fake clock moves one second at a time, and the page is given the chance to count it
    // before the next step.
    clock.advance(1000);
    ASSERT_TRUE(waitUntil([&] { return page->recordedSeconds() == 1; }));
    clock.advance(1000);
    ASSERT_TRUE(waitUntil([&] { return page->recordedSeconds() == 2; }));
    await(page->_recStop());
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received.front().video());
    EXPECT_EQ(received.front().upload.mimeType, QStringLiteral("video/mp4"));
    ASSERT_TRUE(received.front().upload.path.has_value());
    // The file name is what follows the last slash of the path, so dir/clip.mp4 would give
    // clip.mp4.
    EXPECT_EQ(received.front().upload.fileName, received.front().upload.path->section(u'/', -1));
    EXPECT_FALSE(page->wellOpen());
    EXPECT_EQ(page->recorder(), nullptr);
    // The camera may be let go after _recStop() has returned, so the fake's live count is waited
    // for.
    EXPECT_TRUE(waitUntil([&] { return cameras->script->live == 0; }));
    page->back();
}

TEST_F(PostComposerWellTest, AClipTheRecorderCannotDeliverLeavesTheWellOpen)
{
    cameras->list = {{QStringLiteral("back"), QStringLiteral("Back"), platform::LensDirection::back}};
    // Makes the stop itself fail, so there is no clip to hand over. The receiver is not called,
    // yet the recording flag has to fall, or the page would go on as if it were still recording.
    cameras->script->failRecordingStop = true;
    auto* page = new CreatePostScreen(&window, product(1));
    int received = 0;
    await(page->_openRec([&](ComposerMedium) { ++received; }));
    runLogged(page->_recStart(), QStringLiteral("test recording"));
    ASSERT_TRUE(waitUntil([&] { return page->recording(); }));
    await(page->_recStop());
    EXPECT_EQ(received, 0);
    EXPECT_FALSE(page->recording());
    // The close button works again.
    await(page->_closeRec());
    EXPECT_FALSE(page->wellOpen());
    page->back();
}

// --- the local server ---

// alice and boris on a local server, with the demo's product post of the
// first account's shop.
struct ProductPostWorld {
    // Null when the local server did not start; the ids below are 0 in that case.
    std::unique_ptr<devserver::Server> server;
    std::uint64_t alice = 0, boris = 0, postId = 0;
};

ProductPostWorld productPostWorld()
{
    ProductPostWorld w;
    w.server = startLocalServer();
    if (!w.server)
        return w;
    // The order matters: the seed gives its product to the shop of the first account, so alice is
    // created before boris and both before seeding. The post is then looked up by its author, and
    // an id of 0 means there is none. Callers check server and postId before they use the rest.
    w.alice = devserver::createAccount(*w.server, {QStringLiteral("alice"), QStringLiteral("alice@example.com"),
                                                   QStringLiteral("secret-alice"), QStringLiteral("Alice"), true});
    w.boris = devserver::createAccount(*w.server, {QStringLiteral("boris"), QStringLiteral("boris@example.com"),
                                                   QStringLiteral("secret-boris"), QStringLiteral("Boris"), true});
    devserver::seedProductPostOnce(*w.server);
    w.postId = w.server->store()
                   .value(QStringLiteral("SELECT id FROM posts WHERE kind = 'product' AND author_id = ?"),
                          {qint64(w.alice)})
                   .toULongLong();
    return w;
}

TEST(PostComposerLocalServer, AProductIsEditedByItsShopAndRefusedToOthers)
{
    // Without a fixture the test builds its own surroundings. The folder and the clock are
    // declared before the window and so outlive it and the page inside.
    TempAppFolder folder;
    FakeClock clock;
    QTemporaryDir files;
    QWidget window;
    window.resize(1280, 800);
    ProductPostWorld world = productPostWorld();
    ASSERT_TRUE(world.server);
    ASSERT_NE(world.postId, 0u);
    const std::uint64_t postId = world.postId;

    await(session().login(QStringLiteral("alice"), QStringLiteral("secret-alice")));
    ASSERT_NE(session().user(), nullptr);
    const std::optional<Post> before = await(api::getPost(session().api(), postId));
    ASSERT_TRUE(before.has_value());
    ASSERT_EQ(before->media_size(), 2);
    EXPECT_EQ(before->place().name(), "Chamonix");

    auto* page = new CreatePostScreen(&window, *before);
    auto composing = futureOf(_compose(&window, page));
    page->textField()->setPlainText(QStringLiteral("Ridge at dusk, 30 × 40 print\nNow in an oak frame."));
    // The first of two media goes and a new one is added, so the post should end up with its old
    // second medium followed by frame.png. That order has to hold although the one is sent by id
    // and the other is uploaded first.
    page->removeMedium(0);
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    const QString fresh = files.filePath(QStringLiteral("frame.png"));
    ASSERT_TRUE(image.save(fresh, "PNG"));
    // The picker is swapped just for this one pick and put back at once, as no fixture would do it
    // later.
    const auto oldPicker = _pickFiles();
    _pickFiles() = [fresh](QWidget*, bool, const QString&) { return QStringList{fresh}; };
    await(page->_pickMedia());
    _pickFiles() = oldPicker;
    ASSERT_EQ(page->media().size(), 2u);
    page->_post();
    // The longer limit covers a real upload and a real update on the local server.
    ASSERT_TRUE(settles(composing, 30'000));
    ASSERT_TRUE(composing.result().has_value());
    EXPECT_EQ(composing.result()->id(), postId);

    const std::optional<Post> after = await(api::getPost(session().api(), postId));
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->kind(), "product");
    EXPECT_EQ(after->text(), "Ridge at dusk, 30 × 40 print\nNow in an oak frame.");
    ASSERT_EQ(after->media_size(), 2);
    EXPECT_EQ(after->media(0).id(), before->media(1).id());
    EXPECT_EQ(after->media(1).filename(), "frame.png");
    EXPECT_EQ(after->place().name(), "Chamonix");
    // The shop's data stays with the post.
    EXPECT_EQ(after->product().price_minor(), 1'200'000);

    // Someone who does not run the shop is refused.
    auto boris = signedInClient(QStringLiteral("boris"), QStringLiteral("secret-boris"));
    // This client exists beside the session, so alice stays signed in and can read the post again
    // to show that the refused update changed nothing.
    ASSERT_TRUE(boris);
    auto refused = futureOf(api::updatePost(*boris, postId, QStringLiteral("mine now"), true));
    ASSERT_TRUE(settles(refused));
    EXPECT_EQ(failureOf(refused), "not allowed");
    const std::optional<Post> kept = await(api::getPost(session().api(), postId));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->text(), after->text());
    // The second client goes first, then the process-wide media, session and server settings. Left
    // in place, they would tie the next test to a server that has gone.
    boris.reset();
    setMedia(nullptr);
    setSession(nullptr);
    ServerConfig::reset();
}

// The road a manager takes to edit a product: her feed lists the shop's post
// as a card, its menu starts with Edit, the composer saves the new text into
// the card. Someone outside the shop meets the same card without Edit.
TEST(PostComposerLocalServer, TheManagerEditsTheProductFromItsCardInHerFeed)
{
    TempAppFolder folder;
    AppLocalizations::setScope([]() -> const AppLocalizations& { return appStrings(); });
    QWidget window;
    window.resize(1280, 800);
    window.show();
    installAppMessenger(&window);
    ProductPostWorld world = productPostWorld();
    ASSERT_TRUE(world.server);
    ASSERT_NE(world.postId, 0u);
    const std::uint64_t alice = world.alice;
    const std::uint64_t boris = world.boris;
    const std::uint64_t postId = world.postId;

    await(session().login(QStringLiteral("alice"), QStringLiteral("secret-alice")));
    ASSERT_NE(session().user(), nullptr);
    FeedController feed(session().api());
    // Loads further pages until the product turns up. The count of 10 and exhausted() both end the
    // loop, so a product that is missing fails the check below instead of loading on.
    for (int page = 0; page < 10 && !feed.postById(postId) && !feed.exhausted(); ++page)
        await(feed.loadMore());
    ASSERT_NE(feed.postById(postId), nullptr) << "the shop's product is missing from its manager's feed";
    // A copy, because the pointer leads into the feed's own data, which the edit below changes.
    const Post listed = *feed.postById(postId);
    EXPECT_EQ(listed.kind(), "product");
    EXPECT_EQ(listed.author().id(), alice);

    // Edit in a card's menu works through the hook set here, so it has to be in place before the
    // menu is used.
    installPostComposer(session());
    auto* view = new FeedView(feed, {}, &window);
    view->resize(window.size());
    view->show();
    view->enterFeed(false);
    // Searches the view at each call. Cards may be rebuilt when their post changes, and a pointer
    // kept from before the edit could then be stale. Gives null while the product has no card.
    auto shownCard = [&]() -> PostCard* {
        for (PostCard* card : view->cards())
            if (card->postId() == postId)
                return card;
        return nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return shownCard() != nullptr; }));
    shownCard()->openMenu();
    auto* menu = qobject_cast<PostSheet*>(openPostSheetOf(&window));
    ASSERT_NE(menu, nullptr);
    ASSERT_FALSE(menu->titles().isEmpty());
    EXPECT_EQ(menu->titles().front(), QStringLiteral("Edit"));
    // Entry 0 is the one just found to be Edit.
    menu->choose(0);
    ASSERT_TRUE(waitUntil([&] { return window.findChild<CreatePostScreen*>() != nullptr; }));
    auto* page = window.findChild<CreatePostScreen*>();
    EXPECT_EQ(page->post().id(), postId);
    EXPECT_EQ(page->media().size(), 2u);
    const QString edited = QStringLiteral("Ridge at dusk, 30 × 40 print\nNow in an oak frame.");
    page->textField()->setPlainText(edited);
    page->_post();
    // The new text is followed along its way: first the feed controller's post, then the card on
    // the screen, then the message. The test has no future for this edit, since the card started
    // it, and so waits for what can be seen.
    ASSERT_TRUE(waitUntil([&] { return feed.postById(postId)->text() == edited.toStdString(); }, 30'000))
        << feed.postById(postId)->text();
    ASSERT_TRUE(waitUntil([&] { return shownCard() && shownCard()->post().text() == edited.toStdString(); }))
        << "the card still shows the old text";
    ASSERT_TRUE(waitUntil([] { return appMessenger()->currentText() == QStringLiteral("Post updated"); }))
        << appMessenger()->currentText().toStdString();
    // Reads what the server itself keeps, past the feed's copy. The edit touched the text alone,
    // so both media and the price have to be as they were.
    const std::optional<Post> stored = await(api::getPost(session().api(), postId));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->text(), edited.toStdString());
    EXPECT_EQ(stored->media_size(), 2);
    EXPECT_EQ(stored->product().price_minor(), 1'200'000);

    // Outside the shop: the product in the feed, the viewer's menu.
    auto other = signedInClient(QStringLiteral("boris"), QStringLiteral("secret-boris"));
    ASSERT_TRUE(other);
    // Asks for the feed as boris does, through his own client. The vector has to stay alive as
    // long as the iterator found in it.
    const std::vector<Post> theirs = await(api::feed(*other, {}, QStringLiteral("posts")));
    const auto seen = std::ranges::find_if(theirs, [&](const Post& post) { return post.id() == postId; });
    ASSERT_NE(seen, theirs.end());
    EXPECT_EQ(seen->text(), edited.toStdString());
    // The menu is worked out for a viewer's id, so boris needs no window of his own. That it has
    // entries is checked first, because none_of is true for an empty list and would prove nothing.
    const auto entries = postMenuFor(*seen, boris, false, appStrings());
    ASSERT_FALSE(entries.empty());
    EXPECT_TRUE(std::ranges::none_of(entries, [](const PostMenuEntry& entry) {
        return entry.action == PostMenuAction::edit;
    }));
    other.reset();
    // The edit hook is not part of the session, so dropping the session would leave it in place;
    // it is emptied separately.
    postCardHooks().editPost = {};
    setMedia(nullptr);
    setSession(nullptr);
    ServerConfig::reset();
}

}  // namespace
}  // namespace kestu::tests
