// The shop's staff side: the product data a manager sets on a product post,
// and the shop's book of income and expense lines, where goods received move
// the stock and owner-only lines stay with the owner.
#include <algorithm>

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrlQuery>
#include <QtSql/QSqlQuery>

#include <xlsxwriter.h>

#include "app/protocol/money.h"
#include "app/protocol/shop.h"
#include "devserver/feed.h"
#include "devserver/handlers.h"
#include "devserver/transport.h"

namespace kestu::devserver {

namespace {

// Handlers for product data, the shop's book, product reviews and the owner's export, all working
// on the store's SQL tables. A handler makes sure its tables exist, checks the caller's rights and
// the input, writes, then reads the row back and replies with what was stored. Lines of the book
// are added or marked removed, not edited, and a line that names a product moves that product's
// stock in the same transaction. The export reads the same rows through shared helpers and gives
// them out as JSON or as a spreadsheet. Requests arrive through the table at the end, the export
// through an HTTP path.
constexpr int kProductTextLimit = 4000;
constexpr int kEntryTextLimit = 500;

// Compares the user's role in the shop with the two that may manage it. An owner passes too, so
// the stricter shopOwner is asked only where owner-only lines or the export are concerned.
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
    // Only the shape is checked: "usd" and "EUR" pass, "US1" and "EURO" do not, and a code that no
    // country uses would pass. Callers turn it to upper case before storing it.
    if (code.empty())
        return true;
    return code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
           });
}

// Trims before cutting, so blanks at the start do not use up the limit. Text that is too long is
// cut without a word, unlike reviews, which are refused.
QString clipped(const std::string& text, int limit) { return QString::fromStdString(text).trimmed().left(limit); }

// The shop a product post belongs to, 0 when the post is no shop's product.
std::uint64_t shopOfProduct(Store& store, std::uint64_t postId)
{
    // An archived product gives 0 as well, so editing it, booking goods for it and reviewing it
    // all end in "product not found".
    QSqlQuery& row = store.run(QStringLiteral("SELECT owner_id FROM posts WHERE id = ? AND owner_kind = 'shop' AND "
                                              "kind = 'product' AND archived = 0"),
                               {qint64(postId)});
    return row.next() ? row.value(0).toULongLong() : 0;
}

// Writes a manager's product data over whatever was stored for the post. The shop is found from
// the post itself, so the rights are checked against the shop that really owns it.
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
    // "usd" is stored as "USD"; an empty code stays empty and goes on meaning roubles.
    QString currency = QString::fromStdString(asked.currency()).toUpper();
    // Any negative stock is the one unlimited stock.
    const qint64 stock = asked.stock() < 0 ? -1 : qint64(asked.stock());
    // One row per post: the first call inserts it and later ones replace each column listed here.
    // A request must therefore carry the full product data, as a text left empty clears the stored
    // one. A stock of -7 arrives here as -1.
    store.run(QStringLiteral("INSERT INTO shop_products (post_id, price_minor, currency, stock, specs, delivery, payment, "
                             "hidden) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(post_id) DO UPDATE SET price_minor = "
                             "excluded.price_minor, currency = excluded.currency, stock = excluded.stock, specs = "
                             "excluded.specs, delivery = excluded.delivery, payment = excluded.payment, hidden = "
                             "excluded.hidden"),
              {qint64(asked.post_id()), qint64(asked.price_minor()), currency, stock,
               clipped(asked.specs(), kProductTextLimit), clipped(asked.delivery(), kProductTextLimit),
               clipped(asked.payment(), kProductTextLimit), asked.hidden() ? 1 : 0});
    Envelope answer;
    // The post is read again after the write, so the answer shows the clipped and normalised
    // values and not the ones sent.
    if (auto post = postById(store, asked.post_id(), request.me()))
        *answer.mutable_post_response()->mutable_post() = std::move(*post);
    request.reply(std::move(answer));
}

// Loads one line with its writer and product title. Removed, cancelled and owner-only lines are
// returned too: hiding them is up to the caller.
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
    // Kept aside like the other columns, so the row is fully read before userById makes a query of
    // its own.
    const std::uint64_t by = row.value(8).toULongLong();
    entry.set_at(row.value(9).toLongLong());
    entry.set_post_id(row.value(10).toULongLong());
    entry.set_qty(row.value(11).toLongLong());
    entry.set_removed(row.value(12).toBool());
    entry.set_cancelled(row.value(13).toBool());
    if (auto user = userById(store, by))
        *entry.mutable_by() = std::move(*user);
    if (entry.post_id() != 0) {
        // The title is the first line of the post's text: "Lamp\nOak base" gives "Lamp". The query
        // does not look at the archived flag, so old lines keep their title after the product is
        // archived.
        const QString text = store.value(QStringLiteral("SELECT text FROM posts WHERE id = ?"), {qint64(entry.post_id())})
                                 .toString();
        entry.set_post_title(text.section(QLatin1Char('\n'), 0, 0).trimmed().left(200).toStdString());
    }
    return entry;
}

