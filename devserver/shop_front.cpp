// The shop's staff side: the product data a manager sets on a product post,
// and the shop's book of income and expense lines, where goods received move
// the stock and owner-only lines stay with the owner.
#include <algorithm>

#include <QtSql/QSqlQuery>

#include "app/protocol/money.h"
#include "app/protocol/shop.h"
#include "devserver/feed.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

constexpr int kProductTextLimit = 4000;
constexpr int kEntryTextLimit = 500;

bool shopManager(Store& store, std::uint64_t shopId, std::uint64_t userId)
{
    const QString role = roleIn(store, shopId, userId);
    return role == QLatin1String("author") || role == QLatin1String("redactor");
}

bool shopOwner(Store& store, std::uint64_t shopId, std::uint64_t userId)
{
    return roleIn(store, shopId, userId) == QLatin1String("author");
}

// Three ASCII letters, or empty for roubles.
bool currencyCodeValid(const std::string& code)
{
    if (code.empty())
        return true;
    return code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
           });
}

QString clipped(const std::string& text, int limit) { return QString::fromStdString(text).trimmed().left(limit); }

// The shop a product post belongs to, 0 when the post is no shop's product.
std::uint64_t shopOfProduct(Store& store, std::uint64_t postId)
{
    QSqlQuery& row = store.run(QStringLiteral("SELECT owner_id FROM posts WHERE id = ? AND owner_kind = 'shop' AND "
                                              "kind = 'product' AND archived = 0"),
                               {qint64(postId)});
    return row.next() ? row.value(0).toULongLong() : 0;
}

void productUpsert(Request& request)
{
    const ProductUpsertRequest& asked = request.envelope.product_upsert_request();
    Store& store = request.store();
    ensureShopTables(store);
    const std::uint64_t shopId = shopOfProduct(store, asked.post_id());
    if (shopId == 0)
        return request.refuse(QStringLiteral("product not found"));
    if (!shopManager(store, shopId, request.me()))
        return request.refuse(QStringLiteral("not allowed"));
    if (asked.price_minor() < 0)
        return request.refuse(QStringLiteral("a price cannot be below zero"));
    if (!currencyCodeValid(asked.currency()))
        return request.refuse(QStringLiteral("unknown currency"));
    QString currency = QString::fromStdString(asked.currency()).toUpper();
    // Any negative stock is the one unlimited stock.
    const qint64 stock = asked.stock() < 0 ? -1 : qint64(asked.stock());
    store.run(QStringLiteral("INSERT INTO shop_products (post_id, price_minor, currency, stock, specs, delivery, payment, "
                             "hidden) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(post_id) DO UPDATE SET price_minor = "
                             "excluded.price_minor, currency = excluded.currency, stock = excluded.stock, specs = "
                             "excluded.specs, delivery = excluded.delivery, payment = excluded.payment, hidden = "
                             "excluded.hidden"),
              {qint64(asked.post_id()), qint64(asked.price_minor()), currency, stock,
               clipped(asked.specs(), kProductTextLimit), clipped(asked.delivery(), kProductTextLimit),
               clipped(asked.payment(), kProductTextLimit), asked.hidden() ? 1 : 0});
    Envelope answer;
    if (auto post = postById(store, asked.post_id(), request.me()))
        *answer.mutable_post_response()->mutable_post() = std::move(*post);
    request.reply(std::move(answer));
}

