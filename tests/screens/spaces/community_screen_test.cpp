// A community's home against the local server: the welcome text shown once
// per device, the welcome panel for someone outside and the door for a
// member, and the line of who is online.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "app/core/locale.h"
#include "app/core/prefs.h"
#include "app/core/presence.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_spaces.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/screens/shell_state.h"
#include "app/screens/spaces/community_screen.h"
#include "app/screens/spaces/here_pile.h"
#include "app/screens/spaces/space_about.h"
#include "app/screens/spaces/space_welcome.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Each test gets its own server with two communities: crew, where anna and ben are members, and
// club, which has ben alone. A test signs in, opens one or more screens inside the shared window
// and searches that window for what they show. The members and the role a screen starts with are
// passed to open() by hand, while the role in its response comes from the server.
class CommunityScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = startLocalServer();
        // A fatal failure in SetUp skips the test body, so no test runs on a null server.
        ASSERT_TRUE(server);
        anna = account("anna", "Anna");
        ben = account("ben", "Ben Stone");
        devserver::Store& store = server->store();
        crew = devserver::createChat(store, QStringLiteral("community"), QStringLiteral("Crew"), anna, {anna, ben});
        club = devserver::createChat(store, QStringLiteral("community"), QStringLiteral("Alpine club"), ben, {ben});
        // Open joining on a public space is what lets anna enter club by herself in the outsider
        // test. Crew keeps the settings it was created with.
        store.run(QStringLiteral("UPDATE chats SET is_public = 1, join_policy = 'open' WHERE id = ?"), {qint64(club)});
        // Each community gets one room, owned by the community's own owner: anna for crew, ben for
        // club. The room is created on its own first and then hung under its space through
        // parent_id.
        for (std::uint64_t space : {crew, club}) {
            const std::uint64_t owner = space == crew ? anna : ben;
            const std::uint64_t room =
                devserver::createChat(store, QStringLiteral("group"), QStringLiteral("general"), owner, {owner});
            store.run(QStringLiteral("UPDATE chats SET parent_id = ? WHERE id = ?"), {qint64(space), qint64(room)});
        }
        window.resize(800, 700);
        window.show();
    }
    void TearDown() override
    {
        // The screens are children of the window but owned by this vector. Deleting them first
        // takes them off their parent, so the window does not delete them a second time, and they
        // go while the session they used is still set.
        screens.clear();
        // The presence store, the session and the server config are reached through free functions
        // and outlive the fixture, so what one test leaves in them would carry over into the next.
        presenceStore().clear();
        setSession(nullptr);
        ServerConfig::reset();
    }

    // The password is built as the username plus "-secret", and signIn() builds the same string
    // again, so the two must change together.
    std::uint64_t account(const char* username, const char* name)
    {
        const QString user = QString::fromLatin1(username);
        return devserver::createAccount(*server, {user, user + QStringLiteral("@example.com"),
                                                  user + QStringLiteral("-secret"), QString::fromLatin1(name), true});
    }
    void signIn(const char* username)
    {
        await(
            session().login(QString::fromLatin1(username), QString::fromLatin1(username) + QStringLiteral("-secret")));
    }
    // This goes through the api of whoever is signed in, so signIn() must come first. The tests
    // sign in as the owner of the space: anna for crew, ben for club.
    void setWelcome(std::uint64_t space, const char* text)
    {
        SpaceConfig config;
        config.set_welcome(text);
        auto saving = api::setSpaceConfig(session().api(), space, config);
        await(std::move(saving));
    }
    User userOf(std::uint64_t id, const char* username)
    {
        User user;
        user.set_id(id);
        user.set_username(username);
        return user;
    }
    // Returns once the first response has arrived, so tests can look at the loaded screen straight
    // away. The wait uses EXPECT because ASSERT cannot be used in a function that returns a value;
    // after a timeout the screen is still returned. The reference stays good when further screens
    // are opened, since the vector moves only the pointers. Earlier screens stay open in the same
    // window.
    CommunityScreen& open(std::uint64_t space, std::vector<User> members, const char* role = "")
    {
        Chat chat;
        chat.set_id(space);
        chat.set_kind("community");
        CommunityScreenInputs in;
        in.space = chat;
        in.role = QString::fromLatin1(role);
        in.memberList = std::move(members);
        screens.push_back(std::make_unique<CommunityScreen>(std::move(in), &window));
        CommunityScreen& screen = *screens.back();
        screen.resize(window.size());
        screen.show();
        EXPECT_TRUE(waitUntil([&screen] { return screen.response().has_value(); }));
        return screen;
    }
    // Searches afresh on each call, so no pointer to a closed dialog is kept. It looks through the
    // whole window and finds a greeting whichever screen raised it.
    QWidget* greeting() const { return window.findChild<QWidget*>(QStringLiteral("spaceWelcomeDialog")); }

    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    std::uint64_t anna = 0, ben = 0, crew = 0, club = 0;
    QWidget window;
    std::vector<std::unique_ptr<CommunityScreen>> screens;
};

