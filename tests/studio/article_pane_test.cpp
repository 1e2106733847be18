// The article's blocks: their saved form both ways, when the article has
// content, the picture mark kept out of typed text, and the A P V F B S body;
// the pane offscreen: Next only with content, the pickers and the recorder
// adding blocks, rows dragged by their handles, the publish options' answers;
// and an article written in the studio, published, reopened and published
// again on the local server.
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTextEdit>

#include "app/media/media.h"
#include "app/net/api_content.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media_pick/media_pick_sheet.h"
#include "app/studio/article_pane.h"
#include "app/studio/create_center.h"
#include "app/studio/post_recorder.h"
#include "app/studio/publish_options.h"
#include "app/studio/studio_draft.h"
#include "app/widgets/buttons.h"
#include "app/widgets/toast.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/fake_camera.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_voice_recorder.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

using Json = nlohmann::ordered_json;

// Fills in only the id, name and MIME type, so a test can hand the block code a medium without
// uploading anything.
Attachment articleMedium(std::uint64_t id, const char* name, const char* mime)
{
    Attachment medium;
    medium.set_id(id);
    medium.set_filename(name);
    medium.set_mime_type(mime);
    return medium;
}

// A PostMediaItem holds either the number of a medium the server already has or the path of a
// local file. The "#" keeps the two apart in an expected list: id 31 reads "#31", while a path is
// shown as it stands.
QString mediaItemText(const PostMediaItem& item)
{
    if (const auto* id = std::get_if<std::uint64_t>(&item))
        return QStringLiteral("#") + QString::number(*id);
    return std::get<QString>(item);
}

// Keeps the order of the items, so comparing the result with a list checks the sequence as well as
// the contents.
QStringList mediaItemsText(const std::vector<PostMediaItem>& items)
{
    QStringList out;
    for (const PostMediaItem& item : items)
        out << mediaItemText(item);
    return out;
}

TEST(ArticleBlocks, TheBodyMarksPicturesAndPutsExtrasAfterTheMedia)
{
    // The expected body can be followed block by block: "  A  " is trimmed to "A", the picture and
    // the video each leave one mark, the PDF and the sound leave nothing in the text, and the
    // blank block is dropped without leaving an empty line. That gives four lines: A, mark, mark,
    // B.
    const std::vector<ArticlePaneBlock> blocks = {
        ArticlePaneBlock::words(QStringLiteral("  A  ")),
        ArticlePaneBlock::picture(QStringLiteral("/m/P.jpg")),
        ArticlePaneBlock::existingMedium(articleMedium(31, "V.mp4", "video/mp4")),
        ArticlePaneBlock::existingMedium(articleMedium(32, "F.pdf", "application/pdf")),
        ArticlePaneBlock::words(QStringLiteral("B")),
        ArticlePaneBlock::words(QStringLiteral("   ")),
        ArticlePaneBlock::sound(QStringLiteral("/m/S.m4a"), false),
    };
    const ArticleBody body = articleBody(blocks);
    const QString mark(QChar{kArticleMediaMark});
    EXPECT_EQ(body.text, QStringList({QStringLiteral("A"), mark, mark, QStringLiteral("B")}).join(QLatin1Char('\n')));
    // Marks carry no id. The first mark stands for the first entry of media and the second mark
    // for the second, so this list must follow the order of the blocks.
    EXPECT_EQ(mediaItemsText(body.media), QStringList({QStringLiteral("/m/P.jpg"), QStringLiteral("#31")}));
    // Extras have no mark, so they are kept in a list of their own. Mixed into media, the PDF
    // would take a place that a mark counts on.
    EXPECT_EQ(mediaItemsText(body.extras), QStringList({QStringLiteral("#32"), QStringLiteral("/m/S.m4a")}));
}

TEST(ArticleBlocks, ATypedOrPastedMarkIsRemoved)
{
    const QString mark(QChar{kArticleMediaMark});
    // One mark stands between letters and one at the end, so removal is checked in both places,
    // and the text around them closes up without a gap.
    EXPECT_EQ(withoutArticleMarks(QStringLiteral("a") + mark + QStringLiteral("b") + mark), QStringLiteral("ab"));
    EXPECT_EQ(ArticlePaneBlock::words(mark + QStringLiteral("x")).text, QStringLiteral("x"));
    // A mark that reached a block's text anyway never reaches the post.
    ArticlePaneBlock pasted = ArticlePaneBlock::words();
    // Set directly on the field because words() already strips marks, as the check above shows.
    // This way articleBody has to do its own stripping.
    pasted.text = QStringLiteral("one") + mark + QStringLiteral("two");
    const ArticleBody body = articleBody({pasted, ArticlePaneBlock::picture(QStringLiteral("/p.jpg"))});
    // A second mark here would leave two marks for one medium, and every picture after a stray
    // mark would be paired with the wrong place.
    EXPECT_EQ(body.text.count(mark), 1) << "one mark for the one picture";
    EXPECT_EQ(body.text, QStringLiteral("onetwo\n") + mark);
    // Saved text with a mark comes back without it.
    const Json saved = Json::array({Json::object({{"type", "text"}, {"value", (mark + "q").toStdString()}})});
    // No edited post is needed here, since only blocks of type "existing" are looked up in one.
    EXPECT_EQ(articleBlocksFrom(saved, nullptr).front().text, QStringLiteral("q"));
}

