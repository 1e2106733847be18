// The deep filter allocates only when it is made: its hops, on the worker's
// thread, reuse the buffers sized at creation.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include "deep_filter/df_model.h"
#include "deep_filter/onnx_graph.h"
#include "tests/voice/counting_allocator.h"

namespace kestu {
namespace {

using test::allocationsOf;

// A file that cannot be opened gives an empty string, not an error.
std::string dfRealtimeBytes(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// False covers a python that cannot start, one still running after 60 seconds and one that exits
// non-zero; the tests turn each of these into a skip.
bool dfRealtimePython(const QString& script, const QStringList& args)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{script} + args);
    return python.waitForFinished(60000) && python.exitCode() == 0;
}

// The control for the tests below: with a counter stuck at zero they would pass whatever the
// filter did.
TEST(DeepFilterRealTime, TheCounterSeesAllocations)
{
    EXPECT_GT(allocationsOf([] {
                  std::vector<int> v(100);
                  // The pointer leaves the lambda's sight so that the compiler cannot drop the
                  // unused vector together with its allocation.
                  test::escape(v.data());
              }),
              0);
}

TEST(DeepFilterRealTime, AHopOfTheModelAllocatesNothing)
{
    struct Case {
        const char* name;
        const char* lsnr;
        int strength;
    };
    const Case cases[] = {
        {"both stages, 40 dB limit", "0", 0},
        {"both stages, post-filter, no limit", "0", 5},
        {"gains only", "25", 3},
        {"nothing to do", "35", 1},
        {"noise only", "-20", 2},
    };
    std::vector<float> in(480), out(480);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = float(0.3 * std::sin(0.05 * double(i)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        // A skip here returns from the whole test, so the remaining cases are not tried either.
        if (!dfRealtimePython(QStringLiteral(KESTU_TEST_DF_MODEL_SCRIPT),
                              {QStringLiteral("model"), dir.path(), QStringLiteral("0.5"), QString::fromLatin1(c.lsnr),
                               QStringLiteral("0.5")}))
            GTEST_SKIP() << "python3-onnx could not write the model";
        const std::string archive = dfRealtimeBytes(dir.filePath(QStringLiteral("model.tar.gz")));
        std::unique_ptr<df::DfState> state = df::createArchiveState(archive.data(), archive.size());
        ASSERT_TRUE(state);
        // Strength 0 gives a limit of 40 and a beta of 0; strength 5 gives 100 and 0.05.
        state->setAttenuationLimit(40.0F + 12.0F * float(c.strength));
        state->setPostFilterBeta(0.01F * float(c.strength));
        // The hops only update this flag, and it is checked after the counting, so the test's own
        // checks cannot add to the count. process stands left of the && so that it still runs
        // after a failed hop.
        bool ok = true;
        // There is no warm-up: the very first hop after creation is counted too.
        const int count = allocationsOf([&] {
            for (int hop = 0; hop < 20; ++hop)
                ok = state->process(in.data(), out.data()) && ok;
        });
        EXPECT_TRUE(ok);
        EXPECT_EQ(count, 0);
    }
}

TEST(DeepFilterRealTime, TheEngineReusesItsBuffersHopByHop)
{
    QTemporaryDir dir;
    if (!dfRealtimePython(QStringLiteral(KESTU_TEST_MODEL_SCRIPT), {dir.path()}))
        GTEST_SKIP() << "python3-onnx could not write the model";
    const std::string bytes = dfRealtimeBytes(dir.filePath(QStringLiteral("model.onnx")));
    df::OnnxGraph graph = df::OnnxGraph::parse(bytes.data(), bytes.size());
    df::Tensor& x = graph.input("x");
    x.shape = {1, 2, 1};
    x.data = {0.5F, -0.25F};
    graph.run(true);  // the first run sizes the buffers
    const int count = allocationsOf([&] {
        for (int hop = 0; hop < 20; ++hop) {
            // Overwrites one element in place, so feeding a hop needs no new storage.
            x.data[0] = float(hop) * 0.1F;
            graph.run(true);
        }
        // The reset and the run that follows it are inside the count, so clearing the streams may
        // not give up the buffers.
        graph.resetStreams();
        graph.run(true);
    });
    EXPECT_EQ(count, 0);
    // Compared outside the counted part, because building the expected vector allocates.
    EXPECT_EQ(graph.output("out").shape, (std::vector<std::int64_t>{1, 1, 5}));
}

}  // namespace
}  // namespace kestu
