// The channel screen against the fake server: the first load and its
// failure, older pages until an empty one, posts this client publishes,
// reloads on reconnection, and the bar by the viewer's role.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include "app/chat/chat_controller.h"
#include "app/core/locale.h"
#include "app/core/settings.h"
#include "app/feed/channel_screen.h"
#include "app/feed/feed_controller.h"
#include "app/feed/post_card.h"
#include "app/l10n/app_localizations.h"
#include "app/net/session.h"
#include "app/widgets/scroll_state.h"
#include "app/widgets/toast.h"
#include "tests/feed/feed_fixture.h"
#include "tests/support/await.h"
#include "tests/support/chat_fixture.h"

namespace kestu::tests {
namespace {

// The first-load test expects this number as the owner id in the page request, so it has to equal
// the id of the chat that chatOf("channel") builds.
constexpr std::uint64_t channelChat = 5;

// Pass another chat, as the tests do with 6, to get a channel post that this screen has to ignore.
Post channelPost(std::uint64_t id, std::uint64_t chat = channelChat)
{
    Post post = feedPost(id);
    post.set_owner_kind("channel");
    post.set_owner_id(chat);
    return post;
}

TEST(ChannelPosts, APostBelongsOnlyToItsOwnChannel)
{
    // Carries the same owner number as the channel but the kind "user": a check that compared ids
    // alone would take it for a channel post.
    Post profile = feedPost(1);
    profile.set_owner_kind("user");
    profile.set_owner_id(channelChat);
    EXPECT_TRUE(postBelongsToChannel(channelPost(1), channelChat));
    EXPECT_FALSE(postBelongsToChannel(channelPost(1, 6), channelChat));
    EXPECT_FALSE(postBelongsToChannel(profile, channelChat));
}

// The body works on `posts` and on the controller by reference, so both have to outlive it. That
// decides the order in TearDown and whenever a test shows a second body.
class ChannelScreenTest : public ChatFixture {
protected:
    void SetUp() override
    {
        // Has to come first: the post controller below is built on the API of the session.
        ChatFixture::SetUp();
        AppLocalizations::setScope([]() -> const AppLocalizations& { return appStrings(); });
        window.resize(420, 860);
        installAppMessenger(&window);
        posts = std::make_unique<PostListController>(session().api());
        // The channel holds posts 1 .. `onServer`, newest first in pages of 20.
        server.on(Envelope::kOwnerPostsRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            const auto& asked = request.owner_posts_request();
            // Returning nullopt sends no reply, so the client stays in its loading state while the
            // test looks at it. The request is kept in `heldPages`.
            if (holdPages) {
                heldPages.push_back(request);
                return std::nullopt;
            }
            Envelope reply;
            auto* list = reply.mutable_post_list();
            // A before_id of 0 asks for the newest page. With 45 posts that gives below = 46 and
            // ids 45 to 26; before 26 gives 25 to 6, before 6 gives 5 to 1, and before 1 gives an
            // empty page. The ids are unsigned, so the loop has to stop at id >= 1; with no posts
            // on the server it starts at 0 and adds nothing.
            const std::uint64_t below = asked.before_id() == 0 ? postsOnServer + 1 : asked.before_id();
            for (std::uint64_t id = below - 1; id >= 1 && list->posts_size() < 20; --id)
                *list->add_posts() = channelPost(id);
            return reply;
        });
    }

    void TearDown() override
    {
        // The body goes before `posts`, which it refers to. Deleting it by hand also takes it out
        // of the window's children, so the window does not delete it again; on null the delete
        // does nothing.
        delete body;
        body = nullptr;
        posts.reset();
        ChatFixture::TearDown();
    }

    // Replaces the fixture's controller, which destroys the one before. A returned reference
    // therefore holds only until the next call, and a body or bar built on it has to be gone by
    // then.
    ChatController& channel(const QString& role, bool isPublic = true, bool muted = false)
    {
        Chat chat = chatOf("channel");
        chat.set_is_public(isPublic);
        ChatControllerOptions options;
        options.myRole = role;
        options.muted = muted;
        controller = std::make_unique<ChatController>(chat, std::vector<User>{anna}, std::move(options));
        return *controller;
    }

