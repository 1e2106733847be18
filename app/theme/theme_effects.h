// Effects a theme lays over text and controls.
#pragma once

#include <QtCore/QList>

#include "app/theme/skin_paint.h"

namespace kestu {

class KestuSkin;

// The halo that keeps text readable over busy backgrounds: empty when the
// theme has none; else two unshifted shadows, black on dark skins and white
// on light ones, at alpha 0.75 with blur 6 and at alpha 0.5 with blur 2.
QList<TextShadow> textHaloFor(const KestuSkin& skin);

}  // namespace kestu
