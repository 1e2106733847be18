// The small parts of a space's screens, each on its own board: room tiles in
// their looks, the space header in both layouts, the section dialogs, and the
// who-is-here list and sheet.
//   room-tiles
//   space-header     --state centred|compact
//   section-dialogs  --state name|rename|pick
//   here-list        --state groups|search|offline
//   here-sheet       (--size 899x700 for the bottom sheet, 900x700 for the panel)
#include <QtCore/QDateTime>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/core/presence.h"
#include "app/screens/spaces/here_pile.h"
#include "app/screens/spaces/room_tile.h"
#include "app/screens/spaces/section_dialogs.h"
#include "app/screens/spaces/space_about.h"
#include "app/screens/spaces/space_memory.h"
#include "app/voice/voice_controller.h"
#include "tools/screenshot/space_scene_server.h"
#include "kestu.pb.h"
#include "tests/support/scripted_voice_room.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// One id ties these scenes together: the rooms name it as their parent, partsPresence remembers
// the space under it, and the who-is-here list and sheet look it up by it.
constexpr std::uint64_t kPartsSpace = 905000;

// The ids do work in partsPresence: even ones are online, and the distance from 30 sets how long
// ago someone was seen. Keep them above 30. Positions count too, since members are also picked by
// index.
std::vector<User> partsMembers()
{
    return {spaceSceneUser(31, "alice", "Alice Moreau"),
            spaceSceneUser(32, "ben", "Ben Stone"),
            spaceSceneUser(33, "cleo", "Cleo"),
            spaceSceneUser(34, "dana", "Dana Scully"),
            spaceSceneUser(35, "eve_x", ""),
            spaceSceneUser(36, "farid", "Farid Haddad"),
            spaceSceneUser(37, "greta", "Greta Lind"),
            spaceSceneUser(38, "hugo", "Hugo Brandt")};
}

// An empty `seeBy` is the ordinary room; the tile scene passes "roles:7" for the one that only
// some members see.
Chat partsRoom(std::uint64_t id, const char* kind, const char* title, const char* seeBy = "")
{
    Chat room;
    room.set_id(id);
    room.set_kind(kind);
    room.set_title(title);
    room.set_see_by(seeBy);
    room.set_parent_id(kPartsSpace);
    return room;
}

// Mentions are part of the unread count, not added to it: 5 and 2 means five unread, two of which
// mention the viewer.
RoomCounts partsCounts(std::uint32_t unread, std::uint32_t mentions)
{
    RoomCounts counts;
    counts.set_unread(unread);
    counts.set_mentions(mentions);
    return counts;
}

// --- room tiles ---

