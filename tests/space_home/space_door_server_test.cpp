// The door of a space against the local server: joining an open space,
// asking at a request space, the sent and declined states and asking again,
// refusals shown under the door, and the waiting requests decided by the
// space's deciders.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLayout>

#include "app/net/api_chats.h"
#include "app/net/api_spaces.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/screens/spaces/space_door.h"
#include "app/screens/spaces/space_text.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "devserver/activity.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Makes doors from the local server's view of a space, with anna signed in. She is outside ben's
// two spaces and runs the third, so one session covers both sides of the door. The door does not
// fetch its own state: after an action a test calls reload(), as the door's owner would.
class SpaceDoorServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = startLocalServer();
        ASSERT_TRUE(server);
        anna = account("anna", "Anna");
        ben = account("ben", "Ben Stone");
        cleo = account("cleo", "");
        // Makes sure the stored name is empty whatever the account was created with, so that the
        // pending list has to fall back to the username.
        server->store().run(QStringLiteral("UPDATE users SET name = '' WHERE id = ?"), {qint64(cleo)});
        devserver::Store& store = server->store();
        // ben runs an open club and a request club; anna runs a request club
        // at whose door cleo waits.
        club = space("Alpine club", "open", ben);
        closedDoor = space("Ridge runners", "request", ben);
        annas = space("Glacier school", "request", anna);
        // The request is written straight into the table, so cleo waits without having to sign in
        // and ask.
        store.run(QStringLiteral("INSERT INTO join_requests (chat_id, user_id, state, created_at) VALUES (?, ?, "
                                 "'pending', 1)"),
                  {qint64(annas), qint64(cleo)});
        // Signing in comes last, when the spaces and the waiting request are already there.
        await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
    }
    void TearDown() override
    {
        setSession(nullptr);
        ServerConfig::reset();
    }

    // Address and password are built from the username: "cleo" signs in with "cleo-secret", which
    // is what the tests pass to signedInClient().
    std::uint64_t account(const char* username, const char* name)
    {
        const QString user = QString::fromLatin1(username);
        return devserver::createAccount(*server, {user, user + QStringLiteral("@example.com"),
                                                  user + QStringLiteral("-secret"), QString::fromLatin1(name), true});
    }
    // Makes a public community with the given join policy and one room inside it. The owner is the
    // sole member of both, so other roles in them come from what a test does.
    std::uint64_t space(const char* title, const char* policy, std::uint64_t owner)
    {
        devserver::Store& store = server->store();
        const std::uint64_t id =
            devserver::createChat(store, QStringLiteral("community"), QString::fromLatin1(title), owner, {owner});
        store.run(QStringLiteral("UPDATE chats SET is_public = 1, join_policy = ? WHERE id = ?"),
                  {QString::fromLatin1(policy), qint64(id)});
        // The room is what shows that joining a space also admits to its rooms. It becomes part of
        // the space through parent_id below.
        const std::uint64_t room =
            devserver::createChat(store, QStringLiteral("group"), QStringLiteral("general"), owner, {owner});
        store.run(QStringLiteral("UPDATE chats SET parent_id = ? WHERE id = ?"), {qint64(id), qint64(room)});
        return id;
    }
    // The space as the server shows it to anna. What another person sees is read with
    // devserver::spaceOf() instead.
    SpaceResponse view(std::uint64_t id)
    {
        auto loading = api::space(session().api(), id);
        return await(std::move(loading));
    }
    // A door made from the server's view of the space, as the owner makes it.
    std::unique_ptr<SpaceDoor> doorOf(const SpaceResponse& space)
    {
        // The callback counts the changes the door reports, which tells an accepted action from a
        // refused or dropped one.
        auto door = std::make_unique<SpaceDoor>(
            space.space(), QString::fromStdString(space.my_role()), QString::fromStdString(space.join_state()),
            std::vector<JoinRequest>(space.pending().begin(), space.pending().end()), [this] { ++changes; });
        door->resize(420, 400);
        door->show();
        laidOut(*door);
        return door;
    }
    // Lays out parts made since the last turn, so that they can be pressed.
    static void laidOut(QWidget& door)
    {
        // Activating the layouts does now what would otherwise wait for the event loop. Laying out
        // one part can change the room left for parts already done, so a second pass settles them.
        for (int pass = 0; pass < 2; ++pass) {
            door.layout()->activate();
            for (QWidget* child : door.findChildren<QWidget*>())
                if (child->layout())
                    child->layout()->activate();
        }
    }
    // Gives the existing door the server's present view. Until then it keeps the state it was
    // given, even after its own action succeeded.
    void reload(SpaceDoor& door, std::uint64_t id)
    {
        const SpaceResponse space = view(id);
        door.setInputs(space.space(), QString::fromStdString(space.my_role()),
                       QString::fromStdString(space.join_state()),
                       std::vector<JoinRequest>(space.pending().begin(), space.pending().end()));
    }
    // More than one label may carry this name, so the first visible one counts. An empty string
    // means that no note is shown.
    QString noteOf(SpaceDoor& door)
    {
        for (auto* note : door.findChildren<SpaceText*>(QStringLiteral("door note")))
            if (note->isVisibleTo(&door))
                return note->text();
        return {};
    }
    // Reads the role from the store and so does not depend on what the door believes. It is empty
    // for someone who is not a member.
    QString roleOf(std::uint64_t chat, std::uint64_t user) { return devserver::roleIn(server->store(), chat, user); }

    // Declared before the server, so the folder is removed after the server has been destroyed.
    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    std::uint64_t anna = 0, ben = 0, cleo = 0, club = 0, closedDoor = 0, annas = 0;
    int changes = 0;
};

