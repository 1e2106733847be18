// Post cards: the body rules (kinds, mosaic cells, roll aspect, thumbnails,
// article gaps), the menus per role, and, offscreen on the fake clock
// against the fake server, the heart, the glow, the Follow pill, the plaque,
// the menus' requests with their toasts, the likers sheet and the gallery.
#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "app/core/locale.h"
#include "app/feed/feed_controller.h"
#include "app/feed/post_card.h"
#include "app/feed/post_sheet.h"
#include "app/feed/post_sync.h"
#include "app/feed/post_tiles.h"
#include "app/feed/reel_video.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/media_views/cached_image.h"
#include "app/moderation/report_sheet.h"
#include "app/net/blocks.h"
#include "app/widgets/quick_double_tap.h"
#include "app/widgets/toast.h"
#include "tests/feed/feed_fixture.h"
#include "tests/support/await.h"
#include "tests/support/session_fixture.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/window_resizes.h"

namespace kestu::tests {
namespace {

// A width or height of 0 stands for a side that is not known, which the roll's aspect rule has to
// pass over.
Attachment sized(std::uint64_t id, std::uint32_t w, std::uint32_t h)
{
    Attachment media = feedMedia(id, "image/jpeg");
    media.set_width(w);
    media.set_height(h);
    return media;
}

// Ids run on from first without gaps, so with the default the picture at index i has id i + 1 and
// an id is not mistaken for an index.
std::vector<Attachment> pictures(int count, std::uint64_t first = 1)
{
    std::vector<Attachment> items;
    for (int i = 0; i < count; ++i)
        items.push_back(feedMedia(first + std::uint64_t(i), "image/jpeg"));
    return items;
}

TEST(PostBody, KindAndLayoutChooseTheBody)
{
    struct Case {
        const char* kind;
        const char* layout;
        bool reference;
        PostBodyKind body;
    };
    // A reference wins over the kind. The layout counts only for roll and slides: film and mosaic
    // are taken as named, while a name it does not know gives a roll, even for slides, whose own
    // default is film. A kind it does not know is plain, whatever the layout says.
    const std::vector<Case> cases = {
        {"text", "", false, PostBodyKind::plain},        {"vertical", "", false, PostBodyKind::vertical},
        {"article", "", false, PostBodyKind::article},   {"roll", "", false, PostBodyKind::roll},
        {"slides", "", false, PostBodyKind::film},       {"roll", "film", false, PostBodyKind::film},
        {"slides", "mosaic", false, PostBodyKind::mosaic}, {"roll", "carousel", false, PostBodyKind::roll},
        {"slides", "spiral", false, PostBodyKind::roll}, {"mystery", "mosaic", false, PostBodyKind::plain},
        {"article", "", true, PostBodyKind::reference},  {"", "", false, PostBodyKind::plain},
    };
    for (const auto& c : cases) {
        Post post = feedPost(1, c.kind);
        post.set_layout(c.layout);
        if (c.reference)
            post.mutable_reference()->set_kind("post");
        EXPECT_EQ(postBodyKindOf(post), c.body) << c.kind << " / " << c.layout;
    }
}

TEST(PostBody, VisualsAndExtrasSplitThePostsMedia)
{
    // Pictures and videos are mixed with an audio file and a document, so the split also shows
    // that each half keeps the order of the post: 2, 3, 5 and 1, 4.
    const Post post = feedPost(1, "text",
                               {feedMedia(1, "audio/mpeg"), feedMedia(2, "image/png"), feedMedia(3, "video/mp4"),
                                feedMedia(4, "application/pdf"), feedMedia(5, "image/gif")});
    EXPECT_EQ(idsOf({}), std::vector<std::uint64_t>{});
    std::vector<std::uint64_t> visuals, extras;
    for (const auto& a : postVisuals(post))
        visuals.push_back(a.id());
    for (const auto& a : postExtras(post))
        extras.push_back(a.id());
    EXPECT_EQ(visuals, (std::vector<std::uint64_t>{2, 3, 5}));
    EXPECT_EQ(extras, (std::vector<std::uint64_t>{1, 4}));
}

TEST(PostBody, MosaicCellsByCountAndTemplate)
{
    const double w = 300;
    // One row is n visuals laid out with template t at width w. indexes holds the visual each cell
    // shows, and more the count of visuals that cell stands for beyond its own.
    struct Case {
        int n;
        int t;
        double height;
        std::vector<int> indexes;
        std::vector<int> more;  // per cell
    };
    // At most four cells are made and the last one carries the rest: 7 visuals give 7 - 4 = 3
    // more, 5 give 1. Three visuals with template 7 get the same height and cells as with template
    // 0. A single visual gives no cells and height 0, and the card shows it as a roll instead.
    const std::vector<Case> cases = {
        {2, 0, w / 2, {0, 1}, {0, 0}},
        {2, 1, 0.88 * w, {0, 1}, {0, 0}},
        {3, 0, 0.75 * w, {0, 1, 2}, {0, 0, 0}},
        {3, 7, 0.75 * w, {0, 1, 2}, {0, 0, 0}},
        {3, 2, w, {0, 1, 2}, {0, 0, 0}},
        {4, 0, w, {0, 1, 2, 3}, {0, 0, 0, 0}},
        {7, 1, 0.88 * w, {0, 1, 2, 3}, {0, 0, 0, 3}},
        {7, 0, w, {0, 1, 2, 3}, {0, 0, 0, 3}},
        {5, 2, w, {0, 1, 2, 3}, {0, 0, 0, 1}},
        {1, 0, 0, {}, {}},
    };
    for (const auto& c : cases) {
        const PostMosaic mosaic = postMosaicLayout(c.n, c.t, w);
        EXPECT_DOUBLE_EQ(mosaic.height, c.height) << c.n << " with template " << c.t;
        std::vector<int> indexes, more;
        for (const auto& cell : mosaic.cells) {
            indexes.push_back(cell.index);
            more.push_back(cell.more);
            // The small allowance is for rounding in the cell sums; a cell may touch the edge of
            // the mosaic but not pass it.
            EXPECT_LE(cell.rect.right(), w + 0.001) << c.n << "/" << c.t;
            EXPECT_LE(cell.rect.bottom(), mosaic.height + 0.001) << c.n << "/" << c.t;
        }
        EXPECT_EQ(indexes, c.indexes) << c.n << " with template " << c.t;
        EXPECT_EQ(more, c.more) << c.n << " with template " << c.t;
    }
    // Template 1 with two: one across the top, one across the bottom row.
    const auto two = postMosaicLayout(2, 1, w);
    EXPECT_DOUBLE_EQ(two.cells[0].rect.width(), w);
    EXPECT_DOUBLE_EQ(two.cells[1].rect.width(), w);
    // Strictly greater, so there has to be a gap between the two rows and not just a shared edge.
    EXPECT_GT(two.cells[1].rect.top(), two.cells[0].rect.bottom());
    // Three, big on the left: tile 0 takes three fifths.
    const auto big = postMosaicLayout(3, 0, w);
    // Three fifths of 300 is 180. The allowance of 2 leaves room for the gap beside the tile,
    // which the exact share does not count.
    EXPECT_NEAR(big.cells[0].rect.width(), 0.6 * w, 2);
    EXPECT_DOUBLE_EQ(big.cells[0].rect.height(), 0.75 * w);
}

TEST(PostBody, TheRollTakesTheFirstSizedVisualsShapeWithinLimits)
{
    struct Case {
        const char* name;
        std::vector<Attachment> visuals;
        double aspect;
    };
    // The aspect is width over height of the first visual that has both, held between 0.8 and
    // 1.91. 4000 by 1000 would be 4 and becomes 1.91; 1000 by 4000 would be 0.25 and becomes 0.8.
    // The 800 by 0 visual is skipped, so the next one decides with 1200 / 1000 = 1.2. With no
    // usable visual the roll is square.
    const std::vector<Case> cases = {
        {"wide is held to 1.91", {sized(1, 4000, 1000)}, 1.91},
        {"tall is held to 0.8", {sized(1, 1000, 4000)}, 0.8},
        {"within the limits as it is", {sized(1, 1500, 1000)}, 1.5},
        {"no sizes: square", {sized(1, 0, 0), feedMedia(2, "image/png")}, 1.0},
        {"the first with both sizes", {sized(1, 800, 0), sized(2, 1200, 1000)}, 1.2},
        {"nothing at all", {}, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(postRollAspect(c.visuals), c.aspect) << c.name;
}

TEST(PostBody, TilesLoadTheThumbnailOnlyForLargeFilesThatHaveOne)
{
    struct Case {
        std::uint64_t size;
        bool hasThumb;
        bool thumb;
    };
    // The limit itself, 131'072 bytes, still loads the full file; one byte more takes the
    // thumbnail. A large file without a thumbnail loads in full, since there is nothing smaller to
    // ask for.
    const std::vector<Case> cases = {
        {131'072, true, false}, {131'073, true, true}, {5'000'000, false, false}, {10, true, false}};
    for (const auto& c : cases) {
        Attachment a = feedMedia(1, "image/jpeg", c.size);
        a.set_has_thumbnail(c.hasThumb);
        EXPECT_EQ(postTileUsesThumb(a), c.thumb) << c.size;
        // Built without a card, to show that the tile's load parameters follow the same rule as
        // postTileUsesThumb().
        PostTiles tiles(PostTiles::Mode::roll, {a}, 0, {}, nullptr);
        EXPECT_EQ(tiles.tileParams(0).thumb, c.thumb) << c.size;
        EXPECT_TRUE(tiles.tileParams(0).whenVisible) << "tiles load only on screen";
    }
}

TEST(PostBody, ArticlesSplitAtThePrivateMarkAndTakeOneAttachmentPerGap)
{
    // The first code point of Unicode's private use area. The pieces on both sides of it are
    // trimmed, so spaces around a mark do not reach the text.
    const QString mark(QChar(0xE000));
    EXPECT_EQ(postArticlePieces(QStringLiteral("  one piece  ")), std::vector<QString>{QStringLiteral("one piece")});
    EXPECT_EQ(postArticlePieces(QStringLiteral("a ") + mark + QStringLiteral(" b") + mark + QStringLiteral("c")),
              (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));

    // There is one gap fewer than there are pieces, and gaps holds for each the index of its
    // attachment in the post's media, or nothing.
    struct Case {
        const char* name;
        std::vector<Attachment> media;
        int pieces;
        std::vector<std::optional<int>> gaps;
    };
    // Gap i looks at attachment i alone. With an audio file second, gap 1 stays empty and the
    // picture at index 2 does not move up into it. Three pictures for two gaps leave the third
    // without a gap.
    const std::vector<Case> cases = {
        {"three pictures, two gaps", pictures(3), 3, {0, 1}},
        {"an audio leaves its gap empty",
         {feedMedia(1, "image/jpeg"), feedMedia(2, "audio/mpeg"), feedMedia(3, "image/jpeg")},
         3,
         {0, std::nullopt}},
        {"more gaps than media", pictures(1), 3, {0, std::nullopt}},
        {"one piece has no gap", pictures(2), 1, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(postArticleGaps(feedPost(1, "article", c.media), c.pieces), c.gaps) << c.name;
}

TEST(PostBody, DoubleStarsMarkBoldStretches)
{
    // The bold ranges count in the text that is left once the stars are gone, not in the source.
    // In "a **b** c **d**" the plain text is "a b c d", so b starts at 2 and d at 6. A mark
    // without a partner stays as text; a pair with nothing between is removed and gives no range.
    struct Case {
        QString text;
        QString plain;
        std::vector<std::pair<int, int>> bold;  // start, length
    };
    const std::vector<Case> cases = {
        {QStringLiteral("**Today** at 18:00"), QStringLiteral("Today at 18:00"), {{0, 5}}},
        {QStringLiteral("a **b** c **d**"), QStringLiteral("a b c d"), {{2, 1}, {6, 1}}},
        {QStringLiteral("a lone ** stays"), QStringLiteral("a lone ** stays"), {}},
        {QStringLiteral("empty **** pair"), QStringLiteral("empty  pair"), {}},
        {QStringLiteral("plain"), QStringLiteral("plain"), {}},
    };
    for (const auto& c : cases) {
        QList<QTextLayout::FormatRange> ranges;
        EXPECT_EQ(postTextBold(c.text, ranges), c.plain) << c.text.toStdString();
        std::vector<std::pair<int, int>> bold;
        for (const auto& range : ranges)
            bold.emplace_back(range.start, range.length);
        EXPECT_EQ(bold, c.bold) << c.text.toStdString();
    }
}

TEST(PostBody, HeartGrowsThenFades)
{
    struct Case {
        double v;
        double opacity;
        double scale;
    };
    // Opacity climbs to 1 at v = 0.4 and then falls evenly to 0 at v = 1: at 0.7 it is (1 - 0.7) /
    // 0.6 = 0.5. The scale grows all the way as 0.6 + 0.8 v, so at 0.2 it is 0.76.
    const std::vector<Case> cases = {
        {0, 0, 0.6}, {0.2, 0.5, 0.76}, {0.4, 1, 0.92}, {0.7, 0.5, 1.16}, {1, 0, 1.4},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(postHeartOpacity(c.v), c.opacity, 1e-9) << c.v;
        EXPECT_NEAR(postHeartScale(c.v), c.scale, 1e-9) << c.v;
    }
}

// Keeps the order of the entries, so the comparisons below check the order of the menu as well as
// what is in it.
std::vector<PostMenuAction> actionsOf(const std::vector<PostMenuEntry>& entries)
{
    std::vector<PostMenuAction> actions;
    for (const auto& entry : entries)
        actions.push_back(entry.action);
    return actions;
}

TEST(PostMenus, EntriesFollowTheViewersRole)
{
    using A = PostMenuAction;
    const std::uint64_t me = 7;
    // shape changes a fresh post by an author named Ana before the menu is asked for. A viewer of
    // 0 is nobody signed in.
    struct Case {
        const char* name;
        std::function<void(Post&)> shape;
        std::uint64_t viewer;
        bool moderator;
        std::vector<A> actions;
    };
    // Reads me without a capture, which the language allows only because me is a const integer
    // with a constant initial value.
    auto mine = [](Post& p) {
        p.mutable_author()->set_id(me);
        p.set_owner_kind("user");
        p.set_owner_id(me);
        p.set_is_public(true);
    };
    // The author gets the editing menu; archive and hide turn into unarchive and makePublic by the
    // post's state. Move needs a post on the author's own wall that is not for reels only. Another
    // viewer gets the reader's menu, with remove added on that viewer's own wall and moderate for
    // a moderator. Without a viewer, block goes too, even though the post is shaped as user 7's
    // own.
    const std::vector<Case> cases = {
        {"own post on own wall", mine, me, false, {A::edit, A::move, A::hide, A::archive, A::remove}},
        {"a reel-only post cannot move",
         [&](Post& p) {
             mine(p);
             p.set_reels_only(true);
         },
         me, false, {A::edit, A::hide, A::archive, A::remove}},
        {"own channel post: no wall",
         [&](Post& p) {
             mine(p);
             p.set_owner_kind("channel");
         },
         me, false, {A::edit, A::hide, A::archive, A::remove}},
        {"followers only and archived",
         [&](Post& p) {
             mine(p);
             p.set_is_public(false);
             p.set_archived(true);
         },
         me, false, {A::edit, A::move, A::makePublic, A::unarchive, A::remove}},
        {"a moderator on a channel post",
         [](Post& p) {
             p.set_owner_kind("channel");
             p.set_owner_id(5);
         },
         me, true, {A::notInterested, A::report, A::block, A::moderate, A::follow}},
        {"someone else's post on my wall",
         [](Post& p) {
             p.set_owner_kind("user");
             p.set_owner_id(me);
         },
         me, false, {A::notInterested, A::report, A::block, A::remove, A::follow}},
        {"nobody signed in", mine, 0, false, {A::notInterested, A::report, A::follow}},
    };
    for (const auto& c : cases) {
        Post post = feedPost(1);
        post.mutable_author()->set_name("Ana");
        c.shape(post);
        const auto entries = postMenuFor(post, c.viewer, c.moderator, appStrings());
        EXPECT_EQ(actionsOf(entries), c.actions) << c.name;
    }
    Post other = feedPost(1);
    other.mutable_author()->set_name("Ana");
    const auto viewer = postMenuFor(other, me, false, appStrings());
    EXPECT_EQ(viewer.back().title, QStringLiteral("Follow Ana"));
    // feedPost(1) has author 101, so asking as 101 gives the author's menu, whose last entry is
    // the delete. For any other viewer here the last entry is follow.
    const auto author = postMenuFor(feedPost(1), 101, false, appStrings());
    EXPECT_TRUE(author.back().danger);
    EXPECT_EQ(author.back().subtitle, QStringLiteral("Gone for good, for everyone."));
}

TEST(PostNotices, SeenAndNotInterestedNeverThrowWithoutAConnection)
{
    FakeClock clock;
    // Never opened, so both notices below have no connection to go out on. They must take that
    // quietly, and the dismissal must hold without an answer from the server.
    ApiService offline;
    FeedController feed(offline);
    feed.setPosts({feedPost(1)});
    EXPECT_NO_THROW(feed.markSeen(1));
    EXPECT_NO_THROW(feed.notInterested(*feed.postById(1)));
    EXPECT_TRUE(feed.isDismissed(1)) << "the local mark stays";
}

// Shared ground for the tests that drive one card: the messenger sits on the window, so toasts can
// be read back, and time moves only when a test advances the clock. Timed steps can therefore be
// checked to the millisecond.
class PostCardTest : public ApiFixture {
protected:
    void SetUp() override
    {
        ApiFixture::SetUp();
        AppLocalizations::setScope([]() -> const AppLocalizations& { return appStrings(); });
        open();
        window.resize(420, 900);
        installAppMessenger(&window);
    }

    // The post goes into the list first, because the card is given only its id and finds the rest
    // there. The card gets the height it asks for at 420 wide, so clicks land on a full layout.
    // The window owns it. Pass a list of its own when the posts already in feed must stay as they
    // are.
    PostCard* show(Post post, PostListController& list)
    {
        list.setPosts({post});
        auto* card = new PostCard(list, post.id(), {}, &window);
        card->setGeometry(0, 0, 420, card->heightForWidth(420));
        window.show();
        return card;
    }
    PostCard* show(Post post) { return show(std::move(post), feed); }

    // Echoes the like that was asked for. The count is simply 1 or 0, whatever the post had
    // before, so tests that use this should look at the liked state and not at the total.
    void answerLikes()
    {
        server.on(Envelope::kLikePostRequest, [](const Envelope& request) {
            Envelope reply;
            auto* like = reply.mutable_like_post_response();
            like->set_post_id(request.like_post_request().post_id());
            like->set_liked_by_me(request.like_post_request().like());
            like->set_likes_count(request.like_post_request().like() ? 1 : 0);
            return std::optional<Envelope>(reply);
        });
    }

    // Galleries opened by taps close before the next step.
    void closeGalleries()
    {
        // The gallery is found by its class name, which needs its namespace spelled out, so its
        // header is not included here. Both levels are searched because it may sit under any top
        // level window.
        for (QWidget* top : QApplication::topLevelWidgets())
            for (auto* child : top->findChildren<QWidget*>())
                if (child->inherits("kestu::MediaGallery"))
                    child->close();
        FakeClock::settle();
    }

    // Empty both when there is no messenger and when nothing is showing, so a test can wait for
    // the text to fill.
    QString toastText() const { return appMessenger() ? appMessenger()->currentText() : QString(); }
    // Null when no sheet is open, which is how the tests tell that one has closed.
    PostSheet* sheet() { return qobject_cast<PostSheet*>(openPostSheetOf(&window)); }

    // Declared before the window on purpose: members go in reverse order, so the window and its
    // cards are destroyed while the feed they use still lives.
    FeedController feed{api};
    QWidget window;
};

TEST_F(PostCardTest, ADoubleClickLikesWithHeartAndGlowOnlyWhenNotLikedYet)
{
    answerLikes();
    PostCard* card = show(feedPost(1, "text", {feedMedia(11, "image/jpeg")}));
    // Called directly, so no click timing is involved. The glow is up at once, before the server
    // has answered.
    card->doubleTapLike();
    EXPECT_EQ(card->glow(), PostCard::likePink);
    clock.advance(PostCard::glowMs - 1);
    EXPECT_EQ(card->glow(), PostCard::likePink);
    clock.advance(1);
    EXPECT_FALSE(card->glow()) << "the glow lasts 230 ms";
    // At this point 230 of the heart's 430 ms have passed, a little over half, which is where the
    // bound comes from.
    EXPECT_GT(card->flash(), 0.5) << "the heart is still fading";
    // The clock already stands at glowMs, so only the difference is left: 430 - 230 = 200 ms.
    clock.advance(PostCard::flashMs - PostCard::glowMs);
    EXPECT_EQ(card->flash(), 0.0) << "the heart has gone after 430 ms";
    ASSERT_TRUE(waitUntil([&] { return server.received(Envelope::kLikePostRequest).size() == 1u; }));
    EXPECT_TRUE(server.received(Envelope::kLikePostRequest)[0].like_post_request().like());
    // The next double click must find the post liked, so wait for the shared like state and not
    // only for the request to arrive.
    ASSERT_TRUE(waitUntil([&] { return postSync().likeOf(1) && postSync().likeOf(1)->liked; }));

    // Liked already: the double click takes the like back, quietly.
    card->doubleTapLike();
    EXPECT_EQ(card->flash(), 0.0);
    EXPECT_FALSE(card->glow());
    ASSERT_TRUE(waitUntil([&] { return server.received(Envelope::kLikePostRequest).size() == 2u; }));
    EXPECT_FALSE(server.received(Envelope::kLikePostRequest)[1].like_post_request().like());
}

TEST_F(PostCardTest, TheLikeButtonGlowsOnlyWhenItLikes)
{
    answerLikes();
    // Starts from liked, so the first tap is an unlike and the second a like; the same button is
    // seen in both directions.
    Post liked = feedPost(1);
    liked.set_liked_by_me(true);
    liked.set_likes_count(4);
    PostCard* card = show(liked);
    card->tapLike();
    EXPECT_FALSE(card->glow()) << "unliking does not glow";
    // Without this wait the second tap could come while the first is still on its way, and it
    // would not be clear which way it goes.
    ASSERT_TRUE(waitUntil([&] { return postSync().likeOf(1) && !postSync().likeOf(1)->liked; }));
    card->tapLike();
    EXPECT_EQ(card->glow(), PostCard::likePink);
}

TEST_F(PostCardTest, ASecondGlowReplacesTheFirstAndRestartsItsTime)
{
    PostCard* card = show(feedPost(1));
    card->glowWith(PostCard::likePink);
    // 200 + 200 ms is past the end of the first glow. A timer left over from it would fire 30 ms
    // after the second call and clear the slate glow too early.
    clock.advance(200);
    card->glowWith(PostCard::slate);
    EXPECT_EQ(card->glow(), PostCard::slate);
    clock.advance(200);
    EXPECT_EQ(card->glow(), PostCard::slate) << "230 ms from the second call";
    clock.advance(30);
    EXPECT_FALSE(card->glow());
}

TEST_F(PostCardTest, NotInterestedGlowsAtOnceThenTurnsIntoThePlaqueUntilUndo)
{
    // An empty envelope is answer enough here; the card goes by its own delay and not by anything
    // in the reply.
    server.on(Envelope::kNotInterestedRequest,
              [](const Envelope&) { return std::optional<Envelope>(Envelope{}); });
    PostCard* card = show(feedPost(1));
    card->runMenu(PostMenuAction::notInterested);
    EXPECT_EQ(card->glow(), PostCard::slate);
    // The plaque is held back until the whole delay has passed, so one millisecond before the end
    // the post is still shown.
    clock.advance(PostCard::rejectDelayMs - 1);
    EXPECT_FALSE(card->plaqueShown());
    clock.advance(1);
    EXPECT_TRUE(card->plaqueShown());
    EXPECT_EQ(card->heightForWidth(420), 64 + 12);
    // Undo is pressed only after the notice has reached the server, so it is tried on a dismissal
    // that was really sent.
    ASSERT_TRUE(waitUntil([&] { return !server.received(Envelope::kNotInterestedRequest).empty(); }));
    card->pressUndo();
    EXPECT_FALSE(card->plaqueShown());
    EXPECT_FALSE(feed.isDismissed(1));
}

TEST_F(PostCardTest, AFailedFollowBringsThePillBackAndSaysWhy)
{
    server.refuse(Envelope::kFollowRequest, "rate_limited");
    PostCard* card = show(feedPost(1));
    // Without this the next check would pass just as well on a card that never had a pill.
    ASSERT_TRUE(card->followShown());
    card->tapFollow();
    EXPECT_FALSE(card->followShown()) << "the pill goes at once";
    ASSERT_TRUE(waitUntil([&] { return card->followShown(); }));
    EXPECT_FALSE(toastText().isEmpty());

    // The other side of the rule: a post whose author is followed already has no pill from the
    // start.
    Post followed = feedPost(2);
    followed.set_viewer_follows(true);
    EXPECT_FALSE(show(followed)->followShown());
}

// Signed in: the own posts offer no Follow, whatever their follow flag says.
class PostCardSignedInTest : public SessionFixture {};

TEST_F(PostCardSignedInTest, OwnPostsOfferNoFollow)
{
    signIn({{anna, QStringLiteral("token-anna")}});
    FeedController feed{session().api()};
    QWidget window;
    // Header and pill are both switched on for the two cards, so a missing pill can come only from
    // whose post it is.
    PostCardOptions options;
    options.showHeader = true;
    options.showFollow = true;
    Post own = feedPost(1);  // author 101: anna
    Post other = feedPost(2);
    feed.setPosts({own, other});
    // The cards stand on the stack with the window as parent. Declared after it, they are
    // destroyed first and take themselves off its list of children; the other way round the window
    // would try to delete them itself.
    PostCard ownCard(feed, own.id(), options, &window);
    PostCard otherCard(feed, other.id(), options, &window);
    EXPECT_FALSE(ownCard.followShown());
    EXPECT_TRUE(otherCard.followShown());
}

// Block from a post's menu: nothing goes on cancel; a confirmed block goes to
// the server and the author is hidden app-wide; a refused one is not kept.
TEST_F(PostCardSignedInTest, BlockFromTheMenuAsksThenBlocksTheAuthor)
{
    signIn({{anna, QStringLiteral("token-anna")}});
    FeedController feed{session().api()};
    QWidget window;
    window.resize(420, 900);
    installAppMessenger(&window);
    Post other = feedPost(2);
    // The author has to be boris from the fixture, as the checks ask isBlocked() by his id.
    other.mutable_author()->set_id(boris.id());
    other.mutable_author()->set_name("Boris");
    feed.setPosts({other});
    auto* card = new PostCard(feed, other.id(), {}, &window);
    card->setGeometry(0, 0, 420, card->heightForWidth(420));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Waits for the dialog, clicks the button with that object name and waits until the dialog is
    // gone, so the next block cannot pick up the old one. An ASSERT in here leaves the lambda
    // only; the test itself goes on.
    auto answerBlock = [&](const char* button) {
        QWidget* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dialog = openBlockDialogOf(&window)) != nullptr; }));
        QWidget* tapped = dialog->findChild<QWidget*>(QString::fromLatin1(button));
        ASSERT_NE(tapped, nullptr);
        QTest::mouseClick(tapped, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return openBlockDialogOf(&window) == nullptr; }));
    };

