/*
 * Draws the raised buttons, the sunken text field and the small badges from the current skin, and
 * gives the controls their press, hover and focus behaviour. Pressable turns mouse and key events
 * into taps and long presses and animates a scale, a veil and a ring, which its ShapeEffect reads
 * back through a callback; the buttons derive from it and add a face, a radius and shadows.
 * PressLook gives a similar shrink to a child that handles its own clicks. InsetField passes edits
 * through its filters before it reports them. Captions ask their parent widgets for a text halo
 * while painting.
 */
#include "app/skeuomorphic.h"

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

#include "app/color_math.h"
#include "app/l10n/app_localizations.h"
#include "app/theme_effects.h"

namespace kestu {

namespace {

// Shared by Pressable and PressLook; 0 makes their state changes jump to the end without an
// animation.
int animationMs = 90;
// Read when a press starts the timer, so a new value counts from the next press on.
int longPressMs = 500;

// The ease-out curve of the press shrink.
QEasingCurve easeOut()
{
    // A bezier easing curve has to end at (1, 1), which is why the last point is fixed there.
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.25, 0.1), QPointF(0.25, 1.0), QPointF(1, 1));
    return curve;
}

// Keeps the alpha byte, which the QColor constructor taking a QRgb would drop: 0x99000000 becomes
// black at 60 % opacity.
QColor argb(QRgb value)
{
    return QColor::fromRgba(value);
}

QFont sizedFont(const QFont& base, double pixelSize, int weight, double letterSpacing)
{
    QFont f = base;
    // Qt refuses a pixel size of 0 or less, so a size of 0.4, which rounds to 0, is raised to 1.
    f.setPixelSize(std::max(1, qRound(pixelSize)));
    f.setWeight(static_cast<QFont::Weight>(weight));
    // With 0 the base font keeps the spacing it already has.
    if (letterSpacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

// Caption and icon colour on an accent fill: white, except on matte dark
// skins, whose accent is a pale tone that white would vanish on; there the
// skin's own colour for content on the accent.
QColor onAccentFill(const KestuSkin& skin)
{
    return skin.matte && skin.dark ? skin.onPrimary() : QColor(Qt::white);
}

// Text shadows set by withThemeTextHalo, by the widget they were set on.
QHash<const QWidget*, QList<TextShadow>>& haloRoots()
{
    // The keys are bare addresses, so an entry has to go when its widget is destroyed; otherwise a
    // later widget at the same address would inherit the halo.
    static QHash<const QWidget*, QList<TextShadow>> roots;
    return roots;
}

}  // namespace

// --- Pressable ------------------------------------------------------------------

Pressable::Pressable(QWidget* parent)
    : QWidget(parent)
{
    init();
}

Pressable::Pressable(QWidget* child, QWidget* parent)
    : QWidget(parent)
{
    init();
    // The layout makes the child a child widget of this control, which then owns and deletes it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
}

Pressable::~Pressable()
{
    // The effect asks this control for its look; it must not outlive it.
    setGraphicsEffect(nullptr);
}

void Pressable::init()
{
    followSkin(this);
    _longPress = new QTimer(this);
    _longPress->setSingleShot(true);
    connect(_longPress, &QTimer::timeout, this, [this] {
        // The callback may have been cleared while the timer was running.
        if (!_onLongPress)
            return;
        // Set before the callback runs, so that letting go of the button afterwards does not count
        // as a tap as well.
        _longPressFired = true;
        setPressed(false);
        run(_onLongPress);
    });
    // The effect holds no state of the press itself: it pulls the current values from this lambda.
    // An inactive control is drawn at 40 % opacity.
    _effect = new ShapeEffect(this, [this] {
        ShapeEffect::Look look;
        look.scale = _scale;
        look.veil = _veil;
        look.ring = _ring;
        look.ringColor = skinOf(this).accentText;
        look.circle = _circle;
        look.radius = shapeRadius();
        look.opacity = isActive() ? 1.0 : 0.4;
        look.shadows = shadows();
        return look;
    });
    setGraphicsEffect(_effect);
    // Has to come last, since for an inactive control it stops _longPress, which must exist by
    // then.
    refreshEnabled();
}

void Pressable::setAnimationDuration(int ms)
{
    // Applies to all controls in this process, not to one instance; negative values count as 0.
    animationMs = std::max(0, ms);
}

void Pressable::setLongPressTimeout(int ms)
{
    // A timeout of 0 would fire as soon as the event loop runs again and could turn a plain click
    // into a long press.
    longPressMs = std::max(1, ms);
}

void Pressable::setOnTap(Callback onTap)
{
    _onTap = std::move(onTap);
    // refreshEnabled clears the pressed look only for an inactive control, so it is cleared here
    // for one that stays active through its long press.
    if (!_onTap)
        setPressed(false);
    refreshEnabled();
}

void Pressable::setOnLongPress(Callback onLongPress)
{
    _onLongPress = std::move(onLongPress);
    refreshEnabled();
}

void Pressable::setBorderRadius(double radius)
{
    _radius = radius;
    update();
}

void Pressable::setCircle(bool circle)
{
    _circle = circle;
    update();
}

void Pressable::shadowsChanged()
{
    _effect->refresh();
    update();
}

// Brings mouse, focus and cursor handling in line with isActive. While inactive the control is
// transparent to the mouse, so a click goes to whatever lies beneath it. To be called after each
// change that can alter isActive.
void Pressable::refreshEnabled()
{
    const bool active = isActive();
    setAttribute(Qt::WA_TransparentForMouseEvents, !active);
    // Focus comes by Tab and not by click, so pressing a button does not take the focus away from
    // a text field.
    setFocusPolicy(active ? Qt::TabFocus : Qt::NoFocus);
    if (active) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
        // Ends a press, hover or focus under way by hand: mouseReleaseEvent returns early once the
        // control is inactive, so the pressed look would stay and the timer would still fire.
        _longPress->stop();
        setPressed(false);
        setHovered(false);
        setFocused(false);
        if (hasFocus())
            clearFocus();
    }
    update();
}

