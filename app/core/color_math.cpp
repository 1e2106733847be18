/*
 * Converts colours between 8-bit RGB and HSL in doubles, and blends and compares them. The
 * lightness and saturation setters go through hslOf, change one field and return through colorOf.
 * Contrast builds on luminance, which first undoes the sRGB curve. Inputs are brought to RGB
 * first, so other colour specs are accepted.
 */
#include "app/core/color_math.h"

#include <algorithm>
#include <cmath>

namespace kestu {

namespace {

// Halves round up: 0.5 gives 127.5 and so 128.
int channel(double unit) { return static_cast<int>(std::lround(std::clamp(unit, 0.0, 1.0) * 255.0)); }

// Near black the curve is a straight line: 10 (0.0392) is divided, 11 (0.0431) takes the power.
double linear(int value)
{
    double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

Hsl hslOf(const QColor& color)
{
    const QColor rgb = color.toRgb();
    double r = rgb.red() / 255.0;
    double g = rgb.green() / 255.0;
    double b = rgb.blue() / 255.0;
    double max = std::max({r, g, b});
    double min = std::min({r, g, b});
    double delta = max - min;
    Hsl hsl;
    hsl.alpha = rgb.alpha() / 255.0;
    hsl.lightness = (max + min) / 2;
    // Greys have no hue; they keep 0, which also avoids dividing by zero.
    if (delta != 0) {
        if (max == r)
            hsl.hue = 60 * std::fmod((g - b) / delta, 6.0);
        else if (max == g)
            hsl.hue = 60 * ((b - r) / delta + 2);
        else
            hsl.hue = 60 * ((r - g) / delta + 4);
        // Magenta gives (0 - 1) / 1, so -60, which becomes 300.
        if (hsl.hue < 0)
            hsl.hue += 360;
    }
    hsl.saturation = hsl.lightness == 1.0 ? 0.0 : std::clamp(delta / (1.0 - std::abs(2 * hsl.lightness - 1)), 0.0, 1.0);
    // Black divides 0 by 0 above, and the clamp lets the NaN through.
    if (!std::isfinite(hsl.saturation))
        hsl.saturation = 0;
    return hsl;
}

QColor colorOf(const Hsl& hsl)
{
    // Hue 30 at full saturation and lightness 0.5 has chroma 1, second 0.5 and match 0, giving
    // 255, 128, 0.
    double chroma = (1 - std::abs(2 * hsl.lightness - 1)) * hsl.saturation;
    double h = hsl.hue / 60;
    double second = chroma * (1 - std::abs(std::fmod(h, 2.0) - 1));
    double match = hsl.lightness - chroma / 2;
    double r = 0, g = 0, b = 0;
    if (h < 1) {
        r = chroma;
        g = second;
    } else if (h < 2) {
        r = second;
        g = chroma;
    } else if (h < 3) {
        g = chroma;
        b = second;
    } else if (h < 4) {
        g = second;
        b = chroma;
    } else if (h < 5) {
        r = second;
        b = chroma;
    } else {
        // Hue 360 lands here with second at 0, the same red as hue 0.
        r = chroma;
        b = second;
    }
    return QColor(channel(r + match), channel(g + match), channel(b + match), channel(hsl.alpha));
}

QColor withLightness(const QColor& color, double value)
{
    Hsl hsl = hslOf(color);
    hsl.lightness = std::clamp(value, 0.0, 1.0);
    return colorOf(hsl);
}

// A grey comes back with hue 0, so raising its saturation turns it reddish; black and white stay
// as they are.
QColor withSaturation(const QColor& color, double value)
{
    Hsl hsl = hslOf(color);
    hsl.saturation = std::clamp(value, 0.0, 1.0);
    return colorOf(hsl);
}

// Replaces the alpha the colour had; the two are not multiplied.
QColor withOpacity(const QColor& color, double opacity)
{
    QColor result = color.toRgb();
    result.setAlpha(channel(opacity));
    return result;
}

QColor lerpColor(const QColor& a, const QColor& b, double t)
{
    const QColor x = a.toRgb();
    const QColor y = b.toRgb();
    // A t outside 0..1 runs past the end colours until the clamp stops it.
    auto mix = [t](int p, int q) { return std::clamp(static_cast<int>(std::lround(p + (q - p) * t)), 0, 255); };
    return QColor(mix(x.red(), y.red()), mix(x.green(), y.green()), mix(x.blue(), y.blue()), mix(x.alpha(), y.alpha()));
}

QColor over(const QColor& top, const QColor& bottom)
{
    const QColor f = top.toRgb();
    const QColor b = bottom.toRgb();
    double fa = f.alpha() / 255.0;
    // The bottom counts only where the top lets it through: white at alpha 128 over opaque black
    // gives an opaque 128 grey.
    double ba = b.alpha() / 255.0 * (1 - fa);
    double outA = fa + ba;
    if (outA <= 0)
        return QColor(0, 0, 0, 0);
    auto mix = [&](int fc, int bc) {
        return std::clamp(static_cast<int>(std::lround((fc * fa + bc * ba) / outA)), 0, 255);
    };
    return QColor(mix(f.red(), b.red()), mix(f.green(), b.green()), mix(f.blue(), b.blue()), channel(outA));
}

// Alpha is ignored, so a translucent colour has to be laid over its background first.
double luminance(const QColor& color)
{
    const QColor c = color.toRgb();
    return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Lighter over darker makes the argument order irrelevant; white on black is 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace kestu
