// The sound of a shared screen without the call's own playback. The sound
// server's monitor of the speaker carries everything played, the peer's voice
// too, so the peer would hear itself. While the route is open, the other
// programs play into a private null output (made the default, their running
// streams moved there), which is looped to the speaker so the user still
// hears them; its monitor is what the share sends. The call's own playback
// stays on the speaker. Closing the route puts everything back.
#pragma once

#include <functional>
#include <memory>

#include <QtCore/QString>

namespace kestu::platform {

class ShareSoundRoute {
public:
    virtual ~ShareSoundRoute() = default;
    // The pipeline description of the share's sound.
    virtual QString source() const = 0;
    // The sound server's name of the speaker the call's playback must stay on.
    virtual QString speaker() const = 0;
};

// Opens the route to `speaker` (empty: the current default output).
// `keepOwnOn` runs with the speaker's name before the default output changes:
// the program's own playback must name it from then on, or it would follow
// the default into the share. Throws std::runtime_error when the sound server
// cannot make the route; nothing is left changed then.
std::unique_ptr<ShareSoundRoute> openShareSoundRoute(const QString& speaker,
                                                     const std::function<void(const QString&)>& keepOwnOn);

}  // namespace kestu::platform