std::optional<ShopEntry> entryById(Store& store, std::uint64_t id)
{
    QSqlQuery& row = store.run(QStringLiteral("SELECT shop_id, kind, module, amount_minor, currency, note, order_id, "
                                              "restricted, by_id, at, post_id, qty, removed, cancelled FROM "
                                              "shop_entries WHERE id = ?"),
                               {qint64(id)});
    if (!row.next())
        return std::nullopt;
    ShopEntry entry;
    entry.set_id(id);
    entry.set_shop_id(row.value(0).toULongLong());
    entry.set_kind(row.value(1).toString().toStdString());
    entry.set_module(row.value(2).toString().toStdString());
    entry.set_amount_minor(row.value(3).toLongLong());
    entry.set_currency(row.value(4).toString().toStdString());
    entry.set_note(row.value(5).toString().toStdString());
    entry.set_order_id(row.value(6).toULongLong());
    entry.set_restricted(row.value(7).toBool());
    const std::uint64_t by = row.value(8).toULongLong();
    entry.set_at(row.value(9).toLongLong());
    entry.set_post_id(row.value(10).toULongLong());
    entry.set_qty(row.value(11).toLongLong());
    entry.set_removed(row.value(12).toBool());
    entry.set_cancelled(row.value(13).toBool());
    if (auto user = userById(store, by))
        *entry.mutable_by() = std::move(*user);
    if (entry.post_id() != 0) {
        const QString text = store.value(QStringLiteral("SELECT text FROM posts WHERE id = ?"), {qint64(entry.post_id())})
                                 .toString();
        entry.set_post_title(text.section(QLatin1Char('\n'), 0, 0).trimmed().left(200).toStdString());
    }
    return entry;
}

void shopEntries(Request& request)
{
    const ShopEntriesRequest& asked = request.envelope.shop_entries_request();
    Store& store = request.store();
    ensureShopTables(store);
    if (!shopManager(store, asked.shop_id(), request.me()))
        return request.refuse(QStringLiteral("not allowed"));
    const bool owner = shopOwner(store, asked.shop_id(), request.me());
    const qint64 from = asked.from();
    const qint64 to = asked.to() <= 0 ? std::numeric_limits<qint64>::max() : qint64(asked.to());
    std::vector<std::uint64_t> ids;
    QSqlQuery& rows = store.run(QStringLiteral("SELECT id FROM shop_entries WHERE shop_id = ? AND removed = 0 AND at >= ? "
                                               "AND at <= ? AND (restricted = 0 OR ?) ORDER BY at DESC, id DESC"),
                                {qint64(asked.shop_id()), from, to, owner ? 1 : 0});
    while (rows.next())
        ids.push_back(rows.value(0).toULongLong());
    Envelope answer;
    auto* list = answer.mutable_shop_entries_response();
    list->set_shop_id(asked.shop_id());
    for (std::uint64_t id : ids)
        if (auto entry = entryById(store, id))
            *list->add_entries() = std::move(*entry);
    request.reply(std::move(answer));
}

// Goods received add to a product's stock; an unlimited stock stays so.
bool moveStock(Store& store, std::uint64_t postId, std::int64_t units)
{
    QSqlQuery& row = store.run(QStringLiteral("SELECT stock FROM shop_products WHERE post_id = ?"), {qint64(postId)});
    if (!row.next())
        return false;
    const std::int64_t stock = row.value(0).toLongLong();
    if (stock < 0)
        return true;
    std::int64_t moved = 0;
    if (__builtin_add_overflow(stock, units, &moved))
        return false;
    store.run(QStringLiteral("UPDATE shop_products SET stock = ? WHERE post_id = ?"),
              {qint64(std::max<std::int64_t>(0, moved)), qint64(postId)});
    return true;
}

