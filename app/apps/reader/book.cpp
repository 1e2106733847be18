#include "app/apps/reader/book.h"

#include <algorithm>

namespace kestu {

double Book::progress() const
{
    if (totalChars < 1)
        return 0;
    return std::clamp(double(charOffset) / double(totalChars), 0.0, 1.0);
}

QString bookTitle(const QString& fileName)
{
    // Only the name counts: whatever folders a sender put before it go.
    QString name = fileName;
    const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    if (slash >= 0)
        name = name.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0)
        name = name.left(dot);
    name.replace(u'_', u' ');
    return name.trimmed();
}

}  // namespace kestu
