// The start of a benchmark program that shows screens: the offscreen
// platform unless the caller named one, and preferences with the language
// they keep.
#pragma once

#include <memory>

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include "app/core/locale.h"
#include "app/core/prefs.h"

namespace kestu::bench {

// Before the application is made.
inline void offscreenUnlessNamed()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Preferences kept in `folder`, and the texts in the language they hold.
inline void localizedPrefs(const QString& folder)
{
    setPrefs(std::make_unique<Prefs>(folder));
    loadSavedLocale();
    AppLocalizations::setScope([]() -> const AppLocalizations& { return appStrings(); });
}

}  // namespace kestu::bench