// Lists the lines of a period, newest first, to a manager. Rights decide twice: whether the list
// is given at all, and whether owner-only lines are in it.
void shopEntries(Request& request)
{
    const ShopEntriesRequest& asked = request.envelope.shop_entries_request();
    Store& store = request.store();
    ensureShopTables(store);
    if (!shopManager(store, asked.shop_id(), request.me()))
        return request.refuse(QStringLiteral("not allowed"));
    const bool owner = shopOwner(store, asked.shop_id(), request.me());
    const qint64 from = asked.from();
    // An end of zero or less means no end, so a request with both bounds unset lists the whole
    // book.
    const qint64 to = asked.to() <= 0 ? std::numeric_limits<qint64>::max() : qint64(asked.to());
    std::vector<std::uint64_t> ids;
    // The last parameter is 1 for the owner, which makes the bracket true for each line, and 0 for
    // other managers, which leaves only lines with restricted = 0. The id breaks ties between
    // lines of the same second.
    QSqlQuery& rows = store.run(QStringLiteral("SELECT id FROM shop_entries WHERE shop_id = ? AND removed = 0 AND at >= ? "
                                               "AND at <= ? AND (restricted = 0 OR ?) ORDER BY at DESC, id DESC"),
                                {qint64(asked.shop_id()), from, to, owner ? 1 : 0});
    // The ids are gathered first, so that entryById runs its queries only after this result has
    // been read to the end.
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
    // Reads the stock, adds the units and writes the sum back, so callers wrap it in a transaction
    // with the line it belongs to. False means that the post has no product data or that the sum
    // does not fit 64 bits.
    QSqlQuery& row = store.run(QStringLiteral("SELECT stock FROM shop_products WHERE post_id = ?"), {qint64(postId)});
    if (!row.next())
        return false;
    const std::int64_t stock = row.value(0).toLongLong();
    // A negative stock is the unlimited mark and not a count; adding 5 to -1 would turn it into a
    // real stock of 4.
    if (stock < 0)
        return true;
    std::int64_t moved = 0;
    if (__builtin_add_overflow(stock, units, &moved))
        return false;
    // The stock stops at zero, as a negative result would read as unlimited. A stock of 5 and 3
    // units give 8; a stock of 2 and -5 units give 0.
    store.run(QStringLiteral("UPDATE shop_products SET stock = ? WHERE post_id = ?"),
              {qint64(std::max<std::int64_t>(0, moved)), qint64(postId)});
    return true;
}

// Adds a line to the book and, when it names a product, moves the stock with it. All checks that
// need no change to the store come before the transaction, so the only rollback is for a stock
// that cannot be moved.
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
    // Ids are given by the store, so one in the request can only mean an edit of an existing line.
    if (asked.id() != 0)
        return request.refuse(QStringLiteral("a line of the books is not changed, only removed"));
    if (asked.restricted() && !shopOwner(store, asked.shop_id(), request.me()))
        return request.refuse(QStringLiteral("only the owner keeps owner-only lines"));
    const bool withProduct = asked.post_id() != 0;
    // The amount carries no sign, because the kind says whether it is income or expense.
    if (asked.amount_minor() < 0 || !ledgerEntryValid(asked.amount_minor(), withProduct, asked.qty()))
        return request.refuse(QStringLiteral("the line holds neither money nor goods"));
    if (!currencyCodeValid(asked.currency()))
        return request.refuse(QStringLiteral("unknown currency"));
    // The product must belong to the shop whose rights were checked above; otherwise a manager of
    // one shop could move the stock of another.
    if (withProduct && shopOfProduct(store, asked.post_id()) != asked.shop_id())
        return request.refuse(QStringLiteral("product not found"));
    // Just two kinds reach the table: whatever entryKindOf does not take for income is booked as
    // an expense.
    const QString kind = entryKindOf(asked.kind()) == EntryKind::income ? QStringLiteral("income") : QStringLiteral("expense");
    // Stock and line are written together or not at all, so goods never arrive without the line
    // that explains them.
    store.begin();
    // A product post that never had its product data set has no stock row, and is refused here as
    // well.
    if (withProduct && !moveStock(store, asked.post_id(), asked.qty())) {
        store.rollback();
        return request.refuse(QStringLiteral("the stock cannot take that many"));
    }
    // The order id is a plain 0, which marks a line written by hand; shopEntryDelete refuses to
    // remove lines with any other value. Units are stored only with a product, so a line of money
    // alone gets 0.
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

// Marks a line as removed and keeps its row, so the owner's export can still show it.
void shopEntryDelete(Request& request)
{
    const ShopEntryDeleteRequest& asked = request.envelope.shop_entry_delete_request();
    Store& store = request.store();
    ensureShopTables(store);
    const auto entry = entryById(store, asked.id());
    // A line of another shop looks the same as a missing one. A line already removed is refused
    // too, so a second cancel cannot take the goods off the stock again.
    if (!entry || entry->shop_id() != asked.shop_id() || entry->removed())
        return request.refuse(QStringLiteral("entry not found"));
    // An owner-only line can be removed by the owner alone, just as only the owner could add it.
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
    // Read back after the commit, so the line in the answer carries its new removed and cancelled
    // marks.
    if (auto stored = entryById(store, asked.id()))
        *changed->mutable_entry() = std::move(*stored);
    changed->set_deleted(true);
    request.reply(std::move(answer));
}

