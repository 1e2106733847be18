/*
 * Shared parts for the screens that run a space: building and emptying a scrolling page, turning
 * protocol words into labels, and painting the chips and role dots. A screen gets its column from
 * spaceAdminPage() and can empty it with spaceAdminClear() before filling it again. The chip's
 * measuring and painting both rely on chipFont() and the selected state, so a change to one must
 * be matched in the other.
 */
#include "app/screens/spaces/space_admin_kit.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QWidget>

#include "app/l10n/app_localizations.h"
#include "app/screens/spaces/space_text.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"

namespace kestu {

void spaceAdminClear(QLayout* column)
{
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deletion waits for the event loop, so a column can be emptied from a handler of one
            // of its own widgets.
            widget->hide();
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            // A nested layout is emptied first, since deleting a layout does not delete the
            // widgets in it. Spacers match neither branch and only need the delete below.
            spaceAdminClear(inner);
        }
        delete item;
    }
}

QVBoxLayout* spaceAdminPage(QWidget* screen)
{
    auto* outer = new QVBoxLayout(screen);
    outer->setContentsMargins(0, 0, 0, 0);
    QScrollArea* scroll = spaceScrollArea(screen);
    auto* body = new QWidget;
    // The body gets its layout before it is handed to the scroll area, which Qt requires for the
    // body to be sized properly.
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 12, 16, 24);
    column->setSpacing(8);
    scroll->setWidget(body);
    outer->addWidget(scroll);
    return column;
}

QString powerLabel(const AppLocalizations& strings, std::string_view power)
{
    const std::optional<Power> known = powerOf(power);
    if (!known)
        return QString::fromUtf8(power.data(), qsizetype(power.size()));
    switch (*known) {
    case Power::post:
        return strings.rolePowerPost();
    case Power::createItems:
        return strings.rolePowerCreate();
    case Power::editAll:
        return strings.rolePowerEditAll();
    case Power::manageItems:
        return strings.rolePowerManageItems();
    case Power::manageRoles:
        return strings.rolePowerManageRoles();
    case Power::manageMembers:
        return strings.rolePowerManageMembers();
    case Power::manageRooms:
        return strings.rolePowerManageRooms();
    case Power::manageSpace:
        return strings.rolePowerManageSpace();
    }
    // Reached only if the value matches none of the cases above; it falls back to the raw word, as
    // for an unknown power.
    return QString::fromUtf8(power.data(), qsizetype(power.size()));
}

QString presetLabel(const AppLocalizations& strings, RolePreset preset)
{
    switch (preset) {
    case RolePreset::full:
        return strings.roleTierFull();
    case RolePreset::limited:
        return strings.roleTierLimited();
    case RolePreset::basic:
        return strings.roleTierBasic();
    }
    return {};
}

ChoiceChip::ChoiceChip(const QString& label, bool selected, Callback onTap, QWidget* parent)
    : Pressable(parent)
    , _label(label)
    , _selected(selected)
{
    setBorderRadius(16);
    setCursor(Qt::PointingHandCursor);
    setOnTap(std::move(onTap));
    followSkin(this);
}

// Selection changes the width as well as the look, so the layout is told along with the repaint.
// Setting the same state again costs nothing.
void ChoiceChip::setSelected(bool selected)
{
    if (selected == _selected)
        return;
    _selected = selected;
    updateGeometry();
    update();
}

// Used for both measuring and painting. The selected label is heavier, so its text may be wider
// than the same label unselected.
QFont ChoiceChip::chipFont() const
{
    QFont font = this->font();
    font.setPixelSize(textPx(13));
    font.setWeight(_selected ? QFont::DemiBold : QFont::Medium);
    return font;
}

QSize ChoiceChip::sizeHint() const
{
    // Measured in the font the chip will paint with, style sheets applied.
    ensurePolished();
    const QFontMetrics metrics(chipFont());
    // A label 50 pixels wide asks for 82, or 100 when selected: the extra 18 is the room
    // paintEvent() gives the check mark.
    return {metrics.horizontalAdvance(_label) + 32 + (_selected ? 18 : 0), 32};
}

void ChoiceChip::changeEvent(QEvent* event)
{
    // chipFont() starts from the widget's font, so a new font can change the width.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    Pressable::changeEvent(event);
}

void ChoiceChip::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = _selected ? skin.accent : skin.inset;
    if (_selected)
        fill.setAlphaF(0.18);
    p.setPen(QPen(_selected ? skin.accent : skin.hairline, 1));
    p.setBrush(fill);
    // Moved in by half a pixel so that the one-pixel outline falls on whole pixels and is not cut
    // off at the edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    QRectF text = box.adjusted(14, 0, -14, 0);
    if (_selected) {
        // A check mark before the label of the chosen chip.
        p.setPen(QPen(skin.accent, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const double y = box.center().y();
        const double x = text.left();
        p.drawPolyline(QPolygonF{{x, y}, {x + 4, y + 4}, {x + 11, y - 4}});
        // The mark is 11 wide, so the label starts 7 pixels after it. If the chip is narrower than
        // its hint, the label is elided to the width that is left.
        text.setLeft(text.left() + 18);
    }
    p.setFont(chipFont());
    p.setPen(_selected ? skin.text : skin.subtext);
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(chipFont()).elidedText(_label, Qt::ElideRight, int(text.width())));
}

// The top byte is replaced, whatever it held: 0x12FF8800 is drawn as 0xFFFF8800.
QColor roleColour(std::uint32_t color) { return QColor::fromRgb(QRgb(0xFF000000u | (color & 0xFFFFFFu))); }

RoleDot::RoleDot(std::uint32_t color, int diameter, QWidget* parent)
    : QWidget(parent)
    , _color(color)
{
    setFixedSize(diameter, diameter);
    followSkin(this);
}

void RoleDot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The whole stored value is tested, not just its colour bits: 0 means no colour, while
    // 0xFF000000 is drawn as black.
    p.setBrush(_color ? roleColour(_color) : skinOf(this).subtext);
    p.drawEllipse(QRectF(rect()));
}

}  // namespace kestu
