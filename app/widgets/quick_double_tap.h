// Sees a double tap on a widget without delaying or swallowing its single
// taps: it watches the raw pointer events beside the widget's own handling.
// Two releases within 300 ms and 100 px make a double tap; a move of more
// than 18 px (a drag) or a second pointer during a tap spoils it.
#pragma once

#include <functional>
#include <optional>

#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QPointer>

#include "app/core/clock.h"

class QWidget;

namespace kestu {

class QuickDoubleTap : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kWindowMs = 300;
    static constexpr double kMaxDistance = 100;
    static constexpr double kSlop = 18;
    // The marker of a spoiled gesture: a second pointer went down.
    static constexpr int kSpoiled = -1;

    // Watches `child`; `onDoubleTap` gets the second release in its coordinates.
    QuickDoubleTap(QWidget* child, std::function<void(QPointF)> onDoubleTap, bool enabled = true);
    ~QuickDoubleTap() override;

    void setEnabled(bool enabled);
    bool isEnabled() const { return _enabled; }

    // The machine, fed by the event filter (and by tests with pointer ids).
    void pointerDown(int pointer, QPointF at);
    void pointerMove(int pointer, QPointF at);
    void pointerUp(int pointer, QPointF at);
    void pointerCancel();

    bool firstTapPending() const { return _timer.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> _child;
    std::function<void(QPointF)> _onDoubleTap;
    bool _enabled = true;
    std::optional<int> _active;
    QPointF _downAt;
    bool _moved = false;
    Timer _timer;
    QPointF _firstTapAt;
};

}  // namespace kestu
