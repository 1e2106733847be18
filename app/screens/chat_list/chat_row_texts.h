// What one row of the chat list says, worked out from its summary: the title,
// the sender before the preview, the time, the preview line and the tiles of
// the row menu. Pure functions of the summary, the signed-in user and the
// catalogue, so the rows hold no state of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include "app/widgets/icons.h"

namespace kestu {

class AppLocalizations;
class ChatSummary;
class User;

// The other member of a direct chat; none for other kinds.
const User* chatRowPeer(const ChatSummary& summary, std::uint64_t me);
std::uint64_t chatRowPeerId(const ChatSummary& summary, std::uint64_t me);

QString chatRowTitle(const ChatSummary& summary, std::uint64_t me, const AppLocalizations& strings);
// Empty for personal chats, without a last message, or for a sender who is
// no longer a member.
QString chatRowSender(const ChatSummary& summary, std::uint64_t me, const AppLocalizations& strings);
// The newest post is newer than (or as new as) the last message.
bool chatRowPostShown(const ChatSummary& summary);
// "09:05" for today, else "03.11" (day and month, never the year).
QString chatRowShortTime(std::int64_t seconds, const QDateTime& now);
// The time of the post or the last message; empty without either.
QString chatRowTime(const ChatSummary& summary, const QDateTime& now);

// The preview line in its parts, drawn left to right: an icon, the sender's
// lead ("Anna: "), a label in the accent colour and the body in the
// secondary colour. Parts that are empty are left out.
struct ChatRowPreview {
    enum class Tone { accent, danger };
    Icon icon;
    Tone iconTone = Tone::accent;
    QString lead;
    QString label;
    QString body;

    QString plain() const;
};
ChatRowPreview chatRowPreview(const ChatSummary& summary, std::uint64_t me, const AppLocalizations& strings);

enum class ChatRowAction { pin, mute, markRead, remove, deleteChat };

struct ChatRowMenuTile {
    ChatRowAction action;
    Icon icon;
    QString title;
    QString hint;
    bool danger = false;
};
// The tiles under the menu's title, in order.
std::vector<ChatRowMenuTile> chatRowMenuTiles(const ChatSummary& summary, const AppLocalizations& strings);

// The colour of leaving and deleting.
inline constexpr unsigned kChatRowDangerRgb = 0xFFE05252;

}  // namespace kestu