    server.on(Envelope::kSetBlockRequest, [](const Envelope& request) {
        Envelope reply;
        reply.mutable_set_block_response()->set_blocked(request.set_block_request().blocked());
        return std::optional<Envelope>(reply);
    });
    card->runMenu(PostMenuAction::block);
    answerBlock("cancel");
    // Nothing is expected to happen, so there is no condition to wait for. The short wait gives an
    // unwanted request time to arrive.
    QTest::qWait(30);
    EXPECT_TRUE(server.received(Envelope::kSetBlockRequest).empty());
    EXPECT_FALSE(isBlocked(boris.id()));

    card->runMenu(PostMenuAction::block);
    answerBlock("block");
    ASSERT_TRUE(waitUntil([&] { return isBlocked(boris.id()); }));
    const auto sent = server.received(Envelope::kSetBlockRequest);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].set_block_request().user_id(), boris.id());
    EXPECT_TRUE(sent[0].set_block_request().blocked());
    ASSERT_TRUE(waitUntil([&] { return appMessenger()->currentText() == appStrings().bubbleBlockedHint(); }));

    // Takes away the block from the step before. With it still in place, the last check would see
    // boris blocked even if the refusal were handled well.
    clearBlocks();
    server.refuse(Envelope::kSetBlockRequest, "forbidden");
    card->runMenu(PostMenuAction::block);
    answerBlock("block");
    // The count runs over the whole test: one request from the confirmed block and one from this
    // refused attempt. The cancelled one added none.
    ASSERT_TRUE(waitUntil([&] { return server.received(Envelope::kSetBlockRequest).size() == 2; }));
    // The request has arrived, but its refusal still has to travel back; a block kept by mistake
    // should have time to show.
    QTest::qWait(30);
    EXPECT_FALSE(isBlocked(boris.id()));
    delete card;
}

