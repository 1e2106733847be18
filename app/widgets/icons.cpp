#include "app/widgets/icons.h"

#include <QtGui/QPainter>

namespace kestu {

QFont iconFont(double pixelSize)
{
    QFont font(QStringLiteral("Material Icons"));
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
    painter.drawText(rect, Qt::AlignCenter, QString(QChar(icon.code)));
    painter.restore();
}

}  // namespace kestu
