// The shell's roads into voice rooms, on a signed-in shell state with a
// scripted room and the real call controller.
#include <gtest/gtest.h>

#include "app/calls/call_controller.h"
#include "app/screens/voice/voice_entry.h"
#include "app/screens/voice/voice_room_model.h"
#include "app/screens/voice/voice_room_screen.h"
#include "tests/support/await.h"
#include "tests/support/scripted_voice_room.h"
#include "tests/support/shell_fixture.h"

namespace kestu::tests {
namespace {

// The tests send the shell's voice entries through a real page stack and a scripted room model,
// then read the pages, the toasts and the order of calls the model logged. A script in onJoin
// plays the outcome of a join, so a test decides what the room looks like when a watch goes on
// after it. The registered reset clears the real call controller, which is global and would
// otherwise carry a ringing call from one test into another.
[[maybe_unused]] const bool voiceEntryResets = registerSingletonReset(ResetLayer::media, [] { resetCalls(); });

class VoiceEntryTest : public ShellFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes first because the lines below already use its shell state.
        ShellFixture::SetUp();
        state->setWindowWidth(1200);
        roads = new VoiceRoads(*state, model);
    }

    // Null when no voice room is the page in front, which the tests use to show that nothing was
    // opened.
    VoiceRoomScreen* front() const { return roads->frontScreen(); }
    std::size_t pages() const { return state->innerStack().size(); }

    ScriptedVoiceRoom model;
    VoiceRoads* roads = nullptr;
    Chat lounge = voiceRoom(7, QStringLiteral("Lounge"));
    Chat studio = voiceRoom(8, QStringLiteral("Studio"));
};

TEST_F(VoiceEntryTest, OpeningTheRoomOnTopChangesNothingButAStreamerSwapsThePage)
{
    roads->_openVoiceRoom(lounge);
    ASSERT_TRUE(front());
    EXPECT_TRUE(roads->voiceRoomInFront());
    EXPECT_EQ(state->innerStack().back().title, QStringLiteral("Lounge"));
    VoiceRoomScreen* first = front();
    roads->_openVoiceRoom(lounge);
    // The same pointer proves that the page was kept, not replaced by an equal one.
    EXPECT_EQ(front(), first);
    EXPECT_EQ(pages(), 1u);

    // A streamer makes a new screen for the same room, but it takes the old page's place, so the
    // depth stays at 1.
    roads->_openVoiceRoom(lounge, 42);
    EXPECT_EQ(pages(), 1u);
    ASSERT_TRUE(front());
    EXPECT_NE(front(), first);
    EXPECT_EQ(front()->streamUserId(), 42);
    EXPECT_EQ(state->innerStack().back().title, QStringLiteral("Lounge"));

    // Another room stacks on top.
    roads->_openVoiceRoom(studio);
    EXPECT_EQ(pages(), 2u);
    EXPECT_EQ(front()->roomId(), 8);
}

TEST_F(VoiceEntryTest, JoiningTheRoomTheUserIsInOnlyShowsIt)
{
    // A join still under way counts as being in the room, so neither status may send a second one.
    for (VoiceRoomStatus status : {VoiceRoomStatus::joining, VoiceRoomStatus::joined}) {
        model.status_ = status;
        model.room_ = lounge;
        roads->_joinVoiceRoom(lounge);
        FakeClock::settle();
        EXPECT_TRUE(model.calls.isEmpty());
        ASSERT_TRUE(front());
        EXPECT_EQ(front()->roomId(), 7);
        // The page is taken off so that the next round has to show the room itself.
        state->popInner();
    }
    // Another room: joined (the controller switches), without showing it.
    roads->_joinVoiceRoom(studio);
    FakeClock::settle();
    // The model is still in the lounge here. One join is sent for the studio, with no separate
    // leave.
    EXPECT_EQ(model.calls, QStringList{"join 8"});
    EXPECT_FALSE(front());
}

TEST_F(VoiceEntryTest, DuringACallEveryEntryIsRefusedWithOneText)
{
    // A call that only rings is enough to refuse; it need not be answered.
    calls().ringFromPush(QStringLiteral("Boris"), 77, 6161, false);
    ASSERT_EQ(calls().state(), CallState::ringing);
    roads->_joinVoiceRoom(studio);
    await(roads->_watchVoiceStream(studio, 3));
    FakeClock::settle();
    // One toast from the join and one from the watch, with the same words.
    EXPECT_EQ(toasts, (QStringList{"End the call to join a voice room", "End the call to join a voice room"}));
    EXPECT_TRUE(model.calls.isEmpty());
    EXPECT_FALSE(front());
}

