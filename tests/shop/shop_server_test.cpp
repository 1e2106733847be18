// The shop against the local server: products carry their shop data; a cart
// checked out from the sheet reserves stock and opens the order's chat; the
// staff's reply lights the buyer's dot; a cancel gives the stock back; the
// staff move an order to delivered, which sells the units and books the
// income.
#include <gtest/gtest.h>

#include <QtSql/QSqlQuery>

#include "app/media/media.h"
#include "app/net/api_chats.h"
#include "app/net/api_content.h"
#include "app/net/api_spaces.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/protocol/message.h"
#include "app/protocol/shop.h"
#include "app/screens/shell/banners.h"
#include "app/screens/shell_state.h"
#include "app/screens/shop/cart_sheet.h"
#include "app/screens/shop/order_chat.h"
#include "app/screens/shop/shop_bar.h"
#include "app/widgets/inset_field.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "tests/shop/shop_fixture.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/lossy_link.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Runs the shop against a real local server. The app's session is anna's, the buyer; ben owns the
// shop and cleo is its staff. Other people act through clients of their own, so that what the
// session and carts hold stays anna's.
class ShopServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = startLocalServer();
        ASSERT_TRUE(server);
        ben = devserver::createAccount(*server, {QStringLiteral("ben"), QStringLiteral("ben@example.com"),
                                                 QStringLiteral("ben-secret"), QStringLiteral("Ben"), true});
        anna = devserver::createAccount(*server, {QStringLiteral("anna"), QStringLiteral("anna@example.com"),
                                                  QStringLiteral("anna-secret"), QStringLiteral("Anna"), true});
        cleo = devserver::createAccount(*server, {QStringLiteral("cleo"), QStringLiteral("cleo@example.com"),
                                                  QStringLiteral("cleo-secret"), QStringLiteral("Cleo"), true});
        devserver::Store& store = server->store();
        shop.set_id(devserver::createChat(store, QStringLiteral("shop"), QStringLiteral("Trail outfitters"), ben,
                                          {ben, anna, cleo}));
        shop.set_kind("shop");
        shop.set_title("Trail outfitters");
        // Members come in without a staff role, so cleo's is written straight into the table.
        // Without it the server would refuse her the order list and the moves between states.
        store.run(QStringLiteral("UPDATE members SET role = 'redactor' WHERE chat_id = ? AND user_id = ?"),
                  {qint64(shop.id()), qint64(cleo)});
        // The first line of the text serves as the title, so order lines read "Trekking poles"
        // without "Carbon". The stock of 2 is what the cart and reservation checks count against.
        devserver::NewProduct product{shop.id(), ben, QStringLiteral("Trekking poles\nCarbon"), 459000, QStringLiteral("RUB"), 2};
        poles = devserver::addProduct(store, product);
        // The same struct is used again, so shop, author and currency carry over. Stock -1 means
        // no limit, which suits tests that need an order but not a shortage.
        product.text = QStringLiteral("Trail map");
        product.priceMinor = 60000;
        product.stock = -1;
        map = devserver::addProduct(store, product);
        // The cart is loaded for the signed-in account, so the login comes first.
        await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
        carts().load(std::int64_t(anna));
    }

    void TearDown() override
    {
        // Media, session and server settings are shared by the whole process and would otherwise
        // reach into the next test.
        setMedia(nullptr);
        setSession(nullptr);
        ServerConfig::reset();
    }

    // Asks the server anew, so the numbers are its own and not those of a post fetched earlier. A
    // post that is not found gives an empty Product with zero in its number fields.
    Product productNow(std::uint64_t postId)
    {
        const auto post = await(api::getPost(session().api(), postId));
        return post ? post->product() : Product{};
    }

    // Reads the shop's ledger table directly. A sum over no rows is NULL in SQL, and COALESCE
    // turns that into 0.
    qint64 bookedIncome()
    {
        return server->store()
            .value(QStringLiteral("SELECT COALESCE(SUM(amount_minor), 0) FROM shop_entries WHERE shop_id = ? AND "
                                  "kind = 'income'"),
                   {qint64(shop.id())})
            .toLongLong();
    }

    // Declared first and so destroyed last, which keeps the folder in place until the server is
    // gone.
    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    std::uint64_t ben = 0, anna = 0, cleo = 0, poles = 0, map = 0;
    Chat shop;
};

