// Each benchmark program states its goals and exits 1 when one is missed, so
// a run by hand or a script sees a missed goal without reading the table.
//
// A time goal reads the time the benchmark reports: wall time where it uses
// real or manual time, otherwise the CPU time of its thread. Repetitions are
// taken at their median. A goal whose benchmark was filtered out is not
// checked.
#pragma once

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

namespace kestu::bench {

struct Goal {
    // The benchmark's name ("firstLayout"), or the name with its arguments
    // ("generateThreeHundred/level:3") for one instance only.
    std::string benchmark;
    // Empty: the benchmark's time, in milliseconds. Otherwise a counter, in
    // the counter's own unit.
    std::string counter;
    double limit = 0;
    bool atLeast = false;
};

inline Goal timeUnder(std::string benchmark, double ms)
{
    return {std::move(benchmark), {}, ms, false};
}
inline Goal counterUnder(std::string benchmark, std::string counter, double limit)
{
    return {std::move(benchmark), std::move(counter), limit, false};
}
inline Goal counterAtLeast(std::string benchmark, std::string counter, double limit)
{
    return {std::move(benchmark), std::move(counter), limit, true};
}

namespace detail {

// Prints as the console does and keeps every measured run.
class GoalReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            if (run.run_type == Run::RT_Iteration)
                measured.push_back(run);
            else if (run.aggregate_name == "median")
                medians.push_back(run);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::vector<Run> measured;
    // Where only aggregates are reported (--benchmark_report_aggregates_only).
    std::vector<Run> medians;
};

inline bool goalNames(const Goal& goal, const benchmark::BenchmarkReporter::Run& run)
{
    const auto& name = run.run_name;
    return goal.benchmark == name.function_name
           || (!name.args.empty() && goal.benchmark == name.function_name + "/" + name.args);
}

inline double goalFigure(const Goal& goal, const benchmark::BenchmarkReporter::Run& run, bool* found)
{
    *found = true;
    if (goal.counter.empty()) {
        const bool wall = !run.run_name.time_type.empty();
        const double value = wall ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
        return value * 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    const auto counter = run.counters.find(goal.counter);
    if (counter == run.counters.end()) {
        *found = false;
        return 0;
    }
    return counter->second.value;
}

}  // namespace detail

// Runs the benchmarks the command line chose (after benchmark::Initialize),
// prints every goal with its figure, and answers 1 when one was missed.
inline int runWithGoals(const std::vector<Goal>& goals)
{
    detail::GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    int missed = 0;
    for (const Goal& goal : goals) {
        // Per instance: its repetitions' figures, whose median is checked.
        std::map<std::string, std::vector<double>> figures;
        bool lacking = false;
        const auto take = [&](const std::vector<benchmark::BenchmarkReporter::Run>& runs, bool aggregate) {
            for (const auto& run : runs) {
                if (!detail::goalNames(goal, run))
                    continue;
                // An aggregate's name carries "_median"; its instance is the run's own name.
                std::string name = run.benchmark_name();
                if (aggregate && name.size() > run.aggregate_name.size() + 1)
                    name.resize(name.size() - run.aggregate_name.size() - 1);
                if (aggregate && figures.count(name))
                    continue;
                bool found = false;
                const double figure = detail::goalFigure(goal, run, &found);
                lacking |= !found;
                if (found)
                    figures[name].push_back(figure);
            }
        };
        take(reporter.measured, false);
        take(reporter.medians, true);
        if (lacking) {
            std::printf("goal %s %s: the benchmark reports no such counter\n", goal.benchmark.c_str(),
                        goal.counter.c_str());
            missed = 1;
        }
        for (auto& [name, values] : figures) {
            std::sort(values.begin(), values.end());
            const double median = values[values.size() / 2];
            const bool met = goal.atLeast ? median >= goal.limit : median < goal.limit;
            const char* what = goal.counter.empty() ? "ms" : goal.counter.c_str();
            std::printf("goal %-6s %s: %s %.4g (goal %s %.4g)\n", met ? "met" : "MISSED", name.c_str(), what,
                        median, goal.atLeast ? ">=" : "<", goal.limit);
            missed |= met ? 0 : 1;
        }
    }
    std::fflush(stdout);
    return missed;
}

// The whole main of a benchmark program that needs nothing around its runs.
inline int benchMain(int argc, char** argv, const std::vector<Goal>& goals)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const int missed = runWithGoals(goals);
    benchmark::Shutdown();
    return missed;
}

}  // namespace kestu::bench
