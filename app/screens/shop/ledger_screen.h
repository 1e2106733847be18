// The shop staff's desk: the products with their stock figures, the orders
// with their status moves and chats, and the books; the owner also exports
// the shop's history to a file of their choosing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "app/core/broadcast.h"
#include "app/screens/shop/shop_controls.h"
#include "kestu_chat.pb.h"
#include "kestu_message.pb.h"
#include "kestu_post.pb.h"
#include "kestu_shop.pb.h"

class QVBoxLayout;

namespace kestu {

class BooksTab;
class IconButton;
class OrderChatPanel;
class SegmentedTabs;

// Where a new copy of a pushed order goes in the list: in the place of the
// same order, keeping the count of unread talk the list had for it, or on
// top when it is new.
void mergePushedOrder(std::vector<Order>& orders, const Order& pushed);

// The export's file name: "shop-<id>.xlsx", or "shop-<id>.velk.json" for the
// backup.
QString ledgerExportName(std::uint64_t shopId, const QString& format);

class LedgerScreen : public QWidget {
    Q_OBJECT
public:
    using ProductCreated = std::function<void(const Post&)>;

    LedgerScreen(Chat shop, std::optional<std::uint64_t> openOrder, bool owner, ProductCreated productCreated,
                 QWidget* parent = nullptr);
    ~LedgerScreen() override;

    int tab() const { return _tab; }
    void selectTab(int index);
    const std::optional<std::vector<Post>>& products() const { return _products; }
    const std::optional<std::vector<Order>>& orders() const { return _orders; }
    std::optional<std::uint64_t> talking() const { return _talking; }
    OrderChatPanel* chatPanel() const;
    IconButton* exportButton() const { return _exportButton; }
    SegmentedTabs* tabs() const { return _tabs; }
    BooksTab* books() const { return _books; }
    // Products, in stock, new orders.
    std::vector<ShopFigure> _stats() const;
    bool ordersDot() const;
    // Whether one is of the shop's staff now.
    bool isStaff() const { return _staff; }

    QCoro::Task<void> _loadProducts();
    QCoro::Task<void> _loadOrders();
    QCoro::Task<void> _move(Order order, QString status);
    QCoro::Task<void> _edit(Post post);
    QCoro::Task<void> _add();
    QCoro::Task<void> _export(QString format);
    void toggleChat(std::uint64_t orderId);
    void _onMessage(const ChatMessage& message);
    void _onOrder(const Order& order);

Q_SIGNALS:
    void rendered();
    // One stepped down from the staff or was taken out of the shop.
    void staffLeft();

private:
    void followPlace();
    QWidget* askingHolder();
    void render();
    QWidget* _productsTab();
    QWidget* _ordersTab();
    QWidget* _orderCard(const Order& order, QWidget* parent);
    void openExportMenu();

    Chat _shop;
    bool _owner;
    ProductCreated _productCreated;
    int _tab = 0;
    std::optional<std::vector<Post>> _products;
    std::optional<std::vector<Order>> _orders;
    std::optional<std::uint64_t> _talking;
    QPointer<OrderChatPanel> _panel;
    QVBoxLayout* _column = nullptr;
    SegmentedTabs* _tabs = nullptr;
    IconButton* _exportButton = nullptr;
    QWidget* _content = nullptr;
    BooksTab* _books = nullptr;
    bool _rendering = false;
    bool _staff = true;
    QPointer<QWidget> _asking;
    Subscription _pushes;
    Subscription _messages;
};

}  // namespace kestu
