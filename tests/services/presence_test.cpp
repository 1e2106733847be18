/*
 * Checks how the presence store merges reports, tells its listeners and words the last-seen line.
 * A helper builds each report, apply or applyAll feeds it in, and isOnline, lastSeen and describe
 * read the outcome back. Every test makes its own store, so the English strings are the one thing
 * kept between tests.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/core/presence.h"
#include "app/l10n/app_localizations.h"
#include "kestu_account.pb.h"

namespace kestu {
namespace {

Presence report(std::int64_t user, bool online, std::int64_t lastSeen)
{
    Presence presence;
    presence.set_user_id(static_cast<std::uint64_t>(user));
    presence.set_online(online);
    presence.set_last_seen(static_cast<std::uint64_t>(lastSeen));
    return presence;
}

const AppLocalizations& english()
{
    static const AppLocalizations strings = lookupAppLocalizations(Locale{"en", {}, {}});
    return strings;
}

TEST(PresenceStoreTest, OnlineKeepsTheLastTimeSeenAndUnknownUsersAreOffline)
{
    PresenceStore store;
    store.apply(report(1, false, 1'700'000'000));
    // This report carries 0 as its time, yet 1'700'000'000 from the report before it must survive.
    store.apply(report(1, true, 0));
    EXPECT_TRUE(store.isOnline(1));
    EXPECT_EQ(store.lastSeen(1), 1'700'000'000);
    EXPECT_EQ(store.describe(english(), 1), QStringLiteral("online"));

    // Offline with a time of 0 means no time is known, so the text is empty instead of an age
    // counted from 1970.
    store.apply(report(2, false, 0));
    EXPECT_EQ(store.describe(english(), 2), QString());

    EXPECT_FALSE(store.isOnline(3));
    EXPECT_EQ(store.lastSeen(3), 0);
    EXPECT_EQ(store.describe(english(), 3), QString());

    store.clear();
    EXPECT_FALSE(store.isOnline(1));
    EXPECT_EQ(store.lastSeen(1), 0);
}

TEST(PresenceStoreTest, ApplyAllTellsTheListenersOnce)
{
    PresenceStore store;
    int changes = 0;
    QObject::connect(&store, &PresenceStore::changed, [&] { ++changes; });
    // Three reports in one list raise one change; the single apply further down brings the count
    // to 2.
    const std::vector<Presence> list{report(1, true, 0), report(2, false, 10), report(3, true, 0)};
    store.applyAll(list);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(store.isOnline(3));
    EXPECT_EQ(store.lastSeen(2), 10);
    store.apply(report(4, true, 0));
    EXPECT_EQ(changes, 2);
}

TEST(PresenceStoreTest, TheLastSeenLineByElapsedTime)
{
    constexpr std::int64_t seen = 1'700'000'000;
    constexpr std::int64_t minute = 60;
    constexpr std::int64_t hour = 60 * minute;
    constexpr std::int64_t day = 24 * hour;
    const struct {
        std::int64_t elapsedSeconds;
        const char* text;
    } cases[] = {
        {-30, "last seen just now"},  // a time in the future
        {59, "last seen just now"},
        {60, "last seen 1m ago"},
        {59 * minute, "last seen 59m ago"},
        {60 * minute, "last seen 1h ago"},
        {23 * hour + 59 * minute, "last seen 23h ago"},
        {24 * hour, "last seen yesterday"},
        {47 * hour + 59 * minute, "last seen yesterday"},
        {2 * day, "last seen 2d ago"},
        {6 * day, "last seen 6d ago"},
        {7 * day, "last seen a while ago"},
    };
    PresenceStore store;
    store.apply(report(9, false, seen));
    for (const auto& c : cases) {
        // The stored time is in seconds and describe takes now in milliseconds. For 60 elapsed
        // seconds, now is 1'700'000'060'000 and the text says 1m.
        const std::int64_t now = (seen + c.elapsedSeconds) * 1000;
        EXPECT_EQ(store.describe(english(), 9, now), QString::fromUtf8(c.text)) << c.elapsedSeconds;
    }
}

}  // namespace
}  // namespace kestu
