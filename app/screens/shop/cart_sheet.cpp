/*
 * Shows one shop's cart and the buyer's orders there as two tabs of a sheet, and places the order.
 * render() throws the shown tab away and builds it anew from the sheet's fields and the shared
 * cart store, while a mere change of quantity goes through cartsChanged() into the rows that
 * stand. The note field and the chat panel are kept apart from that and moved from one build to
 * the next. Network work runs in coroutines that watch the sheet through a QPointer, because it
 * can close while they wait. The client id of an unsettled checkout is kept outside the sheet, so
 * it outlives it.
 */
#include "app/screens/shop/cart_sheet.h"

#include <limits>
#include <map>

#include <QtCore/QUuid>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/ask_again.h"
#include "app/net/session.h"
#include "app/protocol/money.h"
#include "app/protocol/shop.h"
#include "app/screens/chat/chat_sheet.h"
#include "app/screens/shop/order_card.h"
#include "app/screens/shop/order_chat.h"
#include "app/screens/shop/shop_controls.h"
#include "app/spaces/shop_attention.h"
#include "app/spaces/shop_cart.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/segmented_tabs.h"
#include "app/widgets/toast.h"
#include "kestu.pb.h"

namespace kestu {

namespace {

// The client id of a checkout whose outcome is not known yet, per shop: the
// next try asks under it again, so a lost reply never places a second order.
std::map<std::uint64_t, QString>& unsettledCheckouts()
{
    // A function-local static lasts as long as the process, so a sheet opened again after a lost
    // reply still finds the id. _checkout() adds it and erases it once the order is placed or
    // refused.
    static std::map<std::uint64_t, QString> ids;
    return ids;
}

// The signed-in user's id, or 0 when nobody is signed in; _onMessage() hands it on when it counts
// unread order messages.
std::uint64_t cartViewer()
{
    const User* me = session().user();
    return me ? me->id() : 0;
}


// One cart line, painted whole: picture, title, − quantity +, amount.
class CartLineRow : public QWidget {
public:
    static constexpr int kHeight = 48;

    // line.post is read at once and must be set. The row keeps its own title, quantity and amount
    // instead of the entry, so it holds nothing that points into the cart.
    CartLineRow(const CartEntry& line, std::function<void(int)> onStep, QWidget* parent)
        : QWidget(parent)
        , _title(productTitle(*line.post))
        , _qty(line.qty)
        , _onStep(std::move(onStep))
    {
        setObjectName(QStringLiteral("cart line"));
        followSkin(this);
        setFixedHeight(kHeight);
        setLine(line);
        if (!line.post->media().empty())
            _picture = line.post->media(0);
    }

    // A new quantity or a fresher post of the same product.
    void setLine(const CartEntry& line)
    {
        const Product& product = line.post->product();
        // The amount can be none, and a dash then stands in its place instead of a wrong figure.
        const auto amount = lineAmount(product.price_minor(), line.qty);
        _title = productTitle(*line.post);
        _qty = line.qty;
        _amount = amount ? formatMinor(*amount, product.currency()) : QStringLiteral("—");
        update();
    }

    // Boxes as laid out left to right, mirrored for right-to-left text.
    QRect visual(const QRect& box) const { return QStyle::visualRect(layoutDirection(), rect(), box); }
    // While an order is placed −/+ are drawn faint: they do nothing then.
    void setInert(bool inert)
    {
        // The flag changes the drawing alone. A tap still reaches _onStep, and it is
        // CartSheet::step() that turns it away while the sheet is busy.
        _inert = inert;
        update();
    }
    bool inert() const { return _inert; }

