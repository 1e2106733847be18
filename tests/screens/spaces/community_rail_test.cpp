// The rooms rail beside an open room: its order of rooms, its badges, how it
// loads and reloads a space from the fake server, and where its taps lead.
#include <gtest/gtest.h>

#include <QtGui/QEnterEvent>
#include <QtTest/QTest>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolTip>

#include "app/screens/spaces/community_rail.h"
#include "app/screens/spaces/rail_tiles.h"
#include "app/screens/spaces/space_memory.h"
#include "app/screens/voice/voice_buttons.h"
#include "app/voice/voice_controller.h"
#include "app/widgets/pressable.h"
#include "kestu_space.pb.h"
#include "tests/support/scripted_voice_room.h"
#include "tests/support/session_fixture.h"

namespace kestu::tests {
namespace {

// Section 0, the default, means the room stands in no section. An empty title is built from kind
// and id, so railRoom(1, "group", 0) is titled "group 1".
Chat railRoom(std::uint64_t id, const std::string& kind, int position, std::uint64_t section = 0,
              const std::string& title = {})
{
    Chat room;
    room.set_id(id);
    room.set_kind(kind);
    room.set_position(position);
    room.set_section_id(section);
    room.set_title(title.empty() ? kind + " " + std::to_string(id) : title);
    return room;
}

// Takes the position apart from the id, so a case can place section 10 ahead of section 20 or
// behind it.
Section railSection(std::uint64_t id, int position)
{
    Section section;
    section.set_id(id);
    section.set_position(position);
    section.set_title("section " + std::to_string(id));
    return section;
}

// 0 stands for a divider.
std::vector<std::uint64_t> railIds(const std::vector<std::optional<Chat>>& entries)
{
    // An empty optional becomes 0, which cannot be mistaken for a room because the cases give
    // their rooms ids from 1 up.
    std::vector<std::uint64_t> ids;
    for (const auto& entry : entries)
        ids.push_back(entry ? entry->id() : 0);
    return ids;
}

// Each case lists rooms and sections as the server might send them and gives the wanted ids. In
// the first, room 2 has no section and leads, section 10 (position 0) brings room 3, and section
// 20 (position 1) brings room 1. With a divider between neighbours that makes 2, 0, 3, 0, 1.
TEST(RailOrderTest, GroupsBySectionVoiceLastAndDividesOnlyBetweenGroups)
{
    const struct {
        const char* what;
        std::vector<Chat> rooms;
        std::vector<Section> sections;
        std::vector<std::uint64_t> expected;
    } cases[] = {
        {"rooms without a section come first, then each section by its position",
         {railRoom(1, "group", 0, 20), railRoom(2, "group", 1), railRoom(3, "group", 2, 10)},
         {railSection(20, 1), railSection(10, 0)},
         {2, 0, 3, 0, 1}},
        {"all rooms in sections: no divider above the first",
         {railRoom(1, "group", 0, 10), railRoom(2, "group", 1, 20)},
         {railSection(10, 0), railSection(20, 1)},
         {1, 0, 2}},
        {"only the second section holds rooms: no divider at all",
         {railRoom(1, "group", 0, 20), railRoom(2, "voice", 1, 20)},
         {railSection(10, 0), railSection(20, 1)},
         {1, 2}},
        {"an empty section between two leaves one divider, none at the bottom",
         {railRoom(1, "group", 0, 10), railRoom(2, "group", 1, 30)},
         {railSection(10, 0), railSection(20, 1), railSection(30, 2), railSection(40, 3)},
         {1, 0, 2}},
        {"a voice room stands after the text rooms even with a lower position",
         {railRoom(5, "voice", 0), railRoom(6, "group", 3), railRoom(7, "voice", 1), railRoom(8, "group", 2)},
         {},
         {8, 6, 5, 7}},
        {"a room of a deleted section joins the rooms without one, at the top",
         {railRoom(1, "group", 0, 10), railRoom(2, "voice", 1, 99), railRoom(3, "group", 2, 99)},
         {railSection(10, 0)},
         {3, 2, 0, 1}},
        {"no rooms: nothing", {}, {railSection(10, 0)}, {}},
    };
    for (const auto& c : cases) {
        // A fresh response per case keeps the repeated fields from piling up. Rooms and sections
        // go in exactly as listed, unsorted, so the order checked below is the work of railOrder
        // alone.
        SpaceResponse response;
        for (const Chat& room : c.rooms)
            *response.add_children() = room;
        for (const Section& section : c.sections)
            *response.add_sections() = section;
        EXPECT_EQ(railIds(railOrder(response)), c.expected) << c.what;
    }
}

// Unread decides first: with none, three mentions still give no badge. After that a single mention
// turns any count into "@". Plain counts are exact up to 99, and 100 is the first to read "99+".
TEST(RailBadgeTest, MentionsWinAndCountsStopAtNinetyNine)
{
    const struct {
        int unread, mentions;
        std::optional<QString> text;
        bool mention;
    } cases[] = {
        {0, 3, std::nullopt, false},
        {0, 0, std::nullopt, false},
        {1, 0, QStringLiteral("1"), false},
        {99, 0, QStringLiteral("99"), false},
        {100, 0, QStringLiteral("99+"), false},
        {150, 0, QStringLiteral("99+"), false},
        {150, 1, QStringLiteral("@"), true},
        {5, 2, QStringLiteral("@"), true},
    };
    for (const auto& c : cases) {
        const auto badge = railBadge(c.unread, c.mentions);
        // Presence is compared first and a mismatch ends the test, so inside the branch below both
        // the badge and the expected text are known to hold a value.
        ASSERT_EQ(badge.has_value(), c.text.has_value()) << c.unread << "/" << c.mentions;
        if (badge) {
            EXPECT_EQ(badge->text, *c.text);
            EXPECT_EQ(badge->mention, c.mention);
        }
    }
}

// The tests of taps and of watching spell these ids out in their expected strings, such as "open
// 501 77" and "watch 503 202", so a change here has to be made there too.
constexpr std::uint64_t kPlans = 501;
constexpr std::uint64_t kNews = 502;
constexpr std::uint64_t kCampfire = 503;

// Runs a rail against a fake server that answers every space request with whatever the space field
// holds at that moment. A test edits space, refuse or hold first and then does what makes the rail
// load. The count in asked tells how many loads there were, and roads tells which callbacks ran.
class CommunityRailTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        // The flag lives outside the fixture and outlasts a rail, so each test starts from the
        // folded form whatever ran before it.
        communityRailOpen().setValue(false);
        // With no running time, widths, shapes and presses reach their end state at once and can
        // be checked right after the act. The one test that sets a width duration relies on this
        // line to undo it for the next.
        CommunityRail::setWidthDuration(0);
        RailTile::setShapeDuration(0);
        Pressable::setAnimationDuration(0);
        resetVoicePresence();
        // The voice model and the signed-in account must name the same person, since the rail
        // treats my own stream differently from the others'.
        voice.me = std::int64_t(anna.id());
        setVoiceRoomModel(&voice);
        // Spaces stay remembered for the whole process: each test has its own.
        static std::uint64_t spaces = 500;
        // The counter is static, so it keeps rising across tests in one process: the first gets
        // 501, the next 502. With a reused id a rail could start from rooms that an earlier test
        // left remembered.
        spaceId = ++spaces;
        // Has to follow the new spaceId, because spaceWith copies that id into the reply.
        space = spaceWith(0, 0);
        // The request is counted before anything else, so refused and held loads show up in asked
        // as well. When both switches are set, refuse wins over hold.
        server.on(Envelope::kSpaceRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            ++asked;
            Envelope reply;
            if (refuse) {
                reply.mutable_error()->set_reason("busy");
                return reply;
            }
            if (hold) {
                // Keeps the request itself, because server.reply needs it later to answer this
                // very load. Returning no envelope leaves the rail waiting until then.
                held.push_back(request);
                return std::nullopt;
            }
            *reply.mutable_space_response() = space;
            return reply;
        });
        // Signing in comes last, so the handler, the voice model and the flag are all in place
        // before the session starts to talk to the server.
        signIn({Account{anna, QStringLiteral("tok-anna")}});
    }

    // The rail goes first, while the session, the voice model and the fixture its callbacks point
    // into still exist. The model pointer is cleared next, since it refers to a member that dies
    // with the fixture.
    void TearDown() override
    {
        rail.reset();
        setVoiceRoomModel(nullptr);
        communityRailOpen().setValue(false);
        SessionFixture::TearDown();
    }

    // Plans and news are text rooms, the campfire a voice room with Boris in it.
    SpaceResponse spaceWith(std::uint32_t newsUnread, std::uint32_t newsMentions) const
    {
        // Builds the reply for the current space. The plans always have 4 unread and were read up
        // to message 77, while the caller chooses the numbers for the news. The campfire gets a
        // voice state but no counts.
        SpaceResponse s;
        s.mutable_space()->set_id(spaceId);
        *s.add_children() = railRoom(kPlans, "group", 0, 0, "plans");
        *s.add_children() = railRoom(kNews, "group", 1, 0, "news");
        *s.add_children() = railRoom(kCampfire, "voice", 2, 0, "Campfire");
        // The plans' counts must stay the first entry: a test raises their unread through
        // mutable_counts(0).
        RoomCounts* plans = s.add_counts();
        plans->set_chat_id(kPlans);
        plans->set_unread(4);
        plans->set_last_read_message_id(77);
        // No last read message is set for the news, so the protobuf default of 0 reaches
        // onOpenRoom and a tap there is written as "open 502 0".
        RoomCounts* news = s.add_counts();
        news->set_chat_id(kNews);
        news->set_unread(newsUnread);
        news->set_mentions(newsMentions);
        VoiceRoomState* state = s.add_voice();
        state->set_chat_id(kCampfire);
        VoiceParticipant* boris = state->add_participants();
        boris->mutable_user()->set_id(202);
        boris->mutable_user()->set_username("boris");
        return s;
    }

    // Creates and shows the rail without waiting for its load; loadedTimes does that. Every
    // callback adds one line to roads made of its word and the ids it was given, so a wrong
    // callback, a wrong room and a double call all show up in a plain comparison.
    void open(std::uint64_t roomId = kPlans)
    {
        CommunityRailInputs inputs;
        inputs.spaceId = spaceId;
        inputs.roomId = roomId;
        inputs.onOpenRoom = [this](const Chat& room, std::uint64_t lastRead) {
            roads << QStringLiteral("open %1 %2").arg(room.id()).arg(lastRead);
        };
        inputs.onJoinVoiceRoom = [this](const Chat& room) { roads << QStringLiteral("join %1").arg(room.id()); };
        inputs.onOpenVoiceRoom = [this](const Chat& room) { roads << QStringLiteral("voice %1").arg(room.id()); };
        inputs.onWatchStream = [this](const Chat& room, std::int64_t user) {
            roads << QStringLiteral("watch %1 %2").arg(room.id()).arg(user);
        };
        rail = std::make_unique<CommunityRail>(std::move(inputs));
        // The width follows the flag as it is now. Flipping the flag later does not resize the
        // rail from here, so a test that needs the wider widget resizes it itself.
        rail->resize(communityRailWidth(), 600);
        rail->show();
    }

    // Waits for at least n requests and a reply taken in, then insists on exactly n, so a surplus
    // load fails too. The kept space only proves that the first reply arrived: after that it stays
    // set, and a later load is told by the count alone.
    bool loadedTimes(int n)
    {
        return waitUntil([&] { return asked >= n && rail->kept() != nullptr; }) && asked == n;
    }

    // Lets the loads of what just happened reach the server.
    void settle()
    {
        // The condition never holds, so the wait always runs its full length. That is what lets a
        // test claim that no request came.
        waitUntil([] { return false; }, 150);
    }

    // Gives null before the first rooms are shown and also while the rail is open, since the open
    // rail has rows and no tiles.
    RailTile* tileOf(std::uint64_t id) const
    {
        for (RailTile* tile : rail->tiles())
            if (tile->values().room.id() == id)
                return tile;
        return nullptr;
    }

    // The counterpart for the open rail. Look the row up after the flag was flipped, as a folded
    // rail has none.
    RailRow* rowOf(std::uint64_t id) const
    {
        for (RailRow* row : rail->rows())
            if (row->values().room.id() == id)
                return row;
        return nullptr;
    }

    // Reads the folded rail only. A room without a tile and a tile without a badge both give
    // nullopt.
    std::optional<QString> badgeOf(std::uint64_t id) const
    {
        RailTile* tile = tileOf(id);
        if (!tile || !tile->badge())
            return std::nullopt;
        return tile->badge()->text;
    }

    // Each message gets a new, higher id, the first being 1001. The sender is Boris (202), so it
    // is never a message of my own.
    void pushMessage(std::uint64_t chatId)
    {
        Envelope push;
        ChatMessage* message = push.mutable_message_received()->mutable_message();
        message->set_id(++messageIds);
        message->set_chat_id(chatId);
        message->set_sender_id(202);
        message->set_text("hi");
        server.push(push);
    }

    // Marks everything pushed so far as read, up to the latest id given out by pushMessage, or
    // 1000 when there was none. The reader is what tells my own receipt from another member's.
    void pushReceipt(std::uint64_t chatId, std::uint64_t reader)
    {
        Envelope push;
        push.mutable_read_receipt()->set_chat_id(chatId);
        push.mutable_read_receipt()->set_reader_id(reader);
        push.mutable_read_receipt()->set_up_to_message_id(messageIds);
        server.push(push);
    }

    ScriptedVoiceRoom voice;
    std::uint64_t spaceId = 0;
    SpaceResponse space;
    int asked = 0;
    // While set, loads are answered with an error instead of the space.
    bool refuse = false;
    // While set, loads stay unanswered and gather in held until the test replies to them.
    bool hold = false;
    std::vector<Envelope> held;
    std::uint64_t messageIds = 1000;
    QStringList roads;
    // Declared last, so even without the reset in TearDown it would be destroyed before the voice
    // model and the lists its callbacks write to.
    std::unique_ptr<CommunityRail> rail;
};

