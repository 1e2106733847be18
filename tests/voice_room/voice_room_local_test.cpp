// Voice rooms end to end: controllers signed in to the local server join a
// room on its test media server with real media over loopback.
#include <cmath>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include <QtGui/QImage>

#include "app/net/api_accounts.h"
#include "app/net/api_chats.h"
#include "app/net/api_results.h"
#include "app/net/api_service.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/voice/voice_controller.h"
#include "app/voice/voice_hooks.h"
#include "devserver/activity.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "platform/sfu_room.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/qt_print.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Turns the Future that VoiceController::join returns into a coroutine task, so that await can
// drive it with its own time limit.
QCoro::Task<bool> vrlAwait(Future<bool> future)
{
    co_return co_await future;
}

// One program: its media engine (received sound kept per track), its
// connection to the server and its voice controller.
struct VrlClient {
    // Guards heard: the audio tap appends to it while the test reads it through last and count.
    std::mutex mutex;
    std::map<QString, std::vector<float>> heard;
    // Declaration order matters here. Members are destroyed from the bottom up, so voice goes
    // before the api and engine it was built on, and the engine goes before heard and mutex, which
    // its audio tap still uses.
    std::unique_ptr<platform::RtcEngine> engine;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<VoiceController> voice;
    std::uint64_t userId = 0;
    int hz = 0;

    // Copies the newest n samples of a track, or gives an empty vector while fewer than n have
    // come. Asking for an unknown track adds an empty entry to heard, so a test may poll before
    // the first sound.
    std::vector<float> last(const QString& track, std::size_t n)
    {
        std::lock_guard lock(mutex);
        const auto& b = heard[track];
        return b.size() < n ? std::vector<float>{} : std::vector<float>(b.end() - std::ptrdiff_t(n), b.end());
    }
    std::size_t count(const QString& track)
    {
        std::lock_guard lock(mutex);
        return heard[track].size();
    }
    // The received microphone track of a member; empty until it plays.
    QString micOf(std::uint64_t member)
    {
        // There may be no media server room, so the answer is an empty id that callers can poll
        // on.
        if (!voice->sfuRoom())
            return {};
        for (const auto& p : voice->sfuRoom()->remoteParticipants())
            if (p.userId() == qint64(member))
                if (const auto* mic = p.bySource(platform::SfuTrackSource::microphone); mic && mic->subscribed)
                    return mic->trackId;
        return {};
    }
};

// The tone's pitch from its zero crossings, and its loudness.
std::pair<double, double> vrlMeasure(const std::vector<float>& samples)
{
    // A sine crosses zero twice in each period, so the pitch is half the crossings divided by the
    // seconds. At 440 Hz, 24000 samples are 0.5 s with about 440 crossings: 440 / 2 / 0.5 = 440.
    int crossings = 0;
    double sum = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        crossings += (samples[i - 1] < 0) != (samples[i] < 0);
        sum += double(samples[i]) * samples[i];
    }
    const double seconds = double(samples.size()) / 48000.0;
    // Loudness is the root mean square. The max keeps an empty input from dividing by zero and
    // gives it loudness 0, the same as silence, so callers must tell "no samples" apart
    // themselves.
    return {crossings / 2.0 / seconds, std::sqrt(sum / double(std::max<std::size_t>(1, samples.size())))};
}

// Gives each test a local server in memory with eight accounts, a space holding them all and one
// voice room in it. Tests add people in two ways: client() builds a whole program with media,
// signedIn() only a server connection.
class VoiceRoomLocal : public ::testing::Test {
protected:
    void SetUp() override
    {
        devserver::Options options = devserver::Options::inMemory();
        options.say = [](const QString&) {};
        server = startLocalServer(options);
        ASSERT_TRUE(server);
        // The password is built from the name as "secret-" plus name. signedIn builds it the same
        // way, so the two must change together.
        for (const char* name : {"amy", "ben", "cat", "dan", "eve", "fay", "gus", "hal"})
            ids[name] = devserver::createAccount(*server, {QString::fromLatin1(name),
                                                           QString::fromLatin1(name) + QStringLiteral("@example.com"),
                                                           QStringLiteral("secret-") + QString::fromLatin1(name),
                                                           QString::fromLatin1(name), true});
        std::vector<std::uint64_t> everyone;
        for (const auto& [name, id] : ids)
            everyone.push_back(id);
        space = devserver::createChat(server->store(), QStringLiteral("community"), QStringLiteral("Crew"), ids["amy"],
                                      everyone);
        // Only Amy is listed in the room itself. The others belong to the space around it, and
        // still join the room in the tests below.
        lounge = devserver::createChat(server->store(), QStringLiteral("voice"), QStringLiteral("Lounge"), ids["amy"],
                                       {ids["amy"]});
        // Places the lounge inside the space, since createChat is given no parent. Without it the
        // lounge would not be one of the space's rooms, which the removal and listing tests depend
        // on.
        server->store().run(QStringLiteral("UPDATE chats SET parent_id = ? WHERE id = ?"),
                            {qint64(space), qint64(lounge)});
        // Standing in SetUp, this skips the whole test body, also for tests that use signedIn
        // alone. TearDown still runs.
        if (!platform::rtcCaptureAvailable())
            GTEST_SKIP() << "no media engine on this machine";
    }