TEST_F(SpaceDoorServerTest, JoiningAnOpenSpaceMakesAMemberOfItAndItsRooms)
{
    auto door = doorOf(view(club));
    EXPECT_EQ(door->state(), DoorState::open);
    ASSERT_NE(door->actionButton(), nullptr);
    EXPECT_EQ(door->actionButton()->label(), QStringLiteral("Join"));
    QTest::mouseClick(door->actionButton(), Qt::LeftButton);
    // Checked right after the press, with no wait: the door turns busy before the server has
    // answered.
    EXPECT_TRUE(door->isBusy());
    // The second press falls on the "…" button and sends nothing more.
    EXPECT_EQ(door->actionButton()->label(), QStringLiteral("…"));
    laidOut(*door);
    // If this press were sent as well, the server would see a second join and changes could go
    // past 1.
    QTest::mouseClick(door->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !door->isBusy(); }));
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(door->error().has_value());
    EXPECT_EQ(roleOf(club, anna), QStringLiteral("member"));
    // A fresh view is needed for the role and the rooms, as the one the door was made from dates
    // from before the join.
    const SpaceResponse after = view(club);
    EXPECT_EQ(after.my_role(), "member");
    ASSERT_EQ(after.children_size(), 1);
    EXPECT_EQ(roleOf(after.children(0).id(), anna), QStringLiteral("member"));
    reload(*door, club);
    EXPECT_EQ(door->state(), DoorState::inside);
    // A member has no use for the door, and with no waiting requests to decide there is nothing
    // left to show.
    EXPECT_FALSE(door->showsAnything());
}

TEST_F(SpaceDoorServerTest, AskingWaitingDeclinedAndAskingAgain)
{
    auto door = doorOf(view(closedDoor));
    EXPECT_EQ(door->state(), DoorState::mayAsk);
    EXPECT_EQ(door->actionButton()->label(), QStringLiteral("Request to join"));
    // Runs the button's action directly, so the answer is in when the call returns and no wait is
    // needed.
    await(door->act());
    EXPECT_EQ(changes, 1);
    reload(*door, closedDoor);
    EXPECT_EQ(door->state(), DoorState::asked);
    EXPECT_EQ(door->actionButton(), nullptr);
    EXPECT_EQ(noteOf(*door), QStringLiteral("Request sent"));
    // Asking alone makes no member.
    EXPECT_TRUE(roleOf(closedDoor, anna).isEmpty());

    // Declined through the table, since the session is anna's and the space is ben's to decide
    // for.
    server->store().run(QStringLiteral("UPDATE join_requests SET state = 'declined' WHERE chat_id = ? AND user_id = ?"),
                        {qint64(closedDoor), qint64(anna)});
    reload(*door, closedDoor);
    EXPECT_EQ(door->state(), DoorState::declined);
    EXPECT_EQ(noteOf(*door), QStringLiteral("Your request was declined"));
    ASSERT_NE(door->actionButton(), nullptr);
    EXPECT_EQ(door->actionButton()->label(), QStringLiteral("Ask again"));
    // Asking again is offered, but without the weight of a main action.
    EXPECT_FALSE(door->actionButton()->isPrimary());
    await(door->act());
    EXPECT_EQ(changes, 2);
    reload(*door, closedDoor);
    // The old refusal does not stand in the way: the new request puts the door back to waiting.
    EXPECT_EQ(door->state(), DoorState::asked);
}