QWidget* buildRoomTiles(const SceneOptions&)
{
    // The model is owned by the scene, not by the board, and the tiles hold a bare pointer to it.
    // It therefore lives until the scene's end.
    auto* voice = new tests::ScriptedVoiceRoom;
    // This is Alice's id, and must match the member below that is built with `true`.
    voice->me = 31;
    voice->status_ = VoiceRoomStatus::joined;
    // Room 45 is the id of the Campfire tile further down, which is how that tile shows as joined;
    // the Summit call is 46 and does not match.
    voice->room_ = tests::voiceRoom(45, QStringLiteral("Campfire"));
    VoiceRoomMember speaking = tests::voiceMember(32, QStringLiteral("Ben Stone"));
    speaking.speaking = true;
    voice->members_ = {tests::voiceMember(31, QStringLiteral("Alice Moreau"), true), speaking,
                       tests::voiceMember(33, QStringLiteral("Cleo"))};
    // Installed before any tile is made, so a tile that asks for the shared model while being
    // built finds this one.
    setVoiceRoomModel(voice);
    atSceneEnd([voice] {
        // The shared pointer is cleared first; the other way round it would for a moment point at
        // a deleted model.
        setVoiceRoomModel(nullptr);
        delete voice;
    });

    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(12, 16, 12, 16);
    column->setSpacing(2);
    // Adds a caption and a tile for one text room. Without `menu` the onMenu callback stays unset,
    // as for "announcements". The lambda captures by reference, so it must not outlive this
    // function.
    const auto text = [&](const char* what, Chat room, std::optional<RoomCounts> counts, bool menu) {
        column->addWidget(caption(QString::fromLatin1(what), board));
        RoomTileInputs in;
        in.room = std::move(room);
        in.icon = RoomIcons::hash;
        in.counts = std::move(counts);
        in.onTap = [] {};
        if (menu)
            in.onMenu = [](QPoint) {};
        column->addWidget(new RoomTile(std::move(in), voice, board));
    };
    // The counts cover the cases of a badge: all unread are mentions (3 of 3), nothing to show (0
    // and 0), and a mix (5 with 2).
    text("unread 3 of which 3 mention me", partsRoom(41, "group", "announcements"), partsCounts(3, 3), false);
    text("unread 0, mentions 0", partsRoom(42, "group", "general"), partsCounts(0, 0), true);
    text("unread 5 of which 2 mention me", partsRoom(43, "group", "trip planning and gear lists for the long weekend"),
         partsCounts(5, 2), true);
    text("only some members see it", partsRoom(44, "group", "leads only", "roles:7"), partsCounts(0, 0), true);

    column->addWidget(caption(QStringLiteral("a voice room I am in: speaking ring, volume, my own buttons"), board));
    RoomTileInputs in;
    in.room = partsRoom(45, "voice", "Campfire");
    in.icon = RoomIcons::speaker;
    in.onTap = [] {};
    in.onOpen = [] {};
    in.onMenu = [](QPoint) {};
    in.onWatch = [](std::int64_t) {};
    const auto members = partsMembers();
    // These are users 31, 32 and 33, the same three as in the voice model, so the tile's list and
    // the live room agree.
    in.participants = {
        {members[0], false, false, false}, {members[1], false, false, true}, {members[2], true, false, false}};
    column->addWidget(new RoomTile(std::move(in), voice, board));

    column->addWidget(caption(QStringLiteral("a voice room I am not in"), board));
    // This tile gets onJoin, which the Campfire tile lacks, and has no menu or watch callback.
    // Dana (34) is its one participant.
    RoomTileInputs other;
    other.room = partsRoom(46, "voice", "Summit call");
    other.icon = RoomIcons::speaker;
    other.onTap = [] {};
    other.onJoin = [] {};
    other.onOpen = [] {};
    other.participants = {{members[3], false, false, false}};
    column->addWidget(new RoomTile(std::move(other), voice, board));
    column->addStretch(1);
    return board;
}

KESTU_SCENE(QStringLiteral("room-tiles"),
            {QStringLiteral("room tiles: badges 3/3, 0/0, 5/2, a lock, a voice room with its rings and volume"),
             QSize(420, 640), buildRoomTiles, nullptr});

// --- the space header ---

QWidget* buildSpaceHeader(const SceneOptions& options)
{
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    Chat chat;
    chat.set_id(kPartsSpace);
    chat.set_kind("community");
    chat.set_title("Alpine club of the northern valleys and the lakes beyond");
    chat.set_handle("alpineclub");
    const bool compact = options.state.contains(QStringLiteral("compact"));
    // The layouts differ in three arguments at once: compact passes 42, false and no description,
    // centred passes 0, true and the description.
    column->addWidget(new SpaceHeader(chat, compact ? 42 : 0, !compact,
                                      compact ? QString()
                                              : QStringLiteral("Hut-to-hut routes, climbing partners and the weather "
                                                               "up high. We meet every Thursday in the Lounge."),
                                      board));
    column->addStretch(1);
    return board;
}

KESTU_SCENE(QStringLiteral("space-header"),
            {QStringLiteral("a space's header (--state centred|compact)"), QSize(420, 420), buildSpaceHeader, nullptr});

// --- the section dialogs ---

QWidget* buildSectionDialogs(const SceneOptions&) { return new Board; }

void prepareSectionDialogs(QWidget* board, const SceneOptions& options)
{
    // Tested first and returns early, so "pick" wins if "rename" is given as well.
    if (options.state.contains(QStringLiteral("pick"))) {
        std::vector<Section> sections;
        // The pairs deduce int for the id, hence the cast below.
        for (const auto& [id, title] :
             {std::pair{7, "Talk"}, std::pair{8, "Trips and gear"}, std::pair{9, "Archive"}}) {
            Section section;
            section.set_id(std::uint64_t(id));
            section.set_title(title);
            sections.push_back(section);
        }
        // The list goes in as a parameter, not a capture. A coroutine copies its parameters into
        // its own frame, but captures live in the lambda object, which is gone after this
        // statement while the dialog is still open.
        runLogged(
            [](QWidget* context, std::vector<Section> list) -> QCoro::Task<void> {
                // The 8 is the id of "Trips and gear" above, so the dialog is given a section that
                // is really in its list.
                auto asking = showPickSectionDialog(context, 8, std::move(list));
                co_await std::move(asking);
            }(board, std::move(sections)),
            QStringLiteral("scene: pick section"));
        return;
    }
    // Naming and renaming use the same dialog; only the starting text differs. "name", or no word,
    // starts empty.
    const QString initial =
        options.state.contains(QStringLiteral("rename")) ? QStringLiteral("Trips and gear") : QString();
    runLogged(
        [](QWidget* context, QString start) -> QCoro::Task<void> {
            auto asking = showSectionNameDialog(context, std::move(start));
            co_await std::move(asking);
        }(board, initial),
        QStringLiteral("scene: section name"));
}

