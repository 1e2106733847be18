// The deep-filter worker stepped frame by frame on a fake library: the
// capture side's exchange, then the worker's turn, with no thread.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "runner/voice/deep_filter_worker.h"
#include "tests/voice/fake_deep_filter.h"

namespace kestu {
namespace {

using test::FakeDeepFilter;

constexpr int kN = DeepFilterWorker::kFrame;

// Frame n of the test input: a constant level that names the frame.
float frameLevel(int n)
{
    return float(100 * (n + 1));
}

struct Exchanged {
    bool filtered = false;
    std::vector<float> samples;
};

Exchanged exchangeFrame(DeepFilterWorker& worker, int n)
{
    Exchanged out;
    out.samples.assign(kN, frameLevel(n));
    out.filtered = worker.exchange(out.samples.data());
    return out;
}

class DeepFilterWorkerTest : public testing::Test {
protected:
    FakeDeepFilter fake;
    DeepFilterWorker worker{fake.api()};

    void SetUp() override
    {
        ASSERT_TRUE(worker.loadModel());
        worker.reactivate();
    }
    // The worker takes everything queued, oldest first, as its thread would.
    void drain()
    {
        while (worker.serviceOne()) {
        }
    }
};

TEST_F(DeepFilterWorkerTest, FiveSilentFramesThenRawUntilFilteredThenFilteredTwoBehind)
{
    // The worker is slow at first: nothing is serviced for eight frames.
    std::vector<Exchanged> outs;
    for (int n = 0; n < 8; ++n)
        outs.push_back(exchangeFrame(worker, n));
    for (int n = 0; n < 5; ++n) {
        EXPECT_FALSE(outs[std::size_t(n)].filtered);
        EXPECT_EQ(outs[std::size_t(n)].samples, std::vector<float>(kN, 0.0F)) << n;
    }
    for (int n = 5; n < 8; ++n)
        EXPECT_EQ(outs[std::size_t(n)].samples, std::vector<float>(kN, frameLevel(n - 5))) << n;
    EXPECT_EQ(worker.missed.load(), 3);  // silent frames are not misses

    // From now on it keeps up: three results after its reset are discarded.
    int firstFiltered = -1;
    for (int n = 8; n < 20; ++n) {
        drain();
        Exchanged out = exchangeFrame(worker, n);
        if (out.filtered && firstFiltered < 0) {
            firstFiltered = n;
            // 120 samples of blend from raw (frame n − 5) to filtered (frame n − 2, halved).
            const float raw = frameLevel(n - 5);
            const float filtered = frameLevel(n - 2) * 0.5F;
            EXPECT_NEAR(out.samples[0], raw + (filtered - raw) / 120.0F, 0.05);
            EXPECT_NEAR(out.samples[59], raw + (filtered - raw) * 60.0F / 120.0F, 0.05);
            EXPECT_NEAR(out.samples[119], filtered, 0.05);
            EXPECT_NEAR(out.samples[479], filtered, 0.05);
        } else if (firstFiltered >= 0) {
            EXPECT_TRUE(out.filtered) << n;
            EXPECT_EQ(out.samples, std::vector<float>(kN, frameLevel(n - 2) * 0.5F)) << n;
        }
    }
    ASSERT_GT(firstFiltered, 0);
    const int missedAtEnd = worker.missed.load();
    for (int n = 20; n < 30; ++n) {
        drain();
        exchangeFrame(worker, n);
    }
    EXPECT_EQ(worker.missed.load(), missedAtEnd);  // keeping up: no more misses
}

TEST_F(DeepFilterWorkerTest, FallingBehindDropsOldFramesResetsAndDiscardsThree)
{
    for (int n = 0; n < 12; ++n) {
        drain();
        exchangeFrame(worker, n);
    }
    ASSERT_EQ(fake.resetCalls, 1);
    const int missedBefore = worker.missed.load();
    // Four frames pass with no service: the worker then sees a gap.
    int rawInARow = 0;
    int longest = 0;
    for (int n = 12; n < 30; ++n) {
        if (n >= 16)
            drain();
        Exchanged out = exchangeFrame(worker, n);
        rawInARow = out.filtered ? 0 : rawInARow + 1;
        longest = std::max(longest, rawInARow);
    }
    EXPECT_EQ(fake.resetCalls, 2);
    EXPECT_GE(longest, 4);
    EXPECT_GT(worker.missed.load(), missedBefore);
    // Back to filtered at the end.
    drain();
    EXPECT_TRUE(exchangeFrame(worker, 30).filtered);
}

TEST_F(DeepFilterWorkerTest, StrengthChangeAppliesBeforeTheNextFrameWithoutAReset)
{
    worker.strength = 2;
    for (int n = 0; n < 10; ++n) {
        exchangeFrame(worker, n);
        drain();
    }
    ASSERT_EQ(fake.strengths, std::vector<std::int32_t>({2}));  // after the first reset
    fake.calls.clear();
    worker.strength = 4;
    exchangeFrame(worker, 10);
    drain();
    EXPECT_EQ(fake.calls, std::vector<char>({'s', 'p'}));
    EXPECT_EQ(fake.strengths.back(), 4);
    EXPECT_EQ(fake.resetCalls, 1);
}

TEST_F(DeepFilterWorkerTest, EachReturnStartsANewEpochAndStaleSlotsAreNeverOutput)
{
    for (int n = 0; n < 10; ++n) {
        exchangeFrame(worker, n);
        drain();
    }
    // Frames queued and finished in the old epoch, not yet taken.
    exchangeFrame(worker, 10);
    exchangeFrame(worker, 11);
    drain();
    worker.reactivate();  // RNNoise in between, then the deep filter again
    for (int n = 0; n < 5; ++n) {
        Exchanged out = exchangeFrame(worker, 50 + n);
        EXPECT_FALSE(out.filtered);
        EXPECT_EQ(out.samples, std::vector<float>(kN, 0.0F));
    }
    // The first outputs of the new epoch are its own raw frames.
    Exchanged out = exchangeFrame(worker, 55);
    EXPECT_FALSE(out.filtered);
    EXPECT_EQ(out.samples, std::vector<float>(kN, frameLevel(50)));
    EXPECT_EQ(fake.resetCalls, 1);  // not yet serviced
    drain();
    EXPECT_EQ(fake.resetCalls, 2);
}

TEST_F(DeepFilterWorkerTest, FailedProcessingIsAMissAndFailedResetSkipsTheFrame)
{
    for (int n = 0; n < 10; ++n) {
        exchangeFrame(worker, n);
        drain();
    }
    fake.processOk = false;
    exchangeFrame(worker, 10);
    drain();
    const int missed = worker.missed.load();
    fake.processOk = true;
    for (int n = 11; n < 13; ++n) {
        Exchanged out = exchangeFrame(worker, n);
        drain();
        if (n == 12) {
            EXPECT_FALSE(out.filtered);  // frame 10 failed: its place is raw
        }
    }
    EXPECT_GT(worker.missed.load(), missed);

    // A reset that fails: the frame is not processed, the next one is continuous.
    fake.resetOk = false;
    worker.reactivate();
    const int processed = fake.processCalls;
    exchangeFrame(worker, 0);
    drain();
    EXPECT_EQ(fake.processCalls, processed);
    fake.resetOk = true;
    const int resets = fake.resetCalls;
    exchangeFrame(worker, 1);
    drain();
    EXPECT_EQ(fake.resetCalls, resets);
    EXPECT_EQ(fake.processCalls, processed + 1);
}

TEST_F(DeepFilterWorkerTest, NonFiniteSamplesAreStoredAsZeroAndOutputsClamp)
{
    std::vector<float> w(kN, 1e9F);
    w[1] = std::numeric_limits<float>::quiet_NaN();
    worker.exchange(w.data());
    for (int n = 1; n < 5; ++n)
        exchangeFrame(worker, n);
    std::vector<float> out(kN, 0.0F);
    worker.exchange(out.data());  // raw frame 0 comes out
    EXPECT_EQ(out[0], 32767.0F);
    EXPECT_EQ(out[1], 0.0F);
}

TEST(DeepFilterWorkerWithoutModel, PassesFramesUnchangedAndNeverBecomesReady)
{
    FakeDeepFilter fake;
    fake.canCreate = false;
    DeepFilterWorker worker(fake.api());
    EXPECT_FALSE(worker.loadModel());
    worker.reactivate();
    for (int n = 0; n < 8; ++n) {
        Exchanged out = exchangeFrame(worker, n);
        EXPECT_FALSE(out.filtered);
        EXPECT_EQ(out.samples, std::vector<float>(kN, frameLevel(n)));
    }
    EXPECT_FALSE(worker.ready.load());
    EXPECT_EQ(worker.missed.load(), 0);
    EXPECT_FALSE(worker.serviceOne());  // nothing was queued
}

}  // namespace
}  // namespace kestu

namespace kestu {
namespace {

TEST(DeepFilterLibraryLoading, TheBuiltLibraryLoadsAndWithoutItsModelTheWorkerNeverGetsReady)
{
    const DeepFilterApi none = loadDeepFilterLibrary(QStringLiteral("/nonexistent"));
    EXPECT_EQ(none.create, nullptr);

    const DeepFilterApi api = loadDeepFilterLibrary(QStringLiteral(KESTU_TEST_DEEP_FILTER_DIR));
    ASSERT_NE(api.create, nullptr);
    ASSERT_NE(api.process, nullptr);
    EXPECT_EQ(api.create(), nullptr);  // no model in this build
    DeepFilterWorker worker(api);
    EXPECT_FALSE(worker.loadModel());
    EXPECT_FALSE(worker.ready.load());
}

}  // namespace
}  // namespace kestu
