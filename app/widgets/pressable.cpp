#include "app/widgets/pressable.h"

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
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QVBoxLayout>

#include "app/core/color_math.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/theme_effects.h"
#include "app/widgets/kit_paint.h"

namespace kestu {

using namespace kit;

namespace {

int animationMs = 90;
int longPressMs = 500;

// Text shadows set by withThemeTextHalo, by the widget they were set on.
QHash<const QWidget*, QList<TextShadow>>& haloRoots()
{
    static QHash<const QWidget*, QList<TextShadow>> roots;
    return roots;
}

}  // namespace

// A press of the mouse anywhere ends keyboard navigation's look: the ring of
// the focused control goes, though the focus stays where it is; the next Tab
// shows a ring again.
//
// A widget hidden while it holds the focus (a closed layer, a page left)
// has Qt pass the focus on to the next control as if Tab had been pressed:
// the watch marks that focus as passed on, so it shows no ring.
class PointerPressWatch : public QObject {
public:
    // Whether the focus arriving now was passed on by a hidden widget.
    static bool focusPassedOn() { return _arrivedPassedOn; }
    static void nextFromKeyboard() { _passingOn = false; }

    static void ensure()
    {
        static PointerPressWatch* watch = nullptr;
        if (watch || !QCoreApplication::instance())
            return;
        watch = new PointerPressWatch;
        watch->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(watch);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const auto type = event->type();
        // It sees every event of the program: the rest pass on one check.
        switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::Hide:
        case QEvent::FocusOut:
        case QEvent::FocusIn:
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
            break;
        default:
            return QObject::eventFilter(watched, event);
        }
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || type == QEvent::TouchBegin) {
            if (auto* focused = qobject_cast<Pressable*>(QApplication::focusWidget()))
                focused->setFocused(false);
        }
        if (type == QEvent::Hide) {
            // Sent before the hidden widget passes its focus on.
            auto* hidden = qobject_cast<QWidget*>(watched);
            QWidget* focus = QApplication::focusWidget();
            if (hidden && focus && (focus == hidden || hidden->isAncestorOf(focus)) && !_passingOn) {
                // Qt passes it on at once, or not at all.
                _passingOn = true;
                QTimer::singleShot(0, this, [] { _passingOn = false; });
            }
        } else if (type == QEvent::FocusOut) {
            // Cleared rather than passed on: no focus arrives from the hidden widget.
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason)
                _passingOn = false;
        } else if (type == QEvent::FocusIn) {
            _arrivedPassedOn = _passingOn;
            _passingOn = false;
        } else if (type == QEvent::KeyPress || type == QEvent::MouseButtonPress || type == QEvent::ShortcutOverride) {
            _passingOn = false;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static inline bool _passingOn = false;
    static inline bool _arrivedPassedOn = false;
};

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
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
}

Pressable::~Pressable()
{
    // The effect asks this control for its look; it must not outlive it.
    setGraphicsEffect(nullptr);
}

void Pressable::nextFocusFromKeyboard() { PointerPressWatch::nextFromKeyboard(); }

void Pressable::init()
{
    PointerPressWatch::ensure();
    followSkin(this);
    _longPress = new QTimer(this);
    _longPress->setSingleShot(true);
    connect(_longPress, &QTimer::timeout, this, [this] {
        if (!_onLongPress)
            return;
        _longPressFired = true;
        setPressed(false);
        run(_onLongPress);
    });
    _effect = new ShapeEffect(this, [this] {
        ShapeEffect::Look look;
        look.scale = _scale;
        look.veil = _veil;
        look.ring = _ring;
        look.ringColor = skinOf(this).accentText;
        look.circle = _circle;
        look.radius = shapeRadius();
        look.opacity = isDimmed() ? 0.4 : 1.0;
        look.shadows = shadows();
        return look;
    });
    setGraphicsEffect(_effect);
    refreshEnabled();
    syncEffect();
}

void Pressable::setAnimationDuration(int ms) { animationMs = std::max(0, ms); }

void Pressable::setLongPressTimeout(int ms) { longPressMs = std::max(1, ms); }

void Pressable::setOnTap(Callback onTap)
{
    _onTap = std::move(onTap);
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
    syncEffect();
    update();
}

bool Pressable::event(QEvent* event)
{
    // Subclasses' shadows are known once they are built: by the first show.
    if (event->type() == QEvent::Polish || event->type() == QEvent::Show)
        syncEffect();
    if (event->type() == QEvent::EnabledChange)
        inputChanged();
    return QWidget::event(event);
}

