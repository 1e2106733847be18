// The program's microphone stage in a real call: two GStreamer peers over
// loopback, the stage put on the microphone through "kestu/audio" exactly as
// the program does, and the receiving side measuring what arrives.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <mutex>

#include "app/calls/desktop_noise.h"
#include "platform/call_media.h"
#include "runner/voice/native_audio.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using namespace platform;

class VoiceCallEar {
public:
    void hear(const float* samples, int count)
    {
        std::lock_guard lock(_mutex);
        _heard.insert(_heard.end(), samples, samples + count);
    }
    void forget()
    {
        std::lock_guard lock(_mutex);
        _heard.clear();
    }
    std::size_t count()
    {
        std::lock_guard lock(_mutex);
        return _heard.size();
    }
    std::vector<float> last(std::size_t n)
    {
        std::lock_guard lock(_mutex);
        return _heard.size() < n ? _heard : std::vector<float>(_heard.end() - std::ptrdiff_t(n), _heard.end());
    }

private:
    std::mutex _mutex;
    std::vector<float> _heard;
};

QVariant voiceCallSend(const char* method, QVariant argument = {})
{
    auto sending = invokeAudioChannel(QString::fromLatin1(method), std::move(argument));
    return tests::await(std::move(sending));
}

class VoiceCallTest : public testing::Test {
protected:
    VoiceCallEar ear;
    std::unique_ptr<RtcEngine> callerEngine, calleeEngine;
    std::unique_ptr<RtcPeer> caller, callee;
    std::shared_ptr<RtcLocalTrack> mic;
    bool calleeConnected = false;

    static void SetUpTestSuite()
    {
        static bool installed = false;
        if (!installed)
            installNativeAudio();
        installed = true;
    }

    // A call whose microphone is `source`; the stage must be set before.
    void call(const QString& source)
    {
        RtcMediaSettings settings;
        settings.microphoneSource = source;
        RtcMediaSettings listening;
        listening.remoteAudioTap = [this](const QString&, const float* s, int n) { ear.hear(s, n); };
        callerEngine = makeGstRtcEngine(settings);
        calleeEngine = makeGstRtcEngine(listening);
        caller = callerEngine->createPeer(RtcConfig{});
        callee = calleeEngine->createPeer(RtcConfig{});
        caller->onIceCandidate = [this](const RtcCandidate& c) { pendingForCallee.push_back(c); };
        callee->onIceCandidate = [this](const RtcCandidate& c) { pendingForCaller.push_back(c); };
        callee->onConnectionState = [this](RtcPeerState s) { calleeConnected = s == RtcPeerState::connected; };
        mic = callerEngine->openMicrophone(RtcAudioCapture{});
        caller->addTrack(mic, "local");

        QString offer, answer;
        ASSERT_TRUE(sdp([&](auto r) { caller->createOffer(r); }, &offer));
        ASSERT_TRUE(done([&](auto d) { caller->setLocalDescription(RtcSdpType::offer, offer, d); }));
        ASSERT_TRUE(done([&](auto d) { callee->setRemoteDescription(RtcSdpType::offer, offer, d); }));
        ASSERT_TRUE(sdp([&](auto r) { callee->createAnswer(r); }, &answer));
        ASSERT_TRUE(done([&](auto d) { callee->setLocalDescription(RtcSdpType::answer, answer, d); }));
        ASSERT_TRUE(done([&](auto d) { caller->setRemoteDescription(RtcSdpType::answer, answer, d); }));
        ASSERT_TRUE(tests::waitUntil(
            [&] {
                for (const auto& c : std::exchange(pendingForCallee, {}))
                    callee->addIceCandidate(c);
                for (const auto& c : std::exchange(pendingForCaller, {}))
                    caller->addIceCandidate(c);
                return calleeConnected;
            },
            10000));
    }
    void TearDown() override
    {
        if (caller)
            caller->close();
        if (callee)
            callee->close();
        if (mic)
            mic->stop();
    }

    // A fresh half second of what the callee hears.
    std::vector<float> listen()
    {
        ear.forget();
        EXPECT_TRUE(tests::waitUntil([&] { return ear.count() >= 48000; }, 30000));
        return ear.last(24000);
    }
    static double rms(const std::vector<float>& s)
    {
        double sum = 0;
        for (float v : s)
            sum += double(v) * v;
        return s.empty() ? 0 : std::sqrt(sum / double(s.size()));
    }
    static double frequency(const std::vector<float>& s)
    {
        int crossings = 0;
        for (std::size_t i = 1; i < s.size(); ++i)
            crossings += (s[i - 1] < 0) != (s[i] < 0);
        return crossings / 2.0 / (double(s.size()) / 48000.0);
    }

