/*
 * Paints small buttons, a check box and a spinner by hand, by default in the colours of the
 * current skin. Setters store the new value and call update(), and the next paintEvent reads it; a
 * change of text also calls updateGeometry(), so that the layout asks sizeHint() again. The two
 * text buttons measure and paint with the same font helper, which keeps the hint true to what is
 * drawn. The spinner differs: its animation asks for the repaints, and show and hide events run
 * and hold it.
 */
#include "app/theme/text_scale.h"
#include "app/widgets/controls.h"

#include <algorithm>

#include <QtGui/QPainter>

namespace kestu {

// --- TextButton -------------------------------------------------------------------------------

TextButton::TextButton(QWidget* parent, int maxWidth)
    : Pressable(parent)
    , _maxWidth(maxWidth)
{
    setBorderRadius(8);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void TextButton::setText(const QString& text)
{
    if (text == _text)
        return;
    _text = text;
    updateGeometry();
    update();
}

void TextButton::setColor(const QColor& color)
{
    _color = color;
    update();
}

// The skin is asked at each call, so a button without a colour of its own does not hold on to an
// old accent.
QColor TextButton::color() const { return _color.isValid() ? _color : skinOf(this).accentText; }

QSize TextButton::sizeHint() const
{
    const QFontMetrics metrics(buttonFont());
    // The 24 is the 8 px that paintEvent leaves on each side plus 8 spare: a text 100 wide asks
    // for 124 and has 108 to be painted in, so it stays uncut unless _maxWidth caps it.
    return {std::min(metrics.horizontalAdvance(_text) + 24, _maxWidth), 36};
}

void TextButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(buttonFont());
    p.setPen(color());
    p.drawText(rect().adjusted(8, 0, -8, 0), Qt::AlignCenter | Qt::TextSingleLine,
               QFontMetrics(buttonFont()).elidedText(_text, Qt::ElideRight, width() - 16));
}

QFont TextButton::buttonFont() const
{
    QFont font = this->font();
    font.setPixelSize(textPx(14));
    font.setWeight(QFont::DemiBold);
    return font;
}

// --- LabelButton ------------------------------------------------------------------------------

LabelButton::LabelButton(const QString& label, int pixels, int weight, QSize minimum, int pad, QWidget* parent)
    : Pressable(parent)
    , _label(label)
    , _pixels(pixels)
    , _weight(weight)
    , _minimum(minimum)
    , _pad(pad)
{
    setBorderRadius(8);
    setMinimumSize(minimum);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    followSkin(this);
}

void LabelButton::setColor(const QColor& color)
{
    _color = color;
    update();
}

void LabelButton::setLabel(const QString& label)
{
    _label = label;
    // The label is painted rather than held in a text widget, so a screen reader needs it as the
    // accessible name.
    setAccessibleName(label);
    updateGeometry();
    update();
}

QSize LabelButton::sizeHint() const
{
    // With a pad of 12, a label 50 wide gives 50 + 24 + 6 = 80; one 20 wide would give 50, so a
    // minimum width of 64 wins.
    return {std::max(_minimum.width(), QFontMetrics(labelFont()).horizontalAdvance(_label) + 2 * _pad + 6),
            _minimum.height()};
}

void LabelButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(labelFont());
    // Without a colour of its owner's, the skin's text colour (not black,
    // which vanishes on a dark skin's panels).
    p.setPen(_color.isValid() ? _color : skinOf(this).text);
    p.drawText(rect().adjusted(_pad, 0, -_pad, 0), Qt::AlignCenter | Qt::TextSingleLine,
               QFontMetrics(labelFont()).elidedText(_label, Qt::ElideRight, width() - 2 * _pad));
}

QFont LabelButton::labelFont() const
{
    QFont f = font();
    f.setPixelSize(textPx(_pixels));
    f.setWeight(static_cast<QFont::Weight>(_weight));
    return f;
}

// --- IconButton -------------------------------------------------------------------------------

IconButton::IconButton(Icon icon, double size, QWidget* parent)
    : Pressable(parent)
    , _icon(icon)
{
    setCircle(true);
    setFixedSize(int(size), int(size));
}

void IconButton::setIcon(Icon icon)
{
    _icon = icon;
    update();
}

void IconButton::setTint(std::function<QColor(const KestuSkin&)> tint)
{
    _tint = std::move(tint);
    update();
}

void IconButton::setGlyphShare(double share)
{
    _glyphShare = share;
    update();
}

void IconButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const KestuSkin& skin = skinOf(this);
    // A way back points against the reading direction: right in Arabic.
    paintIcon(p, _icon, rect(), width() * _glyphShare, _tint ? _tint(skin) : skin.text, layoutDirection());
}

// --- Spinner ----------------------------------------------------------------------------------

Spinner::Spinner(int size, QWidget* parent)
    : QWidget(parent)
    , _size(size)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Six pixels stay free above and below; the width may grow, and paintEvent keeps the circle in
    // the middle.
    setFixedHeight(size + 12);
    _turn.setStartValue(0.0);
    _turn.setEndValue(360.0);
    _turn.setDuration(900);
    _turn.setLoopCount(-1);
    QObject::connect(&_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

// A spinner hidden and shown again (moved into a row made anew) turns on
// from where it was.
void Spinner::showEvent(QShowEvent*)
{
    if (_turn.state() == QAbstractAnimation::Paused)
        _turn.resume();
    else
        _turn.start();
}

// Hidden before it ever turned (or after it was stopped), there is nothing
// to hold.
void Spinner::hideEvent(QHideEvent*)
{
    if (_turn.state() == QAbstractAnimation::Running)
        _turn.pause();
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double stroke = std::max(2.0, _size / 10.0);
    // Inset by half the stroke on each side, so the outer edge of the line measures _size across:
    // size 40 gives a stroke of 4 and a box of 36.
    const QRectF box(width() / 2.0 - _size / 2.0 + stroke / 2, height() / 2.0 - _size / 2.0 + stroke / 2,
                     _size - stroke, _size - stroke);
    p.setPen(QPen(skinOf(this).accent, stroke, Qt::SolidLine, Qt::RoundCap));
    const double angle = _turn.currentValue().toDouble();
    // drawArc counts in sixteenths of a degree and anticlockwise, so the negative start turns the
    // three-quarter arc clockwise.
    p.drawArc(box, int(-angle * 16), 270 * 16);
}

// --- CheckBox ---------------------------------------------------------------------------------

CheckBox::CheckBox(QWidget* parent)
    : Pressable(parent)
{
    setBorderRadius(6);
    setFixedSize(24, 24);
}

void CheckBox::setChecked(bool checked)
{
    _checked = checked;
    update();
}

void CheckBox::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    if (_checked) {
        p.setPen(Qt::NoPen);
        p.setBrush(skin.accent);
        p.drawRoundedRect(box, 5, 5);
        paintIcon(p, Icons::check, box, 17, skin.onPrimary());
    } else {
        p.setPen(QPen(skin.subtext, 1.6));
        p.setBrush(Qt::NoBrush);
        // Half of the 1.6 px line falls outside its path; the inset of 0.8 makes the empty box as
        // large as the filled one, 20 px.
        p.drawRoundedRect(box.adjusted(0.8, 0.8, -0.8, -0.8), 5, 5);
    }
}

}  // namespace kestu
