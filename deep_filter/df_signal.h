// The deep filter's signal processing around its networks: the short-time
// Fourier transform, the band layout, the two kinds of input features with
// their running normalisation, and the enhancement steps that the networks'
// outputs drive. Everything is sized at construction; the per-hop calls
// allocate nothing.
#pragma once

#include <complex>
#include <memory>
#include <optional>
#include <vector>

#include "deep_filter/model_archive.h"

namespace kestu::df {

using Complex = std::complex<float>;

// The model's settings, from config.ini.
struct DfParams {
    int sampleRate = 48000;
    int fftSize = 960;
    int hopSize = 480;
    int nbErb = 32;         // ERB bands of the gain stage
    int nbDf = 96;          // lowest frequency bins of the deep-filtering stage
    int minNbErbFreqs = 2;  // the narrowest band, in bins
    int dfOrder = 5;        // frames each deep-filter coefficient set spans
    int dfLookahead = 0;    // of those, frames after the one being filtered
    int convLookahead = 0;  // frames the networks look ahead (their output delay)
    float normTau = 1.0F;   // seconds, of the feature normalisation

    int freqCount() const { return fftSize / 2 + 1; }
    // Samples between an input sample and its place in the output.
    int latency() const { return fftSize - hopSize + convLookahead * hopSize; }
};

// The settings from a parsed config.ini, or none when they are missing,
// malformed or do not fit together.
std::optional<DfParams> dfParamsFromConfig(const ModelConfig& config);

// Widths in bins of the bands, equally spaced on the ERB scale, each at least
// `minFreqs` wide; together they cover the fftSize / 2 + 1 bins. Empty when
// the settings cannot give such bands.
std::vector<int> dfErbWidths(int sampleRate, int fftSize, int bands, int minFreqs);

// The smoothing factor of the running normalisation, kept to the fewest
// decimals that leave it below 1.
float dfNormAlpha(int sampleRate, int hopSize, float tau);

// Analysis and synthesis with a power-complementary (Vorbis) window and
// overlap-add; analysis then synthesis of an unchanged spectrum gives the
// input back, fftSize − hopSize samples late.
class DfStft {
public:
    DfStft(int fftSize, int hopSize);

    // One hop of input into freqCount() bins.
    void analyse(const float* hop, Complex* spectrum);
    // One spectrum into one hop of output.
    void synthesise(const Complex* spectrum, float* hop);
    void reset();

    const std::vector<float>& window() const { return _window; }

private:
    struct Plans;
    std::shared_ptr<const Plans> _plans;
    int _fftSize;
    int _hopSize;
    float _norm;
    std::vector<float> _window;
    std::vector<float> _analysisMemory;
    std::vector<float> _synthesisMemory;
    std::vector<float> _time;
    std::vector<Complex> _bins;
};

// The networks' input features of one spectrum: the band energies in dB,
// less their running mean, over 40; and the lowest nbDf bins divided by the
// square root of their running magnitude.
class DfFeatures {
public:
    DfFeatures(const DfParams& params, std::vector<int> erbWidths);

    void compute(const Complex* spectrum);
    void reset();

    // nbErb values.
    const std::vector<float>& erb() const { return _erb; }
    // The real parts of the nbDf bins, then their imaginary parts.
    const std::vector<float>& complex() const { return _complex; }

private:
    std::vector<int> _widths;
    int _nbDf;
    float _alpha;
    std::vector<float> _erbMean;
    std::vector<float> _unitNorm;
    std::vector<float> _erb;
    std::vector<float> _complex;
};

// Multiplies every bin of each band by the band's gain.
void dfApplyBandGains(const float* gains, const std::vector<int>& widths, Complex* spectrum);

// The deep-filtering stage: bin f of `out` (f < nbDf) becomes the sum over
// the `order` frames (oldest first) of frame[o][f] times the coefficient
// (re, im) at coefs[(f · order + o) · 2].
void dfDeepFilter(const Complex* const* frames, const float* coefs, int nbDf, int order, Complex* out);

// Deepens the attenuation where the enhancement already attenuates: each bin
// is scaled by (1 + β) / (1 + β (g / (g sin(π g / 2)))²), g = |enhanced| / |noisy|.
void dfPostFilter(const Complex* noisy, Complex* enhanced, int count, float beta);

}  // namespace kestu::df
