// Opens addresses in the user's own browser, as a separate application.
// Everything that leaves the program for the browser goes through here, so
// tests can put a scripted browser in its place.
#pragma once

#include <functional>

class QUrl;

namespace kestu {

// False when the browser could not be launched.
bool openInBrowser(const QUrl& url);

// Tests: what opening does instead (null: the system's browser again).
using BrowserLauncher = std::function<bool(const QUrl& url)>;
void setBrowserLauncher(BrowserLauncher launcher);

}  // namespace kestu