// --- reviews of products ---

constexpr int kReviewTextLimit = 4000;
// The refusal in replyProductReview spells this number out, so the two change together.
constexpr int kReplyTextLimit = 2000;
// Counted on the list of ids in the request, before any of them is looked up.
constexpr int kReviewMediaLimit = 10;

// Creating the tables is repeatable and is done before each use, so no separate set-up step is
// needed. The UNIQUE pair allows one review per buyer and product, and the upsert in reviewUpsert
// depends on it.
void ensureReviewTables(Store& store)
{
    store.run(QStringLiteral("CREATE TABLE IF NOT EXISTS shop_reviews (id INTEGER PRIMARY KEY, post_id INTEGER NOT NULL, "
                             "author_id INTEGER NOT NULL, rating INTEGER NOT NULL, text TEXT NOT NULL DEFAULT '', "
                             "created_at INTEGER NOT NULL, UNIQUE (post_id, author_id))"));
    store.run(QStringLiteral("CREATE TABLE IF NOT EXISTS shop_review_media (review_id INTEGER NOT NULL, position INTEGER "
                             "NOT NULL, medium_id INTEGER NOT NULL, PRIMARY KEY (review_id, position))"));
    // The pair as the key means that a user can like a review only once, however often the request
    // is sent.
    store.run(QStringLiteral("CREATE TABLE IF NOT EXISTS shop_review_likes (review_id INTEGER NOT NULL, user_id INTEGER "
                             "NOT NULL, PRIMARY KEY (review_id, user_id))"));
    store.run(QStringLiteral("CREATE TABLE IF NOT EXISTS shop_review_replies (id INTEGER PRIMARY KEY, review_id INTEGER "
                             "NOT NULL, author_id INTEGER NOT NULL, text TEXT NOT NULL, created_at INTEGER NOT NULL)"));
}

// A buyer whose order holding the product was delivered.
bool boughtAndDelivered(Store& store, std::uint64_t postId, std::uint64_t userId)
{
    // The query gives a row only when one order has the right buyer, the delivered status and the
    // product among its items. No row gives an invalid value, hence false.
    return store
        .value(QStringLiteral("SELECT 1 FROM shop_orders o JOIN shop_order_items i ON i.order_id = o.id WHERE "
                              "o.buyer_id = ? AND o.status = 'delivered' AND i.post_id = ? LIMIT 1"),
               {qint64(userId), qint64(postId)})
        .isValid();
}

// Puts a review together from its own row and the tables for pictures, likes and replies. The
// viewer affects only the liked-by-me mark; whether the viewer may see the review must be settled
// by the caller.
std::optional<Review> productReviewById(Store& store, std::uint64_t id, std::uint64_t viewer)
{
    QSqlQuery& row = store.run(
        QStringLiteral("SELECT post_id, author_id, rating, text, created_at FROM shop_reviews WHERE id = ?"), {qint64(id)});
    if (!row.next())
        return std::nullopt;
    Review review;
    review.set_id(id);
    review.set_post_id(row.value(0).toULongLong());
    const std::uint64_t author = row.value(1).toULongLong();
    review.set_rating(row.value(2).toInt());
    review.set_text(row.value(3).toString().toStdString());
    review.set_created_at(row.value(4).toLongLong());
    if (auto user = userById(store, author))
        *review.mutable_author() = std::move(*user);
    std::vector<std::uint64_t> media;
    QSqlQuery& pictures = store.run(
        QStringLiteral("SELECT medium_id FROM shop_review_media WHERE review_id = ? ORDER BY position"), {qint64(id)});
    while (pictures.next())
        media.push_back(pictures.value(0).toULongLong());
    // A picture whose attachment is no longer found is left out and the rest keep their order.
    for (std::uint64_t medium : media)
        if (auto attachment = attachmentById(store, medium))
            *review.add_media() = std::move(*attachment);
    review.set_likes_count(
        store.value(QStringLiteral("SELECT COUNT(*) FROM shop_review_likes WHERE review_id = ?"), {qint64(id)}).toUInt());
    // A row exists exactly when the viewer has liked the review, so finding one is the answer.
    review.set_liked_by_me(store
                               .value(QStringLiteral("SELECT 1 FROM shop_review_likes WHERE review_id = ? AND user_id = ?"),
                                      {qint64(id), qint64(viewer)})
                               .isValid());
    // Holds the replies while their query is read to the end, as the loop after it makes a query
    // for each author.
    struct Reply {
        std::uint64_t id, author;
        QString text;
        qint64 at;
    };
    std::vector<Reply> replies;
    QSqlQuery& said = store.run(QStringLiteral("SELECT id, author_id, text, created_at FROM shop_review_replies WHERE "
                                               "review_id = ? ORDER BY id"),
                                {qint64(id)});
    while (said.next())
        replies.push_back({said.value(0).toULongLong(), said.value(1).toULongLong(), said.value(2).toString(),
                           said.value(3).toLongLong()});
    for (const Reply& r : replies) {
        ReviewReply* reply = review.add_replies();
        reply->set_id(r.id);
        reply->set_review_id(id);
        // A reply whose author is not found is still shown, with the author left unset.
        if (auto user = userById(store, r.author))
            *reply->mutable_author() = std::move(*user);
        reply->set_text(r.text.toStdString());
        reply->set_created_at(r.at);
    }
    return review;
}

