// The room tile: which badges a room's counts give, when a room shows a lock,
// and what each participant line offers depending on who it is and whether
// the user is in that room.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "app/screens/spaces/room_tile.h"
#include "app/screens/voice/voice_buttons.h"
#include "app/widgets/marks.h"
#include "app/widgets/pressable.h"
#include "tests/support/painter_complaints.h"
#include "tests/support/scripted_voice_room.h"

namespace kestu::tests {
namespace {

// Builds a group room; seeBy is stored in see_by, the field that decides about the lock, and is
// empty unless a test passes it.
Chat roomTileRoom(std::uint64_t id, const std::string& title, const std::string& seeBy = {})
{
    Chat room;
    room.set_id(id);
    room.set_title(title);
    room.set_kind("group");
    room.set_see_by(seeBy);
    return room;
}

// The unread count includes the mentions, so the quiet badge shows the difference: 5 unread with 2
// mentions gives "@2" and "3", while 3 with 3 leaves 0 and no quiet badge. Large numbers are
// capped, so 150 reads "99+".
TEST(RoomTileTest, BadgesFollowTheCounts)
{
    struct Case {
        const char* name;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> unreadMentions;
        QString mention;  // label of the mention badge, empty: none
        QString plain;    // label of the quiet badge, empty: none
    };
    const Case cases[] = {
        {"all unread mention me", std::pair{3u, 3u}, QStringLiteral("@3"), {}},
        {"some mention me", std::pair{5u, 2u}, QStringLiteral("@2"), QStringLiteral("3")},
        {"nothing unread", std::pair{0u, 0u}, {}, {}},
        {"no counts at all", std::nullopt, {}, {}},
        {"many unread", std::pair{150u, 0u}, {}, QStringLiteral("99+")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoomTileInputs in;
        in.room = roomTileRoom(1, "plans");
        in.icon = RoomIcons::hash;
        // Without a pair the counts stay unset, which is a different input from counts that are
        // both zero; neither gives a badge.
        if (c.unreadMentions) {
            RoomCounts counts;
            counts.set_unread(c.unreadMentions->first);
            counts.set_mentions(c.unreadMentions->second);
            in.counts = counts;
        }
        RoomTile tile(in, nullptr);
        // A missing badge is read as an empty string, which is how the table writes "none".
        EXPECT_EQ(tile.mentionBadge() ? tile.mentionBadge()->label() : QString(), c.mention);
        EXPECT_EQ(tile.plainBadge() ? tile.plainBadge()->label() : QString(), c.plain);
        if (tile.plainBadge()) {
            // The quiet badge is the muted one and the mention badge never is, so the two stay
            // distinguishable when both show.
            EXPECT_TRUE(tile.plainBadge()->isMuted());
        }
        if (tile.mentionBadge()) {
            EXPECT_FALSE(tile.mentionBadge()->isMuted());
        }
    }
}

// An empty see_by means the same as "all"; a restriction to a role or to the creator brings the
// lock.
TEST(RoomTileTest, ALockShowsOnlyWhenNotEveryMemberSeesTheRoom)
{
    const std::pair<std::string, bool> cases[] = {{"", false}, {"all", false}, {"roles:4", true}, {"creator", true}};
    for (const auto& [seeBy, lock] : cases) {
        SCOPED_TRACE(seeBy);
        RoomTileInputs in;
        in.room = roomTileRoom(1, "plans", seeBy);
        RoomTile tile(in, nullptr);
        EXPECT_EQ(tile.hasLock(), lock);
    }
}

// Each of the three buttons depends on its own callback: with onJoin, onOpen and onMenu unset none
// is made, and once they are set all three exist and each click reaches its callback once.
TEST(RoomTileTest, AnUntitledRoomShowsItsHandleAndOptionalButtonsOnlyWhenGiven)
{
    RoomTileInputs in;
    in.room = roomTileRoom(1, "");
    in.room.set_handle("campfire");
    RoomTile bare(in, nullptr);
    EXPECT_EQ(roomDisplayName(bare.room()), QStringLiteral("@campfire"));
    EXPECT_FALSE(bare.joinButton());
    EXPECT_FALSE(bare.openButton());
    EXPECT_FALSE(bare.menuButton());

    int joins = 0, opens = 0;
    std::optional<QPoint> menuAt;
    in.onJoin = [&] { ++joins; };
    in.onOpen = [&] { ++opens; };
    in.onMenu = [&](QPoint at) { menuAt = at; };
    QWidget window;
    window.resize(400, 100);
    auto* tile = new RoomTile(in, nullptr, &window);
    tile->resize(400, 48);
    window.show();
    Pressable::setAnimationDuration(0);
    ASSERT_TRUE(tile->joinButton() && tile->openButton() && tile->menuButton());
    EXPECT_EQ(tile->joinButton()->toolTip(), QStringLiteral("Join"));
    EXPECT_EQ(tile->openButton()->toolTip(), QStringLiteral("Open the room"));
    QTest::mouseClick(tile->joinButton(), Qt::LeftButton);
    QTest::mouseClick(tile->openButton(), Qt::LeftButton);
    QTest::mouseClick(tile->menuButton(), Qt::LeftButton);
    EXPECT_EQ(joins, 1);
    EXPECT_EQ(opens, 1);
    ASSERT_TRUE(menuAt);
    // The menu callback gets a point in screen coordinates, the lower left corner of the button,
    // so that a menu can open right under it.
    EXPECT_EQ(*menuAt, tile->menuButton()->mapToGlobal(tile->menuButton()->rect().bottomLeft()));
}

// Three people are listed in one room: the user (1), Sam (2), who is muted and shares a screen,
// and Quinn (3). The participant views say who is listed, while the scripted model says whether
// the user has joined, who speaks and how loud each one is. Tests change both before calling
// tile().
class RoomTileVoiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model.me = 1;
        room = voiceRoom(7, QStringLiteral("Campfire"));
        me = {voiceUser(1, QStringLiteral("Me")), false, false, false};
        sharer = {voiceUser(2, QStringLiteral("Sam")), true, false, true};
        quiet = {voiceUser(3, QStringLiteral("Quinn")), false, false, false};
        // An explicit 0 for Quinn; Sam has no entry at all, so the volume icons of the two can be
        // compared.
        model.volumes[3] = 0.0;
    }

