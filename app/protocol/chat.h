// Rules around the chat and membership messages: chat kinds, member roles,
// the activity time and read state of a chat-list entry, and the roles and
// door a new chat or member gets.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kestu {
class Chat;
class ChatSummary;

enum class ChatKind { direct, saved, group, channel, community, shop, work, voice, other };
ChatKind chatKindOf(std::string_view kind);

// "direct" and "saved" are personal; "community", "shop" and "work" are spaces.
// Kinds are compared exactly: "Community" is no space.
bool isPersonal(std::string_view kind);
bool isSpace(std::string_view kind);
// The user's own saved-messages chat.
bool isSaved(std::string_view kind);
// Whether a chat of this kind has a members entry: every kind but "direct",
// "saved" and "shop", the empty one included.
bool showsMembers(std::string_view kind);
// A voice room of a space; also a predicate over lists of rooms.
bool isVoiceRoom(const Chat& chat);

// A member's built-in role; `none` is not a member.
enum class ChatRole { none, author, redactor, member, reader, other };
ChatRole chatRoleOf(std::string_view role);
std::string_view chatRoleWord(ChatRole role);

// The creator and editors may moderate, post in a channel and invite.
bool mayModerate(ChatRole role);

// The role a new member gets: "reader" in a channel, else "member"; and the
// roles a member's role may be changed to.
ChatRole addedMemberRole(ChatKind chat);
std::vector<ChatRole> changeableRoles(ChatKind chat);

// The join policy a new chat is created with: "request" when the creator chose
// a closed chat, and always for a work space; otherwise "open".
std::string_view newChatJoinPolicy(ChatKind kind, bool closed);

// What leaving a chat does: a direct or saved chat only leaves the list, a
// channel is unfollowed, anything else is left.
enum class LeaveEffect { removeFromList, unfollow, leave };
LeaveEffect leaveEffectOf(ChatKind kind);

// When the chat was last active, in seconds: the later of its newest post and
// its last message.
std::int64_t chatActivityAt(const ChatSummary& summary);

// Never opened: the chat has a last message and the user's own read mark is
// missing or 0.
bool chatNeverOpened(const ChatSummary& summary, std::uint64_t myUserId);

}  // namespace kestu
