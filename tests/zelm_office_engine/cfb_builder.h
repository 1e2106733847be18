// Writes small compound files for tests (and fuzzing seeds): a root entry,
// streams in a chain of right siblings, small streams in the mini stream.
// The layout is returned with the bytes so tests can damage them on purpose.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace kestu::testing {

struct CfbStreamSpec {
    QString name;
    QByteArray data;
};

// The fields tell where each part lies. The setters overwrite bytes in place, so bytes must have
// its full size first; they serve both buildCfb and tests that damage the result later.
struct CfbBuild {
    QByteArray bytes;
    int sectorSize = 512;
    std::vector<std::uint32_t> fatSectors;
    std::uint32_t directoryStart = 0;
    std::uint32_t miniFatStart = 0xFFFFFFFE;
    std::uint32_t miniStreamStart = 0xFFFFFFFE;
    std::vector<std::uint32_t> streamStarts;  // per stream: a FAT or a mini FAT sector
    std::vector<bool> inMiniStream;

    // The header fills one whole sector, so sector 0 starts at sectorSize: with 512-byte sectors,
    // sector 4 starts at 5 * 512 = 2560.
    std::int64_t sectorOffset(std::uint32_t sector) const { return (std::int64_t(sector) + 1) * sectorSize; }
    // Entries are 128 bytes each. One multiplication is enough because buildCfb lays the directory
    // sectors side by side.
    std::int64_t entryOffset(std::uint32_t id) const { return sectorOffset(directoryStart) + 128 * std::int64_t(id); }

    void setU32(std::int64_t offset, std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[qsizetype(offset + i)] = char((value >> (8 * i)) & 0xFF);
    }
    void setU16(std::int64_t offset, std::uint16_t value)
    {
        bytes[qsizetype(offset)] = char(value & 0xFF);
        bytes[qsizetype(offset + 1)] = char(value >> 8);
    }
    void setU64(std::int64_t offset, std::uint64_t value)
    {
        setU32(offset, std::uint32_t(value));
        setU32(offset + 4, std::uint32_t(value >> 32));
    }
    // With 512-byte sectors a FAT sector holds 128 numbers, so index 130 is slot 2 of the second
    // FAT sector.
    void setFat(std::uint32_t index, std::uint32_t value)
    {
        const std::uint32_t perSector = std::uint32_t(sectorSize / 4);
        setU32(sectorOffset(fatSectors[index / perSector]) + 4 * (index % perSector), value);
    }
    // The mini FAT lies in one sector in these files.
    void setMiniFat(std::uint32_t index, std::uint32_t value) { setU32(sectorOffset(miniFatStart) + 4 * index, value); }
};

