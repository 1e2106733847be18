// The deep filter's model state: its features against a numpy reference, and
// its two enhancement stages driven by networks with fixed outputs that
// python3-onnx writes for the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include "deep_filter/df_model.h"
#include "deep_filter/df_signal.h"
#include "deep_filter/onnx_graph.h"

namespace kestu {
namespace {

constexpr int kDfTestHop = 480;
constexpr int kDfTestLatency = 1440;  // 960 − 480 of the transform, two hops of look-ahead

std::string dfModelTestBytes(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads raw values of type `T`, which the caller must name to match the file: float for .f32,
// std::int32_t for .i32. Bytes past the last whole value are dropped.
template <typename T>
std::vector<T> dfModelTestArray(const QString& path)
{
    const std::string bytes = dfModelTestBytes(path);
    std::vector<T> out(bytes.size() / sizeof(T));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

// Runs the writer script; false (and the test skips) without python3-onnx.
bool dfModelTestWrite(const QStringList& args, QString* error)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral(KESTU_TEST_DF_MODEL_SCRIPT)} + args);
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        *error = QString::fromUtf8(python.readAllStandardError());
        return false;
    }
    return true;
}

// A model state whose networks give `gain` in every band, `coef` at the
// filtered frame's tap and an SNR estimate of `lsnr` dB.
std::unique_ptr<df::DfState> dfModelTestState(const QTemporaryDir& dir, float gain, float lsnr, float coef,
                                              QString* error, int tap = 2)
{
    // The script takes these by position: mode, folder, gain, SNR estimate, coefficient, tap. Null
    // comes back when the script fails, with its stderr in `error`, or when the archive is
    // refused. Callers test `error` first, so a message skips the test and a null state without
    // one fails it.
    if (!dfModelTestWrite({QStringLiteral("model"), dir.path(), QString::number(gain), QString::number(lsnr),
                           QString::number(coef), QString::number(tap)},
                          error))
        return nullptr;
    const std::string archive = dfModelTestBytes(dir.filePath(QStringLiteral("model.tar.gz")));
    return df::createArchiveState(archive.data(), archive.size());
}

// Feeds the input hop by hop into `state`, which keeps its history between calls: a second run on
// the same state carries on where the first stopped. Samples after the last whole hop are not
// processed and stay 0 in the output.
std::vector<float> dfModelTestRun(df::DfState& state, const std::vector<float>& input)
{
    std::vector<float> out(input.size());
    for (std::size_t at = 0; at + kDfTestHop <= input.size(); at += kDfTestHop)
        EXPECT_TRUE(state.process(input.data() + at, out.data() + at));
    return out;
}

std::vector<float> dfModelTestTone(double hz, double amplitude, int samples)
{
    std::vector<float> out(std::size_t(samples), 0.0F);
    for (int i = 0; i < samples; ++i)
        out[std::size_t(i)] = float(amplitude * std::sin(2 * std::numbers::pi * hz * i / 48000.0));
    return out;
}