    // Both boxes are counted back from the right edge: 96 for the amount, a gap of 8, plus 20,
    // quantity 32, minus 20. In a row 528 wide minus starts at 352, the quantity at 372, plus at
    // 404 and the amount at 432. paintEvent() repeats these numbers, so a change has to be made in
    // both places.
    QRect minusRect() const { return visual(QRect(width() - 96 - 8 - 20 - 32 - 20, (kHeight - 20) / 2, 20, 20)); }
    QRect plusRect() const { return visual(QRect(width() - 96 - 8 - 20, (kHeight - 20) / 2, 20, 20)); }
    QString amountText() const { return _amount; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The picture is made when the row first comes into sight.
        if (!_thumb) {
            // A child added to a row that is already visible stays hidden until show() is called
            // on it.
            _thumb = new ProductThumb(_picture, 36, this);
            _thumb->setGeometry(visual(QRect(0, (kHeight - 36) / 2, 36, 36)));
            _thumb->show();
        }
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QFont f = font();
        f.setPixelSize(textPx(14));
        p.setFont(f);
        p.setPen(skin.text);
        const int titleLeft = 36 + 10;
        // What is left for the title after the right-hand boxes, a gap of 8 and the 46 of the
        // picture: 528 - 176 - 8 - 46 = 298. Below a width of 230 the result would be negative,
        // hence the floor of 0.
        const int titleWidth = std::max(0, width() - 96 - 8 - 20 - 32 - 20 - 8 - titleLeft);
        const auto lead = QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter);
        const auto trail = QStyle::visualAlignment(layoutDirection(), Qt::AlignRight | Qt::AlignVCenter);
        p.drawText(visual(QRect(titleLeft, 0, titleWidth, kHeight)), lead,
                   QFontMetrics(f).elidedText(_title, Qt::ElideRight, titleWidth));
        // The fainter drawing covers the two buttons alone; opacity goes back to 1.0 before the
        // quantity and the amount are drawn.
        p.setOpacity(_inert ? 0.4 : 1.0);
        for (const auto& [box, glyph] : {std::pair{minusRect(), Icons::remove}, std::pair{plusRect(), Icons::add}}) {
            p.setPen(QPen(skin.hairline, 1));
            p.setBrush(skin.inset);
            // The half pixel puts the one-pixel outline on pixel centres, which keeps it sharp and
            // inside the box.
            p.drawEllipse(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5));
            p.setPen(skin.text);
            p.setFont(iconFont(14));
            p.drawText(box, Qt::AlignCenter, QString(QChar(glyph.code)));
        }
        p.setOpacity(1.0);
        p.setFont(f);
        p.setPen(skin.text);
        p.drawText(visual(QRect(width() - 96 - 8 - 20 - 32, 0, 32, kHeight)), Qt::AlignCenter, QString::number(_qty));
        QFont bold = f;
        bold.setWeight(QFont::DemiBold);
        p.setFont(bold);
        // Cut on the left, so that a long amount keeps its last characters.
        p.drawText(visual(QRect(width() - 96, 0, 96, kHeight)), trail,
                   QFontMetrics(bold).elidedText(_amount, Qt::ElideLeft, 96));
    }

    void resizeEvent(QResizeEvent*) override
    {
        // In a right-to-left layout the picture's place depends on the width: in a row 528 wide it
        // starts at 492. Before the first paint there is no picture to move.
        if (_thumb)
            _thumb->setGeometry(visual(QRect(0, (kHeight - 36) / 2, 36, 36)));
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        const QPoint at = event->position().toPoint();
        // The boxes are widened by 6 on each side, so a 20 pixel button answers in 32. In a row
        // 528 wide minus takes 346 to 378 and plus 398 to 430, so the two do not overlap; a tap
        // elsewhere gives 0 and does nothing.
        const int delta = minusRect().adjusted(-6, -6, 6, 6).contains(at)  ? -1
                          : plusRect().adjusted(-6, -6, 6, 6).contains(at) ? 1
                                                                            : 0;
        if (delta != 0) {
            // The step changes the cart and may drop this very row, so the call runs on a copy of
            // the callback and not on the row's member.
            auto step = _onStep;
            step(delta);
        }
    }

private:
    QString _title;
    std::int64_t _qty;
    QString _amount;
    std::function<void(int)> _onStep;
    std::optional<Attachment> _picture;
    ProductThumb* _thumb = nullptr;
    bool _inert = false;
};

}  // namespace