    void TearDown() override
    {
        // The clients go first, while the server they are connected to is still up; the fixture's
        // own members are destroyed only after TearDown. Session and server settings are not held
        // by the fixture, so they are put back by hand for the next test.
        clients.clear();
        setSession(nullptr);
        ServerConfig::reset();
    }

    // Connects, waits for the transport, logs in and only then marks the connection healthy with
    // the socket details from the login answer. Each call makes a new ApiService, so signing in
    // the same name twice acts as two devices of one account.
    std::unique_ptr<ApiService> signedIn(const char* name)
    {
        auto api = std::make_unique<ApiService>();
        api->connect();
        EXPECT_TRUE(await(api->awaitTransport()));
        const AuthResult result = await(
            api::login(*api, QString::fromLatin1(name), QStringLiteral("secret-") + QString::fromLatin1(name)));
        api->markHealthy(result.socket);
        return api;
    }

    // Builds a member whose microphone is a sine of hz, which lets listeners recognise the speaker
    // by pitch. The reference stays valid until TearDown, because clients holds pointers and
    // growing the vector does not move the VrlClient itself.
    VrlClient& client(const char* name, int hz)
    {
        auto made = std::make_unique<VrlClient>();
        VrlClient* raw = made.get();
        platform::RtcMediaSettings settings;
        // The tap keeps a raw pointer to the client. That holds because the client owns the engine
        // and so outlives it.
        settings.remoteAudioTap = [raw](const QString& track, const float* samples, int n) {
            std::lock_guard lock(raw->mutex);
            raw->heard[track].insert(raw->heard[track].end(), samples, samples + n);
        };
        // A generated moving picture stands in for the screen, so sharing needs no desktop to
        // capture.
        settings.screenSource = QStringLiteral("videotestsrc is-live=true pattern=ball");
        made->engine = platform::makeGstRtcEngine(settings);
        made->api = signedIn(name);
        made->userId = ids[name];
        made->hz = hz;
        VoiceEnvironment env;
        env.engine = made->engine.get();
        // The id is copied into the callback, which is kept after this function has returned.
        env.userId = [id = made->userId] { return std::optional<std::uint64_t>(id); };
        env.useMicGate = false;
        env.followDevices = false;
        env.shareSound = [] { return false; };
        env.openMicrophone = [hz](platform::RtcEngine& engine) -> QCoro::Task<std::shared_ptr<platform::RtcLocalTrack>> {
            return vrlTone(engine, hz);
        };
        // The wire refers to the ApiService and env carries a bare engine pointer. Both objects
        // stay where they are when made is moved into clients on the next line.
        made->voice = std::make_unique<VoiceController>(makeApiVoiceWire(*made->api), env);
        clients.push_back(std::move(made));
        return *raw;
    }

    // A coroutine of its own rather than a coroutine lambda: hz is copied into its frame as a
    // parameter, so the task does not depend on the closure that started it staying alive.
    static QCoro::Task<std::shared_ptr<platform::RtcLocalTrack>> vrlTone(platform::RtcEngine& engine, int hz)
    {
        co_return engine.openAudioSource(
            QStringLiteral("audiotestsrc is-live=true wave=sine volume=0.25 freq=%1").arg(hz));
    }

