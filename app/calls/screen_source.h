// What a screen-source id of the picker names, as a capture: "screen:<n>" is
// the n-th screen of the application (its area in device pixels),
// "window:<id>" a window of the display by its X11 id (decimal or 0x…).
#pragma once

#include <optional>

#include <QtCore/QString>

#include "platform/call_media.h"

namespace kestu {

// None for an id of another form, a screen that is not there or window 0.
std::optional<platform::RtcScreenCapture> screenCaptureOf(const QString& sourceId);

}  // namespace kestu
