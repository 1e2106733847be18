// Effects a theme lays over text and controls.
#pragma once

#include <QtCore/QList>

#include "app/theme/skin_paint.h"

namespace kestu {

class KestuSkin;

// The four corner radii of a bubble, each circular.
struct BubbleCorners {
    double topLeft = 0;
    double topRight = 0;
    double bottomLeft = 0;
    double bottomRight = 0;

    static BubbleCorners all(double r) { return {r, r, r, r}; }
    bool operator==(const BubbleCorners&) const = default;
};

// A bubble's corners for its shape, its side (`mine`: the viewer's own,
// trailing side) and the skin's radius. `classic` squares the bottom corner on
// the sender's side; `leaf` rounds the two corners facing the middle of the
// chat by max(r, 14) + 4 and squares the other two.
BubbleCorners bubbleRadius(BubbleShape shape, bool mine, double radius);

// The halo that keeps text readable over busy backgrounds: empty when the
// theme has none; else two unshifted shadows, black on dark skins and white
// on light ones, at alpha 0.75 with blur 6 and at alpha 0.5 with blur 2.
QList<TextShadow> textHaloFor(const KestuSkin& skin);

}  // namespace kestu