// Covers both starts of a rail: with nothing remembered it stays bare until the reply, and with a
// remembered space it is filled from the start.
TEST_F(CommunityRailTest, ARememberedSpaceShowsAtOnceANewOneOnlyAfterTheReply)
{
    // Must be set before open, or the first load would be answered at once and the bare state
    // could not be seen.
    hold = true;
    open();
    // Never loaded: only the background until the reply.
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
    // The request has reached the server by now, so these checks describe a rail that is truly
    // waiting and not one that has yet to ask.
    EXPECT_EQ(rail->kept(), nullptr);
    EXPECT_TRUE(rail->tiles().empty());
    EXPECT_FALSE(rail->toggleButton()->isVisible());
    Envelope reply;
    *reply.mutable_space_response() = space;
    server.reply(held[0], reply);
    ASSERT_TRUE(waitUntil([&] { return rail->tiles().size() == 3; }));
    EXPECT_TRUE(rail->toggleButton()->isVisible());
    // The reply is remembered and its voice states taught to the presence.
    ASSERT_TRUE(rememberedSpace(spaceId).has_value());
    EXPECT_EQ(rememberedSpace(spaceId)->children_size(), 3);
    ASSERT_EQ(voicePresence().inRoom(kCampfire).size(), 1u);
    EXPECT_EQ(voicePresence().inRoom(kCampfire)[0].user().id(), 202u);

    // A second rail of the same space shows the remembered rooms before its reply.
    rail.reset();
    open(kNews);
    // There is no wait between opening and this check, and the second load is still held, so the
    // three tiles can only come from memory.
    EXPECT_EQ(rail->tiles().size(), 3u);
    // Having a remembered space does not spare the load: the rail still asks for the current
    // state.
    ASSERT_TRUE(waitUntil([&] { return held.size() == 2; }));
}

