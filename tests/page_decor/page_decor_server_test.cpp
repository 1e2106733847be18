// The page decoration on the local server: what the owner saves comes back
// on the page, and the frame, cover and name effect reach others wherever
// the owner is shown; files of others and overlong texts are refused.
#include <gtest/gtest.h>

#include <map>

#include "app/net/api_accounts.h"
#include "app/net/api_chats.h"
#include "app/net/api_content.h"
#include "app/net/api_results.h"
#include "app/net/api_service.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/protocol/page_decor.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/local_accounts.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"

namespace kestu::tests {
namespace {

// Drives requests through the client's own API calls against a server started in the test's
// process, then compares what different accounts get back. The fixture signs Anna in on the shared
// session, while other people get separate ApiService connections, so one test can save as the
// owner and look as a visitor. Saves go out through the client; setup that is not under test, such
// as chats, media, a block and the wall setting, goes straight to the server's store. Accounts
// must exist before anyone signs in, and a connection must be signed in before its replies mean
// anything. The demo test at the end builds the same arrangement without the fixture.
class PageDecorServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = startLocalServer();
        ASSERT_TRUE(server);
        anna = account("anna", "Anna");
        ben = account("ben", "Ben");
        // This shared group is how Ben comes to see Anna outside her page: he finds her among its
        // members in his chat list, and it makes him one of those told when she saves.
        devserver::createChat(server->store(), QStringLiteral("group"), QStringLiteral("Hikers"), anna, {anna, ben});
        song = devserver::storeMedium(*server, anna, QByteArray("ID3 tune"), QStringLiteral("audio/mpeg"),
                                      QStringLiteral("tune.mp3"), 0, 0);
        wallpaper = devserver::storeMedium(*server, anna, QByteArray("\x89PNG wall"), QStringLiteral("image/png"),
                                           QStringLiteral("wall.png"), 0, 0);
        // A file that exists but belongs to Ben, so a refusal when Anna names it is about
        // ownership and not about a missing id.
        bensFile = devserver::storeMedium(*server, ben, QByteArray("\x89PNG bens"), QStringLiteral("image/png"),
                                          QStringLiteral("ben.png"), 0, 0);
        await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
    }
    void TearDown() override
    {
        // The shared session and the server configuration outlive a single test, so both are
        // cleared here, while the server member is still alive; otherwise the next test would
        // start with this one's.
        setSession(nullptr);
        ServerConfig::reset();
    }

    std::uint64_t account(const char* username, const char* name) { return localAccount(*server, username, name); }

    static ProfilePalette palette()
    {
        ProfilePalette colours;
        colours.set_background(0xFF101820);
        colours.set_accent(0xFFFF7A59);
        colours.set_text(0xFFF2F2F2);
        colours.set_subtext(0xFF9AA3AD);
        return colours;
    }

    // Saves as whoever the shared session is signed in as, which is Anna. A refusal comes out of
    // await as an ApiException, not as an empty result. An id of 0 means no song or no wallpaper.
    // The palette is sent with every save, even one that leaves everything else empty.
    std::optional<Profile> save(QString decor, QString frame, QString status, std::uint64_t songId,
                                std::uint64_t wallpaperId)
    {
        return await(api::setPageDecor(session().api(), std::move(decor), std::move(frame), palette(),
                                       std::move(status), songId, wallpaperId));
    }

    // Ben's own connection.
    std::unique_ptr<ApiService> asBen()
    {
        auto other = std::make_unique<ApiService>();
        other->connect();
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot
        // be used in a function that returns one.
        EXPECT_TRUE(await(other->awaitTransport()));
        const AuthResult signedIn = await(api::login(*other, QStringLiteral("ben"), QStringLiteral("ben-secret")));
        // The connection is marked healthy with the socket the login was answered on, so this step
        // has to follow the login.
        other->markHealthy(signedIn.socket);
        return other;
    }

    // Declared before the server so that it is constructed first and destroyed last: the folder is
    // there for the server's whole life.
    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    std::uint64_t anna = 0, ben = 0, song = 0, wallpaper = 0, bensFile = 0;
};

