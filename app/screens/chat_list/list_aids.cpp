/*
 * Computes where a moved row is drawn and how far a list has been pulled past its edge. A move is
 * started at most once per stamp, and its offset and opacity are then read from the time passed
 * in. The pull grows with overscroll, is judged when the drag ends, and is pinned by run() while
 * the handler works; during that time the gesture methods ignore their input.
 */
#include "app/screens/chat_list/list_aids.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <QtCore/QPointer>

namespace kestu {

namespace {

double listMoveEase(double t)
{
    const double u = 1 - t;
    return 1 - u * u * u;
}

}  // namespace

void ListMove::maybeStart(int stamp, std::optional<std::int64_t> movedAtMs, std::optional<int> from, int to,
                          bool reverse, std::int64_t nowMs)
{
    if (stamp == _lastStamp)
        return;
    _lastStamp = stamp;
    // The stamp is already spent here, so a move that is too old is not replayed by a later call
    // with the same stamp.
    if (!movedAtMs || nowMs - *movedAtMs > kDurationMs)
        return;
    // From 5 to 4 starts at 1, from 5 to 2 starts at -1 and fades, from 2 to 5 fades in place. An
    // unlisted row counts as a distance of 2.
    const int distance = from ? *from - to : 2;
    if (distance == 0)
        return;
    if (distance == 1 || distance == -1) {
        _startOffset = distance;
        _fade = false;
    } else if (distance >= 2) {
        _startOffset = -1;
        _fade = true;
    } else {
        _startOffset = 0;
        _fade = true;
    }
    if (reverse)
        _startOffset = -_startOffset;
    _startedAtMs = nowMs;
}

double ListMove::progressAt(std::int64_t nowMs) const
{
    if (!_startedAtMs)
        return 1;
    const double t = std::clamp(double(nowMs - *_startedAtMs) / kDurationMs, 0.0, 1.0);
    return listMoveEase(t);
}

double ListMove::offsetAt(std::int64_t nowMs) const { return _startOffset * (1 - progressAt(nowMs)); }

double ListMove::opacityAt(std::int64_t nowMs) const { return _fade ? progressAt(nowMs) : 1.0; }

bool ListMove::runningAt(std::int64_t nowMs) const
{
    return _startedAtMs && nowMs - *_startedAtMs < kDurationMs;
}

void EdgeRefresh::changed()
{
    if (onChange)
        onChange();
}

void EdgeRefresh::overscroll(bool atEdge, bool dragging, double overscroll)
{
    if (_refreshing || !atEdge || !dragging || overscroll >= 0)
        return;
    // The overscroll is negative here, so a pull of 40 with -10 becomes 50.
    _pull = std::clamp(_pull - overscroll, 0.0, kMaxPull);
    changed();
}

void EdgeRefresh::scrolled(bool awayFromEdge)
{
    if (_refreshing || !awayFromEdge || _pull <= 0)
        return;
    _pull = 0;
    changed();
}

bool EdgeRefresh::released()
{
    if (_refreshing || _pull <= 0)
        return false;
    // The pull is kept, so the spinner stays in view until run() takes over.
    if (_pull >= kTrigger)
        return true;
    _pull = 0;
    changed();
    return false;
}

QCoro::Task<void> EdgeRefresh::run(std::function<QCoro::Task<void>()> handler)
{
    QPointer<EdgeRefresh> self(this);
    _refreshing = true;
    _pull = kTrigger;
    changed();
    std::exception_ptr failure;
    try {
        auto task = handler();
        co_await task;
    } catch (...) {
        // Held back so that the state is reset before the caller sees the failure. The handler may
        // also outlive this object, hence the check of self.
        failure = std::current_exception();
    }
    if (!self) {
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
    _refreshing = false;
    _pull = 0;
    changed();
    if (failure)
        std::rethrow_exception(failure);
}

std::optional<EdgeRefresh::Spinner> EdgeRefresh::spinner() const
{
    if (_refreshing)
        return Spinner{12, 1, 1, std::nullopt};
    if (_pull <= 0)
        return std::nullopt;
    const double t = std::clamp(_pull / kTrigger, 0.0, 1.0);
    // A pull of 45 gives t 0.5: lift 16, opacity 0.5, scale 0.8.
    return Spinner{12 + 8 * t, t, 0.6 + 0.4 * t, t};
}

}  // namespace kestu