TEST(ArticleBlocks, TheSavedFormComesBackBlockForBlock)
{
    // The post being edited supplies the attachments for "existing" blocks on the way back,
    // because the saved form keeps no more of them than the id.
    Post editing;
    *editing.add_media() = articleMedium(7, "kept.jpg", "image/jpeg");
    // One block for each of the five saved types. The flag on sound() decides between two of them:
    // false is saved as "sound", true as "document".
    const std::vector<ArticlePaneBlock> blocks = {
        ArticlePaneBlock::words(QStringLiteral("Intro")),
        ArticlePaneBlock::picture(QStringLiteral("/d/p.jpg")),
        ArticlePaneBlock::sound(QStringLiteral("/d/s.m4a"), false),
        ArticlePaneBlock::sound(QStringLiteral("/d/f.pdf"), true),
        ArticlePaneBlock::existingMedium(editing.media(0)),
    };
    const Json saved = articleSnapshot(blocks);
    ASSERT_EQ(saved.size(), 5u);
    EXPECT_EQ(saved[0].dump(), R"({"type":"text","value":"Intro"})");
    // A picture's value is a file entry that StudioDraft recognises, not a bare path string as a
    // text's value would be.
    EXPECT_TRUE(StudioDraft::isFile(saved[1]["value"])) << "files are copied by the draft store";
    EXPECT_EQ(saved[3]["type"], "document");
    // The id is written as a string, "7" and not 7, and nothing else of the attachment is saved.
    EXPECT_EQ(saved[4].dump(), R"({"type":"existing","value":"7"})");

    const std::vector<ArticlePaneBlock> back = articleBlocksFrom(saved, &editing);
    ASSERT_EQ(back.size(), blocks.size());
    // Every field is compared for every kind of block. Where a field does not apply it holds its
    // default on both sides; the id of an unset attachment, for instance, is 0.
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(back[i].kind, blocks[i].kind) << i;
        EXPECT_EQ(back[i].text, blocks[i].text) << i;
        EXPECT_EQ(back[i].file, blocks[i].file) << i;
        EXPECT_EQ(back[i].document, blocks[i].document) << i;
        EXPECT_EQ(back[i].existing.id(), blocks[i].existing.id()) << i;
    }

    // A medium the post no longer holds, or no edited post: that block goes.
    Post changed;
    *changed.add_media() = articleMedium(8, "other.jpg", "image/jpeg");
    // Of the five saved blocks only the last refers to a medium. Id 7 is not in a post that holds
    // just id 8, so four remain, and the same four remain when there is no post to look in.
    EXPECT_EQ(articleBlocksFrom(saved, &changed).size(), 4u);
    EXPECT_EQ(articleBlocksFrom(saved, nullptr).size(), 4u);
}

TEST(ArticleBlocks, StartingBlocksContentAndBadValues)
{
    // An empty saved list still gives one empty text block, so a new article has a field to type
    // in.
    const std::vector<ArticlePaneBlock> fresh = articleBlocksFrom(Json::array(), nullptr);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh.front().kind, ArticlePaneBlock::Kind::words);
    EXPECT_FALSE(articleHasContent(fresh));
    // Spaces and line breaks alone do not count as content, the same rule by which the body drops
    // a blank block.
    EXPECT_FALSE(articleHasContent({ArticlePaneBlock::words(QStringLiteral("\n  \n"))}));
    // One picture is enough, even next to an empty text.
    EXPECT_TRUE(articleHasContent({ArticlePaneBlock::words(), ArticlePaneBlock::picture(QStringLiteral("/p.jpg"))}));
    EXPECT_TRUE(articleHasContent({ArticlePaneBlock::words(QStringLiteral(" x "))}));

    // Each value has the wrong JSON type for its block: a number, an array and a null. Such a list
    // is refused as a whole with an exception, unlike a medium that is merely gone, which costs
    // only its own block.
    const Json bad[] = {
        Json::array({Json::object({{"type", "text"}, {"value", 3}})}),
        Json::array({Json::object({{"type", "picture"}, {"value", Json::array()}})}),
        Json::array({Json::object({{"type", "sound"}, {"value", nullptr}})}),
    };
    for (const Json& saved : bad)
        EXPECT_THROW(articleBlocksFrom(saved, nullptr), ArticlePaneBlocksUnreadable) << saved.dump();
}

// Gives the file names in the order the post holds its media, which is the order the marks in its
// text refer to.
QStringList mediaNames(const Post& post)
{
    QStringList names;
    for (const Attachment& medium : post.media())
        names << QString::fromStdString(medium.filename());
    return names;
}