// The cases share one rail and run in order. The last one depends on the one before it, which
// already made the news the open room.
TEST_F(CommunityRailTest, ReloadsOnConnectARoomsMessageMyReceiptAndANewRoom)
{
    open();
    ASSERT_TRUE(loadedTimes(1));
    const struct {
        const char* what;
        std::function<void()> act;
        bool reloads;
    } cases[] = {
        {"a message in one of the rooms", [&] { pushMessage(kNews); }, true},
        {"a message in a chat outside the space", [&] { pushMessage(9999); }, false},
        {"my read receipt in one of the rooms", [&] { pushReceipt(kNews, anna.id()); }, true},
        {"another member's read receipt", [&] { pushReceipt(kNews, 202); }, false},
        {"my read receipt elsewhere", [&] { pushReceipt(9999, anna.id()); }, false},
        {"a new open room", [&] { rail->setRoomId(kNews); }, true},
        {"the same open room again", [&] { rail->setRoomId(kNews); }, false},
    };
    for (const auto& c : cases) {
        // Taken anew for each case, so a load is measured against the ones that went before.
        const int before = asked;
        c.act();
        if (c.reloads)
            EXPECT_TRUE(waitUntil([&] { return asked == before + 1; })) << c.what;
        else
            settle();
        // For a reload the wait above ends as soon as the count has risen by one. For the others
        // the whole settling time has passed, so an unwanted request would have been counted.
        EXPECT_EQ(asked, before + (c.reloads ? 1 : 0)) << c.what;
    }

    // The connection comes back: one more load.
    const int before = asked;
    server.dropConnections();
    // The loss has to be noticed first. Otherwise the loop below would still see the old connected
    // state and end without a single step.
    ASSERT_TRUE(waitUntil([] { return session().api().socketState() != SocketState::connected; }));
    // The test's clock stands still unless moved, so each round advances it by one second and then
    // gives the socket a short while to connect. Sixty rounds allow for a minute of waiting
    // between attempts before the test gives up.
    for (int i = 0; i < 60 && session().api().socketState() != SocketState::connected; ++i) {
        clock.advance(1000);
        waitUntil([] { return session().api().socketState() == SocketState::connected; }, 100);
    }
    ASSERT_EQ(session().api().socketState(), SocketState::connected);
    EXPECT_TRUE(waitUntil([&] { return asked == before + 1; }));
}

