/*
 * Tries a link as a post, then an invite, then a handle, and raises the event of the first that
 * matches.
 */
#include "app/shell_port/road_hooks.h"

#include "app/core/app_events.h"
#include "app/net/config.h"
#include "app/text/linkify.h"

namespace kestu {

RoadHooks& roadHooks()
{
    static RoadHooks hooks;
    return hooks;
}

bool routeOwnLink(const QString& link)
{
    const OwnHostTest own = [](const QString& host) { return ServerConfig::isOwnHost(host); };
    if (const auto post = ownPostIn(link, own)) {
        // A recognised but malformed link ends the search: post number 0 returns false without
        // trying the invite or handle test.
        if (*post <= 0)
            return false;
        requestOpenPostLink(*post);
        return true;
    }
    if (const auto code = ownInviteIn(link, own)) {
        if (code->isEmpty())
            return false;
        requestOpenInvite(*code);
        return true;
    }
    if (const auto handle = ownHandleIn(link, own)) {
        if (handle->isEmpty())
            return false;
        requestOpenHandle(*handle);
        return true;
    }
    return false;
}

}  // namespace kestu
