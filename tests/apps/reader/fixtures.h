// Small documents written by the tests themselves: ZIP archives (DOCX,
// EPUB), DOC files (a piece table inside a compound file) and helpers that
// damage them on purpose.
#pragma once

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <utility>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <zip.h>

#include "tests/support/qt_print.h"
#include "tests/zelm_office_engine/cfb_builder.h"

namespace kestu::testing {

// Entries go into the archive in list order, and the data must stay alive until the archive is
// closed, because it is not copied.
struct ZipEntry {
    QString name;
    QByteArray data;
    bool stored = false;
};

// Writes the archive to a growing memory buffer and returns its bytes. libzip refuses a second
// entry of the same name, which ends in the exception below; a test that wants duplicates builds
// two names of equal length and then calls renameEntries.
inline QByteArray buildZip(const std::vector<ZipEntry>& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    // The archive takes over one reference to the buffer and gives it up in zip_close. This extra
    // one keeps the buffer readable afterwards and is returned by zip_source_free at the end.
    zip_source_keep(target);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("cannot create a ZIP");
    for (const auto& entry : entries) {
        // The last argument 0 tells libzip not to free the memory, which belongs to the entry's
        // QByteArray. The bytes are read only in zip_close, so the entries have to outlive that
        // call.
        zip_source_t* source = zip_source_buffer(archive, entry.data.constData(), zip_uint64_t(entry.data.size()), 0);
        const zip_int64_t index = zip_file_add(archive, entry.name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0)
            throw std::runtime_error("cannot add a ZIP entry");
        zip_set_file_compression(archive, zip_uint64_t(index), entry.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
    }
    // Compressing and writing happen here, so the buffer has no finished size or content before
    // this succeeds.
    if (zip_close(archive) != 0)
        throw std::runtime_error("cannot write the ZIP");
    zip_stat_t stat;
    zip_source_open(target);
    zip_source_stat(target, &stat);
    QByteArray bytes(qsizetype(stat.size), '\0');
    zip_source_read(target, bytes.data(), stat.size);
    zip_source_close(target);
    zip_source_free(target);
    zip_error_fini(&error);
    return bytes;
}

// Reads a little-endian number from the highest byte down: 78 56 34 12 gives 0x12345678. Each byte
// goes through uint8_t, as a signed char of 0x80 or more would otherwise spread its sign into the
// upper bits. Four bytes must exist from `at`.
inline std::uint32_t u32Of(const QByteArray& bytes, qsizetype at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | std::uint8_t(bytes[at + i]);
    return value;
}

// Overwrites four bytes in place, lowest first, so 1024 becomes 00 04 00 00. The array is not
// grown; the caller makes room beforehand.
inline void putU32(QByteArray& bytes, qsizetype at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xFF);
}

// Makes an entry claim another unpacked size, in its local header and in
// the central directory.
inline void setDeclaredSize(QByteArray& zipBytes, const QByteArray& name, std::uint32_t size)
{
    // Other records, such as the end of the central directory, also begin with PK; the full
    // four-byte signature decides which ones count.
    for (qsizetype at = 0; (at = zipBytes.indexOf("PK", at)) >= 0; ++at) {
        const QByteArray signature = zipBytes.mid(at, 4);
        const bool central = signature == QByteArray("PK\x01\x02", 4);
        const bool local = signature == QByteArray("PK\x03\x04", 4);
        if (!central && !local)
            continue;
        // The central record has two more bytes ahead of these fields, so the name length sits at
        // 28 instead of 26 and the unpacked size at 24 instead of 22. The name itself starts at 46
        // or 30.
        const qsizetype nameLength =
            std::uint8_t(zipBytes[at + (central ? 28 : 26)]) | (std::uint8_t(zipBytes[at + (central ? 29 : 27)]) << 8);
        if (zipBytes.mid(at + (central ? 46 : 30), nameLength) == name)
            putU32(zipBytes, at + (central ? 24 : 22), size);
    }
}

// Renames entries in place (same length), e.g. to give two entries one name.
inline void renameEntries(QByteArray& zipBytes, const QByteArray& from, const QByteArray& to)
{
    // A plain replacement over the whole archive: equal lengths keep the recorded offsets right,
    // and `from` should not also occur inside entry data.
    zipBytes.replace(from, to);
}

// The body goes in as raw markup without escaping, so it must be well-formed by itself. Another
// `ns` gives the same document under a different namespace.
inline QByteArray
docxOf(const QString& body,
       const QString& ns = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main"))
{
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                       "<w:document xmlns:w=\"%1\"><w:body>%2</w:body></w:document>")
                            .arg(ns, body);
    return buildZip(
        {{QStringLiteral("[Content_Types].xml"), "<Types/>"}, {QStringLiteral("word/document.xml"), xml.toUtf8()}});
}

inline QByteArray containerXml(const QString& opfPath)
{
    return QStringLiteral("<?xml version=\"1.0\"?>\n<container version=\"1.0\" "
                          "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
                          "<rootfile full-path=\"%1\" media-type=\"application/oebps-package+xml\"/>"
                          "</rootfiles></container>")
        .arg(opfPath)
        .toUtf8();
}

// A package document with the title, one manifest item per (id, href) and a
// spine of `spine` ids.
inline QByteArray opfXml(const QString& title, const std::vector<std::pair<QString, QString>>& items,
                         const QStringList& spine)
{
    QString manifest;
    // Ids and hrefs are not checked against the spine, so a test can write a spine that names an
    // item the manifest lacks.
    for (const auto& [id, href] : items)
        manifest += QStringLiteral("<item id=\"%1\" href=\"%2\" media-type=\"application/xhtml+xml\"/>").arg(id, href);
    QString refs;
    for (const auto& id : spine)
        refs += QStringLiteral("<itemref idref=\"%1\"/>").arg(id);
    // One arg call with three strings fills the places in a single pass, so a %1 inside the title
    // or manifest is left alone.
    return QStringLiteral("<?xml version=\"1.0\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\">"
                          "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>%1</dc:title></metadata>"
                          "<manifest>%2</manifest><spine>%3</spine></package>")
        .arg(title, manifest, refs)
        .toUtf8();
}

inline QByteArray xhtml(const QString& body)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
                          "<head><title>t</title></head><body>%1</body></html>")
        .arg(body)
        .toUtf8();
}

