/*
 * Connects the shell to the screens of work spaces and communities. installSpaceScreens registers
 * factories and hooks, which run later, when the shell wants a home, a rail, a pile of people or a
 * rename dialog. Homes and rails get their room and voice actions from roadsOf, as callbacks that
 * watch the shell's state through a QPointer and do nothing once it is gone. makeWorkScreen also
 * passes factories for the rooms list, door and welcome panel, so the work screen gets these
 * widgets without naming their types. CommunityRailColumn stacks the clearance above the rail and
 * follows the rail's width.
 */
#include "app/screens/spaces/space_screens.h"

#include <algorithm>
#include <map>

#include <QtCore/QEvent>
#include <QtCore/QPointer>

#include "app/core/async.h"
#include "app/screens/app_shell.h"
#include "app/shell_port/shell_hooks.h"
#include "app/screens/spaces/community_rail.h"
#include "app/screens/spaces/community_screen.h"
#include "app/screens/spaces/here_pile.h"
#include "app/screens/spaces/room_tile.h"
#include "app/screens/spaces/space_about.h"
#include "app/screens/spaces/space_door.h"
#include "app/screens/spaces/space_rooms.h"
#include "app/screens/spaces/space_welcome.h"
#include "app/screens/shell_state.h"
#include "app/screens/work/work_screen.h"
#include "app/screens/voice/voice_entry.h"
#include "kestu_auth.pb.h"
#include "kestu_chat.pb.h"