TEST_F(PostCardTest, AFollowThatWorksKeepsThePillAway)
{
    server.on(Envelope::kFollowRequest, [](const Envelope& request) {
        Envelope reply;
        reply.mutable_follow_response()->set_user_id(request.follow_request().user_id());
        reply.mutable_follow_response()->set_following(true);
        return std::optional<Envelope>(reply);
    });
    PostCard* card = show(feedPost(1));
    card->tapFollow();
    ASSERT_TRUE(waitUntil([&] { return server.received(Envelope::kFollowRequest).size() == 1u; }));
    EXPECT_EQ(server.received(Envelope::kFollowRequest)[0].follow_request().user_id(), 101u);
    // The pill goes at the tap, so its absence proves something only after the answer has been
    // handled.
    FakeClock::settle();
    EXPECT_FALSE(card->followShown());
}

TEST_F(PostCardTest, MenuRequestsToastTheirOutcomeAndAFailureLeavesTheList)
{
    // toast is the text of the success. A refused case keeps that same text as what must not be
    // shown. stays tells whether the post is still in its list afterwards; only an archive that
    // worked takes it out.
    struct Case {
        const char* name;
        PostMenuAction action;
        bool refused;
        QString toast;
        bool stays;
    };
    const std::vector<Case> cases = {
        {"archive", PostMenuAction::archive, false, QStringLiteral("Moved to your archive"), false},
        {"archive refused", PostMenuAction::archive, true, QStringLiteral("Moved to your archive"), true},
        {"hide", PostMenuAction::hide, false, QStringLiteral("Post hidden"), true},
        {"make public refused", PostMenuAction::makePublic, true, QStringLiteral("Post is public"), true},
        {"follow", PostMenuAction::follow, false, QStringLiteral("Following Ana"), true},
        {"follow refused", PostMenuAction::follow, true, QStringLiteral("Following Ana"), true},
    };
    for (const auto& c : cases) {
        // The cases alternate between working and refused, so what the last one set up must not
        // answer this one.
        server.clearHandlers();
        if (c.refused) {
            // Both requests are refused, since archive, hide and makePublic go out as a post
            // update and follow as its own request.
            server.refuse(Envelope::kUpdatePostRequest, "forbidden");
            server.refuse(Envelope::kFollowRequest, "forbidden");
        } else {
            // The answer carries just the id and the public flag that was asked for; the other
            // fields of the post stay at their defaults.
            server.on(Envelope::kUpdatePostRequest, [](const Envelope& request) {
                Envelope reply;
                auto* post = reply.mutable_post_response()->mutable_post();
                post->set_id(request.update_post_request().post_id());
                post->set_is_public(request.update_post_request().is_public());
                return std::optional<Envelope>(reply);
            });
            server.on(Envelope::kFollowRequest, [](const Envelope&) {
                Envelope reply;
                reply.mutable_follow_response()->set_following(true);
                return std::optional<Envelope>(reply);
            });
        }
        // Toasts can queue, so hiding one may bring up the next. All must go, because the wait
        // below takes any text as this case's answer.
        while (appMessenger()->isShowing())
            appMessenger()->hideCurrentSnackBar();
        Post post = feedPost(1);
        post.set_is_public(true);
        post.mutable_author()->set_name("Ana");
        // A list for each case, so the post archived in one is not missing from the next.
        PostListController list(api);
        PostCard* card = show(post, list);
        // The action is run without opening a menu, so makePublic can be tried on a post that is
        // public already.
        card->runMenu(c.action);
        ASSERT_TRUE(waitUntil([&] { return !toastText().isEmpty(); })) << c.name;
        if (c.refused)
            EXPECT_NE(toastText(), c.toast) << c.name << ": the failure is told, not the success";
        else
            EXPECT_EQ(toastText(), c.toast) << c.name;
        EXPECT_EQ(list.postById(1) != nullptr, c.stays) << c.name;
        delete card;
    }
}

