// The shop's sheets and controls.
//   cart-sheet    --state empty|lines|currencies|busy|orders|chat  (over the demo world: Trail outfitters;
//                 busy: an order on its way to a server that does not answer)
//   shop-screen   --state loading|manager|buyer|empty              (Trail outfitters' front)
//   shop-bars                                                    (the ledger bar and the cart bar)
//   order-card    --state buyer|seller                           (every status)
//   order-chat    --state loading|empty|messages
//   product-card                                                 (in stock, sold out, hidden, free)
//   shop-controls                                                (tabs with dots, stat strip, pills, row)
#include <QtCore/QDateTime>
#include <QtGui/QPainter>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/chat/chat_controller.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_content.h"
#include "app/net/session.h"
#include "app/protocol/money.h"
#include "app/protocol/shop.h"
#include "app/screens/shop/cart_sheet.h"
#include "app/screens/shop/order_card.h"
#include "app/screens/shop/order_chat.h"
#include "app/screens/shop/shop_screen.h"
#include "app/screens/shop/shop_bar.h"
#include "app/screens/shop/shop_controls.h"
#include "app/spaces/shop_cart.h"
#include "app/theme/live_look.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/segmented_tabs.h"
#include "app/widgets/settings_controls.h"
#include "devserver/store.h"
#include "devserver/server.h"
#include "kestu.pb.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scenes.h"
#include "tools/screenshot/space_scene_server.h"

namespace kestu::screenshot {
namespace {

// The sheet's own surface with its rounded top, as the sheet host draws it.
class ShopSceneSurface : public QWidget {
public:
    ShopSceneSurface() { followSkin(this); }

protected:
    // The corners cut off by the rounding show skin.main, which is why the whole rectangle is
    // filled first.
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), skin.main);
        p.setPen(QPen(skin.hairline, 1));
        p.setBrush(skin.surface);
        // The bottom edge is pushed 22 below the widget, as far as the radius, so the lower
        // corners are clipped away and only the top looks round. On a widget 720 high the shape
        // ends at 742 and its lower curves start at 720. The 0.5 insets centre the one-pixel pen
        // on whole pixels, which keeps the hairline sharp.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, 22), 22, 22);
    }
};

// Rebuilds its content on a language change: the controls take their words
// from their owner.
QWidget* shopSceneRebuilding(std::function<void(QWidget*)> fill)
{
    // The first holder is an empty placeholder, so the first fill and every later one go the same
    // way: build a fresh widget, add it to the board's layout, drop the one before.
    auto* board = new Board;
    auto* holder = new QWidget(board);
    auto* outer = new QVBoxLayout(board);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(holder);
    // Mutable because the lambda remembers the widget it showed last in its own holderPtr. The
    // QPointer turns null if that widget is deleted by someone else, so the check below never
    // touches a dead one.
    auto rebuild = [board, fill, holderPtr = QPointer<QWidget>(holder)]() mutable {
        auto* fresh = new QWidget(board);
        fill(fresh);
        board->layout()->addWidget(fresh);
        if (holderPtr) {
            // deleteLater() only acts once control is back in the event loop. Hiding at once takes
            // the old content out of the layout, so it is not seen beside the new.
            holderPtr->hide();
            holderPtr->deleteLater();
        }
        holderPtr = fresh;
    };
    // Run before it is handed to onLanguageChange, so that what is handed over already points at
    // the first real content. The other way round, a copy would still hold the placeholder, and
    // the first language change would leave the old content standing.
    rebuild();
    onLanguageChange(board, rebuild);
    return board;
}

std::uint64_t shopSceneShop(DemoWorld& world)
{
    return world.value(QStringLiteral("SELECT id FROM chats WHERE handle = 'outfitters'"));
}

// Declared ahead because the busy cart needs it before its definition further down. Prices are in
// minor units: 459000 with currency RUB is 4590 roubles.
Post shopSceneProduct(std::uint64_t id, const char* text, std::int64_t price, std::int64_t stock, std::int64_t reserved,
                      bool hidden);