// The product post the viewer may read, else 0.
std::uint64_t readableProduct(Store& store, std::uint64_t postId, std::uint64_t viewer)
{
    // Two gates: the post must be a live product of a shop, and postById must give it to this
    // viewer. The review handlers refuse with "not found" in both cases, so the answer does not
    // tell which gate closed.
    if (shopOfProduct(store, postId) == 0)
        return 0;
    return postById(store, postId, viewer) ? postId : 0;
}

// The shared answer after a review was written or replied to: the whole review, read afresh as the
// caller sees it.
void reviewChangedReply(Request& request, std::uint64_t reviewId)
{
    Envelope answer;
    if (auto review = productReviewById(request.store(), reviewId, request.me()))
        *answer.mutable_review_changed()->mutable_review() = std::move(*review);
    request.reply(std::move(answer));
}

// Lists a product's reviews, newest first, and tells the viewer which one is theirs and whether
// they may write one.
void productReviews(Request& request)
{
    const ReviewsRequest& asked = request.envelope.reviews_request();
    Store& store = request.store();
    ensureShopTables(store);
    ensureReviewTables(store);
    if (readableProduct(store, asked.post_id(), request.me()) == 0)
        return request.refuse(QStringLiteral("product not found"));
    std::vector<std::uint64_t> ids;
    QSqlQuery& rows = store.run(QStringLiteral("SELECT id FROM shop_reviews WHERE post_id = ? ORDER BY created_at DESC, id "
                                               "DESC"),
                                {qint64(asked.post_id())});
    while (rows.next())
        ids.push_back(rows.value(0).toULongLong());
    Envelope answer;
    ReviewsResponse* list = answer.mutable_reviews_response();
    list->set_post_id(asked.post_id());
    for (std::uint64_t id : ids)
        if (auto review = productReviewById(store, id, request.me())) {
            // The viewer's own review goes out twice, under "mine" and in the list. It is copied
            // here first because the next line moves it away.
            if (review->author().id() == request.me())
                *list->mutable_mine() = *review;
            *list->add_reviews() = std::move(*review);
        }
    // The same test that reviewUpsert applies, so a client can offer the form only to those it
    // would accept.
    list->set_may_review(boughtAndDelivered(store, asked.post_id(), request.me()));
    request.reply(std::move(answer));
}

// Stores the caller's review of a product, or replaces the one they already wrote. The checks run
// from the product to the buyer to the content, and nothing is written until all have passed.
void reviewUpsert(Request& request)
{
    const ReviewUpsertRequest& asked = request.envelope.review_upsert_request();
    Store& store = request.store();
    ensureShopTables(store);
    ensureReviewTables(store);
    if (readableProduct(store, asked.post_id(), request.me()) == 0)
        return request.refuse(QStringLiteral("product not found"));
    if (!boughtAndDelivered(store, asked.post_id(), request.me()))
        return request.refuse(QStringLiteral("only buyers whose order arrived review it"));
    if (asked.rating() < 1 || asked.rating() > 5)
        return request.refuse(QStringLiteral("a rating is 1 to 5"));
    // Trimmed before it is measured, so blanks at the ends do not count. An empty text is
    // accepted, since a rating can stand alone.
    const QString text = QString::fromStdString(asked.text()).trimmed();
    if (text.size() > kReviewTextLimit)
        return request.refuse(QStringLiteral("the review is too long"));
    if (asked.media_ids_size() > kReviewMediaLimit)
        return request.refuse(QStringLiteral("too many pictures"));
    // The author must be allowed to read every picture named, so a review cannot attach one by
    // guessing its id.
    for (std::uint64_t medium : asked.media_ids())
        if (!mayReadMedium(store, medium, request.me()))
            return request.refuse(QStringLiteral("attachment not found"));
    // The review and its pictures change together, so a reader never finds the new text with half
    // of the old pictures.
    store.begin();
    // On a second review the creation time is left as it was, so an edited review keeps its place
    // in the list and does not jump to the top.
    store.run(QStringLiteral("INSERT INTO shop_reviews (post_id, author_id, rating, text, created_at) VALUES (?, ?, ?, ?, ?) "
                             "ON CONFLICT(post_id, author_id) DO UPDATE SET rating = excluded.rating, text = excluded.text"),
              {qint64(asked.post_id()), qint64(request.me()), asked.rating(), text, nowSeconds()});
    // The id is looked up by the pair because the statement above may have updated an old row, in
    // which case no new id was made.
    const std::uint64_t id = store.value(QStringLiteral("SELECT id FROM shop_reviews WHERE post_id = ? AND author_id = ?"),
                                         {qint64(asked.post_id()), qint64(request.me())})
                                 .toULongLong();
    // The pictures are replaced as a whole: the old rows go, and the new ones are numbered 0, 1, 2
    // in the order of the request. A request without pictures therefore removes them all.
    store.run(QStringLiteral("DELETE FROM shop_review_media WHERE review_id = ?"), {qint64(id)});
    int position = 0;
    for (std::uint64_t medium : asked.media_ids())
        store.run(QStringLiteral("INSERT INTO shop_review_media (review_id, position, medium_id) VALUES (?, ?, ?)"),
                  {qint64(id), position++, qint64(medium)});
    store.commit();
    reviewChangedReply(request, id);
}

