// Icons are glyphs of the Material Icons font (Debian's
// fonts-material-design-icons-iconfont), named as in that set.
#pragma once

#include <QtGui/QFont>

class QPainter;
class QRectF;
class QColor;

namespace kestu {

struct Icon {
    char16_t code = 0;

    bool isNull() const { return code == 0; }
    bool operator==(const Icon&) const = default;
};

namespace Icons {
inline constexpr Icon add{0xe145};
inline constexpr Icon arrowBack{0xe5c4};
inline constexpr Icon arrowDownward{0xe5db};
inline constexpr Icon bookmark{0xe866};
inline constexpr Icon check{0xe5ca};
inline constexpr Icon chevronLeft{0xe5cb};
inline constexpr Icon chevronRight{0xe5cc};
inline constexpr Icon close{0xe5cd};
inline constexpr Icon contentCopy{0xe14d};
inline constexpr Icon group{0xe7ef};
inline constexpr Icon image{0xe3f4};
inline constexpr Icon mic{0xe029};
inline constexpr Icon person{0xe7fd};
inline constexpr Icon send{0xe163};
inline constexpr Icon smartToy{0xf06c};
inline constexpr Icon translate{0xe8e2};
inline constexpr Icon tune{0xe429};
inline constexpr Icon verified{0xef76};
inline constexpr Icon visibility{0xe8f4};
inline constexpr Icon visibilityOff{0xe8f5};
}  // namespace Icons

// The icon font at a pixel size.
QFont iconFont(double pixelSize);

// Draws the icon centred in `rect` at `size` pixels.
void paintIcon(QPainter& painter, Icon icon, const QRectF& rect, double size, const QColor& color);

// Whether the icon points along the reading direction (a way back, a way on,
// sending), so that right-to-left text shows it mirrored.
bool pointsAlongReading(Icon icon);

// paintIcon for a control laid out in `direction`: in right to left, icons
// that point along the reading direction are drawn mirrored.
void paintIcon(QPainter& painter, Icon icon, const QRectF& rect, double size, const QColor& color,
               Qt::LayoutDirection direction);

}  // namespace kestu
