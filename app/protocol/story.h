// Rules around the story messages: kinds, the text card's colour, where the
// link pill sits, the tray's lifetimes and the repost link.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <google/protobuf/repeated_field.h>

namespace kestu {
class Story;
class StoryAuthor;
class StoryLinkSticker;
class StoryResponse;

enum class StoryKind { photo, video, text, other };
StoryKind storyKindOf(std::string_view kind);

// The background of a text card, ARGB; 0 means the default colour.
inline constexpr std::uint32_t kDefaultStoryBackground = 0xFF3A2E6F;
std::uint32_t storyBackground(const Story& story);

// The frame's aspect ratio when neither the player nor the attachment gives one.
inline constexpr double kDefaultStoryAspect = 9.0 / 16.0;

// The centre of a link pill placed in the editor, inside the story's frame:
// x from -1 (left edge) to 1 (right edge), y from -1 (top) to 1 (bottom).
QPointF stickerCentre(const StoryLinkSticker& sticker, const QRectF& frame);

// The tray keeps an author for 24 hours after their newest story.
inline constexpr std::int64_t kTrayLifetimeSecs = 86400;
std::int64_t trayEntryExpiresAt(const StoryAuthor& author);

// The moment the tray next drops something: the earliest end among the
// authors and the user's own latest story; none when there is nothing.
std::optional<std::int64_t> nextTraySweep(const google::protobuf::RepeatedPtrField<StoryAuthor>& authors,
                                          std::optional<std::int64_t> ownLatestExpiry);

// A fetched story counts only when the reply is ok and carries it.
const Story* fetchedStory(const StoryResponse& reply);

// Sharing a post, story or review to one's story links to it with this fragment.
inline constexpr std::string_view kRepostFragment = "velk-repost";
std::string repostLink(std::string_view contentLink);

}  // namespace kestu