void Pressable::syncEffect()
{
    if (!_effect)
        return;
    // At rest the look draws nothing of its own, so the effect steps aside:
    // an effect that draws its widget straight through cannot hold children
    // with effects of their own (an avatar's shadow in a tappable row). Such
    // a subtree goes without the press look, which the effect could not draw
    // over it anyway: an effect around it would open a second painter on the
    // window for each child's effect.
    const bool plain = !isDimmed() && shadows().isEmpty();
    const bool atRest = plain && ((_scale == 1.0 && _veil.alpha() == 0 && _ring <= 0) || hasEffectInside(this));
    if (_effect->isEnabled() != atRest)
        return;
    _effect->setEnabled(!atRest);
    // The nearest tappable around this one decides again whether its look
    // can still be drawn over it.
    for (QWidget* up = parentWidget(); up; up = up->parentWidget())
        if (auto* outer = qobject_cast<Pressable*>(up)) {
            outer->syncEffect();
            break;
        }
}

void Pressable::inputChanged()
{
    refreshEnabled();
    _effect->refresh();
}

void Pressable::refreshEnabled()
{
    const bool active = isActive();
    setAttribute(Qt::WA_TransparentForMouseEvents, !active);
    setFocusPolicy(active ? Qt::TabFocus : Qt::NoFocus);
    if (takesInput()) {
        setCursor(Qt::PointingHandCursor);
    } else {
        // Switched off mid-press or under the mouse: nothing of either stays.
        unsetCursor();
        _longPress->stop();
        setPressed(false);
        setHovered(false);
        setFocused(false);
        if (!active && hasFocus())
            clearFocus();
    }
    syncEffect();
    update();
}

QColor Pressable::veilColor() const
{
    if (_pressed)
        return withOpacity(Qt::black, 0.1);
    if (_hovered)
        return withOpacity(Qt::white, 0.08);
    return argb(0x00000000u);
}

