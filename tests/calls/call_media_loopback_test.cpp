// Two real peer connections over loopback: tones go in as microphone and
// screen audio, and the receiving side measures what arrives.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <set>

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include "platform/call_media.h"
#include "platform/share_sound_route.h"
#include "tests/support/private_pulse.h"
#include "tests/support/qt_print.h"
#include "tests/support/wait.h"

namespace kestu::platform {
namespace {

// What one side hears, per remote track.
class LoopbackEar {
public:
    // Takes one block of samples from the tap. The lock lets blocks come in on another thread
    // while a test counts or copies what is there; blocks of one track join into one unbroken run.
    void hear(const QString& trackId, const float* samples, int count)
    {
        std::lock_guard lock(_mutex);
        auto& buffer = _heard[trackId];
        buffer.insert(buffer.end(), samples, samples + count);
    }
    void forget()
    {
        std::lock_guard lock(_mutex);
        _heard.clear();
    }
    // Samples heard since the last forget(). Asking for an unknown track adds an empty buffer for
    // it, so a track that has not sounded yet counts 0 and can be polled.
    std::size_t count(const QString& trackId)
    {
        std::lock_guard lock(_mutex);
        return _heard[trackId].size();
    }
    // The last `n` samples heard on the track.
    std::vector<float> last(const QString& trackId, std::size_t n)
    {
        std::lock_guard lock(_mutex);
        const auto& buffer = _heard[trackId];
        // With too little heard, the caller gets what there is, so the result may be shorter than
        // `n` or empty.
        if (buffer.size() < n)
            return buffer;
        // A copy made under the lock, so it stays valid while hear() goes on. With 36000 samples
        // heard and n = 24000, it starts at sample 12000.
        return {buffer.end() - std::ptrdiff_t(n), buffer.end()};
    }

private:
    std::mutex _mutex;
    std::map<QString, std::vector<float>> _heard;
};

// Estimates a tone's pitch from its sign changes: a sine crosses zero twice in each cycle. Only
// one clean tone gives a meaningful number. Steady silence gives 0, and an empty vector gives NaN,
// which fails every EXPECT_NEAR.
double loopbackFrequency(const std::vector<float>& samples)
{
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
        if ((samples[i - 1] < 0) != (samples[i] < 0))
            ++crossings;
    // Takes the samples as one channel at 48 kHz. 24000 samples are 0.5 s, so a 440 Hz tone
    // crosses about 440 times: 440 / 2 / 0.5 = 440.
    return crossings / 2.0 / (double(samples.size()) / 48000.0);
}

// Root mean square level. A sine of amplitude 0.25 gives 0.25 / √2, about 0.177, well above the
// 0.05 the tests take as "sound is there". No samples count as silence, 0.
double loopbackRms(const std::vector<float>& samples)
{
    double sum = 0;
    for (float s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

// One end of the call with what its callbacks recorded. The ear is declared first and so destroyed
// last: the engine's tap writes into it for as long as the engine lives.
struct LoopbackSide {
    LoopbackEar ear;
    std::unique_ptr<RtcEngine> engine;
    std::unique_ptr<RtcPeer> peer;
    std::vector<RtcRemoteTrack> tracks;
    std::vector<RtcPeerState> states;
    // Candidates the other side found before this side had a remote description. They wait here
    // because a peer cannot use them until it knows the remote side; applyHeld() hands them over.
    std::vector<RtcCandidate> heldCandidates;
    bool remoteSet = false;

    // Untapped, received audio plays on the speaker.
    explicit LoopbackSide(const QString& micTone, bool tapped = true, const QString& camera = {})
    {
        RtcMediaSettings settings;
        settings.microphoneSource = micTone;
        // An empty string leaves the engine's own default source in the settings instead of
        // overwriting it with nothing.
        if (!camera.isEmpty())
            settings.cameraSource = camera;
        // The tap keeps `this`, so a side must stay at one address for its whole life. The fixture
        // holds the sides by unique_ptr for that.
        if (tapped)
            settings.remoteAudioTap = [this](const QString& id, const float* s, int n) { ear.hear(id, s, n); };
        engine = makeGstRtcEngine(settings);
    }
    // Looks at the newest state only: a side that was connected and then dropped does not count. A
    // test that waits for a second connection must clear `states` first, or the old entry answers
    // at once.
    bool connected() const { return !states.empty() && states.back() == RtcPeerState::connected; }
};

// How long a step's answer may take on a machine busy with other media tests.
constexpr int kAnswerMs = 30000;

// What a step hands back. The callback shares it, so an answer that comes
// after the wait gave up lands in memory that is still there.
struct LoopbackReply {
    bool done = false;
    QString text, error;
    QVariantList reports;
};

// Runs one step that reports through a callback and waits for it.
QString loopbackSdp(const std::function<void(RtcPeer::SdpResult)>& step, QString* sdp)
{
    // Failures come back as text, and an empty string means success. On a timeout `*sdp` is empty
    // and "no answer" is returned, so a caller's comparison with "" fails there too.
    auto reply = std::make_shared<LoopbackReply>();
    step([reply](QString text, QString failure) {
        reply->text = text;
        reply->error = failure;
        reply->done = true;
    });
    EXPECT_TRUE(tests::waitUntil([&] { return reply->done; }, kAnswerMs));
    *sdp = reply->text;
    return reply->done ? reply->error : QStringLiteral("no answer");
}

// The same wait for steps that report only success or failure. An empty string is success; a
// refusal carries its reason, and a timeout gives "no answer".
QString loopbackDone(const std::function<void(RtcPeer::Done)>& step)
{
    auto reply = std::make_shared<LoopbackReply>();
    step([reply](QString failure) {
        reply->error = failure;
        reply->done = true;
    });
    EXPECT_TRUE(tests::waitUntil([&] { return reply->done; }, kAnswerMs));
    return reply->done ? reply->error : QStringLiteral("no answer");
}

// The side's statistics; none when they do not come.
QVariantList loopbackStats(LoopbackSide& side)
{
    auto reply = std::make_shared<LoopbackReply>();
    side.peer->getStats([reply](QVariantList r) {
        reply->reports = r;
        reply->done = true;
    });
    // A timeout is recorded as a failure but does not end the test, so callers must be ready for
    // an empty list.
    EXPECT_TRUE(tests::waitUntil([&] { return reply->done; }, kAnswerMs));
    return reply->reports;
}

// A live sine source at a quarter of full scale. Each source in the call gets its own frequency,
// so a measured pitch tells which source reached which track.
QString loopbackTone(int hz) { return QStringLiteral("audiotestsrc is-live=true wave=sine volume=0.25 freq=%1").arg(hz); }

// Sets up a caller and a callee in one process and passes descriptions and candidates between them
// directly, with no signalling server. SetUp() only wires the sides; a test decides when to call
// negotiate(), and can change codecs or tracks before or after it.
class CallMediaLoopbackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        try {
            // `camera` and `calleeTapped` are read here and not again, so a derived fixture has to
            // set them before this SetUp() runs.
            caller = std::make_unique<LoopbackSide>(loopbackTone(440), true, camera);
            callee = std::make_unique<LoopbackSide>(loopbackTone(300), calleeTapped, camera);
        } catch (const RtcError& error) {
            // An engine that cannot be made on this machine skips the test rather than failing it.
            // The skip returns from SetUp(), so nothing below runs with a missing side.
            GTEST_SKIP() << error.what();
        }
        for (auto* side : {caller.get(), callee.get()}) {
            side->peer = side->engine->createPeer(RtcConfig{});
            LoopbackSide* other = side == caller.get() ? callee.get() : caller.get();
            // Hands each candidate straight to the other side, or queues it there while that side
            // has no remote description. The flag checked is the receiver's, not the sender's.
            side->peer->onIceCandidate = [other](const RtcCandidate& c) {
                if (other->remoteSet)
                    other->peer->addIceCandidate(c);
                else
                    other->heldCandidates.push_back(c);
            };
            side->peer->onConnectionState = [side](RtcPeerState s) { side->states.push_back(s); };
            side->peer->onTrack = [side](const RtcRemoteTrack& t) { side->tracks.push_back(t); };
        }
        // The order of the next calls fixes the line numbers the tests use: 0 is the microphone, 1
        // the video, 2 the screen's sound. Adding a line in between would shift every index below.
        mic = caller->engine->openMicrophone(RtcAudioCapture{});
        screenSound = caller->engine->openAudioSource(loopbackTone(880));
        caller->peer->addTrack(mic, "local");
        caller->peer->addTransceiver(RtcKind::video, RtcDirection::sendrecv, "local");
        int screen = caller->peer->addTransceiver(RtcKind::audio, RtcDirection::sendrecv, "local");
        // The screen's line is made empty first and given its sound by index. A plain addTrack
        // could land on a line of its own choosing.
        caller->peer->replaceTrack(screen, screenSound);
        // Only opened here. It joins the callee's peer in negotiate(true), after the offer has
        // made the lines it can use.
        calleeMic = callee->engine->openMicrophone(RtcAudioCapture{});
    }

    static void applyHeld(LoopbackSide& side)
    {
        // The flag goes up before the queue is emptied, so candidates that come later go straight
        // to the peer and none is left behind in the queue. addIceCandidate() returns an empty
        // string when it accepts.
        side.remoteSet = true;
        for (const RtcCandidate& c : side.heldCandidates)
            EXPECT_EQ(side.peer->addIceCandidate(c), "");
        side.heldCandidates.clear();
    }

    // One offer from the caller, one answer from the callee.
    void negotiate(bool answererAddsTracks)
    {
        // Both sides hold candidates from here on, in a repeated negotiation too. Setting the
        // local offer can already produce candidates of the caller, before the callee has seen
        // that offer.
        caller->remoteSet = callee->remoteSet = false;
        QString offer;
        // An ASSERT returns from negotiate() alone, not from the test. If a step fails, lastOffer
        // and lastAnswer keep the values of the round before.
        ASSERT_EQ(loopbackSdp([&](auto r) { caller->peer->createOffer(r); }, &offer), "");
        ASSERT_EQ(loopbackDone([&](auto d) { caller->peer->setLocalDescription(RtcSdpType::offer, offer, d); }), "");
        callee->remoteSet = false;
        ASSERT_EQ(loopbackDone([&](auto d) { callee->peer->setRemoteDescription(RtcSdpType::offer, offer, d); }), "");
        // Only now does the callee know the remote side, so the caller's waiting candidates can go
        // in.
        applyHeld(*callee);
        if (answererAddsTracks) {
            // The track must take over one of the offered audio lines. The count of 3 below checks
            // that it did not open a fourth, which an answer could not carry.
            callee->peer->addTrack(calleeMic, "local");
            auto list = callee->peer->transceivers();
            ASSERT_EQ(list.size(), 3u);
            callee->peer->setDirection(1, RtcDirection::sendrecv);
            callee->peer->setDirection(2, RtcDirection::sendrecv);
        }
        QString answer;
        ASSERT_EQ(loopbackSdp([&](auto r) { callee->peer->createAnswer(r); }, &answer), "");
        ASSERT_EQ(loopbackDone([&](auto d) { callee->peer->setLocalDescription(RtcSdpType::answer, answer, d); }), "");
        caller->remoteSet = false;
        ASSERT_EQ(loopbackDone([&](auto d) { caller->peer->setRemoteDescription(RtcSdpType::answer, answer, d); }), "");
        applyHeld(*caller);
        lastOffer = offer;
        lastAnswer = answer;
    }

    // Finds the received audio track by its line's mid, which both sides share, so a mid read from
    // the caller also works on the callee. Empty until onTrack has reported it, which makes it fit
    // for polling.
    QString trackOn(LoopbackSide& side, const QString& mid)
    {
        for (const auto& t : side.tracks)
            if (t.mid == mid && t.kind == RtcKind::audio)
                return t.id;
        return {};
    }

    // Waits for a fresh half second on the track and measures it.
    std::pair<double, double> measure(LoopbackSide& side, const QString& trackId)
    {
        // Dropping the old samples first matters after a change of volume or mute: otherwise the
        // sound from before it would be measured.
        side.ear.forget();
        // 36000 samples are 0.75 s at 48 kHz and only the last 24000, 0.5 s, are measured. The
        // first quarter second is thrown away, so sound still in flight when the change was made
        // does not spoil the result.
        EXPECT_TRUE(tests::waitUntil([&] { return side.ear.count(trackId) >= 36000; }, 8000)) << qPrintable(trackId);
        auto samples = side.ear.last(trackId, 24000);
        return {loopbackFrequency(samples), loopbackRms(samples)};
    }

    std::unique_ptr<LoopbackSide> caller, callee;
    // False leaves the callee without a tap, so what it receives is played on a speaker and its
    // ear stays empty; measure() then has nothing to count.
    bool calleeTapped = true;
    QString camera;  // the cameras' source; empty: the engine's own
    std::shared_ptr<RtcLocalTrack> mic, screenSound, calleeMic;
    QString lastOffer, lastAnswer;
};

TEST_F(CallMediaLoopbackTest, tonesArriveOnTheirLinesWithVolumesAndSurviveARestart)
{
    negotiate(true);
    ASSERT_TRUE(tests::waitUntil([&] { return caller->connected() && callee->connected(); }, 10000));

    // Every call carries audio, video and a second audio line.
    EXPECT_EQ(lastOffer.count("m=audio"), 2);
    EXPECT_EQ(lastOffer.count("m=video"), 1);
    EXPECT_EQ(lastAnswer.count("m=audio "), 2);
    auto lines = caller->peer->transceivers();
    ASSERT_EQ(lines.size(), 3u);
    // Lines are listed in the order SetUp() added them: 0 the microphone, 2 the screen's sound.
    // The mids tell the two audio tracks apart on the far side, where both are of kind audio.
    const QString micMid = lines[0].mid, screenMid = lines[2].mid;
    EXPECT_FALSE(micMid.isEmpty());
    EXPECT_NE(micMid, screenMid);

    ASSERT_TRUE(tests::waitUntil([&] { return !trackOn(*callee, micMid).isEmpty() && !trackOn(*callee, screenMid).isEmpty(); }, 5000));
    const QString voice = trackOn(*callee, micMid), screen = trackOn(*callee, screenMid);

    auto [voiceHz, voiceLevel] = measure(*callee, voice);
    auto [screenHz, screenLevel] = measure(*callee, screen);
    // The tones lie at 300, 440 and 880 Hz, so these margins allow for counting errors but not for
    // one tone being taken for another.
    EXPECT_NEAR(voiceHz, 440, 15);
    EXPECT_NEAR(screenHz, 880, 25);
    EXPECT_GT(voiceLevel, 0.05);
    EXPECT_GT(screenLevel, 0.05);
    // And the other way.
    ASSERT_TRUE(tests::waitUntil([&] { return !trackOn(*caller, micMid).isEmpty(); }, 5000));
    auto [backHz, backLevel] = measure(*caller, trackOn(*caller, micMid));
    EXPECT_NEAR(backHz, 300, 15);
    EXPECT_GT(backLevel, 0.05);

    // Volume 0 silences one line only; 2 doubles the amplitude (+6 dB).
    callee->peer->setRemoteVolume(voice, 0);
    // measure() still needs 36000 fresh samples, so this also checks that a silenced line goes on
    // delivering samples, with zeros or nearly so, and does not stall.
    EXPECT_LT(measure(*callee, voice).second, 0.001);
    EXPECT_GT(measure(*callee, screen).second, 0.05);
    callee->peer->setRemoteVolume(voice, 2);
    double loud = measure(*callee, voice).second;
    // Twice the amplitude is 20 · log10(2) = 6.02 dB. The margin of 1 dB accepts a ratio between
    // about 1.78 and 2.24. voiceLevel was taken at the default volume, so it is the reference.
    EXPECT_NEAR(20 * std::log10(loud / voiceLevel), 6.02, 1.0);
    callee->peer->setRemoteVolume(voice, 1);

    // A disabled microphone sends silence; the capture goes on.
    mic->setEnabled(false);
    EXPECT_LT(measure(*callee, voice).second, 0.001);
    mic->setEnabled(true);
    EXPECT_GT(measure(*callee, voice).second, 0.05);

    // A restart moves onto new ICE credentials and the tone comes back.
    const QString oldUfrag = QRegularExpression("a=ice-ufrag:(\\S+)").match(lastOffer).captured(1);
    // Cleared before the restart: connected() reads the newest state, and the one left from the
    // first connection would end the wait below before anything had moved.
    caller->states.clear();
    callee->states.clear();
    caller->peer->restartIce();
    // False, because the callee's track and directions are still in place from the first round;
    // adding the microphone again would change the lines.
    negotiate(false);
    const QString newUfrag = QRegularExpression("a=ice-ufrag:(\\S+)").match(lastOffer).captured(1);
    EXPECT_NE(oldUfrag, newUfrag);
    ASSERT_TRUE(tests::waitUntil([&] { return caller->connected() && callee->connected(); }, 10000));
    auto relines = caller->peer->transceivers();
    ASSERT_EQ(relines.size(), 3u);
    // The mids must survive the restart, and so must the track ids: the measurements below use
    // `voice` and `screen` as they were found before it.
    EXPECT_EQ(relines[0].mid, micMid);
    EXPECT_EQ(relines[2].mid, screenMid);
    auto [againHz, againLevel] = measure(*callee, voice);
    EXPECT_NEAR(againHz, 440, 15);
    EXPECT_GT(againLevel, 0.05);
    EXPECT_NEAR(measure(*callee, screen).first, 880, 25);
}

// Sizes of the pictures a view was given, per track.
class LoopbackEye {
public:
    // Notes the size of a picture and the red of its middle pixel. It may be called from another
    // thread than the one that polls sizes(), hence the lock.
    void see(const QImage& frame)
    {
        std::lock_guard lock(_mutex);
        _sizes.push_back(frame.size());
        _lastRed = qRed(frame.pixel(frame.width() / 2, frame.height() / 2));
    }
    std::vector<QSize> sizes()
    {
        std::lock_guard lock(_mutex);
        return _sizes;
    }
    void forget()
    {
        std::lock_guard lock(_mutex);
        _sizes.clear();
    }
    // Waits for `n` fresh pictures; the size of the last.
    QSize next(int n = 5)
    {
        // Forgets first, so only pictures that come after this call count. The newest decides, so
        // up to n - 1 pictures still in the old size may come first. On a timeout with no picture
        // at all the size is invalid.
        forget();
        EXPECT_TRUE(tests::waitUntil([&] { return int(sizes().size()) >= n; }, 10000));
        auto all = sizes();
        return all.empty() ? QSize() : all.back();
    }

private:
    std::mutex _mutex;
    std::vector<QSize> _sizes;
    int _lastRed = 0;
};

// The first video track the side was told about; empty while there is none, so tests can poll it.
QString loopbackVideoTrack(LoopbackSide& side)
{
    for (const auto& t : side.tracks)
        if (t.kind == RtcKind::video)
            return t.id;
    return {};
}

TEST_F(CallMediaLoopbackTest, cameraPicturesArriveDecodedAtTheDrawnSizeBothWays)
{
    RtcMediaSettings settings;
    settings.cameraSource = "videotestsrc is-live=true pattern=smpte";
    // A separate engine just for the cameras, since the fixture's engines were made without this
    // source. Its tracks are then given to the peers of the other two engines.
    auto cameras = makeGstRtcEngine(settings);
    auto camera = cameras->openCamera(RtcVideoCapture{{}, 1280, 720, 30});
    auto calleeCamera = cameras->openCamera(RtcVideoCapture{{}, 640, 480, 15});
    ASSERT_EQ(camera->kind(), RtcKind::video);

    // The own preview sees the capture as it is.
    LoopbackEye preview;
    // The sink refers to `preview` on the stack, so it is removed by its token as soon as the
    // check is done.
    int token = camera->addFrameSink([&](const QImage& f) { preview.see(f); });
    EXPECT_EQ(preview.next(), QSize(1280, 720));
    EXPECT_EQ(camera->frameSize(), QSize(1280, 720));
    camera->removeFrameSink(token);

    // Set before the offer is made, as the codecs are agreed in the offer and answer. Index 1 is
    // the video line.
    caller->peer->setCodecPreferences(1, {"video/H264", "video/VP8"});
    negotiate(true);
    ASSERT_TRUE(tests::waitUntil([&] { return caller->connected() && callee->connected(); }, 10000));
    EXPECT_TRUE(lastOffer.contains("H264/90000")) << qPrintable(lastOffer);
    EXPECT_TRUE(lastAnswer.contains("H264/90000")) << qPrintable(lastAnswer);
    // Both sides know the video line was agreed both ways.
    EXPECT_EQ(caller->peer->transceivers()[1].currentDirection, RtcDirection::sendrecv);
    EXPECT_EQ(callee->peer->transceivers()[1].currentDirection, RtcDirection::sendrecv);

    // The line was already agreed both ways, so the cameras go in without another offer.
    caller->peer->replaceTrack(1, camera);
    callee->peer->replaceTrack(1, calleeCamera);
    ASSERT_TRUE(tests::waitUntil([&] { return !loopbackVideoTrack(*callee).isEmpty(); }, 10000));
    ASSERT_TRUE(tests::waitUntil([&] { return !loopbackVideoTrack(*caller).isEmpty(); }, 10000));

    // Shared with the sinks: a picture may still be on its way when the test ends.
    auto farEye = std::make_shared<LoopbackEye>(), backEye = std::make_shared<LoopbackEye>();
    LoopbackEye &far = *farEye, &back = *backEye;
    callee->peer->setVideoSink(loopbackVideoTrack(*callee), [farEye](const QImage& f) { farEye->see(f); });
    caller->peer->setVideoSink(loopbackVideoTrack(*caller), [backEye](const QImage& f) { backEye->see(f); });
    EXPECT_EQ(far.next(), QSize(1280, 720));
    EXPECT_EQ(back.next(), QSize(640, 480));

    // A view of 320×320 gets pictures that fit it, the shape kept.
    callee->peer->setVideoSink(loopbackVideoTrack(*callee), [farEye](const QImage& f) { farEye->see(f); }, QSize(320, 320));
    // The tighter side decides: 320 / 1280 = 0.25 against 320 / 720 = 0.44, so 1280×720 becomes
    // 320×180.
    EXPECT_EQ(far.next(), QSize(320, 180));

    // The sender's envelope halves what goes out.
    EXPECT_TRUE(caller->peer->setVideoEnvelope(1, RtcVideoEnvelope{1500000, 30, 2.0}));
    // The sink is set again without a size, so that the view's 320×320 limit no longer hides what
    // the sender does: 1280×720 divided by 2.0 is 640×360.
    callee->peer->setVideoSink(loopbackVideoTrack(*callee), [farEye](const QImage& f) { farEye->see(f); });
    // Tried again and again, because pictures encoded before the change may still arrive in the
    // old size for a while.
    EXPECT_TRUE(tests::waitUntil([&] { return far.next(3) == QSize(640, 360); }, 10000));
    // Refused: a scale that would enlarge, a line that is not video.
    EXPECT_FALSE(caller->peer->setVideoEnvelope(1, RtcVideoEnvelope{0, 0, 0.5}));
    EXPECT_FALSE(caller->peer->setVideoEnvelope(0, RtcVideoEnvelope{}));

    // A view taken away gets nothing more.
    callee->peer->setVideoSink(loopbackVideoTrack(*callee), nullptr);
    far.forget();
    // Serves as a clock: five more pictures from the 15 fps camera take about a third of a second,
    // and in that time the removed view would have been given something if it were still
    // connected.
    back.next(5);
    EXPECT_TRUE(far.sizes().empty());
    camera->stop();
    calleeCamera->stop();
}

TEST_F(CallMediaLoopbackTest, aCappedScreenShareArrivesScaledDown)
{
    RtcMediaSettings settings;
    // The caps after the test source fix the picture at 1920×1080, so the size expected at the far
    // end does not depend on a real screen.
    settings.screenSource = "videotestsrc is-live=true pattern=ball ! video/x-raw,width=1920,height=1080";
    auto screens = makeGstRtcEngine(settings);
    auto screen = screens->openScreen(RtcScreenCapture{0, {}, 15});
    caller->peer->setCodecPreferences(1, {"video/VP8"});
    negotiate(true);
    ASSERT_TRUE(tests::waitUntil([&] { return caller->connected() && callee->connected(); }, 10000));
    EXPECT_TRUE(lastAnswer.contains("VP8/90000")) << qPrintable(lastAnswer);
    // A full-HD screen at the standard quality's 1280×720: ÷1.5.
    EXPECT_TRUE(caller->peer->setVideoEnvelope(1, RtcVideoEnvelope{4000000, 15, 1.5}));
    // The envelope was set while the line was still empty, so it has to hold for a track that is
    // put in later: 1920 / 1.5 = 1280 and 1080 / 1.5 = 720.
    caller->peer->replaceTrack(1, screen);
    ASSERT_TRUE(tests::waitUntil([&] { return !loopbackVideoTrack(*callee).isEmpty(); }, 10000));
    auto far = std::make_shared<LoopbackEye>();
    callee->peer->setVideoSink(loopbackVideoTrack(*callee), [far](const QImage& f) { far->see(f); });
    EXPECT_EQ(far->next(), QSize(1280, 720));
    screen->stop();
}

TEST_F(CallMediaLoopbackTest, eachSideKnowsTheDirectionItsLinesWereAgreedOn)
{
    // Nothing agreed before the answer.
    for (const auto& line : caller->peer->transceivers())
        EXPECT_FALSE(line.currentDirection.has_value());
    // The answerer takes its lines receive-only: the offerer may only send.
    negotiate(false);
    const auto offered = caller->peer->transceivers();
    const auto answered = callee->peer->transceivers();
    ASSERT_EQ(offered.size(), 3u);
    ASSERT_EQ(answered.size(), 3u);
    // Both sides list the same lines in the same order, so one index compares the two ends of one
    // line. An unset direction is unequal to any value and fails here as well.
    for (std::size_t i = 0; i < offered.size(); ++i) {
        EXPECT_EQ(offered[i].currentDirection, RtcDirection::sendonly) << i;
        EXPECT_EQ(answered[i].currentDirection, RtcDirection::recvonly) << i;
    }
}

// Every audio report of both sides names the codec the two agreed on, and
// inbound jitter is in seconds: a few milliseconds on loopback with steady
// sources.
TEST_F(CallMediaLoopbackTest, statisticsNameTheAgreedCodecAndJitterOnLoopbackIsSmall)
{
    negotiate(true);
    ASSERT_TRUE(tests::waitUntil([&] { return caller->connected() && callee->connected(); }, 10000));
    const QString micMid = caller->peer->transceivers()[0].mid;
    ASSERT_TRUE(tests::waitUntil([&] { return !trackOn(*callee, micMid).isEmpty(); }, 5000));
    measure(*callee, trackOn(*callee, micMid));  // a second of sound has arrived
    for (LoopbackSide* side : {caller.get(), callee.get()}) {
        SCOPED_TRACE(side == caller.get() ? "caller" : "callee");
        const QVariantList reports = loopbackStats(*side);
        ASSERT_FALSE(reports.isEmpty());
        // Codecs are collected in a pass of their own, since a stream's report names its codec by
        // id and may stand before that codec in the list.
        std::map<QString, QVariantMap> codecs;
        for (const QVariant& entry : reports) {
            const QVariantMap report = entry.toMap();
            if (report.value("type").toString() == "codec")
                codecs[report.value("id").toString()] = report;
        }
        // Counted so that the checks in the loop cannot pass just because no stream was listed.
        int inbound = 0, outbound = 0;
        for (const QVariant& entry : reports) {
            const QVariantMap report = entry.toMap();
            const QString type = report.value("type").toString();
            if (report.value("kind").toString() != "audio" || (type != "inbound-rtp" && type != "outbound-rtp"))
                continue;
            SCOPED_TRACE(qPrintable(type + " " + report.value("id").toString()));
            ++(type == "inbound-rtp" ? inbound : outbound);
            // Checked before the lookup below, as the map's [] would quietly add an empty codec
            // for an unknown id.
            ASSERT_TRUE(codecs.count(report.value("codecId").toString()));
            const QVariantMap& codec = codecs[report.value("codecId").toString()];
            EXPECT_EQ(codec.value("mimeType").toString().toLower(), "audio/opus");
            EXPECT_EQ(codec.value("clockRate").toInt(), 48000);
            if (type == "outbound-rtp")  // its own sender's codec, not another line's
                EXPECT_EQ(codec.value("ssrc").toULongLong(), report.value("ssrc").toULongLong());
            if (type == "inbound-rtp") {
                ASSERT_TRUE(report.contains("jitter"));
                EXPECT_GE(report.value("jitter").toDouble(), 0.0);
                // The bound also catches a wrong unit: 2 ms is 0.002 in seconds, but 96 in ticks
                // of the 48000 Hz clock.
                EXPECT_LT(report.value("jitter").toDouble(), 0.04);
            }
        }
        EXPECT_GE(inbound, 1);
        EXPECT_GE(outbound, 1);
        // The full reports are printed only after a failure. HasFailure() covers the whole test so
        // far, so a failure on the caller's side prints the callee's reports too.
        if (HasFailure())
            for (const QVariant& entry : reports)
                ADD_FAILURE() << qPrintable(QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(entry.toMap())).toJson(QJsonDocument::Compact)));
    }
}