// The order is placed against a server that holds every request, so the
// sheet stays busy.
QWidget* buildBusyCartSheet()
{
    spaceRoomsSceneOwnServer(QStringLiteral("loading"));
    // Key 0 is the one the other cart scenes fall back to when nobody is signed in; this scene
    // signs nobody in itself.
    carts().load(0);
    carts().add(shopSceneProduct(1, "Trekking poles\nCarbon", 459000, 12, 1, false), 2);
    carts().add(shopSceneProduct(2, "Headlamp", 249000, -1, 0, false), 1);
    carts().add(shopSceneProduct(3, "Trail map", 49000, 40, 0, false), 3);
    Chat shop;
    // Has to equal the owner id that shopSceneProduct writes into its posts, which is 1; otherwise
    // the three lines added above would belong to another shop than the one the sheet shows.
    shop.set_id(1);
    shop.set_kind("shop");
    shop.set_title("Trail outfitters");
    auto* surface = new ShopSceneSurface;
    auto* column = new QVBoxLayout(surface);
    column->setContentsMargins(0, 0, 0, 0);
    auto* sheet = new CartSheet(shop, std::nullopt, surface);
    column->addWidget(sheet);
    sheet->noteField()->setText(QStringLiteral("Leave it at the hut reception"));
    return surface;
}

QWidget* buildCartSheetScene(const SceneOptions& options)
{
    // Decided before demoWorld is called, because this state runs against its own server. The key
    // is looked for with contains(), so busy wins even when other keys are given.
    if (options.state.contains(QStringLiteral("busy")))
        return buildBusyCartSheet();
    DemoWorld& world = demoWorld(0);
    const std::uint64_t shopId = shopSceneShop(world);
    const QString state = options.state.isEmpty() ? QStringLiteral("lines") : options.state.begin().key();
    // The cart is loaded under the signed-in user's id, or under 0 without one, so this comes
    // after the demo world is up.
    carts().load(session().user() ? std::int64_t(session().user()->id()) : 0);
    // Drops whatever the load brought in for this shop: the empty state really is empty and the
    // others hold just the lines added below.
    carts().clear(shopId);
    // As in the desk scenes, '%2%' becomes the name plus a trailing wildcard, so the name must be
    // how the product's text begins.
    const auto product = [&world, shopId](const char* name) {
        return world.value(QStringLiteral("SELECT id FROM posts WHERE owner_kind = 'shop' AND owner_id = %1 AND text LIKE "
                                          "'%2%'")
                               .arg(shopId)
                               .arg(QLatin1String(name)));
    };
    if (state == QLatin1String("lines") || state == QLatin1String("currencies")) {
        // Each pair is the beginning of a product's text and a quantity. A product that scenePost
        // cannot supply is skipped, which leaves a shorter cart and not a failed scene. The other
        // states add nothing.
        const std::vector<std::pair<const char*, int>> lines =
            state == QLatin1String("lines")
                ? std::vector<std::pair<const char*, int>>{{"Trekking poles", 2}, {"Headlamp", 1}, {"Trail map", 3}}
                : std::vector<std::pair<const char*, int>>{{"Trekking poles", 1}, {"Titanium mug", 2}};
        for (const auto& [name, qty] : lines)
            if (auto post = scenePost(product(name)))
                carts().add(*post, qty);
    }
    Chat shop;
    shop.set_id(shopId);
    shop.set_kind("shop");
    shop.set_title("Trail outfitters");
    std::optional<std::uint64_t> open;
    // The lowest order id is taken, so repeated runs over the same data open the same chat.
    if (state == QLatin1String("chat"))
        open = world.value(QStringLiteral("SELECT id FROM shop_orders WHERE shop_id = %1 ORDER BY id LIMIT 1").arg(shopId));
    auto* surface = new ShopSceneSurface;
    auto* column = new QVBoxLayout(surface);
    column->setContentsMargins(0, 0, 0, 0);
    auto* sheet = new CartSheet(shop, open, surface);
    column->addWidget(sheet);
    if (state == QLatin1String("orders"))
        sheet->selectTab(1);
    // Awaited in every state, not just orders. An empty list satisfies has_value() as well, so a
    // buyer without orders does not hold the scene up.
    sceneSpin([sheet] { return sheet->orders().has_value(); });
    if (state == QLatin1String("lines"))
        sheet->noteField()->setText(QStringLiteral("Leave it at the hut reception"));
    // The panel may not exist yet when the wait begins, hence the null test before asking about
    // its spinner. Without an open order there is no chat to wait for.
    if (open)
        sceneSpin([sheet] { return sheet->chatPanel() && !sheet->chatPanel()->showsSpinner(); });
    return surface;
}

