// The custom roles of a space against the local server and its demo crew:
// who may read them and what the reply holds, the powers a held role adds to
// the space's view and to the server's own checks, room rules naming only the
// space's roles, the room sheet offering them with the lock that follows, and
// role holders' names coloured in the space's rooms.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "app/chat/chat_controller.h"
#include "app/media/media.h"
#include "app/net/api_accounts.h"
#include "app/net/api_content.h"
#include "app/net/api_results.h"
#include "app/net/api_spaces.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/screens/spaces/room_tile.h"
#include "app/screens/spaces/space_rooms.h"
#include "app/screens/work/work_visibility_sheet.h"
#include "app/voice/voice_controller.h"
#include "app/widgets/pressable.h"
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

// Seeds a local server with five accounts and a demo crew, then drives it two ways: through raw
// connections kept per person in a map, or through the shared session that the room list and the
// chat controller use. Answers are compared with ids read straight from the server's store, which
// is why the fixture looks up the space, a room and two roles right after seeding. The room list
// reports finished loads into a counter, and its tests wait on that counter before they touch a
// tile. The widget, the media and the session are reached through globals, so they are taken down
// in a fixed order.
class SpaceRolesServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Pressable::setAnimationDuration(0);
        server = startLocalServer();
        // A fatal failure here skips the rest of SetUp and the test body, but TearDown still runs,
        // so TearDown has to cope with no server and no list.
        ASSERT_TRUE(server);
        // alice made the crew; ben leads it, cara and dan are regulars; eve
        // is in none of it.
        for (const char* name : {"alice", "ben", "cara", "dan", "eve"})
            people[name] = devserver::createAccount(
                *server, {QString::fromLatin1(name), QStringLiteral("%1@example.com").arg(QLatin1String(name)),
                          QStringLiteral("%1-secret").arg(QLatin1String(name)), QString::fromLatin1(name), true});
        devserver::seedVoiceSpace(*server, {people["alice"], people["ben"], people["cara"], people["dan"]});
        devserver::Store& store = server->store();
        // The seeding gives no ids back here, so they are found by handle and title. These strings
        // must match what the demo writes, or the tests start from ids that do not exist.
        crew = store.value(QStringLiteral("SELECT id FROM chats WHERE handle = 'trailcrew'")).toULongLong();
        plans = store.value(QStringLiteral("SELECT id FROM chats WHERE title = 'plans'")).toULongLong();
        leads = roleNamed("Trail leads");
        regulars = roleNamed("Regulars");
        // A role of another space, which the crew's rules cannot name.
        elsewhere = devserver::createChat(store, QStringLiteral("community"), QStringLiteral("Elsewhere"),
                                          people["eve"], {people["eve"]});
        foreign = devserver::addRole(store, {.spaceId = elsewhere, .name = QStringLiteral("Wardens")});
        window.resize(420, 900);
        window.show();
    }

    void TearDown() override
    {
        // The list goes first, while the session and server it talks to still exist. When no test
        // opened one, the QPointer holds null and deleting that does nothing.
        delete list.data();
        resetVoicePresence();
        // Deferred deletions are sent by name, because outside a running event loop they can stay
        // in the queue. They run before the session is cleared, so late destructors still find it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setMedia(nullptr);
        setSession(nullptr);
        ServerConfig::reset();
    }

    std::uint64_t roleNamed(const char* name)
    {
        // Looks by name alone, across all spaces, so a name used by two spaces could give either
        // one's role.
        return server->store()
            .value(QStringLiteral("SELECT id FROM space_roles WHERE name = ?"), {QString::fromLatin1(name)})
            .toULongLong();
    }

    // A connection of its own for `who`, beside the session's.
    ApiService& apiOf(const std::string& who)
    {
        // The first call for a name leaves an empty entry and fills it below; later calls give
        // back the same signed-in connection. The unique_ptr keeps returned references good while
        // the map grows.
        auto& api = apis[who];
        if (!api) {
            api = std::make_unique<ApiService>();
            api->connect();
            // An ASSERT needs a function returning void, so a failed connection is recorded here
            // and the function goes on.
            EXPECT_TRUE(await(api->awaitTransport()));
            const QString name = QString::fromStdString(who);
            const auto signedIn = await(api::login(*api, name, name + QStringLiteral("-secret")));
            api->markHealthy(signedIn.socket);
        }
        return *api;
    }

    // The reason of a refusal, or "" when the request went through.
    template <class T>
    static QString outcome(QCoro::Task<T> task)
    {
        // Only ApiException becomes a string; anything else thrown passes out and fails the test.
        // The result itself is dropped, so one template serves requests of different result types.
        try {
            await(std::move(task));
            return {};
        } catch (const ApiException& error) {
            return error.message();
        }
    }

    static std::vector<std::string> words(const google::protobuf::RepeatedPtrField<std::string>& list)
    {
        return {list.begin(), list.end()};
    }

    void openList(const char* who)
    {
        await(session().login(QString::fromLatin1(who), QString::fromLatin1(who) + QStringLiteral("-secret")));
        SpaceRoomsInputs in;
        in.spaceId = crew;
        // Everyone goes in as a plain member, even alice. A list that offers governor controls
        // after loading must have learned that from the server's view.
        in.role = QStringLiteral("member");
        in.onLoaded = [this](const SpaceResponse&) { ++loads; };
        list = new SpaceRooms(in, &window);
        list->resize(420, 900);
        list->show();
        // A failed wait leaves only this helper, not the test that called it, so callers assert on
        // a tile before using it.
        ASSERT_TRUE(waitUntil([&] { return loads >= 1; }));
    }

    TempAppFolder folder;
    // Members are destroyed from the bottom up: the connections go before the server, and the
    // temporary folder outlives both.
    std::unique_ptr<devserver::Server> server;
    std::map<std::string, std::uint64_t> people;
    std::map<std::string, std::unique_ptr<ApiService>> apis;
    QWidget window;
    QPointer<SpaceRooms> list;
    // Stands at 1 after the list opens, so a wait for 2 means that a change made the list load
    // again.
    int loads = 0;
    std::uint64_t crew = 0, plans = 0, leads = 0, regulars = 0, elsewhere = 0, foreign = 0;
};