// With a camera on, every received stream of the bundle is named by its
// own line: the picture's jitter and codec never stand in the voice's line.
class CallMediaCameraLoopbackTest : public CallMediaLoopbackTest {
protected:
    // Set in the constructor, which runs before SetUp() builds the engines from it.
    CallMediaCameraLoopbackTest() { camera = QStringLiteral("videotestsrc is-live=true pattern=ball"); }
};

TEST_F(CallMediaCameraLoopbackTest, eachReceivedStreamIsNamedByTheCodecOfItsOwnLine)
{
    RtcVideoCapture small;
    small.width = 320;
    small.height = 180;
    small.frameRate = 30;
    // Only the caller sends a picture; the callee's video line stays without a track.
    caller->peer->replaceTrack(1, caller->engine->openCamera(small));
    negotiate(true);
    ASSERT_TRUE(tests::waitUntil([&] { return caller->connected() && callee->connected(); }, 10000));
    // Once the picture flows its stream is known, and a new offer lists it.
    ASSERT_TRUE(tests::waitUntil([&] {
        return std::any_of(callee->tracks.begin(), callee->tracks.end(),
                           [](const RtcRemoteTrack& t) { return t.kind == RtcKind::video; });
    }, 10000));
    // The first offer was made before the streams were running; this round fills lastOffer with a
    // list that has the picture's stream in it. The callee's microphone is already on its line,
    // hence false.
    negotiate(false);

    // What the caller sends, by ssrc, as its offer lists each line's streams.
    std::map<qulonglong, QString> sent;
    QString kind;
    // Each m= line sets the kind for the a=ssrc: lines below it. "m=audio 9 ..." gives "audio",
    // and "a=ssrc:1234 cname:x" below it stores 1234 as audio. Several attributes of one ssrc just
    // write the same entry again.
    for (const QString& line : lastOffer.split(QStringLiteral("\r\n"))) {
        if (line.startsWith(QLatin1String("m=")))
            kind = line.mid(2).section(' ', 0, 0);
        else if (line.startsWith(QLatin1String("a=ssrc:")))
            sent[line.mid(7).section(' ', 0, 0).toULongLong()] = kind;
    }
    QVariantList received;
    const auto flowing = [&] {
        // Kept outside the lambda, so the checks after the wait look at the very reports that
        // satisfied it, or, on a timeout, the last ones seen.
        received = loopbackStats(*callee);
        std::set<QString> kinds;
        for (const QVariant& entry : received) {
            const QVariantMap report = entry.toMap();
            // More than 20 packets shows that a stream is really flowing. The ssrc must be one the
            // offer listed; reports of other streams are passed over.
            if (report.value("type").toString() == "inbound-rtp" && report.value("packetsReceived").toULongLong() > 20
                && sent.count(report.value("ssrc").toULongLong()))
                kinds.insert(sent[report.value("ssrc").toULongLong()]);
        }
        return kinds.count("audio") && kinds.count("video");
    };
    if (!tests::waitUntil(flowing, 15000)) {
        ADD_FAILURE() << qPrintable(lastOffer);
        for (const QVariant& entry : received)
            ADD_FAILURE() << qPrintable(QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(entry.toMap())).toJson(QJsonDocument::Compact)));
        FAIL() << "no voice and picture arrived";
    }
    // The caller's own reports of what it sends, too.
    for (const QVariant& entry : loopbackStats(*caller)) {
        const QVariantMap report = entry.toMap();
        const qulonglong ssrc = report.value("ssrc").toULongLong();
        if (report.value("type").toString() == "outbound-rtp" && sent.count(ssrc))
            EXPECT_EQ(report.value("kind").toString(), sent[ssrc]) << ssrc;
    }

    std::map<QString, QVariantMap> codecs;
    for (const QVariant& entry : received) {
        const QVariantMap report = entry.toMap();
        if (report.value("type").toString() == "codec")
            codecs[report.value("id").toString()] = report;
    }
    int named = 0;
    for (const QVariant& entry : received) {
        const QVariantMap report = entry.toMap();
        const qulonglong ssrc = report.value("ssrc").toULongLong();
        if (report.value("type").toString() != "inbound-rtp" || !sent.count(ssrc))
            continue;
        SCOPED_TRACE(qPrintable(sent[ssrc] + " " + report.value("id").toString()));
        ++named;
        EXPECT_EQ(report.value("kind").toString(), sent[ssrc]);
        ASSERT_TRUE(codecs.count(report.value("codecId").toString()));
        // The part before the slash is compared with the kind from the offer: "video/VP8" gives
        // "video". A voice stream that pointed at the picture's codec would fail here.
        EXPECT_EQ(codecs[report.value("codecId").toString()].value("mimeType").toString().section('/', 0, 0).toLower(),
                  sent[ssrc]);
    }
    // One voice and one picture at least; this keeps the loop from passing with nothing checked.
    EXPECT_GE(named, 2);
    if (HasFailure())
        for (const QVariant& entry : received)
            ADD_FAILURE() << qPrintable(QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(entry.toMap())).toJson(QJsonDocument::Compact)));
}