    // Joins the lounge and waits up to 30 seconds, then judges by the controller's status and
    // prints its error if it is not joined. The room carries no parent id, so a test that needs
    // one builds its own Chat.
    void join(VrlClient& c)
    {
        Chat room;
        room.set_id(lounge);
        room.set_kind("voice");
        await(vrlAwait(c.voice->join(room)), std::chrono::seconds(30));
        ASSERT_EQ(c.voice->status(), VoiceStatus::joined) << c.voice->error().value_or(QString()).toStdString();
    }

    std::unique_ptr<devserver::Server> server;
    TempAppFolder folder;
    // Account ids by name. Looking up a name that SetUp did not create would silently add it with
    // id 0.
    std::map<std::string, std::uint64_t> ids;
    std::uint64_t space = 0;
    std::uint64_t lounge = 0;
    std::vector<std::unique_ptr<VrlClient>> clients;
};

TEST_F(VoiceRoomLocal, ThreeMembersHearEachOthersTonesAndMuteSilences)
{
    VrlClient& amy = client("amy", 440);
    VrlClient& ben = client("ben", 660);
    VrlClient& cat = client("cat", 880);
    join(amy);
    join(ben);
    join(cat);

    // Three members give six directed pairs, each checked separately, since sound can pass one way
    // and fail the other.
    for (VrlClient* listener : {&amy, &ben, &cat})
        for (VrlClient* speaker : {&amy, &ben, &cat}) {
            if (listener == speaker)
                continue;
            QString track;
            // The condition also stores the id it finds, so track is ready to use once the wait
            // succeeds.
            ASSERT_TRUE(waitUntil([&] { return !(track = listener->micOf(speaker->userId)).isEmpty(); }, 15000))
                << listener->userId << " hears no track of " << speaker->userId;
            // A full second must have arrived, but only its newest half is measured, which leaves
            // the unsteady start of the stream out.
            ASSERT_TRUE(waitUntil([&] { return listener->count(track) >= 48000; }, 15000));
            const auto [pitch, loudness] = vrlMeasure(listener->last(track, 24000));
            // Over half a second one zero crossing is worth 1 Hz. The tones lie 220 Hz apart, so a
            // tolerance of 22 cannot take one speaker for another.
            EXPECT_NEAR(pitch, speaker->hz, 22) << listener->userId << " hearing " << speaker->userId;
            // A sine with peak 0.25 has a root mean square of about 0.18, well above this limit.
            EXPECT_GT(loudness, 0.05);
        }
    // Everyone sees the same roster.
    for (VrlClient* c : {&amy, &ben, &cat})
        ASSERT_TRUE(waitUntil([&] { return c->voice->members().size() == 3; }, 5000));

    // Amy mutes: Ben hears silence from her, Cat still from Ben.
    await(amy.voice->setMuted(true));
    EXPECT_TRUE(amy.voice->muted());
    const QString amyAtBen = ben.micOf(amy.userId);
    // A slow machine (the sanitizer's build) can hold seconds of her sound in
    // the queues still to drain before the silence comes through. The
    // forwarder may stop sending a muted track altogether: then nothing more
    // of hers comes while a second of Cat's sound does, Cat's track being
    // the clock.
    const QString catAtBen = ben.micOf(cat.userId);
    // hers is Amy's sample count when it last grew, and catsSince is Cat's count at that moment.
    // If Cat stood at 100000 then, the wait ends at 148000, provided nothing more of Amy's came in
    // between.
    std::size_t hers = ben.count(amyAtBen);
    std::size_t catsSince = ben.count(catAtBen);
    const bool silent = waitUntil(
        [&] {
            const auto samples = ben.last(amyAtBen, 4800);
            // The newest tenth of a second must be quiet. The empty check comes first because too
            // few samples would also measure as loudness 0.
            if (!samples.empty() && vrlMeasure(samples).second < 0.01)
                return true;
            // Sound from Amy still arriving restarts the second counted on Cat's track.
            if (const std::size_t now = ben.count(amyAtBen); now != hers) {
                hers = now;
                catsSince = ben.count(catAtBen);
                return false;
            }
            return ben.count(catAtBen) - catsSince >= 48000;
        },
        20000);
    EXPECT_TRUE(silent);
    // Muting Amy must leave the other tracks alone: Cat still hears Ben's 660 Hz.
    const auto [pitch, loudness] = vrlMeasure(cat.last(cat.micOf(ben.userId), 24000));
    EXPECT_NEAR(pitch, 660, 22);
    EXPECT_GT(loudness, 0.05);
    // Ben's roster shows her muted.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto& m : ben.voice->members())
                if (m.id() == amy.userId)
                    return m.muted;
            return false;
        },
        5000));
}

