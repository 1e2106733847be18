// Where the settings pages of every subsystem plug into the settings home.
//
// A subsystem registers a factory for its page at start-up:
//
//     registerSettingsPage(SettingsPage::storage, [](const SettingsActions&) {
//         return new StorageScreen;
//     });
//
// The settings home shows a page's row only while a factory is registered
// for it, and builds the page afresh each time its row is tapped; the page
// is opened as an inner page of the shell under the row's title. Pages that
// open further pages use `openInner` from the actions they are given.
#pragma once

#include <functional>

#include <QtCore/QString>

class QWidget;

namespace kestu {

enum class SettingsPage {
    appearance,
    chatList,
    chats,
    calls,
    privacy,
    storage,
    admin,
    advanced,
    bots,
    builtApps,
    feedback,
    account,
    // Opened from the privacy page.
    blocked,
    moderation,
    // Opened from the testers page.
    diagnostics,
    testers,
};

// What the shell lends the pages.
struct SettingsActions {
    // The signed-out action (the account page).
    std::function<void()> onLoggedOut;
    // Opens the theme screen (the appearance page).
    std::function<void()> openStyle;
    // Opens `page` as an inner page titled `title` (read again in a new
    // language).
    std::function<void(std::function<QString()> title, QWidget* page)> openInner;
    // Closes the top inner page (a page that removed what it showed).
    std::function<void()> closeInner;
};

using SettingsPageFactory = std::function<QWidget*(const SettingsActions& actions)>;

// A null factory removes the page (its row is no longer shown).
void registerSettingsPage(SettingsPage page, SettingsPageFactory factory);
bool settingsPageRegistered(SettingsPage page);
// A new page, or null when none is registered.
QWidget* makeSettingsPage(SettingsPage page, const SettingsActions& actions);
// Tests: forgets every registration.
void clearSettingsPages();

}  // namespace kestu
