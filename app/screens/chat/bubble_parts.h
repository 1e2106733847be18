// The small painted pieces of message rows: the bubble's outline, the time
// row with its ticks, the call row's texts, the bot button grid and the
// reaction chips. Each piece measures itself for a width and paints into the
// box it is given; none is a widget.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QPainterPath>

#include "app/theme/theme_effects.h"
#include "app/widgets/icons.h"

class QPainter;

namespace kestu {

class CallLog;
class ChatMessage;
class KestuSkin;

namespace BubbleIcons {
inline constexpr Icon forward{0xe154};
inline constexpr Icon forum{0xe0bf};
inline constexpr Icon place{0xe55f};
inline constexpr Icon call{0xe0b0};
inline constexpr Icon callMissed{0xe0b4};
inline constexpr Icon videocam{0xe04b};
inline constexpr Icon videocamOff{0xe04c};
inline constexpr Icon refresh{0xe5d5};
inline constexpr Icon bin{0xe872};
inline constexpr Icon error{0xe000};
inline constexpr Icon schedule{0xe8b5};
inline constexpr Icon mic{0xe029};
inline constexpr Icon gif{0xe908};
inline constexpr Icon file{0xe24d};
inline constexpr Icon musicNote{0xe405};
inline constexpr Icon play{0xe037};
inline constexpr Icon palette{0xe40a};
inline constexpr Icon brokenImage{0xe3ad};
inline constexpr Icon addReaction{0xe148};
inline constexpr Icon done{0xe876};
inline constexpr Icon doneAll{0xe877};
inline constexpr Icon article{0xef42};
inline constexpr Icon smartToy{0xf06c};
}  // namespace BubbleIcons

// A pixel-sized font of the application's family.
QFont bubbleFont(double pixelSize, int weight = 400, bool italic = false);

// The rounded outline of a box with four corner radii (each clamped to half
// the shorter side).
QPainterPath cornersPath(const QRectF& rect, const BubbleCorners& corners);

// The local 24-hour time "HH:mm" of seconds since the epoch.
QString bubbleTime(std::int64_t sentAtSeconds);

// --- time row: "edited", the time and, for own messages, a tick ---
struct TimeRow {
    bool edited = false;
    QString time;
    std::optional<bool> read;  // none: no tick (not own)

    QSizeF size() const;
    void paint(QPainter& painter, QPointF topLeft, const KestuSkin& skin) const;
};

// --- call rows ---
// "m:ss" under an hour, else "h:mm:ss".
QString callDuration(std::int64_t seconds);
// The call row's label: no answer / missed / outgoing / incoming, and the
// length of a call that was answered.
QString callLabel(const CallLog& call, bool mine);

// --- bot buttons: two to a row, a lone last button the full width ---
struct BotButtonGrid {
    static constexpr double kHeight = 36;
    static constexpr double kGap = 6;

    QStringList labels;

    double height(double width) const;
    // The box of each button in a grid `width` wide.
    std::vector<QRectF> boxes(double width) const;
    void paint(QPainter& painter, QPointF topLeft, double width, const KestuSkin& skin,
               std::optional<int> pressed = {}) const;
    // The index of the button under a point relative to the grid.
    std::optional<int> buttonAt(QPointF local, double width) const;
};

// --- reaction chips, in the server's order, wrapping onto further lines ---
struct ReactionChip {
    QString emoji;
    int count = 0;
    bool mine = false;
    std::vector<std::pair<QString, std::uint64_t>> reactors;  // name and avatar id
    // The number shown after the emoji and the avatars: "+n" when the count
    // is above the listed reactors, the count alone when none are listed and
    // it is above one, else nothing.
    QString countText() const;
};
std::vector<ReactionChip> reactionChips(const ChatMessage& message);

struct ReactionFlow {
    static constexpr double kChipHeight = 28;
    static constexpr double kGap = 4;
    static constexpr int kMaxAvatars = 3;  // avatars drawn per chip; the rest counts in "+n"

    std::vector<ReactionChip> chips;

    // Lays the chips out in rows at most `width` wide.
    std::vector<QRectF> boxes(double width) const;
    QSizeF size(double width) const;
    void paint(QPainter& painter, QPointF topLeft, double width, const KestuSkin& skin) const;
    std::optional<int> chipAt(QPointF local, double width) const;
};

// An emoji drawn as text at a pixel size, centred in `box`.
void paintEmoji(QPainter& painter, const QRectF& box, const QString& emoji, double pixelSize, const QColor& color);

// A small round avatar: the picture of `mediaId` when at hand, else the
// name's initials on the name's colour.
void paintAvatar(QPainter& painter, const QRectF& box, const QString& name, std::uint64_t mediaId);

}  // namespace kestu
