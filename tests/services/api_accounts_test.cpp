// Round trips of the routines of accounts, chats, presence, calls and voice
// rooms, and the cases that go beyond the table.
#include <gtest/gtest.h>

#include "app/net/api_accounts.h"
#include "app/net/api_chats.h"
#include "app/net/api_results.h"
#include "app/net/api_spaces.h"
#include "kestu.pb.h"
#include "tests/services/api_round_trip.h"
#include "tests/support/await.h"
#include "tests/support/log_capture.h"

namespace kestu::tests {
namespace {

// Rows for signing in, the account itself, sessions, presence and app data. A row pairs a lambda
// that calls one routine with the request it must put on the wire, the reply it is given and the
// printed outcome. Routines that yield nothing return sent() and have neither reply nor result, as
// sendClientInfo and putAppData do.
std::vector<RoundTrip> accountRows()
{
    // Some rows send the same request and differ in the reply alone. In googleAuthNeedingAUsername
    // the reply carries needs_username together with user 4 and "tok-4", yet the outcome has no
    // user and an empty token: the flag outranks the rest, so nobody is signed in halfway.
    // registerAccount likewise reports either a pending verification with an empty token or a user
    // with "tok-2". endSession prints an empty text both for a reply without an error field and
    // for one whose error is empty.
    return {
        {.name = "login",
         .call = [](ApiService& api) { return described(api::login(api, "ann", "pw-1")); },
         .sent = R"(login_request { username: "ann" password: "pw-1" })",
         .reply = R"(login_response { user { id: 1 username: "ann" } token: "tok-1" account_restored: true })",
         .result = R"(user {id: 1 username: "ann"} token tok-1)"},
        {.name = "registerNeedingVerification",
         .call = [](ApiService& api) { return described(api::registerAccount(api, "annie", "a@b.c", "pw-1")); },
         .sent = R"(register_request { username: "annie" email: "a@b.c" password: "pw-1" })",
         .reply = R"(register_response { email_verification_required: true dev_code: "1234" })",
         .result = R"(verify true user {} token )"},
        {.name = "registerSignedIn",
         .call = [](ApiService& api) { return described(api::registerAccount(api, "annie", "a@b.c", "pw-1")); },
         .sent = R"(register_request { username: "annie" email: "a@b.c" password: "pw-1" })",
         .reply = R"(register_response { user { id: 2 } token: "tok-2" })",
         .result = R"(verify false user {id: 2} token tok-2)"},
        {.name = "verifyEmail",
         .call = [](ApiService& api) { return described(api::verifyEmail(api, "a@b.c", "123456")); },
         .sent = R"(verify_email_request { code: "123456" email: "a@b.c" })",
         .reply = R"(verify_email_response { verified: true user { id: 2 } token: "tok-2" })",
         .result = R"(user {id: 2} token tok-2)"},
        {.name = "resendCode",
         .call = [](ApiService& api) { return described(api::resendCode(api, "a@b.c")); },
         .sent = R"(resend_code_request { email: "a@b.c" })",
         .reply = R"(verify_email_response {})",
         .result = "",
         .anyReply = true},
        {.name = "checkUsername",
         .call = [](ApiService& api) { return described(api::checkUsername(api, "annie")); },
         .sent = R"(check_username_request { username: "annie" })",
         .reply = R"(username_available_response { username: "annie" available: true })",
         .result = "true"},
        {.name = "codeLoginAsksForACode",
         .call = [](ApiService& api) { return described(api::codeLogin(api, "ann")); },
         .sent = R"(code_login_request { username: "ann" code: "" })",
         .reply = R"(code_login_response { sent: true })",
         .result = "sent: true"},
        {.name = "codeLoginWithTheCode",
         .call = [](ApiService& api) { return described(api::codeLogin(api, "ann", "4711")); },
         .sent = R"(code_login_request { username: "ann" code: "4711" })",
         .reply = R"(code_login_response { user { id: 1 } token: "tok-3" })",
         .result = R"(user { id: 1 } token: "tok-3")"},
        {.name = "googleAuth",
         .call = [](ApiService& api) { return described(api::googleAuth(api, "id-token", "")); },
         .sent = R"(google_auth_request { id_token: "id-token" username: "" })",
         .reply = R"(google_auth_response { user { id: 4 } token: "tok-4" })",
         .result = R"(needsUsername false user {id: 4} token tok-4)"},
        {.name = "googleAuthNeedingAUsername",
         .call = [](ApiService& api) { return described(api::googleAuth(api, "id-token", "")); },
         .sent = R"(google_auth_request { id_token: "id-token" username: "" })",
         .reply = R"(google_auth_response { needs_username: true user { id: 4 } token: "tok-4" })",
         .result = R"(needsUsername true user none token )"},
        {.name = "googleAuthWithAUsername",
         .call = [](ApiService& api) { return described(api::googleAuth(api, "id-token", "annie")); },
         .sent = R"(google_auth_request { id_token: "id-token" username: "annie" })",
         .reply = R"(google_auth_response { user { id: 4 } token: "tok-4" })",
         .result = R"(needsUsername false user {id: 4} token tok-4)"},
        {.name = "logout",
         .call = [](ApiService& api) { return described(api::logout(api)); },
         .sent = R"(logout_request {})",
         .reply = R"(logout_response {})",
         .result = "",
         .anyReply = true},
        {.name = "deleteAccount",
         .call = [](ApiService& api) { return described(api::deleteAccount(api)); },
         .sent = R"(delete_account_request {})",
         .reply = R"(delete_account_response { purge_at: 1700000000 })",
         .result = "local 1700000000"},
        {.name = "changeUsername",
         .call = [](ApiService& api) { return described(api::changeUsername(api, "anna")); },
         .sent = R"(change_username_request { username: "anna" })",
         .reply = R"(change_username_response { user { id: 1 username: "anna" } })",
         .result = R"(id: 1 username: "anna")"},
        {.name = "accountSecurityReads",
         .call = [](ApiService& api) { return described(api::accountSecurity(api)); },
         .sent = R"(account_security_request {})",
         .reply = R"(account_security_response { has_password: true providers: "google" })",
         .result = R"(has_password: true providers: "google")"},
        {.name = "accountSecurityChangesThePassword",
         .call =
             [](ApiService& api) {
                 // The reading row above calls accountSecurity without a request and expects an
                 // empty one on the wire. A change goes through the same routine, with the wanted
                 // part of the request filled in.
                 AccountSecurityRequest request;
                 // mutable_password() creates the nested message on the first call and returns the
                 // same one on the second, so both setters fill a single password block.
                 request.mutable_password()->set_current_password("old-pw");
                 request.mutable_password()->set_new_password("new-pw");
                 // The reply names the error "wrong_password", and the row expects it inside the
                 // returned response. A refused change therefore arrives as data and not as an
                 // exception, so a caller has to look at the error field.
                 return described(api::accountSecurity(api, request));
             },
         .sent = R"(account_security_request { password { current_password: "old-pw" new_password: "new-pw" } })",
         .reply = R"(account_security_response { has_password: true error: "wrong_password" })",
         .result = R"(has_password: true error: "wrong_password")"},
        {.name = "sessions",
         .call = [](ApiService& api) { return described(api::sessions(api, "de")); },
         .sent = R"(sessions_request { lang: "de" })",
         .reply = R"(sessions_response { sessions { id: 3 current: true } history { method: "code" } })",
         .result = R"(sessions { id: 3 current: true } history { method: "code" })"},
        {.name = "endSessionDefaults",
         .call = [](ApiService& api) { return described(api::endSession(api)); },
         .sent = R"(end_session_request { id: 0 all_others: false })",
         .reply = R"(end_session_response {})",
         .result = ""},
        {.name = "endSessionOne",
         .call = [](ApiService& api) { return described(api::endSession(api, 3)); },
         .sent = R"(end_session_request { id: 3 all_others: false })",
         .reply = R"(end_session_response { error: "" })",
         .result = ""},
        {.name = "endSessionAllOthers",
         .call = [](ApiService& api) { return described(api::endSession(api, 0, true)); },
         .sent = R"(end_session_request { id: 0 all_others: true })",
         .reply = R"(end_session_response {})",
         .result = ""},
        {.name = "sendClientInfo",
         .call =
             [](ApiService& api) {
                 // Four texts follow each other here, so the compiler cannot notice two of them
                 // changing places. The expected frame names each field, which ties the order
                 // down: version, device, install id, platform. The dot in the device name is not
                 // ASCII and has to arrive unchanged.
                 api::sendClientInfo(api, "0.0.2", "box · host", "0123456789abcdef0123456789abcdef", "linux");
                 // There is no value to describe, so sent() stands in for an outcome and the row
                 // is about the frame alone.
                 return sent();
             },
         .sent = R"(client_info { app_version: "0.0.2" device: "box · host"
                    install_id: "0123456789abcdef0123456789abcdef" platform: "linux" })"},
        {.name = "queryPresence",
         .call =
             [](ApiService& api) {
                 // The list becomes one user_ids entry per id, in the given order. The reply mixes
                 // an online user with one who only has a last_seen, and both come back as
                 // separate entries with just the fields that were set. The empty list is a case
                 // of its own, tested further down.
                 return described(api::queryPresence(api, {7, 8}));
             },
         .sent = R"(presence_query { user_ids: 7 user_ids: 8 })",
         .reply = R"(presence_list { presence { user_id: 7 online: true } presence { user_id: 8 last_seen: 99 } })",
         .result = R"([{user_id: 7 online: true}, {user_id: 8 last_seen: 99}])"},
        {.name = "queryAppData",
         .call = [](ApiService& api) { return described(api::queryAppData(api, "notes")); },
         .sent = R"(app_data_query { app: "notes" })",
         .reply = R"(app_data_list { entries { app: "notes" key: "k" value: "v" } })",
         .result = R"([{app: "notes" key: "k" value: "v"}])"},
        {.name = "putAppData",
         .call =
             [](ApiService& api) {
                 // The length has to be given. The value starts with a zero byte, and without the
                 // 4 QByteArray would take the text as ending there and hold nothing. The expected
                 // frame writes the same four bytes as octal escapes, in a raw string so that the
                 // backslashes survive.
                 api::putAppData(api, "snake", "best", QByteArray("\x00\x00\x01\x02", 4));
                 return sent();
             },
         .sent = R"(app_data_put { app: "snake" key: "best" value: "\000\000\001\002" })"},
    };
}

// Rows for chats, members, history, messages and lookups. Pairs such as createChatDefaults and
// createChatWithEverything call one routine with few and with many arguments, so that both the
// defaults and the place of each option on the wire are held fast. Changing a default value means
// changing the rows that spell it out.
std::vector<RoundTrip> chatRows()
{
    // What a routine hands back is often less than the reply. setChatMuted gives the flag, but
    // setChatPinned gives the time 1700000001 from pinned_at. lookupUserNotFound gets a user with
    // id 8 and still yields none, because found is false. The history rows name a cursor only if
    // the caller passed one: historyAfter skips the before argument with nullopt, and its frame
    // has after_id 100 and no before_id, while searchHistory writes before_id 0 for a search from
    // the start.
    return {
        {.name = "listChats",
         .call = [](ApiService& api) { return described(api::listChats(api)); },
         .sent = R"(list_chats_request {})",
         .reply = R"(chat_list_response { chats { chat { id: 5 } unread: 2 } chats { chat { id: 6 } } })",
         .result = R"([{chat { id: 5 } unread: 2}, {chat { id: 6 }}])"},
        {.name = "createChatDefaults",
         .call = [](ApiService& api) { return described(api::createChat(api, "group", "Team")); },
         .sent = R"(create_chat_request { kind: "group" title: "Team" is_public: false handle: "" parent_id: 0
                    position: 0 join_policy: "" section_id: 0 })",
         .reply = R"(chat_response { chat { id: 9 kind: "group" } })",
         .result = R"(id: 9 kind: "group")"},
        {.name = "createChatWithEverything",
         .call =
             [](ApiService& api) {
                 // Designated initialisers must follow the order in which the options are
                 // declared, or the call does not compile. There is no position among these
                 // options, and the frame still carries position 0, as it does with the defaults.
                 return described(api::createChat(
                     api, "channel", "News",
                     {.handle = "news", .isPublic = true, .joinPolicy = "request", .parentId = 3, .sectionId = 4}));
             },
         .sent = R"(create_chat_request { kind: "channel" title: "News" is_public: true handle: "news" parent_id: 3
                    position: 0 join_policy: "request" section_id: 4 })",
         .reply = R"(chat_response { chat { id: 10 } })",
         .result = R"(id: 10)"},
        {.name = "openDirect",
         .call = [](ApiService& api) { return described(api::openDirect(api, 42)); },
         .sent = R"(open_direct_request { user_id: 42 })",
         .reply = R"(chat_response { chat { id: 11 kind: "direct" } })",
         .result = R"(id: 11 kind: "direct")"},
        {.name = "directRequest",
         .call =
             [](ApiService& api) {
                 // directRequest takes the whole protobuf message, since one request type serves
                 // several steps: this row opens a conversation with a recipient and a text, the
                 // next one approves by id. Only the fields set here appear in the frame.
                 DirectRequest request;
                 request.set_recipient_id(42);
                 request.set_text("hello?");
                 return described(api::directRequest(api, request));
             },
         .sent = R"(direct_request { recipient_id: 42 text: "hello?" })",
         .reply = R"(direct_request_response { chat { id: 12 } })",
         .result = R"(id: 12)"},
        {.name = "directRequestWithoutAChat",
         .call =
             [](ApiService& api) {
                 DirectRequest request;
                 // An approval names nothing but the id 77. Its reply has no chat, and the
                 // expected outcome is none rather than an exception, so callers must be ready for
                 // a missing chat.
                 request.set_approve_id(77);
                 return described(api::directRequest(api, request));
             },
         .sent = R"(direct_request { approve_id: 77 })",
         .reply = R"(direct_request_response {})",
         .result = "none"},
        {.name = "joinChat",
         .call = [](ApiService& api) { return described(api::joinChat(api, 13)); },
         .sent = R"(join_chat_request { chat_id: 13 })",
         .reply = R"(chat_response { chat { id: 13 } })",
         .result = R"(id: 13)"},
        {.name = "removeChat",
         .call =
             [](ApiService& api) {
                 // The name and the frame differ: removeChat sends leave_chat_request. The routine
                 // that sends delete_chat_request is deleteChat, in the next row, with the same
                 // argument. Mixing them up would compile.
                 api::removeChat(api, 5);
                 return sent();
             },
         .sent = R"(leave_chat_request { chat_id: 5 })"},
        {.name = "deleteChat",
         .call =
             [](ApiService& api) {
                 // Nothing is awaited after this call, so the caller gets no confirmation from the
                 // routine itself.
                 api::deleteChat(api, 5);
                 return sent();
             },
         .sent = R"(delete_chat_request { chat_id: 5 })"},
        {.name = "addMember",
         .call = [](ApiService& api) { return described(api::addMember(api, 5, 42, "reader")); },
         .sent = R"(add_member_request { chat_id: 5 user_id: 42 role: "reader" })",
         .reply = R"(member_changed { chat_id: 5 user_id: 42 role: "reader" })",
         .result = R"(chat_id: 5 user_id: 42 role: "reader")"},
        {.name = "removeMember",
         .call = [](ApiService& api) { return described(api::removeMember(api, 5, 42)); },
         .sent = R"(remove_member_request { chat_id: 5 user_id: 42 })",
         .reply = R"(member_changed { chat_id: 5 user_id: 42 })",
         .result = R"(chat_id: 5 user_id: 42)"},
        {.name = "setChatMuted",
         .call = [](ApiService& api) { return described(api::setChatMuted(api, 5, true)); },
         .sent = R"(set_chat_muted_request { chat_id: 5 muted: true })",
         .reply = R"(set_chat_muted_response { chat_id: 5 muted: true })",
         .result = "true"},
        {.name = "setChatPinned",
         .call = [](ApiService& api) { return described(api::setChatPinned(api, 5, true)); },
         .sent = R"(set_chat_pinned_request { chat_id: 5 pinned: true })",
         .reply = R"(set_chat_pinned_response { chat_id: 5 pinned: true pinned_at: 1700000001 })",
         .result = "1700000001"},
        {.name = "historyNewest",
         .call = [](ApiService& api) { return described(api::history(api, 5)); },
         .sent = R"(history_request { chat_id: 5 limit: 50 })",
         .reply = R"(history_response { chat_id: 5 messages { id: 100 } messages { id: 99 } })",
         .result = R"([{id: 100}, {id: 99}])"},
        {.name = "historyBefore",
         .call = [](ApiService& api) { return described(api::history(api, 5, 99)); },
         .sent = R"(history_request { chat_id: 5 limit: 50 before_id: 99 })",
         .reply = R"(history_response { messages { id: 98 } })",
         .result = R"([{id: 98}])"},
        {.name = "historyAfter",
         .call = [](ApiService& api) { return described(api::history(api, 5, std::nullopt, 100)); },
         .sent = R"(history_request { chat_id: 5 limit: 50 after_id: 100 })",
         .reply = R"(history_response {})",
         .result = R"([])"},
        {.name = "historyAround",
         .call = [](ApiService& api) { return described(api::historyAround(api, 5, 77)); },
         .sent = R"(history_request { chat_id: 5 limit: 50 around_id: 77 })",
         .reply = R"(history_response { around_id: 77 messages { id: 78 } messages { id: 77 } })",
         .result = R"([{id: 78}, {id: 77}])"},
        {.name = "thread",
         .call = [](ApiService& api) { return described(api::thread(api, 77)); },
         .sent = R"(thread_request { message_id: 77 })",
         .reply = R"(thread_response { root { id: 77 } replies { id: 78 } })",
         .result = R"(root { id: 77 } replies { id: 78 })"},
        {.name = "searchHistoryText",
         .call = [](ApiService& api) { return described(api::searchHistory(api, 5, "cat")); },
         .sent = R"(search_history_request { chat_id: 5 owner_kind: "" owner_id: 0 query: "cat" before_id: 0
                    limit: 30 media_filter: "" scan_cursor: false })",
         .reply = R"(search_history_response { messages { id: 3 } has_more: true })",
         .result = R"(messages { id: 3 } has_more: true)"},
        {.name = "searchHistoryMedia",
         .call = [](ApiService& api) { return described(api::searchHistory(api, 5, "", 90, "media", true)); },
         .sent = R"(search_history_request { chat_id: 5 owner_kind: "" owner_id: 0 query: "" before_id: 90
                    limit: 30 media_filter: "media" scan_cursor: true })",
         .reply = R"(search_history_response { next_before_id: 40 })",
         .result = R"(next_before_id: 40)"},
        {.name = "sendMessagePlain",
         .call =
             [](ApiService& api) {
                 // With no options given, the single-valued fields still go out with their
                 // defaults, such as reply_to 0 and silent false. poll_options is missing from the
                 // frame because a repeated field without entries has nothing to write.
                 api::sendMessage(api, 5, "hello");
                 return sent();
             },
         .sent = R"(send_message { chat_id: 5 text: "hello" attachment_id: 0 reply_to: 0 client_msg_id: 0
                    group_id: "" silent: false when_online: false forwarded_from: "" post_ref: 0
                    forwarded_chat_id: 0 forwarded_message_id: 0 story_ref: 0 poll_multi: false })"},
        {.name = "sendMessageWithEverything",
         .call =
             [](ApiService& api) {
                 // The seven numeric options have the values 1 to 7, so two that were crossed
                 // inside the routine would show up in the frame. For example postRef 6 must
                 // arrive as post_ref and storyRef 7 as story_ref. The two poll options turn into
                 // two entries of the repeated field, in the same order.
                 api::sendMessage(api, 5, "vote",
                                  {.attachmentId = 1,
                                   .replyTo = 2,
                                   .clientMsgId = 3,
                                   .groupId = "g",
                                   .silent = true,
                                   .whenOnline = true,
                                   .forwardedFrom = "Bob",
                                   .forwardedChatId = 4,
                                   .forwardedMessageId = 5,
                                   .postRef = 6,
                                   .storyRef = 7,
                                   .pollOptions = {"yes", "no"},
                                   .pollMulti = true});
                 // Although clientMsgId is set, the routine gives the caller nothing to wait for.
                 return sent();
             },
         .sent = R"(send_message { chat_id: 5 text: "vote" attachment_id: 1 reply_to: 2 client_msg_id: 3
                    group_id: "g" silent: true when_online: true forwarded_from: "Bob" post_ref: 6
                    forwarded_chat_id: 4 forwarded_message_id: 5 story_ref: 7 poll_options: "yes"
                    poll_options: "no" poll_multi: true })"},
        {.name = "sendAlbum",
         .call =
             [](ApiService& api) {
                 // The vector starts with two default messages, which are filled in place. Each
                 // picture of an album has its own attachment and client message id, while the
                 // caption, reply_to, group id and silent flag exist once for the whole frame.
                 std::vector<AlbumItem> items(2);
                 // The pairs are 1 with 11 and 2 with 12, so ids that slipped from one item to the
                 // other, or items in the wrong order, would not match the expected frame.
                 items[0].set_attachment_id(1);
                 items[0].set_client_msg_id(11);
                 items[1].set_attachment_id(2);
                 items[1].set_client_msg_id(12);
                 // The group id is made by the caller and has to reach the frame unchanged. The
                 // reply target and the silent flag are left to their defaults, 0 and false.
                 api::sendAlbum(api, 5, "album:2:0:k1", "caption", items);
                 return sent();
             },
         .sent = R"(send_album { chat_id: 5 text: "caption" reply_to: 0 group_id: "album:2:0:k1" silent: false
                    album_items { attachment_id: 1 client_msg_id: 11 }
                    album_items { attachment_id: 2 client_msg_id: 12 } })"},
        {.name = "sendStoryReply",
         .call = [](ApiService& api) { return described(api::sendStoryReply(api, 5, "nice", 300)); },
         .sent = R"(send_message { chat_id: 5 text: "nice" story_ref: 300 })",
         .reply = R"(message_received { message { id: 500 chat_id: 5 } })",
         .result = "",
         .anyReply = true},
        {.name = "editMessage",
         .call =
             [](ApiService& api) {
                 // The chat comes first and the message second. Both are plain numbers, so only
                 // the expected frame, with chat_id 5 and message_id 77, would reveal a swap.
                 api::editMessage(api, 5, 77, "fixed");
                 return sent();
             },
         .sent = R"(edit_message_request { chat_id: 5 message_id: 77 text: "fixed" })"},
        {.name = "deleteMessage",
         .call =
             [](ApiService& api) {
                 // deleteMessage and hideMessage take the same two ids and their frames have the
                 // same fields. What tells them apart is the type of the request, which is why
                 // each has its own row.
                 api::deleteMessage(api, 5, 77);
                 return sent();
             },
         .sent = R"(delete_message_request { chat_id: 5 message_id: 77 })"},
        {.name = "hideMessage",
         .call =
             [](ApiService& api) {
                 // Must go out as hide_message_request. Sending the delete request from here would
                 // pass unnoticed by the compiler.
                 api::hideMessage(api, 5, 77);
                 return sent();
             },
         .sent = R"(hide_message_request { chat_id: 5 message_id: 77 })"},
        {.name = "react",
         .call =
             [](ApiService& api) {
                 // A reaction is addressed by the message id alone; unlike an edit or a deletion
                 // it carries no chat id.
                 api::react(api, 77, "ok");
                 return sent();
             },
         .sent = R"(react_request { message_id: 77 emoji: "ok" })"},
        {.name = "votePoll",
         .call =
             [](ApiService& api) {
                 // The chosen options travel as ids, one repeated entry each. The gap between 1
                 // and 3 has to survive, so the routine may not renumber them.
                 api::votePoll(api, 77, {1, 3});
                 return sent();
             },
         .sent = R"(vote_poll { message_id: 77 option_ids: 1 option_ids: 3 })"},
        {.name = "markRead",
         .call =
             [](ApiService& api) {
                 // The second number goes out as up_to_message_id, an upper bound and not a single
                 // message. This row also sets refresh to 1, which the other rows here leave at
                 // its default.
                 api::markRead(api, 5, 100);
                 return sent();
             },
         .sent = R"(mark_read_request { chat_id: 5 up_to_message_id: 100 })",
         .refresh = 1},
        {.name = "savedItems",
         .call =
             [](ApiService& api) {
                 // Like directRequest, savedItems takes a complete message, and fields that are
                 // not set stay out of the frame.
                 SavedItemsRequest request;
                 request.set_chat_id(5);
                 request.set_list_reminders(true);
                 // The response is returned whole, chat id included, where search and listChats
                 // unwrap the list inside theirs.
                 return described(api::savedItems(api, request));
             },
         .sent = R"(saved_items_request { chat_id: 5 list_reminders: true })",
         .reply = R"(saved_items_response { chat_id: 5 reminder_list { reminders { id: 1 } } })",
         .result = R"(chat_id: 5 reminder_list { reminders { id: 1 } })"},
        {.name = "lookupUser",
         .call = [](ApiService& api) { return described(api::lookupUser(api, "bob")); },
         .sent = R"(lookup_user_request { username: "bob" })",
         .reply = R"(user_response { found: true user { id: 8 username: "bob" } })",
         .result = R"(id: 8 username: "bob")"},
        {.name = "lookupUserNotFound",
         .call = [](ApiService& api) { return described(api::lookupUser(api, "bob")); },
         .sent = R"(lookup_user_request { username: "bob" })",
         .reply = R"(user_response { found: false user { id: 8 } })",
         .result = "none"},
        {.name = "search",
         .call = [](ApiService& api) { return described(api::search(api, "cats")); },
         .sent = R"(search_request { query: "cats" limit: 0 })",
         .reply = R"(search_response { results { kind: "user" id: 8 } })",
         .result = R"([{kind: "user" id: 8}])"},
        {.name = "searchWithALimit",
         .call = [](ApiService& api) { return described(api::search(api, "cats", 5)); },
         .sent = R"(search_request { query: "cats" limit: 5 })",
         .reply = R"(search_response {})",
         .result = R"([])"},
    };
}

