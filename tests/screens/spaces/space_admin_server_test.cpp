// Running a space against the local server: members added, given another
// role and removed on the server's answer; roles created, coloured, edited
// within the editor's own powers, given and taken away, with every member
// told; bans, appeals and their answers; who may invite and what every member
// may do; the configuration saved and read back.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "app/net/api_accounts.h"
#include "app/net/api_chats.h"
#include "app/net/api_spaces.h"
#include "app/protocol/space.h"
#include "devserver/activity.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Calls the api functions through signed-in clients of a local server, and checks their answers as
// well as the server's own store. SetUp creates the accounts and seeds the crew; apiOf signs a
// person in on first use, and outcome turns a refusal into its text so that the exact words can be
// compared. Steps within a test build on the roles, grants and bans left by the steps before, so
// their order matters. The last test makes the same kind of calls in the seeded demo world.
class SpaceAdminServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = startLocalServer();
        ASSERT_TRUE(server);
        // alice made the crew; ben leads it, cara and dan are regulars; eve
        // is in none of it.
        for (const char* name : {"alice", "ben", "cara", "dan", "eve"})
            people[name] = devserver::createAccount(
                *server, {QString::fromLatin1(name), QStringLiteral("%1@example.com").arg(QLatin1String(name)),
                          QStringLiteral("%1-secret").arg(QLatin1String(name)), QString::fromLatin1(name), true});
        devserver::seedVoiceSpace(*server, {people["alice"], people["ben"], people["cara"], people["dan"]});
        devserver::Store& store = server->store();
        crew = store.value(QStringLiteral("SELECT id FROM chats WHERE handle = 'trailcrew'")).toULongLong();
        plans = store.value(QStringLiteral("SELECT id FROM chats WHERE title = 'plans'")).toULongLong();
        leads = roleNamed("Trail leads");
        // An id of 0 means that the seed or the query gave nothing. Stopping here keeps the tests
        // from blaming a request for it.
        ASSERT_TRUE(crew && plans && leads);
    }

    // Looks through the roles of all spaces, so the name has to be unique in the seeded world.
    std::uint64_t roleNamed(const char* name)
    {
        return server->store()
            .value(QStringLiteral("SELECT id FROM space_roles WHERE name = ?"), {QString::fromLatin1(name)})
            .toULongLong();
    }

    ApiService& apiOf(const std::string& who)
    {
        // A new name gets an empty entry, filled just below. References into a map's values stay
        // valid when others are added, so a test can hold alice's client while dan's is created.
        auto& api = apis[who];
        if (!api) {
            const QString name = QString::fromStdString(who);
            // Has to follow the same password rule as SetUp: "ben" signs in with "ben-secret".
            api = signedInClient(name, name + QStringLiteral("-secret"));
            if (!api) {
                ADD_FAILURE() << "could not sign in as " << who;
                // The caller needs a reference to something, so a client that is not signed in
                // takes the place. The test is already marked as failed.
                api = std::make_unique<ApiService>();
            }
        }
        return *api;
    }

    // The reason of a refusal, or "" when the request went through.
    template <class T>
    static QString outcome(QCoro::Task<T> task)
    {
        // Other kinds of exception pass through and fail the test, so a broken call is not
        // mistaken for a refusal.
        try {
            await(std::move(task));
            return {};
        } catch (const ApiException& error) {
            return error.message();
        }
    }

    // Copied into a vector so that one comparison covers content and order, and a failure prints
    // both lists.
    static std::vector<std::string> words(const google::protobuf::RepeatedPtrField<std::string>& list)
    {
        return {list.begin(), list.end()};
    }

    QString roleOf(const char* who, std::uint64_t chat)
    {
        // Asks the server's store and not a client, so it shows what was really saved. Empty means
        // the person is not in that chat.
        return devserver::roleIn(server->store(), chat, people[who]);
    }

    // Members are destroyed in reverse order: the clients go first, then the server, and the
    // folder last.
    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    std::map<std::string, std::uint64_t> people;
    std::map<std::string, std::unique_ptr<ApiService>> apis;
    std::uint64_t crew = 0, plans = 0, leads = 0;
};

