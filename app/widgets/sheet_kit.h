// What the program's sheets, menus and tappable controls share: the body of a
// sheet that holds input fields, its header row, the guard that keeps a fresh
// pop-up menu from taking the click that opened it, the hand pointer over
// tappable things, and the rule that drops a field's focus when an on-screen
// keyboard closes.
#pragma once

#include <functional>

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "app/core/clock.h"

class QScrollArea;
class QVBoxLayout;

namespace kestu {

class Spinner;
class Pressable;

// The tallest a sheet may be in a window `windowHeight` high with `inset`
// covered by an on-screen keyboard and `top` taken by the system: what is
// left less 24 (48 when floating), and never under 200.
int keyboardSheetMaxHeight(int windowHeight, int inset, int top, bool floating);

// The body of every bottom sheet with input fields: a card on the skin's
// surface colour with a hairline border, as tall as its content up to the
// cap, standing on the keyboard inset. Docked, its top corners are rounded by
// 22 and it has no margin; floating, every corner takes the skin's radius and
// it keeps 12 on every side. Without a header the body scrolls as a whole;
// with one, the header stays and the body below it scrolls.
class KeyboardSheet : public QWidget {
    Q_OBJECT
public:
    KeyboardSheet(QWidget* body, QMargins padding, bool floating = false, QWidget* header = nullptr,
                  QWidget* parent = nullptr);

    // The window metrics the cap is computed from (a desktop has no keyboard:
    // inset 0, top 0, unless told otherwise).
    void setWindowMetrics(int windowHeight, int bottomInset, int topPadding);
    int maxHeight() const;
    bool isFloating() const { return _floating; }
    QWidget* body() const { return _body; }
    QWidget* header() const { return _header; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRectF cardRect() const;

    QWidget* _body;
    QWidget* _header;
    QScrollArea* _scroll;
    bool _floating;
    int _baseBottom = 0;
    int _windowHeight = 0;
    int _inset = 0;
    int _top = 0;
};

// The header row of an input sheet: Cancel, the title, and one action or a
// busy spinner. 44 high and 10 of space below.
class SheetHeader : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void()>;

    SheetHeader(const QString& title, const QString& actionLabel, Action action, bool busy = false,
                QWidget* parent = nullptr);
    // The title and the action's label read now and again in every new language.
    SheetHeader(std::function<QString()> title, std::function<QString()> actionLabel, Action action,
                bool busy = false, QWidget* parent = nullptr);

    void setBusy(bool busy);
    void setAction(Action action);
    // What Cancel does; without one it closes the sheet's window.
    void setOnCancel(Action onCancel);

    bool isBusy() const { return _busy; }
    Pressable* cancelButton() const { return _cancel; }
    Pressable* actionButton() const { return _action; }
    Spinner* spinner() const { return _spinner; }

protected:
    bool event(QEvent* event) override;

private:
    void refresh();

    std::function<void()> _placeTitle;
    Action _onAction;
    Action _onCancel;
    bool _busy;
    Pressable* _cancel = nullptr;
    Pressable* _action = nullptr;
    Spinner* _spinner = nullptr;
};

// Keeps a freshly shown pop-up menu from reacting to the pointer for its
// first 350 ms, so the click that opened it cannot also pick an entry. It
// arms itself every time the menu is shown; hiding the menu ends it.
class MenuTapGuard : public QObject {
    Q_OBJECT
public:
    static constexpr int kGuardMs = 350;

    explicit MenuTapGuard(QWidget* menu);
    ~MenuTapGuard() override;

    bool isAbsorbing() const { return _absorbing; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void arm();
    void disarm();
    bool inMenu(QObject* object) const;

    QPointer<QWidget> _menu;
    bool _absorbing = false;
    Timer _timer;
};

// Overlays stand in layers over their window; Escape closes the top one
// alone. A layer is marked once; the shown layers of a window are compared
// by how they are stacked (a layer inside another stands above it).
void markLayer(QWidget* overlay);
bool isLayer(const QWidget* widget);
// The shown layers of `window`, lowest first.
QList<QWidget*> shownLayers(QWidget* window);
// No shown layer stands above `overlay`, and the keyboard focus is not held
// by a part of the window stacked above it (a viewer opened over it).
bool isTopLayer(const QWidget* overlay);
// A dialog whose owner goes goes with it: `close` runs (once) when `owner`
// is destroyed while `layer` still stands.
void closeWithOwner(QWidget* layer, QObject* owner, std::function<void()> close);

// Lets an overlay answer Escape, also one that leaves the keyboard focus
// where it was (a sheet over the composer): while it is shown and is the top
// layer of its window (it is marked one), Escape in its window runs `close`
// and goes no further, so what lies under it (the open chat, the sheet under
// a dialog) waits for the next press. Menus and dialogs of their own window
// close themselves as usual.
class EscapeCloses : public QObject {
    Q_OBJECT
public:
    // `focusOutsideOnly`: an overlay that answers its own keys while it holds
    // the focus (a dialog) is reached here only when the focus lies outside.
    EscapeCloses(QWidget* overlay, std::function<void()> close, bool focusOutsideOnly = false);
    ~EscapeCloses() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> _overlay;
    std::function<void()> _close;
    bool _focusOutsideOnly;
};

// Hands the keyboard focus back when `overlay` hides: to the widget that
// held it when this was called (with its keyboard ring if it showed one),
// while that still shows; else nowhere. Left to itself, a hiding focus
// widget passes the focus on as if by Tab, and the next row lights its ring.
// Call it before the overlay takes the focus.
void returnFocusOnHide(QWidget* overlay);

// Keeps `overlay` over the whole of its parent (the window) while it stands:
// placed anew on every resize of the parent, so its own resizeEvent lays out
// what it holds for the new size.
void coverParent(QWidget* overlay);

// Shows the hand pointer over `child` while enabled; otherwise the pointer
// is left to what lies beneath.
class ClickCursor : public QWidget {
    Q_OBJECT
public:
    explicit ClickCursor(QWidget* child, bool enabled = true, QWidget* parent = nullptr);
    void setClickEnabled(bool enabled);
    bool isClickEnabled() const { return _enabled; }

private:
    bool _enabled;
};

// Drops the focus of a text field when an on-screen keyboard closes (the
// window's bottom inset falls from above 0 to 0) while the program is in the
// foreground. Desktops have no such keyboard, so nothing feeds it metrics at
// start-up; it acts on what it is given.
class KeyboardFocus {
public:
    void metricsChanged(double bottomInset, bool resumed);
    double lastInset() const { return _inset; }

private:
    double _inset = 0;
};

KeyboardFocus& keyboardFocus();

}  // namespace kestu
