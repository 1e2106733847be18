/*
 * Draws two SVG assets and wraps them in fixed-size, translucent widgets. The renderers are
 * function-local statics, loaded on first use and then shared between widgets. An untinted mark
 * goes straight to the caller's painter, a tinted one through an offscreen image. VelkMark paints
 * with the same free function that other code can call, while AuthLogo renders the badge itself,
 * band by band.
 */
#include "app/widgets/brand.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>

#include "app/theme/skin_paint.h"

namespace kestu {

namespace {

QSvgRenderer& markRenderer()
{
    static QSvgRenderer renderer(QStringLiteral(":/brand/velk-mark.svg"));
    return renderer;
}

QSvgRenderer& badgeRenderer()
{
    static QSvgRenderer renderer(QStringLiteral(":/brand/velk-badge.svg"));
    return renderer;
}

}  // namespace

void paintVelkMark(QPainter& painter, const QRectF& rect, std::optional<QColor> tint)
{
    if (!tint) {
        markRenderer().render(&painter, rect);
        return;
    }
    // Tinted: the mark's shape filled with the colour (source-in).
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The image is sized in device pixels: a 40 by 40 rect at ratio 1.5 gives 60 by 60. Setting
    // the ratio on it keeps the drawing below in logical units.
    QImage image((rect.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter layer(&image);
        markRenderer().render(&layer, QRectF(QPointF(0, 0), rect.size()));
        layer.setCompositionMode(QPainter::CompositionMode_SourceIn);
        layer.fillRect(QRectF(QPointF(0, 0), rect.size()), *tint);
    }
    // The inner scope has ended the layer's painter by now, so the image is complete.
    painter.drawImage(rect.topLeft(), image);
}

VelkMark::VelkMark(int size, std::optional<QColor> tint, QWidget* parent)
    : QWidget(parent)
    , _size(size)
    , _tint(tint)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void VelkMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintVelkMark(painter, QRectF(rect()), _tint);
}

AuthLogo::AuthLogo(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(136, 136);
    setAttribute(Qt::WA_TranslucentBackground);
}

void AuthLogo::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Antialiased edges make several spans a row: a dozen rows at a time.
    paintInBands(painter, rect(), 12, [&] { badgeRenderer().render(&painter, QRectF(rect())); });
}

}  // namespace kestu
