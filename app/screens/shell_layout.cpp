/*
 * Computes the shell's geometry with functions that keep no state; currentShellLook alone reads
 * the settings, and the others work on the look they are given. The wide test comes first, and the
 * portrait test, the pane width and the split are built on it. shellPaneLayout then works out one
 * pane's bars and insets from its mode and content, without asking whether a second pane exists.
 */
#include "app/screens/shell_layout.h"

#include <algorithm>
#include <cmath>

#include "app/core/settings.h"

namespace kestu {

ShellLook currentShellLook()
{
    const AppSettings& s = appSettings().value();
    // Out-of-range settings are pulled in here, so a stored share of 0.9 reaches the other
    // functions as 0.66.
    return {s.splitWide, std::clamp(s.splitShare, 0.25, 0.66), s.hideBars, std::clamp(s.barOpacity, 0.0, 1.0),
            s.reverseChatList};
}

bool shellIsWide(const ShellLook& look, double width) { return look.splitWide && width >= 900; }

bool shellIsPortrait(const ShellLook& look, const ShellWindow& window)
{
    return !shellIsWide(look, window.width) && window.height > window.width;
}

double shellLeftWidth(const ShellLook& look, double width)
{
    // At width 900 a share of 0.25 gives 225, which is raised to 320. The limit for the right side
    // is applied last and wins in a narrow window: at 600 the left gets 280.
    return std::min(std::max(look.splitShare * width, 320.0), width - 320);
}

double shellPaneWidth(const ShellLook& look, double width, ShellMode mode)
{
    if (shellIsWide(look, width) && mode != ShellMode::login)
        return width - shellLeftWidth(look, width) - 1;
    return width;
}

ShellSplit shellSplit(const ShellLook& look, const ShellWindow& window, ShellMode mode, ShellMode rightMode)
{
    ShellSplit result;
    result.split = shellIsWide(look, window.width) && mode != ShellMode::login;
    if (result.split) {
        const double dpr = window.dpr > 0 ? window.dpr : 1;
        // Rounded in device pixels: 400.5 at a dpr of 1.5 is 600.75, becomes 601 and comes back as
        // about 400.67. A dpr of zero or less counts as 1, which keeps the division valid.
        result.leftWidth = std::round(shellLeftWidth(look, window.width) * dpr) / dpr;
        if (rightMode == ShellMode::empty)
            result.tintWidth = result.leftWidth;
    }
    result.solidBars = !(look.hideBars && mode != ShellMode::login);
    return result;
}

PaneLayout shellPaneLayout(const ShellLook& look, const ShellWindow& window, const PaneContent& content)
{
    const ShellMode m = content.mode;
    const double T = window.top;
    const double B = window.bottom;
    PaneLayout out;
    out.floating = look.hideBars && m != ShellMode::login;
    out.solid = m != ShellMode::login && !look.hideBars;
    // A top inset of 24 with no bottom one gives 32, raised to 48; a bottom inset of 20 with no
    // top one gives 76.
    out.barHeight = std::max(48.0, 56 - (T - B));
    const double barH = out.barHeight;
    const bool homeOrSearch = m == ShellMode::home || m == ShellMode::search;
    const double composerH = std::max(content.composerHeight, 56.0);

    // The first match wins. Home and an open chat under floating bars match nothing and keep 0.
    double t = 0;
    if (m == ShellMode::app)
        t = 0;
    else if (out.solid || (m == ShellMode::search && !look.reverseChatList) ||
             (out.floating && (m == ShellMode::style || m == ShellMode::inner)))
        t = barH;
    else if (m == ShellMode::login || (m != ShellMode::home && m != ShellMode::search && !content.chatOpen))
        t = barH / 4;

    double v = 0;
    if (m == ShellMode::app || content.reelsFull)
        v = 0;
    else if (content.chatOpen)
        v = out.floating ? 0 : composerH;
    else if (out.solid || (m == ShellMode::search && look.reverseChatList))
        v = 56;

    out.underBars = out.floating && (homeOrSearch || content.chatOpen || m == ShellMode::page);
    // A body that runs under the bars keeps zero insets of its own; the room it must leave is
    // passed on in the page and body insets below.
    if (!out.underBars) {
        out.insetTop = T + t;
        out.insetBottom = B + v;
    }
    if (m == ShellMode::page && out.underBars) {
        out.pageTopInset = T + t;
        out.pageBottomInset = B + v;
    }

    if (homeOrSearch)
        out.bodyTopInset = out.floating ? T + barH / 4 : 0;
    if (content.chatOpen)
        out.bodyBottomInset = out.floating ? (content.composerChat ? composerH : 0) + B : 0;
    else if (out.floating && (homeOrSearch || m == ShellMode::chats))
        out.bodyBottomInset = 64 + B;

    out.clearance = out.floating ? T + barH : 0;
    out.titleMinHeight = m == ShellMode::app ? 0 : barH;
    out.bottomMinHeight = m == ShellMode::app ? 0 : 56;
    out.bottomBar = !content.reelsFull;
    return out;
}

int shellBodyChild(ShellMode mode)
{
    switch (mode) {
    case ShellMode::login:
        return 0;
    case ShellMode::home:
        return 1;
    case ShellMode::search:
        return 2;
    default:
        return 3;
    }
}

}  // namespace kestu
