/*
 * Turns story messages into what the app shows: words into kinds, sticker coordinates into points
 * and timestamps into expiry times, through free functions that keep no state.
 */
#include "app/protocol/story.h"

#include <algorithm>

#include "app/protocol/word_table.h"
#include "kestu_story.pb.h"

namespace kestu {

StoryKind storyKindOf(std::string_view kind)
{
    static constexpr std::array<WordEntry<StoryKind>, 3> table{{
        {"photo", StoryKind::photo},
        {"video", StoryKind::video},
        {"text", StoryKind::text},
    }};
    return wordToValue(kind, table, StoryKind::other);
}

std::uint32_t storyBackground(const Story& story) { return story.bg() == 0 ? kDefaultStoryBackground : story.bg(); }

QPointF stickerCentre(const StoryLinkSticker& sticker, const QRectF& frame)
{
    // Maps -1..1 onto the stretch from start to start + length: 0.5 with start 100 and length 200
    // gives 100 + 0.75 * 200 = 250. Values beyond the range are not clamped.
    const auto along = [](double start, double length, float at) { return start + (double(at) + 1.0) / 2.0 * length; };
    return {along(frame.left(), frame.width(), sticker.x()), along(frame.top(), frame.height(), sticker.y())};
}

std::int64_t trayEntryExpiresAt(const StoryAuthor& author) { return author.newest_at() + kTrayLifetimeSecs; }

std::optional<std::int64_t> nextTraySweep(const google::protobuf::RepeatedPtrField<StoryAuthor>& authors,
                                          std::optional<std::int64_t> ownLatestExpiry)
{
    std::optional<std::int64_t> next = ownLatestExpiry;
    for (const StoryAuthor& author : authors) {
        const std::int64_t end = trayEntryExpiresAt(author);
        next = next ? std::min(*next, end) : end;
    }
    return next;
}

const Story* fetchedStory(const StoryResponse& reply)
{
    // The pointer leads into `reply`, so it must not outlive it.
    return reply.ok() && reply.has_story() ? &reply.story() : nullptr;
}

std::string repostLink(std::string_view contentLink)
{
    // Without a '#', find gives npos and the whole link is kept; an existing fragment is replaced.
    std::string link(contentLink.substr(0, contentLink.find('#')));
    return link + "#" + std::string(kRepostFragment);
}

}  // namespace kestu
