/*
 * Pure functions that turn a bubble shape or a skin into drawing values, with no state kept
 * between calls.
 */
#include "app/theme/theme_effects.h"

#include <algorithm>

#include "app/core/color_math.h"
#include "app/theme/theme.h"

namespace kestu {

BubbleCorners bubbleRadius(BubbleShape shape, bool mine, double r)
{
    switch (shape) {
    case BubbleShape::classic:
        return {r, r, mine ? r : 0, mine ? 0 : r};
    case BubbleShape::round:
        return BubbleCorners::all(r);
    case BubbleShape::sharp:
        return BubbleCorners::all(std::min(r, 4.0));
    case BubbleShape::leaf: {
        // A radius of 10 gives 18 and one of 20 gives 24, so a leaf's rounded corners do not go
        // below 18.
        const double v = std::max(r, 14.0) + 4;
        return {mine ? v : 0, mine ? 0 : v, mine ? v : 0, mine ? 0 : v};
    }
    case BubbleShape::pill:
        return BubbleCorners::all(40);
    }
    // Reached when the shape matches none of the cases above.
    return BubbleCorners::all(r);
}

QList<TextShadow> textHaloFor(const KestuSkin& skin)
{
    if (!skin.fx.textHalo)
        return {};
    const QColor ink = skin.dark ? QColor(Qt::black) : QColor(Qt::white);
    return {TextShadow{withOpacity(ink, 0.75), QPointF(), 6}, TextShadow{withOpacity(ink, 0.5), QPointF(), 2}};
}

}  // namespace kestu