TEST(DeepFilterSignal, BandsAndFeaturesMatchTheNumpyReference)
{
    QTemporaryDir dir;
    QString error;
    if (!dfModelTestWrite({QStringLiteral("features"), dir.path()}, &error))
        GTEST_SKIP() << "python3-onnx could not write the reference: " << error.toStdString();
    const auto signal = dfModelTestArray<float>(dir.filePath(QStringLiteral("signal.f32")));
    const auto widths = dfModelTestArray<std::int32_t>(dir.filePath(QStringLiteral("widths.i32")));
    const auto erb = dfModelTestArray<float>(dir.filePath(QStringLiteral("erb.f32")));
    const auto complex = dfModelTestArray<float>(dir.filePath(QStringLiteral("complex.f32")));
    const int hops = int(signal.size()) / kDfTestHop;
    ASSERT_EQ(erb.size(), std::size_t(hops * 32));
    ASSERT_EQ(complex.size(), std::size_t(hops * 192));

    // The band widths are compared first, because the features below are computed with ours; a
    // difference here would explain later ones.
    const std::vector<int> ours = df::dfErbWidths(48000, 960, 32, 2);
    EXPECT_EQ(ours, std::vector<int>(widths.begin(), widths.end()));

    df::DfParams params;
    df::DfStft stft(params.fftSize, params.hopSize);
    df::DfFeatures features(params, ours);
    std::vector<df::Complex> spectrum(std::size_t(params.freqCount()));
    double worstErb = 0, worstComplex = 0;
    for (int h = 0; h < hops; ++h) {
        // The transform overlaps neighbouring hops, so one object has to analyse them in order.
        // The features are read for this hop before the next one replaces them.
        stft.analyse(signal.data() + h * kDfTestHop, spectrum.data());
        features.compute(spectrum.data());
        for (int b = 0; b < 32; ++b)
            worstErb =
                std::max(worstErb, double(std::abs(features.erb()[std::size_t(b)] - erb[std::size_t(h * 32 + b)])));
        for (int i = 0; i < 192; ++i) {
            // The error is divided by 1 + |want|, so it counts as absolute near zero and as
            // relative for large values: with want = 9, a difference of 0.001 counts as 0.0001.
            const float want = complex[std::size_t(h * 192 + i)];
            worstComplex =
                std::max(worstComplex, std::abs(features.complex()[std::size_t(i)] - want) / (1.0 + std::abs(want)));
        }
    }
    EXPECT_LT(worstErb, 1e-4);
    EXPECT_LT(worstComplex, 1e-4);
}

TEST(DeepFilterSignal, TheTransformAloneGivesTheInputBackOneHopLate)
{
    df::DfStft stft(960, 480);
    std::vector<float> in(480 * 20), out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = float(std::sin(0.37 * double(i)) * 0.5 + std::cos(0.011 * double(i * i % 977)) * 0.2);
    std::vector<df::Complex> spectrum(481);
    for (std::size_t at = 0; at < in.size(); at += 480) {
        stft.analyse(in.data() + at, spectrum.data());
        stft.synthesise(spectrum.data(), out.data() + at);
    }
    // Output 480 equals input 0, output 481 input 1. The last input hop is still inside the
    // transform when the loop ends and is not compared.
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i], i < 480 ? 0.0F : in[i - 480], 1e-5) << i;
}

TEST(DeepFilterModel, UnitGainsAndAnIdentityFilterGiveTheInputDelayedByTheLatency)
{
    QTemporaryDir dir;
    QString error;
    auto state = dfModelTestState(dir, 1.0F, 0.0F, 1.0F, &error);
    if (!error.isEmpty())
        GTEST_SKIP() << "python3-onnx could not write the model: " << error.toStdString();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->sampleRate(), 48000);
    EXPECT_EQ(state->hopSize(), 480);
    std::vector<float> input = dfModelTestTone(1234.5, 0.3, 480 * 40);
    std::mt19937 noise(43);
    std::normal_distribution<float> gauss(0.0F, 0.1F);
    for (float& v : input)
        v += gauss(noise);
    // Neither setting may change a signal whose gains are 1: the limit mixes 1 × (1 − keep) + keep
    // = 1, and the post-filter's factor at g = 1 is (1 + beta) / (1 + beta) = 1. Strength 0 stands
    // for a 40 dB limit without post-filter, 5 for 100 dB with beta 0.05.
    for (int strength : {0, 5}) {
        SCOPED_TRACE(strength);
        // A clone per strength, so the second run starts without the history of the first.
        std::unique_ptr<df::DfState> working = state->clone();
        working->setAttenuationLimit(40.0F + 12.0F * float(strength));
        working->setPostFilterBeta(0.01F * float(strength));
        const std::vector<float> out = dfModelTestRun(*working, input);
        double worst = 0;
        for (std::size_t i = 0; i < out.size(); ++i)
            worst = std::max(worst, double(std::abs(out[i] - (i < kDfTestLatency ? 0.0F : input[i - kDfTestLatency]))));
        EXPECT_LT(worst, 1e-4);
    }
}

