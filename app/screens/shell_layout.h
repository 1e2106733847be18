// The geometry of the main shell, computed from the window, the settings and
// what each pane shows: one pane or two, the left pane's width, and the
// insets and bar heights of a pane's body.
#pragma once

#include <optional>

#include "app/screens/shell_state.h"

namespace kestu {

struct ShellWindow {
    double width = 0;
    double height = 0;
    double top = 0;  // safe-area insets
    double bottom = 0;
    double dpr = 1;
};

struct ShellLook {
    bool splitWide = true;
    double splitShare = 0.4;
    bool hideBars = true;
    double barOpacity = 1;
    bool reverseChatList = false;
};
// The current settings.
ShellLook currentShellLook();

bool shellIsWide(const ShellLook& look, double width);
bool shellIsPortrait(const ShellLook& look, const ShellWindow& window);
double shellLeftWidth(const ShellLook& look, double width);
// What docks are sized by.
double shellPaneWidth(const ShellLook& look, double width, ShellMode mode);

struct ShellSplit {
    bool split = false;
    double leftWidth = 0;             // snapped to device pixels
    bool solidBars = false;           // of the backdrop
    std::optional<double> tintWidth;  // none: the tint covers the window
};
ShellSplit shellSplit(const ShellLook& look, const ShellWindow& window, ShellMode mode, ShellMode rightMode);

// What one pane shows, as its layout needs it.
struct PaneContent {
    ShellMode mode = ShellMode::home;
    bool chatOpen = false;      // mode chat with a chat in front
    bool composerChat = false;  // ... whose kind has a composer in the pane
    bool reelsFull = false;     // home on the feed's videos
    double composerHeight = 0;
};

struct PaneLayout {
    bool floating = false;
    bool solid = false;
    double barHeight = 56;
    bool underBars = false;
    double insetTop = 0;  // of the body
    double insetBottom = 0;
    double pageTopInset = 0;  // handed to an entity page
    double pageBottomInset = 0;
    std::optional<double> bodyTopInset;  // none: the window's own
    double bodyBottomInset = 0;
    double clearance = 0;
    double titleMinHeight = 0;
    double bottomMinHeight = 0;
    bool bottomBar = true;
};
PaneLayout shellPaneLayout(const ShellLook& look, const ShellWindow& window, const PaneContent& content);

// Which child the body of the solo and left panes shows: sign-in 0, home
// pager 1, search 2, everything else the overlay 3.
int shellBodyChild(ShellMode mode);

}  // namespace kestu
