// Painting helpers of the skinned controls: blurred shadows under shapes and
// text, drawn from the skin's BoxShadow and TextShadow values.
// Blurred masks are cached, so repainting an unchanged control renders no
// new image.
#pragma once

#include <functional>

#include <QtCore/QList>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtWidgets/QGraphicsEffect>

#include "app/theme/theme.h"

class QPainter;
class QPainterPath;

namespace kestu {

// The Gaussian sigma of a shadow's blur radius.
double blurSigma(double blurRadius);

// What lies beyond an image's edges while it is blurred: nothing (a shadow
// fades out) or the image reflected (a wallpaper keeps its edges full).
enum class BlurEdges { transparent, mirrored };

// Blurs an ARGB32 premultiplied image in place (three box passes per axis,
// close to a Gaussian of `sigma` device pixels).
void blurImage(QImage& image, double sigma, BlurEdges edges = BlurEdges::transparent);

// How far a shadow reaches beyond its shape on each side.
QMarginsF shadowReach(const BoxShadow& shadow);

// The 1 px line along the rounded rectangle `line` as a ring to fill: its
// exact outline at a fraction of the stroker's cost (the thin-line stroker
// shades curves a little differently; straight runs are the same pixels).
QPainterPath hairlineRing(const QRectF& line, double radius);

// Paints with `paint` band by band, a few rows at a time. Qt's raster engine
// hands a fill of more than about a hundred spans to its worker threads, and
// starts them on the first such fill: the splash, the sign-in badge, the
// shadows' pictures and the glossy buttons, painted in bands, start none.
void paintInBands(QPainter& painter, const QRect& area, int rows, const std::function<void()>& paint);

// Paints `shadow` of a rounded rectangle (or a circle inscribed in `rect`).
void paintBoxShadow(QPainter& painter, const QRectF& rect, double cornerRadius, bool circle, const BoxShadow& shadow);

// A text shadow: colour, offset and blur radius.
struct TextShadow {
    QColor color;
    QPointF offset;
    double blurRadius = 0;

    bool operator==(const TextShadow&) const = default;
};

// Draws text with its shadows underneath (first shadow lowest).
void paintShadowedText(QPainter& painter, const QRectF& rect, int flags, const QString& text, const QFont& font,
                       const QColor& color, const QList<TextShadow>& shadows);

// Whether a widget below `widget` draws through an effect of its own.
bool hasEffectInside(const QWidget* widget);

// Draws a widget and its children with shadows beneath (a shadow may reach
// beyond the widget's rectangle by its offset, blur and spread), scaled about the centre, under a
// veil and a ring, at an opacity. A widget at rest is drawn straight through.
class ShapeEffect : public QGraphicsEffect {
public:
    struct Look {
        double scale = 1;
        QColor veil = Qt::transparent;
        double ring = 0;  // ring width in units of 2 px
        QColor ringColor;
        bool circle = false;
        double radius = 0;
        double opacity = 1;
        QList<BoxShadow> shadows;
    };

    ShapeEffect(QWidget* owner, std::function<Look()> look);

    // Call when the shadows change reach.
    void refresh() { updateBoundingRect(); }
    QRectF boundingRectFor(const QRectF& rect) const override;
    // Whether the widget is drawn straight through now, where it stands and
    // into the painter's own device, not through a picture of its own.
    bool drawsStraight() const;

protected:
    void draw(QPainter* painter) override;

private:
    static bool straight(const Look& look, const QWidget* owner);
    QWidget* _owner;
    std::function<Look()> _look;
};

}  // namespace kestu
