// The shop's money side: product data on posts, checkout with reservations,
// the orders of a buyer or of the whole shop, their status moves, and the
// book's income line of a delivered order.
#include <algorithm>
#include <map>
#include <set>

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtSql/QSqlQuery>

#include "app/protocol/money.h"
#include "app/protocol/shop.h"
#include "devserver/demo.h"
#include "devserver/activity.h"
#include "devserver/feed.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// Counted in UTF-16 units after trimming. A longer note is cut to this length, and the order still
// goes through.
constexpr int kShopNoteLimit = 2000;
// Checked against the raw cart, before lines of one product are merged, so 201 lines are refused
// even when they all name the same product.
constexpr int kShopMaxLines = 200;

// Staff rights come from the role in the shop's own chat, not in an order's chat, where checkout
// enters everyone as a plain member. The two roles named here must stay the same as those in the
// SQL of shopStaff, or a person could act on orders without hearing of them.
bool isShopStaff(Store& store, std::uint64_t shopId, std::uint64_t userId)
{
    const QString role = roleIn(store, shopId, userId);
    return role == QLatin1String("author") || role == QLatin1String("redactor");
}

// The rows are copied into a vector because the query is a reference handed out by the store.
// Callers can then run further queries while they walk the list.
std::vector<std::uint64_t> shopStaff(Store& store, std::uint64_t shopId)
{
    std::vector<std::uint64_t> staff;
    QSqlQuery& rows = store.run(
        QStringLiteral("SELECT user_id FROM members WHERE chat_id = ? AND role IN ('author', 'redactor') ORDER BY user_id"),
        {qint64(shopId)});
    while (rows.next())
        staff.push_back(rows.value(0).toULongLong());
    return staff;
}

// Message ids stand in for time here: the highest id is taken as the latest message. The result is
// 0 when none of the senders wrote anything, and also when the list of senders is empty, so it
// never raises a maximum it is fed into.
std::uint64_t latestMessageBy(Store& store, std::uint64_t chatId, const std::vector<std::uint64_t>& senders)
{
    std::uint64_t latest = 0;
    for (std::uint64_t sender : senders)
        latest = std::max<std::uint64_t>(
            latest, store.value(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM messages WHERE chat_id = ? AND "
                                               "sender_id = ?"),
                                {qint64(chatId), qint64(sender)})
                        .toULongLong());
    return latest;
}

// Unanswered talk as `viewer` sees it: the buyer counts what the shop wrote
// since they last read; staff count the buyer's messages since they last
// read and since any of the staff last answered.
std::uint32_t orderUnreadFor(Store& store, std::uint64_t chatId, std::uint64_t shopId, std::uint64_t buyerId,
                             std::uint64_t viewer)
{
    // The chat_id column of shop_orders defaults to 0, which stands for an order without a chat,
    // so there is nothing to count.
    if (chatId == 0)
        return 0;
    const std::uint64_t read =
        store.value(QStringLiteral("SELECT last_read FROM members WHERE chat_id = ? AND user_id = ?"),
                    {qint64(chatId), qint64(viewer)})
            .toULongLong();
    // This test comes before the staff count, so a person who is staff of the shop and also the
    // buyer of this order gets the buyer's count. Messages of everyone but the viewer are counted,
    // whoever of the shop wrote them.
    if (viewer == buyerId)
        return store.value(QStringLiteral("SELECT COUNT(*) FROM messages WHERE chat_id = ? AND id > ? AND sender_id <> ?"),
                           {qint64(chatId), qint64(read), qint64(viewer)})
            .toUInt();
    // The later of the two marks wins. Say this staff member read up to message 10, a colleague
    // answered with 14, and the buyer wrote 12 and 15: the mark is max(10, 14) = 14, so only 15
    // counts. Message 12 is settled for the whole staff by the colleague's answer.
    const std::uint64_t answered = std::max<std::uint64_t>(read, latestMessageBy(store, chatId, shopStaff(store, shopId)));
    return store.value(QStringLiteral("SELECT COUNT(*) FROM messages WHERE chat_id = ? AND id > ? AND sender_id = ?"),
                       {qint64(chatId), qint64(answered), qint64(buyerId)})
        .toUInt();
}

// The few columns needed to decide who may act on an order and whom to tell. They are the same for
// every viewer, unlike the full Order from orderFor, which carries an unread count.
struct StoredOrder {
    std::uint64_t id = 0;
    std::uint64_t shopId = 0;
    std::uint64_t buyerId = 0;
    QString status;
    std::uint64_t chatId = 0;
};

// Gives nullopt for an unknown id, and each caller tests for that before using the shop or the
// buyer.
std::optional<StoredOrder> storedOrder(Store& store, std::uint64_t orderId)
{
    QSqlQuery& row = store.run(QStringLiteral("SELECT id, shop_id, buyer_id, status, chat_id FROM shop_orders WHERE id = ?"),
                               {qint64(orderId)});
    if (!row.next())
        return std::nullopt;
    return StoredOrder{row.value(0).toULongLong(), row.value(1).toULongLong(), row.value(2).toULongLong(),
                       row.value(3).toString(), row.value(4).toULongLong()};
}

// Builds the complete order message for one viewer: the order row, the buyer, the lines with their
// covers, and last the unread count, which is the only part that depends on the viewer. Nothing
// here checks whether the viewer may see the order, so callers settle that first.
std::optional<Order> orderFor(Store& store, std::uint64_t orderId, std::uint64_t viewer)
{
    QSqlQuery& row = store.run(QStringLiteral("SELECT id, shop_id, buyer_id, status, total_minor, currency, note, chat_id, "
                                              "created_at, updated_at FROM shop_orders WHERE id = ?"),
                               {qint64(orderId)});
    if (!row.next())
        return std::nullopt;
    Order order;
    // All columns are read out before userById sends its own query through the store, and buyerId
    // is kept aside because it is needed again for the unread count at the end.
    order.set_id(row.value(0).toULongLong());
    order.set_shop_id(row.value(1).toULongLong());
    const std::uint64_t buyerId = row.value(2).toULongLong();
    order.set_status(row.value(3).toString().toStdString());
    order.set_total_minor(row.value(4).toLongLong());
    order.set_currency(row.value(5).toString().toStdString());
    order.set_note(row.value(6).toString().toStdString());
    order.set_chat_id(row.value(7).toULongLong());
    order.set_created_at(row.value(8).toLongLong());
    order.set_updated_at(row.value(9).toLongLong());
    // A buyer who can't be looked up still appears with the bare id, so the order stays readable.
    if (auto buyer = userById(store, buyerId))
        *order.mutable_buyer() = std::move(*buyer);
    else
        order.mutable_buyer()->set_id(buyerId);
    QSqlQuery& items = store.run(QStringLiteral("SELECT post_id, title, price_minor, qty, cover_id FROM shop_order_items "
                                                "WHERE order_id = ? ORDER BY position"),
                                 {qint64(orderId)});
    // Cover ids are gathered beside the items, one for each, so that covers[i] belongs to
    // items(i). The attachments are looked up only after the loop, because attachmentById uses the
    // same store while the items query is still being stepped through.
    std::vector<std::uint64_t> covers;
    while (items.next()) {
        OrderItem* item = order.add_items();
        item->set_post_id(items.value(0).toULongLong());
        item->set_title(items.value(1).toString().toStdString());
        item->set_price_minor(items.value(2).toLongLong());
        item->set_qty(items.value(3).toLongLong());
        covers.push_back(items.value(4).toULongLong());
    }
    // A cover id of 0 means the product had no picture. If the id is set but the attachment isn't
    // found, the line stays in the order without a cover.
    for (int i = 0; i < order.items_size(); ++i)
        if (covers[std::size_t(i)] != 0)
            if (auto cover = attachmentById(store, covers[std::size_t(i)]))
                *order.mutable_items(i)->mutable_cover() = std::move(*cover);
    // Needs the chat and shop ids set above, and the viewer, so one order can carry a different
    // number for each person it is sent to.
    order.set_unread(orderUnreadFor(store, order.chat_id(), order.shop_id(), buyerId, viewer));
    return order;
}

