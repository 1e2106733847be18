/*
 * Checks the rules that sit between post messages and what is shown or sent: choosing a layout,
 * dividing an article around its media, threading comments, flipping likes, building change
 * requests and storing a place as JSON. The tests fill protobuf messages by hand, pass them to
 * free functions and compare the results. In the article tests the same marker character links the
 * text to the media, first when splitting and then when joining editor blocks. A change request
 * marks what it alters with flags, so many checks look at flags as well as values.
 */
#include <gtest/gtest.h>

#include "app/protocol/post.h"
#include "app/protocol/wire.h"
#include "kestu_post.pb.h"

namespace kestu {
namespace {

Post postOf(const char* kind, const char* layout)
{
    Post post;
    post.set_kind(kind);
    post.set_layout(layout);
    return post;
}

// A known layout name wins over the default of the kind, and an unknown one such as "spiral" falls
// back to it. Mosaic also needs more than one visual: a roll with two keeps it, with one it
// becomes a carousel. Articles and verticals take no layout, even when one is named.
TEST(Posts, LayoutDefaultsByKind)
{
    struct Case {
        const char* kind;
        const char* layout;
        int visual;
        PostLayout expected;
    };
    const Case cases[] = {
        {"roll", "", 3, PostLayout::carousel},       {"slides", "", 3, PostLayout::film},
        {"roll", "film", 3, PostLayout::film},       {"slides", "carousel", 3, PostLayout::carousel},
        {"roll", "mosaic", 2, PostLayout::mosaic},   {"roll", "mosaic", 1, PostLayout::carousel},
        {"roll", "spiral", 3, PostLayout::carousel}, {"article", "mosaic", 3, PostLayout::none},
        {"vertical", "", 1, PostLayout::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(postLayoutOf(postOf(c.kind, c.layout), c.visual), c.expected) << c.kind << "/" << c.layout;

    EXPECT_EQ(postKindOf("product"), PostKind::product);
    EXPECT_EQ(postKindOf("poll"), PostKind::other);
    EXPECT_EQ(mosaicTemplateOf(1), MosaicTemplate::wide);
    EXPECT_EQ(mosaicTemplateOf(2), MosaicTemplate::grid);
    EXPECT_EQ(mosaicTemplateOf(7), MosaicTemplate::mosaic);
}

TEST(Posts, ChannelCreditAndFilterNote)
{
    Post post;
    post.set_owner_kind("channel");
    // A channel is credited only when the owner is of that kind and has a name, so there is never
    // an empty credit.
    EXPECT_FALSE(creditsChannel(post));
    post.set_owner_name("News");
    EXPECT_TRUE(creditsChannel(post));
    post.set_owner_kind("user");
    EXPECT_FALSE(creditsChannel(post));

    post.set_feed_filtered(true);
    // The filter flag alone is not enough; the note is shown only on a public post.
    EXPECT_FALSE(showsFeedFilterNote(post));
    post.set_is_public(true);
    EXPECT_TRUE(showsFeedFilterNote(post));
}

// U+E000 is a private use character with no assigned meaning, so it can mark a place for media
// without clashing with ordinary text.
const std::string kMark = "\xEE\x80\x80";  // U+E000 in UTF-8

TEST(Articles, MediaFollowTheirMarkers)
{
    using Pieces = std::vector<ArticlePiece>;
    // The media index follows the order of the markers: the text before the first marker gets 0,
    // the text before the second gets 1. "Last" has no marker after it and takes what is left,
    // here 2. Pieces are trimmed, and when media run out the text stays with an empty list.
    const std::string text = "First" + kMark + "\nSecond \n" + kMark + "\nLast ";
    EXPECT_EQ(splitArticle(text, 3),
              (Pieces{{QStringLiteral("First"), {0}}, {QStringLiteral("Second"), {1}}, {QStringLiteral("Last"), {2}}}));
    // Fewer media than markers, and none.
    EXPECT_EQ(splitArticle(text, 1),
              (Pieces{{QStringLiteral("First"), {0}}, {QStringLiteral("Second"), {}}, {QStringLiteral("Last"), {}}}));
    // Without markers all media go to the single piece, so none are lost.
    EXPECT_EQ(splitArticle("Just text", 2), (Pieces{{QStringLiteral("Just text"), {0, 1}}}));
    // Empty text still gives one piece, not an empty list.
    EXPECT_EQ(splitArticle("", 0), (Pieces{{QString(), {}}}));
}

TEST(Articles, EditorBlocksAndPreview)
{
    const std::vector<ArticleBlock> blocks{
        {false, QStringLiteral("  Intro ")}, {true, {}}, {false, QStringLiteral("   ")}, {true, {}},
        {false, QStringLiteral("Outro")},
    };
    // Each text block is trimmed and a blank one is dropped, so five blocks give four lines. The
    // two markers then follow each other, and splitting gives a middle piece that holds medium 1.
    const std::string text = articleText(blocks);
    EXPECT_EQ(text, "Intro\n" + kMark + "\n" + kMark + "\nOutro");
    const auto pieces = splitArticle(text, 2);
    // The checks below index the pieces, so a wrong count has to stop the test here.
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].media, std::vector<int>{0});
    EXPECT_EQ(pieces[1].media, std::vector<int>{1});
    EXPECT_EQ(pieces[2].text, QStringLiteral("Outro"));

    // A marker turns into a space so that the words around it don't run together.
    EXPECT_EQ(articlePreview("a" + kMark + "b"), QStringLiteral("a b"));
}

TEST(Posts, LikesNeverGoBelowZero)
{
    EXPECT_EQ(toggledLike({false, 4}), (LikeState{true, 5}));
    EXPECT_EQ(toggledLike({true, 4}), (LikeState{false, 3}));
    // The count is held at both ends, since an unsigned count would wrap round below 0 or above
    // UINT32_MAX. The flip is therefore not exact there: from liked with 0, two flips end at liked
    // with 1.
    EXPECT_EQ(toggledLike({true, 0}), (LikeState{false, 0}));
    // The undo after a failed request is the same flip.
    EXPECT_EQ(toggledLike(toggledLike({true, 0})), (LikeState{true, 1}));
    EXPECT_EQ(toggledLike({false, UINT32_MAX}), (LikeState{true, UINT32_MAX}));
}

TEST(Posts, CommentsThreadUnderTheirParents)
{
    google::protobuf::RepeatedPtrField<PostComment> comments;
    const auto add = [&](std::uint64_t id, std::uint64_t replyTo) {
        PostComment* c = comments.Add();
        c->set_id(id);
        c->set_reply_to(replyTo);
    };
    add(1, 0);
    add(2, 0);
    add(3, 1);
    add(4, 99);  // parent not in the list
    add(5, 2);
    add(6, 1);
    std::vector<std::uint64_t> order;
    for (const PostComment* c : threadedComments(comments))
        order.push_back(c->id());
    // Replies come straight after their parent, in list order, so 3 and 6 follow 1 although 2 was
    // added before them. Comment 4, whose parent is unknown, is kept as a thread of its own.
    EXPECT_EQ(order, (std::vector<std::uint64_t>{1, 3, 6, 2, 5, 4}));
}

TEST(Posts, ChangesCarryTextAndPublicFlag)
{
    Post post;
    post.set_id(8);
    post.set_text("hello");
    post.set_is_public(true);
    const UpdatePostRequest archive = archivePostRequest(post, true);
    EXPECT_EQ(archive.text(), "hello");
    EXPECT_TRUE(archive.is_public());
    // set_archived() reads a bool field of that name; it is no setter. It says that the archived
    // value counts, while the flags checked as false below leave media, tags, layout and place
    // unmarked.
    EXPECT_TRUE(archive.set_archived());
    EXPECT_TRUE(archive.archived());
    EXPECT_FALSE(archive.replace_media());
    EXPECT_FALSE(archive.replace_tags());
    EXPECT_FALSE(archive.set_layout());
    EXPECT_FALSE(archive.set_place());
    EXPECT_TRUE(archive.has_text());
    EXPECT_TRUE(archive.has_is_public());

    const UpdatePostRequest hide = publicPostRequest(post, false);
    EXPECT_FALSE(hide.is_public());
    // False is also the default of a bool, so only the presence check shows that hiding was really
    // put into the request.
    EXPECT_TRUE(hide.has_is_public());
    EXPECT_FALSE(hide.set_archived());
}

TEST(Posts, PlaceChanges)
{
    Post post;
    PostPlace here;
    here.set_latitude(52.5);
    here.set_longitude(13.4);
    here.set_name("Berlin");

    UpdatePostRequest request = postChangeBase(post);
    setPlaceChange(request, post, nullptr);  // nothing to remove
    EXPECT_FALSE(request.set_place());

    setPlaceChange(request, post, &here);
    EXPECT_TRUE(request.set_place());
    EXPECT_TRUE(request.has_place());

    *post.mutable_place() = here;
    // Each case starts from a new request, because the old one still has its place flag set and
    // would hide the result of the comparison.
    request = postChangeBase(post);
    setPlaceChange(request, post, &here);  // unchanged
    EXPECT_FALSE(request.set_place());
    PostPlace renamed = here;
    // The coordinates stay equal, so the name alone must count as a change.
    renamed.set_name("Berlin Mitte");
    setPlaceChange(request, post, &renamed);
    EXPECT_TRUE(request.set_place());

    request = postChangeBase(post);
    setPlaceChange(request, post, nullptr);  // removed: the flag without a place
    EXPECT_TRUE(request.set_place());
    EXPECT_FALSE(request.has_place());
}

TEST(Posts, ChannelComposerLayout)
{
    EXPECT_EQ(channelPostLayout(0), (ChannelPostLayout{"carousel", 0}));
    EXPECT_EQ(channelPostLayout(2), (ChannelPostLayout{"mosaic", 2}));
}

TEST(PostPlaces, TagKeyedJson)
{
    // The keys are the strings "1", "2" and "3" for latitude, longitude and name. Fields that are
    // not set are left out, so an empty place gives "{}".
    PostPlace place;
    place.set_latitude(48.8584);
    place.set_longitude(-2.5);
    place.set_name("Tour \"Eiffel\"");
    EXPECT_EQ(postPlaceJson(place), R"({"1":48.8584,"2":-2.5,"3":"Tour \"Eiffel\""})");

