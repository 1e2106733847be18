// Scenes of a space's home: the door in each of its states, the welcome
// panel and the banned view, and the about card with the here line and the
// who-is-here sheet.
#include <QtCore/QDateTime>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/core/presence.h"
#include "app/screens/spaces/here_pile.h"
#include "app/screens/spaces/space_about.h"
#include "app/screens/spaces/space_door.h"
#include "app/screens/spaces/space_memory.h"
#include "app/screens/spaces/space_welcome.h"
#include "app/voice/voice_controller.h"
#include "kestu.pb.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scenes.h"
#include "tools/screenshot/space_scene_server.h"

namespace kestu::screenshot {

// This stands outside the unnamed namespace because the scenes in space_parts_scene.cpp build
// their users with it too. An empty name is allowed and gives a user known by username alone.
User spaceSceneUser(std::uint64_t id, const char* username, const char* name)
{
    User user;
    user.set_id(id);
    user.set_username(username);
    user.set_name(name);
    return user;
}

namespace {

// Positions matter as well as ids: buildSpaceHere seats members[1] and members[3] in the lounge,
// which are Ben (12) and Dana (14). User 15 has no name, to show how the screens fall back.
std::vector<User> spaceSceneMembers()
{
    return {spaceSceneUser(11, "alice", "Alice Moreau"),
            spaceSceneUser(12, "ben", "Ben Stone"),
            spaceSceneUser(13, "cleo", "Cleo"),
            spaceSceneUser(14, "dana", "Dana Scully"),
            spaceSceneUser(15, "eve_x", ""),
            spaceSceneUser(16, "farid", "Farid Haddad"),
            spaceSceneUser(17, "greta", "Greta Lind")};
}

// Builds a fresh response on each call, so callers may overwrite its kind, title or handle without
// touching another scene. Ids 900 (the space) and 902 (the lounge) are repeated as plain numbers
// in buildSpaceHere and prepareSpaceHere and must change together.
SpaceResponse spaceSceneClub(const char* policy)
{
    SpaceResponse space;
    Chat* chat = space.mutable_space();
    chat->set_id(900);
    chat->set_kind("community");
    chat->set_title("Alpine club");
    chat->set_handle("alpineclub");
    chat->set_join_policy(policy);
    chat->set_is_public(true);
    space.set_member_count(42);
    space.set_description("Hut-to-hut routes, climbing partners and the weather up high.");
    space.mutable_config()->set_welcome("Welcome to the club! Say hello in #general and check the Lounge on Thursday "
                                        "evenings, when we plan the weekend's routes.");
    Chat* general = space.add_children();
    general->set_id(901);
    general->set_kind("group");
    general->set_title("general");
    Chat* lounge = space.add_children();
    lounge->set_id(902);
    lounge->set_kind("voice");
    lounge->set_title("Lounge");
    return space;
}

QWidget* buildSpaceDoor(const SceneOptions& options)
{
    // The words are tested in a fixed order and the first match wins: with both "busy" and
    // "pending" given, the door is the busy one. With no match it is an open door, with no role
    // and no join state.
    const auto& state = options.state;
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(20, 24, 20, 20);
    column->setSpacing(12);
    QString myRole;
    QString joinState;
    const char* policy = "open";
    std::vector<JoinRequest> pending;
    QString name = QStringLiteral("open");
    if (state.contains(QStringLiteral("mayAsk"))) {
        policy = "request";
        name = QStringLiteral("mayAsk");
    } else if (state.contains(QStringLiteral("asked"))) {
        // "mayAsk", "asked" and "declined" share the "request" policy and differ only in the join
        // state, which is empty, "pending" or "declined".
        policy = "request";
        joinState = QStringLiteral("pending");
        name = QStringLiteral("asked");
    } else if (state.contains(QStringLiteral("declined"))) {
        policy = "request";
        joinState = QStringLiteral("declined");
        name = QStringLiteral("declined");
    } else if (state.contains(QStringLiteral("shut"))) {
        policy = "closed";
        name = QStringLiteral("shut (nothing shown)");
    } else if (state.contains(QStringLiteral("shop"))) {
        // Only the caption is set here. The kind and title change further down, once the club they
        // overwrite has been built; the policy stays "open".
        name = QStringLiteral("a shop's door");
    } else if (state.contains(QStringLiteral("busy")) || state.contains(QStringLiteral("error"))) {
        // The join runs against a server of the scene's own that holds it,
        // or refuses it (prepareSpaceDoor presses the button).
        const bool busy = state.contains(QStringLiteral("busy"));
        // The server is set up while the board is built, so it is already in place when
        // prepareSpaceDoor sends the join.
        spaceRoomsSceneOwnServer(busy ? QStringLiteral("loading") : QStringLiteral("failed"));
        name = busy ? QStringLiteral("joining") : QStringLiteral("refused");
    } else if (state.contains(QStringLiteral("pending"))) {
        policy = "request";
        // The viewer is the author here, the one to whom the waiting requests are shown.
        myRole = QStringLiteral("author");
        name = QStringLiteral("pending");
        // The three askers cover an ordinary name, no name at all, and one long enough to strain
        // the row.
        for (const User& user : {spaceSceneUser(21, "hugo", "Hugo Brandt"), spaceSceneUser(22, "ines_r", ""),
                                 spaceSceneUser(23, "jonas", "Jonas Petersen-Wildenhain, the one from the lake")}) {
            JoinRequest request;
            *request.mutable_user() = user;
            pending.push_back(request);
        }
    }
    column->addWidget(caption(QStringLiteral("door: ") + name, board));
    SpaceResponse space = spaceSceneClub(policy);
    if (state.contains(QStringLiteral("shop"))) {
        space.mutable_space()->set_kind("shop");
        space.mutable_space()->set_title("Trail outfitters");
    }
    // The requests are moved into the door, so `pending` must not be read after this. The empty
    // callback means nothing on the board reacts to what the door reports.
    column->addWidget(new SpaceDoor(
        space.space(), myRole, joinState, std::move(pending), [] {}, board));
    // The stretch takes the spare height, which keeps the door at the top at its own size.
    column->addStretch(1);
    return board;
}

// Presses the door's button for the busy and refused states.
void prepareSpaceDoor(QWidget* board, const SceneOptions& options)
{
    const bool busy = options.state.contains(QStringLiteral("busy"));
    if (!busy && !options.state.contains(QStringLiteral("error")))
        return;
    auto* door = board->findChild<SpaceDoor*>();
    if (!door)
        return;
    // The task is started and not awaited; the spin below lets it make progress.
    runLogged(door->act(), QStringLiteral("scene: door"));
    // The two states end on different signs. A held join counts as soon as the door is busy, as
    // its answer is not coming, while a refused one must wait until the error has arrived. The
    // limit of 5000 keeps the scene from hanging if neither happens.
    sceneSpin([door, busy] { return busy ? door->isBusy() : door->error().has_value(); }, 5000);
}

KESTU_SCENE(QStringLiteral("space-door"),
            {QStringLiteral("A space's door (--state open|mayAsk|asked|declined|shut|pending|shop|busy|error)"),
             QSize(420, 420), buildSpaceDoor, prepareSpaceDoor});

QWidget* buildSpaceWelcome(const SceneOptions& options)
{
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    // The policy is "invite" with this word and "request" otherwise. The word "welcome" is not
    // tested anywhere: it simply gives the plain panel.
    const bool invitation = options.state.contains(QStringLiteral("invitation"));
    SpaceResponse space = spaceSceneClub(invitation ? "invite" : "request");
    // Work and banned are separate tests, so both may be given at once. The member count, welcome
    // text and rooms stay those of the club.
    if (options.state.contains(QStringLiteral("work"))) {
        space.mutable_space()->set_kind("work");
        space.mutable_space()->set_title("Ridge Works studio");
        space.mutable_space()->set_handle("ridgeworks");
        space.set_description("Maps, guides and trip planning for the valley's huts.");
    }
    if (options.state.contains(QStringLiteral("banned"))) {
        // Calling mutable_my_ban() is what makes the ban present in the message, so it must stay
        // inside this branch. The appeal is already rejected.
        SpaceBan* ban = space.mutable_my_ban();
        ban->set_reason("Selling gear in every room after two warnings.");
        ban->mutable_appeal()->set_status("rejected");
    }
    column->addWidget(new SpaceWelcome(
        space, [] {}, board));
    return board;
}

KESTU_SCENE(QStringLiteral("space-welcome"),
            {QStringLiteral("The welcome panel of a non-member (--state welcome|banned|work|invitation)"),
             QSize(420, 760), buildSpaceWelcome, nullptr});

QWidget* buildSpaceHere(const SceneOptions&)
{
    const std::vector<User> members = spaceSceneMembers();
    const SpaceResponse space = spaceSceneClub("open");
    // The space is remembered under 900, the id prepareSpaceHere later passes to the sheet. Its
    // children include room 902, which links the voice state below to this space.
    rememberSpace(space, space.space().id(), nextSpaceLoad());
    VoiceRoomState lounge;
    lounge.set_chat_id(902);
    *lounge.add_participants()->mutable_user() = members[1];
    *lounge.add_participants()->mutable_user() = members[3];
    voicePresence().learn(lounge);
    // Alice, Ben, Dana and Farid are online. Cleo (13) follows as offline with a time; users 15
    // and 17 get no presence, so the unknown case is in the picture too.
    for (std::uint64_t id : {11, 12, 14, 16}) {
        Presence presence;
        presence.set_user_id(id);
        presence.set_online(true);
        presenceStore().apply(presence);
    }
    Presence gone;
    gone.set_user_id(13);
    gone.set_online(false);
    // The time is counted back from now, 3 * 3600 = 10800 seconds, so the picture reads the same
    // on whatever day it is taken.
    gone.set_last_seen(std::uint64_t(QDateTime::currentSecsSinceEpoch() - 3 * 3600));
    presenceStore().apply(gone);

    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addWidget(new SpaceClearance(board));
    column->addWidget(new SpaceAbout(space, board));
    // The pile sits in a row with a stretch after it, which keeps it at the left and stops it from
    // filling the width.
    auto* line = new QHBoxLayout;
    line->addWidget(new HerePile(
        members, [] {}, board));
    line->addStretch(1);
    column->addLayout(line);
    column->addStretch(1);
    return board;
}

void prepareSpaceHere(QWidget* board, const SceneOptions&)
{
    // Only Alice (11) and Farid (16) have an entry; the other members are simply absent from the
    // map.
    std::map<std::int64_t, QString> roles = {{11, QStringLiteral("author")}, {16, QStringLiteral("redactor")}};
    runLogged(showHereSheet(board, spaceSceneMembers(), std::move(roles), 900), QStringLiteral("scene: here sheet"));
}

KESTU_SCENE(QStringLiteral("space-here"),
            {QStringLiteral("A space's about card and here line, with the who-is-here sheet open"), QSize(420, 760),
             buildSpaceHere, prepareSpaceHere});

}  // namespace
}  // namespace kestu::screenshot
