/*
 * Opens a compound file by reading its header, FAT, directory and mini FAT, in that order because
 * each step needs the ones before it, and then reads stream contents on demand from the source it
 * keeps. Large streams are gathered sector by sector through the FAT. Small ones are cut out of
 * the mini stream, which is itself the FAT stream of the root entry. A broken structure is
 * reported as CfbfException, while a sector outside the data surfaces as ByteRangeError from the
 * source.
 */
#include "app/zelm_office_engine/opc/ole/cfbf_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kestu {

namespace {

constexpr std::int64_t kHeaderSize = 512;
constexpr std::int64_t kDirectoryEntrySize = 128;
constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

std::string hexLower(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// Marks sector numbers met on one walk; numbers past the mark's range are not
// remembered, since every walk fails on them before it can come back.
class SeenSectors {
public:
    // The range is the count of sector numbers worth tracking: the entries of the table being
    // walked, or the whole sectors of the file.
    explicit SeenSectors(std::size_t range)
        : _seen(range, false)
    {
    }

    // False when the sector was marked before.
    bool mark(std::uint32_t sector)
    {
        if (sector >= _seen.size())
            return true;
        if (_seen[sector])
            return false;
        _seen[sector] = true;
        return true;
    }

private:
    std::vector<bool> _seen;
};

// Unknown values become empty, so childrenOf() leaves such entries out instead of failing.
CfbfObjectType typeOf(std::uint8_t value)
{
    switch (value) {
    case 1:
        return CfbfObjectType::storage;
    case 2:
        return CfbfObjectType::stream;
    case 5:
        return CfbfObjectType::root;
    default:
        return CfbfObjectType::empty;
    }
}

}  // namespace

// what() carries the prefix, while message() returns the text without it.
CfbfException::CfbfException(const std::string& message)
    : std::runtime_error("CfbfException: " + message)
    , _message(message)
{
}

// Fields are read strictly in file order, so even the unused ones must be read or skipped to keep
// the later ones in place. The fields before the sector list take 76 bytes, and its 109 numbers
// take 436, which ends exactly at 512.
CfbfHeader CfbfHeader::parse(const ByteSource& source)
{
    if (source.size() < kHeaderSize)
        throw CfbfException("CFBF header is shorter than 512 bytes");
    ByteCursor cursor(source.view(0, kHeaderSize));
    const auto signature = cursor.bytes(8);
    if (!std::equal(signature.begin(), signature.end(), std::begin(kSignature)))
        throw CfbfException("Invalid CFBF signature");
    cursor.skip(16);  // class id
    cursor.u16le();   // minor version
    cursor.u16le();   // major version
    const auto byteOrder = cursor.u16le();
    if (byteOrder != 0xFFFE)
        throw CfbfException("Unsupported CFBF byte order 0x" + hexLower(byteOrder));

    CfbfHeader header;
    header.sectorShift = cursor.u16le();
    header.miniSectorShift = cursor.u16le();
    cursor.skip(6);
    cursor.u32le();  // number of directory sectors
    header.fatSectorCount = cursor.u32le();
    header.firstDirectorySector = cursor.u32le();
    cursor.u32le();  // transaction signature
    header.miniStreamCutoff = cursor.u32le();
    // A cutoff of 0 would send every stream to the FAT, since any size is at least 0; the usual
    // 4096 is used instead.
    if (header.miniStreamCutoff == 0)
        header.miniStreamCutoff = 4096;
    header.firstMiniFatSector = cursor.u32le();
    header.miniFatSectorCount = cursor.u32le();
    header.firstDifatSector = cursor.u32le();
    cursor.u32le();  // number of DIFAT sectors
    for (auto& sector : header.difat)
        sector = cursor.u32le();
    // Only 512-byte (shift 9) and 4096-byte (shift 12) sectors pass. The other methods count on
    // this: they divide by the sector size and take perSector - 1 without checking for zero.
    if (header.sectorShift != 9 && header.sectorShift != 12)
        throw CfbfException("Unsupported sector shift " + std::to_string(header.sectorShift));
    return header;
}

// Looks at the signature alone; open() can still throw for bytes that pass here.
bool CfbfFile::isCfbf(const QByteArray& bytes)
{
    return bytes.size() >= 8 && std::memcmp(bytes.constData(), kSignature, 8) == 0;
}

CfbfFile CfbfFile::fromBytes(QByteArray bytes) { return open(std::make_shared<MemoryByteSource>(std::move(bytes))); }

CfbfFile CfbfFile::open(std::shared_ptr<const ByteSource> source)
{
    CfbfFile file;
    file._source = std::move(source);
    file._header = CfbfHeader::parse(*file._source);
    // _readFat() must come first, because the directory and the mini FAT are both found by
    // following chains in _fat.
    file._readFat();
    file._readDirectory();
    file._readMiniFat();
    return file;
}

// Collects the numbers of the FAT's own sectors from the header and then from the DIFAT chain, and
// joins their contents into _fat. The order of the list has to be kept, since a sector's number is
// its index in _fat: with 128 entries per sector, entry 3 of the second FAT sector describes
// sector 131.
void CfbfFile::_readFat()
{
    const std::int64_t sectorSize = _header.sectorSize();
    const std::size_t perSector = std::size_t(sectorSize / 4);
    // A file cannot hold more FAT sectors than sectors, nor any sector twice:
    // repeats are dropped and the list ends at that many entries, so a
    // hostile DIFAT cannot make the FAT outgrow the file.
    const std::size_t fileSectors = std::size_t(_source->size() / sectorSize);
    std::vector<std::uint32_t> fatSectors;
    SeenSectors listed(fileSectors);
    auto list = [&](std::uint32_t sector) {
        if (sector == kCfbfFreeSector || sector == kCfbfEndOfChain || fatSectors.size() >= fileSectors)
            return;
        if (listed.mark(sector))
            fatSectors.push_back(sector);
    };
    for (const auto sector : _header.difat)
        list(sector);

    SeenSectors difatSeen(fileSectors);
    std::uint32_t sector = _header.firstDifatSector;
    while (sector != kCfbfEndOfChain && sector != kCfbfFreeSector) {
        if (!difatSeen.mark(sector))
            throw CfbfException("DIFAT cycle detected");
        // Sector 0 starts one sector size into the file, hence the + 1: with 512-byte sectors,
        // sector 3 starts at 2048. Widening to 64 bits first keeps large sector numbers from
        // wrapping.
        const auto data = _source->view((std::int64_t(sector) + 1) * sectorSize, sectorSize);
        // The last number in a DIFAT sector is the link to the next one, so only the ones before
        // it (127 of 128 with 512-byte sectors) name FAT sectors.
        for (std::size_t i = 0; i + 1 < perSector; ++i)
            list(u32At(data, i * 4));
        sector = u32At(data, (perSector - 1) * 4);
    }

    _fat.reserve(fatSectors.size() * perSector);
    for (const auto fatSector : fatSectors) {
        const auto data = _source->view((std::int64_t(fatSector) + 1) * sectorSize, sectorSize);
        for (std::size_t i = 0; i < perSector; ++i)
            _fat.push_back(u32At(data, i * 4));
    }
}

// Returns the sector numbers from start in chain order; a start that is already an end or free
// marker gives an empty chain. If fat[5] is 5, sector 5 is met again on the second step and the
// walk throws.
std::vector<std::uint32_t> CfbfFile::_followChain(const std::vector<std::uint32_t>& fat, std::uint32_t start) const
{
    std::vector<std::uint32_t> chain;
    SeenSectors seen(fat.size());
    std::uint32_t sector = start;
    while (sector != kCfbfEndOfChain && sector != kCfbfFreeSector) {
        if (!seen.mark(sector))
            throw CfbfException("Sector chain cycle detected");
        chain.push_back(sector);
        if (sector >= fat.size())
            throw CfbfException("Sector " + std::to_string(sector) + " missing from FAT");
        sector = fat[sector];
    }
    return chain;
}

// Joins the directory's sectors into one buffer and cuts it into 128-byte records, 4 per 512-byte
// sector or 32 per 4096-byte one. An entry's id is its index here, and the sibling and child
// numbers refer to it, so empty records must stay in the list.
void CfbfFile::_readDirectory()
{
    const std::int64_t sectorSize = _header.sectorSize();
    QByteArray bytes;
    for (const auto sector : _followChain(_fat, _header.firstDirectorySector)) {
        const auto data = _source->view((std::int64_t(sector) + 1) * sectorSize, sectorSize);
        bytes.append(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
    }
    const ByteView all(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
    const std::int64_t count = bytes.size() / kDirectoryEntrySize;
    _directory.reserve(std::size_t(count));
    for (std::int64_t id = 0; id < count; ++id) {
        ByteCursor cursor(all.subspan(std::size_t(id * kDirectoryEntrySize), std::size_t(kDirectoryEntrySize)));
        CfbfDirectoryEntry entry;
        entry.id = std::uint32_t(id);
        const auto nameBytes = cursor.bytes(64);
        const auto nameLength = cursor.u16le();
        // The stored length counts bytes, so it is halved, and capped at the 32 units the 64-byte
        // field can hold. "Root Entry" with its terminator is 22 bytes, so 11 units, and the loop
        // stops at the zero after 10.
        const int units = std::min(nameLength / 2, 32);
        for (int i = 0; i < units; ++i) {
            const char16_t unit = u16At(nameBytes, std::size_t(i) * 2);
            if (unit == 0)
                break;
            entry.name.append(QChar(unit));
        }
        entry.type = typeOf(cursor.u8());
        cursor.skip(1);  // colour
        entry.leftSibling = cursor.u32le();
        entry.rightSibling = cursor.u32le();
        entry.child = cursor.u32le();
        // Moves from byte 80 to 116 of the record; the start sector and size read next end it at
        // 128.
        cursor.skip(16 + 4 + 8 + 8);  // class id, state bits, times
        entry.startSector = cursor.u32le();
        entry.size = cursor.u64le();
        _directory.push_back(std::move(entry));
    }
}

void CfbfFile::_readMiniFat()
{
    // Leaving _miniFat empty lets the file open; only reading a small, non-empty stream from it
    // will then throw.
    if (_header.miniFatSectorCount == 0 || _header.firstMiniFatSector == kCfbfEndOfChain)
        return;
    const std::int64_t sectorSize = _header.sectorSize();
    const std::size_t perSector = std::size_t(sectorSize / 4);
    for (const auto sector : _followChain(_fat, _header.firstMiniFatSector)) {
        const auto data = _source->view((std::int64_t(sector) + 1) * sectorSize, sectorSize);
        for (std::size_t i = 0; i < perSector; ++i)
            _miniFat.push_back(u32At(data, i * 4));
    }
}

// Returns the first entry of type root, wherever it stands. The reference points into _directory
// and lives only as long as this file object.
const CfbfDirectoryEntry& CfbfFile::root() const
{
    for (const auto& entry : _directory) {
        if (entry.type == CfbfObjectType::root)
            return entry;
    }
    throw CfbfException("CFBF file has no root entry");
}

std::vector<CfbfDirectoryEntry> CfbfFile::childrenOf(const CfbfDirectoryEntry& storage) const
{
    std::vector<CfbfDirectoryEntry> children;
    if (storage.child == kCfbfNoStream)
        return children;
    // An explicit stack replaces recursion, so a long one-sided sibling tree cannot exhaust the
    // call stack. If child 1 has left sibling 2 and right sibling 3, the result is 1, 3, 2.
    std::vector<std::uint32_t> stack{storage.child};
    std::vector<bool> seen(_directory.size(), false);
    while (!stack.empty()) {
        const auto id = stack.back();
        stack.pop_back();
        if (id == kCfbfNoStream || id >= _directory.size() || seen[id])
            continue;
        seen[id] = true;
        const auto& entry = _directory[id];
        // An empty entry is dropped together with whatever is reachable only through its siblings.
        // The child links of the entries found are not followed, so nested storages need a call of
        // their own.
        if (entry.type == CfbfObjectType::empty)
            continue;
        children.push_back(entry);
        stack.push_back(entry.leftSibling);
        stack.push_back(entry.rightSibling);
    }
    return children;
}

void CfbfFile::_checkStreamSize(std::int64_t size) const
{
    // Checked before anything is allocated: no stream outgrows its file.
    if (size < 0 || size > _source->size())
        throw CfbfException("Invalid CFBF stream size " + std::to_string(size));
}

QByteArray CfbfFile::readEntry(const CfbfDirectoryEntry& entry) const
{
    if (entry.size == 0)
        return {};
    _checkStreamSize(entry.size);
    // _checkStreamSize() has ruled out negative sizes, which this cast would turn into huge ones.
    // With a cutoff of 4096, a stream of 4095 bytes is read from the mini stream and one of 4096
    // through the FAT. The root always takes the FAT path because it is the container the small
    // streams are cut from.
    if (entry.type == CfbfObjectType::root || std::uint64_t(entry.size) >= _header.miniStreamCutoff)
        return _readFatStream(entry.startSector, entry.size);
    return _readMiniStream(entry);
}

QByteArray CfbfFile::_readFatStream(std::uint32_t start, std::int64_t size) const
{
    // Checked here as well, because _readMiniStream() passes the root's size, which has not been
    // through readEntry()'s check.
    _checkStreamSize(size);
    const std::int64_t sectorSize = _header.sectorSize();
    // The buffer starts uninitialized; it is returned only after all size bytes have been written,
    // and every shortfall throws.
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    std::int64_t done = 0;
    SeenSectors seen(_fat.size());
    std::uint32_t sector = start;
    while (done < size && sector != kCfbfEndOfChain) {
        if (!seen.mark(sector))
            throw CfbfException("FAT cycle detected");
        // The last sector may be used in part: 1000 bytes in 512-byte sectors are copied as 512
        // and then 488.
        const std::int64_t count = std::min(sectorSize, size - done);
        const auto data = _source->view((std::int64_t(sector) + 1) * sectorSize, count);
        std::memcpy(out.data() + done, data.data(), std::size_t(count));
        done += count;
        // The next link is looked up even after the last bytes are copied, so the final sector
        // needs a FAT entry too.
        if (sector >= _fat.size()) {
            throw CfbfException("FAT index " + std::to_string(sector) + " out of range (" +
                                std::to_string(_fat.size()) + ")");
        }
        sector = _fat[sector];
    }
    if (done < size)
        throw CfbfException("Truncated FAT stream: " + std::to_string(size - done) + " bytes missing");
    return out;
}

QByteArray CfbfFile::_readMiniStream(const CfbfDirectoryEntry& entry) const
{
    const auto& rootEntry = root();
    // Loads the entire mini stream on each call; nothing is cached between small streams.
    const QByteArray mini = _readFatStream(rootEntry.startSector, rootEntry.size);
    const auto miniLength = std::uint64_t(mini.size());
    const std::uint64_t miniSectorSize = _header.miniSectorSize();
    const auto size = std::uint64_t(entry.size);
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    std::uint64_t done = 0;
    SeenSectors seen(_miniFat.size());
    std::uint32_t sector = entry.startSector;
    while (done < size && sector != kCfbfEndOfChain) {
        if (!seen.mark(sector))
            throw CfbfException("MiniFAT cycle detected");
        // If miniSectorSize is 0, count is 0 and done never moves, so the walk ends in one of the
        // exceptions below or on a repeated sector.
        const std::uint64_t count = std::min(miniSectorSize, size - done);
        // miniSectorSize * sector + count <= miniLength, without overflow.
        if (count > miniLength || (miniSectorSize != 0 && sector > (miniLength - count) / miniSectorSize)) {
            // With 64-byte mini sectors and a 256-byte container, (256 - 64) / 64 is 3, so sector
            // 3 is the last one accepted for a full read.
            throw CfbfException("Mini stream exceeds container");
        }
        std::memcpy(out.data() + done, mini.constData() + miniSectorSize * sector, std::size_t(count));
        done += count;
        if (sector >= _miniFat.size())
            throw CfbfException("MiniFAT index " + std::to_string(sector) + " out of range");
        sector = _miniFat[sector];
    }
    if (done < size)
        throw CfbfException("Truncated MiniFAT stream: " + std::to_string(size - done) + " bytes missing");
    return out;
}

}  // namespace kestu
