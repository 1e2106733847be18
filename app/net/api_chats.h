// The request routines of chats and messages, calls and voice rooms.
// Each takes the connection (api_service.h) first; the messages they take and
// give are forward-declared here, so a caller includes the generated header of
// the area it reads.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <QCoro/QCoroTask>

#include "app/net/api_service.h"

namespace kestu {

class AlbumItem;
class Chat;
class ChatMessage;
class ChatSummary;
class DirectRequest;
class MemberChanged;
class SavedItemsRequest;
class SavedItemsResponse;
class SearchHistoryRequest;
class SearchHistoryResponse;
class SearchResult;
class ThreadResponse;
class User;
class VoiceJoinResponse;
class VoiceRoomState;
class VoiceStreamResponse;
enum CallEndReason : int;
enum CallMedia : int;

// The named inputs of the larger routines; what is not given is written with
// the value shown.
struct CreateChatOptions {
    QString handle{};
    bool isPublic = false;
    QString joinPolicy{};
    std::uint64_t parentId = 0;
    std::uint64_t sectionId = 0;
    // Added as members with no role of their own, in this order.
    std::vector<std::uint64_t> members{};
};

struct SendMessageOptions {
    std::uint64_t attachmentId = 0;
    std::uint64_t replyTo = 0;
    std::uint64_t clientMsgId = 0;
    QString groupId{};
    bool silent = false;
    bool whenOnline = false;
    QString forwardedFrom{};
    std::uint64_t forwardedChatId = 0;
    std::uint64_t forwardedMessageId = 0;
    std::uint64_t postRef = 0;
    std::uint64_t storyRef = 0;
    QStringList pollOptions{};
    bool pollMulti = false;
};

namespace api {

// Chats and messages.
QCoro::Task<std::vector<ChatSummary>> listChats(ApiService& api);
QCoro::Task<Chat> createChat(ApiService& api, QString kind, QString title, CreateChatOptions options = {});
QCoro::Task<Chat> openDirect(ApiService& api, std::uint64_t userId);
QCoro::Task<std::optional<Chat>> directRequest(ApiService& api, DirectRequest request);
QCoro::Task<Chat> joinChat(ApiService& api, std::uint64_t chatId);
// Leaves the chat.
void removeChat(ApiService& api, std::uint64_t chatId);
void deleteChat(ApiService& api, std::uint64_t chatId);
// The same requests, completing once the server took them; a refusal fails
// with its reason.
QCoro::Task<void> removeChatConfirmed(ApiService& api, std::uint64_t chatId);
QCoro::Task<void> deleteChatConfirmed(ApiService& api, std::uint64_t chatId);
// Add someone with a role, or give a member another one; remove a member.
// Both complete with the member's role as the server then holds it (empty:
// gone); a refusal fails with its reason.
QCoro::Task<MemberChanged> addMember(ApiService& api, std::uint64_t chatId, std::uint64_t userId, QString role);
QCoro::Task<MemberChanged> removeMember(ApiService& api, std::uint64_t chatId, std::uint64_t userId);
QCoro::Task<bool> setChatMuted(ApiService& api, std::uint64_t chatId, bool muted);
// The pin time now in force; 0 is not pinned.
QCoro::Task<std::int64_t> setChatPinned(ApiService& api, std::uint64_t chatId, bool pinned);
QCoro::Task<std::vector<ChatMessage>> history(ApiService& api, std::uint64_t chatId,
                                              std::optional<std::uint64_t> beforeId = {},
                                              std::optional<std::uint64_t> afterId = {});
// Fails with "server does not support history windows" unless the server
// echoes the id.
QCoro::Task<std::vector<ChatMessage>> historyAround(ApiService& api, std::uint64_t chatId, std::uint64_t aroundId);
QCoro::Task<ThreadResponse> thread(ApiService& api, std::uint64_t messageId);
QCoro::Task<SearchHistoryResponse> searchHistory(ApiService& api, std::uint64_t chatId, QString query,
                                                 std::uint64_t beforeId = 0, QString mediaFilter = {},
                                                 bool scanCursor = false);
// A page built by textSearchPage or mediaSearchPage (protocol/message.h).
QCoro::Task<SearchHistoryResponse> searchHistory(ApiService& api, SearchHistoryRequest page);
// Delivery shows in the messageReceived push with the same clientMsgId.
void sendMessage(ApiService& api, std::uint64_t chatId, QString text, SendMessageOptions options = {});
void sendAlbum(ApiService& api, std::uint64_t chatId, QString groupId, QString text, std::vector<AlbumItem> albumItems,
               std::uint64_t replyTo = 0, bool silent = false);
// Unlike sendMessage, awaits the reply. Asked again under the same
// `clientMsgId`, the server answers with the message it stored the first time.
QCoro::Task<void> sendStoryReply(ApiService& api, std::uint64_t chatId, QString text, std::uint64_t storyRef,
                                 std::uint64_t clientMsgId = 0);
void editMessage(ApiService& api, std::uint64_t chatId, std::uint64_t messageId, QString text);
void deleteMessage(ApiService& api, std::uint64_t chatId, std::uint64_t messageId);
void hideMessage(ApiService& api, std::uint64_t chatId, std::uint64_t messageId);
void react(ApiService& api, std::uint64_t messageId, QString emoji);
void votePoll(ApiService& api, std::uint64_t messageId, std::vector<std::uint32_t> optionIds);
// Also raises chatListRefresh.
void markRead(ApiService& api, std::uint64_t chatId, std::uint64_t upToMessageId);
QCoro::Task<SavedItemsResponse> savedItems(ApiService& api, SavedItemsRequest request);
QCoro::Task<std::optional<User>> lookupUser(ApiService& api, QString username);
QCoro::Task<std::vector<SearchResult>> search(ApiService& api, QString query, std::uint32_t limit = 0);

// Calls (signals go out without waiting; answers arrive on callSignals)
// and voice rooms.
void sendCallOffer(ApiService& api, std::uint64_t chatId, std::uint64_t callId, CallMedia media, QString sdp,
                   bool fresh = false, bool recovering = false);
void sendCallAnswer(ApiService& api, std::uint64_t chatId, std::uint64_t callId, bool accepted, QString sdp,
                    bool reanswer = false);
void sendCallIce(ApiService& api, std::uint64_t chatId, std::uint64_t callId, QString candidate, QString sdpMid,
                 std::int32_t sdpMLineIndex);
void sendCallEnd(ApiService& api, std::uint64_t chatId, std::uint64_t callId, CallEndReason reason);
void sendCallVideo(ApiService& api, std::uint64_t chatId, std::uint64_t callId, bool on, bool screen = false);
void sendCallSync(ApiService& api, std::vector<std::uint64_t> callIds);
void sendCallTransfer(ApiService& api, std::uint64_t callId);
QCoro::Task<VoiceJoinResponse> joinVoice(ApiService& api, std::uint64_t chatId);
QCoro::Task<VoiceRoomState> leaveVoice(ApiService& api, std::uint64_t chatId);
QCoro::Task<VoiceStreamResponse> askVoiceStream(ApiService& api, std::uint64_t chatId, bool screen,
                                                std::optional<std::uint64_t> streamerId = {},
                                                bool stopWatching = false);
// Quiet: without a socket nothing happens.
void reportVoiceScreen(ApiService& api, std::uint64_t chatId, bool sharing);

}  // namespace api

// How the voice-room layer reaches the server: plain ids in, the reasons of
// refused streams out.
class ApiVoiceWire {
public:
    explicit ApiVoiceWire(ApiService& api)
        : _api(api)
    {
    }

    QCoro::Task<VoiceJoinResponse> join(std::uint64_t chatId) const;
    QCoro::Task<VoiceRoomState> leave(std::uint64_t chatId) const;
    // None when the stream may start, else the server's reason.
    QCoro::Task<std::optional<QString>> askStream(std::uint64_t chatId, bool screen) const;
    QCoro::Task<std::optional<QString>> setWatching(std::uint64_t chatId, std::uint64_t streamerId,
                                                    bool watching) const;
    void reportScreen(std::uint64_t chatId, bool sharing) const;
    Broadcast<VoiceRoomState>& stateChanges() const { return _api.voiceStateUpdates; }
    Broadcast<std::uint64_t>& seatMoved() const { return _api.voiceSeatMoved; }

private:
    ApiService& _api;
};

}  // namespace kestu
