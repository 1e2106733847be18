// The rooms rail beside an open room, from a remembered space and a scripted
// voice room: an unread room, a mention, a voice room with two members (one
// sharing a screen) that the user is in, and a divider before a section.
//   community-rail  --state open|collapsed
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QPainter>

#include "app/screens/spaces/community_rail.h"
#include "app/screens/spaces/rail_tiles.h"
#include "app/screens/spaces/space_memory.h"
#include "app/screens/voice/voice_room_model.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "kestu_space.pb.h"
#include "tests/support/scripted_voice_room.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// Builds a plain painted chat page with a real CommunityRail as its child, fed entirely from data
// made up here. The builder first sets the rail's open state and its durations, then remembers the
// space and installs the scripted voice room, and only after that makes the rail, whose inputs
// name the space and the open room by id. The voice room belongs to the scene and is taken down at
// its end. Once the window is built, the event loop runs for a moment so that posted work is done.
constexpr std::uint64_t kRailSceneSpace = 880000;

// A stand-in for the room's chat beside the rail.
class RailSceneWindow : public QWidget {
public:
    RailSceneWindow() { followSkin(this); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.fillRect(rect(), skin.surface);
        p.setRenderHint(QPainter::Antialiasing);
        QFont font = p.font();
        font.setPixelSize(textPx(15));
        font.setBold(true);
        p.setFont(font);
        p.setPen(skin.text);
        p.drawText(QRect(0, 0, width(), 56), Qt::AlignCenter, QStringLiteral("# general"));
        const int left = communityRailWidth() + 24;
        for (int i = 0; i < 5; ++i) {
            // Odd bubbles start 80 px further in, and the width leaves 160 px free, so on a wide
            // window even ones end 160 px short of the far edge and odd ones 80. Tops run from 90
            // to 370 in steps of 70. The floor of 120 keeps the width positive in a narrow window.
            const QRectF bubble(left + (i % 2) * 80, 90 + i * 70, std::max(120, width() - left - 160), 48);
            p.setPen(Qt::NoPen);
            p.setBrush(i % 2 ? skin.mineBubble : skin.theirBubble);
            // Right to left, the distance to the right edge becomes the left one: in a window 720
            // wide, a bubble ending at 640 starts at 80.
            p.drawRoundedRect(isRightToLeft() ? QRectF(width() - bubble.right(), bubble.top(), bubble.width(),
                                                       bubble.height())
                                              : bubble,
                              16, 16);
        }
    }
    // The rail stands on the leading side, as beside an open room.
    void resizeEvent(QResizeEvent*) override
    {
        // The rail is added after the window is constructed, so a resize that comes before it
        // finds no child and does nothing. The 56 px kept free at the top is the strip the title
        // is painted in.
        if (auto* rail = findChild<CommunityRail*>())
            rail->setGeometry(isRightToLeft() ? width() - communityRailWidth() : 0, 56, communityRailWidth(),
                              height() - 56);
    }
};

// Section 0 stands for no section. Positions start again at 0 inside a section, so "general" and
// "Campfire" both have position 0.
Chat railSceneRoom(std::uint64_t id, const char* kind, const char* title, int position, std::uint64_t section)
{
    Chat room;
    room.set_id(id);
    room.set_kind(kind);
    room.set_title(title);
    room.set_position(position);
    room.set_section_id(section);
    return room;
}

// Appends without looking for an earlier entry, so call it once for a room.
void railSceneCounts(SpaceResponse& space, std::uint64_t id, std::uint32_t unread, std::uint32_t mentions)
{
    RoomCounts* counts = space.add_counts();
    counts->set_chat_id(id);
    counts->set_unread(unread);
    counts->set_mentions(mentions);
}

QWidget* communityRailScene(const SceneOptions& options)
{
    // Takes both a bare "open" and "rail=open"; whatever else is passed, "collapsed" included,
    // leaves the rail closed.
    communityRailOpen().setValue(options.state.contains(QStringLiteral("open")) ||
                                 options.state.value(QStringLiteral("rail")) == QLatin1String("open"));
    CommunityRail::setWidthDuration(0);
    RailTile::setShapeDuration(0);

    SpaceResponse space;
    space.mutable_space()->set_id(kRailSceneSpace);
    Section talk;
    // Has to equal the section id given to the last three rooms below, which is what ties them to
    // this heading.
    talk.set_id(7);
    talk.set_title("Talk");
    *space.add_sections() = talk;
    *space.add_children() = railSceneRoom(11, "group", "general", 0, 0);
    *space.add_children() = railSceneRoom(12, "group", "announcements", 1, 0);
    *space.add_children() = railSceneRoom(13, "group", "trip planning and gear lists", 2, 0);
    *space.add_children() = railSceneRoom(21, "voice", "Campfire", 0, 7);
    *space.add_children() = railSceneRoom(22, "group", "photos", 1, 7);
    *space.add_children() = railSceneRoom(23, "voice", "Summit call", 2, 7);
    railSceneCounts(space, 11, 6, 0);  // open beside the rail: no badge
    railSceneCounts(space, 12, 150, 0);
    railSceneCounts(space, 13, 0, 0);
    railSceneCounts(space, 22, 3, 1);
    rememberSpace(space, kRailSceneSpace, nextSpaceLoad());

    auto* voice = new tests::ScriptedVoiceRoom;
    voice->me = 1;
    voice->status_ = VoiceRoomStatus::joined;
    voice->room_ = tests::voiceRoom(21, QStringLiteral("Campfire"));
    // voice: I sit in the campfire and nobody shares a screen; sharing: I and
    // two others share theirs.
    const bool voiceOnly = options.state.contains(QStringLiteral("voice"));
    // With neither word given, Boris alone shares a screen.
    const bool sharing = options.state.contains(QStringLiteral("sharing"));
    voice->presence[21] = {
        VoiceRoomParticipantView{tests::voiceUser(1, QStringLiteral("Alice")), false, false, sharing},
        VoiceRoomParticipantView{tests::voiceUser(2, QStringLiteral("Boris Ivanov")), false, false, !voiceOnly},
    };
    voice->presence[23] = {
        VoiceRoomParticipantView{tests::voiceUser(3, QStringLiteral("Clara")), true, false, sharing},
        VoiceRoomParticipantView{tests::voiceUser(4, QStringLiteral("Dmitri")), false, false, false}};
    setVoiceRoomModel(voice);
    atSceneEnd([voice] {
        // Uninstalled before it is deleted, so the program is not left holding a pointer to a dead
        // model.
        setVoiceRoomModel(nullptr);
        delete voice;
    });

    auto* window = new RailSceneWindow;
    CommunityRailInputs inputs;
    inputs.spaceId = kRailSceneSpace;
    inputs.roomId = 11;
    // The window is the parent: it owns the rail, and its resizeEvent finds the rail among its
    // children.
    new CommunityRail(std::move(inputs), window);
    return window;
}

}  // namespace

KESTU_SCENE(QStringLiteral("community-rail"),
            {QStringLiteral("the rooms rail beside an open room (--state open|collapsed, and voice or sharing)"),
             QSize(720, 560), communityRailScene, [](QWidget*, const SceneOptions&) {
                 QEventLoop loop;
                 QTimer::singleShot(200, &loop, &QEventLoop::quit);
                 loop.exec();
             }});

}  // namespace kestu::screenshot