TEST_F(SpaceAdminServerTest, MembersAreAddedReRoledAndRemovedOnTheirAnswers)
{
    ApiService& alice = apiOf("alice");
    const MemberChanged added = await(api::addMember(alice, crew, people["eve"], QStringLiteral("member")));
    EXPECT_EQ(added.chat_id(), crew);
    EXPECT_EQ(added.user_id(), people["eve"]);
    EXPECT_EQ(added.role(), "member");
    EXPECT_EQ(roleOf("eve", crew), QStringLiteral("member"));

    // For someone already in the space the same call changes the role, here from member to reader.
    EXPECT_EQ(await(api::addMember(alice, crew, people["eve"], QStringLiteral("reader"))).role(), "reader");
    // Added again with no role: nothing changes, the answer says so.
    EXPECT_EQ(await(api::addMember(alice, crew, people["eve"], QString())).role(), "reader");

    // Leading the crew does not make ben its author, so he may not add people. The author cannot
    // lower her own role, and "author" is not a role that can be handed out.
    const struct {
        const char* who;
        const char* target;
        const char* role;
        QString refusal;
    } refused[] = {
        {"ben", "eve", "member", QStringLiteral("only the author adds people")},
        {"alice", "alice", "reader", QStringLiteral("the author's role stays")},
        {"alice", "eve", "author", QStringLiteral("no such role")},
    };
    for (const auto& c : refused)
        EXPECT_EQ(outcome(api::addMember(apiOf(c.who), crew, people[c.target], QString::fromLatin1(c.role))),
                  c.refusal)
            << c.who << " " << c.target << " " << c.role;

    EXPECT_EQ(outcome(api::removeMember(apiOf("cara"), crew, people["eve"])),
              QStringLiteral("only the author removes people"));
    const MemberChanged removed = await(api::removeMember(alice, crew, people["eve"]));
    EXPECT_EQ(removed.user_id(), people["eve"]);
    // An empty role in the answer is how a removal is told from a change of role.
    EXPECT_TRUE(removed.role().empty());
    EXPECT_TRUE(roleOf("eve", crew).isEmpty());
    // With the membership gone, a second removal is refused and does not quietly succeed.
    EXPECT_EQ(outcome(api::removeMember(alice, crew, people["eve"])), QStringLiteral("not allowed"));
}

