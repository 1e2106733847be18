// Toasts and snack bars: short messages at the foot of the main window.
//
// The window's `ToastHost` (installed once by the app root, see
// `installAppMessenger`) shows one snack bar at a time and queues the others.
// `showAppToast` and `showUndoToast` always replace what is shown; without a
// host (early in start-up) a toast is dropped and an undo toast commits at
// once. `noticeSnackBar` only builds a plain snack bar, for callers that show
// it on a host of their choice.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include "app/core/clock.h"


namespace kestu {

enum class SnackBarClosedReason {
    action,   // its action was pressed
    hide,     // replaced or hidden by code
    remove,   // its host went away
    timeout,  // its display time ran out
};

struct SnackBar {
    enum class Look {
        plain,      // a strip across the foot of the window
        toast,      // a small floating pill, centred
        undoToast,  // the pill with one action button
    };
    Look look = Look::plain;
    QString text;
    std::chrono::milliseconds duration{4000};
    QString actionLabel;  // undoToast only
    // Called exactly once, whatever ends the snack bar.
    std::function<void(SnackBarClosedReason)> onClosed;
};

// The colours of toasts and snack bars, all taken from here.
struct ToastColors {
    QColor panel;
    QColor hairline;
    QColor text;
    QColor accentText;
    QColor plainBackground;
    QColor plainText;
};
const ToastColors& toastColors();

// The display time of `showAppToast`: 300 ms plus 40 ms per UTF-16 unit of
// the text, at least 600 ms and at most 1500 ms.
std::chrono::milliseconds appToastDuration(const QString& text);

inline constexpr std::chrono::milliseconds kUndoToastDuration{2500};
inline constexpr std::chrono::milliseconds kNoticeMaxDuration{1500};

// Shows a standard toast, replacing the one shown.
void showAppToast(const QString& text);

// Shows `text` with an action button labelled `actionLabel` for 2.5 s,
// replacing the one shown. Pressing the action cancels; when the toast ends in
// any other way (its time runs out, another toast replaces it, the window
// goes) `commit` runs, once.
void showUndoToast(const QString& text, std::function<void()> commit, const QString& actionLabel);

// A plain snack bar with `text`, shown for `duration` but never longer than
// 1.5 s.
SnackBar noticeSnackBar(const QString& text, std::chrono::milliseconds duration = kNoticeMaxDuration);

// The overlay that shows snack bars over one window.
class ToastHost : public QWidget {
    Q_OBJECT
public:
    explicit ToastHost(QWidget* window);
    ~ToastHost() override;  // ends the shown and the queued snack bars with `remove`

    // Shows `bar` now, or after the ones shown and queued.
    void showSnackBar(SnackBar bar);
    // Ends the shown snack bar (the next queued one then shows).
    void hideCurrentSnackBar(SnackBarClosedReason reason = SnackBarClosedReason::hide);

    bool isShowing() const { return _current.has_value(); }
    QString currentText() const;
    // The display time of the shown snack bar, before any scaling.
    std::chrono::milliseconds currentDuration() const;
    // Where the action button of the shown undo toast is, in this widget.
    QRect actionRect() const { return _actionRect; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showNext();
    void layoutBar();
    QFont barFont() const;

    std::optional<SnackBar> _current;
    std::deque<SnackBar> _queue;
    // On the application clock, so a test moves time by hand.
    Timer _timer;
    QRect _pillRect;
    QRect _textRect;
    QRect _actionRect;
    QStringList _lines;
    bool _actionPressed = false;
    bool _closing = false;
};

// The host of the main window, or null before the app root installed one.
ToastHost* appMessenger();

// Makes `window`'s host the application's messenger (creating it if needed).
ToastHost* installAppMessenger(QWidget* window);

}  // namespace kestu
