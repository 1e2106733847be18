/*
 * Turns a Word file into a list of trimmed, non-empty paragraph strings, for both the zipped XML
 * format and the older binary one. The first bytes of the file choose the path. The XML path takes
 * one entry from the archive and walks its body with a stack of namespace bindings. The binary
 * path follows offsets from the file header to a piece table, joins the pieces into raw text, then
 * strips field codes and splits it. Broken structure ends in an exception, so a caller never gets
 * a partial list.
 */
#include "app/apps/reader/word_reader.h"

#include <string>
#include <unordered_map>
#include <vector>

#include <QtCore/QFile>

#include "app/apps/reader/book_text.h"
#include "app/apps/reader/xml_text.h"
#include "app/apps/reader/zip_archive.h"
#include "app/zelm_office_engine/opc/ole/cfbf_reader.h"

namespace kestu {

namespace {

// A document must use one of these two namespaces on its root element. The one found there is then
// required of the body and of each element treated as Word markup.
constexpr const char* kWordNamespaceTransitional = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kWordNamespaceStrict = "http://purl.oclc.org/ooxml/wordprocessingml/main";

// ---- DOCX ----

QByteArray documentXml(const ZipArchive& archive)
{
    // The entry name must match exactly, case included, and the first match wins. An empty result
    // from the read is reported as text over the size limit.
    for (std::int64_t i = 0; i < archive.count(); ++i) {
        if (archive.name(i) != u"word/document.xml")
            continue;
        auto bytes = archive.read(i, kMaxWordXmlBytes);
        if (!bytes)
            throw WordFormatError("Word document text is too large");
        return std::move(*bytes);
    }
    throw WordFormatError("Missing Word document body");
}

// Namespace prefixes in scope during a walk: each prefix maps to the stack
// of its bindings, so a lookup costs the same at any depth.
class NamespaceScope {
public:
    // Declares the element's own xmlns attributes; returns how many were pushed.
    std::vector<std::string> declare(const pugi::xml_node& element)
    {
        // The caller must hand the returned prefixes back to undeclare when it leaves the element.
        // A default xmlns is stored under the empty prefix, so unprefixed names find it by the
        // same lookup.
        std::vector<std::string> pushed;
        for (const auto& attribute : element.attributes()) {
            const std::string_view name = attribute.name();
            std::string prefix;
            if (name == "xmlns")
                prefix.clear();
            else if (name.starts_with("xmlns:"))
                prefix = std::string(name.substr(6));
            else
                continue;
            _bindings[prefix].push_back(xmltext::value(attribute.value()).toStdString());
            pushed.push_back(std::move(prefix));
        }
        return pushed;
    }

    // Pops one binding per prefix, which uncovers the outer one. Calls must mirror declare,
    // innermost element first, or a prefix would resolve to another element's namespace.
    void undeclare(const std::vector<std::string>& pushed)
    {
        for (const auto& prefix : pushed)
            _bindings[prefix].pop_back();
    }

    // The namespace of an element name, by its prefix (empty when unbound).
    std::string_view namespaceOf(const char* qualifiedName) const
    {
        const std::string_view name = qualifiedName;
        // "w:p" is looked up under "w", and a plain "p" under the empty prefix, which holds the
        // default namespace.
        const auto colon = name.find(':');
        const std::string prefix = colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon));
        const auto found = _bindings.find(prefix);
        if (found == _bindings.end() || found->second.empty())
            return {};
        // The view points into the binding stack, so it must not be kept across a later declare or
        // undeclare.
        return found->second.back();
    }

private:
    // A stack left empty by undeclare stays in the map, which is why namespaceOf tests for
    // emptiness as well as for a missing key.
    std::unordered_map<std::string, std::vector<std::string>> _bindings;
};

