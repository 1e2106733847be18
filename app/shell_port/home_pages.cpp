/*
 * Maps a home screen to the factory registered for it. Registering a screen again replaces its
 * factory, and a lookup hands out a copy without adding an entry.
 */
#include "app/shell_port/home_pages.h"

#include <map>
#include <utility>

namespace kestu {

namespace {

std::map<HomeScreen, HomePageFactory>& factories()
{
    static std::map<HomeScreen, HomePageFactory> registered;
    return registered;
}

}  // namespace

void registerHomePage(HomeScreen screen, HomePageFactory factory) { factories()[screen] = std::move(factory); }

HomePageFactory homePageFactory(HomeScreen screen)
{
    const auto found = factories().find(screen);
    return found == factories().end() ? HomePageFactory() : found->second;
}

}  // namespace kestu
