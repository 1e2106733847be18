/*
 * Turns one message and its row flags into the fixed facts a bubble is painted from. layoutBubble
 * works in order: it settles the shown text and any card that replaces it, then derives the yes/no
 * decisions, then corners and emoji sizes. Later fields read earlier ones, so the order of
 * assignments matters. referenceFromLink and storyReplyText feed the first step, and the result is
 * a plain value that shares no state with the message.
 */
#include "app/screens/chat/bubble_layout.h"

#include <algorithm>

#include <QtCore/QSet>
#include <QtCore/QUrl>

#include "app/chat/chat_helpers.h"
#include "app/l10n/app_localizations.h"
#include "app/text/linkify.h"
#include "kestu_message.pb.h"

namespace kestu {

namespace {

bool isVisual(MediaKind kind) { return kind == MediaKind::image || kind == MediaKind::gif || kind == MediaKind::video; }

// The built-in story-reply label of every language, made once.
const QSet<QString>& legacyStoryReplyLabels()
{
    // A function-local static is filled on first use, and the language makes that initialisation
    // thread-safe. Locales with the same wording collapse into one entry.
    static const QSet<QString> labels = [] {
        QSet<QString> out;
        for (const Locale& locale : AppLocalizations::supportedLocales())
            out.insert(lookupAppLocalizations(locale).storyReplyPrefix());
        return out;
    }();
    return labels;
}

}  // namespace

// An empty predicate means no host counts as own, so the link is not even parsed.
std::optional<LinkReference> referenceFromLink(const QString& link,
                                                  const std::function<bool(const QString& host)>& isOwnHost)
{
    if (!isOwnHost)
        return std::nullopt;
    const std::optional<OwnContentLink> own = ownContentIn(link.trimmed(), isOwnHost);
    if (!own)
        return std::nullopt;
    return LinkReference{own->kind, own->id};
}

QString storyReplyText(const ChatMessage& message)
{
    const QString text = QString::fromStdString(message.text());
    // The cheap tests come first, so the label set is consulted only for a message that carries a
    // story and starts like a label.
    if (message.story_ref() == 0 || !text.startsWith(QStringLiteral("💬 ")))
        return text;
    const qsizetype lineBreak = text.indexOf(QLatin1Char('\n'));
    // The whole first line must equal a known label. "💬 Reply to your story\nNice" becomes "Nice",
    // while a label with no line break after it stays as text.
    if (lineBreak < 0 || !legacyStoryReplyLabels().contains(text.left(lineBreak)))
        return text;
    return text.mid(lineBreak + 1);
}

BubbleLayout layoutBubble(const ChatMessage& message, const BubbleFlags& flags)
{
    BubbleLayout b;
    b.ownSide = flags.mine && !flags.channel;
    b.hasAttachment = message.has_attachment();
    b.forwarded = !message.forwarded_from().empty();
    if (b.hasAttachment)
        b.kind = mediaKindOf(message.attachment());
    const bool visual = b.hasAttachment && isVisual(b.kind);
    const bool hasReply = message.reply_to() != 0;
    const bool hasPost = message.post_ref() != 0;
    const bool hasStory = message.story_ref() != 0;
    const bool hasPoll = message.has_poll();
    const bool hasPreview = message.has_link_preview();
    const bool hasButtons = message.buttons_size() > 0;
    const bool noReminder = message.reminder_status() == REMINDER_NONE;

    // 1. The text as shown and the cards that stand in for it.
    b.shownText = storyReplyText(message);
    // The prefix is tested before trimming, so a link with leading spaces stays plain text. A post
    // link is dropped again and also stays text.
    if (b.shownText.startsWith(QLatin1String("http"))) {
        b.linkRef = referenceFromLink(b.shownText.trimmed(), flags.isOwnHost);
        if (b.linkRef && b.linkRef->kind == QLatin1String("post"))
            b.linkRef.reset();
    }
    if (!b.hasAttachment && flags.placeOf)
        b.place = flags.placeOf(b.shownText);
    // The clearing has to come before hasText is set, because the decisions below treat a replaced
    // text as no text.
    if (b.linkRef || b.place)
        b.shownText.clear();
    b.hasText = !b.shownText.isEmpty();

    // 2. The decisions.
    b.cardOnly = !b.hasAttachment && ((!b.hasText && (hasPost || hasStory || b.linkRef)) ||
                                      (hasStory && emojiOnlyCount(b.shownText) == 1));
    // The size is capped before it is narrowed to int, so a huge text cannot overflow the
    // conversion.
    b.emojiCount = b.hasText && !b.hasAttachment && !hasPost && !hasStory
                       ? emojiOnlyCount(b.shownText, int(std::min<qsizetype>(b.shownText.size(), 1 << 20)))
                       : 0;
    b.bigEmoji = b.emojiCount >= 1 && !b.forwarded && !hasReply && !hasPoll && !hasPreview && !hasButtons;
    // This is false just for a visual with nothing around it, in a personal chat with the setting
    // off. Without an attachment it is true.
    b.mediaInBubble = !(visual && !b.hasText && !b.forwarded && !flags.notPersonal && !flags.mediaBubble);
    // A bare photo that answers a message is still painted, through hasReply, although
    // mediaInBubble is false. A poll without text is painted because it has no attachment.
    b.painted = !b.bigEmoji && !b.cardOnly && (b.hasText || !b.hasAttachment || b.mediaInBubble || hasReply || hasPost);
    b.fileRow = b.hasAttachment && b.mediaInBubble && !visual && !b.hasText && !hasReply && !b.forwarded;
    b.audioPill = b.fileRow && b.kind == MediaKind::audio;
    b.visualInBubble = b.hasAttachment && b.mediaInBubble && visual;
    b.singleEmoji = b.emojiCount == 1 && !b.shownText.contains(QLatin1String("<:"));
    b.stacked = !b.fileRow && (!b.hasText || b.hasAttachment);
    b.inlineTime = b.hasText && !b.hasAttachment && !b.cardOnly && !b.bigEmoji && !b.singleEmoji && !hasPoll &&
                   !hasPreview && noReminder && !hasButtons;
    b.roundText = b.hasText && (flags.shape == BubbleShape::round || flags.shape == BubbleShape::pill);
    b.gifBox = flags.notPersonal && b.hasAttachment && b.kind == MediaKind::gif;
    b.scrubbed = b.hasAttachment && b.kind == MediaKind::audio && !b.hasText;

    // 3. Corners: in a classic run only the last bubble squares its corner.
    b.corners = flags.joinsNext && flags.shape == BubbleShape::classic ? BubbleCorners::all(flags.radius)
                                                                       : bubbleRadius(flags.shape, b.ownSide, flags.radius);
    b.bubbleCorners = b.audioPill ? BubbleCorners::all(40) : b.corners;

    // 4. Emoji sizes.
    if (b.emojiCount >= 1)
        b.emojiSize = emojiOnlyFontSize(b.shownText);
    // A size of 34 grows to 40 in a personal chat and is clamped to 26 elsewhere.
    if (b.bigEmoji) {
        if (!b.emojiSize)
            b.bigSize = flags.notPersonal ? 18.0 : 22.0;
        else
            b.bigSize = flags.notPersonal ? std::clamp(*b.emojiSize, 18.0, 26.0) : *b.emojiSize + 6;
    }
    // The big size wins over the plain emoji size, and ordinary text falls back to 15.
    b.fontSize = b.bigSize ? *b.bigSize : b.emojiSize ? *b.emojiSize : 15.0;
    b.emojiBox = flags.notPersonal ? 54 : 94;
    return b;
}

}  // namespace kestu
