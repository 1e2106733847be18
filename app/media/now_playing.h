// What plays now, and what the player asks for when an item completes.
//
// The chat view installs a next-item hook so that voice messages play one
// after the other; it removes the hook only while it is still its own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QtCore/QString>

#include "app/media/media.h"

namespace kestu {

struct PlayingItem {
    std::uint64_t id = 0;  // the attachment id
    std::uint64_t size = 0;
    QString title;
    QString artist;
    MediaKind category = MediaKind::audio;
    QString mimeType;
    QString filename;

    // Two items are the same when their ids are.
    friend bool operator==(const PlayingItem& a, const PlayingItem& b) { return a.id == b.id; }
};

class NowPlayingController {
public:
    using NextItemHook = std::function<std::optional<PlayingItem>(const PlayingItem& completed)>;

    // `owner` tells the installer apart for clearNextItemHook.
    void setNextItemHook(const void* owner, NextItemHook hook);
    // Clears the hook only when `owner` installed the one in place.
    void clearNextItemHook(const void* owner);
    const void* nextItemOwner() const { return _owner; }

    // The item to play after `completed`, none to stop.
    std::optional<PlayingItem> nextAfter(const PlayingItem& completed) const;

private:
    const void* _owner = nullptr;
    NextItemHook _hook;
};

NowPlayingController& nowPlaying();

}  // namespace kestu