TEST_F(SpaceAdminServerTest, ARoleCreatedColouredAndGrantedReachesEveryMember)
{
    ApiService& alice = apiOf("alice");
    ApiService& cara = apiOf("cara");
    std::vector<RolesResponse> pushed;
    auto listening = cara.roleUpdates.listen([&](const RolesResponse& roles) { pushed.push_back(roles); });

    Role wardens;
    wardens.set_chat_id(crew);
    // The spaces around the name are trimmed, which is why the role is looked up as "Wardens"
    // below.
    wardens.set_name("  Wardens ");
    wardens.set_color(0xFF12AB34u);  // alpha bits are dropped
    wardens.add_powers("manage_members");
    wardens.add_powers("post");
    wardens.add_powers("bogus");
    const RolesResponse created = await(api::upsertRole(alice, wardens));
    ASSERT_EQ(created.chat_id(), crew);
    // Points into `created`, which has to live as long as the pointer is used. The role is found
    // by name because the server chooses its id.
    const Role* made = nullptr;
    for (const Role& role : created.roles())
        if (role.name() == "Wardens")
            made = &role;
    ASSERT_TRUE(made);
    EXPECT_EQ(made->color(), 0x12AB34u);
    // Sent as manage_members, post, bogus. The unknown word is dropped and the rest comes back in
    // a fixed order, not in the order sent.
    EXPECT_EQ(words(made->powers()), (std::vector<std::string>{"post", "manage_members"}));
    const std::uint64_t wardensId = made->id();

    // eve has to join first: a role is refused for someone who is not a member.
    await(api::addMember(alice, crew, people["eve"], QStringLiteral("member")));
    const RolesResponse granted = await(api::grantRole(alice, crew, people["eve"], wardensId, true));
    EXPECT_EQ(nameColourOf(people["eve"], granted), 0x12AB34u);
    await(api::grantRole(alice, crew, people["dan"], wardensId, true));
    // cara saw every change, with her own powers.
    ASSERT_TRUE(waitUntil([&] { return pushed.size() >= 3; }));
    EXPECT_EQ(pushed.back().chat_id(), crew);
    EXPECT_EQ(nameColourOf(people["eve"], pushed.back()), 0x12AB34u);
    // The powers in a pushed update are those of the person who receives it: alice made the
    // changes, yet cara reads her own single "post".
    EXPECT_EQ(words(pushed.back().my_powers()), (std::vector<std::string>{"post"}));
    // dan now may ban: the role's power counts on the server.
    EXPECT_TRUE(devserver::holdsPower(server->store(), crew, people["dan"], "manage_members"));

    const struct {
        const char* who;
        std::uint64_t user;
        std::uint64_t role;
        bool grant;
        QString refusal;
    } refused[] = {
        {"cara", people["dan"], wardensId, true, QStringLiteral("managing roles needs the manage_roles power")},
        {"alice", people["dan"], 999999, true, QStringLiteral("role not found")},
        {"alice", people["alice"] + 1000, wardensId, true, QStringLiteral("not a member")},
        {"alice", people["alice"], wardensId, true, QStringLiteral("the author is given no roles")},
    };
    for (const auto& c : refused)
        EXPECT_EQ(outcome(api::grantRole(apiOf(c.who), crew, c.user, c.role, c.grant)), c.refusal) << c.who;

    // A keeper of roles edits a role but cannot switch a power she lacks:
    // the leads keep manage_rooms, which she does not hold.
    Role keepers;
    keepers.set_chat_id(crew);
    keepers.set_name("Keepers");
    keepers.add_powers("manage_roles");
    // No id is set, so this creates a role. The edit further down sets the id of an existing one.
    const RolesResponse withKeepers = await(api::upsertRole(alice, keepers));
    std::uint64_t keepersId = 0;
    for (const Role& role : withKeepers.roles())
        if (role.name() == "Keepers")
            keepersId = role.id();
    // From here on cara holds "post" and manage_roles, which lets her edit roles within those
    // limits.
    await(api::grantRole(alice, crew, people["cara"], keepersId, true));
    Role edited;
    edited.set_id(leads);
    edited.set_chat_id(crew);
    edited.set_name("Leads");
    edited.set_color(0x00FF00);
    edited.add_powers("post");
    edited.add_powers("manage_space");
    const RolesResponse afterEdit = await(api::upsertRole(cara, edited));
    for (const Role& role : afterEdit.roles())
        if (role.id() == leads) {
            EXPECT_EQ(role.name(), "Leads");
            // She asked for post and manage_space and left out manage_rooms. She holds neither of
            // the last two, so manage_space is not added and manage_rooms is not removed. The new
            // name is taken all the same.
            EXPECT_EQ(words(role.powers()), (std::vector<std::string>{"post", "manage_rooms"}));
        }
    Role nameless = edited;
    nameless.set_name("   ");
    // Trimmed, the name is empty, and that is refused for an edit just as for a new role.
    EXPECT_EQ(outcome(api::upsertRole(cara, nameless)), QStringLiteral("a role needs a name"));

    // Taken away, then the role deleted: the grant goes with it.
    const RolesResponse revoked = await(api::grantRole(cara, crew, people["eve"], wardensId, false));
    // Without the role eve has no colour at all, which is nullopt and not a colour of 0.
    EXPECT_EQ(nameColourOf(people["eve"], revoked), std::nullopt);
    // With ben and dan holding the role there are grants left for its deletion to remove; eve's is
    // already gone.
    await(api::grantRole(alice, crew, people["ben"], wardensId, true));
    const RolesResponse afterDelete = await(api::deleteRole(alice, crew, wardensId));
    for (const Role& role : afterDelete.roles())
        EXPECT_NE(role.id(), wardensId);
    for (const MemberRole& grant : afterDelete.grants())
        EXPECT_NE(grant.role_id(), wardensId);
    EXPECT_EQ(outcome(api::deleteRole(alice, crew, wardensId)), QStringLiteral("role not found"));
}

