/*
 * Paints one row of a moderation sheet by hand and finds an overlay by its object name among a
 * window's children.
 */
#include "app/moderation/sheet_row.h"

#include <algorithm>

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include "app/theme/text_scale.h"
#include "app/theme/theme.h"

namespace kestu {

ModerationSheetRow::ModerationSheetRow(SheetRowLook look, QWidget* parent)
    : Pressable(parent)
    , _look(std::move(look))
{
    setFixedHeight(44);
    setBorderRadius(10);
    setCursor(Qt::PointingHandCursor);
}

void ModerationSheetRow::setLabel(const QString& label)
{
    _look.label = label;
    update();
}

void ModerationSheetRow::paintEvent(QPaintEvent* event)
{
    // Runs first, so the icon and label land on top of what Pressable draws.
    Pressable::paintEvent(event);
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    double x = 16;
    if (!_look.icon.isNull()) {
        paintIcon(p, _look.icon, QRectF(x, 0, 20, height()), 20, _look.danger ? skin.danger : skin.subtext);
        x += 20 + 16;
    }
    // The chevron starts 36 from the right edge, so the label stops at 40, leaving a gap of 4.
    // Without a chevron it may run to the 16 margin.
    const double right = _look.chevron ? width() - 40.0 : width() - 16.0;
    QFont font = this->font();
    font.setPixelSize(textPx(15));
    p.setFont(font);
    p.setPen(_look.danger ? skin.danger : skin.text);
    // A very narrow row would give a negative width, so it is held at 0.
    const QRectF textRect(x, 0, std::max(0.0, right - x), height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(font).elidedText(_look.label, Qt::ElideRight, textRect.width()));
    if (_look.chevron)
        paintIcon(p, Icons::chevronRight, QRectF(width() - 36.0, 0, 20, height()), 20, skin.subtext,
                  layoutDirection());
}

// Looks at direct children only and passes over hidden ones, so an overlay that exists but is not
// showing does not count.
QWidget* shownOverlayOf(QWidget* window, const QString& name)
{
    if (!window)
        return nullptr;
    for (auto* child : window->findChildren<QWidget*>(name, Qt::FindDirectChildrenOnly))
        if (child->isVisible())
            return child;
    return nullptr;
}

}  // namespace kestu