// The order goes to the buyer and the shop's staff, each with their own count.
void pushOrder(Server& server, std::uint64_t orderId)
{
    Store& store = server.store();
    const auto stored = storedOrder(store, orderId);
    if (!stored)
        return;
    // The buyer is added only when not already among the staff, so a staff member who buys from
    // their own shop gets one push, not two.
    std::vector<std::uint64_t> people = shopStaff(store, stored->shopId);
    if (std::find(people.begin(), people.end(), stored->buyerId) == people.end())
        people.push_back(stored->buyerId);
    // The order is built anew for each person instead of being sent as one shared message, because
    // the unread count inside it is that person's own.
    for (std::uint64_t person : people)
        if (auto order = orderFor(store, orderId, person)) {
            Envelope push;
            *push.mutable_order_changed()->mutable_order() = std::move(*order);
            server.pushToUser(person, push);
        }
}

// The bell of the order's other side: the staff hear of a new order and of
// the buyer's cancel, the buyer of the staff's moves.
void announceOrder(Server& server, std::uint64_t orderId, std::uint64_t mover)
{
    Store& store = server.store();
    const auto stored = storedOrder(store, orderId);
    if (!stored)
        return;
    // One notice is filled in once and reused for every recipient; only userId changes in the loop
    // below. Its chatId is the shop's, not that of the order's chat.
    NewNotice notice;
    notice.kind = QStringLiteral("order_status");
    notice.orderId = orderId;
    notice.orderStatus = stored->status;
    notice.chatId = stored->shopId;
    std::vector<std::uint64_t> bells;
    // The side is chosen by the buyer's id, not by role. A staff member moving an order they
    // placed themselves therefore counts as the buyer, and the notice goes to the staff.
    if (mover == stored->buyerId) {
        notice.actorId = mover;
        bells = shopStaff(store, stored->shopId);
    } else {
        // The buyer sees the shop as the actor, not the staff member who made the move, which is
        // why actorKind has to say that actorId is a shop and not a user.
        notice.actorId = stored->shopId;
        notice.actorKind = QStringLiteral("shop");
        bells = {stored->buyerId};
    }
    // Matters when the buyer is also staff: they are in the list of bells then, and are skipped so
    // that they get no notice of their own move.
    for (std::uint64_t person : bells)
        if (person != mover) {
            notice.userId = person;
            addNotice(server, notice);
        }
}

// Answers the caller first, with the order as that caller sees it, then pushes it to the buyer and
// the staff, the caller's own user included. Callers have already checked the caller's right to
// the order and committed their changes, so both reads see the new state.
void replyOrder(Request& request, std::uint64_t orderId)
{
    Envelope answer;
    if (auto order = orderFor(request.store(), orderId, request.me()))
        *answer.mutable_order_changed()->mutable_order() = std::move(*order);
    request.reply(std::move(answer));
    pushOrder(request.server, orderId);
}

// A product as it stands at checkout. The title and cover are kept next to the product data
// because the order line stores its own copies of them.
struct ProductRow {
    std::uint64_t postId = 0;
    Product product;
    QString title;
    std::uint64_t coverId = 0;
};

// The join requires a post that is owned by a shop, by this very shop, and not archived, so a post
// id from another shop comes back as nullopt and can't enter the cart. Hidden products do come
// back, with the flag set, and checkout turns them away.
std::optional<ProductRow> productOfShop(Store& store, std::uint64_t postId, std::uint64_t shopId)
{
    QSqlQuery& row = store.run(QStringLiteral("SELECT p.text, pr.price_minor, pr.currency, pr.stock, pr.reserved, pr.hidden "
                                              "FROM posts p JOIN shop_products pr ON pr.post_id = p.id WHERE p.id = ? AND "
                                              "p.owner_kind = 'shop' AND p.owner_id = ? AND p.archived = 0"),
                               {qint64(postId), qint64(shopId)});
    if (!row.next())
        return std::nullopt;
    ProductRow found;
    found.postId = postId;
    // The title is the first line of the post's text, at most 200 characters. "Trekking
    // poles\nCarbon, folding" gives "Trekking poles".
    found.title = row.value(0).toString().section(QLatin1Char('\n'), 0, 0).trimmed().left(200);
    found.product.set_price_minor(row.value(1).toLongLong());
    found.product.set_currency(row.value(2).toString().toStdString());
    found.product.set_stock(row.value(3).toLongLong());
    found.product.set_reserved(row.value(4).toLongLong());
    found.product.set_hidden(row.value(5).toBool());
    // The medium with the lowest position serves as the cover, which fits addProduct, where the
    // cover goes in ahead of the other photos.
    found.coverId = store.value(QStringLiteral("SELECT medium_id FROM post_media WHERE post_id = ? ORDER BY position LIMIT 1"),
                                {qint64(postId)})
                        .toULongLong();
    return found;
}

