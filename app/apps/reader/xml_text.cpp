/*
 * Parses XML with pugixml while leaving character references raw, then decodes them when text is
 * read out. After load() has filled a document, value() and textOf() build strings through
 * appendValue(), which hands whatever follows an "&" to decodeReference(). Text must pass through
 * value() once only: a second pass would turn "&amp;lt;" into "<" instead of "&lt;".
 */
#include "app/apps/reader/xml_text.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "app/apps/reader/book_text.h"

namespace kestu::xmltext {

void load(pugi::xml_document& document, const char* data, std::size_t size)
{
    // No parse_escapes: references are decoded by value(); no parse_doctype:
    // a DTD is skipped, never read.
    constexpr unsigned flags =
        pugi::parse_cdata | pugi::parse_wconv_attribute | pugi::parse_eol | pugi::parse_ws_pcdata;
    const auto result = document.load_buffer(data, size, flags, pugi::encoding_utf8);
    if (!result) {
        throw std::runtime_error(std::string("XML error: ") + result.description() + " at offset " +
                                 std::to_string(result.offset));
    }
}

namespace {

bool isDigitOf(char c, int base)
{
    return (c >= '0' && c <= '9') || (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
}

int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

// Decodes the reference at `p` (just after "&") into `out`; returns the
// position after it, or nullptr when it is not a reference decoded here.
const char* decodeReference(const char* p, QString& out)
{
    static constexpr struct {
        const char* name;
        char16_t c;
    } predefined[] = {{"lt;", u'<'}, {"gt;", u'>'}, {"amp;", u'&'}, {"quot;", u'"'}, {"apos;", u'\''}};
    if (*p == '#') {
        int base = 10;
        ++p;
        if (*p == 'x') {
            base = 16;
            ++p;
        }
        const char* digits = p;
        std::uint64_t number = 0;
        while (isDigitOf(*p, base)) {
            // Held at 0x110000, one past the last Unicode code point, so a long run of digits
            // cannot wrap round to a valid character. "&#x41;" gives 4 * 16 + 1 = 65.
            number = std::min<std::uint64_t>(number * std::uint64_t(base) + std::uint64_t(digitValue(*p)), 0x110000);
            ++p;
        }
        // Refuses "&#;" and "&#65" without its semicolon; the caller then keeps the text as
        // written.
        if (p == digits || *p != ';')
            return nullptr;
        booktext::appendCodePoint(out, number);
        return p + 1;
    }
    for (const auto& entity : predefined) {
        const std::size_t length = std::strlen(entity.name);
        if (std::strncmp(p, entity.name, length) == 0) {
            out.append(QChar(entity.c));
            return p + length;
        }
    }
    return nullptr;
}

void appendValue(QString& out, const char* raw)
{
    // `run` marks the first byte not yet copied out. For "a&lt;b" the "a" is copied, then "<", and
    // `run` moves to "b"; an "&" that starts no known reference stays in the run and comes out
    // literally.
    const char* run = raw;
    const char* p = raw;
    while (*p) {
        if (*p != '&') {
            ++p;
            continue;
        }
        QString decoded;
        const char* after = decodeReference(p + 1, decoded);
        if (!after) {
            ++p;
            continue;
        }
        out.append(QString::fromUtf8(run, p - run));
        out.append(decoded);
        run = p = after;
    }
    out.append(QString::fromUtf8(run, p - run));
}

}  // namespace

QString value(const char* raw)
{
    QString out;
    appendValue(out, raw);
    return out;
}

void appendText(QString& out, const pugi::xml_node& node)
{
    // CDATA holds no references, so "&lt;" there stays four characters.
    if (node.type() == pugi::node_pcdata)
        appendValue(out, node.value());
    else if (node.type() == pugi::node_cdata)
        out.append(QString::fromUtf8(node.value()));
}

QString textOf(const pugi::xml_node& root)
{
    QString out;
    auto take = [&out](const pugi::xml_node& node) { appendText(out, node); };
    // forEachNodeBelow() leaves out `root`, which may be a text node itself.
    take(root);
    forEachNodeBelow(root, take);
    return out;
}

const char* localName(const char* name)
{
    // Points into `name`, so the result lives only as long as that string.
    const char* colon = std::strchr(name, ':');
    return colon ? colon + 1 : name;
}

}  // namespace kestu::xmltext
