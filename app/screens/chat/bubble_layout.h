// What a delivered message's bubble is made of, decided once per message:
// the text as shown, which cards stand in for it, whether there is a painted
// bubble at all, where the time goes, the emoji sizes and the corners. Pure
// and cheap; nothing here depends on the width the bubble gets.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QtCore/QString>

#include "app/media/media.h"
#include "app/theme/theme_definition.h"
#include "app/theme/theme_effects.h"

namespace kestu {

class ChatMessage;

// A shared post, story or review, by its own-host link.
struct LinkReference {
    QString kind;  // "post", "story" or "review"
    std::int64_t id = 0;
    bool operator==(const LinkReference&) const = default;
};

// The reference of an own-host link of exactly two path segments: "/p/<id>"
// a post, "/story/<id>" a story, "/review/<id>" a review; none otherwise.
std::optional<LinkReference> referenceFromLink(const QString& link,
                                                  const std::function<bool(const QString& host)>& isOwnHost);

// The text a message shows: a story reply drops its old built-in label line
// ("💬 Reply to your story" in any of the 13 languages) when it carries the
// story it answers.
QString storyReplyText(const ChatMessage& message);

// What the message list knows about the row, beside the message.
struct BubbleFlags {
    bool mine = false;         // own and not a reminder
    bool channel = false;      // the chat is a channel
    bool notPersonal = false;  // neither a direct nor the saved chat
    bool mediaBubble = false;  // the setting that puts bare media into bubbles
    bool joinsNext = false;    // the newer neighbour belongs to the same run
    BubbleShape shape = BubbleShape::classic;
    double radius = 16;
    std::function<bool(const QString& host)> isOwnHost;  // none: no link is own
    // A shared place's name from a location message text; none: never a place.
    std::function<std::optional<QString>(const QString& text)> placeOf;
};

struct BubbleLayout {
    QString shownText;
    std::optional<LinkReference> linkRef;
    std::optional<QString> place;
    bool hasText = false;
    bool hasAttachment = false;
    bool forwarded = false;
    MediaKind kind = MediaKind::other;  // meaningful with an attachment
    bool ownSide = false;               // mine and not in a channel

    bool cardOnly = false;
    int emojiCount = 0;
    bool bigEmoji = false;
    bool mediaInBubble = true;
    bool painted = false;
    bool fileRow = false;
    bool audioPill = false;
    bool visualInBubble = false;
    bool singleEmoji = false;
    bool stacked = false;
    bool inlineTime = false;
    bool roundText = false;
    bool gifBox = false;
    bool scrubbed = false;

    std::optional<double> emojiSize;  // 48/40/34 for one to three emoji
    std::optional<double> bigSize;    // set only for big emoji
    double fontSize = 15;
    // The animated emoji's box side and fallback size, for a single emoji.
    double emojiBox = 94;

    BubbleCorners corners;
    BubbleCorners bubbleCorners;

    // Bare media: the attachment drawn without a bubble, with its time pill.
    bool bareMedia() const { return !painted && !bigEmoji && !cardOnly; }
};

BubbleLayout layoutBubble(const ChatMessage& message, const BubbleFlags& flags);

}  // namespace kestu