// Works in two halves. First everything is checked and priced, with a refusal leaving no trace of
// an order; then the chat, the order, its lines, the reservations and the client's id are written
// in one transaction. Only the product ids and quantities are taken from the client's lines:
// prices, titles and currency come from the shop's own rows.
void checkout(Request& request)
{
    const CheckoutRequest& asked = request.envelope.checkout_request();
    Store& store = request.store();
    ensureShopTables(store);
    const auto shop = chatById(store, asked.shop_id());
    if (!shop || shop->kind() != "shop")
        return request.refuse(QStringLiteral("shop not found"));
    // A public shop sells to anyone, a closed one only to its members.
    if (!shop->is_public() && !isMember(store, asked.shop_id(), request.me()))
        return request.refuse(QStringLiteral("not allowed"));
    const QString clientId = QString::fromStdString(asked.client_order_id());
    if (clientId.size() > 128)
        return request.refuse(QStringLiteral("bad client order id"));
    // The lookup comes before the cart checks on purpose of order: a repeated request must find
    // its order even if the stock has run out since, perhaps through that same order. Ids are kept
    // per buyer, so two buyers may use the same one. An empty id switches this off, and each
    // request then places a new order. A repeat is answered and pushed again, but no second notice
    // goes out.
    if (!clientId.isEmpty()) {
        // Asked again after a lost reply: the order placed the first time.
        const std::uint64_t known =
            store.value(QStringLiteral("SELECT order_id FROM shop_client_orders WHERE buyer_id = ? AND client_id = ?"),
                        {qint64(request.me()), clientId})
                .toULongLong();
        if (known != 0)
            return replyOrder(request, known);
    }
    if (asked.items_size() == 0 || asked.items_size() > kShopMaxLines)
        return request.refuse(QStringLiteral("the cart is empty"));
    // Lines of one product are taken together, in the order they first came.
    std::vector<std::pair<std::uint64_t, std::int64_t>> wanted;
    // Merging makes the stock check see the whole quantity. With 3 units available, two lines of 2
    // would each pass alone; merged they ask for 4 and are refused.
    for (const OrderItem& item : asked.items()) {
        // A zero or negative quantity must stop here, since further down it would lower both the
        // total and the product's reserved count.
        if (item.qty() <= 0)
            return request.refuse(QStringLiteral("a quantity must be above zero"));
        // A linear search keeps the order of first appearance, which becomes the position of the
        // lines, and is short enough with the cart's limit on lines. The sum is formed with an
        // overflow check, so a huge quantity is refused instead of wrapping round to a small or
        // negative one.
        auto same = std::find_if(wanted.begin(), wanted.end(), [&item](const auto& w) { return w.first == item.post_id(); });
        if (same == wanted.end())
            wanted.emplace_back(item.post_id(), item.qty());
        else if (__builtin_add_overflow(same->second, item.qty(), &same->second))
            return request.refuse(QStringLiteral("a quantity is too large"));
    }
    std::vector<std::pair<ProductRow, std::int64_t>> lines;
    std::int64_t total = 0;
    std::string currency;
    for (const auto& [postId, qty] : wanted) {
        auto product = productOfShop(store, postId, asked.shop_id());
        if (!product || product->product.hidden())
            return request.refuse(QStringLiteral("a product is no longer offered"));
        // An empty result from availableUnits means there is no limit to hold the quantity
        // against, so the test is skipped. Otherwise the merged quantity may equal what is
        // available but not exceed it.
        if (const auto available = availableUnits(product->product); available && qty > *available)
            return request.refuse(QStringLiteral("not enough in stock: %1").arg(product->title));
        // The first product sets the order's currency and the others must match it, letter case
        // aside, because the order has a single total and a single currency column.
        const std::string code = shopCurrency(product->product.currency());
        if (currency.empty())
            currency = code;
        else if (QString::fromStdString(code).compare(QString::fromStdString(currency), Qt::CaseInsensitive) != 0)
            return request.refuse(QStringLiteral("one order takes one currency"));
        // Both helpers return an empty optional instead of a wrong number, and either one ends the
        // checkout. One pair of poles at 459000 and two pairs of socks at 89000 bring the total
        // from 0 to 459000 and then to 637000.
        const auto amount = lineAmount(product->product.price_minor(), qty);
        const auto sum = amount ? addAmounts(total, *amount) : std::nullopt;
        if (!sum)
            return request.refuse(QStringLiteral("the total is too large"));
        total = *sum;
        lines.emplace_back(std::move(*product), qty);
    }
    // Trimmed before it is cut, so spaces at the front don't use up the limit.
    const QString note = QString::fromStdString(asked.note()).trimmed().left(kShopNoteLimit);
    const qint64 now = nowSeconds();
    const std::vector<std::uint64_t> staff = shopStaff(store, asked.shop_id());

    // From here to the commit everything belongs together: an order must not exist without its
    // lines or its reservations, nor units be held for an order that isn't there.
    store.begin();
    // The chat is made first because the order row stores its id. It takes the shop's title, and
    // parent_id ties it to the shop.
    const auto chatId = std::uint64_t(store.insert(
        QStringLiteral("INSERT INTO chats (kind, title, parent_id, created_at) VALUES ('order', ?, ?, ?)"),
        {QString::fromStdString(shop->title()), qint64(asked.shop_id()), now}));
    store.run(QStringLiteral("INSERT OR IGNORE INTO members (chat_id, user_id, role) VALUES (?, ?, 'member')"),
              {qint64(chatId), qint64(request.me())});
    // OR IGNORE passes over rows that would break a uniqueness rule, which comes into play when
    // the buyer is also staff and so appears in both inserts. Only the staff of this moment are
    // entered in the chat.
    for (std::uint64_t member : staff)
        store.run(QStringLiteral("INSERT OR IGNORE INTO members (chat_id, user_id, role) VALUES (?, ?, 'member')"),
                  {qint64(chatId), qint64(member)});
    const auto orderId = std::uint64_t(
        store.insert(QStringLiteral("INSERT INTO shop_orders (shop_id, buyer_id, status, total_minor, currency, note, "
                                    "chat_id, created_at, updated_at) VALUES (?, ?, 'new', ?, ?, ?, ?, ?, ?)"),
                     {qint64(asked.shop_id()), qint64(request.me()), qint64(total), QString::fromStdString(currency), note,
                      qint64(chatId), now, now}));
    int position = 0;
    // Title, price and cover are copied into the line, so the order keeps what the buyer agreed to
    // even if the product is edited later.
    for (const auto& [product, qty] : lines) {
        store.run(QStringLiteral("INSERT INTO shop_order_items (order_id, position, post_id, title, price_minor, qty, "
                                 "cover_id) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                  {qint64(orderId), position++, qint64(product.postId), product.title,
                   qint64(product.product.price_minor()), qint64(qty), qint64(product.coverId)});
        // Checkout holds units without touching the stock. A product with 12 in stock and 1
        // reserved becomes 12 and 3 after an order of 2. The hold ends in setOrderStatus, when the
        // order is cancelled or delivered.
        store.run(QStringLiteral("UPDATE shop_products SET reserved = reserved + ? WHERE post_id = ?"),
                  {qint64(qty), qint64(product.postId)});
    }
    // Written in the same transaction as the order, so a client id is never on record without its
    // order, and a repeat finds both or neither.
    if (!clientId.isEmpty())
        store.run(QStringLiteral("INSERT INTO shop_client_orders (buyer_id, client_id, order_id) VALUES (?, ?, ?)"),
                  {qint64(request.me()), clientId, qint64(orderId)});
    store.commit();
    // Both calls come after the commit, so the reply, the pushes and the notices tell only of an
    // order that is stored.
    replyOrder(request, orderId);
    announceOrder(request.server, orderId, request.me());
}