// ---- DOC ----

struct DocPiece {
    QString text;
    bool compressed = false;
    QByteArray rawBytes;  // for compressed pieces: the bytes as written, instead of `text`
};

// The defaults and a list of pieces describe a consistent document; each other field bends one
// part of it.
struct DocSpec {
    std::vector<DocPiece> pieces;
    std::int64_t ccpText = -1;  // -1: the length of all pieces
    std::uint16_t ident = 0xA5EC;
    std::uint16_t nFib = 193;
    std::uint16_t flags = 0x0200;  // the table stream is 1Table
    QByteArray prc;                // property records before the piece table
    std::uint32_t firstCp = 0;
    std::int64_t extraLastCp = 0;  // moves the last character position
    QString tableName;             // default by the flags
};

struct DocParts {
    QByteArray word;
    QByteArray table;
};

// Lays out the text first, then the header fields, then the piece table. For an uncompressed "ab"
// and a compressed "cd" the offsets are 1024 and 1028, and the character positions 0, 2, 4.
inline DocParts docParts(const DocSpec& spec)
{
    constexpr int kTextStart = 1024;
    DocParts parts;
    parts.word = QByteArray(kTextStart, '\0');
    // Positions are borders between pieces, so there is one more than there are pieces. Only the
    // first border takes firstCp; later ones count from zero.
    std::vector<std::uint32_t> cps{spec.firstCp};
    std::vector<std::uint32_t> fcs;
    std::int64_t total = 0;
    for (const auto& piece : spec.pieces) {
        const auto offset = std::uint32_t(parts.word.size());
        std::int64_t chars = 0;
        if (piece.compressed) {
            // toLatin1 cannot carry characters outside Latin-1, so rawBytes is the way to write
            // other byte values. One byte counts as one character.
            const QByteArray bytes = piece.rawBytes.isEmpty() ? piece.text.toLatin1() : piece.rawBytes;
            parts.word.append(bytes);
            chars = bytes.size();
            // A compressed piece stores twice its offset with bit 30 set as the mark: 1028 becomes
            // 2056 | 0x40000000.
            fcs.push_back((offset * 2) | 0x40000000);
        } else {
            for (const QChar c : piece.text) {
                parts.word.append(char(c.unicode() & 0xFF));
                parts.word.append(char(c.unicode() >> 8));
            }
            // Counted in UTF-16 units, two bytes each, so a surrogate pair counts as two.
            chars = piece.text.size();
            fcs.push_back(offset);
        }
        total += chars;
        cps.push_back(std::uint32_t(total));
    }
    cps.back() = std::uint32_t(std::int64_t(cps.back()) + spec.extraLastCp);
    const std::int64_t ccp = spec.ccpText < 0 ? total : spec.ccpText;

    auto put16 = [](QByteArray& b, qsizetype at, std::uint16_t v) {
        b[at] = char(v & 0xFF);
        b[at + 1] = char(v >> 8);
    };
    put16(parts.word, 0, spec.ident);
    put16(parts.word, 2, spec.nFib);
    put16(parts.word, 10, spec.flags);
    putU32(parts.word, 76, std::uint32_t(ccp));

    QByteArray clx = spec.prc;
    clx.append('\x02');
    // Four bytes for each position and eight for each piece: two pieces give 4 * 3 + 8 * 2 = 28.
    const std::uint32_t plcSize = std::uint32_t(4 * cps.size() + 8 * fcs.size());
    QByteArray size(4, '\0');
    putU32(size, 0, plcSize);
    clx.append(size);
    for (const auto cp : cps) {
        QByteArray v(4, '\0');
        putU32(v, 0, cp);
        clx.append(v);
    }
    for (const auto fc : fcs) {
        QByteArray pcd(8, '\0');
        putU32(pcd, 2, fc);
        clx.append(pcd);
    }
    // The piece table starts after 16 zero bytes, and the header fields at 418 and 422 hold that
    // start and the length. They must change together.
    parts.table = QByteArray(16, '\0') + clx;
    putU32(parts.word, 418, 16);
    putU32(parts.word, 422, std::uint32_t(clx.size()));
    return parts;
}

inline QByteArray docOf(const DocSpec& spec)
{
    const DocParts parts = docParts(spec);
    // An explicit name wins over the flag, so a test can store the table under a name the header
    // does not point to.
    const QString table = !spec.tableName.isEmpty() ? spec.tableName
                          : (spec.flags & 0x0200)   ? QStringLiteral("1Table")
                                                    : QStringLiteral("0Table");
    return buildCfb({{QStringLiteral("WordDocument"), parts.word}, {table, parts.table}}).bytes;
}

}  // namespace kestu::testing
