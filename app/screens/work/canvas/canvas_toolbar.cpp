/*
 * Lays out, paints and hit-tests a row of buttons in two looks, a plain header and a toolbar with
 * rounded group boxes, with no child widget for a button. New buttons, a title, a note or a new
 * size run layOut(), which stores a rectangle in each button; painting, clicks and tooltips all
 * read those rectangles. A click is a left press and release on the same button, and it runs
 * through press() by name. A handler may replace the whole button vector, so pointers and indexes
 * into it must not be used after one has run.
 */
#include "app/screens/work/canvas/canvas_toolbar.h"

#include <algorithm>

#include <QtGui/QHelpEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QToolTip>

#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/widgets/kit_paint.h"

namespace kestu {

namespace {

constexpr double kBarButton = 38;
constexpr double kBarIcon = 20;
constexpr double kBarGroupGap = 8;
constexpr double kBarGroupPad = 4;
constexpr double kBarGroupRadius = 14;
// The canvas screen sets its bars to fixed heights of the same two values, so a change here has to
// be made there too, or the size hints stop matching the real geometry.
constexpr double kBarHeaderHeight = 48;
constexpr double kBarToolbarHeight = 54;
constexpr double kBarLabelEnd = 14;  // after the words of a button that has them

}  // namespace

CanvasBar::CanvasBar(bool grouped, QWidget* parent)
    : QWidget(parent)
    , _grouped(grouped)
{
    setMouseTracking(false);
    followSkin(this);
}

void CanvasBar::setTitle(QString title, Icon icon)
{
    _title = std::move(title);
    _titleIcon = icon;
    layOut();
    update();
}

void CanvasBar::setNote(QString note)
{
    _note = std::move(note);
    layOut();
    update();
}

void CanvasBar::setButtons(std::vector<CanvasBarButton> buttons)
{
    _buttons = std::move(buttons);
    // The old index would point into the new vector, and a press begun before the change could end
    // as a click on a different button.
    _pressed = -1;
    layOut();
    updateGeometry();
    update();
}

// The pointer leads into the button vector and holds only until the next setButtons(). If a name
// occurs twice, the first one is found.
const CanvasBarButton* CanvasBar::button(const QString& name) const
{
    for (const CanvasBarButton& button : _buttons)
        if (button.name == name)
            return &button;
    return nullptr;
}

bool CanvasBar::press(const QString& name)
{
    const CanvasBarButton* found = button(name);
    if (!found || !found->enabled || !found->press)
        return false;
    // The press may rebuild the buttons: run a copy.
    const std::function<void()> run = found->press;
    run();
    return true;
}

QFont CanvasBar::labelFont() const
{
    QFont label = font();
    label.setPointSizeF(12);
    label.setWeight(QFont::DemiBold);
    return label;
}

// A label that measures 60.3 gives 38 + 61 + 14 = 113. A button without a tip has no words to
// show, so it stays a square whatever its face.
double CanvasBar::widthOf(const CanvasBarButton& button) const
{
    if (button.face == CanvasBarButton::Face::icon || !button.tip)
        return kBarButton;
    return kBarButton + std::ceil(QFontMetricsF(labelFont()).horizontalAdvance(button.tip())) + kBarLabelEnd;
}

// Adds up the same steps as layOut(), and the two must change together. Three icons in one group
// and two in the next give 8 + 122 + 8 + 84 + 8 = 230.
QSize CanvasBar::sizeHint() const
{
    if (!_grouped)
        return QSize(320, int(kBarHeaderHeight));
    double width = kBarGroupGap;
    // Here and in layOut() -1 stands for no group yet, so groups are numbered from 0 up. Buttons
    // of a group must stand together: a number that comes back later opens a second box.
    int group = -1;
    for (const CanvasBarButton& button : _buttons) {
        if (button.group != group) {
            width += (group < 0 ? 0 : kBarGroupPad + kBarGroupGap) + kBarGroupPad;
            group = button.group;
        }
        width += widthOf(button);
    }
    if (group >= 0)
        width += kBarGroupPad + kBarGroupGap;
    return QSize(int(std::ceil(width)), int(kBarToolbarHeight));
}

// The grouped row asks for its full width because it drops no buttons; the header can shrink,
// since its title is elided.
QSize CanvasBar::minimumSizeHint() const { return _grouped ? sizeHint() : QSize(120, int(kBarHeaderHeight)); }

void CanvasBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void CanvasBar::layOut()
{
    _groups.clear();
    const double top = (height() - kBarButton) / 2;
    if (_grouped) {
        double x = kBarGroupGap;
        int group = -1;
        for (CanvasBarButton& button : _buttons) {
            if (button.group != group) {
                if (group >= 0)
                    x += kBarGroupPad + kBarGroupGap;
                // The box opens with no width, and setRight() below stretches it past each button
                // as it is placed.
                _groups.emplace_back(x, top - kBarGroupPad, 0, kBarButton + 2 * kBarGroupPad);
                x += kBarGroupPad;
                group = button.group;
            }
            button.rect = QRectF(x, top, widthOf(button), kBarButton);
            x += button.rect.width();
            _groups.back().setRight(x + kBarGroupPad);
        }
        return;
    }
    // The header: group 0 at the left, the title, the others and the note at the right.
    QFont noteFont = font();
    // paintEvent() draws the note in this same size; if the two differ, the width reserved here no
    // longer fits the words.
    noteFont.setPointSizeF(12);
    const double noteWidth = _note.isEmpty() ? 0 : QFontMetricsF(noteFont).horizontalAdvance(_note) + 12;
    double right = width() - 8 - noteWidth;
    _noteRect = QRectF(right, 0, noteWidth, height());
    // Going backwards from the right edge keeps the vector's order on screen. In a row 400 wide
    // without a note, the last button takes 354 to 392 and the one before it 316 to 354.
    for (auto it = _buttons.rbegin(); it != _buttons.rend(); ++it)
        if (it->group != 0) {
            right -= kBarButton;
            it->rect = QRectF(right, top, kBarButton, kBarButton);
        }
    double left = 4;
    for (CanvasBarButton& button : _buttons)
        if (button.group == 0) {
            button.rect = QRectF(left, top, kBarButton, kBarButton);
            left += kBarButton;
        }
    // The title gets what is left between both sides, 4 clear of each, and zero rather than a
    // negative width when the row is too narrow.
    _titleRect = QRectF(left + 4, 0, std::max(0.0, right - left - 8), height());
}

// Disabled buttons are found as well, so they still show a tooltip; press() is where they are
// refused.
int CanvasBar::at(QPointF point) const
{
    for (std::size_t i = 0; i < _buttons.size(); ++i)
        if (_buttons[i].rect.contains(point))
            return int(i);
    return -1;
}

void CanvasBar::mousePressEvent(QMouseEvent* event)
{
    // A press of another mouse button stores -1, which also drops a left press still held.
    _pressed = event->button() == Qt::LeftButton ? at(event->position()) : -1;
    event->accept();
}

void CanvasBar::mouseReleaseEvent(QMouseEvent* event)
{
    const int index = at(event->position());
    const int pressed = std::exchange(_pressed, -1);
    if (event->button() != Qt::LeftButton || index < 0 || index != pressed)
        return;
    // The lookup by name takes the first match, so names must be unique within a row for the click
    // to reach the button under the pointer.
    press(_buttons[std::size_t(index)].name);
}

bool CanvasBar::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int index = at(help->pos());
        if (index >= 0 && _buttons[std::size_t(index)].tip)
            QToolTip::showText(help->globalPos(), _buttons[std::size_t(index)].tip(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void CanvasBar::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (_grouped) {
        for (const QRectF& box : _groups) {
            painter.setPen(QPen(skin.hairline, 1));
            painter.setBrush(skin.surface);
            // Half a pixel inwards puts the one pixel pen on whole pixels, which keeps the line
            // sharp.
            painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kBarGroupRadius, kBarGroupRadius);
        }
    } else {
        if (!_titleIcon.isNull())
            paintIcon(painter, _titleIcon, QRectF(_titleRect.left(), _titleRect.top(), 24, _titleRect.height()), 20,
                      skin.subtext);
        QFont title = font();
        title.setPointSizeF(16);
        title.setWeight(QFont::DemiBold);
        painter.setFont(title);
        painter.setPen(skin.text);
        const QRectF textBox = _titleRect.adjusted(_titleIcon.isNull() ? 0 : 30, 0, 0, 0);
        painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetricsF(title).elidedText(_title, Qt::ElideRight, textBox.width()));
        if (!_note.isEmpty()) {
            QFont note = font();
            note.setPointSizeF(12);
            painter.setFont(note);
            painter.setPen(skin.subtext);
            painter.drawText(_noteRect, Qt::AlignVCenter | Qt::AlignRight, _note);
        }
    }
    for (const CanvasBarButton& button : _buttons) {
        // Danger wins over selected for the icon's colour; the tinted back below still shows the
        // selection.
        QColor colour = button.danger ? skin.danger : button.selected ? skin.accentLift : skin.subtext;
        if (button.selected) {
            QColor back = skin.accent;
            back.setAlphaF(0.22);
            painter.setPen(Qt::NoPen);
            painter.setBrush(back);
            painter.drawRoundedRect(button.rect.adjusted(1, 1, -1, -1), 11, 11);
        }
        // Must stay the exact opposite of the test in widthOf(), or words would be painted in a
        // square that has no room for them.
        const bool worded = button.face != CanvasBarButton::Face::icon && button.tip;
        if (worded) {
            const QRectF face = button.rect.adjusted(1, 1, -1, -1);
            if (button.face == CanvasBarButton::Face::filled) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(skin.accent);
                colour = kit::onAccentFill(skin);
            } else {
                painter.setPen(QPen(skin.accentLift, 1));
                painter.setBrush(Qt::NoBrush);
                colour = skin.accentLift;
            }
            painter.drawRoundedRect(face.adjusted(0.5, 0.5, -0.5, -0.5), 11, 11);
        }
        if (!button.enabled)
            colour.setAlphaF(colour.alphaF() * 0.38);
        if (worded) {
            paintIcon(painter, button.icon, QRectF(button.rect.topLeft(), QSizeF(kBarButton, kBarButton)), kBarIcon,
                      colour);
            painter.setFont(labelFont());
            QColor words = button.face == CanvasBarButton::Face::filled ? colour : skin.text;
            if (!button.enabled)
                words.setAlphaF(words.alphaF() * 0.38);
            painter.setPen(words);
            painter.drawText(button.rect.adjusted(kBarButton - 4, 0, -kBarLabelEnd + 4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                             button.tip());
            continue;
        }
        // Shifts the icon 4 to the left without shrinking its box, to make room for the small
        // triangle.
        const QRectF iconBox = button.dropDown ? button.rect.adjusted(-4, 0, -4, 0) : button.rect;
        paintIcon(painter, button.icon, iconBox, kBarIcon, colour);
        if (button.dropDown) {
            const QPointF tip(button.rect.right() - 7, button.rect.center().y() + 2);
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawPolygon(QPolygonF({tip + QPointF(-3.5, -2), tip + QPointF(3.5, -2), tip + QPointF(0, 2)}));
        }
    }
}

}  // namespace kestu
