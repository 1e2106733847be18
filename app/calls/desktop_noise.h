// The application's side of the native microphone processing (noise
// suppressor, compressor, limiter): the in-process "kestu/audio" channel and
// the routines that turn the microphone settings into its messages.
//
// Until a native stage registers a handler the channel has none, which every
// routine takes quietly as "no native stage": WebRTC's own noise suppression
// stays in charge.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <QCoro/QCoroTask>

namespace kestu {

// What a handler throws for a method it does not know.
class AudioChannelNotImplemented : public std::runtime_error {
public:
    AudioChannelNotImplemented()
        : std::runtime_error("not implemented")
    {
    }
};

// What a handler throws to answer with an error ("bad-args" and the like).
class AudioChannelError : public std::runtime_error {
public:
    AudioChannelError(QString code, const QString& message)
        : std::runtime_error(message.toStdString())
        , _code(std::move(code))
    {
    }
    const QString& code() const { return _code; }

private:
    QString _code;
};

// Thrown by `invokeAudioChannel` when nobody answers the channel.
class AudioChannelMissing : public std::runtime_error {
public:
    AudioChannelMissing()
        : std::runtime_error("no handler on kestu/audio")
    {
    }
};

using AudioChannelHandler = std::function<QCoro::Task<QVariant>(QString method, QVariant argument)>;

// The native stage answers the channel; an empty handler takes it away.
void setAudioChannelHandler(AudioChannelHandler handler);
QCoro::Task<QVariant> invokeAudioChannel(QString method, QVariant argument = {});

// The dynamics value sent to the native stage: ten times the compressor
// ratio plus the limiter headroom in dB, each 0 while switched off.
int desktopVoiceDynamicsValue(bool compressor, int ratio, bool limiter, int headroom);

// Sends the current processing choice; true exactly when the native noise
// suppressor is wanted and in place (then WebRTC's own suppression is asked
// off). Runs before every opening of the microphone.
QCoro::Task<bool> configureDesktopNoise();
QCoro::Task<void> applyDesktopVoiceDynamics();
QCoro::Task<void> applyDesktopDeepFilterStrength(int level);
// "desktop denoiser capture=" and the stage's counters, or none.
QCoro::Task<std::optional<QString>> desktopNoiseStatus();

// Start-up: the Linux build has no platform processing to prepare.
QCoro::Task<void> initPlatformVoiceProcessing();

}  // namespace kestu