TEST(CallMediaCapture, aVideoSourceThatCannotStartIsAClearError)
{
    RtcMediaSettings settings;
    settings.cameraSource = "v4l2src device=/nonexistent/video9";
    std::unique_ptr<RtcEngine> engine;
    // Two separate try blocks: an engine that cannot be made skips the test, while the error from
    // opening the camera is what is being tested.
    try {
        engine = makeGstRtcEngine(settings);
    } catch (const RtcError& error) {
        GTEST_SKIP() << error.what();
    }
    try {
        engine->openCamera(RtcVideoCapture{});
        FAIL() << "a camera opened that does not exist";
    } catch (const RtcError& error) {
        // Only the start of the message is fixed; what follows may differ between machines.
        EXPECT_TRUE(QString(error.what()).startsWith("could not capture video: ")) << error.what();
    }
    EXPECT_THROW(engine->openCamera(RtcVideoCapture{{}, 0, 480, 30}), RtcError);
}

TEST_F(CallMediaLoopbackTest, badInputIsRefusedWithAReason)
{
    QString error = loopbackDone([&](auto d) { callee->peer->setRemoteDescription(RtcSdpType::offer, "not an sdp", d); });
    EXPECT_FALSE(error.isEmpty());
    // The same peer that refused the broken offer must still manage a whole negotiation.
    negotiate(true);
    EXPECT_FALSE(callee->peer->addIceCandidate({"candidate:garbage", "", 0}).isEmpty());
    EXPECT_FALSE(callee->peer->addIceCandidate({"candidate:1 1 UDP 2015363327 10.0.0.1 5000 typ host", "", 9}).isEmpty());
    EXPECT_EQ(callee->peer->addIceCandidate({"candidate:1 1 UDP 2015363327 10.0.0.1 5000 typ host", "", 0}), "");
}

