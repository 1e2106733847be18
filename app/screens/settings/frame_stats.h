// Two diagnostics for the log. FrameStats sums up frame timings: every 5 s
// one line with the frames drawn, how many missed the frame budget in the
// build and in the raster phase, and the worst times. The tap trace, switched
// on from the testers page, logs each press and release with the widgets
// under it and the time until release, and lets screens log what a tap did.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>

#include <QtCore/QObject>
#include <QtCore/QString>

#include "app/core/value_notifier.h"

class QWidget;

namespace kestu {

// One frame's times in microseconds on one clock.
struct FrameTiming {
    std::int64_t vsyncStart = 0;
    std::int64_t buildStart = 0;
    std::int64_t buildFinish = 0;
    std::int64_t rasterStart = 0;
    std::int64_t rasterFinish = 0;
};

class FrameStats {
public:
    static constexpr std::int64_t kIntervalUs = 5'000'000;

    // `sink` takes each summary line (the log by default); the stopwatch
    // runs on the application clock.
    explicit FrameStats(std::function<void(const QString&)> sink = {});

    void add(std::span<const FrameTiming> timings, double refreshRate);
    void flush();

    int refreshRate() const { return _rate; }
    int samples() const { return _samples; }
    int buildOver() const { return _buildOver; }
    int rasterOver() const { return _rasterOver; }

private:
    std::function<void(const QString&)> _sink;
    std::int64_t _startedMs;
    int _rate = 60;
    int _samples = 0;
    int _buildOver = 0;
    int _rasterOver = 0;
    std::int64_t _buildMax = 0;
    std::int64_t _rasterMax = 0;
    std::int64_t _vsyncMax = 0;
};

// Measures the frames of one window: the update (layout and paint) is the
// build, the flush the raster, the wait after the update was asked for the
// vsync wait; the refresh rate comes from the window's screen.
void watchFrames(QWidget* window, FrameStats& stats);

// Whether the tap trace is on (stored under "kestu.diag.tapTrace").
ValueNotifier<bool>& tapTraceOn();
// Reads the stored choice and installs the trace's event filter.
void loadTapTrace();
void setTapTrace(bool on);
void tapAnswered(const QString& what, const QString& detail = {});
void tapLost(const QString& what);
// The widgets under a point of `window`, outermost first, at most 8, as
// "Class WxH" joined with " > "; "-" when there is none.
QString widgetsUnder(QWidget* window, const QPoint& at);
// Tests: where the trace's lines go (null: the log).
void setTapTraceSink(std::function<void(const QString&)> sink);

}  // namespace kestu
