// Comments, channels and post videos against the local server: the post
// screen loads the demo threads, comments, answers and likes; bad comments
// are refused; a channel pages to its end, a visitor joins one and an author
// publishes into one; a demo video streams and plays.
#include <gtest/gtest.h>

#include <optional>

#include "app/chat/chat_controller.h"
#include "app/core/locale.h"
#include "app/feed/channel_screen.h"
#include "app/feed/feed_controller.h"
#include "app/feed/post_screen.h"
#include "app/feed/post_sync.h"
#include "app/feed/reel_video.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/playback/video_open.h"
#include "app/text/emote_text.h"
#include "devserver/demo.h"
#include "devserver/feed.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/local_server.h"
#include "tests/support/lost_answer.h"
#include "tests/support/lossy_link.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Runs the post screen, the channel screen and the post calls against a seeded in-memory server,
// comparing what the client shows with what the server's tables hold. The fixture creates five
// accounts, a public channel and a demo feed with comments, then signs anna in; signIn swaps the
// user by replacing the global session. Controllers are tied to the api of the session they were
// built from, so a test that changes user builds new ones. Most checks wait on real time, while
// the lost-answer test steps a fake clock.
CreatePostOptions textPost(const char* text)
{
    CreatePostOptions options;
    options.text = QString::fromUtf8(text);
    return options;
}

class PostTalkEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppLocalizations::setScope([]() -> const AppLocalizations& { return appStrings(); });
        server = startLocalServer(devserver::Options::inMemory());
        ASSERT_TRUE(server);
        // The order fixes the indexes used later: ids[1] is ben and ids[4] is eva. The password
        // pattern, such as secret-anna, has to match the one signIn puts together.
        for (const char* name : {"anna", "ben", "clara", "dan", "eva"})
            ids.push_back(devserver::createAccount(*server, {QString::fromLatin1(name),
                                                             QStringLiteral("%1@example.com").arg(QLatin1String(name)),
                                                             QStringLiteral("secret-%1").arg(QLatin1String(name)),
                                                             QString::fromLatin1(name).toUpper(), true}));
        // Eva is given as the owner and all five as members, which is why she can publish in the
        // channel test while anna, a reader, is refused.
        channel = devserver::createChat(server->store(), QStringLiteral("channel"), QStringLiteral("Trail news"),
                                        ids[4], ids);
        server->store().run(QStringLiteral("UPDATE chats SET is_public = 1 WHERE id = ?"), {qint64(channel)});
        const std::int64_t now = devserver::nowSeconds();
        devserver::seedFeed(*server, ids, channel, now);
        // Comments come after the feed because they hang on posts that must already exist.
        devserver::seedFeedComments(*server, ids, channel, now);
        signIn(QStringLiteral("anna"));
    }

    void TearDown() override
    {
        // Post sync and session go first, while the server member is still running; the fixture's
        // members are destroyed only after this method.
        resetPostSync();
        setSession(nullptr);
        ServerConfig::reset();
    }

    void signIn(const QString& name)
    {
        // Dropping the old session first makes the next session() call start from a clean one, so
        // nothing of the previous user carries over.
        setSession(nullptr);
        await(session().login(name, QStringLiteral("secret-") + name));
        ASSERT_NE(session().user(), nullptr);
    }

    // A result that holds no number converts to 0, and the tests read 0 as "no such row", since
    // the row ids they look for are not zero.
    std::uint64_t value(const QString& sql) { return server->store().value(sql).toULongLong(); }

    // The text goes into the statement between single quotes and the result is dereferenced, so it
    // must be the exact text of an existing post and contain no single quote. The post is read as
    // the signed-in user sees it.
    Post postNamed(const QString& text)
    {
        const std::uint64_t id = value(QStringLiteral("SELECT id FROM posts WHERE text = '%1'").arg(text));
        return *devserver::postById(server->store(), id, session().user()->id());
    }

    // The chat is put together by hand and not fetched, so the role is just what the client
    // believes; the server goes by its own record. An empty role stands for a visitor. The fixture
    // owns the controller, and the returned pointer stays valid when the vector grows because only
    // the unique_ptr moves.
    ChatController* channelController(std::uint64_t chatId, const QString& role)
    {
        Chat chat;
        chat.set_id(chatId);
        chat.set_kind("channel");
        chat.set_is_public(true);
        ChatControllerOptions options;
        options.myRole = role;
        chats.push_back(std::make_unique<ChatController>(chat, std::vector<User>{}, options));
        return chats.back().get();
    }

    // Outlives the session and the server, whose timers it may hold.
    std::optional<FakeClock> clock;
    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    std::vector<std::uint64_t> ids;
    std::uint64_t channel = 0;
    std::vector<std::unique_ptr<ChatController>> chats;
};

