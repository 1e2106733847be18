// The microphone stage: per 10 ms capture frame (samples on the 16-bit scale)
// it removes noise with RNNoise or the deep filter, working at 48 kHz and
// resampling 16 and 32 kHz frames there and back, then runs the voice
// dynamics. The capture thread calls process; the platform thread writes the
// mode and the dynamics setting and reads the counters, all as single atomic
// words that take effect at the next frame. Process never allocates, locks
// or logs.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "runner/voice/polyphase_resampler.h"
#include "runner/voice/voice_dynamics.h"

struct KestuRnnoise;

namespace kestu {

class DeepFilterWorker;

// What the capture chain calls, in the manner of WebRTC's custom processing:
// never two operations at once.
class CustomProcessing {
public:
    virtual ~CustomProcessing() = default;
    virtual void initialize(int sampleRate, int channels) = 0;
    virtual void process(int bands, int frames, int bufferSize, float* samples) = 0;
    virtual void reset(int sampleRate) = 0;
    virtual void release() = 0;
};

class MicrophoneDenoiser final : public CustomProcessing {
public:
    static constexpr int kFrame = 480;

    explicit MicrophoneDenoiser(std::int32_t dynamicsSetting = 0);
    // One capture's own stage: its RNNoise, resampler and dynamics state are
    // its own, so two captures never mix; it follows `settings`' mode and
    // dynamics and counts into `settings`' counters.
    explicit MicrophoneDenoiser(MicrophoneDenoiser& settings);
    ~MicrophoneDenoiser() override;
    MicrophoneDenoiser(const MicrophoneDenoiser&) = delete;
    MicrophoneDenoiser& operator=(const MicrophoneDenoiser&) = delete;

    void initialize(int sampleRate, int channels) override;
    void process(int bands, int frames, int bufferSize, float* samples) override;
    void reset(int sampleRate) override;
    void release() override;

    // Platform thread.
    std::atomic<bool> rnnoiseEnabled{false};
    std::atomic<DeepFilterWorker*> worker{nullptr};
    std::atomic<std::int32_t> dynamicsSetting{0};

    std::atomic<std::int32_t> seenRate{0};
    std::atomic<std::int32_t> seenChannels{0};
    std::atomic<std::int32_t> seen{0};
    std::atomic<std::int32_t> processed{0};
    std::atomic<std::int32_t> dynamicsFrames{0};

    bool hasRnnoise() const { return _rnnoise != nullptr; }
    const PolyphaseResampler& inputResampler() const { return _inputResampler; }
    const PolyphaseResampler& outputResampler() const { return _outputResampler; }

    // Replaces RNNoise for a test: called on each 480-sample work frame
    // instead of the model.
    using RnnoiseStandIn = void (*)(float* frame, void* context);
    void setRnnoiseStandIn(RnnoiseStandIn standIn, void* context);

private:
    void prepare(int sampleRate);
    void removeNoise(int frames, float* samples);
    bool runRnnoise(float* frame);

    MicrophoneDenoiser& _settings;
    DynamicsState _dynamics;
    KestuRnnoise* _rnnoise = nullptr;
    RnnoiseStandIn _standIn = nullptr;
    void* _standInContext = nullptr;
    DeepFilterWorker* _lastWorker = nullptr;
    bool _lastWasRnnoise = false;
    PolyphaseResampler _inputResampler;
    PolyphaseResampler _outputResampler;
    int _sampleRate = 0;
    int _channels = 0;
    std::array<float, kFrame> _work{};
};

}  // namespace kestu
