// Painting helpers shared by the control kit's own sources; not for screens.
#pragma once

#include <algorithm>

#include <QtCore/QEasingCurve>
#include <QtCore/QHash>
#include <QtGui/QColor>
#include <QtGui/QFont>

#include "app/theme/skin_paint.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"

class QWidget;

namespace kestu::kit {

// The ease-out curve of the press shrink.
inline QEasingCurve easeOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.25, 0.1), QPointF(0.25, 1.0), QPointF(1, 1));
    return curve;
}

inline QColor argb(QRgb value) { return QColor::fromRgba(value); }

inline QFont sizedFont(const QFont& base, double pixelSize, int weight, double letterSpacing)
{
    QFont f = base;
    f.setPixelSize(textPx(std::max(1, qRound(pixelSize))));
    f.setWeight(static_cast<QFont::Weight>(weight));
    if (letterSpacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

// Caption and icon colour on an accent fill: white, except on matte dark
// skins, whose accent is a pale tone that white would vanish on; there the
// skin's own colour for content on the accent.
inline QColor onAccentFill(const KestuSkin& skin)
{
    return skin.matte && skin.dark ? skin.onPrimary() : QColor(Qt::white);
}

}  // namespace kestu::kit
