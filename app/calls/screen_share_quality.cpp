/*
 * Maps each share quality to a fixed picture size and frame rate, from which the label is also
 * built, so both agree.
 */
#include "app/calls/screen_share_quality.h"

namespace kestu {

ScreenShareFormat screenShareFormat(ScreenShareQuality quality)
{
    switch (quality) {
    case ScreenShareQuality::standard:
        return {1280, 720, 30};
    case ScreenShareQuality::fullHd:
        return {1920, 1080, 60};
    case ScreenShareQuality::quadHd:
        return {2560, 1440, 60};
    }
    // Reached only by a value outside the enumeration.
    return {1280, 720, 30};
}

QString screenShareLabel(ScreenShareQuality quality)
{
    const ScreenShareFormat format = screenShareFormat(quality);
    return QStringLiteral("%1p / %2").arg(format.height).arg(format.frameRate);
}

}  // namespace kestu
