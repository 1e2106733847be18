/*
 * Records the latest online flag and last-seen time of each reported user in two maps and phrases
 * them as a short status line. Reports and clear() end with changed(), on which views can ask
 * again.
 */
#include "app/core/presence.h"

#include <QtCore/QDateTime>

#include "app/l10n/app_localizations.h"
#include "kestu_account.pb.h"

namespace kestu {

void PresenceStore::applyOne(const Presence& presence)
{
    const auto id = static_cast<std::int64_t>(presence.user_id());
    _online[id] = presence.online();
    // An online report keeps the last time seen offline.
    if (!presence.online())
        _lastSeen[id] = static_cast<std::int64_t>(presence.last_seen());
}

void PresenceStore::apply(const Presence& presence)
{
    applyOne(presence);
    Q_EMIT changed();
}

void PresenceStore::clear()
{
    _online.clear();
    _lastSeen.clear();
    Q_EMIT changed();
}

bool PresenceStore::isOnline(std::int64_t userId) const
{
    const auto it = _online.find(userId);
    return it != _online.end() && it->second;
}

std::int64_t PresenceStore::lastSeen(std::int64_t userId) const
{
    const auto it = _lastSeen.find(userId);
    // 0 stands for unknown, and describe() then returns an empty text.
    return it == _lastSeen.end() ? 0 : it->second;
}

QString PresenceStore::describe(const AppLocalizations& strings, std::int64_t userId,
                                std::optional<std::int64_t> nowMs) const
{
    if (isOnline(userId))
        return strings.presenceOnline();
    const std::int64_t seen = lastSeen(userId);
    if (seen == 0)
        return {};
    const std::int64_t now = nowMs.value_or(QDateTime::currentMSecsSinceEpoch());
    // Last-seen times are in seconds, the clock in milliseconds: seen 1000 at now 1300000 gives
    // 300000 ms, or 5 minutes.
    const std::int64_t elapsedMs = now - seen * 1000;
    const std::int64_t minutes = elapsedMs / 60'000;
    const std::int64_t hours = elapsedMs / 3'600'000;
    const std::int64_t days = elapsedMs / 86'400'000;
    // A time ahead of the local clock gives a negative value and also reads as just now.
    if (minutes < 1)
        return strings.presenceLastSeen(strings.timeJustNow());
    if (minutes < 60)
        return strings.presenceLastSeen(strings.timeMinutesAgo(minutes));
    if (hours < 24)
        return strings.presenceLastSeen(strings.timeHoursAgo(hours));
    // Days are full spans of 24 hours, not calendar days: 47 hours is still yesterday, 48 hours is
    // 2 days.
    if (days == 1)
        return strings.presenceLastSeen(strings.timeYesterday());
    // From 7 full days on no number is given, so the last line handles 2 to 6.
    if (days > 6)
        return strings.presenceLastSeenLongAgo();
    return strings.presenceLastSeen(strings.timeDaysAgo(days));
}

PresenceStore& presenceStore()
{
    static PresenceStore* store = new PresenceStore;
    return *store;
}

}  // namespace kestu
