#include "app/apps/reader/book.h"

#include <algorithm>

namespace kestu {

QString formatName(BookFormat format)
{
    switch (format) {
    case BookFormat::txt:
        return QStringLiteral("txt");
    case BookFormat::fb2:
        return QStringLiteral("fb2");
    case BookFormat::epub:
        return QStringLiteral("epub");
    case BookFormat::pdf:
        return QStringLiteral("pdf");
    case BookFormat::docx:
        return QStringLiteral("docx");
    case BookFormat::doc:
        return QStringLiteral("doc");
    case BookFormat::unsupported:
        break;
    }
    return QStringLiteral("unsupported");
}

BookFormat formatOf(const QString& text)
{
    const QString t = text.toLower();
    if (t == u"txt" || t.endsWith(u".txt") || t == u"text/plain")
        return BookFormat::txt;
    if (t == u"fb2" || t.endsWith(u".fb2"))
        return BookFormat::fb2;
    // Any mention of epub wins over the Word rules below (application/epub+zip).
    if (t.endsWith(u".epub") || t.contains(u"epub"))
        return BookFormat::epub;
    if (t == u"docx" || t.endsWith(u".docx") ||
        t == u"application/vnd.openxmlformats-officedocument.wordprocessingml.document")
        return BookFormat::docx;
    if (t == u"doc" || t.endsWith(u".doc") || t == u"application/msword")
        return BookFormat::doc;
    if (t.endsWith(u".pdf") || t.contains(u"pdf"))
        return BookFormat::pdf;
    return BookFormat::unsupported;
}

bool isReadable(const QString& fileName, const QString& mimeType)
{
    return formatOf(fileName) != BookFormat::unsupported || formatOf(mimeType) != BookFormat::unsupported;
}

double Book::progress() const
{
    if (totalChars < 1)
        return 0;
    return std::clamp(double(charOffset) / double(totalChars), 0.0, 1.0);
}

}  // namespace kestu