TEST_F(SpaceDoorServerTest, ARefusalShowsItsTextUnderTheDoorUntilTheNextAction)
{
    // The view is stale: the space took requests by now.
    SpaceResponse stale = view(club);
    // Changed after the view was taken, so the door still offers "Join" where the server now wants
    // a request.
    server->store().run(QStringLiteral("UPDATE chats SET join_policy = 'request' WHERE id = ?"), {qint64(club)});
    auto door = doorOf(stale);
    await(door->act());
    // A refusal changes nothing in the space, so the owner is not told to reload.
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(door->isBusy());
    ASSERT_TRUE(door->error().has_value());
    EXPECT_EQ(*door->error(), QStringLiteral("this space is not open to join"));
    auto* shown = door->findChild<SpaceText*>(QStringLiteral("door error"));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisibleTo(door.get()));
    EXPECT_EQ(shown->text(), *door->error());
    // The "…" has gone back to the action's label, so the visitor can try again.
    EXPECT_EQ(door->actionButton()->label(), QStringLiteral("Join"));
    EXPECT_TRUE(roleOf(club, anna).isEmpty());

    server->store().run(QStringLiteral("UPDATE chats SET join_policy = 'open' WHERE id = ?"), {qint64(club)});
    // The action runs up to its first wait as soon as it is called. Holding the task lets the test
    // look at the door before the answer is in.
    auto pressing = door->act();
    EXPECT_FALSE(door->error().has_value());  // cleared as the action starts
    await(std::move(pressing));
    EXPECT_FALSE(door->error().has_value());
    // The label found earlier is still the door's own and has just been hidden, so the pointer
    // remains good.
    EXPECT_FALSE(shown->isVisibleTo(door.get()));
    EXPECT_EQ(changes, 1);
}

TEST_F(SpaceDoorServerTest, ApprovingFromThePendingListMakesAMemberOnce)
{
    const SpaceResponse mine = view(annas);
    ASSERT_EQ(mine.pending_size(), 1);
    EXPECT_EQ(mine.pending(0).user().id(), cleo);
    auto door = doorOf(mine);
    // anna runs this space, so the door offers her no way in. It shows all the same, because
    // someone is waiting.
    EXPECT_EQ(door->state(), DoorState::inside);
    EXPECT_TRUE(door->showsAnything());
    EXPECT_EQ(door->findChild<SpaceText*>(QStringLiteral("pending heading"))->text(),
              QStringLiteral("1 request to join"));
    // cleo has no name: "@" and the username.
    EXPECT_EQ(door->findChild<SpaceText*>(QStringLiteral("pending name"))->text(), QStringLiteral("@cleo"));

    // The parts of each waiting request carry the asker's id in their names, which is how the
    // right row is found.
    const QString id = QString::number(cleo);
    auto* approve = door->findChild<Pressable*>(QStringLiteral("approve ") + id);
    ASSERT_NE(approve, nullptr);
    QTest::mouseClick(approve, Qt::LeftButton);
    // The asker is marked as soon as the button is pressed. This mark is what stops the second
    // decision below.
    EXPECT_EQ(door->deciding(), std::set<std::uint64_t>{cleo});
    // The spinner takes the place of the buttons while the decision runs, so the new part is laid
    // out first.
    laidOut(*door);
    EXPECT_NE(door->findChild<Spinner*>(QStringLiteral("deciding ") + id), nullptr);
    // A second decision while the first runs is not sent (the server would
    // refuse it, leaving an error).
    await(door->decide(mine.pending(0), false));
    // The first decision is still under way when the second returns, so its end has to be waited
    // for.
    ASSERT_TRUE(waitUntil([&] { return door->deciding().empty(); }));
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(door->error().has_value());
    // Approved, not declined: the dropped second decision had no effect.
    EXPECT_EQ(roleOf(annas, cleo), QStringLiteral("member"));

    reload(*door, annas);
    EXPECT_FALSE(door->showsAnything());
}

// cleo waits at anna's door and comes in by another road: the request is
// settled, so it is no longer offered to decide, and once out again cleo
// may ask anew.
TEST_F(SpaceDoorServerTest, ARequestIsSettledWhenTheAskerComesInByAnotherRoad)
{
    // The invite has to be used and the new request made by cleo herself, so she gets a client
    // next to anna's session.
    const auto cleoClient = signedInClient(QStringLiteral("cleo"), QStringLiteral("cleo-secret"));
    ASSERT_TRUE(cleoClient);
    enum class Road { added, invited };
    // Both roads run on the same space. Each round has to start with cleo waiting, which the
    // fixture provides for the first and the end of the first round for the second.
    for (const Road road : {Road::added, Road::invited}) {
        SCOPED_TRACE(road == Road::added ? "added from the members sheet" : "came by an invite link");
        ASSERT_EQ(view(annas).pending_size(), 1);
        if (road == Road::added) {
            await(api::addMember(session().api(), annas, cleo, QString()));
        } else {
            // The invite is made by anna, who runs the space, and its token is then used by cleo.
            const InviteResponse invite = await(api::createInvite(session().api(), annas, true));
            await(api::useInvite(*cleoClient, QString::fromStdString(invite.token())));
        }
        ASSERT_EQ(roleOf(annas, cleo), QStringLiteral("member"));
        EXPECT_EQ(view(annas).pending_size(), 0);

        // Out again, cleo asks once more and waits.
        await(api::removeMember(session().api(), annas, cleo));
        ASSERT_TRUE(roleOf(annas, cleo).isEmpty());
        // Leaving does not bring the settled request back to life. cleo waits again only after
        // asking anew.
        EXPECT_EQ(view(annas).pending_size(), 0);
        // Besides proving that she may ask, this leaves the pending request that the next round
        // starts from.
        const JoinRequestState asked = await(api::requestJoin(*cleoClient, annas));
        EXPECT_EQ(asked.state(), "pending");
    }
}

