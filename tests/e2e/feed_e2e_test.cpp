// The feed against the local server: both tabs paged to their end over the
// demo posts, a like, "not interested" and a refresh, and the rights on
// other people's posts.
#include <gtest/gtest.h>

#include <set>

#include "app/feed/feed_controller.h"
#include "app/feed/owner_posts.h"
#include "app/feed/post_card.h"
#include "app/feed/post_sheet.h"
#include "app/feed/post_sync.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/widgets/toast.h"
#include "app/net/api_content.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "devserver/demo.h"
#include "devserver/feed.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"

namespace kestu::tests {
namespace {

// Every test starts from its own server, seeded afresh, with five accounts and one channel. The
// signed-in user is the first account, so ids[0] stands for "her" in all the tests, and whatever a
// controller shows has come through the session's api from that server.
class FeedEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        devserver::Options options = devserver::Options::inMemory();
        // The server's messages are kept because the first test searches them to learn whether the
        // demo videos were made. The callback writes into a member, so that member is declared
        // before the server and outlives it.
        options.say = [this](const QString& line) { said.append(line); };
        server = startLocalServer(options);
        ASSERT_TRUE(server);
        // The order of the names fixes the indexes: ids[0] is anna and ids[4] is eva. The display
        // name is the upper-case form, which is why the likers sheet is later searched for "ANNA".
        for (const char* name : {"anna", "ben", "clara", "dan", "eva"})
            ids.push_back(devserver::createAccount(*server, {QString::fromLatin1(name),
                                                             QStringLiteral("%1@example.com").arg(QLatin1String(name)),
                                                             QStringLiteral("secret-%1").arg(QLatin1String(name)),
                                                             QString::fromLatin1(name).toUpper(), true}));
        // The channel has to exist before the feed is seeded, since the seeding takes its id.
        channel = devserver::createChat(server->store(), QStringLiteral("channel"), QStringLiteral("Trail news"),
                                        ids[4], ids);
        devserver::seedFeed(*server, ids, channel, devserver::nowSeconds());
        await(session().login(QStringLiteral("anna"), QStringLiteral("secret-anna")));
        // A fatal failure here keeps the test body from running, so no test works with a
        // signed-out session. TearDown still runs.
        ASSERT_NE(session().user(), nullptr);
    }

    void TearDown() override
    {
        // These three are shared by the whole process. Left as they are, the next test would start
        // with a session and an address that belong to a server already gone. The server itself is
        // a member and is destroyed after this.
        resetPostSync();
        setSession(nullptr);
        ServerConfig::reset();
    }

    // Pages the controller to its end; the number of pages it took.
    int readToTheEnd(FeedController& feed)
    {
        int pages = 0;
        while (!feed.exhausted() && pages < 50) {
            // The size before the load tells a page that brought posts from one that brought none.
            // If the list grew to 20, then 40, then stayed at 40, three loads would count as 2
            // pages.
            const std::size_t before = feed.postsView().size();
            await(feed.loadMore());
            EXPECT_FALSE(feed.errorText()) << feed.errorText().value_or(QString()).toStdString();
            if (feed.postsView().size() > before)
                ++pages;
            // The expectation above records an error but does not stop the loop. Without this
            // break a failing load would be repeated, as the feed need not count as exhausted
            // after an error.
            if (feed.errorText())
                break;
        }
        return pages;
    }

    // The newest listed post that someone else wrote.
    Post firstOfOthers(const FeedController& feed) const
    {
        // The post is returned as a copy, so callers can go on using it after the feed's list has
        // changed.
        for (const auto& post : feed.postsView())
            if (post.author().id() != ids[0])
                return post;
        // This marks the test as failed without ending it; the caller then goes on with an empty
        // post whose id is 0.
        ADD_FAILURE() << "only own posts in the feed";
        return {};
    }

    // Members are destroyed in reverse order, so the folder is declared first to be still there
    // while the server shuts down.
    TempAppFolder folder;
    QStringList said;
    std::unique_ptr<devserver::Server> server;
    std::vector<std::uint64_t> ids;
    std::uint64_t channel = 0;
};

