// The home pages other features make for the shell, by screen.
#pragma once

#include <functional>

#include "app/core/home_order.h"

class QWidget;

namespace kestu {

class AppShell;

using HomePageFactory = std::function<QWidget*(AppShell& shell)>;
void registerHomePage(HomeScreen screen, HomePageFactory factory);
// The page's factory, or an empty one when no feature registered it.
HomePageFactory homePageFactory(HomeScreen screen);

}  // namespace kestu
