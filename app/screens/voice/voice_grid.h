// The voice room's picture grid without widgets: which members get a
// picture, in what order, and where each tile stands at a given width.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QtCore/QRectF>
#include <QtCore/QString>

namespace kestu {

// What the grid needs to know of one member, in roster order.
struct VoicePictureCandidate {
    std::int64_t user = 0;
    bool isMe = false;
    bool screenOn = false;
    bool hasVideo = false;
};

// At most this many camera pictures, however many cameras are on.
inline constexpr int kVoiceMaxCameras = 4;
inline constexpr double kVoiceGridGap = 8;
inline constexpr double kVoiceGridTop = 12;
inline constexpr double kVoiceSingleTileMax = 900;
inline constexpr double kVoiceTwoColumnsFrom = 560;
inline constexpr double kVoiceThreeColumnsFrom = 1100;

// The user ids shown, in order: the screen shares (another member's even
// without a picture yet, the own only with one), the focused streamer first
// when it shares, then the first four cameras of members not sharing.
std::vector<std::int64_t> voicePictures(const std::vector<VoicePictureCandidate>& members,
                                        std::optional<std::int64_t> focus);

int voiceGridColumns(double width, int pictures);
double voiceTileWidth(double width, int columns);

// Tiles of 16:9 in rows of `columns`, centred, 8 apart, starting at y = 0.
struct VoiceGridLayout {
    int columns = 1;
    double tileWidth = 0;
    double tileHeight = 0;
    double height = 0;  // 0 with no picture
    std::vector<QRectF> tiles;
};
VoiceGridLayout voiceGridLayout(double width, int pictures);

// A volume of 0..2 as a whole percentage: "50%", "100%", "200%".
QString voicePercent(double volume);

}  // namespace kestu
