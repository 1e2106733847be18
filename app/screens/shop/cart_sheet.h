// The buyer's sheet of one shop: the cart with its note and checkout, and the
// buyer's orders there with their chats and the cancelling of a new one.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <QCoro/QCoroTask>

#include "app/core/broadcast.h"
#include "kestu_chat.pb.h"
#include "app/screens/shop/order_chat.h"
#include "kestu_shop.pb.h"

class QVBoxLayout;

namespace kestu {

class ChatMessage;
class InsetField;
class SegmentedTabs;

class CartSheet : public QWidget {
    Q_OBJECT
public:
    CartSheet(Chat shop, std::optional<std::uint64_t> openOrder = std::nullopt, QWidget* parent = nullptr);
    ~CartSheet() override;

    int tab() const { return _tab; }
    void selectTab(int tab);
    bool busy() const { return _busy; }
    const std::optional<std::vector<Order>>& orders() const { return _orders; }
    std::optional<std::uint64_t> talking() const { return _talking; }
    InsetField* noteField() const { return _note; }
    SegmentedTabs* tabs() const { return _tabs; }
    OrderChatPanel* chatPanel() const { return _panel; }
    // Whether any loaded order has unread talk (the orders tab's dot).
    bool ordersDot() const;

    // What the controls do (tests drive these as a tap does).
    void step(std::uint64_t postId, int delta);
    void toggleChat(std::uint64_t orderId);
    QCoro::Task<void> _checkout();
    QCoro::Task<void> _cancel(Order order);
    QCoro::Task<void> _loadOrders();
    // Settles once the lines' posts were asked for again.
    QCoro::Task<void> refreshLines();

    QSize sizeHint() const override;

Q_SIGNALS:
    void rendered();

private:
    void render();
    QWidget* _cart();
    QWidget* _mine();
    void _onMessage(const ChatMessage& message);
    void cartsChanged();
    void fillTotals();
    void takeOpenOrder();

    Chat _shop;
    std::optional<std::uint64_t> _openOrder;
    int _tab = 0;
    std::optional<std::uint64_t> _talking;
    bool _busy = false;
    std::optional<std::vector<Order>> _orders;
    std::set<std::uint64_t> _cancelling;
    SegmentedTabs* _tabs = nullptr;
    InsetField* _note = nullptr;
    QPointer<OrderChatPanel> _panel;
    QWidget* _content = nullptr;
    QWidget* _totals = nullptr;
    std::vector<std::pair<std::uint64_t, QWidget*>> _lineRows;
    QVBoxLayout* _column = nullptr;
    Subscription _messages;
    bool _rendering = false;
};

// Opens the sheet over the window of `context`; ends when it has closed.
QCoro::Task<void> showCartSheet(QWidget* context, Chat shop, std::optional<std::uint64_t> openOrder = std::nullopt);

}  // namespace kestu