TEST_F(FeedEndToEnd, BothTabsPageToTheirEndWithEveryPostOnce)
{
    FeedController feed(session().api());
    EXPECT_GE(readToTheEnd(feed), 3);
    std::set<std::uint64_t> seen;
    std::set<std::string> texts;
    for (const auto& post : feed.postsView()) {
        // insert() gives false in second when the id is already in the set, which is how a post
        // repeated across two pages is found.
        EXPECT_TRUE(seen.insert(post.id()).second) << "listed twice: " << post.id();
        EXPECT_NE(post.kind(), "vertical");
        texts.insert(post.text());
    }
    EXPECT_TRUE(texts.contains("Only for those who follow me"));
    EXPECT_FALSE(texts.contains("Kept out of the public feed"));
    EXPECT_TRUE(texts.contains("Worth reading"));
    EXPECT_TRUE(texts.contains("My first post on the trail")) << "her own post is in her feed too";
    const std::size_t posts = feed.postsView().size();
    // The exact number complements the check for repeats: that one finds a post listed twice, this
    // one finds a post lost between two pages.
    EXPECT_EQ(posts, 40u) << "every demo post on a wall or in a channel but the filtered one";

    // Skipping leaves the test at this point, but the checks of the first tab have already run and
    // their failures still count.
    if (said.join(u'\n').contains(QLatin1String("upright clip")))
        GTEST_SKIP() << "no ffmpeg: the videos tab has nothing to show";
    await(feed.setTab(FeedTab::videos));
    readToTheEnd(feed);
    ASSERT_EQ(feed.postsView().size(), 3u);
    for (const auto& post : feed.postsView()) {
        EXPECT_EQ(post.kind(), "vertical");
        // This has to be fatal, because the next line reads media(0), which must not be touched
        // when the list is empty.
        ASSERT_EQ(post.media_size(), 1);
        EXPECT_EQ(post.media(0).mime_type(), "video/mp4");
    }
}

TEST_F(FeedEndToEnd, ALikeNotInterestedAndRefreshReachTheServer)
{
    FeedController feed(session().api());
    await(feed.loadMore());
    ASSERT_FALSE(feed.isEmpty());
    // A copy from before the like. It keeps the old count, so a post that had 4 likes is expected
    // to show 5 afterwards.
    const Post first = feed.postsView().front();
    await(feed.toggleLike(first));
    EXPECT_TRUE(feed.postById(first.id())->liked_by_me());
    EXPECT_EQ(feed.postById(first.id())->likes_count(), first.likes_count() + 1);
    const auto likers = await(feed.likers(first.id()));
    ASSERT_FALSE(likers.empty());
    EXPECT_EQ(likers.front().id(), ids[0]);

    feed.notInterested(first);
    EXPECT_TRUE(feed.isDismissed(first.id()));
    // The mark is not awaited: wait until the server has it.
    ASSERT_TRUE(waitUntil([&] {
        // The query goes straight to the server's store, past the controller. No row gives an
        // invalid value, so the wait goes on until the mark is written.
        return server->store()
            .value(QStringLiteral("SELECT 1 FROM post_not_interested WHERE post_id = ? AND user_id = ?"),
                   {qint64(first.id()), qint64(ids[0])})
            .isValid();
    }));
    // Refreshing before the mark is stored could bring the post back, and the check below would
    // then fail by chance.
    await(feed.refresh());
    ASSERT_FALSE(feed.isEmpty());
    EXPECT_FALSE(feed.postById(first.id())) << "a post marked not interested does not come back";
    // The refresh also clears the local mark. The post is therefore absent because the server left
    // it out, not because the controller still hides it.
    EXPECT_FALSE(feed.isDismissed(first.id()));
}