// Rows for the signals of a call, for voice rooms and for ApiVoiceWire, which offers the voice
// requests in a form of its own. The call signals are sent without waiting for an answer; joining,
// leaving and asking for a stream wait for one.
std::vector<RoundTrip> callRows()
{
    // A refused stream looks different at the two levels. askVoiceStream returns the response as
    // it is, so ok false with the reason "gone" counts as a normal result. askStream of
    // ApiVoiceWire gives just the reason, "viewer_limit". With ok true, setWatching yields none
    // even if the reply has a reason, as the text "ignored" shows. Its flag is also turned round
    // on the way: watching true becomes stop_watching false.
    return {
        {.name = "sendCallOffer",
         .call =
             [](ApiService& api) {
                 // The two trailing flags are left out and must still be written as fresh false
                 // and recovering false.
                 api::sendCallOffer(api, 5, 900, CALL_MEDIA_VIDEO, "sdp-o");
                 return sent();
             },
         .sent = R"(call_offer { chat_id: 5 call_id: 900 media: CALL_MEDIA_VIDEO sdp: "sdp-o" fresh: false
                    recovering: false })"},
        {.name = "sendCallOfferRecovering",
         .call =
             [](ApiService& api) {
                 // The same routine with both flags given; they follow the sdp, first fresh and
                 // then recovering.
                 api::sendCallOffer(api, 5, 900, CALL_MEDIA_AUDIO, "sdp-o", true, true);
                 return sent();
             },
         .sent = R"(call_offer { chat_id: 5 call_id: 900 media: CALL_MEDIA_AUDIO sdp: "sdp-o" fresh: true
                    recovering: true })"},
        {.name = "sendCallAnswer",
         .call =
             [](ApiService& api) {
                 // The flag in the call is accepted. reanswer is not passed, and the frame has it
                 // as false.
                 api::sendCallAnswer(api, 5, 900, true, "sdp-a");
                 return sent();
             },
         .sent = R"(call_answer { chat_id: 5 call_id: 900 accepted: true sdp: "sdp-a" reanswer: false })"},
        {.name = "sendCallIce",
         .call =
             [](ApiService& api) {
                 // The mid is the text "0" and the line index the number 1. As they differ, a
                 // frame that filled one from the other would not match.
                 api::sendCallIce(api, 5, 900, "candidate:1", "0", 1);
                 return sent();
             },
         .sent = R"(call_ice { chat_id: 5 call_id: 900 candidate: "candidate:1" sdp_mid: "0" sdp_m_line_index: 1 })"},
        {.name = "sendCallEnd",
         .call =
             [](ApiService& api) {
                 // Enum values appear by name in protobuf text, so renaming the reason in the
                 // schema changes the expected frame as well.
                 api::sendCallEnd(api, 5, 900, CALL_END_REASON_HANGUP);
                 return sent();
             },
         .sent = R"(call_end { chat_id: 5 call_id: 900 reason: CALL_END_REASON_HANGUP })"},
        {.name = "sendCallVideo",
         .call =
             [](ApiService& api) {
                 // The one flag passed means that the video is on; screen falls back to false, so
                 // a shared screen has to be announced explicitly.
                 api::sendCallVideo(api, 5, 900, true);
                 return sent();
             },
         .sent = R"(call_video { chat_id: 5 call_id: 900 on: true screen: false })"},
        {.name = "sendCallSync",
         .call =
             [](ApiService& api) {
                 // One frame covers several calls. It lists call ids only, with no chat beside
                 // them.
                 api::sendCallSync(api, {900, 901});
                 return sent();
             },
         .sent = R"(call_sync { call_ids: 900 call_ids: 901 })"},
        {.name = "sendCallTransfer",
         .call =
             [](ApiService& api) {
                 // A transfer is addressed by the call id alone, while the offer, answer, ice and
                 // end frames also name the chat.
                 api::sendCallTransfer(api, 900);
                 return sent();
             },
         .sent = R"(call_transfer { call_id: 900 })"},
        {.name = "joinVoice",
         .call = [](ApiService& api) { return described(api::joinVoice(api, 5)); },
         .sent = R"(join_voice_request { chat_id: 5 })",
         .reply = R"(voice_join_response { sfu_url: "wss://sfu" token: "sfu-token" stream_height: 720 })",
         .result = R"(sfu_url: "wss://sfu" token: "sfu-token" stream_height: 720)"},
        {.name = "leaveVoice",
         .call = [](ApiService& api) { return described(api::leaveVoice(api, 5)); },
         .sent = R"(leave_voice_request { chat_id: 5 })",
         .reply = R"(voice_state_changed { state { chat_id: 5 video_allowed: true } })",
         .result = R"(chat_id: 5 video_allowed: true)"},
        {.name = "askVoiceStream",
         .call = [](ApiService& api) { return described(api::askVoiceStream(api, 5, true)); },
         .sent = R"(voice_stream_request { chat_id: 5 screen: true stop_watching: false })",
         .reply = R"(voice_stream_response { ok: true })",
         .result = R"(ok: true)"},
        {.name = "askVoiceStreamOfAStreamer",
         .call = [](ApiService& api) { return described(api::askVoiceStream(api, 5, true, 8, true)); },
         .sent = R"(voice_stream_request { chat_id: 5 screen: true streamer_id: 8 stop_watching: true })",
         .reply = R"(voice_stream_response { ok: false reason: "gone" })",
         .result = R"(ok: false reason: "gone")"},
        {.name = "reportVoiceScreen",
         .call =
             [](ApiService& api) {
                 // Both rows that send voice_screen_state are marked quiet, this one and the one
                 // that goes through ApiVoiceWire. The other rows that end in sent() are not.
                 api::reportVoiceScreen(api, 5, true);
                 return sent();
             },
         .sent = R"(voice_screen_state { chat_id: 5 sharing: true })",
         .quiet = true},
        {.name = "voiceWireJoin",
         .call = [](ApiService& api) { return described(ApiVoiceWire(api).join(5)); },
         .sent = R"(join_voice_request { chat_id: 5 })",
         .reply = R"(voice_join_response { sfu_url: "wss://sfu" })",
         .result = R"(sfu_url: "wss://sfu")"},
        {.name = "voiceWireLeave",
         .call = [](ApiService& api) { return described(ApiVoiceWire(api).leave(5)); },
         .sent = R"(leave_voice_request { chat_id: 5 })",
         .reply = R"(voice_state_changed { state { chat_id: 5 } })",
         .result = R"(chat_id: 5)"},
        {.name = "voiceWireAskStreamRefused",
         .call = [](ApiService& api) { return described(ApiVoiceWire(api).askStream(5, false)); },
         .sent = R"(voice_stream_request { chat_id: 5 screen: false stop_watching: false })",
         .reply = R"(voice_stream_response { ok: false reason: "viewer_limit" })",
         .result = "viewer_limit"},
        {.name = "voiceWireStartWatching",
         .call = [](ApiService& api) { return described(ApiVoiceWire(api).setWatching(5, 8, true)); },
         .sent = R"(voice_stream_request { chat_id: 5 screen: true streamer_id: 8 stop_watching: false })",
         .reply = R"(voice_stream_response { ok: true reason: "ignored" })",
         .result = "none"},
        {.name = "voiceWireStopWatching",
         .call = [](ApiService& api) { return described(ApiVoiceWire(api).setWatching(5, 8, false)); },
         .sent = R"(voice_stream_request { chat_id: 5 screen: true streamer_id: 8 stop_watching: true })",
         .reply = R"(voice_stream_response { ok: true })",
         .result = "none"},
        {.name = "voiceWireReportScreen",
         .call =
             [](ApiService& api) {
                 // The wire has to produce the same kind of frame as api::reportVoiceScreen. Here
                 // sharing is false, so the end of a shared screen is covered too and not just its
                 // start.
                 ApiVoiceWire(api).reportScreen(5, false);
                 return sent();
             },
         .sent = R"(voice_screen_state { chat_id: 5 sharing: false })",
         .quiet = true},
    };
}

