// The call screen's rules that need no widget: the status line, the timer,
// the ended texts, the statistics readout, the ring's phase, the size of the
// own preview and the swipe that minimises.
#pragma once

#include <cstdint>
#include <optional>

#include <QtCore/QDateTime>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include "kestu_call.pb.h"

namespace kestu {

class CallController;
struct CallStats;

// Whole minutes, a colon and two-digit seconds since `startedMs` (0:07,
// 61:05), both on the program's clock, which a change of the wall clock
// does not move; empty while the call has not started.
QString callElapsed(std::optional<std::int64_t> startedMs, std::int64_t nowMs);
QString callEndedText(std::optional<CallEndReason> reason);
// The status line under the peer's name.
QString callStatusText(const CallController& call, std::int64_t nowMs);
// A notice about the cameras, empty when there is none.
QString callCameraNotice(const CallController& call, const QString& peerName);
// The six lines of the statistics readout.
QStringList callStatsLines(const CallStats& stats);

// The ring's pulse lasts 3 s.
inline constexpr std::int64_t kCallRingPulseUs = 3'000'000;
double callRingPhase(std::int64_t elapsedUs);

// The small own preview in a window of that size.
QSizeF callPreviewSize(const QSizeF& window);
// The peer's picture is fitted whole (else cropped to fill).
bool callVideoFitsWhole(bool peerSharingScreen, double windowWidth);

inline constexpr double kCallSwipeDistance = 56;
inline constexpr double kCallSwipeSpeed = 300;
bool callSwipeMinimises(double dragSum, double velocity);

// A volume of 0..2 as a whole percentage: "0%", "105%", "200%".
QString callVolumeText(double volume);

}  // namespace kestu
