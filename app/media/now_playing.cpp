/*
 * Holds one next-item hook for the process beside the pointer of its installer; installing
 * replaces both, so a late clear by an earlier owner changes nothing.
 */
#include "app/media/now_playing.h"

namespace kestu {

void NowPlayingController::setNextItemHook(const void* owner, NextItemHook hook)
{
    _owner = owner;
    _hook = std::move(hook);
}

void NowPlayingController::clearNextItemHook(const void* owner)
{
    if (_owner != owner)
        return;
    _owner = nullptr;
    _hook = nullptr;
}

std::optional<PlayingItem> NowPlayingController::nextAfter(const PlayingItem& completed) const
{
    return _hook ? _hook(completed) : std::nullopt;
}

NowPlayingController& nowPlaying()
{
    static NowPlayingController controller;
    return controller;
}

}  // namespace kestu
