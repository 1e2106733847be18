// The buyer's bar under an open shop: the shop's products as cards with
// add-to-cart, and the cart button ("Cart · 3") with the dot of unread order
// talk. And the shop's hooks into the shell.
#pragma once

#include <vector>

#include <QtWidgets/QWidget>
#include <QCoro/QCoroTask>

#include "kestu_chat.pb.h"
#include "kestu_post.pb.h"

class QHBoxLayout;
class QLabel;

namespace kestu {

class DottedButton;
class GlossyButton;
class ProductCard;

class ShopCartBar : public QWidget {
    Q_OBJECT
public:
    explicit ShopCartBar(Chat shop, QWidget* parent = nullptr);

    QString cartLabel() const;
    bool dot() const;
    const std::vector<ProductCard*>& cards() const { return _cards; }
    GlossyButton* cartButton() const { return _button; }
    QCoro::Task<void> _load();

private:
    void showProducts(const std::vector<Post>& posts);
    void refresh();

    Chat _shop;
    QWidget* _strip = nullptr;
    QHBoxLayout* _row = nullptr;
    std::vector<ProductCard*> _cards;
    GlossyButton* _button = nullptr;
    DottedButton* _dotted = nullptr;
    QLabel* _empty = nullptr;
    bool _loaded = false;
    int _generation = 0;
};

// The cart bar, the order road's cart and the banners' look-up of an order
// chat's shop.
void installShopScreens();

}  // namespace kestu
