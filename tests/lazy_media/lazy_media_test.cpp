// The program's start maps none of the playback, call or device stacks: a
// test program linked the way the program is (with the media modules) finds
// none of them mapped when it starts, and each feature still works after
// such a start, opening its stack the first time it needs it.
#include <map>

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include "app/calls/call_controller.h"
#include "app/calls/call_hooks.h"
#include "app/calls/voice_cues.h"
#include "app/core/settings.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/playback/mpv_library.h"
#include "app/playback/playback_gate.h"
#include "app/recording/voice_recorder.h"
#include "app/voice/voice_controller.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "platform/call_media.h"
#include "platform/share_sound_route.h"
#include "tests/support/await.h"
#include "tests/support/local_call_side.h"
#include "tests/support/local_server.h"
#include "tests/support/mapped_libraries.h"
#include "tests/support/playback_fixture.h"
#include "tests/support/private_pulse.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// What each feature's stack maps, by file name prefix.
const QStringList lazyPlaybackLibraries = {QStringLiteral("libmpv.so"), QStringLiteral("libavcodec.so"),
                                           QStringLiteral("libavformat.so")};
// The in-process local server's media forwarder links GStreamer itself, so
// here the calls' own module is what tells; the program's test
// (tests/boot) checks GStreamer too.
const QStringList lazyCallLibraries = {QStringLiteral("libkestu_call_media.so")};
// The sound server's client, which only the shared screen's sound route uses.
const QStringList lazySoundServerLibraries = {QStringLiteral("libpulse.so")};
const QStringList lazyDeviceLibraries = {QStringLiteral("libkestu_media_devices.so"),
                                         QStringLiteral("libQt6Multimedia.so")};

QStringList lazyMappedOf(const QStringList& libraries) { return librariesMapped(libraries); }

class LazyMedia : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Before anything of the test: this is the state the start left.
        const QStringList early =
            lazyMappedOf(lazyPlaybackLibraries + lazyCallLibraries + lazyDeviceLibraries + lazySoundServerLibraries);
        ASSERT_TRUE(early.isEmpty()) << early.join(QLatin1Char(' ')).toStdString();
        devserver::Options options = devserver::Options::inMemory();
        options.say = [](const QString&) {};
        server = startLocalServer(options);
        ASSERT_TRUE(server);
        for (const char* name : {"amy", "ben"})
            ids[name] = devserver::createAccount(*server, {QString::fromLatin1(name),
                                                           QString::fromLatin1(name) + QStringLiteral("@example.com"),
                                                           QStringLiteral("secret-") + QString::fromLatin1(name),
                                                           QString::fromLatin1(name), true});
    }

    void TearDown() override
    {
        resetCallHooks();
        resetPlaybackGate();
        setSession(nullptr);
        ServerConfig::reset();
    }

    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    std::map<std::string, std::uint64_t> ids;
};

