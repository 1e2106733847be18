// The skinned control kit: the press feedback every tap target shares, the
// buttons, the sunken text field, the unread badge and the marks after a
// name. Every control reads the skin of its place (skinOf) when it paints and
// repaints when the skin changes; none keeps a copy of it.
//
// A control is disabled by giving it no callback: it is then drawn at 40 %
// opacity, lets the pointer through and takes no focus.
#pragma once

#include <functional>

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtWidgets/QWidget>

#include "app/icons.h"
#include "app/skin_paint.h"
#include "app/theme.h"

class QLineEdit;
class QPlainTextEdit;
class QLabel;
class QVariantAnimation;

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

    // The look the flags ask for (what the animation runs toward).
    QColor veilColor() const;
    double targetScale() const { return _pressed ? 0.97 : 1.0; }
    // What is painted right now.
    double paintedScale() const { return _scale; }
    QColor paintedVeil() const { return _veil; }
    double paintedRing() const { return _ring; }

    // Length of the press and veil animations (90 ms); tests pass 0.
    static void setAnimationDuration(int ms);
    // How long a press must be held to count as a long press (500 ms).
    static void setLongPressTimeout(int ms);

protected:
    // Shadows under the control, drawn around it like Flutter's box shadows:
    // outside the widget's rectangle when they reach beyond it.
    virtual QList<BoxShadow> shadows() const { return {}; }
    // The corner radius of the veil, the ring and the shadows.
    virtual double shapeRadius() const { return _radius; }
    // Call when shadows() would answer differently.
    void shadowsChanged();

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class ShapeEffect;
    void init();
    void refreshEnabled();
    void setPressed(bool pressed);
    void setHovered(bool hovered);
    void setFocused(bool focused);
    void animate();
    void run(const Callback& callback);

    Callback _onTap;
    Callback _onLongPress;
    double _radius = 0;
    bool _circle = false;
    bool _pressed = false;
    bool _hovered = false;
    bool _focused = false;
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QObject* object);
    void set(bool pressed);

    QPointer<QWidget> _child;
    bool _pressed = false;
    class PressLookEffect* _effect = nullptr;
};

// The full-width text button, 50 px high: the accent look when primary, the
// panel look otherwise.
class GlossyButton : public Pressable {
    Q_OBJECT
public:
    GlossyButton(const QString& label, Callback onTap, bool primary = false, double glow = 0.8,
                 Icon icon = {}, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    QString label() const { return _label; }
    bool isPrimary() const { return _primary; }
    void setOnTap(Callback onTap);

    // The caption's shadows as painted on the current skin.
    QList<TextShadow> captionShadows() const;
    QColor captionColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    double shapeRadius() const override;
    QList<BoxShadow> shadows() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString _label;
    bool _primary;
    double _glow;
    Icon _icon;
};

// The round icon button of the main actions (new chat, send, jump to newest).
class GlossyCircleButton : public Pressable {
    Q_OBJECT
public:
    GlossyCircleButton(Icon icon, Callback onTap, Callback onLongPress = {}, double size = 44,
                       bool muted = false, QWidget* parent = nullptr);

    void setIcon(Icon icon);
    Icon icon() const { return _icon; }
    bool isMuted() const { return _muted; }

    QSize sizeHint() const override;

protected:
    QList<BoxShadow> shadows() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    Icon _icon;
    double _size;
    bool _muted;
};

// A quieter full-width button on the panel colour; emphasized puts caption,
// icon and border in the accent tone.
class PanelButton : public Pressable {
    Q_OBJECT
public:
    PanelButton(const QString& label, Callback onTap, bool emphasized = false, Icon icon = {},
                QWidget* parent = nullptr);

    void setEmphasized(bool emphasized);
    bool isEmphasized() const { return _emphasized; }
    QString label() const { return _label; }
    QColor contentColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    double shapeRadius() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString _label;
    bool _emphasized;
    Icon _icon;
};

// A filter applied to the text as the user types: given the text before and
// the text the edit would make, the text to keep.
using InputFilter = std::function<QString(const QString& before, const QString& after)>;
// At most `length` UTF-16 code units.
InputFilter limitLength(int length);
// Keeps the edit only when the whole new text matches `allowed`.
InputFilter allowOnly(const QRegularExpression& allowed);

enum class KeyboardType { text, number, email, phone, url, multiline };

// The sunken text input of every form.
class InsetField : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString hint{};
        QString prefix{};
        bool obscure = false;
        bool autocorrect = true;
        QList<InputFilter> inputFormatters{};
        int maxLines = 1;
        std::optional<KeyboardType> keyboardType{};
        std::function<void(const QString&)> onSubmitted{};
        std::function<void(const QString&)> onChanged{};
        bool enabled = true;
        bool autofocus = false;
        QWidget* trailing = nullptr;
    };

    explicit InsetField(Options options, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    void setObscure(bool obscure);
    void setEnabledInput(bool enabled);

    // The keyboard the field asks for: multi-line whenever it has more than
    // one line, else the given type or plain text.
    KeyboardType effectiveKeyboardType() const;
    const Options& options() const { return _options; }

    // The editor inside: a QLineEdit for one line, a QPlainTextEdit for more.
    QLineEdit* lineEdit() const { return _line; }
    QPlainTextEdit* textEdit() const { return _multi; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void restyle();
    void filterEdit(const QString& after);

    Options _options;
    QLineEdit* _line = nullptr;
    QPlainTextEdit* _multi = nullptr;
    QLabel* _prefix = nullptr;
    QString _accepted;
    bool _filtering = false;
};

// The unread counter pill: prefix and count, "99+" from 100 on.
class UnreadBadge : public QWidget {
    Q_OBJECT
public:
    UnreadBadge(int count, const QString& prefix = {}, bool muted = false, QWidget* parent = nullptr);
    ~UnreadBadge() override;

    void setCount(int count);
    QString label() const;
    bool isMuted() const { return _muted; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _count;
    QString _prefix;
    bool _muted;
};

// The verified badge after a name, in the accent tone.
class VerifiedMark : public QWidget {
    Q_OBJECT
public:
    explicit VerifiedMark(double size = 16, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double _size;
};

// The small outlined "bot" label after a bot's name.
class BotMark : public QWidget {
    Q_OBJECT
public:
    explicit BotMark(double fontSize = 11, QWidget* parent = nullptr);
    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont markFont() const;
    double _fontSize;
};

// The text shadows that text painted under `widget` takes when it has none of
// its own (the theme's halo, set by withThemeTextHalo).
QList<TextShadow> defaultTextShadows(const QWidget* widget);

// Puts the theme's text halo under `child` when the skin turns it on; with
// the halo off the child is returned unchanged (and loses a halo it had).
QWidget* withThemeTextHalo(const KestuSkin& skin, QWidget* child);

}  // namespace kestu
