// Products and orders as the shop's tests need them, and the resets of the
// shop's process-wide models.
#pragma once

#include <cstdint>
#include <string>

#include "app/spaces/shop_attention.h"
#include "app/spaces/shop_cart.h"
#include "kestu.pb.h"
#include "tests/support/singletons.h"

namespace kestu::tests {

// Builds posts and orders with plain defaults, and registers a reset of the carts and the order
// attention so that state does not pass between tests. The inline variable exists once per program
// however many tests include the header, so the reset is registered once, by its initializer.
[[maybe_unused]] inline const bool registeredShopResets = registerSingletonReset(ResetLayer::chat, [] {
    resetCarts();
    resetOrderAttention();
});

// Stock defaults to -1, unlimited, so a test that ignores stock gets a product that can be bought.
inline Post productPost(std::uint64_t id, std::uint64_t shopId, std::int64_t priceMinor, std::int64_t stock = -1,
                        std::int64_t reserved = 0, const std::string& currency = "RUB",
                        const std::string& text = "Product")
{
    Post post;
    post.set_id(id);
    post.set_owner_kind("shop");
    post.set_owner_id(shopId);
    post.set_kind("product");
    post.set_text(text);
    Product* product = post.mutable_product();
    product->set_price_minor(priceMinor);
    product->set_currency(currency);
    product->set_stock(stock);
    product->set_reserved(reserved);
    return post;
}

// Leaves items, total, currency and date unset; a test that shows them fills them in.
inline Order orderOf(std::uint64_t id, std::uint64_t shopId, std::uint64_t buyerId, std::uint64_t chatId,
                     std::uint32_t unread = 0, const std::string& status = "new")
{
    Order order;
    order.set_id(id);
    order.set_shop_id(shopId);
    order.mutable_buyer()->set_id(buyerId);
    order.set_chat_id(chatId);
    order.set_unread(unread);
    order.set_status(status);
    return order;
}

}  // namespace kestu::tests