TEST_F(LazyMedia, AVideoPlaysAfterAStartWithoutThePlayerLibrary)
{
    EXPECT_FALSE(playbackLoaded());
    setPlayerOutputs(PlayerOutputs{QStringLiteral("null"), true, true});
    ASSERT_TRUE(TestClips::get().ok()) << "ffmpeg could not make the test clip";
    auto player = MpvPlayer::file(TestClips::get().path(QStringLiteral("clip3.mp4")));
    Future<bool> ready = player->initialize();
    ASSERT_TRUE(waitUntil([&] { return ready.isDone(); }, 10'000));
    ASSERT_EQ(failureOf(ready), "");
    EXPECT_NEAR(double(player->value().durationMs), 3000.0, 120.0);
    player->play();
    ASSERT_TRUE(waitUntil([&] { return player->value().positionMs > 300; }, 10'000));
    QImage picture;
    ASSERT_TRUE(waitUntil([&] { return !(picture = player->renderFrame(QSize(64, 36))).isNull(); }, 10'000));
    EXPECT_EQ(picture.size(), QSize(64, 36));
    EXPECT_TRUE(playbackLoaded());
    EXPECT_EQ(lazyMappedOf(lazyPlaybackLibraries).size(), lazyPlaybackLibraries.size());
    // Playing opened nothing of the calls.
    EXPECT_TRUE(lazyMappedOf(lazyCallLibraries).isEmpty());
    player.reset();
    setPlayerOutputs(PlayerOutputs{QStringLiteral("null"), false});
}

TEST_F(LazyMedia, ACallConnectsAfterAStartWithoutTheCallLibraries)
{
    const std::uint64_t chat = devserver::createChat(server->store(), QStringLiteral("direct"), QString(), ids["amy"],
                                                     {ids["amy"], ids["ben"]});
    auto amy = signInCallSide(QStringLiteral("amy"), QStringLiteral("secret-amy"), ids["amy"], 440);
    auto ben = signInCallSide(QStringLiteral("ben"), QStringLiteral("secret-ben"), ids["ben"], 660);
    if (!platform::rtcCaptureAvailable())
        GTEST_SKIP() << "no media engine on this machine";
    appSettings().setNoiseSuppress(false);
    auto placing = futureOf(amy->calls->dial(CallChat{chat, QStringLiteral("direct"), QStringLiteral("ben")}));
    ASSERT_TRUE(settles(placing, 10000));
    ASSERT_TRUE(placing.result());
    ASSERT_TRUE(waitUntil([&] { return ben->calls->state() == CallState::ringing; }, 10000));
    auto answering = futureOf(ben->calls->accept());
    ASSERT_TRUE(settles(answering, 10000));
    ASSERT_TRUE(waitUntil([&] { return amy->calls->state() == CallState::active; }, 10000));
    // Sound goes both ways through the engine the module brought.
    EXPECT_NEAR(heardVoice(*amy).first, 660, 20);
    EXPECT_NEAR(heardVoice(*ben).first, 440, 20);
    EXPECT_EQ(lazyMappedOf(lazyCallLibraries).size(), lazyCallLibraries.size());
    EXPECT_TRUE(lazyMappedOf(lazyPlaybackLibraries).isEmpty());
    amy->calls.reset();
    ben->calls.reset();
}

QCoro::Task<bool> lazyJoined(Future<bool> future)
{
    co_return co_await future;
}

TEST_F(LazyMedia, AVoiceRoomIsJoinedAfterAStartWithoutTheCallLibraries)
{
    const std::uint64_t space = devserver::createChat(server->store(), QStringLiteral("community"),
                                                      QStringLiteral("Crew"), ids["amy"], {ids["amy"], ids["ben"]});
    const std::uint64_t lounge = devserver::createChat(server->store(), QStringLiteral("voice"),
                                                       QStringLiteral("Lounge"), ids["amy"], {ids["amy"]});
    server->store().run(QStringLiteral("UPDATE chats SET parent_id = ? WHERE id = ?"), {qint64(space), qint64(lounge)});
    auto engine = platform::makeGstRtcEngine({});
    if (!platform::rtcCaptureAvailable())
        GTEST_SKIP() << "no media engine on this machine";
    ApiService api;
    api.connect();
    ASSERT_TRUE(await(api.awaitTransport()));
    const AuthResult signedIn = await(api::login(api, QStringLiteral("amy"), QStringLiteral("secret-amy")));
    api.markHealthy(signedIn.socket);
    VoiceEnvironment env;
    env.engine = engine.get();
    env.userId = [id = ids["amy"]] { return std::optional<std::uint64_t>(id); };
    env.useMicGate = false;
    env.followDevices = false;
    env.shareSound = [] { return false; };
    env.openMicrophone = [](platform::RtcEngine& media) -> QCoro::Task<std::shared_ptr<platform::RtcLocalTrack>> {
        co_return media.openAudioSource(QStringLiteral("audiotestsrc is-live=true wave=sine volume=0.25 freq=440"));
    };
    auto voice = std::make_unique<VoiceController>(makeApiVoiceWire(api), env);
    Chat room;
    room.set_id(lounge);
    room.set_kind("voice");
    await(lazyJoined(voice->join(room)), std::chrono::seconds(30));
    ASSERT_EQ(voice->status(), VoiceStatus::joined) << voice->error().value_or(QString()).toStdString();
    ASSERT_TRUE(waitUntil([&] { return voice->members().size() == 1; }, 5000));
    EXPECT_EQ(lazyMappedOf(lazyCallLibraries).size(), lazyCallLibraries.size());
    voice.reset();
}

// The program's sounds and the voice recorder open the devices' layer (Qt
// Multimedia) the first time they are used: a cue plays on a private sound
// server and a voice message is recorded from its microphone.
TEST_F(LazyMedia, ASoundPlaysAndAVoiceMessageIsRecordedAfterAStartWithoutQtMultimedia)
{
    PrivatePulse pulse;
    // A speaker, and a microphone that hears a steady tone.
    if (!pulse.start({QStringLiteral("module-null-sink sink_name=base"),
                      QStringLiteral("module-sine-source source_name=tone frequency=440")}))
        GTEST_SKIP() << "no private PulseAudio server";
    pulse.pactl({QStringLiteral("set-default-source"), QStringLiteral("tone")});
    EXPECT_TRUE(lazyMappedOf(lazyDeviceLibraries).isEmpty());

    NotifySound chime;
    await(chime.play(QStringLiteral("voice_roomJoined"), 1.0));
    // The cue reaches the server as a stream of this program.
    const QString pid = QString::number(QCoreApplication::applicationPid());
    EXPECT_TRUE(waitUntil(
        [&] {
            QString inputs;
            pulse.pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")}, &inputs);
            return inputs.contains(QStringLiteral("application.process.id = \"") + pid + QLatin1Char('"'));
        },
        10'000));
    EXPECT_EQ(lazyMappedOf(lazyDeviceLibraries).size(), lazyDeviceLibraries.size());

    MicVoiceRecorder recorder;
    double loudest = -200;
    Subscription levels = recorder.amplitude().listen([&](const double& dbfs) { loudest = std::max(loudest, dbfs); });
    ASSERT_TRUE(await(recorder.start()));
    // A second of the tone, heard as more than silence.
    ASSERT_TRUE(waitUntil([&] { return recorder.fedBytes() > 2 * 44'100 * 2 && loudest > -60; }, 10'000))
        << "loudest " << loudest;
    const std::optional<QString> take = await(recorder.stop());
    ASSERT_TRUE(take.has_value());
    EXPECT_GT(QFileInfo(*take).size(), 0);
    VoiceRecorder::discardTake(*take);
    await(recorder.dispose());
}

TEST_F(LazyMedia, AScreensSoundRouteIsMadeAfterAStartWithoutTheSoundServersLibrary)
{
    PrivatePulse pulse;
    if (!pulse.start({QStringLiteral("module-null-sink sink_name=base")}))
        GTEST_SKIP() << "no private PulseAudio server";
    pulse.pactl({QStringLiteral("set-default-sink"), QStringLiteral("base")});
    EXPECT_TRUE(lazyMappedOf(lazyCallLibraries + lazySoundServerLibraries).isEmpty());

    QString keptOn;
    auto route = platform::openShareSoundRoute(QString(), [&](const QString& speaker) { keptOn = speaker; });
    ASSERT_TRUE(route);
    EXPECT_EQ(keptOn, QStringLiteral("base"));
    EXPECT_EQ(route->speaker(), QStringLiteral("base"));
    EXPECT_TRUE(route->source().startsWith(QStringLiteral("pulsesrc device=velk_share_")))
        << route->source().toStdString();
    QString info;
    pulse.pactl({QStringLiteral("get-default-sink")}, &info);
    EXPECT_TRUE(info.startsWith(QStringLiteral("velk_share_"))) << info.toStdString();
    EXPECT_EQ(lazyMappedOf(lazyCallLibraries + lazySoundServerLibraries).size(),
              (lazyCallLibraries + lazySoundServerLibraries).size());

    // Closed: the default output is the speaker again.
    route.reset();
    pulse.pactl({QStringLiteral("get-default-sink")}, &info);
    EXPECT_EQ(info, QStringLiteral("base"));
}

}  // namespace
}  // namespace kestu::tests