// For every state but busy the sheet is complete by now and only its pictures are awaited.
void prepareCartSheetScene(QWidget* root, const SceneOptions& options)
{
    if (options.state.contains(QStringLiteral("busy"))) {
        auto* sheet = root->findChild<CartSheet*>();
        if (!sheet)
            return;
        // Checkout is started here, on the sheet the builder has already filled with lines and a
        // note. The wait that follows is for busy to become true, the reverse of the other waits,
        // which are for loading to end. The return then skips the wait for pictures, since this
        // server answers nothing.
        runLogged(sheet->_checkout(), QStringLiteral("scene: checkout"));
        sceneSpin([sheet] { return sheet->busy(); }, 3000);
        return;
    }
    scenePicturesSettle(root);
}

KESTU_SCENE(QStringLiteral("cart-sheet"),
            {QStringLiteral(
                 "the buyer's cart sheet of Trail outfitters (--state empty|lines|currencies|busy|orders|chat)"),
             QSize(420, 720), buildCartSheetScene, prepareCartSheetScene});

// Manager and buyer use the same account and the same shop; only the flag given to ShopScreen
// tells them apart. The id is set last because each state finds it differently.
QWidget* buildShopScreenScene(const SceneOptions& options)
{
    const QString state = options.state.isEmpty() ? QStringLiteral("buyer") : options.state.begin().key();
    Chat shop;
    shop.set_kind("shop");
    shop.set_title("Trail outfitters");
    shop.set_handle("outfitters");
    if (state == QLatin1String("loading")) {
        // A server that holds every request: the spinner stays.
        spaceRoomsSceneOwnServer(QStringLiteral("loading"));
        shop.set_id(1);
    } else {
        DemoWorld& world = demoWorld(0);
        // A shop id nobody sells under: no products.
        shop.set_id(state == QLatin1String("empty") ? 990002 : shopSceneShop(world));
    }
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    auto* screen = new ShopScreen(shop, state == QLatin1String("manager"), nullptr, {}, board);
    column->addWidget(screen);
    // In the loading state the requests are held for good, so a wait for loading to end could not
    // be met.
    if (state != QLatin1String("loading"))
        sceneSpin([screen] { return !screen->loading(); });
    return board;
}

KESTU_SCENE(QStringLiteral("shop-screen"),
            {QStringLiteral("a shop's front: header, door and products (--state loading|manager|buyer|empty)"),
             QSize(420, 720), buildShopScreenScene, [](QWidget* root, const SceneOptions&) { scenePicturesSettle(root); }});

QWidget* buildShopBarsScene(const SceneOptions&)
{
    DemoWorld& world = demoWorld(0);
    Chat shop;
    shop.set_kind("shop");
    shop.set_title("Trail outfitters");
    shop.set_id(shopSceneShop(world));
    carts().load(session().user() ? std::int64_t(session().user()->id()) : 0);
    // Cleared before the bars are built, so the cart bar starts from nothing and the count shown
    // comes from the three maps alone.
    carts().clear(shop.id());
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 24, 0, 24);
    column->setSpacing(24);
    column->addWidget(new ShopComposerBar(shop, {}, board));
    column->addWidget(new ShopCartBar(shop, board));
    column->addStretch(1);
    // The maps are added after the bars exist, so the cart bar has to learn of them from a change
    // in the cart and not from what it read when it was made. If the product is not found, the
    // cart just stays empty.
    if (auto post = scenePost(world.value(QStringLiteral("SELECT id FROM posts WHERE owner_kind = 'shop' AND "
                                                             "owner_id = %1 AND text LIKE 'Trail map%'")
                                                  .arg(shop.id()))))
        carts().add(*post, 3);
    return board;
}

