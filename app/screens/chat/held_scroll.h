// The message list's scroll controller. It scrolls like any other, with two
// differences that matter while the user selects text or clicks during a
// scroll: animated scrolls on a linear curve (the edge scrolling of a drag
// selection) do not move at all, and it names the scroll activity that
// currently swallows pointer presses, so the list can log lost taps.
//
// Offsets follow the list's reversed layout: 0 is the bottom, `maxExtent` the
// top. Everything timed runs on the application clock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QtCore/QObject>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

namespace kestu {

enum class ScrollCurve { linear, easeOut };

// The scroll position of one attached list.
class HeldPosition {
public:
    enum class Activity { idle, drag, fling, animation };

    double pixels = 0;
    double maxExtent = 0;
    double viewport = 0;
    Activity activity = Activity::idle;
    // Bumped by every new activity: a running one sees it and stops. A
    // running one also stops when its position was replaced (a new one
    // counts from 0 again).
    std::uint64_t generation = 0;

    // The activity's name while it swallows pointer presses, else none.
    std::optional<QString> eatingTaps() const;
};

class HeldScrollController : public QObject {
    Q_OBJECT
public:
    static constexpr int kTickMs = 16;

    explicit HeldScrollController(std::function<void()> onAnimate, QObject* parent = nullptr);
    ~HeldScrollController() override;

    // The list attaches its position once laid out and detaches when it goes.
    void attach();
    void detach();
    bool hasClients() const { return _position != nullptr; }
    HeldPosition* position() const { return _position.get(); }

    double offset() const { return _position ? _position->pixels : 0; }
    double maxExtent() const { return _position ? _position->maxExtent : 0; }
    double viewport() const { return _position ? _position->viewport : 0; }
    // The list's new metrics; the offset is clamped to them.
    void setMetrics(double maxExtent, double viewport);

    // Moves at once, ending any running activity.
    void jumpTo(double offset);
    // Calls the hook; a linear curve then waits `ms` without moving, any
    // other curve moves there over `ms`. Completes when done or replaced.
    QCoro::Task<void> animateTo(double target, std::int64_t ms, ScrollCurve curve);
    // The user's own dragging (the scroll bar's thumb, a touch).
    void beginDrag();
    void dragTo(double offset);
    // Moves without ending the running activity: the list's own correction
    // when rows below the window turn out taller or shorter than estimated.
    void correctBy(double delta);
    // Lets go; a velocity (pixels per second towards the top) flings on.
    void endDrag(double velocity = 0);

    std::optional<QString> eatingTaps() const;

Q_SIGNALS:
    // The offset changed (by any means).
    void moved();
    // An activity ended: the list counts it as a scroll end.
    void settled();

private:
    void setPixels(double pixels);
    QCoro::Task<void> flingOn(double velocity);
    // Whether the activity of `generation` on `own` still runs: its position
    // is the attached one and no newer activity began.
    bool stillRuns(const std::weak_ptr<HeldPosition>& own, std::uint64_t generation) const;
    void finish(const std::weak_ptr<HeldPosition>& own, std::uint64_t generation);

    std::function<void()> _onAnimate;
    std::shared_ptr<HeldPosition> _position;
};

}  // namespace kestu