// The callee plays what it receives through a private sound server with two
// speakers; the caller is tapped as before.
class CallSpeakerTest : public CallMediaLoopbackTest {
protected:
    void SetUp() override
    {
        // The server has to run before the engines are made. If it does not start, the skip
        // returns before the base SetUp(), and the sides stay null, which TearDown() copes with.
        if (!pulse.start({QStringLiteral("module-null-sink sink_name=left"),
                          QStringLiteral("module-null-sink sink_name=right")}))
            GTEST_SKIP() << "no private PulseAudio server";
        calleeTapped = false;
        CallMediaLoopbackTest::SetUp();
    }
    // The calls end before their sound server does.
    void TearDown() override
    {
        // C++ destroys a derived class's members before those of its base, so without these resets
        // `pulse` would go while the calls still played through it. Resetting a side that a test
        // has already ended does nothing.
        caller.reset();
        callee.reset();
    }

    // The speaker of every stream playing now, sorted.
    QStringList playingOn()
    {
        QString sinks, inputs;
        pulse.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")}, &sinks);
        pulse.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")}, &inputs);
        // Joins two tab-separated tables. A sink line such as "0, left, ..." gives index 0 the
        // name left; a stream line has its own index first and its sink's index second, so "7, 0,
        // ..." is playing on left.
        std::map<QString, QString> names;
        for (const QString& line : sinks.split('\n', Qt::SkipEmptyParts)) {
            const QStringList cells = line.split('\t');
            if (cells.size() > 1)
                names[cells[0]] = cells[1];
        }
        QStringList on;
        for (const QString& line : inputs.split('\n', Qt::SkipEmptyParts)) {
            const QStringList cells = line.split('\t');
            if (cells.size() > 1)
                on << names[cells[1]];
        }
        // Sorted because the order of the streams is not fixed. Expected lists must be sorted as
        // well.
        on.sort();
        return on;
    }

