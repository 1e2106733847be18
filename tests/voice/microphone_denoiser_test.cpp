// The microphone stage: formats it takes and leaves, resampling around the
// noise removal, switches between the modes, and RNNoise itself on a tone.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "runner/voice/capture_stage.h"
#include "runner/voice/deep_filter_worker.h"
#include "runner/voice/microphone_denoiser.h"
#include "tests/voice/fake_deep_filter.h"
#include "tests/voice/voice_signals.h"

namespace kestu {
namespace {

// Counts the RNNoise calls and can scale or poison the work frame.
struct RnnoiseProbe {
    // Grows by one for each frame that reaches the noise removal, so zero proves that a frame was
    // passed by.
    int calls = 0;
    float scale = 1.0F;
    bool poison = false;
    // Kept only to compare addresses with the caller's buffer; it is not read through later.
    const float* lastFrame = nullptr;

    // Static, with the probe passed as the context, so that it fits a plain function pointer. The
    // probe must stay alive as long as the denoiser may call it.
    static void run(float* frame, void* context)
    {
        auto* self = static_cast<RnnoiseProbe*>(context);
        ++self->calls;
        self->lastFrame = frame;
        for (int i = 0; i < MicrophoneDenoiser::kFrame; ++i)
            frame[i] *= self->scale;
        // The bad values are written after the scaling, so they reach the denoiser whatever the
        // scale is.
        if (self->poison) {
            frame[7] = std::numeric_limits<float>::quiet_NaN();
            frame[8] = std::numeric_limits<float>::infinity();
        }
    }
};

TEST(MicrophoneDenoiser, RnnoiseAtFortyEightKilohertzRunsOncePerFrameInPlace)
{
    MicrophoneDenoiser d;
    RnnoiseProbe probe;
    d.setRnnoiseStandIn(&RnnoiseProbe::run, &probe);
    d.initialize(48000, 1);
    d.rnnoiseEnabled = true;
    std::vector<float> frame(480, 1000.0F);
    for (int i = 0; i < 5; ++i)
        d.process(1, 480, 480, frame.data());
    EXPECT_EQ(probe.calls, 5);
    // The same address means that no work buffer lies between at 48 kHz; the lower rates need one
    // for the resampled frame.
    EXPECT_EQ(probe.lastFrame, frame.data());
    EXPECT_EQ(d.seen.load(), 5);
    EXPECT_EQ(d.processed.load(), 5);
    // A denoiser made without an argument leaves the dynamics off, so this counter stays at zero
    // while the others advance.
    EXPECT_EQ(d.dynamicsFrames.load(), 0);
}

TEST(MicrophoneDenoiser, LowerRatesGoThroughFortyEightKilohertzAndBackClamped)
{
    struct Case {
        int rate;
        int frame;
    };
    for (const Case c : {Case{16000, 160}, Case{32000, 320}}) {
        SCOPED_TRACE(c.rate);
        MicrophoneDenoiser d;
        RnnoiseProbe probe;
        d.setRnnoiseStandIn(&RnnoiseProbe::run, &probe);
        d.initialize(c.rate, 1);
        d.rnnoiseEnabled = true;
        // The ratio to 48 kHz in lowest terms: 16000 Hz goes up by 3 and down by 1, 32000 Hz up by
        // 3 and down by 2.
        EXPECT_EQ(d.inputResampler().up(), 3);
        EXPECT_EQ(d.inputResampler().down(), c.rate / 16000);
        // A tone through a unity "RNNoise" comes back delayed by 16 samples of
        // each resampler's input: 16 at this rate and 16 at 48 kHz.
        const auto tone = test::voiceTone(c.rate, 500, 8000, c.frame * 30);
        // The second 16 samples are counted at 48 kHz and converted to this rate: 16 + 5.33 =
        // 21.33 samples at 16 kHz, 16 + 10.67 = 26.67 at 32 kHz. The delay is not whole, so the
        // expected tone is computed from the sine and not read from a shifted copy.
        const double delay = 16.0 + 16.0 * c.rate / 48000.0;
        std::vector<float> out = tone;
        for (int f = 0; f < 30; ++f)
            d.process(1, c.frame, c.frame, out.data() + f * c.frame);
        EXPECT_EQ(probe.calls, 30);
        // The first ten frames are left out, since they hold the start of the tone and the
        // filters' filling up.
        for (std::size_t i = std::size_t(c.frame * 10); i < out.size(); ++i) {
            const double expected = 8000 * std::sin(2 * std::numbers::pi * 500 * (double(i) - delay) / c.rate);
            ASSERT_NEAR(out[i], expected, 8000 * 0.01) << i;
        }
        // A loud "RNNoise" is clamped to the 16-bit range.
        probe.scale = 100.0F;
        // Scaled by 100 this level asks for 2,000,000, far beyond the range even while the
        // resamplers still hold the end of the tone.
        std::vector<float> loud(std::size_t(c.frame), 20000.0F);
        d.process(1, c.frame, c.frame, loud.data());
        for (float s : loud) {
            ASSERT_LE(s, 32767.0F);
            ASSERT_GE(s, -32768.0F);
        }
    }
}

TEST(MicrophoneDenoiser, UnsupportedFormatsPassUnchanged)
{
    struct Case {
        int rate, channels, frames, buffer;
        bool samples;
    };
    // Each row breaks one condition and keeps the others. 441 frames are a correct 10 ms at 44100
    // Hz, so only the rate can refuse the first row, and the stereo buffer of 960 does hold 480
    // frames of two channels.
    const Case cases[] = {
        {44100, 1, 441, 441, true},   // another rate
        {48000, 2, 480, 960, true},   // stereo
        {48000, 1, 441, 480, true},   // not 10 ms
        {48000, 1, 480, 479, true},   // buffer too small
        {48000, 1, 480, 480, false},  // no samples
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << "/" << c.channels << "/" << c.frames << "/" << c.buffer);
        // The dynamics are switched on here, so an unsupported frame has to get past both the
        // noise removal and the dynamics untouched.
        MicrophoneDenoiser d(62);
        RnnoiseProbe probe;
        d.setRnnoiseStandIn(&RnnoiseProbe::run, &probe);
        d.initialize(c.rate, c.channels);
        d.rnnoiseEnabled = true;
        // Twice the stated buffer size, so that a write beyond the buffer also shows up in the
        // comparison.
        std::vector<float> in = test::voiceNoise(20000, c.buffer * 2);
        std::vector<float> out = in;
        d.process(1, c.frames, c.buffer, c.samples ? out.data() : nullptr);
        EXPECT_EQ(out, in);
        EXPECT_EQ(probe.calls, 0);
        // A refused frame still counts as seen and leaves its rate and channels behind; only the
        // processed count stays back.
        EXPECT_EQ(d.seen.load(), 1);
        EXPECT_EQ(d.processed.load(), 0);
        EXPECT_EQ(d.dynamicsFrames.load(), 0);
        EXPECT_EQ(d.seenRate.load(), c.rate);
        EXPECT_EQ(d.seenChannels.load(), c.channels);
    }
}

TEST(MicrophoneDenoiser, NonFiniteRnnoiseOutputBecomesZeroAndDynamicsCount)
{
    MicrophoneDenoiser d(20);
    RnnoiseProbe probe;
    probe.poison = true;
    d.setRnnoiseStandIn(&RnnoiseProbe::run, &probe);
    d.initialize(48000, 1);
    d.rnnoiseEnabled = true;
    std::vector<float> frame(480, 100.0F);
    d.process(1, 480, 480, frame.data());
    EXPECT_EQ(frame[7], 0.0F);
    EXPECT_EQ(frame[8], 0.0F);
    // The bad samples do not make the frame skip the dynamics: it is counted like any other.
    EXPECT_EQ(d.dynamicsFrames.load(), 1);
}

TEST(MicrophoneDenoiser, DeepFilterStillLoadingPassesFramesAndCountsNothing)
{
    test::FakeDeepFilter fake;
    DeepFilterWorker worker(fake.api());  // its model never loads here
    MicrophoneDenoiser d;
    d.initialize(48000, 1);
    // Set without a call to loadModel, so the worker is present but not ready. The frame must come
    // back exactly as it was, not silent.
    d.worker = &worker;
    const auto in = test::voiceNoise(5000, 480);
    auto out = in;
    d.process(1, 480, 480, out.data());
    EXPECT_EQ(out, in);
    EXPECT_EQ(d.processed.load(), 0);
}

TEST(MicrophoneDenoiser, SwitchingToTheDeepFilterStartsItsEpochWithSilence)
{
    // The fake, the worker and the denoiser are declared in this order because they are destroyed
    // in reverse: each one outlives the one that points to it.
    test::FakeDeepFilter fake;
    DeepFilterWorker worker(fake.api());
    ASSERT_TRUE(worker.loadModel());
    MicrophoneDenoiser d;
    RnnoiseProbe probe;
    d.setRnnoiseStandIn(&RnnoiseProbe::run, &probe);
    d.initialize(16000, 1);
    d.rnnoiseEnabled = true;
    std::vector<float> frame(160, 3000.0F);
    // Four loud frames fill the resampler histories, so that anything left over at the switch
    // would show as a sample other than zero.
    for (int i = 0; i < 4; ++i)
        d.process(1, 160, 160, frame.data());
    d.worker = &worker;
    // Both resampler histories are cleared at the switch and the worker's
    // first five frames are silent: the output is exact zero.
    for (int i = 0; i < 5; ++i) {
        std::vector<float> f(160, 3000.0F);
        d.process(1, 160, 160, f.data());
        EXPECT_EQ(f, std::vector<float>(160, 0.0F)) << i;
    }
    // rnnoiseEnabled is still true, yet the count has not moved: a set worker takes precedence.
    // The silent frames do not count as processed either.
    EXPECT_EQ(probe.calls, 4);
    EXPECT_EQ(d.processed.load(), 4);
    // Back to RNNoise, and to the deep filter again: a new epoch, silent again.
    d.worker = nullptr;
    // A single frame without the worker is enough for its next use to begin a new epoch.
    d.process(1, 160, 160, frame.data());
    EXPECT_EQ(probe.calls, 5);
    d.worker = &worker;
    std::vector<float> f(160, 3000.0F);
    d.process(1, 160, 160, f.data());
    EXPECT_EQ(f, std::vector<float>(160, 0.0F));
}

// A stand-in stage for the capture cutting: halves every frame it gets.
struct HalvingStage final : CustomProcessing {
    // Tells how often a capture set the stage up, which the test compares with the number of
    // attached handlers.
    int initialized = 0;
    int frames = 0;
    void initialize(int, int) override { ++initialized; }
    void process(int, int count, int, float* samples) override
    {
        // Halving makes a skipped frame and one processed twice both visible, as full or quarter
        // level.
        ++frames;
        for (int i = 0; i < count; ++i)
            samples[i] *= 0.5F;
    }
    void reset(int) override {}
    void release() override {}
};

TEST(SharedCaptureStage, EveryCaptureRunsTheStageOneFrameBehindWhateverItsBlockSize)
{
    HalvingStage stage;
    SharedCaptureStage shared(stage);
    // Blocks shorter than, equal to and longer than a frame of 480, and sizes that do not divide
    // it, so frames have to be put together across calls.
    for (int block : {100, 480, 1024, 7}) {
        SCOPED_TRACE(block);
        // A new handler for each size must start with an empty frame of its own; samples left from
        // the previous capture would break the silence expected at the start.
        auto handler = shared.attach();
        std::vector<qint16> in(4800);
        // Steps of 100 from -10000 to 9900, so half of each value is whole and rounding cannot
        // blur the comparison. The pattern repeats every 200 samples, which does not divide 480,
        // so a delay of one frame cannot pass for no delay.
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = qint16((i % 200) * 100 - 10000);
        std::vector<qint16> out = in;
        // The last block is cut to what remains: with 1024 it holds 704 samples, with 7 it holds
        // 5.
        for (std::size_t at = 0; at < out.size(); at += std::size_t(block))
            handler(out.data() + at, int(std::min<std::size_t>(std::size_t(block), out.size() - at)));
        for (std::size_t i = 0; i < 480; ++i)
            ASSERT_EQ(out[i], 0) << i;
        for (std::size_t i = 480; i < out.size(); ++i)
            ASSERT_EQ(out[i], qint16(std::lround(in[i - 480] * 0.5F))) << i;
    }
    EXPECT_EQ(stage.initialized, 4);  // once for each capture
}

// RNNoise itself: a 440 Hz tone in white noise. The noise is what remains once
// the best-fitting 440 Hz sinusoid is taken out.
double voiceResidualEnergy(const float* x, int count, int rate, double hz)
{
    // The sums of the least-squares equations for a sine and a cosine. Fitting both leaves
    // amplitude and phase free, so a tone that the denoiser delays or scales is still taken out
    // whole and not counted as noise.
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    for (int i = 0; i < count; ++i) {
        const double s = std::sin(2 * std::numbers::pi * hz * i / rate);
        const double c = std::cos(2 * std::numbers::pi * hz * i / rate);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        xs += x[i] * s;
        xc += x[i] * c;
    }
    // Dividing by this needs samples over which the sine and the cosine are not proportional; a
    // single sample would make it zero.
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det;
    const double b = (xc * ss - xs * sc) / det;
    double energy = 0;
    for (int i = 0; i < count; ++i) {
        const double fit = a * std::sin(2 * std::numbers::pi * hz * i / rate)
                           + b * std::cos(2 * std::numbers::pi * hz * i / rate);
        energy += (x[i] - fit) * (x[i] - fit);
    }
    return energy;
}

TEST(MicrophoneDenoiser, RnnoiseLowersTheNoiseAroundAToneByTenDecibels)
{
    MicrophoneDenoiser d;
    d.initialize(48000, 1);
    ASSERT_TRUE(d.hasRnnoise());
    d.rnnoiseEnabled = true;
    const int seconds = 4;
    auto signal = test::voiceTone(48000, 440, 6000, 48000 * seconds);
    const auto noise = test::voiceNoise(1500, 48000 * seconds);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] += noise[i];
    auto out = signal;
    for (std::size_t at = 0; at < out.size(); at += 480)
        d.process(1, 480, 480, out.data() + at);
    // Frames of 480 at 48 kHz make 100 a second, so four seconds give 400, each of them processed.
    EXPECT_EQ(d.processed.load(), 100 * seconds);
    // The last two seconds, once the model has settled.
    const int from = 48000 * 2;
    const int count = 48000 * 2;
    const double before = voiceResidualEnergy(signal.data() + from, count, 48000, 440);
    const double after = voiceResidualEnergy(out.data() + from, count, 48000, 440);
    // These are energies, not amplitudes, hence the factor 10: the limit of -10 dB leaves at most
    // a tenth of the noise energy.
    EXPECT_LE(10 * std::log10(after / before), -10.0) << "before " << before << " after " << after;
}

}  // namespace
}  // namespace kestu

namespace kestu {
namespace {

// Noise alone, with no voice or tone to keep: clearly lower, if less so than
// around a tone.
TEST(MicrophoneDenoiser, RnnoiseLowersPlainNoise)
{
    // Two levels, each with a new denoiser, so the second starts without what the model adapted to
    // in the first.
    for (double level : {1500.0, 4000.0}) {
        SCOPED_TRACE(level);
        MicrophoneDenoiser d;
        d.initialize(48000, 1);
        d.rnnoiseEnabled = true;
        const auto noise = test::voiceNoise(level, 48000 * 3);
        auto out = noise;
        for (std::size_t at = 0; at < out.size(); at += 480)
            d.process(1, 480, 480, out.data() + at);
        // Two of the three seconds go to settling; the last one is measured at the same place in
        // input and output.
        const int from = 48000 * 2;
        EXPECT_LE(test::voiceDb(test::voiceRms(out.data() + from, 48000) / test::voiceRms(noise.data() + from, 48000)),
                  -3.0);
    }
}

}  // namespace
}  // namespace kestu
