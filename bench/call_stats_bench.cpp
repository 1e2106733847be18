// Reading one statistics sample of a call: a 60-report sample should take
// well under 100 µs, as it runs every 2 s while the statistics are shown.
#include <benchmark/benchmark.h>

#include "app/calls/call_stats.h"
#include "bench/goals.h"

namespace {

// Builds one list of 60 reports, ten of each of six kinds, and times readCallStats over it again
// and again. The list is made once, outside the timed loop, so only the reading counts. Its values
// mix numbers, booleans and text, as in framesDropped, which is a string.
QVariantList callStatsBenchSample()
{
    QVariantList reports;
    for (int i = 0; i < 60; ++i) {
        QVariantMap report;
        switch (i % 6) {
        case 0: report = {{"type", "outbound-rtp"}, {"kind", "video"}, {"frameWidth", 1280}, {"bytesSent", 123456.0}}; break;
        case 1: report = {{"type", "inbound-rtp"}, {"kind", "video"}, {"frameWidth", 640}, {"framesDropped", "3"}}; break;
        case 2: report = {{"type", "local-candidate"}, {"id", QString("L%1").arg(i)}, {"candidateType", "host"}}; break;
        case 3: report = {{"type", "remote-candidate"}, {"id", QString("R%1").arg(i)}, {"candidateType", "relay"}}; break;
        // The pair names the two candidates just before it: at i = 4, P4 points to L2 and R3, so
        // its ids can be matched within the sample.
        case 4:
            report = {{"type", "candidate-pair"}, {"id", QString("P%1").arg(i)}, {"localCandidateId", QString("L%1").arg(i - 2)},
                      {"remoteCandidateId", QString("R%1").arg(i - 1)}, {"state", "succeeded"}, {"nominated", true}};
            break;
        default: report = {{"type", "codec"}, {"mimeType", "video/VP8"}}; break;
        }
        reports.append(report);
    }
    return reports;
}

void BM_CallStatsSample(benchmark::State& state)
{
    const QVariantList reports = callStatsBenchSample();
    for (auto _ : state)
        benchmark::DoNotOptimize(kestu::readCallStats(reports));
}
BENCHMARK(BM_CallStatsSample)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // The limit is in milliseconds although the benchmark reports microseconds: 0.1 is 100 µs.
    return kestu::bench::benchMain(argc, argv, {
        kestu::bench::timeUnder("BM_CallStatsSample", 0.1),
    });
}