KESTU_SCENE(QStringLiteral("shop-bars"),
            {QStringLiteral("the bars under a shop: the managers' ledger and the buyer's cart with three"),
             QSize(420, 300), buildShopBarsScene, nullptr});

// An odd id gives two lines, an even id one, so consecutive ids alternate between the two lengths
// of card. For 1041 the total is 1 x 459000 + 2 x 89000 = 637000, for 1042 it is 459000.
Order shopSceneOrder(std::uint64_t id, const char* status, std::uint32_t unread, const char* note)
{
    Order order;
    order.set_id(id);
    order.set_shop_id(1);
    order.mutable_buyer()->set_id(7);
    order.mutable_buyer()->set_name("Fern Alder");
    order.set_status(status);
    order.set_currency("RUB");
    order.set_note(note);
    order.set_chat_id(id);
    order.set_unread(unread);
    // A fixed moment in local time: the clock reading is 09:05 on 7 March in every time zone,
    // though the stored second differs between them.
    order.set_created_at(QDateTime(QDate(2026, 3, 7), QTime(9, 5)).toSecsSinceEpoch());
    const std::pair<const char*, std::int64_t> lines[] = {{"Trekking poles", 459000}, {"Merino socks", 89000}};
    std::int64_t total = 0;
    for (int i = 0; i < (id % 2 ? 2 : 1); ++i) {
        OrderItem* item = order.add_items();
        // The second line carries post id 0, an item that has its title and price but points to no
        // product.
        item->set_post_id(i == 0 ? 10 : 0);
        item->set_title(lines[i].first);
        item->set_price_minor(lines[i].second);
        item->set_qty(i + 1);
        // Summed from the same price and quantity that go into the item, so the total cannot drift
        // from the lines.
        total += lines[i].second * (i + 1);
    }
    order.set_total_minor(total);
    return order;
}

QWidget* buildOrderCardScene(const SceneOptions& options)
{
    // Anything but the seller key, including no state, gives the buyer's cards.
    const bool seller = options.state.contains(QStringLiteral("seller"));
    return shopSceneRebuilding([seller](QWidget* into) {
        auto* scroll = shopScrollArea(into);
        auto* list = new QWidget;
        auto* column = new QVBoxLayout(list);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(10);
        // Besides the ordinary cases the table holds a note made only of spaces and the status
        // "lost", which is not among the five the controls scene draws pills for.
        const struct {
            const char* status;
            std::uint32_t unread;
            const char* note;
        } orders[] = {{"new", 2, "Leave it at the hut reception, please."},
                      {"processing", 0, ""},
                      {"shipping", 1, "   "},
                      {"delivered", 0, "Thank you!"},
                      {"cancelled", 0, ""},
                      {"lost", 0, ""}};
        // Ids run from 1041 to 1046, so new, shipping and cancelled get two lines and the other
        // three get one.
        std::uint64_t id = 1041;
        for (const auto& o : orders) {
            const Order order = shopSceneOrder(id++, o.status, o.unread, o.note);
            std::vector<QWidget*> actions;
            // The else further down belongs to this if, not to the loop: the seller gets a button
            // for each status the order may move to, the buyer at most a single cancel button.
            if (seller)
                for (OrderStatus step : shopMovesFrom(o.status)) {
                    auto* button = new LabelButton(step == OrderStatus::cancelled
                                                       ? appStrings().shopCancelOrder()
                                                       : statusLabel(orderStatusWord(step)),
                                                   13, 600, QSize(0, 32), 4, list);
                    // The handler does nothing: the card is only looked at, and a tap must not
                    // change an order that exists nowhere.
                    button->setOnTap([] {});
                    const bool danger = step == OrderStatus::cancelled;
                    // The colour is read from the skin each time this runs. It is called once for
                    // the first look and again on every skin change, since a colour set only once
                    // would keep the old skin's value.
                    const auto tint = [button, danger] {
                        button->setColor(danger ? skinOf(button).danger : skinOf(button).text);
                    };
                    tint();
                    onSkinChange(button, tint);
                    actions.push_back(button);
                }
            else if (buyerMayCancel(o.status)) {
                auto* cancel = new LabelButton(appStrings().shopCancelOrder(), 13, 600, QSize(0, 32), 4, list);
                cancel->setOnTap([] {});
                const auto tint = [cancel] { cancel->setColor(skinOf(cancel).danger); };
                tint();
                onSkinChange(cancel, tint);
                actions.push_back(cancel);
            }
            // The buttons move into the card with the vector, which is made anew for every order,
            // so no card inherits another's actions.
            column->addWidget(new OrderCard(order, statusLabel(o.status), seller, std::move(actions), nullptr, list));
        }
        column->addStretch(1);
        // Comes after the list has its layout and cards, as QScrollArea wants the layout in place
        // before setWidget(). The scroll area owns the list from here on.
        scroll->setWidget(list);
        auto* outer = new QVBoxLayout(into);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(scroll);
    });
}

