// Back and Escape: both close exactly one thing, the innermost. Escape in the
// split window closes a running app first and otherwise acts on the pane
// under the mouse pointer; a call whose screen
// is full size takes back for itself and leaves Escape unanswered. At the
// root (home on the chats page, or signed out) back closes nothing.
#pragma once

#include "app/screens/shell_state.h"

namespace kestu {

// Home on the chats page, or signed out: back is the platform's to take.
bool canExitOnBack(const ShellState& state);

// Closes the innermost thing. Returns false when nothing was closed.
bool handleBack(ShellState& state);

// The platform's back request (the mouse's Back button). `callIsUp`: a call
// screen covers the window; it is minimised instead.
void platformBack(ShellState& state, bool callIsUp);

// The Escape request after the window found nothing of its own to close.
void handleEscape(ShellState& state, bool callIsUp, ShellPane pointerPane);

}  // namespace kestu
