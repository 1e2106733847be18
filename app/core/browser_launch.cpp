#include "app/core/browser_launch.h"

#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

namespace kestu {

namespace {

BrowserLauncher& launcher()
{
    static BrowserLauncher current;
    return current;
}

}  // namespace

bool openInBrowser(const QUrl& url)
{
    if (launcher())
        return launcher()(url);
    return QDesktopServices::openUrl(url);
}

void setBrowserLauncher(BrowserLauncher replacement) { launcher() = std::move(replacement); }

}  // namespace kestu