TEST_F(CommunityScreenTest, AMemberIsWelcomedOnceOnThisDevice)
{
    signIn("anna");
    setWelcome(crew, "Be kind to the trail.");
    CommunityScreen& first = open(crew, {}, "author");
    ASSERT_TRUE(waitUntil([this] { return greeting() != nullptr && greeting()->isVisible(); }));
    EXPECT_EQ(greeting()->findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("Crew"));
    // The note that the welcome was seen is already stored while the dialog is still open, not
    // only after it is dismissed.
    EXPECT_EQ(prefs().getBool(welcomeSeenKey(crew)), true);
    EXPECT_NE(first.door(), nullptr) << "a member sees the door above the rooms";
    EXPECT_EQ(first.welcome(), nullptr);
    QTest::keyClick(greeting(), Qt::Key_Return);
    // The dialog is found for as long as the object exists, so this waits for its deletion and not
    // just for it to be hidden.
    ASSERT_TRUE(waitUntil([this] { return greeting() == nullptr; }));

    // Reloads and a new screen of the same space greet no more.
    auto reloading = first.rooms()->load();
    await(std::move(reloading));
    open(crew, {}, "author");
    // An absence cannot be waited for, so a greeting gets 50 ms to turn up before the check that
    // there is none.
    QTest::qWait(50);
    EXPECT_EQ(greeting(), nullptr);
}

TEST_F(CommunityScreenTest, AnEmptyWelcomeShowsNothingAndWritesNothing)
{
    signIn("anna");
    open(crew, {}, "author");
    QTest::qWait(50);
    EXPECT_EQ(greeting(), nullptr);
    // Asks whether the key exists at all, since reading its value could not tell a stored false
    // from nothing stored.
    EXPECT_FALSE(prefs().contains(welcomeSeenKey(crew)));
}

TEST_F(CommunityScreenTest, AnOutsiderSeesTheWelcomePanelAndIsGreetedOnceInside)
{
    // Ben owns club and sets its welcome; anna, who is not in it, then takes over the session to
    // look at it from outside.
    signIn("ben");
    setWelcome(club, "Rope up on the glacier.");
    signIn("anna");
    CommunityScreen& screen = open(club, {});
    ASSERT_NE(screen.welcome(), nullptr);
    EXPECT_TRUE(screen.welcome()->isVisible());
    EXPECT_FALSE(screen.rooms()->isVisible()) << "the list waits out of sight";
    EXPECT_EQ(screen.door(), nullptr);
    EXPECT_EQ(greeting(), nullptr);
    // Looking from outside must not use up the one greeting, or none would follow after joining.
    EXPECT_FALSE(prefs().contains(welcomeSeenKey(club)));

    // Joining through the welcome panel's door makes a new list, whose reply
    // brings the member's home and the welcome, once.
    const int generation = screen.generation();
    auto* welcome = qobject_cast<SpaceWelcome*>(screen.welcome());
    ASSERT_NE(welcome, nullptr);
    ASSERT_NE(welcome->door(), nullptr);
    auto joining = welcome->door()->act();
    await(std::move(joining));
    // The screen already holds the outsider's response from open(), so waiting for just any
    // response would end at once. A role that is no longer empty marks the reply that came after
    // the join.
    ASSERT_TRUE(waitUntil([&screen] { return screen.response() && !screen.response()->my_role().empty(); }));
    EXPECT_GT(screen.generation(), generation);
    EXPECT_EQ(screen.welcome(), nullptr);
    EXPECT_NE(screen.door(), nullptr);
    EXPECT_TRUE(screen.rooms()->isVisible());
    ASSERT_TRUE(waitUntil([this] { return greeting() != nullptr; }));
    // findChild would return the first of two dialogs without complaint, so the dialogs are
    // counted.
    EXPECT_EQ(window.findChildren<QWidget*>(QStringLiteral("spaceWelcomeDialog")).size(), 1);
}