QStringList readDocxXml(const QByteArray& xml)
{
    if (!booktext::decodeUtf8(xml))
        throw std::runtime_error("Malformed UTF-8 in the Word document");
    pugi::xml_document document;
    xmltext::load(document, xml.constData(), std::size_t(xml.size()));

    const pugi::xml_node root = document.document_element();
    NamespaceScope scope;
    // The root's bindings stay in scope until the walk is over, since the elements below may rely
    // on prefixes declared only here.
    const auto rootDeclared = scope.declare(root);
    // Copied into a string because the declares that follow can move or drop the stored text the
    // view refers to.
    const std::string wordNamespace(scope.namespaceOf(root.name()));
    if (!root || (wordNamespace != kWordNamespaceTransitional && wordNamespace != kWordNamespaceStrict))
        throw WordFormatError("Invalid Word document namespace");

    pugi::xml_node body;
    for (const auto& child : root.children()) {
        if (child.type() != pugi::node_element)
            continue;
        // A child may declare the very prefix its own name uses, so its bindings go in before the
        // test. They come out again at once, and the body's are declared anew for the walk.
        const auto declared = scope.declare(child);
        const bool isBody = std::string_view(xmltext::localName(child.name())) == "body" &&
                            scope.namespaceOf(child.name()) == wordNamespace;
        scope.undeclare(declared);
        if (isBody) {
            body = child;
            break;
        }
    }
    if (!body)
        throw WordFormatError("Missing Word document body");

    // The walk keeps its own stack, so deep nesting costs heap, not the
    // worker's stack.
    struct Open {
        std::vector<std::string> declared;
        bool paragraph = false;
    };
    QStringList out;
    // A stack, because a paragraph can sit inside another. Text goes to the innermost one, which
    // also closes first and so precedes its outer paragraph in the output.
    std::vector<QString> paragraphs;  // being built, innermost last
    auto enter = [&](const pugi::xml_node& element, const Open&) -> std::optional<Open> {
        auto declared = scope.declare(element);
        // An element from another namespace adds nothing itself, but its children are still
        // visited, so Word text wrapped in it is kept.
        if (scope.namespaceOf(element.name()) != wordNamespace)
            return Open{std::move(declared), false};  // walked through
        const std::string_view local = xmltext::localName(element.name());
        QString* paragraph = paragraphs.empty() ? nullptr : &paragraphs.back();
        if (local == "p") {
            paragraphs.emplace_back();
            return Open{std::move(declared), true};
        }
        if (local == "t") {
            if (paragraph)
                paragraph->append(xmltext::textOf(element));
        } else if (local == "tab") {
            if (paragraph)
                paragraph->append(QStringLiteral("    "));
        } else if (local == "br" || local == "cr") {
            if (paragraph)
                paragraph->append(u'\n');
        } else if (local == "noBreakHyphen") {
            if (paragraph)
                paragraph->append(QChar(0x2011));
        } else if (local != "del" && local != "moveFrom" && local != "drawing" && local != "pict") {
            // Other Word elements, such as runs and tables, are only containers here: the walk
            // goes on into them.
            return Open{std::move(declared), false};
        }
        // Handled, or passed over with all below it (deleted or moved-away
        // text, drawings and their text boxes).
        scope.undeclare(declared);
        // No Open is handed over for this element, so its bindings had to be undeclared above and
        // not in leave.
        return std::nullopt;
    };
    auto leave = [&](const Open& open) {
        scope.undeclare(open.declared);
        if (!open.paragraph)
            return;
        const QString text = booktext::trim(paragraphs.back());
        paragraphs.pop_back();
        if (!text.isEmpty())
            out.append(text);
    };
    xmltext::walkElements(body, Open{scope.declare(body), false}, enter, leave);
    scope.undeclare(rootDeclared);
    return out;
}

// ---- DOC ----

// Compressed text: bytes 0x80-0x9F as Word maps them (not all of
// Windows-1252: 0x80, 0x8E and 0x9E stay as they are).
constexpr char16_t kCompressedHigh[32] = {
    0x0080, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x008E, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x009E, 0x0178,
};

// Looks only at direct children of the root storage. A stream that claims to be longer than the
// whole file is refused before anything tries to read it.
CfbfDirectoryEntry findStream(const CfbfFile& file, const QString& name, std::int64_t fileLength)
{
    for (const auto& entry : file.childrenOf(file.root())) {
        if (entry.type != CfbfObjectType::stream || entry.name != name)
            continue;
        if (entry.size > fileLength)
            throw WordFormatError("Invalid Word stream size");
        return entry;
    }
    throw WordFormatError("Missing Word stream: " + name.toStdString());
}

