// Joining, leaving and others coming in grow and shrink a voice room's place
// in a list (a line per person in it), so the list can move under a pointer
// that stays put. A second click of the same spot soon after the first means
// the room the first one meant, not the one moved under it.
#pragma once

#include <cstdint>
#include <optional>

#include <QtCore/QPoint>

#include "kestu_chat.pb.h"

namespace kestu {

class VoiceTapGuard {
public:
    // How soon a second tap on the same spot counts as the same tap again.
    static constexpr std::int64_t kAgainMs = 1000;

    // The room a tap on `room` means. `at` is where the pointer let go, in
    // global coordinates; a tap from the keyboard has none and is always its
    // own room.
    Chat meant(const Chat& room, std::optional<QPoint> at);

private:
    struct Tap {
        Chat room;
        QPoint at;
        std::int64_t atMs = 0;
    };
    std::optional<Tap> _last;
};

}  // namespace kestu
