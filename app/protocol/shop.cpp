/*
 * Decides what can be bought, how an order may move and what it costs, and builds the product and
 * checkout requests. The stock functions all rest on availableUnits, where none means unlimited
 * rather than zero. Order amounts use checked arithmetic from line to total, and none there means
 * the amount does not fit. Status rules work on the server's words, while the enum serves for
 * labels and for naming the next state.
 */
#include "app/protocol/shop.h"

#include <algorithm>

#include "app/protocol/money.h"
#include "app/protocol/word_table.h"
#include "kestu_shop.pb.h"

namespace kestu {

namespace {

constexpr std::array<WordEntry<OrderStatus>, 5> kStatuses{{
    {"new", OrderStatus::fresh},
    {"processing", OrderStatus::processing},
    {"shipping", OrderStatus::shipping},
    {"delivered", OrderStatus::delivered},
    {"cancelled", OrderStatus::cancelled},
}};

}  // namespace

bool unlimitedStock(const Product& product) { return product.stock() < 0; }

std::optional<std::int64_t> availableUnits(const Product& product)
{
    if (unlimitedStock(product))
        return std::nullopt;
    std::int64_t available = 0;
    // Stock is 0 or more here, so only a reserved count far below 0 can overflow, and the result
    // is then held at INT64_MAX. More reserved than stocked is no overflow: 3 − 5 gives −2.
    if (__builtin_sub_overflow(product.stock(), product.reserved(), &available))
        return product.reserved() < 0 ? INT64_MAX : 0;
    return available;
}

bool inStock(const Product& product)
{
    const auto available = availableUnits(product);
    return !available || *available > 0;
}

bool countsAsInStock(const Product& product) { return !product.hidden() && inStock(product); }

std::int64_t cappedCartQty(const Product& product, std::int64_t wanted)
{
    const auto available = availableUnits(product);
    if (!available)
        return wanted;
    // The inner limit matters when more is reserved than stocked: with −2 available the cap is 0,
    // not −2.
    return std::min(wanted, std::max<std::int64_t>(*available, 0));
}

OrderStatus orderStatusLabel(std::string_view status) { return wordToValue(status, kStatuses, OrderStatus::fresh); }

std::string_view orderStatusWord(OrderStatus status) { return valueToWord(status, kStatuses); }

// Takes the word and not an OrderStatus, because orderStatusLabel turns an unknown word into
// `fresh`, which would then gain the moves of a new order.
std::vector<OrderStatus> shopMovesFrom(std::string_view status)
{
    if (status == "new")
        return {OrderStatus::processing, OrderStatus::cancelled};
    if (status == "processing")
        return {OrderStatus::shipping, OrderStatus::cancelled};
    if (status == "shipping")
        return {OrderStatus::delivered, OrderStatus::cancelled};
    return {};
}

bool buyerMayCancel(std::string_view status) { return status == "new"; }

bool orderClosed(std::string_view status) { return status == "delivered" || status == "cancelled"; }

std::optional<std::int64_t> orderLineAmount(const OrderItem& item)
{
    return lineAmount(item.price_minor(), item.qty());
}

std::optional<std::int64_t> orderLinesTotal(const google::protobuf::RepeatedPtrField<OrderItem>& items)
{
    std::int64_t total = 0;
    // An empty list totals 0, not none. The first line or partial sum that does not fit ends the
    // loop.
    for (const OrderItem& item : items) {
        const auto line = orderLineAmount(item);
        if (!line)
            return std::nullopt;
        const auto sum = addAmounts(total, *line);
        if (!sum)
            return std::nullopt;
        total = *sum;
    }
    return total;
}

ProductUpsertRequest newProductUpsert(std::uint64_t postId, std::int64_t priceMinor)
{
    ProductUpsertRequest request;
    request.set_post_id(postId);
    request.set_price_minor(priceMinor);
    request.set_currency("");
    request.set_stock(-1);
    request.set_specs("");
    request.set_delivery("");
    request.set_payment("");
    request.set_hidden(false);
    return request;
}

CheckoutRequest checkoutRequest(std::uint64_t shopId, const std::vector<CartLine>& lines, const QString& note)
{
    CheckoutRequest request;
    request.set_shop_id(shopId);
    // A line carries only its post and units, not a price. Lines are sent in the given order,
    // without merging those of the same post.
    for (const CartLine& line : lines) {
        OrderItem* item = request.add_items();
        item->set_post_id(line.postId);
        item->set_qty(line.qty);
    }
    request.set_note(note.trimmed().toStdString());
    return request;
}

EntryKind entryKindOf(std::string_view kind) { return kind == "income" ? EntryKind::income : EntryKind::expense; }

QString entryCategory(std::string_view module)
{
    if (module.empty())
        return QStringLiteral("—");
    // The length is passed because a string_view need not end in a zero byte.
    return QString::fromUtf8(module.data(), qsizetype(module.size()));
}

bool ledgerEntryValid(std::int64_t amountMinor, bool withProduct, std::int64_t qty)
{
    if (amountMinor < 0)
        return false;
    return withProduct ? qty > 0 : amountMinor > 0;
}

}  // namespace kestu
