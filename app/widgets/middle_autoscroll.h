// Middle-button autoscroll for every vertical scroll area of the program: a
// middle click leaves a mark at the pointer, and the content then scrolls by
// itself, faster the farther the pointer is above or below the mark, until
// the next click or the end of a middle-button drag. The innermost scroll
// area under the click that can scroll takes it. A scroll area drawn from
// the bottom (its offset grows upwards) says so with the property
// kScrollsUp; the pointer below the mark still brings the content below into
// view.
#pragma once

#include <cstdint>
#include <optional>

#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QPointer>
#include <QtWidgets/QAbstractScrollArea>

#include "app/core/clock.h"

class QWidget;

namespace kestu {

class MiddleAutoscroll : public QObject {
    Q_OBJECT
public:
    static constexpr int kDeadZone = 12;
    static constexpr int kSpeedPerPixel = 8;
    static constexpr const char* kScrollsUp = "kestuScrollsUp";

    // Pixels per second for a pointer `distance` below (positive) or above
    // the mark; 0 inside the dead zone.
    static double speedFor(double distance);

    // The program's one instance, listening to every mouse event.
    static MiddleAutoscroll& instance();
    static void install();

    bool active() const { return !_target.isNull(); }
    QAbstractScrollArea* target() const { return _target; }
    QWidget* mark() const { return _mark; }

    // One frame: moves the target by the speed and the time since the last.
    void tick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void start(QAbstractScrollArea* area, const QPoint& origin);
    void stop();

    QPointer<QAbstractScrollArea> _target;
    QPointer<QWidget> _mark;
    QPoint _origin;
    QPoint _current;
    bool _moved = false;
    std::optional<std::int64_t> _lastTickMs;
    double _carry = 0;
    // The press last dealt with: each widget up the chain sees the same press.
    std::optional<std::pair<quint64, QPoint>> _handledPress;
    Timer _frames;
};

// Installs the autoscroll on the application (once).
void installMiddleAutoscroll();

}  // namespace kestu