TEST_F(SpaceDoorServerTest, OnlyDecidersSeeTheWaitingRequests)
{
    // ben becomes a plain member, to show that being inside is not enough to see who waits.
    devserver::admitToSpace(*server, annas, ben);
    EXPECT_EQ(devserver::spaceOf(server->store(), annas, anna).pending_size(), 1);
    EXPECT_EQ(devserver::spaceOf(server->store(), annas, ben).pending_size(), 0);
    const SpaceResponse asker = devserver::spaceOf(server->store(), annas, cleo);
    // cleo learns from join_state that her own request is waiting, but the list of requests stays
    // empty for her.
    EXPECT_EQ(asker.pending_size(), 0);
    EXPECT_EQ(asker.join_state(), "pending");
}

TEST_F(SpaceDoorServerTest, TheServerRefusesWhatTheDoorMayNotDo)
{
    // Turns a call's outcome into text. A call that goes through gives "accepted", which matches
    // none of the reasons and so fails the case instead of passing unnoticed.
    const auto refusal = [](QCoro::Task<JoinRequestState> task) -> std::string {
        try {
            await(std::move(task));
        } catch (const ApiException& e) {
            return e.message().toStdString();
        }
        return "accepted";
    };
    // This request has to be there first: "asking twice" depends on it, and it gives the first
    // case a real request that anna may not decide.
    await(api::requestJoin(session().api(), closedDoor));
    enum class Ask { decide, request };
    // Each case is sent as anna. The user matters only for decisions and is 0 for requests, where
    // the asker is the session itself.
    const struct {
        const char* what;
        Ask ask;
        std::uint64_t chat;
        std::uint64_t user;
        const char* reason;
    } cases[] = {
        {"deciding in someone else's space", Ask::decide, closedDoor, anna, "not allowed"},
        {"asking at an open space", Ask::request, club, 0, "this space takes no requests"},
        {"asking twice", Ask::request, closedDoor, 0, "already asked"},
        {"deciding a request nobody made", Ask::decide, annas, ben, "no such request"},
        {"asking where one is a member already", Ask::request, annas, 0, "already a member"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(c.ask == Ask::decide ? api::decideJoinRequest(session().api(), c.chat, c.user, true)
                                               : api::requestJoin(session().api(), c.chat)),
                  c.reason)
            << c.what;
    // Approving a request ben did not make must not let him in by the back door.
    EXPECT_TRUE(roleOf(annas, ben).isEmpty());

    // Joining at once is refused where the space takes requests.
    auto joining = api::joinChat(session().api(), closedDoor);
    // The public space can be seen but not joined at once. anna's waiting request gives her no
    // right to it either, so her role stays empty.
    EXPECT_THROW(await(std::move(joining)), ApiException);
    EXPECT_TRUE(roleOf(closedDoor, anna).isEmpty());
}

TEST_F(SpaceDoorServerTest, TheWelcomeTextIsKeptForWhoRunsTheSpace)
{
    // The blanks at both ends are there to be cut off: the server keeps "Say hello in #general."
    // without them.
    SpaceConfig config;
    config.set_welcome("  Say hello in #general.  ");
    auto saving = api::setSpaceConfig(session().api(), annas, config);
    const SpaceResponse saved = await(std::move(saving));
    EXPECT_EQ(saved.config().welcome(), "Say hello in #general.");
    // cleo is still outside, waiting, and is shown the welcome text all the same.
    EXPECT_EQ(devserver::spaceOf(server->store(), annas, cleo).config().welcome(), "Say hello in #general.");

    // anna does not run the club, so the same settings are refused there and nothing is stored.
    auto refused = api::setSpaceConfig(session().api(), club, config);
    EXPECT_THROW(await(std::move(refused)), ApiException);
    EXPECT_FALSE(devserver::spaceOf(server->store(), club, anna).has_config());
}

}  // namespace
}  // namespace kestu::tests