TEST_F(SpaceRolesServerTest, MembersReadTheRolesByPositionWithTheirGrantsAndTheirOwnPowers)
{
    ASSERT_TRUE(crew && leads && regulars);
    // A third role at the leads' position: the lower id goes first.
    const std::uint64_t scouts =
        devserver::addRole(server->store(), {.spaceId = crew, .name = QStringLiteral("Scouts")});
    // Copying the leads' position makes a tie with Scouts. Trail leads was seeded earlier and has
    // the lower id, so the order expected below is Trail leads, Scouts, Regulars.
    server->store().run(QStringLiteral("UPDATE space_roles SET position = (SELECT position FROM space_roles WHERE id = "
                                       "?) WHERE id = ?"),
                        {qint64(leads), qint64(scouts)});
    const std::vector<std::string> all{"post", "manage_roles", "manage_members", "manage_rooms", "manage_space"};
    // alice made the crew and has all five powers without holding a role. ben's two match the
    // Trail leads role. cara has "post" although Regulars gives no powers, so it comes with
    // membership.
    const struct {
        std::string who;
        std::vector<std::string> powers;
    } cases[] = {
        {"alice", all},
        {"ben", {"post", "manage_rooms"}},
        {"cara", {"post"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        const RolesResponse roles = await(api::roles(apiOf(c.who), crew));
        EXPECT_EQ(roles.chat_id(), crew);
        std::vector<std::string> names;
        for (const Role& role : roles.roles()) {
            names.push_back(role.name());
            EXPECT_EQ(role.chat_id(), crew);
        }
        EXPECT_EQ(names, (std::vector<std::string>{"Trail leads", "Scouts", "Regulars"}));
        EXPECT_EQ(words(roles.roles(0).powers()), (std::vector<std::string>{"post", "manage_rooms"}));
        EXPECT_EQ(roles.roles(0).color(), 0xE8873Au);
        // ben is the one holder at index 0; cara and dan are the two at index 2.
        EXPECT_EQ(roles.roles(0).member_count(), 1u);
        EXPECT_EQ(roles.roles(2).member_count(), 2u);
        EXPECT_TRUE(roles.roles(2).powers().empty());
        std::vector<std::pair<std::uint64_t, std::uint64_t>> grants;
        for (const MemberRole& grant : roles.grants())
            grants.emplace_back(grant.user_id(), grant.role_id());
        // The comparison is ordered: ben comes first because his role stands first, then the two
        // Regulars. Scouts has no holder and so no pair.
        EXPECT_EQ(grants, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                              {people["ben"], leads}, {people["cara"], regulars}, {people["dan"], regulars}}));
        EXPECT_EQ(words(roles.my_powers()), c.powers);
        // The space's view says the same.
        const SpaceResponse view = await(api::space(apiOf(c.who), crew));
        EXPECT_EQ(words(view.my_powers()), c.powers);
    }
    // Someone outside the space is told why; a chat that is no space is not found.
    EXPECT_EQ(outcome(api::roles(apiOf("eve"), crew)), QStringLiteral("only members see the roles"));
    EXPECT_EQ(outcome(api::roles(apiOf("alice"), plans)), QStringLiteral("space not found"));
}