TEST(DeepFilterModel, EachFilterTapReadsItsOwnFrame)
{
    // Five taps around the filtered frame n − 2: frames n − 4 … n. The filtered
    // bins come from the tap's frame, the bins above them from frame n − 2.
    const int hops = 24;
    std::vector<float> input(std::size_t(480 * hops));
    std::mt19937 noise(4343);
    std::normal_distribution<float> gauss(0.0F, 0.2F);
    for (float& v : input)
        v = gauss(noise);
    df::DfStft analysis(960, 480);
    std::vector<std::vector<df::Complex>> spectra(std::size_t(hops), std::vector<df::Complex>(481));
    for (int h = 0; h < hops; ++h)
        analysis.analyse(input.data() + h * 480, spectra[std::size_t(h)].data());
    // Tap 2, the filtered frame itself, is the default of dfModelTestState and is covered by the
    // identity test above.
    for (int tap : {0, 1, 3, 4}) {
        SCOPED_TRACE(tap);
        QTemporaryDir dir;
        QString error;
        auto state = dfModelTestState(dir, 1.0F, 0.0F, 1.0F, &error, tap);
        if (!error.isEmpty())
            GTEST_SKIP() << "python3-onnx could not write the model: " << error.toStdString();
        ASSERT_TRUE(state);
        // Without a limit and a post-filter, the output depends on the unit gains and the filter
        // alone.
        state->setAttenuationLimit(100.0F);
        state->setPostFilterBeta(0.0F);
        const std::vector<float> out = dfModelTestRun(*state, input);

        df::DfStft synthesis(960, 480);
        std::vector<float> expected(input.size());
        std::vector<df::Complex> frame(481);
        for (int h = 0; h < hops; ++h) {
            // Hop 10 with tap 1 takes bins 0 to 95 from frame 10 − 4 + 1 = 7 and bins 96 to 480
            // from frame 8. Indices below 0 are frames from before the input and stand for
            // silence.
            const int source = h - 4 + tap;
            for (int f = 0; f < 481; ++f) {
                const int from = f < 96 ? source : h - 2;
                frame[std::size_t(f)] = from < 0 ? df::Complex() : spectra[std::size_t(from)][std::size_t(f)];
            }
            // The synthesis adds the transform's own hop of delay, so `expected` lines up with
            // `out` without a shift. It also overlaps hops, hence a new object for each tap.
            synthesis.synthesise(frame.data(), expected.data() + h * 480);
        }
        double worst = 0;
        for (std::size_t i = 0; i < out.size(); ++i)
            worst = std::max(worst, double(std::abs(out[i] - expected[i])));
        EXPECT_LT(worst, 1e-5);
    }
}

TEST(DeepFilterModel, NonFiniteSamplesAreTakenAsSilenceAndLeaveNoTrace)
{
    QTemporaryDir dir;
    QString error;
    auto pristine = dfModelTestState(dir, 1.0F, 0.0F, 1.0F, &error);
    if (!error.isEmpty())
        GTEST_SKIP() << "python3-onnx could not write the model: " << error.toStdString();
    ASSERT_TRUE(pristine);
    std::vector<float> input = dfModelTestTone(440.0, 0.3, 480 * 12);
    std::vector<float> zeroed = input;
    // The three positions fall into hops 0, 1 and 4 of 12. With the latency of 1440, sample 2000
    // comes out at 3440, well inside the 5760 compared samples, so a lasting trace would be seen.
    for (std::size_t i : {std::size_t(5), std::size_t(700), std::size_t(2000)}) {
        input[i] = i == 700 ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
        zeroed[i] = 0.0F;
    }
    auto broken = pristine->clone();
    auto clean = pristine->clone();
    const std::vector<float> out = dfModelTestRun(*broken, input);
    // The comparison run has just these samples at 0, so the rest of their hops has to be used as
    // it is. Exact equality also rules out NaN in the output, which compares unequal to itself.
    EXPECT_EQ(out, dfModelTestRun(*clean, zeroed));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); }));
}