// Until the first reply the rail does not know which chats are its rooms, and the load under way
// brings the current counts anyway.
TEST_F(CommunityRailTest, MessagesBeforeTheFirstReplyTriggerNothing)
{
    hold = true;
    open();
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
    pushMessage(kNews);
    pushReceipt(kNews, anna.id());
    settle();
    // The one request is the load from opening; neither the message nor my receipt added a second.
    EXPECT_EQ(asked, 1);
}

// The plans are the open room and carry 4 unread in the reply, so their missing badge is the
// rail's doing and not a lack of data.
TEST_F(CommunityRailTest, TheOpenRoomNeverShowsABadgeOthersShowCountOrMention)
{
    space = spaceWith(150, 0);
    open(kPlans);
    ASSERT_TRUE(loadedTimes(1));
    EXPECT_EQ(badgeOf(kPlans), std::nullopt);
    EXPECT_EQ(badgeOf(kNews), QStringLiteral("99+"));
    EXPECT_FALSE(tileOf(kNews)->badge()->mention);

    // Messages keep arriving in the open room, and one mentions me next door.
    space = spaceWith(151, 1);
    // The reply has to be changed before the push, because the load that the push starts is
    // answered with whatever space holds then.
    space.mutable_counts(0)->set_unread(9);
    // A message in the open room reloads the whole space, which is how the mention next door
    // reaches the news.
    pushMessage(kPlans);
    ASSERT_TRUE(waitUntil([&] { return badgeOf(kNews) == QStringLiteral("@"); }));
    EXPECT_TRUE(tileOf(kNews)->badge()->mention);
    EXPECT_EQ(badgeOf(kPlans), std::nullopt);
    // The count handed to the tile is itself zero, although the reply said 9; it is not merely
    // that the badge is hidden.
    EXPECT_EQ(tileOf(kPlans)->values().unread, 0);

    // The same in the open rail's rows.
    communityRailOpen().setValue(true);
    ASSERT_TRUE(rowOf(kPlans) && rowOf(kNews));
    EXPECT_FALSE(rowOf(kPlans)->badge().has_value());
    EXPECT_EQ(rowOf(kNews)->badge()->text, QStringLiteral("@"));
    EXPECT_TRUE(rowOf(kPlans)->highlighted());
}

