// The cart sheet offscreen against the fake server: quantities, checkout
// once however often it is pressed, a refusal that keeps everything, the
// lines refreshed on opening, cancelling, opening at an order, following the
// window's size, and the wheel at the order chat's end left to the sheet.
#include <gtest/gtest.h>

#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/protocol/money.h"
#include "app/screens/chat/chat_sheet.h"
#include "app/screens/shop/cart_sheet.h"
#include "app/screens/shop/order_card.h"
#include "app/screens/shop/order_chat.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/segmented_tabs.h"
#include "app/widgets/toast.h"
#include "tests/shop/shop_fixture.h"
#include "tests/support/await.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// The shop of each product and order made here. Cart lines are looked up by it, so a post given
// another owner would not show in these tests.
constexpr std::uint64_t kShop = 40;

// Signs anna in with a cart of her own and puts a fake server behind the sheet. The server answers
// from the posts and orders members at the moment of the request, so a test changes what the
// server knows by editing them, before or after the sheet opens. What leaves the sheet is checked
// by the requests the server received, what stays by carts() and the visible labels.
class CartSheetTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        signIn({Account{anna, QStringLiteral("tok-anna")}});
        // Loaded for the id signed in just above, so sign-in comes first and offer() then adds to
        // this account's cart.
        carts().load(std::int64_t(anna.id()));
        shop.set_id(kShop);
        shop.set_kind("shop");
        shop.set_title("Trail outfitters");
        // Not shown here: tests that need focus or real geometry show it themselves. That is why
        // the checks ask isVisibleTo(sheet) and not isVisible(), which is false under a hidden
        // window.
        window = std::make_unique<QWidget>();
        window->resize(600, 800);
        // Refusals and confirmations are read back through appMessenger()->currentText().
        installAppMessenger(window.get());
        // The server knows the products as the test put them.
        server.on(Envelope::kGetPostRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            Envelope reply;
            const auto it = posts.find(request.get_post_request().post_id());
            // An id missing from posts is answered with an error, which is how a product taken off
            // sale looks to the sheet.
            if (it == posts.end())
                reply.mutable_post_response()->set_error("post not found");
            else
                *reply.mutable_post_response()->mutable_post() = it->second;
            return reply;
        });
        server.on(Envelope::kOrdersRequest, [this](const Envelope&) -> std::optional<Envelope> {
            Envelope reply;
            // Touched even when there are no orders, so the reply carries an orders payload with
            // an empty list and not no payload at all.
            reply.mutable_orders_response();
            for (const Order& order : orders)
                *reply.mutable_orders_response()->add_orders() = order;
            return reply;
        });
    }

    void TearDown() override
    {
        // The sheet is a child of the window and is also held by a unique_ptr. It has to go first:
        // the window deletes its children, and the pointer would then delete the sheet a second
        // time.
        sheet.reset();
        window.reset();
        SessionFixture::TearDown();
    }

    // Puts the product on the server and in the cart alike, so the refresh on opening finds the
    // line as it was added. A test that wants the two to differ edits posts afterwards.
    void offer(const Post& post, std::int64_t qty = 1)
    {
        posts[post.id()] = post;
        carts().add(post, qty);
    }

    // Returns once the orders are in and the cart lines are refreshed, so a test's first assertion
    // does not race the answers. With an order id the sheet is opened at that order.
    CartSheet& open(std::optional<std::uint64_t> order = std::nullopt)
    {
        sheet = std::make_unique<CartSheet>(shop, order, window.get());
        sheet->resize(560, 640);
        sheet->show();
        // EXPECT and not ASSERT, since a fatal assertion needs a function returning void.
        EXPECT_TRUE(waitUntil([this] { return sheet->orders().has_value(); }));
        await(sheet->refreshLines());
        return *sheet;
    }

    // Counts over the whole test, not since the last call: each match adds 1 through the bool.
    int requestsOf(Envelope::PayloadCase which) const
    {
        int n = 0;
        for (const Envelope& e : server.received())
            n += e.payload_case() == which;
        return n;
    }

    // With the default null name findChildren returns the labels of any name. Labels on a hidden
    // tab are left out, because one of their ancestors below the sheet is hidden.
    QStringList labelTexts(const QString& name = {}) const
    {
        QStringList texts;
        for (QLabel* label : sheet->findChildren<QLabel*>(name))
            if (label->isVisibleTo(sheet.get()))
                texts << label->text();
        return texts;
    }

    Chat shop;
    // The products as the server knows them, by post id.
    std::map<std::uint64_t, Post> posts;
    std::vector<Order> orders;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<CartSheet> sheet;
};