// First counts the sectors and links them in a FAT held in memory, then allocates the bytes and
// writes each part at the position found. Sectors go in the order FAT, directory, mini FAT, mini
// stream, other streams; tests damage files by these positions.
inline CfbBuild buildCfb(const std::vector<CfbStreamSpec>& streams, int sectorShift = 9,
                         std::uint32_t miniCutoff = 4096)
{
    constexpr std::uint32_t kEnd = 0xFFFFFFFE;
    constexpr std::uint32_t kFree = 0xFFFFFFFF;
    constexpr int kMini = 64;
    CfbBuild build;
    const int s = 1 << sectorShift;
    build.sectorSize = s;
    // Rounds up: 5000 bytes need 10 sectors of 512, and 0 bytes need none.
    auto sectorsFor = [s](qsizetype bytes) { return std::uint32_t((bytes + s - 1) / s); };

    // The mini stream and its FAT.
    QByteArray mini;
    std::vector<std::uint32_t> miniFat;
    std::vector<std::uint32_t> miniStarts(streams.size(), kEnd);
    build.inMiniStream.assign(streams.size(), false);
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const auto size = std::uint32_t(streams[i].data.size());
        if (size == 0 || size >= miniCutoff)
            continue;
        build.inMiniStream[i] = true;
        const std::uint32_t first = std::uint32_t(mini.size() / kMini);
        const std::uint32_t count = (size + kMini - 1) / kMini;
        miniStarts[i] = first;
        // For 300 bytes starting at mini sector 0, count is 5 and the entries are 1, 2, 3, 4, end.
        for (std::uint32_t k = 0; k < count; ++k)
            miniFat.push_back(k + 1 < count ? first + k + 1 : kEnd);
        mini.append(streams[i].data);
        mini.append(QByteArray(qsizetype(count * kMini - size), '\0'));
    }

    const std::uint32_t directorySectors = sectorsFor(qsizetype(streams.size() + 1) * 128);
    const std::uint32_t miniFatSectors = sectorsFor(qsizetype(miniFat.size()) * 4);
    const std::uint32_t miniStreamSectors = sectorsFor(mini.size());
    std::uint32_t dataSectors = directorySectors + miniFatSectors + miniStreamSectors;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        if (!build.inMiniStream[i])
            dataSectors += sectorsFor(streams[i].data.size());
    }
    // The FAT also lists its own sectors, so each one added raises the need. For 200 data sectors
    // of 512 bytes, one FAT sector covers 128 of 201, and two cover 256, enough for 202.
    std::uint32_t fatCount = 1;
    while (fatCount * std::uint32_t(s / 4) < fatCount + dataSectors)
        ++fatCount;

    std::vector<std::uint32_t> fat(fatCount * std::uint32_t(s / 4), kFree);
    std::uint32_t next = 0;
    for (std::uint32_t k = 0; k < fatCount; ++k) {
        build.fatSectors.push_back(next);
        fat[next++] = 0xFFFFFFFD;
    }
    // Takes the next count sectors in a row, links each to the following one and returns the
    // first, or kEnd for none. Because they are adjacent, the data can be copied with one memcpy
    // below.
    auto chain = [&](std::uint32_t count) {
        if (count == 0)
            return kEnd;
        const std::uint32_t first = next;
        for (std::uint32_t k = 0; k < count; ++k, ++next)
            fat[next] = k + 1 < count ? next + 1 : kEnd;
        return first;
    };
    build.directoryStart = chain(directorySectors);
    if (miniFatSectors)
        build.miniFatStart = chain(miniFatSectors);
    if (miniStreamSectors)
        build.miniStreamStart = chain(miniStreamSectors);
    build.streamStarts.assign(streams.size(), kEnd);
    // chain() uses up sectors, so it runs only for streams outside the mini stream; the others
    // keep their mini sector number.
    for (std::size_t i = 0; i < streams.size(); ++i)
        build.streamStarts[i] = build.inMiniStream[i] ? miniStarts[i] : chain(sectorsFor(streams[i].data.size()));

    const std::uint32_t totalSectors = next;
    // One sector more for the header: 14 sectors of 512 make a file of 7,680 bytes. No setter may
    // run before this line.
    build.bytes = QByteArray(qsizetype(totalSectors + 1) * s, '\0');
    // Header.
    const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(build.bytes.data(), signature, 8);
    build.setU16(24, 0x3E);
    build.setU16(26, sectorShift == 12 ? 4 : 3);
    build.setU16(28, 0xFFFE);
    build.setU16(30, std::uint16_t(sectorShift));
    build.setU16(32, 6);
    // The count is written only for 4096-byte sectors; in the 512-byte version the format wants 0.
    build.setU32(40, sectorShift == 12 ? directorySectors : 0);
    build.setU32(44, fatCount);
    build.setU32(48, build.directoryStart);
    build.setU32(56, miniCutoff);
    build.setU32(60, build.miniFatStart);
    build.setU32(64, miniFatSectors);
    build.setU32(68, kEnd);
    // Only the header lists FAT sectors here, so a built file can have at most 109 of them, some 7
    // MB with 512-byte sectors.
    for (int k = 0; k < 109; ++k)
        build.setU32(76 + 4 * k, k < int(fatCount) ? build.fatSectors[std::size_t(k)] : kFree);
    // FAT.
    for (std::uint32_t k = 0; k < fat.size(); ++k)
        build.setFat(k, fat[k]);
    // Directory: empty slots have no siblings.
    for (std::uint32_t id = 0; id < directorySectors * std::uint32_t(s / 128); ++id) {
        // The buffer is zeroed and 0 would name the root entry, so "none" has to be written out.
        build.setU32(build.entryOffset(id) + 68, kFree);
        build.setU32(build.entryOffset(id) + 72, kFree);
        build.setU32(build.entryOffset(id) + 76, kFree);
    }
    auto writeEntry = [&](std::uint32_t id, const QString& name, std::uint8_t type, std::uint32_t right,
                          std::uint32_t child, std::uint32_t start, std::uint64_t size) {
        const std::int64_t at = build.entryOffset(id);
        for (qsizetype k = 0; k < name.size() && k < 31; ++k)
            build.setU16(at + 2 * k, name[k].unicode());
        // The length is in bytes and counts the closing zero: "Big" gives 8. Names are cut at 31
        // characters to leave room for that zero.
        build.setU16(at + 64, std::uint16_t((std::min<qsizetype>(name.size(), 31) + 1) * 2));
        build.bytes[qsizetype(at + 66)] = char(type);
        build.bytes[qsizetype(at + 67)] = 1;
        build.setU32(at + 68, kFree);
        build.setU32(at + 72, right);
        build.setU32(at + 76, child);
        build.setU32(at + 116, start);
        build.setU64(at + 120, size);
    };
    // The root entry carries the start and length of the mini stream, and its child is the first
    // stream; without streams it has no child.
    writeEntry(0, QStringLiteral("Root Entry"), 5, kFree, streams.empty() ? kFree : 1, build.miniStreamStart,
               std::uint64_t(mini.size()));
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const auto id = std::uint32_t(i + 1);
        writeEntry(id, streams[i].name, 2, i + 1 < streams.size() ? id + 1 : kFree, kFree, build.streamStarts[i],
                   std::uint64_t(streams[i].data.size()));
    }
    // Mini FAT, mini stream and the streams' sectors.
    if (miniFatSectors) {
        for (std::uint32_t k = 0; k < miniFat.size(); ++k)
            build.setMiniFat(k, miniFat[k]);
        for (std::uint32_t k = std::uint32_t(miniFat.size()); k < miniFatSectors * std::uint32_t(s / 4); ++k)
            build.setMiniFat(k, kFree);
    }
    if (miniStreamSectors)
        std::memcpy(build.bytes.data() + build.sectorOffset(build.miniStreamStart), mini.constData(),
                    std::size_t(mini.size()));
    for (std::size_t i = 0; i < streams.size(); ++i) {
        // An empty stream starts at kEnd, which is no place in the file, so it must be skipped.
        if (!build.inMiniStream[i] && !streams[i].data.isEmpty()) {
            std::memcpy(build.bytes.data() + build.sectorOffset(build.streamStarts[i]), streams[i].data.constData(),
                        std::size_t(streams[i].data.size()));
        }
    }
    return build;
}

}  // namespace kestu::testing
