/*
 * Puts a button bar under an open shop and plugs the shop's screens into the shell. Each bar keeps
 * its own copy of the shop's Chat and works out its label and dot in refresh(), which runs once in
 * the constructor and again when a shared source or the language changes. The dot follows the
 * order count that orderAttention() holds for the shop, and the constructors ask for that count to
 * be loaded. installShopScreens() fills shared hook slots with lambdas that look at the shell's
 * current chat when they are called, so it has to run before the shell uses those slots.
 */
#include "app/screens/shop/shop_bar.h"

#include <QtWidgets/QVBoxLayout>

#include "app/chat/chat_controller.h"
#include "app/core/app_events.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/session.h"
#include "app/screens/app_shell.h"
#include "app/screens/shell/banners.h"
#include "app/screens/shell/roads.h"
#include "app/shell_port/shell_hooks.h"
#include "app/screens/shell_state.h"
#include "app/screens/chat/chat_screen.h"
#include "app/screens/shop/cart_sheet.h"
#include "app/screens/shop/ledger_screen.h"
#include "app/screens/shop/product_screen.h"
#include "app/screens/shop/shop_screen.h"
#include "app/feed/feed_controller.h"
#include "app/screens/shop/shop_controls.h"
#include "app/spaces/shop_attention.h"
#include "app/spaces/shop_cart.h"
#include "app/theme/live_look.h"
#include "app/widgets/buttons.h"
#include "app/widgets/icons.h"