TEST_F(VoiceRoomLocal, AScreenShareIsSeenAndWatched)
{
    VrlClient& amy = client("amy", 440);
    VrlClient& ben = client("ben", 660);
    join(amy);
    join(ben);
    await(amy.voice->setScreenOn(true));
    ASSERT_TRUE(amy.voice->screenOn());
    // Ben's roster shows Amy sharing, without a picture until he watches.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto& m : ben.voice->members())
                if (m.id() == amy.userId)
                    return m.screenOn;
            return false;
        },
        10000));
    // An empty optional is the accepted case; the stream is then listed as watched.
    EXPECT_FALSE(await(ben.voice->watchStream(qint64(amy.userId))).has_value());
    EXPECT_TRUE(ben.voice->isWatching(qint64(amy.userId)));
    // Ben's media server room carries Amy's shared screen, asked for now.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto& p : ben.voice->sfuRoom()->remoteParticipants())
                if (p.userId() == qint64(amy.userId))
                    return p.bySource(platform::SfuTrackSource::screenShare) != nullptr;
            return false;
        },
        10000));
    // Ben's row for Amy gets the received picture, and its frames arrive as
    // the test source sends them. The counter is shared with the sink, which
    // a frame on its way may still reach after the test.
    std::optional<VoiceVideo> video;
    // Both flags are tested so that neither a camera picture nor a local one is taken for Amy's
    // screen. The match is copied out, as it is needed again to set and to clear the sink.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto& m : ben.voice->members())
                if (m.id() == amy.userId && m.video && m.video->screen && !m.video->local)
                    video = m.video;
            return video.has_value();
        },
        10000));
    struct Seen {
        std::mutex mutex;
        int frames = 0;
        QSize size;
    };
    auto seen = std::make_shared<Seen>();
    ben.voice->setVideoSink(*video, [seen](const QImage& frame) {
        std::lock_guard lock(seen->mutex);
        ++seen->frames;
        seen->size = frame.size();
    });
    EXPECT_TRUE(waitUntil(
        [&] {
            std::lock_guard lock(seen->mutex);
            return seen->frames >= 10;
        },
        15000));
    {
        std::lock_guard lock(seen->mutex);
        // 320 by 240 is what videotestsrc delivers when no size is asked for, and the source text
        // in client() asks for none.
        EXPECT_EQ(seen->size, QSize(320, 240)) << seen->frames << " frames";
    }
    ben.voice->setVideoSink(*video, nullptr);
}

// Works on the server's answers alone, without media. people[0] is Amy, who shares; 1 to 5 fill
// the viewer seats and 6 is the one too many.
TEST_F(VoiceRoomLocal, TheSixthViewerOfAScreenIsTurnedAway)
{
    std::vector<std::unique_ptr<ApiService>> people;
    for (const char* name : {"amy", "ben", "cat", "dan", "eve", "fay", "gus"}) {
        people.push_back(signedIn(name));
        await(api::joinVoice(*people.back(), lounge));
    }
    api::reportVoiceScreen(*people[0], lounge, true);
    for (int i = 1; i <= 5; ++i) {
        const VoiceStreamResponse ok = await(api::askVoiceStream(*people[std::size_t(i)], lounge, true, ids["amy"]));
        EXPECT_TRUE(ok.ok()) << i;
    }
    const VoiceStreamResponse sixth = await(api::askVoiceStream(*people[6], lounge, true, ids["amy"]));
    EXPECT_FALSE(sixth.ok());
    EXPECT_EQ(sixth.reason(), "viewers");
    // One stops watching: the seat is free again.
    await(api::askVoiceStream(*people[1], lounge, true, ids["amy"], true));
    // The extra true in the call above gives up Ben's seat. Four viewers remain, so Gus, refused a
    // moment ago, is now the fifth.
    EXPECT_TRUE(await(api::askVoiceStream(*people[6], lounge, true, ids["amy"])).ok());
    // Someone outside the room is not let in; nor is a screen nobody shares.
    auto hal = signedIn("hal");
    // Hal belongs to the space but never joined the lounge, so being a member is not enough to
    // watch.
    EXPECT_EQ(await(api::askVoiceStream(*hal, lounge, true, ids["amy"])).reason(), "not in the room");
    // Ben sits in the room, but only Amy reported a screen.
    EXPECT_EQ(await(api::askVoiceStream(*people[2], lounge, true, ids["ben"])).reason(), "not sharing");
}

