/*
 * Holds the white-space test, trimming and regular-expression helpers. Text goes through
 * searchable before it is matched, and offsets found there also hold in the source text.
 */
#include "app/text/text_patterns.h"

namespace kestu::markup {

bool isSpace(QChar c)
{
    const char16_t u = c.unicode();
    // Of the control characters only U+0009 to U+000D count as space.
    if (u <= 0x20)
        return u == 0x20 || (u >= 0x09 && u <= 0x0D);
    switch (u) {
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return u >= 0x2000 && u <= 0x200A;
    }
}

QStringView trimmedEnd(QStringView text)
{
    qsizetype end = text.size();
    while (end > 0 && isSpace(text[end - 1]))
        --end;
    return text.first(end);
}

QStringView trimmed(QStringView text)
{
    text = trimmedEnd(text);
    qsizetype start = 0;
    while (start < text.size() && isSpace(text[start]))
        ++start;
    return text.sliced(start);
}

QRegularExpression compilePattern(const QString& pattern)
{
    QRegularExpression re(pattern);
    // A pattern that does not compile ends the program at its first use.
    if (!re.isValid())
        qFatal("markup pattern does not compile: %s at %d", qPrintable(re.errorString()), int(re.patternErrorOffset()));
    re.optimize();
    return re;
}

QString searchable(const QString& text)
{
    const qsizetype n = text.size();
    const QChar* data = text.constData();
    qsizetype i = 0;
    // Fast scan: most texts hold no surrogates at all.
    for (; i < n; ++i) {
        if (data[i].isSurrogate())
            break;
    }
    if (i == n)
        return text;
    QString out;
    for (; i < n; ++i) {
        const QChar c = data[i];
        // A proper pair is stepped over whole; only lone halves reach the replacement below.
        if (c.isHighSurrogate() && i + 1 < n && data[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate()) {
            // The copy is made at the first lone surrogate, so well-formed text comes back without
            // one.
            if (out.isNull())
                out = text;
            // One unit for one unit, which keeps every offset valid.
            out[i] = QChar::ReplacementCharacter;
        }
    }
    return out.isNull() ? text : out;
}

}  // namespace kestu::markup
