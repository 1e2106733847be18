/*
 * Keeps one list's scroll offset and moves it by jumps, drags, eased animations and decaying
 * flings. Timed motion runs in coroutines that wake at each tick and remember the position and
 * generation they began with. A newer activity raises the generation, so the older coroutine finds
 * itself replaced at its next tick and returns without a signal. The moves go through setPixels,
 * which clamps and emits moved(); settled() follows when an activity ends. attach() has to come
 * first, since without a position there is no offset to move.
 */
#include "app/screens/chat/held_scroll.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QPointer>

#include "app/core/async.h"
#include "app/core/clock.h"

namespace kestu {

namespace {

// Fast at first and slow near the end: at half time, t = 0.5, the move is already 1 - 0.125 =
// 0.875 done.
double easeOut(double t)
{
    // Cubic ease-out.
    const double u = 1 - t;
    return 1 - u * u * u;
}

// Friction of a fling, per second.
constexpr double kFlingDecay = 4.0;
// A fling ends below this speed in pixels per second; from 1000 that takes ln(1000 / 20) / 4,
// about one second.
constexpr double kFlingStop = 20.0;

}  // namespace

std::optional<QString> HeldPosition::eatingTaps() const
{
    switch (activity) {
    case Activity::drag:
        return QStringLiteral("drag");
    case Activity::fling:
        return QStringLiteral("fling");
    case Activity::animation:
        return QStringLiteral("animation");
    case Activity::idle:
        break;
    }
    return std::nullopt;
}

HeldScrollController::HeldScrollController(std::function<void()> onAnimate, QObject* parent)
    : QObject(parent)
    , _onAnimate(std::move(onAnimate))
{
}

HeldScrollController::~HeldScrollController() = default;

void HeldScrollController::attach()
{
    if (!_position)
        _position = std::make_shared<HeldPosition>();
}

void HeldScrollController::detach() { _position.reset(); }

void HeldScrollController::setMetrics(double maxExtent, double viewport)
{
    if (!_position)
        return;
    // The limit is stored first because setPixels clamps to it, and kept at 0 or more because
    // std::clamp needs its low bound no higher than its high one.
    _position->maxExtent = std::max(0.0, maxExtent);
    _position->viewport = viewport;
    if (_position->pixels > _position->maxExtent)
        setPixels(_position->maxExtent);
}

void HeldScrollController::setPixels(double pixels)
{
    if (!_position)
        return;
    pixels = std::clamp(pixels, 0.0, _position->maxExtent);
    if (pixels == _position->pixels)
        return;
    _position->pixels = pixels;
    Q_EMIT moved();
}

bool HeldScrollController::stillRuns(const std::weak_ptr<HeldPosition>& own, std::uint64_t generation) const
{
    const auto held = own.lock();
    return held && held == _position && held->generation == generation;
}

void HeldScrollController::finish(const std::weak_ptr<HeldPosition>& own, std::uint64_t generation)
{
    // A replaced activity must not set the newer one idle or report an end for it.
    if (!stillRuns(own, generation))
        return;
    _position->activity = HeldPosition::Activity::idle;
    Q_EMIT settled();
}

void HeldScrollController::jumpTo(double offset)
{
    if (!_position)
        return;
    const bool wasBusy = _position->activity != HeldPosition::Activity::idle;
    // The state changes before the move, so listeners of moved() already find the controller idle.
    // settled() comes last, and only if something was interrupted.
    ++_position->generation;
    _position->activity = HeldPosition::Activity::idle;
    setPixels(offset);
    if (wasBusy)
        Q_EMIT settled();
}

QCoro::Task<void> HeldScrollController::animateTo(double target, std::int64_t ms, ScrollCurve curve)
{
    if (_onAnimate)
        _onAnimate();
    QPointer<HeldScrollController> self(this);
    // This branch leaves the generation alone, so a fling already under way goes on during the
    // wait.
    if (curve == ScrollCurve::linear) {
        // Edge scrolling of a selection drag: held still, done on time.
        auto pause = sleepFor(ms);
        co_await pause;
        co_return;
    }
    if (!_position)
        co_return;
    const std::weak_ptr<HeldPosition> own = _position;
    const std::uint64_t generation = ++_position->generation;
    _position->activity = HeldPosition::Activity::animation;
    const double from = _position->pixels;
    const std::int64_t start = clock().nowMs();
    while (true) {
        auto tick = sleepFor(kTickMs);
        co_await tick;
        // The controller may be gone after the wait, so self is tested before any member is
        // touched.
        if (!self || !stillRuns(own, generation))
            co_return;
        // With ms at 0 or less, the first tick lands on the target.
        const double t = ms <= 0 ? 1.0 : std::min(1.0, double(clock().nowMs() - start) / double(ms));
        setPixels(from + (target - from) * easeOut(t));
        if (t >= 1.0)
            break;
    }
    finish(own, generation);
}

void HeldScrollController::beginDrag()
{
    if (!_position)
        return;
    // A running fling or animation stops at its next tick without settled(); the end of this drag
    // reports for both.
    ++_position->generation;
    _position->activity = HeldPosition::Activity::drag;
}

void HeldScrollController::dragTo(double offset)
{
    if (_position)
        setPixels(offset);
}

void HeldScrollController::correctBy(double delta)
{
    if (_position)
        setPixels(_position->pixels + delta);
}

void HeldScrollController::endDrag(double velocity)
{
    if (!_position)
        return;
    const std::uint64_t generation = ++_position->generation;
    if (std::abs(velocity) < kFlingStop) {
        _position->activity = HeldPosition::Activity::drag;
        finish(_position, generation);
        return;
    }
    _position->activity = HeldPosition::Activity::fling;
    // flingOn reads the generation as it starts, so it has to be raised before this call.
    runLogged(flingOn(velocity), QStringLiteral("held scroll: fling"));
}

QCoro::Task<void> HeldScrollController::flingOn(double velocity)
{
    QPointer<HeldScrollController> self(this);
    const std::weak_ptr<HeldPosition> own = _position;
    const std::uint64_t generation = _position->generation;
    std::int64_t last = clock().nowMs();
    while (std::abs(velocity) >= kFlingStop) {
        auto tick = sleepFor(kTickMs);
        co_await tick;
        if (!self || !stillRuns(own, generation))
            co_return;
        const double dt = double(clock().nowMs() - last) / 1000.0;
        last = clock().nowMs();
        // Read afresh at each tick, so a shift made by correctBy in between is kept.
        const double before = _position->pixels;
        setPixels(before + velocity * dt);
        if (_position->pixels == before)
            break;  // against an edge
        // A 16 ms tick at 1000 px/s moves 16 px and leaves about 938 px/s.
        velocity *= std::exp(-kFlingDecay * dt);
    }
    finish(own, generation);
}

std::optional<QString> HeldScrollController::eatingTaps() const
{
    if (!_position)
        return std::nullopt;
    return _position->eatingTaps();
}

}  // namespace kestu
