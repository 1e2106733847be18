// The shop's staff side against the local server: managers create product
// posts and set their data, hidden products stay off the buyers' front, and
// the book's lines move stock, stay with the owner when owner-only, and are
// removed (kept in history) with or without cancelling.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QWidget>
#include <zip.h>

#include "app/media/media.h"
#include "app/net/api_content.h"
#include "app/net/api_spaces.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/protocol/shop.h"
#include "devserver/handlers.h"
#include "app/screens/shop/ledger_screen.h"
#include "app/screens/shop/product_reviews.h"
#include "app/screens/shop/product_screen.h"
#include "app/feed/feed_controller.h"
#include "app/l10n/app_localizations.h"
#include "app/widgets/buttons.h"
#include "app/widgets/form_rows.h"
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include "tests/support/wait.h"
#include "devserver/server.h"
#include "platform/file_actions.h"
#include "tests/support/recording_file_actions.h"
#include "tests/shop/shop_fixture.h"
#include "tests/support/await.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_app_folder.h"

namespace kestu::tests {
namespace {

// Runs the shop's calls end to end against a local server started anew for each test, with three
// accounts in one shop. Anna is the buyer and uses the process-wide session, while Ben, the owner,
// and Cleo, a redactor, act through clients of their own. A test changes something as one person
// and reads it back as another, so it checks both the data and who may see or touch it. The later
// tests lead the same data through the product page, the review sheet and card, and the ledger's
// exports.
class ShopFrontServerTest : public ::testing::Test {
protected:
    // Order matters: accounts come before the shop that lists them, and the shop before the role
    // updates, which need its member rows.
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
        shopId = devserver::createChat(store, QStringLiteral("shop"), QStringLiteral("Trail outfitters"), ben,
                                       {ben, anna, cleo});
        // Roles are written straight to the table. Anna gets no update and so keeps the role the
        // shop was created with, which makes her the buyer.
        store.run(QStringLiteral("UPDATE members SET role = 'author' WHERE chat_id = ? AND user_id = ?"),
                  {qint64(shopId), qint64(ben)});
        store.run(QStringLiteral("UPDATE members SET role = 'redactor' WHERE chat_id = ? AND user_id = ?"),
                  {qint64(shopId), qint64(cleo)});
        // There is one process-wide session at a time, so the two managers need separate clients
        // to act alongside Anna.
        await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
        benApi = signedInClient(QStringLiteral("ben"), QStringLiteral("ben-secret"));
        cleoApi = signedInClient(QStringLiteral("cleo"), QStringLiteral("cleo-secret"));
        // Tests dereference both clients without checking; a fatal failure here makes googletest
        // skip the test body.
        ASSERT_TRUE(benApi && cleoApi);
    }

    // Runs before the fixture's members are destroyed, so the process-wide media and session go
    // while the local server still exists.
    void TearDown() override
    {
        setMedia(nullptr);
        setSession(nullptr);
        ServerConfig::reset();
    }

    // Makes only the post; price and stock come from a later upsertProduct. A refusal arrives as
    // an ApiException, which some tests expect.
    Post newProduct(ApiService& api, const QString& name)
    {
        CreatePostOptions options;
        options.text = name;
        return await(api::createPost(api, QStringLiteral("shop"), shopId, QStringLiteral("product"), true, options));
    }

    // Keeps the server's order, so comparing the result checks the sorting as well as the
    // contents.
    std::vector<std::uint64_t> frontOf(ApiService& api)
    {
        std::vector<std::uint64_t> ids;
        for (const Post& post : await(api::ownerPosts(api, shopId, QStringLiteral("shop"))))
            ids.push_back(post.id());
        return ids;
    }

    // A missing post gives -100, which cannot be confused with the -1 of unlimited stock.
    std::int64_t stockOf(std::uint64_t postId)
    {
        const auto post = await(api::getPost(*cleoApi, postId));
        return post ? post->product().stock() : -100;
    }

