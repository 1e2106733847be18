// The native side of the "kestu/audio" channel: switches the microphone stage
// between off, RNNoise and the deep filter, sets the deep filter's strength
// and the voice dynamics, and reads the stage's counters. Runs on the UI
// thread; the stage and the worker it makes are never freed, so the capture
// and worker threads never see them go away.
#pragma once

#include <cstdint>
#include <functional>

#include <QtCore/QString>
#include <QtCore/QVariant>

namespace kestu {

class DeepFilterWorker;
class MicrophoneDenoiser;

struct DenoiserStats {
    std::int32_t rate = 0;
    std::int32_t channels = 0;
    std::int32_t seen = 0;
    std::int32_t processed = 0;
    std::int32_t missed = 0;
    bool deepFilterReady = false;
    std::int32_t dynamicsFrames = 0;
};

// What the control needs of the capture engine.
struct AudioEngineAccess {
    // The capture engine exists in this build.
    std::function<bool()> available;
    // Puts the stage on every microphone capture the engine builds from now
    // on; false when the capture chain cannot take a post-processor.
    std::function<bool(MicrophoneDenoiser&)> setCapturePostProcessor;
    // Starts the deep-filter worker; null when its thread cannot start.
    std::function<DeepFilterWorker*()> startWorker;
};

class AudioControl {
public:
    explicit AudioControl(AudioEngineAccess engine);
    AudioControl(const AudioControl&) = delete;
    AudioControl& operator=(const AudioControl&) = delete;

    // One call on the channel. Throws AudioChannelNotImplemented for an
    // unknown method and AudioChannelError("bad-args", …) for a wrong argument.
    QVariant HandleAudioCall(const QString& method, const QVariant& argument);

    // mode 0 off, 1 RNNoise, 2 deep filter.
    bool ConfigureDenoiser(int mode);
    void StoreDeepFilterStrength(std::int32_t level);
    bool StoreVoiceDynamics(std::int32_t value);
    DenoiserStats ReadDenoiserStats() const;

    MicrophoneDenoiser* denoiser() const { return _sharedDenoiser; }
    DeepFilterWorker* worker() const { return _sharedWorker; }

private:
    AudioEngineAccess _engine;
    std::int32_t _storedStrength = 0;
    std::int32_t _storedDynamics = 0;
    MicrophoneDenoiser* _sharedDenoiser = nullptr;
    DeepFilterWorker* _sharedWorker = nullptr;
    bool _hookInstalled = false;
};

}  // namespace kestu