// On the local server: an article goes out with its marks and media in
// order, comes back as the same blocks, and a re-edit that moves a picture
// keeps every medium where the text says.
TEST(ArticleLocalServer, AnArticleReEditedKeepsItsMediaInTheirPlaces)
{
    // Declared first and therefore destroyed last, after the server and the other locals of this
    // test.
    TempAppFolder folder;
    FakeClock clock;
    QTemporaryDir files;
    auto server = startLocalServer();
    ASSERT_TRUE(server);
    const std::uint64_t annaId = devserver::createAccount(
        *server, {QStringLiteral("anna"), QStringLiteral("anna@example.com"), QStringLiteral("secret-anna"),
                  QStringLiteral("Anna"), true});
    await(session().login(QStringLiteral("anna"), QStringLiteral("secret-anna")));
    ASSERT_NE(session().user(), nullptr);
    // The image is filled because a new QImage starts with uninitialised pixels. The check is an
    // EXPECT because an ASSERT returns without a value, which a lambda that returns a path cannot
    // do.
    const auto picture = [&](const char* name, QColor colour) {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = files.filePath(QLatin1String(name));
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    };
    const QString notes = files.filePath(QStringLiteral("notes.txt"));
    {
        // The block around this file closes it, and so flushes the text to disk, before the upload
        // reads it.
        QFile out(notes);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("route notes");
    }
    const PostTarget wall{QStringLiteral("user"), annaId, QStringLiteral("Wall"), QString()};
    // Does what publishing needs in one step: the blocks become a text and two lists, and the
    // lists are joined into one order for the server. A null editing post creates a new article;
    // otherwise that post is changed.
    const auto publish = [&](const std::vector<ArticlePaneBlock>& blocks, std::shared_ptr<const Post> editing) {
        const ArticleBody body = articleBody(blocks);
        PublishPostFiles options;
        // Media go first and extras after them. With two marks in the text, entries one and two
        // belong to the marks and notes.txt, as the third, follows without one. Extras placed in
        // front would shift every picture.
        std::vector<PostMediaItem> ordered = body.media;
        ordered.insert(ordered.end(), body.extras.begin(), body.extras.end());
        options.orderedMedia = ordered;
        options.editing = std::move(editing);
        // Uploads run against a real local server, so this wait gets a limit of 30 seconds of its
        // own.
        return await(publishPostFromFiles(true, QStringLiteral("article"), std::nullopt, {}, wall, body.text, options),
                     std::chrono::seconds(30));
    };
    const Post first = publish({ArticlePaneBlock::words(QStringLiteral("Intro")),
                                ArticlePaneBlock::picture(picture("p.png", Qt::red)),
                                ArticlePaneBlock::words(QStringLiteral("Middle")),
                                ArticlePaneBlock::picture(picture("q.png", Qt::blue)),
                                ArticlePaneBlock::sound(notes, true)},
                               nullptr);
    // Read back from the server instead of using the returned post, so the checks see what was
    // stored.
    const std::optional<Post> stored = await(api::getPost(session().api(), first.id()));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->kind(), "article");
    const QString mark(QChar{kArticleMediaMark});
    // Two marks for three media: the text file is an extra and leaves no trace in the text, not
    // even an empty line at the end.
    EXPECT_EQ(QString::fromStdString(stored->text()), QStringLiteral("Intro\n") + mark + "\nMiddle\n" + mark);
    EXPECT_EQ(mediaNames(*stored), QStringList({"p.png", "q.png", "notes.txt"}));

    // Opened again: the same blocks, the media as existing ones in place.
    std::vector<ArticlePaneBlock> blocks = articleBlocksFrom(articleSavedFromPost(*stored), &*stored);
    // Four blocks come from the lines of the text. The fifth is the medium that no mark accounts
    // for, added after the last line.
    ASSERT_EQ(blocks.size(), 5u);
    EXPECT_EQ(blocks[1].existing.id(), stored->media(0).id());
    EXPECT_EQ(blocks[3].existing.id(), stored->media(1).id());
    EXPECT_EQ(blocks[4].existing.id(), stored->media(2).id());
    // The second picture moves to the top.
    ArticlePaneBlock moved = blocks[3];
    // The block was copied before the erase, which would otherwise have destroyed it. Removing
    // index 3 leaves Intro, p, Middle, notes, and putting the copy in front gives q, Intro, p,
    // Middle, notes.
    blocks.erase(blocks.begin() + 3);
    blocks.insert(blocks.begin(), moved);
    // The edited post is passed as a copy of what the server returned, so its media ids match
    // those held by the blocks.
    publish(blocks, std::make_shared<const Post>(*stored));
    const std::optional<Post> edited = await(api::getPost(session().api(), first.id()));
    ASSERT_TRUE(edited.has_value());
    // The marks themselves are identical, so this text alone cannot tell which picture moved. The
    // list of names below it does that.
    EXPECT_EQ(QString::fromStdString(edited->text()), mark + "\nIntro\n" + mark + "\nMiddle");
    EXPECT_EQ(mediaNames(*edited), QStringList({"q.png", "p.png", "notes.txt"}));

    // The media store and the session are reached through free functions and would outlast this
    // test, so they are cleared here while the server and the folder still exist.
    setMedia(nullptr);
    setSession(nullptr);
    ServerConfig::reset();
}