// The tables are used nowhere else. A new function that returns rows needs a line of this kind, or
// its rows never run; a row added to an existing table needs nothing more.
KESTU_ROUND_TRIPS(Accounts, accountRows());
KESTU_ROUND_TRIPS(Chats, chatRows());
KESTU_ROUND_TRIPS(Calls, callRows());

using ApiRoutineTest = ApiFixture;

// The reply is of the right type and even names a user, but a session cannot go on without a
// token, so login has to throw instead of returning an empty one.
TEST_F(ApiRoutineTest, ASignInWithoutATokenIsNoSuccess)
{
    server.on(Envelope::kLoginRequest, [](const Envelope&) {
        Envelope reply;
        // The chained calls create the login response and the user inside it. The token is left
        // unset and reads as an empty text.
        reply.mutable_login_response()->mutable_user()->set_id(1);
        return reply;
    });
    open();
    try {
        await(api::login(api, "ann", "pw-1"));
        // FAIL() records the failure and returns from the test. By default it throws nothing, so
        // the handler below cannot swallow it.
        FAIL() << "a login without a token succeeded";
    } catch (const ApiException& e) {
        // The wording is part of the test: a change to the message of this exception has to be
        // made here as well.
        EXPECT_EQ(e.message(), QStringLiteral("unexpected reply"));
    }
}

