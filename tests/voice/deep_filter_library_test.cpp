// The deep filter's library: its exports without a model, and its inference
// engine on a small network that python3-onnx writes for the test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include "deep_filter/kestu_deep_filter.h"
#include "deep_filter/onnx_graph.h"

namespace kestu {
namespace {

// A file that cannot be opened gives an empty vector, not an error, so a missing file shows up as
// a size of 0.
std::vector<char> deepFilterTestBytes(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<float> deepFilterTestFloats(const QString& path)
{
    const std::vector<char> bytes = deepFilterTestBytes(path);
    // The integer division drops a trailing partial value, and the copy is sized from `out`, so it
    // cannot read past `bytes`: 10 bytes give 2 floats and 8 copied bytes.
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

TEST(DeepFilterLibrary, WithoutAModelCreateGivesNullAndNullHandlesAreSafe)
{
    EXPECT_EQ(kestu_df_create(), nullptr);
    EXPECT_EQ(kestu_df_create(), nullptr);
    kestu_df_destroy(nullptr);
    // `out` starts at 7, unlike the input, so the comparison after the refused call shows that no
    // sample was written.
    std::vector<float> in(480, 0.1F), out(480, 7.0F);
    EXPECT_FALSE(kestu_df_process(nullptr, in.data(), out.data()));
    EXPECT_EQ(out, std::vector<float>(480, 7.0F));
    EXPECT_FALSE(kestu_df_reset(nullptr));
    kestu_df_set_strength(nullptr, 3);
}

// Has the script write a model, an input and a reference output into a temporary folder that goes
// away with the fixture. The input is stored channel by channel, 2 × 12 = 24 floats; the reference
// step by step, 12 × 5 = 60 floats.
class OnnxGraphTest : public testing::Test {
protected:
    QTemporaryDir dir;
    std::vector<char> model;
    std::vector<float> input;
    std::vector<float> expected;
    static constexpr int kChannels = 2, kHidden = 5, kSteps = 12;

    void SetUp() override
    {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(KESTU_TEST_MODEL_SCRIPT), dir.path()});
        // A process that does not start, takes over a minute or exits with a nonzero code skips
        // the test. A skip in SetUp also keeps the test body from running on empty data.
        if (!python.waitForFinished(60000) || python.exitCode() != 0)
            GTEST_SKIP() << "python3-onnx could not write the test model: "
                         << python.readAllStandardError().toStdString();
        model = deepFilterTestBytes(dir.filePath(QStringLiteral("model.onnx")));
        input = deepFilterTestFloats(dir.filePath(QStringLiteral("input.f32")));
        expected = deepFilterTestFloats(dir.filePath(QStringLiteral("expected.f32")));
        ASSERT_EQ(input.size(), std::size_t(kChannels * kSteps));
        ASSERT_EQ(expected.size(), std::size_t(kSteps * kHidden));
    }

    // Cuts step `t` out of the input as a 1 × 2 × 1 tensor. The channels lie one after the other,
    // so step 3 takes elements 3 and 15.
    df::Tensor hop(int t) const
    {
        df::Tensor x{{1, kChannels, 1}, {}};
        for (int c = 0; c < kChannels; ++c)
            x.data.push_back(input[std::size_t(c * kSteps + t)]);
        return x;
    }
    // Feeds steps `from` to `to` − 1 one at a time with state carried between runs, so `graph` is
    // changed and the result depends on what it ran before. Each step appends 5 floats, which
    // gives the same order as `expected`.
    std::vector<float> runHops(df::OnnxGraph& graph, int from, int to) const
    {
        std::vector<float> out;
        for (int t = from; t < to; ++t) {
            const auto result = graph.run({{"x", hop(t)}}, true);
            const df::Tensor& y = result.at("out");
            EXPECT_EQ(y.shape, (std::vector<std::int64_t>{1, 1, kHidden}));
            out.insert(out.end(), y.data.begin(), y.data.end());
        }
        return out;
    }
};

TEST_F(OnnxGraphTest, WholeSequenceMatchesTheReference)
{
    df::OnnxGraph graph = df::OnnxGraph::parse(model.data(), model.size());
    const auto result = graph.run({{"x", df::Tensor{{1, kChannels, kSteps}, input}}}, false);
    const df::Tensor& y = result.at("out");
    // Steps come first in the output, so the flat data lines up with the reference: step 2, unit 3
    // is element 2 × 5 + 3 = 13.
    ASSERT_EQ(y.shape, (std::vector<std::int64_t>{kSteps, 1, kHidden}));
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(y.data[i], expected[i], 1e-5) << i;
}

TEST_F(OnnxGraphTest, HopByHopEqualsTheWholeSequenceAndAResetOrACopyStartsOver)
{
    df::OnnxGraph graph = df::OnnxGraph::parse(model.data(), model.size());
    // Copied before the first run, because runs with carried state change the graph.
    const df::OnnxGraph pristine = graph;
    const std::vector<float> hops = runHops(graph, 0, kSteps);
    ASSERT_EQ(hops.size(), expected.size());
    for (std::size_t i = 0; i < hops.size(); ++i)
        EXPECT_NEAR(hops[i], expected[i], 1e-5) << i;

    // Carried state matters: the second half alone differs from its place in the whole.
    df::OnnxGraph fresh = pristine;
    // Steps 6 to 11 on a graph that has not seen steps 0 to 5. The 30 floats belong at element 6 ×
    // 5 = 30 of `expected`, hence the offset in the sum.
    const std::vector<float> tail = runHops(fresh, kSteps / 2, kSteps);
    double difference = 0;
    for (std::size_t i = 0; i < tail.size(); ++i)
        difference += std::abs(tail[i] - expected[std::size_t(kSteps / 2 * kHidden) + i]);
    EXPECT_GT(difference, 1e-3);

    graph.resetStreams();
    // Exact equality, unlike the comparison with the reference: the same operations on the same
    // values from the same starting state must agree to the last bit.
    EXPECT_EQ(runHops(graph, 0, kSteps), hops);
    df::OnnxGraph copy = pristine;
    EXPECT_EQ(runHops(copy, 0, kSteps), hops);
}

TEST_F(OnnxGraphTest, MalformedModelsAreRefusedNotCrashedOn)
{
    const std::vector<char> garbage(200, '\x7f');
    EXPECT_THROW(df::OnnxGraph::parse(garbage.data(), garbage.size()), df::OnnxError);
    // Cut short anywhere: refused, or (when the cut leaves a valid prefix)
    // refused at run time; never a crash.
    for (std::size_t cut : {std::size_t(10), model.size() / 2, model.size() - 3}) {
        // Parsing and running share one try block, since a cut model may fail at either step. An
        // exception of another type fails the test.
        try {
            df::OnnxGraph graph = df::OnnxGraph::parse(model.data(), cut);
            graph.run({{"x", hop(0)}}, true);
        } catch (const df::OnnxError&) {
        } catch (const std::out_of_range&) {
        }
    }
    df::OnnxGraph graph = df::OnnxGraph::parse(model.data(), model.size());
    EXPECT_THROW(graph.run({}, false), df::OnnxError);
    // The shape promises 1 × 3 × 1 = 3 values but the data holds 2, and the test model takes 2
    // channels, not 3.
    EXPECT_THROW(graph.run({{"x", df::Tensor{{1, 3, 1}, {1, 2}}}}, false), df::OnnxError);
}

}  // namespace
}  // namespace kestu

