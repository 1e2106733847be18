// The press feedback every tap target of the control kit shares, and the
// theme's text halo. Every control reads the skin of its place (skinOf) when
// it paints and repaints when the skin changes; none keeps a copy of it.
//
// A control is disabled by giving it no callback: it is then drawn at 40 %
// opacity, lets the pointer through and takes no focus. A control switched
// off with setEnabled keeps its look unless it dims itself (isDimmed), but
// shows no hand and no press feedback.
#pragma once

#include <functional>

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "app/theme/skin_paint.h"
#include "app/theme/theme.h"
#include "app/widgets/icons.h"

class QVariantAnimation;
class QTimer;

namespace kestu {

class ShapeEffect;

// A complete tap target with the shared press feedback: it shrinks to 0.97
// and darkens while pressed, brightens under the mouse and shows a focus ring
// in the accent tone when reached by the keyboard. Either subclass it and
// paint in paintEvent, or give it a child widget that fills it.
class Pressable : public QWidget {
    Q_OBJECT
public:
    using Callback = std::function<void()>;

    explicit Pressable(QWidget* parent = nullptr);
    // Wraps `child`, laid out to fill the target.
    Pressable(QWidget* child, QWidget* parent);
    ~Pressable() override;

    // Runs on a tap and on Enter or Space.
    void setOnTap(Callback onTap);
    // Runs on a long press and on a right click.
    void setOnLongPress(Callback onLongPress);
    // Rounding of the veil and the focus ring, unless the target is a circle.
    void setBorderRadius(double radius);
    void setCircle(bool circle);

    bool hasTap() const { return bool(_onTap); }
    bool hasLongPress() const { return bool(_onLongPress); }
    // Enabled when either callback is set.
    bool isActive() const { return _onTap || _onLongPress; }
    bool isPressed() const { return _pressed; }
    bool isHovered() const { return _hovered; }
    bool isFocusShown() const { return _focused; }
    bool isCircle() const { return _circle; }
    double borderRadius() const { return _radius; }

    // Drawn at 40 % opacity: without callbacks, and where a control says so.
    virtual bool isDimmed() const { return !isActive(); }
    // Whether a press, a hover or a key reaches the callbacks now.
    virtual bool takesInput() const { return isActive() && isEnabled(); }

    // The look the flags ask for (what the animation runs toward).
    QColor veilColor() const;
    double targetScale() const { return _pressed ? 0.97 : 1.0; }
    // What is painted right now.
    double paintedScale() const { return _scale; }
    QColor paintedVeil() const { return _veil; }
    double paintedRing() const { return _ring; }

    // The focus given next counts as keyboard navigation's even while a
    // hidden widget passes its focus on: a closing layer that hands it back
    // to a control reached by the keyboard.
    static void nextFocusFromKeyboard();

    // Length of the press and veil animations (90 ms); tests pass 0.
    static void setAnimationDuration(int ms);
    // How long a press must be held to count as a long press (500 ms).
    static void setLongPressTimeout(int ms);

protected:
    // Shadows under the control, drawn around it as a card's shadow falls:
    // outside the widget's rectangle when they reach beyond it.
    virtual QList<BoxShadow> shadows() const { return {}; }
    // The corner radius of the veil, the ring and the shadows.
    virtual double shapeRadius() const { return _radius; }
    // Call when shadows() would answer differently.
    void shadowsChanged();
    // Call when isDimmed() or takesInput() would answer differently.
    void inputChanged();

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    friend class ShapeEffect;
    friend class PointerPressWatch;
    void init();
    void refreshEnabled();
    void setPressed(bool pressed);
    void setHovered(bool hovered);
    void setFocused(bool focused);
    void animate();
    void syncEffect();
    void run(const Callback& callback);

    Callback _onTap;
    Callback _onLongPress;
    double _radius = 0;
    bool _circle = false;
    bool _pressed = false;
    bool _hovered = false;
    bool _focused = false;
    bool _ringWhenWindowLeft = false;
    bool _longPressFired = false;
    bool _secondaryDown = false;
    QTimer* _longPress = nullptr;
    ShapeEffect* _effect = nullptr;

    // Painted state and its animations.
    double _scale = 1.0;
    QColor _veil = Qt::transparent;
    double _ring = 0;
    double _scaleFrom = 1.0;
    QColor _veilFrom = Qt::transparent;
    double _ringFrom = 0;
    QVariantAnimation* _scaleAnim = nullptr;
    QVariantAnimation* _veilAnim = nullptr;
};

// Gives a child that handles its own gestures the press look: a circular
// dark veil and a shrink to 0.97 while any pointer is down on it.
class PressLook : public QWidget {
    Q_OBJECT
public:
    explicit PressLook(QWidget* child, QWidget* parent = nullptr);
    ~PressLook() override;

    bool isPressed() const { return _pressed; }
    QWidget* child() const { return _child; }
    // The glow or shadow around the circle, drawn beyond this widget's
    // rectangle; `shadowsChanged` when the function would answer otherwise.
    void setShadows(std::function<QList<BoxShadow>()> shadows);
    void shadowsChanged();
    QList<BoxShadow> shadows() const { return _shadows ? _shadows() : QList<BoxShadow>{}; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QObject* object);
    void set(bool pressed);

    QPointer<QWidget> _child;
    bool _pressed = false;
    std::function<QList<BoxShadow>()> _shadows;
    class PressLookEffect* _effect = nullptr;
};

// The text shadows that text painted under `widget` takes when it has none of
// its own (the theme's halo, set by withThemeTextHalo).
QList<TextShadow> defaultTextShadows(const QWidget* widget);

// Puts the theme's text halo under `child` when the skin turns it on; with
// the halo off the child is returned unchanged (and loses a halo it had).
QWidget* withThemeTextHalo(const KestuSkin& skin, QWidget* child);

}  // namespace kestu