// Lists one shop's orders, newest first. With mine set, no role is needed, because the query
// itself narrows the rows to the caller's own orders; without it the caller must be staff of the
// shop.
void orders(Request& request)
{
    const OrdersRequest& asked = request.envelope.orders_request();
    Store& store = request.store();
    ensureShopTables(store);
    if (!asked.mine() && !isShopStaff(store, asked.shop_id(), request.me()))
        return request.refuse(QStringLiteral("not allowed"));
    std::vector<std::uint64_t> ids;
    QSqlQuery& rows =
        asked.mine()
            ? store.run(QStringLiteral("SELECT id FROM shop_orders WHERE shop_id = ? AND buyer_id = ? ORDER BY id DESC"),
                        {qint64(asked.shop_id()), qint64(request.me())})
            : store.run(QStringLiteral("SELECT id FROM shop_orders WHERE shop_id = ? ORDER BY id DESC"),
                        {qint64(asked.shop_id())});
    // The ids are collected before any order is built, since orderFor runs several queries of its
    // own through the same store.
    while (rows.next())
        ids.push_back(rows.value(0).toULongLong());
    Envelope answer;
    auto* list = answer.mutable_orders_response();
    for (std::uint64_t id : ids)
        if (auto order = orderFor(store, id, request.me()))
            *list->add_orders() = std::move(*order);
    request.reply(std::move(answer));
}

// Checks the move, then writes the new status together with what it does to stock and books. Staff
// may make the moves that shopMovesFrom lists for the current status; a buyer may only cancel, and
// only while buyerMayCancel agrees.
void setOrderStatus(Request& request)
{
    const SetOrderStatusRequest& asked = request.envelope.set_order_status_request();
    Store& store = request.store();
    ensureShopTables(store);
    const auto order = storedOrder(store, asked.order_id());
    if (!order)
        return request.refuse(QStringLiteral("order not found"));
    const std::string from = order->status.toStdString();
    const std::string& to = asked.status();
    // Staff is tested before buyer, so someone who is both gets the wider set of staff moves.
    const bool staff = isShopStaff(store, order->shopId, request.me());
    bool allowed = false;
    if (staff) {
        // The wanted word is compared with the words of the permitted statuses, so a misspelt or
        // unknown status matches none of them and is never stored.
        const auto moves = shopMovesFrom(from);
        allowed = std::any_of(moves.begin(), moves.end(), [&to](OrderStatus s) { return orderStatusWord(s) == to; });
    } else if (order->buyerId == request.me()) {
        allowed = to == "cancelled" && buyerMayCancel(from);
    } else {
        return request.refuse(QStringLiteral("not allowed"));
    }
    if (!allowed)
        return request.refuse(QStringLiteral("the order cannot move from \"%1\" to \"%2\"")
                                  .arg(order->status, QString::fromStdString(to)));
    const qint64 now = nowSeconds();
    // The status and its effects are one transaction. Otherwise an order could read as cancelled
    // with its units still held, or as delivered with no income in the books.
    store.begin();
    store.run(QStringLiteral("UPDATE shop_orders SET status = ?, updated_at = ? WHERE id = ?"),
              {QString::fromStdString(to), now, qint64(order->id)});
    // Gives the held units back: for each product in the order, the sum of its quantities is taken
    // off reserved. With 5 reserved and 2 in this order, 3 remain. MAX(0, ...) keeps the count
    // from going below zero, and the stock is untouched because checkout never lowered it.
    if (to == "cancelled") {
        store.run(QStringLiteral("UPDATE shop_products SET reserved = MAX(0, reserved - (SELECT COALESCE(SUM(qty), 0) FROM "
                                 "shop_order_items i WHERE i.order_id = ? AND i.post_id = shop_products.post_id)) "
                                 "WHERE post_id IN (SELECT post_id FROM shop_order_items WHERE order_id = ?)"),
                  {qint64(order->id), qint64(order->id)});
    } else if (to == "delivered") {
        // The held units are sold: they leave the stock (unless unlimited)
        // and count as purchases; the book gets the order's income.
        QSqlQuery& items = store.run(QStringLiteral("SELECT post_id, qty FROM shop_order_items WHERE order_id = ?"),
                                     {qint64(order->id)});
        // The lines are copied out first, because the updates below go through the same store as
        // the query being read.
        std::vector<std::pair<qint64, qint64>> sold;
        while (items.next())
            sold.emplace_back(items.value(0).toLongLong(), items.value(1).toLongLong());
        // With stock 12, reserved 1 and an order of 1, the row becomes stock 11, reserved 0 and
        // one purchase more. A negative stock means unlimited and is kept as it is; taking units
        // off it would lose nothing but the plain -1. SQL evaluates the right-hand sides from the
        // old row, so the order of the three assignments doesn't matter.
        for (const auto& [postId, qty] : sold)
            store.run(QStringLiteral("UPDATE shop_products SET reserved = MAX(0, reserved - ?), purchases = purchases + ?, "
                                     "stock = CASE WHEN stock < 0 THEN stock ELSE MAX(0, stock - ?) END WHERE post_id = ?"),
                      {qty, qty, qty, postId});
        // The income is the total fixed at checkout, not a sum made from today's prices, so it
        // equals what the buyer was asked for.
        QSqlQuery& sums = store.run(QStringLiteral("SELECT total_minor, currency FROM shop_orders WHERE id = ?"),
                                    {qint64(order->id)});
        if (sums.next()) {
            const qint64 amount = sums.value(0).toLongLong();
            const QString currency = sums.value(1).toString();
            // by_id names the staff member who marked the delivery; a buyer can't get here, as
            // cancelling is their only move. order_id links the line to its order.
            store.run(QStringLiteral("INSERT INTO shop_entries (shop_id, kind, module, amount_minor, currency, note, "
                                     "order_id, by_id, at) VALUES (?, 'income', 'orders', ?, ?, ?, ?, ?, ?)"),
                      {qint64(order->shopId), amount, currency, QStringLiteral("Order #%1").arg(order->id),
                       qint64(order->id), qint64(request.me()), now});
        }
    }
    store.commit();
    replyOrder(request, order->id);
    announceOrder(request.server, order->id, request.me());
}

}  // namespace