    // A post id of 0 makes a money line with no goods. Restricted marks a line for the owner only.
    ShopEntry entry(const char* kind, std::int64_t amount, std::uint64_t postId = 0, std::int64_t qty = 0,
                    bool restricted = false)
    {
        ShopEntry e;
        e.set_shop_id(shopId);
        e.set_kind(kind);
        e.set_module("purchase");
        e.set_amount_minor(amount);
        e.set_currency("RUB");
        e.set_post_id(postId);
        e.set_qty(qty);
        e.set_restricted(restricted);
        return e;
    }

    // Members are destroyed in reverse order, so the folder outlives the server and the clients
    // declared after it.
    TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    std::unique_ptr<ApiService> benApi, cleoApi;
    std::uint64_t ben = 0, anna = 0, cleo = 0, shopId = 0;
};

TEST_F(ShopFrontServerTest, ManagersMakeProductsAndBuyersSeeWhatIsNotHidden)
{
    // A buyer makes no product, nor anything else in a shop.
    EXPECT_THROW(newProduct(session().api(), QStringLiteral("Fake")), ApiException);
    CreatePostOptions text;
    text.text = QStringLiteral("Just words");
    // Being a manager is not enough: a shop takes no plain text post, and the next call shows that
    // a product cannot go on a person's own page.
    EXPECT_THROW(await(api::createPost(*cleoApi, QStringLiteral("shop"), shopId, QStringLiteral("text"), true, text)),
                 ApiException);
    EXPECT_THROW(await(api::createPost(*cleoApi, QStringLiteral("user"), 0, QStringLiteral("product"), true, text)),
                 ApiException);

    const Post made = newProduct(*cleoApi, QStringLiteral("Trekking poles"));
    EXPECT_EQ(made.kind(), "product");
    EXPECT_FALSE(made.has_product()) << "no price until its data is set";
    // With just a price given, stock becomes unlimited and the currency stays empty; no default is
    // filled in.
    const Post priced = await(api::upsertProduct(*cleoApi, made.id(), 123450));
    EXPECT_EQ(priced.product().price_minor(), 123450);
    EXPECT_EQ(priced.product().stock(), -1);
    EXPECT_EQ(priced.product().currency(), "");

    ProductOptions edit;
    edit.currency = QStringLiteral("eur");
    edit.stock = 7;
    edit.specs = QStringLiteral("  Colour: black  ");
    edit.delivery = QStringLiteral("Post");
    edit.payment = QStringLiteral("Cash");
    // Ben edits a product Cleo made, so managers can change each other's. The server also
    // normalizes: "eur" is stored as "EUR", and the spaces around the specs go.
    const Post edited = await(api::upsertProduct(*benApi, made.id(), 500, edit));
    EXPECT_EQ(edited.product().currency(), "EUR");
    EXPECT_EQ(edited.product().stock(), 7);
    EXPECT_EQ(edited.product().specs(), "Colour: black");
    EXPECT_EQ(edited.product().delivery(), "Post");
    EXPECT_EQ(edited.product().payment(), "Cash");

    // Refused: a buyer, a negative price, a code that is no currency, a post
    // that is no product.
    EXPECT_THROW(await(api::upsertProduct(session().api(), made.id(), 1)), ApiException);
    EXPECT_THROW(await(api::upsertProduct(*cleoApi, made.id(), -1)), ApiException);
    ProductOptions odd;
    // Three characters long, so it is refused for the quote mark and not for its length.
    odd.currency = QStringLiteral("R'B");
    EXPECT_THROW(await(api::upsertProduct(*cleoApi, made.id(), 1, odd)), ApiException);
    CreatePostOptions mine;
    mine.text = QStringLiteral("My own post");
    // The post is Cleo's own, so the refusal that follows comes from its kind and not from missing
    // rights.
    const Post own = await(api::createPost(*cleoApi, QStringLiteral("user"), 0, QStringLiteral("text"), true, mine));
    EXPECT_THROW(await(api::upsertProduct(*cleoApi, own.id(), 1)), ApiException);

    // A typed negative stock is the one unlimited stock.
    ProductOptions negative;
    negative.stock = -42;
    EXPECT_EQ(await(api::upsertProduct(*cleoApi, made.id(), 1, negative)).product().stock(), -1);

    const Post hidden = newProduct(*cleoApi, QStringLiteral("Prototype tent"));
    ProductOptions hide;
    hide.hidden = true;
    await(api::upsertProduct(*cleoApi, hidden.id(), 100, hide));
    // Newest first: the hidden tent was made after the poles, so it leads both managers' lists and
    // is absent from Anna's.
    EXPECT_EQ(frontOf(*cleoApi), (std::vector<std::uint64_t>{hidden.id(), made.id()}));
    EXPECT_EQ(frontOf(*benApi), (std::vector<std::uint64_t>{hidden.id(), made.id()}));
    EXPECT_EQ(frontOf(session().api()), (std::vector<std::uint64_t>{made.id()}));
}

TEST_F(ShopFrontServerTest, BookLinesMoveStockAndOwnerOnlyLinesStayWithTheOwner)
{
    const Post poles = newProduct(*cleoApi, QStringLiteral("Trekking poles"));
    ProductOptions few;
    // A finite stock is needed to see the book move it; unlimited stock stays -1 in this field.
    few.stock = 2;
    await(api::upsertProduct(*cleoApi, poles.id(), 459000, few));

    // Goods in: the stock grows by the units, the amount may be 0.
    const ShopEntry goods = await(api::upsertShopEntry(*cleoApi, entry("expense", 0, poles.id(), 5)));
    EXPECT_NE(goods.id(), 0u);
    EXPECT_EQ(goods.post_title(), "Trekking poles");
    EXPECT_EQ(goods.by().id(), cleo);
    EXPECT_EQ(stockOf(poles.id()), 7);
    // Written by Ben because a redactor may not make an owner-only line.
    const ShopEntry salary = await(api::upsertShopEntry(*benApi, entry("expense", 9000000, 0, 0, true)));
    EXPECT_TRUE(salary.restricted());
    const ShopEntry sale = await(api::upsertShopEntry(*cleoApi, entry("income", 150000)));
    EXPECT_EQ(sale.kind(), "income");

    // Refused lines: nothing in them, goods without units, owner-only by a
    // redactor, a buyer's, another shop's product, a negative amount.
    const struct {
        ShopEntry line;
        ApiService* by;
    } refused[] = {
        {entry("expense", 0), cleoApi.get()},
        {entry("expense", 100, poles.id(), 0), cleoApi.get()},
        {entry("expense", 100, poles.id(), -3), cleoApi.get()},
        {entry("expense", 100, 0, 0, true), cleoApi.get()},
        {entry("income", 100), &session().api()},
        {entry("expense", 100, 999999, 1), cleoApi.get()},
        {entry("expense", -100), cleoApi.get()},
    };
    for (std::size_t i = 0; i < std::size(refused); ++i)
        EXPECT_THROW(await(api::upsertShopEntry(*refused[i].by, refused[i].line)), ApiException) << i;
    // A refused goods line must not have touched the stock on its way out.
    EXPECT_EQ(stockOf(poles.id()), 7);

    const auto idsOf = [](const std::vector<ShopEntry>& entries) {
        std::vector<std::uint64_t> ids;
        for (const ShopEntry& e : entries)
            ids.push_back(e.id());
        return ids;
    };
    EXPECT_EQ(idsOf(await(api::shopEntries(*benApi, shopId))),
              (std::vector<std::uint64_t>{sale.id(), salary.id(), goods.id()}));
    // Cleo's list leaves the owner-only line out silently, where Anna's request for the book is
    // refused altogether.
    EXPECT_EQ(idsOf(await(api::shopEntries(*cleoApi, shopId))), (std::vector<std::uint64_t>{sale.id(), goods.id()}));
    EXPECT_THROW(await(api::shopEntries(session().api(), shopId)), ApiException);
    // Knowing the id does not help: a line hidden from a redactor cannot be removed by one either.
    EXPECT_THROW(await(api::deleteShopEntry(*cleoApi, shopId, salary.id(), false)), ApiException);

    // Removing keeps the stock; removing with cancelling takes the goods back.
    await(api::deleteShopEntry(*cleoApi, shopId, goods.id(), false));
    EXPECT_EQ(stockOf(poles.id()), 7);
    // The stock goes from 7 to 10 with these 3 units, and cancelling the line takes it back to 7.
    // The earlier plain removal left its 5 units in place.
    const ShopEntry again = await(api::upsertShopEntry(*cleoApi, entry("expense", 0, poles.id(), 3)));
    EXPECT_EQ(stockOf(poles.id()), 10);
    await(api::deleteShopEntry(*cleoApi, shopId, again.id(), true));
    EXPECT_EQ(stockOf(poles.id()), 7);
    EXPECT_THROW(await(api::deleteShopEntry(*cleoApi, shopId, again.id(), true)), ApiException) << "already removed";
    EXPECT_EQ(idsOf(await(api::shopEntries(*benApi, shopId))), (std::vector<std::uint64_t>{sale.id(), salary.id()}));
    // Kept in the shop's history, marked.
    EXPECT_EQ(server->store()
                  .value(QStringLiteral("SELECT removed + cancelled FROM shop_entries WHERE id = ?"), {qint64(again.id())})
                  .toInt(),
              2);
}

TEST_F(ShopFrontServerTest, AnOrdersLineStaysInTheBooks)
{
    const Post map = newProduct(*cleoApi, QStringLiteral("Trail map"));
    await(api::upsertProduct(*cleoApi, map.id(), 60000));
    OrderItem item;
    item.set_post_id(map.id());
    item.set_qty(1);
    const Order order = await(api::checkout(session().api(), shopId, {item}, {}));
    // The status is moved one step at a time, and after "delivered" the order has its own income
    // line in the book.
    for (const char* status : {"processing", "shipping", "delivered"})
        await(api::setOrderStatus(*cleoApi, order.id(), QString::fromLatin1(status)));
    const auto entries = await(api::shopEntries(*cleoApi, shopId));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].order_id(), order.id());
    EXPECT_EQ(entries[0].amount_minor(), 60000);
    EXPECT_EQ(entries[0].kind(), "income");
    // Ben may delete lines written by hand, so what stops him is that this one belongs to an
    // order.
    EXPECT_THROW(await(api::deleteShopEntry(*benApi, shopId, entries[0].id(), false)), ApiException);
}

