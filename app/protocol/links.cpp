/*
 * Accepts only absolute http and https addresses that name a host; the text overload parses
 * strictly, so malformed input is refused rather than repaired, then defers to the QUrl one.
 */
#include "app/protocol/links.h"

#include <QtCore/QUrl>

namespace kestu {

bool isOpenableWebLink(const QUrl& url)
{
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    return !url.host().isEmpty();
}

bool isOpenableWebLink(std::string_view url)
{
    if (url.empty())
        return false;
    return isOpenableWebLink(QUrl(QString::fromUtf8(url.data(), qsizetype(url.size())), QUrl::StrictMode));
}

}  // namespace kestu