    tests::PrivatePulse pulse;
};

TEST_F(CallSpeakerTest, aSpeakerChosenDuringTheCallMovesWhatIsPlaying)
{
    negotiate(true);
    ASSERT_TRUE(tests::waitUntil([&] { return caller->connected() && callee->connected(); }, 10000));
    // The voice and the shared sound, on the server's default speaker.
    const QStringList onLeft{QStringLiteral("left"), QStringLiteral("left")};
    const QStringList onRight{QStringLiteral("right"), QStringLiteral("right")};
    ASSERT_TRUE(tests::waitUntil([&] { return playingOn() == onLeft; }, 10000)) << qPrintable(playingOn().join(' '));

    // Chosen on the engine, not per track: both streams have to move, with no new negotiation.
    callee->engine->selectOutput(QStringLiteral("right"));
    EXPECT_TRUE(tests::waitUntil([&] { return playingOn() == onRight; }, 5000)) << qPrintable(playingOn().join(' '));
    callee->engine->selectOutput(QStringLiteral("left"));
    EXPECT_TRUE(tests::waitUntil([&] { return playingOn() == onLeft; }, 5000)) << qPrintable(playingOn().join(' '));
}

// Ends the test program if what it guards has not finished in time: a
// deadlock would otherwise hold the whole run.
class HangGuard {
public:
    HangGuard(std::chrono::seconds limit, const char* what)
        : _thread([this, limit, what] {
            // The thread sleeps until the destructor reports the end or the limit passes. wait_for
            // returns the value of `_finished`, so waking early for no reason does not end the
            // wait, and an end reported before the wait began is seen at once.
            std::unique_lock lock(_mutex);
            if (!_done.wait_for(lock, limit, [this] { return _finished; })) {
                std::fprintf(stderr, "hung: %s\n", what);
                // Ends the whole process, since a thread stuck in a deadlock cannot be unwound.
                // `what` is read only now, so the text must live as long as the guard.
                std::abort();
            }
        })
    {
    }
    ~HangGuard()
    {
        {
            std::lock_guard lock(_mutex);
            // Set under the mutex, so the change cannot fall between the thread's check and its
            // going to sleep, where the notification would be lost. The join then keeps the
            // members alive until the thread is done with them.
            _finished = true;
        }
        _done.notify_all();
        _thread.join();
    }

private:
    std::mutex _mutex;
    std::condition_variable _done;
    bool _finished = false;
    // Declared last, so the mutex, the condition and the flag exist before the thread starts to
    // use them.
    std::thread _thread;
};

