// The picture qualities a shared screen is sent in. Every share starts at
// `standard`; the value is never stored nor sent to the server.
#pragma once

#include <array>

#include <QtCore/QString>

namespace kestu {

enum class ScreenShareQuality { standard, fullHd, quadHd };

inline constexpr std::array<ScreenShareQuality, 3> kScreenShareQualities{
    ScreenShareQuality::standard, ScreenShareQuality::fullHd, ScreenShareQuality::quadHd};

struct ScreenShareFormat {
    int width = 0;
    int height = 0;
    int frameRate = 0;
};

ScreenShareFormat screenShareFormat(ScreenShareQuality quality);
// The height, "p / " and the frame rate: "720p / 30".
QString screenShareLabel(ScreenShareQuality quality);

}  // namespace kestu
