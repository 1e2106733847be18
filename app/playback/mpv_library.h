// libmpv is opened on the first player, not at start (mpv_library.cpp).
#pragma once

namespace kestu {

// Starts opening libmpv on a thread of its own, so the first player a screen
// makes does not wait for it on the UI thread.
void preloadPlayback();
// Whether libmpv is open in this process.
bool playbackLoaded();

}  // namespace kestu