// With an order to open the sheet starts on the orders tab. The note and the column have to exist
// before the first render(), which uses both.
CartSheet::CartSheet(Chat shop, std::optional<std::uint64_t> openOrder, QWidget* parent)
    : QWidget(parent)
    , _shop(std::move(shop))
    , _openOrder(openOrder)
    , _tab(openOrder ? 1 : 0)
{
    setObjectName(QStringLiteral("cart sheet"));
    InsetField::Options note;
    note.hint = appStrings().shopOrderNoteHint();
    note.maxLines = 2;
    note.keyboardType = KeyboardType::multiline;
    _note = new InsetField(note, this);
    _note->setObjectName(QStringLiteral("cart note"));
    _note->hide();
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(16, 14, 16, 16);
    _column->setSpacing(0);
    _messages = session().api().incomingMessages.listen([this](const ChatMessage& m) { _onMessage(m); });
    connect(&carts(), &Carts::changed, this, [this] { cartsChanged(); });
    // The note is not rebuilt by render(), so its hint is changed by hand; the other texts are
    // read anew when the tabs are built.
    onLanguageChange(this, [this] {
        if (auto* edit = _note->textEdit())
            edit->setPlaceholderText(appStrings().shopOrderNoteHint());
        render();
    });
    render();
    // QCoro tasks start running when they are called, so both loaders go as far as their first
    // wait here. The first drawing above shows what is known without them: the stored cart, or the
    // orders tab without a list.
    runLogged(_loadOrders(), QStringLiteral("cart: orders"));
    runLogged(refreshLines(), QStringLiteral("cart: lines"));
}

CartSheet::~CartSheet() = default;

QSize CartSheet::sizeHint() const { return {560, 560}; }

void CartSheet::selectTab(int tab)
{
    if (tab == _tab)
        return;
    _tab = tab;
    render();
}

bool CartSheet::ordersDot() const
{
    // Before the first answer there is no list, and no dot.
    if (!_orders)
        return false;
    return std::any_of(_orders->begin(), _orders->end(), [](const Order& o) { return o.unread() > 0; });
}

void CartSheet::render()
{
    // A call that comes in while the tab is being built is dropped, since the fields below are
    // then half old and half new.
    if (_rendering)
        return;
    _rendering = true;
    // The note and an open chat outlive the content they sit in.
    _note->setParent(this);
    _note->hide();
    if (_panel) {
        _panel->setParent(this);
        _panel->hide();
    }
    // A control that held the focus goes with the old content: the focus
    // stays in the sheet, so Escape still reaches the sheet's host.
    const bool focused = isAncestorOf(QApplication::focusWidget());
    // Taps re-render from inside the old controls: they go on the next turn.
    for (QWidget* old : {static_cast<QWidget*>(_content), static_cast<QWidget*>(_tabs)})
        if (old) {
            old->hide();
            _column->removeWidget(old);
            old->deleteLater();
        }
    // The pointers into the old tab are cleared before the new one is built. A null _totals
    // afterwards tells cartsChanged() that there are no cart rows to update in place.
    _content = nullptr;
    _totals = nullptr;
    _lineRows.clear();
    const AppLocalizations& s = appStrings();
    QSet<int> dots;
    if (ordersDot())
        dots.insert(1);
    _tabs = new SegmentedTabs({s.shopCart(), s.shopMyOrders()}, _tab, [this](int index) { selectTab(index); }, dots, this);
    _tabs->setObjectName(QStringLiteral("cart tabs"));
    _column->insertWidget(0, _tabs);
    // The gap under the tabs stays in the column between builds. The count is 1 in the first build
    // alone; later the gap is still there, the inserted tabs make it 2, and no second gap is
    // added.
    if (_column->count() == 1)
        _column->addSpacing(10);
    _content = _tab == 0 ? _cart() : _mine();
    _column->addWidget(_content, 1);
    if (focused && !isAncestorOf(QApplication::focusWidget()))
        setFocus(Qt::OtherFocusReason);
    // Cleared before the signal, so that a listener may ask for another render().
    _rendering = false;
    Q_EMIT rendered();
}