// Speakers chosen over and over while the received streams are still
// connecting to the sound server: every stream still starts, the last choice
// holds, and the call still ends.
TEST_F(CallSpeakerTest, speakersChosenWhileTheSoundStartsLeaveTheCallPlayingAndFreeToEnd)
{
    int choices = 0;
    QTimer chooser;
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        // Odd choices take the right speaker, even ones the left, so every choice is a real
        // change.
        callee->engine->selectOutput(++choices % 2 ? QStringLiteral("right") : QStringLiteral("left"));
    });
    // An interval of 0 fires on each pass of the event loop, which places the choices between the
    // steps of the negotiation and of the streams' start.
    chooser.start(0);
    negotiate(true);
    ASSERT_TRUE(tests::waitUntil([&] { return caller->connected() && callee->connected(); }, 10000));
    ASSERT_TRUE(tests::waitUntil([&] { return playingOn().size() == 2; }, 10000)) << qPrintable(playingOn().join(' '));
    chooser.stop();
    // Shows that the timer really ran during the start; without choices in that time the test
    // would prove nothing.
    EXPECT_GT(choices, 10);
    // Made after the timer has stopped, so nothing can override it and the result does not depend
    // on which speaker the timer chose last.
    callee->engine->selectOutput(QStringLiteral("right"));
    EXPECT_TRUE(tests::waitUntil([&] { return playingOn() == QStringList{QStringLiteral("right"), QStringLiteral("right")}; },
                                 5000))
        << qPrintable(playingOn().join(' '));
    // Declared before the resets, so it is still waiting while both sides are destroyed, and is
    // released only at the end of the test. The callee goes first, as it is the one playing.
    HangGuard guard(std::chrono::seconds(30), "the call did not end");
    callee.reset();
    caller.reset();
}

