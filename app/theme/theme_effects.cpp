#include "app/theme/theme_effects.h"

#include "app/core/color_math.h"
#include "app/theme/theme.h"

namespace kestu {

QList<TextShadow> textHaloFor(const KestuSkin& skin)
{
    if (!skin.fx.textHalo)
        return {};
    const QColor ink = skin.dark ? QColor(Qt::black) : QColor(Qt::white);
    return {TextShadow{withOpacity(ink, 0.75), QPointF(), 6}, TextShadow{withOpacity(ink, 0.5), QPointF(), 2}};
}

}  // namespace kestu
