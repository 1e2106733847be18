// The pages of the home pager, their order and which of them are hidden.
//
// The settings keep the full order (`mainScreens`, hidden pages included) and
// the hidden pages; the visible order is the full order without the hidden
// ones. Stored lists are repaired on reading: unknown names and repeats are
// dropped, missing pages are put back at their default place, chats and
// settings can never be hidden, and two older default orders (from before the
// feed page) become today's default.
#pragma once

#include <optional>

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace kestu {

enum class HomeScreen { settings, chats, profile, apps, feed };

// The stored name: "settings", "chats", "profile", "apps", "feed".
QString homeScreenName(HomeScreen screen);
std::optional<HomeScreen> homeScreenNamed(const QString& name);
QStringList homeScreenNames(const QList<HomeScreen>& screens);

// Chats and settings always stay.
bool homeScreenMayHide(HomeScreen screen);

// settings, feed, chats, apps, profile.
const QList<HomeScreen>& defaultHomeOrder();

namespace home_order {

// The hidden pages from their stored names.
QList<HomeScreen> readHidden(const std::optional<QStringList>& stored);

// The full order from its stored names. `migrateDefault`: an older default
// order becomes the default order (only while nothing is hidden).
QList<HomeScreen> readOrder(const std::optional<QStringList>& stored, bool migrateDefault = false);

// The full order without the hidden pages.
QList<HomeScreen> visibleOrder(const QList<HomeScreen>& order, const QList<HomeScreen>& hidden);

// The order after dragging the page at `from` to `to`, where `to` counts in
// the list with the dragged page already taken out.
QList<HomeScreen> moved(QList<HomeScreen> order, int from, int to);

// The hidden pages after tapping a page's visibility: shown pages are hidden
// (appended), hidden pages shown.
QList<HomeScreen> toggledHidden(QList<HomeScreen> hidden, HomeScreen screen);

}  // namespace home_order
}  // namespace kestu