// Product 1 has a stock of 2 and both are in the cart, so plus is refused. Product 2 goes from 1
// to 6 with five presses, and a single step of -6 then brings it to 0, which removes the line just
// as minus at 1 does.
TEST_F(CartSheetTest, QuantitiesAndTheEmptyCart)
{
    offer(productPost(1, kShop, 1500, 2), 2);  // at its cap
    offer(productPost(2, kShop, 300));         // unlimited
    CartSheet& s = open();
    s.step(1, +1);
    EXPECT_EQ(carts().of(kShop)[0].qty, 2) << "plus at the cap changes nothing";
    for (int i = 0; i < 5; ++i)
        s.step(2, +1);
    EXPECT_EQ(carts().of(kShop)[1].qty, 6);
    s.step(1, -1);
    s.step(1, -1);  // at 1: removed
    // Product 2 is now the first line: removing a line moves the later ones up, so indexes taken
    // before do not hold.
    ASSERT_EQ(carts().of(kShop).size(), 1u);
    s.step(2, -6);
    EXPECT_TRUE(carts().of(kShop).empty());
    // Lets queued redrawing run before the labels are read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(labelTexts().contains(appStrings().shopCartEmpty()));
}

TEST_F(CartSheetTest, PlusAtTheLargestQuantityKeepsTheLine)
{
    // An unlimited product is never capped, so a damaged stored cart can hold
    // the largest quantity; "+" must not wrap it round and drop the line.
    offer(productPost(1, kShop, 1, -1), INT64_MAX);
    // A second, ordinary line, so that the size check below would notice either one going.
    offer(productPost(2, kShop, 1, -1), 1);
    CartSheet& s = open();
    s.step(1, +1);
    ASSERT_EQ(carts().of(kShop).size(), 2u);
    EXPECT_EQ(carts().of(kShop)[0].qty, INT64_MAX);
    // Minus still works from the top value, so the limit holds back plus alone.
    s.step(1, -1);
    EXPECT_EQ(carts().of(kShop)[0].qty, INT64_MAX - 1);
}