TEST_F(SpaceAdminServerTest, ABannedMemberAppealsAndIsLetBackIn)
{
    ApiService& alice = apiOf("alice");
    ApiService& dan = apiOf("dan");
    EXPECT_EQ(outcome(api::spaceBans(apiOf("ben"), crew)), QStringLiteral("banning needs the manage_members power"));
    EXPECT_EQ(outcome(api::spaceBan(alice, crew, people["alice"])), QStringLiteral("you cannot ban yourself"));
    await(api::addMember(alice, crew, people["eve"], QStringLiteral("member")));
    // The leads role does not include manage_members, so holding it does not let eve ban anyone.
    await(api::grantRole(alice, crew, people["eve"], leads, true));
    EXPECT_EQ(outcome(api::spaceBan(apiOf("eve"), crew, people["alice"])),
              QStringLiteral("banning needs the manage_members power"));

    const SpaceBansResponse banned = await(api::spaceBan(alice, crew, people["dan"], QStringLiteral("spam")));
    // Closed, the space still shows the banned their ban.
    const SpaceResponse closed = await(api::space(dan, crew));
    EXPECT_TRUE(closed.has_my_ban());
    // Opened directly in the store, so that dan's attempt to join is refused because of the ban
    // and not because the space is closed. It also lets cara join again at the end.
    server->store().run(QStringLiteral("UPDATE chats SET is_public = 1 WHERE id = ?"), {qint64(crew)});
    ASSERT_EQ(banned.bans_size(), 1);
    EXPECT_EQ(banned.bans(0).user().id(), people["dan"]);
    EXPECT_EQ(banned.bans(0).by().id(), people["alice"]);
    EXPECT_EQ(banned.bans(0).reason(), "spam");
    EXPECT_GT(banned.bans(0).at(), 0);
    // Out of the space and every room of it, and kept out.
    EXPECT_TRUE(roleOf("dan", crew).isEmpty());
    // The ban covers the rooms as well: dan loses his role in "plans" without a separate call.
    EXPECT_TRUE(roleOf("dan", plans).isEmpty());
    EXPECT_EQ(outcome(api::joinChat(dan, crew)), QStringLiteral("you are banned from this space"));
    const SpaceResponse seen = await(api::space(dan, crew));
    ASSERT_TRUE(seen.has_my_ban());
    EXPECT_EQ(seen.my_ban().reason(), "spam");
    // A fresh ban carries no appeal, so this field also tells whether one has been written.
    EXPECT_FALSE(seen.my_ban().has_appeal());
    EXPECT_EQ(spacePanelOf(seen), SpacePanel::ban);

    EXPECT_EQ(outcome(api::spaceAppeal(dan, crew, QStringLiteral("   "))), QStringLiteral("an appeal needs a text"));
    const SpaceResponse appealed = await(api::spaceAppeal(dan, crew, QStringLiteral(" It was my cat ")));
    ASSERT_TRUE(appealed.my_ban().has_appeal());
    EXPECT_EQ(appealed.my_ban().appeal().status(), "open");
    EXPECT_EQ(appealed.my_ban().appeal().text(), "It was my cat");
    // While one appeal is open another is refused; a new one is possible after a rejection, as
    // shown further down.
    EXPECT_EQ(outcome(api::spaceAppeal(dan, crew, QStringLiteral("again"))),
              QStringLiteral("your appeal is already on its way"));
    // An appeal needs a ban behind it, so cara, an ordinary member at this point, cannot write
    // one.
    EXPECT_EQ(outcome(api::spaceAppeal(apiOf("cara"), crew, QStringLiteral("me too"))),
              QStringLiteral("you are not banned here"));

    const SpaceBansResponse listed = await(api::spaceBans(alice, crew));
    ASSERT_EQ(listed.appeals_size(), 1);
    const std::uint64_t appealId = listed.appeals(0).id();
    EXPECT_EQ(listed.appeals(0).user().id(), people["dan"]);
    const SpaceBansResponse answered = await(api::answerSpaceAppeal(alice, crew, appealId, true));
    // The answer brings both lists: accepting lifts the ban, but the appeal stays on record with
    // its new status.
    EXPECT_EQ(answered.bans_size(), 0);
    ASSERT_EQ(answered.appeals_size(), 1);
    EXPECT_EQ(answered.appeals(0).status(), "accepted");
    EXPECT_EQ(roleOf("dan", crew), QStringLiteral("member"));
    // Being let back in restores the rooms too, undoing both effects of the ban.
    EXPECT_EQ(roleOf("dan", plans), QStringLiteral("member"));
    EXPECT_FALSE(await(api::space(dan, crew)).has_my_ban());
    // An answer is final. Rejecting the appeal after accepting it is refused and does not ban dan
    // again.
    EXPECT_EQ(outcome(api::answerSpaceAppeal(alice, crew, appealId, false)),
              QStringLiteral("this appeal was answered"));

    // A rejected appeal may be written anew; unbanning lifts the ban.
    await(api::spaceBan(alice, crew, people["cara"]));
    await(api::spaceAppeal(apiOf("cara"), crew, QStringLiteral("please")));
    // Relies on cara's appeal coming first in the list, since dan's answered one can be in it too.
    const std::uint64_t caraAppeal = await(api::spaceBans(alice, crew)).appeals(0).id();
    await(api::answerSpaceAppeal(alice, crew, caraAppeal, false));
    const SpaceResponse rejected = await(api::space(apiOf("cara"), crew));
    EXPECT_EQ(rejected.my_ban().appeal().status(), "rejected");
    EXPECT_TRUE(mayAppealBan(rejected.my_ban()));
    // The last argument turns the call into lifting the ban, so the list that comes back is empty.
    EXPECT_EQ(await(api::spaceBan(alice, crew, people["cara"], {}, true)).bans_size(), 0);
    // Lifting a ban does not by itself show that she is a member again, so the test has her join.
    EXPECT_EQ(await(api::joinChat(apiOf("cara"), crew)).id(), crew);
}