// historyAround relies on the reply repeating around_id. The row historyAround above has that echo
// and gets its messages; here it is missing and the routine has to throw.
TEST_F(ApiRoutineTest, AHistoryWindowNeedsTheServerToEchoTheId)
{
    server.on(Envelope::kHistoryRequest, [](const Envelope&) {
        Envelope reply;
        // The wanted message 77 is in the reply, so the refusal can only come from the missing
        // echo and not from an empty or unrelated list.
        reply.mutable_history_response()->add_messages()->set_id(77);
        return reply;
    });
    open();
    try {
        await(api::historyAround(api, 5, 77));
        FAIL() << "a window without the echoed id succeeded";
    } catch (const ApiException& e) {
        // This failure has a message of its own, distinct from the "unexpected reply" of a sign-in
        // without a token, so the two causes can be told apart.
        EXPECT_EQ(e.message(), QStringLiteral("server does not support history windows"));
    }
}

// An empty list of ids has a known answer, so queryPresence returns at once. The case runs before
// and after open(), because the shortcut must not depend on the connection.
TEST_F(ApiRoutineTest, AnEmptyPresenceQueryIsAnsweredWithoutAFrame)
{
    // Also without a socket.
    EXPECT_TRUE(await(api::queryPresence(api, {})).empty());
    open();
    EXPECT_TRUE(await(api::queryPresence(api, {})).empty());
    // Work still under way has to finish before the check. Otherwise a frame sent by mistake might
    // not have arrived yet, and the list would look empty too early.
    FakeClock::settle();
    // The whole list must be empty, so this also counts on open() leaving no frame of its own in
    // it.
    EXPECT_TRUE(server.received().empty());
}

