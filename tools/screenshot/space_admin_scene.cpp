// Running a space: its members sheet, roles, bans and settings, over the demo
// world where alice made the "Trail crew" (with its leads and regulars, and
// erin banned, appealing) and the "Atlas office" work space.
//   members-sheet --state author|member|direct|roles-picker
//   roles-screen --state list|role|failed
//   role-sheet
//   space-bans --state bans|appeals
//   space-settings --state community|work|redactor
// "member" and "redactor" sign in as bob, made a redactor of the crew for the
// latter; "failed" talks to a small server of the scene's own that refuses.
#include <map>
#include <optional>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtSql/QSqlQuery>

#include "app/core/async.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/screens/spaces/members_sheet.h"
#include "app/screens/spaces/roles_screen.h"
#include "app/screens/spaces/space_bans.h"
#include "app/screens/spaces/space_settings.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "devserver/store.h"
#include "kestu.pb.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scenes.h"
#include "tools/screenshot/space_scene_server.h"

namespace kestu::screenshot {
namespace {

// The first of the known words the options name, else `fallback`.
QString spaceAdminSceneState(const SceneOptions& options, const QStringList& known)
{
    for (const QString& name : known)
        if (options.state.contains(name))
            return name;
    return options.state.value(QStringLiteral("state"), known.front());
}

// Screens rebuild on each answer and drop their old parts later: the
// picture waits for them to go.
void spaceAdminSceneSettle()
{
    sceneSpin([] { return false; }, 300);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A chat of the demo world as its members see it, with its members and
// their roles.
struct SpaceAdminSceneChat {
    Chat chat;
    std::vector<User> members;
    std::map<std::uint64_t, QString> roles;
    QString myRole;
};

SpaceAdminSceneChat spaceAdminSceneChat(DemoWorld& world, std::uint64_t chatId)
{
    devserver::Store& store = world.server->store();
    SpaceAdminSceneChat shown;
    if (auto chat = devserver::chatById(store, chatId))
        shown.chat = *chat;
    QSqlQuery& rows =
        store.run(QStringLiteral("SELECT user_id, role FROM members WHERE chat_id = ? ORDER BY user_id"), {qint64(chatId)});
    std::vector<std::pair<std::uint64_t, QString>> found;
    while (rows.next())
        found.emplace_back(rows.value(0).toULongLong(), rows.value(1).toString());
    rows.finish();
    for (const auto& [id, role] : found) {
        if (auto user = devserver::userById(store, id))
            shown.members.push_back(*user);
        shown.roles[id] = role;
    }
    if (session().user())
        shown.myRole = shown.roles[session().user()->id()];
    return shown;
}

// The world signed in as alice (0) or bob (1); bob is made a redactor of the
// crew when asked.
DemoWorld& spaceAdminSceneWorld(bool asBob, bool redactor = false)
{
    DemoWorld& world = demoWorld(asBob ? 1 : 0);
    if (redactor)
        world.server->store().run(QStringLiteral("UPDATE members SET role = 'redactor' WHERE chat_id = (SELECT id "
                                                 "FROM chats WHERE handle = 'trailcrew') AND user_id = (SELECT id FROM "
                                                 "users WHERE username = 'bob')"));
    return world;
}

std::uint64_t spaceAdminSceneCrew(DemoWorld& world)
{
    return world.value(QStringLiteral("SELECT id FROM chats WHERE handle = 'trailcrew'"));
}

// The chat whose members the sheet shows, kept from building the scene to
// opening the sheet over it.
SpaceAdminSceneChat& spaceAdminSceneMembers()
{
    static SpaceAdminSceneChat shown;
    return shown;
}

QWidget* buildMembersSheet(const SceneOptions& options)
{
    const QString state = spaceAdminSceneState(
        options, {QStringLiteral("author"), QStringLiteral("member"), QStringLiteral("direct"),
                  QStringLiteral("roles-picker"), QStringLiteral("ban")});
    DemoWorld& world = spaceAdminSceneWorld(state == QLatin1String("member"));
    std::uint64_t chatId = spaceAdminSceneCrew(world);
    if (state == QLatin1String("direct"))
        chatId = devserver::directChat(world.server->store(),
                                       world.value(QStringLiteral("SELECT id FROM users WHERE username = 'alice'")),
                                       world.value(QStringLiteral("SELECT id FROM users WHERE username = 'bob'")));
    spaceAdminSceneMembers() = spaceAdminSceneChat(world, chatId);
    return pageBoard(new QWidget);
}

// Opens the sheet over the board as the chat menu does.
void prepareMembersSheet(QWidget* top, const SceneOptions& options)
{
    const SpaceAdminSceneChat& shown = spaceAdminSceneMembers();
    runLogged(
        [](QPointer<QWidget> over, SpaceAdminSceneChat shown) -> QCoro::Task<void> {
            auto showing = showMembersSheet(over, shown.chat, shown.members, shown.myRole, shown.roles);
            co_await std::move(showing);
        }(top, shown),
        QStringLiteral("scene: members"));
    MembersSheet* sheet = nullptr;
    sceneSpin([&] { return (sheet = top->window()->findChild<MembersSheet*>()) != nullptr; }, 2000);
    if (!sheet)
        return;
    // A space's custom roles come with the sheet's first load.
    if (!options.state.contains(QStringLiteral("direct")))
        sceneSpin([sheet] { return sheet->customRoles().has_value(); }, 4000);
    if (options.state.contains(QStringLiteral("roles-picker")) && session().user())
        for (const User& member : sheet->members())
            if (member.id() != session().user()->id()) {
                sheet->pickRoles(member.id());
                break;
            }
    // The ban's prompt over the sheet, as the row's ban button opens it.
    if (options.state.contains(QStringLiteral("ban")) && session().user())
        for (const User& member : sheet->members())
            if (member.id() != session().user()->id()) {
                runLogged(sheet->ban(member.id()), QStringLiteral("scene: ban"));
                break;
            }
    // The sheet rises into place.
    sceneSpin([] { return false; }, 100);
    spaceAdminSceneSettle();
}

QWidget* buildRolesScreen(const SceneOptions& options)
{
    const QString state =
        spaceAdminSceneState(options, {QStringLiteral("list"), QStringLiteral("role"), QStringLiteral("failed")});
    if (state == QLatin1String("failed")) {
        spaceRoomsSceneOwnServer(QStringLiteral("failed"));
        Chat space;
        space.set_id(4100);
        space.set_kind("community");
        space.set_title("Alpine club");
        return pageBoard(new RolesScreen(space, {}, {}));
    }
    DemoWorld& world = spaceAdminSceneWorld(false);
    SpaceAdminSceneChat shown = spaceAdminSceneChat(world, spaceAdminSceneCrew(world));
    return pageBoard(new RolesScreen(shown.chat, std::move(shown.members), std::move(shown.roles)));
}

void prepareRolesScreen(QWidget* top, const SceneOptions& options)
{
    auto* screen = top->findChild<RolesScreen*>();
    if (!screen)
        return;
    sceneSpin([screen] { return screen->roles().has_value() || screen->failed(); }, 4000);
    if (options.state.contains(QStringLiteral("role")) && screen->roles() && !screen->roles()->roles().empty())
        screen->openRolePage(screen->roles()->roles(0).id());
    spaceAdminSceneSettle();
}

// The crew and its first role with the editor's powers, kept from building
// the scene to opening the sheet over it.
struct SpaceAdminSceneRole {
    Chat space;
    std::optional<Role> role;
    PowerList mine;
};

SpaceAdminSceneRole& spaceAdminSceneRole()
{
    static SpaceAdminSceneRole shown;
    return shown;
}

QWidget* buildRoleSheet(const SceneOptions&)
{
    DemoWorld& world = spaceAdminSceneWorld(false);
    SpaceAdminSceneRole& shown = spaceAdminSceneRole();
    shown.space = spaceAdminSceneChat(world, spaceAdminSceneCrew(world)).chat;
    shown.role.reset();
    // The role as the roles request gives it to the space's author.
    bool done = false;
    runLogged(
        [](std::uint64_t chatId, SpaceAdminSceneRole* shown, bool* done) -> QCoro::Task<void> {
            try {
                auto asking = api::roles(session().api(), chatId);
                const RolesResponse roles = co_await std::move(asking);
                if (!roles.roles().empty())
                    shown->role = roles.roles(0);
                shown->mine = roles.my_powers();
            } catch (...) {
            }
            *done = true;
        }(shown.space.id(), &shown, &done),
        QStringLiteral("scene: roles"));
    sceneSpin([&done] { return done; }, 4000);
    return pageBoard(new QWidget);
}

// Opens the editor over the board as the roles screen does.
void prepareRoleSheet(QWidget* top, const SceneOptions&)
{
    const SpaceAdminSceneRole& shown = spaceAdminSceneRole();
    runLogged(
        [](QPointer<QWidget> over, SpaceAdminSceneRole shown) -> QCoro::Task<void> {
            auto showing = showRoleSheet(over, shown.mine, shown.role, shown.space);
            co_await std::move(showing);
        }(top, shown),
        QStringLiteral("scene: role sheet"));
    sceneSpin([top] { return top->window()->findChild<RoleSheet*>() != nullptr; }, 2000);
    sceneSpin([] { return false; }, 100);
    spaceAdminSceneSettle();
}

QWidget* buildSpaceBans(const SceneOptions&)
{
    DemoWorld& world = spaceAdminSceneWorld(false);
    const SpaceAdminSceneChat shown = spaceAdminSceneChat(world, spaceAdminSceneCrew(world));
    return pageBoard(new SpaceBansScreen(shown.chat));
}

void prepareSpaceBans(QWidget* top, const SceneOptions& options)
{
    auto* screen = top->findChild<SpaceBansScreen*>();
    if (!screen)
        return;
    sceneSpin([screen] { return screen->bans().has_value(); }, 4000);
    if (options.state.contains(QStringLiteral("appeals")))
        screen->selectTab(1);
    spaceAdminSceneSettle();
}

QWidget* buildSpaceSettings(const SceneOptions& options)
{
    const QString state = spaceAdminSceneState(
        options, {QStringLiteral("community"), QStringLiteral("work"), QStringLiteral("redactor")});
    const bool redactor = state == QLatin1String("redactor");
    DemoWorld& world = spaceAdminSceneWorld(redactor, redactor);
    const std::uint64_t chatId = state == QLatin1String("work")
                                     ? world.value(QStringLiteral("SELECT id FROM chats WHERE kind = 'work' AND title "
                                                                  "= 'Atlas office'"))
                                     : spaceAdminSceneCrew(world);
    const SpaceAdminSceneChat shown = spaceAdminSceneChat(world, chatId);
    return pageBoard(new SpaceSettingsScreen(shown.chat, shown.myRole, {}, [](QString, QWidget* screen) {
        delete screen;
    }));
}

void prepareSpaceSettings(QWidget* top, const SceneOptions&)
{
    if (auto* screen = top->findChild<SpaceSettingsScreen*>())
        sceneSpin([screen] { return screen->isLoaded(); }, 4000);
    spaceAdminSceneSettle();
}

}  // namespace

KESTU_SCENE(QStringLiteral("members-sheet"),
            {QStringLiteral("a chat's members: --state author|member|direct|roles-picker|ban"), QSize(420, 800),
             buildMembersSheet, prepareMembersSheet});
KESTU_SCENE(QStringLiteral("roles-screen"),
            {QStringLiteral("a space's roles: --state list|role|failed"), QSize(420, 800), buildRolesScreen,
             prepareRolesScreen});
KESTU_SCENE(QStringLiteral("role-sheet"),
            {QStringLiteral("the editor of the crew's first role"), QSize(420, 900), buildRoleSheet, prepareRoleSheet});
KESTU_SCENE(QStringLiteral("space-bans"),
            {QStringLiteral("a space's bans and appeals: --state bans|appeals"), QSize(420, 700), buildSpaceBans,
             prepareSpaceBans});
KESTU_SCENE(QStringLiteral("space-settings"),
            {QStringLiteral("a space's settings: --state community|work|redactor"), QSize(420, 1100),
             buildSpaceSettings, prepareSpaceSettings});

}  // namespace kestu::screenshot
