// The owner's post list against the fake server: its one request, the
// spinner and the empty text, the posts this client makes or moves, the
// grid's tiles and the cards that keep their state when a post comes first.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "app/core/locale.h"
#include "app/feed/feed_controller.h"
#include "app/feed/owner_posts.h"
#include "app/feed/post_card.h"
#include "app/l10n/app_localizations.h"
#include "app/media_views/cached_image.h"
#include "tests/feed/feed_fixture.h"

namespace kestu::tests {
namespace {

// The defaults name the same owner that make() falls back to, user 7, so a post built from an id
// alone belongs to the list under test. An empty section puts it on the wall.
Post ownedPost(std::uint64_t id, const std::string& section = {}, std::uint64_t owner = 7,
               const std::string& kind = "user")
{
    Post post = feedPost(id);
    post.set_owner_kind(kind);
    post.set_owner_id(owner);
    post.set_profile_section(section);
    return post;
}

// Keeps the order given. mutable_post_list() selects the reply's list even when posts is empty, so
// an empty answer is still a post list and not a blank envelope.
Envelope ownerReply(const std::vector<Post>& posts)
{
    Envelope reply;
    auto* list = reply.mutable_post_list();
    for (const auto& post : posts)
        *list->add_posts() = post;
    return reply;
}

class OwnerPostsTest : public ApiFixture {
protected:
    void SetUp() override
    {
        ApiFixture::SetUp();
        AppLocalizations::setScope([]() -> const AppLocalizations& { return appStrings(); });
        open();
        window.resize(420, 900);
    }

    // Answers each request with the same posts, whatever it asks for. The handler holds its own
    // copy, so a temporary vector may be passed. The table test calls this once per case and
    // relies on the newest handler answering.
    void serve(std::vector<Post> posts)
    {
        server.on(Envelope::kOwnerPostsRequest,
                  [posts](const Envelope&) { return std::optional<Envelope>(ownerReply(posts)); });
    }

    // Fills in what the tests share: owner id 0 becomes 7, and emptyText and onOpen are
    // overwritten whatever the caller set. ownerKind is left alone. The window owns the list, so a
    // test deletes it by hand only where the next list needs an empty window.
    OwnerPostsList* make(OwnerPostsOptions options)
    {
        options.ownerId = options.ownerId ? options.ownerId : 7;
        options.emptyText = QStringLiteral("Nothing here");
        options.onOpen = [this](const Post& post, PostListController& controller) {
            opened.push_back(post.id());
            openedWith = &controller;
        };
        auto* list = new OwnerPostsList(api, options, &window);
        list->setGeometry(0, 0, 420, 900);
        window.show();
        return list;
    }

    // True after a refused load as well as a filled one, so both can be waited for the same way.
    static bool settled(OwnerPostsList* list) { return !list->loading(); }

    // Being a member of the derived fixture, the window goes before the base fixture's members,
    // and the lists it still parents go with it.
    QWidget window;
    std::vector<std::uint64_t> opened;
    // Points at the controller of the list that was tapped, so compare it only while that list
    // lives.
    PostListController* openedWith = nullptr;
};

TEST_F(OwnerPostsTest, OneRequestFillsTheListAndTheSpinnerGivesWayToPostsOrTheEmptyText)
{
    serve({ownedPost(3, "trips"), ownedPost(2, "trips")});
    auto* list = make({.ownerKind = QStringLiteral("user"), .profileSection = QStringLiteral("trips")});
    EXPECT_TRUE(list->spinnerShown());
    EXPECT_FALSE(list->emptyShown());
    ASSERT_TRUE(waitUntil([&] { return settled(list); }));
    const auto asked = server.received(Envelope::kOwnerPostsRequest);
    ASSERT_EQ(asked.size(), 1u);
    const auto& request = asked[0].owner_posts_request();
    EXPECT_EQ(request.owner_kind(), "user");
    EXPECT_EQ(request.owner_id(), 7u);
    EXPECT_EQ(request.before_id(), 0u);
    EXPECT_EQ(request.limit(), 0u);
    EXPECT_FALSE(request.archive());
    EXPECT_EQ(request.profile_section(), "trips");
    ASSERT_EQ(list->cards().size(), 2u);
    EXPECT_EQ(list->cards()[0]->postId(), 3u);
    EXPECT_FALSE(list->spinnerShown());
    EXPECT_FALSE(list->emptyShown());
    EXPECT_GT(list->heightForWidth(420), 100);
    EXPECT_TRUE(list->tiles().empty());
    EXPECT_EQ(server.received(Envelope::kOwnerPostsRequest).size(), 1u) << "the list never pages";
}

TEST_F(OwnerPostsTest, AnEmptyOrFailedLoadShowsTheEmptyText)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "refused" : "empty");
        // Drops the handler of the first round, so that the refusal of the second is the only
        // answer set.
        server.clearHandlers();
        if (fails)
            server.refuse(Envelope::kOwnerPostsRequest, "busy");
        else
            serve({});
        auto* list = make({});
        ASSERT_TRUE(waitUntil([&] { return settled(list); }));
        EXPECT_TRUE(list->emptyShown());
        EXPECT_FALSE(list->spinnerShown());
        EXPECT_TRUE(list->cards().empty());
        delete list;
    }
}

