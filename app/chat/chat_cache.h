// The local cache of the signed-in user's chat list and of the newest
// messages of each opened chat, kept in the preference store so that the chat
// list and a chat show content at once after a start or while offline.
//
// Records (texts in standard base64 of the protocol-buffer bytes):
//   "kestu.cache.chats.<user id>"            a ChatListResponse with `chats`
//   "kestu.cache.msgs.<user id>.<chat id>"   a HistoryResponse with only
//                                            `messages`, the newest 60,
//                                            oldest first
// The user id in the keys keeps the accounts of one machine apart. Nothing
// is read or written while nobody is signed in, and every failure is
// swallowed: reads give an empty list, writes are lost. A signed-out
// account's records are removed with it.
#pragma once

#include <cstdint>
#include <vector>

#include <QtCore/QString>

namespace kestu {

class Session;

class ChatMessage;
class ChatSummary;

class ChatCache {
public:
    static constexpr int kMaxMessages = 60;

    static QString chatsKey(std::uint64_t userId);
    static QString messagesKey(std::uint64_t userId, std::uint64_t chatId);

    // The cached chat list in the order it was saved (after the writes
    // still under way).
    std::vector<ChatSummary> load() const;
    // Copies the list; it is encoded on a worker thread and stored once
    // encoded. Saves that come while one is encoded are coalesced: only the
    // newest follows it.
    void save(const std::vector<ChatSummary>& chats) const;
    // Waits for the chat list writes under way and stores them.
    void finishWrites() const;

    // The cached messages of a chat in chat order (oldest first).
    std::vector<ChatMessage> loadMessages(std::uint64_t chatId) const;
    // Keeps only the newest kMaxMessages of `messages` (given oldest first).
    void saveMessages(std::uint64_t chatId, const std::vector<ChatMessage>& messages) const;

    // Removes every record of that user (sign-out).
    void forgetUser(std::uint64_t userId) const;
};

ChatCache& chatCache();

// Forgets an account's cached chats when it signs out. Called once at
// start-up (and by tests that build their own session); a second call for
// the same session adds nothing.
void installChatCache(Session& session);

}  // namespace kestu
