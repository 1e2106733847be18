// The buyer's bar under an open shop: the cart button ("Cart · 3") with the
// dot of unread order talk. And the shop's hooks into the shell.
#pragma once

#include <QtWidgets/QWidget>

#include "kestu_chat.pb.h"

namespace kestu {

class DottedButton;
class GlossyButton;

class ShopCartBar : public QWidget {
    Q_OBJECT
public:
    explicit ShopCartBar(Chat shop, QWidget* parent = nullptr);

    QString cartLabel() const;
    bool dot() const;
    GlossyButton* cartButton() const { return _button; }

private:
    void refresh();

    Chat _shop;
    GlossyButton* _button = nullptr;
    DottedButton* _dotted = nullptr;
};

// The shop's body and cart bar, the order road's cart and the banners'
// look-up of an order chat's shop.
void installShopScreens();

}  // namespace kestu
