// Plugs the global search, the new-chat sheet and the bell into every shell:
// the search body, the shell's new-chat action, the bell at the left of the
// home bar, and the bell's start, refresh after a sign-in and reset after a
// sign-out.
#pragma once

namespace kestu {

void installActivityScreens();

}  // namespace kestu