TEST_F(VoiceRoomLocal, ASecondDeviceTakesTheSeat)
{
    VrlClient& amy = client("amy", 440);
    join(amy);
    auto otherDevice = signedIn("amy");
    const VoiceJoinResponse answer = await(api::joinVoice(*otherDevice, lounge));
    // One participant, not two: the account's seat moved to the new connection.
    EXPECT_EQ(answer.state().participants_size(), 1);
    ASSERT_TRUE(waitUntil([&] { return amy.voice->status() == VoiceStatus::idle; }, 10000));
    EXPECT_TRUE(amy.voice->movedToOtherDevice());
    // Losing the seat to another device ends in idle with its own flag and does not count as an
    // error.
    EXPECT_FALSE(amy.voice->error());
    // A late leave from the first device does not free the other's seat.
    EXPECT_EQ(await(api::leaveVoice(*amy.api, lounge)).participants_size(), 1);
    // The seat stayed with the other device.
    const VoiceRoomState state = await(api::leaveVoice(*otherDevice, lounge));
    EXPECT_EQ(state.participants_size(), 0);
}

// Removed from the space while sitting in one of its rooms: the room ends on
// this side as well (the server has taken the seat), and nothing else does.
TEST_F(VoiceRoomLocal, RemovedFromTheSpaceTheMemberLeavesItsVoiceRoom)
{
    VrlClient& ben = client("ben", 550);
    VrlClient& cat = client("cat", 660);
    for (VrlClient* each : {&ben, &cat}) {
        auto* c = each;
        const std::uint64_t me = c->userId;
        // client() does not connect membership changes to the controller, so the test links them
        // here. The client pointer and id are captured by value, as the loop variables are gone
        // when a change arrives.
        c->api->memberChanges.listen(c->voice.get(), [c, me](const MemberChanged& changed) {
            leaveVoiceRoomOfChatLeft(*c->voice, changed, me);
        });
    }
    Chat room;
    room.set_id(lounge);
    room.set_kind("voice");
    // The removal names the space and not the lounge, so the room must carry its parent for the
    // two to be matched.
    room.set_parent_id(space);
    for (VrlClient* each : {&ben, &cat}) {
        await(vrlAwait(each->voice->join(room)), std::chrono::seconds(30));
        ASSERT_EQ(each->voice->status(), VoiceStatus::joined);
    }
    auto amy = signedIn("amy");
    await(api::removeMember(*amy, space, ids["ben"]));
    ASSERT_TRUE(waitUntil([&] { return ben.voice->status() == VoiceStatus::idle; }, 10000));
    EXPECT_FALSE(ben.voice->room().has_value());
    EXPECT_FALSE(ben.voice->sfuRoom());
    // cat was not removed: she stays, and sees ben go.
    EXPECT_EQ(cat.voice->status(), VoiceStatus::joined);
    // True only once no row of Cat's roster is Ben's; a single match keeps the wait going.
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& m : cat.voice->members())
            if (m.user.id() == ids["ben"])
                return false;
        return true;
    }, 10000));
}

TEST_F(VoiceRoomLocal, TheSpaceShowsWhoSitsInItsRooms)
{
    auto amy = signedIn("amy");
    await(api::joinVoice(*amy, lounge));
    // The local space hides the fixture's member of the same name, hence this->space for the id.
    SpaceResponse space = devserver::spaceOf(server->store(), this->space, ids["amy"]);
    ASSERT_EQ(space.voice_size(), 1);
    EXPECT_EQ(space.voice(0).chat_id(), lounge);
    ASSERT_EQ(space.voice(0).participants_size(), 1);
    EXPECT_EQ(space.voice(0).participants(0).user().id(), ids["amy"]);
    // The account was created with an email address, so its absence shows that the roster leaves
    // it out.
    EXPECT_FALSE(space.voice(0).participants(0).user().has_email());
}

}  // namespace
}  // namespace kestu::tests
