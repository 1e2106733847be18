/*
 * Keeps one process-wide text factor and turns nominal sizes into scaled ones: textPxF multiplies,
 * textPx rounds that to whole pixels and cssFontSize prints the result.
 */
#include "app/theme/text_scale.h"

#include <algorithm>
#include <cmath>

namespace kestu {

namespace {
double textScaleCurrent = kDesktopTextShrink;
}  // namespace

double textScaleFor(double systemFactor)
{
    if (!std::isfinite(systemFactor) || systemFactor <= 0)
        systemFactor = 1;
    return systemFactor * kDesktopTextShrink;
}

double textScale() { return textScaleCurrent; }

void setTextScale(double factor)
{
    if (std::isfinite(factor) && factor > 0)
        textScaleCurrent = factor;
}

double textPxF(double nominal) { return nominal * textScaleCurrent; }

// Nominal 15 gives 12.75, so 13 pixels; nominal 0 still gives 1.
int textPx(double nominal) { return std::max(1, int(std::lround(textPxF(nominal)))); }

QString cssFontSize(double nominal) { return QStringLiteral("font-size: %1px").arg(textPx(nominal)); }

}  // namespace kestu