KESTU_SCENE(QStringLiteral("order-card"),
            {QStringLiteral("order cards of every status (--state buyer|seller)"), QSize(420, 900), buildOrderCardScene,
             nullptr});

QWidget* buildOrderChatScene(const SceneOptions& options)
{
    const QString state = options.state.isEmpty() ? QStringLiteral("messages") : options.state.begin().key();
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(12, 12, 12, 12);
    // Status and lines are made up in every state. The branches below replace the chat id and,
    // with the demo world, also the shop and the buyer.
    Order order = shopSceneOrder(1041, "shipping", 0, "");
    if (state == QLatin1String("loading")) {
        // No server answers: the history is still on its way.
        order.set_chat_id(990001);
    } else {
        DemoWorld& world = demoWorld(0);
        const std::uint64_t shopId = shopSceneShop(world);
        const std::uint64_t me = session().user() ? session().user()->id() : 0;
        order.set_shop_id(shopId);
        *order.mutable_buyer() = *session().user();
        if (state == QLatin1String("empty")) {
            devserver::Store& store = world.server->store();
            // Written straight to the server's store, with the shop as parent. The id that insert
            // returns becomes the order's chat below. No message is added, so the history comes
            // back empty.
            const auto chat = std::uint64_t(store.insert(
                QStringLiteral("INSERT INTO chats (kind, title, parent_id, created_at) VALUES ('order', ?, ?, 0)"),
                {QStringLiteral("Trail outfitters"), qint64(shopId)}));
            // Makes the signed-in user a member of the new chat, the same user the order names as
            // its buyer.
            store.run(QStringLiteral("INSERT INTO members (chat_id, user_id, role) VALUES (?, ?, 'member')"),
                      {qint64(chat), qint64(me)});
            order.set_chat_id(chat);
        } else {
            // The chat of the shop's lowest order id supplies the messages, while the order handed
            // to the panel keeps its invented id 1041.
            order.set_chat_id(
                world.value(QStringLiteral("SELECT chat_id FROM shop_orders WHERE shop_id = %1 ORDER BY id LIMIT 1").arg(shopId)));
        }
    }
    auto* panel = new OrderChatPanel(order, QStringLiteral("Trail outfitters"), board);
    column->addWidget(panel);
    column->addStretch(1);
    // Left out for loading, where the history is not expected to arrive and the spinner is the
    // thing to show.
    if (state != QLatin1String("loading"))
        sceneSpin([panel] { return !panel->controller().loading(); });
    return board;
}

KESTU_SCENE(QStringLiteral("order-chat"),
            {QStringLiteral("an order's chat panel (--state loading|empty|messages)"), QSize(420, 420),
             buildOrderChatScene, nullptr});

// Owner id 1, the shop kind and RUB are the same for every post made here. Fields without a
// parameter keep their protobuf defaults until a caller sets them, as the controls scene does with
// purchases.
Post shopSceneProduct(std::uint64_t id, const char* text, std::int64_t price, std::int64_t stock, std::int64_t reserved,
                      bool hidden)
{
    Post post;
    post.set_id(id);
    post.set_owner_kind("shop");
    post.set_owner_id(1);
    post.set_kind("product");
    post.set_text(text);
    Product* product = post.mutable_product();
    product->set_price_minor(price);
    product->set_currency("RUB");
    product->set_stock(stock);
    product->set_reserved(reserved);
    product->set_hidden(hidden);
    return post;
}

