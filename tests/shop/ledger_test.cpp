// The ledger offscreen against the fake server: the tab it opens on, the
// owner's export (asked where, written whole or not at all), pushed orders
// merged keeping their unread talk, one chat panel at a time, the figures,
// moves that count up stock even after the ledger closed, and a new product
// edited at once and put on top.
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include "app/l10n/app_localizations.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/screens/shop/books_tab.h"
#include "app/screens/shop/ledger_screen.h"
#include "app/screens/shop/order_card.h"
#include "app/screens/shop/order_chat.h"
#include "app/screens/shop/product_sheets.h"
#include "app/widgets/controls.h"
#include "app/widgets/form_rows.h"
#include "app/widgets/segmented_tabs.h"
#include "app/widgets/toast.h"
#include "platform/file_actions.h"
#include "tests/shop/shop_fixture.h"
#include "tests/support/recording_file_actions.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// The number is also written out in the export's path and in the suggested file names below, so it
// cannot be changed here alone.
constexpr std::uint64_t kLedgerShop = 63;

// Signs in and answers the ledger's requests from the products and orders members, read when a
// request arrives. File dialogs are replaced by a recorder that notes the suggested path and
// returns the choice a test sets. Changes coming from the server are sent with push(), and posts
// the ledger reports as created are gathered in created.
class LedgerTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        signIn({Account{anna, QStringLiteral("tok-anna")}});
        shop.set_id(kLedgerShop);
        shop.set_kind("shop");
        shop.set_title("Trail outfitters");
        window = std::make_unique<QWidget>();
        window->resize(700, 900);
        installAppMessenger(window.get());
        window->show();
        server.on(Envelope::kOwnerPostsRequest, [this](const Envelope&) -> std::optional<Envelope> {
            Envelope reply;
            // Sets the payload even when there are no products: open() waits until both lists have
            // arrived, and an empty list is an answer too.
            reply.mutable_post_list();
            for (const Post& post : products)
                *reply.mutable_post_list()->add_posts() = post;
            return reply;
        });
        server.on(Envelope::kOrdersRequest, [this](const Envelope&) -> std::optional<Envelope> {
            Envelope reply;
            reply.mutable_orders_response();
            for (const Order& order : orders)
                *reply.mutable_orders_response()->add_orders() = order;
            return reply;
        });
        // The books are empty in these tests, but the request still gets its answer.
        server.on(Envelope::kShopEntriesRequest, [](const Envelope&) -> std::optional<Envelope> {
            Envelope reply;
            reply.mutable_shop_entries_response();
            return reply;
        });
        auto files = std::make_unique<RecordingFileActions>();
        // Kept as a plain pointer, because the ownership moves to the platform layer just below.
        // It is valid until TearDown sets the file actions to null.
        fileActions = files.get();
        ASSERT_TRUE(downloads.isValid());
        fileActions->downloads = downloads.path();
        platform::setFileActions(std::move(files));
    }

    // The ledger is a child of the window, so it is deleted first, or the window would delete it
    // and its unique_ptr would do so again. The recorder goes after both.
    void TearDown() override
    {
        ledger.reset();
        window.reset();
        platform::setFileActions(nullptr);
        SessionFixture::TearDown();
    }

    // Returns once products and orders are both loaded. The owner flag stands for the signed-in
    // account's place: false opens the ledger as a redactor sees it.
    LedgerScreen& open(std::optional<std::uint64_t> order = std::nullopt, bool owner = true)
    {
        ledger = std::make_unique<LedgerScreen>(shop, order, owner, [this](const Post& post) { created.push_back(post); },
                                                window.get());
        ledger->resize(600, 800);
        ledger->show();
        EXPECT_TRUE(waitUntil([this] { return ledger->products() && ledger->orders(); }));
        return *ledger;
    }

    // An order change nobody here asked for, in the same payload that answers a status request.
    void push(const Order& order)
    {
        Envelope e;
        *e.mutable_order_changed()->mutable_order() = order;
        server.push(e);
    }

    // Hidden files are listed too, so a leftover partial file with a leading dot would be noticed.
    QStringList filesIn(const QTemporaryDir& dir) const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }

    Chat shop;
    std::vector<Post> products;
    std::vector<Order> orders;
    // Filled by the callback given to the ledger in open().
    std::vector<Post> created;
    QTemporaryDir downloads;
    RecordingFileActions* fileActions = nullptr;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<LedgerScreen> ledger;
};

