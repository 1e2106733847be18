/*
 * Pins the shop's rules to worked values: currency decimals, sums that refuse to overflow, stock
 * limits, order status moves, the requests sent and the check on a ledger entry. Amounts are
 * 64-bit integers in minor units, and std::nullopt marks one that does not fit, passing from a
 * line on to its total. Status and kind words arrive as text, so unfamiliar ones are tested for
 * their fallback. The tests share no state; each builds its own records.
 */
#include <gtest/gtest.h>

#include "app/protocol/money.h"
#include "app/protocol/shop.h"
#include "kestu_shop.pb.h"

namespace kestu {
namespace {

TEST(Money, DecimalsByCurrency)
{
    const std::pair<const char*, int> cases[] = {
        {"JPY", 0}, {"KRW", 0}, {"VND", 0}, {"CLP", 0}, {"ISK", 0}, {"XAF", 0}, {"XOF", 0},
        {"BHD", 3}, {"IQD", 3}, {"JOD", 3}, {"KWD", 3}, {"OMR", 3}, {"TND", 3}, {"EUR", 2},
        {"RUB", 2}, {"USD", 2}, {"XYZ", 2}, {"jpy", 0}, {"kwd", 3},
    };
    // Codes match in either case, and an unlisted one such as XYZ falls back to two decimals.
    for (const auto& [code, exponent] : cases)
        EXPECT_EQ(currencyExponent(code), exponent) << code;
    EXPECT_EQ(shopCurrency(""), "RUB");
    EXPECT_EQ(currencyExponent(shopCurrency("")), 2);
    EXPECT_EQ(shopCurrency("EUR"), "EUR");
}

TEST(Money, ArithmeticRefusesOverflow)
{
    EXPECT_EQ(lineAmount(1999, 3), 5997);
    EXPECT_EQ(lineAmount(-5, 2), -10);
    // INT64_MAX is odd, so half of it rounds down and doubling gives INT64_MAX - 1, the largest
    // even amount. One more before doubling gives 2^63, which is one too many.
    EXPECT_EQ(lineAmount(INT64_MAX / 2, 2), INT64_MAX - 1);
    EXPECT_EQ(lineAmount(INT64_MAX / 2 + 1, 2), std::nullopt);
    EXPECT_EQ(lineAmount(4'611'686'018'427'387'904LL, 4), std::nullopt);  // 2^62 × 4 would wrap to 0
    // The product would be 2^63, as INT64_MIN has no positive counterpart.
    EXPECT_EQ(lineAmount(INT64_MIN, -1), std::nullopt);
    EXPECT_EQ(addAmounts(INT64_MAX, 1), std::nullopt);
    EXPECT_EQ(addAmounts(INT64_MIN, -1), std::nullopt);
    EXPECT_EQ(addAmounts(INT64_MAX, -1), INT64_MAX - 1);
}

TEST(Orders, TotalsAreInvalidOnOverflow)
{
    google::protobuf::RepeatedPtrField<OrderItem> items;
    OrderItem* a = items.Add();
    a->set_price_minor(1250);
    a->set_qty(2);
    OrderItem* b = items.Add();
    b->set_price_minor(99);
    b->set_qty(1);
    // 1250 × 2 + 99 × 1 = 2599.
    EXPECT_EQ(orderLinesTotal(items), 2599);
    EXPECT_EQ(orderLineAmount(*a), 2500);

    // With a quantity of 1 this line still fits by itself; adding the other line's 2500 does not.
    b->set_price_minor(INT64_MAX);
    EXPECT_EQ(orderLinesTotal(items), std::nullopt);  // the sum overflows
    b->set_price_minor(INT64_MAX / 3);
    b->set_qty(4);
    EXPECT_EQ(orderLineAmount(*b), std::nullopt);  // the line overflows
    // A line without a valid amount makes the whole total invalid instead of being left out of it.
    EXPECT_EQ(orderLinesTotal(items), std::nullopt);
}

Product product(std::int64_t stock, std::int64_t reserved, bool hidden = false)
{
    Product p;
    p.set_stock(stock);
    p.set_reserved(reserved);
    p.set_hidden(hidden);
    return p;
}

TEST(Stock, AvailableUnitsAndCartCaps)
{
    struct Case {
        std::int64_t stock;
        std::int64_t reserved;
        bool inStock;
        std::int64_t capOf10;
    };
    // The cap is the smaller of 10 and the units left: 5 - 3 leaves 2, while 20 - 3 leaves 17 and
    // gives 10. In the last row the plain subtraction would itself overflow.
    const Case cases[] = {
        {-1, 0, true, 10},                            // unlimited: never capped
        {-1, 50, true, 10},        {5, 5, false, 0},  // sold out
        {5, 3, true, 2},           {5, 0, true, 5},  {20, 3, true, 10},
        {0, 0, false, 0},          {2, 7, false, 0},  // over-reserved: never a negative cap
        {INT64_MAX, -5, true, 10},
    };
    for (const Case& c : cases) {
        const Product p = product(c.stock, c.reserved);
        EXPECT_EQ(inStock(p), c.inStock) << c.stock << "/" << c.reserved;
        EXPECT_EQ(cappedCartQty(p, 10), c.capOf10) << c.stock << "/" << c.reserved;
    }
    // Here std::nullopt means no limit, unlike in the money functions, where it means no valid
    // amount.
    EXPECT_EQ(availableUnits(product(-1, 0)), std::nullopt);
    EXPECT_EQ(availableUnits(product(5, 3)), 2);
    EXPECT_TRUE(countsAsInStock(product(5, 3)));
    EXPECT_FALSE(countsAsInStock(product(5, 3, true)));
}

TEST(Orders, StatusMoves)
{
    using S = OrderStatus;
    // The comparison includes the order: the next step comes first, cancelling second.
    EXPECT_EQ(shopMovesFrom("new"), (std::vector<S>{S::processing, S::cancelled}));
    EXPECT_EQ(shopMovesFrom("processing"), (std::vector<S>{S::shipping, S::cancelled}));
    EXPECT_EQ(shopMovesFrom("shipping"), (std::vector<S>{S::delivered, S::cancelled}));
    EXPECT_TRUE(shopMovesFrom("delivered").empty());
    EXPECT_TRUE(shopMovesFrom("cancelled").empty());
    EXPECT_TRUE(shopMovesFrom("lost").empty());

    // An unknown word is labelled as fresh yet has no moves, so the fallback does not open the
    // order to changes.
    EXPECT_EQ(orderStatusLabel("lost"), S::fresh);
    EXPECT_EQ(orderStatusLabel("shipping"), S::shipping);
    EXPECT_EQ(orderStatusWord(S::fresh), "new");

    EXPECT_TRUE(buyerMayCancel("new"));
    // The buyer's right is narrower than the shop's, which may still cancel from processing and
    // shipping.
    for (const char* status : {"processing", "shipping", "delivered", "cancelled", "lost"})
        EXPECT_FALSE(buyerMayCancel(status)) << status;
    EXPECT_TRUE(orderClosed("delivered"));
    EXPECT_TRUE(orderClosed("cancelled"));
    EXPECT_FALSE(orderClosed("new"));
}

TEST(ShopRequests, NewProductAndCheckout)
{
    const ProductUpsertRequest upsert = newProductUpsert(31, 4990);
    EXPECT_EQ(upsert.post_id(), 31u);
    EXPECT_EQ(upsert.price_minor(), 4990);
    // -1 is the stock value that the tests above treat as unlimited.
    EXPECT_EQ(upsert.stock(), -1);
    EXPECT_FALSE(upsert.hidden());
    for (const bool set :
         {upsert.has_currency(), upsert.has_specs(), upsert.has_delivery(), upsert.has_payment(), upsert.has_hidden()})
        EXPECT_TRUE(set);  // every field is always sent

    const CheckoutRequest checkout = checkoutRequest(7, {{31, 2}, {32, 1}}, QStringLiteral("  ring twice "));
    EXPECT_EQ(checkout.shop_id(), 7u);
    ASSERT_EQ(checkout.items_size(), 2);
    EXPECT_EQ(checkout.items(0).post_id(), 31u);
    EXPECT_EQ(checkout.items(0).qty(), 2);
    // The items carry the post and the quantity; title and price stay unset.
    EXPECT_FALSE(checkout.items(0).has_title());
    EXPECT_FALSE(checkout.items(0).has_price_minor());
    EXPECT_EQ(checkout.note(), "ring twice");
}

TEST(ShopBook, EntryKindsAndTheEntrySheet)
{
    EXPECT_EQ(entryKindOf("income"), EntryKind::income);
    EXPECT_EQ(entryKindOf("expense"), EntryKind::expense);
    // A word other than the two known kinds counts as an expense.
    EXPECT_EQ(entryKindOf("refund"), EntryKind::expense);
    EXPECT_EQ(entryCategory(""), QStringLiteral("—"));
    EXPECT_EQ(entryCategory("salary"), QStringLiteral("salary"));

    // With the flag false the amount must be above 0. With it true, 0 passes if the last argument
    // is 3 but 500 fails if that is 0, and a negative amount fails both ways.
    EXPECT_TRUE(ledgerEntryValid(100, false, 0));
    EXPECT_FALSE(ledgerEntryValid(0, false, 0));
    EXPECT_FALSE(ledgerEntryValid(-1, false, 0));
    EXPECT_TRUE(ledgerEntryValid(0, true, 3));
    EXPECT_FALSE(ledgerEntryValid(500, true, 0));
    EXPECT_FALSE(ledgerEntryValid(-1, true, 3));
}

}  // namespace
}  // namespace kestu
