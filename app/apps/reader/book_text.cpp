/*
 * Turns raw bytes and marked-up strings into clean text for the format parsers, and resolves links
 * inside an archive. The functions keep no state between calls, apart from two tables built once
 * on first use. trim and collapse share one notion of white space, and decodeEntities passes
 * numeric references through numberOf to appendCodePoint, which replaces values that are not
 * characters.
 */
#include "app/apps/reader/book_text.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringDecoder>

namespace kestu::booktext {

bool isSpace(char16_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

namespace {

// U+0085 is cut at the ends of a text but does not count as white space inside it, so collapse
// keeps one that stands between words.
bool isTrimmed(char16_t c) { return isSpace(c) || c == 0x85; }

}  // namespace

QString trim(QStringView text)
{
    // Both ends move inwards and stop when they meet, so a text of white space alone gives an
    // empty string.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isTrimmed(text[start].unicode()))
        ++start;
    while (end > start && isTrimmed(text[end - 1].unicode()))
        --end;
    return text.mid(start, end - start).toString();
}

QString collapse(QStringView text)
{
    QString out;
    out.reserve(text.size());
    // A run is only remembered here and written when a visible character follows. A leading run is
    // dropped because the output is still empty, and a trailing one is never written: "  a \n b "
    // becomes "a b".
    bool pendingSpace = false;
    for (const QChar c : text) {
        if (isSpace(c.unicode())) {
            pendingSpace = true;
            continue;
        }
        if (pendingSpace && !out.isEmpty())
            out.append(u' ');
        pendingSpace = false;
        out.append(c);
    }
    // Runs are gone; U+0085 at the ends still goes.
    return trim(out);
}

std::optional<QString> decodeUtf8(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end of the bytes an error instead of keeping it
    // for a next call. ConvertInitialBom keeps the mark as a character, which isSpace counts as
    // white space, so trimming removes it.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    // The conversion takes place in this assignment, so hasError() means something only after it.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString decode(const QByteArray& bytes)
{
    if (auto text = decodeUtf8(bytes))
        return std::move(*text);
    // ISO-8859-1 gives each byte the character of the same number, so this step cannot fail.
    return QString::fromLatin1(bytes);
}

void appendCodePoint(QString& out, std::uint64_t value)
{
    // numberOf's ceiling of 0x110000 also lands here, so an overlong number comes out as U+FFFD.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        out.append(QChar(0xFFFD));
        return;
    }
    const char32_t c = char32_t(value);
    // A character above U+FFFF takes two UTF-16 units: 0x1F600 is appended as a surrogate pair.
    out.append(QString::fromUcs4(&c, 1));
}

namespace {

// The value of a run of digits, saturated past Unicode so that long runs
// cannot overflow; none when a character is not a digit of the base.
std::optional<std::uint64_t> numberOf(QStringView digits, int base)
{
    if (digits.isEmpty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        int digit = -1;
        if (u >= '0' && u <= '9')
            digit = u - '0';
        else if (base == 16 && u >= 'a' && u <= 'f')
            digit = u - 'a' + 10;
        else if (base == 16 && u >= 'A' && u <= 'F')
            digit = u - 'A' + 10;
        if (digit < 0)
            return std::nullopt;
        // For "1F" in base 16 the value goes 1, then 1 * 16 + 15 = 31. Capping at each step keeps
        // the product small however many digits follow.
        value = std::min<std::uint64_t>(value * std::uint64_t(base) + std::uint64_t(digit), 0x110000);
    }
    return value;
}

// The lookup is case-sensitive: "amp" is found, "AMP" is not.
const QHash<QString, QChar>& namedEntities()
{
    static const QHash<QString, QChar> names{
        {QStringLiteral("amp"), u'&'},         {QStringLiteral("lt"), u'<'},
        {QStringLiteral("gt"), u'>'},          {QStringLiteral("quot"), u'"'},
        {QStringLiteral("apos"), u'\''},       {QStringLiteral("nbsp"), u' '},
        {QStringLiteral("mdash"), u'\u2014'},  {QStringLiteral("ndash"), u'\u2013'},
        {QStringLiteral("hellip"), u'\u2026'}, {QStringLiteral("laquo"), u'\u00AB'},
        {QStringLiteral("raquo"), u'\u00BB'},  {QStringLiteral("lsquo"), u'\u2018'},
        {QStringLiteral("rsquo"), u'\u2019'},  {QStringLiteral("ldquo"), u'\u201C'},
        {QStringLiteral("rdquo"), u'\u201D'},  {QStringLiteral("copy"), u'\u00A9'},
        {QStringLiteral("reg"), u'\u00AE'},    {QStringLiteral("trade"), u'\u2122'},
        {QStringLiteral("deg"), u'\u00B0'},
    };
    return names;
}

}  // namespace

QString decodeEntities(const QString& text)
{
    if (!text.contains(u'&'))
        return text;
    // The pattern is looser than the check after it: "&#1F;" matches, but numberOf refuses F in
    // base 10 and the text stays as it was.
    static const QRegularExpression reference(QStringLiteral("&(#x?[0-9a-fA-F]+|\\w+);"));
    QString out;
    out.reserve(text.size());
    // End of the source text already written out. In "a&lt;b" the match covers 1 to 5: "a" and "<"
    // are appended, this becomes 5, and the tail "b" follows after the loop. Output is not scanned
    // again, so "&amp;lt;" gives "&lt;" and not "<".
    qsizetype copied = 0;
    auto matches = reference.globalMatch(text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        const QStringView inner = match.capturedView(1);
        std::optional<std::uint64_t> number;
        std::optional<QChar> named;
        // Hexadecimal has to be tested first, since "#x1F" also starts with "#".
        if (inner.startsWith(u"#x"))
            number = numberOf(inner.mid(2), 16);
        else if (inner.startsWith(u'#'))
            number = numberOf(inner.mid(1), 10);
        else if (const auto found = namedEntities().constFind(inner.toString()); found != namedEntities().cend())
            named = *found;
        // `copied` does not move here, so the unknown reference goes out with the next stretch of
        // plain text.
        if (!number && !named)
            continue;  // stays as written
        out.append(QStringView(text).mid(copied, match.capturedStart() - copied));
        if (number)
            appendCodePoint(out, *number);
        else
            out.append(*named);
        copied = match.capturedEnd();
    }
    out.append(QStringView(text).mid(copied));
    return out;
}

QString resolve(const QString& base, const QString& href)
{
    // A path from the root does not use `base` at all.
    if (href.startsWith(u'/'))
        return href.mid(1);
    // Both paths are walked into this one list, so ".." in the link can take folders off the base:
    // "OEBPS/text" with "../img/a.png" gives "OEBPS/img/a.png".
    QStringList kept;
    auto walk = [&kept](const QStringList& parts) {
        for (const auto& part : parts) {
            if (part.isEmpty() || part == u".")
                continue;
            if (part == u"..") {
                // A ".." with nothing left to remove is dropped, so "../../x" from "a" gives "x".
                if (!kept.isEmpty())
                    kept.removeLast();
                continue;
            }
            kept.append(part);
        }
    };
    walk(base.split(u'/', Qt::SkipEmptyParts));
    walk(href.split(u'/'));
    return kept.join(u'/');
}

}  // namespace kestu::booktext