QWidget* CartSheet::_cart()
{
    const AppLocalizations& s = appStrings();
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("cart tab"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const auto& lines = carts().of(_shop.id());
    // An empty cart gets neither rows nor totals, so the next product put in leads cartsChanged()
    // to a full render(). The note stays hidden under the sheet.
    if (lines.empty()) {
        column->addWidget(shopMutedText(s.shopCartEmpty(), box), 1);
        return box;
    }
    auto* scroll = shopScrollArea(box);
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    _lineRows.clear();
    for (const CartEntry& line : lines) {
        // The callback keeps the post's id and not the line, which is a reference into the cart
        // and may be gone by the time of the tap.
        const std::uint64_t postId = line.postId();
        auto* row = new CartLineRow(line, [this, postId](int delta) { step(postId, delta); }, list);
        row->setInert(_busy);
        rows->addWidget(row);
        _lineRows.emplace_back(postId, row);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    column->addSpacing(8);
    _totals = new QWidget(box);
    // fillTotals() casts this layout back to QVBoxLayout, so its type must stay the same.
    new QVBoxLayout(_totals);
    _totals->layout()->setContentsMargins(0, 0, 0, 0);
    fillTotals();
    column->addWidget(_totals);
    column->addSpacing(10);
    _note->setParent(box);
    // setParent() hides a widget, so the note has to be shown again after each move.
    _note->show();
    column->addWidget(_note);
    column->addSpacing(12);
    auto* place = new PanelButton(s.shopCheckout(), [this] { runLogged(_checkout(), QStringLiteral("cart: checkout")); },
                                  true, {}, box);
    place->setObjectName(QStringLiteral("cart checkout"));
    if (_busy) {
        // The order is on its way: a spinner at the button's end.
        auto* inside = new QHBoxLayout(place);
        inside->setContentsMargins(0, 0, 8, 0);
        inside->addStretch(1);
        auto* spinner = new Spinner(18, place);
        spinner->setObjectName(QStringLiteral("cart checkout spinner"));
        spinner->setFixedWidth(18 + 12);
        inside->addWidget(spinner, 0, Qt::AlignVCenter);
    }
    column->addWidget(place);
    return box;
}

void CartSheet::fillTotals()
{
    const AppLocalizations& s = appStrings();
    auto* column = static_cast<QVBoxLayout*>(_totals->layout());
    // takeAt() hands the layout item over to the caller, so the item is deleted here; its widget
    // goes on the next turn of the event loop.
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* old = item->widget())
            old->deleteLater();
        delete item;
    }
    // One row per total the cart gives, each in its own currency; a total that is none shows a
    // dash, and _checkout() refuses to order with it.
    for (const CartTotal& total : carts().total(_shop.id())) {
        auto* row = new QWidget(_totals);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* caption = new QLabel(s.shopTotal(), row);
        QFont small = caption->font();
        small.setPixelSize(textPx(13));
        caption->setFont(small);
        followSkinText(caption, &KestuSkin::subtext);
        auto* amount = new QLabel(total.minor ? formatMinor(*total.minor, total.currency) : QStringLiteral("—"), row);
        amount->setObjectName(QStringLiteral("cart total"));
        QFont big = amount->font();
        big.setPixelSize(textPx(16));
        big.setBold(true);
        amount->setFont(big);
        followSkinText(amount, &KestuSkin::text);
        line->addWidget(caption);
        line->addStretch(1);
        line->addWidget(amount);
        column->addWidget(row);
    }
}

