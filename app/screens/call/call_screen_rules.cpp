/*
 * Turns the call's state, clock readings and plain sizes into the texts and numbers of the call
 * screen, without touching a widget. The functions keep nothing between calls, so the caller
 * passes the time in and has to ask again for a running timer to advance. The status line is the
 * one chain here: callStatusText picks by state, hands over to callElapsed while the call runs and
 * to callEndedText once it is over. Status and notice texts are looked up through appStrings() on
 * each call, while the statistics lines are fixed English.
 */
#include "app/screens/call/call_screen_rules.h"

#include <algorithm>
#include <cmath>

#include "app/calls/call_controller.h"
#include "app/calls/call_stats.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"

namespace kestu {

QString callElapsed(std::optional<std::int64_t> startedMs, std::int64_t nowMs)
{
    if (!startedMs)
        return {};
    // A start later than nowMs counts as zero, so the timer shows 0:00 instead of a negative time.
    // Minutes are not split into hours: 3,665,000 ms make 3665 s, which print as 61 and 05.
    const qint64 seconds = std::max<qint64>(0, (nowMs - *startedMs) / 1000);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString callEndedText(std::optional<CallEndReason> reason)
{
    const AppLocalizations& s = appStrings();
    if (!reason)
        return s.callEnded();
    switch (*reason) {
    case CALL_END_REASON_DECLINED:
        return s.callEndedDeclined();
    case CALL_END_REASON_BUSY:
        return s.callEndedBusy();
    case CALL_END_REASON_UNAVAILABLE:
        return s.callEndedUnavailable();
    case CALL_END_REASON_FAILED:
        return s.callEndedFailed();
    case CALL_END_REASON_ANSWERED_ELSEWHERE:
        return s.callEndedElsewhere();
    // A reason without its own case gets the same general text as a missing reason.
    default:
        return s.callEnded();
    }
}

QString callStatusText(const CallController& call, std::int64_t nowMs)
{
    const AppLocalizations& s = appStrings();
    switch (call.state()) {
    case CallState::idle:
        return {};
    case CallState::dialling:
        return s.callCalling();
    case CallState::ringing:
        if (call.awaitingOffer())
            return s.callConnecting();
        return call.videoCall() ? s.callIncomingVideo() : s.callIncomingAudio();
    case CallState::active:
        return call.reconnecting() ? s.callReconnecting() : callElapsed(call.startedMs(), nowMs);
    case CallState::ended:
        return callEndedText(call.endReason());
    }
    return {};
}

QString callCameraNotice(const CallController& call, const QString& peerName)
{
    if (call.state() != CallState::active)
        return {};
    const AppLocalizations& s = appStrings();
    // The order sets the priority: trouble with the own camera hides the notice about the peer's.
    if (call.reopeningCamera())
        return s.callReopeningCamera();
    if (call.cameraFailed())
        return s.composeCameraError();
    if (!call.remoteVideoQuiet())
        return {};
    return peerName.isEmpty() ? s.callPeerCameraStopped() : s.callNamedCameraStopped(peerName);
}

QStringList callStatsLines(const CallStats& st)
{
    const QString times = QStringLiteral("\u00D7");
    const auto orUnknown = [](const QString& text) { return text.isEmpty() ? QStringLiteral("?") : text; };
    return {
        QStringLiteral("sent %1%2%3 @ %4fps").arg(st.width).arg(times).arg(st.height).arg(st.fps),
        QStringLiteral("cam  %1%2%3 @ %4fps").arg(st.srcWidth).arg(times).arg(st.srcHeight).arg(st.srcFps),
        QStringLiteral("%1 kbps \u00B7 %2").arg(st.kbps).arg(orUnknown(st.codec)),
        QStringLiteral("lost %1 \u00B7 rtt %2ms").arg(st.packetsLost).arg(st.roundTripMs),
        QStringLiteral("limited by: ") + orUnknown(st.limitedBy),
        QStringLiteral("via ") + st.route() + (st.relayed() ? QStringLiteral(" (TURN)") : QString()),
    };
}

double callRingPhase(std::int64_t elapsedUs)
{
    // The remainder of a negative number is negative in C++, so one pulse is added and the
    // remainder taken again. -750,000 becomes 2,250,000, a phase of 0.75.
    const std::int64_t within = ((elapsedUs % kCallRingPulseUs) + kCallRingPulseUs) % kCallRingPulseUs;
    return double(within) / double(kCallRingPulseUs);
}

QSizeF callPreviewSize(const QSizeF& window)
{
    double width = std::clamp(0.3 * std::min(window.width(), window.height()), 130.0, 260.0);
    double height = width * 15.0 / 11.0;
    const double cap = 0.32 * window.height();
    // The height cap wins over the width limits and keeps the 11:15 shape. In a 1280 x 720 window
    // the width starts at 216 and the height at 294.5; the cap of 230.4 brings the width down to
    // about 169. In a low window the width can end below 130.
    if (height > cap) {
        height = cap;
        width = height * 11.0 / 15.0;
    }
    return {width, height};
}

bool callVideoFitsWhole(bool peerSharingScreen, double windowWidth) { return peerSharingScreen || windowWidth >= 900; }

bool callSwipeMinimises(double dragSum, double velocity)
{
    return std::abs(dragSum) >= kCallSwipeDistance || std::abs(velocity) >= kCallSwipeSpeed;
}

QString callVolumeText(double volume)
{
    // Rounded, not cut off: 100 * 0.29 comes out just under 29 in floating point and would
    // otherwise read 28%.
    return QString::number(static_cast<long long>(std::lround(100 * volume))) + QLatin1Char('%');
}

}  // namespace kestu