TEST_F(SpaceAdminServerTest, EverySettingIsSavedAndReadBack)
{
    ApiService& alice = apiOf("alice");
    ApiService& dan = apiOf("dan");
    // Tried before the policy changes, so that the same call succeeding later can be put down to
    // the change.
    EXPECT_EQ(outcome(api::createInvite(dan, crew, true)),
              QStringLiteral("inviting here needs the creator, an editor or the members policy"));
    EXPECT_EQ(outcome(api::spaceSettings(apiOf("ben"), crew, QStringLiteral("members"))),
              QStringLiteral("only the author changes these settings"));
    EXPECT_EQ(outcome(api::spaceSettings(alice, crew, QStringLiteral("everyone"))),
              QStringLiteral("no such invite policy"));

    const Chat policy = await(api::spaceSettings(alice, crew, QStringLiteral("members")));
    EXPECT_EQ(policy.invite_policy(), "members");
    // No powers were passed, so the list is left as it was, with "post" in it.
    EXPECT_EQ(words(policy.member_powers()), (std::vector<std::string>{"post"}));
    EXPECT_FALSE(await(api::createInvite(dan, crew, true)).link().empty());

    // manage_roles and manage_space never go to every member.
    const Chat powers = await(api::spaceSettings(
        alice, crew, {}, QStringList{"manage_space", "manage_rooms", "manage_roles", "post", "bogus"}));
    EXPECT_EQ(powers.invite_policy(), "members");
    // Five words were sent and two remain: manage_space and manage_roles are held back, "bogus" is
    // unknown. The order is fixed again, with "post" first.
    EXPECT_EQ(words(powers.member_powers()), (std::vector<std::string>{"post", "manage_rooms"}));
    EXPECT_EQ(words(await(api::space(dan, crew)).my_powers()), (std::vector<std::string>{"post", "manage_rooms"}));
    // An empty list is not the same as no list: it takes all powers from the members, while
    // leaving the argument out changes nothing.
    const Chat none = await(api::spaceSettings(alice, crew, {}, QStringList{}));
    EXPECT_TRUE(none.member_powers().empty());
    EXPECT_TRUE(await(api::space(dan, crew)).my_powers().empty());

    // The values differ from the empty defaults, so a field lost on the way would show up in the
    // comparison.
    SpaceConfig config;
    config.set_welcome("  Be kind  ");
    config.set_voice_video(true);
    config.set_voice_screen(true);
    config.set_default_see_by("roles:" + std::to_string(leads));
    config.set_week_start(7);
    config.set_work_hours("08:30-17:00");
    config.set_archive_days(14);
    // Refused before anything is saved, so the values read back below can have come from alice's
    // call alone.
    EXPECT_EQ(outcome(api::setSpaceConfig(dan, crew, config)), QStringLiteral("not allowed"));
    const SpaceResponse saved = await(api::setSpaceConfig(alice, crew, config));
    const SpaceConfig read = await(api::space(dan, crew)).config();
    // The same checks run on the answer alice got and on what dan reads afterwards. The first
    // could merely repeat the request, the second has to come from what was saved.
    for (const SpaceConfig& got : {saved.config(), read}) {
        EXPECT_EQ(got.welcome(), "Be kind");
        EXPECT_TRUE(got.voice_video());
        EXPECT_TRUE(got.voice_screen());
        EXPECT_EQ(got.default_see_by(), config.default_see_by());
        EXPECT_EQ(got.week_start(), 7);
        EXPECT_EQ(got.work_hours(), "08:30-17:00");
        EXPECT_EQ(got.archive_days(), 14);
    }
}