// The refused load is the one caused by moving to another room, so the rail has to take on the new
// selection with only the old reply to draw from.
TEST_F(CommunityRailTest, AFailedLoadKeepsWhatWasShown)
{
    open();
    ASSERT_TRUE(loadedTimes(1));
    ASSERT_EQ(rail->tiles().size(), 3u);
    refuse = true;
    rail->setRoomId(kNews);
    ASSERT_TRUE(waitUntil([&] { return asked == 2; }));
    // The count above only says that the request arrived. This gives the error time to travel back
    // to the rail before its state is judged.
    settle();
    ASSERT_NE(rail->kept(), nullptr);
    EXPECT_EQ(rail->tiles().size(), 3u);
    // The plans were the open room before and showed no badge. Now that the news are open, the
    // kept count of 4 appears without any new reply.
    EXPECT_EQ(badgeOf(kPlans), QStringLiteral("4"));
}

// A tap on a text room opens it with its last read message, and a long press there does nothing. A
// voice room is joined by a tap and opened by a long press. Tiles and rows must agree on all of
// this.
TEST_F(CommunityRailTest, TapsAndLongPressesTakeEachRoomItsOwnWay)
{
    Pressable::setLongPressTimeout(0);
    open(kNews);
    ASSERT_TRUE(loadedTimes(1));
    const struct {
        std::uint64_t room;
        Qt::MouseButton button;  // the right button stands for a long press
        std::optional<QString> road;
    } cases[] = {
        {kPlans, Qt::LeftButton, QStringLiteral("open 501 77")},
        {kNews, Qt::LeftButton, QStringLiteral("open 502 0")},
        {kPlans, Qt::RightButton, std::nullopt},
        {kCampfire, Qt::LeftButton, QStringLiteral("join 503")},
        {kCampfire, Qt::RightButton, QStringLiteral("voice 503")},
    };
    // The same table is run on both forms; flipping the flag swaps tiles for rows, so the target
    // is looked up afresh for each case.
    for (bool expanded : {false, true}) {
        communityRailOpen().setValue(expanded);
        for (const auto& c : cases) {
            roads.clear();
            QWidget* target =
                expanded ? static_cast<QWidget*>(rowOf(c.room)->head()) : static_cast<QWidget*>(tileOf(c.room)->face());
            ASSERT_TRUE(target);
            QTest::mouseClick(target, c.button, {}, target->rect().center());
            // Lets work that the click left in the event queue run before roads is read.
            QCoreApplication::processEvents();
            EXPECT_EQ(roads, c.road ? QStringList{*c.road} : QStringList{})
                << c.room << (expanded ? " row" : " tile") << " button " << int(c.button);
        }
    }
}