namespace kestu {

ShopCartBar::ShopCartBar(Chat shop, QWidget* parent)
    : QWidget(parent)
    , _shop(std::move(shop))
{
    setObjectName(QStringLiteral("shop cart bar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 10);
    column->setSpacing(0);
    const std::uint64_t shopId = _shop.id();
    // Starts with an empty label, which refresh() fills at the end of construction. Capturing this
    // is fine because the button ends up as a descendant of the bar and goes with it.
    _button = new GlossyButton(QString(), [this] {
        runLogged(showCartSheet(this, _shop), QStringLiteral("shop: cart"));
    }, true, 0.8, Icons::shoppingBag);
    _button->setObjectName(QStringLiteral("shop cart button"));
    _dotted = new DottedButton(false, _button, this);
    column->addWidget(_dotted);

    // The bar is the context object of these connections, so they drop when it is destroyed
    // although the cart and attention sources live on.
    connect(&carts(), &Carts::changed, this, [this] { refresh(); });
    connect(&orderAttention(), &OrderAttention::changed, this, [this] { refresh(); });
    onLanguageChange(this, [this] { refresh(); });
    refresh();
    // Asked for after the connections are made, so a change signalled by the load reaches
    // refresh() and updates the dot.
    runLogged(orderAttention().load(shopId, true), QStringLiteral("shop: order attention"));
}

QString ShopCartBar::cartLabel() const
{
    const std::int64_t count = carts().count(_shop.id());
    const QString cart = appStrings().shopCart();
    return count == 0 ? cart : cart + QStringLiteral(" · ") + QString::number(count);
}

// What the dot ought to be by the shared count. dotShown() asks the widget instead, and refresh()
// brings the two into line.
bool ShopCartBar::dot() const { return orderAttention().of(_shop.id()) > 0; }

bool ShopCartBar::dotShown() const { return _dotted->dot(); }

void ShopCartBar::refresh()
{
    _button->setLabel(cartLabel());
    _dotted->setDot(dot());
}

ShopComposerBar::ShopComposerBar(Chat shop, std::function<void()> openLedger, QWidget* parent)
    : QWidget(parent)
    , _shop(std::move(shop))
{
    setObjectName(QStringLiteral("shop composer bar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 10);
    column->setSpacing(0);
    // The callback moves into the button, so the bar keeps no copy of it. An empty function gives
    // a button that does nothing when pressed.
    _button = new GlossyButton(QString(), [open = std::move(openLedger)] {
        if (open)
            open();
    }, true, 0.8);
    _button->setObjectName(QStringLiteral("shop ledger button"));
    _dotted = new DottedButton(false, _button, this);
    column->addWidget(_dotted);
    connect(&orderAttention(), &OrderAttention::changed, this, [this] { refresh(); });
    onLanguageChange(this, [this] { refresh(); });
    refresh();
    runLogged(orderAttention().load(_shop.id(), false), QStringLiteral("shop: order attention"));
}

bool ShopComposerBar::dot() const { return orderAttention().of(_shop.id()) > 0; }

bool ShopComposerBar::dotShown() const { return _dotted->dot(); }

void ShopComposerBar::refresh()
{
    _button->setLabel(appStrings().ledgerTitle());
    _dotted->setDot(dot());
}

namespace {

// Wider than the owner test in shopOwnerBar below: a redactor is a manager here but not an owner
// there.
bool shopManagerRole(const QString& role)
{
    return role == QLatin1String("author") || role == QLatin1String("redactor");
}

}  // namespace

void installShopScreens()
{
    setChatBodyFactory("shop", [](ChatController& chat, QWidget* parent) -> QWidget* {
        // The product road opens the page in the right-hand pane.
        return new ShopScreen(chat.chat(), shopManagerRole(chat.myRole()), nullptr,
                              [](const Post& post, PostListController&, std::int64_t comment, std::int64_t review) {
                                  requestOpenPost(post, comment, review);
                              },
                              parent);
    });
    // Made without a parent, so the caller of the hook has to place the bar and thereby own it.
    shellHooks().shopCartBar = [](AppShell&, OpenChat& chat) -> QWidget* { return new ShopCartBar(chat.chat()); };
    shellHooks().shopOwnerBar = [](AppShell& shell, OpenChat& chat) -> QWidget* {
        // Id and ownership are copied out now, so a later press needs nothing from the OpenChat
        // reference. The shell is held by a guarded pointer for the same reason.
        const std::int64_t shopId = std::int64_t(chat.chat().id());
        const bool owner = chat.myRole() == QLatin1String("author");
        QPointer<AppShell> where(&shell);
        return new ShopComposerBar(chat.chat(), [where, shopId, owner] {
            // The ledger hook is read at the press, which is why it may be assigned further down.
            if (!where || !roadHooks().ledger)
                return;
            // Order id 0 stands for no particular order. The title goes in as a function, so it
            // can be asked for again after a language change.
            if (QWidget* ledger = roadHooks().ledger(*where, shopId, owner, 0))
                where->state().openInner([] { return appStrings().ledgerTitle(); }, ledger, true);
        });
    };
    roadHooks().ledger = [](AppShell& shell, std::int64_t shopChatId, bool owner, std::int64_t orderId) -> QWidget* {
        OpenChat* chat = shell.state().chat();
        // When the shop is not the open chat, the ledger gets a Chat with nothing but its id
        // filled in. Hooks carry ids as signed numbers and Chat as unsigned, hence the casts.
        Chat shop;
        if (chat && std::int64_t(chat->chat().id()) == shopChatId)
            shop = chat->chat();
        else
            shop.set_id(std::uint64_t(shopChatId));
        QPointer<AppShell> where(&shell);
        // A product made here goes on top of the open shop front's list.
        auto created = [where, shopChatId](const Post& post) {
            // Looked up when a product is made, not when the ledger opens: by then the shell may
            // be gone or show another chat, and nothing is prepended.
            OpenChat* open = where ? where->state().chat() : nullptr;
            if (!open || std::int64_t(open->chat().id()) != shopChatId || !open->view())
                return;
            if (auto* front = open->view()->findChild<ShopScreen*>())
                front->list().prepend(post);
        };
        auto* ledger = new LedgerScreen(
            shop, orderId > 0 ? std::optional<std::uint64_t>(std::uint64_t(orderId)) : std::nullopt, owner,
            std::move(created));
        // Off the staff, the desk closes where it stands on top.
        QObject::connect(ledger, &LedgerScreen::staffLeft, &shell, [where, ledger = QPointer<LedgerScreen>(ledger)] {
            if (!where || !ledger)
                return;
            // popInner() names no page, so the ledger must be the top of the stack first, or
            // another page would be closed in its place.
            const auto& stack = where->state().innerStack();
            if (where->state().mode() == ShellMode::inner && !stack.empty() && stack.back().body == ledger)
                where->state().popInner();
        });
        return ledger;
    };
    roadHooks().productScreen = [](AppShell& shell, const Post& post, bool manager,
                                   std::int64_t focusReview) -> QWidget* {
        // The open shop front's list when the product is its shop's, so an
        // edit shows there too; otherwise a list of this post alone.
        PostListController* list = nullptr;
        OpenChat* open = shell.state().chat();
        // The owner is checked on the chat and again on the front found inside its view, so a list
        // of another shop is not picked up.
        if (open && open->chat().id() == post.owner_id() && open->view())
            if (auto* front = open->view()->findChild<ShopScreen*>())
                if (front->shopId() == post.owner_id())
                    list = &front->list();
        auto* holder = new QWidget;
        holder->setObjectName(QStringLiteral("product page"));
        if (!list) {
            // Parented to the holder, so the one-post list goes with the page, while the front's
            // list is just borrowed.
            list = new PostListController(session().api(), holder);
            list->setPosts({post});
        }
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new ProductScreen(post, *list, manager, focusReview, holder));
        return holder;
    };
    roadHooks().cart = [](AppShell& shell, std::int64_t shopChatId, std::int64_t orderId) {
        OpenChat* chat = shell.state().chat();
        // The sheet needs the full Chat, so the request is dropped unless that shop is the one
        // open.
        if (!chat || std::int64_t(chat->chat().id()) != shopChatId)
            return;
        runLogged(showCartSheet(&shell, chat->chat(), orderId > 0 ? std::optional<std::uint64_t>(orderId) : std::nullopt),
                  QStringLiteral("shop: order"));
    };
    // Gives the banners the shop behind an order chat, or nothing when orderAttention() knows no
    // shop for it.
    BannerCenter::setShopOfOrderChat([](std::int64_t chatId) -> std::optional<std::int64_t> {
        if (auto shop = orderAttention().shopOfChat(std::uint64_t(chatId)))
            return std::int64_t(*shop);
        return std::nullopt;
    });
    BannerCenter::setShownInPlace([](std::int64_t chatId) { return orderAttention().isOpen(std::uint64_t(chatId)); });
}

}  // namespace kestu
