/*
 * Translates the words for chat kinds and roles into enums and answers questions about them,
 * keeping no state. A word missing from a table becomes `other`, so callers still get a value for
 * a kind or role unknown here.
 */
#include "app/protocol/chat.h"

#include <algorithm>

#include "app/protocol/word_table.h"
#include "kestu_chat.pb.h"

namespace kestu {

namespace {

// `other` has no row, being only the result for an unlisted word.
constexpr std::array<WordEntry<ChatKind>, 8> kChatKinds{{
    {"direct", ChatKind::direct},
    {"saved", ChatKind::saved},
    {"group", ChatKind::group},
    {"channel", ChatKind::channel},
    {"community", ChatKind::community},
    {"shop", ChatKind::shop},
    {"work", ChatKind::work},
    {"voice", ChatKind::voice},
}};

constexpr std::array<WordEntry<ChatRole>, 4> kChatRoles{{
    {"author", ChatRole::author},
    {"redactor", ChatRole::redactor},
    {"member", ChatRole::member},
    {"reader", ChatRole::reader},
}};

}  // namespace

ChatKind chatKindOf(std::string_view kind) { return wordToValue(kind, kChatKinds, ChatKind::other); }

bool isPersonal(std::string_view kind) { return kind == "direct" || kind == "saved"; }

bool isSpace(std::string_view kind) { return kind == "community" || kind == "shop" || kind == "work"; }

bool isSaved(std::string_view kind) { return kind == "saved"; }

bool showsMembers(std::string_view kind) { return kind != "direct" && kind != "saved" && kind != "shop"; }

bool isVoiceRoom(const Chat& chat) { return chat.kind() == "voice"; }

ChatRole chatRoleOf(std::string_view role)
{
    // An empty role means no membership and must be caught before the lookup, which would turn it
    // into `other`.
    if (role.empty())
        return ChatRole::none;
    return wordToValue(role, kChatRoles, ChatRole::other);
}

std::string_view chatRoleWord(ChatRole role) { return valueToWord(role, kChatRoles); }

bool mayModerate(ChatRole role) { return role == ChatRole::author || role == ChatRole::redactor; }

ChatRole addedMemberRole(ChatKind chat) { return chat == ChatKind::channel ? ChatRole::reader : ChatRole::member; }

// `author` is in neither list, so authorship is not handed over by a role change; `redactor` is
// offered in channels only.
std::vector<ChatRole> changeableRoles(ChatKind chat)
{
    if (chat == ChatKind::channel)
        return {ChatRole::redactor, ChatRole::reader};
    return {ChatRole::member, ChatRole::reader};
}

std::string_view newChatJoinPolicy(ChatKind kind, bool closed)
{
    return closed || kind == ChatKind::work ? "request" : "open";
}

LeaveEffect leaveEffectOf(ChatKind kind)
{
    switch (kind) {
    case ChatKind::direct:
    case ChatKind::saved:
        return LeaveEffect::removeFromList;
    case ChatKind::channel:
        return LeaveEffect::unfollow;
    default:
        return LeaveEffect::leave;
    }
}

std::int64_t chatActivityAt(const ChatSummary& summary)
{
    // Without a last message the getter gives the default one, whose time is 0, so the newest post
    // decides.
    return std::max(summary.last_post_at(), summary.last_message().sent_at());
}

bool chatNeverOpened(const ChatSummary& summary, std::uint64_t myUserId)
{
    // An empty chat has nothing to open, so it does not count as never opened.
    if (!summary.has_last_message())
        return false;
    for (const MemberRead& read : summary.reads()) {
        // The first mark with the user's id settles it; marks of other members are passed over.
        if (read.user_id() == myUserId)
            return read.last_read_message_id() == 0;
    }
    return true;
}

}  // namespace kestu
