// The article's blocks: their saved form both ways, when the article has
// content, the picture mark kept out of typed text, and the A P V F B S body.
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

#include "app/media/media.h"
#include "app/net/api_content.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/studio/article_pane.h"
#include "app/studio/studio_draft.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"

namespace kestu::tests {
namespace {

using Json = nlohmann::ordered_json;

Attachment articleMedium(std::uint64_t id, const char* name, const char* mime)
{
    Attachment medium;
    medium.set_id(id);
    medium.set_filename(name);
    medium.set_mime_type(mime);
    return medium;
}

QString mediaItemText(const PostMediaItem& item)
{
    if (const auto* id = std::get_if<std::uint64_t>(&item))
        return QStringLiteral("#") + QString::number(*id);
    return std::get<QString>(item);
}

QStringList mediaItemsText(const std::vector<PostMediaItem>& items)
{
    QStringList out;
    for (const PostMediaItem& item : items)
        out << mediaItemText(item);
    return out;
}

TEST(ArticleBlocks, TheBodyMarksPicturesAndPutsExtrasAfterTheMedia)
{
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
    EXPECT_EQ(mediaItemsText(body.media), QStringList({QStringLiteral("/m/P.jpg"), QStringLiteral("#31")}));
    EXPECT_EQ(mediaItemsText(body.extras), QStringList({QStringLiteral("#32"), QStringLiteral("/m/S.m4a")}));
}

TEST(ArticleBlocks, ATypedOrPastedMarkIsRemoved)
{
    const QString mark(QChar{kArticleMediaMark});
    EXPECT_EQ(withoutArticleMarks(QStringLiteral("a") + mark + QStringLiteral("b") + mark), QStringLiteral("ab"));
    EXPECT_EQ(ArticlePaneBlock::words(mark + QStringLiteral("x")).text, QStringLiteral("x"));
    // A mark that reached a block's text anyway never reaches the post.
    ArticlePaneBlock pasted = ArticlePaneBlock::words();
    pasted.text = QStringLiteral("one") + mark + QStringLiteral("two");
    const ArticleBody body = articleBody({pasted, ArticlePaneBlock::picture(QStringLiteral("/p.jpg"))});
    EXPECT_EQ(body.text.count(mark), 1) << "one mark for the one picture";
    EXPECT_EQ(body.text, QStringLiteral("onetwo\n") + mark);
    // Saved text with a mark comes back without it.
    const Json saved = Json::array({Json::object({{"type", "text"}, {"value", (mark + "q").toStdString()}})});
    EXPECT_EQ(articleBlocksFrom(saved, nullptr).front().text, QStringLiteral("q"));
}

TEST(ArticleBlocks, TheSavedFormComesBackBlockForBlock)
{
    Post editing;
    *editing.add_media() = articleMedium(7, "kept.jpg", "image/jpeg");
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
    EXPECT_TRUE(StudioDraft::isFile(saved[1]["value"])) << "files are copied by the draft store";
    EXPECT_EQ(saved[3]["type"], "document");
    EXPECT_EQ(saved[4].dump(), R"({"type":"existing","value":"7"})");

    const std::vector<ArticlePaneBlock> back = articleBlocksFrom(saved, &editing);
    ASSERT_EQ(back.size(), blocks.size());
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
    EXPECT_EQ(articleBlocksFrom(saved, &changed).size(), 4u);
    EXPECT_EQ(articleBlocksFrom(saved, nullptr).size(), 4u);
}

TEST(ArticleBlocks, StartingBlocksContentAndBadValues)
{
    const std::vector<ArticlePaneBlock> fresh = articleBlocksFrom(Json::array(), nullptr);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh.front().kind, ArticlePaneBlock::Kind::words);
    EXPECT_FALSE(articleHasContent(fresh));
    EXPECT_FALSE(articleHasContent({ArticlePaneBlock::words(QStringLiteral("\n  \n"))}));
    EXPECT_TRUE(articleHasContent({ArticlePaneBlock::words(), ArticlePaneBlock::picture(QStringLiteral("/p.jpg"))}));
    EXPECT_TRUE(articleHasContent({ArticlePaneBlock::words(QStringLiteral(" x "))}));

    const Json bad[] = {
        Json::array({Json::object({{"type", "text"}, {"value", 3}})}),
        Json::array({Json::object({{"type", "picture"}, {"value", Json::array()}})}),
        Json::array({Json::object({{"type", "sound"}, {"value", nullptr}})}),
    };
    for (const Json& saved : bad)
        EXPECT_THROW(articleBlocksFrom(saved, nullptr), ArticlePaneBlocksUnreadable) << saved.dump();
}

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
    const auto picture = [&](const char* name, QColor colour) {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = files.filePath(QLatin1String(name));
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    };
    const QString notes = files.filePath(QStringLiteral("notes.txt"));
    {
        QFile out(notes);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("route notes");
    }
    const PostTarget wall{QStringLiteral("user"), annaId, QStringLiteral("Wall"), QString()};
    const auto publish = [&](const std::vector<ArticlePaneBlock>& blocks, std::shared_ptr<const Post> editing) {
        const ArticleBody body = articleBody(blocks);
        PublishPostFiles options;
        std::vector<PostMediaItem> ordered = body.media;
        ordered.insert(ordered.end(), body.extras.begin(), body.extras.end());
        options.orderedMedia = ordered;
        options.editing = std::move(editing);
        return await(publishPostFromFiles(true, QStringLiteral("article"), std::nullopt, {}, wall, body.text, options),
                     std::chrono::seconds(30));
    };
    const Post first = publish({ArticlePaneBlock::words(QStringLiteral("Intro")),
                                ArticlePaneBlock::picture(picture("p.png", Qt::red)),
                                ArticlePaneBlock::words(QStringLiteral("Middle")),
                                ArticlePaneBlock::picture(picture("q.png", Qt::blue)),
                                ArticlePaneBlock::sound(notes, true)},
                               nullptr);
    const std::optional<Post> stored = await(api::getPost(session().api(), first.id()));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->kind(), "article");
    const QString mark(QChar{kArticleMediaMark});
    EXPECT_EQ(QString::fromStdString(stored->text()), QStringLiteral("Intro\n") + mark + "\nMiddle\n" + mark);
    EXPECT_EQ(mediaNames(*stored), QStringList({"p.png", "q.png", "notes.txt"}));

    // Opened again: the same blocks, the media as existing ones in place.
    std::vector<ArticlePaneBlock> blocks = articleBlocksFrom(articleSavedFromPost(*stored), &*stored);
    ASSERT_EQ(blocks.size(), 5u);
    EXPECT_EQ(blocks[1].existing.id(), stored->media(0).id());
    EXPECT_EQ(blocks[3].existing.id(), stored->media(1).id());
    EXPECT_EQ(blocks[4].existing.id(), stored->media(2).id());
    // The second picture moves to the top.
    ArticlePaneBlock moved = blocks[3];
    blocks.erase(blocks.begin() + 3);
    blocks.insert(blocks.begin(), moved);
    publish(blocks, std::make_shared<const Post>(*stored));
    const std::optional<Post> edited = await(api::getPost(session().api(), first.id()));
    ASSERT_TRUE(edited.has_value());
    EXPECT_EQ(QString::fromStdString(edited->text()), mark + "\nIntro\n" + mark + "\nMiddle");
    EXPECT_EQ(mediaNames(*edited), QStringList({"q.png", "p.png", "notes.txt"}));

    setMedia(nullptr);
    setSession(nullptr);
    ServerConfig::reset();
}

}  // namespace
}  // namespace kestu::tests
