// The voice-room controller on a scripted server and media-server room, with
// the clock in the test's hands.
#include <gtest/gtest.h>

#include "app/calls/call_hooks.h"
#include "app/calls/desktop_noise.h"
#include "app/calls/device_prefs.h"
#include "app/calls/talk_keys.h"
#include "app/calls/voice_cues.h"
#include "app/core/prefs.h"
#include "app/core/settings.h"
#include "app/playback/playback_gate.h"
#include "app/voice/voice_controller.h"
#include "tests/audio_devices/fake_devices.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_sfu_room.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_print.h"
#include "tests/support/recording_call_media.h"
#include "tests/support/singletons.h"
#include "tests/support/temp_app_folder.h"

namespace kestu::tests {
namespace {

// Drives a VoiceController through joining, muting, watching and sharing against fakes for the
// server, the media room, the media engine and the clock. The fixture hands these over in a
// VoiceEnvironment. A test then asks for something, lets queued work run with settle() or run(),
// moves the clock by hand where a limit matters, and reads the recorded calls, whose order is
// often the point. Plain tests of the volume, cue, scaling and presence helpers follow. The reset
// registered here puts the process-wide voice singletons back, as they would otherwise carry over
// between tests.
[[maybe_unused]] const bool voiceControllerResets = registerSingletonReset(ResetLayer::media, [] {
    resetVoice();
    resetVoicePresence();
    resetCallHooks();
    resetVoiceCues();
    resetPlaybackGate();
});

// The id the environment reports as the signed-in user, so a roster entry with this id is the one
// marked isMe.
constexpr std::uint64_t vcMe = 500;
constexpr std::uint64_t vcRoomA = 71;
constexpr std::uint64_t vcRoomB = 72;

User vcUser(std::uint64_t id)
{
    User user;
    user.set_id(id);
    user.set_name(QStringLiteral("user %1").arg(id).toStdString());
    return user;
}

// Participants keep the order of `ids`, which the tests rely on when they index members(). Nobody
// is muted or sharing unless the caller changes the entry afterwards.
VoiceRoomState vcState(std::uint64_t room, std::vector<std::uint64_t> ids, bool video = true, bool screen = true)
{
    VoiceRoomState state;
    state.set_chat_id(room);
    state.set_video_allowed(video);
    state.set_screen_allowed(screen);
    for (std::uint64_t id : ids)
        *state.add_participants()->mutable_user() = vcUser(id);
    return state;
}

Chat vcChat(std::uint64_t id)
{
    Chat chat;
    chat.set_id(id);
    chat.set_kind("voice");
    chat.set_title("Room");
    return chat;
}

// Turns a Future into the task that await() takes. The parameter is by value, so the coroutine
// keeps its own handle on the future while suspended.
QCoro::Task<bool> vcAwaitFuture(Future<bool> future)
{
    co_return co_await future;
}

// The server's side, scripted: every request is recorded ("join 71",
// "leave 71", "watch 71 9", "unwatch 71 9", "ask 71 screen", "screen 71 on").
class VcWire final : public VoiceWire {
public:
    QStringList calls;
    // An entry here replaces the default answer for that room.
    std::map<std::uint64_t, VoiceJoinResponse> answers;
    // When not empty, join() throws with this text, which the controller is expected to show as
    // its error.
    QString refuseJoin;
    bool holdJoins = false;
    // Joins caught by holdJoins, oldest first. Completing an entry resumes the call that is
    // waiting on it, and the size tells how many requests really went out.
    std::vector<Completer<VoiceJoinResponse>> held;
    bool holdLeaves = false;
    std::vector<Completer<VoiceRoomState>> heldLeaves;
    // Empty means the server allows watching; a text is its refusal.
    std::optional<QString> watchAnswer;
    bool askHangs = false;
    Broadcast<VoiceRoomState> states;
    Broadcast<std::uint64_t> seats;

    VoiceJoinResponse answerFor(std::uint64_t chatId)
    {
        if (auto it = answers.find(chatId); it != answers.end())
            return it->second;
        VoiceJoinResponse answer;
        answer.set_sfu_url("ws://127.0.0.1:7880");
        answer.set_token(QStringLiteral("secret-token-%1").arg(chatId).toStdString());
        answer.set_stream_height(720);
        *answer.mutable_state() = vcState(chatId, {vcMe, 9});
        return answer;
    }

    QCoro::Task<VoiceJoinResponse> join(std::uint64_t chatId) override
    {
        // Recorded before anything can hold or refuse the call, so even a join that fails shows in
        // the list.
        calls << QStringLiteral("join %1").arg(chatId);
        // The flag is read once, when the call arrives. Clearing it later lets new joins through
        // but does not release those already held; they need their completer.
        if (holdJoins) {
            Completer<VoiceJoinResponse> waiting;
            held.push_back(waiting);
            co_return co_await waiting.future();
        }
        if (!refuseJoin.isEmpty())
            throw std::runtime_error(refuseJoin.toStdString());
        co_return answerFor(chatId);
    }
    QCoro::Task<VoiceRoomState> leave(std::uint64_t chatId) override
    {
        // As with join, a held leave is already recorded, so its presence in the list says that it
        // was sent, not that it was answered.
        calls << QStringLiteral("leave %1").arg(chatId);
        if (holdLeaves) {
            Completer<VoiceRoomState> waiting;
            heldLeaves.push_back(waiting);
            co_return co_await waiting.future();
        }
        co_return VoiceRoomState();
    }
    QCoro::Task<std::optional<QString>> askStream(std::uint64_t chatId, bool screen) override
    {
        calls << QStringLiteral("ask %1 %2").arg(chatId).arg(screen ? "screen" : "camera");
        if (askHangs) {
            // Nothing keeps a way to complete this one, so the caller can get on only by its own
            // time limit.
            Completer<std::optional<QString>> never;
            co_return co_await never.future();
        }
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> setWatching(std::uint64_t chatId, std::uint64_t streamerId,
                                                    bool watching) override
    {
        calls << QStringLiteral("%1 %2 %3").arg(watching ? "watch" : "unwatch").arg(chatId).arg(streamerId);
        // The scripted refusal concerns starting to watch; stopping is accepted whatever it says.
        co_return watching ? watchAnswer : std::nullopt;
    }
    void reportScreen(std::uint64_t chatId, bool sharing) override
    {
        calls << QStringLiteral("screen %1 %2").arg(chatId).arg(sharing ? "on" : "off");
    }
    Broadcast<VoiceRoomState>& stateChanges() override { return states; }
    Broadcast<std::uint64_t>& seatMoved() override { return seats; }
};

class VoiceControllerTest : public ::testing::Test {
protected:
    void SetUp() override { makeController(false); }
    void makeController(bool followDevices)
    {
        // The old controller goes first, and the wire it owns with it, before `wire` is pointed at
        // the new one.
        controller.reset();
        auto made = std::make_unique<VcWire>();
        // The raw pointer has to be taken before ownership moves into the controller below. It is
        // good until the controller is replaced or torn down.
        wire = made.get();
        VoiceEnvironment env;
        env.engine = &engine;
        env.userId = [] { return std::optional<std::uint64_t>(vcMe); };
        env.useMicGate = false;
        env.followDevices = followDevices;
        env.openMicrophone = [this](platform::RtcEngine&) -> QCoro::Task<std::shared_ptr<platform::RtcLocalTrack>> {
            return openMic();
        };
        // Runs each time the controller needs a media-server room. holdConnects and refuseConnect
        // are read at this moment, so a test sets them before the join gets this far. The
        // controller owns the room; `sfu` just points at the latest one.
        env.makeRoom = [this](const platform::SfuRoomOptions& options) {
            auto room = std::make_unique<FakeSfuRoom>();
            room->setLocal(QString::number(vcMe));
            room->holdConnect = holdConnects;
            if (!refuseConnect.isEmpty())
                room->refuseWith = refuseConnect;
            lastOptions = options;
            sfu = room.get();
            ++roomsMade;
            return room;
        };
        // Reads the member when asked, so a test can change it after the controller exists. The
        // permission function two lines down is copied instead, and a later change to it would go
        // unnoticed.
        env.saveScreen = [this] { return saveScreen; };
        env.shareSound = [] { return false; };
        env.microphonePermission = askPermission;
        controller = std::make_unique<VoiceController>(std::move(made), env);
    }
    void TearDown() override
    {
        // Destroys the controller while the clock and the engine it was given still exist, and
        // with it the room and wire that the raw pointers refer to.
        controller.reset();
        sfu = nullptr;
    }