void shopEntryUpsert(Request& request)
{
    const ShopEntry& asked = request.envelope.shop_entry_upsert_request().entry();
    Store& store = request.store();
    ensureShopTables(store);
    const auto shop = chatById(store, asked.shop_id());
    if (!shop || shop->kind() != "shop")
        return request.refuse(QStringLiteral("shop not found"));
    if (!shopManager(store, asked.shop_id(), request.me()))
        return request.refuse(QStringLiteral("not allowed"));
    if (asked.id() != 0)
        return request.refuse(QStringLiteral("a line of the books is not changed, only removed"));
    if (asked.restricted() && !shopOwner(store, asked.shop_id(), request.me()))
        return request.refuse(QStringLiteral("only the owner keeps owner-only lines"));
    const bool withProduct = asked.post_id() != 0;
    if (asked.amount_minor() < 0 || !ledgerEntryValid(asked.amount_minor(), withProduct, asked.qty()))
        return request.refuse(QStringLiteral("the line holds neither money nor goods"));
    if (!currencyCodeValid(asked.currency()))
        return request.refuse(QStringLiteral("unknown currency"));
    if (withProduct && shopOfProduct(store, asked.post_id()) != asked.shop_id())
        return request.refuse(QStringLiteral("product not found"));
    const QString kind = entryKindOf(asked.kind()) == EntryKind::income ? QStringLiteral("income") : QStringLiteral("expense");
    store.begin();
    if (withProduct && !moveStock(store, asked.post_id(), asked.qty())) {
        store.rollback();
        return request.refuse(QStringLiteral("the stock cannot take that many"));
    }
    const auto id = std::uint64_t(store.insert(
        QStringLiteral("INSERT INTO shop_entries (shop_id, kind, module, amount_minor, currency, note, order_id, by_id, at, "
                       "restricted, post_id, qty) VALUES (?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?)"),
        {qint64(asked.shop_id()), kind, clipped(asked.module(), kEntryTextLimit), qint64(asked.amount_minor()),
         QString::fromStdString(shopCurrency(asked.currency())).toUpper(), clipped(asked.note(), kEntryTextLimit),
         qint64(request.me()), nowSeconds(), asked.restricted() ? 1 : 0, qint64(asked.post_id()),
         withProduct ? qint64(asked.qty()) : qint64(0)}));
    store.commit();
    Envelope answer;
    if (auto entry = entryById(store, id))
        *answer.mutable_shop_entry_changed()->mutable_entry() = std::move(*entry);
    request.reply(std::move(answer));
}

void shopEntryDelete(Request& request)
{
    const ShopEntryDeleteRequest& asked = request.envelope.shop_entry_delete_request();
    Store& store = request.store();
    ensureShopTables(store);
    const auto entry = entryById(store, asked.id());
    if (!entry || entry->shop_id() != asked.shop_id() || entry->removed())
        return request.refuse(QStringLiteral("entry not found"));
    if (!shopManager(store, asked.shop_id(), request.me()) ||
        (entry->restricted() && !shopOwner(store, asked.shop_id(), request.me())))
        return request.refuse(QStringLiteral("not allowed"));
    if (entry->order_id() != 0)
        return request.refuse(QStringLiteral("an order's line stays in the books"));
    store.begin();
    // Cancelling takes the goods back off the stock; a plain removal keeps it.
    if (asked.cancel() && entry->post_id() != 0)
        moveStock(store, entry->post_id(), -entry->qty());
    store.run(QStringLiteral("UPDATE shop_entries SET removed = 1, cancelled = ? WHERE id = ?"),
              {asked.cancel() ? 1 : 0, qint64(asked.id())});
    store.commit();
    Envelope answer;
    auto* changed = answer.mutable_shop_entry_changed();
    if (auto stored = entryById(store, asked.id()))
        *changed->mutable_entry() = std::move(*stored);
    changed->set_deleted(true);
    request.reply(std::move(answer));
}

}  // namespace

bool mayManageShop(Store& store, std::uint64_t shopId, std::uint64_t userId) { return shopManager(store, shopId, userId); }

std::span<const Handler> shopFrontHandlers()
{
    static const Handler handlers[] = {
        {Envelope::kProductUpsertRequest, true, productUpsert},
        {Envelope::kShopEntriesRequest, true, shopEntries},
        {Envelope::kShopEntryUpsertRequest, true, shopEntryUpsert},
        {Envelope::kShopEntryDeleteRequest, true, shopEntryDelete},
    };
    return handlers;
}

}  // namespace kestu::devserver