// The post-filter's factor for a bin the stages scaled by g.
float dfModelTestPostFilter(float g, float beta)
{
    // `g` must be above 0, as its sine is the divisor. For g = 0.5 and beta = 0.05 the ratio
    // squared is 2 and the factor 1.05 / 1.1 ≈ 0.955; for g = 0.25 they are about 6.83 and 0.783,
    // so weaker bins are pushed down further.
    const float ratio = 1.0F / std::sin(std::numbers::pi_v<float> * g / 2.0F);
    return (1.0F + beta) / (1.0F + beta * ratio * ratio);
}

TEST(DeepFilterModel, TheStagesFollowTheSnrEstimateTheGainsTheFilterAndTheStrength)
{
    struct Case {
        const char* name;
        float gain, lsnr, coef;
        int strength;
        float low, high;  // what becomes of a tone in the filtered bins and of one above them
    };
    // The share of the input that a limit lets through: 40 dB is 10^(−2) = 0.01, 64 dB is
    // 10^(−3.2) ≈ 0.00063. It is mixed in as gain × (1 − keep) + keep, so under 40 dB a gain of
    // 0.5 becomes 0.505 and a gain of 0 becomes 0.01.
    const float keep40 = 0.01F, keep64 = std::pow(10.0F, -64.0F / 20.0F);
    // Where both stages run, the low tone is expected at the coefficient 0.25, not at gain times
    // coefficient = 0.125: in the filtered bins the filter's result replaces the gained one. Above
    // 20 dB the filter stage drops out and both tones get the gain.
    const Case cases[] = {
        {"both stages, 40 dB limit", 0.5F, 0.0F, 0.25F, 0, 0.25F * (1 - keep40) + keep40, 0.5F * (1 - keep40) + keep40},
        {"both stages, no limit, post-filter", 0.5F, 0.0F, 0.25F, 5, 0.25F * dfModelTestPostFilter(0.25F, 0.05F),
         0.5F * dfModelTestPostFilter(0.5F, 0.05F)},
        {"gains only above 20 dB", 0.5F, 25.0F, 0.25F, 5, 0.5F * dfModelTestPostFilter(0.5F, 0.05F),
         0.5F * dfModelTestPostFilter(0.5F, 0.05F)},
        {"nothing above 30 dB", 0.5F, 35.0F, 0.25F, 5, 1.0F, 1.0F},
        {"noise only below -10 dB, no limit", 1.0F, -20.0F, 1.0F, 5, 0.0F, 0.0F},
        {"noise only below -10 dB, 40 dB limit", 1.0F, -20.0F, 1.0F, 0, keep40, keep40},
        {"zero gains silence", 0.0F, 25.0F, 1.0F, 5, 0.0F, 0.0F},
        {"zero gains under a 64 dB limit", 0.0F, 25.0F, 1.0F, 2, keep64, keep64},
    };
    // Tones on bin centres: 1 kHz (bin 20, filtered) and 10 kHz (bin 200, gains only).
    const int samples = 480 * 40;
    const std::vector<float> low = dfModelTestTone(1000.0, 0.3, samples);
    const std::vector<float> high = dfModelTestTone(10000.0, 0.2, samples);
    std::vector<float> input(low.size());
    for (int i = 0; i < samples; ++i)
        input[std::size_t(i)] = low[std::size_t(i)] + high[std::size_t(i)];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        QString error;
        auto state = dfModelTestState(dir, c.gain, c.lsnr, c.coef, &error);
        if (!error.isEmpty())
            GTEST_SKIP() << "python3-onnx could not write the model: " << error.toStdString();
        ASSERT_TRUE(state);
        state->setAttenuationLimit(40.0F + 12.0F * float(c.strength));
        state->setPostFilterBeta(0.01F * float(c.strength));
        const std::vector<float> out = dfModelTestRun(*state, input);
        double worst = 0;
        // Skips the latency and one more transform length, 2400 samples in all, because the abrupt
        // start of the tones spreads into other bins, where other factors may apply.
        for (int i = kDfTestLatency + 960; i < samples; ++i) {
            const std::size_t from = std::size_t(i - kDfTestLatency);
            const float want = c.low * low[from] + c.high * high[from];
            worst = std::max(worst, double(std::abs(out[std::size_t(i)] - want)));
        }
        EXPECT_LT(worst, 1e-3);
    }
}

