// Stories against the local server: the demo tray and every kind of story, a
// reaction that reaches the author's viewers, deleting an own story, the
// archive's pages, and the viewer marking what it showed.
#include <gtest/gtest.h>

#include <QtWidgets/QLineEdit>

#include "app/net/api_chats.h"
#include "app/net/api_content.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/stories/story_store.h"
#include "app/stories/story_viewer.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "devserver/store.h"
#include "kestu_chat.pb.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/media_resets.h"
#include "tests/support/temp_app_folder.h"

namespace kestu::tests {
namespace {

// Runs the story client against a server kept in memory: the api calls, the shared store behind
// stories(), the reply bar and the player. SetUp creates five accounts, seeds their stories and
// signs in as anna, so ids[0] is the user in front of the screen and ids[1] to ids[4] are the
// others in the order of their names. The tests act through the client and read the outcome back
// from the server, by api call or straight from its database. The session and the story store are
// global, so TearDown has to clear both before the next test.
class StoriesEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = startLocalServer(devserver::Options::inMemory());
        ASSERT_TRUE(server);
        // The password is built from the name, and signInAs builds it the same way: for ben both
        // give secret-ben. A change to one needs the same change in the other.
        for (const char* name : {"anna", "ben", "clara", "dan", "eva"})
            ids.push_back(devserver::createAccount(*server, {QString::fromLatin1(name),
                                                             QStringLiteral("%1@example.com").arg(QLatin1String(name)),
                                                             QStringLiteral("secret-%1").arg(QLatin1String(name)),
                                                             QString::fromLatin1(name).toUpper(), true}));
        devserver::seedStories(*server, ids, devserver::nowSeconds());
        signInAs("anna");
    }

    void TearDown() override
    {
        // The store is reset and a running refresh is waited for while the session still exists,
        // so no refresh finds it gone halfway.
        stories().reset();
        waitUntil([] { return !stories().refreshing(); });
        setSession(nullptr);
        ServerConfig::reset();
    }

    // Replaces the whole session, so a test can change sides midway, as from the one who reacts to
    // the author of the story.
    void signInAs(const char* name)
    {
        setSession(std::make_unique<Session>());
        // The hook sits on the session's own api object, so it has to be set again for every new
        // session.
        session().api().lifecycleResumed = [] { return std::optional<bool>(true); };
        await(session().login(QString::fromLatin1(name), QStringLiteral("secret-%1").arg(QLatin1String(name))));
        // ASSERT macros return from the function they stand in, which is why this helper must stay
        // void. When SetUp is the caller, a failure here keeps the test body from running.
        ASSERT_NE(session().user(), nullptr);
    }

    // A private folder each: the signed-in session's secrets are written there,
    // not into a file the other test processes share.
    TempAppFolder folder;
    // Members are destroyed in reverse order, so the server goes before the folder declared above
    // it.
    std::unique_ptr<devserver::Server> server;
    std::vector<std::uint64_t> ids;
};

TEST_F(StoriesEndToEnd, TheDemoTrayHoldsTheFollowedPeopleAndEveryKindOfStory)
{
    ASSERT_TRUE(settles(stories().refresh(), 10000));
    std::vector<std::uint64_t> tray;
    for (const auto& author : stories().tray())
        tray.push_back(author->user().id());
    // Unseen first, then the one already seen.
    ASSERT_EQ(tray.size(), 3u);
    // ids[3] has an active story but no unseen one, so it has to close the tray.
    EXPECT_EQ(tray.back(), ids[3]);
    EXPECT_TRUE(stories().hasUnseen(ids[1]));
    EXPECT_TRUE(stories().hasUnseen(ids[2]));
    EXPECT_FALSE(stories().hasUnseen(ids[3]));
    EXPECT_TRUE(stories().hasActive(ids[3]));
    EXPECT_TRUE(stories().hasActive(ids[0])) << "own stories";
    EXPECT_FALSE(stories().hasUnseen(ids[0]));

    const auto first = await(api::storiesOf(session().api(), ids[1]));
    std::vector<std::string> kinds;
    for (const auto& story : first)
        kinds.push_back(story.kind());
    // Fatal, because kinds[0] and kinds[1] are read next and must exist.
    ASSERT_GE(kinds.size(), 2u) << "the day-old story is not among the active ones";
    EXPECT_EQ(kinds[0], "photo");
    EXPECT_EQ(kinds[1], "text");
    EXPECT_TRUE(first[0].has_media());
    EXPECT_GT(first[0].media().size(), 0u);
    const auto second = await(api::storiesOf(session().api(), ids[2]));
    ASSERT_EQ(second.size(), 2u);
    EXPECT_TRUE(second[0].has_link_sticker());
    EXPECT_EQ(second[0].place().name(), "East hut");
    EXPECT_FALSE(second[0].link().empty());
}

