/*
 * Keeps one process-wide table of reset functions, sorted by layer, and runs through it on
 * request. The connection and core resets enter it during static start-up, by the same call that
 * other code uses. Entries stay for the life of the process, so each reset runs again on every
 * pass and must cope with services that are already gone.
 */
#include "tests/support/singletons.h"

#include <map>
#include <utility>
#include <vector>

#include "app/core/app_paths.h"
#include "app/core/browser_launch.h"
#include "app/core/clock.h"
#include "app/core/locale.h"
#include "app/core/prefs.h"
#include "app/core/presence.h"
#include "app/core/secret_store.h"
#include "app/core/settings.h"
#include "app/l10n/app_localizations.h"
#include "app/net/config.h"
#include "app/net/google_auth_desktop.h"
#include "app/net/session.h"
#include "app/text/emote_text.h"

namespace kestu::tests {

namespace {

// Built on first use: fixture headers register during static start-up, in
// no fixed order with this file.
std::multimap<ResetLayer, std::function<void()>, std::greater<>>& resets()
{
    // A multimap, since several resets may share a layer; those run in the order they were
    // registered.
    static std::multimap<ResetLayer, std::function<void()>, std::greater<>> all;
    return all;
}

[[maybe_unused]] const bool registeredNet = registerSingletonReset(ResetLayer::net, [] {
    setSession(nullptr);
    ServerConfig::reset();
    setGoogleOAuthSettings(std::nullopt);
});

[[maybe_unused]] const bool registeredCore = registerSingletonReset(ResetLayer::core, [] {
    presenceStore().clear();
    resetEmoteSlots();
    setBrowserLauncher(nullptr);
    AppLocalizations::setScope({});
    setAppSettings(nullptr);
    setPrefs(nullptr);
    setSecretStore(nullptr);
    setClock(nullptr);
});

}  // namespace

bool registerSingletonReset(ResetLayer layer, std::function<void()> reset)
{
    resets().emplace(layer, std::move(reset));
    return true;
}

void resetSingletons()
{
    for (const auto& [layer, reset] : resets())
        reset();
}

}  // namespace kestu::tests
