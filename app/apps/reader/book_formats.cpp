#include "app/apps/reader/book_formats.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QStringDecoder>

#include "app/apps/reader/book_text.h"
#include "app/apps/reader/xhtml_text.h"
#include "app/apps/reader/xml_text.h"
#include "app/apps/reader/zip_archive.h"

namespace kestu {

namespace {

QString titleOr(const QString& found, const QString& fallback)
{
    const QString trimmed = booktext::trim(found);
    return trimmed.isEmpty() ? fallback : trimmed;
}

std::string mebibytes(std::int64_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MiB"; }

bool isLineFeed(QChar c) { return c == u'\n'; }

// A line this long was most likely broken by a wrapping editor, not by its
// writer: the break is read as a space. A shorter line (a list item, a verse,
// an address) ends where it was meant to.
constexpr qsizetype kWrappedLine = 60;

// A list item starts its own line, however long the one before: "-", "*",
// "•" or a number with "." or ")", then a blank.
bool startsListItem(QStringView line)
{
    if (line.size() >= 2 && (line[0] == u'-' || line[0] == u'*' || line[0] == QChar(0x2022)) && line[1].isSpace())
        return true;
    qsizetype digits = 0;
    while (digits < line.size() && digits < 4 && line[digits].isDigit())
        ++digits;
    return digits > 0 && digits + 1 < line.size() && (line[digits] == u'.' || line[digits] == u')') &&
           line[digits + 1].isSpace();
}

// The line (already trimmed at its end) closes a sentence: ".", "!", "?",
// "…" or ":", maybe followed by closing quotes or brackets.
bool endsSentence(QStringView line)
{
    qsizetype i = line.size();
    while (i > 0) {
        const char16_t c = line[i - 1].unicode();
        if (c != u'"' && c != u'\'' && c != u')' && c != u']' && c != u'\u201D' && c != u'\u2019' && c != u'\u00BB')
            break;
        --i;
    }
    if (i == 0)
        return false;
    const char16_t c = line[i - 1].unicode();
    return c == u'.' || c == u'!' || c == u'?' || c == u'\u2026' || c == u':';
}

qsizetype trimmedLength(QStringView line)
{
    qsizetype from = 0;
    qsizetype to = line.size();
    while (from < to && booktext::isSpace(line[from].unicode()))
        ++from;
    while (to > from && booktext::isSpace(line[to - 1].unicode()))
        --to;
    return to - from;
}

// The width a wrapping editor gave the text, from its long lines broken in
// the middle of a sentence (the upper quartile of their lengths, so one
// unwrapped line does not stand for the rest); 0 when no line looks wrapped.
qsizetype wrapWidth(const QString& text, const std::atomic<bool>* stop)
{
    std::vector<qsizetype> wrapped;
    const QStringView all(text);
    qsizetype start = 0;
    std::size_t lines = 0;
    while (start < all.size()) {
        if (stop && (++lines & 0xFFF) == 0 && stop->load(std::memory_order_relaxed))
            throw ParseStopped();
        qsizetype lf = all.indexOf(u'\n', start);
        if (lf < 0)
            break;
        const QStringView line = all.mid(start, lf - start);
        qsizetype nextEnd = all.indexOf(u'\n', lf + 1);
        const QStringView next = all.mid(lf + 1, (nextEnd < 0 ? all.size() : nextEnd) - lf - 1);
        const qsizetype length = trimmedLength(line);
        if (length >= kWrappedLine && trimmedLength(next) > 0 && !startsListItem(next.trimmed())) {
            qsizetype to = line.size();
            while (to > 0 && booktext::isSpace(line[to - 1].unicode()))
                --to;
            if (!endsSentence(line.left(to)))
                wrapped.push_back(length);
        }
        start = lf + 1;
    }
    if (wrapped.empty())
        return 0;
    const auto quartile = wrapped.begin() + std::ptrdiff_t(wrapped.size() * 3 / 4);
    std::nth_element(wrapped.begin(), quartile, wrapped.end());
    return *quartile;
}

// A long line that closes a sentence ends where its writer ended it when no
// wrapping editor would have broken it there: the text shows no wrapping, or
// the next word would still have fitted within the text's width.
bool endsByItsWriter(QStringView line, QStringView nextWord, qsizetype width)
{
    if (!endsSentence(line))
        return false;
    return width == 0 || trimmedLength(line) + 1 + nextWord.size() <= width;
}

}  // namespace

ParsedBook parseTxt(const QString& title, const QByteArray& bytes, const std::atomic<bool>* stop)
{
    const QString text = booktext::decode(bytes);
    ParsedBook book;
    book.title = title;
    // A run of white space that holds two or more line feeds separates
    // paragraphs; inside a paragraph a run that holds one becomes a space
    // after a wrapped line and a line break after a short one, before a list
    // item, or after a sentence that ends before the text's width.
    const qsizetype width = wrapWidth(text, stop);
    QString part;
    qsizetype lineStart = 0;  // in `part`
    auto finish = [&]() {
        QString paragraph = booktext::trim(part);
        if (!paragraph.isEmpty())
            book.paragraphs.append(std::move(paragraph));
        part.clear();
        lineStart = 0;
    };
    qsizetype i = 0;
    const qsizetype n = text.size();
    std::size_t steps = 0;
    while (i < n) {
        if (stop && (++steps & 0xFFFF) == 0 && stop->load(std::memory_order_relaxed))
            throw ParseStopped();
        if (!booktext::isSpace(text[i].unicode())) {
            part.append(text[i++]);
            continue;
        }
        qsizetype end = i;
        qsizetype firstLf = -1;
        qsizetype lastLf = -1;
        while (end < n && booktext::isSpace(text[end].unicode())) {
            if (isLineFeed(text[end])) {
                if (firstLf < 0)
                    firstLf = end;
                lastLf = end;
            }
            ++end;
        }
        if (firstLf < 0) {
            part.append(QStringView(text).mid(i, end - i));
        } else if (firstLf == lastLf) {
            const QStringView line = QStringView(part).mid(lineStart);
            qsizetype next = end;
            while (next < n && !booktext::isSpace(text[next].unicode()))
                ++next;
            const bool wrapped = trimmedLength(line) >= kWrappedLine &&
                                 !startsListItem(QStringView(text).mid(end, next - end + 1)) &&
                                 !endsByItsWriter(line, QStringView(text).mid(end, next - end), width);
            part.append(wrapped ? u' ' : u'\n');
            lineStart = part.size();  // each line is judged by its own length
        } else {
            part.append(QStringView(text).mid(i, firstLf - i));
            finish();
            part.append(QStringView(text).mid(lastLf + 1, end - lastLf - 1));
        }
        i = end;
    }
    finish();
    return book;
}

QByteArray declaredXmlEncoding(const QByteArray& bytes)
{
    qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    if (bytes.mid(start, 5) != "<?xml")
        return {};
    const qsizetype end = bytes.indexOf("?>", start);
    if (end < 0)
        return {};
    const QByteArray declaration = bytes.mid(start, end - start);
    const qsizetype at = declaration.indexOf("encoding");
    if (at < 0)
        return {};
    qsizetype p = at + 8;
    auto skipSpace = [&]() {
        while (p < declaration.size() &&
               (declaration[p] == ' ' || declaration[p] == '\t' || declaration[p] == '\r' || declaration[p] == '\n'))
            ++p;
    };
    skipSpace();
    if (p >= declaration.size() || declaration[p] != '=')
        return {};
    ++p;
    skipSpace();
    if (p >= declaration.size() || (declaration[p] != '"' && declaration[p] != '\''))
        return {};
    const char quote = declaration[p];
    const qsizetype close = declaration.indexOf(quote, p + 1);
    if (close < 0)
        return {};
    return declaration.mid(p + 1, close - p - 1).trimmed();
}

namespace {

// FB2 files often name a legacy code page (Windows-1251 for Russian books)
// in their declaration: that encoding is honoured when it is known; else,
// and for UTF-8, the bytes are decoded as UTF-8 or Latin-1.
QString decodeFb2(const QByteArray& bytes)
{
    const QByteArray encoding = declaredXmlEncoding(bytes).toLower();
    if (!encoding.isEmpty() && encoding != "utf-8" && encoding != "utf8") {
        QStringDecoder decoder(encoding.constData(), QStringConverter::Flag::Stateless);
        if (decoder.isValid()) {
            QString text = decoder.decode(bytes);
            if (!decoder.hasError())
                return text;
        }
    }
    return booktext::decode(bytes);
}

void parseXml(pugi::xml_document& document, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    xmltext::load(document, utf8.constData(), std::size_t(utf8.size()));
}

}  // namespace

ParsedBook parseFb2(const QString& title, const QByteArray& bytes, const std::atomic<bool>* stop)
{
    pugi::xml_document document;
    parseXml(document, decodeFb2(bytes));

    ParsedBook book;
    book.title = title;
    bool titleFound = false;
    std::int64_t collected = 0;

    // One walk over every node in document order, each visited once. An
    // element whose text is a paragraph records where its text starts in
    // `raw`, the text gathered since the outermost such element opened, and
    // takes its paragraph from there when it closes: a paragraph nested in
    // another is a part of the outer one's text, read once.
    struct Open {
        bool childrenInBody = false;
        bool childrenInTitle = false;  // below an element whose local name is "title"
        qsizetype start = 0;
        qsizetype slot = -1;  // its place among the paragraphs, when its text is one
    };
    std::vector<Open> open;
    QString raw;
    // Just past the last character of `raw` that is not white space: an
    // element whose text starts at or after it gives nothing, unread.
    qsizetype inkEnd = 0;
    int taking = 0;
    // In document order of the elements' starts; none where a text came out empty.
    std::vector<std::optional<QString>> places;
    std::size_t visited = 0;

    const auto leave = [&]() {
        const Open closing = open.back();
        open.pop_back();
        if (closing.slot < 0)
            return;
        QString text = inkEnd > closing.start ? booktext::collapse(QStringView(raw).mid(closing.start)) : QString();
        if (!text.isEmpty()) {
            collected += text.size();
            if (collected > kMaxFb2TextChars)
                throw std::runtime_error("FB2 text is too large");
            places[std::size_t(closing.slot)] = std::move(text);
        }
        if (--taking == 0) {
            raw.clear();
            inkEnd = 0;
        }
    };
    const auto enter = [&](const pugi::xml_node& element) {
        if (open.size() >= std::size_t(kMaxFb2Depth))
            throw std::runtime_error("FB2 elements are nested too deeply");
        const bool inBody = !open.empty() && open.back().childrenInBody;
        const bool inTitle = !open.empty() && open.back().childrenInTitle;
        const char* name = element.name();
        const std::string_view local = xmltext::localName(name);
        if (!titleFound && std::strcmp(name, "book-title") == 0) {
            titleFound = true;
            book.title = titleOr(xmltext::textOf(element), title);
        }
        Open made;
        made.childrenInTitle = inTitle || local == "title";
        if (!inBody) {
            made.childrenInBody =
                std::strcmp(name, "body") == 0 && std::strcmp(element.attribute("name").value(), "notes") != 0;
        } else {
            made.childrenInBody = true;
            if (local == "title" || local == "subtitle" || (local == "p" && !inTitle)) {
                made.start = raw.size();
                made.slot = qsizetype(places.size());
                places.emplace_back();
                ++taking;
            } else if (local == "empty-line") {
                places.emplace_back(QString());
            }
        }
        open.push_back(made);
    };

    pugi::xml_node node = document.first_child();
    while (node) {
        if (stop && (++visited & 0xFFF) == 0 && stop->load(std::memory_order_relaxed))
            throw ParseStopped();
        bool descend = false;
        if (node.type() == pugi::node_element) {
            enter(node);
            descend = bool(node.first_child());
            if (!descend)
                leave();
        } else if (taking > 0) {
            const qsizetype from = raw.size();
            xmltext::appendText(raw, node);
            for (qsizetype at = raw.size(); at > from; --at)
                if (!booktext::isSpace(raw[at - 1].unicode())) {
                    inkEnd = at;
                    break;
                }
        }
        if (descend) {
            node = node.first_child();
            continue;
        }
        while (!node.next_sibling()) {
            node = node.parent();
            if (!node || node == document)
                break;
            leave();
        }
        node = node && node != document ? node.next_sibling() : pugi::xml_node();
    }
    for (auto& slot : places)
        if (slot)
            book.paragraphs.append(std::move(*slot));
    return book;
}

namespace {

// The entries of an EPUB read so far count against one budget.
class EpubEntries {
public:
    EpubEntries(const QByteArray& bytes, const EpubLimits& limits)
        : _archive(ZipArchive::openBytes(bytes))
        , _limits(limits)
    {
        for (std::int64_t i = 0; i < _archive.count(); ++i)
            _index.insert(_archive.name(i), i);  // a repeated name: the later entry counts
    }