QColor Pressable::veilColor() const
{
    // Pressing wins over hovering: a button held down under the pointer gets the 10 % black veil,
    // not the 8 % white one.
    if (_pressed)
        return withOpacity(Qt::black, 0.1);
    if (_hovered)
        return withOpacity(Qt::white, 0.08);
    return argb(0x00000000u);
}

void Pressable::setPressed(bool pressed)
{
    // An unchanged state returns early, so repeated events do not restart the animation.
    if (_pressed == pressed)
        return;
    _pressed = pressed;
    animate();
}

void Pressable::setHovered(bool hovered)
{
    if (_hovered == hovered)
        return;
    _hovered = hovered;
    animate();
}

void Pressable::setFocused(bool focused)
{
    if (_focused == focused)
        return;
    _focused = focused;
    animate();
}

// Moves scale, veil and ring to the values the current state asks for. Each run begins at the
// value shown at that moment, so a change of state halfway does not jump: at scale 0.985 with a
// target of 1 it runs from 0.985 to 1.
void Pressable::animate()
{
    const double scaleTo = targetScale();
    const QColor veilTo = veilColor();
    const double ringTo = _focused ? 1.0 : 0.0;
    if (animationMs == 0) {
        // Running animations are stopped first, or their next tick would overwrite the values set
        // below.
        if (_scaleAnim)
            _scaleAnim->stop();
        if (_veilAnim)
            _veilAnim->stop();
        _scale = scaleTo;
        _veil = veilTo;
        _ring = ringTo;
        update();
        return;
    }
    // The animations are made on the first change, both together, so testing one pointer is
    // enough. They only count progress from 0 to 1; the handlers below turn it into real values.
    if (!_scaleAnim) {
        _scaleAnim = new QVariantAnimation(this);
        _scaleAnim->setStartValue(0.0);
        _scaleAnim->setEndValue(1.0);
        _scaleAnim->setEasingCurve(easeOut());
        _veilAnim = new QVariantAnimation(this);
        _veilAnim->setStartValue(0.0);
        _veilAnim->setEndValue(1.0);
    }
    if (scaleTo != _scale) {
        _scaleAnim->stop();
        _scaleFrom = _scale;
        // Drops the handler of the earlier run, which still holds the old target; with both
        // connected, each tick would write two different scales.
        _scaleAnim->disconnect(this);
        connect(_scaleAnim, &QVariantAnimation::valueChanged, this, [this, scaleTo](const QVariant& t) {
            _scale = _scaleFrom + (scaleTo - _scaleFrom) * t.toDouble();
            update();
        });
        _scaleAnim->setDuration(animationMs);
        _scaleAnim->start();
    }
    // Veil and ring share one animation, so a change in either restarts both from their current
    // values.
    if (veilTo != _veil || ringTo != _ring) {
        _veilAnim->stop();
        _veilFrom = _veil;
        _ringFrom = _ring;
        _veilAnim->disconnect(this);
        connect(_veilAnim, &QVariantAnimation::valueChanged, this,
                [this, veilTo, ringTo](const QVariant& v) {
                    const double t = v.toDouble();
                    // No easing curve is set on this animation, so veil and ring move evenly while
                    // the scale eases out.
                    _veil = lerpColor(_veilFrom, veilTo, t);
                    _ring = _ringFrom + (ringTo - _ringFrom) * t;
                    update();
                });
        _veilAnim->setDuration(animationMs);
        _veilAnim->start();
    }
}

void Pressable::run(const Callback& callback)
{
    if (!callback)
        return;
    // The callback may close the screen that holds this control.
    const Callback copy = callback;
    // The local copy stays alive during the call, even when the callback replaces the member that
    // the reference points at.
    copy();
}

void Pressable::mousePressEvent(QMouseEvent* event)
{
    if (!isActive())
        return;
    // Accepted, so the press does not go on to the parent widget.
    event->accept();
    if (event->button() == Qt::LeftButton) {
        // A new press forgets that the one before it ended in a long press or was dragged off.
        _longPressFired = false;
        // Without a tap callback the control shows no pressed look, though the long-press timer
        // still runs.
        if (_onTap)
            setPressed(true);
        if (_onLongPress)
            _longPress->start(longPressMs);
    } else if (event->button() == Qt::RightButton) {
        // The right button is a short way to the long-press action: it runs on release, with no
        // waiting time, and only when the press began here too.
        _secondaryDown = true;
    }
}

void Pressable::mouseReleaseEvent(QMouseEvent* event)
{
    if (!isActive())
        return;
    event->accept();
    const bool inside = rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton) {
        // Read before the next two statements reset both, so that a release whose press did not
        // reach this control is no tap.
        const bool wasDown = _longPress->isActive() || _pressed;
        _longPress->stop();
        setPressed(false);
        if (inside && wasDown && !_longPressFired && _onTap)
            run(_onTap);
        _longPressFired = false;
    } else if (event->button() == Qt::RightButton) {
        if (_secondaryDown && inside && _onLongPress)
            run(_onLongPress);
        _secondaryDown = false;
    }
}

void Pressable::mouseMoveEvent(QMouseEvent* event)
{
    if (!rect().contains(event->position().toPoint()) && (event->buttons() & Qt::LeftButton)) {
        // Dragged off: the tap is cancelled.
        _longPress->stop();
        setPressed(false);
        // Also stands for a cancelled tap: moving back onto the control before letting go does not
        // revive it. The next release or press clears it.
        _longPressFired = true;
    }
    QWidget::mouseMoveEvent(event);
}

