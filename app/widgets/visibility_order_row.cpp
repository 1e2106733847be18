/*
 * Paints a list row as a rounded card and turns presses on its parts into calls to the handlers it
 * was given. The button rectangles are computed from the current width, right to left, each from
 * its neighbour; painting, presses and tooltips share them, so what is drawn is also what reacts.
 * The row never changes its own hidden state: it shows the one it was built with.
 */
#include "app/widgets/visibility_order_row.h"

#include <QtGui/QHelpEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QToolTip>

#include "app/core/color_math.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/theme.h"
#include "app/widgets/kit_paint.h"

namespace kestu {

using kit::onAccentFill;
using kit::sizedFont;

namespace {

constexpr Icon kRowEdit{0xe3c9};        // edit
constexpr Icon kRowEye{0xe8f4};         // visibility
constexpr Icon kRowEyeOff{0xe8f5};      // visibility_off
constexpr Icon kRowHandle{0xe25d};      // drag_handle
constexpr int kOrderRowHeight = 56;
constexpr int kOrderRowGap = 8;

}  // namespace

VisibilityOrderRow::VisibilityOrderRow(const QString& label, Icon icon, Handler onEdit, std::optional<int> dragIndex,
                                       bool hidden, Handler onVisibility, DragStart onDragStart, QWidget* parent)
    : QWidget(parent)
    , _label(label)
    , _icon(icon)
    , _onEdit(std::move(onEdit))
    , _dragIndex(dragIndex)
    , _hidden(hidden)
    , _onVisibility(std::move(onVisibility))
    , _onDragStart(std::move(onDragStart))
{
    followSkin(this);
    // The fixed vertical policy makes layouts keep the height from sizeHint: 56 for the card plus
    // 8 left empty beneath it as the gap between rows, 64 in all.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize VisibilityOrderRow::sizeHint() const { return {300, kOrderRowHeight + kOrderRowGap}; }

QRect VisibilityOrderRow::handleRect() const
{
    // In a row 300 wide the handle starts at 300 - 12 - 36 = 252, and 10 from the top.
    return hasHandle() ? QRect(width() - 12 - 36, (kOrderRowHeight - 36) / 2, 36, 36) : QRect();
}

QRect VisibilityOrderRow::eyeRect() const
{
    // The eye takes the handle's place when there is none. At width 300 it starts at 212 beside a
    // handle, otherwise at 248; the step of 40 is the 36 pixel button plus a gap of 4.
    const int right = hasHandle() ? handleRect().left() : width() - 12;
    return QRect(right - 40, (kOrderRowHeight - 36) / 2, 36, 36);
}

QRect VisibilityOrderRow::editRect() const
{
    return hasEdit() ? QRect(eyeRect().left() - 40, (kOrderRowHeight - 36) / 2, 36, 36) : QRect();
}

QString VisibilityOrderRow::eyeTip() const
{
    const AppLocalizations& s = AppLocalizations::of(this);
    // Tested first: without a handler the item cannot be toggled, whatever its hidden state.
    if (!_onVisibility)
        return s.homeAlwaysShown();
    return _hidden ? s.homeShow() : s.homeHide();
}

void VisibilityOrderRow::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card(0.5, 0.5, width() - 1, kOrderRowHeight - 1);
    p.setPen(QPen(skin.hairline, 1));
    p.setBrush(skin.panel);
    p.drawRoundedRect(card, 14, 14);

    // Dims just the icon and label of a hidden item. The opacity is set back to 1 before the
    // buttons are drawn, so they keep their full strength.
    p.setOpacity(contentOpacity());
    paintIcon(p, _icon, QRectF(14, (kOrderRowHeight - 22) / 2.0, 22, 22), 22, skin.accentText);
    p.setPen(skin.text);
    p.setFont(sizedFont(font(), 15, 600, 0));
    // The label runs from 48 to 8 before the leftmost button. With all three buttons at width 300
    // that is 172 - 8 - 48 = 116 pixels; the max keeps a narrow row from giving a negative width.
    const int textRight = (hasEdit() ? editRect().left() : eyeRect().left()) - 8;
    const QRect text(14 + 22 + 12, 0, std::max(0, textRight - 48), kOrderRowHeight);
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(p.font()).elidedText(_label, Qt::ElideRight, text.width()));
    p.setOpacity(1);

    if (hasEdit())
        paintIcon(p, kRowEdit, QRectF(editRect()), 22, skin.accentText);
    if (!_onVisibility)
        paintIcon(p, kRowEyeOff, QRectF(eyeRect()), 22, withOpacity(skin.subtext, 0.4));
    else
        paintIcon(p, _hidden ? kRowEyeOff : kRowEye, QRectF(eyeRect()), 22, skin.accentText);
    if (hasHandle())
        paintIcon(p, kRowHandle, QRectF(handleRect()), 22, skin.subtext);
}

// Acts on the press, not the release, so a drag can begin at once. The drag handler gets the
// global position, while hit tests use the row's own coordinates.
void VisibilityOrderRow::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (event->button() != Qt::LeftButton)
        return;
    if (hasHandle() && handleRect().contains(at)) {
        if (_onDragStart)
            _onDragStart(*_dragIndex, event->globalPosition().toPoint());
        return;
    }
    if (eyeRect().contains(at)) {
        if (_onVisibility)
            _onVisibility();
        return;
    }
    // The hasEdit test also guards the call, as calling an empty std::function throws.
    if (hasEdit() && editRect().contains(at))
        _onEdit();
}

bool VisibilityOrderRow::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        QString tip;
        if (eyeRect().contains(help->pos()))
            tip = eyeTip();
        else if (hasEdit() && editRect().contains(help->pos()))
            tip = AppLocalizations::of(this).workEdit();
        // An empty tip hides one still open from another button of the row.
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(event);
}

}  // namespace kestu