// Called at the start of the functions that touch the shop's tables, so that none of them depends
// on another having run before. The CREATE statements do nothing when the tables exist; the column
// check below them runs once for each store object.
void ensureShopTables(Store& store)
{
    // A stock below zero means unlimited, and that is the default. The key is the post's id, so a
    // product is a post plus one row here, and a post can have at most one such row.
    store.run(QStringLiteral("CREATE TABLE IF NOT EXISTS shop_products (post_id INTEGER PRIMARY KEY, price_minor INTEGER "
                             "NOT NULL DEFAULT 0, currency TEXT NOT NULL DEFAULT '', stock INTEGER NOT NULL DEFAULT -1, "
                             "reserved INTEGER NOT NULL DEFAULT 0, purchases INTEGER NOT NULL DEFAULT 0, hidden INTEGER "
                             "NOT NULL DEFAULT 0, specs TEXT NOT NULL DEFAULT '', delivery TEXT NOT NULL DEFAULT '', "
                             "payment TEXT NOT NULL DEFAULT '')"));
    // The total and currency are stored with the order, not derived from its lines on reading. The
    // default chat_id of 0 is the value orderUnreadFor treats as no chat.
    store.run(QStringLiteral("CREATE TABLE IF NOT EXISTS shop_orders (id INTEGER PRIMARY KEY, shop_id INTEGER NOT NULL, "
                             "buyer_id INTEGER NOT NULL, status TEXT NOT NULL, total_minor INTEGER NOT NULL, currency TEXT "
                             "NOT NULL, note TEXT NOT NULL DEFAULT '', chat_id INTEGER NOT NULL DEFAULT 0, created_at "
                             "INTEGER NOT NULL, updated_at INTEGER NOT NULL)"));
    // Position is part of the key, and orderFor sorts by it, so the lines keep the order of the
    // cart.
    store.run(QStringLiteral("CREATE TABLE IF NOT EXISTS shop_order_items (order_id INTEGER NOT NULL, position INTEGER NOT "
                             "NULL, post_id INTEGER NOT NULL, title TEXT NOT NULL, price_minor INTEGER NOT NULL, qty INTEGER "
                             "NOT NULL, cover_id INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (order_id, position))"));
    // Holds both the income of delivered orders and lines entered by hand; order_id stays 0 for a
    // line that belongs to no order.
    store.run(QStringLiteral("CREATE TABLE IF NOT EXISTS shop_entries (id INTEGER PRIMARY KEY, shop_id INTEGER NOT NULL, "
                             "kind TEXT NOT NULL, module TEXT NOT NULL DEFAULT '', amount_minor INTEGER NOT NULL, currency "
                             "TEXT NOT NULL, note TEXT NOT NULL DEFAULT '', order_id INTEGER NOT NULL DEFAULT 0, by_id "
                             "INTEGER NOT NULL DEFAULT 0, at INTEGER NOT NULL, restricted INTEGER NOT NULL DEFAULT 0, "
                             "post_id INTEGER NOT NULL DEFAULT 0, qty INTEGER NOT NULL DEFAULT 0, removed INTEGER NOT "
                             "NULL DEFAULT 0, cancelled INTEGER NOT NULL DEFAULT 0)"));
    // The key of buyer and client id together allows one order for each pair, which is what the
    // repeat lookup in checkout relies on.
    store.run(QStringLiteral("CREATE TABLE IF NOT EXISTS shop_client_orders (buyer_id INTEGER NOT NULL, client_id TEXT NOT "
                             "NULL, order_id INTEGER NOT NULL, PRIMARY KEY (buyer_id, client_id))"));
    // Columns that came later: a store kept from before them gets them once.
    static std::set<const Store*> checked;
    // insert reports false in second when this store is already in the set, which spares every
    // later call the column queries.
    if (!checked.insert(&store).second)
        return;
    // Each entry repeats a column from the CREATE statements above, and the two must agree, or old
    // and new stores would differ. SQLite accepts a new NOT NULL column on an existing table only
    // with a default that isn't null, so every type here carries one.
    const struct {
        const char* table;
        const char* column;
        const char* type;
    } later[] = {
        {"shop_products", "specs", "TEXT NOT NULL DEFAULT ''"},
        {"shop_products", "delivery", "TEXT NOT NULL DEFAULT ''"},
        {"shop_products", "payment", "TEXT NOT NULL DEFAULT ''"},
        {"shop_entries", "restricted", "INTEGER NOT NULL DEFAULT 0"},
        {"shop_entries", "post_id", "INTEGER NOT NULL DEFAULT 0"},
        {"shop_entries", "qty", "INTEGER NOT NULL DEFAULT 0"},
        {"shop_entries", "removed", "INTEGER NOT NULL DEFAULT 0"},
        {"shop_entries", "cancelled", "INTEGER NOT NULL DEFAULT 0"},
    };
    for (const auto& c : later) {
        const QString table = QString::fromLatin1(c.table);
        const QString column = QString::fromLatin1(c.column);
        // SQLite has no "if not exists" for ADD COLUMN, and adding a column twice is an error, so
        // the table is asked first. The table name is put into the text, the column name is bound
        // as a value.
        const bool present =
            store.value(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('%1') WHERE name = ?").arg(table), {column})
                .toInt() > 0;
        if (!present)
            store.run(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, column, QString::fromLatin1(c.type)));
    }
}

// Adds the shop's data to a post that is already loaded. Posts of another kind are left alone, and
// a product post with no row in shop_products stays without product data.
void fillProduct(Store& store, Post& post)
{
    if (post.kind() != "product")
        return;
    ensureShopTables(store);
    QSqlQuery& row = store.run(QStringLiteral("SELECT price_minor, currency, stock, reserved, purchases, hidden, specs, "
                                              "delivery, payment FROM shop_products WHERE post_id = ?"),
                               {qint64(post.id())});
    if (!row.next())
        return;
    Product* product = post.mutable_product();
    product->set_price_minor(row.value(0).toLongLong());
    product->set_currency(row.value(1).toString().toStdString());
    product->set_stock(row.value(2).toLongLong());
    product->set_reserved(row.value(3).toLongLong());
    product->set_purchases(row.value(4).toLongLong());
    product->set_hidden(row.value(5).toBool());
    product->set_specs(row.value(6).toString().toStdString());
    product->set_delivery(row.value(7).toString().toStdString());
    product->set_payment(row.value(8).toString().toStdString());
    // Comes last, after all columns of the row are read, since the reviews are fetched through the
    // same store.
    fillProductReviews(store, *product, post.id());
}

// The post is created first because its id is the key of the product's row. Specs, delivery,
// payment and purchases aren't part of this insert and start from the table's defaults.
std::uint64_t addProduct(Store& store, const NewProduct& product)
{
    ensureShopTables(store);
    NewPost post;
    post.ownerKind = QStringLiteral("shop");
    post.ownerId = product.shopId;
    post.authorId = product.authorId;
    post.kind = QStringLiteral("product");
    post.text = product.text;
    post.createdAt = product.createdAt;
    // The cover must go in ahead of the photos, as productOfShop takes the first medium for the
    // order line's picture. An id of 0 means no picture and is left out, here and in the loop
    // below.
    if (product.coverId != 0)
        post.media.push_back(product.coverId);
    for (const std::uint64_t photo : product.photoIds)
        if (photo != 0)
            post.media.push_back(photo);
    const std::uint64_t postId = addPost(store, post);
    store.run(QStringLiteral("INSERT INTO shop_products (post_id, price_minor, currency, stock, reserved, hidden) VALUES "
                             "(?, ?, ?, ?, ?, ?)"),
              {qint64(postId), qint64(product.priceMinor), product.currency, qint64(product.stock),
               qint64(product.reserved), product.hidden ? 1 : 0});
    return postId;
}

