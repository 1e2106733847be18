// The resamplers and the voice dynamics, to the numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "runner/voice/polyphase_resampler.h"
#include "runner/voice/voice_dynamics.h"
#include "tests/voice/voice_signals.h"

namespace kestu {
namespace {

using test::voiceDb;
using test::voiceNoise;
using test::voiceRms;
using test::voiceTone;

// Holds the polyphase resampler and the voice dynamics to numbers worked out by hand, on tones,
// noise and impulses from the signal helpers. The resampler tests design a rate ratio, run blocks
// through it and look at gain, delay and rejection. The dynamics tests go through runDynamics,
// which feeds a DynamicsState whole 10 ms frames. Both objects carry history from call to call, so
// several tests split a signal over calls or copy a state midway.
struct ResamplerCase {
    int down;
    int up;
    int inputRate;
    double cutoffHz;
};

TEST(PolyphaseResampler, PhasesSumToOneAndCutOffAtTheLowerRate)
{
    const ResamplerCase cases[] = {
        {1, 3, 16000, 7200},  // 16 kHz up to 48 kHz
        {3, 1, 48000, 7200},  // and back
        {2, 3, 32000, 14400},
        {3, 2, 48000, 14400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.down << "/" << c.up);
        PolyphaseResampler r;
        r.design(c.down, c.up);
        // cutoff() is in radians per input sample, so the input rate turns it into hertz. The
        // expected values are 0.45 of the lower rate: for 48 kHz down to 16 kHz, 0.45 * 16000 =
        // 7200.
        EXPECT_NEAR(r.cutoff() / (2 * std::numbers::pi) * c.inputRate, c.cutoffHz, 1e-6);
        // Each phase makes its own share of the output samples. If one summed to something other
        // than 1, a constant input would come out with a ripple.
        for (int p = 0; p < c.up; ++p) {
            double sum = 0;
            for (float t : r.phase(p))
                sum += t;
            EXPECT_NEAR(sum, 1.0, 1e-5) << "phase " << p;
        }
        // The middle tap of phase 0 is the largest: the filter is centred.
        const auto& taps = r.phase(0);
        EXPECT_EQ(std::max_element(taps.begin(), taps.end()) - taps.begin(), 16);
    }
}

TEST(PolyphaseResampler, DelaysBySixteenInputSamplesAcrossCalls)
{
    struct Case {
        int down, up, inputFrame, outputFrame;
    };
    const Case cases[] = {{1, 3, 160, 480}, {3, 1, 480, 160}, {2, 3, 320, 480}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.down << "/" << c.up);
        PolyphaseResampler r;
        r.design(c.down, c.up);
        // An impulse near the end of the first frame shows in the second call's
        // output: the history carries it over.
        const int at = c.inputFrame - 4;
        std::vector<float> in(std::size_t(c.inputFrame), 0.0F);
        in[std::size_t(at)] = 1000.0F;
        std::vector<float> out(std::size_t(c.outputFrame * 2), 0.0F);
        // The last argument counts output samples, not input: 480 outputs at 1/3 consume the 160
        // inputs.
        r.run(in.data(), out.data(), c.outputFrame);
        std::vector<float> silence(std::size_t(c.inputFrame), 0.0F);
        r.run(silence.data(), out.data() + c.outputFrame, c.outputFrame);
        const auto peak = std::max_element(out.begin(), out.end(), [](float a, float b) {
            return std::abs(a) < std::abs(b);
        });
        // Sixteen input samples of delay, then the change of rate: for 1/3 the impulse at 156
        // peaks at (156 + 16) * 3 = 516, which is 36 samples into the second block. The three
        // expected positions are whole numbers, so a tolerance of 0.5 admits no neighbouring
        // sample.
        const double expected = double(at + 16) * c.up / c.down;
        EXPECT_NEAR(double(peak - out.begin()), expected, 0.5);
    }
}

TEST(PolyphaseResampler, PassesATonePreservingItsLevelAndRejectsAboveTheCutOff)
{
    PolyphaseResampler up;
    up.design(1, 3);
    const auto pass = voiceTone(16000, 1000, 10000, 1600);
    const auto stop = voiceTone(16000, 7900, 10000, 1600);
    std::vector<float> out(4800);
    up.run(pass.data(), out.data(), 4800);
    // The first 10 ms are left out on both sides, 480 outputs against 160 inputs, because the
    // filter still fills from silence there. The 90 ms that remain hold 90 whole periods of the
    // tone.
    EXPECT_NEAR(voiceDb(voiceRms(out.data() + 480, 4320) / voiceRms(pass.data() + 160, 1440)), 0.0, 0.1);

    PolyphaseResampler down;
    down.design(3, 1);
    const auto high = voiceTone(48000, 12000, 10000, 4800);  // above 7.2 kHz
    std::vector<float> low(1600);
    down.run(high.data(), low.data(), 1600);
    // Unfiltered, keeping every third sample would fold 12 kHz down to an audible 4 kHz. Below -40
    // dB means less than a hundredth of the amplitude is left.
    EXPECT_LT(voiceDb(voiceRms(low.data() + 100, 1500) / voiceRms(high.data(), 4800)), -40.0);
    (void)stop;
}

// --- dynamics -------------------------------------------------------------

std::vector<float> runDynamics(DynamicsState& state, std::vector<float> signal, int frame, int setting)
{
    // Samples are changed in place in the by-value copy, while the state stays with the caller and
    // remembers earlier frames. A tail shorter than one frame is returned unprocessed.
    for (std::size_t at = 0; at + std::size_t(frame) <= signal.size(); at += std::size_t(frame))
        state.apply(signal.data() + at, frame, setting);
    return signal;
}

TEST(VoiceDynamics, OffLeavesSamplesAloneWithoutClamping)
{
    DynamicsState state;
    // Beyond the 16-bit range on purpose: setting 0 must not even clip.
    std::vector<float> in(480, 40000.0F);
    in[3] = -50000.0F;
    const auto out = runDynamics(state, in, 480, 0);
    EXPECT_EQ(out, in);
}

TEST(VoiceDynamics, LimiterOnlyDelaysByThreeMillisecondsUnderItsCeiling)
{
    for (int frame : {160, 320, 480}) {
        SCOPED_TRACE(frame);
        // Frames last 10 ms, so their length gives the rate. apply() is told no rate, yet the
        // delay has to follow it: 48, 96 and 144 samples.
        const int rate = frame * 100;
        const int delay = 3 * rate / 1000;
        DynamicsState state;
        // A peak of 10000 stays under the ceiling of 18426.8, so the limiter has nothing to turn
        // down and the output is the input, shifted.
        const auto in = voiceTone(rate, 440, 10000, frame * 20);
        const auto out = runDynamics(state, in, frame, 5);
        for (int i = 0; i < delay; ++i)
            ASSERT_EQ(out[std::size_t(i)], 0.0F) << i;
        for (std::size_t i = std::size_t(delay); i < out.size(); ++i)
            ASSERT_NEAR(out[i], in[i - std::size_t(delay)], 1e-3) << i;
    }
}

TEST(VoiceDynamics, NothingPassesTheCeiling)
{
    struct Case {
        int setting;
        float ceiling;
    };
    // The last digit of the setting is the headroom in decibels: 62 leaves 2 dB, and 32768 *
    // 10^(-2/20) is about 26028.5.
    const Case cases[] = {{5, 18426.8F}, {62, 26028.5F}, {28, 13045.2F}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        DynamicsState state;
        auto in = voiceNoise(20000, 48000);
        const auto burst = voiceTone(48000, 300, 60000, 4800);
        // A jump to a peak of 60000 in the middle of the noise tests the attack, where a limiter
        // that reacts late would overshoot.
        std::copy(burst.begin(), burst.end(), in.begin() + 9600);
        const auto out = runDynamics(state, in, 480, c.setting);
        EXPECT_NEAR(state.ceiling, c.ceiling, 0.05);
        float most = 0;
        for (float s : out)
            most = std::max(most, std::abs(s));
        EXPECT_LE(most, c.ceiling + 0.05F);
        EXPECT_GT(most, c.ceiling * 0.9F);  // a limiter, not a mute
    }
}

TEST(VoiceDynamics, CompressorTwoToOneAddsSixDecibelsBelowTheKneeAndNothingTwelveAbove)
{
    struct Case {
        double inputDbfs;
        double expectedGainDb;
    };
    const Case cases[] = {{-30, 6.0}, {-6, 0.0}};
    for (int frame : {160, 480}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << frame << " at " << c.inputDbfs);
            const int rate = frame * 100;
            // The level is meant as RMS, hence the factor sqrt(2) for the sine's peak below. At
            // -30 dBFS the RMS is about 1036 and the peak about 1465.
            const double rms = 32768 * std::pow(10.0, c.inputDbfs / 20);
            DynamicsState state;
            const auto in = voiceTone(rate, 1000, rms * std::sqrt(2.0), rate * 3);
            const auto out = runDynamics(state, in, frame, 20);
            const int tail = rate;  // the last second, after the envelope settled
            const double gain = voiceDb(voiceRms(out.data() + out.size() - tail, tail)
                                        / voiceRms(in.data() + in.size() - tail, tail));
            EXPECT_NEAR(gain, c.expectedGainDb, 1.0);
        }
    }
}

