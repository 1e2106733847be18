// The application's cross-screen event bus: process-wide typed streams through
// which screens and services that do not know each other ask the main shell to
// navigate, announce what the shell shows and ask for notices, plus three
// small shared values.
//
// Every stream is a Broadcast: raising returns at once and never runs a
// listener inside the raising call; each listener gets the events raised while
// it listens, in order, on a later turn of the event loop. Events raised while
// nobody listens are dropped, except the three links that can come from
// outside the application (handle, invite, post link): those are parked, the
// latest of each kind, until the shell calls replayPendingLinks().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QtCore/QString>

#include "app/core/broadcast.h"
#include "app/core/home_order.h"
#include "app/core/value_notifier.h"

namespace kestu {

class Post;

struct PresentationRequest {
    std::int64_t chatId = 0;
    std::int64_t docId = 0;
};

struct OrderRequest {
    std::int64_t orderId = 0;
    std::int64_t shopId = 0;  // the shop's chat id
};

// A file attachment to open in the reader.
struct BookRequest {
    std::int64_t attachmentId = 0;
    QString filename;
    QString mimeType;
};

struct PostRequest {
    std::int64_t focusComment = 0;  // 0: none
    std::int64_t focusReview = 0;   // 0: none
    std::shared_ptr<const Post> post;
};

struct EntityRequest {
    std::uint64_t id = 0;
    QString kind;  // "user", "channel", "shop", ...
};

struct MessageJump {
    std::int64_t chatId = 0;
    std::int64_t messageId = 0;
    friend bool operator==(const MessageJump&, const MessageJump&) = default;
};

// --- raising ---
void showNotice(const QString& text);
void requestOpenChatById(std::int64_t chatId);
void requestOpenPresentation(std::int64_t chatId, std::int64_t docId);
void requestOpenOrder(std::int64_t orderId, std::int64_t shopId);
void requestOpenDirect(const QString& username);
void requestOpenBook(const BookRequest& request);
void requestOpenPost(const Post& post, std::int64_t focusComment = 0, std::int64_t focusReview = 0);
void requestOpenEntity(const QString& kind, std::uint64_t id);
void requestEscape();
void requestExitApp();
// Parked while nobody listens (only the latest of each kind is kept).
void requestOpenHandle(const QString& handle);
void requestOpenInvite(const QString& token);
void requestOpenPostLink(std::int64_t postId);
void requestJumpToMessage(std::int64_t chatId, std::int64_t messageId);
void notifyHomeScreenShown(HomeScreen screen);

// Raises the parked links (handle, then invite, then post link) and empties
// the slots. The shell calls it right after subscribing to the link streams.
void replayPendingLinks();

// --- listening ---
Broadcast<QString>& noticeRequests();
Broadcast<std::int64_t>& openChatByIdRequests();
Broadcast<PresentationRequest>& openPresentationRequests();
Broadcast<OrderRequest>& openOrderRequests();
Broadcast<QString>& openDirectRequests();
Broadcast<BookRequest>& openBookRequests();
Broadcast<PostRequest>& openPostRequests();
Broadcast<EntityRequest>& openEntityRequests();
Broadcast<Event>& escapeRequests();
Broadcast<Event>& exitAppRequests();
Broadcast<QString>& openHandleRequests();
Broadcast<QString>& openInviteRequests();
Broadcast<std::int64_t>& openPostLinkRequests();
Broadcast<MessageJump>& jumpToMessageRequests();
Broadcast<HomeScreen>& homeScreenShownRequests();
// The home page shown was the chats page.
Broadcast<Event>& chatListShownRequests();

// --- shared values ---

// The action of the top bar's menu button for the entity page in front.
using PageMenuAction = std::shared_ptr<const std::function<void()>>;
ValueNotifier<PageMenuAction>& pageMenu();
// A registration has just finished: the first-run onboarding is due.
ValueNotifier<bool>& onboardingDue();
// A jump to a message that waits until that chat's message list is ready.
ValueNotifier<std::optional<MessageJump>>& pendingMessageJump();

}  // namespace kestu
