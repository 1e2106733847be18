// The roads of things other features ask the shell to show: a post or a
// product, the target of an own link (a post, an invite, a handle), an order
// of a shop, and a book attached to a message. Each ends in a navigation of
// the shell; failures are told in a snack bar and leave the shell as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/apps/reader/book.h"  // bookTitle
#include "app/core/broadcast.h"
#include "app/shell_port/road_hooks.h"

class QWidget;

namespace kestu {

class AppShell;
class Post;
class SearchResult;
struct BookRequest;

class ShellRoads : public QObject {
    Q_OBJECT
public:
    static constexpr int kPostLinkLimitMs = 8000;

    explicit ShellRoads(AppShell& shell);

    // Subscribes to the bus requests, then replays the parked links.
    void listen();

    void openPost(const Post& post, std::int64_t focusComment = 0, std::int64_t focusReview = 0);
    QCoro::Task<void> openPostLink(std::int64_t postId);
    QCoro::Task<void> openInvite(QString code);
    QCoro::Task<void> openHandle(QString handle);
    QCoro::Task<void> openOrder(std::int64_t shopChatId, std::int64_t orderId);
    QCoro::Task<void> openSearchResult(SearchResult result);
    // A book attached to a message, opened in the reader (installed first
    // when the user agrees), from the shelf or fetched onto it.
    QCoro::Task<void> openBook(BookRequest request);
    // "Get the Reader?": true for Get, false for Not now, none when closed.
    QCoro::Task<std::optional<bool>> confirmGetReader();

private:
    AppShell& _shell;
    std::vector<Subscription> _subscriptions;
};

// The invite question over the window: "Invite link", Cancel or Join.
QCoro::Task<bool> askJoinInvite(QWidget* window, const QString& code);
// The question before installing the reader for a book.
QCoro::Task<std::optional<bool>> askGetReader(QWidget* window);

}  // namespace kestu