// The product a review is of, when the viewer may read it; else 0.
std::uint64_t reviewedProduct(Store& store, std::uint64_t reviewId, std::uint64_t viewer)
{
    // An unknown review gives an empty value, which reads as 0, and 0 is no product.
    const std::uint64_t postId =
        store.value(QStringLiteral("SELECT post_id FROM shop_reviews WHERE id = ?"), {qint64(reviewId)}).toULongLong();
    return postId == 0 ? 0 : readableProduct(store, postId, viewer);
}

// Sets or clears the caller's like and answers with the new count. Both directions can be
// repeated: liking twice adds no second row, and taking back a like that was not given deletes
// nothing.
void likeProductReview(Request& request)
{
    const LikeReviewRequest& asked = request.envelope.like_review_request();
    Store& store = request.store();
    ensureShopTables(store);
    ensureReviewTables(store);
    if (reviewedProduct(store, asked.review_id(), request.me()) == 0)
        return request.refuse(QStringLiteral("review not found"));
    if (asked.like())
        store.run(QStringLiteral("INSERT OR IGNORE INTO shop_review_likes (review_id, user_id) VALUES (?, ?)"),
                  {qint64(asked.review_id()), qint64(request.me())});
    else
        store.run(QStringLiteral("DELETE FROM shop_review_likes WHERE review_id = ? AND user_id = ?"),
                  {qint64(asked.review_id()), qint64(request.me())});
    // The count and the mark come from the stored rows after the change, so likes by others are in
    // it too.
    const auto review = productReviewById(store, asked.review_id(), request.me());
    Envelope answer;
    LikeReviewResponse* liked = answer.mutable_like_review_response();
    liked->set_review_id(asked.review_id());
    liked->set_likes_count(review ? review->likes_count() : 0);
    liked->set_liked_by_me(review && review->liked_by_me());
    request.reply(std::move(answer));
}

// Adds a reply under a review. It asks that the product be readable and not that it was bought, so
// the shop's staff can answer their buyers.
void replyProductReview(Request& request)
{
    const ReplyReviewRequest& asked = request.envelope.reply_review_request();
    Store& store = request.store();
    ensureShopTables(store);
    ensureReviewTables(store);
    if (reviewedProduct(store, asked.review_id(), request.me()) == 0)
        return request.refuse(QStringLiteral("review not found"));
    // Measured after trimming, so a reply of nothing but blanks is refused as empty.
    const QString text = QString::fromStdString(asked.text()).trimmed();
    if (text.isEmpty() || text.size() > kReplyTextLimit)
        return request.refuse(QStringLiteral("a reply holds 1 to 2000 characters"));
    // Each reply is a new row; unlike a review, a user may write several under the same one.
    store.insert(QStringLiteral("INSERT INTO shop_review_replies (review_id, author_id, text, created_at) VALUES (?, ?, ?, ?)"),
                 {qint64(asked.review_id()), qint64(request.me()), text, nowSeconds()});
    reviewChangedReply(request, asked.review_id());
}

// --- the owner's export ---

// Every line of the book, removed and cancelled ones too, oldest first.
std::vector<ShopEntry> shopHistory(Store& store, std::uint64_t shopId)
{
    // Owner-only lines are in this list as well, so it is meant for callers that have checked for
    // the owner, as serveShopExport does.
    std::vector<std::uint64_t> ids;
    QSqlQuery& rows =
        store.run(QStringLiteral("SELECT id FROM shop_entries WHERE shop_id = ? ORDER BY at, id"), {qint64(shopId)});
    while (rows.next())
        ids.push_back(rows.value(0).toULongLong());
    std::vector<ShopEntry> entries;
    for (std::uint64_t id : ids)
        if (auto entry = entryById(store, id))
            entries.push_back(std::move(*entry));
    return entries;
}

// One order as both export formats need it. shopOrderRows fills it by position, so the order of
// the fields must follow the columns of its query.
struct ExportedOrder {
    qint64 id = 0;
    QString buyer;
    QString status;
    qint64 total = 0;
    QString currency;
    QString note;
    qint64 createdAt = 0;
};

std::vector<ExportedOrder> shopOrderRows(Store& store, std::uint64_t shopId)
{
    std::vector<ExportedOrder> orders;
    // The left join keeps an order whose buyer has no user row any more; its buyer name is then
    // empty.
    QSqlQuery& rows = store.run(QStringLiteral("SELECT o.id, u.username, o.status, o.total_minor, o.currency, o.note, "
                                               "o.created_at FROM shop_orders o LEFT JOIN users u ON u.id = o.buyer_id "
                                               "WHERE o.shop_id = ? ORDER BY o.id"),
                                {qint64(shopId)});
    while (rows.next())
        orders.push_back({rows.value(0).toLongLong(), rows.value(1).toString(), rows.value(2).toString(),
                          rows.value(3).toLongLong(), rows.value(4).toString(), rows.value(5).toString(),
                          rows.value(6).toLongLong()});
    return orders;
}