    PostPlace onlyName;
    onlyName.set_name("Somewhere");
    EXPECT_EQ(postPlaceJson(onlyName), R"({"3":"Somewhere"})");
    EXPECT_EQ(postPlaceJson(PostPlace()), "{}");

    const auto back = postPlaceFromJson(postPlaceJson(place));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->latitude(), 48.8584);
    EXPECT_EQ(back->longitude(), -2.5);
    EXPECT_EQ(back->name(), "Tour \"Eiffel\"");

    // A member of the wrong type or with an unknown key is skipped without spoiling the rest, and
    // a whole number is accepted as a coordinate.
    const auto partial = postPlaceFromJson(R"({"2":7,"3":5,"9":"x"})");
    ASSERT_TRUE(partial);
    EXPECT_FALSE(partial->has_latitude());
    EXPECT_EQ(partial->longitude(), 7.0);
    EXPECT_FALSE(partial->has_name());  // a number is not a name

    EXPECT_EQ(postPlaceFromJson("[1,2]"), std::nullopt);
    EXPECT_EQ(postPlaceFromJson("{\"1\":"), std::nullopt);
    EXPECT_EQ(postPlaceFromJson(""), std::nullopt);
    // The brackets balance, so this is well-formed but nested 100000 deep, where a reader that
    // calls itself per level could exhaust the stack. The name after them must still be read, so
    // the whole value has to be skipped to its matching end.
    const std::string deep = "{\"1\":" + std::string(100000, '[') + std::string(100000, ']') + ",\"3\":\"x\"}";
    const auto nested = postPlaceFromJson(deep);
    ASSERT_TRUE(nested);
    EXPECT_FALSE(nested->has_latitude());
    EXPECT_EQ(nested->name(), "x");
}

}  // namespace
}  // namespace kestu