TEST_F(PostCardTest, DeleteAsksFirstAndToastsWhatHappened)
{
    server.on(Envelope::kDeletePostRequest, [](const Envelope& request) {
        Envelope reply;
        reply.mutable_post_deleted()->set_post_id(request.delete_post_request().post_id());
        return std::optional<Envelope>(reply);
    });
    Post post = feedPost(1);
    post.mutable_author()->set_id(7);
    PostCard* card = show(post);

    // Cancel deletes nothing.
    card->runMenu(PostMenuAction::remove);
    // The dialog is there as soon as the action has run; nothing has to be waited for the first
    // time.
    QWidget* dialog = window.findChild<QWidget*>(QStringLiteral("postDeleteDialog"));
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->findChild<QWidget*>(QStringLiteral("cancel")), Qt::LeftButton);
    // Gives a request sent by mistake time to go out before the checks that nothing happened.
    FakeClock::settle();
    EXPECT_TRUE(server.received(Envelope::kDeletePostRequest).empty());
    EXPECT_NE(feed.postById(1), nullptr);

    card->runMenu(PostMenuAction::remove);
    ASSERT_TRUE(waitUntil([&] {
        // The cancelled dialog may still be a child of the window. The newest one is last in the
        // list, and it has to be visible before it can take the click.
        auto dialogs = window.findChildren<QWidget*>(QStringLiteral("postDeleteDialog"));
        return !dialogs.isEmpty() && dialogs.last()->isVisible();
    }));
    auto* confirm = window.findChildren<QWidget*>(QStringLiteral("postDeleteDialog")).last()->findChild<QWidget*>(
        QStringLiteral("delete"));
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm, Qt::LeftButton);
    // The post leaves the feed once the server has agreed, so this wait also covers the answer.
    ASSERT_TRUE(waitUntil([&] { return feed.postById(1) == nullptr; }));
    EXPECT_EQ(toastText(), QStringLiteral("Post deleted"));
}