void Pressable::setPressed(bool pressed)
{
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

void Pressable::animate()
{
    const double scaleTo = targetScale();
    const QColor veilTo = veilColor();
    const double ringTo = _focused ? 1.0 : 0.0;
    if (animationMs == 0) {
        if (_scaleAnim)
            _scaleAnim->stop();
        if (_veilAnim)
            _veilAnim->stop();
        _scale = scaleTo;
        _veil = veilTo;
        _ring = ringTo;
        syncEffect();
        update();
        return;
    }
    if (!_scaleAnim) {
        _scaleAnim = new QVariantAnimation(this);
        _scaleAnim->setStartValue(0.0);
        _scaleAnim->setEndValue(1.0);
        _scaleAnim->setEasingCurve(easeOut());
        _veilAnim = new QVariantAnimation(this);
        _veilAnim->setStartValue(0.0);
        _veilAnim->setEndValue(1.0);
    }
    // A run toward an older target stops even when the drawing already
    // shows the new one (a tap or a pass quicker than one frame).
    _scaleAnim->stop();
    _veilAnim->stop();
    if (scaleTo != _scale) {
        _scaleFrom = _scale;
        _scaleAnim->disconnect(this);
        connect(_scaleAnim, &QVariantAnimation::valueChanged, this, [this, scaleTo](const QVariant& t) {
            _scale = _scaleFrom + (scaleTo - _scaleFrom) * t.toDouble();
            syncEffect();
            update();
        });
        _scaleAnim->setDuration(animationMs);
        _scaleAnim->start();
    }
    if (veilTo != _veil || ringTo != _ring) {
        _veilFrom = _veil;
        _ringFrom = _ring;
        _veilAnim->disconnect(this);
        connect(_veilAnim, &QVariantAnimation::valueChanged, this, [this, veilTo, ringTo](const QVariant& v) {
            const double t = v.toDouble();
            _veil = lerpColor(_veilFrom, veilTo, t);
            _ring = _ringFrom + (ringTo - _ringFrom) * t;
            syncEffect();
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
    // The callback may close the screen that holds this control, or delete
    // the control itself: it runs from a copy, and the callers touch nothing
    // of this control after it.
    const Callback copy = callback;
    copy();
}

void Pressable::mousePressEvent(QMouseEvent* event)
{
    if (!isActive())
        return;
    // A busy control swallows the press rather than pass it on.
    event->accept();
    if (!takesInput())
        return;
    if (event->button() == Qt::LeftButton) {
        _longPressFired = false;
        if (_onTap)
            setPressed(true);
        if (_onLongPress)
            _longPress->start(longPressMs);
    } else if (event->button() == Qt::RightButton) {
        _secondaryDown = true;
    }
}

void Pressable::mouseReleaseEvent(QMouseEvent* event)
{
    if (!isActive())
        return;
    event->accept();
    if (!takesInput())
        return;
    const bool inside = rect().contains(event->position().toPoint());
    // The callback may delete this control (a close mark removing its own
    // banner): the press is settled first and nothing of it is touched after.
    if (event->button() == Qt::LeftButton) {
        const bool wasDown = _longPress->isActive() || _pressed;
        const bool tap = inside && wasDown && !_longPressFired && _onTap;
        _longPress->stop();
        setPressed(false);
        _longPressFired = false;
        if (tap)
            run(_onTap);
    } else if (event->button() == Qt::RightButton) {
        const bool secondary = _secondaryDown && inside && _onLongPress;
        _secondaryDown = false;
        if (secondary)
            run(_onLongPress);
    }
}

void Pressable::mouseMoveEvent(QMouseEvent* event)
{
    if (!rect().contains(event->position().toPoint()) && (event->buttons() & Qt::LeftButton)) {
        // Dragged off: the tap is cancelled.
        _longPress->stop();
        setPressed(false);
        _longPressFired = true;
    }
    QWidget::mouseMoveEvent(event);
}

void Pressable::enterEvent(QEnterEvent* event)
{
    if (takesInput())
        setHovered(true);
    QWidget::enterEvent(event);
}

void Pressable::leaveEvent(QEvent* event)
{
    setHovered(false);
    QWidget::leaveEvent(event);
}

void Pressable::focusInEvent(QFocusEvent* event)
{
    // The ring shows only for keyboard navigation, and again when the
    // window comes back to the front with the ring it had when it went.
    const Qt::FocusReason reason = event->reason();
    const bool returning = reason == Qt::ActiveWindowFocusReason && _ringWhenWindowLeft;
    _ringWhenWindowLeft = false;
    const bool byTab = (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) &&
                       !PointerPressWatch::focusPassedOn();
    if (isActive() && (byTab || reason == Qt::ShortcutFocusReason || returning))
        setFocused(true);
    QWidget::focusInEvent(event);
}

void Pressable::focusOutEvent(QFocusEvent* event)
{
    _ringWhenWindowLeft = event->reason() == Qt::ActiveWindowFocusReason && _focused;
    setFocused(false);
    QWidget::focusOutEvent(event);
}

void Pressable::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool activate = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    // The focus came here without keyboard navigation (given back by a
    // closed layer, left where a hidden part passed it on): it shows no
    // ring, and what the user types is not a press of a button they cannot
    // see. The key goes on to the screen.
    if (activate && hasFocus() && !_focused) {
        event->ignore();
        return;
    }
    if (isActive() && !event->isAutoRepeat() && activate) {
        event->accept();
        if (takesInput() && _onTap)
            run(_onTap);
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- PressLook ----------------------------------------------------------------------

class PressLookEffect : public QObject {
public:
    PressLookEffect(PressLook* owner)
        : QObject(owner)
        , _owner(owner)
    {
        _effect = new ShapeEffect(owner, [this] {
            ShapeEffect::Look look;
            look.scale = _scale;
            look.veil = _veil;
            look.circle = true;
            look.shadows = _owner->shadows();
            return look;
        });
        owner->setGraphicsEffect(_effect);
        _anim = new QVariantAnimation(this);
        _anim->setStartValue(0.0);
        _anim->setEndValue(1.0);
        connect(_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { apply(v.toDouble()); });
    }

    void pressed(bool on)
    {
        _fromScale = _scale;
        _fromVeil = _veil;
        _toScale = on ? 0.97 : 1.0;
        _toVeil = on ? withOpacity(Qt::black, 0.1) : argb(0x00000000u);
        _anim->stop();
        if (animationMs == 0) {
            apply(1);
            return;
        }
        _anim->setDuration(animationMs);
        _anim->start();
    }

    double scale() const { return _scale; }
    QColor veil() const { return _veil; }
    void refresh()
    {
        _effect->refresh();
        _owner->update();
    }

private:
    void apply(double t)
    {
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
    _effect = new PressLookEffect(this);
    watch(child);
}

PressLook::~PressLook() { setGraphicsEffect(nullptr); }

void PressLook::setShadows(std::function<QList<BoxShadow>()> shadows)
{
    _shadows = std::move(shadows);
    shadowsChanged();
}

void PressLook::shadowsChanged() { _effect->refresh(); }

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
    case QEvent::MouseButtonDblClick:
        set(true);
        break;
    case QEvent::MouseButtonRelease:
        if (!(static_cast<QMouseEvent*>(event)->buttons() & Qt::MouseButtonMask))
            set(false);
        break;
    case QEvent::ChildAdded:
        watch(static_cast<QChildEvent*>(event)->child());
        break;
    default:
        break;
    }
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
    if (roots.isEmpty())
        return {};
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        auto it = roots.constFind(w);
        if (it != roots.constEnd())
            return *it;
    }
    return {};
}

QWidget* withThemeTextHalo(const KestuSkin& skin, QWidget* child)
{
    if (!child)
        return child;
    const QList<TextShadow> halo = textHaloFor(skin);
    if (halo.isEmpty()) {
        if (haloRoots().remove(child) > 0) {
            for (QWidget* w : child->findChildren<QWidget*>())
                w->update();
        }
        return child;
    }
    if (!haloRoots().contains(child))
        QObject::connect(child, &QObject::destroyed, [child] { haloRoots().remove(child); });
    haloRoots().insert(child, halo);
    child->update();
    for (QWidget* w : child->findChildren<QWidget*>())
        w->update();
    return child;
}

}  // namespace kestu