// The order is placed, then the reply is lost with its connection: the
// sheet asks again under the same id and the server answers with that order.
TEST_F(ShopServerTest, ACheckoutWhoseReplyIsLostIsAskedAgainAndPlacesOneOrder)
{
    // The connection has to stand before the link is put in its way, so that the cut reply is the
    // one loss in this test.
    ASSERT_TRUE(waitUntil([] { return session().api().socketState() == SocketState::connected; }));
    carts().add(*await(api::getPost(session().api(), map)));
    CartSheet sheet(shop);
    await(sheet.refreshLines());
    LossyLink link(*server);
    // The cut hits one reply. The server has by then stored the order, and the second request gets
    // its answer through.
    link.cutBeforeReplyTo(Envelope::kCheckoutRequest);
    await(sheet._checkout());
    // Two requests reached the server but the table holds one order: the repeated id is
    // recognised, and the order already placed is sent back.
    EXPECT_EQ(link.arrived(Envelope::kCheckoutRequest), 2);
    EXPECT_EQ(server->store()
                  .value(QStringLiteral("SELECT COUNT(*) FROM shop_orders WHERE buyer_id = ?"), {qint64(anna)})
                  .toInt(),
              1);
    EXPECT_TRUE(carts().of(shop.id()).empty());
    ASSERT_TRUE(sheet.orders());
    EXPECT_EQ(sheet.orders()->size(), 1u);

    // A later order is a new one.
    carts().add(*await(api::getPost(session().api(), map)));
    await(sheet.refreshLines());
    // This checkout carries a new id, so the count goes to 2. If the sheet kept the old id, the
    // server would return the first order again.
    await(sheet._checkout());
    EXPECT_EQ(server->store()
                  .value(QStringLiteral("SELECT COUNT(*) FROM shop_orders WHERE buyer_id = ?"), {qint64(anna)})
                  .toInt(),
              2);
}

TEST_F(ShopServerTest, CheckoutTalkAndCancel)
{
    const auto post = await(api::getPost(session().api(), poles));
    ASSERT_TRUE(post);
    EXPECT_EQ(post->product().price_minor(), 459000);
    EXPECT_EQ(post->product().stock(), 2);
    // The third pole is dropped because 2 are in stock, so with one map the cart counts 2 + 1 = 3.
    for (int i = 0; i < 3; ++i)
        carts().add(*post);
    carts().add(*await(api::getPost(session().api(), map)));
    EXPECT_EQ(carts().count(shop.id()), 3) << "two poles at most, and the map";

    CartSheet sheet(shop);
    await(sheet.refreshLines());
    sheet.noteField()->setText(QStringLiteral("  Leave it at the hut  "));
    // The value is shared by the process, so the test checks steps from here: one for the checkout
    // and one for the cancel.
    const int moved = stockMoved().value();
    await(sheet._checkout());
    EXPECT_TRUE(carts().of(shop.id()).empty());
    EXPECT_EQ(stockMoved().value(), moved + 1);
    // After a checkout the sheet turns to its orders, tab 1, with an empty note for the next one.
    EXPECT_EQ(sheet.tab(), 1);
    EXPECT_TRUE(sheet.noteField()->text().isEmpty());
    ASSERT_TRUE(sheet.orders());
    ASSERT_EQ(sheet.orders()->size(), 1u);
    const Order order = sheet.orders()->front();
    EXPECT_EQ(order.status(), "new");
    // 2 * 459000 + 60000 = 978000. The order has 2 items, one for each product, though it covers 3
    // units.
    EXPECT_EQ(order.total_minor(), 2 * 459000 + 60000);
    EXPECT_EQ(order.note(), "Leave it at the hut");
    EXPECT_EQ(order.items_size(), 2);
    EXPECT_EQ(order.items(0).title(), "Trekking poles");
    ASSERT_NE(order.chat_id(), 0u);

    // The held units are not for sale to anyone else.
    const Product held = productNow(poles);
    // Both poles are reserved, so 2 - 2 = 0 are left to sell although they have not been
    // delivered.
    EXPECT_EQ(held.reserved(), 2);
    EXPECT_FALSE(inStock(held));
    OrderItem more;
    more.set_post_id(poles);
    more.set_qty(1);
    // Called past the cart, which would have capped the quantity, to show that the server itself
    // refuses. The same goes for a quantity of 0 below.
    EXPECT_THROW(await(api::checkout(session().api(), shop.id(), {more}, {})), ApiException);
    more.set_qty(0);
    EXPECT_THROW(await(api::checkout(session().api(), shop.id(), {more}, {})), ApiException);

    // The shop writes in the order's chat: the buyer's dot lights.
    auto cleoApi = signedInClient(QStringLiteral("cleo"), QStringLiteral("cleo-secret"));
    ASSERT_TRUE(cleoApi);
    SendMessageOptions once;
    once.clientMsgId = newClientMsgId();
    api::sendMessage(*cleoApi, order.chat_id(), QStringLiteral("Packing them now"), once);
    // The message reaches anna over her own connection, so the count changes some time after cleo
    // has sent it.
    ASSERT_TRUE(waitUntil([this] { return orderAttention().of(shop.id()) == 1; }));
    EXPECT_TRUE(sheet.ordersDot());
    // The server counts it for her too, and not for the staff, who answered.
    EXPECT_EQ(await(api::orders(session().api(), true, shop.id())).front().unread(), 1u);
    // The false asks for the shop's orders instead of one's own. Staff may do that; the same
    // question from anna throws below.
    EXPECT_EQ(await(api::orders(*cleoApi, false, shop.id())).front().unread(), 0u);
    EXPECT_THROW(await(api::orders(session().api(), false, shop.id())), ApiException) << "the buyer is not staff";

    // Opening the chat clears it.
    sheet.toggleChat(order.id());
    // Checked without a wait: opening the chat clears the count at once on this side.
    EXPECT_EQ(orderAttention().of(shop.id()), 0u);
    EXPECT_FALSE(sheet.ordersDot());
    // A second toggle closes the chat again.
    sheet.toggleChat(order.id());

    // The buyer cancels; the stock is free again.
    await(sheet._cancel(order));
    EXPECT_EQ(stockMoved().value(), moved + 2);
    EXPECT_EQ(sheet.orders()->front().status(), "cancelled");
    EXPECT_EQ(productNow(poles).reserved(), 0);
    EXPECT_TRUE(inStock(productNow(poles)));
    // A cancelled order takes no further cancel, so its units cannot be given back twice.
    EXPECT_THROW(await(api::setOrderStatus(session().api(), order.id(), QStringLiteral("cancelled"))), ApiException);
}