    // Makes a new controller through channel(), so delete an earlier body before calling this
    // again. The callback records in `opened` the ids of the posts whose opening the body asks
    // for.
    ChannelBody* show()
    {
        body = new ChannelBody(channel(QStringLiteral("reader")), *posts,
                               [this](const Post& post, PostListController&, std::uint64_t) { opened.push_back(post.id()); },
                               &window);
        body->setGeometry(0, 0, 420, 860);
        window.show();
        return body;
    }

    // The server drops the socket; the client comes back on its own.
    bool reconnect()
    {
        server.dropConnections();
        // Wait for the drop to be noticed first. Otherwise the second wait could succeed at once
        // on the old connection's state, and no reconnection would have been tested.
        if (!waitUntil([] { return session().api().socketState() != SocketState::connected; }))
            return false;
        return waitUntil([this] {
            // The client waits on the fake clock, so each poll moves it by 500 ms; without this a
            // delay before the next attempt would not pass.
            clock.advance(500);
            return session().api().socketState() == SocketState::connected;
        }, 10'000);
    }

    int pageRequests() const { return int(server.received(Envelope::kOwnerPostsRequest).size()); }

    // Two full pages of 20 and a rest of 5, so a short page comes before the empty one.
    std::uint64_t postsOnServer = 45;
    bool holdPages = false;
    std::vector<Envelope> heldPages;
    std::unique_ptr<PostListController> posts;
    QWidget window;
    ChannelBody* body = nullptr;
    std::vector<std::uint64_t> opened;
};

TEST_F(ChannelScreenTest, TheNewestPageShowsNewestAtTheBottomAndOlderPagesStopOnAnEmptyOne)
{
    show();
    ASSERT_TRUE(waitUntil([&] { return !body->loading(); }));
    ASSERT_EQ(posts->postsView().size(), 20u);
    EXPECT_EQ(body->shown(), QStringLiteral("list"));
    const auto first = server.received(Envelope::kOwnerPostsRequest).front().owner_posts_request();
    EXPECT_EQ(first.owner_kind(), "channel");
    EXPECT_EQ(first.owner_id(), channelChat);
    EXPECT_EQ(first.before_id(), 0u);
    // Drawn reversed: the newest card is the lowest.
    const auto cards = body->cards();
    ASSERT_EQ(cards.size(), 20u);
    // Pages come newest first, 45 down to 26, and the cards are laid out the other way round: the
    // front card is the oldest one loaded.
    EXPECT_EQ(cards.front()->postId(), 26u);
    EXPECT_EQ(cards.back()->postId(), 45u);

    await(body->loadOlder());
    // The oldest listed id is the cursor for the next page.
    EXPECT_EQ(server.received(Envelope::kOwnerPostsRequest).back().owner_posts_request().before_id(), 26u);
    EXPECT_EQ(posts->postsView().size(), 40u);
    await(body->loadOlder());
    EXPECT_EQ(posts->postsView().size(), 45u);
    // The third page brought only 5 posts, yet paging goes on: a short page is no sign of the end,
    // only an empty one is. The next call asks before id 1 and gets that empty page.
    EXPECT_FALSE(body->noMoreOlder());
    await(body->loadOlder());
    EXPECT_TRUE(body->noMoreOlder());
    const int asked = pageRequests();
    await(body->loadOlder());
    // Scrolling to the top is the other way to ask for older posts, so it has to respect the end
    // of paging as the direct call does.
    body->list()->verticalScrollBar()->setValue(0);
    EXPECT_EQ(pageRequests(), asked) << "an empty page ends paging for good";
}

TEST_F(ChannelScreenTest, ScrollingNearTheTopAsksTheNextOlderPageOnce)
{
    show();
    ASSERT_TRUE(waitUntil([&] { return !body->loading(); }));
    QScrollBar* bar = body->list()->verticalScrollBar();
    // Until the cards are laid out the range is empty, and value == maximum would hold without
    // showing anything.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
    // The list starts at its newest end, so nothing older is asked yet.
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(pageRequests(), 1);
    // With the reply held back the older page stays under way, so the second scroll meets a load
    // in progress and must not send another request.
    holdPages = true;
    bar->setValue(10);
    bar->setValue(5);
    ASSERT_TRUE(waitUntil([&] { return heldPages.size() == 1; }));
    EXPECT_TRUE(body->loadingOlder());
    EXPECT_EQ(heldPages.front().owner_posts_request().before_id(), 26u);
}

TEST_F(ChannelScreenTest, AnEmptyChannelSaysSoAndAFailedLoadRetriesOnReconnect)
{
    postsOnServer = 0;
    show();
    ASSERT_TRUE(waitUntil([&] { return !body->loading(); }));
    EXPECT_EQ(body->shown(), QStringLiteral("empty"));
    // An empty list has no oldest id to page from, so scrolling must not send a request.
    body->list()->verticalScrollBar()->setValue(0);
    EXPECT_EQ(pageRequests(), 1) << "nothing listed: no older page";
    // Wide enough, the notice stands on one line.
    auto* notice = body->findChild<QLabel*>(QStringLiteral("channel empty text"));
    ASSERT_NE(notice, nullptr);
    // Lets the pending layout give the notice its real width; the height for that width is
    // measured next, and anything under two line spacings is a single line.
    QApplication::processEvents();
    EXPECT_LT(notice->heightForWidth(notice->width()), 2 * notice->fontMetrics().lineSpacing());

    // The old body goes before show() replaces the controller it refers to. `posts` outlives it
    // and is emptied as well, so the second body starts with nothing listed and a failed load
    // shows as "failed".
    delete body;
    body = nullptr;
    posts->setPosts({});
    server.refuse(Envelope::kOwnerPostsRequest, "internal");
    show();
    ASSERT_TRUE(waitUntil([&] { return body->failed(); }));
    EXPECT_EQ(body->shown(), QStringLiteral("failed"));

    postsOnServer = 3;
    // Takes the place of the refusal. It gives the same three posts whatever the request asks for.
    server.on(Envelope::kOwnerPostsRequest, [](const Envelope&) {
        Envelope reply;
        for (std::uint64_t id : {3, 2, 1})
            *reply.mutable_post_list()->add_posts() = channelPost(id);
        return std::optional<Envelope>(reply);
    });
    // Nothing calls a retry here: the return of the connection alone has to start the load again.
    ASSERT_TRUE(reconnect());
    ASSERT_TRUE(waitUntil([&] { return body->shown() == QLatin1String("list"); }));
    EXPECT_FALSE(body->failed());
    EXPECT_EQ(posts->postsView().size(), 3u);

    // Listed and loaded: another reconnection asks nothing.
    const int asked = pageRequests();
    ASSERT_TRUE(reconnect());
    // Gives a request queued by the reconnection the chance to go out before the count is
    // compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(pageRequests(), asked);
}

TEST_F(ChannelScreenTest, OnlyOwnPostsOfThisChannelArriveLive)
{
    show();
    ASSERT_TRUE(waitUntil([&] { return !body->loading(); }));
    // Two posts that must not arrive, one of another channel and one owned by a user. They are
    // published before the valid one, so they have already had their turn when 902 shows up. Post
    // 902 is published twice and must be listed once: 20 + 1 = 21.
    Post elsewhere = channelPost(900, 6);
    Post profile = feedPost(901);
    profile.set_owner_kind("user");
    session().api().postsCreated.publish(elsewhere);
    session().api().postsCreated.publish(profile);
    session().api().postsCreated.publish(channelPost(902));
    session().api().postsCreated.publish(channelPost(902));
    // The wait accepts 21 or more and the exact count follows after another round of events, so a
    // wrongly accepted post fails the test even if it arrives last.
    ASSERT_TRUE(waitUntil([&] { return posts->postsView().size() >= 21u; }));
    QCoreApplication::processEvents();
    ASSERT_EQ(posts->postsView().size(), 21u);
    // The controller keeps the newest post at the front, while the cards hold it at the back.
    EXPECT_EQ(posts->postsView().front().id(), 902u);
    ASSERT_TRUE(waitUntil([&] { return body->cards().size() == 21u; }));
    EXPECT_EQ(body->cards().back()->postId(), 902u);
    body->cards().back()->tapComments();
    EXPECT_EQ(opened, (std::vector<std::uint64_t>{902}));
}

TEST_F(ChannelScreenTest, WithHideBarsTheNewestPostClearsTheComposer)
{
    appSettings().setHideBars(true);
    // Puts the composer's top at 790 in a body 860 high. The 70 pixels below it have to be added
    // to the bottom inset, or the newest post would lie under the composer.
    composerTop().setValue(860 - 70);
    show();
    ASSERT_TRUE(waitUntil([&] { return !body->loading(); }));
    const auto [top, bottom] = body->insets();
    EXPECT_EQ(top, 86 + ChannelBody::listInset);
    EXPECT_EQ(bottom, 70 + ChannelBody::listInset);
    appSettings().setHideBars(false);
    // The same body drops back to the plain inset at both ends once the setting is off; it does
    // not have to be rebuilt.
    EXPECT_EQ(body->insets(), std::make_pair(ChannelBody::listInset, ChannelBody::listInset));
    // The composer's position is shared outside this fixture, so it is put back for the tests that
    // follow.
    composerTop().setValue(0);
}

TEST_F(ChannelScreenTest, TheBarOffersWhatTheRoleAllows)
{
    struct Case {
        const char* role;
        bool isPublic;
        bool muted;
        ChannelComposerBar::Offer offer;
    };
    // An empty role leads to "subscribe" in a public channel and to no offer in a private one. For
    // a reader the muted flag picks between the two switches.
    const std::vector<Case> cases = {
        {"author", true, false, ChannelComposerBar::Offer::newPost},
        {"redactor", false, false, ChannelComposerBar::Offer::newPost},
        {"reader", true, false, ChannelComposerBar::Offer::mute},
        {"reader", true, true, ChannelComposerBar::Offer::unmute},
        {"", true, false, ChannelComposerBar::Offer::subscribe},
        {"", false, false, ChannelComposerBar::Offer::nothing},
    };
    for (const auto& c : cases) {
        // The bar ends with each round of the loop, before the next channel() call destroys the
        // controller it was built on.
        ChannelComposerBar bar(channel(QString::fromUtf8(c.role), c.isPublic, c.muted));
        EXPECT_EQ(bar.offer(), c.offer) << c.role << " public " << c.isPublic;
        EXPECT_EQ(bar.button() != nullptr, c.offer != ChannelComposerBar::Offer::nothing) << c.role;
    }
}

TEST_F(ChannelScreenTest, SubscribingTurnsTheBarIntoTheMuteSwitchAndAFailureSaysWhy)
{
    server.refuse(Envelope::kJoinChatRequest, "rate_limited");
    ChannelComposerBar bar(channel(QString()));
    window.show();
    // The refusal does not come out of await() as an exception: subscribe() handles it and tells
    // the viewer through the messenger, which SetUp installed on the window. The offer stays
    // "subscribe", so the viewer can try again.
    await(bar.subscribe());
    EXPECT_EQ(bar.offer(), ChannelComposerBar::Offer::subscribe);
    ASSERT_NE(appMessenger(), nullptr);
    EXPECT_FALSE(appMessenger()->currentText().isEmpty());

    // The reply carries only the chat's id. The role "reader" expected below is not in it, so the
    // client has to set that itself after a successful join.
    server.on(Envelope::kJoinChatRequest, [](const Envelope& request) {
        Envelope reply;
        reply.mutable_chat_response()->mutable_chat()->set_id(request.join_chat_request().chat_id());
        return std::optional<Envelope>(reply);
    });
    await(bar.subscribe());
    // It is still the same bar object: it follows the changed role without being built again.
    EXPECT_EQ(bar.offer(), ChannelComposerBar::Offer::mute);
    EXPECT_EQ(controller->myRole(), QStringLiteral("reader"));
}

}  // namespace
}  // namespace kestu::tests