TEST_F(CommunityRailTest, WatchButtonsFollowSharersButNeverMyOwnStream)
{
    // Anna (me) shares first, Boris second, Clara only listens.
    voice.presence[kCampfire] = {VoiceRoomParticipantView{voiceUser(101, "Anna"), false, false, true},
                                 VoiceRoomParticipantView{voiceUser(202, "Boris"), true, false, true},
                                 VoiceRoomParticipantView{voiceUser(303, "Clara"), false, false, false}};
    // The presence is filled in before the rail exists, so its first layout already has all three
    // people.
    open();
    ASSERT_TRUE(loadedTimes(1));
    // Folded: one button, for the first other sharer.
    RailTile* tile = tileOf(kCampfire);
    ASSERT_TRUE(tile && tile->watchButton());
    // Anna shares as well and comes first in the list, but she is me, so the folded tile offers
    // Boris.
    EXPECT_EQ(tile->watchTarget(), 202);
    EXPECT_FALSE(tileOf(kPlans)->watchButton());

    // Open: a line per participant, a watch mark per sharer; mine does nothing.
    communityRailOpen().setValue(true);
    RailRow* row = rowOf(kCampfire);
    ASSERT_TRUE(row);
    const auto watches = row->watchButtons();
    // Three people, two of them sharing. The marks keep the order of the participants: the first
    // is Anna's, without an action, and the second is Boris's.
    ASSERT_EQ(watches.size(), 2u);
    EXPECT_FALSE(watches[0]->hasAction());
    ASSERT_TRUE(watches[1]->hasAction());
    auto* button = watches[1]->findChild<VoiceIconButton*>();
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    QCoreApplication::processEvents();
    EXPECT_EQ(roads, QStringList{QStringLiteral("watch 503 202")});
    EXPECT_TRUE(rowOf(kPlans)->watchButtons().empty());
}

