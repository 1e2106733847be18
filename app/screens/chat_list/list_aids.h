// Two aids of the chat list: the slide of a row whose place changed
// (ListMove) and the pull past the newest edge that reloads the list
// (EdgeRefresh). Both are plain state driven by the view with the clock's
// time, so their rules are checked without a screen.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QtCore/QObject>

#include <QCoro/QCoroTask>

namespace kestu {

class ListMove {
public:
    static constexpr int kDurationMs = 260;

    // Starts a slide when `stamp` is new and the order changed less than
    // 260 ms ago; `from` is none for a row that was not listed before.
    void maybeStart(int stamp, std::optional<std::int64_t> movedAtMs, std::optional<int> from, int to, bool reverse,
                    std::int64_t nowMs);

    // The shift in row heights and the opacity at `nowMs`.
    double offsetAt(std::int64_t nowMs) const;
    double opacityAt(std::int64_t nowMs) const;
    bool runningAt(std::int64_t nowMs) const;

    double startOffset() const { return _startOffset; }
    bool fades() const { return _fade; }

private:
    double progressAt(std::int64_t nowMs) const;

    int _lastStamp = -1;
    double _startOffset = 0;
    bool _fade = false;
    std::optional<std::int64_t> _startedAtMs;
};

// The pull at the newest edge of a list drawn from the bottom. (A list drawn
// from the top pulls at its top edge with the same rules.)
class EdgeRefresh : public QObject {
public:
    using QObject::QObject;

    static constexpr double kMaxPull = 135;
    static constexpr double kTrigger = 90;

    double pull() const { return _pull; }
    bool refreshing() const { return _refreshing; }

    // The user drags past the edge by `overscroll` (negative: past it).
    void overscroll(bool atEdge, bool dragging, double overscroll);
    // The list moved; `awayFromEdge`: it is no longer at its newest edge.
    void scrolled(bool awayFromEdge);
    // The drag ended; true when a refresh should run.
    bool released();

    // One refresh: the spinner stays while `handler` runs; a failure resets
    // the state and goes on to the caller.
    QCoro::Task<void> run(std::function<QCoro::Task<void>()> handler);

    // Where the spinner stands above the edge, its opacity, scale and
    // progress (none: spinning).
    struct Spinner {
        double lift = 0;
        double opacity = 0;
        double scale = 0;
        std::optional<double> progress;
    };
    std::optional<Spinner> spinner() const;

    std::function<void()> onChange;

private:
    void changed();

    double _pull = 0;
    bool _refreshing = false;
};

}  // namespace kestu