QStringList splitWordText(const QString& raw)
{
    // Field instructions go: a begin mark, no further mark, then a separator
    // or an end mark. The shown result after the separator stays.
    QString text;
    text.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size();) {
        // For 0x13, " PAGE ", 0x14, "7", 0x15 the jump lands just after 0x14, so "7" is kept and
        // the closing 0x15 falls to the filter below. A begin mark with no separator or end after
        // it is dropped by that same filter.
        if (raw[i] == QChar(0x13)) {
            qsizetype j = i + 1;
            while (j < raw.size() && raw[j] != QChar(0x13) && raw[j] != QChar(0x14) && raw[j] != QChar(0x15))
                ++j;
            if (j < raw.size() && raw[j] != QChar(0x13)) {
                i = j + 1;
                continue;
            }
        }
        const char16_t c = raw[i].unicode();
        ++i;
        // Drops control characters but lets through 0x07, 0x0C and 0x0D, which the split below
        // needs, along with tab, line feed and 0x0B.
        if (c <= 0x06 || c == 0x08 || (c >= 0x0E && c <= 0x1F))
            continue;
        text.append(QChar(c));
    }

    QStringList out;
    qsizetype start = 0;
    // Runs one step past the last character so that text with no closing mark still becomes a
    // paragraph. 0x07 ends a table cell, 0x0D a paragraph and 0x0C a page or section.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != QChar(0x07) && text[i] != QChar(0x0D) && text[i] != QChar(0x0C))
            continue;
        QString part = text.mid(start, i - start);
        part.replace(QChar(0x0B), QChar(u'\n'));
        part = booktext::trim(part);
        if (!part.isEmpty())
            out.append(part);
        start = i + 1;
    }
    return out;
}

}  // namespace

QStringList readDocxBytes(const QByteArray& bytes) { return readDocxXml(documentXml(ZipArchive::openBytes(bytes))); }

QStringList readDocx(const QString& path)
{
    QByteArray xml;
    {
        // Closed before the XML is read, whatever happens.
        const ZipArchive archive = ZipArchive::openFile(path);
        xml = documentXml(archive);
    }
    return readDocxXml(xml);
}

