// The capture path allocates nothing: every allocation of this program goes
// through a counter, which the capture-thread work below must leave at zero.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "runner/voice/capture_stage.h"
#include "runner/voice/deep_filter_worker.h"
#include "runner/voice/microphone_denoiser.h"
#include "tests/voice/counting_allocator.h"
#include "tests/voice/fake_deep_filter.h"
#include "tests/voice/voice_signals.h"

namespace kestu {
namespace {

using test::allocationsOf;

// Counts the allocations made inside a lambda to hold the capture path to none. This first test
// proves that the counter sees both `new` and `malloc`, without which a count of zero would mean
// nothing. The others build models, workers and signals outside the counted part and put just the
// per-frame calls inside it.
TEST(RealTime, TheCounterSeesAllocations)
{
    EXPECT_GT(allocationsOf([] {
                  std::vector<int> v(100);
                  // Letting the pointer escape keeps the compiler from removing an allocation
                  // whose result is unused.
                  test::escape(v.data());
              }),
              0);
    EXPECT_GT(allocationsOf([] {
                  void* p = std::malloc(10);
                  test::escape(p);
                  std::free(p);
              }),
              0);
}

TEST(RealTime, ProcessingACaptureFrameNeverAllocates)
{
    struct Case {
        const char* name;
        int rate;
        int mode;  // 0 off, 1 RNNoise, 2 deep filter
        int dynamics;
    };
    const Case cases[] = {
        {"off, dynamics off", 48000, 0, 0},   {"RNNoise 48 kHz", 48000, 1, 62},
        {"RNNoise 16 kHz", 16000, 1, 25},     {"RNNoise 32 kHz", 32000, 1, 40},
        {"deep filter 48 kHz", 48000, 2, 68}, {"deep filter 16 kHz", 16000, 2, 0},
        {"unsupported 44.1 kHz", 44100, 1, 62},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeDeepFilter fake;
        // The denoiser below borrows this worker by pointer. It is declared later and so destroyed
        // first.
        DeepFilterWorker worker(fake.api());
        ASSERT_TRUE(worker.loadModel());
        MicrophoneDenoiser d(c.dynamics);
        d.initialize(c.rate, 1);  // the format is prepared outside the capture path
        d.rnnoiseEnabled = c.mode == 1;
        d.worker = c.mode == 2 ? &worker : nullptr;
        const int frame = c.rate / 100;
        std::vector<float> signal = test::voiceNoise(3000, frame * 40);
        // The noise is allocated beforehand, and the lambda captures by reference, so what is
        // counted comes from the 40 calls of process().
        const int count = allocationsOf([&] {
            for (int f = 0; f < 40; ++f)
                d.process(1, frame, frame, signal.data() + f * frame);
        });
        EXPECT_EQ(count, 0);
        // Shows that the frames really went through the model and the zero above was not won by
        // doing nothing. At 44.1 kHz just the absence of allocations is checked.
        if (c.mode == 1 && c.rate != 44100) {
            EXPECT_EQ(d.processed.load(), 40);
        }
    }
}

TEST(RealTime, TheWorkerExchangeAndTheCaptureCuttingNeverAllocate)
{
    test::FakeDeepFilter fake;
    DeepFilterWorker worker(fake.api());
    ASSERT_TRUE(worker.loadModel());
    worker.reactivate();
    std::vector<float> frame(480, 1000.0F);
    int count = 0;
    for (int n = 0; n < 30; ++n) {
        // Both halves run on this thread in turn, which lets the count cover the capture side
        // alone.
        count += allocationsOf([&] { worker.exchange(frame.data()); });
        worker.serviceOne();  // the worker's own turn may do as it likes
    }
    EXPECT_EQ(count, 0);
    EXPECT_GT(fake.processCalls, 0);

    MicrophoneDenoiser d(30);
    SharedCaptureStage shared(d);
    d.rnnoiseEnabled = true;
    auto handler = shared.attach();
    // 1024 samples are not a whole number of 480-sample frames (two, and 64 over), so the stage
    // has to carry a remainder from block to block.
    std::vector<qint16> block(1024, 1200);
    EXPECT_EQ(allocationsOf([&] {
                  for (int i = 0; i < 20; ++i)
                      handler(block.data(), int(block.size()));
              }),
              0);
    EXPECT_GT(d.processed.load(), 0);
}

}  // namespace
}  // namespace kestu
