/*
 * Runs the staff's desk of one shop: its products, its orders with their chats, its books, and for
 * the owner an export. Loads, pushed orders and finished edits change _products and _orders, and
 * render() then builds the chosen tab anew from them; the tab bar and the open chat panel are
 * kept. Both lists are none until a first answer or push, which is what tells loading from empty.
 * Staff membership rules it all: when it is lost the lists, the chat and the open questions go,
 * and answers to loads still under way are dropped. Opening and closing a chat is also reported to
 * orderAttention().
 */
#include "app/screens/shop/ledger_screen.h"

#include <algorithm>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/chat/friendly_error.h"
#include "app/core/async.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/media/media_saving.h"
#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/protocol/shop.h"
#include "app/screens/shop/books_tab.h"
#include "app/screens/shop/order_card.h"
#include "app/screens/shop/order_chat.h"
#include "app/screens/shop/product_sheets.h"
#include "app/spaces/shop_attention.h"
#include "app/spaces/shop_cart.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/pointer_menu.h"
#include "app/widgets/segmented_tabs.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/toast.h"
#include "platform/file_actions.h"

namespace kestu {

namespace {

// The signed-in user's id, or 0 when nobody is signed in; _onMessage() hands it on when it counts
// unread order messages.
std::uint64_t ledgerViewer()
{
    const User* me = session().user();
    return me ? me->id() : 0;
}

}  // namespace

void mergePushedOrder(std::vector<Order>& orders, const Order& pushed)
{
    for (Order& known : orders)
        if (known.id() == pushed.id()) {
            // The count kept here wins over the pushed one: an order known with 3 unread stays at
            // 3 whatever the push says, while its status and the rest are replaced.
            const std::uint32_t unread = known.unread();
            known = pushed;
            known.set_unread(unread);
            return;
        }
    // An order not seen before goes to the front of the list.
    orders.insert(orders.begin(), pushed);
}

QString ledgerExportName(std::uint64_t shopId, const QString& format)
{
    const QString stem = QStringLiteral("shop-") + QString::number(shopId);
    // Just the exact word "kestu" picks the first ending; any other format for shop 42 gives
    // "shop-42.xlsx".
    return format == QLatin1String("kestu") ? stem + QStringLiteral(".velk.json") : stem + QStringLiteral(".xlsx");
}

// With an order to open the screen starts on the orders tab, and _talking is set before the orders
// are known. The chat appears when the list arrives and _orderCard() meets that id.
LedgerScreen::LedgerScreen(Chat shop, std::optional<std::uint64_t> openOrder, bool owner, ProductCreated productCreated,
                           QWidget* parent)
    : QWidget(parent)
    , _shop(std::move(shop))
    , _owner(owner)
    , _productCreated(std::move(productCreated))
    , _tab(openOrder ? 1 : 0)
    , _talking(openOrder)
{
    setObjectName(QStringLiteral("ledger screen"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(12, 8, 12, 12);
    _column->setSpacing(10);
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The titles come from a function and not a fixed list, as this bar is made once and kept
    // while the tabs under it change.
    _tabs = new SegmentedTabs(
        [] {
            const AppLocalizations& s = appStrings();
            return QStringList{s.ledgerProducts(), s.ledgerOrders(), s.ledgerBooks()};
        },
        _tab, [this](int index) { selectTab(index); }, {}, header);
    _tabs->setObjectName(QStringLiteral("ledger tabs"));
    row->addWidget(_tabs, 1);
    // Without an owner there is no button, so code that touches _exportButton outside this block
    // has to check it, as render() does.
    if (_owner) {
        _exportButton = new IconButton(Icons::download, 36, header);
        _exportButton->setObjectName(QStringLiteral("ledger export"));
        _exportButton->setTint([](const KestuSkin& skin) { return skin.subtext; });
        onLanguageChange(_exportButton, [this] { _exportButton->setToolTip(appStrings().ledgerExport()); });
        _exportButton->setOnTap([this] { openExportMenu(); });
        row->addWidget(_exportButton);
    }
    _column->addWidget(header);

    ApiService& api = session().api();
    // The callbacks hold a QPointer, so a push that arrives when the screen is gone does nothing.
    _pushes = api.orderUpdates.listen([self = QPointer<LedgerScreen>(this)](const Order& order) {
        if (self)
            self->_onOrder(order);
    });
    _messages = api.incomingMessages.listen([self = QPointer<LedgerScreen>(this)](const ChatMessage& message) {
        if (self)
            self->_onMessage(message);
    });
    followPlace();
    // The value moves when an order is placed or cancelled in the cart sheet and when _move()
    // changes a status here, so the stock figures follow without a call from those places.
    connect(&stockMoved(), &ChangeNotifier::changed, this,
            [this] { runLogged(_loadProducts(), QStringLiteral("ledger: products")); });
    // Colours handed to the figures and the texts of the lists follow at once.
    onSkinChange(this, [this] { render(); });
    onLanguageChange(this, [this] { render(); });
    render();
    runLogged(_loadProducts(), QStringLiteral("ledger: products"));
    runLogged(_loadOrders(), QStringLiteral("ledger: orders"));
}

LedgerScreen::~LedgerScreen()
{
    // The chat's id is known only through the loaded orders, so without a list there is nothing to
    // report. A chat still open when the screen goes is reported as closed.
    if (_talking)
        if (_orders)
            for (const Order& order : *_orders)
                if (order.id() == *_talking)
                    orderAttention().closed(order.chat_id());
}

OrderChatPanel* LedgerScreen::chatPanel() const { return _panel; }

void LedgerScreen::followPlace()
{
    // The desk is the staff's: one who steps down or is taken out loses it at
    // once, with what it showed and what it asked; one made staff again has it back.
    followShopStaff(this, _shop.id(), [this](bool staff) {
        // The same answer again changes nothing, so the lists are not loaded twice.
        if (staff == _staff)
            return;
        _staff = staff;
        if (!staff) {
            // The sheets of _edit() and _add() are opened on this holder, so removing it takes the
            // open questions with it.
            if (_asking)
                _asking->deleteLater();
            // Has to come before the resets below, because both _talking and _orders are needed to
            // find the chat's id.
            if (_talking && _orders)
                for (const Order& order : *_orders)
                    if (order.id() == *_talking)
                        orderAttention().closed(order.chat_id());
            _talking.reset();
            delete _panel;
            // Set back to none and not to an empty list: should the place be given back, the tabs
            // show loading until the new answers come.
            _products.reset();
            _orders.reset();
            render();
            // Sent last, when nothing of the desk is on show any more.
            Q_EMIT staffLeft();
            return;
        }
        render();
        runLogged(_loadProducts(), QStringLiteral("ledger: products"));
        runLogged(_loadOrders(), QStringLiteral("ledger: orders"));
    });
}

// Made when first needed and reused after that. It stays hidden itself and serves as the context
// the sheets are opened from.
QWidget* LedgerScreen::askingHolder()
{
    // The sheets stand on a holder of their own, which goes with the staff's place.
    if (!_asking) {
        _asking = new QWidget(this);
        _asking->setObjectName(QStringLiteral("ledger questions"));
        _asking->hide();
    }
    return _asking;
}

void LedgerScreen::selectTab(int index)
{
    if (index == _tab)
        return;
    _tab = index;
    render();
}

bool LedgerScreen::ordersDot() const
{
    // Before the first answer there is no list, and no dot.
    if (!_orders)
        return false;
    return std::any_of(_orders->begin(), _orders->end(), [](const Order& o) { return o.unread() > 0; });
}

// The figures over the products and the orders, taken from what is loaded; a list not loaded yet
// counts as 0. With 5 products, one hidden and another out of stock, they read 5 products and 3 in
// stock.
std::vector<ShopFigure> LedgerScreen::_stats() const
{
    const AppLocalizations& s = appStrings();
    // Gives the reference below something to refer to when there is no list, without copying the
    // products when there is one.
    const std::vector<Post> none;
    const std::vector<Post>& products = _products ? *_products : none;
    const auto inStockCount = std::count_if(products.begin(), products.end(), [](const Post& post) {
        return post.has_product() && !post.product().hidden() && inStock(post.product());
    });
    std::int64_t fresh = 0;
    if (_orders)
        fresh = std::count_if(_orders->begin(), _orders->end(), [](const Order& o) { return o.status() == "new"; });
    // The accent colour is handed over as a value, which is why the constructor redraws on a
    // change of skin. With no new orders the figure keeps its usual colour.
    std::optional<QColor> tint;
    if (fresh > 0)
        tint = shopAccentTone(skinOf(this));
    return {
        {s.ledgerProducts(), std::nullopt, QString::number(products.size())},
        {s.shopInStock(), std::nullopt, QString::number(inStockCount)},
        {s.ledgerNewOrders(), tint, QString::number(fresh)},
    };
}

void LedgerScreen::render()
{
    // A call that comes in while the tab is being built is dropped.
    if (_rendering)
        return;
    _rendering = true;
    // An open chat outlives the list it sits in.
    if (_panel) {
        // The panel sits in a card of the old content and would be destroyed with it; _orderCard()
        // puts it into the new card.
        _panel->setParent(this);
        _panel->hide();
    }
    // Taken down before the old content is hidden; if a control in it had the focus, the screen
    // takes it over below.
    const bool focused = isAncestorOf(QApplication::focusWidget());
    QSet<int> dots;
    if (ordersDot())
        dots.insert(1);
    _tabs->setAttention(dots);
    _tabs->setSelected(_tab);
    _tabs->setVisible(_staff);
    if (_exportButton)
        _exportButton->setVisible(_staff);
    if (_content) {
        // Removed from the column now but deleted on the next turn, since a tap inside this very
        // content may have led here.
        _content->hide();
        _column->removeWidget(_content);
        _content->deleteLater();
    }
    // The books tab was the old content itself, so its pointer must not stay behind.
    _books = nullptr;
    // Without the staff's place an empty widget fills the column, and the tabs and the export
    // button are hidden above.
    if (!_staff) {
        _content = new QWidget(this);
    } else if (_tab == 0) {
        _content = _productsTab();
    } else if (_tab == 1) {
        _content = _ordersTab();
    } else {
        const std::vector<Post> products = _products ? *_products : std::vector<Post>{};
        // The books tab is made anew at each build and gets the products known by then, so one
        // built before they are loaded starts with an empty list and is replaced when
        // _loadProducts() redraws.
        _books = new BooksTab(_shop, products, _owner, this);
        _content = _books;
    }
    _column->addWidget(_content, 1);
    if (focused && !isAncestorOf(QApplication::focusWidget()))
        setFocus(Qt::OtherFocusReason);
    // Cleared before the signal, so that a listener may ask for another render().
    _rendering = false;
    Q_EMIT rendered();
}

QWidget* LedgerScreen::_productsTab()
{
    const AppLocalizations& s = appStrings();
    // The figures and the add button stand over an empty list too.
    return shopListTab(this, QStringLiteral("ledger products"), QStringLiteral("ledger spinner"), _products.has_value(),
                       false, {}, [this, &s](QWidget* list, QVBoxLayout* rows) {
                           rows->addWidget(new ShopStatStrip(_stats(), list));
                           auto* add = new PanelButton(
                               s.shopAddProduct(), [this] { runLogged(_add(), QStringLiteral("ledger: add")); }, false,
                               Icons::add, list);
                           add->setObjectName(QStringLiteral("ledger add product"));
                           rows->addWidget(add);
                           // The callback reads *_products, so it may run only once the list is
                           // loaded; has_value() is passed along for that.
                           if (_products->empty()) {
                               rows->addWidget(shopMutedText(s.shopNoProducts(), list));
                               return;
                           }
                           rows->addWidget(new SectionLabel(s.ledgerProducts(), SectionLabel::Look::shop, list));
                           for (const Post& post : *_products) {
                               // The row's callback keeps a copy of the post, because the list it
                               // came from can be replaced before the tap.
                               auto* row = new ProductRow(
                                   post, [this, post] { runLogged(_edit(post), QStringLiteral("ledger: edit")); }, list);
                               row->setObjectName(QStringLiteral("ledger product row"));
                               rows->addWidget(row);
                           }
                       });
}

QWidget* LedgerScreen::_ordersTab()
{
    const AppLocalizations& s = appStrings();
    return shopListTab(this, QStringLiteral("ledger orders"), QStringLiteral("ledger spinner"), _orders.has_value(),
                       _orders && _orders->empty(), s.shopNoOrders(), [this, &s](QWidget* list, QVBoxLayout* cards) {
                           cards->addWidget(new ShopStatStrip(_stats(), list));
                           // Two passes over the same list, open orders first. For an open, a
                           // closed and an open order this gives the open label, the first and the
                           // third order, then the closed label and the second.
                           for (const bool closed : {false, true}) {
                               bool labelled = false;
                               for (const Order& order : *_orders) {
                                   if (orderClosed(order.status()) != closed)
                                       continue;
                                   // The label is added with the first order that fits, so a group
                                   // without orders has no label.
                                   if (!labelled) {
                                       cards->addWidget(new SectionLabel(
                                           closed ? s.ledgerClosedOrders() : s.ledgerOpenOrders(),
                                           SectionLabel::Look::shop, list));
                                       labelled = true;
                                   }
                                   cards->addWidget(_orderCard(order, list));
                               }
                           }
                       });
}

QWidget* LedgerScreen::_orderCard(const Order& order, QWidget* parent)
{
    std::vector<QWidget*> actions;
    // _talking may be none, and it then equals no order's id.
    const bool open = _talking == order.id();
    if (order.chat_id() != 0) {
        auto* toggle = new OrderChatToggle(open, !open && order.unread() > 0, parent);
        const std::uint64_t id = order.id();
        toggle->setOnTap([this, id] { toggleChat(id); });
        actions.push_back(toggle);
    }
    // One button per status the order may move to. The word of the status names the button and is
    // also what _move() sends.
    for (OrderStatus step : shopMovesFrom(order.status())) {
        // Built with an explicit length, so the word need not end in a zero byte.
        const QString word = QString::fromUtf8(orderStatusWord(step).data(), qsizetype(orderStatusWord(step).size()));
        LabelButton* button = step == OrderStatus::cancelled
                                  ? orderCancelButton(parent)
                                  : new LabelButton(statusLabel(orderStatusWord(step)), 13, 600, QSize(0, 32), 4, parent);
        button->setObjectName(QStringLiteral("order step ") + word);
        if (step != OrderStatus::cancelled) {
            // These buttons are given their colour by hand, so it is set once now and again at
            // each change of skin.
            const auto tint = [button] { button->setColor(skinOf(button).text); };
            tint();
            onSkinChange(button, tint);
        }
        const Order copy = order;
        button->setOnTap([this, copy, word] { runLogged(_move(copy, word), QStringLiteral("ledger: move")); });
        actions.push_back(button);
    }
    QWidget* panel = nullptr;
    if (open && order.chat_id() != 0) {
        if (!_panel) {
            _panel = new OrderChatPanel(order, QString::fromStdString(_shop.title()), this);
            // Reported when the panel is made and not at each redraw, so one opening counts once.
            // The matching closed() comes from toggleChat(), from the loss of the staff's place or
            // from the destructor.
            orderAttention().opened(order.chat_id());
        }
        _panel->show();
        panel = _panel;
    }
    auto* card = new OrderCard(order, statusLabel(order.status()), true, std::move(actions), panel, parent);
    card->setObjectName(QStringLiteral("ledger order ") + QString::number(order.id()));
    return card;
}

// Closes the chat that is open, if there is one, and opens the tapped one unless it was the same.
// From order 3 to order 5: the chat of 3 is reported closed, its panel goes, and render() makes a
// panel for 5.
void LedgerScreen::toggleChat(std::uint64_t orderId)
{
    // Gives 0 when the orders are not loaded or the id is not among them.
    const auto chatOf = [this](std::uint64_t id) -> std::uint64_t {
        if (_orders)
            for (const Order& order : *_orders)
                if (order.id() == id)
                    return order.chat_id();
        return 0;
    };
    if (_talking)
        orderAttention().closed(chatOf(*_talking));
    // Has to go even when another chat opens next: _orderCard() makes a panel only when there is
    // none, and would otherwise show the old talk under the new order.
    delete _panel;
    if (_talking == orderId) {
        _talking.reset();
    } else {
        _talking = orderId;
        if (_orders)
            for (Order& order : *_orders)
                if (order.id() == orderId)
                    order.set_unread(0);
    }
    render();
}

QCoro::Task<void> LedgerScreen::_loadProducts()
{
    QPointer<LedgerScreen> self(this);
    try {
        auto asked = api::ownerPosts(session().api(), _shop.id(), QStringLiteral("shop"));
        std::vector<Post> posts = co_await asked;
        // Asked while of the staff, answered after: it shows no more.
        if (!self || !_staff)
            co_return;
        // The answer can hold posts of other kinds; only products belong in this list.
        std::erase_if(posts, [](const Post& post) { return post.kind() != "product"; });
        _products = std::move(posts);
    } catch (...) {
        if (!self || !_staff)
            co_return;
        // A failed reload keeps the products already shown. With none yet, an empty list takes the
        // place of the loading state.
        if (!_products)
            _products.emplace();
    }
    render();
}

QCoro::Task<void> LedgerScreen::_loadOrders()
{
    QPointer<LedgerScreen> self(this);
    try {
        auto asked = api::orders(session().api(), false, _shop.id());
        std::vector<Order> orders = co_await asked;
        if (!self || !_staff)
            co_return;
        // Handed over before the loop below, so orderAttention() gets the unread counts as the
        // server sent them.
        orderAttention().take(orders, _shop.id());
        // The chat open from the start reads as read.
        for (Order& order : orders)
            if (_talking == order.id())
                order.set_unread(0);
        _orders = std::move(orders);
    } catch (...) {
        if (!self || !_staff)
            co_return;
        // As with the products, a failure keeps the old list or ends the loading with an empty
        // one.
        if (!_orders)
            _orders.emplace();
    }
    render();
}

QCoro::Task<void> LedgerScreen::_move(Order order, QString status)
{
    QPointer<LedgerScreen> self(this);
    try {
        auto moving = api::setOrderStatus(session().api(), order.id(), status);
        Order moved = co_await moving;
        // Stock moved on the server whether or not the ledger still shows.
        stockMoved().setValue(stockMoved().value() + 1);
        // The list is none again after the loss of the staff's place, and there is then nothing to
        // update.
        if (!self || !_orders)
            co_return;
        // An order that left the list in the meantime is not put back.
        for (Order& known : *_orders)
            if (known.id() == moved.id())
                known = moved;
        render();
    } catch (const ApiException& error) {
        if (self)
            showAppToast(error.message());
    }
}

QCoro::Task<void> LedgerScreen::_edit(Post post)
{
    QPointer<LedgerScreen> self(this);
    auto editing = showProductEditSheet(askingHolder(), post);
    // None when the sheet ended without a saved product; the list then stays as it is.
    const std::optional<Post> saved = co_await editing;
    if (!self || !saved || !_products)
        co_return;
    for (Post& known : *_products)
        if (known.id() == saved->id())
            known = *saved;
    render();
}

QCoro::Task<void> LedgerScreen::_add()
{
    QPointer<LedgerScreen> self(this);
    auto adding = showAddProductSheet(askingHolder(), _shop);
    const std::optional<Post> created = co_await adding;
    if (!self || !created)
        co_return;
    // Told as soon as the product exists and before the second sheet, so closing that sheet
    // without saving does not hide the new product from the listener.
    if (_productCreated)
        _productCreated(*created);
    auto editing = showProductEditSheet(askingHolder(), *created);
    const std::optional<Post> edited = co_await editing;
    if (!self)
        co_return;
    // The edited form if there is one, otherwise the product as it was created.
    const Post top = edited ? *edited : *created;
    if (!_products)
        _products.emplace();
    // A reload during the editing may have brought the new product in already; taking it out first
    // keeps it from standing there twice.
    std::erase_if(*_products, [&top](const Post& p) { return p.id() == top.id(); });
    _products->insert(_products->begin(), top);
    render();
}

void LedgerScreen::openExportMenu()
{
    // The middle of the button's lower edge, in the window's coordinates.
    const QPointF at = _exportButton->mapTo(window(), QPointF(_exportButton->width() / 2.0, _exportButton->height()));
    openPointerMenu(this, at, [this](PointerMenu& menu) {
        const AppLocalizations& s = appStrings();
        std::vector<QWidget*> entries;
        for (const auto& [label, format] : {std::pair{s.ledgerExportXlsx(), QStringLiteral("xlsx")},
                                            std::pair{s.ledgerExportBackup(), QStringLiteral("kestu")}}) {
            // The entry holds a QPointer, so a choice made when the screen is gone does nothing.
            auto* entry = new PointerMenuEntry(menu, {Icons::download, label, {}, std::nullopt, nullptr},
                                               [self = QPointer<LedgerScreen>(this), format = format] {
                                                   if (self)
                                                       runLogged(self->_export(format), QStringLiteral("ledger: export"));
                                               });
            entry->setObjectName(QStringLiteral("ledger export ") + format);
            entries.push_back(entry);
        }
        return entries;
    });
}

QCoro::Task<void> LedgerScreen::_export(QString format)
{
    QPointer<LedgerScreen> self(this);
    const QString name = ledgerExportName(_shop.id(), format);
    platform::FileActions& files = platform::fileActions();
    const std::optional<QString> downloads = files.downloadsFolder();
    // Without a Downloads folder the bare file name is suggested.
    const QString suggested = downloads ? QDir(*downloads).filePath(name) : name;
    const platform::DialogChoice choice = files.askSavePath(this, suggested);
    QString target;
    // Tells a dialog that could not be shown from one that was closed. The first falls back to
    // Downloads if there is such a folder; the second has no path and ends the export without a
    // word.
    if (choice.failed && downloads) {
        // Without a dialog it goes to Downloads, beside what is there.
        for (int n = 1; target.isEmpty() || QFileInfo::exists(target); ++n)
            target = numberedName(*downloads, name, n);
    } else if (choice.path) {
        target = *choice.path;
    } else {
        co_return;
    }
    const QString path = QStringLiteral("/shop/") + QString::number(_shop.id()) + QStringLiteral("/export?format=") + format;
    try {
        // The server makes the file; it goes straight to where it was asked,
        // whole or not at all.
        auto fetching = media().fetchToFile(path, target);
        co_await fetching;
        // Names the folder and not the whole path: a file saved in Downloads shows "Downloads".
        showAppToast(appStrings().ledgerExported() + QStringLiteral(" · ") + QFileInfo(target).absoluteDir().dirName());
    } catch (...) {
        showAppToast(friendlyError(std::current_exception()));
    }
}

void LedgerScreen::_onOrder(const Order& order)
{
    // Pushes for other shops are passed over, and so is anything that arrives after the staff's
    // place is lost.
    if (order.shop_id() != _shop.id() || !_staff)
        return;
    // A push before the first answer makes a list of this one order, which is shown until
    // _loadOrders() brings the whole list.
    std::vector<Order> orders = _orders ? *_orders : std::vector<Order>{};
    mergePushedOrder(orders, order);
    _orders = std::move(orders);
    render();
    // A new or changed order can move the stock, so the products are loaded again.
    runLogged(_loadProducts(), QStringLiteral("ledger: products"));
}

void LedgerScreen::_onMessage(const ChatMessage& message)
{
    // Before the orders are loaded there is nothing to count on; after that the screen is redrawn
    // only when countOrderMessage() returns true.
    if (_orders && countOrderMessage(*_orders, _talking, message, ledgerViewer()))
        render();
}

}  // namespace kestu
