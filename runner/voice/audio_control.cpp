/*
 * Answers audio method calls by changing or reading the microphone denoiser and its worker.
 * Settings are stored here first and passed on through atomics to whichever of the two exists.
 * `ConfigureDenoiser` makes both on demand and gives them the stored values, so a setting may
 * arrive before noise suppression is first turned on.
 */
#include "runner/voice/audio_control.h"

#include "app/calls/desktop_noise.h"
#include "runner/voice/deep_filter_worker.h"
#include "runner/voice/microphone_denoiser.h"

namespace kestu {

namespace {

// The codec's 32-bit integer: a 64-bit one, a real number or nothing is not.
bool audioControlIsInt32(const QVariant& value)
{
    return value.typeId() == QMetaType::Int;
}

[[noreturn]] void audioControlBadArgs(const char* message)
{
    throw AudioChannelError(QStringLiteral("bad-args"), QString::fromLatin1(message));
}

}  // namespace

AudioControl::AudioControl(AudioEngineAccess engine)
    : _engine(std::move(engine))
{
}

QVariant AudioControl::HandleAudioCall(const QString& method, const QVariant& argument)
{
    if (method == QLatin1String("noiseSuppressionStats")) {
        const DenoiserStats stats = ReadDenoiserStats();
        return QVariantMap{
            {QStringLiteral("rate"), stats.rate},
            {QStringLiteral("channels"), stats.channels},
            {QStringLiteral("seen"), stats.seen},
            {QStringLiteral("processed"), stats.processed},
            {QStringLiteral("missed"), stats.missed},
            {QStringLiteral("deepFilterReady"), stats.deepFilterReady},
            {QStringLiteral("dynamicsFrames"), stats.dynamicsFrames},
        };
    }
    if (method == QLatin1String("setVoiceDynamics")) {
        if (!audioControlIsInt32(argument) || !StoreVoiceDynamics(argument.toInt()))
            audioControlBadArgs("Invalid voice dynamics settings");
        return {};
    }
    if (method == QLatin1String("setDeepFilterStrength")) {
        const int level = argument.toInt();
        // The type check matters beside the range: `toInt` gives 0 for a value it cannot convert,
        // and 0 is a valid strength.
        if (!audioControlIsInt32(argument) || level < 0 || level > 5)
            audioControlBadArgs("Expected strength from 0 to 5");
        StoreDeepFilterStrength(level);
        return {};
    }
    if (method == QLatin1String("setNoiseSuppression")) {
        // The text selects mode 2, true mode 1 and false mode 0. The answer is false when the mode
        // could not be set up; an argument of another type is an error instead.
        if (argument.typeId() == QMetaType::QString && argument.toString() == QLatin1String("deepFilter"))
            return ConfigureDenoiser(2);
        if (argument.typeId() == QMetaType::Bool)
            return ConfigureDenoiser(argument.toBool() ? 1 : 0);
        audioControlBadArgs("Expected bool or deepFilter");
    }
    throw AudioChannelNotImplemented();
}

bool AudioControl::StoreVoiceDynamics(std::int32_t value)
{
    // As unsigned, a negative value becomes huge and fails the first test: -1 turns into
    // 4294967295.
    const auto v = std::uint32_t(value);
    // The value packs two decimal digits: tens 0 or 2 to 6, ones 0 or 2 to 8. So 0, 25 and 68
    // pass, while 15 (tens 1), 21 (ones 1) and 29 (ones 9) are refused, and the earlier setting
    // stays.
    if (v > 68 || v / 10 == 1 || v % 10 == 1 || v % 10 == 9)
        return false;
    _storedDynamics = value;
    if (_sharedDenoiser)
        _sharedDenoiser->dynamicsSetting.store(value, std::memory_order_relaxed);
    return true;
}

void AudioControl::StoreDeepFilterStrength(std::int32_t level)
{
    _storedStrength = level;
    if (_sharedWorker)
        _sharedWorker->strength.store(level, std::memory_order_relaxed);
}

bool AudioControl::ConfigureDenoiser(int mode)
{
    // Applies to mode 0 as well: without an available engine, turning suppression off also answers
    // false.
    if (!_engine.available || !_engine.available())
        return false;
    if (!_sharedDenoiser)
        _sharedDenoiser = new MicrophoneDenoiser(_storedDynamics);
    // The hook is installed once and stays through later mode changes. If installing fails, the
    // denoiser is kept and the next call tries again with the same one.
    if (!_hookInstalled) {
        if (!_engine.setCapturePostProcessor || !_engine.setCapturePostProcessor(*_sharedDenoiser))
            return false;
        _hookInstalled = true;
    }
    // The worker is started the first time mode 2 is asked for and then kept. If it does not
    // start, the call returns before the mode is touched, so the previous one goes on.
    if (mode == 2 && !_sharedWorker) {
        DeepFilterWorker* made = _engine.startWorker ? _engine.startWorker() : nullptr;
        if (!made)
            return false;
        made->strength.store(_storedStrength, std::memory_order_relaxed);
        _sharedWorker = made;
    }
    _sharedDenoiser->rnnoiseEnabled.store(mode == 1, std::memory_order_relaxed);
    // The release order lets a thread that loads this pointer with acquire see the strength stored
    // in the worker beforehand. The other modes detach the worker by storing null, without ending
    // it.
    _sharedDenoiser->worker.store(mode == 2 ? _sharedWorker : nullptr, std::memory_order_release);
    return true;
}

DenoiserStats AudioControl::ReadDenoiserStats() const
{
    DenoiserStats stats;
    // Before the first successful look at the engine there is no denoiser, and the defaults are
    // returned.
    if (!_sharedDenoiser)
        return stats;
    stats.rate = _sharedDenoiser->seenRate.load(std::memory_order_relaxed);
    stats.channels = _sharedDenoiser->seenChannels.load(std::memory_order_relaxed);
    stats.seen = _sharedDenoiser->seen.load(std::memory_order_relaxed);
    stats.processed = _sharedDenoiser->processed.load(std::memory_order_relaxed);
    stats.dynamicsFrames = _sharedDenoiser->dynamicsFrames.load(std::memory_order_relaxed);
    // Both values keep their defaults until a worker exists.
    if (_sharedWorker) {
        stats.missed = _sharedWorker->missed.load(std::memory_order_relaxed);
        stats.deepFilterReady = _sharedWorker->ready.load(std::memory_order_acquire);
    }
    return stats;
}

}  // namespace kestu