// On the local server, through the studio: an article written in the pane
// goes out with its pictures between its texts, reopens for editing with
// every picture in its place, and a moved picture and a new one go out in
// the order the pane shows.
TEST(ArticleLocalServer, AnArticleWrittenInTheStudioReopensWithItsPicturesInPlace)
{
    TempAppFolder folder;
    QTemporaryDir files;
    // The widgets look up their texts through this scope, so it has to be set before the studio is
    // built.
    AppLocalizations::setScope([]() -> const AppLocalizations& { return appStrings(); });
    // The article pane offers recording, so fake cameras take the place of the machine's own
    // devices for the length of the test.
    platform::setCameraSystem(std::make_unique<FakeCameras>());
    auto server = startLocalServer();
    ASSERT_TRUE(server);
    devserver::createAccount(*server, {QStringLiteral("anna"), QStringLiteral("anna@example.com"),
                                       QStringLiteral("secret-anna"), QStringLiteral("Anna"), true});
    await(session().login(QStringLiteral("anna"), QStringLiteral("secret-anna")));
    ASSERT_NE(session().user(), nullptr);
    QStringList picks;
    // _pickFiles() gives access to a replaceable function. The old one is kept because the
    // replacement refers to the local list picks and must not stay installed once that list is
    // gone.
    const auto savedPick = _pickFiles();
    _pickFiles() = [&](QWidget*, bool, const QString&) { return picks; };
    const auto picture = [&](const char* name, QColor colour) {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = files.filePath(QLatin1String(name));
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    };
    QWidget window;
    window.resize(420, 860);
    window.show();
    // Opens the studio and returns two things: the running task, which is done once the studio has
    // its result, and the article pane. The wait covers both the page appearing and its restoring
    // being finished, since the mode is changed only after that.
    const auto openPane = [&](CreateCenterOptions options) {
        auto opened = futureOf(openCreateCenter(&window, std::move(options)));
        CreateCenterPage* page = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (page = openCreateCenterOf(&window)) && !page->restoring(); }));
        // The EXPECT above does not stop the lambda, so the page may still be null here. The mode
        // is set only when the studio did not open on the article by itself.
        if (page && page->mode() != StudioMode::article)
            page->setMode(StudioMode::article);
        ArticlePane* pane = nullptr;
        // On a timeout the pane stays null, and the caller's ASSERT ends the test.
        EXPECT_TRUE(waitUntil([&] { return page && (pane = page->articlePane()) != nullptr; }));
        return std::make_pair(opened, pane);
    };
    // Takes the same way a user does: Next opens the options sheet, and the button on that sheet
    // publishes.
    const auto publish = [&](ArticlePane* pane) {
        QWidget* next = pane->nextButton();
        QTest::mouseClick(next, Qt::LeftButton, Qt::NoModifier, next->rect().center());
        PublishOptionsSheet* sheet = nullptr;
        // The sheet is searched for repeatedly because it need not exist yet when the click
        // returns.
        ASSERT_TRUE(waitUntil([&] { return (sheet = window.findChild<PublishOptionsSheet*>()) != nullptr; }));
        QWidget* button = sheet->findChild<QWidget*>(QStringLiteral("publishButton"));
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    };
    const auto addPictures = [&](ArticlePane* pane, QStringList chosen) {
        // Set before the click, because the picker function reads the list when the button calls
        // it.
        picks = std::move(chosen);
        QWidget* add = pane->findChild<QWidget*>(QStringLiteral("articleAddMedia"));
        QTest::mouseClick(add, Qt::LeftButton, Qt::NoModifier, add->rect().center());
    };
    const QString mark(QChar{kArticleMediaMark});

    const auto first = openPane({});
    const auto written = first.first;
    ArticlePane* const pane = first.second;
    ASSERT_NE(pane, nullptr);
    qobject_cast<QTextEdit*>(pane->blockView(0))->setPlainText(QStringLiteral("Intro"));
    // Away to another mode and back: the blocks stay.
    CreateCenterPage* studio = openCreateCenterOf(&window);
    studio->setMode(StudioMode::post);
    // Leaving the article mode takes the pane away, so the first pane pointer must not be used
    // from here on. The pane found after switching back is used instead.
    ASSERT_TRUE(waitUntil([&] { return !studio->articlePane(); }));
    // While there is no pane, the studio's state holds the blocks in their saved form, and the
    // next pane is filled from it.
    EXPECT_EQ(studio->_state().article.dump(), R"([{"type":"text","value":"Intro"}])");
    studio->setMode(StudioMode::article);
    ArticlePane* const back = studio->articlePane();
    ASSERT_NE(back, nullptr);
    // A new article may still choose where it goes; compare the edited one further down.
    EXPECT_TRUE(back->findChild<QWidget*>(QStringLiteral("articleTarget"))->isEnabled());
    ASSERT_EQ(back->blocks().size(), 1u);
    EXPECT_EQ(back->blocks()[0].text, QStringLiteral("Intro"));
    addPictures(back, {picture("red.png", Qt::red), picture("blue.png", Qt::blue)});
    // One text, two pictures and the empty text that is added after them make four, which puts the
    // closing words at index 3.
    ASSERT_TRUE(waitUntil([&] { return back->blocks().size() == 4u; }));
    qobject_cast<QTextEdit*>(back->blockView(3))->setPlainText(QStringLiteral("Closing words"));
    publish(back);
    // The studio's own task ends only after the upload, hence the longer limit.
    ASSERT_TRUE(waitUntil([&] { return written.isDone(); }, 30'000));
    // A studio closed without publishing could end its task too, so both the result and its post
    // are checked before use.
    ASSERT_TRUE(written.result() && written.result()->post);
    const std::optional<Post> stored = await(api::getPost(session().api(), written.result()->post->id()));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->kind(), "article");
    EXPECT_EQ(QString::fromStdString(stored->text()), "Intro\n" + mark + "\n" + mark + "\nClosing words");
    // The files were picked in this order, and the post keeps it.
    EXPECT_EQ(mediaNames(*stored), QStringList({"red.png", "blue.png"}));

    // Opened for editing: the pictures stand where they stood.
    const auto second = openPane({.editing = std::make_shared<const Post>(*stored)});
    const auto edited = second.first;
    ArticlePane* const again = second.second;
    ASSERT_NE(again, nullptr);
    // An edited article stays where it is.
    ASSERT_NE(again->findChild<QWidget*>(QStringLiteral("articleTarget")), nullptr);
    EXPECT_FALSE(again->findChild<QWidget*>(QStringLiteral("articleTarget"))->isEnabled());
    // This is a reference to the pane's own list, not a copy, so the indexes below hold only until
    // the reorder that follows.
    const std::vector<ArticlePaneBlock>& blocks = again->blocks();
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[0].text, QStringLiteral("Intro"));
    EXPECT_EQ(blocks[1].existing.id(), stored->media(0).id());
    EXPECT_EQ(blocks[2].existing.id(), stored->media(1).id());
    EXPECT_EQ(blocks[3].text, QStringLiteral("Closing words"));
    // The blue picture to the top, a green one at the end.
    again->_reorder(2, 0);
    // After the move the order is blue, Intro, red, Closing words. The new picture is added behind
    // them all.
    addPictures(again, {picture("green.png", Qt::green)});
    // Four blocks plus the green picture plus the empty text after it. That last text is blank, so
    // the published text ends on the green picture's mark.
    ASSERT_TRUE(waitUntil([&] { return again->blocks().size() == 6u; }));
    publish(again);
    ASSERT_TRUE(waitUntil([&] { return edited.isDone(); }, 30'000));
    ASSERT_TRUE(edited.result() && edited.result()->post);
    // Publishing an edit changes the same post and does not create a second one.
    EXPECT_EQ(edited.result()->post->id(), stored->id());
    const std::optional<Post> after = await(api::getPost(session().api(), stored->id()));
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(QString::fromStdString(after->text()), mark + "\nIntro\n" + mark + "\nClosing words\n" + mark);
    EXPECT_EQ(mediaNames(*after), QStringList({"blue.png", "red.png", "green.png"}));
    EXPECT_EQ(after->media(0).id(), stored->media(1).id()) << "the kept pictures are not sent again";

    // Put back before returning, since the installed function refers to the local list picks.
    _pickFiles() = savedPick;
    platform::setCameraSystem(nullptr);
    setMedia(nullptr);
    setSession(nullptr);
    ServerConfig::reset();
}

// The demo's article: alice's, once, its three pictures at their marks.
TEST(ArticleLocalServer, TheDemoArticleOpensWithItsPicturesBetweenItsTexts)
{
    TempAppFolder folder;
    auto server = startLocalServer();
    ASSERT_TRUE(server);
    // The account has to exist before the seeding, because the article is published under this
    // user.
    const std::uint64_t alice = devserver::createAccount(
        *server, {QStringLiteral("alice"), QStringLiteral("alice@example.com"), QStringLiteral("secret-alice"),
                  QStringLiteral("Alice"), true});
    devserver::seedStudioArticleOnce(*server);
    // Called a second time on purpose: a repeat must add nothing, which the count of articles
    // below confirms.
    devserver::seedStudioArticleOnce(*server);
    await(session().login(QStringLiteral("alice"), QStringLiteral("secret-alice")));
    ASSERT_NE(session().user(), nullptr);
    std::vector<Post> articles;
    // The owner's list may hold posts of other kinds, so only articles are collected.
    for (const Post& post : await(api::ownerPosts(session().api(), alice, QStringLiteral("user"))))
        if (post.kind() == "article")
            articles.push_back(post);
    ASSERT_EQ(articles.size(), 1u) << "seeded once";
    const Post& article = articles.front();
    ASSERT_EQ(article.media_size(), 3);
    const std::vector<ArticlePaneBlock> blocks = articleBlocksFrom(articleSavedFromPost(article), &article);
    QStringList shape;
    // Turns each block into one word, a medium's id or "text", so that a single comparison covers
    // the kind, the order and the identity of every block.
    for (const ArticlePaneBlock& block : blocks)
        shape << (block.kind == ArticlePaneBlock::Kind::existing ? QString::number(block.existing.id())
                                                                 : QStringLiteral("text"));
    // Three media stand between four texts, seven blocks in all, and no medium is left over at the
    // end without a mark.
    EXPECT_EQ(shape, QStringList({"text", QString::number(article.media(0).id()), "text",
                                  QString::number(article.media(1).id()), "text",
                                  QString::number(article.media(2).id()), "text"}));
    EXPECT_TRUE(blocks.front().text.startsWith(QStringLiteral("Three huts in two days")));
    for (const Attachment& medium : article.media())
        EXPECT_EQ(mediaKindOf(medium), MediaKind::image);
    setMedia(nullptr);
    setSession(nullptr);
    ServerConfig::reset();
}

// --- the pane ---

class ArticlePaneTest : public ::testing::Test {
protected:
    // Puts the pane's surroundings in place before any test opens one: texts, a shown window, a
    // messenger for the toasts, and two pickers that answer from fields of this fixture instead of
    // opening a dialog.
    void SetUp() override
    {
        AppLocalizations::setScope([]() -> const AppLocalizations& { return appStrings(); });
        window.resize(420, 860);
        window.show();
        installAppMessenger(&window);
        savedPick = _pickFiles();
        // Notes how the pane asked, then answers with whatever the test put in picks. An empty
        // list acts as a picker closed without a choice.
        _pickFiles() = [this](QWidget*, bool multiple, const QString&) {
            askedMultiple.push_back(multiple);
            return picks;
        };
        savedFilePick = studioFilePicker();
        // This lambda is a coroutine and reads its captured this from the lambda object, so the
        // object has to stay installed until the answer is given. An empty filePick stands for a
        // cancelled choice.
        studioFilePicker() = [this](QWidget*, bool anyType) -> QCoro::Task<std::optional<QString>> {
            askedAnyType.push_back(anyType);
            co_return filePick;
        };
    }
    void TearDown() override
    {
        // The pane goes first, while the window, the hooks and the fields it may use are still
        // there. In a test that opened none the pointer is null and the delete does nothing.
        delete pane.data();
        FakeClock::settle();
        // The installed functions point into this fixture, which is about to be destroyed, so the
        // saved ones return.
        _pickFiles() = savedPick;
        studioFilePicker() = savedFilePick;
        // Undoes the fake recorder that one of the tests installs, so later tests do not get it.
        voiceRecorderFactory() = nullptr;
    }
    // Opens a pane with the given arguments, filling in publishWork and archive only where the
    // test left them empty. The target is always replaced by the fixture's own page.
    ArticlePane* open(ArticlePaneArgs args = {})
    {
        args.target = {QStringLiteral("user"), 101, QStringLiteral("My page"), QString()};
        if (!args.publishWork)
            args.publishWork = [this](ArticlePublishJob job, std::shared_ptr<QString>) -> QCoro::Task<void> {
                // The job is stored before the refusal is considered, so a hand-over that fails is
                // counted in handed as well.
                handed.push_back(std::move(job));
                if (refuseHandOver)
                    throw std::runtime_error("refused");
                co_return;
            };
        if (!args.archive)
            args.archive = [this]() -> QCoro::Task<void> {
                ++archived;
                co_return;
            };
        pane = new ArticlePane(std::move(args), &window);
        pane->setGeometry(window.rect());
        pane->show();
        settle();
        return pane;
    }
    // One pass can set off work that only the next pass carries out, so several are made in a row.
    static void settle()
    {
        for (int i = 0; i < 6; ++i)
            FakeClock::settle();
    }
    // A missing button ends only this helper, not the test that called it; the name in the message
    // tells which button it was.
    void click(const char* name)
    {
        auto* button = pane->findChild<QWidget*>(QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
        settle();
    }
    // Gives null for a block whose view is not a text field, such as a photo.
    QTextEdit* field(int index) { return qobject_cast<QTextEdit*>(pane->blockView(index)); }
    QString photo(const char* name)
    {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = files.filePath(QLatin1String(name));
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    // Reads the types from the saved form, because "sound" and "document" are separate names there
    // while the blocks differ only in their document flag.
    QStringList kinds()
    {
        QStringList out;
        for (const auto& block : pane->snapshot())
            out << QString::fromStdString(block["type"].get<std::string>());
        return out;
    }
    // Returns null when no sheet turns up in time, so callers check the result.
    PublishOptionsSheet* sheet()
    {
        PublishOptionsSheet* found = nullptr;
        waitUntil([&] { return (found = window.findChild<PublishOptionsSheet*>()) != nullptr; });
        return found;
    }

    TempAppFolder folder;
    FakeClock clock;
    QTemporaryDir files;
    QWidget window;
    // Becomes null by itself when the pane is destroyed, whether by TearDown or by its parent
    // window.
    QPointer<ArticlePane> pane;
    std::function<QStringList(QWidget*, bool, const QString&)> savedPick;
    StudioFilePicker savedFilePick;
    QStringList picks;
    std::optional<QString> filePick;
    // One entry for each time the photo picker was opened, so the length also shows how often that
    // happened.
    std::vector<bool> askedMultiple;
    // One entry for each time the file picker was opened: true when any type of file was allowed.
    std::vector<bool> askedAnyType;
    std::vector<ArticlePublishJob> handed;
    bool refuseHandOver = false;
    int archived = 0;
};

TEST_F(ArticlePaneTest, ANewArticleWaitsForContentAndPhotosComeWithATextAfterThem)
{
    open();
    ASSERT_EQ(pane->blocks().size(), 1u);
    ASSERT_NE(field(0), nullptr);
    EXPECT_EQ(field(0)->placeholderText(), QString()) << "the hint is painted at its own size";
    EXPECT_TRUE(pane->showsFooterHint());
    EXPECT_TRUE(pane->findChild<QWidget*>(QStringLiteral("articleFooterHint"))->isVisible());
    EXPECT_FALSE(pane->nextButton()->isEnabled());
    EXPECT_EQ(pane->nextButton()->label(), QStringLiteral("Next"));

    // Blank lines are no content, but they are text: the footer hint goes.
    field(0)->setFocus();
    QTest::keyClicks(field(0), QStringLiteral("  "));
    QTest::keyClick(field(0), Qt::Key_Return);
    settle();
    // Two readings of the same text: Next looks for something other than white space, while the
    // hint goes as soon as the field holds any character at all.
    EXPECT_FALSE(pane->nextButton()->isEnabled());
    EXPECT_FALSE(pane->showsFooterHint());

    picks = {photo("a.png"), photo("b.png"), photo("c.png")};
    click("articleAddMedia");
    ASSERT_EQ(askedMultiple, std::vector<bool>{true});
    // The pictures follow the text that was there, and an empty text comes after them so that
    // writing can go on below.
    EXPECT_EQ(kinds(), QStringList({"text", "picture", "picture", "picture", "text"}));
    // Index 0 is the text, so the second picked file stands at index 2.
    EXPECT_EQ(pane->blocks()[2].file, picks[1]);
    EXPECT_TRUE(pane->nextButton()->isEnabled());
    // A picker that gives nothing changes nothing.
    picks.clear();
    click("articleAddMedia");
    // Not even the empty text that normally follows photos is added.
    EXPECT_EQ(pane->blocks().size(), 5u);
    // A photo's remove button takes that very block out.
    auto* remove = pane->blockView(1)->findChild<QWidget*>(QStringLiteral("articleRemove"));
    ASSERT_NE(remove, nullptr);
    QTest::mouseClick(remove, Qt::LeftButton, Qt::NoModifier, remove->rect().center());
    settle();
    EXPECT_EQ(kinds(), QStringList({"text", "picture", "picture", "text"}));
    // With a.png gone, b.png moves up from index 2 to index 1. A removal that took the wrong photo
    // would show here, as the kinds alone look the same.
    EXPECT_EQ(pane->blocks()[1].file, files.filePath(QStringLiteral("b.png")));
}

TEST_F(ArticlePaneTest, TypedTextKeepsNoMarkAndAtMostTwoThousandCharacters)
{
    open();
    const QString mark(QChar{kArticleMediaMark});
    // Inserted in one piece, as pasted text would be, so the mark arrives in the middle of other
    // characters.
    field(0)->insertPlainText(QStringLiteral("Lake") + mark + QStringLiteral(" walk"));
    settle();
    EXPECT_EQ(pane->blocks()[0].text, QStringLiteral("Lake walk"));
    // The field is corrected along with the block. Otherwise the screen would show a character
    // that is not in the article.
    EXPECT_EQ(field(0)->toPlainText(), QStringLiteral("Lake walk"));
    field(0)->setPlainText(QString(2100, u'x'));
    settle();
    // Of 2100 characters the first 2000 are kept; too long a text is cut, not refused.
    EXPECT_EQ(pane->blocks()[0].text.size(), 2000);
    EXPECT_TRUE(pane->nextButton()->isEnabled());
    // Only the first block shows the hint.
    click("articleAddText");
    ASSERT_EQ(pane->blocks().size(), 2u);
    EXPECT_FALSE(pane->showsFooterHint());
}

TEST_F(ArticlePaneTest, ARowDraggedByItsHandleMovesAtOnce)
{
    ArticlePaneArgs args;
    // Blocks are handed to the pane in their saved form, the same JSON that articleSnapshot
    // writes.
    for (const char* text : {"A", "B", "C"})
        args.initialBlocks.push_back({{"type", "text"}, {"value", text}});
    open(std::move(args));
    const auto texts = [&] {
        QStringList out;
        for (const ArticlePaneBlock& block : pane->blocks())
            out << block.text;
        return out;
    };
    // Pressed and moved below the last row: no long press first.
    QWidget* handle = pane->dragHandle(0);
    ASSERT_NE(handle, nullptr);
    QWidget* last = pane->dragHandle(2);
    // The handle receives the mouse events, so the point 8 pixels under the last row's handle is
    // converted into the first handle's own coordinates by way of the screen.
    const QPoint below = handle->mapFromGlobal(last->mapToGlobal(QPoint(2, last->height() + 8)));
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    // Pressing is enough to start the drag, and the first slot reported is the row's own place.
    EXPECT_EQ(pane->dropSlot(), 0);
    // Built by hand so that the event carries the left button as held down, which marks it as part
    // of a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(below), handle->mapToGlobal(QPointF(below)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    // Slots count the gaps between rows, not the rows. Three rows have slots 0 to 3, and 3 is the
    // gap below the last one.
    EXPECT_EQ(pane->dropSlot(), 3);
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, below);
    settle();
    // Slot 3 still counts the dragged row. Without it the new position is 2, so A lands behind B
    // and C.
    EXPECT_EQ(texts(), QStringList({"B", "C", "A"}));
    // A value of -1 means that no row is being dragged.
    EXPECT_EQ(pane->dropSlot(), -1);
    // The views went with their blocks.
    EXPECT_EQ(field(2)->toPlainText(), QStringLiteral("A"));
    // A drop reports the new position counted without the moved row.
    pane->_reorder(2, 0);
    // Moving index 2 to index 0 brings A back to the top and undoes the drag.
    EXPECT_EQ(texts(), QStringList({"A", "B", "C"}));
    EXPECT_EQ(field(0)->toPlainText(), QStringLiteral("A"));
}

TEST_F(ArticlePaneTest, AudioAndFilesComeFromTheFilePicker)
{
    open();
    // Only the name matters: no such file is created, and the block is made from the path alone.
    filePick = files.filePath(QStringLiteral("song.m4a"));
    click("articleAddAudio");
    filePick = files.filePath(QStringLiteral("route.pdf"));
    click("articleAddFile");
    filePick.reset();
    click("articleAddFile");
    // The audio button restricts the picker to its own type, the file button allows any, and the
    // cancelled third request was still asked.
    EXPECT_EQ(askedAnyType, (std::vector<bool>{false, true, true}));
    // Picked files get no empty text after them, unlike photos and recordings.
    EXPECT_EQ(kinds(), QStringList({"text", "sound", "document"}));
    EXPECT_EQ(pane->blocks()[2].file, files.filePath(QStringLiteral("route.pdf")));
    EXPECT_TRUE(pane->nextButton()->isEnabled());
}

TEST_F(ArticlePaneTest, ARecordedSoundBecomesASoundBlockAndADismissedTakeLeavesNoFile)
{
    auto voice = installFakeVoiceRecorder();
    open();
    click("articleRecord");
    PostRecorder* recorder = window.findChild<PostRecorder*>();
    ASSERT_NE(recorder, nullptr);
    EXPECT_TRUE(recorder->videoOffered());
    // The same button starts the take and, on the second press, ends it. After that the sheet asks
    // for a name.
    recorder->pressRecord();
    settle();
    recorder->pressRecord();
    settle();
    QLineEdit* name = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (name = window.findChild<QLineEdit*>()) != nullptr; }));
    QTest::keyClicks(name, QStringLiteral("birds"));
    QTest::keyClick(name, Qt::Key_Return);
    settle();
    // A recording brings an empty text after it, as photos do.
    ASSERT_EQ(kinds(), QStringList({"text", "sound", "text"}));
    EXPECT_FALSE(pane->blocks()[1].document);
    // The typed name becomes the file's name, with the extension added to it.
    EXPECT_EQ(QFileInfo(pane->blocks()[1].file).fileName(), QStringLiteral("birds.m4a"));

    // A take cut off by closing the sheet: no block, no file.
    const std::size_t before = voice->takes.size();
    click("articleRecord");
    recorder = nullptr;
    // The first sheet may still be a child of the window, so the visible one is searched for
    // instead of taking the first match.
    ASSERT_TRUE(waitUntil([&] {
        for (PostRecorder* open : window.findChildren<PostRecorder*>())
            if (open->isVisible())
                recorder = open;
        return recorder != nullptr;
    }));
    recorder->pressRecord();
    settle();
    ASSERT_TRUE(recorder->recording());
    recorder->dismiss();
    settle();
    // The fake lists the path of every take it began, so a file left behind by the dismissed one
    // would be found here.
    for (std::size_t i = before; i < voice->takes.size(); ++i)
        EXPECT_FALSE(QFile::exists(voice->takes[i]));
    EXPECT_EQ(pane->blocks().size(), 3u);
    EXPECT_TRUE(QFile::exists(pane->blocks()[1].file)) << "the kept take stays";
}

