/*
 * Paints three pressable buttons whose look is chosen from the current skin at paint time.
 * Pressable supplies the press handling, and the classes here override its hooks for shape,
 * shadows, dimming and input. Both text buttons share paintCaption, which lays out icon and label
 * and cuts a label that is too long. A state change has to reach whatever was derived from it: a
 * new label calls for a new size hint, and a new skin or busy state for new shadows. GlossyButton
 * also runs an animation while it is busy and visible, and its paint event reads the angle from
 * there.
 */
#include "app/widgets/buttons.h"

#include "app/theme/skin_paint.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QHash>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QStyleHints>
#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QVBoxLayout>

#include "app/core/color_math.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/live_look.h"
#include "app/theme/theme_effects.h"
#include "app/widgets/kit_paint.h"

namespace kestu {

using namespace kit;

// --- GlossyButton ------------------------------------------------------------------------

namespace {

// The caption of a button: the label, after an icon when there is one (on
// the label's right in right to left), centred and cut with an ellipsis.
void paintCaption(QPainter& p, const QRectF& rect, const QString& label, Icon icon, double iconSize, const QFont& font,
                  const QColor& color, const QList<TextShadow>& shadows, Qt::LayoutDirection direction)
{
    const bool rtl = direction == Qt::RightToLeft;
    const QFontMetricsF metrics(font);
    const double gap = icon.isNull() ? 0 : 8;
    const double iconWidth = icon.isNull() ? 0 : iconSize;
    // The 24 px are the side margins, 12 on each side. In a 200 px rect a 20 px icon and its 8 px
    // gap leave 200 - 24 - 20 - 8 = 148 px for the label. The clamp keeps a very narrow button
    // from asking for a negative width.
    const double room = std::max(0.0, rect.width() - 24 - iconWidth - gap);
    const QString text = metrics.elidedText(label, Qt::ElideRight, room);
    const double textWidth = metrics.horizontalAdvance(text);
    const double total = iconWidth + gap + textWidth;
    // Icon, gap and label are centred as one block. With a 60 px label in that 200 px rect the
    // block is 88 wide and starts at 56: left to right the icon sits at 56 and the label at 84,
    // right to left the label sits at 56 and the icon at 124.
    const double start = rect.center().x() - total / 2;
    double x = rtl ? start : start + iconWidth + gap;  // the label's left edge
    if (!icon.isNull()) {
        const double iconX = rtl ? start + textWidth + gap : start;
        const QRectF iconRect(iconX, rect.center().y() - iconSize / 2, iconSize, iconSize);
        // With shadows the icon is drawn as a glyph of the icon font, so that it gets the same
        // shadows as the label. That call is not told the direction, so in right to left an icon
        // that points along the reading goes through paintIcon instead, without shadows.
        if (!shadows.isEmpty() && !(rtl && pointsAlongReading(icon))) {
            paintShadowedText(p, iconRect, Qt::AlignCenter, QString(QChar(icon.code)), iconFont(iconSize), color,
                              shadows);
        } else {
            paintIcon(p, icon, iconRect, iconSize, color, direction);
        }
    }
    // x is already the label's left edge in both directions. AlignAbsolute stops Qt from swapping
    // left for right in a right-to-left layout, and the 2 px extra leave slack for rounding in the
    // measured width.
    paintShadowedText(p, QRectF(x, rect.top(), textWidth + 2, rect.height()),
                      Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter, text, font, color, shadows);
}

}  // namespace

GlossyButton::GlossyButton(const QString& label, Callback onTap, bool primary, double glow, Icon icon, QWidget* parent)
    : Pressable(parent)
    , _label(label)
    , _primary(primary)
    , _glow(glow)
    , _icon(icon)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(50);
    Pressable::setOnTap(std::move(onTap));
    // shadows() depends on the skin, so a new skin must have them worked out again. With this as
    // the context object the connection ends with the button.
    connect(&skinNotifier(), &SkinNotifier::currentChanged, this, [this] { shadowsChanged(); });
}

GlossyButton::GlossyButton(std::function<QString()> label, Callback onTap, bool primary, double glow, Icon icon,
                           QWidget* parent)
    : GlossyButton(QString(), std::move(onTap), primary, glow, icon, parent)
{
    // Inside the lambda the name label means the captured function, which was moved in and lives
    // as long as the lambda does. The delegated constructor starts with an empty caption, and this
    // call fills it.
    onLanguageChange(this, [this, label = std::move(label)] { setLabel(label()); });
}