// The demo world: the demo user runs the crew, where a banned member waits
// on an appeal, and is banned from a space of someone else's; the appeal
// there, accepted, lets the demo user back in.
TEST(SpaceAdminDemo, TheDemoUserRunsTheCrewAndAppealsABan)
{
    TempAppFolder folder;
    devserver::Options options = devserver::Options::inMemory();
    // An empty function keeps the server's messages out of the test's output.
    options.say = [](const QString&) {};
    auto server = startLocalServer(options);
    ASSERT_TRUE(server);
    const auto accounts = devserver::seedDemo(*server);
    ASSERT_GE(accounts.size(), 2u);
    devserver::Store& store = server->store();
    const std::uint64_t crew = store.value(QStringLiteral("SELECT id FROM chats WHERE handle = 'trailcrew'")).toULongLong();
    const std::uint64_t owls = store.value(QStringLiteral("SELECT id FROM chats WHERE handle = 'nightowls'")).toULongLong();
    ASSERT_TRUE(crew && owls);
    // An EXPECT, because an ASSERT returns without a value and cannot be used in a function that
    // gives one back. A client that is not signed in keeps the later calls from following a null
    // pointer.
    const auto signedIn = [](const QString& name, const QString& password) {
        auto api = signedInClient(name, password);
        EXPECT_TRUE(api) << "could not sign in as " << name.toStdString();
        return api ? std::move(api) : std::make_unique<ApiService>();
    };
    // The first seeded account is the demo user.
    auto demo = signedIn(accounts[0].username, accounts[0].password);
    const RolesResponse roles = await(api::roles(*demo, crew));
    EXPECT_GE(roles.roles_size(), 2);
    EXPECT_TRUE(hasPower(roles.my_powers(), Power::manageRoles));
    const SpaceBansResponse bans = await(api::spaceBans(*demo, crew));
    ASSERT_EQ(bans.bans_size(), 1);
    ASSERT_EQ(bans.appeals_size(), 1);
    EXPECT_EQ(bans.appeals(0).status(), "open");
    // The one appeal has to come from the one person who is banned, not from someone else in the
    // seed.
    EXPECT_EQ(bans.appeals(0).user().id(), bans.bans(0).user().id());

    const SpaceResponse banned = await(api::space(*demo, owls));
    ASSERT_TRUE(banned.has_my_ban());
    EXPECT_EQ(spacePanelOf(banned), SpacePanel::ban);
    EXPECT_TRUE(mayAppealBan(banned.my_ban()));
    await(api::spaceAppeal(*demo, owls, QStringLiteral("I will keep the endings to myself")));
    // The owner is looked up through the author's membership, so the test does not depend on which
    // account the seed picks for it.
    const std::uint64_t owner = store.value(QStringLiteral("SELECT user_id FROM members WHERE chat_id = ? AND role = "
                                                           "'author'"),
                                            {qint64(owls)})
                                    .toULongLong();
    const QString ownerName =
        store.value(QStringLiteral("SELECT username FROM users WHERE id = ?"), {qint64(owner)}).toString();
    QString ownerPassword;
    // The password can be had from the seeded accounts alone, so the owner has to be among them.
    // If not, the assertion below ends the test before a sign-in is tried.
    for (const auto& account : accounts)
        if (account.username == ownerName)
            ownerPassword = account.password;
    ASSERT_FALSE(ownerPassword.isEmpty());
    auto host = signedIn(ownerName, ownerPassword);
    const SpaceBansResponse waiting = await(api::spaceBans(*host, owls));
    // A single appeal is waiting, the one just written, so index 0 is sure to be the right one to
    // accept.
    ASSERT_EQ(waiting.appeals_size(), 1);
    await(api::answerSpaceAppeal(*host, owls, waiting.appeals(0).id(), true));
    const SpaceResponse back = await(api::space(*demo, owls));
    EXPECT_FALSE(back.has_my_ban());
    // Accepting brings the membership back without a call to join.
    EXPECT_EQ(back.my_role(), "member");
}

}  // namespace
}  // namespace kestu::tests
