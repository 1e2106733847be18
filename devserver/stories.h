// Stories shared by the story requests and the demo world.
#pragma once

#include <cstdint>
#include <optional>

#include <QtCore/QString>

#include "kestu_story.pb.h"

namespace kestu::devserver {

class Store;

struct NewStory {
    std::uint64_t authorId = 0;
    QString kind{};  // "photo", "video", "text"
    std::uint64_t mediaId = 0;
    QString text{};
    std::uint32_t bg = 0;
    QString link{};
    std::optional<StoryLinkSticker> sticker{};
    std::optional<PostPlace> place{};
    std::int64_t createdAt = 0;
    // A demo story is made this many seconds old again at every demo start.
    std::optional<std::int64_t> demoAge{};
};

// Stores the story; it expires 24 hours after `createdAt`.
std::uint64_t addStory(Store& store, const NewStory& story);
// The user saw the story (with a reaction when `emoji` is not empty).
void markStoryViewed(Store& store, std::uint64_t storyId, std::uint64_t userId, std::int64_t at, const QString& emoji);

}  // namespace kestu::devserver
