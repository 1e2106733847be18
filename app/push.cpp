/*
 * One function-local static stream carries chat ids from notePushArrived() to whoever listens
 * through pushArrivals().
 */
#include "app/push.h"

namespace kestu {

void notePushArrived(std::int64_t chatId)
{
    if (chatId > 0)
        pushArrivals().publish(std::uint64_t(chatId));
}

Broadcast<std::uint64_t>& pushArrivals()
{
    static Broadcast<std::uint64_t> stream;
    return stream;
}

}  // namespace kestu
