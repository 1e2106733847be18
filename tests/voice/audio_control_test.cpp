// The "kestu/audio" channel's native side: its arguments, its answers, and
// what it makes and keeps.
#include <gtest/gtest.h>

#include <vector>

#include "app/calls/desktop_noise.h"
#include "runner/voice/audio_control.h"
#include "runner/voice/capture_stage.h"
#include "runner/voice/deep_filter_worker.h"
#include "runner/voice/microphone_denoiser.h"
#include "tests/voice/fake_deep_filter.h"

namespace kestu {
namespace {

// Drives AudioControl through hooks in place of a real audio engine. The hooks read the flags at
// the moment of the call, so a test can change a flag between two calls. Members are destroyed in
// reverse order: control goes first, then the workers, then the fake whose functions they were
// given.
class AudioControlTest : public testing::Test {
protected:
    bool engineThere = true;
    bool controllerThere = true;
    bool threadStarts = true;
    int installs = 0;
    int workersMade = 0;
    MicrophoneDenoiser* installed = nullptr;
    test::FakeDeepFilter fake;
    std::vector<std::unique_ptr<DeepFilterWorker>> workers;
    std::unique_ptr<AudioControl> control;

    void SetUp() override
    {
        AudioEngineAccess engine;
        engine.available = [this] { return engineThere; };
        engine.setCapturePostProcessor = [this](MicrophoneDenoiser& d) {
            // Answering false stands for an engine without a controller: the stage is offered but
            // not taken, and the install count stays as it was.
            if (!controllerThere)
                return false;
            ++installs;
            installed = &d;
            return true;
        };
        engine.startWorker = [this]() -> DeepFilterWorker* {
            if (!threadStarts)
                return nullptr;
            ++workersMade;
            workers.push_back(std::make_unique<DeepFilterWorker>(fake.api()));
            // AudioControl gets a plain pointer while the vector keeps the worker alive until the
            // fixture goes away. Growing the vector moves the owners, not the workers, so earlier
            // pointers stay valid.
            return workers.back().get();
        };
        control = std::make_unique<AudioControl>(std::move(engine));
    }
    // The stage is handed out as a raw pointer that the test has to free. Deleting null does
    // nothing, which covers tests where no stage was made.
    void TearDown() override { delete control->denoiser(); }