TEST_F(ShopServerTest, StaffMoveAnOrderToDelivered)
{
    OrderItem item;
    item.set_post_id(poles);
    item.set_qty(1);
    const Order order = await(api::checkout(session().api(), shop.id(), {item}, QStringLiteral("")));
    EXPECT_EQ(order.status(), "new");
    // The buyer may not move it on, and the staff only one step at a time.
    EXPECT_THROW(await(api::setOrderStatus(session().api(), order.id(), QStringLiteral("processing"))), ApiException);
    auto cleoApi = signedInClient(QStringLiteral("cleo"), QStringLiteral("cleo-secret"));
    ASSERT_TRUE(cleoApi);
    // Collects the order updates pushed to the buyer. It is declared before context, so context
    // goes first and the listener does not outlast the vector it writes to.
    std::vector<Order> pushed;
    QObject context;
    session().api().orderUpdates.listen(&context, [&pushed](const Order& o) { pushed.push_back(o); });
    // From "new" this would skip "processing" and "shipping", so it is refused even for staff.
    EXPECT_THROW(await(api::setOrderStatus(*cleoApi, order.id(), QStringLiteral("delivered"))), ApiException);
    for (const char* status : {"processing", "shipping", "delivered"})
        EXPECT_EQ(await(api::setOrderStatus(*cleoApi, order.id(), QString::fromLatin1(status))).status(), status);
    // The pushes travel on anna's connection and may trail cleo's answers, so the test waits for
    // the last state.
    ASSERT_TRUE(waitUntil([&pushed] { return !pushed.empty() && pushed.back().status() == "delivered"; }));
    EXPECT_EQ(pushed.back().buyer().id(), anna);

    const Product sold = productNow(poles);
    // Delivery turns the reservation into a sale: stock 2 - 1 = 1, reserved 1 - 1 = 0, one
    // purchase, and income of one pole's price, 459000.
    EXPECT_EQ(sold.stock(), 1);
    EXPECT_EQ(sold.reserved(), 0);
    EXPECT_EQ(sold.purchases(), 1);
    EXPECT_EQ(bookedIncome(), 459000);
    EXPECT_THROW(await(api::setOrderStatus(*cleoApi, order.id(), QStringLiteral("cancelled"))), ApiException)
        << "delivered is final";
}

