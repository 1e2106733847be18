/*
 * Resolves a tap to a room, letting a quick repeat on nearly the same spot keep the earlier one.
 */
#include "app/screens/spaces/voice_tap_guard.h"

#include <QtWidgets/QApplication>

#include "app/core/clock.h"

namespace kestu {

Chat VoiceTapGuard::meant(const Chat& room, std::optional<QPoint> at)
{
    const std::int64_t now = clock().nowMs();
    Chat target = room;
    if (at && _last && now - _last->atMs <= kAgainMs &&
        (*at - _last->at).manhattanLength() <= QApplication::startDragDistance())
        target = _last->room;
    // Stores the resolved room, not the one under the pointer, so a run of quick taps keeps to the
    // first.
    if (at)
        _last = Tap{target, *at, now};
    else
        _last.reset();
    return target;
}

}  // namespace kestu