TEST_F(ArticlePaneTest, ARecordedVideoBecomesAPictureBlock)
{
    // A stand-in ffmpeg on the search path: it writes the take and ends on "q".
    QTemporaryDir bin;
    const QString ffmpeg = bin.path() + QStringLiteral("/ffmpeg");
    {
        // The block around this file closes it before the script is run.
        QFile file(ffmpeg);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The loop runs through the arguments and leaves the last one, the output path, in $last.
        // The script writes the file, then waits for a line of input: "q" ends it with 0, anything
        // else with 3, so a recorder that stops it in another way gets a failed take.
        file.write("#!/bin/sh\nfor last; do :; done\nprintf 'video' > \"$last\"\n"
                   "read answer\n[ \"$answer\" = q ] && exit 0\nexit 3\n");
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray oldPath = qgetenv("PATH");
    // The script's folder goes in front of the old path, so it is found before any installed
    // ffmpeg while other programs can still be reached.
    qputenv("PATH", bin.path().toUtf8() + ':' + oldPath);
    open();
    click("articleRecord");
    PostRecorder* recorder = window.findChild<PostRecorder*>();
    ASSERT_NE(recorder, nullptr);
    // Passing true selects video, false would be sound.
    recorder->selectMode(true);
    settle();
    recorder->pressRecord();
    // The script is a real process and needs real time to start, so the wait goes on in real time
    // and settles the fake clock at each check.
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return recorder->recording();
    }));
    recorder->pressRecord();
    ASSERT_TRUE(waitUntil([&] {
        settle();
        // Three blocks: the first text, the video and the text after it.
        return pane->blocks().size() == 3u;
    }));
    qputenv("PATH", oldPath);
    EXPECT_EQ(kinds(), QStringList({"text", "picture", "text"}));
    // A video has no kind of its own. It is saved as a picture, and the file's name tells the two
    // apart, which is also why its view is a different one.
    EXPECT_TRUE(isVideoFileName(pane->blocks()[1].file));
    EXPECT_TRUE(QFile::exists(pane->blocks()[1].file));
    ASSERT_NE(pane->blockView(1), nullptr);
    EXPECT_EQ(pane->blockView(1)->objectName(), QStringLiteral("articleVideo"));
}

