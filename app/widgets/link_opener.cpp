/*
 * Hands a link to the browser and, when that fails, shows a notice through the messenger's toast
 * host; without a host only openWebLink's false result tells of it.
 */
#include "app/widgets/link_opener.h"

#include <QtCore/QUrl>

#include "app/core/browser_launch.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/widgets/toast.h"

namespace kestu {

void tellLinkCouldNotOpen()
{
    if (ToastHost* host = appMessenger())
        host->showSnackBar(noticeSnackBar(appStrings().linkCouldNotOpen()));
}

bool openWebLink(const QUrl& url)
{
    if (openInBrowser(url))
        return true;
    tellLinkCouldNotOpen();
    return false;
}

}  // namespace kestu