TEST(DeepFilterModel, ACopyOfThePristineStateStartsOverWithTheCreationSettings)
{
    QTemporaryDir dir;
    QString error;
    auto pristine = dfModelTestState(dir, 0.5F, 0.0F, 0.5F, &error);
    if (!error.isEmpty())
        GTEST_SKIP() << "python3-onnx could not write the model: " << error.toStdString();
    ASSERT_TRUE(pristine);
    EXPECT_EQ(pristine->attenuationLimit(), 40.0F);
    EXPECT_EQ(pristine->postFilterBeta(), 0.0F);
    const std::vector<float> input = dfModelTestTone(700.0, 0.4, 480 * 12);
    std::unique_ptr<df::DfState> working = pristine->clone();
    const std::vector<float> first = dfModelTestRun(*working, input);
    working->setAttenuationLimit(100.0F);
    working->setPostFilterBeta(0.05F);
    // The result differs through the new settings and also through the history left by the first
    // run; the clone below has to be free of both.
    EXPECT_NE(dfModelTestRun(*working, input), first);
    working = pristine->clone();
    EXPECT_EQ(working->attenuationLimit(), 40.0F);
    EXPECT_EQ(working->postFilterBeta(), 0.0F);
    EXPECT_EQ(dfModelTestRun(*working, input), first);
}

