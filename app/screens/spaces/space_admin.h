// Running a chat or space from the shell's chat menu: the members sheet, and
// a space's settings with its roles and bans.
#pragma once

namespace kestu {

// Fills the shell's hooks of the chat menu's members and settings entries.
void installSpaceAdmin();

}  // namespace kestu
