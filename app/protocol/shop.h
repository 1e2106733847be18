// Rules around the shop messages: stock and reserved units, order statuses and
// the moves they allow, the requests that create products and place orders,
// and the entries of a shop's book.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QtCore/QString>
#include <google/protobuf/repeated_field.h>

namespace kestu {
class CheckoutRequest;
class Order;
class OrderItem;
class Product;
class ProductUpsertRequest;

// --- Stock ------------------------------------------------------------------
// A stock below 0 is unlimited. Units available are stock − reserved.
bool unlimitedStock(const Product& product);
// None when the stock is unlimited.
std::optional<std::int64_t> availableUnits(const Product& product);
// In stock: unlimited, or some units available ("Sold out" otherwise).
bool inStock(const Product& product);
// In stock as the shop's figures count it: also not hidden.
bool countsAsInStock(const Product& product);
// A cart line holds at most the available units (never below 0); an unlimited
// product's line is not capped.
std::int64_t cappedCartQty(const Product& product, std::int64_t wanted);

// --- Orders -----------------------------------------------------------------
enum class OrderStatus { fresh, processing, shipping, delivered, cancelled };
// Any other word is labelled like a new order (and offers no move).
OrderStatus orderStatusLabel(std::string_view status);
std::string_view orderStatusWord(OrderStatus status);

// Where the shop may move an order: new → processing or cancelled, processing
// → shipping or cancelled, shipping → delivered or cancelled; nothing from the
// closed states or from a word it does not know.
std::vector<OrderStatus> shopMovesFrom(std::string_view status);
// The buyer may only cancel, and only a new order.
bool buyerMayCancel(std::string_view status);
// Delivered and cancelled orders are listed apart from the open ones.
bool orderClosed(std::string_view status);

// The amount of one line (unit price × units); none when it does not fit.
std::optional<std::int64_t> orderLineAmount(const OrderItem& item);
// The sum of all lines; none when any line or the sum does not fit.
std::optional<std::int64_t> orderLinesTotal(const google::protobuf::RepeatedPtrField<OrderItem>& items);

// --- Requests -----------------------------------------------------------------
// The shop data a new product gets right after its post was created: the
// price, everything else at its default (empty texts and currency, unlimited
// stock, not hidden).
ProductUpsertRequest newProductUpsert(std::uint64_t postId, std::int64_t priceMinor);

struct CartLine {
    std::uint64_t postId = 0;
    std::int64_t qty = 0;
};
CheckoutRequest checkoutRequest(std::uint64_t shopId, const std::vector<CartLine>& lines, const QString& note);

// --- The shop's book ------------------------------------------------------------
// "income" adds, any other kind takes away.
enum class EntryKind { income, expense };
EntryKind entryKindOf(std::string_view kind);

// The category an entry is shown and grouped under; empty is "—".
QString entryCategory(std::string_view module);

// What the entry sheet accepts: an amount of 0 or more; above 0 without a
// product; with a product, some units (the amount may then be 0).
bool ledgerEntryValid(std::int64_t amountMinor, bool withProduct, std::int64_t qty);

}  // namespace kestu
