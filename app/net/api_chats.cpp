// The routines of chats, messages, calls and voice rooms.
#include "app/net/api_chats.h"

#include "app/net/api_call.h"
#include "app/protocol/message.h"

namespace kestu {

using apicall::ask;
using apicall::listOf;
using apicall::utf8;

// This routine, like the others here that return a task, is no coroutine itself. It fills the
// request from its arguments and hands it by value to ask(), so nothing in the waiting part refers
// to this function's locals. The ApiService is passed on by reference and has to outlive the task.
QCoro::Task<std::vector<ChatSummary>> api::listChats(ApiService& api)
{
    Envelope request;
    // Calling the mutable getter is what selects the payload, even though no field is set. Without
    // this line the envelope would go out with no request in it.
    request.mutable_list_chats_request();
    // ask() runs the lambda only once the reply is known to carry a chat list. The messages are
    // copied into a vector because the reply envelope ends with the coroutine.
    return ask(api, std::move(request), Envelope::kChatListResponse,
               [](const Envelope& reply) { return listOf(reply.chat_list_response().chats()); });
}

QCoro::Task<Chat> api::createChat(ApiService& api, QString kind, QString title, CreateChatOptions options)
{
    Envelope request;
    auto* create = request.mutable_create_chat_request();
    create->set_kind(utf8(kind));
    create->set_title(utf8(title));
    create->set_is_public(options.isPublic);
    create->set_handle(utf8(options.handle));
    create->set_parent_id(options.parentId);
    create->set_position(0);
    create->set_join_policy(utf8(options.joinPolicy));
    create->set_section_id(options.sectionId);
    // Each member gets an entry with only the user id filled in, in the order given. An empty list
    // adds no entries.
    for (std::uint64_t member : options.members)
        create->add_members()->set_user_id(member);
    // createChat, openDirect and joinChat all expect the same payload, a ChatResponse. The lambda
    // returns the Chat by value, so the result does not point into the reply.
    return ask(api, std::move(request), Envelope::kChatResponse,
               [](const Envelope& reply) { return reply.chat_response().chat(); });
}

QCoro::Task<Chat> api::openDirect(ApiService& api, std::uint64_t userId)
{
    Envelope request;
    request.mutable_open_direct_request()->set_user_id(userId);
    return ask(api, std::move(request), Envelope::kChatResponse,
               [](const Envelope& reply) { return reply.chat_response().chat(); });
}

// The caller fills the whole DirectRequest, and it is moved into the envelope unchanged. A reply
// without a chat is a normal outcome and gives nullopt; a refusal still fails the task.
QCoro::Task<std::optional<Chat>> api::directRequest(ApiService& api, DirectRequest direct)
{
    Envelope request;
    *request.mutable_direct_request() = std::move(direct);
    return ask(api, std::move(request), Envelope::kDirectRequestResponse, [](const Envelope& reply) {
        const DirectRequestResponse& response = reply.direct_request_response();
        // The presence test has to come first: on an unset field chat() returns a default Chat,
        // which a caller could not tell from a real answer.
        return response.has_chat() ? std::optional<Chat>(response.chat()) : std::nullopt;
    });
}

QCoro::Task<Chat> api::joinChat(ApiService& api, std::uint64_t chatId)
{
    Envelope request;
    request.mutable_join_chat_request()->set_chat_id(chatId);
    return ask(api, std::move(request), Envelope::kChatResponse,
               [](const Envelope& reply) { return reply.chat_response().chat(); });
}

// Sends and returns without waiting for an answer, so a refusal does not show up here. Where the
// outcome matters, removeChatConfirmed sends the same request and waits.
void api::removeChat(ApiService& api, std::uint64_t chatId)
{
    Envelope request;
    request.mutable_leave_chat_request()->set_chat_id(chatId);
    api._send(request);
}

void api::deleteChat(ApiService& api, std::uint64_t chatId)
{
    Envelope request;
    request.mutable_delete_chat_request()->set_chat_id(chatId);
    api._send(request);
}

// The request is built as in removeChat. anyReply looks at no payload, so the task completes on
// whatever non-refusal reply comes and also fails if the connection is lost.
QCoro::Task<void> api::removeChatConfirmed(ApiService& api, std::uint64_t chatId)
{
    Envelope request;
    request.mutable_leave_chat_request()->set_chat_id(chatId);
    return apicall::anyReply(api, std::move(request));
}

QCoro::Task<void> api::deleteChatConfirmed(ApiService& api, std::uint64_t chatId)
{
    Envelope request;
    request.mutable_delete_chat_request()->set_chat_id(chatId);
    return apicall::anyReply(api, std::move(request));
}

// The result is read through a pointer to the getter, which returns a reference into the reply.
// ask() decays that type, so the caller receives its own MemberChanged.
QCoro::Task<MemberChanged> api::addMember(ApiService& api, std::uint64_t chatId, std::uint64_t userId, QString role)
{
    Envelope request;
    auto* add = request.mutable_add_member_request();
    add->set_chat_id(chatId);
    add->set_user_id(userId);
    add->set_role(utf8(role));
    return ask(api, std::move(request), Envelope::kMemberChanged, &Envelope::member_changed);
}

// Expects the same payload as addMember, so a caller can handle both results with the same code.
QCoro::Task<MemberChanged> api::removeMember(ApiService& api, std::uint64_t chatId, std::uint64_t userId)
{
    Envelope request;
    auto* remove = request.mutable_remove_member_request();
    remove->set_chat_id(chatId);
    remove->set_user_id(userId);
    return ask(api, std::move(request), Envelope::kMemberChanged, &Envelope::member_changed);
}

// The result is the muted state from the reply, not an echo of the argument, so a caller should
// show what comes back rather than what it asked for.
QCoro::Task<bool> api::setChatMuted(ApiService& api, std::uint64_t chatId, bool muted)
{
    Envelope request;
    auto* mute = request.mutable_set_chat_muted_request();
    mute->set_chat_id(chatId);
    mute->set_muted(muted);
    return ask(api, std::move(request), Envelope::kSetChatMutedResponse,
               [](const Envelope& reply) { return reply.set_chat_muted_response().muted(); });
}

// A flag goes in but a time comes out: the result is the reply's pinned_at.
QCoro::Task<std::int64_t> api::setChatPinned(ApiService& api, std::uint64_t chatId, bool pinned)
{
    Envelope request;
    auto* pin = request.mutable_set_chat_pinned_request();
    pin->set_chat_id(chatId);
    pin->set_pinned(pinned);
    return ask(api, std::move(request), Envelope::kSetChatPinnedResponse,
               [](const Envelope& reply) { return reply.set_chat_pinned_response().pinned_at(); });
}

// Builds on the page that newestHistoryPage prepares and narrows it with the cursors that are
// given. With neither cursor the prepared page is sent as it is; with both, both are written.
QCoro::Task<std::vector<ChatMessage>> api::history(ApiService& api, std::uint64_t chatId,
                                                   std::optional<std::uint64_t> beforeId,
                                                   std::optional<std::uint64_t> afterId)
{
    Envelope request;
    auto* page = request.mutable_history_request();
    *page = newestHistoryPage(chatId);
    // The test is for presence, not for a value, so a cursor of 0 is written too. The cursors have
    // to be set after the page was assigned, since that assignment replaces the whole message and
    // would wipe them.
    if (beforeId)
        page->set_before_id(*beforeId);
    if (afterId)
        page->set_after_id(*afterId);
    return ask(api, std::move(request), Envelope::kHistoryResponse,
               [](const Envelope& reply) { return listOf(reply.history_response().messages()); });
}

QCoro::Task<std::vector<ChatMessage>> api::historyAround(ApiService& api, std::uint64_t chatId, std::uint64_t aroundId)
{
    Envelope request;
    *request.mutable_history_request() = historyWindow(chatId, aroundId);
    // The id is captured by value because the lambda runs when the reply arrives, after this
    // function has returned.
    return ask(api, std::move(request), Envelope::kHistoryResponse, [aroundId](const Envelope& reply) {
        // The echoed id proves that the server honoured the window. Asked around 500, a reply with
        // around_id 500 yields its messages, while one with 0 throws, so an ordinary page is not
        // taken for the window. The exception passes through ask() and reaches the caller where it
        // awaits the task.
        if (reply.history_response().around_id() != aroundId)
            throw ApiException(QString::fromUtf8(kNoHistoryWindows.data(), qsizetype(kNoHistoryWindows.size())));
        return listOf(reply.history_response().messages());
    });
}

QCoro::Task<ThreadResponse> api::thread(ApiService& api, std::uint64_t messageId)
{
    Envelope request;
    request.mutable_thread_request()->set_message_id(messageId);
    return ask(api, std::move(request), Envelope::kThreadResponse, &Envelope::thread_response);
}

// Searches within one chat. Unlike the cursors of history(), beforeId is not optional and is
// written even when it is 0.
QCoro::Task<SearchHistoryResponse> api::searchHistory(ApiService& api, std::uint64_t chatId, QString query,
                                                      std::uint64_t beforeId, QString mediaFilter, bool scanCursor)
{
    Envelope request;
    auto* search = request.mutable_search_history_request();
    search->set_chat_id(chatId);
    search->set_owner_kind("");
    search->set_owner_id(0);
    search->set_query(utf8(query));
    search->set_before_id(beforeId);
    // The page size is fixed here and the caller cannot choose it. The overload that takes a whole
    // request sends the limit found in that request.
    search->set_limit(kHistorySearchPageSize);
    search->set_media_filter(utf8(mediaFilter));
    search->set_scan_cursor(scanCursor);
    return ask(api, std::move(request), Envelope::kSearchHistoryResponse, &Envelope::search_history_response);
}

// Sends the page exactly as it was built and adds no defaults, so limit, cursor and filter are up
// to whoever built it.
QCoro::Task<SearchHistoryResponse> api::searchHistory(ApiService& api, SearchHistoryRequest page)
{
    Envelope request;
    *request.mutable_search_history_request() = std::move(page);
    return ask(api, std::move(request), Envelope::kSearchHistoryResponse, &Envelope::search_history_response);
}

// Every option is written, also those left at their defaults, so a plain text message goes out
// with explicit zeros and false flags. A new option has to be added both to SendMessageOptions and
// here, or it is silently dropped.
void api::sendMessage(ApiService& api, std::uint64_t chatId, QString text, SendMessageOptions options)
{
    Envelope request;
    auto* send = request.mutable_send_message();
    send->set_chat_id(chatId);
    send->set_text(utf8(text));
    send->set_attachment_id(options.attachmentId);
    send->set_reply_to(options.replyTo);
    send->set_client_msg_id(options.clientMsgId);
    send->set_group_id(utf8(options.groupId));
    send->set_silent(options.silent);
    send->set_when_online(options.whenOnline);
    send->set_forwarded_from(utf8(options.forwardedFrom));
    send->set_post_ref(options.postRef);
    send->set_forwarded_chat_id(options.forwardedChatId);
    send->set_forwarded_message_id(options.forwardedMessageId);
    send->set_story_ref(options.storyRef);
    // Poll options go out in list order: "Yes", "No" becomes two entries, and an empty list adds
    // none.
    apicall::addTexts(send->mutable_poll_options(), options.pollOptions);
    send->set_poll_multi(options.pollMulti);
    api._send(request);
}

void api::sendAlbum(ApiService& api, std::uint64_t chatId, QString groupId, QString text,
                    std::vector<AlbumItem> albumItems, std::uint64_t replyTo, bool silent)
{
    Envelope request;
    auto* album = request.mutable_send_album();
    album->set_chat_id(chatId);
    album->set_text(utf8(text));
    album->set_reply_to(replyTo);
    album->set_group_id(utf8(groupId));
    album->set_silent(silent);
    // The items are moved out of the by-value vector, which is why the loop takes them by
    // non-const reference. Their order is kept, and the whole album goes out as one request.
    for (AlbumItem& item : albumItems)
        *album->add_album_items() = std::move(item);
    api._send(request);
}

// Uses the same send_message payload as sendMessage but sets only the fields a story reply needs.
// If the connection is lost while waiting, the caller cannot know whether the message was stored;
// repeating the call with the same nonzero clientMsgId avoids a second copy.
QCoro::Task<void> api::sendStoryReply(ApiService& api, std::uint64_t chatId, QString text, std::uint64_t storyRef,
                                      std::uint64_t clientMsgId)
{
    Envelope request;
    auto* send = request.mutable_send_message();
    send->set_chat_id(chatId);
    send->set_text(utf8(text));
    send->set_story_ref(storyRef);
    // Zero means no id, and the field is then left unset, so the server has nothing by which to
    // recognise a repeated request.
    if (clientMsgId != 0)
        send->set_client_msg_id(clientMsgId);
    return apicall::anyReply(api, std::move(request));
}

void api::editMessage(ApiService& api, std::uint64_t chatId, std::uint64_t messageId, QString text)
{
    Envelope request;
    auto* edit = request.mutable_edit_message_request();
    edit->set_chat_id(chatId);
    edit->set_message_id(messageId);
    edit->set_text(utf8(text));
    api._send(request);
}

void api::deleteMessage(ApiService& api, std::uint64_t chatId, std::uint64_t messageId)
{
    Envelope request;
    auto* remove = request.mutable_delete_message_request();
    remove->set_chat_id(chatId);
    remove->set_message_id(messageId);
    api._send(request);
}

// Carries the same two ids as deleteMessage; only the payload chosen tells the server which of the
// two is meant.
void api::hideMessage(ApiService& api, std::uint64_t chatId, std::uint64_t messageId)
{
    Envelope request;
    auto* hide = request.mutable_hide_message_request();
    hide->set_chat_id(chatId);
    hide->set_message_id(messageId);
    api._send(request);
}

// Messages are addressed by their id alone here, as in votePoll and thread(); no chat id is sent.
void api::react(ApiService& api, std::uint64_t messageId, QString emoji)
{
    Envelope request;
    auto* react = request.mutable_react_request();
    react->set_message_id(messageId);
    react->set_emoji(utf8(emoji));
    api._send(request);
}

// All chosen options travel in one request. An empty vector still sends the vote, with no option
// ids in it.
void api::votePoll(ApiService& api, std::uint64_t messageId, std::vector<std::uint32_t> optionIds)
{
    Envelope request;
    auto* vote = request.mutable_vote_poll();
    vote->set_message_id(messageId);
    vote->mutable_option_ids()->Add(optionIds.begin(), optionIds.end());
    api._send(request);
}

void api::markRead(ApiService& api, std::uint64_t chatId, std::uint64_t upToMessageId)
{
    Envelope request;
    auto* read = request.mutable_mark_read_request();
    read->set_chat_id(chatId);
    read->set_up_to_message_id(upToMessageId);
    api._send(request);
    // Raised right after sending, without waiting for the server to confirm. The send comes first
    // so that a listener that reloads the list in response asks after the read mark was handed
    // over; if sending throws, no refresh is raised.
    api.raiseChatListRefresh();
}

QCoro::Task<SavedItemsResponse> api::savedItems(ApiService& api, SavedItemsRequest saved)
{
    Envelope request;
    *request.mutable_saved_items_request() = std::move(saved);
    return ask(api, std::move(request), Envelope::kSavedItemsResponse, &Envelope::saved_items_response);
}

// An unknown name is an answer and not an error: found() is false and the result is nullopt. The
// task fails only for a refusal, an unexpected payload or a lost connection.
QCoro::Task<std::optional<User>> api::lookupUser(ApiService& api, QString username)
{
    Envelope request;
    request.mutable_lookup_user_request()->set_username(utf8(username));
    return ask(api, std::move(request), Envelope::kUserResponse, [](const Envelope& reply) {
        const UserResponse& response = reply.user_response();
        return response.found() ? std::optional<User>(response.user()) : std::nullopt;
    });
}

// The limit is passed on as given, including the default of 0; no page size is filled in here.
QCoro::Task<std::vector<SearchResult>> api::search(ApiService& api, QString query, std::uint32_t limit)
{
    Envelope request;
    auto* search = request.mutable_search_request();
    search->set_query(utf8(query));
    search->set_limit(limit);
    return ask(api, std::move(request), Envelope::kSearchResponse,
               [](const Envelope& reply) { return listOf(reply.search_response().results()); });
}

// --- calls ---

void api::sendCallOffer(ApiService& api, std::uint64_t chatId, std::uint64_t callId, CallMedia media, QString sdp,
                        bool fresh, bool recovering)
{
    // The two flags are written independently of each other. Nothing here checks their combination
    // or the SDP text, so the caller has to pass a consistent set.
    Envelope request;
    auto* offer = request.mutable_call_offer();
    offer->set_chat_id(chatId);
    offer->set_call_id(callId);
    offer->set_media(media);
    offer->set_sdp(utf8(sdp));
    offer->set_fresh(fresh);
    offer->set_recovering(recovering);
    api._send(request);
}

// The SDP is written whether or not the call is accepted, so a caller that declines still passes a
// string, which may be empty.
void api::sendCallAnswer(ApiService& api, std::uint64_t chatId, std::uint64_t callId, bool accepted, QString sdp,
                         bool reanswer)
{
    Envelope request;
    auto* answer = request.mutable_call_answer();
    answer->set_chat_id(chatId);
    answer->set_call_id(callId);
    answer->set_accepted(accepted);
    answer->set_sdp(utf8(sdp));
    answer->set_reanswer(reanswer);
    api._send(request);
}

// One request carries one candidate, so this is called once for each candidate gathered. sdpMid
// and sdpMLineIndex both name the media section it belongs to; the index counts from 0, so 1 is
// the second section.
void api::sendCallIce(ApiService& api, std::uint64_t chatId, std::uint64_t callId, QString candidate, QString sdpMid,
                      std::int32_t sdpMLineIndex)
{
    Envelope request;
    auto* ice = request.mutable_call_ice();
    ice->set_chat_id(chatId);
    ice->set_call_id(callId);
    ice->set_candidate(utf8(candidate));
    ice->set_sdp_mid(utf8(sdpMid));
    ice->set_sdp_m_line_index(sdpMLineIndex);
    api._send(request);
}

void api::sendCallEnd(ApiService& api, std::uint64_t chatId, std::uint64_t callId, CallEndReason reason)
{
    Envelope request;
    auto* end = request.mutable_call_end();
    end->set_chat_id(chatId);
    end->set_call_id(callId);
    end->set_reason(reason);
    api._send(request);
}

void api::sendCallVideo(ApiService& api, std::uint64_t chatId, std::uint64_t callId, bool on, bool screen)
{
    Envelope request;
    auto* video = request.mutable_call_video();
    video->set_chat_id(chatId);
    video->set_call_id(callId);
    video->set_on(on);
    video->set_screen(screen);
    api._send(request);
}

// Sends all ids in one request. With an empty list the request still goes out, because
// mutable_call_sync() selects the payload before any id is added.
void api::sendCallSync(ApiService& api, std::vector<std::uint64_t> callIds)
{
    Envelope request;
    apicall::addIds(request.mutable_call_sync()->mutable_call_ids(), callIds);
    api._send(request);
}

void api::sendCallTransfer(ApiService& api, std::uint64_t callId)
{
    Envelope request;
    request.mutable_call_transfer()->set_call_id(callId);
    api._send(request);
}

// --- voice rooms ---

QCoro::Task<VoiceJoinResponse> api::joinVoice(ApiService& api, std::uint64_t chatId)
{
    Envelope request;
    request.mutable_join_voice_request()->set_chat_id(chatId);
    return ask(api, std::move(request), Envelope::kVoiceJoinResponse, &Envelope::voice_join_response);
}

// The answer expected is a voice_state_changed payload and not a response type of its own; only
// the room state inside it is returned.
QCoro::Task<VoiceRoomState> api::leaveVoice(ApiService& api, std::uint64_t chatId)
{
    Envelope request;
    request.mutable_leave_voice_request()->set_chat_id(chatId);
    return ask(api, std::move(request), Envelope::kVoiceStateChanged,
               [](const Envelope& reply) { return reply.voice_state_changed().state(); });
}

// A refused stream can come back as a normal reply with ok() false and a reason, so a caller has
// to check the result as well as handle a failed task.
QCoro::Task<VoiceStreamResponse> api::askVoiceStream(ApiService& api, std::uint64_t chatId, bool screen,
                                                     std::optional<std::uint64_t> streamerId, bool stopWatching)
{
    Envelope request;
    auto* stream = request.mutable_voice_stream_request();
    stream->set_chat_id(chatId);
    stream->set_screen(screen);
    // Without a streamer id the field stays unset, which is how askStream calls this; setWatching
    // passes one.
    if (streamerId)
        stream->set_streamer_id(*streamerId);
    stream->set_stop_watching(stopWatching);
    return ask(api, std::move(request), Envelope::kVoiceStreamResponse, &Envelope::voice_stream_response);
}

void api::reportVoiceScreen(ApiService& api, std::uint64_t chatId, bool sharing)
{
    Envelope request;
    auto* state = request.mutable_voice_screen_state();
    state->set_chat_id(chatId);
    state->set_sharing(sharing);
    // Uses sendQuietly where the other routines use _send. A report made without a socket is not
    // kept here for later, so the caller has to report again once connected.
    api.sendQuietly(request);
}

namespace {
// The sense is inverted: nullopt means success and a value means refusal. A refusal without a
// reason gives an empty string that is still a value, so callers must test has_value() and not the
// text.
std::optional<QString> refusalOf(const VoiceStreamResponse& reply)
{
    if (reply.ok())
        return std::nullopt;
    return QString::fromStdString(reply.reason());
}

}  // namespace

QCoro::Task<VoiceJoinResponse> ApiVoiceWire::join(std::uint64_t chatId) const { return api::joinVoice(_api, chatId); }

QCoro::Task<VoiceRoomState> ApiVoiceWire::leave(std::uint64_t chatId) const { return api::leaveVoice(_api, chatId); }

// Turns a refusal inside the reply into a returned reason, while a failed request still throws
// from the await. After the await only the local reply is read, not the members of this object.
QCoro::Task<std::optional<QString>> ApiVoiceWire::askStream(std::uint64_t chatId, bool screen) const
{
    auto ask = api::askVoiceStream(_api, chatId, screen);
    const VoiceStreamResponse reply = co_await ask;
    co_return refusalOf(reply);
}

QCoro::Task<std::optional<QString>> ApiVoiceWire::setWatching(std::uint64_t chatId, std::uint64_t streamerId,
                                                              bool watching) const
{
    // Watching concerns screen streams only, hence the fixed true, and the flag is flipped because
    // the request asks about stopping. For chat 7 and streamer 42, watching = false sends screen
    // true, streamer_id 42 and stop_watching true.
    auto ask = api::askVoiceStream(_api, chatId, true, streamerId, !watching);
    const VoiceStreamResponse reply = co_await ask;
    co_return refusalOf(reply);
}

void ApiVoiceWire::reportScreen(std::uint64_t chatId, bool sharing) const
{
    api::reportVoiceScreen(_api, chatId, sharing);
}

}  // namespace kestu