    // Copies the views as they are at the time of the call, so later changes to me, sharer or
    // quiet do not reach the tile. The tile keeps a pointer to the fixture's model, which outlives
    // it.
    std::unique_ptr<RoomTile> tile()
    {
        RoomTileInputs in;
        in.room = room;
        in.icon = RoomIcons::speaker;
        in.participants = {me, sharer, quiet};
        in.onWatch = [this](std::int64_t user) { watched.push_back(user); };
        return std::make_unique<RoomTile>(in, &model);
    }

    // Rows are found by their object name, for example "participant 2", and the part is then
    // looked up inside that row only. Null can mean that the row is missing as well as the part.
    static QWidget* part(const RoomTile& tile, std::int64_t user, const char* name)
    {
        for (QWidget* row : tile.participantRows())
            if (row->objectName() == QStringLiteral("participant %1").arg(user))
                return row->findChild<QWidget*>(QLatin1String(name));
        return nullptr;
    }

    ScriptedVoiceRoom model;
    Chat room;
    VoiceRoomParticipantView me, sharer, quiet;
    std::vector<std::int64_t> watched;
};

TEST_F(RoomTileVoiceTest, OutsideTheRoomOnlyTheWatchAndMutedMarksShow)
{
    // The user shares a screen too, so rows 1 and 2 both get a watch mark and differ only in
    // whether it can be pressed.
    me.screen = true;
    const auto t = tile();
    // Settles that all three rows exist, so that a null part below means an absent part and not an
    // absent row.
    ASSERT_EQ(t->participantRows().size(), 3u);
    // My own share has no watch action; another's has.
    auto* mine = qobject_cast<VoiceWatchButton*>(part(*t, 1, "watch"));
    auto* theirs = qobject_cast<VoiceWatchButton*>(part(*t, 2, "watch"));
    ASSERT_TRUE(mine && theirs);
    EXPECT_FALSE(mine->hasAction());
    EXPECT_TRUE(theirs->hasAction());
    EXPECT_TRUE(part(*t, 2, "muted"));
    EXPECT_FALSE(part(*t, 3, "muted"));
    for (std::int64_t user : {1, 2, 3})
        EXPECT_FALSE(part(*t, user, "volume")) << user;
    EXPECT_FALSE(t->findChild<MyVoiceRowButtons*>());
    auto* ring = qobject_cast<SpeakingRing*>(part(*t, 2, "speaking ring"));
    ASSERT_TRUE(ring);
    EXPECT_FALSE(ring->isLit());
}

// Being in the room takes both the joined status and this same room in the model. Others then get
// a volume button, and the user's own row gets the personal buttons in its place.
TEST_F(RoomTileVoiceTest, InTheRoomOthersGetVolumesAndIGetMyButtons)
{
    model.status_ = VoiceRoomStatus::joined;
    model.room_ = room;
    VoiceRoomMember speaking = voiceMember(2, QStringLiteral("Sam"));
    // The ring follows the live members of the model; the participant views are the same as in the
    // previous test.
    speaking.speaking = true;
    model.members_ = {voiceMember(1, QStringLiteral("Me"), true), speaking, voiceMember(3, QStringLiteral("Quinn"))};
    const auto t = tile();
    EXPECT_FALSE(part(*t, 1, "volume"));
    EXPECT_TRUE(t->participantRows()[0]->findChild<MyVoiceRowButtons*>());
    auto* samVolume = qobject_cast<VoiceIconButton*>(part(*t, 2, "volume"));
    auto* quinnVolume = qobject_cast<VoiceIconButton*>(part(*t, 3, "volume"));
    ASSERT_TRUE(samVolume && quinnVolume);
    EXPECT_EQ(samVolume->icon(), RoomIcons::speaker);
    // A member turned down to exactly 0 reads as silenced.
    EXPECT_EQ(quinnVolume->icon(), VoiceIcons::volumeOff);
    EXPECT_EQ(samVolume->toolTip(), QStringLiteral("Volume"));
    auto* samRing = qobject_cast<SpeakingRing*>(part(*t, 2, "speaking ring"));
    auto* quinnRing = qobject_cast<SpeakingRing*>(part(*t, 3, "speaking ring"));
    ASSERT_TRUE(samRing && quinnRing);
    EXPECT_TRUE(samRing->isLit());
    EXPECT_FALSE(quinnRing->isLit());
    // The same ring goes dark when Sam stops speaking.
    model.members_[1].speaking = false;
    // Changing the member list tells nobody; the tile hears of it only through notify(). The ring
    // fetched earlier is read again afterwards, so the update has to change that widget in place
    // instead of rebuilding the row.
    model.notify();
    EXPECT_FALSE(samRing->isLit());
}

// The tile under the pointer draws its veil over rows whose avatars carry
// effects of their own; a speaker's ring repainting one of them, drawn as a
// window draws, misuses no painter.
TEST_F(RoomTileVoiceTest, AHoveredTileRepaintsItsSpeakersWithoutMisusingAPainter)
{
    Pressable::setAnimationDuration(0);
    model.status_ = VoiceRoomStatus::joined;
    model.room_ = room;
    model.members_ = {voiceMember(1, QStringLiteral("Me"), true), voiceMember(2, QStringLiteral("Sam")),
                      voiceMember(3, QStringLiteral("Quinn"))};
    QWidget window;
    window.resize(420, 200);
    auto owned = tile();
    // The tile is about to become a child of the window, which will delete it; keeping the
    // unique_ptr as well would leave it with two owners.
    RoomTile* t = owned.release();
    t->setOnTap([] {});  // a row that joins its room
    t->setParent(&window);
    t->setGeometry(30, 20, 380, 170);  // away from the window's corner, where a misplaced drawing shows
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* ring = qobject_cast<SpeakingRing*>(part(*t, 2, "speaking ring"));
    ASSERT_TRUE(ring);
    const QPoint face = ring->mapTo(&window, ring->rect().center());
    // The colour at the centre of Sam's avatar before any hover or speech, kept for the comparison
    // at the end.
    const QRgb atRest = window.grab().toImage().pixel(face);
    // Created after the resting picture is taken, so it watches the hovered repaints and not the
    // first drawing.
    PainterComplaints complaints;
    QPointF at(40, 10);
    QEnterEvent enter(at, at, t->mapToGlobal(at));
    // The enter event is sent straight to the tile, so hovering does not depend on where the real
    // pointer is.
    QApplication::sendEvent(t, &enter);
    ASSERT_TRUE(t->isHovered());
    // Goes through lit, dark and lit again, so both changes are painted under the hover veil and
    // the ring ends up lit for the checks that follow.
    for (bool speaking : {true, false, true}) {
        model.members_[1].speaking = speaking;
        model.notify();
        QApplication::processEvents();
        // Draws the whole window at once, where update() would only queue a paint.
        window.repaint();
        QApplication::processEvents();
    }
    EXPECT_TRUE(ring->isLit());
    ring->repaint();  // the ring alone, as its animation repaints it
    EXPECT_TRUE(complaints.seen().isEmpty()) << complaints.seen().join("\n").toStdString();
    // And the avatar is still drawn where it stands.
    model.members_[1].speaking = false;
    model.notify();
    QApplication::processEvents();
    // No leave event has been sent, so the tile is still hovered: the avatar must have its resting
    // colour with the veil drawn as well.
    EXPECT_EQ(window.grab().toImage().pixel(face), atRest);
}

// The idle chip gets an empty callback and must not try to call it. Both chips are clicked at
// their centres and do not overlap, so the single tap can only come from the live one.
TEST(KindChipTest, WithoutATapTheChipDoesNothing)
{
    int taps = 0;
    QWidget window;
    auto* live = new KindChip(
        RoomIcons::hash, QStringLiteral("Text"), true, [&] { ++taps; }, &window);
    auto* idle = new KindChip(RoomIcons::speaker, QStringLiteral("Voice"), false, {}, &window);
    live->setGeometry(0, 0, 100, 64);
    idle->setGeometry(110, 0, 100, 64);
    window.show();
    QTest::mouseClick(live, Qt::LeftButton);
    QTest::mouseClick(idle, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(idle->isActive());
    // Selection comes from the constructor's flag and is separate from being active, which depends
    // on having a callback.
    EXPECT_TRUE(live->isSelected());
}

}  // namespace
}  // namespace kestu::tests