TEST_F(FeedEndToEnd, OthersPostsCannotBeChangedAndOwnOnesCan)
{
    FeedController feed(session().api());
    await(feed.loadMore());
    const Post theirs = firstOfOthers(feed);
    // await() rethrows what the awaited call threw, so the server's refusal arrives here as an
    // ApiException.
    EXPECT_THROW(await(feed.deletePost(theirs)), ApiException);
    EXPECT_THROW(await(feed.setPostArchived(theirs, true)), ApiException);
    EXPECT_TRUE(feed.postById(theirs.id()));

    const auto own = await(api::ownerPosts(session().api(), ids[0], QStringLiteral("user")));
    ASSERT_EQ(own.size(), 1u);
    // A second controller holds just her own posts, handed over with setPosts() instead of being
    // paged from the feed.
    PostListController mine(session().api());
    mine.setPosts(own);
    await(mine.setPostPublic(own.front(), false));
    EXPECT_FALSE(mine.postsView().front().is_public());
    // Hiding kept the post in this list with its flag turned off, while archiving takes it out, so
    // the list of one becomes empty.
    await(mine.setPostArchived(own.front(), true));
    EXPECT_TRUE(mine.isEmpty());
    // The last argument chooses the archive. The two requests together show that the post moved
    // there: one post with it, none without.
    EXPECT_EQ(await(api::ownerPosts(session().api(), ids[0], QStringLiteral("user"), true)).size(), 1u);
    EXPECT_TRUE(await(api::ownerPosts(session().api(), ids[0], QStringLiteral("user"))).empty());

    const auto follow = await(feed.followAuthor(theirs));
    EXPECT_TRUE(follow.following());
    const auto tags = await(api::tags(session().api()));
    EXPECT_EQ(tags.size(), 55u);
}

TEST_F(FeedEndToEnd, CardsTellTheServersAnswersInToasts)
{
    AppLocalizations::setScope([]() -> const AppLocalizations& { return appStrings(); });
    QWidget window;
    window.resize(420, 900);
    window.show();
    installAppMessenger(&window);
    auto toast = [] { return appMessenger()->currentText(); };
    // The waits below end as soon as some toast has text. An old toast still showing would end
    // them at once, before the new answer has come.
    auto clearToasts = [] {
        while (appMessenger()->isShowing())
            appMessenger()->hideCurrentSnackBar();
    };

    // Someone else's post: archiving is refused, the card says why and stays.
    FeedController feed(session().api());
    await(feed.loadMore());
    const Post theirs = firstOfOthers(feed);
    // The card has the window as its parent but lives on the stack. Declared after the window and
    // the feed, it is destroyed before both, so the window does not delete it a second time.
    PostCard card(feed, theirs.id(), {}, &window);
    card.runMenu(PostMenuAction::archive);
    ASSERT_TRUE(waitUntil([&] { return !toast().isEmpty(); }));
    // The wording of the refusal is left open; the test asks for some text that is not the message
    // of success.
    EXPECT_NE(toast(), QStringLiteral("Moved to your archive"));
    EXPECT_TRUE(feed.postById(theirs.id()));

    // A like, then the likers sheet lists the one who liked.
    await(feed.toggleLike(*feed.postById(theirs.id())));
    // The like was awaited first, so the server already knows it when the sheet asks who liked the
    // post.
    card.pressLike();
    ASSERT_TRUE(waitUntil([&] { return openPostSheetOf(&window) != nullptr; }));
    auto* likers = qobject_cast<PostSheet*>(openPostSheetOf(&window));
    ASSERT_NE(likers, nullptr);
    EXPECT_TRUE(likers->titles().contains(QStringLiteral("ANNA"))) << likers->titles().join(u',').toStdString();
    likers->dismiss();

    // Her own post: hiding it is accepted and told.
    clearToasts();
    const auto own = await(api::ownerPosts(session().api(), ids[0], QStringLiteral("user")));
    ASSERT_EQ(own.size(), 1u);
    PostListController mine(session().api());
    mine.setPosts(own);
    PostCard ownCard(mine, own.front().id(), {}, &window);
    // The action follows from the post's present state. A public post gets hide, the toast "Post
    // hidden" and a flag that turns false; a hidden one takes the opposite path. The copy in own
    // keeps the old state for both comparisons below.
    ownCard.runMenu(own.front().is_public() ? PostMenuAction::hide : PostMenuAction::makePublic);
    ASSERT_TRUE(waitUntil([&] { return !toast().isEmpty(); }));
    EXPECT_EQ(toast(), own.front().is_public() ? QStringLiteral("Post hidden") : QStringLiteral("Post is public"));
    EXPECT_NE(mine.postsView().front().is_public(), own.front().is_public());
}

}  // namespace
}  // namespace kestu::tests

