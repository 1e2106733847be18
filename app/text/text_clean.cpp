/*
 * Replaces display-only characters in typed text with bullets, and line feeds with line separators
 * for layout.
 */
#include "app/text/text_clean.h"

namespace kestu {

namespace {

// The length in code units of the private-use character at `i`, 0 when none.
int privateUseAt(const QString& text, qsizetype i)
{
    const char16_t c = text.at(i).unicode();
    if ((c >= 0xE000 && c <= 0xF8FF) || c == 0xFFFC)
        return 1;
    // A high surrogate of the private-use planes counts only with its low half; a lone one gives 0
    // and is kept.
    if (c >= 0xDB80 && c <= 0xDBFF && i + 1 < text.size()) {
        const char16_t low = text.at(i + 1).unicode();
        if (low >= 0xDC00 && low <= 0xDFFF)
            return 2;
    }
    return 0;
}

}  // namespace

QString cleanTypedText(const QString& text)
{
    qsizetype first = 0;
    while (first < text.size() && privateUseAt(text, first) == 0)
        ++first;
    if (first == text.size())
        return text;
    QString out = text.left(first);
    out.reserve(text.size());
    qsizetype i = first;
    while (i < text.size()) {
        if (privateUseAt(text, i) == 0) {
            out += text.at(i++);
            continue;
        }
        // Steps over the whole run by 1 or 2 units, so neighbours of both sizes share one bullet.
        while (i < text.size()) {
            const int n = privateUseAt(text, i);
            if (n == 0)
                break;
            i += n;
        }
        out += QChar(0x2022);
    }
    return out;
}

QString withLayoutBreaks(QString text)
{
    text.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
    return text;
}

}  // namespace kestu
