/*
 * Trims links from outside and hands them to routeOwnLink, both the start link and those received
 * later.
 */
#include "app/desktop/external_links.h"

#include <QtCore/QCoreApplication>

#include "app/shell_port/road_hooks.h"
#include "platform/app_links.h"

namespace kestu {

bool routeExternalLink(const QString& text) { return routeOwnLink(text.trimmed()); }

void listenForExternalLinks()
{
    static bool listening = false;
    if (listening)
        return;
    listening = true;
    auto& links = platform::appLinks();
    // The application object is the context, so the connection ends with it; connecting comes
    // before the start link is routed.
    QObject::connect(&links, &platform::AppLinks::received, QCoreApplication::instance(),
                     [](const QString& link) { routeExternalLink(link); });
    if (const QString first = links.initialLink(); !first.isEmpty())
        routeExternalLink(first);
}

}  // namespace kestu