TEST_F(PostCardTest, AFailedDeleteKeepsThePostAndSaysWhy)
{
    // The post must survive a confirmed delete that the server turns down; the refusal text is not
    // fixed here, only that it is not the success.
    server.refuse(Envelope::kDeletePostRequest, "forbidden");
    PostCard* card = show(feedPost(1));
    card->runMenu(PostMenuAction::remove);
    auto* confirm = window.findChild<QWidget*>(QStringLiteral("postDeleteDialog"))->findChild<QWidget*>(
        QStringLiteral("delete"));
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !toastText().isEmpty(); }));
    EXPECT_NE(toastText(), QStringLiteral("Post deleted"));
    EXPECT_NE(feed.postById(1), nullptr);
}

TEST_F(PostCardTest, TheMenuOpensBySheetAndAChosenRowActs)
{
    server.on(Envelope::kNotInterestedRequest,
              [](const Envelope&) { return std::optional<Envelope>(Envelope{}); });
    Post post = feedPost(1);
    post.mutable_author()->set_name("Ana");
    PostCard* card = show(post);
    // The viewer's id and the moderator flag are passed in, so no session is needed. User 7 is not
    // the author and gets the reader's menu.
    card->openMenuAs(7, false);
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->titles(), (QStringList{QStringLiteral("Not interested"), QStringLiteral("Report"),
                                              QStringLiteral("Block"), QStringLiteral("Follow Ana")}));
    // Rows count from 0 in the order of titles(), so this is "Not interested".
    sheet()->choose(0);
    FakeClock::settle();
    EXPECT_EQ(sheet(), nullptr) << "a chosen row closes the sheet first";
    EXPECT_EQ(card->glow(), PostCard::slate);
    // The delay starts when the action runs, which is after the sheet has closed, so the full time
    // is advanced from here.
    clock.advance(PostCard::rejectDelayMs);
    EXPECT_TRUE(card->plaqueShown());
}