TEST_F(CommunityScreenTest, TheOnlineLineFollowsPresenceAndTheMembersTheShellPasses)
{
    signIn("anna");
    // Without known members the header is the about panel alone.
    CommunityScreen& bare = open(crew, {}, "author");
    EXPECT_EQ(bare.hereLine(), nullptr);
    ASSERT_TRUE(waitUntil([&bare] { return bare.findChild<SpaceAbout*>() != nullptr; }));

    CommunityScreen& screen = open(crew, {userOf(anna, "anna"), userOf(ben, "ben")}, "author");
    ASSERT_NE(screen.hereLine(), nullptr);
    // The pile beside the line counts the same people: anna, who is looking,
    // is here before any presence is known, then ben too.
    const auto pile = [&screen] { return screen.findChild<HerePile*>(); };
    ASSERT_NE(pile(), nullptr);
    // The first number counts those online and the second the members passed to open(): anna alone
    // out of anna and ben.
    EXPECT_EQ(screen.hereLine()->text(), QStringLiteral("Online: 1 · 2 members"));
    EXPECT_EQ(pile()->label(), QStringLiteral("1 here"));
    EXPECT_EQ(pile()->shown().size(), 1U);
    Presence online;
    online.set_user_id(ben);
    online.set_online(true);
    presenceStore().apply(online);
    // There is no wait between apply() and this check, so the line has to follow the presence
    // store synchronously.
    EXPECT_EQ(screen.hereLine()->text(), QStringLiteral("Online: 2 · 2 members"));
    EXPECT_EQ(pile()->label(), QStringLiteral("2 here"));
    // A presence that says the viewer is away (another device of theirs
    // gone) does not take them from here.
    Presence away;
    away.set_user_id(anna);
    away.set_online(false);
    presenceStore().apply(away);
    EXPECT_EQ(screen.hereLine()->text(), QStringLiteral("Online: 2 · 2 members"));
    EXPECT_EQ(pile()->label(), QStringLiteral("2 here"));
    // A reload that shows the same space keeps the header as it is.
    const QPointer<QLabel> line(screen.hereLine());
    auto reloading = screen.rooms()->load();
    await(std::move(reloading));
    // A QPointer turns null when its label is deleted, so a new label cannot pass for the old one
    // even at the same address. The check below rules out that both sides are null.
    EXPECT_EQ(screen.hereLine(), line.data());
    EXPECT_FALSE(line.isNull());

    Chat chat;
    chat.set_id(crew);
    chat.set_kind("community");
    ChatOpening opening;
    opening.chat = chat;
    opening.myRole = QStringLiteral("author");
    opening.members = {userOf(anna, "anna"), userOf(ben, "ben")};
    OpenChat same(opening);
    // The same two members come in again through the shell's route, so the text must not change.
    screen.takeSpace(same);
    EXPECT_EQ(screen.hereLine()->text(), QStringLiteral("Online: 2 · 2 members"));
    // No presence is known for cleo, so only the total grows, from 2 to 3, and the online count
    // stays at 2.
    opening.members.push_back(userOf(99, "cleo"));
    OpenChat grown(opening);
    screen.takeSpace(grown);
    ASSERT_NE(screen.hereLine(), nullptr);
    EXPECT_EQ(screen.hereLine()->text(), QStringLiteral("Online: 2 · 3 members"));

    // A language switch words the line anew at once.
    for (const char* code : {"de", "ru", "en"}) {
        const Locale locale = Locale::parse(QString::fromLatin1(code));
        setLocale(locale);
        const AppLocalizations strings = lookupAppLocalizations(locale);
        // The expected text is put together from the looked-up strings, so the test holds whatever
        // the translations say. The counts are still the 2 online and 3 members from above.
        EXPECT_EQ(screen.hereLine()->text(),
                  strings.hereOnline() + QStringLiteral(": 2 · ") + strings.roleMembersCount(3))
            << code;
    }
    // The locale is set through a free function, so it is unset here to keep the loop's last
    // choice from reaching later tests.
    setLocale(std::nullopt);
}

}  // namespace
}  // namespace kestu::tests
