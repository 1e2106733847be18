/*
 * Takes one capture frame through a format check, noise removal and the voice dynamics, in that
 * order. Mode, dynamics setting and counters go through _settings, which is the stage itself or
 * the stage it was made from; filter state stays with each object. initialize must come before
 * process, since the rate and channel count start at 0 and such frames pass unchanged.
 */
#include "runner/voice/microphone_denoiser.h"

#include <algorithm>
#include <cmath>

#include "runner/voice/deep_filter_worker.h"
#include "runner/voice/rnnoise_glue.h"

namespace kestu {

MicrophoneDenoiser::MicrophoneDenoiser(std::int32_t setting)
    : dynamicsSetting(setting)
    , _settings(*this)
{
}

MicrophoneDenoiser::MicrophoneDenoiser(MicrophoneDenoiser& settings)
    : _settings(settings)
{
    _standIn = settings._standIn;
    _standInContext = settings._standInContext;
}

MicrophoneDenoiser::~MicrophoneDenoiser()
{
    release();
}

void MicrophoneDenoiser::setRnnoiseStandIn(RnnoiseStandIn standIn, void* context)
{
    _standIn = standIn;
    _standInContext = context;
}

void MicrophoneDenoiser::initialize(int sampleRate, int channels)
{
    _channels = channels;
    prepare(sampleRate);
}

void MicrophoneDenoiser::reset(int sampleRate)
{
    prepare(sampleRate);
}

void MicrophoneDenoiser::release()
{
    kestu_rnnoise_destroy(_rnnoise);
    // Null lets prepare make a new state later and makes a second release do nothing.
    _rnnoise = nullptr;
}

void MicrophoneDenoiser::prepare(int sampleRate)
{
    _sampleRate = sampleRate;
    _dynamics.reset();
    if (sampleRate == 16000 || sampleRate == 32000) {
        // At 16 kHz, 160 samples become 480 by 3/1 and go back by 1/3; at 32 kHz, 320 become 480
        // by 3/2.
        _inputResampler.design(sampleRate / 16000, 3);
        _outputResampler.design(3, sampleRate / 16000);
    }
    if (!_rnnoise)
        _rnnoise = kestu_rnnoise_create();
    if (_rnnoise)
        kestu_rnnoise_init(_rnnoise);
    // With no last mode, the next denoised frame counts as a switch and starts from cleared state.
    _lastWorker = nullptr;
    _lastWasRnnoise = false;
}

void MicrophoneDenoiser::process(int bands, int frames, int bufferSize, float* samples)
{
    (void)bands;
    _settings.seenRate.store(_sampleRate, std::memory_order_relaxed);
    _settings.seenChannels.store(_channels, std::memory_order_relaxed);
    _settings.seen.fetch_add(1, std::memory_order_relaxed);
    const bool rateOk = _sampleRate == 16000 || _sampleRate == 32000 || _sampleRate == 48000;
    // A frame that is not 10 ms of mono at a known rate is left as it came.
    if (!rateOk || _channels != 1 || frames != _sampleRate / 100 || bufferSize < frames || !samples) {
        _lastWasRnnoise = false;
        _lastWorker = nullptr;
        _dynamics.reset();
        return;
    }
    removeNoise(frames, samples);
    const std::int32_t setting = _settings.dynamicsSetting.load(std::memory_order_relaxed);
    _dynamics.apply(samples, frames, setting);
    if (setting != 0)
        _settings.dynamicsFrames.fetch_add(1, std::memory_order_relaxed);
}

bool MicrophoneDenoiser::runRnnoise(float* frame)
{
    if (_standIn) {
        _standIn(frame, _standInContext);
        return true;
    }
    return kestu_rnnoise_process(_rnnoise, frame) != 0;
}

void MicrophoneDenoiser::removeNoise(int frames, float* samples)
{
    DeepFilterWorker* current = _settings.worker.load(std::memory_order_acquire);
    bool switched = false;
    if (current) {
        // While the model loads, sound passes without noise removal; RNNoise does not step in.
        if (!current->ready.load(std::memory_order_acquire)) {
            _lastWasRnnoise = false;
            _lastWorker = nullptr;
            return;
        }
        switched = current != _lastWorker;
    } else if (_settings.rnnoiseEnabled.load(std::memory_order_relaxed) && _rnnoise) {
        switched = !_lastWasRnnoise;
    } else {
        _lastWasRnnoise = false;
        _lastWorker = nullptr;
        return;
    }
    if (switched) {
        // This history predates the switch and would otherwise be heard in the first new samples.
        _inputResampler.clear();
        _outputResampler.clear();
        if (current)
            current->reactivate();
        else
            kestu_rnnoise_init(_rnnoise);
    }
    _lastWorker = current;
    _lastWasRnnoise = current == nullptr;

    const bool native = _sampleRate == 48000;
    float* work = native ? samples : _work.data();
    if (!native)
        _inputResampler.run(samples, work, kFrame);
    if (current) {
        if (current->exchange(work))
            _settings.processed.fetch_add(1, std::memory_order_relaxed);
    } else {
        runRnnoise(work);
        _settings.processed.fetch_add(1, std::memory_order_relaxed);
        for (int j = 0; j < kFrame; ++j) {
            // At 16 and 32 kHz a NaN would stay in the output resampler's history and spoil the
            // next frame too.
            if (!std::isfinite(work[j]))
                work[j] = 0.0F;
        }
    }
    if (native)
        return;
    _outputResampler.run(work, samples, frames);
    // The sinc filter has negative taps, so its output can overshoot the range of its input.
    for (int i = 0; i < frames; ++i)
        samples[i] = std::clamp(samples[i], -32768.0F, 32767.0F);
}

}  // namespace kestu
