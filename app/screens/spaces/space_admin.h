// Running a space from the shell's chat menu: its settings, and from there
// its bans.
#pragma once

namespace kestu {

// Fills the shell's hooks of the chat menu's settings entry.
void installSpaceAdmin();

}  // namespace kestu