    // One of the stage's counters ("seen", "processed", "dynamicsFrames").
    static int stageCount(const char* counter)
    {
        return voiceCallSend("noiseSuppressionStats").toMap().value(QString::fromLatin1(counter)).toInt();
    }
    // Waits until the stage has counted more than `atLeast` of the
    // microphone's frames. On a busy machine the receiver goes on hearing
    // (concealment fills what is missing) while fewer frames are sent, so
    // the sender's own count is what is awaited.
    static bool stageCounts(const char* counter, int atLeast)
    {
        return tests::waitUntil([&] { return stageCount(counter) > atLeast; }, 30000);
    }

private:
    // A step's answer may come after the wait gave up: it lands in what it shares.
    struct StepAnswer {
        bool finished = false;
        QString text, error;
    };
    bool sdp(const std::function<void(RtcPeer::SdpResult)>& step, QString* text)
    {
        auto answer = std::make_shared<StepAnswer>();
        step([answer](QString s, QString e) {
            answer->text = s;
            answer->error = e;
            answer->finished = true;
        });
        const bool ok = tests::waitUntil([&] { return answer->finished; }, 30000) && answer->error.isEmpty();
        *text = answer->text;
        return ok;
    }
    bool done(const std::function<void(RtcPeer::Done)>& step)
    {
        auto answer = std::make_shared<StepAnswer>();
        step([answer](QString e) {
            answer->error = e;
            answer->finished = true;
        });
        return tests::waitUntil([&] { return answer->finished; }, 30000) && answer->error.isEmpty();
    }
    std::vector<RtcCandidate> pendingForCallee, pendingForCaller;
};

TEST_F(VoiceCallTest, AToneStillArrivesThroughTheStageWithTheCompressorsMakeUpGain)
{
    if (!rtcCaptureAvailable())
        GTEST_SKIP() << "no GStreamer WebRTC here";
    voiceCallSend("setVoiceDynamics", 0);
    ASSERT_EQ(voiceCallSend("setNoiseSuppression", false), QVariant(true));
    call(QStringLiteral("audiotestsrc is-live=true wave=sine volume=0.05 freq=440"));
    const auto plain = listen();
    EXPECT_NEAR(frequency(plain), 440, 15);
    EXPECT_GT(rms(plain), 0.01);

    // The compressor's +6 dB below its knee, applied from the next frame on
    // the microphone that is already open.
    const int dynamicsBefore = stageCount("dynamicsFrames");
    voiceCallSend("setVoiceDynamics", 20);
    ASSERT_TRUE(stageCounts("dynamicsFrames", dynamicsBefore + 100));  // a second for the envelope to settle
    const auto louder = listen();
    EXPECT_NEAR(frequency(louder), 440, 15);
    EXPECT_NEAR(20 * std::log10(rms(louder) / rms(plain)), 6.0, 1.5);
    const QVariantMap stats = voiceCallSend("noiseSuppressionStats").toMap();
    EXPECT_EQ(stats.value("rate"), 48000);
    EXPECT_EQ(stats.value("channels"), 1);
    EXPECT_GT(stats.value("seen").toInt(), 100);
    EXPECT_GT(stats.value("dynamicsFrames").toInt(), 50);
    voiceCallSend("setVoiceDynamics", 0);
}

TEST_F(VoiceCallTest, RnnoiseLowersTheNoiseFloorAtTheReceiver)
{
    if (!rtcCaptureAvailable())
        GTEST_SKIP() << "no GStreamer WebRTC here";
    ASSERT_EQ(voiceCallSend("setNoiseSuppression", false), QVariant(true));
    // Pink noise: on white noise the model's gain wanders from run to run.
    call(QStringLiteral("audiotestsrc is-live=true wave=pink-noise volume=0.1"));
    const double off = rms(listen());
    ASSERT_GT(off, 0.001);
    const int processedBefore = stageCount("processed");
    ASSERT_EQ(voiceCallSend("setNoiseSuppression", true), QVariant(true));
    ASSERT_TRUE(stageCounts("processed", processedBefore + 100));  // RNNoise adapts to the noise first
    const double on = rms(listen());
    // Noise alone (no voice for the model to keep): lower. On a quiet machine
    // the drop is several dB; on a loaded one the receiver conceals what the
    // busy sender could not send, so only a clear drop is asked here (a
    // second of white noise varies far less than this). How much RNNoise
    // removes is measured offline, without timing.
    EXPECT_LT(20 * std::log10(on / off), -0.25) << "off " << off << " on " << on;
    EXPECT_GT(stageCount("processed"), processedBefore + 50);
    voiceCallSend("setNoiseSuppression", false);
}

}  // namespace
}  // namespace kestu
