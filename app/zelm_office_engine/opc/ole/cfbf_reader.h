// Read-only access to compound files (the container of Word 97-2003 and
// other legacy Office documents): sectors chained by a FAT, a directory of
// storages and streams, and a mini stream for small streams.
//
// Every sector number is checked before use, every chain ends on a repeat,
// and every read is range-checked, so a damaged or hostile file ends in an
// exception, never in a read outside the data or an endless loop.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include "app/zelm_office_engine/io/byte_source.h"

namespace kestu {

class CfbfException : public std::runtime_error {
public:
    explicit CfbfException(const std::string& message);
    const std::string& message() const { return _message; }

private:
    std::string _message;
};

inline constexpr std::uint32_t kCfbfEndOfChain = 0xFFFFFFFE;
inline constexpr std::uint32_t kCfbfFreeSector = 0xFFFFFFFF;
inline constexpr std::uint32_t kCfbfNoStream = 0xFFFFFFFF;

struct CfbfHeader {
    std::uint16_t sectorShift = 9;
    std::uint16_t miniSectorShift = 6;
    std::uint32_t fatSectorCount = 0;
    std::uint32_t firstDirectorySector = kCfbfEndOfChain;
    std::uint32_t miniStreamCutoff = 4096;
    std::uint32_t firstMiniFatSector = kCfbfEndOfChain;
    std::uint32_t miniFatSectorCount = 0;
    std::uint32_t firstDifatSector = kCfbfEndOfChain;
    std::array<std::uint32_t, 109> difat{};

    std::int64_t sectorSize() const { return std::int64_t(1) << sectorShift; }
    // 0 when the shift does not fit 64 bits.
    std::uint64_t miniSectorSize() const { return miniSectorShift >= 64 ? 0 : std::uint64_t(1) << miniSectorShift; }

    static CfbfHeader parse(const ByteSource& source);
};

enum class CfbfObjectType { empty, storage, stream, root };

struct CfbfDirectoryEntry {
    std::uint32_t id = 0;
    QString name;
    CfbfObjectType type = CfbfObjectType::empty;
    std::uint32_t leftSibling = kCfbfNoStream;
    std::uint32_t rightSibling = kCfbfNoStream;
    std::uint32_t child = kCfbfNoStream;
    std::uint32_t startSector = kCfbfEndOfChain;
    std::int64_t size = 0;
};

class CfbfFile {
public:
    static bool isCfbf(const QByteArray& bytes);
    static CfbfFile fromBytes(QByteArray bytes);
    static CfbfFile open(std::shared_ptr<const ByteSource> source);

    const ByteSource& source() const { return *_source; }
    const CfbfHeader& header() const { return _header; }
    const std::vector<std::uint32_t>& fat() const { return _fat; }
    const std::vector<std::uint32_t>& miniFat() const { return _miniFat; }
    const std::vector<CfbfDirectoryEntry>& directory() const { return _directory; }

    const CfbfDirectoryEntry& root() const;
    // The entries of a storage's sibling tree: pre-order, the right subtree
    // before the left one, each id at most once.
    std::vector<CfbfDirectoryEntry> childrenOf(const CfbfDirectoryEntry& storage) const;
    // The content of a stream, or of the root entry (the mini stream).
    QByteArray readEntry(const CfbfDirectoryEntry& entry) const;

private:
    CfbfFile() = default;

    void _readFat();
    std::vector<std::uint32_t> _followChain(const std::vector<std::uint32_t>& fat, std::uint32_t start) const;
    void _readDirectory();
    void _readMiniFat();
    QByteArray _readFatStream(std::uint32_t start, std::int64_t size) const;
    QByteArray _readMiniStream(const CfbfDirectoryEntry& entry) const;
    void _checkStreamSize(std::int64_t size) const;

    std::shared_ptr<const ByteSource> _source;
    CfbfHeader _header;
    std::vector<std::uint32_t> _fat;
    std::vector<std::uint32_t> _miniFat;
    std::vector<CfbfDirectoryEntry> _directory;
};

}  // namespace kestu