TEST_F(CallSpeakerTest, aSpeakerChosenBeforeTheCallIsWhereItPlays)
{
    // No stream exists yet, so the engine has to remember the choice for streams that start later.
    // Right is not the server's default, so ending up there can only come from this call.
    callee->engine->selectOutput(QStringLiteral("right"));
    negotiate(true);
    ASSERT_TRUE(tests::waitUntil([&] { return caller->connected() && callee->connected(); }, 10000));
    EXPECT_TRUE(tests::waitUntil([&] { return playingOn() == QStringList{QStringLiteral("right"), QStringLiteral("right")}; },
                                 10000))
        << qPrintable(playingOn().join(' '));
}

TEST(CallMediaCapture, aMissingSoundServerIsAClearCaptureError)
{
    std::unique_ptr<RtcEngine> engine;
    RtcMediaSettings settings;
    // The server path does not exist, so the source fails as it is opened, whether or not the
    // machine has a sound server of its own.
    settings.microphoneSource = "pulsesrc server=/nonexistent/pulse/native";
    try {
        engine = makeGstRtcEngine(settings);
    } catch (const RtcError& error) {
        GTEST_SKIP() << error.what();
    }
    try {
        engine->openMicrophone(RtcAudioCapture{});
        FAIL() << "a microphone opened without a sound server";
    } catch (const RtcError& error) {
        EXPECT_TRUE(QString(error.what()).startsWith("could not capture sound: ")) << error.what();
    }
}



