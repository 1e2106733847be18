// The roads of links, posts, orders and invites: what features register for
// the shell to open, and the link test any feature may ask.
#pragma once

#include <cstdint>
#include <functional>

#include <QtCore/QString>

#include <QCoro/QCoroTask>

class QWidget;

namespace kestu {

class AppShell;
class Post;

// An own link given to the application (a post, an invite, a profile):
// raised on the event bus for the shell. False when the link is none of
// these; a malformed link routes nothing.
bool routeOwnLink(const QString& link);

// The screens and sheets the roads open; registered by their features.
struct RoadHooks {
    // The post screen (or the product screen for a product), pushed as an
    // inner page in the right pane.
    std::function<QWidget*(AppShell&, const Post&, std::int64_t focusComment, std::int64_t focusReview)> postScreen;
    std::function<QWidget*(AppShell&, const Post&, bool manager, std::int64_t focusReview)> productScreen;
    // The shop's ledger opened at an order (the seller's side).
    std::function<QWidget*(AppShell&, std::int64_t shopChatId, bool owner, std::int64_t orderId)> ledger;
    // The cart sheet opened at an order (the buyer's side).
    std::function<void(AppShell&, std::int64_t shopChatId, std::int64_t orderId)> cart;
    // Asks before an invite is redeemed; true for join.
    std::function<QCoro::Task<bool>(AppShell&, const QString& code)> confirmInvite;
};
RoadHooks& roadHooks();

}  // namespace kestu