// The array is static, so the span returned here stays valid after the call.
std::span<const Handler> shopOrderHandlers()
{
    static const Handler handlers[] = {
        {Envelope::kCheckoutRequest, true, checkout},
        {Envelope::kOrdersRequest, true, orders},
        {Envelope::kSetOrderStatusRequest, true, setOrderStatus},
    };
    return handlers;
}

}  // namespace kestu::devserver

namespace kestu::devserver {

namespace {

// Each value has its own branch in the switch of demoGoodsPhoto, so a new look needs a drawing
// there too.
enum class DemoGoodsLook { poles, lamp, socks, jacket, map, mug, tent };

// A product photo drawn here: a soft studio backdrop in `hue` and the
// product's outline, seen from angle `view` (0, 1, 2 turn it a little).
QByteArray demoGoodsPhoto(DemoGoodsLook look, int hue, int view)
{
    // The outlines below use fixed coordinates within 450 units of the centre, and demoShopGoods
    // stores the photos as 900 by 900, so this number can't change alone.
    constexpr int side = 900;
    QImage image(side, side, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient backdrop(0, 0, 0, side);
    backdrop.setColorAt(0, QColor::fromHsv(hue, 40, 245));
    backdrop.setColorAt(1, QColor::fromHsv(hue, 70, 200));
    p.fillRect(image.rect(), backdrop);
    p.setPen(Qt::NoPen);
    // The shadow is drawn before the painter is moved and turned, so it lies level at the same
    // spot in each view, with its centre at 0.82 * 900 = 738 from the top.
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawEllipse(QPointF(side / 2.0, side * 0.82), side * 0.3, side * 0.05);
    // The origin goes to the centre first, so the product turns about its own middle. View 0 gives
    // -12 degrees, view 1 none, view 2 +12.
    p.translate(side / 2.0, side / 2.0);
    p.rotate((view - 1) * 12.0);
    // The product takes the colour opposite the backdrop. Hue 200 gives (200 + 180) % 360 = 20 for
    // the body and 40 for the trim; the remainder keeps the hue within the 0 to 359 that QColor
    // accepts.
    const QColor body = QColor::fromHsv((hue + 180) % 360, 150, 150);
    const QColor trim = QColor::fromHsv((hue + 200) % 360, 60, 60);
    p.setBrush(body);
    switch (look) {
    case DemoGoodsLook::poles:
        // The body brush is set again in each pass, because the first pole leaves the trim brush
        // behind.
        for (const double x : {-70.0, 70.0}) {
            p.setBrush(body);
            p.drawRoundedRect(QRectF(x - 9, -320, 18, 620), 9, 9);
            p.setBrush(trim);
            p.drawRoundedRect(QRectF(x - 22, -330, 44, 120), 18, 18);
            p.drawEllipse(QPointF(x, 240), 34, 12);
        }
        break;
    case DemoGoodsLook::lamp:
        // Painted from back to front: the strap, the housing over it, then the lit glass.
        p.setBrush(trim);
        p.drawRoundedRect(QRectF(-260, -40, 520, 80), 40, 40);
        p.setBrush(body);
        p.drawEllipse(QPointF(0, 0), 120, 120);
        p.setBrush(QColor(255, 244, 200));
        p.drawEllipse(QPointF(0, 0), 70, 70);
        break;
    case DemoGoodsLook::socks: {
        QPainterPath sock;
        // The y axis points down. The path runs down the leg, round the heel at the lower right,
        // along the sole to the left and back over the toe.
        sock.moveTo(-90, -300);
        sock.lineTo(90, -300);
        sock.lineTo(90, 120);
        sock.quadTo(90, 260, -60, 260);
        sock.lineTo(-200, 260);
        sock.quadTo(-270, 180, -180, 120);
        sock.lineTo(-90, 100);
        sock.closeSubpath();
        p.drawPath(sock);
        p.setBrush(trim);
        p.drawRect(QRectF(-90, -300, 180, 60));
        break;
    }
    case DemoGoodsLook::jacket: {
        QPainterPath coat;
        // Half of the outline mirrors the other about x = 0: collar, shoulder, cuff, armpit and
        // hem.
        coat.moveTo(-120, -280);
        coat.lineTo(120, -280);
        coat.lineTo(300, -120);
        coat.lineTo(240, 60);
        coat.lineTo(170, 10);
        coat.lineTo(170, 300);
        coat.lineTo(-170, 300);
        coat.lineTo(-170, 10);
        coat.lineTo(-240, 60);
        coat.lineTo(-300, -120);
        coat.closeSubpath();
        p.drawPath(coat);
        p.setBrush(trim);
        // Six seams, at y = -180, -100, -20, 60, 140 and 220, followed by the strip down the
        // front.
        for (int y = -180; y < 300; y += 80)
            p.drawRect(QRectF(-170, y, 340, 6));
        p.drawRect(QRectF(-4, -280, 8, 580));
        break;
    }
    case DemoGoodsLook::map:
        // The paper has a fixed colour, so the hue shows only in the backdrop and the route. The
        // sheet is filled while there is still no pen, which leaves it without an outline.
        p.setBrush(QColor(250, 246, 232));
        p.drawRect(QRectF(-280, -200, 560, 400));
        p.setPen(QPen(body, 10));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(-240, 150), QPointF(-120, 40), QPointF(0, 90), QPointF(120, -60),
                                  QPointF(240, -150)}));
        break;
    case DemoGoodsLook::mug:
        // The handle is a ring drawn with a thick pen and goes first, so that the body, which
        // reaches to x = 160, covers its left side. The pen is then switched off, or the body
        // would get the same thick edge.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(body, 34));
        p.drawEllipse(QPointF(170, 0), 80, 110);
        p.setPen(Qt::NoPen);
        p.setBrush(body);
        p.drawRoundedRect(QRectF(-200, -220, 360, 440), 30, 30);
        p.setBrush(trim);
        p.drawEllipse(QPointF(-20, -220), 180, 30);
        break;
    case DemoGoodsLook::tent: {
        QPainterPath tent;
        tent.moveTo(0, -260);
        tent.lineTo(320, 240);
        tent.lineTo(-320, 240);
        tent.closeSubpath();
        p.drawPath(tent);
        p.setBrush(trim);
        QPainterPath door;
        door.moveTo(0, -40);
        door.lineTo(90, 240);
        door.lineTo(-90, 240);
        door.closeSubpath();
        p.drawPath(door);
        break;
    }
    }
    // The painter has to finish with the image before the image is encoded.
    p.end();
    return demoEncoded(image, "JPEG", 85);
}

}  // namespace