TEST_F(ShopFrontServerTest, ABuyerReviewsAfterDeliveryAndTheOwnerReplies)
{
    const Post poles = newProduct(*cleoApi, QStringLiteral("Trekking poles"));
    await(api::upsertProduct(*cleoApi, poles.id(), 459000));
    ReviewUpsertRequest review;
    review.set_post_id(poles.id());
    review.set_rating(5);
    review.set_text("  Light and sturdy  ");
    // The flag tells a page whether to offer the form; the call after it shows that the server
    // enforces the same rule by itself.
    EXPECT_FALSE(await(api::reviews(session().api(), poles.id())).may_review()) << "nothing bought yet";
    EXPECT_THROW(await(api::upsertReview(session().api(), review)), ApiException);

    OrderItem item;
    item.set_post_id(poles.id());
    item.set_qty(1);
    const Order order = await(api::checkout(session().api(), shopId, {item}, {}));
    await(api::setOrderStatus(*cleoApi, order.id(), QStringLiteral("processing")));
    EXPECT_FALSE(await(api::reviews(session().api(), poles.id())).may_review()) << "not delivered yet";
    await(api::setOrderStatus(*cleoApi, order.id(), QStringLiteral("shipping")));
    await(api::setOrderStatus(*cleoApi, order.id(), QStringLiteral("delivered")));
    EXPECT_TRUE(await(api::reviews(session().api(), poles.id())).may_review());

    // 0 and 6 are the nearest values refused on either side, while 4 and 5 are accepted in this
    // test. These attempts store nothing, so the valid review after them is still the first.
    for (const int rating : {0, 6, -1}) {
        ReviewUpsertRequest bad = review;
        bad.set_rating(rating);
        EXPECT_THROW(await(api::upsertReview(session().api(), bad)), ApiException) << rating;
    }
    const Review mine = await(api::upsertReview(session().api(), review));
    EXPECT_EQ(mine.text(), "Light and sturdy");
    EXPECT_EQ(mine.author().id(), anna);
    review.set_rating(4);
    // The same id comes back because a buyer's second upsert replaces the first.
    EXPECT_EQ(await(api::upsertReview(session().api(), review)).id(), mine.id()) << "one review per buyer, edited";
    // Read by another person to show the totals are stored on the product. The edit replaces the
    // old rating: the sum is 4 with a count of 1, not 5 + 4 = 9 with 2.
    const Product counted = await(api::getPost(*benApi, poles.id()))->product();
    EXPECT_EQ(counted.review_count(), 1);
    EXPECT_EQ(counted.rating_sum(), 4);

    const Review answered = await(api::replyReview(*benApi, mine.id(), QStringLiteral("Thank you!")));
    ASSERT_EQ(answered.replies_size(), 1);
    EXPECT_EQ(answered.replies(0).author().id(), ben);
    // Spaces alone count as an empty reply.
    EXPECT_THROW(await(api::replyReview(*benApi, mine.id(), QStringLiteral("   "))), ApiException);
    const LikeReviewResponse liked = await(api::likeReview(*cleoApi, mine.id(), true));
    EXPECT_EQ(liked.likes_count(), 1u);
    EXPECT_TRUE(liked.liked_by_me());
    // The flag sets a state and does not toggle it, so a repeated like leaves the count at 1 and
    // false brings it to 0.
    EXPECT_EQ(await(api::likeReview(*cleoApi, mine.id(), true)).likes_count(), 1u) << "once per person";
    EXPECT_EQ(await(api::likeReview(*cleoApi, mine.id(), false)).likes_count(), 0u);

    const ReviewsResponse listed = await(api::reviews(session().api(), poles.id()));
    ASSERT_EQ(listed.reviews_size(), 1);
    EXPECT_EQ(listed.mine().id(), mine.id());
    EXPECT_EQ(listed.reviews(0).replies_size(), 1);
    // The "mine" part depends on who asks; Cleo sees the list but has no review of her own.
    EXPECT_FALSE(await(api::reviews(*cleoApi, poles.id())).has_mine());
}