// The cart asks for 5, but the server now has 10 in stock with 8 taken, so the line is cut to 2
// and takes the new price: 2 × 1200 = 2400. The product the server no longer finds loses its line.
TEST_F(CartSheetTest, OpeningRefreshesEachLine)
{
    offer(productPost(1, kShop, 1000, 10), 5);
    offer(productPost(2, kShop, 300));
    posts[1] = productPost(1, kShop, 1200, 10, 8);  // dearer now, 2 left
    posts.erase(2);                                  // and this one is gone
    open();
    ASSERT_EQ(carts().of(kShop).size(), 1u);
    EXPECT_EQ(carts().of(kShop)[0].qty, 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(labelTexts(QStringLiteral("cart total")), QStringList{formatMinor(2400, "RUB")});
}

// Amounts in different currencies are not added together: 2 × 1500 makes 3000 in one and 1 × 999
// stays 999 in the other. The comparison also fixes the order of the labels, that of the cart's
// lines.
TEST_F(CartSheetTest, EveryCurrencyHasItsTotal)
{
    offer(productPost(1, kShop, 1500, -1, 0, "RUB"), 2);
    offer(productPost(2, kShop, 999, -1, 0, "USD"), 1);
    open();
    QCoreApplication::processEvents();
    EXPECT_EQ(labelTexts(QStringLiteral("cart total")), (QStringList{formatMinor(3000, "RUB"), formatMinor(999, "USD")}));
}

TEST_F(CartSheetTest, PlacedOnceHowOftenItIsPressed)
{
    offer(productPost(1, kShop, 1500, 5), 2);
    std::optional<Envelope> held;
    // Returning nullopt sends no answer, so the checkout stays in flight until server.reply()
    // below. The states in between can be looked at for as long as needed.
    server.on(Envelope::kCheckoutRequest, [&held](const Envelope& request) -> std::optional<Envelope> {
        held = request;
        return std::nullopt;
    });
    CartSheet& s = open();
    s.noteField()->setText(QStringLiteral("  by the gate "));
    auto first = futureOf(s._checkout());
    // The second press comes while the first has no answer. It must end without a request of its
    // own, which the count of 1 below shows.
    auto second = futureOf(s._checkout());
    ASSERT_TRUE(waitUntil([&held] { return held.has_value(); }));
    EXPECT_TRUE(s.busy());
    const auto spinning = [&s] {
        auto* spinner = s.findChild<QWidget*>(QStringLiteral("cart checkout spinner"));
        // The spinner may not exist at all while idle, so the lookup is checked for null first.
        return spinner && spinner->isVisibleTo(&s);
    };
    EXPECT_TRUE(spinning()) << "the button shows the order on its way";
    s.step(1, -1);  // inert while the order is placed
    EXPECT_EQ(carts().of(kShop)[0].qty, 2);
    // The spaces typed around the note are trimmed before it is sent.
    EXPECT_EQ(held->checkout_request().note(), "by the gate");
    ASSERT_EQ(held->checkout_request().items_size(), 1);
    EXPECT_EQ(held->checkout_request().items(0).qty(), 2);
    // Something added meanwhile stays: only what was ordered leaves.
    offer(productPost(3, kShop, 100));

    Order placed = orderOf(77, kShop, anna.id(), 900);
    // Set before the reply goes out, so a request for the orders made after the checkout already
    // finds the new one.
    orders = {placed};
    Envelope reply;
    *reply.mutable_order_changed()->mutable_order() = placed;
    server.reply(*held, reply);
    ASSERT_TRUE(waitUntil([&first, &second] { return first.isDone() && second.isDone(); }));
    EXPECT_EQ(requestsOf(Envelope::kCheckoutRequest), 1);
    ASSERT_EQ(carts().of(kShop).size(), 1u);
    // Product 1 was ordered and leaves the cart; product 3, added while the request was held, was
    // not in it and stays.
    EXPECT_EQ(carts().of(kShop)[0].postId(), 3u);
    EXPECT_TRUE(s.noteField()->text().isEmpty());
    EXPECT_FALSE(s.busy());
    EXPECT_EQ(s.tab(), 1);
    EXPECT_EQ(appMessenger()->currentText(), appStrings().shopOrderPlaced());
    // Waited for, since the list may arrive after the checkout is done; the optional is tested
    // before its size is read.
    ASSERT_TRUE(waitUntil([&s] { return s.orders() && s.orders()->size() == 1; }));
}

TEST_F(CartSheetTest, ARefusalKeepsCartAndNote)
{
    offer(productPost(1, kShop, 1500, 5), 2);
    server.refuse(Envelope::kCheckoutRequest, "not enough in stock: Poles");
    CartSheet& s = open();
    s.noteField()->setText(QStringLiteral("by the gate"));
    // Read beforehand and compared below, so the test does not depend on where the shared counter
    // starts.
    const int moved = stockMoved().value();
    await(s._checkout());
    // count() adds up quantities, not lines: one line of 2 gives 2.
    EXPECT_EQ(carts().count(kShop), 2);
    EXPECT_EQ(s.noteField()->text(), QStringLiteral("by the gate"));
    EXPECT_FALSE(s.busy());
    EXPECT_EQ(s.tab(), 0);
    auto* spinner = s.findChild<QWidget*>(QStringLiteral("cart checkout spinner"));
    EXPECT_FALSE(spinner && spinner->isVisibleTo(&s)) << "idle again";
    EXPECT_EQ(stockMoved().value(), moved);
    EXPECT_EQ(appMessenger()->currentText(), QStringLiteral("not enough in stock: Poles"));
}

// The price is 2^62, so two of them come to 2^63, one more than a signed 64-bit amount can hold.
// The checkout must stop before anything is sent and leave the cart as it was.
TEST_F(CartSheetTest, AnOverflowingTotalIsNotOrdered)
{
    offer(productPost(1, kShop, INT64_MAX / 2 + 1), 2);
    CartSheet& s = open();
    await(s._checkout());
    EXPECT_EQ(requestsOf(Envelope::kCheckoutRequest), 0);
    EXPECT_EQ(carts().count(kShop), 2);
}

// Order 5 is new and has chat 901; order 6 is shipping and its chat id is 0, meaning no chat.
// Between them they show that each button depends on its own condition.
TEST_F(CartSheetTest, CancelOnceAndOnlyNewOrders)
{
    orders = {orderOf(5, kShop, anna.id(), 901, 0, "new"), orderOf(6, kShop, anna.id(), 0, 0, "shipping")};
    std::optional<Envelope> held;
    server.on(Envelope::kSetOrderStatusRequest, [&held](const Envelope& request) -> std::optional<Envelope> {
        held = request;
        return std::nullopt;
    });
    CartSheet& s = open();
    s.selectTab(1);
    // The cards are looked up only after pending events have run, so a queued rebuild of the tab
    // is done.
    QCoreApplication::processEvents();
    const auto cards = s.findChildren<OrderCard*>();
    ASSERT_EQ(cards.size(), 2);
    // Only the new order offers Cancel, only the one with a chat the toggle.
    EXPECT_EQ(s.findChildren<QWidget*>(QStringLiteral("order cancel")).size(), 1);
    EXPECT_EQ(s.findChildren<QWidget*>(QStringLiteral("order chat toggle")).size(), 1);

    auto first = futureOf(s._cancel(orders[0]));
    auto second = futureOf(s._cancel(orders[0]));
    ASSERT_TRUE(waitUntil([&held] { return held.has_value(); }));
    EXPECT_TRUE(second.isDone()) << "a second press while it runs does nothing";
    // Changed in the server's own list too, so a later request for the orders would agree with the
    // reply.
    orders[0].set_status("cancelled");
    Envelope reply;
    *reply.mutable_order_changed()->mutable_order() = orders[0];
    server.reply(*held, reply);
    ASSERT_TRUE(waitUntil([&first] { return first.isDone(); }));
    EXPECT_EQ(requestsOf(Envelope::kSetOrderStatusRequest), 1);
    EXPECT_EQ(s.orders()->front().status(), "cancelled");
}

// Opening at order 8 selects the orders tab, opens its chat and clears its 3 unread messages in
// the list and in the shared attention counts. Order 9 keeps its 1.
TEST_F(CartSheetTest, OpensAtAnOrderWithItsChat)
{
    orders = {orderOf(8, kShop, anna.id(), 902, 3), orderOf(9, kShop, anna.id(), 903, 1)};
    CartSheet& s = open(8);
    EXPECT_EQ(s.tab(), 1);
    EXPECT_EQ(s.talking(), 8u);
    EXPECT_NE(s.chatPanel(), nullptr);
    EXPECT_EQ(s.orders()->front().unread(), 0u);
    // Keyed by chat id, not by order id: 902 is the chat of order 8.
    EXPECT_EQ(orderAttention().countOf(902), 0u);
    EXPECT_EQ(orderAttention().countOf(903), 1u);
    QCoreApplication::processEvents();
    // The open order's toggle carries no dot; the other's does, and so does the tab.
    EXPECT_EQ(s.findChildren<QWidget*>(QStringLiteral("order chat dot")).size(), 1);
    EXPECT_TRUE(s.ordersDot());

    // A message from the shop in the other order's chat counts for her.
    Envelope push;
    ChatMessage* m = push.mutable_message_received()->mutable_message();
    m->set_id(1);
    m->set_chat_id(903);
    // Sent by someone other than the signed-in account, so it is unread for her and takes order 9
    // from 1 to 2.
    m->set_sender_id(boris.id());
    server.push(push);
    ASSERT_TRUE(waitUntil([&s] { return s.orders()->back().unread() == 2; }));
    // Closing the chat leaves the count at 0 until the next message.
    s.toggleChat(8);
    EXPECT_EQ(s.chatPanel(), nullptr);
}

// Rebuilding a tab destroys the control that had the focus. Escape goes to the focused widget, so
// if the focus were lost with it, the key would no longer reach the sheet.
TEST_F(CartSheetTest, EscapeClosesAfterTheControlsWereMadeAgain)
{
    orders = {orderOf(5, kShop, anna.id(), 901, 0, "new")};
    window->show();
    // Made without a parent and handed to openChatSheet(), so the fixture's own sheet pointer
    // stays empty here.
    auto* view = new CartSheet(shop, std::nullopt);
    ChatSheet* host = openChatSheet(window.get(), view, ChatSheetLook{});
    ASSERT_NE(host, nullptr);
    // Turns null when the host is destroyed, which is how the closing is seen at the end.
    QPointer<ChatSheet> alive(host);
    ASSERT_TRUE(waitUntil([view] { return view->orders().has_value(); }));
    view->selectTab(1);
    QCoreApplication::processEvents();
    auto toggles = view->findChildren<QWidget*>(QStringLiteral("order chat toggle"));
    ASSERT_FALSE(toggles.isEmpty());
    toggles.front()->setFocus();
    view->selectTab(0);  // the focused control goes
    // Carries out pending deleteLater() calls now, so the old toggle is really gone before the
    // focus is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&alive] { return !alive; }));
}

// The host covers the whole window, while the panel in it is at most 640 wide and rests on the
// bottom edge. A window of 1100 × 900 gives a panel 640 wide, one of 380 × 640 a panel 380 wide.
TEST_F(CartSheetTest, TheOpenSheetFollowsItsWindowsSize)
{
    window->show();
    auto* view = new CartSheet(shop, std::nullopt);
    ChatSheetLook look;
    look.heightShare = 0.8;
    look.dragHandle = true;
    QPointer<ChatSheet> host = openChatSheet(window.get(), view, look);
    ASSERT_TRUE(host);
    // Grown, made short, made narrower than the sheet's own width.
    for (const QSize size : {QSize(1100, 900), QSize(700, 420), QSize(380, 640)}) {
        window->resize(size);
        ASSERT_TRUE(waitUntil([&] { return host->geometry() == window->rect(); }))
            << size.width() << "x" << size.height() << ": the sheet stayed " << host->width() << "x"
            << host->height();
        const QRect panel = host->panelRect();
        EXPECT_EQ(panel.width(), std::min(size.width(), 640));
        // QRect::bottom() is top + height - 1, so a panel flush with a window 900 high ends at
        // 899.
        EXPECT_EQ(panel.bottom(), size.height() - 1);
        EXPECT_EQ(view->geometry().bottom(), panel.bottom());
        EXPECT_EQ(view->width(), panel.width());
    }
}

TEST_F(CartSheetTest, TheWheelPastTheOrderChatsEndGoesOnToTheSheet)
{
    orders = {orderOf(8, kShop, anna.id(), 902, 0)};
    window->show();
    CartSheet& s = open(8);
    ASSERT_NE(s.chatPanel(), nullptr);
    // A short sheet: the chat's composer lies below the fold.
    s.resize(560, 360);
    // The sheet can hold several scroll areas; the one wanted is the one around the chat panel.
    QScrollArea* list = nullptr;
    for (QScrollArea* area : s.findChildren<QScrollArea*>())
        if (area->isAncestorOf(s.chatPanel()))
            list = area;
    ASSERT_NE(list, nullptr);
    // Without a scroll range the list would have nothing to do with a wheel passed on to it.
    ASSERT_TRUE(waitUntil([list] { return list->verticalScrollBar()->maximum() > 0; }));
    QWidget* rows = s.chatPanel()->list();
    QWidget* field = s.chatPanel()->field();
    // The field's rectangle in the viewport's coordinates. The check that follows is a
    // precondition: part of the composer must lie outside what is seen.
    const QRect seen(field->mapTo(list->viewport(), QPoint()), field->size());
    ASSERT_FALSE(list->viewport()->rect().contains(seen));
    // The chat holds nothing older to show: the wheel either way over its
    // rows is left to what holds them, the sheet's list.
    for (const int delta : {-120, 120, -480}) {
        const QPointF at(rows->width() / 2.0, rows->height() / 2.0);
        // Qt makes a wheel event accepted, so it ends up unaccepted only if the rows ignore it. It
        // is given straight to event(), because QApplication would pass an ignored wheel on to the
        // parents. The cast is needed as event() is protected in QWidget but public in QObject.
        QWheelEvent wheel(at, rows->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // Delivered as the application does: taken unless the widget ignores it.
        static_cast<QObject*>(rows)->event(&wheel);
        EXPECT_FALSE(wheel.isAccepted()) << delta << ": the chat's rows kept the wheel";
    }
}

}  // namespace
}  // namespace kestu::tests
