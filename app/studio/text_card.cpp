/*
 * Shows the palette as a row of circles and reports the one pressed. Painting and hit testing both
 * take their positions from circleRect(), so what is seen is what is hit. That method reads
 * _scroll, which the wheel and resize handlers keep in range through clampScroll().
 */
#include "app/studio/text_card.h"

#include <algorithm>

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>

namespace kestu {

TextCardColours::TextCardColours(std::function<void(std::uint32_t)> onPick, QWidget* parent)
    : QWidget(parent)
    , _onPick(std::move(onPick))
{
    setObjectName(QStringLiteral("textCardColours"));
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
}

// Only moves the ring and never calls _onPick, so it can be used to show a stored colour.
void TextCardColours::setCurrent(std::uint32_t colour)
{
    if (colour != _current) {
        _current = colour;
        update();
    }
}

int TextCardColours::rowWidth() const
{
    // Seven circles and six gaps: 7 * 32 + 6 * 12 = 296.
    return int(kTextCardColours.size()) * kCircle + int(kTextCardColours.size() - 1) * kGap;
}

QSize TextCardColours::sizeHint() const { return {rowWidth() + 2 * kGap, kHeight}; }

QRect TextCardColours::circleRect(int index) const
{
    // Centred while the row fits, else scrolled.
    const int start = rowWidth() <= width() ? (width() - rowWidth()) / 2 : -_scroll;
    return {start + index * (kCircle + kGap), (kHeight - kCircle) / 2, kCircle, kCircle};
}

// At width 200 the scroll ends at 96, where the last circle touches the right edge; a row that
// fits gets 0.
void TextCardColours::clampScroll() { _scroll = std::clamp(_scroll, 0, std::max(0, rowWidth() - width())); }

void TextCardColours::resizeEvent(QResizeEvent*) { clampScroll(); }

void TextCardColours::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (std::size_t i = 0; i < kTextCardColours.size(); ++i) {
        // Inset by one pixel so the 2 pixel ring stays inside the circle's rectangle.
        const QRectF circle = QRectF(circleRect(int(i))).adjusted(1, 1, -1, -1);
        p.setBrush(QColor::fromRgba(kTextCardColours[i]));
        const bool chosen = kTextCardColours[i] == _current;
        p.setPen(QPen(chosen ? QColor(Qt::white) : QColor(255, 255, 255, 70), chosen ? 2 : 1));
        p.drawEllipse(circle);
    }
}

void TextCardColours::mousePressEvent(QMouseEvent* event)
{
    for (std::size_t i = 0; i < kTextCardColours.size(); ++i) {
        if (circleRect(int(i)).contains(event->position().toPoint())) {
            // Set before the callback, so current() already gives the new colour there.
            setCurrent(kTextCardColours[i]);
            if (_onPick)
                _onPick(kTextCardColours[i]);
            return;
        }
    }
}

void TextCardColours::wheelEvent(QWheelEvent* event)
{
    // Without a pixel delta, a usual wheel notch of 120 moves the row by 30 pixels.
    const QPoint delta = event->pixelDelta().isNull() ? event->angleDelta() / 4 : event->pixelDelta();
    _scroll -= std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    clampScroll();
    update();
}

}  // namespace kestu