// An order's chat open under its card is in view: the shop's messages there
// raise no banner over it; once closed, the next one does.
TEST_F(ShopServerTest, AnOrdersChatOpenUnderItsCardRaisesNoBanner)
{
    installShopScreens();
    ShellState state(true);
    BannerCenter banners(state);
    banners.listen();
    // Tells the test that a message has arrived. Without this count, "no banner" would hold simply
    // because the message was still on its way.
    int heard = 0;
    QObject context;
    session().api().incomingMessages.listen(&context, [&heard](const ChatMessage&) { ++heard; });

    OrderItem item;
    item.set_post_id(map);
    item.set_qty(1);
    const Order order = await(api::checkout(session().api(), shop.id(), {item}, QStringLiteral("")));
    ASSERT_NE(order.chat_id(), 0u);
    // Given an order's id, the sheet opens with that order's chat under its card. The panel comes
    // after a load, hence the wait.
    CartSheet sheet(shop, order.id());
    ASSERT_TRUE(waitUntil([&sheet] { return sheet.chatPanel() != nullptr; }));

    auto cleoApi = signedInClient(QStringLiteral("cleo"), QStringLiteral("cleo-secret"));
    ASSERT_TRUE(cleoApi);
    // Sends as cleo. Each message gets an id of its own, so the server takes the second as new.
    const auto say = [&](const char* text) {
        SendMessageOptions once;
        once.clientMsgId = newClientMsgId();
        api::sendMessage(*cleoApi, order.chat_id(), QString::fromUtf8(text), once);
    };
    say("Packing it now");
    ASSERT_TRUE(waitUntil([&heard] { return heard == 1; }));
    EXPECT_FALSE(banners.banner()) << "the message is read under its card";

    // Closes the chat, so the next message is no longer in view and has to raise a banner.
    sheet.toggleChat(order.id());
    say("It left the shop");
    ASSERT_TRUE(waitUntil([&heard] { return heard == 2; }));
    ASSERT_TRUE(banners.banner());
    EXPECT_EQ(banners.banner()->chatId, std::int64_t(order.chat_id()));
    // Both hooks are static and would stay set for later tests.
    BannerCenter::setShownInPlace(nullptr);
    BannerCenter::setShopOfOrderChat(nullptr);
}

TEST_F(ShopServerTest, ANewOrderRingsTheStaffsBellsAndAMoveTheBuyers)
{
    OrderItem item;
    item.set_post_id(map);
    item.set_qty(1);
    const Order order = await(api::checkout(session().api(), shop.id(), {item}, QStringLiteral("")));
    auto benApi = signedInClient(QStringLiteral("ben"), QStringLiteral("ben-secret"));
    auto cleoApi = signedInClient(QStringLiteral("cleo"), QStringLiteral("cleo-secret"));
    ASSERT_TRUE(benApi && cleoApi);
    // The clients signed in after the order was placed, so these notices come from what the server
    // stored and not from a push.
    for (ApiService* staff : {benApi.get(), cleoApi.get()}) {
        const std::vector<Notice> bell = await(api::notices(*staff));
        ASSERT_EQ(bell.size(), 1u);
        EXPECT_EQ(bell[0].kind(), "order_status");
        EXPECT_EQ(bell[0].order_id(), order.id());
        EXPECT_EQ(bell[0].order_status(), "new");
        EXPECT_EQ(bell[0].chat_id(), shop.id()) << "a tap opens the shop, and there the ledger";
        EXPECT_EQ(bell[0].actor().id(), anna);
    }
    EXPECT_TRUE(await(api::notices(session().api())).empty()) << "the buyer's own order rings nobody else";

    await(api::setOrderStatus(*cleoApi, order.id(), QStringLiteral("processing")));
    const std::vector<Notice> mine = await(api::notices(session().api()));
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].order_status(), "processing");
    // The buyer is told that the shop moved the order, not which of its staff did.
    EXPECT_EQ(mine[0].actor_kind(), "shop");
    // The one notice is still that of the new order. Her own move added none.
    EXPECT_EQ(await(api::notices(*cleoApi)).size(), 1u) << "the one who moved it hears nothing new";
}

}  // namespace
}  // namespace kestu::tests
