/*
 * Turns hops of samples into spectra and network features, and edited spectra back into samples.
 * dfParamsFromConfig vets the settings that later code uses as sizes and divisors, and dfErbWidths
 * lays out the bands that DfFeatures and dfApplyBandGains walk in step with the bins. A hop's path
 * runs from analyse to compute, through the functions that alter spectra, to synthesise. DfStft
 * and DfFeatures carry history between calls, so one object serves one stream, its hops in order,
 * until reset. FFT plans are shared between copies of a DfStft and are made and destroyed under
 * one lock.
 */
#include "deep_filter/df_signal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <numbers>

#include <fftw3.h>

namespace kestu::df {

namespace {

// FFTW's planner is not thread-safe; executing a plan is.
std::mutex& dfSignalPlannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

float dfSignalFreqToErb(float hz) { return 9.265F * std::log1p(hz / (24.7F * 9.265F)); }

float dfSignalErbToFreq(float erb) { return 24.7F * 9.265F * (std::exp(erb / 9.265F) - 1.0F); }

// The whole text must be one finite number: "0.5" passes, while "480 Hz", "+480" and "inf" give
// none. A missing key and an unreadable one look the same to the caller.
std::optional<float> dfSignalNumber(const ModelConfig& config, const char* section, const char* key)
{
    const auto s = config.find(section);
    if (s == config.end())
        return std::nullopt;
    const auto it = s->second.find(key);
    if (it == s->second.end())
        return std::nullopt;
    const std::string& text = it->second;
    float value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<DfParams> dfParamsFromConfig(const ModelConfig& config)
{
    DfParams p;
    bool ok = true;
    auto integer = [&](const char* section, const char* key, int& into, bool required) {
        const std::optional<float> v = dfSignalNumber(config, section, key);
        if (!v) {
            // Present but unreadable is as bad as missing where it is required.
            const auto s = config.find(section);
            const bool present = s != config.end() && s->second.count(key);
            if (required || present)
                ok = false;
            return;
        }
        // Up to 1e6 a float holds integers exactly, so the cast loses nothing; 480.5 is refused.
        if (*v != std::floor(*v) || std::abs(*v) > 1e6F)
            ok = false;
        else
            into = int(*v);
    };
    integer("df", "sr", p.sampleRate, true);
    integer("df", "fft_size", p.fftSize, true);
    integer("df", "hop_size", p.hopSize, true);
    integer("df", "nb_erb", p.nbErb, true);
    integer("df", "nb_df", p.nbDf, true);
    integer("df", "min_nb_erb_freqs", p.minNbErbFreqs, false);
    integer("df", "df_order", p.dfOrder, false);
    integer("df", "df_lookahead", p.dfLookahead, false);
    integer("deepfilternet", "conv_lookahead", p.convLookahead, false);
    if (const std::optional<float> tau = dfSignalNumber(config, "df", "norm_tau"))
        p.normTau = *tau;
    if (!ok)
        return std::nullopt;
    // Later code leans on these bounds: an fftSize of at least two hops makes the overlap memory
    // at least one hop long, and nbErb and nbDf within freqCount() keep the feature loops inside
    // the spectrum.
    const bool fits = p.sampleRate > 0 && p.hopSize > 0 && p.fftSize >= 2 * p.hopSize && p.fftSize % 2 == 0 &&
                      p.fftSize <= (1 << 16) && p.nbErb >= 1 && p.nbErb <= p.freqCount() && p.nbDf >= 1 &&
                      p.nbDf <= p.freqCount() && p.minNbErbFreqs >= 1 && p.dfOrder >= 1 && p.dfOrder <= 64 &&
                      p.dfLookahead >= 0 && p.dfLookahead < p.dfOrder && p.convLookahead >= p.dfLookahead &&
                      p.convLookahead <= 64 && p.normTau > 0;
    if (!fits)
        return std::nullopt;
    return p;
}

std::vector<int> dfErbWidths(int sampleRate, int fftSize, int bands, int minFreqs)
{
    const int freqs = fftSize / 2 + 1;
    if (sampleRate <= 0 || fftSize < 2 || bands < 1 || minFreqs < 1 || bands * minFreqs > freqs)
        return {};
    const float freqWidth = float(sampleRate) / float(fftSize);
    const float erbLow = dfSignalFreqToErb(0.0F);
    const float erbHigh = dfSignalFreqToErb(float(sampleRate / 2));
    const float step = (erbHigh - erbLow) / float(bands);
    std::vector<int> widths(std::size_t(bands), 0);
    int previous = 0;
    int over = 0;  // bins a widened band took from the next ones
    // With 48000 Hz, fftSize 960, 32 bands and minFreqs 2, bins are 50 Hz wide and the first edges
    // round to 1 and 2. Band 1 would get 1 bin, so it takes 2 and `over` is 1; band 2 would get 2
    // − 1 − 1 = 0, so it takes 2 and `over` is 2. A later, wider band pays this back.
    for (int i = 1; i <= bands; ++i) {
        const int edge = int(std::lround(dfSignalErbToFreq(erbLow + float(i) * step) / freqWidth));
        int width = edge - previous - over;
        if (width < minFreqs) {
            over = minFreqs - width;
            width = minFreqs;
        } else {
            over = 0;
        }
        widths[std::size_t(i - 1)] = width;
        previous = edge;
    }
    // The last band also takes the Nyquist bin; what the widening pushed past
    // the end comes off it.
    int total = 0;
    for (int w : widths)
        total += w;
    widths.back() += freqs - total;
    if (widths.back() < 1)
        return {};
    return widths;
}

// One hop of 480 at 48000 Hz with tau 1 gives exp(−0.01) = 0.99005, kept as 0.99. With tau 30 the
// factor 0.99967 would round to 1.000, which would freeze the running means, so a fourth decimal
// is taken: 0.9997.
float dfNormAlpha(int sampleRate, int hopSize, float tau)
{
    const double alpha = std::exp(-double(hopSize) / double(sampleRate) / double(tau));
    double rounded = 1.0;
    for (int precision = 3; rounded >= 1.0 && precision < 12; ++precision) {
        const double scale = std::pow(10.0, precision);
        rounded = std::round(alpha * scale) / scale;
    }
    return float(rounded < 1.0 ? rounded : alpha);
}

// Held through a shared_ptr, so the plans go when the last DfStft using them does. Destroying a
// plan needs the planner lock just as making one does.
struct DfStft::Plans {
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
    ~Plans()
    {
        const std::lock_guard lock(dfSignalPlannerMutex());
        if (forward)
            fftwf_destroy_plan(forward);
        if (inverse)
            fftwf_destroy_plan(inverse);
    }
};

// FFTW leaves a forward and inverse pair scaled by fftSize. `_norm` undoes that in analyse alone:
// for 960 and 480 it is 960 / 960² = 1 / 960, so synthesise must not scale again.
DfStft::DfStft(int fftSize, int hopSize)
    : _fftSize(fftSize)
    , _hopSize(hopSize)
    , _norm(2.0F * float(hopSize) / (float(fftSize) * float(fftSize)))
    , _window(std::size_t(fftSize))
    , _analysisMemory(std::size_t(fftSize - hopSize), 0.0F)
    , _synthesisMemory(std::size_t(fftSize - hopSize), 0.0F)
    , _time(std::size_t(fftSize), 0.0F)
    , _bins(std::size_t(fftSize / 2 + 1))
{
    // The window is applied in both directions. With a hop of half the frame, the squares of two
    // overlapping window values add up to 1, which makes the overlap-add exact.
    for (int i = 0; i < fftSize; ++i) {
        const double s = std::sin(std::numbers::pi * (i + 0.5) / fftSize);
        _window[std::size_t(i)] = float(std::sin(std::numbers::pi / 2 * s * s));
    }
    auto plans = std::make_shared<Plans>();
    {
        // The arrays only shape the plans; every execution passes its own.
        const std::lock_guard lock(dfSignalPlannerMutex());
        auto* bins = reinterpret_cast<fftwf_complex*>(_bins.data());
        // FFTW_ESTIMATE plans without touching the arrays. FFTW_UNALIGNED is needed because the
        // plans later run on callers' spectra and on the buffers of other copies, whose alignment
        // may differ.
        plans->forward = fftwf_plan_dft_r2c_1d(fftSize, _time.data(), bins, FFTW_ESTIMATE | FFTW_UNALIGNED);
        plans->inverse =
            fftwf_plan_dft_c2r_1d(fftSize, bins, _time.data(), FFTW_ESTIMATE | FFTW_UNALIGNED | FFTW_DESTROY_INPUT);
    }
    if (!plans->forward || !plans->inverse)
        throw std::runtime_error("no FFT plan");
    _plans = std::move(plans);
}

void DfStft::analyse(const float* hop, Complex* spectrum)
{
    const int keep = _fftSize - _hopSize;
    for (int i = 0; i < keep; ++i)
        _time[std::size_t(i)] = _analysisMemory[std::size_t(i)] * _window[std::size_t(i)];
    for (int i = 0; i < _hopSize; ++i)
        _time[std::size_t(keep + i)] = hop[i] * _window[std::size_t(keep + i)];
    // The memory moves on by one hop.
    if (keep > _hopSize)
        std::copy(_analysisMemory.begin() + _hopSize, _analysisMemory.end(), _analysisMemory.begin());
    std::copy_n(hop + std::max(0, _hopSize - keep), std::min(keep, _hopSize),
                _analysisMemory.end() - std::min(keep, _hopSize));
    fftwf_execute_dft_r2c(_plans->forward, _time.data(), reinterpret_cast<fftwf_complex*>(spectrum));
    for (int k = 0; k <= _fftSize / 2; ++k)
        spectrum[k] *= _norm;
}

void DfStft::synthesise(const Complex* spectrum, float* hop)
{
    // The inverse plan may overwrite its input, so it works on a copy and the caller's spectrum
    // stays intact.
    std::copy_n(spectrum, _bins.size(), _bins.begin());
    fftwf_execute_dft_c2r(_plans->inverse, reinterpret_cast<fftwf_complex*>(_bins.data()), _time.data());
    for (int i = 0; i < _fftSize; ++i)
        _time[std::size_t(i)] *= _window[std::size_t(i)];
    const int keep = _fftSize - _hopSize;
    for (int i = 0; i < _hopSize; ++i)
        hop[i] = _time[std::size_t(i)] + (i < keep ? _synthesisMemory[std::size_t(i)] : 0.0F);
    // What overlaps the next hops: the rest of the memory plus this frame's tail.
    for (int i = 0; i < keep; ++i) {
        // Shifting in place works because i rises: slot i + _hopSize is read before it is
        // overwritten.
        const float carried = i + _hopSize < keep ? _synthesisMemory[std::size_t(i + _hopSize)] : 0.0F;
        _synthesisMemory[std::size_t(i)] = carried + _time[std::size_t(_hopSize + i)];
    }
}

void DfStft::reset()
{
    std::fill(_analysisMemory.begin(), _analysisMemory.end(), 0.0F);
    std::fill(_synthesisMemory.begin(), _synthesisMemory.end(), 0.0F);
}

// The buffer sizes read `_widths`, so it must stay declared ahead of them in the class.
DfFeatures::DfFeatures(const DfParams& params, std::vector<int> erbWidths)
    : _widths(std::move(erbWidths))
    , _nbDf(params.nbDf)
    , _alpha(dfNormAlpha(params.sampleRate, params.hopSize, params.normTau))
    , _erbMean(_widths.size())
    , _unitNorm(std::size_t(params.nbDf))
    , _erb(_widths.size())
    , _complex(std::size_t(2 * params.nbDf))
{
    reset();
}

void DfFeatures::reset()
{
    // Start values: a quiet room's band levels (−60 dB falling to −90 dB) and
    // magnitudes (0.001 falling to 0.0001).
    const std::size_t bands = _erbMean.size();
    for (std::size_t b = 0; b < bands; ++b)
        _erbMean[b] = bands > 1 ? -60.0F - 30.0F * float(b) / float(bands - 1) : -60.0F;
    for (int f = 0; f < _nbDf; ++f)
        _unitNorm[std::size_t(f)] = _nbDf > 1 ? 0.001F - 0.0009F * float(f) / float(_nbDf - 1) : 0.001F;
}

void DfFeatures::compute(const Complex* spectrum)
{
    int bin = 0;
    for (std::size_t b = 0; b < _widths.size(); ++b) {
        float energy = 0;
        for (int i = 0; i < _widths[b]; ++i, ++bin)
            energy += std::norm(spectrum[bin]);
        energy /= float(_widths[b]);
        // The added 1e-10 holds a silent band at −100 dB instead of minus infinity.
        const float db = 10.0F * std::log10(energy + 1e-10F);
        // The mean moves before it is subtracted. With alpha 0.99, a mean of −60 and a level of
        // −40 dB, it becomes −59.8 and the feature is 19.8 / 40 = 0.495.
        _erbMean[b] = db * (1.0F - _alpha) + _erbMean[b] * _alpha;
        _erb[b] = (db - _erbMean[b]) / 40.0F;
    }
    for (int f = 0; f < _nbDf; ++f) {
        float& norm = _unitNorm[std::size_t(f)];
        norm = std::abs(spectrum[f]) * (1.0F - _alpha) + norm * _alpha;
        const Complex v = spectrum[f] / std::sqrt(norm);
        _complex[std::size_t(f)] = v.real();
        _complex[std::size_t(_nbDf + f)] = v.imag();
    }
}

void dfApplyBandGains(const float* gains, const std::vector<int>& widths, Complex* spectrum)
{
    int bin = 0;
    for (std::size_t b = 0; b < widths.size(); ++b)
        for (int i = 0; i < widths[b]; ++i, ++bin)
            spectrum[bin] *= gains[b];
}

// Bin f is written only after bin f of each frame has been read, so `out` may be one of the
// frames.
void dfDeepFilter(const Complex* const* frames, const float* coefs, int nbDf, int order, Complex* out)
{
    for (int f = 0; f < nbDf; ++f) {
        Complex sum(0.0F, 0.0F);
        for (int o = 0; o < order; ++o) {
            const float* c = coefs + std::ptrdiff_t(f * order + o) * 2;
            sum += frames[o][f] * Complex(c[0], c[1]);
        }
        out[f] = sum;
    }
}

// A bin with g = 1 keeps its level, since both factors are 1 + β. At g = 0.5 the squared ratio is
// 2, so β = 0.05 scales by 1.05 / 1.10, about 0.955. The eps terms keep a silent bin from dividing
// by zero.
void dfPostFilter(const Complex* noisy, Complex* enhanced, int count, float beta)
{
    constexpr float eps = 1e-12F;
    for (int i = 0; i < count; ++i) {
        const float g = std::clamp(std::abs(enhanced[i]) / (std::abs(noisy[i]) + eps), eps, 1.0F);
        const float gSin = std::max(g * std::sin(std::numbers::pi_v<float> * g / 2.0F), eps);
        const float ratio = g / gSin;
        enhanced[i] *= (1.0F + beta) / (1.0F + beta * ratio * ratio);
    }
}

}  // namespace kestu::df