// Asked for an order, the ledger starts on the orders tab with that chat open and its unread count
// at 0. Without one it starts on the first tab with no chat. Only one chat is open at a time, so
// turning to order 4 also clears the last unread talk and the dot.
TEST_F(LedgerTest, OpensOnTheOrderAskedForWithItsChat)
{
    orders = {orderOf(5, kLedgerShop, 77, 500, 2), orderOf(4, kLedgerShop, 78, 400, 1)};
    LedgerScreen& l = open(5);
    EXPECT_EQ(l.tab(), 1);
    EXPECT_EQ(l.talking(), std::optional<std::uint64_t>(5));
    ASSERT_NE(l.chatPanel(), nullptr);
    EXPECT_TRUE(waitUntil([&l] { return l.chatPanel() && l.chatPanel()->isVisibleTo(&l); }));
    EXPECT_EQ(l.orders()->at(0).unread(), 0u) << "the open chat reads as read";
    EXPECT_TRUE(l.ordersDot()) << "the other order still has talk";

    // Opening another order's chat closes the first one's.
    l.toggleChat(4);
    EXPECT_EQ(l.talking(), std::optional<std::uint64_t>(4));
    EXPECT_EQ(l.orders()->at(1).unread(), 0u);
    EXPECT_FALSE(l.ordersDot());
    l.toggleChat(4);
    EXPECT_FALSE(l.talking());
    EXPECT_EQ(l.chatPanel(), nullptr);

    // Destroyed before the next open(), which builds the new ledger before its assignment would
    // release the old one.
    ledger.reset();
    LedgerScreen& plain = open();
    EXPECT_EQ(plain.tab(), 0);
    EXPECT_FALSE(plain.talking());
}

TEST_F(LedgerTest, OnlyTheOwnerExports)
{
    EXPECT_NE(open(std::nullopt, true).exportButton(), nullptr);
    ledger.reset();
    EXPECT_EQ(open(std::nullopt, false).exportButton(), nullptr) << "a redactor has no export";
}

// The pushed copy of order 5 says 0 unread while the list says 3. The status is taken from the
// push, the count from the list, since talk is counted on this side.
TEST_F(LedgerTest, PushedOrdersMergeKeepingTheirUnreadTalk)
{
    orders = {orderOf(5, kLedgerShop, 77, 500, 3)};
    LedgerScreen& l = open();
    Order moved = orderOf(5, kLedgerShop, 77, 500, 0, "processing");
    push(moved);
    ASSERT_TRUE(waitUntil([&l] { return l.orders()->at(0).status() == "processing"; }));
    EXPECT_EQ(l.orders()->at(0).unread(), 3u);
    push(orderOf(9, kLedgerShop, 79, 900, 0));
    ASSERT_TRUE(waitUntil([&l] { return l.orders()->size() == 2u; }));
    EXPECT_EQ(l.orders()->at(0).id(), 9u) << "new ones on top";
    // Order 11 belongs to another shop and is pushed ahead of 12. Once 12 is in, 11 has had its
    // turn, so a size of 3 shows it was dropped without waiting for a fixed time.
    push(orderOf(11, kLedgerShop + 1, 79, 1100, 0));
    push(orderOf(12, kLedgerShop, 79, 1200, 0));
    ASSERT_TRUE(waitUntil([&l] { return l.orders()->size() == 3u; }));
    EXPECT_EQ(l.orders()->at(0).id(), 12u) << "the other shop's order never came in";

    // Talk in an order's chat counts for the staff unless its panel is open.
    ChatMessage said;
    // Chat 900 is that of order 9. The list now reads 12, 9, 5, so its count is at index 1.
    said.set_chat_id(900);
    said.set_sender_id(79);
    said.set_text("Where is it?");
    // Handed straight to the ledger, so the count can be checked on the next line without waiting
    // for a push.
    l._onMessage(said);
    EXPECT_EQ(l.orders()->at(1).unread(), 1u);
    // Opening the chat clears the 1 counted above, and the same message then leaves it at 0
    // because the panel is open.
    l.toggleChat(9);
    l._onMessage(said);
    EXPECT_EQ(l.orders()->at(1).unread(), 0u);
}

// A known order is replaced where it stands and keeps the list's unread count: order 2 arrives
// with 9 and stays at 0. An unknown one goes to the front with the count it came with, 2 for order
// 4, as there is no earlier one to keep.
TEST(LedgerMerge, AnOrderTakesItsPlaceOrTheTop)
{
    std::vector<Order> list = {orderOf(3, 1, 7, 30, 4), orderOf(2, 1, 7, 20, 0), orderOf(1, 1, 7, 10, 1)};
    mergePushedOrder(list, orderOf(2, 1, 7, 20, 9, "shipping"));
    EXPECT_EQ(list[1].status(), "shipping");
    EXPECT_EQ(list[1].unread(), 0u) << "the list's own count stays";
    mergePushedOrder(list, orderOf(4, 1, 7, 40, 2));
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].id(), 4u);
    EXPECT_EQ(list[0].unread(), 2u);
}

