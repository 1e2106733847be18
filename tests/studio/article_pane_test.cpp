// The article's blocks: their saved form both ways, when the article has
// content, the picture mark kept out of typed text, and the A P V F B S body.
#include <gtest/gtest.h>

#include "app/studio/article_pane.h"
#include "app/studio/studio_draft.h"
#include "kestu.pb.h"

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
    const std::vector<ArticleBlock> blocks = {
        ArticleBlock::words(QStringLiteral("  A  ")),
        ArticleBlock::picture(QStringLiteral("/m/P.jpg")),
        ArticleBlock::existingMedium(articleMedium(31, "V.mp4", "video/mp4")),
        ArticleBlock::existingMedium(articleMedium(32, "F.pdf", "application/pdf")),
        ArticleBlock::words(QStringLiteral("B")),
        ArticleBlock::words(QStringLiteral("   ")),
        ArticleBlock::sound(QStringLiteral("/m/S.m4a"), false),
    };
    const ArticleBody body = articleBody(blocks);
    const QString mark(QChar{articleMark});
    EXPECT_EQ(body.text, QStringList({QStringLiteral("A"), mark, mark, QStringLiteral("B")}).join(QLatin1Char('\n')));
    EXPECT_EQ(mediaItemsText(body.media), QStringList({QStringLiteral("/m/P.jpg"), QStringLiteral("#31")}));
    EXPECT_EQ(mediaItemsText(body.extras), QStringList({QStringLiteral("#32"), QStringLiteral("/m/S.m4a")}));
}

TEST(ArticleBlocks, ATypedOrPastedMarkIsRemoved)
{
    const QString mark(QChar{articleMark});
    EXPECT_EQ(withoutArticleMarks(QStringLiteral("a") + mark + QStringLiteral("b") + mark), QStringLiteral("ab"));
    EXPECT_EQ(ArticleBlock::words(mark + QStringLiteral("x")).text, QStringLiteral("x"));
    // A mark that reached a block's text anyway never reaches the post.
    ArticleBlock pasted = ArticleBlock::words();
    pasted.text = QStringLiteral("one") + mark + QStringLiteral("two");
    const ArticleBody body = articleBody({pasted, ArticleBlock::picture(QStringLiteral("/p.jpg"))});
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
    const std::vector<ArticleBlock> blocks = {
        ArticleBlock::words(QStringLiteral("Intro")),
        ArticleBlock::picture(QStringLiteral("/d/p.jpg")),
        ArticleBlock::sound(QStringLiteral("/d/s.m4a"), false),
        ArticleBlock::sound(QStringLiteral("/d/f.pdf"), true),
        ArticleBlock::existingMedium(editing.media(0)),
    };
    const Json saved = articleSnapshot(blocks);
    ASSERT_EQ(saved.size(), 5u);
    EXPECT_EQ(saved[0].dump(), R"({"type":"text","value":"Intro"})");
    EXPECT_TRUE(StudioDraft::isFile(saved[1]["value"])) << "files are copied by the draft store";
    EXPECT_EQ(saved[3]["type"], "document");
    EXPECT_EQ(saved[4].dump(), R"({"type":"existing","value":"7"})");

    const std::vector<ArticleBlock> back = articleBlocksFrom(saved, &editing);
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
    const std::vector<ArticleBlock> fresh = articleBlocksFrom(Json::array(), nullptr);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh.front().kind, ArticleBlock::Kind::words);
    EXPECT_FALSE(articleHasContent(fresh));
    EXPECT_FALSE(articleHasContent({ArticleBlock::words(QStringLiteral("\n  \n"))}));
    EXPECT_TRUE(articleHasContent({ArticleBlock::words(), ArticleBlock::picture(QStringLiteral("/p.jpg"))}));
    EXPECT_TRUE(articleHasContent({ArticleBlock::words(QStringLiteral(" x "))}));

    const Json bad[] = {
        Json::array({Json::object({{"type", "text"}, {"value", 3}})}),
        Json::array({Json::object({{"type", "picture"}, {"value", Json::array()}})}),
        Json::array({Json::object({{"type", "sound"}, {"value", nullptr}})}),
    };
    for (const Json& saved : bad)
        EXPECT_THROW(articleBlocksFrom(saved, nullptr), ArticleBlocksUnreadable) << saved.dump();
}

}  // namespace
}  // namespace kestu::tests
