/*
 * Keeps shared content in two process-wide stores: a notifier for content that has no chat yet,
 * and a map keyed by chat id that gives each entry up once.
 */
#include "app/core/shared_in.h"

#include <map>

namespace kestu {

namespace {
std::map<std::uint64_t, SharedIn>& routed()
{
    static std::map<std::uint64_t, SharedIn> shares;
    return shares;
}
}  // namespace

ValueNotifier<std::optional<SharedIn>>& incomingShare()
{
    static ValueNotifier<std::optional<SharedIn>> share;
    return share;
}

void routeShareTo(std::uint64_t chatId, SharedIn content) { routed()[chatId] = std::move(content); }

std::optional<SharedIn> takeShareFor(std::uint64_t chatId)
{
    auto& shares = routed();
    const auto it = shares.find(chatId);
    if (it == shares.end())
        return std::nullopt;
    // Moved out before the erase, which destroys the entry `it` refers to.
    SharedIn content = std::move(it->second);
    shares.erase(it);
    return content;
}

}  // namespace kestu