// A mute taken or lifted shows or hides its mark at the end of the person's
// line, ahead of the name, in either direction; the room's own head and
// badge stay as they were.
TEST_F(CommunityRailTest, AMuteMarksItsLineAndLeavesTheRoomsHeadAlone)
{
    // The campfire has no counts of its own in the usual reply. These two unread give its head a
    // badge, which the mute must leave alone.
    RoomCounts* counts = space.add_counts();
    counts->set_chat_id(kCampfire);
    counts->set_unread(2);
    voice.presence[kCampfire] = {VoiceRoomParticipantView{voiceUser(202, "Boris"), false, false, false}};
    // Set before open, so the rail is created at its open width and has rows from the start.
    communityRailOpen().setValue(true);
    open();
    ASSERT_TRUE(loadedTimes(1));
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        rail->setLayoutDirection(direction);
        RailRow* row = rowOf(kCampfire);
        ASSERT_TRUE(row);
        // A QPointer becomes null when its widget is destroyed. A badge that was rebuilt therefore
        // fails the comparison below, even if the new one landed at the same address.
        const QPointer<QWidget> badge(row->head()->findChild<QWidget*>(QStringLiteral("badge")));
        ASSERT_TRUE(badge);
        auto* line = row->findChild<QWidget*>(QStringLiteral("participant"));
        ASSERT_TRUE(line);
        auto* mic = line->findChild<QWidget*>(QStringLiteral("muted"));
        auto* name = line->findChild<QWidget*>(QStringLiteral("name"));
        ASSERT_TRUE(mic && name);
        for (bool muted : {true, false}) {
            voice.presence[kCampfire][0].muted = muted;
            voice.notify();
            ASSERT_TRUE(waitUntil([&] { return mic->isVisible() == muted; })) << muted;
            // Visibility changes before the layout has run, so the pending events are handled
            // first and the geometry read below is the settled one.
            QCoreApplication::processEvents();
            EXPECT_EQ(badge.data(), row->head()->findChild<QWidget*>(QStringLiteral("badge")));
            EXPECT_TRUE(line->rect().contains(name->geometry()));
            if (!muted) {
                // The name runs on to the line's end, less its margin.
                const int end = direction == Qt::LeftToRight ? line->width() - name->geometry().right()
                                                             : name->geometry().left() + 1;
                EXPECT_EQ(end, 9);
                continue;
            }
            EXPECT_TRUE(line->rect().contains(mic->geometry()));
            if (direction == Qt::LeftToRight)
                EXPECT_LT(name->geometry().right(), mic->geometry().left());
            else
                EXPECT_GT(name->geometry().left(), mic->geometry().right());
            EXPECT_EQ(mic->geometry().center().y(), line->rect().center().y());
        }
    }
}

// Joining already counts as being in the room. The failed state comes last, so the tile has to
// drop a look it was wearing, even though the model still names the campfire as its room.
TEST_F(CommunityRailTest, TheRoomImInWearsTheInVoiceLook)
{
    open();
    ASSERT_TRUE(loadedTimes(1));
    EXPECT_FALSE(tileOf(kCampfire)->highlighted());
    for (VoiceRoomStatus status : {VoiceRoomStatus::joining, VoiceRoomStatus::joined, VoiceRoomStatus::failed}) {
        voice.status_ = status;
        voice.room_ = voiceRoom(kCampfire, QStringLiteral("Campfire"));
        voice.notify();
        const bool live = status != VoiceRoomStatus::failed;
        EXPECT_EQ(tileOf(kCampfire)->values().inVoice, live);
        EXPECT_EQ(tileOf(kCampfire)->highlighted(), live);
        // The shape has no running time here, so it stands at one end or the other as soon as
        // notify returns.
        EXPECT_DOUBLE_EQ(tileOf(kCampfire)->shapeProgress(), live ? 1.0 : 0.0);
    }
    // The open room is highlighted by its selection alone.
    EXPECT_TRUE(tileOf(kPlans)->highlighted());
    EXPECT_FALSE(tileOf(kPlans)->values().inVoice);
}

