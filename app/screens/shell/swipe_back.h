// Swipe back: a screen of the shell follows a sideways drag of a finger, a
// pen or a touchpad and, when the drag was long or fast enough, runs its back
// action. A mouse never swipes. Regions that need horizontal drags for
// themselves carry the exemption marker; a carousel at its first item hands
// its back-swipes over.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QEvent>
#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "app/core/value_notifier.h"

namespace kestu {

class HomeSwipeScope;

// Set by a screen that handles horizontal swipes of its own; the chat's
// swipe back is off while it is set.
ValueNotifier<bool>& swipeNavigationOff();

// Drags that begin on `widget` (or inside it) never swipe back.
void markSwipeBackExempt(QWidget* widget);
bool isSwipeBackExempt(const QWidget* widget, const QWidget* upTo = nullptr);

enum class PointerKind { touch, stylus, invertedStylus, trackpad, unknown, mouse };

// The arithmetic of one back-swipe.
class SwipeTracker {
public:
    static constexpr double kDefaultSlop = 18;
    static constexpr double kDistanceShare = 0.22;
    static constexpr double kFlingSpeed = 500;

    explicit SwipeTracker(double slop = kDefaultSlop);

    // Whether a pointer of that kind, beginning on an exempt region or not,
    // may start a swipe.
    static bool admits(PointerKind kind, bool exempt);

    void down(QPointF position, std::int64_t ms);
    // The latest position; returns whether the drag is (now) claimed.
    bool move(QPointF position, std::int64_t ms);
    // Ends the drag: whether the back action runs. `velocity` in px/s when
    // known; else the last samples give it.
    bool end(double windowWidth, std::optional<double> velocity = std::nullopt);
    void cancel();

    bool claimed() const { return _claimed; }
    bool tracking() const { return _tracking; }
    double offset() const { return _offset; }
    double velocity() const;

private:
    double _slop;
    bool _tracking = false;
    bool _claimed = false;
    QPointF _start;
    QPointF _latest;
    double _offset = 0;
    struct Sample {
        double x;
        std::int64_t ms;
    };
    std::vector<Sample> _samples;
};

// Follows the drags that begin inside `target` and draws the target shifted
// by the drag; the back action runs at the end of a long or fast one. The
// target stays where it is in its parent; only its place moves.
class SwipeBack : public QObject {
    Q_OBJECT
public:
    SwipeBack(QWidget* target, std::function<void()> onBack, bool enabled = true);
    ~SwipeBack() override;

    void setEnabledSwipe(bool enabled);
    // Asked when a drag begins, instead of the fixed flag.
    void setEnabledWhen(std::function<bool()> enabled) { _enabledWhen = std::move(enabled); }
    bool swipeEnabled() const { return _enabledWhen ? _enabledWhen() : _enabled; }
    void setOnBack(std::function<void()> onBack) { _onBack = std::move(onBack); }
    QWidget* child() const { return _target; }
    double offset() const { return _tracker.offset(); }
    void setSlop(double slop);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool startAt(const QPointF& position, PointerKind kind, QObject* target);
    bool moveTo(const QPointF& position);
    void finish(std::optional<double> velocity);
    void place();

    QPointer<QWidget> _target;
    std::function<void()> _onBack;
    bool _enabled;
    std::function<bool()> _enabledWhen;
    SwipeTracker _tracker;
    HomeSwipeScope* _scope = nullptr;
    QPoint _home;
    QPointF _wheelAt;
    const void* _lastEvent = nullptr;
    quint64 _lastStamp = 0;
    QEvent::Type _lastType = QEvent::None;
    QPointer<QWidget> _lastReceiver;
};

}  // namespace kestu
