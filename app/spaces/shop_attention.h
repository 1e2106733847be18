// The unread talk of order chats, across screens: the dots on a shop's bar,
// on the orders tab and on an order's chat button.
//
// A count rises for messages the viewer has not answered: as the order's
// buyer, for the shop's messages; as the shop's staff, for the buyer's, while
// any other staff member's message clears it. The viewer's own messages and
// messages in a chat whose panel is on screen change nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QtCore/QObject>
#include <QCoro/QCoroTask>

#include "app/core/broadcast.h"

namespace kestu {

class ApiService;
class ChatMessage;
class Order;

// The count an order's chat gets for one message as `viewer` sees it, from
// the count it had.
std::uint32_t orderUnreadAfter(std::uint32_t count, std::uint64_t senderId, std::uint64_t buyerId,
                               std::uint64_t viewer);

class OrderAttention : public QObject {
    Q_OBJECT
public:
    explicit OrderAttention(QObject* parent = nullptr);
    ~OrderAttention() override;

    // Learns the orders of one shop and the server's counts (0 for an open
    // chat); chats learnt earlier and missing here keep theirs.
    void take(const std::vector<Order>& orders, std::uint64_t shopId);
    // Asks the server for the shop's orders (the viewer's own when `mine`);
    // failures change nothing.
    QCoro::Task<void> load(std::uint64_t shopId, bool mine);
    void opened(std::uint64_t chatId);
    void closed(std::uint64_t chatId);
    // Whether an order chat is open under its card right now.
    bool isOpen(std::uint64_t chatId) const { return _open.contains(chatId); }
    void readAll(std::uint64_t shopId);
    // The unread messages of the shop's order chats.
    std::uint64_t of(std::uint64_t shopId) const;
    std::uint32_t countOf(std::uint64_t chatId) const;
    // The shop an order chat belongs to, when one was learnt.
    std::optional<std::uint64_t> shopOfChat(std::uint64_t chatId) const;
    void reset();

Q_SIGNALS:
    void changed();

private:
    struct OrderChat {
        std::uint64_t shopId = 0;
        std::uint64_t buyerId = 0;
        std::uint32_t unread = 0;
    };

    void _listen();
    void _onMessage(const ChatMessage& message);

    std::unordered_map<std::uint64_t, OrderChat> _chats;
    std::unordered_set<std::uint64_t> _open;
    ApiService* _listening = nullptr;
    Subscription _messages;
};

OrderAttention& orderAttention();
// Tests: forget it.
void resetOrderAttention();

}  // namespace kestu