QWidget* buildProductCardScene(const SceneOptions&)
{
    auto* board = new Board;
    auto* grid = new QGridLayout(board);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setSpacing(8);
    // In the order of the scene's description. The jacket is sold out although its stock is 2,
    // because both pieces are reserved; the poles have 12 with 1 reserved, which leaves 11. The
    // last has price 0 and is the free one.
    const Post posts[] = {
        shopSceneProduct(1, "Trekking poles\nCarbon", 459000, 12, 1, false),
        shopSceneProduct(2, "Down jacket, the warm one for the winter ridge", 1499000, 2, 2, false),
        shopSceneProduct(3, "Prototype tent", 3999000, 0, 0, true),
        shopSceneProduct(4, "Route advice", 0, -1, 0, false),
    };
    int at = 0;
    for (const Post& post : posts) {
        // Stays an empty std::function for a product that is not in stock, and that emptiness is
        // how the card is told there is nothing to add.
        std::function<void()> add;
        if (inStock(post.product()))
            add = [] {};
        auto* card = new ProductCard(post, [] {}, add, board);
        card->setMinimumSize(150, 216);
        // Two columns filled row by row: the third card, at = 2, lands in row 1, column 0.
        grid->addWidget(card, at / 2, at % 2);
        ++at;
    }
    // Four cards fill rows 0 and 1, so the stretch on the unused row 2 takes the spare height and
    // keeps them at the top.
    grid->setRowStretch(2, 1);
    return board;
}

KESTU_SCENE(QStringLiteral("product-card"),
            {QStringLiteral("product cards: in stock, sold out, hidden, free"), QSize(420, 520), buildProductCardScene,
             nullptr});

QWidget* buildShopControlsScene(const SceneOptions&)
{
    // Every label is read from appStrings() inside the fill function, so a language change, which
    // runs it again, gives all controls their new words.
    return shopSceneRebuilding([](QWidget* into) {
        const AppLocalizations& s = appStrings();
        auto* column = new QVBoxLayout(into);
        column->setContentsMargins(12, 16, 12, 12);
        column->setSpacing(12);
        column->addWidget(new SectionLabel(s.shopProducts(), SectionLabel::Look::shop, into));
        // The dots are given by tab index. Three tabs have indexes 0 to 2, so 1 marks the second
        // and 7 matches no tab.
        column->addWidget(new SegmentedTabs({s.shopCart(), s.shopMyOrders(), s.shopProducts()}, 0, [](int) {},
                                            QSet<int>{1, 7}, into));
        // The total is in minor units: 5470000 is 54 700 roubles.
        column->addWidget(new ShopStatStrip({{s.shopProducts(), std::nullopt, QStringLiteral("8")},
                                             {s.shopStatusNew(), QColor::fromRgba(0xFFFFB300), QStringLiteral("2")},
                                             {s.shopTotal(), std::nullopt, formatMinor(5470000, "RUB")}},
                                            into));
        auto* pills = new QHBoxLayout;
        for (const char* status : {"new", "processing", "shipping", "delivered", "cancelled"})
            pills->addWidget(new StatusPill(status, statusLabel(status), into));
        pills->addStretch(1);
        column->addLayout(pills);
        // A copy that can be changed, because the purchase count has no parameter in
        // shopSceneProduct. Hidden, with 3 of 12 reserved, it shows a row with every figure
        // filled; the socks below have all of their stock reserved.
        Post row = shopSceneProduct(5, "Trekking poles\nCarbon", 459000, 12, 3, true);
        row.mutable_product()->set_purchases(9);
        column->addWidget(new ProductRow(row, [] {}, into));
        column->addWidget(new ProductRow(shopSceneProduct(6, "Merino socks", 89000, 2, 2, false), [] {}, into));
        column->addWidget(new DottedButton(true, new GlossyButton(s.shopCart(), [] {}, true, 0.8), into));
        column->addStretch(1);
    });
}

KESTU_SCENE(QStringLiteral("shop-controls"),
            {QStringLiteral("the shop's tabs with dots, stat strip, status pills, product rows and a dotted button"),
             QSize(420, 620), buildShopControlsScene, nullptr});

}  // namespace
}  // namespace kestu::screenshot