// Signing out must not hang on a silent server. The test keeps the request unanswered and moves
// the fake clock to either side of the limit.
TEST_F(ApiRoutineTest, LogoutGivesUpAfterThreeSecondsWhileItsRequestWaitsOn)
{
    // Returning nullopt means that the request is received and never answered, so nothing but the
    // time limit can end the call.
    server.on(Envelope::kLogoutRequest, [](const Envelope&) { return std::nullopt; });
    open();
    // The call is started and kept as a future. Awaiting it here would block the test before it
    // could move the clock.
    auto logout = futureOf(described(api::logout(api)));
    // The clock may only move once the request has reached the server; earlier, the three seconds
    // might run out before the call had got that far.
    ASSERT_TRUE(server.waitForRequest(Envelope::kLogoutRequest));
    // At 2999 ms the call must still be waiting. One more millisecond makes 3000 and has to end
    // it, so a limit that is shorter or longer by a single millisecond fails one of the two
    // checks.
    clock.advance(2'999);
    EXPECT_FALSE(logout.isDone());
    clock.advance(1);
    // Moving the clock makes the time-out due, but the future still needs a chance to finish, so
    // its end is waited for before the result is read.
    ASSERT_TRUE(settles(logout));
    try {
        // Reading the result throws again whatever ended the call, which is how the kind of
        // failure becomes visible.
        logout.result();
        FAIL() << "logout did not time out";
    } catch (const ApiException&) {
        // Handlers are tried in order. If TimedOut were derived from ApiException, this one would
        // catch it and the test would fail, so the two types have to stay separate.
        FAIL() << "the time-out is not a connection failure";
    } catch (const TimedOut&) {
    }
    // Giving up on the answer ends only the wait. The connection has to stay up.
    EXPECT_TRUE(api.transportUp());
}

// The values that must stay private all contain the word "secret", so a single search at the end
// covers them. A value added here needs that word too, and harmless names such as "ann" or
// "helper_bot" must not contain it.
TEST_F(ApiRoutineTest, NoSecretReachesTheLog)
{
    // Set up before anything else, so that the lines written while connecting are captured as
    // well.
    LogCapture log;
    server.on(Envelope::kLoginRequest, [](const Envelope&) {
        Envelope reply;
        reply.mutable_login_response()->set_token("secret-token-1");
        return reply;
    });
    server.on(Envelope::kCodeLoginRequest, [](const Envelope&) {
        Envelope reply;
        reply.mutable_code_login_response()->set_token("secret-token-2");
        return reply;
    });
    // Creating a bot returns two private values, the token and the manage key, and neither may
    // show up.
    server.on(Envelope::kCreateBotRequest, [](const Envelope&) {
        Envelope reply;
        reply.mutable_create_bot_response()->set_token("secret-bot-token");
        reply.mutable_create_bot_response()->set_manage_key("secret-bot-key");
        return reply;
    });
    open();
    // From here on the secrets go both ways: the password and the code leave with the requests,
    // the tokens come back in the replies. A log of either direction would be noticed.
    await(api::login(api, "ann", "secret-password"));
    await(api::codeLogin(api, "ann", "secret-code"));
    await(api::createBot(api, "helper_bot", "Helper"));
    Envelope ice;
    // The pointer belongs to the envelope and is valid as long as that exists, so the fields are
    // filled through it before the envelope is pushed.
    auto* server0 = ice.mutable_ice_servers()->add_servers();
    server0->add_urls("turn:turn.invalid");
    server0->set_username("secret-ice-user");
    server0->set_credential("secret-ice-credential");
    // These credentials reach the client without a request from it, so they take a different path
    // from the replies above.
    this->server.push(ice);
    // A refusal nobody waits for is printed, with its reason only.
    Envelope stray;
    // The three calls before this have been awaited to their end, so no request of theirs is left
    // for this error to answer.
    stray.set_request_id(99);
    // The reason may be printed, so it must not contain the searched word itself.
    stray.mutable_error()->set_reason("stray");
    this->server.send(stray);
    // The pushed servers arrive on their own time. Counting before the client has taken them in
    // would miss whatever is logged while they are handled.
    ASSERT_TRUE(waitUntil([&] { return api.iceServers() != nullptr; }));
    // If the word turns up, the whole captured log is printed with the failure, which shows the
    // line it came from.
    EXPECT_EQ(log.count(QStringLiteral("secret")), 0) << log.lines().join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace kestu::tests
