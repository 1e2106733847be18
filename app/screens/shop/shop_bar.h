// The bars under an open shop: the managers' way into the ledger and the
// buyer's cart button ("Cart · 3"), each with the dot of unread order talk.
// And the shop's hooks into the shell.
#pragma once

#include <functional>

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
    // Whether the button wears the dot now.
    bool dotShown() const;

private:
    void refresh();

    Chat _shop;
    GlossyButton* _button = nullptr;
    DottedButton* _dotted = nullptr;
};

class ShopComposerBar : public QWidget {
    Q_OBJECT
public:
    ShopComposerBar(Chat shop, std::function<void()> openLedger, QWidget* parent = nullptr);

    bool dot() const;
    GlossyButton* ledgerButton() const { return _button; }
    bool dotShown() const;

private:
    void refresh();

    Chat _shop;
    GlossyButton* _button = nullptr;
    DottedButton* _dotted = nullptr;
};

// The shop front and its bars, the order road's cart and the banners'
// look-up of an order chat's shop.
void installShopScreens();

}  // namespace kestu