TEST_F(StoriesEndToEnd, AReactionGoesToTheDirectChatAndShowsInTheAuthorsViewers)
{
    const auto list = await(api::storiesOf(session().api(), ids[1]));
    ASSERT_FALSE(list.empty());
    const std::uint64_t storyId = list.front().id();
    bool paused = false;
    StoryReplyBar bar(ids[1], storyId, [&](bool pause) { paused = pause; });
    bar.field()->setText(QStringLiteral("kept"));
    // With a second argument the bar sends a reaction. The later call with one argument sends
    // text, which arrives trimmed: "  Nice view  " is looked up below as "Nice view".
    await(bar.send(QStringLiteral("🔥"), QStringLiteral("🔥")));
    EXPECT_EQ(bar.feedback(), QStringLiteral("🔥 Reaction sent"));
    EXPECT_EQ(bar.field()->text(), QStringLiteral("kept")) << "a reaction leaves the typed text";
    await(bar.send(QStringLiteral("  Nice view  ")));
    EXPECT_EQ(bar.feedback(), QStringLiteral("Sent"));

    const Chat chat = await(api::openDirect(session().api(), ids[1]));
    const auto messages = await(api::history(session().api(), chat.id()));
    // Keyed by text, so the order of the history does not matter. For a missing message operator[]
    // inserts 0, which then shows up as a mismatch with the story id.
    std::map<std::string, std::uint64_t> refs;
    for (const auto& message : messages)
        refs[message.text()] = message.story_ref();
    EXPECT_EQ(refs["🔥"], storyId);
    EXPECT_EQ(refs["Nice view"], storyId);

    // The viewers are asked for as the story's author. A single entry with the emoji means that
    // the text reply sent after it neither added a second viewer nor cleared the reaction.
    signInAs("ben");
    const auto viewers = await(api::storyViewers(session().api(), storyId));
    ASSERT_EQ(viewers.size(), 1u);
    EXPECT_EQ(viewers[0].user().id(), ids[0]);
    EXPECT_EQ(viewers[0].emoji(), "🔥");
}

TEST_F(StoriesEndToEnd, OwnViewersDeletingAndTheArchive)
{
    auto mine = await(api::storiesOf(session().api(), ids[0]));
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0].views(), 3u);
    EXPECT_EQ(mine[0].reactions(), 2u);
    const auto viewers = await(api::storyViewers(session().api(), mine[0].id()));
    EXPECT_EQ(viewers.size(), 3u);

    // Someone else's story cannot be deleted.
    const auto others = await(api::storiesOf(session().api(), ids[1]));
    // The refusal comes back as a result whose ok() is false, not as an exception, so await
    // returns normally.
    const auto refused = await(api::deleteStory(session().api(), others.front().id()));
    EXPECT_FALSE(refused.ok());

    QWidget window;
    window.resize(420, 860);
    StoryPlayerInputs inputs;
    inputs.authorIds = {ids[0]};
    inputs.firstStories = mine;
    // Opens on the last of the two stories, so deleting it leaves no next one and the player has
    // to step back to mine[0].
    inputs.initialStoryId = mine[1].id();
    auto* player = openStoryPlayer(&window, inputs, false);
    ASSERT_TRUE(waitUntil([&] { return !player->loading(); }));
    EXPECT_TRUE(player->isOwn());
    await(player->deleteStory(mine[1].id()));
    ASSERT_EQ(player->personStories().size(), 1u);
    EXPECT_EQ(player->story()->id(), mine[0].id()) << "the new last story shows";
    EXPECT_EQ(await(api::storiesOf(session().api(), ids[0])).size(), 1u);

    // The archive: newest first, the deleted one gone, the day-old one kept.
    const auto page = await(api::storyArchive(session().api()));
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].id(), mine[0].id());
    EXPECT_EQ(page[1].text(), "Yesterday on the ridge");
    // The id of a page's last entry is the cursor for the page after it. Both archived stories fit
    // on the first page, so this one is empty.
    EXPECT_TRUE(await(api::storyArchive(session().api(), page.back().id())).empty());
}

TEST_F(StoriesEndToEnd, TheViewerShowsAPictureAndMarksItSeen)
{
    ASSERT_TRUE(settles(stories().refresh(), 10000));
    QWidget window;
    window.resize(420, 860);
    auto* player = openStories(&window, ids[1]);
    ASSERT_TRUE(player);
    // Failure ends the wait too, so a picture that cannot load is reported at once instead of
    // after 15 seconds.
    ASSERT_TRUE(waitUntil([&] { return !player->loading() || player->failed(); }, 15'000));
    ASSERT_FALSE(player->failed());
    EXPECT_EQ(player->userId(), ids[1]);
    EXPECT_EQ(player->story()->kind(), "photo");
    player->next();
    // The kind is checked as well, because a false loading() alone does not tell the text story
    // from the photo before it.
    ASSERT_TRUE(waitUntil([&] { return !player->loading() && player->story()->kind() == "text"; }));
    // The server has both marks.
    const std::uint64_t photo = player->personStories()[0].id();
    const std::uint64_t text = player->personStories()[1].id();
    auto viewed = [&](std::uint64_t storyId) {
        // A stored view yields a row and so a valid value; without a row the value is invalid.
        return server->store()
            .value(QStringLiteral("SELECT 1 FROM story_views WHERE story_id = ? AND user_id = ?"),
                   {qint64(storyId), qint64(ids[0])})
            .isValid();
    };
    EXPECT_TRUE(waitUntil([&] { return viewed(photo) && viewed(text); }));
}

}  // namespace
}  // namespace kestu::tests
