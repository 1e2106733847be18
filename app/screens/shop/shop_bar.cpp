#include "app/screens/shop/shop_bar.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/core/app_events.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_content.h"
#include "app/net/session.h"
#include "app/protocol/shop.h"
#include "app/screens/app_shell.h"
#include "app/screens/shell/banners.h"
#include "app/screens/shell/roads.h"
#include "app/screens/shell/shell_hooks.h"
#include "app/screens/shell_state.h"
#include "app/screens/shop/cart_sheet.h"
#include "app/screens/shop/shop_controls.h"
#include "app/spaces/shop_attention.h"
#include "app/spaces/shop_cart.h"
#include "app/theme/live_look.h"
#include "app/widgets/buttons.h"
#include "app/widgets/icons.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {
constexpr int kShopCardWidth = 150;
constexpr int kShopCardHeight = 208;
}  // namespace

ShopCartBar::ShopCartBar(Chat shop, QWidget* parent)
    : QWidget(parent)
    , _shop(std::move(shop))
{
    setObjectName(QStringLiteral("shop cart bar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 10);
    column->setSpacing(8);
    auto* scroll = shopScrollArea(this, true);
    scroll->setObjectName(QStringLiteral("shop products"));
    scroll->setFixedHeight(kShopCardHeight + 4);
    _strip = new QWidget;
    _row = new QHBoxLayout(_strip);
    _row->setContentsMargins(0, 0, 0, 0);
    _row->setSpacing(8);
    _row->addStretch(1);
    scroll->setWidget(_strip);
    // The strip keeps its place: the shell sizes its bar once.
    _empty = new QLabel(_strip);
    _empty->setAlignment(Qt::AlignCenter);
    followSkinText(_empty, &KestuSkin::subtext);
    _row->insertWidget(0, _empty, 1);
    _empty->hide();
    column->addWidget(scroll);

    const std::uint64_t shopId = _shop.id();
    _button = new GlossyButton(QString(), [this] {
        runLogged(showCartSheet(this, _shop), QStringLiteral("shop: cart"));
    }, true, 0.8, Icons::shoppingBag);
    _button->setObjectName(QStringLiteral("shop cart button"));
    _dotted = new DottedButton(false, _button, this);
    column->addWidget(_dotted);

    connect(&carts(), &Carts::changed, this, [this] { refresh(); });
    connect(&orderAttention(), &OrderAttention::changed, this, [this] { refresh(); });
    connect(&stockMoved(), &ChangeNotifier::changed, this, [this] { runLogged(_load(), QStringLiteral("shop: products")); });
    onLanguageChange(this, [this] { refresh(); });
    refresh();
    runLogged(orderAttention().load(shopId, true), QStringLiteral("shop: order attention"));
    runLogged(_load(), QStringLiteral("shop: products"));
}

QString ShopCartBar::cartLabel() const
{
    const std::int64_t count = carts().count(_shop.id());
    const QString cart = appStrings().shopCart();
    return count == 0 ? cart : cart + QStringLiteral(" · ") + QString::number(count);
}

bool ShopCartBar::dot() const { return orderAttention().of(_shop.id()) > 0; }

void ShopCartBar::refresh()
{
    _button->setLabel(cartLabel());
    _dotted->setDot(dot());
    _empty->setText(appStrings().shopNoProducts());
    _empty->setVisible(_loaded && _cards.empty());
}

QCoro::Task<void> ShopCartBar::_load()
{
    QPointer<ShopCartBar> self(this);
    const int generation = ++_generation;
    try {
        auto asked = api::ownerPosts(session().api(), _shop.id(), QStringLiteral("shop"));
        const std::vector<Post> posts = co_await asked;
        if (self && generation == _generation)
            showProducts(posts);
    } catch (...) {
        // The products shown stay.
    }
}

void ShopCartBar::showProducts(const std::vector<Post>& posts)
{
    for (ProductCard* card : _cards) {
        card->hide();
        card->deleteLater();
    }
    _cards.clear();
    int at = 0;
    for (const Post& post : posts) {
        if (post.kind() != "product" || !post.has_product())
            continue;
        std::function<void()> add;
        if (inStock(post.product()))
            add = [post] {
                carts().add(post);
                showAppToast(appStrings().shopAddedToCart());
            };
        auto* card = new ProductCard(post, [post] { requestOpenPost(post); }, std::move(add), _strip);
        card->setFixedSize(kShopCardWidth, kShopCardHeight);
        _row->insertWidget(at++, card);
        _cards.push_back(card);
    }
    _loaded = true;
    refresh();
}

void installShopScreens()
{
    shellHooks().shopCartBar = [](AppShell&, OpenChat& chat) -> QWidget* { return new ShopCartBar(chat.chat()); };
    roadHooks().cart = [](AppShell& shell, std::int64_t shopChatId, std::int64_t orderId) {
        OpenChat* chat = shell.state().chat();
        if (!chat || std::int64_t(chat->chat().id()) != shopChatId)
            return;
        runLogged(showCartSheet(&shell, chat->chat(), orderId > 0 ? std::optional<std::uint64_t>(orderId) : std::nullopt),
                  QStringLiteral("shop: order"));
    };
    BannerCenter::setShopOfOrderChat([](std::int64_t chatId) -> std::optional<std::int64_t> {
        if (auto shop = orderAttention().shopOfChat(std::uint64_t(chatId)))
            return std::int64_t(*shop);
        return std::nullopt;
    });
}

}  // namespace kestu