TEST_F(PostCardTest, LikersOpenOnlyWhenThereAreLikes)
{
    // One user has a name and the other only a username, to show both forms of a row: the name as
    // it is, or the username with an @ before it.
    server.on(Envelope::kPostLikersRequest, [](const Envelope&) {
        Envelope reply;
        auto* users = reply.mutable_post_likers_response();
        auto* ana = users->add_users();
        ana->set_id(1);
        ana->set_name("Ana");
        auto* fox = users->add_users();
        fox->set_id(2);
        fox->set_username("quietfox");
        return std::optional<Envelope>(reply);
    });
    PostCard* none = show(feedPost(1));
    none->pressLike();
    // A sheet or request that should not come cannot be waited for, so pending work is run out
    // first.
    FakeClock::settle();
    EXPECT_TRUE(server.received(Envelope::kPostLikersRequest).empty()) << "no likes, no sheet";

    Post liked = feedPost(2);
    liked.set_likes_count(2);
    PostCard* card = show(liked);
    card->pressLike();
    ASSERT_TRUE(waitUntil([&] { return sheet() != nullptr; }));
    // The menu is a PostSheet too; the object name tells the likers sheet from it.
    EXPECT_EQ(sheet()->objectName(), QStringLiteral("postLikers"));
    EXPECT_EQ(sheet()->titles(), (QStringList{QStringLiteral("Ana"), QStringLiteral("@quietfox")}));
    QTest::keyClick(sheet(), Qt::Key_Escape);
    FakeClock::settle();
    EXPECT_EQ(sheet(), nullptr);
}

TEST_F(PostCardTest, AFailingLikersRequestShowsNothing)
{
    server.refuse(Envelope::kPostLikersRequest, "busy");
    Post liked = feedPost(1);
    liked.set_likes_count(3);
    show(liked)->pressLike();
    // Wait until the request is in, and only then settle. Checking earlier would find no sheet
    // simply because no answer had come.
    ASSERT_TRUE(waitUntil([&] { return !server.received(Envelope::kPostLikersRequest).empty(); }));
    FakeClock::settle();
    EXPECT_EQ(sheet(), nullptr);
    // Unlike a failed follow or delete, this failure stays silent.
    EXPECT_TRUE(toastText().isEmpty());
}

TEST_F(PostCardTest, BodiesAreBuiltByKind)
{
    // mode is empty for a card that builds no PostTiles at all. tiles counts the picture widgets
    // inside, which is less than the post's media when a mosaic folds the rest into its last cell.
    struct Case {
        const char* name;
        Post post;
        std::optional<PostTiles::Mode> mode;
        int tiles;
    };
    Post mosaicOne = feedPost(3, "roll", pictures(1));
    mosaicOne.set_layout("mosaic");
    Post mosaicSeven = feedPost(4, "roll", pictures(7));
    mosaicSeven.set_layout("mosaic");
    // The kind alone does not settle the body; the number of pictures counts as well. A text post
    // has a roll for one picture and a pager for three, slides stand as a landscape when there is
    // only one, and a mosaic needs at least two.
    const std::vector<Case> cases = {
        {"text only", feedPost(1), std::nullopt, 0},
        {"one picture", feedPost(2, "text", pictures(1)), PostTiles::Mode::roll, 1},
        {"several pictures page", feedPost(5, "text", pictures(3)), PostTiles::Mode::pager, 3},
        {"a mosaic of one is a roll", mosaicOne, PostTiles::Mode::roll, 1},
        {"a mosaic shows four tiles", mosaicSeven, PostTiles::Mode::mosaic, 4},
        {"slides make a film strip", feedPost(6, "slides", pictures(4)), PostTiles::Mode::film, 4},
        {"one slide stands as a landscape", feedPost(7, "slides", pictures(1)), PostTiles::Mode::landscape, 1},
        {"a vertical post shows its video inline", feedPost(8, "vertical", {feedMedia(1, "image/jpeg"), feedMedia(2, "video/mp4")}),
         std::nullopt, 0},
    };
    for (const auto& c : cases) {
        PostListController list(api);
        PostCard* card = show(c.post, list);
        auto* tiles = card->findChild<PostTiles*>();
        ASSERT_EQ(tiles != nullptr, c.mode.has_value()) << c.name;
        if (tiles) {
            EXPECT_EQ(tiles->mode(), *c.mode) << c.name;
            EXPECT_EQ(int(tiles->findChildren<CachedImageWidget*>().size()), c.tiles) << c.name;
        }
        if (c.post.kind() == "vertical") {
            auto* video = card->findChild<ReelVideo*>();
            // The vertical post has a picture first and the video second, so id 2 shows that the
            // video is looked for and not just the first attachment taken.
            ASSERT_NE(video, nullptr) << c.name;
            EXPECT_EQ(video->attachment().id(), 2u) << c.name;
        }
        delete card;
    }
}