void GlossyButton::setLabel(const QString& label)
{
    _label = label;
    // The width in sizeHint() comes from the label, so the layout must ask again; update() alone
    // would repaint at the old size.
    updateGeometry();
    update();
}

void GlossyButton::setOnTap(Callback onTap) { Pressable::setOnTap(std::move(onTap)); }

// The flag changes first because the three calls after it lead to code that reads it: syncTurn(),
// takesInput(), and shadows() by way of isDimmed(). Setting the same state again does nothing, so
// the circle does not restart.
void GlossyButton::setBusy(bool busy)
{
    if (_busy == busy)
        return;
    _busy = busy;
    syncTurn();
    inputChanged();
    shadowsChanged();
}

double GlossyButton::busyTurn() const { return _turn ? _turn->currentValue().toDouble() : 0.0; }

// Being disabled does not dim a button that is busy, so it keeps its full look while it works. A
// dimming decided by Pressable still applies.
bool GlossyButton::isDimmed() const { return Pressable::isDimmed() || (!isEnabled() && !_busy); }

bool GlossyButton::takesInput() const { return Pressable::takesInput() && !_busy; }

// The circle turns only while it can be seen.
void GlossyButton::syncTurn()
{
    const bool turning = _busy && isVisible();
    // The animation is created the first time it is needed and then kept as a child of the button;
    // until then busyTurn() answers 0. It covers 360 degrees in 900 ms and loops without end, so
    // syncTurn() has to stop it.
    if (turning && !_turn) {
        _turn = new QVariantAnimation(this);
        _turn->setStartValue(0.0);
        _turn->setEndValue(360.0);
        _turn->setDuration(900);
        _turn->setLoopCount(-1);
        connect(_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }
    if (!_turn)
        return;
    if (turning && _turn->state() != QAbstractAnimation::Running)
        _turn->start();
    else if (!turning)
        _turn->stop();
}

void GlossyButton::showEvent(QShowEvent* event)
{
    Pressable::showEvent(event);
    syncTurn();
}

void GlossyButton::hideEvent(QHideEvent* event)
{
    Pressable::hideEvent(event);
    // Hiding stops the animation but leaves _busy set, so the next show event starts the circle
    // again, from 0 degrees.
    syncTurn();
}

QSize GlossyButton::sizeHint() const
{
    const QFontMetricsF metrics(sizedFont(font(), 16, 700, 0.5));
    // Measured with the glossy look's font settings, whichever skin is current. The 28 px are the
    // 20 px icon and its 8 px gap. A 100 px label with an icon asks for 100 + 28 + 48 = 176 px;
    // paintCaption then has 176 - 24 - 28 = 124 px of room, so the label is not cut at this width.
    const double iconPart = _icon.isNull() ? 0 : 28;
    return QSize(qCeil(metrics.horizontalAdvance(_label) + iconPart + 48), 50);
}

double GlossyButton::shapeRadius() const { return skinOf(this).radius; }

// Far below the size hint on purpose of layout: a tight row may squeeze the button to 50 px, and
// the caption is then cut with an ellipsis instead of forcing the row wider.
QSize GlossyButton::minimumSizeHint() const { return QSize(50, 50); }

QList<BoxShadow> GlossyButton::shadows() const
{
    // A dimmed button lies flat: no glow, no lift.
    if (isDimmed())
        return {};
    const KestuSkin& skin = skinOf(this);
    // On a flat skin only the primary button glows, with the strength given to the constructor. On
    // the other skins both kinds cast the same dark shadow, 3 px down.
    if (skin.base == ThemeBase::flat)
        return _primary ? QList<BoxShadow>{skin.accentGlow(_glow)} : QList<BoxShadow>{};
    return {BoxShadow{argb(0x99000000u), QPointF(0, 3), 8, 0}};
}

QColor GlossyButton::captionColor() const
{
    const KestuSkin& skin = skinOf(this);
    if (skin.base == ThemeBase::flat)
        return _primary ? onAccentFill(skin) : skin.text;
    return _primary ? skin.onPrimary() : QColor(Qt::white);
}

QList<TextShadow> GlossyButton::captionShadows() const
{
    const KestuSkin& skin = skinOf(this);
    // On the glossy skin a dark shadow goes under white captions: those of secondary buttons, and
    // those of primary ones whose onPrimary() is exactly white. A primary caption in another
    // colour falls through to the default shadows.
    if (skin.base == ThemeBase::glossy && !(_primary && skin.onPrimary() != QColor(Qt::white)))
        return {TextShadow{argb(0x88000000u), QPointF(0, 1), 2}};
    return defaultTextShadows(this);
}

void GlossyButton::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body = rect();
    const double r = skin.radius;
    const bool flat = skin.base == ThemeBase::flat;
    QFont font = flat ? sizedFont(this->font(), 16, _primary ? 700 : 600, 0.3) : sizedFont(this->font(), 16, 700, 0.5);
    // The body a dozen rows at a time: on the raster engine's own thread.
    paintInBands(p, rect(), 12, [&] {
        if (flat) {
            p.setPen(Qt::NoPen);
            p.setBrush(_primary ? skin.accentSweep().brush(body) : skin.panelLight().brush(body));
            p.drawRoundedRect(body, r, r);
            if (!_primary) {
                p.setPen(QPen(skin.hairline, 1));
                p.setBrush(Qt::NoBrush);
                // A 1 px pen is centred on its path. The half pixel inset puts the line inside the
                // outermost pixel row instead of across the widget's edge, and the radius shrinks
                // by the same half so that the corners stay concentric.
                p.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), r - 0.5, r - 0.5);
            }
        } else {
            const SkinGradient fill =
                _primary ? SkinGradient::of(SkinGradient::Direction::topToBottom,
                                            {skin.accentLift, skin.accent, skin.accentDeep}, {0, 0.5, 1})
                         : SkinGradient::of(SkinGradient::Direction::topToBottom,
                                            {skin.raisedLight, skin.raisedFace, skin.raisedShade}, {0, 0.5, 1});
            p.setPen(Qt::NoPen);
            p.setBrush(fill.brush(body));
            p.drawRoundedRect(body, r, r);
            p.setPen(QPen(skin.hairline, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), r - 0.5, r - 0.5);
            // The gloss over the upper half.
            const QRectF gloss(2, 2, body.width() - 4, body.height() / 2 - 2);
            // Inset by 2 px, the gloss needs a radius 2 px smaller to follow the body's corners. A
            // skin radius of 2 or less gives square ones.
            const double gr = std::max(0.0, r - 2);
            QPainterPath path;
            path.moveTo(gloss.left(), gloss.bottom());
            path.lineTo(gloss.left(), gloss.top() + gr);
            // Qt counts arc angles counterclockwise from three o'clock, so 180 with a sweep of -90
            // runs clockwise from the left side to the top. The second arc goes on from the top to
            // the right side.
            path.arcTo(QRectF(gloss.left(), gloss.top(), 2 * gr, 2 * gr), 180, -90);
            path.lineTo(gloss.right() - gr, gloss.top());
            path.arcTo(QRectF(gloss.right() - 2 * gr, gloss.top(), 2 * gr, 2 * gr), 90, -90);
            path.lineTo(gloss.right(), gloss.bottom());
            path.closeSubpath();
            QLinearGradient shine(gloss.topLeft(), gloss.bottomLeft());
            shine.setColorAt(0, argb(0x55FFFFFFu));
            shine.setColorAt(1, argb(0x08FFFFFFu));
            p.fillPath(path, shine);
        }
    });
    if (_busy) {
        // An 18 px circle in the caption's colour stands in for the caption.
        p.setPen(QPen(captionColor(), 2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // The box is 16 px wide, and the 2 px pen adds 1 px on each side, which makes the 18.
        const QRectF circle(body.center().x() - 8, body.center().y() - 8, 16, 16);
        // drawArc takes sixteenths of a degree. The negative start turns the arc clockwise: at a
        // turn of 90 it begins at six o'clock. The sweep of 270 degrees leaves a quarter open,
        // without which no turning would show.
        p.drawArc(circle, int(-busyTurn() * 16), 270 * 16);
        return;
    }
    paintCaption(p, body, _label, _icon, 20, font, captionColor(), captionShadows(), layoutDirection());
}

// --- GlossyCircleButton ----------------------------------------------------------------------

GlossyCircleButton::GlossyCircleButton(Icon icon, Callback onTap, Callback onLongPress, double size, bool muted,
                                       QWidget* parent)
    : Pressable(parent)
    , _icon(icon)
    , _size(size)
    , _muted(muted)
{
    setCircle(true);
    setFixedSize(qRound(size), qRound(size));
    setOnTap(std::move(onTap));
    setOnLongPress(std::move(onLongPress));
    connect(&skinNotifier(), &SkinNotifier::currentChanged, this, [this] { shadowsChanged(); });
}

void GlossyCircleButton::setIcon(Icon icon)
{
    _icon = icon;
    update();
}

QSize GlossyCircleButton::sizeHint() const { return QSize(qRound(_size), qRound(_size)); }

QList<BoxShadow> GlossyCircleButton::shadows() const
{
    const KestuSkin& skin = skinOf(this);
    if (skin.base == ThemeBase::flat)
        return _muted ? QList<BoxShadow>{} : QList<BoxShadow>{skin.accentGlow(0.6)};
    // Offset and blur grow with the diameter: 44 px gives an offset of 3.08 and a blur of 7.92.
    return {BoxShadow{argb(0xAA000000u), QPointF(0, _size * 0.07), _size * 0.18, 0}};
}

void GlossyCircleButton::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body = rect();
    p.setPen(Qt::NoPen);
    if (skin.base == ThemeBase::flat) {
        if (_muted)
            p.setBrush(skin.primaryButton());
        else
            p.setBrush(skin.accentSweep().brush(body));
        p.drawEllipse(body);
    } else {
        const QColor face = skin.primaryButton();
        const SkinGradient fill =
            _muted ? SkinGradient::of(SkinGradient::Direction::topToBottom,
                                      {lerpColor(face, Qt::white, 0.15), face, lerpColor(face, Qt::black, 0.25)})
                   : SkinGradient::of(SkinGradient::Direction::topToBottom,
                                      {skin.accentText, skin.accent, skin.accentDeep});
        p.setBrush(fill.brush(body));
        p.drawEllipse(body);
        p.setPen(QPen(skin.hairline, 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(body.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    const QColor ink = skin.base == ThemeBase::flat ? onAccentFill(skin) : QColor(Qt::white);
    // The icon takes 45 percent of the diameter, 19.8 px on a 44 px button.
    paintIcon(p, _icon, body, _size * 0.45, withOpacity(ink, _muted ? 0.85 : 1.0), layoutDirection());
}

// --- PanelButton -------------------------------------------------------------------------------

PanelButton::PanelButton(const QString& label, Callback onTap, bool emphasized, Icon icon, QWidget* parent)
    : Pressable(parent)
    , _label(label)
    , _emphasized(emphasized)
    , _icon(icon)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(50);
    setOnTap(std::move(onTap));
}

PanelButton::PanelButton(std::function<QString()> label, Callback onTap, bool emphasized, Icon icon, QWidget* parent)
    : PanelButton(QString(), std::move(onTap), emphasized, icon, parent)
{
    onLanguageChange(this, [this, label = std::move(label)] { setLabel(label()); });
}

void PanelButton::setLabel(const QString& label)
{
    _label = label;
    updateGeometry();
    update();
}

void PanelButton::setEmphasized(bool emphasized)
{
    _emphasized = emphasized;
    // Emphasis changes colours but not the font, so the size hint stands and a repaint is enough.
    update();
}

QColor PanelButton::contentColor() const
{
    const KestuSkin& skin = skinOf(this);
    return _emphasized ? skin.accentText : skin.text;
}

QSize PanelButton::sizeHint() const
{
    const QFontMetricsF metrics(sizedFont(font(), 15, 600, 0.3));
    // The 18 px icon and its 8 px gap. The font here must match the one in paintEvent(), or the
    // hint would no longer fit the caption.
    const double iconPart = _icon.isNull() ? 0 : 26;
    return QSize(qCeil(metrics.horizontalAdvance(_label) + iconPart + 48), 50);
}

double PanelButton::shapeRadius() const { return skinOf(this).radius; }

QSize PanelButton::minimumSizeHint() const { return QSize(50, 50); }

void PanelButton::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body = rect();
    const double r = skin.radius;
    p.setPen(Qt::NoPen);
    p.setBrush(skin.panelLight().brush(body));
    p.drawRoundedRect(body, r, r);
    const QColor content = contentColor();
    p.setPen(QPen(_emphasized ? withOpacity(skin.accentText, 0.45) : skin.hairline, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), r - 0.5, r - 0.5);
    paintCaption(p, body, _label, _icon, 18, sizedFont(font(), 15, 600, 0.3), content, defaultTextShadows(this),
                 layoutDirection());
}

}  // namespace kestu
