// A call through the local server between two call controllers on the real
// WebRTC client, with the program's microphone stage answering "kestu/audio":
// the voices still arrive with the stage in place, and a deep filter without
// its model passes them unchanged.
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include <gtest/gtest.h>

#include "app/calls/call_controller.h"
#include "app/calls/call_hooks.h"
#include "app/calls/desktop_noise.h"
#include "app/core/prefs.h"
#include "app/core/settings.h"
#include "app/net/api_accounts.h"
#include "app/net/api_chats.h"
#include "app/net/api_results.h"
#include "app/net/api_service.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/playback/playback_gate.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "platform/call_media.h"
#include "runner/voice/native_audio.h"
#include "tests/support/await.h"
#include "tests/support/local_call_side.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

using VoiceLocalSide = LocalCallSide;

class VoiceLocalCall : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static bool installed = false;
        if (!installed)
            installNativeAudio();
        installed = true;
    }

    void SetUp() override
    {
        devserver::Options options = devserver::Options::inMemory();
        options.say = [](const QString&) {};
        server = startLocalServer(options);
        ASSERT_TRUE(server);
        for (const char* name : {"amy", "ben", "cat"})
            ids[name] = devserver::createAccount(*server, {QString::fromLatin1(name),
                                                           QString::fromLatin1(name) + QStringLiteral("@example.com"),
                                                           QStringLiteral("secret-") + QString::fromLatin1(name),
                                                           QString::fromLatin1(name), true});
        chat = devserver::createChat(server->store(), QStringLiteral("direct"), QString(), ids["amy"],
                                     {ids["amy"], ids["ben"]});
        try {
            amy = side("amy", 440);
            ben = side("ben", 660);
        } catch (const platform::RtcError& error) {
            GTEST_SKIP() << error.what();
        }
    }

    void TearDown() override
    {
        if (amy)
            amy->calls.reset();
        if (ben)
            ben->calls.reset();
        amy.reset();
        ben.reset();
        resetCallHooks();
        resetPlaybackGate();
        setSession(nullptr);
        ServerConfig::reset();
    }

    std::unique_ptr<VoiceLocalSide> side(const char* name, int hz)
    {
        const QString user = QString::fromLatin1(name);
        return signInCallSide(user, QStringLiteral("secret-") + user, ids[name], hz);
    }

    // The peer's voice as this side hears it: frequency and level.
    std::pair<double, double> heard(VoiceLocalSide& side) { return heardVoice(side); }

    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    std::map<std::string, std::uint64_t> ids;
    std::uint64_t chat = 0;
    std::unique_ptr<VoiceLocalSide> amy, ben;
};

QVariantMap voiceLocalStats()
{
    auto asking = invokeAudioChannel(QStringLiteral("noiseSuppressionStats"));
    return await(std::move(asking)).toMap();
}

// Dials from amy and answers as ben.
void voiceLocalConnect(VoiceLocalSide& amy, VoiceLocalSide& ben, std::uint64_t chat)
{
    auto placing = futureOf(amy.calls->dial(CallChat{chat, QStringLiteral("direct"), QStringLiteral("ben")}));
    ASSERT_TRUE(settles(placing, 10000));
    ASSERT_TRUE(placing.result());
    ASSERT_TRUE(waitUntil([&] { return ben.calls->state() == CallState::ringing; }, 10000));
    auto answering = futureOf(ben.calls->accept());
    ASSERT_TRUE(settles(answering, 10000));
    ASSERT_TRUE(waitUntil([&] { return amy.calls->state() == CallState::active; }, 10000));
}

TEST_F(VoiceLocalCall, VoicesArriveThroughTheStageWithTheCompressorOn)
{
    // Noise suppression off (a steady tone is what a suppressor removes), the
    // compressor on: both microphones run through the stage.
    appSettings().setNoiseSuppress(false);
    appSettings().setCompressor(true);
    appSettings().setCompressorRatio(2);
    voiceLocalConnect(*amy, *ben, chat);
    const auto [amyHears, amyLevel] = heard(*amy);
    const auto [benHears, benLevel] = heard(*ben);
    EXPECT_NEAR(amyHears, 660, 20);
    EXPECT_NEAR(benHears, 440, 20);
    EXPECT_GT(amyLevel, 0.05);
    EXPECT_GT(benLevel, 0.05);
    const QVariantMap stats = voiceLocalStats();
    EXPECT_EQ(stats.value("rate"), 48000);
    EXPECT_GT(stats.value("seen").toInt(), 50);
    EXPECT_GT(stats.value("dynamicsFrames").toInt(), 50);
    appSettings().setCompressor(false);
    auto hanging = futureOf(ben->calls->hangUp());
    ASSERT_TRUE(settles(hanging));
}