    bool contains(const QString& name) const { return _index.contains(name); }

    QString text(const QString& name)
    {
        const std::int64_t limit = std::min(_limits.entryBytes, _limits.unpackedBytes - _unpacked);
        auto bytes = _archive.read(_index.value(name), limit);
        if (!bytes) {
            if (limit < _limits.entryBytes)
                throw std::runtime_error("EPUB unpacks to more than " + mebibytes(_limits.unpackedBytes));
            throw std::runtime_error("EPUB entry unpacks to more than " + mebibytes(_limits.entryBytes) + ": " +
                                     name.toStdString());
        }
        _unpacked += bytes->size();
        return booktext::decode(*bytes);
    }

private:
    ZipArchive _archive;
    EpubLimits _limits;
    QHash<QString, std::int64_t> _index;
    std::int64_t _unpacked = 0;
};

pugi::xml_node firstElementNamed(const pugi::xml_node& root, const char* name)
{
    pugi::xml_node found;
    xmltext::forEachElementBelow(root, [&](const pugi::xml_node& element) {
        if (!found && std::strcmp(element.name(), name) == 0)
            found = element;
    });
    return found;
}

}  // namespace

ParsedBook parseEpubFile(const QString& title, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    if (file.size() > kMaxEpubFileBytes)
        throw std::runtime_error("EPUB file is larger than " + mebibytes(kMaxEpubFileBytes));
    // One byte past the limit at most, should the file grow meanwhile.
    return parseEpub(title, file.read(kMaxEpubFileBytes + 1));
}

ParsedBook parseEpub(const QString& title, const QByteArray& bytes, const EpubLimits& limits)
{
    if (bytes.size() > limits.fileBytes)
        throw std::runtime_error("EPUB file is larger than " + mebibytes(limits.fileBytes));
    ParsedBook book;
    book.title = title;
    EpubEntries entries(bytes, limits);
    if (!entries.contains(QStringLiteral("META-INF/container.xml"))) {
        book.error = BookError::badEpub;
        return book;
    }

    pugi::xml_document container;
    parseXml(container, entries.text(QStringLiteral("META-INF/container.xml")));
    const pugi::xml_node rootfile = firstElementNamed(container, "rootfile");
    const pugi::xml_attribute fullPath = rootfile.attribute("full-path");
    if (!rootfile || !fullPath)
        throw std::runtime_error("EPUB container names no package document");
    const QString opfPath = xmltext::value(fullPath.value());
    if (!entries.contains(opfPath)) {
        book.error = BookError::epubNoOpf;
        return book;
    }

    pugi::xml_document package;
    parseXml(package, entries.text(opfPath));
    if (const pugi::xml_node dcTitle = firstElementNamed(package, "dc:title"))
        book.title = titleOr(xmltext::textOf(dcTitle), title);

    const qsizetype slash = opfPath.lastIndexOf(u'/');
    const QString base = slash < 0 ? QString() : opfPath.left(slash + 1);
    QHash<QString, QString> manifest;
    std::vector<QString> spine;
    xmltext::forEachElementBelow(package, [&](const pugi::xml_node& element) {
        if (std::strcmp(element.name(), "item") == 0) {
            const auto id = element.attribute("id");
            const auto href = element.attribute("href");
            if (id && href)
                manifest.insert(xmltext::value(id.value()), xmltext::value(href.value()));
        } else if (std::strcmp(element.name(), "itemref") == 0) {
            spine.push_back(xmltext::value(element.attribute("idref").value()));
        }
    });
    for (const auto& idref : spine) {
        const auto href = manifest.constFind(idref);
        if (href == manifest.cend())
            continue;
        // Only ever a key into the archive's entries, never a path on disk.
        const QString entry = booktext::resolve(base, *href);
        if (!entries.contains(entry))
            continue;
        book.paragraphs.append(booktext::xhtmlParagraphs(entries.text(entry)));
    }
    return book;
}

}  // namespace kestu
