/*
 * Turns the microphone settings into messages for one process-wide handler and reports whether the
 * native suppressor took over. Control runs from `configureDesktopNoise` through
 * `desktopNoiseSend`, which absorbs a missing handler or an unknown method, to
 * `invokeAudioChannel`, which awaits the handler's answer. Error answers travel back as
 * exceptions; the routines that send settings log them and carry on, so a refused message does not
 * keep the microphone from being opened.
 */
#include "app/calls/desktop_noise.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include "app/core/desktop_log.h"
#include "app/core/settings.h"

namespace kestu {

namespace {

// Built on first use, so a handler can be registered whatever the order of static initialisation.
AudioChannelHandler& desktopNoiseHandler()
{
    static AudioChannelHandler handler;
    return handler;
}

// Runs one message; "no handler" and "not implemented" come back as none.
// An error answer is rethrown for the caller to log with its code.
QCoro::Task<std::optional<QVariant>> desktopNoiseSend(QString method, QVariant argument)
{
    try {
        auto asking = invokeAudioChannel(std::move(method), std::move(argument));
        QVariant answer = co_await asking;
        co_return answer;
    } catch (const AudioChannelMissing&) {
        co_return std::nullopt;
    } catch (const AudioChannelNotImplemented&) {
        co_return std::nullopt;
    }
}

QString desktopNoiseMapText(const QVariantMap& map)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

}  // namespace

void setAudioChannelHandler(AudioChannelHandler handler)
{
    desktopNoiseHandler() = std::move(handler);
}

QCoro::Task<QVariant> invokeAudioChannel(QString method, QVariant argument)
{
    // A copy: the handler may be replaced while its answer is awaited.
    AudioChannelHandler handler = desktopNoiseHandler();
    // An empty std::function would throw std::bad_function_call when called, which
    // `desktopNoiseSend` does not catch; the test turns that case into one it does.
    if (!handler)
        throw AudioChannelMissing();
    auto answering = handler(std::move(method), std::move(argument));
    QVariant answer = co_await answering;
    co_return answer;
}

// Ratio 4 and headroom 6 give 4 * 10 + 6 = 46 with both on, 40 with only the compressor, 6 with
// only the limiter and 0 with neither.
int desktopVoiceDynamicsValue(bool compressor, int ratio, bool limiter, int headroom)
{
    return (compressor ? ratio : 0) * 10 + (limiter ? headroom : 0);
}

QCoro::Task<void> applyDesktopVoiceDynamics()
{
    const AppSettings s = appSettings().value();
    const int value = desktopVoiceDynamicsValue(s.compressor, s.compressorRatio, s.limiter, s.limiterHeadroom);
    try {
        auto sending = desktopNoiseSend(QStringLiteral("setVoiceDynamics"), value);
        co_await sending;
    } catch (const AudioChannelError& error) {
        dlog(QStringLiteral("audio: voice dynamics unavailable (%1)").arg(error.code()));
    }
}

QCoro::Task<void> applyDesktopDeepFilterStrength(int level)
{
    try {
        auto sending = desktopNoiseSend(QStringLiteral("setDeepFilterStrength"), level);
        co_await sending;
    } catch (const AudioChannelError& error) {
        dlog(QStringLiteral("audio: DeepFilterNet3 strength unavailable (%1)").arg(error.code()));
    }
}

QCoro::Task<bool> configureDesktopNoise()
{
    const AppSettings s = appSettings().value();
    const bool native = s.noiseSuppress && (s.rnnoise || s.deepFilter);
    // DeepFilterNet3 wins when both suppressors are set. With suppression off both flags are
    // false, and the log line then carries the name RNNoise.
    const bool deep = native && s.deepFilter;
    const QString name = deep ? QStringLiteral("DeepFilterNet3") : QStringLiteral("RNNoise");

    // Dynamics are sent whichever suppressor is chosen. Channel errors are caught inside the
    // helper, so a stage that refuses them is still asked for noise suppression below.
    auto dynamics = applyDesktopVoiceDynamics();
    co_await dynamics;
    if (deep) {
        auto strength = applyDesktopDeepFilterStrength(s.deepFilterStrength);
        co_await strength;
    }
    std::optional<QVariant> answer;
    try {
        // The argument has two types: the string "deepFilter", or a bool that is true for RNNoise
        // and false to switch suppression off.
        auto sending = desktopNoiseSend(QStringLiteral("setNoiseSuppression"),
                                        deep ? QVariant(QStringLiteral("deepFilter")) : QVariant(native));
        answer = co_await sending;
    } catch (const AudioChannelError& error) {
        dlog(QStringLiteral("audio: %1 unavailable (%2); WebRTC fallback").arg(name, error.code()));
        co_return false;
    }
    if (!answer)
        co_return false;  // no native stage: nothing to tell
    // Only a boolean true counts as in place; another type or false is logged as unavailable. A
    // true answer to switching off is logged as "disabled", and the result is still false because
    // `native` is.
    const bool inPlace = answer->typeId() == QMetaType::Bool && answer->toBool();
    QString outcome;
    if (inPlace)
        outcome = native ? QStringLiteral("hook installed (capture not yet verified)") : QStringLiteral("disabled");
    else
        outcome = QStringLiteral("unavailable; WebRTC fallback");
    dlog(QStringLiteral("audio: %1 %2").arg(name, outcome));
    co_return native && inPlace;
}

QCoro::Task<std::optional<QString>> desktopNoiseStatus()
{
    std::optional<QVariant> answer;
    try {
        auto sending = desktopNoiseSend(QStringLiteral("noiseSuppressionStats"), {});
        answer = co_await sending;
    } catch (const AudioChannelError&) {
        co_return std::nullopt;
    }
    // No handler, an answer that is not a map and an empty map all give none, so a caller never
    // gets the prefix without counters.
    if (!answer || answer->typeId() != QMetaType::QVariantMap || answer->toMap().isEmpty())
        co_return std::nullopt;
    co_return QStringLiteral("desktop denoiser capture=") + desktopNoiseMapText(answer->toMap());
}

QCoro::Task<void> initPlatformVoiceProcessing()
{
    co_return;
}

}  // namespace kestu