TEST_F(ShopFrontServerTest, TheProductPageTakesTheBuyersReviewAfterDelivery)
{
    const Post poles = newProduct(*cleoApi, QStringLiteral("Trekking poles\nCarbon"));
    await(api::upsertProduct(*cleoApi, poles.id(), 459000));
    QWidget window;
    window.resize(600, 900);
    window.show();
    PostListController list(session().api());
    const Post shown = *await(api::getPost(session().api(), poles.id()));
    list.setPosts({shown});
    // Declared after the window and the list it refers to, so it is destroyed first: the list
    // reference stays valid, and the window does not delete the page a second time as its child.
    auto page = std::make_unique<ProductScreen>(shown, list, false, 0, &window);
    page->show();
    // Reviews load in the background; until they arrive, a missing write button would say nothing
    // about the buyer's rights.
    ASSERT_TRUE(waitUntil([&page] { return page->reviewsAnswer().has_value(); }));
    EXPECT_EQ(page->writeButton(), nullptr) << "nothing delivered yet";
    ASSERT_TRUE(page->buyersNote());

    // Bought and delivered: the page asks the post again when stock moves,
    // and the reviews on its next load.
    OrderItem item;
    item.set_post_id(poles.id());
    item.set_qty(1);
    const Order order = await(api::checkout(session().api(), shopId, {item}, {}));
    for (const char* step : {"processing", "shipping", "delivered"})
        await(api::setOrderStatus(*cleoApi, order.id(), QString::fromLatin1(step)));
    // The value is a counter, and changing it is the signal that makes an open page fetch its post
    // again. The orders went through the server directly, so nothing else here tells the page.
    stockMoved().setValue(stockMoved().value() + 1);
    ASSERT_TRUE(waitUntil([&page] { return page->post().product().purchases() == 1; }));
    // Whether the buyer may review comes with the reviews, not with the post, so they are loaded
    // again and awaited.
    await(page->_loadReviews());
    ASSERT_TRUE(page->writeButton());
    EXPECT_EQ(page->writeButton()->label(), appStrings().shopLeaveReview());
    EXPECT_EQ(page->buyersNote(), nullptr);

    // Shared with the sheet, which puts the saved review in it. The test can then read the outcome
    // without touching the sheet again.
    auto result = std::make_shared<std::optional<Review>>();
    // The window is the Qt parent and owns the sheet. With no earlier review passed in, the sheet
    // starts a new one.
    auto* sheet = new ReviewSheet(&window, std::nullopt, page->post(), result);
    sheet->setStars(4);
    sheet->textField()->textEdit()->setPlainText(QStringLiteral("  Light and sturdy "));
    await(sheet->_save());
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->text(), "Light and sturdy");
    await(page->_loadReviews());
    // One review of 4 stars averages 4.0; the page gets it from the reload just before.
    EXPECT_EQ(page->ratingText(), QStringLiteral("4.0 · ") + appStrings().shopReviewsCount(1));
    // The same button now offers editing, since the buyer has a review.
    EXPECT_EQ(page->writeButton()->label(), appStrings().shopEditReview());

    // The owner answers; the buyer's card likes the review and replies too.
    await(api::replyReview(*benApi, (*result)->id(), QStringLiteral("Thank you!")));
    const ReviewsResponse listed = await(api::reviews(session().api(), poles.id()));
    // Built from the freshly fetched review, so the owner's reply is already in it and the buyer's
    // will be the second.
    ReviewCard card(listed.reviews(0), false, &window);
    EXPECT_EQ(card.review().replies_size(), 1);
    card.like();
    // Waits for the new count and for the request to end, so that the reply is not started while
    // the like is still on its way.
    ASSERT_TRUE(waitUntil([&card] { return !card.sending() && card.review().likes_count() == 1; }));
    card.toggleReplyBox();
    card.replyField()->setText(QStringLiteral("Will send a photo"));
    await(card._send());
    EXPECT_EQ(card.review().replies_size(), 2);
    // A reply that went through closes its own box.
    EXPECT_FALSE(card.replyBoxOpen());
}