TEST_F(PostTalkEndToEnd, CommentsThreadSendAnswerAndLike)
{
    // The post with the most talk.
    const std::uint64_t postId = value(QStringLiteral(
        "SELECT post_id FROM post_comments GROUP BY post_id ORDER BY COUNT(*) DESC, post_id DESC LIMIT 1"));
    const Post post = *devserver::postById(server->store(), postId, session().user()->id());
    ASSERT_GT(post.comment_count(), 2u);
    PostListController list(session().api());
    list.setPosts({post});
    QWidget window;
    // The window owns the screen as its Qt parent. It is declared after the list, so at the end of
    // the test the screen is gone before the list it refers to.
    auto* screen = new PostScreen(list, post, 0, &window);
    ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
    ASSERT_EQ(screen->comments().size(), post.comment_count());
    // Oldest first, each answer right under its comment.
    const auto& shown = screen->comments();
    // Only top-level comments are compared, each with the previous thread's top comment. For the
    // ids 1, 4 (an answer to 1), 2, the entry 2 follows an answer and is held against that
    // answer's parent 1, which passes; held against 4 it would fail although the order is right.
    for (std::size_t i = 1; i < shown.size(); ++i) {
        if (shown[i].reply_to() == 0) {
            EXPECT_GT(shown[i].id(), shown[i - 1].reply_to() == 0 ? shown[i - 1].id() : shown[i - 1].reply_to());
        }
    }
    // A copy, because sending and liking change the screen's own list; the counts from before are
    // needed for the comparisons further down.
    const PostComment first = shown.front();
    ASSERT_EQ(first.reply_to(), 0u);

    screen->input().setText(QStringLiteral("Count me in"));
    await(screen->send());
    // With the oldest first, a new top-level comment lands at the very end. The answer sent next
    // goes under its parent, so its place is checked separately below.
    EXPECT_EQ(screen->comments().back().text(), "Count me in");
    // Points the next send at this comment, which is what raises its reply_count by one.
    screen->answer(first);
    screen->input().setText(QStringLiteral("Right behind you"));
    await(screen->send());
    const std::size_t total = post.comment_count() + 2;
    EXPECT_EQ(screen->comments().size(), total);
    // The screen was given this list controller, so the count on the post in the list has to move
    // along with the thread.
    EXPECT_EQ(list.postById(postId)->comment_count(), total);

    await(screen->like(first.id()));
    auto liked = std::find_if(screen->comments().begin(), screen->comments().end(),
                              [&](const PostComment& c) { return c.id() == first.id(); });
    ASSERT_NE(liked, screen->comments().end());
    EXPECT_TRUE(liked->liked_by_me());
    EXPECT_EQ(liked->likes_count(), first.likes_count() + 1);
    EXPECT_EQ(liked->reply_count(), first.reply_count() + 1);

    // Opened again: the answer sits in its thread and the server counts it all.
    auto* again = new PostScreen(list, post, 0, &window);
    ASSERT_TRUE(waitUntil([&] { return !again->loading(); }));
    EXPECT_EQ(again->comments().size(), total);
    const auto& reread = again->comments();
    const auto parent = std::find_if(reread.begin(), reread.end(), [&](const PostComment& c) { return c.id() == first.id(); });
    ASSERT_NE(parent, reread.end());
    // Steps through the answers right under the parent until the sent text turns up. If it is not
    // in that thread, the walk stops at the end or at a comment with another reply_to, and one of
    // the two checks after the loop fails.
    auto run = parent + 1;
    while (run != reread.end() && run->reply_to() == first.id() && run->text() != "Right behind you")
        ++run;
    ASSERT_NE(run, reread.end());
    EXPECT_EQ(run->reply_to(), first.id());
    EXPECT_EQ(devserver::postById(server->store(), postId, session().user()->id())->comment_count(), total);
}