TEST(VoiceDynamics, HeadroomChangesBetweenNonZeroValuesOnlyMoveTheCeiling)
{
    DynamicsState state;
    runDynamics(state, voiceNoise(15000, 4800), 480, 32);
    // The copy takes the delayed samples and the gains along. Setting the headroom and the ceiling
    // by hand must then equal what a change from 32 to 35 does, so that change may reset nothing
    // else.
    DynamicsState moved = state;
    moved.headroom = 5;
    moved.ceiling = float(std::pow(10.0F, -5.0F / 20.0F) * 32768.0F);
    const auto next = voiceNoise(15000, 480, 11);
    const auto a = runDynamics(state, next, 480, 35);
    const auto b = runDynamics(moved, next, 480, 35);
    EXPECT_EQ(a, b);
}

TEST(VoiceDynamics, LimiterOffContinuesWithoutTheDelay)
{
    DynamicsState state;
    runDynamics(state, voiceNoise(15000, 4800), 480, 32);
    // With the limiter gone only the compressor and the clip remain: the
    // same as a state that never had the limiter.
    DynamicsState plain = state;
    // With the headroom already at 0 this copy sees no change when setting 30 arrives, whereas
    // `state` has to drop its delay line on the way.
    plain.headroom = 0;
    const auto next = voiceTone(48000, 1000, 8000, 960);
    const auto a = runDynamics(state, next, 480, 30);
    const auto b = runDynamics(plain, next, 480, 30);
    EXPECT_EQ(a, b);
    EXPECT_EQ(state.headroom, 0);
    EXPECT_FLOAT_EQ(state.limiterGain, 1.0F);
    // Undelayed: the output follows the input's sign from the first sample.
    EXPECT_GT(a[12] * next[12], 0.0F);
}

TEST(VoiceDynamics, NanAndInfinityBecomeZero)
{
    // Compressor alone, limiter alone, then both. The second frame would show a NaN that had got
    // into the envelope, the gain or the delay line and stayed there.
    for (int setting : {20, 5, 62}) {
        SCOPED_TRACE(setting);
        DynamicsState state;
        std::vector<float> in(960, 0.0F);
        in[10] = std::numeric_limits<float>::quiet_NaN();
        in[20] = std::numeric_limits<float>::infinity();
        in[30] = -std::numeric_limits<float>::infinity();
        const auto out = runDynamics(state, in, 480, setting);
        for (float s : out)
            ASSERT_TRUE(std::isfinite(s));
        for (float s : out)
            ASSERT_EQ(s, 0.0F);
    }
}

}  // namespace
}  // namespace kestu