TEST_F(VoiceEntryTest, WatchingOpensTheStreamerThenAsksOnceJoined)
{
    model.onJoin = [this](const Chat& room) {
        model.status_ = VoiceRoomStatus::joined;
        model.room_ = room;
        VoiceRoomMember streamer = voiceMember(3, "Clara");
        // The live list must show her sharing for the watch to be asked after the join.
        streamer.screenOn = true;
        model.members_ = {voiceMember(1, "Anna", true), streamer};
    };
    await(roads->_watchVoiceStream(lounge, 3));
    ASSERT_TRUE(front());
    EXPECT_EQ(front()->streamUserId(), 3);
    EXPECT_EQ(model.calls, (QStringList{"join 7", "watch 3"}));
}

TEST_F(VoiceEntryTest, AWatchWhoseMemberStoppedSharingOpensTheRoomWithoutAStream)
{
    // The member is live but no longer shares; presence still says so.
    model.onJoin = [this](const Chat& room) {
        model.status_ = VoiceRoomStatus::joined;
        model.room_ = room;
        // Clara is in the live list without a shared screen, while presence says she shares. The
        // live list wins, so no watch follows the join.
        model.members_ = {voiceMember(1, "Anna", true), voiceMember(3, "Clara")};
        model.presence[7] = {VoiceRoomParticipantView{voiceUser(3, "Clara"), false, false, true}};
    };
    await(roads->_watchVoiceStream(lounge, 3));
    ASSERT_TRUE(front());
    EXPECT_EQ(model.calls, QStringList{"join 7"});

    // Not yet in the live list: presence decides.
    state->popInner();
    model.calls.clear();
    model.onJoin = [this](const Chat& room) {
        model.status_ = VoiceRoomStatus::joined;
        model.room_ = room;
        // Clara is missing from the live list now, and her presence entry from the first part is
        // still there, so the watch is asked.
        model.members_ = {voiceMember(1, "Anna", true)};
    };
    await(roads->_watchVoiceStream(lounge, 3));
    // The model was still joined from the part before, yet the watch sends its join again.
    EXPECT_EQ(model.calls, (QStringList{"join 7", "watch 3"}));

    // A room without screen sharing asks nothing.
    state->popInner();
    model.calls.clear();
    // Script and presence are the same as in the part before, so this flag alone stops the watch.
    model.screenAllowed_ = false;
    await(roads->_watchVoiceStream(lounge, 3));
    EXPECT_EQ(model.calls, QStringList{"join 7"});
}

TEST_F(VoiceEntryTest, AWatchIsDroppedWhenTheUserMovedOnOrTheJoinFailed)
{
    // In all three cases presence says that Clara shares, so the watch can be dropped only for the
    // reason the case names.
    const struct {
        const char* what;
        std::function<void(const Chat&)> join;
    } cases[] = {
        {"moved to another page", [this](const Chat& room) {
             model.status_ = VoiceRoomStatus::joined;
             model.room_ = room;
             model.presence[7] = {VoiceRoomParticipantView{voiceUser(3, "Clara"), false, false, true}};
             // The page goes away while the join is running, so the user is no longer looking at
             // the room when it succeeds.
             state->popInner();
         }},
        {"join failed", [this](const Chat&) {
             model.status_ = VoiceRoomStatus::failed;
             model.room_.reset();
             model.presence[7] = {VoiceRoomParticipantView{voiceUser(3, "Clara"), false, false, true}};
         }},
        {"another streamer asked meanwhile", [this](const Chat& room) {
             model.status_ = VoiceRoomStatus::joined;
             model.room_ = room;
             model.presence[7] = {VoiceRoomParticipantView{voiceUser(3, "Clara"), false, false, true}};
             // This swaps in a page for streamer 9 during the join, so the request for member 3 is
             // out of date when the join ends.
             roads->_openVoiceRoom(lounge, 9);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        model.calls.clear();
        model.onJoin = c.join;
        await(roads->_watchVoiceStream(lounge, 3));
        EXPECT_EQ(model.calls, QStringList{"join 7"});
        // The cases leave different numbers of pages behind, so the stack is emptied before the
        // next one.
        while (!state->innerStack().empty())
            state->popInner();
    }
}

TEST_F(VoiceEntryTest, TheDockReturnsToTheRoomUnlessItIsInFront)
{
    // Without a room there is nowhere to return to, and no page is opened.
    roads->_returnToVoiceRoom();
    EXPECT_FALSE(front());
    model.status_ = VoiceRoomStatus::joined;
    model.room_ = lounge;
    roads->_returnToVoiceRoom();
    ASSERT_TRUE(front());
    VoiceRoomScreen* shown = front();
    roads->_returnToVoiceRoom();
    EXPECT_EQ(front(), shown);
    EXPECT_EQ(pages(), 1u);

    // The docks learn of the room.
    VoiceDockSource source(model);
    EXPECT_TRUE(source.snapshot().voiceJoined);
    model.status_ = VoiceRoomStatus::failed;
    // The status changed without a notify(), so the snapshot must read the model at the moment of
    // the call.
    EXPECT_FALSE(source.snapshot().voiceJoined);
}

}  // namespace
}  // namespace kestu::tests