TEST_F(PostTalkEndToEnd, TheServerRefusesEmptyCommentsAndForeignAnswers)
{
    const Post mine = postNamed(QStringLiteral("My first post on the trail"));
    const std::uint64_t foreign =
        value(QStringLiteral("SELECT id FROM post_comments WHERE post_id <> %1 LIMIT 1").arg(mine.id()));
    // A replyTo of 0 means a plain comment, so without a real foreign id that case would send an
    // ordinary comment the server may accept.
    ASSERT_NE(foreign, 0u);
    struct Case {
        const char* name;
        QString text;
        std::uint64_t attachment;
        std::uint64_t replyTo;
    };
    const std::vector<Case> cases = {
        {"empty", QString(), 0, 0},
        {"blank", QStringLiteral("   \n"), 0, 0},
        {"answer to another post's comment", QStringLiteral("hi"), 0, foreign},
        {"answer to nothing", QStringLiteral("hi"), 0, 999'999},
        {"someone else's private file", QStringLiteral("hi"), 999'999, 0},
        {"too long", QString(5000, u'x'), 0, 0},
    };
    // Counted before the refused calls, so that the same count afterwards shows none of them left
    // a row behind.
    const std::size_t before = await(api::comments(session().api(), mine.id())).size();
    // The refusal surfaces as an exception from await. EXPECT_THROW lets the loop go on, so one
    // run reports every case that was wrongly accepted, by name.
    for (const auto& c : cases)
        EXPECT_THROW(await(api::addComment(session().api(), mine.id(), c.text, c.attachment, c.replyTo)), ApiException)
            << c.name;
    EXPECT_EQ(await(api::comments(session().api(), mine.id())).size(), before) << "nothing refused was stored";
    EXPECT_THROW(await(api::likeComment(session().api(), 999'999, true)), ApiException);
}

// A comment stored by the server whose answer never came back: the reply
// lost, the connection cut before it, or cut and then away past the wait
// for it (the user presses again later). One comment is stored and shown.
TEST_F(PostTalkEndToEnd, ACommentWhoseAnswerIsLostIsStoredAndShownOnce)
{
    // Each case has its own text because all of them write to the same post and the rows are later
    // counted by post and text; a shared text would add up across cases.
    const struct Case {
        const char* name;
        LostAnswer loss;
        QString text;
    } cases[] = {
        {"reply dropped", LostAnswer::replyDropped, QStringLiteral("See you at the top")},
        {"cut before the reply", LostAnswer::cutBeforeReply, QStringLiteral("Bring a torch")},
        {"cut, then offline past the wait", LostAnswer::cutThenOffline, QStringLiteral("Saving a seat")},
    };
    const Post post = postNamed(QStringLiteral("My first post on the trail"));
    PostListController list(session().api());
    list.setPosts({post});
    // Started only after the fixture has signed in on real time; the waits from here on go through
    // driveUntil, which is handed this clock.
    clock.emplace();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round gets a new window and screen, destroyed together at its end, while the list
        // controller is shared by all three.
        QWidget window;
        auto* screen = new PostScreen(list, post, 0, &window);
        ASSERT_TRUE(driveUntil(*clock, [&] { return !screen->loading(); }));
        const std::size_t before = screen->comments().size();
        // Made anew for each case, so the arrivals counted below belong to this case alone.
        LossyLink link(*server);
        // Tells the helper when the comment is there and no second press is needed, and afterwards
        // proves that it is shown exactly once.
        const auto shownCount = [&] {
            return std::ranges::count_if(
                screen->comments(), [&](const PostComment& comment) { return comment.text() == c.text.toStdString(); });
        };
        screen->input().setText(c.text);
        // The user presses again while the comment is not there and its
        // text is still in the field.
        ASSERT_NO_FATAL_FAILURE(saveWithTheAnswerLost(
            link, *clock, Envelope::kAddCommentRequest, c.loss, [&] { return screen->send(); },
            [&] { return shownCount() > 0 || screen->input().wireText().isEmpty(); },
            [&] {
                // Failed for now: nothing shown, the text kept for another try.
                EXPECT_EQ(shownCount(), 0);
                EXPECT_EQ(screen->input().wireText(), c.text);
            }));
        // Two arrivals and one stored row belong together: the repeat did reach the server, which
        // recognised it and did not store it again.
        EXPECT_EQ(link.arrived(Envelope::kAddCommentRequest), 2);
        EXPECT_EQ(server->store()
                      .value(QStringLiteral("SELECT COUNT(*) FROM post_comments WHERE post_id = ? AND text = ?"),
                             {qint64(post.id()), c.text})
                      .toInt(),
                  1);
        EXPECT_EQ(shownCount(), 1);
        EXPECT_EQ(screen->comments().size(), before + 1);
        EXPECT_TRUE(screen->input().wireText().isEmpty());
        // A case may end with the connection still down. The next screen has to load its comments,
        // so the client must be back online before the round ends.
        ASSERT_TRUE(driveUntil(*clock, [] { return online(); }));
    }
}

// A client comment id is the author's own: another person sending the same
// id stores their own comment and learns nothing of the first.
TEST_F(PostTalkEndToEnd, AClientCommentIdReusedByAnotherPersonStoresTheirOwnComment)
{
    const Post post = postNamed(QStringLiteral("My first post on the trail"));
    const PostComment annas = await(
        api::addComment(session().api(), post.id(), QStringLiteral("Anna was here"), 0, 0, QStringLiteral("c-1")));
    // The same author repeating the same client id gets the first comment back, recognisable by
    // its id, so a repeat after a lost answer does no harm.
    EXPECT_EQ(
        await(api::addComment(session().api(), post.id(), QStringLiteral("Anna was here"), 0, 0, QStringLiteral("c-1")))
            .id(),
        annas.id());
    signIn(QStringLiteral("ben"));
    const PostComment bens =
        await(api::addComment(session().api(), post.id(), QStringLiteral("Ben too"), 0, 0, QStringLiteral("c-1")));
    EXPECT_NE(bens.id(), annas.id());
    EXPECT_EQ(bens.text(), "Ben too");
    EXPECT_EQ(bens.author().id(), ids[1]);
    // Three comments were sent: anna's twice and ben's once. Two rows remain because anna's repeat
    // added none; three would mean that it was stored.
    EXPECT_EQ(
        value(QStringLiteral("SELECT COUNT(*) FROM post_comments WHERE post_id = %1 AND text IN ('Anna was here', "
                             "'Ben too')")
                  .arg(post.id())),
        2u);
}

TEST_F(PostTalkEndToEnd, AChannelPagesToItsEndAndOwnPostsArriveLive)
{
    PostListController posts(session().api());
    QWidget window;
    auto* body = new ChannelBody(*channelController(channel, QStringLiteral("reader")), posts, {}, &window);
    ASSERT_TRUE(waitUntil([&] { return !body->loading(); }));
    EXPECT_EQ(posts.postsView().size(), 20u);
    // The first load brought 20 posts and the other 40 have to come through loadOlder. The limit
    // of five rounds keeps the test from running on if the end is not reported.
    for (int page = 0; page < 5 && !body->noMoreOlder(); ++page)
        await(body->loadOlder());
    EXPECT_TRUE(body->noMoreOlder());
    EXPECT_EQ(posts.postsView().size(), 60u);
    // Newest first. The strict comparison also rules out a post that appears twice where two pages
    // meet.
    for (std::size_t i = 1; i < posts.postsView().size(); ++i)
        EXPECT_GT(posts.postsView()[i - 1].id(), posts.postsView()[i].id());

    // A reader may not publish here; the channel's author may, and the new
    // post comes in at the newest end.
    EXPECT_THROW(await(api::createPost(session().api(), QStringLiteral("channel"), channel, QStringLiteral("text"),
                                       true, textPost("not mine to post"))),
                 ApiException);
    signIn(QStringLiteral("eva"));
    // signIn has replaced the session, so eva's view needs a list controller built on the new
    // session's api.
    PostListController authorPosts(session().api());
    auto* authorBody = new ChannelBody(*channelController(channel, QStringLiteral("author")), authorPosts, {}, &window);
    ASSERT_TRUE(waitUntil([&] { return !authorBody->loading(); }));
    const Post made = await(api::createPost(session().api(), QStringLiteral("channel"), channel, QStringLiteral("text"),
                                            true, textPost("Fresh snow on the pass")));
    // The test does not put the created post into the list itself. It has to arrive there by its
    // own way, possibly after createPost has answered, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return authorPosts.postsView().front().id() == made.id(); }));
    EXPECT_EQ(authorPosts.postsView().front().text(), "Fresh snow on the pass");
}

TEST_F(PostTalkEndToEnd, AVisitorJoinsAnOpenChannelAndBecomesAReader)
{
    const std::uint64_t open = value(QStringLiteral("SELECT id FROM chats WHERE title = 'Alpine photo club'"));
    ASSERT_NE(open, 0u);
    // The empty role makes anna a visitor here, and the bar therefore offers to subscribe.
    ChatController* chat = channelController(open, QString());
    ChannelComposerBar bar(*chat);
    EXPECT_EQ(bar.offer(), ChannelComposerBar::Offer::subscribe);
    await(bar.subscribe());
    EXPECT_EQ(bar.offer(), ChannelComposerBar::Offer::mute);
    // Read from the server's store, so the change of offer is backed by a real membership and not
    // only by the client's own state.
    EXPECT_EQ(devserver::roleIn(server->store(), open, session().user()->id()), QStringLiteral("reader"));
}

TEST_F(PostTalkEndToEnd, ADemoVideoStreamsAndPlays)
{
    // Set before the player is opened, as this fixture does not do it in SetUp.
    setPlayerOutputs(PlayerOutputs{QStringLiteral("null"), false});
    const std::uint64_t postId =
        value(QStringLiteral("SELECT id FROM posts WHERE kind = 'vertical' ORDER BY id LIMIT 1"));
    // No vertical post means that the clip was not made, so the test is skipped and not failed.
    if (postId == 0)
        GTEST_SKIP() << "ffmpeg could not make the demo clip";
    const Post post = *devserver::postById(server->store(), postId, session().user()->id());
    ASSERT_GT(post.media_size(), 0);
    VideoCancelToken token;
    auto player = await(openAttachmentVideo(post.media(0), false, token, {}));
    ASSERT_TRUE(player);
    EXPECT_TRUE(player->isNetwork());
    EXPECT_NEAR(double(player->value().durationMs), 4000.0, 500.0);
    player->play();
    // A position beyond 200 ms shows that playback is really moving and that the video was not
    // merely opened.
    ASSERT_TRUE(waitUntil([&] { return player->value().positionMs > 200; }, 10'000));
    auto seeking = player->seekTo(2500);
    ASSERT_TRUE(waitUntil([&] { return seeking.isDone(); }, 10'000));
    // The seek may land up to 500 ms early. There is no upper bound because the player keeps
    // running after it.
    EXPECT_GE(player->value().positionMs, 2000);
    player->dispose();
}

}  // namespace
}  // namespace kestu::tests