TEST_F(PageDecorServerTest, ASavedDecorationComesBackOnThePageAndReachesOthersWhereverTheOwnerIsShown)
{
    // The input is untidy on purpose: the slots are out of order, "wobble" is no known slot, and
    // the status has two spaces at each end. The reply must already show the cleaned form, with
    // cover before name, no "wobble" and the status trimmed.
    const std::optional<Profile> saved =
        save(QStringLiteral(R"({"name":"rainbow","cover":"aurora","background":"stars","wobble":"x"})"),
             QStringLiteral("gold"), QStringLiteral("  Out on the ridge  "), song, wallpaper);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->frame(), "gold");
    EXPECT_EQ(saved->status_line(), "Out on the ridge");
    EXPECT_EQ(saved->decor(), R"({"cover":"aurora","name":"rainbow","background":"stars"})")
        << "stored as read: known slots only, in their order";
    EXPECT_EQ(saved->status_song().id(), song);
    EXPECT_EQ(saved->wallpaper().id(), wallpaper);
    ASSERT_TRUE(saved->has_palette());
    EXPECT_EQ(saved->palette().accent(), 0xFFFF7A59u);

    auto ben_ = asBen();
    const std::optional<Profile> page = await(api::profile(*ben_, QStringLiteral("user"), anna));
    ASSERT_TRUE(page);
    // Compared with the reply to the save, so what Ben reads must match, character for character,
    // what Anna was told had been stored.
    EXPECT_EQ(page->decor(), saved->decor());
    EXPECT_EQ(page->frame(), "gold");
    EXPECT_EQ(page->status_line(), "Out on the ridge");
    EXPECT_EQ(page->wallpaper().id(), wallpaper);
    EXPECT_EQ(page->status_song().id(), song);
    EXPECT_EQ(page->palette().background(), 0xFF101820u);
    // Ben did not upload these files; he may read them because Anna's page uses them. The check
    // after the decoration is taken off shows that the right to the wallpaper ends with that use.
    EXPECT_TRUE(devserver::mayReadMedium(server->store(), wallpaper, ben)) << "a page's wallpaper is anyone's to see";
    EXPECT_TRUE(devserver::mayReadMedium(server->store(), song, ben));

    const std::vector<ChatSummary> chats = await(api::listChats(*ben_));
    // Points into chats, so that vector has to stay alive and unchanged for as long as shown is
    // used.
    const User* shown = nullptr;
    for (const ChatSummary& summary : chats)
        for (const User& member : summary.members())
            if (member.id() == anna)
                shown = &member;
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->frame(), "gold");
    // A chat member carries no decoration text, only the cover and the name style as separate
    // words, so a save has to copy them out of the JSON onto the user.
    EXPECT_EQ(shown->cover(), "aurora");
    EXPECT_EQ(shown->name_style(), "rainbow");
    EXPECT_EQ(profileCoverOf(*shown), ProfileCover::aurora);
    EXPECT_EQ(nameStyleOf(*shown), NameStyle::rainbow);

    // Taking it all off leaves nothing anywhere.
    const std::optional<Profile> bare = save({}, {}, QStringLiteral("   "), 0, 0);
    // The save itself must succeed: empty texts and ids of 0 are a valid request that clears the
    // fields, and a status of three spaces trims down to an empty one.
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->decor(), "");
    EXPECT_EQ(bare->status_line(), "");
    EXPECT_FALSE(bare->has_wallpaper());
    EXPECT_FALSE(bare->has_status_song());
    // Read from the store, to show that the copies kept on the user are cleared along with the
    // page and do not linger in chat lists.
    const auto user = devserver::userById(server->store(), anna);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->frame(), "");
    EXPECT_EQ(user->cover(), "");
    EXPECT_EQ(user->name_style(), "");
    EXPECT_FALSE(devserver::mayReadMedium(server->store(), wallpaper, ben)) << "no longer on a page";
}

