// The CPU a benchmark's process spends, second by second, while its event
// loop sleeps between events: what the idle benchmarks measure.
#pragma once

#include <sys/resource.h>

#include <vector>

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

namespace kestu::bench {

// The whole process's CPU so far, every thread, in ms.
inline double idleCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The CPU of each second of `seconds`, the event loop asleep between events.
inline std::vector<double> idleSeconds(int seconds)
{
    std::vector<double> perSecond;
    double before = idleCpuMs();
    for (int i = 0; i < seconds; ++i) {
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
        const double now = idleCpuMs();
        perSecond.push_back(now - before);
        before = now;
    }
    return perSecond;
}

// The mean of `values` from index `from` on; 0 for none.
inline double idleMean(const std::vector<double>& values, int from)
{
    if (int(values.size()) <= from)
        return 0;
    double sum = 0;
    for (std::size_t i = std::size_t(from); i < values.size(); ++i)
        sum += values[i];
    return sum / double(values.size() - std::size_t(from));
}

}  // namespace kestu::bench