namespace kestu::tests {
namespace {

// Reopening the unnamed namespace in the same source file continues the same one, so the fixture
// above can be used here.
TEST_F(FeedEndToEnd, APagesSectionsListTheirOwnPostsAndAMoveCarriesAPostBetweenThem)
{
    AppLocalizations::setScope([]() -> const AppLocalizations& { return appStrings(); });
    // The demo page has two sections besides the wall.
    const auto page = await(api::profile(session().api(), QStringLiteral("user"), ids[0]));
    ASSERT_TRUE(page);
    ASSERT_EQ(page->content().sections_size(), 2);
    EXPECT_EQ(page->content().sections(0).id(), "trips");
    EXPECT_EQ(page->content().sections(0).title(), "Trips");
    EXPECT_FALSE(page->content().sections(0).grid());
    EXPECT_TRUE(page->content().sections(1).grid());
    // Another person's page has none.
    const auto other = await(api::profile(session().api(), QStringLiteral("user"), ids[1]));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->content().sections_size(), 0);

    QWidget window;
    window.resize(420, 900);
    window.show();
    // The window owns each list through the parent pointer, so nothing here deletes them. An empty
    // section name stands for the wall.
    const auto listOf = [&](const QString& section, bool grid = false) {
        OwnerPostsOptions options;
        options.ownerId = ids[0];
        options.profileSection = section;
        options.grid = grid;
        return new OwnerPostsList(session().api(), options, &window);
    };
    OwnerPostsList* wall = listOf({});
    OwnerPostsList* trips = listOf(QStringLiteral("trips"));
    OwnerPostsList* photos = listOf(QStringLiteral("photos"), true);
    // The three lists load on their own after construction. Counting before all of them are done
    // could find empty lists.
    ASSERT_TRUE(waitUntil([&] { return !wall->loading() && !trips->loading() && !photos->loading(); }));
    ASSERT_EQ(wall->cards().size(), 1u);
    EXPECT_EQ(trips->cards().size(), 1u);
    ASSERT_EQ(photos->tiles().size(), 5u);
    EXPECT_NE(photos->tiles()[1]->picture(), nullptr);
    EXPECT_EQ(photos->tiles()[0]->picture(), nullptr) << "the newest has no picture: its text shows";

    // The wall's post goes to the trips: it leaves the wall and joins the trips at once.
    const std::uint64_t moved = wall->cards()[0]->postId();
    await(api::moveProfilePost(session().api(), moved, QStringLiteral("trips")));
    ASSERT_TRUE(waitUntil([&] { return trips->cards().size() == 2u; }));
    // The moved post comes first in its new section, ahead of the one already there.
    EXPECT_EQ(trips->cards()[0]->postId(), moved);
    // There is no wait of its own for the wall: by the time the trips show the post, the wall must
    // have let it go.
    EXPECT_TRUE(wall->controller().isEmpty());
    EXPECT_EQ(await(api::ownerPosts(session().api(), ids[0], QStringLiteral("user"), false, 0,
                                    QStringLiteral("trips")))
                  .size(),
              2u);

    // A section the page does not have is refused, and the post stays where it is.
    EXPECT_THROW(await(api::moveProfilePost(session().api(), moved, QStringLiteral("nowhere"))), ApiException);
    // Asked from the server again, so the section seen is the stored one and not what a list
    // remembers.
    const auto fetched = await(api::getPost(session().api(), moved));
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->profile_section(), "trips");

    // Archived, it is listed in the archive though it sits in a section.
    PostListController controller(session().api());
    controller.setPosts({*fetched});
    await(controller.setPostArchived(*fetched, true));
    // No section is named here, yet the post is found: the archive covers posts from sections too.
    const auto archive = await(api::ownerPosts(session().api(), ids[0], QStringLiteral("user"), true));
    ASSERT_EQ(archive.size(), 1u);
    EXPECT_EQ(archive[0].id(), moved);
}

}  // namespace
}  // namespace kestu::tests