TEST(DeepFilterModel, UnusableSettingsOrNetworksGiveNoState)
{
    QTemporaryDir dir;
    QString error;
    if (!dfModelTestWrite(
            {QStringLiteral("model"), dir.path(), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1")},
            &error))
        GTEST_SKIP() << "python3-onnx could not write the model: " << error.toStdString();
    df::ModelFiles files;
    files.config = dfModelTestBytes(dir.filePath(QStringLiteral("config.ini")));
    files.encoder = dfModelTestBytes(dir.filePath(QStringLiteral("enc.onnx")));
    files.erbDecoder = dfModelTestBytes(dir.filePath(QStringLiteral("erb_dec.onnx")));
    files.dfDecoder = dfModelTestBytes(dir.filePath(QStringLiteral("df_dec.onnx")));
    // The unchanged files have to work first; otherwise the null results below would prove
    // nothing.
    EXPECT_NE(df::createModelState(files), nullptr);

    // Changes the first match in a copy of the configuration and leaves `files` alone. `from` has
    // to match the script's text to the character, since std::string::replace throws at npos.
    auto replaced = [&](const std::string& from, const std::string& to) {
        df::ModelFiles changed = files;
        const auto at = changed.config.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        changed.config.replace(at, from.size(), to);
        return changed;
    };
    struct Case {
        const char* name;
        df::ModelFiles files;
    };
    // Each case spoils one thing in the good set. 482 filtered bins are one more than the 960 / 2
    // + 1 = 481 of the transform, whereas 64 is possible in itself but does not fit networks
    // written for 96.
    const std::vector<Case> cases = {
        {"hop of 0", replaced("hop_size = 480", "hop_size = 0")},
        {"hop not a number", replaced("hop_size = 480", "hop_size = 480ms")},
        {"no band count", replaced("nb_erb = 32", "")},
        {"more bands than bins", replaced("nb_erb = 32", "nb_erb = 400")},
        {"more filtered bins than bins", replaced("nb_df = 96", "nb_df = 482")},
        {"filter looks further ahead than the networks", replaced("conv_lookahead = 2", "conv_lookahead = 1")},
        {"filter looks ahead past its span", replaced("df_order = 5", "df_order = 2")},
        {"networks give other sizes", replaced("nb_df = 96", "nb_df = 64")},
        {"gain decoder for the encoder",
         [&] {
             auto f = files;
             f.erbDecoder = f.encoder;
             return f;
         }()},
        {"broken network",
         [&] {
             auto f = files;
             f.dfDecoder.resize(f.dfDecoder.size() / 2);
             return f;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<df::DfState> state;
        // Both ways to refuse count: a null result, or an exception derived from std::exception,
        // which leaves `state` null because the assignment does not happen.
        try {
            state = df::createModelState(c.files);
        } catch (const std::exception&) {
        }
        EXPECT_EQ(state, nullptr);
    }
    EXPECT_EQ(df::createArchiveState("not an archive", 14), nullptr);
}

TEST(DeepFilterEngine, HostileOperatorsAreRefusedNotRunOutOfBounds)
{
    QTemporaryDir dir;
    QString error;
    if (!dfModelTestWrite({QStringLiteral("hostile"), dir.path()}, &error))
        GTEST_SKIP() << "python3-onnx could not write the models: " << error.toStdString();
    for (const char* name : {"repeated_axis", "nan_size", "huge_size", "immense_dilation", "overflowing_shape"}) {
        SCOPED_TRACE(name);
        const std::string bytes = dfModelTestBytes(dir.filePath(QString::fromLatin1(name) + QStringLiteral(".onnx")));
        ASSERT_FALSE(bytes.empty());
        // Parsing has to succeed, as an exception here would fail the test; the refusal is
        // expected at run time, with and without carried state. `x` is well formed, 1 × 2 × 3 = 6
        // values, so it is not the cause.
        df::OnnxGraph graph = df::OnnxGraph::parse(bytes.data(), bytes.size());
        const df::Tensor x{{1, 2, 3}, {1, 2, 3, 4, 5, 6}};
        EXPECT_THROW(graph.run({{"x", x}}, false), df::OnnxError);
        EXPECT_THROW(graph.run({{"x", x}}, true), df::OnnxError);
    }
}

TEST(DeepFilterEngine, OutputsNoOperatorWritesAreRefusedWithTheModel)
{
    QTemporaryDir dir;
    QString error;
    // Both runs write into the same folder: the first the single networks, the second a usable
    // model to put them into.
    if (!dfModelTestWrite({QStringLiteral("hostile"), dir.path()}, &error)
        || !dfModelTestWrite({QStringLiteral("model"), dir.path(), QStringLiteral("1"), QStringLiteral("25"),
                              QStringLiteral("1")},
                             &error))
        GTEST_SKIP() << "python3-onnx could not write the models: " << error.toStdString();
    const std::string archive = dfModelTestBytes(dir.filePath(QStringLiteral("model.tar.gz")));
    const std::optional<df::ModelFiles> usable = df::readModelArchive(archive.data(), archive.size());
    ASSERT_TRUE(usable);
    for (const char* name : {"unwritten_output", "unwritten_gru_output"}) {
        SCOPED_TRACE(name);
        const std::string bytes = dfModelTestBytes(dir.filePath(QString::fromLatin1(name) + QStringLiteral(".onnx")));
        // The parser may refuse an empty file too, so without this check a missing model could
        // pass for the expected refusal.
        ASSERT_FALSE(bytes.empty());
        EXPECT_THROW(df::OnnxGraph::parse(bytes.data(), bytes.size()), df::OnnxError);
        // In place of any of the three networks, the whole model is refused.
        for (std::string df::ModelFiles::*network :
             {&df::ModelFiles::encoder, &df::ModelFiles::erbDecoder, &df::ModelFiles::dfDecoder}) {
            // A new copy each time, so one network is replaced while the other two stay good. The
            // pointer to member picks which one.
            df::ModelFiles files = *usable;
            files.*network = bytes;
            EXPECT_THROW(df::createModelState(files), df::OnnxError);
        }
    }
}

}  // namespace
}  // namespace kestu