void Pressable::enterEvent(QEnterEvent* event)
{
    if (isActive())
        setHovered(true);
    QWidget::enterEvent(event);
}

void Pressable::leaveEvent(QEvent* event)
{
    // Cleared without asking isActive, so a control that went inactive under the pointer does not
    // keep its hover.
    setHovered(false);
    QWidget::leaveEvent(event);
}

void Pressable::focusInEvent(QFocusEvent* event)
{
    // The ring shows only for keyboard navigation.
    const Qt::FocusReason reason = event->reason();
    if (isActive()
        && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
            || reason == Qt::ShortcutFocusReason))
        setFocused(true);
    QWidget::focusInEvent(event);
}

void Pressable::focusOutEvent(QFocusEvent* event)
{
    setFocused(false);
    QWidget::focusOutEvent(event);
}

void Pressable::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Keys act on the way down, and the repeats of a held key are left out, so holding Space taps
    // once.
    if (isActive() && !event->isAutoRepeat()
        && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        // Accepted even when there is only a long-press callback, so the key does not reach a
        // parent that may act on Return itself.
        event->accept();
        if (_onTap)
            run(_onTap);
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- PressLook ----------------------------------------------------------------------

class PressLookEffect : public QObject {
public:
    // Made a child of the PressLook, so the two end together. The animation only supplies progress
    // from 0 to 1; apply turns it into a scale and a veil.
    PressLookEffect(PressLook* owner)
        : QObject(owner), _owner(owner)
    {
        _effect = new ShapeEffect(owner, [this] {
            ShapeEffect::Look look;
            look.scale = _scale;
            look.veil = _veil;
            look.circle = true;
            return look;
        });
        owner->setGraphicsEffect(_effect);
        _anim = new QVariantAnimation(this);
        _anim->setStartValue(0.0);
        _anim->setEndValue(1.0);
        connect(_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            apply(v.toDouble());
        });
    }

    // Takes the look shown now as the start of the next run, so a quick release turns back from
    // where the press had got to instead of jumping to the full shrink first.
    void pressed(bool on)
    {
        _fromScale = _scale;
        _fromVeil = _veil;
        _toScale = on ? 0.97 : 1.0;
        _toVeil = on ? withOpacity(Qt::black, 0.1) : argb(0x00000000u);
        _anim->stop();
        if (animationMs == 0) {
            // Progress 1 gives exactly the target scale and veil.
            apply(1);
            return;
        }
        _anim->setDuration(animationMs);
        _anim->start();
    }

    double scale() const { return _scale; }
    QColor veil() const { return _veil; }

private:
    void apply(double t)
    {
        // The curve is applied here and not on the animation, because the veil uses the plain
        // progress. Going from 1 to 0.97, an eased progress of 0.5 gives 0.985.
        _scale = _fromScale + (_toScale - _fromScale) * easeOut().valueForProgress(t);
        _veil = lerpColor(_fromVeil, _toVeil, t);
        _owner->update();
    }

    PressLook* _owner;
    ShapeEffect* _effect;
    QVariantAnimation* _anim;
    double _scale = 1, _fromScale = 1, _toScale = 1;
    QColor _veil = argb(0x00000000u), _fromVeil, _toVeil;
};

PressLook::PressLook(QWidget* child, QWidget* parent)
    : QWidget(parent)
    , _child(child)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    // Has to exist before watch installs the filter, since a press seen by the filter calls into
    // it through set.
    _effect = new PressLookEffect(this);
    watch(child);
}

PressLook::~PressLook()
{
    // Taken off first, because the effect's callback reads the PressLookEffect, which is a child
    // and goes when this widget does.
    setGraphicsEffect(nullptr);
}

// Installs the filter on a widget and, by recursion, on the widgets inside it, since a filter sees
// only the events sent to the object it sits on. Objects that are not widgets, such as layouts,
// are skipped. Watching the same widget twice does no harm: Qt keeps a filter once per object.
void PressLook::watch(QObject* object)
{
    if (!object->isWidgetType())
        return;
    object->installEventFilter(this);
    for (QObject* child : object->children())
        watch(child);
}

bool PressLook::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // The second press of a quick double click arrives as this event instead of as
    // MouseButtonPress.
    case QEvent::MouseButtonDblClick:
        set(true);
        break;
    case QEvent::MouseButtonRelease:
        // On a release buttons() names the buttons still held, so with two buttons down the look
        // ends with the last of them.
        if (!(static_cast<QMouseEvent*>(event)->buttons() & Qt::MouseButtonMask))
            set(false);
        break;
    case QEvent::ChildAdded:
        // The child may still be under construction at this point; watch uses only QObject calls
        // on it, which already work.
        watch(static_cast<QChildEvent*>(event)->child());
        break;
    default:
        break;
    }
    // The events are only observed: the base returns false, so the child still receives them.
    return QWidget::eventFilter(watched, event);
}

void PressLook::set(bool pressed)
{
    if (_pressed == pressed)
        return;
    _pressed = pressed;
    _effect->pressed(pressed);
}

// --- text halo ------------------------------------------------------------------------

QList<TextShadow> defaultTextShadows(const QWidget* widget)
{
    const auto& roots = haloRoots();
    // Spares the walk up the parents when no halo is set anywhere.
    if (roots.isEmpty())
        return {};
    // The nearest widget with a halo wins, starting with the widget itself.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        auto it = roots.constFind(w);
        if (it != roots.constEnd())
            return *it;
    }
    return {};
}

