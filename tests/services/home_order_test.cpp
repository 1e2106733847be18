/*
 * Checks how a stored order of home pages is repaired, filtered, rearranged and turned into names
 * and back. The functions take lists and return new ones, so each test compares plain values.
 */
#include <gtest/gtest.h>

#include "app/core/home_order.h"

namespace kestu {
namespace {

using enum HomeScreen;
using List = QList<HomeScreen>;

// Returns an optional so that a list and `std::nullopt` fit the same argument; `names({})` is a
// stored but empty list, not an absent one.
std::optional<QStringList> names(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* n : list)
        out.append(QString::fromLatin1(n));
    return out;
}

// A missing page is put in at its index in the default order. With apps, profile, feed stored,
// settings goes in at 0 and chats at 2, which gives settings, apps, chats, profile, feed. Names
// are matched by exact case, so `Chats` counts as unknown.
TEST(HomeOrder, StoredOrdersAreRepaired)
{
    struct Case {
        std::optional<QStringList> stored;
        bool migrate;
        List expected;
    };
    const Case cases[] = {
        {std::nullopt, true, {settings, feed, chats, apps, profile}},
        {names({}), false, {settings, feed, chats, apps, profile}},
        // The two older defaults become today's default, but only with migration.
        {names({"settings", "chats", "apps", "profile"}), true, {settings, feed, chats, apps, profile}},
        {names({"settings", "chats", "profile", "apps"}), true, {settings, feed, chats, apps, profile}},
        {names({"settings", "chats", "profile", "apps"}), false, {settings, feed, chats, profile, apps}},
        // Unknown names and repeats go; missing pages come back at their default place.
        {names({"chats", "chats", "bogus"}), true, {settings, feed, chats, apps, profile}},
        {names({"profile"}), true, {settings, feed, chats, apps, profile}},
        {names({"apps", "profile", "feed"}), true, {settings, apps, chats, profile, feed}},
        {names({"feed", "profile", "apps", "chats", "settings"}), true, {feed, profile, apps, chats, settings}},
        {names({"Chats", "SETTINGS"}), false, {settings, feed, chats, apps, profile}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.stored ? c.stored->join(",") : QStringLiteral("none")).toStdString());
        EXPECT_EQ(home_order::readOrder(c.stored, c.migrate), c.expected);
    }
}

TEST(HomeOrder, HiddenPagesNeverIncludeChatsOrSettingsOrRepeats)
{
    EXPECT_EQ(home_order::readHidden(std::nullopt), List{});
    EXPECT_EQ(home_order::readHidden(names({"chats", "feed", "feed", "settings"})), List{feed});
    // The result keeps the stored order and isn't sorted into the default one.
    EXPECT_EQ(home_order::readHidden(names({"profile", "bogus", "apps"})), (List{profile, apps}));
}

TEST(HomeOrder, VisibleOrderLeavesOutHiddenPages)
{
    const List order{settings, feed, chats, profile, apps};
    EXPECT_EQ(home_order::visibleOrder(order, {}), order);
    EXPECT_EQ(home_order::visibleOrder(order, {apps}), (List{settings, feed, chats, profile}));
    // Only membership in the hidden list counts; its own order has no effect on the result.
    EXPECT_EQ(home_order::visibleOrder(order, {profile, feed}), (List{settings, chats, apps}));
}

TEST(HomeOrder, DraggingAndTogglingRows)
{
    const List order{settings, feed, chats, apps, profile};
    // The first of five rows dropped below the last: target 4 with the row taken out.
    EXPECT_EQ(home_order::moved(order, 0, 4), (List{feed, chats, apps, profile, settings}));
    // The target is an index in the list without the moved row, so 0 puts the last row first.
    EXPECT_EQ(home_order::moved(order, 4, 0), (List{profile, settings, feed, chats, apps}));
    EXPECT_EQ(home_order::moved(order, 2, 2), order);
    // A source index outside the list leaves the order as it was.
    EXPECT_EQ(home_order::moved(order, 7, 0), order);

    // Toggling adds a page that isn't hidden and takes out one that is, keeping the rest.
    EXPECT_EQ(home_order::toggledHidden({}, feed), List{feed});
    EXPECT_EQ(home_order::toggledHidden({feed, apps}, feed), List{apps});
}

TEST(HomeOrder, NamesRoundTrip)
{
    // Goes through all the pages used here, so a name that can't be read back shows up.
    for (HomeScreen s : {settings, chats, profile, apps, feed})
        EXPECT_EQ(homeScreenNamed(homeScreenName(s)), s);
    EXPECT_EQ(homeScreenNames({settings, feed}), QStringList({"settings", "feed"}));
    EXPECT_FALSE(homeScreenMayHide(chats));
    EXPECT_FALSE(homeScreenMayHide(settings));
    EXPECT_TRUE(homeScreenMayHide(feed));
}

}  // namespace
}  // namespace kestu
