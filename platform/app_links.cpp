/*
 * Holds the one process-wide link object, made on first use and never destroyed.
 */
#include "platform/app_links.h"

namespace kestu::platform {

AppLinks& appLinks()
{
    static AppLinks* links = new AppLinks;
    return *links;
}

}  // namespace kestu::platform