// A product with its title, filled by position in shopProductRows.
struct ExportedProduct {
    qint64 id = 0;
    QString title;
    Product product;
};

std::vector<ExportedProduct> shopProductRows(Store& store, std::uint64_t shopId)
{
    std::vector<qint64> ids;
    // Archived products are left out, although lines and orders that refer to them stay in the
    // export.
    QSqlQuery& rows = store.run(QStringLiteral("SELECT id FROM posts WHERE owner_kind = 'shop' AND owner_id = ? AND kind = "
                                               "'product' AND archived = 0 ORDER BY id"),
                                {qint64(shopId)});
    while (rows.next())
        ids.push_back(rows.value(0).toLongLong());
    std::vector<ExportedProduct> products;
    for (qint64 id : ids) {
        // fillProduct works on a post, so a bare one with just the id and the kind is made for it,
        // and only its product part is kept.
        Post post;
        post.set_id(std::uint64_t(id));
        post.set_kind("product");
        fillProduct(store, post);
        const QString text = store.value(QStringLiteral("SELECT text FROM posts WHERE id = ?"), {id}).toString();
        products.push_back({id, text.section(QLatin1Char('\n'), 0, 0).trimmed(), post.product()});
    }
    return products;
}

// Always in UTC, so an export does not depend on the server's time zone: 0 gives
// "1970-01-01T00:00:00Z".
QString isoTime(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate); }