TEST_F(SpaceRolesServerTest, AHeldRoleThatGivesManageRoomsPassesTheServersChecks)
{
    const QString notAllowed = QStringLiteral("not allowed");
    for (const auto& [who, allowed] : {std::pair{std::string("ben"), true}, std::pair{std::string("cara"), false}}) {
        SCOPED_TRACE(who);
        ApiService& api = apiOf(who);
        // An empty string stands for accepted, which is what outcome gives when nothing was
        // thrown.
        const QString expected = allowed ? QString() : notAllowed;
        EXPECT_EQ(outcome(api::editSection(api, crew, QStringLiteral("create"), 0, QStringLiteral("Gear"))), expected);
        EXPECT_EQ(outcome(api::moveRoom(api, plans, 0)), expected);
        // ben goes first and leaves the room open to the Regulars. cara is one of them, so her
        // refusals are about power and not about a room hidden from her.
        EXPECT_EQ(outcome(api::setWorkVisibility(api, crew, QStringLiteral("room"), plans,
                                                 QStringLiteral("roles:%1").arg(regulars), QString(), QString())),
                  expected);
        // Saves the title the room already has: what counts is whether the request is accepted.
        EXPECT_EQ(outcome(api::updateProfile(api, plans, QStringLiteral("plans"))), expected);
    }
    // Neither lead nor regular may change the space itself.
    EXPECT_EQ(outcome(api::setSpaceConfig(apiOf("ben"), crew, SpaceConfig())), notAllowed);
}

TEST_F(SpaceRolesServerTest, AMemberWhoseRoleManagesRoomsSeesTheGovernorMenus)
{
    openList("ben");
    EXPECT_TRUE(list->mayGovern());
    EXPECT_TRUE(list->shownItems().contains(QStringLiteral("add section")));
    ASSERT_TRUE(list->tileOf(plans));
    EXPECT_TRUE(list->tileOf(plans)->menuButton());
}