// Fills a demo shop with goods, orders, reviews and book lines, and returns the id of the order
// that is being shipped. Orders are inserted directly, not through checkout, so the counts, totals
// and book lines that checkout and setOrderStatus would produce are written out by hand and must
// be kept in step with each other.
std::uint64_t demoShopGoods(Server& server, std::uint64_t shopId, std::uint64_t seller, std::uint64_t buyer,
                            std::uint64_t coverId, std::int64_t now, std::uint64_t critic)
{
    Store& store = server.store();
    ensureShopTables(store);
    // Every state of stock: plenty, a few left, all held, sold out, unlimited,
    // free, another currency, and one hidden from the front.
    const struct {
        const char* text;
        std::int64_t price;
        const char* currency;
        std::int64_t stock;
        // The 1 held for the poles and the 2 for the socks are the units of the shipping order
        // below, which doesn't raise the counts itself.
        std::int64_t reserved;
        bool hidden;
        // When set, the coverId passed in by the caller is placed ahead of the drawn photos.
        bool cover;
        int photos;  // drawn photos after the cover, from several sides
        DemoGoodsLook look;
        int hue;
    } goods[] = {
        {"Trekking poles\nCarbon, folding, 110–135 cm.", 459000, "RUB", 12, 1, false, true, 3, DemoGoodsLook::poles, 200},
        {"Headlamp 400 lm\nRechargeable, red night mode.", 249000, "RUB", 3, 0, false, false, 2, DemoGoodsLook::lamp, 30},
        {"Merino socks\nTwo pairs, sizes 39–46.", 89000, "RUB", 2, 2, false, false, 1, DemoGoodsLook::socks, 120},
        {"Down jacket\nSold out until spring.", 1499000, "RUB", 0, 0, false, false, 2, DemoGoodsLook::jacket, 260},
        {"Trail map set\nPrinted on demand.", 60000, "RUB", -1, 0, false, false, 1, DemoGoodsLook::map, 50},
        {"Route advice\nAsk us anything about the ridge.", 0, "RUB", -1, 0, false, false, 0, DemoGoodsLook::map, 0},
        {"Titanium mug\nImported.", 2999, "EUR", 5, 0, false, false, 1, DemoGoodsLook::mug, 330},
        {"Prototype tent\nNot for sale yet.", 3999000, "RUB", 1, 0, true, false, 2, DemoGoodsLook::tent, 90},
    };
    // Runs parallel to goods: ids[n] is the post of goods[n]. The orders, reviews and book lines
    // below pick their products by this index, so a new product is best added at the end.
    std::vector<std::uint64_t> ids;
    // The goods appear an hour apart, the first 19 days and 23 hours before now, so each of them
    // is older than any order or review below.
    std::int64_t at = now - 20 * 86400;
    for (const auto& g : goods) {
        NewProduct product;
        product.shopId = shopId;
        product.authorId = seller;
        product.text = QString::fromUtf8(g.text);
        product.priceMinor = g.price;
        product.currency = QString::fromLatin1(g.currency);
        product.stock = g.stock;
        product.reserved = g.reserved;
        product.hidden = g.hidden;
        product.coverId = g.cover ? coverId : 0;
        // The number of photos is also the number of views, so 3 uses each of the angles that
        // demoGoodsPhoto describes.
        for (int view = 0; view < g.photos; ++view)
            product.photoIds.push_back(storeMedium(server, seller, demoGoodsPhoto(g.look, g.hue, view),
                                                   QStringLiteral("image/jpeg"),
                                                   QStringLiteral("product-%1.jpg").arg(view + 1), 900, 900));
        product.createdAt = at += 3600;
        ids.push_back(addProduct(store, product));
    }
    store.run(QStringLiteral("UPDATE shop_products SET specs = ?, delivery = ?, payment = ? WHERE post_id = ?"),
              {QStringLiteral("Material: carbon\nLength: 110–135 cm\nWeight: 240 g a pole"),
               QStringLiteral("By post in 2–4 days, or pick up at the hut"),
               QStringLiteral("Cash or transfer on delivery"), qint64(ids[0])});

    // A past order of the buyer, on its way, with the shop's last word unread.
    const qint64 placed = now - 3 * 86400;
    const auto chatId = std::uint64_t(
        store.insert(QStringLiteral("INSERT INTO chats (kind, title, parent_id, created_at) VALUES ('order', ?, ?, ?)"),
                     {QStringLiteral("Trail outfitters"), qint64(shopId), placed}));
    for (std::uint64_t member : {buyer, seller})
        store.run(QStringLiteral("INSERT OR IGNORE INTO members (chat_id, user_id, role) VALUES (?, ?, 'member')"),
                  {qint64(chatId), qint64(member)});
    // The total is written as the sum of the two lines below, 459000 + 2 * 89000 = 637000, and
    // changes with them.
    const auto orderId = std::uint64_t(
        store.insert(QStringLiteral("INSERT INTO shop_orders (shop_id, buyer_id, status, total_minor, currency, note, "
                                    "chat_id, created_at, updated_at) VALUES (?, ?, 'shipping', ?, 'RUB', ?, ?, ?, ?)"),
                     {qint64(shopId), qint64(buyer), qint64(459000 + 2 * 89000),
                      QStringLiteral("Leave it at the hut reception, please."), qint64(chatId), placed, placed}));
    // These three arrays are read with the same index, and their prices repeat those in goods for
    // entries 0 and 2.
    const std::pair<std::uint64_t, std::int64_t> lines[] = {{ids[0], 1}, {ids[2], 2}};
    const char* titles[] = {"Trekking poles", "Merino socks"};
    const std::int64_t prices[] = {459000, 89000};
    for (int i = 0; i < 2; ++i)
        store.run(QStringLiteral("INSERT INTO shop_order_items (order_id, position, post_id, title, price_minor, qty, "
                                 "cover_id) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                  {qint64(orderId), i, qint64(lines[i].first), QString::fromLatin1(titles[i]), qint64(prices[i]),
                   qint64(lines[i].second), qint64(i == 0 ? coverId : 0)});
    // The order of these steps makes the unread message. The buyer's read mark is set to their own
    // question, and the shop's answer comes after it, so orderUnreadFor finds one message above
    // the mark for the buyer.
    const std::uint64_t asked =
        postMessage(server, chatId, buyer, QStringLiteral("Hi! Could the socks be the grey ones?"), placed + 600);
    store.run(QStringLiteral("UPDATE members SET last_read = ? WHERE chat_id = ? AND user_id = ?"),
              {qint64(asked), qint64(chatId), qint64(buyer)});
    postMessage(server, chatId, seller, QStringLiteral("Sure, grey it is. Sent today, tracking to follow."),
                placed + 86400);

    // Orders in the other states, each with its chat; the delivered one has
    // written its income line into the books.
    const struct {
        const char* status;
        // An index into goods and ids. It must point to a product priced in RUB, since the order
        // and its income line are written with that currency.
        std::size_t product;
        std::int64_t qty;
        const char* note;
        std::int64_t daysAgo;
    } more[] = {
        {"new", 1, 1, "Is the red mode bright enough for a tent?", 0},
        {"processing", 4, 2, "", 1},
        {"delivered", 0, 1, "", 12},
        {"cancelled", 5, 1, "Changed my mind, sorry.", 8},
    };
    for (const auto& m : more) {
        // The extra hour puts even the order of 0 days ago in the past, so its note, sent 60
        // seconds after it, isn't dated in the future.
        const qint64 at = now - m.daysAgo * 86400 - 3600;
        const auto chat = std::uint64_t(
            store.insert(QStringLiteral("INSERT INTO chats (kind, title, parent_id, created_at) VALUES ('order', ?, ?, ?)"),
                         {QStringLiteral("Trail outfitters"), qint64(shopId), at}));
        for (std::uint64_t member : {buyer, seller})
            store.run(QStringLiteral("INSERT OR IGNORE INTO members (chat_id, user_id, role) VALUES (?, ?, 'member')"),
                      {qint64(chat), qint64(member)});
        const std::int64_t price = goods[m.product].price;
        const auto id = std::uint64_t(store.insert(
            QStringLiteral("INSERT INTO shop_orders (shop_id, buyer_id, status, total_minor, currency, note, chat_id, "
                           "created_at, updated_at) VALUES (?, ?, ?, ?, 'RUB', ?, ?, ?, ?)"),
            {qint64(shopId), qint64(buyer), QString::fromLatin1(m.status), qint64(price * m.qty), QString::fromUtf8(m.note),
             qint64(chat), at, at}));
        store.run(QStringLiteral("INSERT INTO shop_order_items (order_id, position, post_id, title, price_minor, qty, "
                                 "cover_id) VALUES (?, 0, ?, ?, ?, ?, ?)"),
                  {qint64(id), qint64(ids[m.product]),
                   QString::fromUtf8(goods[m.product].text).section(QLatin1Char('\n'), 0, 0), qint64(price),
                   qint64(m.qty), qint64(goods[m.product].cover ? coverId : 0)});
        // Of the states in this table, only these two still hold units. The headlamp goes from 0
        // to 1 reserved and the map set from 0 to 2.
        if (QLatin1String(m.status) == QLatin1String("new") || QLatin1String(m.status) == QLatin1String("processing"))
            store.run(QStringLiteral("UPDATE shop_products SET reserved = reserved + ? WHERE post_id = ?"),
                      {qint64(m.qty), qint64(ids[m.product])});
        // Only the purchase count moves here; the poles' stock of 12 stands as given in the table
        // above. The income line is dated a day after the order.
        if (QLatin1String(m.status) == QLatin1String("delivered")) {
            store.run(QStringLiteral("UPDATE shop_products SET purchases = purchases + ? WHERE post_id = ?"),
                      {qint64(m.qty), qint64(ids[m.product])});
            store.run(QStringLiteral("INSERT INTO shop_entries (shop_id, kind, module, amount_minor, currency, note, "
                                     "order_id, by_id, at) VALUES (?, 'income', 'orders', ?, 'RUB', ?, ?, ?, ?)"),
                      {qint64(shopId), qint64(price * m.qty), QStringLiteral("Order #%1").arg(id), qint64(id),
                       qint64(seller), at + 86400});
        }
        // An empty note sends no message, so the chat of the order in processing starts out empty.
        if (m.note[0] != 0)
            postMessage(server, chat, buyer, QString::fromUtf8(m.note), at + 60);
    }

    // The delivered poles have the buyer's review, which the shop answered,
    // and an older one of another customer's.
    if (critic != 0)
        addDemoReview(store, ids[0], critic, 4,
                      QStringLiteral("Good poles. The clamps needed a turn of the screw after the first day."),
                      now - 14 * 86400, {{seller, QStringLiteral("Glad they serve you well; the clamps settle in.")}});
    // Dated 10 days ago, after the income line of the delivered order at about 11 days, so the
    // review follows the delivery.
    addDemoReview(store, ids[0], buyer, 5,
                  QStringLiteral("Light, sturdy and they fold into the side pocket. Used them on the ridge all week."),
                  now - 10 * 86400,
                  {{seller, QStringLiteral("Thank you! Send us a photo from the ridge next time.")},
                   {buyer, QStringLiteral("Will do!")}});

    // Lines written by hand: rent, goods received, the owner's own salary line.
    const struct {
        const char* kind;
        const char* module;
        // May be 0, as with the samples, which came in without a cost but still record their
        // quantity.
        std::int64_t amount;
        const char* note;
        std::size_t product;  // goods for this product when below the count
        std::int64_t qty;
        bool restricted;
        std::int64_t daysAgo;
    } handLines[] = {
        {"expense", "rent", 3500000, "Shop room, December", std::size(goods), 0, false, 15},
        {"expense", "purchase", 2400000, "From the depot", 0, 6, false, 10},
        {"expense", "purchase", 0, "Samples", 1, 2, false, 6},
        {"expense", "salary", 6000000, "", std::size(goods), 0, true, 4},
        {"income", "repairs", 150000, "Fixed a stove", std::size(goods), 0, false, 2},
    };
    // The entries go straight into the books. Goods received are noted there with product and
    // quantity, while the stock in shop_products is left as it was set above.
    for (const auto& l : handLines) {
        // std::size(goods), which is 8 here, marks a line that concerns no product, and one past
        // the end can't be a real index. The depot line has index 0, so it gets ids[0] and 6
        // units; the rent has index 8 and gets 0 for both.
        const bool goodsIn = l.product < std::size(goods);
        store.run(QStringLiteral("INSERT INTO shop_entries (shop_id, kind, module, amount_minor, currency, note, order_id, "
                                 "by_id, at, restricted, post_id, qty) VALUES (?, ?, ?, ?, 'RUB', ?, 0, ?, ?, ?, ?, ?)"),
                  {qint64(shopId), QString::fromLatin1(l.kind), QString::fromLatin1(l.module), qint64(l.amount),
                   QString::fromUtf8(l.note), qint64(seller), qint64(now - l.daysAgo * 86400), l.restricted ? 1 : 0,
                   goodsIn ? qint64(ids[l.product]) : qint64(0), goodsIn ? qint64(l.qty) : qint64(0)});
    }
    return orderId;
}

}  // namespace kestu::devserver