// Builds the JSON form of the export from the same three row helpers as the spreadsheet. Ids,
// amounts and counts are written as strings, because many JSON readers hold numbers as doubles,
// which are exact only up to 2^53.
QByteArray shopBackup(Store& store, std::uint64_t shopId)
{
    QJsonObject root;
    root[QStringLiteral("format")] = QStringLiteral("velk-shop-backup");
    root[QStringLiteral("version")] = 1;
    root[QStringLiteral("shopId")] = QString::number(shopId);
    QJsonArray products;
    // A product's currency goes through shopCurrency, while orders and lines give the code as it
    // was stored. Stock is the raw number here, so -1 stands for unlimited.
    for (const ExportedProduct& p : shopProductRows(store, shopId))
        products.append(QJsonObject{{QStringLiteral("id"), QString::number(p.id)},
                                    {QStringLiteral("title"), p.title},
                                    {QStringLiteral("priceMinor"), QString::number(p.product.price_minor())},
                                    {QStringLiteral("currency"), QString::fromStdString(shopCurrency(p.product.currency()))},
                                    {QStringLiteral("stock"), QString::number(p.product.stock())},
                                    {QStringLiteral("reserved"), QString::number(p.product.reserved())},
                                    {QStringLiteral("hidden"), p.product.hidden()}});
    root[QStringLiteral("products")] = products;
    QJsonArray orders;
    for (const ExportedOrder& o : shopOrderRows(store, shopId))
        orders.append(QJsonObject{{QStringLiteral("id"), QString::number(o.id)},
                                  {QStringLiteral("buyer"), o.buyer},
                                  {QStringLiteral("status"), o.status},
                                  {QStringLiteral("totalMinor"), QString::number(o.total)},
                                  {QStringLiteral("currency"), o.currency},
                                  {QStringLiteral("note"), o.note},
                                  {QStringLiteral("createdAt"), isoTime(o.createdAt)}});
    root[QStringLiteral("orders")] = orders;
    QJsonArray entries;
    // Removed and cancelled lines are included with their marks, so a reader who adds up the book
    // has to leave them out by these flags.
    for (const ShopEntry& e : shopHistory(store, shopId))
        entries.append(QJsonObject{{QStringLiteral("id"), QString::number(e.id())},
                                   {QStringLiteral("kind"), QString::fromStdString(e.kind())},
                                   {QStringLiteral("category"), QString::fromStdString(e.module())},
                                   {QStringLiteral("amountMinor"), QString::number(e.amount_minor())},
                                   {QStringLiteral("currency"), QString::fromStdString(e.currency())},
                                   {QStringLiteral("note"), QString::fromStdString(e.note())},
                                   {QStringLiteral("orderId"), QString::number(e.order_id())},
                                   {QStringLiteral("ownerOnly"), e.restricted()},
                                   {QStringLiteral("by"), QString::fromStdString(e.by().username())},
                                   {QStringLiteral("at"), isoTime(e.at())},
                                   {QStringLiteral("productId"), QString::number(e.post_id())},
                                   {QStringLiteral("units"), QString::number(e.qty())},
                                   {QStringLiteral("removed"), e.removed()},
                                   {QStringLiteral("cancelled"), e.cancelled()}});
    root[QStringLiteral("entries")] = entries;
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// The same history as a spreadsheet: one sheet each for the book, the orders
// and the products; amounts in major units of their currency.
std::optional<QByteArray> shopSpreadsheet(Store& store, std::uint64_t shopId)
{
    // The library writes to a file, so the workbook is made in a directory that is deleted when
    // this function returns, on the failing paths too.
    QTemporaryDir dir;
    if (!dir.isValid())
        return std::nullopt;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("export.xlsx")));
    lxw_workbook* book = workbook_new(path.constData());
    if (!book)
        return std::nullopt;
    // Rows and columns count from 0, and the library takes its strings as UTF-8.
    const auto text = [](lxw_worksheet* sheet, int row, int col, const QString& value) {
        worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(col), value.toUtf8().constData(), nullptr);
    };
    const auto number = [](lxw_worksheet* sheet, int row, int col, double value) {
        worksheet_write_number(sheet, lxw_row_t(row), lxw_col_t(col), value, nullptr);
    };
    // Divides by ten once for each decimal place of the currency: 12345 with two places gives
    // 123.45, with none it stays 12345. The result is a double, good for showing in a cell; the
    // exact minor units are in the JSON form.
    const auto major = [](qint64 minor, const std::string& currency) {
        double scale = 1;
        for (int i = 0; i < currencyExponent(currency); ++i)
            scale *= 10;
        return double(minor) / scale;
    };
    lxw_worksheet* books = workbook_add_worksheet(book, "Books");
    // The order of these heads must match the column numbers written in the loop below; nothing
    // else ties them together.
    const char* bookHead[] = {"Date", "Type", "Category", "Amount", "Currency", "Note", "Order", "Written by",
                              "Product", "Units", "Owner only", "Removed", "Cancelled"};
    for (int c = 0; c < int(std::size(bookHead)); ++c)
        text(books, 0, c, QString::fromLatin1(bookHead[c]));
    // Row 0 holds the heads, so data starts at 1. The counter is set back to 1 for each sheet.
    int row = 1;
    for (const ShopEntry& e : shopHistory(store, shopId)) {
        text(books, row, 0, isoTime(e.at()));
        text(books, row, 1, QString::fromStdString(e.kind()));
        text(books, row, 2, QString::fromStdString(e.module()));
        number(books, row, 3, major(e.amount_minor(), e.currency()));
        text(books, row, 4, QString::fromStdString(e.currency()));
        text(books, row, 5, QString::fromStdString(e.note()));
        // A line without an order gets an empty cell, as a 0 would look like an order number. The
        // units below are treated the same way.
        if (e.order_id() != 0)
            number(books, row, 6, double(e.order_id()));
        text(books, row, 7, QString::fromStdString(e.by().username()));
        text(books, row, 8, QString::fromStdString(e.post_title()));
        if (e.qty() != 0)
            number(books, row, 9, double(e.qty()));
        // The marks are "yes" or empty, which lets the marked lines be filtered easily in a
        // spreadsheet.
        text(books, row, 10, e.restricted() ? QStringLiteral("yes") : QString());
        text(books, row, 11, e.removed() ? QStringLiteral("yes") : QString());
        text(books, row, 12, e.cancelled() ? QStringLiteral("yes") : QString());
        ++row;
    }
    lxw_worksheet* orders = workbook_add_worksheet(book, "Orders");
    const char* orderHead[] = {"Order", "Buyer", "Status", "Total", "Currency", "Note", "Placed"};
    for (int c = 0; c < int(std::size(orderHead)); ++c)
        text(orders, 0, c, QString::fromLatin1(orderHead[c]));
    row = 1;
    for (const ExportedOrder& o : shopOrderRows(store, shopId)) {
        number(orders, row, 0, double(o.id));
        text(orders, row, 1, o.buyer);
        text(orders, row, 2, o.status);
        // Scaled by the order's own currency, so orders in different currencies can stand in one
        // column next to their code.
        number(orders, row, 3, major(o.total, o.currency.toStdString()));
        text(orders, row, 4, o.currency);
        text(orders, row, 5, o.note);
        text(orders, row, 6, isoTime(o.createdAt));
        ++row;
    }
    lxw_worksheet* products = workbook_add_worksheet(book, "Products");
    const char* productHead[] = {"Product", "Price", "Currency", "Stock", "Reserved", "Sold", "Hidden"};
    for (int c = 0; c < int(std::size(productHead)); ++c)
        text(products, 0, c, QString::fromLatin1(productHead[c]));
    row = 1;
    for (const ExportedProduct& p : shopProductRows(store, shopId)) {
        // Resolved once, so that the price is scaled by the same currency that is shown beside it.
        const std::string currency = shopCurrency(p.product.currency());
        text(products, row, 0, p.title);
        number(products, row, 1, major(p.product.price_minor(), currency));
        text(products, row, 2, QString::fromStdString(currency));
        // The mark for unlimited stock is written out as a word, since -1 in a column of counts
        // would be added into totals.
        if (p.product.stock() >= 0)
            number(products, row, 3, double(p.product.stock()));
        else
            text(products, row, 3, QStringLiteral("unlimited"));
        number(products, row, 4, double(p.product.reserved()));
        number(products, row, 5, double(p.product.purchases()));
        text(products, row, 6, p.product.hidden() ? QStringLiteral("yes") : QString());
        ++row;
    }
    // Closing is what writes the file, and it frees the workbook and its sheets, so it must come
    // after the last cell and before the reading below.
    if (workbook_close(book) != LXW_NO_ERROR)
        return std::nullopt;
    QFile file(dir.filePath(QStringLiteral("export.xlsx")));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The bytes are read into memory before the temporary directory, and the file with it, is
    // deleted.
    return file.readAll();
}

}  // namespace

