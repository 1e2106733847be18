/*
 * Turns a room's roster into an ordered list of pictures and a width into tile rectangles, with
 * functions that keep no state between calls. One step picks the users, the next takes their
 * number and picks the columns, the tile size and the position of the tiles. The nth rectangle
 * belongs to the nth user, so a caller must pass the length of the same list it draws.
 */
#include "app/screens/voice/voice_grid.h"

#include <algorithm>
#include <cmath>

namespace kestu {

std::vector<std::int64_t> voicePictures(const std::vector<VoicePictureCandidate>& members,
                                        std::optional<std::int64_t> focus)
{
    std::vector<std::int64_t> screens;
    std::vector<std::int64_t> cameras;
    for (const VoicePictureCandidate& m : members) {
        if (m.screenOn) {
            // The own share shows once its picture exists; another member's
            // shows at once, as a tile that offers to watch it.
            if (m.hasVideo || !m.isMe)
                screens.push_back(m.user);
        } else if (m.hasVideo && cameras.size() < static_cast<std::size_t>(kVoiceMaxCameras)) {
            cameras.push_back(m.user);
        }
    }
    // A focus that isn't among the shares changes nothing. The rotation moves one entry and keeps
    // the rest in order: shares 5, 7, 9 with focus 9 become 9, 5, 7.
    if (focus) {
        const auto it = std::find(screens.begin(), screens.end(), *focus);
        if (it != screens.end() && it != screens.begin())
            std::rotate(screens.begin(), it, it + 1);
    }
    screens.insert(screens.end(), cameras.begin(), cameras.end());
    return screens;
}

int voiceGridColumns(double width, int pictures)
{
    if (pictures <= 1)
        return 1;
    // Below 560 two pictures stack, while three or more go side by side in pairs.
    if (width < kVoiceTwoColumnsFrom)
        return pictures == 2 ? 1 : 2;
    return width >= kVoiceThreeColumnsFrom && pictures > 4 ? 3 : 2;
}

double voiceTileWidth(double width, int columns)
{
    if (columns <= 1)
        return std::clamp(width, 0.0, kVoiceSingleTileMax);
    return std::max(0.0, (width - kVoiceGridGap * (columns - 1)) / columns);
}

VoiceGridLayout voiceGridLayout(double width, int pictures)
{
    VoiceGridLayout out;
    if (pictures <= 0 || !std::isfinite(width))
        return out;
    out.columns = voiceGridColumns(width, pictures);
    out.tileWidth = voiceTileWidth(width, out.columns);
    out.tileHeight = out.tileWidth * 9.0 / 16.0;
    out.tiles.reserve(static_cast<std::size_t>(pictures));
    // Rounds up: five pictures in two columns give three rows, and the last, with one tile, is
    // centred by its own width.
    const int rows = (pictures + out.columns - 1) / out.columns;
    for (int row = 0; row < rows; ++row) {
        const int inRow = std::min(out.columns, pictures - row * out.columns);
        const double rowWidth = inRow * out.tileWidth + (inRow - 1) * kVoiceGridGap;
        const double left = (width - rowWidth) / 2;
        const double top = row * (out.tileHeight + kVoiceGridGap);
        for (int i = 0; i < inRow; ++i)
            out.tiles.emplace_back(left + i * (out.tileWidth + kVoiceGridGap), top, out.tileWidth, out.tileHeight);
    }
    out.height = rows * out.tileHeight + (rows - 1) * kVoiceGridGap;
    return out;
}

QString voicePercent(double volume) { return QString::number(std::lround(volume * 100)) + QLatin1Char('%'); }

}  // namespace kestu