    QCoro::Task<std::shared_ptr<platform::RtcLocalTrack>> openMic()
    {
        ++micOpens;
        // Numbered names let each opening be told apart: mic1, then mic2 after a change of device.
        co_return std::make_shared<RecordingRtcTrack>(QStringLiteral("mic%1").arg(micOpens));
    }

    void settle()
    {
        // One round can resume a coroutine that queues more work, so several are made. The time
        // does not move; only clock.advance() brings a limit nearer.
        for (int i = 0; i < 8; ++i)
            FakeClock::settle();
    }
    bool run(Future<bool> future) { return await(vcAwaitFuture(future)); }
    void joinA()
    {
        run(controller->join(vcChat(vcRoomA)));
        // A fatal assertion in a helper ends the helper, not the test that called it.
        ASSERT_EQ(controller->status(), VoiceStatus::joined);
    }
    // Empty when no room was made, so callers need no check of their own.
    QStringList roomCalls(const QString& prefix) const
    {
        QStringList out;
        if (sfu)
            for (const QString& call : sfu->calls)
                if (call.startsWith(prefix))
                    out << call;
        return out;
    }

    // Declared first, so the fake time is in place before the other members are built and is
    // removed after them.
    FakeClock clock;
    TempAppFolder folder;
    LogCapture log;
    RecordingRtcEngine engine;
    VcWire* wire = nullptr;
    FakeSfuRoom* sfu = nullptr;
    // Zero at the end of a failed join proves that the media server was never tried.
    int roomsMade = 0;
    int micOpens = 0;
    bool holdConnects = false;
    bool saveScreen = false;
    // Set before `makeController`: how the microphone permission is asked.
    std::function<QCoro::Task<bool>()> askPermission;
    QString refuseConnect;
    platform::SfuRoomOptions lastOptions;
    std::unique_ptr<VoiceController> controller;
};

TEST_F(VoiceControllerTest, JoiningConnectsPublishesTheMicrophoneAndShowsTheRoster)
{
    joinA();
    // The screen report after the join tells the server that this device shares nothing at the
    // start.
    EXPECT_EQ(wire->calls, (QStringList{"join 71", "screen 71 off"}));
    EXPECT_EQ(sfu->calls.first(), QStringLiteral("connect ws://127.0.0.1:7880"));
    EXPECT_EQ(sfu->lastToken, QStringLiteral("secret-token-71"));
    EXPECT_TRUE(sfu->calls.contains("publish microphone"));
    // The room must not subscribe by itself, because the controller chooses track by track what to
    // receive.
    EXPECT_FALSE(lastOptions.autoSubscribe);
    EXPECT_EQ(lastOptions.audioBitrate, 64000);
    EXPECT_FALSE(lastOptions.dtx);
    EXPECT_FALSE(lastOptions.red);
    // The default answer lists ids 500 and 9, and the roster keeps that order.
    ASSERT_EQ(controller->members().size(), 2u);
    EXPECT_TRUE(controller->members()[0].isMe);
    EXPECT_EQ(controller->members()[1].id(), 9u);
    EXPECT_TRUE(log.contains("voice: in 71"));
    EXPECT_TRUE(log.contains("voice: microphone published"));
    // The token is a credential: no log line carries it.
    EXPECT_EQ(log.count("secret-token"), 0);
}

TEST_F(VoiceControllerTest, JoiningTheSameRoomTwiceQueuesOneStep)
{
    wire->holdJoins = true;
    const Future<bool> first = controller->join(vcChat(vcRoomA));
    const Future<bool> second = controller->join(vcChat(vcRoomA));
    settle();
    // Stops holding before the count is checked: had the second join been queued as its own step,
    // it could now run and would show in the counts below.
    wire->holdJoins = false;
    // A single held request means the second call joined the step under way instead of asking the
    // server again.
    ASSERT_EQ(wire->held.size(), 1u);
    wire->held[0].complete(wire->answerFor(vcRoomA));
    run(second);
    EXPECT_TRUE(first.isDone());
    EXPECT_EQ(wire->calls.count("join 71"), 1);
    EXPECT_EQ(roomsMade, 1);
    // Joined already: a third call queues nothing either.
    run(controller->join(vcChat(vcRoomA)));
    EXPECT_EQ(wire->calls.count("join 71"), 1);
}

TEST_F(VoiceControllerTest, JoiningAThenBLeavesAOnTheServerFirst)
{
    // Not awaited: both requests stand in the queue at once, and the second must wait for the
    // first to finish.
    controller->join(vcChat(vcRoomA));
    run(controller->join(vcChat(vcRoomB)));
    EXPECT_EQ(wire->calls, (QStringList{"join 71", "screen 71 off", "leave 71", "join 72", "screen 72 off"}));
    EXPECT_EQ(controller->status(), VoiceStatus::joined);
    EXPECT_EQ(controller->roomId(), std::optional<std::uint64_t>(vcRoomB));
    // A was really connected before it was left; its step was not skipped in favour of B.
    EXPECT_EQ(roomsMade, 2);
}

TEST_F(VoiceControllerTest, LeavingWhileTheServerJoinIsPendingEndsIdle)
{
    wire->holdJoins = true;
    controller->join(vcChat(vcRoomA));
    settle();
    const Future<bool> leaving = controller->leave();
    settle();
    // The leave waits behind the running step and does not interrupt it, so the room still counts
    // as joining until the server answers.
    EXPECT_EQ(controller->status(), VoiceStatus::joining);
    wire->held[0].complete(wire->answerFor(vcRoomA));
    run(leaving);
    EXPECT_EQ(controller->status(), VoiceStatus::idle);
    // The server seated the user when it answered, so the seat has to be given up although nobody
    // wants the room any more.
    EXPECT_TRUE(wire->calls.contains("leave 71"));
    EXPECT_FALSE(controller->room());
    EXPECT_TRUE(controller->members().empty());
}

// Orders of requests after which the room last asked for is joined: in each,
// a step that finishes late must not forget what a later request wanted, and
// leaving must still work.
TEST_F(VoiceControllerTest, LeaveWorksAfterEveryOrderOfRequests)
{
    // `script` must end with the queue at rest, and `joined` is the room that the last request in
    // it asked for.
    struct Case {
        const char* name;
        std::function<void()> script;
        std::uint64_t joined;
    };
    const Case cases[] = {
        {"the first of two joins of A fails while B waits",
         [this] {
             // Requests go A, B, A with the first held. When that first step fails, it must not
             // clear the wish for A, since by then the wish belongs to the third request.
             wire->holdJoins = true;
             controller->join(vcChat(vcRoomA));
             settle();
             controller->join(vcChat(vcRoomB));
             controller->join(vcChat(vcRoomA));
             wire->holdJoins = false;
             ASSERT_EQ(wire->held.size(), 1u);
             wire->held[0].complete(VoiceJoinResponse());  // no media server: the join fails
             settle();
         },
         vcRoomA},
        {"B is asked for while the drop of A waits for the server",
         [this] {
             // The last reconnect attempt fails, and the controller starts giving up A but is held
             // at the server's answer. B is wanted meanwhile, so finishing the drop must not wipe
             // that out.
             joinA();
             wire->holdLeaves = true;
             sfu->reconnect(5, 5, false);
             settle();
             ASSERT_EQ(wire->heldLeaves.size(), 1u);
             controller->join(vcChat(vcRoomB));
             wire->holdLeaves = false;
             wire->heldLeaves[0].complete(VoiceRoomState());
             settle();
         },
         vcRoomB},
        {"A is asked for while B's seat move waits behind B's join",
         [this] {
             // The notice that B's seat moved arrives while B is still joining and queues behind
             // it. By the time it is handled A is wanted, and A has to win.
             joinA();
             wire->holdJoins = true;
             controller->join(vcChat(vcRoomB));
             settle();
             wire->seats.publish(vcRoomB);
             settle();
             controller->join(vcChat(vcRoomA));
             wire->holdJoins = false;
             ASSERT_EQ(wire->held.size(), 1u);
             wire->held[0].complete(wire->answerFor(vcRoomB));
             settle();
         },
         vcRoomA},
    };
    for (const Case& c : cases) {
        // A fresh controller and wire for each case, so no held request or queue survives from the
        // one before.
        makeController(false);
        c.script();
        ASSERT_EQ(controller->status(), VoiceStatus::joined) << c.name;
        ASSERT_EQ(controller->roomId(), std::optional<std::uint64_t>(c.joined)) << c.name;
        // Clears the script's traffic so that the list compared below holds what the leave itself
        // sent.
        wire->calls.clear();
        run(controller->leave());
        sfu = nullptr;  // the teardown disposed of the media-server room
        EXPECT_EQ(controller->status(), VoiceStatus::idle) << c.name;
        // Exact equality: one leave for the right room and no straggler from the earlier steps.
        EXPECT_EQ(wire->calls, QStringList{QStringLiteral("leave %1").arg(c.joined)}) << c.name;
        EXPECT_FALSE(controller->sfuRoom()) << c.name;
        EXPECT_FALSE(controller->room()) << c.name;
    }
}

// A join whose step outlived the queue's limit while the microphone
// permission was asked finds its room torn down and goes no further.
TEST_F(VoiceControllerTest, AJoinThatWaitedForThePermissionPastALeaveStops)
{
    // The test and the permission function share this completer through copies, so the test
    // decides when the user answers.
    Completer<bool> permission;
    askPermission = [permission]() -> QCoro::Task<bool> { co_return co_await permission.future(); };
    makeController(false);

    controller->join(vcChat(vcRoomA));
    settle();
    EXPECT_EQ(controller->status(), VoiceStatus::joining);
    const Future<bool> leaving = controller->leave();
    // Reaches the queue's limit of 45 seconds. The join step is still waiting for the permission,
    // the queue moves on without it, and the leave behind it runs.
    clock.advance(45000);
    settle();
    ASSERT_TRUE(leaving.isDone());
    EXPECT_EQ(controller->status(), VoiceStatus::idle);
    wire->calls.clear();
    permission.complete(true);
    settle();
    EXPECT_EQ(controller->status(), VoiceStatus::idle);
    // The late yes resumes the old step, which must notice that its room is gone before it asks
    // the server for a seat.
    EXPECT_TRUE(wire->calls.isEmpty()) << wire->calls.join(", ").toStdString();
    EXPECT_EQ(roomsMade, 0);
}

TEST_F(VoiceControllerTest, AStepHeldFor45SecondsNoLongerBlocksTheQueue)
{
    wire->holdJoins = true;
    controller->join(vcChat(vcRoomA));
    settle();
    const Future<bool> leaving = controller->leave();
    // One millisecond short of the limit nothing may move, and the next advance crosses it.
    // Together they pin the limit at exactly 45000 ms.
    clock.advance(44999);
    settle();
    EXPECT_FALSE(leaving.isDone());
    clock.advance(1);
    settle();
    EXPECT_TRUE(log.contains("voice: a step held the queue 45s — moving on"));
    EXPECT_TRUE(leaving.isDone());
    EXPECT_EQ(controller->status(), VoiceStatus::idle);
    // The late answer finds its room gone and changes nothing.
    wire->held[0].complete(wire->answerFor(vcRoomA));
    settle();
    EXPECT_EQ(controller->status(), VoiceStatus::idle);
    // No media room is made for an answer that came after the teardown, so no connection is left
    // without an owner.
    EXPECT_EQ(roomsMade, 0);
}

TEST_F(VoiceControllerTest, TheStreamHeightComesFromTheAnswer)
{
    struct Case {
        std::uint32_t given;
        int height;
        int screenFps;
    };
    // A height of 0 stands for not given and falls back to 720. The frame rate of a share follows
    // from the height: 30 at 720 and 60 at 1080.
    for (const Case& c : {Case{0, 720, 30}, Case{1080, 1080, 60}, Case{720, 720, 30}}) {
        // From the second round on this returns the previous round's answer, as answerFor looks in
        // `answers` first. Just the height differs, and it is set anew.
        VoiceJoinResponse answer = wire->answerFor(vcRoomA);
        answer.set_stream_height(c.given);
        wire->answers[vcRoomA] = answer;
        joinA();
        EXPECT_EQ(controller->streamHeight(), c.height) << c.given;
        await(controller->setScreenOn(true));
        ASSERT_FALSE(engine.screenCaptures.empty());
        // The list of captures grows over the rounds, so the newest is the one to look at.
        EXPECT_EQ(engine.screenCaptures.back().frameRate, c.screenFps) << c.given;
        run(controller->leave());
    }
}

TEST_F(VoiceControllerTest, AServerAnswerThatCannotBeUsedFailsTheJoin)
{
    struct Case {
        const char* url;
        const char* token;
        QString error;
    };
    const Case cases[] = {
        {"", "t", QString::fromLatin1(kVoiceNoSfu)},
        {"wss://sfu.example", "", QString::fromLatin1(kVoiceNoSfu)},
        // A token goes over an encrypted line, or to this machine only.
        {"ws://sfu.example:7880", "t", QStringLiteral("the media server address must use wss://")},
    };
    for (const Case& c : cases) {
        VoiceJoinResponse answer = wire->answerFor(vcRoomA);
        answer.set_sfu_url(c.url);
        answer.set_token(c.token);
        wire->answers[vcRoomA] = answer;
        wire->calls.clear();
        // The room is still marked failed from the case before, and a failure must not stop a new
        // attempt at the same room.
        run(controller->join(vcChat(vcRoomA)));
        EXPECT_EQ(controller->status(), VoiceStatus::failed) << c.url;
        EXPECT_EQ(controller->error(), std::optional<QString>(c.error)) << c.url;
        // The server had already given out a seat, so a join that cannot go on still has to hand
        // it back.
        EXPECT_EQ(wire->calls, (QStringList{"join 71", "leave 71"})) << c.url;
    }
    // Address and token are judged before a media room is built, so the token goes nowhere in
    // these cases.
    EXPECT_EQ(roomsMade, 0);
}

TEST_F(VoiceControllerTest, ARefusalFailsTheJoinWithItsTextAndLeaveKeepsIt)
{
    // Here the server's join succeeds and the media server refuses, so there is a seat to give
    // back.
    refuseConnect = QStringLiteral("not allowed in room");
    run(controller->join(vcChat(vcRoomA)));
    EXPECT_EQ(controller->status(), VoiceStatus::failed);
    EXPECT_EQ(controller->error(), std::optional<QString>(QStringLiteral("not allowed in room")));
    EXPECT_TRUE(wire->calls.contains("leave 71"));
    EXPECT_TRUE(log.contains("voice: join 71 failed: not allowed in room"));
    // A leave after a failure must not wipe the error, or the user would never get to read why the
    // join failed.
    run(controller->leave());
    EXPECT_EQ(controller->status(), VoiceStatus::failed);
    EXPECT_TRUE(controller->error().has_value());

    refuseConnect.clear();
    // Now the server itself refuses. The new text replaces the old error and shows that the next
    // join starts clean.
    wire->refuseJoin = QStringLiteral("voice room not found");
    run(controller->join(vcChat(vcRoomB)));
    EXPECT_EQ(controller->error(), std::optional<QString>(QStringLiteral("voice room not found")));
}

TEST_F(VoiceControllerTest, AConnectThatTakesOver20SecondsFails)
{
    holdConnects = true;
    controller->join(vcChat(vcRoomA));
    settle();
    // The connect has its own limit of 20 seconds, well inside the queue's 45, so the join ends
    // with an error of its own instead of being passed over by the queue.
    clock.advance(20000);
    settle();
    EXPECT_EQ(controller->status(), VoiceStatus::failed);
    EXPECT_EQ(controller->error(), std::optional<QString>(QStringLiteral("timed out")));
    EXPECT_TRUE(wire->calls.contains("leave 71"));
}

TEST_F(VoiceControllerTest, MutedBeforeTheConnectPublishesNoMicrophone)
{
    // The mute is set with no room at all and has to be remembered until the join.
    await(controller->setMuted(true));
    EXPECT_TRUE(controller->muted());
    joinA();
    // A muted join does not even open the device. The first opening comes with the unmute.
    EXPECT_EQ(micOpens, 0);
    EXPECT_FALSE(sfu->calls.contains("publish microphone"));
    EXPECT_TRUE(log.contains("voice: microphone muted"));
    EXPECT_TRUE(controller->members()[0].muted);

    await(controller->setMuted(false));
    EXPECT_EQ(micOpens, 1);
    EXPECT_TRUE(sfu->calls.contains("publish microphone"));
    EXPECT_FALSE(controller->muteBusy());

    const QString mic = sfu->localParticipant().bySource(platform::SfuTrackSource::microphone)->sid;
    // From here on the track exists, so muting acts on the published track by its sid instead of
    // taking it down.
    await(controller->setMuted(true));
    EXPECT_TRUE(sfu->calls.contains("mute " + mic));
    // Teardown forgets the mute; volumes and silenced members stay.
    await(controller->setVolume(9, 0.5));
    controller->toggleSilenced(9);
    run(controller->leave());
    // The mute belongs to one stay in a room, while volume and silence belong to the other person
    // and outlive it.
    EXPECT_FALSE(controller->muted());
    EXPECT_EQ(controller->volumeOf(9), 0.5);
    EXPECT_TRUE(controller->isSilenced(9));
}

// Push-to-talk reaches the room as it reaches a call: the room starts muted,
// the held key opens the microphone and letting go closes it again.
TEST_F(VoiceControllerTest, PushToTalkOpensTheRoomOnlyWhileTheKeyIsHeld)
{
    constexpr std::int64_t vcKeyF8 = 0x100000808;
    resetTalkKeys();
    // The controller is looked up each time through the lambda. `changes` names the object whose
    // signals tell the keys that the room's state moved.
    TalkConversation room = voiceTalkConversation([this] { return controller.get(); });
    room.changes = controller.get();
    talkKeys().setConversation(std::move(room));
    talkKeys().setInFront([] { return true; });
    talkKeys().load();
    talkKeys().setTalkKey(vcKeyF8);
    talkKeys().setPtt(true);
    // Push-to-talk is on but there is no conversation, so the keys must not be live yet.
    EXPECT_FALSE(talkKeys().live());

    joinA();
    settle();
    EXPECT_TRUE(talkKeys().live());
    EXPECT_TRUE(controller->muted());
    // Joining under push-to-talk counts as joining muted, and the microphone stays closed until
    // the first press.
    EXPECT_EQ(micOpens, 0);

    // The second argument says pressed or released, the third marks a repeat. True means that the
    // key was taken.
    EXPECT_TRUE(talkKeys().onKey(vcKeyF8, true, false, {}, false));
    settle();
    EXPECT_FALSE(controller->muted());
    EXPECT_TRUE(sfu->calls.contains("publish microphone"));
    // Held keys repeat; a repeat changes nothing.
    EXPECT_TRUE(talkKeys().onKey(vcKeyF8, true, true, {}, false));
    settle();
    EXPECT_FALSE(controller->muted());

    EXPECT_TRUE(talkKeys().onKey(vcKeyF8, false, false, {}, false));
    settle();
    EXPECT_TRUE(controller->muted());
    const QString mic = sfu->localParticipant().bySource(platform::SfuTrackSource::microphone)->sid;
    // Letting go mutes the published track and does not unpublish it, so the next press needs no
    // new publication.
    EXPECT_TRUE(sfu->calls.contains("mute " + mic));

    run(controller->leave());
    EXPECT_FALSE(talkKeys().live());
    // Without a room the key is not taken and stays free for other uses.
    EXPECT_FALSE(talkKeys().onKey(vcKeyF8, true, false, {}, false));
    resetTalkKeys();
}

// A microphone chosen while in a room takes the old one's place on the media
// server, and a mute survives the move.
TEST_F(VoiceControllerTest, ANewMicrophoneChoiceMovesTheRoomsMicrophone)
{
    resetDeviceChoice();
    FakeSoundServer sound;
    sound.devices = {fakeMic(QStringLiteral("alsa_input.pci"), QStringLiteral("Built-in")),
                     fakeMic(QStringLiteral("alsa_input.usb"), QStringLiteral("USB")),
                     fakeSpeaker(QStringLiteral("out.jack"))};
    sound.defaultInput = QStringLiteral("alsa_input.pci");
    sound.defaultOutput = QStringLiteral("out.jack");
    // The source, the engine and the starting devices are in place before the controller is built,
    // as it is made to follow the device choice from the start.
    deviceChoice().setSource(std::make_unique<FakeMediaDeviceSource>(&sound));
    deviceChoice().setEngine(&engine);
    makeController(true);

    joinA();
    ASSERT_EQ(micOpens, 1);
    const QString first = sfu->localParticipant().bySource(platform::SfuTrackSource::microphone)->sid;
    // Muted before the switch, because a new track starts open and the mute has to be applied to
    // it again.
    await(controller->setMuted(true));

    deviceChoice().setInput(QStringLiteral("alsa_input.usb"));
    settle();
    EXPECT_EQ(micOpens, 2);
    // The old publication is withdrawn, not left beside the new one; otherwise the others would
    // see two microphones.
    EXPECT_TRUE(sfu->calls.contains("unpublish " + first));
    EXPECT_EQ(sfu->calls.count("publish microphone"), 2);
    const QString second = sfu->localParticipant().bySource(platform::SfuTrackSource::microphone)->sid;
    EXPECT_NE(second, first);
    EXPECT_TRUE(sfu->calls.contains("mute " + second)) << "still muted on the new device";
    EXPECT_TRUE(controller->muted());
    EXPECT_TRUE(log.contains("voice: the microphone is on the new device"));

    // The same choice again opens nothing.
    deviceChoice().setInput(QStringLiteral("alsa_input.usb"));
    settle();
    EXPECT_EQ(micOpens, 2);
    run(controller->leave());
    // The device source points at `sound`, a local, so the choice is reset while that still
    // exists.
    resetDeviceChoice();
}

TEST_F(VoiceControllerTest, ASeatMovedToAnotherDeviceEndsTheRoomWithoutLeavingTheServer)
{
    joinA();
    wire->seats.publish(vcRoomB);  // another room: nothing
    settle();
    EXPECT_EQ(controller->status(), VoiceStatus::joined);

    // Cleared so that the missing leave below is judged on what the seat move alone caused.
    wire->calls.clear();
    wire->seats.publish(vcRoomA);
    settle();
    EXPECT_EQ(controller->status(), VoiceStatus::idle);
    EXPECT_TRUE(controller->movedToOtherDevice());
    // The seat now belongs to the user's other device. A leave sent from here would name the same
    // user and room.
    EXPECT_FALSE(wire->calls.contains("leave 71"));
    // The wanted room is gone: joining again connects anew.
    run(controller->join(vcChat(vcRoomA)));
    EXPECT_EQ(controller->status(), VoiceStatus::joined);
    EXPECT_FALSE(controller->movedToOtherDevice());
}

TEST_F(VoiceControllerTest, ADropByTheMediaServerEndsTheRoomWithoutAnError)
{
    joinA();
    // A connection that recovers within its attempts keeps the room and leaves just a line in the
    // log.
    sfu->reconnect(3, 5, true);
    settle();
    EXPECT_EQ(controller->status(), VoiceStatus::joined);
    EXPECT_TRUE(log.contains("voice: SFU reconnect attempt 2/5 in 600ms"));
    sfu->reconnect(5, 5, false);
    settle();
    EXPECT_EQ(controller->status(), VoiceStatus::idle);
    // A lost connection is no refusal, so the room ends idle without an error. Unlike a moved seat
    // it does send a leave, as the server still counts this device in.
    EXPECT_FALSE(controller->error());
    EXPECT_TRUE(wire->calls.contains("leave 71"));
    EXPECT_TRUE(log.contains("voice: SFU disconnected (signalClosed)"));
}

TEST_F(VoiceControllerTest, TheRosterFollowsTheStateAndTheMediaServer)
{
    VoiceJoinResponse answer = wire->answerFor(vcRoomA);
    *answer.mutable_state() = vcState(vcRoomA, {vcMe, 9, 10, 11});
    // Indexes follow the order of ids above: 2 is member 10 and 3 is member 11.
    answer.mutable_state()->mutable_participants(2)->set_muted(true);
    answer.mutable_state()->mutable_participants(3)->set_screen(true);
    wire->answers[vcRoomA] = answer;
    joinA();
    // arrive() returns the sids in the order of the sources given, here one.
    const QString mic9 = sfu->arrive("9", {platform::SfuTrackSource::microphone})[0];
    sfu->arrive("bot-x", {platform::SfuTrackSource::microphone});  // not a user: skipped
    settle();
    EXPECT_TRUE(roomCalls("subscribe ").contains("subscribe " + mic9));
    // The microphone of "bot-x" is not subscribed either: an identity that is no user id is left
    // out of sound as well as of the list.
    EXPECT_EQ(roomCalls("subscribe ").size(), 1);

    sfu->mute("9", mic9, true);
    // Two sources meet in one roster: who is present comes from the room state, who speaks from
    // the media server. "bot-x" speaks too but is dropped.
    sfu->speakers({"10", "bot-x"});
    const auto& m = controller->members();
    ASSERT_EQ(m.size(), 4u);  // the SFU-only participant is not listed
    EXPECT_TRUE(m[1].muted);   // from the media server's mute event
    EXPECT_TRUE(m[2].muted);   // from the room state
    EXPECT_TRUE(m[2].speaking);
    EXPECT_FALSE(m[1].speaking);
    EXPECT_TRUE(m[3].screenOn);  // sharing per the state, no picture here
    EXPECT_FALSE(m[3].video);
    EXPECT_EQ(controller->speaking().value(), (std::set<std::int64_t>{10}));

    // A push for another room changes nothing; one for this room replaces the roster.
    wire->states.publish(vcState(vcRoomB, {1, 2}));
    settle();
    EXPECT_EQ(controller->members().size(), 4u);
    wire->states.publish(vcState(vcRoomA, {vcMe, 9}));
    settle();
    EXPECT_EQ(controller->members().size(), 2u);
}

TEST_F(VoiceControllerTest, TheWantTableDecidesWhatIsReceived)
{
    joinA();
    wire->states.publish(vcState(vcRoomA, {vcMe, 9, 10}));
    // The sids come back in this order, so nine[0] is the microphone, nine[1] the camera, nine[2]
    // the screen's picture and nine[3] its sound.
    const QStringList nine = sfu->arrive("9", {platform::SfuTrackSource::microphone, platform::SfuTrackSource::camera,
                                               platform::SfuTrackSource::screenShare,
                                               platform::SfuTrackSource::screenShareAudio});
    settle();
    // Looks the sid up afresh each time, so it shows the present subscription. An unknown sid
    // counts as not subscribed.
    const auto subscribed = [&](const QString& sid) {
        for (const auto& p : sfu->remoteParticipants())
            if (const auto* pub = p.publication(sid))
                return pub->subscribed;
        return false;
    };
    EXPECT_TRUE(subscribed(nine[0]));   // microphone: always
    EXPECT_TRUE(subscribed(nine[1]));   // camera: in the foreground with video allowed
    EXPECT_FALSE(subscribed(nine[2]));  // screen: only watched
    EXPECT_FALSE(subscribed(nine[3]));

    // An empty answer means no refusal. Watching asks the server first and then subscribes to both
    // the picture and the sound of the screen.
    EXPECT_FALSE(await(controller->watchStream(9)).has_value());
    settle();
    EXPECT_TRUE(controller->isWatching(9));
    EXPECT_TRUE(subscribed(nine[2]));
    EXPECT_TRUE(subscribed(nine[3]));
    ASSERT_TRUE(controller->members()[1].video);
    // The camera is still subscribed, but a member shows one picture, and the watched screen comes
    // before the camera.
    EXPECT_TRUE(controller->members()[1].video->screen);
    // Already watched: no second request.
    EXPECT_FALSE(await(controller->watchStream(9)).has_value());
    EXPECT_EQ(wire->calls.count("watch 71 9"), 1);

    // In the background: no pictures, but sound stays.
    await(controller->setForeground(false));
    settle();
    EXPECT_TRUE(subscribed(nine[0]));
    EXPECT_FALSE(subscribed(nine[1]));
    EXPECT_FALSE(subscribed(nine[2]));
    EXPECT_TRUE(subscribed(nine[3]));
    await(controller->setForeground(true));
    settle();
    EXPECT_TRUE(subscribed(nine[1]));

    // Ends both screen tracks and tells the server, so that this viewer is no longer counted.
    await(controller->stopWatching(9));
    settle();
    EXPECT_FALSE(subscribed(nine[2]));
    EXPECT_FALSE(subscribed(nine[3]));
    EXPECT_TRUE(wire->calls.contains("unwatch 71 9"));

    // Video withdrawn by the room: cameras go too.
    wire->states.publish(vcState(vcRoomA, {vcMe, 9, 10}, false, true));
    settle();
    EXPECT_FALSE(subscribed(nine[1]));
}

TEST_F(VoiceControllerTest, WatchRefusalsReachTheCaller)
{
    // Outside a room the refusal comes from the controller itself.
    EXPECT_EQ(await(controller->watchStream(9)), std::optional<QString>(kVoiceUnavailable));
    joinA();
    wire->watchAnswer = QStringLiteral("viewers");
    // The server's own text is passed on unchanged, and the member is not marked as watched.
    EXPECT_EQ(await(controller->watchStream(9)), std::optional<QString>(QStringLiteral("viewers")));
    EXPECT_FALSE(controller->isWatching(9));
    // A room without screen sharing: not even asked.
    wire->states.publish(vcState(vcRoomA, {vcMe, 9}, true, false));
    settle();
    wire->calls.clear();
    // With the scripted refusal gone, a refusal below can come just from the room's rule, and the
    // empty call list confirms it.
    wire->watchAnswer.reset();
    EXPECT_EQ(await(controller->watchStream(9)), std::optional<QString>(kVoiceUnavailable));
    EXPECT_TRUE(wire->calls.isEmpty());
}

TEST_F(VoiceControllerTest, VolumesAreClampedStoredAndApplied)
{
    joinA();
    const QString mic9 = sfu->arrive("9", {platform::SfuTrackSource::microphone})[0];
    settle();
    struct Case {
        double given;
        std::optional<double> stored;
    };
    // Volumes are held to 0 through 2: 2.5 is stored as 2 and -1 as 0. The normal volume of 1 is
    // not stored at all; its entry is removed, so the stored list holds just the members that
    // differ.
    for (const Case& c : {Case{0.5, 0.5}, Case{2.5, 2.0}, Case{-1, 0.0}, Case{1.0, std::nullopt}}) {
        await(controller->setVolume(9, c.given));
        if (c.stored) {
            EXPECT_EQ(controller->volumes().at(9), *c.stored) << c.given;
            EXPECT_EQ(prefs().getStringList("kestu.voice.volumes"),
                      std::optional<QStringList>(QStringList{QStringLiteral("9=%1").arg(*c.stored)}))
                << c.given;
        } else {
            EXPECT_FALSE(controller->volumes().count(9));
            EXPECT_EQ(prefs().getStringList("kestu.voice.volumes"), std::optional<QStringList>(QStringList{}));
        }
        // The volume goes out to the member's microphone track at once. For the case without an
        // entry the value sent is 1.
        EXPECT_EQ(sfu->calls.last(), QStringLiteral("volume %1 %2").arg(mic9).arg(c.stored.value_or(1.0)));
    }
    // Deafening sends 0 but leaves the stored volume alone, so undoing it can restore the old
    // level. It is undone below before silencing, so that the second 0 is due to the silence.
    controller->toggleDeafened();
    EXPECT_EQ(sfu->calls.last(), QStringLiteral("volume %1 0").arg(mic9));
    controller->toggleDeafened();
    controller->toggleSilenced(9);
    EXPECT_EQ(sfu->calls.last(), QStringLiteral("volume %1 0").arg(mic9));
}

TEST(VoiceVolumesTest, StoredEntriesThatCannotBeReadAreSkippedAlone)
{
    struct Case {
        QStringList entries;
        std::map<std::int64_t, double> read;
    };
    const Case cases[] = {
        {{"9=0.5", "10=2"}, {{9, 0.5}, {10, 2.0}}},
        {{"x=0.5", "10=0.25"}, {{10, 0.25}}},
        {{"noequals", "10=0.25"}, {{10, 0.25}}},
        {{"1=2=3", "10=0.25"}, {{10, 0.25}}},
        // A damaged volume does not cost the entries after it.
        {{"9=loud", "10=0.25"}, {{10, 0.25}}},
        {{"9=7", "10=-3"}, {{9, 2.0}, {10, 0.0}}},
    };
    for (const Case& c : cases) {
        // Entries are read one at a time into this map. A bad number, a missing or a second equals
        // sign costs that entry alone, and a readable volume out of range is clamped: "9=7" gives
        // 2.
        std::map<std::int64_t, double> read;
        voiceReadVolumes(c.entries, read);
        EXPECT_EQ(read, c.read) << c.entries.join(',').toStdString();
    }
    // The map writes its entries in the order of their ids, and a whole number goes out without
    // decimals.
    EXPECT_EQ(voiceWriteVolumes({{9, 0.5}, {10, 2.0}}), (QStringList{"9=0.5", "10=2"}));
}

TEST(VoiceRosterCuesTest, EachCuePlaysAtMostOncePerPush)
{
    // Builds a room state from pairs of user id and whether that user shares a screen.
    const auto state = [](std::vector<std::pair<std::uint64_t, bool>> people) {
        VoiceRoomState s;
        for (const auto& [id, screen] : people) {
            auto* p = s.add_participants();
            p->mutable_user()->set_id(id);
            p->set_screen(screen);
        }
        return s;
    };
    struct Case {
        VoiceRoomState before, after;
        std::vector<VoiceCue> cues;
    };
    const std::vector<Case> cases = {
        {state({{1, false}, {2, false}}), state({{1, false}}), {VoiceCue::peerLeft}},
        {state({{1, false}}), state({{1, false}, {2, false}, {3, false}}), {VoiceCue::peerJoined}},
        {state({{1, false}, {2, false}}), state({{1, true}, {2, true}}), {VoiceCue::peerSharing}},
        // Arriving already sharing is a join only.
        {state({{1, false}}), state({{1, false}, {2, true}}), {VoiceCue::peerJoined}},
        {state({{1, false}, {2, false}}), state({{2, true}, {3, false}}),
         {VoiceCue::peerLeft, VoiceCue::peerJoined, VoiceCue::peerSharing}},
        // The user's own comings and goings cue nothing.
        {state({{1, false}}), state({{1, false}, {vcMe, true}}), {}},
    };
    // The cues come in a fixed order: left, joined, sharing. Going from {1, 2} to {2 sharing, 3}
    // gives all three, as 1 left, 3 came and 2 began to share.
    for (const Case& c : cases)
        EXPECT_EQ(voiceRosterCues(c.before, c.after, vcMe), c.cues);
}

TEST(VoiceScreenCapTest, TheFactorFitsTheSourceInto16By9AtTheHeight)
{
    // The box for height 1080 is 1920 by 1080, and the side that overshoots more decides. 2560 /
    // 1920 = 1.333 here, while 1920 by 2160 below is bound by its height, 2160 / 1080 = 2. A
    // source that fits keeps 1, as nothing is enlarged.
    EXPECT_NEAR(VoiceController::screenDownscale(2560, 1440, 1080), 1.333, 0.001);
    EXPECT_DOUBLE_EQ(VoiceController::screenDownscale(1280, 720, 1080), 1.0);
    EXPECT_NEAR(VoiceController::screenDownscale(2560, 1080, 1080), 1.333, 0.001);
    EXPECT_DOUBLE_EQ(VoiceController::screenDownscale(1920, 2160, 1080), 2.0);

    const auto report = [](const char* type, int w, int h, const char* rid = nullptr) {
        QVariantMap r{{"type", type}};
        // The two kinds of report name their size differently: a source has width and height, a
        // sender frameWidth and frameHeight.
        const bool source = QString::fromLatin1(type) == "media-source";
        r[source ? "width" : "frameWidth"] = w;
        r[source ? "height" : "frameHeight"] = h;
        if (rid)
            r["rid"] = rid;
        return QVariant(r);
    };
    // The source answers at once.
    EXPECT_NEAR(*VoiceController::screenScaleFromStats({report("media-source", 2560, 1440)}, {{"", 1.0}}, 1080), 1.333,
                0.001);
    // Sent pictures are scaled back by their encoding's scale.
    EXPECT_NEAR(*VoiceController::screenScaleFromStats({report("outbound-rtp", 1280, 720)}, {{"", 2.0}}, 1080), 1.333,
                0.001);
    // Layer "q" is 640 wide at scale 4, so the source is 2560 wide, and 2560 / 1280 = 2. Layer "f"
    // alone would give 1.5. The expected 1.5 * 4 / 3 is 2, so the larger source counts.
    EXPECT_NEAR(*VoiceController::screenScaleFromStats({report("outbound-rtp", 640, 360, "q"),
                                                        report("outbound-rtp", 1920, 1080, "f")},
                                                       {{"q", 4.0}, {"f", 1.0}}, 720),
                1.5 * 4 / 3 * 1.0, 0.001);
    // Nothing usable: none.
    EXPECT_FALSE(VoiceController::screenScaleFromStats({report("outbound-rtp", 0, 720), QVariantMap{{"type", "codec"}}},
                                                       {{"", 1.0}}, 1080));
    // The report names a layer for which no scale is known. Its size cannot be turned back into
    // the source's, so the answer is none and not a guess.
    EXPECT_FALSE(VoiceController::screenScaleFromStats({report("outbound-rtp", 1280, 720, "h")}, {{"", 1.0}, {"q", 2.0}},
                                                       1080));

    // The second argument is the saving mode, which lowers the bit rate: 2.5 instead of 6 Mbit/s
    // at full HD.
    EXPECT_EQ(voiceScreenEncoding(ScreenShareQuality::fullHd, true).maxBitrate, 2500000);
    EXPECT_EQ(voiceScreenEncoding(ScreenShareQuality::fullHd, false).maxBitrate, 6000000);
    EXPECT_EQ(voiceScreenEncoding(ScreenShareQuality::standard, true).maxBitrate, 1500000);
    EXPECT_EQ(voiceScreenEncoding(ScreenShareQuality::quadHd, false).maxBitrate, 9000000);
}

TEST_F(VoiceControllerTest, CameraAndScreenExcludeEachOther)
{
    joinA();
    await(controller->setCameraOn(true));
    EXPECT_TRUE(controller->cameraOn());
    EXPECT_TRUE(sfu->calls.contains("publish camera"));
    ASSERT_TRUE(controller->members()[0].video);
    EXPECT_TRUE(controller->members()[0].video->local);

    // Starting one picture stops the other by itself. The caller does not have to switch the
    // camera off first.
    await(controller->setScreenOn(true));
    EXPECT_FALSE(controller->cameraOn());
    EXPECT_TRUE(controller->screenOn());
    EXPECT_TRUE(wire->calls.contains("screen 71 on"));
    EXPECT_EQ(controller->screenQuality(), ScreenShareQuality::standard);

    await(controller->setCameraOn(true));
    EXPECT_TRUE(controller->cameraOn());
    EXPECT_FALSE(controller->screenOn());

    // The background stops the camera, not the screen.
    await(controller->setCameraOn(false));
    await(controller->setScreenOn(true));
    await(controller->setForeground(false));
    EXPECT_TRUE(controller->screenOn());
    await(controller->setForeground(true));

    // The shared window closed outside the program: the server hears of it.
    wire->calls.clear();
    const QString screen = sfu->localParticipant().bySource(platform::SfuTrackSource::screenShare)->sid;
    // Stands in for the room dropping the track without being asked by the controller, which has
    // to notice and report it.
    sfu->unpublishTrack(screen);
    EXPECT_FALSE(controller->screenOn());
    EXPECT_EQ(wire->calls, QStringList{"screen 71 off"});
}

TEST_F(VoiceControllerTest, AShareWhoseWindowClosedOutsideTheProgramEnds)
{
    joinA();
    await(controller->setScreenOn(true));
    ASSERT_TRUE(controller->screenOn());
    ASSERT_EQ(engine.screens.size(), 1u);
    wire->calls.clear();
    // Three seconds of a healthy capture, a whole number of one-second checks, so the next check
    // falls exactly 1000 ms later.
    clock.advance(3000);
    settle();
    EXPECT_TRUE(controller->screenOn()) << "a running capture keeps the share";

    // The window is closed; the room has not unpublished anything.
    engine.screens[0]->failed = QStringLiteral("the source ended");
    // The failure is found by polling and not by a signal: at 999 ms the share still stands, and
    // the next millisecond brings the check that ends it.
    clock.advance(999);
    settle();
    EXPECT_TRUE(controller->screenOn());
    clock.advance(1);
    settle();
    EXPECT_FALSE(controller->screenOn());
    EXPECT_TRUE(engine.screens[0]->stopped);
    EXPECT_EQ(sfu->localParticipant().bySource(platform::SfuTrackSource::screenShare), nullptr);
    ASSERT_FALSE(wire->calls.isEmpty());
    // Compared as a set because the same report may be sent more than once. What matters is that
    // nothing else was sent.
    EXPECT_EQ(QSet<QString>(wire->calls.begin(), wire->calls.end()), QSet<QString>{"screen 71 off"});
    EXPECT_TRUE(log.contains("voice: the shared screen ended: the source ended"));

    // Nothing more is checked once it ended.
    const QStringList told = wire->calls;
    // Five more seconds without a new call show that the polling ended with the share.
    clock.advance(5000);
    settle();
    EXPECT_EQ(wire->calls, told);
}

TEST_F(VoiceControllerTest, TheStatsLineCarriesOwnVideoAndTheDenoiser)
{
    joinA();
    await(controller->setScreenOn(true));
    // o1 is the shared screen's sender and o2 the microphone's. r1 is the far side's report on o1,
    // tied to it by localId, which is how it can be listed under the screen as well.
    sfu->stats = {
        QVariantMap{{"type", "outbound-rtp"}, {"id", "o1"}, {"kind", "video"}, {"frameWidth", 1280},
                    {"frameHeight", 720}, {"bytesSent", 1000}},
        QVariantMap{{"type", "outbound-rtp"}, {"id", "o2"}, {"kind", "audio"}, {"bytesSent", 5}},
        QVariantMap{{"type", "remote-inbound-rtp"}, {"id", "r1"}, {"localId", "o1"}, {"packetsLost", 0},
                    {"roundTripTime", 0.01}},
    };
    QStringList asked;
    // The handler writes to `asked` by reference, so it is removed at the end of the test, before
    // that list goes away.
    setAudioChannelHandler([&asked](QString method, QVariant) -> QCoro::Task<QVariant> {
        asked << method;
        co_return QVariantMap{{"frames", 10}};
    });
    const struct {
        const char* denoiser;
        bool reported;
    } cases[] = {{"rnnoise", true}, {"deepFilter", true}, {"off", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.denoiser);
        prefs().setString(QStringLiteral("kestu.settings.desktopDenoiser"), c.denoiser);
        prefs().setBool(QStringLiteral("kestu.settings.noiseSuppress"), true);
        // Writing the preferences is not enough; the settings have to load them again before the
        // next stats line.
        appSettings().load();
        asked.clear();
        // Each case reads just the lines logged after this point, or it could find the stats line
        // of the case before.
        const qsizetype seen = log.lines().size();
        // The stats line comes every 10 seconds, so one step yields one line.
        clock.advance(10000);
        settle();
        QString line;
        for (const QString& l : log.lines().mid(seen))
            if (l.contains("voice stats: "))
                line = l;
        ASSERT_FALSE(line.isEmpty()) << log.lines().join('\n').toStdString();
        EXPECT_TRUE(line.contains(" | me screen layers: - active=true scale=1 | ")) << line.toStdString();
        // Counters that the report lacks are printed as "?", which keeps the fields in place for
        // whoever reads the log.
        EXPECT_TRUE(line.contains(" | me screen_share outbound-rtp id=o1: rid=? frameWidth=1280 frameHeight=720 "
                                  "framesEncoded=? framesSent=? framesPerSecond=? bytesSent=1000 packetsSent=? "
                                  "qualityLimitationReason=? encoderImplementation=? | "))
            << line.toStdString();
        EXPECT_TRUE(line.contains(" | me screen_share remote-inbound-rtp id=r1: localId=o1 packetsLost=0 "
                                  "fractionLost=? roundTripTime=0.01 | "))
            << line.toStdString();
        EXPECT_FALSE(line.contains("id=o2")) << "the microphone's sender is not video";
        EXPECT_EQ(line.contains(" | desktop denoiser capture={\"frames\":10} | "), c.reported) << line.toStdString();
        // With the denoiser off the audio channel is not even asked, not merely left out of the
        // line.
        EXPECT_EQ(asked.contains("noiseSuppressionStats"), c.reported);
    }
    setAudioChannelHandler({});
}

TEST_F(VoiceControllerTest, TheSharedPictureIsCappedToItsQuality)
{
    // Chooses the lower bit rates: 1500000 for the standard quality and 2500000 for full HD, as
    // seen in the envelopes below.
    saveScreen = true;
    joinA();
    await(controller->setScreenOn(true));
    const QString screen = sfu->localParticipant().bySource(platform::SfuTrackSource::screenShare)->sid;
    sfu->stats = {QVariantMap{{"type", "media-source"}, {"width", 2560}, {"height", 1440}}};
    // The scale needs the source's real size, which is known only from the stats, so the cap is
    // applied by a later check and not at the start of the share.
    clock.advance(5000);
    settle();
    // Bit rate, frame rate and scale: 2560 by 1440 is brought into 1280 by 720, so the factor is
    // 2.
    EXPECT_EQ(sfu->calls.last(), QStringLiteral("envelope %1 1500000 30 2.000").arg(screen));
    EXPECT_TRUE(log.contains("voice: shared picture capped at 720p / 30 (÷2.000)"));

    // The same quality answers true without touching the sender.
    const int before = sfu->calls.size();
    EXPECT_TRUE(await(controller->setScreenQuality(ScreenShareQuality::standard)));
    EXPECT_EQ(sfu->calls.size(), before);

    // The new quality applies at once, without waiting for a check: the box is now 1920 wide, and
    // 2560 / 1920 = 1.333.
    EXPECT_TRUE(await(controller->setScreenQuality(ScreenShareQuality::fullHd)));
    EXPECT_EQ(controller->screenQuality(), ScreenShareQuality::fullHd);
    EXPECT_EQ(sfu->calls.last(), QStringLiteral("envelope %1 2500000 60 1.333").arg(screen));

    sfu->refuseEnvelopes = true;
    EXPECT_FALSE(await(controller->setScreenQuality(ScreenShareQuality::quadHd)));
    // A refused change leaves the old quality on display, so what is shown stays what is really
    // sent.
    EXPECT_EQ(controller->screenQuality(), ScreenShareQuality::fullHd);
    EXPECT_FALSE(controller->videoBusy());
}

TEST_F(VoiceControllerTest, TheLoadGuardThatDoesNotAnswerDoesNotBlock)
{
    EXPECT_FALSE(await(controller->askToStream(true)).has_value());
    EXPECT_TRUE(wire->calls.isEmpty());  // no room: not asked
    joinA();
    wire->askHangs = true;
    // Started but not awaited, since the answer never comes and the clock has to be moved while
    // the question is open.
    auto asking = futureOf(controller->askToStream(false));
    clock.advance(4000);
    settle();
    ASSERT_TRUE(asking.isDone());
    // No answer within 4 seconds counts as no objection, so a silent guard cannot stop anyone from
    // streaming.
    EXPECT_FALSE(asking.result().has_value());
    EXPECT_TRUE(log.contains("voice: the load guard did not answer (timed out); going ahead"));
}

TEST(VoicePresenceTest, CachedStatesReplaceNothingKnown)
{
    VoicePresence presence;
    int notified = 0;
    QObject::connect(&presence, &ChangeNotifier::changed, [&] { ++notified; });
    presence.learn(vcState(1, {7}));
    // The flag marks the states as cached: they fill rooms that are still unknown but do not
    // overwrite. Room 1 keeps its one member and room 2 is new.
    presence.learnAll({vcState(1, {8, 9}), vcState(2, {9})}, true);
    EXPECT_EQ(presence.inRoom(1).size(), 1u);
    EXPECT_EQ(presence.inRoom(2).size(), 1u);
    // One notice for learn() and one for the whole batch.
    EXPECT_EQ(notified, 2);
    presence.learnAll({vcState(1, {7})}, true);
    EXPECT_EQ(notified, 2);  // nothing stored, nobody told
    // Without the flag the states are current, and they replace what is known.
    presence.learnAll({vcState(1, {8, 9})});
    EXPECT_EQ(presence.inRoom(1).size(), 2u);
    EXPECT_TRUE(presence.inRoom(3).empty());

    VoiceSessionState session;
    *session.mutable_room() = vcChat(2);
    presence.learnSession(session);
    ASSERT_TRUE(presence.sessionRoom().value().chat);
    EXPECT_EQ(presence.sessionRoom().value().chat->id(), 2u);
    // An empty session state is a message of its own and clears the room; it is not skipped for
    // having nothing in it.
    presence.learnSession(VoiceSessionState());  // a lost connection
    EXPECT_FALSE(presence.sessionRoom().value().chat);

    // Learned again first, so that clear() has a session room to forget as well as the rosters.
    presence.learnSession(session);
    presence.clear();
    EXPECT_TRUE(presence.rooms().empty());
    EXPECT_FALSE(presence.sessionRoom().value().chat);
}

}  // namespace
}  // namespace kestu::tests
