/*
 * Checks the reader of compound files, and two smaller byte readers, on data built in memory. The
 * damage tests take a sound file from buildCfb, change a few bytes through the setters of
 * CfbBuild, and compare the exact error text or the data that can still be read. errorOf opens the
 * file and, if asked, reads one stream, so an error may come from either step. expectErrors builds
 * the file anew for each case, so one case's damage does not reach the next.
 */
#include <gtest/gtest.h>

#include "app/zelm_office_engine/opc/ole/cfbf_reader.h"
#include "tests/zelm_office_engine/cfb_builder.h"

namespace kestu {
namespace {

using testing::buildCfb;
using testing::CfbBuild;

// The values repeat after 256 bytes, and the seed shifts them so that streams can be told apart.
// With seed 0, byte 40 is 280 & 0xFF = 24.
QByteArray pattern(int size, int seed = 0)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + seed) & 0xFF);
    return bytes;
}

// A stream that is not found also gives "no error", so a case's stream name must match one that
// was built.
std::string errorOf(const QByteArray& bytes, const QString& stream = {})
{
    try {
        const CfbfFile file = CfbfFile::fromBytes(bytes);
        if (!stream.isEmpty()) {
            for (const auto& entry : file.childrenOf(file.root())) {
                if (entry.name == stream)
                    file.readEntry(entry);
            }
        }
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

QByteArray readStream(const CfbfFile& file, const QString& name)
{
    for (const auto& entry : file.childrenOf(file.root())) {
        if (entry.name == name)
            return file.readEntry(entry);
    }
    return "missing";
}

// An empty stream name means that the file is only opened, so the error has to come from that
// step.
struct DamageCase {
    const char* what;
    std::function<void(CfbBuild&)> damage;
    QString stream;  // the stream to read, if any
    std::string error;
};

void expectErrors(const std::vector<DamageCase>& cases, const std::function<CfbBuild()>& build)
{
    for (const auto& c : cases) {
        CfbBuild damaged = build();
        c.damage(damaged);
        EXPECT_EQ(errorOf(damaged.bytes, c.stream), c.error) << c.what;
    }
}

TEST(ByteSource, ChecksEveryRange)
{
    const MemoryByteSource source(QByteArray(10, 'x'));
    EXPECT_EQ(source.view(2, 8).size(), 8u);
    EXPECT_EQ(source.view(10, 0).size(), 0u);
    // The last two pairs would overflow if offset and length were simply added. {11, 0} fails
    // though it reads nothing, while {10, 0} above is allowed at the very end.
    for (const auto& [offset, length] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {-1, 1}, {0, -1}, {3, 8}, {11, 0}, {INT64_MAX, INT64_MAX}, {1, INT64_MAX}}) {
        try {
            source.view(offset, length);
            ADD_FAILURE() << offset << " " << length;
        } catch (const ByteRangeError& e) {
            EXPECT_EQ(std::string(e.what()), "ByteSource read out of range: offset=" + std::to_string(offset) +
                                                 " length=" + std::to_string(length) + " size=10");
        }
    }
}

TEST(ByteCursor, ReadsLittleEndianAndStopsAtTheEnd)
{
    const std::uint8_t data[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    ByteCursor cursor(ByteView(data, sizeof data));
    EXPECT_EQ(cursor.u16le(), 0x0201);
    EXPECT_EQ(cursor.u16le(), 0x0403);
    cursor.seek(0);
    EXPECT_EQ(cursor.u32le(), 0x04030201u);
    cursor.seek(4);
    EXPECT_EQ(cursor.u64le(), std::int64_t(0xFFFFFFFF08070605ull));  // signed: negative
    EXPECT_EQ(cursor.u8(), 0xFF);
    // The cursor stands at 13, the end of the data. The failed read must not move it, as the
    // message below still says 13.
    EXPECT_THROW(cursor.u8(), ByteRangeError);
    try {
        cursor.bytes(1);
    } catch (const ByteRangeError& e) {
        EXPECT_STREQ(e.what(), "bytes(1) past end at 13 (len=13)");
    }
    try {
        cursor.seek(14);
    } catch (const ByteRangeError& e) {
        EXPECT_STREQ(e.what(), "seek out of range: 14");
    }
    EXPECT_THROW(cursor.skip(INT64_MAX), ByteRangeError);
    cursor.seek(12);
    try {
        cursor.u32le();
    } catch (const ByteRangeError& e) {
        EXPECT_STREQ(e.what(), "u32le past end at 12");
    }
}

TEST(CfbfFile, RecognisesTheSignature)
{
    const QByteArray signature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    EXPECT_TRUE(CfbfFile::isCfbf(signature));
    EXPECT_FALSE(CfbfFile::isCfbf(signature.left(7)));
    // The literal is split because \x04 would otherwise take in the hex digits a, b, c and d. It
    // is 8 bytes long, so it is refused for its content and not its length.
    EXPECT_FALSE(CfbfFile::isCfbf(QByteArray("PK\x03\x04"
                                             "abcd")));
}

// The last case changes nothing and must open, which shows that the errors above come from the
// damage alone.
TEST(CfbfFile, RefusesBadHeaders)
{
    const std::vector<DamageCase> cases{
        {"short",
         [](CfbBuild& b) { b.bytes.truncate(300); },
         {},
         "CfbfException: CFBF header is shorter than 512 bytes"},
        {"signature", [](CfbBuild& b) { b.bytes[3] = 'X'; }, {}, "CfbfException: Invalid CFBF signature"},
        {"byte order",
         [](CfbBuild& b) { b.setU16(28, 0xFEFF); },
         {},
         "CfbfException: Unsupported CFBF byte order 0xfeff"},
        {"shift 10", [](CfbBuild& b) { b.setU16(30, 10); }, {}, "CfbfException: Unsupported sector shift 10"},
        {"nothing", [](CfbBuild&) {}, {}, "no error"},
    };
    expectErrors(cases, [] { return buildCfb({{QStringLiteral("A"), "x"}}); });
}

TEST(CfbfFile, ReadsStreamsFromTheFatAndTheMiniStream)
{
    for (const int shift : {9, 12}) {
        // The 100 and 700 bytes fill mini sectors 0-1 and 2-12, so the second small stream does
        // not start at 0. The 9000 bytes need 18 sectors of 512 or 3 of 4096.
        const std::vector<testing::CfbStreamSpec> streams{
            {QStringLiteral("Small"), pattern(100, 1)},
            {QStringLiteral("Big"), pattern(9000, 2)},
            {QStringLiteral("Empty"), {}},
            {QStringLiteral("Second small"), pattern(700, 3)},
        };
        const CfbfFile file = CfbfFile::fromBytes(buildCfb(streams, shift).bytes);
        EXPECT_EQ(file.header().sectorSize(), 1 << shift);
        QStringList names;
        for (const auto& entry : file.childrenOf(file.root()))
            names.append(entry.name);
        EXPECT_EQ(names.size(), 4);
        for (const auto& stream : streams)
            EXPECT_EQ(readStream(file, stream.name), stream.data) << stream.name.toStdString() << " shift " << shift;
    }
}

TEST(CfbfFile, StreamsAtTheCutoffComeFromTheFat)
{
    // 4096 bytes: FAT; 4095: mini stream. With the mini stream broken only
    // the second fails.
    CfbBuild build = buildCfb({{QStringLiteral("AtCutoff"), pattern(4096)}, {QStringLiteral("Below"), pattern(4095)}});
    ASSERT_FALSE(build.inMiniStream[0]);
    ASSERT_TRUE(build.inMiniStream[1]);
    const CfbfFile good = CfbfFile::fromBytes(build.bytes);
    EXPECT_EQ(readStream(good, QStringLiteral("Below")), pattern(4095));
    // Below needs 64 mini sectors, so its second one now lies outside, while AtCutoff does not use
    // the mini stream.
    build.setU64(build.entryOffset(0) + 120, 64);  // the mini stream shrinks to one mini sector
    const CfbfFile damaged = CfbfFile::fromBytes(build.bytes);
    EXPECT_EQ(readStream(damaged, QStringLiteral("AtCutoff")), pattern(4096));
    EXPECT_THROW(readStream(damaged, QStringLiteral("Below")), CfbfException);
}

// Big (5000 bytes) takes sectors 4-13 of a 7,680-byte file; Small (300
// bytes) takes mini sectors 0-4 of a 320-byte mini stream.
CfbBuild bigAndSmall()
{
    // The FAT is sector 0, the directory 1, the mini FAT 2 and the mini stream 3. Big is directory
    // entry 1 and streamStarts[0], Small is entry 2 and streamStarts[1]; the damage below counts
    // on this order.
    return buildCfb({{QStringLiteral("Big"), pattern(5000)}, {QStringLiteral("Small"), pattern(300)}});
}

TEST(CfbfFile, EndsEveryCycle)
{
    // Big's chain becomes 4, 5, 4 and Small's mini chain 0, 1, 0. The cases without a stream must
    // already fail on opening.
    const std::vector<DamageCase> cases{
        {"stream chain", [](CfbBuild& b) { b.setFat(b.streamStarts[0] + 1, b.streamStarts[0]); }, QStringLiteral("Big"),
         "CfbfException: FAT cycle detected"},
        {"directory chain",
         [](CfbBuild& b) { b.setFat(b.directoryStart, b.directoryStart); },
         {},
         "CfbfException: Sector chain cycle detected"},
        {"mini FAT chain",
         [](CfbBuild& b) { b.setFat(b.miniFatStart, b.miniFatStart); },
         {},
         "CfbfException: Sector chain cycle detected"},
        {"mini stream chain", [](CfbBuild& b) { b.setMiniFat(b.streamStarts[1] + 1, b.streamStarts[1]); },
         QStringLiteral("Small"), "CfbfException: MiniFAT cycle detected"},
        {"DIFAT chain",
         [](CfbBuild& b) {
             // A DIFAT sector that names itself as the next one.
             const std::uint32_t spare = b.streamStarts[0];
             b.setU32(68, spare);
             // Free slots name no FAT sector, so only the link matters. The loop also clears the
             // last slot, so that link has to be written after it.
             for (int i = 0; i < b.sectorSize / 4; ++i)
                 b.setU32(b.sectorOffset(spare) + 4 * i, 0xFFFFFFFF);
             b.setU32(b.sectorOffset(spare) + b.sectorSize - 4, spare);
         },
         {},
         "CfbfException: DIFAT cycle detected"},
    };
    expectErrors(cases, bigAndSmall);
}

TEST(CfbfFile, RefusesTruncationAndSectorsOutsideTheFile)
{
    // Big's 10 sectors hold 5120 bytes, 480 short of 5600. Small, cut after four mini sectors, has
    // 256 of its 300 bytes, 44 short. Sector 5000 would begin at 5001 * 512 = 2560512.
    const std::vector<DamageCase> cases{
        {"size past the chain", [](CfbBuild& b) { b.setU64(b.entryOffset(1) + 120, 5600); }, QStringLiteral("Big"),
         "CfbfException: Truncated FAT stream: 480 bytes missing"},
        {"mini size past the chain", [](CfbBuild& b) { b.setMiniFat(b.streamStarts[1] + 3, 0xFFFFFFFE); },
         QStringLiteral("Small"), "CfbfException: Truncated MiniFAT stream: 44 bytes missing"},
        {"sector past the file", [](CfbBuild& b) { b.setFat(b.streamStarts[0], 5000); }, QStringLiteral("Big"),
         "ByteSource read out of range: offset=2560512 length=512 size=7680"},
        {"sector past the FAT",
         [](CfbBuild& b) {
             // The longer file makes sector 130 readable, so the error comes from the FAT, which
             // has 128 entries, and not from the byte source.
             b.bytes.append(QByteArray(130 * 512, '\0'));
             b.setFat(b.streamStarts[0], 130);
         },
         QStringLiteral("Big"), "CfbfException: FAT index 130 out of range (128)"},
        {"mini sector past the mini stream", [](CfbBuild& b) { b.setU32(b.entryOffset(2) + 116, 1000); },
         QStringLiteral("Small"), "CfbfException: Mini stream exceeds container"},
        {"mini chain leaving the mini stream",
         [](CfbBuild& b) {
             // The chain runs 0, 1, 4, 200: mini sector 200 would begin at byte 12,800, far past
             // the 320 bytes there are.
             b.setMiniFat(b.streamStarts[1] + 1, 4);
             b.setMiniFat(4, 200);
         },
         QStringLiteral("Small"), "CfbfException: Mini stream exceeds container"},
        {"directory sector past the FAT",
         [](CfbBuild& b) { b.setU32(48, 99999); },
         {},
         "CfbfException: Sector 99999 missing from FAT"},
        {"negative stream size", [](CfbBuild& b) { b.setU64(b.entryOffset(1) + 120, ~0ull); }, QStringLiteral("Big"),
         "CfbfException: Invalid CFBF stream size -1"},
        {"stream larger than the file", [](CfbBuild& b) { b.setU64(b.entryOffset(1) + 120, 1ull << 40); },
         QStringLiteral("Big"), "CfbfException: Invalid CFBF stream size 1099511627776"},
        {"mini stream larger than the file", [](CfbBuild& b) { b.setU64(b.entryOffset(0) + 120, 1ull << 40); },
         QStringLiteral("Small"), "CfbfException: Invalid CFBF stream size 1099511627776"},
    };
    expectErrors(cases, bigAndSmall);
}

TEST(CfbfFile, ListsEachFatSectorOnce)
{
    // Every DIFAT slot and a DIFAT sector full of zeros name FAT sector 0:
    // the FAT stays one sector long instead of growing with each repeat.
    CfbBuild build = bigAndSmall();
    // If each repeat counted, the 109 slots here and the 127 below would give a FAT of 236 * 128 =
    // 30,208 entries.
    for (int k = 0; k < 109; ++k)
        build.setU32(76 + 4 * k, 0);
    const std::uint32_t difat = build.streamStarts[0] + 9;  // Big's last sector, now a DIFAT sector
    build.setU32(68, difat);
    for (int i = 0; i < 127; ++i)
        build.setU32(build.sectorOffset(difat) + 4 * i, 0);
    // The last four bytes of a DIFAT sector link to the next one; this value ends the chain.
    build.setU32(build.sectorOffset(difat) + 508, 0xFFFFFFFE);
    const CfbfFile file = CfbfFile::fromBytes(build.bytes);
    EXPECT_EQ(file.fat().size(), 128u);
    EXPECT_EQ(readStream(file, QStringLiteral("Small")), pattern(300));
}

TEST(CfbfFile, WalksADamagedSiblingTreeOnce)
{
    CfbBuild build = bigAndSmall();
    build.setU32(build.entryOffset(2) + 72, 1);  // Small's right sibling leads back to Big
    build.setU32(build.entryOffset(2) + 68, 2);  // and its left one to itself
    const CfbfFile file = CfbfFile::fromBytes(build.bytes);
    const auto children = file.childrenOf(file.root());
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].name, u"Big");
    EXPECT_EQ(children[1].name, u"Small");
}

TEST(CfbfFile, ReadsNamesWithinTheirBounds)
{
    CfbBuild build = bigAndSmall();
    // The length field decides the name, not the characters still stored there.
    build.setU16(build.entryOffset(1) + 64, 0);
    for (int k = 0; k < 32; ++k)
        build.setU16(build.entryOffset(2) + 2 * k, 'n');
    // 200 bytes would be 100 characters, but the name field ends after 32. The reader must stop
    // there and not run on into the fields that follow.
    build.setU16(build.entryOffset(2) + 64, 200);
    const CfbfFile file = CfbfFile::fromBytes(build.bytes);
    EXPECT_EQ(file.directory()[1].name, QString());
    EXPECT_EQ(file.directory()[2].name, QString(32, u'n'));
}

}  // namespace
}  // namespace kestu