TEST_F(OwnerPostsTest, PostsThisClientMakesOrMovesFollowTheListsRules)
{
    // Each case starts from posts 2 and 1 in listSection, publishes created and compares the ids
    // left, top first. For the moved post, id 2 is served in trips and published in photos, so
    // only 1 remains.
    struct Case {
        const char* name;
        bool archive;
        QString listSection;
        Post created;
        std::vector<std::uint64_t> after;
    };
    // Both have the owner and the section of the list they are tried on, so only the flag can keep
    // them out.
    Post reel = ownedPost(9, "trips");
    reel.set_reels_only(true);
    Post archived = ownedPost(9, "trips");
    archived.set_archived(true);
    const std::vector<Case> cases{
        {"same section comes first", false, "trips", ownedPost(9, "trips"), {9, 2, 1}},
        {"a listed post moved away goes", false, "trips", ownedPost(2, "photos"), {1}},
        {"another section's new post is not added", false, "trips", ownedPost(9, "photos"), {2, 1}},
        {"another section's post is not added to the wall", false, "", ownedPost(9, "photos"), {2, 1}},
        {"the wall takes a wall post", false, "", ownedPost(9, ""), {9, 2, 1}},
        {"reels only never", false, "trips", reel, {2, 1}},
        {"archived never", false, "trips", archived, {2, 1}},
        {"another owner's post", false, "trips", ownedPost(9, "trips", 8), {2, 1}},
        {"another owner kind", false, "trips", ownedPost(9, "trips", 7, "channel"), {2, 1}},
        {"the archive takes nothing new", true, "", ownedPost(9, ""), {2, 1}},
        {"a post listed already stays once", false, "trips", ownedPost(2, "trips"), {2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serve({ownedPost(2, c.listSection.toStdString()), ownedPost(1, c.listSection.toStdString())});
        auto* list = make({.archive = c.archive, .profileSection = c.listSection});
        ASSERT_TRUE(waitUntil([&] { return settled(list); }));
        api.postsCreated.publish(c.created);
        // The stream delivers on the next turn of the event loop.
        QCoreApplication::processEvents();
        // Cases that expect no change give no condition to wait for, so two turns are run instead
        // of a waitUntil().
        QCoreApplication::processEvents();
        EXPECT_EQ(idsOf(list->controller().posts()), c.after);
        delete list;
    }
}

TEST_F(OwnerPostsTest, APostThatComesFirstKeepsTheExpandedTextOfTheCardsBelow)
{
    // Long enough that the card starts cut short and expand() has something to add; the height
    // check below depends on it.
    Post longer = ownedPost(2);
    longer.set_text(std::string(3000, 'a'));
    serve({longer, ownedPost(1)});
    auto* list = make({});
    ASSERT_TRUE(waitUntil([&] { return settled(list); }));
    ASSERT_EQ(list->cards().size(), 2u);
    // Held across the insertion: the later pointer comparison shows that the same widget moves
    // down a place, rather than a new one being built for the same post.
    PostCard* below = list->cards()[0];
    const int before = list->heightForWidth(420);
    below->expand();
    ASSERT_TRUE(below->expanded());
    QCoreApplication::processEvents();
    EXPECT_GT(list->heightForWidth(420), before) << "the grown card moves the list's height";

    api.postsCreated.publish(ownedPost(5));
    ASSERT_TRUE(waitUntil([&] { return list->cards().size() == 3u; }));
    EXPECT_EQ(list->cards()[0]->postId(), 5u);
    EXPECT_EQ(list->cards()[1], below);
    EXPECT_TRUE(below->expanded());
    EXPECT_GE(list->cards()[1]->y(), list->cards()[0]->height());
}

TEST_F(OwnerPostsTest, TheGridShowsTheFirstOpenPictureElseTheTextAndATapOpens)
{
    // The video and the restricted jpeg are passed over, which leaves the gif, 32, third in the
    // post. The second post has a video and the restricted jpeg alone, so its tile has no picture
    // and falls back to its text.
    Post picture = ownedPost(3);
    *picture.add_media() = feedMedia(30, "video/mp4");
    Attachment held = feedMedia(31, "image/jpeg");
    held.set_restricted(true);
    *picture.add_media() = held;
    Attachment gif = feedMedia(32, "image/gif");
    gif.set_has_thumbnail(true);
    *picture.add_media() = gif;
    Post words = ownedPost(2);
    words.set_text("only a video and a held picture");
    *words.add_media() = feedMedia(20, "video/mp4");
    *words.add_media() = held;
    serve({picture, words});
    auto* list = make({.grid = true});
    ASSERT_TRUE(waitUntil([&] { return settled(list); }));
    ASSERT_EQ(list->tiles().size(), 2u);
    EXPECT_TRUE(list->cards().empty());
    ASSERT_NE(list->tiles()[0]->picture(), nullptr);
    EXPECT_EQ(list->tiles()[0]->picture()->image().params().id, 32u);
    EXPECT_TRUE(list->tiles()[0]->picture()->image().params().thumb);
    EXPECT_EQ(list->tiles()[1]->picture(), nullptr);
    EXPECT_EQ(list->tiles()[1]->text(), QStringLiteral("only a video and a held picture"));

    // Square tiles, three across at 420 (at most 180 each), 8 apart and from the edges.
    const QRect first = list->tiles()[0]->geometry();
    // At 420 the row has 420 - 16 - 2 * 8 = 388 for three tiles, about 129 each. QRect::right() is
    // left plus width minus one, hence the extra 1 in the gap check below.
    const QRect second = list->tiles()[1]->geometry();
    EXPECT_EQ(first.width(), first.height());
    EXPECT_LE(first.width(), OwnerPostsList::tileMax);
    EXPECT_EQ(first.topLeft(), QPoint(8, 8));
    EXPECT_NEAR(second.left() - first.right() - 1, 8, 1);

    QTest::mouseClick(list->tiles()[1], Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(opened, std::vector<std::uint64_t>{2});
    EXPECT_EQ(openedWith, &list->controller());
}

// Right to left the newest tile leads on the right, 8 from the edge, and a
// direction switch under the open list moves it back to the left.
TEST_F(OwnerPostsTest, RightToLeftTheNewestTileLeadsOnTheRightAndFollowsADirectionSwitch)
{
    Post newest = ownedPost(3);
    newest.set_text("newest");
    Post older = ownedPost(2);
    older.set_text("older");
    serve({newest, older});
    window.setLayoutDirection(Qt::RightToLeft);
    auto* list = make({.grid = true});
    ASSERT_TRUE(waitUntil([&] { return settled(list); }));
    ASSERT_EQ(list->tiles().size(), 2u);
    const QRect first = list->tiles()[0]->geometry();
    const QRect second = list->tiles()[1]->geometry();
    EXPECT_NEAR(list->width() - 1 - first.right(), 8, 1);
    EXPECT_NEAR(first.left() - second.right() - 1, 8, 1);

    // No events are run after the switch: the tiles have to be placed again within this call.
    window.setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(list->tiles()[0]->geometry().topLeft(), QPoint(8, 8));
    EXPECT_GT(list->tiles()[1]->x(), list->tiles()[0]->x());
}

TEST(OwnerPostsGrid, TilesStayAtMostOneHundredEightyAcross)
{
    // The widths sit on both sides of the first two changes. At 196 one tile of 180 just fits; at
    // 197 it would be 181, so there are two. At 384 two tiles are 180 each; at 385 they would be
    // 180.5, so there are three.
    struct Case {
        int width;
        int columns;
    };
    // inner = width - 16; n columns fit when (inner - 8 (n - 1)) / n <= 180.
    for (const Case c : {Case{100, 1}, Case{196, 1}, Case{197, 2}, Case{384, 2}, Case{385, 3}, Case{420, 3},
                         Case{1280, 7}}) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(ownerPostColumns(c.width), c.columns);
    }
}

}  // namespace
}  // namespace kestu::tests