#include <archive.h>
#include <archive_entry.h>

#include "deep_filter/model_archive.h"

namespace kestu {
namespace {

// A directory if `directory` is set, otherwise a symbolic link if `linkTo` is not empty, otherwise
// a regular file. `content` is written for regular files only.
struct ArchiveEntry {
    ArchiveEntry(std::string p, std::string c, bool dir = false, std::string link = {})
        : path(std::move(p)), content(std::move(c)), directory(dir), linkTo(std::move(link))
    {
    }
    std::string path;
    std::string content;
    bool directory = false;
    std::string linkTo;
};

// A gzip-compressed tar in memory.
std::string deepFilterTestArchive(const std::vector<ArchiveEntry>& entries)
{
    std::string out(std::size_t(1) << 20, '\0');
    std::size_t used = 0;
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    archive_write_open_memory(writer, out.data(), out.size(), &used);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        const bool plain = !e.directory && e.linkTo.empty();
        archive_entry_set_filetype(entry, e.directory ? AE_IFDIR : plain ? AE_IFREG : AE_IFLNK);
        if (!e.linkTo.empty())
            archive_entry_set_symlink(entry, e.linkTo.c_str());
        archive_entry_set_perm(entry, 0644);
        // The size is part of the tar header, so it has to be set before the header is written and
        // match the data that follows. Links and directories have no data and declare 0.
        archive_entry_set_size(entry, la_int64_t(plain ? e.content.size() : 0));
        archive_write_header(writer, entry);
        if (plain)
            archive_write_data(writer, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    // Closing flushes the end of the tar and of the gzip stream into the buffer, so `used` is
    // final only after it and the cut to size comes last.
    archive_write_close(writer);
    archive_write_free(writer);
    out.resize(used);
    return out;
}

// Callers change entries by index, so the order matters: 0 is the configuration, 1 the encoder, 2
// `erb_dec.onnx`, 3 and last `df_dec.onnx`. The settings are spelled both with and without spaces
// around the equals sign.
std::vector<ArchiveEntry> deepFilterTestFiles(const std::string& folder = "")
{
    return {{folder + "config.ini", "[df]\nsr = 48000\nhop_size = 480\nfft_size=960\n"},
            {folder + "enc.onnx", "enc"},
            {folder + "erb_dec.onnx", "erb"},
            {folder + "df_dec.onnx", "df"}};
}

TEST(ModelArchive, ReadsTheFourFilesAndNothingElse)
{
    for (const std::string folder : {"", "DeepFilterNet3/"}) {
        auto entries = deepFilterTestFiles(folder);
        entries.push_back(ArchiveEntry(folder + "README.md", "not read"));
        const std::string bytes = deepFilterTestArchive(entries);
        const auto files = df::readModelArchive(bytes.data(), bytes.size());
        ASSERT_TRUE(files) << folder;
        EXPECT_EQ(files->encoder, "enc");
        EXPECT_EQ(files->erbDecoder, "erb");
        EXPECT_EQ(files->dfDecoder, "df");
        const df::ModelConfig config = df::parseModelConfig(files->config);
        EXPECT_EQ(df::modelConfigInt(config, "sr", 0), 48000);
        EXPECT_EQ(df::modelConfigInt(config, "hop_size", 0), 480);
        EXPECT_EQ(df::modelConfigInt(config, "fft_size", 0), 960);
        EXPECT_EQ(df::modelConfigInt(config, "nb_erb", -1), -1);
    }
}

TEST(ModelArchive, RefusesWhatItDoesNotExpect)
{
    // Each case starts from a good set and changes one thing, so a refusal can be put down to that
    // change. The index in a failure message follows the push_back calls, from 0 for the missing
    // file to 5 for the crowded archive.
    std::vector<std::vector<ArchiveEntry>> cases;
    auto missing = deepFilterTestFiles();
    missing.pop_back();
    cases.push_back(missing);
    auto twice = deepFilterTestFiles();
    twice.push_back(ArchiveEntry("x/enc.onnx", "again"));
    cases.push_back(twice);
    auto empty = deepFilterTestFiles();
    empty[1].content.clear();
    cases.push_back(empty);
    auto linked = deepFilterTestFiles();
    linked[3] = ArchiveEntry("df_dec.onnx", "", false, "/etc/passwd");
    cases.push_back(linked);
    auto large = deepFilterTestFiles();
    large[2].content.assign(df::kModelFileMaxBytes + 1, 'x');  // compresses small, unpacks too big
    cases.push_back(large);
    auto crowded = deepFilterTestFiles();
    // The padding goes in front, so the entry limit is used up before the first wanted file; in
    // all the archive holds the limit plus 4 entries.
    for (int i = 0; i < df::kModelArchiveMaxEntries; ++i)
        crowded.insert(crowded.begin(), ArchiveEntry("pad" + std::to_string(i), "p"));
    cases.push_back(crowded);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string bytes = deepFilterTestArchive(cases[i]);
        EXPECT_FALSE(df::readModelArchive(bytes.data(), bytes.size())) << "case " << i;
    }
    // Traversal names are simply not ours to read.
    auto traversal = deepFilterTestFiles();
    // The other three files stay good, so the refusal is for want of a configuration.
    traversal[0].path = "../config.ini";
    const std::string outside = deepFilterTestArchive(traversal);
    EXPECT_FALSE(df::readModelArchive(outside.data(), outside.size()));
    // Not an archive, cut short, nothing.
    const std::string whole = deepFilterTestArchive(deepFilterTestFiles());
    EXPECT_FALSE(df::readModelArchive("plain text", 10));
    EXPECT_FALSE(df::readModelArchive(whole.data(), whole.size() / 2));
    EXPECT_FALSE(df::readModelArchive(nullptr, 0));
}

}  // namespace
}  // namespace kestu