TEST_F(LedgerTest, FiguresCountWhatIsOffered)
{
    Post hidden = productPost(3, kLedgerShop, 100, 5);
    hidden.mutable_product()->set_hidden(true);
    // Product 1 has 5 left. Product 2 has a stock of 2 with 2 taken, so none left. Product 3 is
    // hidden, and product 4 has the unlimited stock of -1. That makes four in all and two on
    // offer, 1 and 4.
    products = {productPost(1, kLedgerShop, 100, 5), productPost(2, kLedgerShop, 100, 2, 2), hidden,
                productPost(4, kLedgerShop, 0, -1)};
    orders = {orderOf(7, kLedgerShop, 77, 700, 0, "delivered")};
    LedgerScreen& l = open();
    auto stats = l._stats();
    ASSERT_EQ(stats.size(), 3u);
    EXPECT_EQ(stats[0].value, QStringLiteral("4")) << "hidden ones included";
    EXPECT_EQ(stats[1].value, QStringLiteral("2")) << "not hidden and in stock";
    // The delivered order does not count here, and at 0 the figure has no tint.
    EXPECT_EQ(stats[2].value, QStringLiteral("0"));
    EXPECT_FALSE(stats[2].tint);
    push(orderOf(8, kLedgerShop, 77, 800, 0, "new"));
    ASSERT_TRUE(waitUntil([&l] { return l.orders()->size() == 2u; }));
    // Asked for again, because the earlier result is a copy made before the push.
    stats = l._stats();
    EXPECT_EQ(stats[2].value, QStringLiteral("1"));
    EXPECT_TRUE(stats[2].tint);
}

// The stock has moved on the server whether or not the ledger is still open, so the shared counter
// must go up when the reply comes, without using the destroyed screen.
TEST_F(LedgerTest, AMoveCountsUpStockEvenWhenTheLedgerClosed)
{
    orders = {orderOf(5, kLedgerShop, 77, 500, 0)};
    std::optional<Envelope> held;
    // Holds the request unanswered, so the ledger can be closed while the move is under way.
    server.on(Envelope::kSetOrderStatusRequest, [&held](const Envelope& request) -> std::optional<Envelope> {
        held = request;
        return std::nullopt;
    });
    LedgerScreen& l = open();
    const int before = stockMoved().value();
    // Started and not awaited: the reply is sent further down, so waiting here would not end.
    runLogged(l._move(l.orders()->front(), QStringLiteral("processing")), QStringLiteral("test: move"));
    ASSERT_TRUE(waitUntil([&held] { return held.has_value(); }));
    EXPECT_EQ(held->set_order_status_request().status(), "processing");
    // From here the reference l is dead; the rest of the move has to run without the ledger.
    ledger.reset();
    Envelope reply;
    *reply.mutable_order_changed()->mutable_order() = orderOf(5, kLedgerShop, 77, 500, 0, "processing");
    server.reply(*held, reply);
    EXPECT_TRUE(waitUntil([before] { return stockMoved().value() == before + 1; }));

    // A refused move shows the server's word and changes nothing.
    server.refuse(Envelope::kSetOrderStatusRequest, "the order cannot move");
    // The server's list was not changed by the first reply, so order 5 is loaded as new again.
    LedgerScreen& again = open();
    await(again._move(again.orders()->front(), QStringLiteral("shipping")));
    EXPECT_EQ(appMessenger()->currentText(), QStringLiteral("the order cannot move"));
    EXPECT_EQ(again.orders()->front().status(), "new");
    // Still one more than at the start: the refused move did not count.
    EXPECT_EQ(stockMoved().value(), before + 1);
}

