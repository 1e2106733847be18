// Colour arithmetic of the skin: HSL with double precision, per-channel
// interpolation, source-over blending and relative luminance. Results are
// rounded to 8 bits per channel once, at the end.
#pragma once

#include <QtGui/QColor>

namespace kestu {

struct Hsl {
    double hue = 0;         // 0..360
    double saturation = 0;  // 0..1
    double lightness = 0;   // 0..1
    double alpha = 1;       // 0..1
};

Hsl hslOf(const QColor& color);
QColor colorOf(const Hsl& hsl);

// The colour with its HSL lightness (saturation) set to `value` clamped to 0..1.
QColor withLightness(const QColor& color, double value);
QColor withSaturation(const QColor& color, double value);
// The colour with its alpha set to round(255 x opacity).
QColor withOpacity(const QColor& color, double opacity);
// Each channel, alpha included, from a to b.
QColor lerpColor(const QColor& a, const QColor& b, double t);
// `top` laid over `bottom` (source over).
QColor over(const QColor& top, const QColor& bottom);
// Relative luminance (WCAG 2.0), 0..1.
double luminance(const QColor& color);
// The contrast ratio of two opaque colours (WCAG 2.0), 1..21.
double contrastRatio(const QColor& a, const QColor& b);

}  // namespace kestu