void CartSheet::cartsChanged()
{
    // The orders tab shows nothing of the cart, and selectTab() builds the cart tab afresh from
    // the store.
    if (_tab != 0)
        return;
    // The same products in the same order: the rows take their new numbers.
    const auto& lines = carts().of(_shop.id());
    // Rows for posts 7 and 9 take new numbers in place as long as the cart holds 7 and 9 in that
    // order. If 7 is taken out the sizes differ, and the whole tab is built again. Updating in
    // place keeps the scroll position and the focus in the note.
    bool same = _content && _totals && !lines.empty() && lines.size() == _lineRows.size();
    for (std::size_t i = 0; same && i < lines.size(); ++i)
        same = lines[i].postId() == _lineRows[i].first;
    if (!same) {
        render();
        return;
    }
    // _lineRows holds plain QWidget pointers because the row's type is known in this source alone;
    // _cart() puts nothing but CartLineRow into it.
    for (std::size_t i = 0; i < lines.size(); ++i)
        static_cast<CartLineRow*>(_lineRows[i].second)->setLine(lines[i]);
    fillTotals();
}

QWidget* CartSheet::_mine()
{
    const AppLocalizations& s = appStrings();
    return shopListTab(this, QStringLiteral("orders tab"), QStringLiteral("orders spinner"), _orders.has_value(),
                       _orders && _orders->empty(), s.shopNoOrders(), [this](QWidget* list, QVBoxLayout* cards) {
                           // This reads *_orders, so it may run only once a list is there, which
                           // is why has_value() is passed along.
                           for (const Order& order : *_orders) {
                               std::vector<QWidget*> actions;
                               const bool open = _talking == order.id();
                               if (order.chat_id() != 0) {
                                   // The dot stands for unread messages in a closed chat; an open
                                   // one shows none.
                                   auto* toggle = new OrderChatToggle(open, !open && order.unread() > 0, list);
                                   const std::uint64_t id = order.id();
                                   toggle->setOnTap([this, id] { toggleChat(id); });
                                   actions.push_back(toggle);
                               }
                               if (order.status() == "new") {
                                   auto* cancel = orderCancelButton(list);
                                   cancel->setObjectName(QStringLiteral("order cancel"));
                                   // A copy, because _loadOrders() replaces the list while the
                                   // button or the request still needs the order.
                                   const Order copy = order;
                                   cancel->setOnTap(
                                       [this, copy] { runLogged(_cancel(copy), QStringLiteral("cart: cancel")); });
                                   actions.push_back(cancel);
                               }
                               QWidget* panel = nullptr;
                               if (open && order.chat_id() != 0) {
                                   // The panel is made the first time its order is drawn open and
                                   // reused by later builds; toggleChat() deletes it, which
                                   // empties the QPointer, so another order gets a panel of its
                                   // own.
                                   if (!_panel)
                                       _panel = new OrderChatPanel(order, QString::fromStdString(_shop.title()), this);
                                   _panel->show();
                                   panel = _panel;
                               }
                               cards->addWidget(new OrderCard(order, statusLabel(order.status()), false,
                                                              std::move(actions), panel, list));
                           }
                       });
}

void CartSheet::step(std::uint64_t postId, int delta)
{
    // While an order is placed the cart holds still, so that clearing
    // afterwards takes away just what was ordered.
    if (_busy)
        return;
    // The line's present quantity is looked up at the tap: 1 with a step of -1 becomes 0, which
    // takes the line out. A post that is no longer in the cart changes nothing.
    for (const CartEntry& line : carts().of(_shop.id()))
        if (line.postId() == postId) {
            // A line at the largest quantity stays there rather than wrap
            // round to a negative one, which would take it out.
            std::int64_t wanted = 0;
            if (__builtin_add_overflow(line.qty, std::int64_t(delta), &wanted))
                wanted = delta > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
            carts().setQty(_shop.id(), postId, wanted);
            // setQty() may have changed the list being walked, so the loop must not go on.
            return;
        }
}

// A tap on the open order closes its chat; a tap on another one moves the talk there, so at most
// one chat is open. Opening it also sets the order's unread count to 0 here, without waiting for a
// reload.
void CartSheet::toggleChat(std::uint64_t orderId)
{
    if (_talking == orderId) {
        _talking.reset();
        delete _panel;
    } else {
        _talking = orderId;
        delete _panel;
        if (_orders)
            for (Order& order : *_orders)
                if (order.id() == orderId)
                    order.set_unread(0);
    }
    render();
}