// The named file of a zip archive, whole; empty when it is not there.
QByteArray zipEntry(const QString& archive, const char* name)
{
    int error = 0;
    // libzip takes the path as bytes, and encodeName gives it in the encoding the system uses for
    // file names.
    zip_t* zip = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &error);
    if (!zip)
        return {};
    QByteArray bytes;
    zip_stat_t stat;
    if (zip_stat(zip, name, 0, &stat) == 0) {
        if (zip_file_t* file = zip_fopen(zip, name, 0)) {
            bytes.resize(qsizetype(stat.size));
            // A short read clears the buffer, so a caller never gets part of a file; it sees the
            // same empty result as for a missing entry.
            if (zip_fread(file, bytes.data(), stat.size) != zip_int64_t(stat.size))
                bytes.clear();
            zip_fclose(file);
        }
    }
    // Reached whether or not the entry was found, so an archive that opened is closed on each
    // path.
    zip_close(zip);
    return bytes;
}

TEST_F(ShopFrontServerTest, TheOwnerSavesBothExports)
{
    const Post map = newProduct(*cleoApi, QStringLiteral("Trail map"));
    await(api::upsertProduct(*cleoApi, map.id(), 60000));
    OrderItem item;
    item.set_post_id(map.id());
    // Two maps at 60000 make the 120000 looked for in the backup.
    item.set_qty(2);
    const Order order = await(api::checkout(session().api(), shopId, {item}, QStringLiteral("By the hut")));
    for (const char* status : {"processing", "shipping", "delivered"})
        await(api::setOrderStatus(*cleoApi, order.id(), QString::fromLatin1(status)));
    const ShopEntry rent = await(api::upsertShopEntry(*benApi, entry("expense", 250000)));
    // Cancelled at once, to leave a line that the book hides but the backup must still hold.
    await(api::deleteShopEntry(*benApi, shopId, rent.id(), true));

    QTemporaryDir dir;
    auto files = std::make_unique<tests::RecordingFileActions>();
    // Ownership passes to the platform layer below, so this plain pointer is good only until the
    // file actions are replaced at the end.
    tests::RecordingFileActions* dialog = files.get();
    dialog->downloads = dir.path();
    platform::setFileActions(std::move(files));
    QWidget window;
    Chat shop;
    shop.set_id(shopId);
    shop.set_kind("shop");

    // A buyer is refused: no file.
    {
        // Anna is still the session's user here. The block also destroys this ledger before the
        // session changes hands.
        LedgerScreen ledger(shop, std::nullopt, true, {}, &window);
        // The answer the fake save dialog will give, so the path must be set before the export
        // asks for it.
        dialog->saveChoice.path = QDir(dir.path()).filePath(QStringLiteral("refused.xlsx"));
        await(ledger._export(QStringLiteral("xlsx")));
        EXPECT_FALSE(QFile::exists(*dialog->saveChoice.path));
    }

    // Media is dropped before the session is replaced by Ben's, in the same order as in TearDown.
    // The next ledger is built only after that login and so exports as the owner.
    setMedia(nullptr);
    await(session().login(QStringLiteral("ben"), QStringLiteral("ben-secret")));
    LedgerScreen ledger(shop, std::nullopt, true, {}, &window);
    const QString sheet = QDir(dir.path()).filePath(QStringLiteral("shop.xlsx"));
    dialog->saveChoice.path = sheet;
    await(ledger._export(QStringLiteral("xlsx")));
    // An xlsx file is a zip of XML parts: the workbook part names the sheets, and cell texts are
    // looked up in the shared strings.
    const QByteArray workbook = zipEntry(sheet, "xl/workbook.xml");
    ASSERT_FALSE(workbook.isEmpty()) << "a spreadsheet libzip opens";
    for (const char* name : {"Books", "Orders", "Products"})
        EXPECT_TRUE(workbook.contains(QByteArray("name=\"") + name + "\"")) << name;
    const QByteArray strings = zipEntry(sheet, "xl/sharedStrings.xml");
    EXPECT_TRUE(strings.contains("Trail map"));
    EXPECT_TRUE(strings.contains("By the hut"));

    const QString backup = QDir(dir.path()).filePath(QStringLiteral("shop.velk.json"));
    dialog->saveChoice.path = backup;
    await(ledger._export(QStringLiteral("kestu")));
    QFile file(backup);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(root.value(QStringLiteral("orders")).toArray().size(), 1);
    const QJsonArray lines = root.value(QStringLiteral("entries")).toArray();
    // Two lines, oldest first, unlike the book's listing: the order's income, then the cancelled
    // rent.
    ASSERT_EQ(lines.size(), 2) << "the removed line stays in the history";
    // The amount is written as a JSON string, which keeps a 64-bit value exact where a double
    // might not. For a number toString() would give an empty string and fail here.
    EXPECT_EQ(lines[0].toObject().value(QStringLiteral("amountMinor")).toString(), QStringLiteral("120000"));
    EXPECT_TRUE(lines[1].toObject().value(QStringLiteral("cancelled")).toBool());
    // The dialog was offered the downloads folder and a name holding the shop's id, whatever path
    // was then chosen.
    EXPECT_EQ(dialog->suggestions.back(), QDir(dir.path()).filePath(QStringLiteral("shop-%1.velk.json").arg(shopId)));
    // Destroys the recorder, so the dialog pointer must not be used after this.
    platform::setFileActions(nullptr);
}

}  // namespace
}  // namespace kestu::tests