// Sets, replaces or removes the halo for a subtree and returns the child, so that a call can wrap
// the making of a widget. The halo is stored as it is for the given skin and does not follow a
// later change, so the call has to be repeated with the new skin.
QWidget* withThemeTextHalo(const KestuSkin& skin, QWidget* child)
{
    if (!child)
        return child;
    const QList<TextShadow> halo = textHaloFor(skin);
    if (halo.isEmpty()) {
        // Repaints only when a halo was really taken away.
        if (haloRoots().remove(child) > 0) {
            for (QWidget* w : child->findChildren<QWidget*>())
                w->update();
        }
        return child;
    }
    // Connected only while the child has no entry, so replacing a halo does not add another
    // clean-up.
    if (!haloRoots().contains(child))
        QObject::connect(child, &QObject::destroyed, [child] { haloRoots().remove(child); });
    haloRoots().insert(child, halo);
    child->update();
    // The widgets inside look the halo up while painting, so each of them needs a repaint to show
    // it.
    for (QWidget* w : child->findChildren<QWidget*>())
        w->update();
    return child;
}

// --- GlossyButton ------------------------------------------------------------------------

namespace {

// The caption of a button: the label, after an icon when there is one,
// centred and cut with an ellipsis.
void paintCaption(QPainter& p, const QRectF& rect, const QString& label, Icon icon, double iconSize,
                  const QFont& font, const QColor& color, const QList<TextShadow>& shadows)
{
    const QFontMetricsF metrics(font);
    const double gap = icon.isNull() ? 0 : 8;
    const double iconWidth = icon.isNull() ? 0 : iconSize;
    // Keeps 24 px free beside the text: a button 200 wide with a 20 px icon leaves 200 - 24 - 20 -
    // 8 = 148 for it. In a very narrow button the room ends at 0 instead of going negative.
    const double room = std::max(0.0, rect.width() - 24 - iconWidth - gap);
    const QString text = metrics.elidedText(label, Qt::ElideRight, room);
    const double textWidth = metrics.horizontalAdvance(text);
    const double total = iconWidth + gap + textWidth;
    // Icon, gap and text are centred as one group: 20 + 8 + 100 = 128 px in a width of 200 begin
    // at 100 - 64 = 36.
    double x = rect.center().x() - total / 2;
    if (!icon.isNull()) {
        const QRectF iconRect(x, rect.center().y() - iconSize / 2, iconSize, iconSize);
        // With shadows the icon is drawn as a character of the icon font, so that it casts the
        // same ones as the label.
        if (!shadows.isEmpty()) {
            paintShadowedText(p, iconRect, Qt::AlignCenter, QString(QChar(icon.code)),
                              iconFont(iconSize), color, shadows);
        } else {
            paintIcon(p, icon, iconRect, iconSize, color);
        }
        x += iconSize + gap;
    }
    paintShadowedText(p, QRectF(x, rect.top(), textWidth + 2, rect.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, text, font, color, shadows);
}

}  // namespace

GlossyButton::GlossyButton(const QString& label, Callback onTap, bool primary, double glow,
                           Icon icon, QWidget* parent)
    : Pressable(parent)
    , _label(label)
    , _primary(primary)
    , _glow(glow)
    , _icon(icon)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(50);
    Pressable::setOnTap(std::move(onTap));
    // A new skin can swap the accent glow for a dark drop shadow, so the effect is refreshed along
    // with the face.
    connect(&skinNotifier(), &SkinNotifier::currentChanged, this, [this] { shadowsChanged(); });
}

void GlossyButton::setLabel(const QString& label)
{
    _label = label;
    // The hint depends on the label's width, so the layout has to ask again.
    updateGeometry();
    update();
}

void GlossyButton::setOnTap(Callback onTap)
{
    Pressable::setOnTap(std::move(onTap));
}

QSize GlossyButton::sizeHint() const
{
    // Measured in the widest of the fonts paintEvent uses, bold with 0.5 spacing, so that the flat
    // captions fit as well.
    const QFontMetricsF metrics(sizedFont(font(), 16, 700, 0.5));
    const double iconPart = _icon.isNull() ? 0 : 28;
    // 28 is the 20 px icon and its 8 px gap. A label of 100 px with an icon gives 100 + 28 + 48 =
    // 176; paintCaption holds back only 24 of the 48, so nothing is cut at this width.
    return QSize(qCeil(metrics.horizontalAdvance(_label) + iconPart + 48), 50);
}

// Has to be the radius paintEvent uses, or the effect's shape would not follow the painted
// corners.
double GlossyButton::shapeRadius() const
{
    return skinOf(this).radius;
}

QSize GlossyButton::minimumSizeHint() const
{
    return QSize(50, 50);
}

