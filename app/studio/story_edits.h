// The overlay of a studio story: text, link sticker, one GIF, a colour effect
// and a frame, with its "storyEdits" draft form, the overlay picture taken
// from the editor preview, and the ffmpeg render that burns it into the media.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include "kestu_story.pb.h"

namespace kestu {

enum class StoryEffect { original, monochrome, warm };

QString storyEffectName(StoryEffect effect);
std::optional<StoryEffect> storyEffectNamed(const std::string& name);
// The next effect in the tools' cycle, wrapping around.
StoryEffect nextStoryEffect(StoryEffect effect);
// ffmpeg's filter for the effect.
QString storyEffectFilter(StoryEffect effect);
// The preview's colour matrix: rows red, green, blue, alpha; columns red,
// green, blue, alpha, offset.
using StoryColorMatrix = std::array<std::array<double, 5>, 4>;
StoryColorMatrix storyEffectMatrix(StoryEffect effect);

// The border the preview draws for a frame number; 0 has none.
struct StoryFrameBorder {
    std::uint32_t color = 0;
    double width = 0;
};
StoryFrameBorder storyFrameBorder(std::int64_t frame);

struct StoryElementPosition {
    QPointF alignment;  // -1 left/top .. +1 right/bottom
    double scale = 1;
    double rotation = 0;  // clockwise, radians
    bool operator==(const StoryElementPosition&) const = default;
};

// A "storyEdits" value of a missing key or of the wrong type; restoring
// stopped there.
class StoryEditsUnreadable : public std::runtime_error {
public:
    explicit StoryEditsUnreadable(const std::string& key)
        : std::runtime_error("storyEdits: bad \"" + key + "\""), _key(key)
    {
    }
    const std::string& key() const { return _key; }

private:
    std::string _key;
};

class StoryEdits {
public:
    QString text;
    QString link;
    std::optional<QString> gif;
    std::optional<QString> font;
    std::uint32_t textColor = 0xFFFFFFFF;
    std::uint32_t outlineColor = 0xFF000000;
    bool outlined = true;
    StoryElementPosition textPosition{};
    StoryElementPosition linkPosition{QPointF(0, 0.75)};
    StoryElementPosition gifPosition{QPointF(0.65, 0)};
    QString linkLabel;
    std::uint32_t linkForeground = 0xFFFFFFFF;
    std::uint32_t linkBackground = 0xDD000000;
    bool linkOutlined = false;
    StoryEffect effect = StoryEffect::original;
    std::int64_t frame = 0;

    // Whether the media itself changes (text, frame, GIF or effect).
    bool changesMedia() const;

    nlohmann::ordered_json snapshot() const;
    // Key by key in the stored order; throws StoryEditsUnreadable at the first
    // missing or mistyped key, keeping what was read before it.
    void restore(const nlohmann::ordered_json& stored);

    StoryLinkSticker linkSticker() const;

    // The editor preview's layer of text and frame, drawn by captureOverlay.
    void setOverlayLayer(QWidget* layer) { _layer = layer; }
    QWidget* overlayLayer() const { return _layer; }

    // The PNG of the overlay layer, none when there is nothing to draw.
    QCoro::Task<std::optional<QByteArray>> captureOverlay() const;
    // The file to upload: the media itself, or a new file in a "kestu-story-"
    // folder of the private temporary folder that the caller removes.
    QCoro::Task<QString> render(QString media, std::optional<QByteArray> overlay, bool isVideo) const;

private:
    QPointer<QWidget> _layer;
};

// The pixel ratio the overlay is captured at for a layer of that width.
double storyOverlayRatio(double layerWidth);
// Draws a layer as captureOverlay does: transparent, at the ratio for its width.
QImage storyOverlayImage(QWidget& layer);
// Set on the layer while it is captured: its text is drawn from its paths.
inline constexpr char kStoryExactText[] = "storyExactText";

// What one render attempt is built from.
struct StoryRenderJob {
    QString media;
    QString overlay;  // empty when the overlay image is not used
    QString gif;      // empty without a GIF
    QString output;
    bool mediaIsVideo = false;
    bool outputVideo = false;
    bool changesMedia = false;
    StoryEffect effect = StoryEffect::original;
    StoryElementPosition gifPosition{QPointF(0.65, 0)};
    int slot = 2;  // the GIF's S
    int box = 2;   // the GIF's B
};

// S for media of that probed size (0 when unknown), and B for a GIF scale.
int storyGifSlot(int width, int height);
int storyGifBox(int slot, double scale);
// Whether an unchanged video may be stream-copied.
bool storyMayCopy(const QString& path, std::int64_t bytes, std::int64_t durationMs, int width, int height);
QString storyRenderGraph(const StoryRenderJob& job);
QStringList storyRenderArguments(const StoryRenderJob& job, const QString& encoder);
// The last 1,600 characters of a log.
QString storyLogTail(const QString& log);

}  // namespace kestu
