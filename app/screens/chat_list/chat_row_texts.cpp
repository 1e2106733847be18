/*
 * Turns one chat summary into the words and icons of its row and into the tiles of its menu.
 * Title, sender, time and preview are each worked out afresh from the summary, the signed-in
 * user's id and the string catalogue, with nothing kept between calls. Time and preview both ask
 * chatRowPostShown() whether a post or the last message speaks for the row, so the two agree on
 * the source. The menu tiles depend instead on the chat's kind, the user's role and the pinned and
 * muted state.
 */
#include "app/screens/chat_list/chat_row_texts.h"

#include <QtCore/QTimeZone>

#include "app/chat/chat_helpers.h"
#include "app/feed/post_l10n.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/protocol/chat.h"
#include "app/protocol/message.h"
#include "app/protocol/user.h"
#include "app/text/emote_text.h"
#include "kestu_chat.pb.h"

namespace kestu {

namespace {

constexpr Icon kRowIconCampaign{0xef49};
constexpr Icon kRowIconVideocam{0xe04b};
constexpr Icon kRowIconVideocamOff{0xe04c};
constexpr Icon kRowIconPhone{0xe0cd};
constexpr Icon kRowIconPhoneMissed{0xe61f};
constexpr Icon kRowIconPhoto{0xe410};
constexpr Icon kRowIconGifBox{0xe7a3};
constexpr Icon kRowIconWave{0xe1b8};
constexpr Icon kRowIconAttach{0xe226};
constexpr Icon kRowIconMic{0xe029};
constexpr Icon kRowIconPushPin{0xf10d};
constexpr Icon kRowIconBell{0xe7f4};
constexpr Icon kRowIconBellOff{0xe7f6};
constexpr Icon kRowIconMarkRead{0xf18b};
constexpr Icon kRowIconPlaylistRemove{0xeb80};
constexpr Icon kRowIconLogout{0xe9ba};
constexpr Icon kRowIconDelete{0xe92e};

QString rowText(const std::string& text) { return QString::fromStdString(text); }

// A preview shows one line: the first line of the text.
QString rowOneLine(const QString& text)
{
    QString plain = plainEmoteText(text);
    // All lines are kept and run together, and simplified() trims the ends and folds repeated
    // spaces: "Hi\n\n there" becomes "Hi there".
    plain.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return plain.simplified();
}

// Fills only the icon and label, leaving the lead and body to the caller, so a sender set earlier
// survives.
void rowMediaLabel(const Attachment& attachment, const AppLocalizations& strings, ChatRowPreview& out)
{
    switch (mediaKindOf(attachment)) {
    case MediaKind::image:
        out.icon = kRowIconPhoto;
        out.label = strings.chatListImage();
        break;
    case MediaKind::gif:
        out.icon = kRowIconGifBox;
        out.label = QStringLiteral("GIF");
        break;
    case MediaKind::audio:
        out.icon = isVoiceMessage(attachment) ? kRowIconMic : kRowIconWave;
        out.label = isVoiceMessage(attachment) ? strings.previewVoice() : strings.commonAudio();
        break;
    case MediaKind::video:
        out.icon = kRowIconVideocam;
        out.label = strings.previewVideo();
        break;
    case MediaKind::other:
        out.icon = kRowIconAttach;
        out.label = strings.commonFile();
        break;
    }
}

}  // namespace

// The result points into the summary and is good only as long as the summary lives unchanged. A
// direct chat whose only member is the user gives null, so callers need a fallback even for that
// kind.
const User* chatRowPeer(const ChatSummary& summary, std::uint64_t me)
{
    if (summary.chat().kind() != "direct")
        return nullptr;
    for (const User& member : summary.members())
        if (member.id() != me)
            return &member;
    return nullptr;
}

// 0 stands for no peer.
std::uint64_t chatRowPeerId(const ChatSummary& summary, std::uint64_t me)
{
    const User* peer = chatRowPeer(summary, me);
    return peer ? peer->id() : 0;
}

// Tried in order: the saved chat's fixed name, the peer's name, the chat's own title, and last a
// text with the id. A direct chat without a peer falls through to the last two.
QString chatRowTitle(const ChatSummary& summary, std::uint64_t me, const AppLocalizations& strings)
{
    if (summary.chat().kind() == "saved")
        return strings.chatSavedMessages();
    if (const User* peer = chatRowPeer(summary, me))
        return displayName(*peer);
    if (!summary.chat().title().empty())
        return rowText(summary.chat().title());
    return strings.chatUntitled(QString::number(summary.chat().id()));
}

QString chatRowSender(const ChatSummary& summary, std::uint64_t me, const AppLocalizations& strings)
{
    if (isPersonal(summary.chat().kind()) || !summary.has_last_message())
        return {};
    const std::uint64_t sender = summary.last_message().sender_id();
    // With me at 0 nobody is signed in, and a message whose sender id is also 0 must not be shown
    // as the user's own.
    if (me != 0 && sender == me)
        return strings.commonYou();
    for (const User& member : summary.members())
        if (member.id() == sender)
            return displayName(member);
    return {};
}

bool chatRowPostShown(const ChatSummary& summary)
{
    const std::int64_t messageAt = summary.has_last_message() ? summary.last_message().sent_at() : 0;
    // An unset time reads as 0, so the first test keeps a chat with neither post nor message from
    // counting 0 >= 0 as a post. A post and a message both at 100 show the post.
    return summary.last_post_at() >= 1 && summary.last_post_at() >= messageAt;
}

QString chatRowShortTime(std::int64_t seconds, const QDateTime& now)
{
    // Moved to the zone of `now` before the dates are compared, otherwise the two days could be
    // counted in different zones. The test is on the calendar day, not on elapsed time: at 00:10 a
    // message from 23:50 already shows its date.
    const QDateTime at = QDateTime::fromSecsSinceEpoch(seconds).toTimeZone(now.timeZone());
    if (at.date() == now.date())
        return at.time().toString(QStringLiteral("HH:mm"));
    return at.date().toString(QStringLiteral("dd.MM"));
}

QString chatRowTime(const ChatSummary& summary, const QDateTime& now)
{
    if (chatRowPostShown(summary))
        return chatRowShortTime(summary.last_post_at(), now);
    if (summary.has_last_message())
        return chatRowShortTime(summary.last_message().sent_at(), now);
    return {};
}

QString ChatRowPreview::plain() const
{
    QStringList parts;
    for (const QString& part : {lead, label, body})
        if (!part.isEmpty())
            parts << part;
    // Joined with no separator, since the parts carry their own spacing: "Anna: ", "GIF" and "
    // hello" give "Anna: GIF  hello".
    return parts.join(QString());
}

// The first case that fits wins: a space's description, a post, no message, a call, an attachment,
// then plain text or a shared item. The order matters, as a later case may also hold; a call
// message, for one, never shows its text.
ChatRowPreview chatRowPreview(const ChatSummary& summary, std::uint64_t me, const AppLocalizations& strings)
{
    ChatRowPreview out;
    // Only the description is shown here, even when the space has posts or messages; chatRowTime()
    // still gives their time.
    if (isSpace(summary.chat().kind())) {
        out.body = rowOneLine(rowText(summary.description()));
        return out;
    }
    if (chatRowPostShown(summary)) {
        out.icon = kRowIconCampaign;
        // The fallback is tested after flattening, so a post of nothing but blanks also reads as a
        // new post.
        const QString text = rowOneLine(previewPost(rowText(summary.last_post_text()), strings));
        out.body = text.isEmpty() ? strings.chatListNewPost() : text;
        return out;
    }
    if (!summary.has_last_message()) {
        out.body = strings.chatListNoMessages();
        return out;
    }
    // Asked for only after the post case, so a post carries no sender. Personal chats give an
    // empty name and thus no lead.
    const QString sender = chatRowSender(summary, me, strings);
    if (!sender.isEmpty())
        out.lead = sender + QStringLiteral(": ");
    const ChatMessage& message = summary.last_message();
    const QString text = rowOneLine(rowText(message.text()));
    if (message.has_call()) {
        const CallLog& call = message.call();
        const bool mine = me != 0 && message.sender_id() == me;
        // Several flags may be set at once: declined beats failed, which beats missed. Only a call
        // with none of them shows its direction and duration.
        if (call.declined())
            out.body = strings.bubbleDeclined();
        else if (call.failed())
            out.body = strings.callEndedFailed();
        else if (call.missed())
            out.body = mine ? strings.bubbleNoAnswer() : strings.bubbleMissedCall();
        else
            out.body = (mine ? strings.bubbleOutgoingCall() : strings.bubbleIncomingCall()) + QStringLiteral(" · ") +
                       fmtDuration(call.duration_s());
        // The icon looks at missed alone, apart from the wording: a call both declined and missed
        // reads as declined but has the missed icon.
        if (call.video())
            out.icon = call.missed() ? kRowIconVideocamOff : kRowIconVideocam;
        else
            out.icon = call.missed() ? kRowIconPhoneMissed : kRowIconPhone;
        out.iconTone = callRecordAlert(call, mine) ? ChatRowPreview::Tone::danger : ChatRowPreview::Tone::accent;
        return out;
    }
    if (message.has_attachment()) {
        rowMediaLabel(message.attachment(), strings, out);
        // The two spaces set the caption off from the label before it; without a caption the body
        // stays empty.
        if (!text.isEmpty())
            out.body = QStringLiteral("  ") + text;
        return out;
    }
    // A shared story or post without words of its own: what was shared.
    if (text.isEmpty() && message.story_ref() != 0)
        out.body = strings.storyCardTitle();
    else if (text.isEmpty() && message.post_ref() != 0)
        out.body = strings.shellPostTitle();
    else
        out.body = text;
    return out;
}

std::vector<ChatRowMenuTile> chatRowMenuTiles(const ChatSummary& summary, const AppLocalizations& strings)
{
    const std::string& kind = summary.chat().kind();
    const bool personal = isPersonal(kind);
    const bool channel = kind == "channel";
    const ChatRole role = chatRoleOf(summary.my_role());
    // Personal chats never count as owned, whatever role the summary holds, so they get the remove
    // tile and not the delete one.
    const bool owner = !personal && role == ChatRole::author;

    std::vector<ChatRowMenuTile> tiles;
    // Pinned or not, the action is the same and only the wording changes, so whoever runs it has
    // to look at the current state. The mute tile below works alike.
    if (summary.pinned_at() != 0)
        tiles.push_back({ChatRowAction::pin, kRowIconPushPin, strings.chatListUnpin(), {}, false});
    else
        tiles.push_back({ChatRowAction::pin, kRowIconPushPin, strings.chatListPin(), {}, false});
    if (summary.muted())
        tiles.push_back({ChatRowAction::mute, kRowIconBell, strings.commonUnmute(), {}, false});
    else
        tiles.push_back({ChatRowAction::mute, kRowIconBellOff, strings.commonMute(), {}, false});
    // Left out for a shop's author and redactor; a shop's other members still get it.
    if (!(kind == "shop" && (role == ChatRole::author || role == ChatRole::redactor)))
        tiles.push_back({ChatRowAction::markRead, kRowIconMarkRead, strings.chatListMarkRead(), {}, false});
    // Exactly one of remove and deleteChat is added, always last. A plain group member gets pin,
    // mute, mark read and leave; a shop's author gets pin, mute and delete. Removing a personal
    // chat is the one case here not marked as danger.
    if (!owner) {
        if (personal)
            tiles.push_back({ChatRowAction::remove, kRowIconPlaylistRemove, strings.chatListRemove(),
                             strings.chatListRemoveHint(), false});
        else if (channel)
            tiles.push_back({ChatRowAction::remove, kRowIconLogout, strings.chatListUnfollow(),
                             strings.chatListUnfollowHint(), true});
        else
            tiles.push_back(
                {ChatRowAction::remove, kRowIconLogout, strings.commonLeave(), strings.chatListLeaveHint(), true});
    } else {
        // Every owned kind other than a channel takes the group wording. The hint is empty, so the
        // sheet gives this tile 48 in height, not 60.
        tiles.push_back({ChatRowAction::deleteChat, kRowIconDelete,
                         channel ? strings.chatListDeleteChannel() : strings.chatListDeleteGroup(), {}, true});
    }
    return tiles;
}

}  // namespace kestu