TEST_F(SpaceRolesServerTest, ARoomRuleNamesOnlyRolesOfItsOwnSpace)
{
    ApiService& api = apiOf("alice");
    // An empty refusal means the rule is accepted and `stored` is what the row then holds; for
    // refused rules `stored` is not read. One foreign id spoils a whole rule, even beside a valid
    // one. "all" is kept as an empty string.
    const struct {
        QString rule;
        QString refusal;
        std::string stored;
    } cases[] = {
        {QStringLiteral("roles:%1").arg(leads), {}, "roles:" + std::to_string(leads)},
        {QStringLiteral("roles:%1,%2").arg(leads).arg(regulars),
         {},
         "roles:" + std::to_string(leads) + "," + std::to_string(regulars)},
        {QStringLiteral("roles:%1").arg(foreign), QStringLiteral("unknown rule"), {}},
        {QStringLiteral("roles:%1,%2").arg(leads).arg(foreign), QStringLiteral("unknown rule"), {}},
        {QStringLiteral("roles:999999"), QStringLiteral("unknown rule"), {}},
        {QStringLiteral("all"), {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule.toStdString());
        // Start from a rule of its own, so a refusal shows it kept.
        server->store().run(QStringLiteral("UPDATE chats SET see_by = 'roles:1' WHERE id = ?"), {qint64(plans)});
        EXPECT_EQ(
            outcome(api::setWorkVisibility(api, crew, QStringLiteral("room"), plans, c.rule, QString(), QString())),
            c.refusal);
        EXPECT_EQ(devserver::chatById(server->store(), plans)->see_by(), c.refusal.isEmpty() ? c.stored : "roles:1");
    }
}

TEST_F(SpaceRolesServerTest, TheRoomSheetOffersTheRolesAndARestrictedRoomShowsItsLock)
{
    openList("alice");
    ASSERT_TRUE(list->tileOf(plans));
    EXPECT_FALSE(list->tileOf(plans)->hasLock());
    // The task ends when the sheet closes, so it is started without waiting; awaiting it here
    // would leave nobody to press Save.
    runLogged(list->onRoomMenu(QStringLiteral("sees"), *std::find_if(list->rooms().begin(), list->rooms().end(),
                                                                     [&](const Chat& c) { return c.id() == plans; })),
              QStringLiteral("test: sees"));
    QWidget* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        sheet = window.findChild<QWidget*>(QStringLiteral("work visibility"));
        return sheet && sheet->isVisible();
    }));
    // Only the seeing row: every member, then the crew's two roles with
    // their colours.
    EXPECT_FALSE(sheet->findChild<WorkRuleChips*>(QStringLiteral("rule chips 1")));
    auto* chips = sheet->findChild<WorkRuleChips*>(QStringLiteral("rule chips 0"));
    ASSERT_TRUE(chips);
    // The chips may come after the sheet is visible, so their count is waited for: one for every
    // member plus two roles makes 3.
    ASSERT_TRUE(waitUntil([&] { return chips->chips().size() == 3; }));
    EXPECT_TRUE(chips->chips()[0].selected);
    EXPECT_EQ(chips->chips()[1].dot, QColor(0xE8873A));
    // One widget draws all the chips, so the press is aimed by chipRect. Picking a role also
    // clears the chip for every member.
    QTest::mouseClick(chips, Qt::LeftButton, {}, chips->chipRect(1).center());
    EXPECT_TRUE(chips->chips()[1].selected);
    EXPECT_FALSE(chips->chips()[0].selected);
    QWidget* save = sheet->findChild<QWidget*>(QStringLiteral("save"));
    ASSERT_TRUE(save);
    QTest::mouseClick(save, Qt::LeftButton, {}, save->rect().center());
    ASSERT_TRUE(waitUntil([&] { return loads == 2; }));
    EXPECT_EQ(devserver::chatById(server->store(), plans)->see_by(), "roles:" + std::to_string(leads));
    // The reload may have replaced the tile, so it is looked up again.
    ASSERT_TRUE(list->tileOf(plans));
    EXPECT_TRUE(list->tileOf(plans)->hasLock());
}

TEST_F(SpaceRolesServerTest, RoleHoldersNamesAreColouredInTheSpacesRooms)
{
    await(session().login(QStringLiteral("alice"), QStringLiteral("alice-secret")));
    const auto room = devserver::chatById(server->store(), plans);
    ASSERT_TRUE(room);
    ChatController controller(*room, {});
    const auto from = [](std::uint64_t sender) {
        ChatMessage message;
        message.set_sender_id(sender);
        return message;
    };
    // The controller learns the roles after it is built, so the first colour is waited for. Once
    // ben's is there, the empty answer for alice below means she has no role, not that the roles
    // are still on their way.
    ASSERT_TRUE(waitUntil([&] { return controller.roleColorFor(from(people["ben"])).has_value(); }));
    EXPECT_EQ(controller.roleColorFor(from(people["ben"])), 0xE8873Au);
    EXPECT_EQ(controller.roleColorFor(from(people["cara"])), 0x3FA7D6u);
    EXPECT_EQ(controller.roleColorFor(from(people["dan"])), 0x3FA7D6u);
    EXPECT_EQ(controller.roleColorFor(from(people["alice"])), std::nullopt);
}

}  // namespace
}  // namespace kestu::tests