QCoro::Task<void> CartSheet::refreshLines()
{
    QPointer<CartSheet> self(this);
    const std::uint64_t shopId = _shop.id();
    std::vector<std::uint64_t> ids;
    // The ids are copied first: the cart can change during each wait, and the loop itself takes
    // lines out.
    for (const CartEntry& line : carts().of(shopId))
        ids.push_back(line.postId());
    for (std::uint64_t id : ids) {
        std::optional<Post> post;
        try {
            auto asked = api::getPost(session().api(), id);
            post = co_await asked;
        } catch (const ApiException&) {
            continue;  // unreachable: the line stays as it was
        }
        // The post must still be a product and still belong to this shop. No post, another kind or
        // another owner empties the line.
        if (post && post->owner_id() == shopId && post->kind() == "product")
            carts().refresh(*post);
        else
            carts().setQty(shopId, id, 0);  // the product is gone
        // Checked after the cart was updated: the cart is shared, so an answer is put to use even
        // when the sheet has closed meanwhile.
        if (!self)
            co_return;
    }
}

// Turns the cart into an order. It sets _busy, sends the lines under a client id, takes the
// ordered quantities out of the cart and goes to the orders tab. A second press while busy, or one
// with an empty cart, ends at once.
QCoro::Task<void> CartSheet::_checkout()
{
    const std::uint64_t shopId = _shop.id();
    const auto& lines = carts().of(shopId);
    if (_busy || lines.empty())
        co_return;
    // One total that is none stops the whole order, before _busy is set, so the sheet stays as it
    // was.
    const auto totals = carts().total(shopId);
    if (std::any_of(totals.begin(), totals.end(), [](const CartTotal& t) { return !t.minor; }))
        co_return;  // a total that does not fit cannot be ordered
    _busy = true;
    render();
    // The same lines are kept twice: the vector goes into the request, and the protobuf list has
    // the type of placed.items(), so the loop below can walk either.
    std::vector<OrderItem> items;
    google::protobuf::RepeatedPtrField<OrderItem> asked;
    for (const CartEntry& line : lines) {
        OrderItem item;
        item.set_post_id(line.postId());
        item.set_qty(line.qty);
        items.push_back(item);
        *asked.Add() = item;
    }
    QPointer<CartSheet> self(this);
    QPointer<InsetField> note(_note);
    // Text and session generation are taken before the wait, since the field can be edited and the
    // account can change during it.
    const QString noteText = _note->text().trimmed();
    const int generation = session().generation.value();
    QString& clientId = unsettledCheckouts()[shopId];
    if (clientId.isEmpty())
        clientId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // A copy, because the map entry behind the reference may be erased while this coroutine waits.
    const QString askedAs = clientId;
    try {
        // The order may be placed already when the connection goes before
        // the answer: asked again under the same id once it is back; still
        // unknown after that, the next press does the same.
        auto placing = askUntilAnswered<Order>(
            session().api(), [&] { return api::checkout(session().api(), shopId, items, noteText, askedAs); },
            [generation] {
                // A different generation means the session is no longer the one this order was
                // started in, so it must not be asked for again.
                if (session().generation.value() != generation)
                    throw ConnectionLost(ConnectionLost::notConnected);
            },
            false);
        const Order placed = co_await placing;
        unsettledCheckouts().erase(shopId);
        // Only what was ordered leaves the cart (and only the account's own):
        // the stored order's lines, which an earlier press under the same id
        // may have placed.
        if (session().generation.value() == generation) {
            // An answer without lines falls back to what was asked for.
            for (const OrderItem& item : placed.items_size() > 0 ? placed.items() : asked)
                for (const CartEntry& line : carts().of(shopId))
                    if (line.postId() == item.post_id()) {
                        // Subtracts instead of clearing: 5 in the cart and 3 in the stored order
                        // leave 2. The break is needed because setQty() may change the list being
                        // walked.
                        carts().setQty(shopId, item.post_id(), line.qty - item.qty());
                        break;
                    }
        }
        // The new value tells listeners to load the stock again; LedgerScreen reloads its products
        // on it.
        stockMoved().setValue(stockMoved().value() + 1);
        if (note)
            note->setText({});
        if (!self)
            co_return;
        showAppToast(appStrings().shopOrderPlaced());
        // Cleared before the switch to the orders, so this one render() shows the settled state
        // and the check at the end finds nothing left to do.
        _busy = false;
        _tab = 1;
        render();
        auto reload = _loadOrders();
        co_await reload;
    } catch (const ConnectionLost& failure) {
        // The outcome is still open here, so the client id stays in the map for the next press.
        showAppToast(failure.message());
    } catch (const ApiException& failure) {
        // Refused: nothing was placed, the next press is a new order.
        if (unsettledCheckouts()[shopId] == askedAs)
            unsettledCheckouts().erase(shopId);
        showAppToast(failure.message());
    }
    // Reached still busy after a failure: the rows and the button come back to life, and the cart
    // and the note are unchanged.
    if (self && _busy) {
        _busy = false;
        render();
    }
}