KESTU_SCENE(QStringLiteral("section-dialogs"),
            {QStringLiteral("the section dialogs of a room list (--state name|rename|pick)"), QSize(420, 560),
             buildSectionDialogs, prepareSectionDialogs});

// --- who is here ---

// Who is online, who was seen when, and who sits in the space's voice room.
void partsPresence(bool nobodyOnline)
{
    const std::vector<User> members = partsMembers();
    SpaceResponse space;
    space.mutable_space()->set_id(kPartsSpace);
    *space.add_children() = partsRoom(45, "voice", "Campfire");
    // Room 45 is remembered as a child of the space, so the voice state learned next can be traced
    // back to it.
    rememberSpace(space, kPartsSpace, nextSpaceLoad());
    // With nobody online the voice state is left out altogether, or Ben and Dana would be sitting
    // in a room while offline.
    if (!nobodyOnline) {
        VoiceRoomState campfire;
        campfire.set_chat_id(45);
        *campfire.add_participants()->mutable_user() = members[1];
        *campfire.add_participants()->mutable_user() = members[3];
        voicePresence().learn(campfire);
    }
    // Read once for the whole loop, so the gaps between members are exact hours.
    const auto now = std::uint64_t(QDateTime::currentSecsSinceEpoch());
    for (const User& member : members) {
        Presence presence;
        presence.set_user_id(member.id());
        // Ben, Dana, Farid and Hugo (32, 34, 36, 38) are online, the odd ids are not.
        const bool online = !nobodyOnline && member.id() % 2 == 0;
        presence.set_online(online);
        // Each absent member was last seen (id - 30) hours ago: Alice (31) one hour, Greta (37)
        // seven. The subtraction is unsigned, so an id below 30 would wrap around.
        if (!online)
            presence.set_last_seen(now - (member.id() - 30) * 3600);
        presenceStore().apply(presence);
    }
}

std::map<std::int64_t, QString> partsRoles()
{
    return {{31, QStringLiteral("author")}, {36, QStringLiteral("redactor")}};
}

QWidget* buildHereList(const SceneOptions& options)
{
    // Presence is filled in before the list is made, so the list has it from the start.
    partsPresence(options.state.contains(QStringLiteral("offline")));
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 8, 0, 0);
    auto* list = new HereList(kPartsSpace, partsMembers(), partsRoles(), board);
    // Search can be combined with "offline". The letters "an" occur in Dana Scully and Hugo Brandt
    // and in none of the other names.
    if (options.state.contains(QStringLiteral("search")))
        list->setQuery(QStringLiteral("an"));
    column->addWidget(list);
    return board;
}

KESTU_SCENE(QStringLiteral("here-list"), {QStringLiteral("the who-is-here list (--state groups|search|offline)"),
                                          QSize(360, 560), buildHereList, nullptr});

QWidget* buildHereSheet(const SceneOptions&)
{
    // The board itself holds only a caption; the presence prepared here is for the sheet that
    // prepareHereSheet opens over it.
    partsPresence(false);
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(16, 16, 16, 16);
    column->addWidget(caption(QStringLiteral("the panel from 900 px wide, the bottom sheet below"), board));
    column->addStretch(1);
    return board;
}

void prepareHereSheet(QWidget* board, const SceneOptions&)
{
    // No option picks the form of the sheet: the picture's width does, so both are taken from this
    // one scene with --size.
    runLogged(showHereSheet(board, partsMembers(), partsRoles(), kPartsSpace), QStringLiteral("scene: here sheet"));
}

KESTU_SCENE(QStringLiteral("here-sheet"),
            {QStringLiteral("the who-is-here sheet (--size 899x700: bottom sheet; 900x700: panel)"), QSize(900, 700),
             buildHereSheet, prepareHereSheet});

}  // namespace
}  // namespace kestu::screenshot
