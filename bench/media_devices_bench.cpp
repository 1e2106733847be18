// The device watch's hardware check (twelve devices listed, the fingerprint
// built and compared) should stay under 2 ms; the gate meter's level of one
// 40 ms block at 16 kHz under 20 µs.
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>


#include "app/calls/device_prefs.h"
#include "bench/goals.h"
#include "platform/media_devices.h"

namespace {

// A fixed machine of twelve devices, held in memory, so the check is timed without asking the
// system for its hardware.
class BenchDeviceSource final : public kestu::platform::MediaDeviceSource {
public:
    BenchDeviceSource()
    {
        for (int i = 0; i < 12; ++i) {
            // Indices 0 to 4 are inputs, 5 to 9 outputs, 10 and 11 cameras. defaultEndpoint relies
            // on this order.
            const QString kind = i < 5 ? QStringLiteral("audioinput") : i < 10 ? QStringLiteral("audiooutput")
                                                                              : QStringLiteral("videoinput");
            devices.push_back({kind, QStringLiteral("alsa_%1.pci-0000_00_1f.3.analog-stereo-%2").arg(kind).arg(i),
                               QStringLiteral("Built-in Audio %1").arg(i)});
        }
    }
    std::vector<kestu::platform::MediaDeviceInfo> enumerate() override { return devices; }
    std::optional<QString> defaultEndpoint(bool render) override
    {
        // Index 5 is the first output and index 0 the first input; a change of the counts in the
        // constructor must be followed here.
        return render ? devices[5].id : devices[0].id;
    }
    // The callback is dropped, as this list does not change by itself.
    void setDeviceChangeCallback(std::function<void()>) override {}
    std::vector<kestu::platform::MediaDeviceInfo> devices;
};

void BM_HardwareCheck(benchmark::State& state)
{
    BenchDeviceSource source;
    // Starts empty; from the second turn on, each fingerprint is compared with the one just before
    // it.
    QString last;
    for (auto _ : state) {
        const auto list = kestu::MediaDeviceList::of(source.enumerate());
        const QString now = kestu::hardwareFingerprint(list, source.defaultEndpoint(false), source.defaultEndpoint(true));
        benchmark::DoNotOptimize(now == last);
        last = now;
    }
}
BENCHMARK(BM_HardwareCheck);

void BM_MeterLevel(benchmark::State& state)
{
    // 40 ms at 16,000 samples a second make 640 samples.
    std::vector<qint16> block(640);
    // A sine with a peak of 8000, well inside the 16-bit range, so no sample overflows; about 21
    // samples make one wave.
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = qint16(8000 * std::sin(double(i) * 0.3));
    for (auto _ : state)
        benchmark::DoNotOptimize(kestu::platform::soundLevelDbfs(block.data(), int(block.size())));
}
BENCHMARK(BM_MeterLevel);

}  // namespace

int main(int argc, char** argv)
{
    // The names are those of the functions registered above, and the limits are in milliseconds:
    // 0.02 is 20 µs.
    return kestu::bench::benchMain(argc, argv, {
        kestu::bench::timeUnder("BM_HardwareCheck", 2),
        kestu::bench::timeUnder("BM_MeterLevel", 0.02),
    });
}