QCoro::Task<void> CartSheet::_cancel(Order order)
{
    // A second tap while the first request is under way is dropped, so one order is not cancelled
    // twice at once.
    if (_cancelling.contains(order.id()))
        co_return;
    _cancelling.insert(order.id());
    QPointer<CartSheet> self(this);
    try {
        auto asked = api::setOrderStatus(session().api(), order.id(), QStringLiteral("cancelled"));
        co_await asked;
        stockMoved().setValue(stockMoved().value() + 1);
        if (self) {
            auto reload = _loadOrders();
            co_await reload;
        }
    } catch (const ApiException& failure) {
        showAppToast(failure.message());
    }
    // Erased after a failure too, so the buyer can try again.
    if (self)
        _cancelling.erase(order.id());
}

QCoro::Task<void> CartSheet::_loadOrders()
{
    QPointer<CartSheet> self(this);
    const std::uint64_t shopId = _shop.id();
    std::vector<Order> list;
    bool loaded = false;
    try {
        auto asked = api::orders(session().api(), true, shopId);
        list = co_await asked;
        loaded = true;
    } catch (...) {
        // An empty list, and no word about it.
    }
    // A failed load must not pass for an empty list of orders, so orderAttention() hears of real
    // answers only. It is told even when the sheet has closed.
    if (loaded)
        orderAttention().take(list, shopId);
    if (!self)
        co_return;
    _orders = std::move(list);
    // Comes before render(), so the first drawing of the list already has the asked-for chat open.
    takeOpenOrder();
    render();
}

void CartSheet::takeOpenOrder()
{
    if (!_openOrder || !_orders)
        return;
    // The wish is dropped once it is met. If the order is missing or has no chat yet, _openOrder
    // stays and the next load tries again.
    for (Order& order : *_orders)
        if (order.id() == *_openOrder && order.chat_id() != 0) {
            _talking = order.id();
            order.set_unread(0);
            _openOrder.reset();
            return;
        }
}

void CartSheet::_onMessage(const ChatMessage& message)
{
    // Messages that come before the orders are loaded are passed over; the sheet is redrawn only
    // when countOrderMessage() returns true.
    if (_orders && countOrderMessage(*_orders, _talking, message, cartViewer()))
        render();
}

QCoro::Task<void> showCartSheet(QWidget* context, Chat shop, std::optional<std::uint64_t> openOrder)
{
    // Made without a parent and handed to showChatSheet(); the wait below lasts as long as the
    // sheet is shown.
    auto* sheet = new CartSheet(std::move(shop), openOrder);
    ChatSheetLook look;
    look.heightShare = 0.8;
    look.dragHandle = true;
    auto shown = showChatSheet(context, sheet, look);
    co_await shown;
}

}  // namespace kestu