namespace kestu {

namespace {

// The shell's room and voice roads, for a screen that may outlive the shell.
struct SpaceRoads {
    std::function<void(const Chat&, std::uint64_t)> openRoom;
    std::function<void(const Chat&)> openVoiceRoom;
    std::function<void(const Chat&, std::int64_t)> watchStream;
    std::function<void(const Chat&)> joinVoiceRoom;
};

SpaceRoads roadsOf(AppShell& shell)
{
    // The callbacks capture this pointer and not `shell`, because a screen can call them after the
    // shell is destroyed. The ones that start a coroutine hand it to runLogged, since a plain
    // callback cannot await it.
    const QPointer<ShellState> state(&shell.state());
    SpaceRoads roads;
    roads.openRoom = [state](const Chat& room, std::uint64_t lastRead) {
        if (state)
            runLogged(state->openRoom(room, static_cast<std::int64_t>(lastRead)), QStringLiteral("space: open a room"));
    };
    roads.openVoiceRoom = [state](const Chat& room) {
        if (state)
            VoiceRoads::of(*state)._openVoiceRoom(room);
    };
    roads.watchStream = [state](const Chat& room, std::int64_t user) {
        if (state)
            runLogged(VoiceRoads::of(*state)._watchVoiceStream(room, user), QStringLiteral("space: watch a stream"));
    };
    roads.joinVoiceRoom = [state](const Chat& room) {
        if (state)
            VoiceRoads::of(*state)._joinVoiceRoom(room);
    };
    return roads;
}

// A work space's home: its tabs, with the rooms list, door and welcome panel
// of every space.
SpaceHome* makeWorkScreen(AppShell& shell, const OpenChat& space)
{
    const QPointer<ShellState> state(&shell.state());
    const std::uint64_t spaceId = space.chat().id();
    // The waiting presentation is a pair of space id and document id, and only a pair for this
    // space counts. With (7, 42) waiting, space 7 gets 42 and another space gets nothing.
    const auto pending = [state, spaceId]() -> std::optional<std::uint64_t> {
        if (!state || !state->pendingPresentation() || std::uint64_t(state->pendingPresentation()->first) != spaceId)
            return std::nullopt;
        return std::uint64_t(state->pendingPresentation()->second);
    };
    WorkScreenInputs in;
    in.chat = space.chat();
    in.myRole = space.myRole();
    in.members = space.members();
    // This value is read once, now; the function on the next line lets the screen ask again after
    // it has been built.
    in.openDocId = pending();
    in.pendingDocId = pending;
    // Until this runs the pair stays in the state, and a home built later for the same space would
    // be given the same document again.
    in.onDocOpened = [state] {
        if (state)
            state->forgetPendingPresentation();
    };
    in.onBack = [state] {
        if (state)
            runLogged(state->backToHome(), QStringLiteral("workspace: back"));
    };
    const SpaceRoads roads = roadsOf(shell);
    // The roads are captured by value and copied into the inputs, not moved, so the factory still
    // works when it is called a second time.
    in.parts.rooms = [roads](std::uint64_t id, const QString& role, std::function<void(const SpaceResponse&)> onLoaded,
                             QWidget* parent) -> QWidget* {
        SpaceRoomsInputs rooms;
        rooms.spaceId = id;
        rooms.role = role;
        rooms.onOpenRoom = roads.openRoom;
        rooms.onOpenVoiceRoom = roads.openVoiceRoom;
        rooms.onWatchStream = roads.watchStream;
        rooms.onJoinVoiceRoom = roads.joinVoiceRoom;
        rooms.onLoaded = std::move(onLoaded);
        return new SpaceRooms(std::move(rooms), parent);
    };
    in.parts.door = [](const SpaceResponse& response, std::function<void()> onChanged, QWidget* parent) -> QWidget* {
        return new SpaceDoor(response.space(), QString::fromStdString(response.my_role()),
                             QString::fromStdString(response.join_state()),
                             {response.pending().begin(), response.pending().end()}, std::move(onChanged), parent);
    };
    // Feeds a new response to the door already on show instead of building another. The door comes
    // back as a plain QWidget, so the cast picks out a SpaceDoor and ignores anything else.
    in.parts.updateDoor = [](QWidget* door, const SpaceResponse& response) {
        if (auto* typed = qobject_cast<SpaceDoor*>(door))
            typed->setInputs(response.space(), QString::fromStdString(response.my_role()),
                             QString::fromStdString(response.join_state()),
                             {response.pending().begin(), response.pending().end()});
    };
    in.parts.welcome = [](const SpaceResponse& response, std::function<void()> onChanged, QWidget* parent) -> QWidget* {
        return new SpaceWelcome(response, std::move(onChanged), parent);
    };
    in.parts.clearance = [](QWidget* parent) -> QWidget* { return new SpaceClearance(parent); };
    return new WorkScreen(std::move(in));
}

}  // namespace

CommunityRailColumn::CommunityRailColumn(QWidget* clearance, CommunityRail* rail, QWidget* parent)
    : RoomRail(parent)
    , _clearance(clearance)
    , _rail(rail)
{
    setObjectName(QStringLiteral("rooms rail column"));
    // The column has no layout of its own: it becomes the parent of both widgets here and sets
    // their geometry by hand in place().
    _clearance->setParent(this);
    _rail->setParent(this);
}

void CommunityRailColumn::setRoomId(std::uint64_t roomId) { _rail->setRoomId(roomId); }

QSize CommunityRailColumn::sizeHint() const { return {_rail->sizeHint().width(), 400}; }

bool CommunityRailColumn::event(QEvent* event)
{
    // The rail glides: the room beside it follows.
    if (event->type() == QEvent::LayoutRequest) {
        // A child whose size hint changes posts a LayoutRequest to its parent, and with no layout
        // to answer it the column must place its children itself. updateGeometry then passes the
        // new width on to whatever layout holds the column.
        place();
        updateGeometry();
    }
    return RoomRail::event(event);
}

void CommunityRailColumn::resizeEvent(QResizeEvent*) { place(); }

void CommunityRailColumn::place()
{
    // The clearance keeps a fixed height of its own, changed with the docks.
    const int top = std::clamp(_clearance->minimumHeight(), 0, height());
    _clearance->setGeometry(0, 0, width(), top);
    _rail->setGeometry(0, top, width(), height() - top);
}

void installSpaceScreens()
{
    installWorkTabs();
    SpaceScreens screens;
    // A kind other than "work" or "community" gets nullptr, that is, no home from here.
    screens.home = [](AppShell& shell, const OpenChat& space) -> SpaceHome* {
        if (space.chat().kind() == "work")
            return makeWorkScreen(shell, space);
        if (space.chat().kind() != "community")
            return nullptr;
        SpaceRoads roads = roadsOf(shell);
        CommunityScreenInputs in;
        in.space = space.chat();
        in.role = space.myRole();
        in.memberList = space.members();
        in.memberRoles = space.memberRoles();
        in.onOpenRoom = std::move(roads.openRoom);
        in.onOpenVoiceRoom = std::move(roads.openVoiceRoom);
        in.onWatchStream = std::move(roads.watchStream);
        in.onJoinVoiceRoom = std::move(roads.joinVoiceRoom);
        return new CommunityScreen(std::move(in));
    };
    screens.rail = [](AppShell& shell, const Chat& space, std::uint64_t roomId) -> RoomRail* {
        SpaceRoads roads = roadsOf(shell);
        CommunityRailInputs in;
        in.spaceId = space.id();
        in.roomId = roomId;
        in.onOpenRoom = std::move(roads.openRoom);
        in.onJoinVoiceRoom = std::move(roads.joinVoiceRoom);
        in.onOpenVoiceRoom = std::move(roads.openVoiceRoom);
        in.onWatchStream = std::move(roads.watchStream);
        // Both widgets are made without a parent; the column's constructor adopts them.
        return new CommunityRailColumn(new SpaceClearance, new CommunityRail(std::move(in)));
    };
    setSpaceScreens(std::move(screens));
    shellHooks().herePile = [](AppShell& shell, OpenChat& room, const Chat& space, QWidget* parent) -> QWidget* {
        // The room's members and their built-in roles; a space not loaded
        // yet only lacks who is in voice.
        std::map<std::int64_t, QString> roles;
        for (auto it = room.memberRoles().begin(); it != room.memberRoles().end(); ++it)
            roles.emplace(it.key(), it.value());
        QPointer<AppShell> host(&shell);
        const std::uint64_t spaceId = space.id();
        // The tap comes after this hook has returned, so the closure owns copies of the members,
        // roles and space id instead of referring to `room` or `space`. The sheet therefore gets
        // the members as they were when the pile was made.
        return new HerePile(
            room.members(),
            [host, members = room.members(), roles, spaceId] {
                if (host)
                    runLogged(showHereSheet(host, members, roles, spaceId), QStringLiteral("space: who is here"));
            },
            parent);
    };
    shellHooks().renameRoom = [](AppShell& shell, OpenChat& chat) {
        // This lambda captures nothing and takes its arguments by value on purpose: a coroutine's
        // frame keeps copies of its parameters but not the closure, which is gone once the hook
        // returns with the dialog still open.
        const auto rename = [](QPointer<QWidget> context, Chat room) -> QCoro::Task<void> {
            auto asking = showRenameRoomDialog(context, std::move(room));
            co_await asking;
        };
        runLogged(rename(&shell, chat.chat()), QStringLiteral("space: rename a room"));
    };
}

}  // namespace kestu