TEST_F(PostCardTest, AMosaicsThirdTileOpensTheGalleryAtTwoAndADoubleClickOpensNothing)
{
    // The pictures are in the cache already, so none fails to load.
    TempAppFolder folder;
    // Reset once the temporary folder is in place and before mediaCache() is asked for a path, so
    // the pictures are not looked up in a cache from an earlier test.
    setMediaCache(nullptr);
    std::vector<Attachment> cached;
    for (int i = 0; i < 5; ++i) {
        QImage image(16, 12, QImage::Format_RGB32);
        image.fill(QColor(40 * i, 90, 160));
        QByteArray bytes;
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        image.save(&out, "PNG");
        // The size has to be the real byte count: the cache path is worked out from id, size and
        // category, so another size could lead the card to a different file.
        Attachment a = feedMedia(std::uint64_t(50 + i), "image/png", std::uint64_t(bytes.size()));
        const QString path = mediaCache().pathOf(a.id(), a.size(), storageCategoryOf(a));
        // Opening a file for writing does not create the folders above it.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        cached.push_back(a);
    }
    Post post = feedPost(1, "roll", cached);
    post.set_layout("mosaic");
    PostCard* card = show(post);
    auto* tiles = card->findChild<PostTiles*>();
    ASSERT_NE(tiles, nullptr);
    // Five pictures in four cells leave one more on the last cell, index 3.
    EXPECT_EQ(tiles->moreOn(3), 1);
    EXPECT_EQ(tiles->galleryIndexOf(2), 2);

    const QPoint third = tiles->tileRect(2).center();
    QTest::mouseClick(tiles, Qt::LeftButton, {}, third);
    EXPECT_FALSE(tiles->openedAt()) << "waits for a second click";
    // A single click opens only once no second click can follow, so the window for a double click
    // has to run out first.
    clock.advance(QuickDoubleTap::kWindowMs);
    EXPECT_EQ(tiles->openedAt(), 2);
    closeGalleries();

    // A double click likes the post instead.
    PostListController list(api);
    // The same five cached pictures under another post id, on a list of its own, so the first
    // card's click and open state play no part.
    Post other = post;
    other.set_id(2);
    auto* second = show(other, list)->findChild<PostTiles*>();
    QTest::mouseDClick(second, Qt::LeftButton, {}, second->tileRect(2).center());
    // Twice the window, so a single click still waiting from either half of the double click would
    // have opened by now.
    clock.advance(2 * QuickDoubleTap::kWindowMs);
    EXPECT_FALSE(second->openedAt());
    // Lets go of the cache while the temporary folder still exists; the folder is removed at the
    // end of the scope.
    setMediaCache(nullptr);
}

// In a right-to-left language the mosaic's first picture stands on the
// right, also when the direction changes under an open card.
TEST_F(PostCardTest, AMosaicLeadsFromTheRightInARightToLeftWindow)
{
    Post post = feedPost(1, "roll", pictures(3));
    post.set_layout("mosaic");
    PostCard* card = show(post);
    auto* tiles = card->findChild<PostTiles*>();
    ASSERT_NE(tiles, nullptr);
    ASSERT_EQ(tiles->mode(), PostTiles::Mode::mosaic);
    // Taken before the switch, as the measure for both later checks. No fixed positions are
    // needed, only that one layout mirrors the other.
    const QRect leftToRight[] = {tiles->tileRect(0), tiles->tileRect(1), tiles->tileRect(2)};
    ASSERT_LT(leftToRight[0].center().x(), leftToRight[1].center().x());

    window.setLayoutDirection(Qt::RightToLeft);
    const int across = tiles->width();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QRect mirrored = tiles->tileRect(i);
        EXPECT_EQ(mirrored.size(), leftToRight[i].size());
        EXPECT_EQ(mirrored.top(), leftToRight[i].top());
        // Columns run from 0 to across - 1, so a centre at x goes to across - 1 - x. Centres are
        // whole numbers and may round to either side, hence 1.5.
        EXPECT_NEAR(mirrored.center().x(), across - 1 - leftToRight[i].center().x(), 1.5);
    }
    EXPECT_GT(tiles->tileRect(0).center().x(), tiles->tileRect(1).center().x());

    window.setLayoutDirection(Qt::LeftToRight);
    // Exact this time: switching back must not leave any drift from mirroring twice.
    EXPECT_EQ(tiles->tileRect(0), leftToRight[0]);
}

// Right to left a roll runs on to the left: the next picture waits left of
// the shown one and the left key turns to it; back left to right it waits
// on the right again.
TEST_F(PostCardTest, RightToLeftARollRunsOnToTheLeftAndFollowsADirectionSwitch)
{
    Post post = feedPost(1, "roll", pictures(3));
    post.set_layout("roll");
    // Set before the card is built, so this covers a roll that starts right to left; the switch
    // under an open card comes further down.
    window.setLayoutDirection(Qt::RightToLeft);
    PostCard* card = show(post);
    auto* tiles = card->findChild<PostTiles*>();
    ASSERT_NE(tiles, nullptr);
    ASSERT_EQ(tiles->mode(), PostTiles::Mode::roll);
    EXPECT_LT(tiles->tileRect(1).center().x(), tiles->tileRect(0).center().x());
    // Right to left, the right key means back, and at page 0 there is nothing to go back to.
    QTest::keyClick(tiles, Qt::Key_Right);
    EXPECT_EQ(tiles->page(), 0);
    QTest::keyClick(tiles, Qt::Key_Left);
    EXPECT_EQ(tiles->page(), 1);
    EXPECT_LT(tiles->tileRect(2).center().x(), tiles->tileRect(1).center().x());

    window.setLayoutDirection(Qt::LeftToRight);
    EXPECT_GT(tiles->tileRect(2).center().x(), tiles->tileRect(1).center().x());
    // The page stayed at 1 through the switch, and the right key now means forward, so it lands on
    // 2.
    QTest::keyClick(tiles, Qt::Key_Right);
    EXPECT_EQ(tiles->page(), 2);
}

TEST_F(PostCardTest, TheFilterNoticeShowsOnlyOnPublicPosts)
{
    Post shown = feedPost(1);
    shown.set_is_public(true);
    shown.set_feed_filtered(true);
    EXPECT_NE(show(shown)->findChild<QWidget*>(QStringLiteral("feedFilteredNotice")), nullptr);
    Post hidden = feedPost(2);
    hidden.set_is_public(false);
    hidden.set_feed_filtered(true);
    // Both posts carry the filtered flag. The second is shown from its own list, and only its
    // public flag makes the difference.
    PostListController list(api);
    EXPECT_EQ(show(hidden, list)->findChild<QWidget*>(QStringLiteral("feedFilteredNotice")), nullptr);
}

}  // namespace
}  // namespace kestu::tests