// The flag, the width the shell is told and the width of the rail's box have to change together,
// whichever way the rail is flipped.
TEST_F(CommunityRailTest, TheToggleAndABackgroundTapFlipTheFlagAndTheWidth)
{
    EXPECT_EQ(communityRailWidth(), 72);
    open();
    ASSERT_TRUE(loadedTimes(1));
    EXPECT_EQ(rail->boxWidth(), 72);
    QWidget* toggle = rail->toggleButton();
    QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
    EXPECT_TRUE(communityRailOpen().value());
    EXPECT_EQ(communityRailWidth(), 240);
    EXPECT_EQ(rail->boxWidth(), 240);
    EXPECT_EQ(rail->rows().size(), 3u);
    EXPECT_TRUE(rail->tiles().empty());

    // A tap on the rail away from any control folds it again.
    rail->resize(240, 600);
    auto* scroll = rail->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll && scroll->widget());
    QWidget* list = scroll->widget();
    // The point is halfway across the 240 and 4 pixels above the lower end of the list, below the
    // three rows.
    QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(120, list->height() - 4));
    EXPECT_FALSE(communityRailOpen().value());
    EXPECT_EQ(rail->boxWidth(), 72);
    EXPECT_EQ(rail->tiles().size(), 3u);
}

// The clock is moved by hand, so the 600 ms are checked to the millisecond without waiting for
// them.
TEST_F(CommunityRailTest, ATilesTitleShowsAfterThePointerRestsFor600Ms)
{
    open();
    ASSERT_TRUE(loadedTimes(1));
    QWidget* face = tileOf(kNews)->face();
    // Sends the hover events straight to the face, so the result does not depend on where the real
    // pointer is.
    const auto hover = [&](QEvent::Type type, QPoint at) {
        QHoverEvent event(type, at, face->mapToGlobal(at), at);
        QCoreApplication::sendEvent(face, &event);
    };
    // An empty string stands for no visible tip, so one comparison covers both whether it shows
    // and what it says.
    const auto tip = [] { return QToolTip::isVisible() ? QToolTip::text() : QString(); };
    // Qt's own tooltip event is not what shows it.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), face->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(face, &help);
    EXPECT_EQ(tip(), QString());

    // Leaving before the time is up shows nothing.
    hover(QEvent::HoverEnter, QPoint(10, 10));
    clock.advance(300);
    hover(QEvent::HoverLeave, QPoint(-1, -1));
    // 900 ms have passed since the pointer came in, well over the limit, so an empty tip here
    // means that leaving called the wait off.
    clock.advance(600);
    FakeClock::settle();
    EXPECT_EQ(tip(), QString());

    hover(QEvent::HoverEnter, QPoint(10, 10));
    clock.advance(400);
    // The pointer moves on: the wait starts again.
    hover(QEvent::HoverMove, QPoint(20, 20));
    // By now 999 ms have passed since the pointer came in but only 599 since it last moved. The
    // single millisecond added below completes the 600.
    clock.advance(599);
    FakeClock::settle();
    EXPECT_EQ(tip(), QString());
    clock.advance(1);
    FakeClock::settle();
    EXPECT_EQ(tip(), QStringLiteral("news"));
    hover(QEvent::HoverLeave, QPoint(-1, -1));
}

TEST_F(CommunityRailTest, TheBoxMovesToItsWidthWhileTheRowsTakeTheirsAtOnce)
{
    open();
    ASSERT_TRUE(loadedTimes(1));
    // Set only after the load, and long enough for the box to be caught on its way. The next SetUp
    // puts it back to zero.
    CommunityRail::setWidthDuration(60);
    rail->resize(240, 600);  // the shell's column takes the new width at once
    communityRailOpen().setValue(true);
    auto* scroll = rail->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    // The rows are laid out at the open width; the box still clips them.
    EXPECT_EQ(scroll->width(), 240);
    EXPECT_LT(rail->boxWidth(), 240);
    // The scroll area's parent is the box that clips it, and it keeps to the reported width during
    // the movement too.
    EXPECT_EQ(scroll->parentWidget()->width(), rail->boxWidth());
    ASSERT_TRUE(waitUntil([&] { return rail->boxWidth() == 240; }, 2000));
    EXPECT_EQ(scroll->parentWidget()->width(), 240);

    communityRailOpen().setValue(false);
    // Folding works the same way: the content is 72 wide at once, and the box closes in on it from
    // 240.
    EXPECT_EQ(scroll->width(), 72);
    EXPECT_GT(rail->boxWidth(), 72);
    ASSERT_TRUE(waitUntil([&] { return rail->boxWidth() == 72; }, 2000));
}

}  // namespace
}  // namespace kestu::tests