// Works in order: check the header, pick the table stream, find the piece table, then copy the
// pieces. Each offset and length from the file is checked against its stream before the text is
// copied.
QStringList readBinaryWordBytes(const QByteArray& bytes)
{
    const std::int64_t fileLength = bytes.size();
    const CfbfFile file = CfbfFile::fromBytes(bytes);
    if (file.root().size > fileLength)
        throw WordFormatError("Invalid Word stream size");

    const QByteArray word = file.readEntry(findStream(file, QStringLiteral("WordDocument"), fileLength));
    // The view borrows the bytes of the array above, which must stay alive and unchanged until the
    // text is copied.
    const ByteView wordView(reinterpret_cast<const std::uint8_t*>(word.constData()), std::size_t(word.size()));
    ByteCursor fib(wordView);
    const auto ident = fib.u16le();
    const auto nFib = fib.u16le();
    if (ident != 0xA5EC || nFib < 193)
        throw WordFormatError("Expected a Word 97\u20132003 document");
    fib.seek(10);
    const auto flags = fib.u16le();
    if (flags & 0x0100 || flags & 0x8000)
        throw WordFormatError("Password-protected Word document");
    fib.seek(76);
    // Read as signed so that a value with the top bit set shows up as negative and is refused. It
    // counts the main text only; footnotes and headers lie after it and are left out.
    const auto ccpText = std::int64_t(std::int32_t(fib.u32le()));
    if (ccpText < 0 || ccpText > kMaxWordTextChars)
        throw WordFormatError("Invalid Word document text length");
    // An empty document returns here, before a table stream is required.
    if (ccpText == 0)
        return {};

    // A header bit tells which of the two table streams belongs to this text.
    const QString tableName = (flags & 0x0200) ? QStringLiteral("1Table") : QStringLiteral("0Table");
    const QByteArray table = file.readEntry(findStream(file, tableName, fileLength));
    fib.seek(418);
    // Offsets are 64-bit from here on, so no sum of 32-bit fields can wrap.
    const std::int64_t fcClx = fib.u32le();
    const std::int64_t lcbClx = fib.u32le();
    const std::int64_t tableLength = table.size();
    if (fcClx + lcbClx > tableLength)
        throw WordFormatError("Invalid Word piece table");

    const ByteView clx(reinterpret_cast<const std::uint8_t*>(table.constData()), std::size_t(table.size()));
    std::int64_t pos = fcClx;
    const std::int64_t end = fcClx + lcbClx;
    // Property records: their length is unsigned, so each step moves forward.
    while (pos + 3 <= end && clx[std::size_t(pos)] == 0x01)
        pos += 3 + std::int64_t(u16At(clx, std::size_t(pos + 1)));
    if (pos + 5 > end || clx[std::size_t(pos)] != 0x02)
        throw WordFormatError("Missing Word piece table");
    const std::int64_t plcSize = u32At(clx, std::size_t(pos + 1));
    // The table holds n + 1 four-byte positions, then n eight-byte descriptors, so its size is 12n
    // + 4. A size of 28 gives two pieces, with positions at 0, 4 and 8 and descriptors at 12 and
    // 20.
    if (plcSize < 4 || (plcSize - 4) % 12 != 0 || pos + 5 + plcSize > end)
        throw WordFormatError("Invalid Word piece table");
    const std::int64_t plc = pos + 5;
    const std::int64_t pieces = (plcSize - 4) / 12;
    auto cpAt = [&](std::int64_t i) { return std::int64_t(u32At(clx, std::size_t(plc + 4 * i))); };
    // The file offset starts two bytes into a descriptor: with two pieces, at 14 and 22 from the
    // start of the table.
    auto fcAt = [&](std::int64_t i) { return u32At(clx, std::size_t(plc + 4 * (pieces + 1) + 8 * i + 2)); };
    if (cpAt(0) != 0)
        throw WordFormatError("Invalid Word text position");

    const std::int64_t wordLength = word.size();
    QString raw;
    raw.reserve(qsizetype(ccpText));
    std::int64_t cp = 0;
    for (std::int64_t i = 0; i < pieces && cp < ccpText; ++i) {
        const std::int64_t next = cpAt(i + 1);
        // The last piece is cut at the text length: with cp 100, next 250 and ccpText 180, 80
        // characters are taken. Positions that run backwards make the count negative, which is
        // refused below.
        const std::int64_t count = std::min(next, ccpText) - cp;
        const std::uint32_t fc = fcAt(i);
        const bool compressed = fc & 0x40000000;
        // The flag bit marks one byte per character, with the offset stored doubled: 0x40000800
        // means byte 1024, while 0x800 without the flag means byte 2048 and two bytes per
        // character.
        const std::int64_t offset = compressed ? std::int64_t(fc & 0x3FFFFFFF) / 2 : std::int64_t(fc & 0x3FFFFFFF);
        const std::int64_t bytesPerChar = compressed ? 1 : 2;
        // Checked for the whole piece before the loop, so the reads inside it stay within the
        // stream.
        if (count < 0 || offset + count * bytesPerChar > wordLength)
            throw WordFormatError("Invalid Word text piece");
        for (std::int64_t k = 0; k < count; ++k) {
            if (compressed) {
                const std::uint8_t b = wordView[std::size_t(offset + k)];
                // Bytes outside the mapped range equal their Unicode code, so 0xE9 becomes U+00E9.
                raw.append(QChar(b >= 0x80 && b <= 0x9F ? kCompressedHigh[b - 0x80] : char16_t(b)));
            } else {
                raw.append(QChar(u16At(wordView, std::size_t(offset + 2 * k))));
            }
        }
        cp = next;
    }
    // The pieces ran out before the promised length, so the text is refused rather than returned
    // short.
    if (cp < ccpText)
        throw WordFormatError("Incomplete Word text");
    return splitWordText(raw);
}

namespace {

// Throws a plain runtime_error, which keeps a file that can't be opened distinct from one with a
// bad format.
void openForReading(QFile& file)
{
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
}

}  // namespace

QStringList readBinaryWord(const QString& path)
{
    QFile file(path);
    openForReading(file);
    // Tested before reading, so an oversized file is turned away without being loaded into memory.
    if (file.size() > kMaxBinaryWordBytes)
        throw WordFormatError("Binary Word document is too large");
    // Read at most one byte past the limit, in case the file grew meanwhile.
    const QByteArray bytes = file.read(kMaxBinaryWordBytes + 1);
    if (bytes.size() > kMaxBinaryWordBytes)
        throw WordFormatError("Binary Word document is too large");
    return readBinaryWordBytes(bytes);
}

QStringList readWordParagraphs(const QString& path)
{
    QFile file(path);
    openForReading(file);
    // Eight bytes are enough for the compound file signature. The file's extension plays no part,
    // and whatever lacks the signature is tried as a zip archive.
    const QByteArray head = file.read(8);
    file.close();
    if (CfbfFile::isCfbf(head))
        return readBinaryWord(path);
    return readDocx(path);
}

}  // namespace kestu
