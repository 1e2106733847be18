/*
 * Picks the one thing a back or Escape request closes, by reading ShellState and calling the close
 * method that fits its mode. handleBack is the shared path: platformBack and Escape in an unsplit
 * window end in it. Escape in a split window chooses by pane first, and goes through handleBack
 * only for an app or a left thing that holds the mode.
 */
#include "app/screens/shell/back_handling.h"

#include "app/core/async.h"
#include "app/core/home_order.h"
#include "app/screens/shell/docks.h"
#include "app/shell_port/shell_hooks.h"

namespace kestu {

namespace {

void goToChats(ShellState& state)
{
    // A home order without the chats page gives -1, and the page then stays as it is.
    const int chats = static_cast<int>(state.homeOrder().indexOf(HomeScreen::chats));
    if (chats >= 0)
        state.goToPage(chats);
}

void closeChat(ShellState& state) { runLogged(state.backToHome(), QStringLiteral("shell: closing the chat")); }

}  // namespace

bool canExitOnBack(const ShellState& state)
{
    return state.mode() == ShellMode::login || (state.mode() == ShellMode::home && state.onChats());
}

bool handleBack(ShellState& state)
{
    // Tested before the mode: with search open in a chat, one back ends the search and the next
    // reaches the chat.
    if (state.chatSearchOpen()) {
        state.closeChatSearch();
        return true;
    }
    switch (state.mode()) {
    case ShellMode::home:
        if (state.onChats())
            return false;
        goToChats(state);
        return true;
    case ShellMode::chat:
        // The hook is optional, so it is tested before the call; true from it uses up this back
        // and the chat stays open.
        if (OpenChat* chat = state.chat(); chat && shellHooks().closeComposerPanel &&
                                             shellHooks().closeComposerPanel(*chat))
            return true;
        closeChat(state);
        return true;
    case ShellMode::search:
        state.closeSearch();
        return true;
    case ShellMode::page:
        state.popEntity();
        return true;
    case ShellMode::style:
        state.closeStyle();
        return true;
    case ShellMode::app:
        state.exitApp();
        return true;
    case ShellMode::inner:
        state.popInner();
        return true;
    case ShellMode::login:
    case ShellMode::empty:
    case ShellMode::chats:
        return false;
    }
    return false;
}

void platformBack(ShellState& state, bool callIsUp)
{
    if (callIsUp) {
        if (DockSource* source = dockSource())
            source->minimiseCall();
        return;
    }
    handleBack(state);
}

void handleEscape(ShellState& state, bool callIsUp, ShellPane pointerPane)
{
    if (callIsUp)
        return;
    if (!state.isSplit()) {
        handleBack(state);
        return;
    }
    if (state.chatSearchOpen()) {
        state.closeChatSearch();
        return;
    }
    // An app is opened over whatever the panes show (a book from a chat's
    // file): it is the top thing, over either pane.
    if (state.mode() == ShellMode::app) {
        handleBack(state);
        return;
    }
    // With an inner screen on the left and a chat open, Escape here closes the chat. The return
    // leaves the left pane alone even when nothing closed.
    if (pointerPane == ShellPane::right) {
        if (state.mode() == ShellMode::inner && state.innerOnRight())
            state.popInner();
        else if (state.mode() == ShellMode::page && state.entityOnRight())
            state.popEntity();
        else if (state.chat())
            closeChat(state);
        return;
    }
    // The mode belongs to the right pane here, so handleBack would act on that; the search is
    // closed directly.
    if (state.rightHoldsMode() && state.leftUnderRight() == ShellMode::search) {
        state.closeSearch();
        return;
    }
    if (isLeftThing(state.mode()) && !state.rightHoldsMode()) {
        handleBack(state);
        return;
    }
    if (!state.onChats())
        goToChats(state);
}

}  // namespace kestu