QList<BoxShadow> GlossyButton::shadows() const
{
    const KestuSkin& skin = skinOf(this);
    // On a flat skin only the primary button has a glow; on the other bases both kinds cast the
    // same dark shadow.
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
    // The dark shadow goes under white captions only: a secondary caption is white on this base, a
    // primary one just when onPrimary is. The rest fall back to the halo of the surroundings.
    if (skin.base == ThemeBase::glossy
        && !(_primary && skin.onPrimary() != QColor(Qt::white)))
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
    QFont font = flat ? sizedFont(this->font(), 16, _primary ? 700 : 600, 0.3)
                      : sizedFont(this->font(), 16, 700, 0.5);
    if (flat) {
        p.setPen(Qt::NoPen);
        p.setBrush(_primary ? skin.accentSweep().brush(body) : skin.panelLight().brush(body));
        p.drawRoundedRect(body, r, r);
        if (!_primary) {
            // The border lies half a pixel inside, so that a 1 px pen covers whole pixels instead
            // of smearing over two; the radius shrinks by the same half to stay parallel to the
            // edge.
            p.setPen(QPen(skin.hairline, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), r - 0.5, r - 0.5);
        }
    } else {
        const SkinGradient fill = _primary
            ? SkinGradient::of(SkinGradient::Direction::topToBottom,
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
        // The gloss lies 2 px inside the body, so its corners are 2 px tighter; a skin with a
        // radius below 2 gets square ones.
        const double gr = std::max(0.0, r - 2);
        QPainterPath path;
        // Goes up the left side, clockwise round the two top corners and down the right side, so
        // the lower corners stay square. In a button 50 high the gloss reaches from 2 down to 25,
        // the middle.
        path.moveTo(gloss.left(), gloss.bottom());
        path.lineTo(gloss.left(), gloss.top() + gr);
        path.arcTo(QRectF(gloss.left(), gloss.top(), 2 * gr, 2 * gr), 180, -90);
        path.lineTo(gloss.right() - gr, gloss.top());
        path.arcTo(QRectF(gloss.right() - 2 * gr, gloss.top(), 2 * gr, 2 * gr), 90, -90);
        path.lineTo(gloss.right(), gloss.bottom());
        path.closeSubpath();
        QLinearGradient shine(gloss.topLeft(), gloss.bottomLeft());
        // Fades from about 33 % white at the top to 3 % at the middle.
        shine.setColorAt(0, argb(0x55FFFFFFu));
        shine.setColorAt(1, argb(0x08FFFFFFu));
        p.fillPath(path, shine);
    }
    paintCaption(p, body, _label, _icon, 20, font, captionColor(), captionShadows());
}

// --- GlossyCircleButton ----------------------------------------------------------------------

GlossyCircleButton::GlossyCircleButton(Icon icon, Callback onTap, Callback onLongPress, double size,
                                       bool muted, QWidget* parent)
    : Pressable(parent)
    , _icon(icon)
    , _size(size)
    , _muted(muted)
{
    // Tells the effect to use a circle in place of the rounded rectangle, to match the ellipse
    // painted below.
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

QSize GlossyCircleButton::sizeHint() const
{
    return QSize(qRound(_size), qRound(_size));
}

QList<BoxShadow> GlossyCircleButton::shadows() const
{
    const KestuSkin& skin = skinOf(this);
    if (skin.base == ThemeBase::flat)
        return _muted ? QList<BoxShadow>{} : QList<BoxShadow>{skin.accentGlow(0.6)};
    // The shadow grows with the button: a size of 50 is offset by 3.5 px.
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
        // The muted face is made from the button colour alone, 15 % towards white at the top and
        // 25 % towards black at the bottom; the other one runs through the accent tones.
        const SkinGradient fill = _muted
            ? SkinGradient::of(SkinGradient::Direction::topToBottom,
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
    // The icon takes 45 % of the size, 22.5 px in a button of 50, and is slightly see-through when
    // muted.
    paintIcon(p, _icon, body, _size * 0.45, withOpacity(ink, _muted ? 0.85 : 1.0));
}

// --- PanelButton -------------------------------------------------------------------------------

PanelButton::PanelButton(const QString& label, Callback onTap, bool emphasized, Icon icon,
                         QWidget* parent)
    : Pressable(parent)
    , _label(label)
    , _emphasized(emphasized)
    , _icon(icon)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(50);
    setOnTap(std::move(onTap));
}

void PanelButton::setEmphasized(bool emphasized)
{
    _emphasized = emphasized;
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
    // The 18 px icon and the 8 px gap that paintCaption puts after it.
    const double iconPart = _icon.isNull() ? 0 : 26;
    return QSize(qCeil(metrics.horizontalAdvance(_label) + iconPart + 48), 50);
}

double PanelButton::shapeRadius() const
{
    return skinOf(this).radius;
}

QSize PanelButton::minimumSizeHint() const
{
    return QSize(50, 50);
}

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
    // The border follows the emphasis as the caption does, in the accent tone at 45 %.
    p.setPen(QPen(_emphasized ? withOpacity(skin.accentText, 0.45) : skin.hairline, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), r - 0.5, r - 0.5);
    paintCaption(p, body, _label, _icon, 18, sizedFont(font(), 15, 600, 0.3), content,
                 defaultTextShadows(this));
}

// --- InsetField ----------------------------------------------------------------------------------

InputFilter limitLength(int length)
{
    // An edit that would pass the limit is refused as a whole, not shortened: with a limit of 5,
    // pasting "efg" after "abcd" leaves "abcd". Only when the text was already too long, as after
    // setText, is the result cut to the limit. Lengths are in UTF-16 units, so many emoji count as
    // two or more.
    return [length](const QString& before, const QString& after) {
        if (after.size() <= length)
            return after;
        return before.size() <= length ? before : after.left(length);
    };
}

InputFilter allowOnly(const QRegularExpression& allowed)
{
    // Anchored, so that the pattern has to cover the whole text; otherwise "12a" would pass a
    // pattern for digits. The pattern must also accept unfinished and empty text: with [0-9]+ the
    // last digit could not be deleted, with [0-9]* it can.
    const QRegularExpression whole(QRegularExpression::anchoredPattern(allowed.pattern()),
                                   allowed.patternOptions());
    return [whole](const QString& before, const QString& after) {
        return whole.match(after).hasMatch() ? after : before;
    };
}

namespace {

// Password dots and no caret of Qt's own: the field draws its caret in the
// accent tone.
class FieldStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        // 0x2022 is the bullet character.
        if (hint == SH_LineEdit_PasswordCharacter)
            return 0x2022;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override
    {
        if (metric == PM_TextCursorWidth)
            return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

QStyle* fieldStyle()
{
    // One style serves all single-line fields. QWidget::setStyle does not take ownership, so the
    // application object is made its parent; it must exist before the first field is made.
    static FieldStyle* style = [] {
        auto* s = new FieldStyle;
        s->setParent(qApp);
        return s;
    }();
    return style;
}

// A caret 2 px wide in the accent tone, blinking at the platform's rate.
class Caret : public QObject {
public:
    explicit Caret(QWidget* host)
        : QObject(host), _host(host)
    {
        // The flash time covers a whole cycle of on and off, so the timer runs at half of it: 1000
        // ms gives 500.
        _blink.setInterval(std::max(100, QGuiApplication::styleHints()->cursorFlashTime() / 2));
        connect(&_blink, &QTimer::timeout, this, [this] {
            _on = !_on;
            _host->update();
        });
    }

    // Shows the caret at once and begins a new blink period, so that it stays visible while it
    // moves with the typing.
    void restart()
    {
        _on = true;
        // A flash time of 0 means no blinking: the timer stays off and the caret stands still.
        if (QGuiApplication::styleHints()->cursorFlashTime() > 0)
            _blink.start();
        _host->update();
    }
    void stop()
    {
        _blink.stop();
        _on = false;
        _host->update();
    }
    bool visible() const { return _on; }

private:
    QWidget* _host;
    QTimer _blink;
    bool _on = false;
};

// A text editor with the accent caret: a QLineEdit or a QPlainTextEdit.
template <class Base>
class CaretEditor : public Base {
    static constexpr bool multiLine = std::is_same_v<Base, QPlainTextEdit>;

public:
    // Base is already built when surface() is called here, so the viewport of a multi-line editor
    // exists.
    explicit CaretEditor(QWidget* parent)
        : Base(parent), _caret(new Caret(surface()))
    {
        if constexpr (multiLine) {
            // QPlainTextEdit lets its caret width be set directly; for QLineEdit it is FieldStyle
            // that brings it to 0.
            this->setCursorWidth(0);
            this->setViewportMargins(0, 16, 0, 16);
        }
        QObject::connect(this, &Base::cursorPositionChanged, this, [this] {
            // Without this test a text set by code would start the blinking in a field that has no
            // focus.
            if (this->hasFocus())
                _caret->restart();
        });
    }

protected:
    void focusInEvent(QFocusEvent* e) override
    {
        Base::focusInEvent(e);
        _caret->restart();
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        Base::focusOutEvent(e);
        _caret->stop();
    }
    void paintEvent(QPaintEvent* e) override
    {
        Base::paintEvent(e);
        if (!this->hasFocus() || !_caret->visible() || this->isReadOnly())
            return;
        // Painted after the base has drawn the text, and on the viewport for a multi-line editor,
        // since that is the widget this paint event is for.
        QPainter p(surface());
        const QRect r = this->cursorRect();
        // The cursor rectangle of a QLineEdit has room on both sides, so its middle marks the
        // position; that of a QPlainTextEdit begins at it. Taking 1 off centres the 2 px caret
        // there.
        const double x = multiLine ? r.left() - 1 : r.center().x() - 1;
        p.fillRect(QRectF(x, r.top(), 2, r.height()), skinOf(this).accentText);
    }

private:
    // The widget the text is really painted on: a QPlainTextEdit draws in its viewport, a
    // QLineEdit on itself.
    QWidget* surface()
    {
        if constexpr (multiLine)
            return this->viewport();
        else
            return this;
    }

    Caret* _caret;
};

using FieldLine = CaretEditor<QLineEdit>;
using FieldText = CaretEditor<QPlainTextEdit>;

}  // namespace

InsetField::InsetField(Options options, QWidget* parent)
    : QWidget(parent)
    , _options(std::move(options))
{
    followSkin(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(0);
    if (!_options.prefix.isEmpty()) {
        _prefix = new QLabel(_options.prefix, this);
        _prefix->setAttribute(Qt::WA_TranslucentBackground);
        row->addWidget(_prefix);
    }
    QWidget* editor = nullptr;
    // One of _multi and _line is made, according to maxLines; the other methods tell the two kinds
    // apart by testing the pointers.
    if (_options.maxLines > 1) {
        _multi = new FieldText(this);
        _multi->setFrameShape(QFrame::NoFrame);
        _multi->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _multi->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Tab goes to the next control, as it does in a single-line field, instead of inserting a
        // tab.
        _multi->setTabChangesFocus(true);
        // Zero, so that the height worked out in restyle, the lines plus 32, holds without a
        // further margin.
        _multi->document()->setDocumentMargin(0);
        _multi->viewport()->setAutoFillBackground(false);
        _multi->setPlaceholderText(_options.hint);
        connect(_multi, &QPlainTextEdit::textChanged, this, [this] {
            // _filtering is on while this class writes the text itself; the signal from that must
            // not go through the filters again.
            if (!_filtering)
                filterEdit(_multi->toPlainText());
        });
        editor = _multi;
    } else {
        _line = new FieldLine(this);
        _line->setFrame(false);
        _line->setPlaceholderText(_options.hint);
        _line->setStyle(fieldStyle());
        _line->setEchoMode(_options.obscure ? QLineEdit::Password : QLineEdit::Normal);
        // The same 16 px above and below the text as the viewport margins of the multi-line
        // editor.
        _line->setTextMargins(0, 16, 0, 16);
        connect(_line, &QLineEdit::textChanged, this, [this](const QString& text) {
            if (!_filtering)
                filterEdit(text);
        });
        // Only a single-line field submits; in a multi-line one Return starts a new line.
        connect(_line, &QLineEdit::returnPressed, this, [this] {
            if (_options.onSubmitted)
                _options.onSubmitted(_line->text());
        });
        editor = _line;
    }
    editor->setAttribute(Qt::WA_TranslucentBackground);
    editor->setAutoFillBackground(false);
    row->addWidget(editor, 1);
    if (_options.trailing) {
        // From here on the field owns the trailing widget.
        _options.trailing->setParent(this);
        row->addWidget(_options.trailing);
    }

    // The hints only shape the on-screen keyboard; text typed on a real one or pasted is held back
    // by the inputFormatters alone.
    Qt::InputMethodHints hints = Qt::ImhNone;
    switch (effectiveKeyboardType()) {
    case KeyboardType::number: hints |= Qt::ImhDigitsOnly; break;
    case KeyboardType::email: hints |= Qt::ImhEmailCharactersOnly; break;
    case KeyboardType::phone: hints |= Qt::ImhDialableCharactersOnly; break;
    case KeyboardType::url: hints |= Qt::ImhUrlCharactersOnly; break;
    case KeyboardType::multiline: hints |= Qt::ImhMultiLine; break;
    case KeyboardType::text: break;
    }
    if (!_options.autocorrect)
        hints |= Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
    // Keeps a password out of the word suggestions and marks it as something the input method
    // should not store.
    if (_options.obscure)
        hints |= Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText;
    editor->setInputMethodHints(hints);
    // Focus given to the field lands in the editor; the autofocus in showEvent relies on this.
    setFocusProxy(editor);
    setEnabledInput(_options.enabled);
    restyle();
    // Fonts and palettes are stored in the editor, unlike the colours paintEvent looks up, so a
    // new skin has to write them again.
    connect(&skinNotifier(), &SkinNotifier::currentChanged, this, [this] { restyle(); });
}

KeyboardType InsetField::effectiveKeyboardType() const
{
    // Several lines win over a requested keyboard type, since the keyboard then needs a Return key
    // that breaks the line.
    if (_options.maxLines > 1)
        return KeyboardType::multiline;
    return _options.keyboardType.value_or(KeyboardType::text);
}

QString InsetField::text() const
{
    return _line ? _line->text() : _multi->toPlainText();
}

// Text set by code passes neither the filters nor onChanged. It becomes the accepted text that the
// next edit is compared with.
void InsetField::setText(const QString& text)
{
    _accepted = text;
    _filtering = true;
    if (_line)
        _line->setText(text);
    else
        _multi->setPlainText(text);
    _filtering = false;
}

void InsetField::setObscure(bool obscure)
{
    _options.obscure = obscure;
    if (_line)
        _line->setEchoMode(obscure ? QLineEdit::Password : QLineEdit::Normal);
}

void InsetField::setEnabledInput(bool enabled)
{
    _options.enabled = enabled;
    if (_line)
        _line->setEnabled(enabled);
    if (_multi)
        _multi->setEnabled(enabled);
}

// Runs an edit through the filters in order: each gets the last accepted text and the result of
// the filter before it. With limitLength(3) and "abc" accepted, typing a "d" gives "abc" again, so
// the editor is rewritten and onChanged is not called.
void InsetField::filterEdit(const QString& after)
{
    QString kept = after;
    for (const InputFilter& filter : _options.inputFormatters)
        kept = filter(_accepted, kept);
    if (kept != after) {
        // Writing the text back emits textChanged once more; the flag keeps that from calling this
        // method again.
        _filtering = true;
        if (_line) {
            // Read before setText, which moves the cursor to the end, and limited to the length of
            // the kept text.
            const int cursor = std::min(_line->cursorPosition(), static_cast<int>(kept.size()));
            _line->setText(kept);
            _line->setCursorPosition(cursor);
        } else {
            _multi->setPlainText(kept);
            _multi->moveCursor(QTextCursor::End);
        }
        _filtering = false;
    }
    // A refused edit ends at the old text and is not reported as a change.
    if (kept == _accepted)
        return;
    // Stored before the callback, so that a setText made inside onChanged is not overwritten
    // afterwards.
    _accepted = kept;
    if (_options.onChanged)
        _options.onChanged(kept);
}

void InsetField::restyle()
{
    const KestuSkin& skin = skinOf(this);
    QFont font = this->font();
    font.setPixelSize(16);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, skin.text);
    palette.setColor(QPalette::PlaceholderText, skin.subtext);
    // A see-through background lets the well drawn in paintEvent show behind the text.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    palette.setColor(QPalette::Highlight, withOpacity(skin.accentText, 0.35));
    palette.setColor(QPalette::HighlightedText, skin.text);
    // Has to follow the plain Text colour above, which is set for all colour groups and would
    // replace this one.
    palette.setColor(QPalette::Disabled, QPalette::Text, skin.subtext);
    QWidget* editor = _line ? static_cast<QWidget*>(_line) : _multi;
    editor->setFont(font);
    editor->setPalette(palette);
    if (_multi) {
        _multi->viewport()->setPalette(palette);
        const double line = QFontMetricsF(font).lineSpacing();
        // The 32 are the 16 px above and below the text: three lines of 20 px give 92. sizeHint
        // uses the same sum and has to change with it.
        _multi->setFixedHeight(qCeil(line * _options.maxLines) + 32);
    }
    if (_prefix) {
        _prefix->setFont(font);
        QPalette prefixPalette = _prefix->palette();
        prefixPalette.setColor(QPalette::WindowText, skin.subtext);
        _prefix->setPalette(prefixPalette);
    }
    updateGeometry();
    update();
}

QSize InsetField::sizeHint() const
{
    QFont font = this->font();
    font.setPixelSize(16);
    const double line = QFontMetricsF(font).lineSpacing();
    const int lines = std::max(1, _options.maxLines);
    return QSize(240, qCeil(line * lines) + 32);
}

void InsetField::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF well = rect();
    const double r = std::max(0.0, skin.radius - 2);
    // The light lower lip, then the dark drop under the well (both are
    // hidden by the well itself except at its lower edge).
    paintBoxShadow(p, well.adjusted(0, 0, 0, -1), r, false,
                   BoxShadow{argb(0x66000000u), QPointF(0, 1), 4, 0});
    paintBoxShadow(p, well.adjusted(0, 0, 0, -1), r, false,
                   BoxShadow{skin.hairline, QPointF(0, 1), 0, -1});
    p.setPen(Qt::NoPen);
    p.setBrush(skin.inset);
    // The well stops 1 px above the widget's lower edge and leaves that row to the lip.
    p.drawRoundedRect(well.adjusted(0, 0, 0, -1), r, r);
    p.setPen(QPen(argb(0xCC000000u), 1));
    p.setBrush(Qt::NoBrush);
    // The lower edge is 1.5 in: 1 px for the lip and half the width of the pen.
    p.drawRoundedRect(well.adjusted(0.5, 0.5, -0.5, -1.5), std::max(0.0, r - 0.5),
                      std::max(0.0, r - 0.5));
}

void InsetField::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Waits for the next turn of the event loop, when the showing is done, since focus taken in
    // the middle of it can be lost again. This happens at each showing; naming the field as
    // context drops the call if the field is destroyed before.
    if (_options.autofocus && _options.enabled)
        QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

// --- UnreadBadge ----------------------------------------------------------------------------------

UnreadBadge::UnreadBadge(int count, const QString& prefix, bool muted, QWidget* parent)
    : QWidget(parent)
    , _count(count)
    , _prefix(prefix)
    , _muted(muted)
{
    followSkin(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* effect = new ShapeEffect(this, [this] {
        ShapeEffect::Look look;
        // Half the fixed height of 20, so the ends are round, as in paintEvent.
        look.radius = 10;
        if (!_muted)
            look.shadows = {skinOf(this).accentGlow(0.4)};
        return look;
    });
    setGraphicsEffect(effect);
    connect(&skinNotifier(), &SkinNotifier::currentChanged, effect, &ShapeEffect::refresh);
}

UnreadBadge::~UnreadBadge()
{
    // The effect's callback reads this badge, so it is removed while the badge still exists.
    setGraphicsEffect(nullptr);
}

void UnreadBadge::setCount(int count)
{
    _count = count;
    // More digits make the badge wider, so the layout has to ask for its size again.
    updateGeometry();
    update();
}

QString UnreadBadge::label() const
{
    // 99 is shown as it is and 100 becomes "99+". A count of 0 is still drawn as "0".
    return _prefix + (_count <= 99 ? QString::number(_count) : QStringLiteral("99+"));
}

QSize UnreadBadge::sizeHint() const
{
    const QFontMetricsF metrics(sizedFont(font(), 12, 700, 0));
    // A digit 7 px wide gives 19, raised to 20, which makes the badge a circle; a text of 20 px
    // gives a pill of 32.
    return QSize(std::max(20, qCeil(metrics.horizontalAdvance(label()) + 12)), 20);
}

void UnreadBadge::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF pill = rect();
    p.setPen(Qt::NoPen);
    if (_muted)
        p.setBrush(over(withOpacity(skin.text, 0.12), skin.panel));
    else
        p.setBrush(skin.accentSweep().brush(pill));
    p.drawRoundedRect(pill, 10, 10);
    paintShadowedText(p, pill, Qt::AlignCenter, label(), sizedFont(font(), 12, 700, 0),
                      _muted ? skin.text : onAccentFill(skin), defaultTextShadows(this));
}

// --- marks -------------------------------------------------------------------------------------------

VerifiedMark::VerifiedMark(double size, QWidget* parent)
    : QWidget(parent)
    , _size(size)
{
    followSkin(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize VerifiedMark::sizeHint() const
{
    // The 4 px in front are a gap to the name before it, so a size of 16 takes 20 by 16;
    // paintEvent shifts the icon by the same 4.
    return QSize(qCeil(4 + _size), qCeil(_size));
}

void VerifiedMark::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintIcon(p, Icons::verified, QRectF(4, 0, _size, _size), _size, skinOf(this).accentText);
}

BotMark::BotMark(double fontSize, QWidget* parent)
    : QWidget(parent)
    , _fontSize(fontSize)
{
    followSkin(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString BotMark::text() const
{
    return AppLocalizations::of(this).botMark();
}

QFont BotMark::markFont() const
{
    return sizedFont(font(), _fontSize, 700, 0);
}

QSize BotMark::sizeHint() const
{
    const QFontMetricsF metrics(markFont());
    // From left to right a gap of 6, the border of 1, a padding of 4, the text, and padding and
    // border again: a text of 20 px takes 36.
    const double w = 6 + 1 + 4 + metrics.horizontalAdvance(text()) + 4 + 1;
    // Border, padding of a tenth of the font size and a line of 1.2 times that size: a font size
    // of 10 gives 1 + 1 + 12 + 1 + 1 = 16.
    const double h = 1 + 0.1 * _fontSize + _fontSize * 1.2 + 0.1 * _fontSize + 1;
    return QSize(qCeil(w), qCeil(h));
}

void BotMark::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Leaves out the 6 px gap, so that the frame and the text centred in it begin after it.
    const QRectF box = QRectF(rect()).adjusted(6, 0, 0, 0);
    p.setPen(QPen(skin.accentText, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3.5, 3.5);
    paintShadowedText(p, box, Qt::AlignCenter, text(), markFont(), skin.accentText,
                      defaultTextShadows(this));
}

}  // namespace kestu