namespace kestu::tests {
namespace {

TEST_F(PostCardTest, RollsPagersAndFilmStripsTurnWithTheArrowKeys)
{
    struct Case {
        const char* kind;
        const char* layout;
        bool keys;
    };
    // The first three bodies are a roll, a pager and a film strip. A mosaic shows its cells at
    // once and has nothing to turn.
    for (const Case c : {Case{"roll", "", true}, Case{"text", "", true}, Case{"slides", "", true},
                         Case{"roll", "mosaic", false}}) {
        SCOPED_TRACE(std::string(c.kind) + "/" + c.layout);
        PostListController list(api);
        Post post = feedPost(1, c.kind, pictures(4));
        post.set_layout(c.layout);
        PostCard* card = show(post, list);
        auto* tiles = card->findChild<PostTiles*>();
        ASSERT_NE(tiles, nullptr);
        EXPECT_EQ(tiles->takesKeys(), c.keys);
        // The keys and the focus go together: a body that takes keys must be reachable by Tab and
        // by click, and one that does not should not stop the Tab order.
        EXPECT_EQ(tiles->focusPolicy() == Qt::StrongFocus, c.keys);
        delete card;
    }

    PostListController list(api);
    PostCard* card = show(feedPost(1, "roll", pictures(3)), list);
    auto* tiles = card->findChild<PostTiles*>();
    ASSERT_EQ(tiles->mode(), PostTiles::Mode::roll);
    tiles->setFocus();
    QTest::keyClick(tiles, Qt::Key_Right);
    QTest::keyClick(tiles, Qt::Key_Right);
    EXPECT_EQ(tiles->page(), 2);
    // At the last page the key is left to what holds the card.
    QKeyEvent past(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    // Sent by hand because QTest::keyClick() makes its own event and does not show whether it was
    // taken. A new event counts as accepted, so the tiles have to ignore it actively.
    QCoreApplication::sendEvent(tiles, &past);
    EXPECT_FALSE(past.isAccepted());
    EXPECT_EQ(tiles->page(), 2);
    QTest::keyClick(tiles, Qt::Key_Left);
    EXPECT_EQ(tiles->page(), 1);
    QTest::keyClick(tiles, Qt::Key_Return);
    // Checked without moving the clock: the key opens at once and does not wait for a second press
    // as a click does.
    EXPECT_EQ(tiles->openedAt(), 1) << "Enter opens the picture in view";
    closeGalleries();

    PostListController strip(api);
    auto* film = show(feedPost(2, "slides", pictures(5)), strip)->findChild<PostTiles*>();
    ASSERT_EQ(film->mode(), PostTiles::Mode::film);
    film->setFocus();
    QTest::keyClick(film, Qt::Key_Right);
    // One key press moves the strip by exactly one picture and its gap, so the next picture stands
    // where the first one stood.
    EXPECT_DOUBLE_EQ(film->filmOffset(), PostTiles::filmWidth + PostTiles::filmGap);
    QTest::keyClick(film, Qt::Key_Left);
    EXPECT_DOUBLE_EQ(film->filmOffset(), 0.0);
}

TEST_F(PostCardTest, AnOpenedCardTellsTheServerTheSizeOfItsLeadPictureOnce)
{
    TempAppFolder folder;
    setMediaCache(nullptr);
    // The size goes out over HTTP and not over the envelope connection, so a media client and a
    // token are needed as well as the cache.
    setMedia(std::make_unique<MediaClient>());
    setMediaTokenSource([] { return QStringLiteral("tok"); });
    server.onHttp("POST", "/media/9301/dims", [](const HttpRequest&) { return HttpResponse{200, {}, {}}; });
    server.onHttp("POST", "/media/9302/dims", [](const HttpRequest&) { return HttpResponse{200, {}, {}}; });
    // The sides differ, so a swapped width and height would show in the query, which is expected
    // to read w=64 and h=48.
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    // Puts the picture where the cache looks for it, under the id and the real byte count, so the
    // card can measure it without a download.
    const auto stored = [&](std::uint64_t id) {
        Attachment a = feedMedia(id, "image/png", std::uint64_t(png.size()));
        const QString path = mediaCache().pathOf(a.id(), a.size(), storageCategoryOf(a));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(png);
        return a;
    };
    // Only the first attachment is measured.
    const Post post = feedPost(1, "text", {stored(9301), stored(9302)});
    PostListController list(api);
    show(post, list);
    ASSERT_TRUE(waitUntil([&] { return !server.httpRequests("/media/9301/dims").empty(); }));
    EXPECT_TRUE(server.httpRequests("/media/9301/dims")[0].path.endsWith("?w=64&h=48"));
    // The same post in a new list and a new card. The size is remembered beyond the card that
    // measured it, so the count has to stay at 1.
    PostListController again(api);
    show(post, again);
    FakeClock::settle();
    QCoreApplication::processEvents();
    EXPECT_EQ(server.httpRequests("/media/9301/dims").size(), 1u) << "once per picture";
    EXPECT_TRUE(server.httpRequests("/media/9302/dims").empty());
    // These are shared by the whole test program, so they are cleared here, the cache last and
    // still before the folder goes.
    setMediaTokenSource(nullptr);
    setMedia(nullptr);
    setMediaCache(nullptr);
}

}  // namespace
}  // namespace kestu::tests

namespace kestu::tests {
namespace {

TEST(PostSheetLayout, RightToLeftTheAvatarsStandOnTheOtherSideAndFollowADirectionSwitch)
{
    QWidget window;
    window.setLayoutDirection(Qt::RightToLeft);
    window.resize(420, 600);
    window.show();
    std::vector<PostSheetRow> rows(2);
    rows[0].title = QStringLiteral("Amy");
    rows[0].avatar = true;
    rows[1].title = QStringLiteral("Bo");
    rows[1].avatar = true;
    PostSheet* sheet = openPostSheet(&window, QStringLiteral("likers"), QString(), std::move(rows), {});
    ASSERT_NE(sheet, nullptr);
    // Reads the places afresh at each call. The avatar class is matched by name, which spares its
    // header here.
    const auto avatars = [sheet] {
        QList<QRect> out;
        for (auto* child : sheet->findChildren<QWidget*>())
            if (child->inherits("kestu::GlossyAvatar"))
                out << child->geometry();
        return out;
    };
    const QList<QRect> rightToLeft = avatars();
    ASSERT_EQ(rightToLeft.size(), 2);
    // The places are read straight after the switch, with no events run, so the sheet has to move
    // its avatars within this call.
    window.setLayoutDirection(Qt::LeftToRight);
    const QList<QRect> leftToRight = avatars();
    ASSERT_EQ(leftToRight.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(rightToLeft[i].y(), leftToRight[i].y());
        EXPECT_LT(leftToRight[i].center().x(), sheet->width() / 2);
        // Mirrored about the sheet's middle.
        EXPECT_NEAR(rightToLeft[i].x() + rightToLeft[i].width(), sheet->width() - leftToRight[i].x(), 1);
    }
    sheet->close();
}

TEST(PostSheetLayout, TheOpenSheetFollowsItsWindowsSize)
{
    QWidget window;
    window.resize(420, 600);
    window.show();
    std::vector<PostSheetRow> rows(3);
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].title = QStringLiteral("Row %1").arg(i);
    // Only the last row gets an avatar, so the search below can find no other, and it is the row
    // nearest the moving bottom edge.
    rows[2].avatar = true;
    PostSheet* sheet = openPostSheet(&window, QStringLiteral("menu"), QStringLiteral("Post"), std::move(rows), {});
    QWidget* avatar = nullptr;
    for (auto* child : sheet->findChildren<QWidget*>())
        if (child->inherits("kestu::GlossyAvatar"))
            avatar = child;
    ASSERT_NE(avatar, nullptr);
    tests::expectFollowsWindowResizes(&window, sheet, [&](QSize size) {
        const QRect panel = sheet->panelRect();
        // The panel fills a narrow window and stops growing at maxWidth; beyond that it stays in
        // the middle.
        EXPECT_EQ(panel.width(), std::min(size.width(), PostSheet::maxWidth));
        // QRect::bottom() is the last row of pixels inside, so height - 1 means flush with the
        // window's lower edge.
        EXPECT_EQ(panel.bottom(), size.height() - 1);
        EXPECT_EQ(panel.center().x(), sheet->rect().center().x());
        // The last row's avatar stands in that row.
        EXPECT_TRUE(panel.contains(avatar->geometry())) << "the avatar stayed at " << avatar->x() << "," << avatar->y();
        // Being inside the panel is not enough, as an avatar left behind by a resize could still
        // be in it. It has to be within one row height, plus 20 for the margin, of the panel's
        // bottom.
        EXPECT_GT(avatar->geometry().bottom(), panel.bottom() - PostSheet::rowHeight - 20);
    });
    sheet->close();
}

}  // namespace
}  // namespace kestu::tests
