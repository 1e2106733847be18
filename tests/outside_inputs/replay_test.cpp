// The readers of outside files through the fuzzers' harnesses: every input
// of a fault once found is read or refused cleanly with every promise kept,
// and so is each of a bounded set of its cuts and flipped bytes.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include <QtCore/QDir>
#include <QtCore/QFile>

#include "tests/fuzz/outside_inputs.h"

namespace kestu::tests {
namespace {

using Harness = std::string (*)(const std::uint8_t*, std::size_t);

struct Target {
    const char* name;
    Harness harness;
};

// Names the target in test names and messages.
void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

const Target kTargets[] = {
    {"album", &fuzzing::albumFileInput},
    {"canvas", &fuzzing::canvasBodyInput},
    {"sdp", &fuzzing::callSdpInput},
    {"update_archive", &fuzzing::updateArchiveInput},
    {"df_archive", &fuzzing::deepFilterArchiveInput},
    {"df_graph", &fuzzing::deepFilterGraphInput},
    {"manifest", &fuzzing::updateManifestInput},
    {"theme", &fuzzing::themeFileInput},
    {"signal", &fuzzing::signalFramesInput},
};

std::vector<std::pair<QString, QByteArray>> regressionsOf(const char* target)
{
    std::vector<std::pair<QString, QByteArray>> out;
    const QDir dir(QStringLiteral(KESTU_FUZZ_REGRESSIONS) + u'/' + QLatin1String(target));
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            out.emplace_back(name, file.readAll());
    }
    return out;
}

std::string run(Harness harness, const QByteArray& bytes)
{
    return harness(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
}

class OutsideInputs : public ::testing::TestWithParam<Target> {};

TEST_P(OutsideInputs, RegressionsAreReadOrRefusedWithEveryPromiseKept)
{
    const Target target = GetParam();
    const auto inputs = regressionsOf(target.name);
    ASSERT_FALSE(inputs.empty()) << target.name;
    for (const auto& [name, bytes] : inputs)
        EXPECT_EQ(run(target.harness, bytes), std::string()) << name.toStdString();
}

TEST_P(OutsideInputs, CutsAndFlippedBytesOfTheRegressionsKeepThePromisesToo)
{
    const Target target = GetParam();
    for (const auto& [name, bytes] : regressionsOf(target.name)) {
        SCOPED_TRACE(name.toStdString());
        const qsizetype n = bytes.size();
        // At most 64 places of each input, spread over it.
        const qsizetype step = std::max<qsizetype>(1, n / 64);
        for (qsizetype at = 1; at < n; at += step) {
            EXPECT_EQ(run(target.harness, bytes.left(at)), std::string()) << "cut at " << at;
            QByteArray flipped = bytes;
            flipped[at] = char(flipped[at] ^ (at % 2 ? 0x01 : 0x80));
            EXPECT_EQ(run(target.harness, flipped), std::string()) << "flipped at " << at;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, OutsideInputs, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestu::tests