TEST_F(ArticlePaneTest, TheOptionsSheetsAnswersDecideWhatNextDoes)
{
    ArticlePaneArgs args;
    args.initialBlocks.push_back({{"type", "text"}, {"value", "Intro"}});
    open(std::move(args));
    ASSERT_TRUE(pane->nextButton()->isEnabled());

    // Dismissed: nothing goes out, Next comes back.
    click("articleNext");
    // The pane counts as publishing from the moment the sheet opens, not just during the upload.
    // With Next off, a second press cannot open a second sheet.
    EXPECT_TRUE(pane->publishing());
    EXPECT_FALSE(pane->nextButton()->isEnabled());
    PublishOptionsSheet* asked = sheet();
    ASSERT_NE(asked, nullptr);
    QTest::keyClick(asked, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(pane->publishing());
    EXPECT_TRUE(pane->nextButton()->isEnabled());
    EXPECT_TRUE(handed.empty());

    // Save draft: the work is archived and Next comes back.
    click("articleNext");
    asked = sheet();
    ASSERT_NE(asked, nullptr);
    QWidget* draft = asked->findChild<QWidget*>(QStringLiteral("saveDraftRow"));
    QTest::mouseClick(draft, Qt::LeftButton, Qt::NoModifier, draft->rect().center());
    settle();
    // Saving goes through the archive function and leaves publishWork untouched, so no job is
    // handed over.
    EXPECT_EQ(archived, 1);
    EXPECT_TRUE(handed.empty());
    EXPECT_TRUE(pane->nextButton()->isEnabled());

    // A hand-over that fails says so and lets the user try again.
    refuseHandOver = true;
    click("articleNext");
    asked = sheet();
    QWidget* publish = asked->findChild<QWidget*>(QStringLiteral("publishButton"));
    QTest::mouseClick(publish, Qt::LeftButton, Qt::NoModifier, publish->rect().center());
    settle();
    // The job did reach publishWork, which then threw. The pane has to catch that and return to
    // its resting state.
    EXPECT_EQ(handed.size(), 1u);
    EXPECT_FALSE(pane->publishing());
    EXPECT_TRUE(pane->nextButton()->isEnabled());
    EXPECT_FALSE(pane->nextButton()->isBusy()) << "the label is back";
    ASSERT_NE(appMessenger(), nullptr);
    EXPECT_EQ(appMessenger()->currentText(), QStringLiteral("Could not publish"));

    // Handed over: the studio takes it, and Next stays busy.
    refuseHandOver = false;
    click("articleNext");
    asked = sheet();
    publish = asked->findChild<QWidget*>(QStringLiteral("publishButton"));
    QTest::mouseClick(publish, Qt::LeftButton, Qt::NoModifier, publish->rect().center());
    settle();
    // The count includes the refused attempt, so this is the second job, not a repeated hand-over
    // of one press.
    EXPECT_EQ(handed.size(), 2u);
    // After a successful hand-over the pane does not reset itself. If Next came back, the same
    // article could be published twice.
    EXPECT_TRUE(pane->publishing());
    EXPECT_FALSE(pane->nextButton()->isEnabled());
    EXPECT_TRUE(pane->nextButton()->isBusy()) << "the progress circle stands in for the label";
    EXPECT_FALSE(pane->nextButton()->isDimmed()) << "a working Next keeps its full look";
}

}  // namespace
}  // namespace kestu::tests