// Another program playing a 300 Hz tone on the default speaker for 30 s.
struct ShareRouteOtherProgram {
    QTemporaryDir dir;
    QProcess player;
    bool start()
    {
        QFile file(dir.filePath(QStringLiteral("tone.raw")));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // 30 s of one channel in 16-bit samples: 48000 · 30 · 2 = 2,880,000 bytes. They are left
        // uninitialised because the loop below writes every one.
        QByteArray samples(48000 * 30 * 2, Qt::Uninitialized);
        auto* out = reinterpret_cast<qint16*>(samples.data());
        for (int i = 0; i < 48000 * 30; ++i)
            out[i] = qint16(0.3 * 32767 * std::sin(2 * M_PI * 300 * i / 48000.0));
        file.write(samples);
        // Closed before the player starts, so that all samples are on disk when it reads them.
        file.close();
        player.start(QStringLiteral("pacat"), {QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                                               QStringLiteral("--rate=48000"), QStringLiteral("--channels=1"),
                                               file.fileName()});
        return player.waitForStarted(5000);
    }
    ~ShareRouteOtherProgram()
    {
        // The player is stopped and waited for before the members are destroyed, among them the
        // directory holding the file it reads.
        player.kill();
        player.waitForFinished(3000);
    }
};


TEST_F(CallSpeakerTest, theSharedSoundCarriesOtherProgramsButNotTheCallsOwnPlayback)
{
    negotiate(true);
    ASSERT_TRUE(tests::waitUntil([&] { return caller->connected() && callee->connected(); }, 10000));
    const QStringList callOnLeft{QStringLiteral("left"), QStringLiteral("left")};
    ASSERT_TRUE(tests::waitUntil([&] { return playingOn() == callOnLeft; }, 10000)) << qPrintable(playingOn().join(' '));
    ShareRouteOtherProgram other;
    ASSERT_TRUE(other.start());
    const QStringList allOnLeft{QStringLiteral("left"), QStringLiteral("left"), QStringLiteral("left")};
    ASSERT_TRUE(tests::waitUntil([&] { return playingOn() == allOnLeft; }, 10000)) << qPrintable(playingOn().join(' '));

    // The speaker's own monitor carries the call's playback: that is the echo.
    // The loudest level heard within `ms`, stopping early past 0.05.
    auto heardOn = [&](const QString& source, int ms) {
        // Listens to a source through an engine capture and keeps the loudest level polled. Opened
        // anew for each call, so nothing heard earlier counts.
        auto capture = callee->engine->openAudioSource(source);
        double loudest = 0;
        // The result is ignored on purpose: a quiet source runs to the time limit, and then the
        // small `loudest` is the answer.
        tests::waitUntil([&] {
            loudest = std::max(loudest, capture->audioLevel());
            return loudest > 0.05;
        }, ms);
        capture->stop();
        return loudest;
    };

    // The callback ties the call's playback to the named speaker. This is needed because the route
    // makes its private output the default, and playback that followed the default would end up in
    // the share.
    auto route = openShareSoundRoute(QString(), [&](const QString& speaker) { callee->engine->selectOutput(speaker); });
    EXPECT_EQ(route->speaker(), "left");
    EXPECT_TRUE(route->source().startsWith("pulsesrc device=velk_share_")) << qPrintable(route->source());
    // Cuts the output's name out of the source: "pulsesrc device=velk_share_x.monitor" gives
    // "velk_share_x.monitor" after the equals sign, and "velk_share_x" without the ending
    // PulseAudio gives a sink's monitor.
    const QString privateOutput = route->source().section('=', 1).chopped(QStringLiteral(".monitor").size());
    // The other program moved to the private output, looped to the speaker;
    // the call's two streams stay on the speaker; new streams go private.
    QStringList expected{QStringLiteral("left"), QStringLiteral("left"), QStringLiteral("left"), privateOutput};
    expected.sort();
    EXPECT_TRUE(tests::waitUntil([&] { return playingOn() == expected; }, 5000)) << qPrintable(playingOn().join(' '));
    QString info;
    pulse.pactl({QStringLiteral("get-default-sink")}, &info);
    EXPECT_EQ(info, privateOutput);

    // The share hears the other program...
    EXPECT_GT(heardOn(route->source(), 6000), 0.05);
    // ...and, once it is quiet, nothing of the call that still plays.
    other.player.kill();
    other.player.waitForFinished(3000);
    // A condition that is never true makes this a plain pause of 300 ms, in which the rest of the
    // tone can drain from the buffers.
    tests::waitUntil([] { return false; }, 300);
    EXPECT_LT(heardOn(route->source(), 1500), 0.005);
    // The counterpart to the silence above: the call is still sounding on the speaker, so the
    // share was quiet because of the routing and not because the call had stopped.
    EXPECT_GT(heardOn(QStringLiteral("pulsesrc device=left.monitor"), 6000), 0.05);

    // Closed: the default and the modules are as before.
    route.reset();
    pulse.pactl({QStringLiteral("get-default-sink")}, &info);
    EXPECT_EQ(info, "left");
    QString modules;
    pulse.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")}, &modules);
    EXPECT_FALSE(modules.contains("velk_share_")) << qPrintable(modules);
    // Only the call's two streams remain: the other program was ended above, and the loop to the
    // speaker went with the route.
    EXPECT_TRUE(tests::waitUntil([&] { return playingOn() == callOnLeft; }, 5000)) << qPrintable(playingOn().join(' '));
}

}  // namespace
}  // namespace kestu::platform