// Each listener isolates one rule. Carl shares no chat with Anna, so he hears nothing. Dave does
// share one, so only the block can account for his silence. Anna's second device is told, but the
// connection that made the save is not, since it has the reply.
TEST_F(PageDecorServerTest, ASavedDressIsToldToTheOwnersOtherDevicesAndToWhoeverSharesAChatWithThem)
{
    const std::uint64_t carl = account("carl", "Carl");
    const std::uint64_t dave = account("dave", "Dave");
    devserver::createChat(server->store(), QStringLiteral("group"), QStringLiteral("Quiet"), anna, {anna, dave});
    server->store().run(QStringLiteral("INSERT INTO blocks (user_id, blocked_id, hide_me) VALUES (?, ?, 0)"),
                        {qint64(anna), qint64(dave)});
    (void)carl;
    struct Listener {
        const char* who;
        std::unique_ptr<ApiService> own;  // none: the connection that saves
        // How many updates this connection must have heard once the save is done: exactly 0 or 1,
        // so a duplicate fails just as a missing one does.
        std::size_t told;
        std::vector<User> heard{};
        // Declared after the connection, so it is destroyed first and the subscription ends before
        // the service it listens on goes away.
        Subscription subscription{};
    };
    std::vector<Listener> listeners;
    listeners.push_back({"the saving connection", nullptr, 0});
    listeners.push_back(
        {"anna's other device", signedInClient(QStringLiteral("anna"), QStringLiteral("anna-secret")), 1});
    listeners.push_back(
        {"ben, in a chat with her", signedInClient(QStringLiteral("ben"), QStringLiteral("ben-secret")), 1});
    listeners.push_back(
        {"carl, in no chat with her", signedInClient(QStringLiteral("carl"), QStringLiteral("carl-secret")), 0});
    listeners.push_back(
        {"dave, whom she blocked", signedInClient(QStringLiteral("dave"), QStringLiteral("dave-secret")), 0});
    // Subscribing waits until the list is complete, because each callback keeps a reference to its
    // element and a later push_back could move the elements and leave it dangling.
    for (Listener& listener : listeners) {
        ApiService& api = listener.own ? *listener.own : session().api();
        listener.subscription =
            api.userUpdates.listen([&listener](const User& user) { listener.heard.push_back(user); });
    }

    ASSERT_TRUE(save(QStringLiteral(R"({"cover":"ocean","name":"fire","background":"stars"})"), QStringLiteral("fire"),
                     QStringLiteral("Away"), 0, 0));
    for (Listener& listener : listeners) {
        SCOPED_TRACE(listener.who);
        ApiService& api = listener.own ? *listener.own : session().api();
        // A round trip behind the save: whatever was told on this connection
        // came before its answer.
        await(api.ping());
        // ASSERT, since the lines below read the front of the list, which must not happen when an
        // expected update never came.
        ASSERT_EQ(listener.heard.size(), listener.told);
        if (listener.told == 0)
            continue;
        const User& told = listener.heard.front();
        EXPECT_EQ(told.id(), anna);
        EXPECT_EQ(told.frame(), "fire");
        EXPECT_EQ(told.cover(), "ocean");
        EXPECT_EQ(told.name_style(), "fire");
        EXPECT_EQ(told.email(), "") << "only what everyone may see of her";
    }
}

