/*
 * Keeps one factory per settings page in a process-wide map, which the functions here fill, query
 * and empty.
 */
#include "app/screens/settings/settings_pages.h"

#include <map>

namespace kestu {

namespace {

std::map<SettingsPage, SettingsPageFactory>& settingsPageFactories()
{
    // Created on first use, so registering works even from another file's static initialiser.
    static std::map<SettingsPage, SettingsPageFactory> factories;
    return factories;
}

}  // namespace

void registerSettingsPage(SettingsPage page, SettingsPageFactory factory)
{
    // Registering a page a second time replaces its earlier factory.
    if (factory)
        settingsPageFactories()[page] = std::move(factory);
    else
        settingsPageFactories().erase(page);
}

bool settingsPageRegistered(SettingsPage page) { return settingsPageFactories().contains(page); }

QWidget* makeSettingsPage(SettingsPage page, const SettingsActions& actions)
{
    const auto it = settingsPageFactories().find(page);
    return it == settingsPageFactories().end() ? nullptr : it->second(actions);
}

void clearSettingsPages() { settingsPageFactories().clear(); }

}  // namespace kestu