// RNNoise chosen: the call's own capture (the controller opens the
// microphone as the program does) runs every frame through the stage, and
// the noise ben hears goes down against the same call without it.
TEST_F(VoiceLocalCall, RnnoiseCleansEveryFrameOfTheCallsMicrophone)
{
    // Pink noise, as a room's noise is: on white noise the model's gain wanders
    // from run to run (anything from under 1 dB to over 20 dB removed).
    const QString noisy = QStringLiteral("audiotestsrc is-live=true wave=pink-noise volume=0.1");
    const auto noiseHeard = [&](const QString& denoiser) {
        prefs().setString(QStringLiteral("kestu.settings.desktopDenoiser"), denoiser);
        appSettings().setNoiseSuppress(denoiser != QLatin1String("off"));
        appSettings().load();
        amy->calls.reset();
        amy = signInCallSide(QStringLiteral("amy"), QStringLiteral("secret-amy"), ids["amy"], 0, {}, noisy);
        voiceLocalConnect(*amy, *ben, chat);
        heard(*ben);  // RNNoise adapts to the noise first
        const QVariantMap before = voiceLocalStats();
        std::vector<float> samples;
        QString voice;
        for (const QString& track : ben->calls->remoteAudioTracks())
            if (track != ben->calls->remoteScreenAudioTrackId())
                voice = track;
        ben->ear.forget();
        EXPECT_TRUE(waitUntil([&] { return !(samples = ben->ear.last(voice, 24000)).empty(); }, 10000));
        const QVariantMap after = voiceLocalStats();
        double sum = 0;
        for (float v : samples)
            sum += double(v) * v;
        auto hanging = futureOf(amy->calls->hangUp());
        EXPECT_TRUE(settles(hanging));
        EXPECT_TRUE(waitUntil([&] { return ben->calls->state() != CallState::active; }, 10000));
        const int seen = after.value("seen").toInt() - before.value("seen").toInt();
        const int processed = after.value("processed").toInt() - before.value("processed").toInt();
        return std::tuple{samples.empty() ? 0.0 : std::sqrt(sum / double(samples.size())), seen, processed};
    };
    const auto [off, offSeen, offProcessed] = noiseHeard(QStringLiteral("off"));
    const auto [on, onSeen, onProcessed] = noiseHeard(QStringLiteral("rnnoise"));
    ASSERT_GT(off, 0.001);
    EXPECT_GT(offSeen, 20);
    EXPECT_EQ(offProcessed, 0);
    // Both microphones of this process pass the stage: every frame is cleaned
    // (the two counters are read one after the other, so a frame under way
    // may be counted as seen and not yet as processed).
    EXPECT_GT(onSeen, 20);
    EXPECT_GE(onProcessed, onSeen - 2) << "seen " << onSeen;
    EXPECT_LE(onProcessed, onSeen + 2) << "seen " << onSeen;
    EXPECT_LT(20 * std::log10(on / off), -1.0) << "off " << off << " on " << on;
    prefs().setString(QStringLiteral("kestu.settings.desktopDenoiser"), QStringLiteral("off"));
    appSettings().load();
}

TEST_F(VoiceLocalCall, TheDeepFilterWithoutItsModelLetsTheVoicesThroughUnchanged)
{
    appSettings().setNoiseSuppress(true);
    appSettings().setDeepFilter(true);
    voiceLocalConnect(*amy, *ben, chat);
    const auto [benHears, benLevel] = heard(*ben);
    EXPECT_NEAR(benHears, 440, 20);
    EXPECT_GT(benLevel, 0.05);
    const QVariantMap stats = voiceLocalStats();
    EXPECT_EQ(stats.value("deepFilterReady"), false);
    const int processed = stats.value("processed").toInt();
    heard(*ben);
    EXPECT_EQ(voiceLocalStats().value("processed").toInt(), processed);  // nothing was filtered
    appSettings().setDeepFilter(false);
    auto hanging = futureOf(ben->calls->hangUp());
    ASSERT_TRUE(settles(hanging));
}

}  // namespace
}  // namespace kestu::tests
