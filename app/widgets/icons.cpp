/*
 * Draws an icon as one character of the icon font, centred in a rectangle. The paintIcon that
 * takes a direction ends in the plain one too, with the painter flipped first when a right-to-left
 * layout mirrors the icon.
 */
#include "app/widgets/icons.h"

#include <QtGui/QPainter>

#include "app/widgets/kept_text.h"

namespace kestu {

QFont iconFont(double pixelSize)
{
    QFont font(QStringLiteral("Material Icons"));
    // A size that rounds to 0 becomes 1, since Qt refuses a pixel size of 0 or less.
    font.setPixelSize(std::max(1, qRound(pixelSize)));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

void paintIcon(QPainter& painter, Icon icon, const QRectF& rect, double size, const QColor& color)
{
    if (icon.isNull())
        return;
    painter.save();
    painter.setFont(iconFont(size));
    painter.setPen(color);
    // Kept laid out: a repaint draws the glyph without shaping it again.
    drawKeptText(painter, rect, Qt::AlignCenter, QString(QChar(icon.code)));
    painter.restore();
}

bool pointsAlongReading(Icon icon)
{
    return icon == Icons::arrowBack || icon == Icons::chevronLeft || icon == Icons::chevronRight ||
           icon == Icons::send;
}

void paintIcon(QPainter& painter, Icon icon, const QRectF& rect, double size, const QColor& color,
               Qt::LayoutDirection direction)
{
    if (direction != Qt::RightToLeft || !pointsAlongReading(icon)) {
        paintIcon(painter, icon, rect, size, color);
        return;
    }
    painter.save();
    // Mirrored about the rectangle's own middle, so it stays in place.
    const double middle = rect.center().x();
    // Together these map x to 2 * middle - x: for a rectangle from 10 to 30 the shift is 40, so 10
    // lands on 30 and 20 stays.
    painter.translate(2 * middle, 0);
    painter.scale(-1, 1);
    paintIcon(painter, icon, rect, size, color);
    painter.restore();
}

}  // namespace kestu
