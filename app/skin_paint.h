// Painting helpers of the skinned controls: blurred shadows under shapes and
// text, the way the skin's BoxShadow and text-shadow values are meant.
// Blurred masks are cached, so repainting an unchanged control renders no
// new image.
#pragma once

#include <QtCore/QList>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>

#include "app/theme.h"

class QPainter;
class QPainterPath;

namespace kestu {

// The Gaussian sigma of a shadow's blur radius.
double blurSigma(double blurRadius);

// Blurs an ARGB32 premultiplied image in place (three box passes per axis,
// close to a Gaussian of `sigma` device pixels).
void blurImage(QImage& image, double sigma);

// How far a shadow reaches beyond its shape on each side.
QMarginsF shadowReach(const BoxShadow& shadow);

// Paints `shadow` of a rounded rectangle (or a circle inscribed in `rect`).
void paintBoxShadow(QPainter& painter, const QRectF& rect, double cornerRadius, bool circle,
                    const BoxShadow& shadow);

// A text shadow: colour, offset and blur radius.
struct TextShadow {
    QColor color;
    QPointF offset;
    double blurRadius = 0;

    bool operator==(const TextShadow&) const = default;
};

// Draws text with its shadows underneath (first shadow lowest).
void paintShadowedText(QPainter& painter, const QRectF& rect, int flags, const QString& text,
                       const QFont& font, const QColor& color, const QList<TextShadow>& shadows);

}  // namespace kestu