    QVariant call(const char* method, const QVariant& argument = {})
    {
        return control->HandleAudioCall(QString::fromLatin1(method), argument);
    }
    // The error message of a "bad-args" answer, or "" when it succeeded.
    QString badArgs(const char* method, const QVariant& argument)
    {
        try {
            call(method, argument);
        } catch (const AudioChannelError& error) {
            EXPECT_EQ(error.code(), QStringLiteral("bad-args"));
            return QString::fromUtf8(error.what());
        }
        return {};
    }
};

TEST_F(AudioControlTest, VoiceDynamicsTakesOnlyTheValuesTheStageKnows)
{
    for (int v : {0, 20, 28, 32, 60, 68, 5}) {
        EXPECT_EQ(badArgs("setVoiceDynamics", v), QString()) << v;
        EXPECT_FALSE(call("setVoiceDynamics", v).isValid());
    }
    // Even switching suppression off needs the stage, so after this call denoiser() can be read at
    // the end of the test.
    ASSERT_TRUE(call("setNoiseSuppression", false).toBool());
    call("setVoiceDynamics", 32);
    // The last entries include the accepted number 20 as a 64-bit integer, a double and a string:
    // the type has to be a plain int, and nothing is converted.
    const QVariant wrong[] = {10, 21, 29, 69, 70, -1, 19, QVariant(qint64(20)), QVariant(20.0), QVariant(),
                              QVariant(QStringLiteral("20"))};
    for (const QVariant& v : wrong) {
        EXPECT_EQ(badArgs("setVoiceDynamics", v), QStringLiteral("Invalid voice dynamics settings")) << v.toString().toStdString();
    }
    EXPECT_EQ(control->denoiser()->dynamicsSetting.load(), 32);  // wrong values change nothing
}

TEST_F(AudioControlTest, StrengthIsAnIntegerFromZeroToFive)
{
    EXPECT_EQ(badArgs("setDeepFilterStrength", 5), QString());
    const QVariant wrong[] = {6, -1, QVariant(2.0), QVariant(QStringLiteral("3")), QVariant(qint64(3)), QVariant(),
                              QVariant(true)};
    for (const QVariant& v : wrong)
        EXPECT_EQ(badArgs("setDeepFilterStrength", v), QStringLiteral("Expected strength from 0 to 5"));
}

TEST_F(AudioControlTest, NoiseSuppressionTakesABooleanOrExactlyDeepFilter)
{
    const QVariant wrong[] = {QVariant(QStringLiteral("deepfilter")), QVariant(QStringLiteral("rnnoise")), QVariant(1),
                              QVariant()};
    for (const QVariant& v : wrong)
        EXPECT_EQ(badArgs("setNoiseSuppression", v), QStringLiteral("Expected bool or deepFilter"));
    // Arguments are checked before anything is created, so a bad call leaves no stage behind.
    EXPECT_EQ(control->denoiser(), nullptr);  // nothing made
    EXPECT_THROW(call("SetNoiseSuppression", true), AudioChannelNotImplemented);
    EXPECT_THROW(call("reset"), AudioChannelNotImplemented);
}

TEST_F(AudioControlTest, StatisticsBeforeAnythingAreZero)
{
    // The argument is ignored. Comparing whole maps also fails on a missing or additional key, so
    // a new statistic has to be added here.
    const QVariantMap stats = call("noiseSuppressionStats", 42).toMap();
    const QVariantMap expected{{"rate", 0},   {"channels", 0},           {"seen", 0},          {"processed", 0},
                               {"missed", 0}, {"deepFilterReady", false}, {"dynamicsFrames", 0}};
    EXPECT_EQ(stats, expected);
}

TEST_F(AudioControlTest, TheModesShareOneStageAndOneWorker)
{
    // Both values are set before suppression is first switched on, and the checks below show that
    // they reach the stage and the worker.
    call("setVoiceDynamics", 20);
    call("setDeepFilterStrength", 3);
    EXPECT_TRUE(call("setNoiseSuppression", QStringLiteral("deepFilter")).toBool());
    ASSERT_EQ(workersMade, 1);
    EXPECT_EQ(workers[0]->strength.load(), 3);
    MicrophoneDenoiser* d = control->denoiser();
    ASSERT_EQ(installed, d);
    EXPECT_EQ(d->dynamicsSetting.load(), 20);
    EXPECT_EQ(d->worker.load(), workers[0].get());
    EXPECT_FALSE(d->rnnoiseEnabled.load());

    // The fake hook starts no thread, so the test loads the model itself; until then the worker
    // has nothing to process with.
    ASSERT_TRUE(workers[0]->loadModel());
    d->initialize(48000, 1);
    std::vector<float> frame(480, 100.0F);
    for (int i = 0; i < 7; ++i)
        d->process(1, 480, 480, frame.data());

    // Switching off detaches the worker from the stage but does not discard it: the later return
    // to deepFilter still finds a single worker and a single install.
    EXPECT_TRUE(call("setNoiseSuppression", false).toBool());
    EXPECT_EQ(d->worker.load(), nullptr);
    d->process(1, 480, 480, frame.data());
    EXPECT_TRUE(call("setNoiseSuppression", true).toBool());
    EXPECT_TRUE(d->rnnoiseEnabled.load());
    EXPECT_TRUE(call("setNoiseSuppression", QStringLiteral("deepFilter")).toBool());
    d->process(1, 480, 480, frame.data());
    EXPECT_EQ(workersMade, 1);
    EXPECT_EQ(installs, 1);
    call("setDeepFilterStrength", 1);
    EXPECT_EQ(workers[0]->strength.load(), 1);

    const QVariantMap stats = call("noiseSuppressionStats").toMap();
    EXPECT_EQ(stats.value("rate"), 48000);
    EXPECT_EQ(stats.value("channels"), 1);
    // Seven frames in the first run, one with suppression off and one after the return make 9.
    // dynamicsFrames is 9 as well, so voice dynamics also ran on the frame without suppression.
    EXPECT_EQ(stats.value("seen"), 9);
    EXPECT_EQ(stats.value("missed"), 2);  // frames 5 and 6 of the first epoch came out raw
    EXPECT_EQ(stats.value("deepFilterReady"), true);
    EXPECT_EQ(stats.value("dynamicsFrames"), 9);
    EXPECT_EQ(stats.size(), 7);
}

TEST_F(AudioControlTest, WithoutEngineOrControllerOrWorkerThreadTheAnswerIsFalse)
{
    engineThere = false;
    EXPECT_FALSE(call("setNoiseSuppression", true).toBool());
    EXPECT_EQ(control->denoiser(), nullptr);

    engineThere = true;
    controllerThere = false;
    EXPECT_FALSE(call("setNoiseSuppression", true).toBool());
    ASSERT_NE(control->denoiser(), nullptr);  // made, not installed
    EXPECT_FALSE(control->denoiser()->rnnoiseEnabled.load());

    controllerThere = true;
    // The stage left over from the refused attempt is offered again, so a controller that appears
    // later is picked up by the next call.
    EXPECT_TRUE(call("setNoiseSuppression", true).toBool());
    threadStarts = false;
    EXPECT_FALSE(call("setNoiseSuppression", QStringLiteral("deepFilter")).toBool());
    // The worker is obtained before the mode is changed, so a thread that will not start leaves
    // RNNoise running instead of no suppression at all.
    EXPECT_TRUE(control->denoiser()->rnnoiseEnabled.load());  // the previous mode stays
    EXPECT_EQ(control->worker(), nullptr);
}

TEST_F(AudioControlTest, ModelThatNeverLoadsIsNotAnError)
{
    fake.canCreate = false;
    // True means that the mode was set, not that the model is ready; that is told apart by
    // deepFilterReady in the statistics.
    EXPECT_TRUE(call("setNoiseSuppression", QStringLiteral("deepFilter")).toBool());
    EXPECT_FALSE(workers[0]->loadModel());
    MicrophoneDenoiser* d = control->denoiser();
    d->initialize(48000, 1);
    std::vector<float> frame(480, 321.0F);
    d->process(1, 480, 480, frame.data());
    // Without a model the frame passes through with its samples unchanged, so the microphone is
    // still heard, and processed stays at 0.
    EXPECT_EQ(frame, std::vector<float>(480, 321.0F));
    const QVariantMap stats = call("noiseSuppressionStats").toMap();
    EXPECT_EQ(stats.value("deepFilterReady"), false);
    EXPECT_EQ(stats.value("processed"), 0);
}

}  // namespace
}  // namespace kestu
