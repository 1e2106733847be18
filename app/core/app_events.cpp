/*
 * Each request function publishes to one stream of a single shared Bus, and the matching accessor
 * returns that same stream, so both sides meet without knowing each other. The three outside links
 * go through raiseOrPark, which fills a slot when nobody listens; replayPendingLinks later empties
 * the slots into the streams. The notifiers are handed out directly, and their users read and set
 * them.
 */
#include "app/core/app_events.h"

#include "kestu_post.pb.h"

namespace kestu {

namespace {

struct Bus {
    Broadcast<QString> notices;
    Broadcast<std::int64_t> openChat;
    Broadcast<PresentationRequest> openPresentation;
    Broadcast<OrderRequest> openOrder;
    Broadcast<QString> openDirectWith;
    Broadcast<BookRequest> openBook;
    Broadcast<PostRequest> openPost;
    Broadcast<EntityRequest> openEntity;
    Broadcast<Event> escape;
    Broadcast<Event> exitApp;
    Broadcast<QString> openHandle;
    Broadcast<QString> openInvite;
    Broadcast<std::int64_t> openPostLink;
    Broadcast<MessageJump> jumpToMessage;
    Broadcast<HomeScreen> homeShown;
    Broadcast<Event> chatListShown;

    ValueNotifier<PageMenuAction> pageMenu;
    ValueNotifier<bool> onboardingDue{false};
    ValueNotifier<std::optional<MessageJump>> pendingMessageJump;

    // An empty slot means nothing is parked. Parking overwrites, so an older link of the same kind
    // is lost.
    std::optional<QString> pendingHandle;
    std::optional<QString> pendingInvite;
    std::optional<std::int64_t> pendingPostLink;
};

// Created on first use and kept for the life of the process.
Bus& bus()
{
    // Never deleted, so references handed out by the accessors stay valid even while other static
    // objects are destroyed at exit.
    static Bus* instance = new Bus;
    return *instance;
}

// Raises on the stream when someone listens, else parks the value.
template <class T>
void raiseOrPark(Broadcast<T>& stream, std::optional<T>& slot, T value)
{
    // A value goes one way or the other, never both, so a later replay cannot deliver a link that
    // was already published.
    if (stream.hasListener())
        stream.publish(std::move(value));
    else
        slot = std::move(value);
}

}  // namespace

void showNotice(const QString& text) { bus().notices.publish(text); }
void requestOpenChatById(std::int64_t chatId) { bus().openChat.publish(chatId); }
void requestOpenPresentation(std::int64_t chatId, std::int64_t docId)
{
    bus().openPresentation.publish({chatId, docId});
}
void requestOpenOrder(std::int64_t orderId, std::int64_t shopId) { bus().openOrder.publish({orderId, shopId}); }
void requestOpenDirect(const QString& username) { bus().openDirectWith.publish(username); }
void requestOpenBook(const BookRequest& request) { bus().openBook.publish(request); }

void requestOpenPost(const Post& post, std::int64_t focusComment, std::int64_t focusReview)
{
    // The request holds its own copy of the post, because listeners run after this call returns,
    // when the caller's post may be gone. The braces follow the field order of PostRequest, which
    // puts the post last.
    bus().openPost.publish({focusComment, focusReview, std::make_shared<const Post>(post)});
}

// EntityRequest has the id first, the reverse of the parameters here.
void requestOpenEntity(const QString& kind, std::uint64_t id) { bus().openEntity.publish({id, kind}); }
void requestEscape() { bus().escape.publish({}); }
void requestExitApp() { bus().exitApp.publish({}); }

void requestOpenHandle(const QString& handle) { raiseOrPark(bus().openHandle, bus().pendingHandle, handle); }
void requestOpenInvite(const QString& token) { raiseOrPark(bus().openInvite, bus().pendingInvite, token); }
void requestOpenPostLink(std::int64_t postId) { raiseOrPark(bus().openPostLink, bus().pendingPostLink, postId); }

void requestJumpToMessage(std::int64_t chatId, std::int64_t messageId)
{
    // Only raises the event; the pendingMessageJump notifier is separate and is not set here.
    bus().jumpToMessage.publish({chatId, messageId});
}

void notifyHomeScreenShown(HomeScreen screen)
{
    // The chats page raises both streams, the general one first; other pages raise only homeShown.
    bus().homeShown.publish(screen);
    if (screen == HomeScreen::chats)
        bus().chatListShown.publish({});
}

void replayPendingLinks()
{
    // All three slots are emptied before anything is published, so a second call does not repeat a
    // link.
    auto handle = std::exchange(bus().pendingHandle, std::nullopt);
    auto invite = std::exchange(bus().pendingInvite, std::nullopt);
    auto postLink = std::exchange(bus().pendingPostLink, std::nullopt);
    // Publishes directly instead of parking again: a link replayed before anyone has subscribed to
    // its stream is lost.
    if (handle)
        bus().openHandle.publish(*handle);
    if (invite)
        bus().openInvite.publish(*invite);
    if (postLink)
        bus().openPostLink.publish(*postLink);
}

// The accessors return references to the Bus members themselves; a copy would not be the stream
// that the request functions publish to.
Broadcast<QString>& noticeRequests() { return bus().notices; }
Broadcast<std::int64_t>& openChatByIdRequests() { return bus().openChat; }
Broadcast<PresentationRequest>& openPresentationRequests() { return bus().openPresentation; }
Broadcast<OrderRequest>& openOrderRequests() { return bus().openOrder; }
Broadcast<QString>& openDirectRequests() { return bus().openDirectWith; }
Broadcast<BookRequest>& openBookRequests() { return bus().openBook; }
Broadcast<PostRequest>& openPostRequests() { return bus().openPost; }
Broadcast<EntityRequest>& openEntityRequests() { return bus().openEntity; }
Broadcast<Event>& escapeRequests() { return bus().escape; }
Broadcast<Event>& exitAppRequests() { return bus().exitApp; }
Broadcast<QString>& openHandleRequests() { return bus().openHandle; }
Broadcast<QString>& openInviteRequests() { return bus().openInvite; }
Broadcast<std::int64_t>& openPostLinkRequests() { return bus().openPostLink; }
Broadcast<MessageJump>& jumpToMessageRequests() { return bus().jumpToMessage; }
Broadcast<HomeScreen>& homeScreenShownRequests() { return bus().homeShown; }
Broadcast<Event>& chatListShownRequests() { return bus().chatListShown; }

ValueNotifier<PageMenuAction>& pageMenu() { return bus().pageMenu; }
ValueNotifier<bool>& onboardingDue() { return bus().onboardingDue; }
ValueNotifier<std::optional<MessageJump>>& pendingMessageJump() { return bus().pendingMessageJump; }

}  // namespace kestu