// Lets code outside this file ask the manager question, as shopManager itself is local to it.
bool mayManageShop(Store& store, std::uint64_t shopId, std::uint64_t userId) { return shopManager(store, shopId, userId); }

// Puts the number of reviews and the sum of their ratings on a product, from which a reader can
// work out the average: ratings 5, 4 and 3 give 3 and 12, so 4.
void fillProductReviews(Store& store, Product& product, std::uint64_t postId)
{
    ensureReviewTables(store);
    // SUM over no rows is NULL, which COALESCE turns into 0.
    QSqlQuery& row = store.run(QStringLiteral("SELECT COUNT(*), COALESCE(SUM(rating), 0) FROM shop_reviews WHERE post_id = ?"),
                               {qint64(postId)});
    if (row.next()) {
        product.set_review_count(row.value(0).toLongLong());
        product.set_rating_sum(row.value(1).toLongLong());
    }
}

// Writes a ready-made review with its replies, without the checks of reviewUpsert. It is a plain
// insert, so the same author may be used only once for a product.
std::uint64_t addDemoReview(Store& store, std::uint64_t postId, std::uint64_t author, int rating, const QString& text,
                            std::int64_t at, const std::vector<std::pair<std::uint64_t, QString>>& replies)
{
    ensureReviewTables(store);
    const auto id = std::uint64_t(store.insert(
        QStringLiteral("INSERT INTO shop_reviews (post_id, author_id, rating, text, created_at) VALUES (?, ?, ?, ?, ?)"),
        {qint64(postId), qint64(author), rating, text, qint64(at)}));
    std::int64_t when = at;
    // Replies are spaced an hour apart in the order given: a review at 1000 gets replies at 4600
    // and 8200.
    for (const auto& [by, said] : replies)
        store.insert(QStringLiteral("INSERT INTO shop_review_replies (review_id, author_id, text, created_at) VALUES (?, ?, "
                                    "?, ?)"),
                     {qint64(id), qint64(by), said, qint64(when += 3600)});
    return id;
}

// Answers GET requests for a shop's export. False means that the path is not one of its own and
// nothing was written; once the path matches, every outcome writes a reply and returns true.
bool serveShopExport(HttpContext& context)
{
    const QList<QByteArray> parts = context.request.pathOnly().split('/');  // "", "shop", id, "export"
    if (parts.size() != 4 || parts[1] != "shop" || parts[3] != "export")
        return false;
    if (context.request.method != "GET") {
        transport::writeReply(context.socket, 405, {}, "method");
        return true;
    }
    if (context.userId == 0) {
        transport::writeReply(context.socket, 401, {}, "sign in first");
        return true;
    }
    // An id that is not a number leaves ok false and ends in the same 404 as a shop that does not
    // exist.
    bool ok = false;
    const std::uint64_t shopId = parts[2].toULongLong(&ok);
    Store& store = context.server.store();
    ensureShopTables(store);
    const auto shop = ok ? chatById(store, shopId) : std::nullopt;
    if (!shop || shop->kind() != "shop") {
        transport::writeReply(context.socket, 404, {}, "shop not found");
        return true;
    }
    // A manager's role is not enough, because the export holds the owner-only lines.
    if (!shopOwner(store, shopId, context.userId)) {
        transport::writeReply(context.socket, 403, {}, "only the owner exports the shop");
        return true;
    }
    const QByteArray path = context.request.path;
    // The path here still has its query. Without a "?" indexOf gives -1 and the whole path would
    // be taken, which is why the next line looks for the "?" before parsing.
    const QString query = QString::fromUtf8(path.mid(path.indexOf('?') + 1));
    const QString format = path.contains('?') ? QUrlQuery(query).queryItemValue(QStringLiteral("format")) : QString();
    if (format == QLatin1String("kestu")) {
        transport::writeReply(context.socket, 200, {{"Content-Type", "application/json"}}, shopBackup(store, shopId));
        return true;
    }
    // A missing format ends here too, as it was left empty above.
    if (format != QLatin1String("xlsx")) {
        transport::writeReply(context.socket, 400, {}, "format: xlsx or kestu");
        return true;
    }
    const auto sheet = shopSpreadsheet(store, shopId);
    if (!sheet) {
        transport::writeReply(context.socket, 500, {}, "the spreadsheet could not be made");
        return true;
    }
    transport::writeReply(context.socket, 200,
                          {{"Content-Type", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"}}, *sheet);
    return true;
}

// The table is static because the span returned only points at it. A new request type is served
// once it has a row here.
std::span<const Handler> shopFrontHandlers()
{
    static const Handler handlers[] = {
        {Envelope::kProductUpsertRequest, true, productUpsert},
        {Envelope::kShopEntriesRequest, true, shopEntries},
        {Envelope::kShopEntryUpsertRequest, true, shopEntryUpsert},
        {Envelope::kShopEntryDeleteRequest, true, shopEntryDelete},
        {Envelope::kReviewsRequest, true, productReviews},
        {Envelope::kReviewUpsertRequest, true, reviewUpsert},
        {Envelope::kLikeReviewRequest, true, likeProductReview},
        {Envelope::kReplyReviewRequest, true, replyProductReview},
    };
    return handlers;
}

}  // namespace kestu::devserver