// Adding leads through two sheets. Creating the product reports it through the callback and opens
// the edit sheet on it. Saving that sheet puts the product on top of the list with the values the
// server returned last.
TEST_F(LedgerTest, ANewProductIsEditedAtOnceAndGoesOnTop)
{
    products = {productPost(1, kLedgerShop, 100, 5)};
    server.on(Envelope::kCreatePostRequest, [](const Envelope& request) -> std::optional<Envelope> {
        Envelope reply;
        Post* post = reply.mutable_post_response()->mutable_post();
        post->set_id(31);
        post->set_kind("product");
        post->set_text(request.create_post_request().text());
        return reply;
    });
    // Echoes the price and stock it was sent, so what the ledger shows at the end is what the
    // sheets put into their requests.
    server.on(Envelope::kProductUpsertRequest, [](const Envelope& request) -> std::optional<Envelope> {
        Envelope reply;
        Post* post = reply.mutable_post_response()->mutable_post();
        post->set_id(request.product_upsert_request().post_id());
        post->set_kind("product");
        post->set_text("Headlamp");
        post->mutable_product()->set_price_minor(request.product_upsert_request().price_minor());
        post->mutable_product()->set_stock(request.product_upsert_request().stock());
        return reply;
    });
    LedgerScreen& l = open();
    runLogged(l._add(), QStringLiteral("test: add"));
    AddProductSheet* add = nullptr;
    // The sheet is searched for under the window, and the pointer is set inside the condition so
    // that it can be used once the wait ends.
    ASSERT_TRUE(waitUntil([&] { return (add = window->findChild<AddProductSheet*>()) != nullptr; }));
    add->nameField()->lineEdit()->setText(QStringLiteral("Headlamp"));
    add->priceRow()->lineEdit()->setText(QStringLiteral("2490"));
    await(add->_create());
    ProductEditSheet* edit = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        edit = window->findChild<ProductEditSheet*>();
        // Being found is not enough: the edit sheet must also be on screen before its fields are
        // read.
        return edit && edit->isVisible();
    }));
    // Reported once, and already before the edit sheet is saved.
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].id(), 31u);
    // The price typed as 2490 comes back written with its two decimals.
    EXPECT_EQ(edit->priceRow()->lineEdit()->text(), QStringLiteral("2490.00"));
    edit->stockRow()->lineEdit()->setText(QStringLiteral("4"));
    await(edit->_save());
    ASSERT_TRUE(waitUntil([&l] { return l.products()->size() == 2u; }));
    EXPECT_EQ(l.products()->front().id(), 31u);
    EXPECT_EQ(l.products()->front().product().stock(), 4) << "as the edit sheet saved it";
}

// Walks through a cancelled dialog, a full export, a body cut short and two refusals. A file must
// appear under the chosen name only when the whole body has arrived, and an older file there must
// survive a failure.
TEST_F(LedgerTest, TheExportIsWrittenWholeWhereAskedOrNotAtAll)
{
    QByteArray body = QByteArray(300'000, 'x');
    server.onHttp("GET", "/shop/63/export", [&body](const HttpRequest& request) {
        // The first format gets the full body; another one gets a reply broken off after 1000 of
        // the 300,000 bytes.
        if (request.path.contains("format=kestu"))
            return HttpResponse{200, {}, body};
        HttpResponse cut{200, {}, body};
        cut.stopAfter = 1000;
        cut.cut = true;
        return cut;
    });
    LedgerScreen& l = open();

    // Cancelled: nothing asked of the server, nothing written.
    fileActions->saveChoice = {};
    await(l._export(QStringLiteral("kestu")));
    ASSERT_EQ(fileActions->suggestions.size(), 1u);
    EXPECT_EQ(fileActions->suggestions[0], QDir(downloads.path()).filePath(QStringLiteral("shop-63.velk.json")));
    EXPECT_TRUE(server.httpRequests("/shop/63/export").empty());

    // A folder apart from the downloads one, so the last check can tell a file written where asked
    // from one written at the suggested place.
    QTemporaryDir chosen;
    const QString target = QDir(chosen.path()).filePath(QStringLiteral("mine.json"));
    fileActions->saveChoice.path = target;
    await(l._export(QStringLiteral("kestu")));
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), body);
    // The message names just the chosen folder, not the full path.
    EXPECT_EQ(appMessenger()->currentText(), appStrings().ledgerExported() + QStringLiteral(" · ") +
                                                 QDir(chosen.path()).dirName());
    EXPECT_EQ(fileActions->suggestions.back(), QDir(downloads.path()).filePath(QStringLiteral("shop-63.velk.json")));

    // A cut body leaves no file, and none half-written beside it.
    const QString sheet = QDir(chosen.path()).filePath(QStringLiteral("shop.xlsx"));
    fileActions->saveChoice.path = sheet;
    await(l._export(QStringLiteral("xlsx")));
    EXPECT_EQ(fileActions->suggestions.back(), QDir(downloads.path()).filePath(QStringLiteral("shop-63.xlsx")));
    EXPECT_FALSE(QFile::exists(sheet));
    // The file from the earlier export is the only one there, with no partial file next to it,
    // hidden or not.
    EXPECT_EQ(QDir(chosen.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("mine.json")});

    // Refused: the file asked for, which existed, stays as it was.
    for (const int status : {403, 500}) {
        server.onHttp("GET", "/shop/63/export", [status](const HttpRequest&) {
            return HttpResponse{status, {}, "no"};
        });
        // The same path as the finished export. Opening it for writing before the status is known
        // would empty it, and the comparison with body would fail.
        fileActions->saveChoice.path = target;
        await(l._export(QStringLiteral("kestu")));
        QFile kept(target);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), body) << status;
        EXPECT_EQ(QDir(chosen.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("mine.json")});
    }
    EXPECT_TRUE(filesIn(downloads).isEmpty()) << "nothing went anywhere else";
}

}  // namespace
}  // namespace kestu::tests