TEST_F(PageDecorServerTest, FilesOfOthersAndOverlongTextsAreRefusedAndChangeNothing)
{
    // A baseline with a value in every text field. The refused saves below leave most of these
    // fields empty, so one that was applied even in part would wipe or replace something here and
    // be noticed.
    ASSERT_TRUE(save(QStringLiteral(R"({"cover":"night"})"), QStringLiteral("neon"), QStringLiteral("Here"), 0, 0));
    struct Refused {
        const char* what;
        QString decor;
        QString frame;
        QString status;
        std::uint64_t song;
        std::uint64_t wallpaper;
    };
    // Each case breaks one rule and leaves the other fields empty or 0. The lengths sit just past
    // their limits: 81 characters of status where 80 pass, and one single-byte space more than
    // maxTextBytes for the decoration.
    const Refused cases[] = {
        {"another's wallpaper", {}, {}, {}, 0, bensFile},
        {"another's song", {}, {}, {}, bensFile, 0},
        {"a missing file", {}, {}, {}, 0, 999'999},
        {"a long status", {}, {}, QString(81, QLatin1Char('a')), 0, 0},
        {"a long decoration", QString(int(PageDecor::maxTextBytes) + 1, QLatin1Char(' ')), {}, {}, 0, 0},
        {"a sentence for a frame", {}, QStringLiteral("gold and more"), {}, 0, 0},
    };
    for (const Refused& c : cases) {
        EXPECT_THROW(save(c.decor, c.frame, c.status, c.song, c.wallpaper), ApiException) << c.what;
        // Fetched again after each refusal, so a change that slipped through is pinned on the case
        // that caused it.
        const std::optional<Profile> page = await(api::profile(session().api(), QStringLiteral("user"), anna));
        ASSERT_TRUE(page) << c.what;
        EXPECT_EQ(page->decor(), R"({"cover":"night"})") << c.what;
        EXPECT_EQ(page->frame(), "neon") << c.what;
        EXPECT_EQ(page->status_line(), "Here") << c.what;
    }
    // Eighty is allowed.
    EXPECT_TRUE(save({}, {}, QString(80, QLatin1Char('b')), 0, 0));
}

// The order carries the proof: the same call is refused, then accepted once the setting is
// switched on, so the setting alone decides. The try at a section comes after the switch, to show
// that letting visitors in does not open sections.
TEST_F(PageDecorServerTest, AVisitorWritesOnTheMainWallOnlyWhereItsOwnerLetsVisitorsPost)
{
    auto ben_ = asBen();
    // Posts as Ben to the given owner's page as a wall entry; an empty section means the main
    // wall.
    auto write = [&](std::uint64_t owner, QString section) {
        CreatePostOptions options;
        options.text = QStringLiteral("Hello from Ben");
        options.profileSection = std::move(section);
        options.wallEntry = true;
        return await(
            api::createPost(*ben_, QStringLiteral("user"), owner, QStringLiteral("article"), true, std::move(options)));
    };
    EXPECT_THROW(write(anna, {}), ApiException) << "visitors not let in yet";
    devserver::setWallVisitors(server->store(), anna, true);
    EXPECT_THROW(write(anna, QStringLiteral("trips")), ApiException) << "a section is the owner's alone";
    const Post posted = write(anna, {});
    EXPECT_EQ(posted.author().id(), ben);
    const std::vector<Post> wall = await(api::ownerPosts(session().api(), anna, QStringLiteral("user")));
    ASSERT_FALSE(wall.empty());
    EXPECT_EQ(wall.front().id(), posted.id()) << "on Anna's wall";
    EXPECT_TRUE(await(api::ownerPosts(*ben_, ben, QStringLiteral("user"))).empty()) << "not on Ben's own";
    // A post that is not a wall entry still goes to the writer's own page only.
    CreatePostOptions plain;
    // Visitors are let in by now, so that setting is not what refuses this post. Unlike the ones
    // above, it does not set wallEntry, and naming Anna as the owner is then not accepted.
    plain.text = QStringLiteral("Mine");
    EXPECT_THROW(await(api::createPost(*ben_, QStringLiteral("user"), anna, QStringLiteral("text"), true, plain)),
                 ApiException);
}

TEST(PageDecorDemo, TheDemoWorldWearsItsDecorationsWhereverItsPeopleAreShown)
{
    TempAppFolder folder;
    auto server = startLocalServer();
    ASSERT_TRUE(server);
    std::map<QString, QString> passwords;
    for (const devserver::DemoAccount& account : devserver::seedDemo(*server))
        passwords[account.username] = account.password;
    // Checked first because operator[] on the map would quietly add an empty password for a
    // missing name, and the login would then fail for a misleading reason.
    ASSERT_TRUE(passwords.count(QStringLiteral("bob")));
    const std::uint64_t alice = devserver::userIdNamed(server->store(), QStringLiteral("alice"));

    ApiService bob;
    bob.connect();
    ASSERT_TRUE(await(bob.awaitTransport()));
    const AuthResult signedIn = await(api::login(bob, QStringLiteral("bob"), passwords[QStringLiteral("bob")]));
    bob.markHealthy(signedIn.socket);

    const std::optional<Profile> page = await(api::profile(bob, QStringLiteral("user"), alice));
    ASSERT_TRUE(page);
    const PageDecor decor = PageDecor::parse(page->decor());
    EXPECT_EQ(decor.coverKind(), ProfileCover::aurora);
    EXPECT_EQ(decor.ornamentKind(), OrnamentKind::sparks);
    EXPECT_EQ(decor.backgroundKind(), BackgroundKind::stars);
    EXPECT_EQ(page->frame(), "gold");
    EXPECT_FALSE(page->status_line().empty());
    // An unset message field reads as a default one whose id is 0, so a non-zero id shows that a
    // wallpaper is really there.
    EXPECT_NE(page->wallpaper().id(), 0u);
    EXPECT_TRUE(page->has_palette());
    EXPECT_TRUE(devserver::mayReadMedium(server->store(), page->wallpaper().id(), signedIn.user.id()));

    // In Bob's chat list Alice wears her cover, name effect and frame.
    bool seen = false;
    for (const ChatSummary& summary : await(api::listChats(bob)))
        for (const User& member : summary.members())
            if (member.id() == alice) {
                // Alice may turn up in more than one chat, and each appearance is checked. The
                // flag keeps the test from passing when she is in none and the loop compares
                // nothing.
                seen = true;
                EXPECT_EQ(profileCoverOf(member), ProfileCover::aurora);
                EXPECT_EQ(nameStyleOf(member), NameStyle::gold);
                EXPECT_EQ(avatarFrameOf(member), AvatarFrame::gold);
            }
    EXPECT_TRUE(seen);

    // Her page has sections and takes visitors' posts, one of Bob's among them.
    EXPECT_GE(page->content().sections_size(), 1);
    EXPECT_TRUE(page->content().wall_guests());
    bool bobsPost = false;
    for (const Post& post : await(api::ownerPosts(bob, alice, QStringLiteral("user"))))
        bobsPost = bobsPost || post.author().id() == signedIn.user.id();
    EXPECT_TRUE(bobsPost);
    // There is no fixture here to clean up, so the test resets the shared session and
    // configuration itself.
    setSession(nullptr);
    ServerConfig::reset();
}

}  // namespace
}  // namespace kestu::tests
