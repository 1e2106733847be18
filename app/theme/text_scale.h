// The one text scale of the program: every text size a screen names is a
// nominal size, drawn at nominal × textScale(). The desktop shows text at
// 85 % of the system's own text size, so at the default system size every
// text is 85 % of its nominal size. Icon glyphs are pictures and keep their
// size.
#pragma once

#include <QtCore/QString>

namespace kestu {

inline constexpr double kDesktopTextShrink = 0.85;

// The program's factor for a system text scale factor (1 at the system's
// default size).
double textScaleFor(double systemFactor);

// The current factor: textScaleFor(1) until start-up or a test sets another.
double textScale();
void setTextScale(double factor);

// A nominal text size in pixels, scaled and rounded; at least 1.
int textPx(double nominal);
// The same unrounded, for text drawn at fractional sizes.
double textPxF(double nominal);

// A style-sheet or markup declaration of the scaled size: "font-size: 13px".
QString cssFontSize(double nominal);

}  // namespace kestu
