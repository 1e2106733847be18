// The shop front offscreen against the fake server: the header and door once
// the space is known, the grid of products, add-to-cart for buyers on what is
// in stock, silent reloads when stock moves, and the chat screen of a shop
// showing it.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include "app/chat/chat_controller.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/chat/chat_screen.h"
#include "app/compose/composer_aids.h"
#include "app/screens/shop/shop_bar.h"
#include "app/screens/shop/shop_screen.h"
#include "app/screens/spaces/space_door.h"
#include "app/feed/feed_controller.h"
#include "app/screens/shop/shop_controls.h"
#include "app/widgets/buttons.h"
#include "app/widgets/toast.h"
#include "tests/shop/shop_fixture.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// The shop's chat id, shared by the screen, its products and its orders. Tests use kBodyShop + 1
// where they need a second shop whose cart and talk must stay apart.
constexpr std::uint64_t kBodyShop = 41;

// Runs a ShopScreen against scripted answers. A test fills posts first, since the list handler
// builds its reply from them when asked, then calls open(), or builds body itself when it has to
// watch a load that is still under way.
class ShopScreenTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        signIn({Account{anna, QStringLiteral("tok-anna")}});
        // The cart belongs to the account, so it is loaded for anna after she has signed in.
        carts().load(std::int64_t(anna.id()));
        shop.set_id(kBodyShop);
        shop.set_kind("shop");
        shop.set_title("Trail outfitters");
        window = std::make_unique<QWidget>();
        window->resize(600, 800);
        // The toast of an added product goes through this messenger, and the buyer test reads it
        // back from there.
        installAppMessenger(window.get());
        // With holdNext set, the request is kept in held and gets no reply until the test passes
        // it to server.reply(). The flag is not cleared here, so later list requests are held as
        // well for as long as it is true.
        server.on(Envelope::kOwnerPostsRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            ++asked;
            if (holdNext) {
                held = request;
                return std::nullopt;
            }
            return listReply();
        });
        // An empty spaceAnswer leaves the request unanswered, which is how a test keeps the space
        // unknown. spaceAsked still counts it, so the test can tell that the screen did ask.
        server.on(Envelope::kSpaceRequest, [this](const Envelope&) -> std::optional<Envelope> {
            ++spaceAsked;
            if (!spaceAnswer)
                return std::nullopt;
            return *spaceAnswer;
        });
        // By default anna is a plain member of the shop, so door and products both load. Tests
        // change spaceAnswer before they build a screen.
        Envelope space;
        SpaceResponse* response = space.mutable_space_response();
        *response->mutable_space() = shop;
        response->set_my_role("member");
        response->set_join_state("member");
        response->set_description("Gear for the ridge");
        spaceAnswer = space;
    }

    void TearDown() override
    {
        // The screen is a child of the window. Were the window destroyed first, it would delete
        // the screen, and body would then delete it a second time.
        body.reset();
        window.reset();
        SessionFixture::TearDown();
    }

    // Builds the reply from posts as they are at the time of the call, so a test can change the
    // stock between two loads or between a held request and its answer.
    Envelope listReply() const
    {
        Envelope reply;
        // Touching the field selects the payload even when posts is empty. Without it an empty
        // shop would send an envelope with no payload instead of an empty list.
        reply.mutable_post_list();
        for (const Post& post : posts)
            *reply.mutable_post_list()->add_posts() = post;
        return reply;
    }

    // Returns once loading() is false, which takes an answer, or a refusal, to both the list and
    // the space request. With spaceAnswer empty the wait would run out, so that test builds its
    // screen by hand.
    ShopScreen& open(bool manager = false)
    {
        body = std::make_unique<ShopScreen>(shop, manager, nullptr, opener(), window.get());
        body->resize(420, 700);
        body->show();
        EXPECT_TRUE(waitUntil([this] { return !body->loading(); }));
        return *body;
    }

    // Counts list requests in the server's own log instead of in the handler, so those that were
    // refused count too.
    int listsAsked() const
    {
        int n = 0;
        for (const Envelope& e : server.received())
            n += e.payload_case() == Envelope::kOwnerPostsRequest;
        return n;
    }

    Chat shop;
    std::vector<Post> posts;
    // Records which post was opened and on which list. The zeros say that a press on a card opens
    // the page itself, aimed at no comment and no review. The callback holds the fixture, which
    // therefore has to outlive the screen.
    ShopScreen::OpenPost opener()
    {
        return [this](const Post& post, PostListController& list, std::int64_t comment, std::int64_t review) {
            opened.push_back(post.id());
            openedList = &list;
            EXPECT_EQ(comment, 0);
            EXPECT_EQ(review, 0);
        };
    }

    int asked = 0;
    int spaceAsked = 0;
    std::optional<Envelope> spaceAnswer;
    std::vector<std::uint64_t> opened;
    // Points into the screen that opened the post and is not owned here, so it is good only while
    // that screen lives.
    PostListController* openedList = nullptr;
    bool holdNext = false;
    // The latest request kept back by holdNext. Tests reset it before they wait for another, or
    // the wait would end at once on the old one.
    std::optional<Envelope> held;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<ShopScreen> body;
};

TEST_F(ShopScreenTest, ABuyerAddsWhatIsInStock)
{
    Post note;
    note.set_id(9);
    note.set_kind("text");  // not a product: no card
    // The last two numbers are stock and reserved units. Product 1 has 3 - 1 = 2 left, product 2
    // has stock -1 and so no limit, and product 3 has 2 - 2 = 0 left.
    posts = {productPost(1, kBodyShop, 459000, 3, 1), productPost(2, kBodyShop, 0, -1), productPost(3, kBodyShop, 1500, 2, 2),
             note};
    ShopScreen& b = open();
    // Four posts give three cards, as the text post is passed over.
    ASSERT_EQ(b.cards().size(), 3u);
    EXPECT_EQ(b.shown(), QStringLiteral("grid"));
    const bool offers[] = {true, true, false};  // 2 left, unlimited, sold out
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(b.cards()[i]->offersAdd(), offers[i]) << i;

    // The press has to land on the add button itself, because a press elsewhere on the card opens
    // the product's page.
    const QPoint add = b.cards()[0]->addButtonRect().center();
    QTest::mouseClick(b.cards()[0], Qt::LeftButton, {}, add);
    QTest::mouseClick(b.cards()[0], Qt::LeftButton, {}, add);
    QTest::mouseClick(b.cards()[0], Qt::LeftButton, {}, add);  // only 2 are there
    // Three presses, but 3 in stock less 1 reserved leaves 2, so the third adds nothing.
    EXPECT_EQ(carts().count(kBodyShop), 2);
    EXPECT_EQ(appMessenger()->currentText(), appStrings().shopAddedToCart());
}

TEST_F(ShopScreenTest, AManagerBuysNothingHere)
{
    // Stock is unlimited here, so the missing add button can only come from the manager flag and
    // not from a sold-out product.
    posts = {productPost(1, kBodyShop, 459000, -1)};
    ShopScreen& b = open(true);
    ASSERT_EQ(b.cards().size(), 1u);
    EXPECT_FALSE(b.cards()[0]->offersAdd());
}

TEST_F(ShopScreenTest, SpinnerOnlyUntilTheFirstLoadThenSilentReloads)
{
    // Set before the screen is built so that its first list request is caught. The space request
    // is still answered, so the list alone keeps the spinner up.
    holdNext = true;
    body = std::make_unique<ShopScreen>(shop, false, nullptr, opener(), window.get());
    body->show();
    ASSERT_TRUE(waitUntil([this] { return held.has_value(); }));
    EXPECT_EQ(body->shown(), QStringLiteral("spinner"));
    // isVisible() is true only when the parents are shown as well, so the window has to be shown
    // before the spinner can be waited for.
    window->show();
    const auto* spinner = body->findChild<QWidget*>(QStringLiteral("shop products spinner"));
    ASSERT_NE(spinner, nullptr);
    ASSERT_TRUE(waitUntil([spinner] { return spinner->isVisible() && spinner->width() > 0; }));
    // posts is still empty, so this first answer takes the screen from the spinner to the empty
    // state.
    server.reply(*held, listReply());  // nothing yet
    ASSERT_TRUE(waitUntil([this] { return !body->loading(); }));
    EXPECT_EQ(body->shown(), QStringLiteral("empty"));
    const auto* empty = body->findChild<QLabel*>(QStringLiteral("shop no products"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisibleTo(body.get()));
    EXPECT_EQ(empty->text(), appStrings().shopNoProducts());

    // Stock moved somewhere: asked again, the old content stays meanwhile.
    posts = {productPost(1, kBodyShop, 100, 4)};
    // Forgets the first request so that the wait below ends on the second. holdNext is still true,
    // so the reload is held too.
    held.reset();
    // The screen reloads when this value changes. Adding one guarantees a change whatever earlier
    // tests left in it.
    stockMoved().setValue(stockMoved().value() + 1);
    ASSERT_TRUE(waitUntil([this] { return held.has_value(); }));
    // The reload is under way and unanswered, yet the screen stays on the empty state instead of
    // going back to the spinner.
    EXPECT_EQ(body->shown(), QStringLiteral("empty"));
    server.reply(*held, listReply());
    ASSERT_TRUE(waitUntil([this] { return body->cards().size() == 1u; }));
    EXPECT_EQ(body->shown(), QStringLiteral("grid"));

    // A failed reload keeps the cards.
    server.refuse(Envelope::kOwnerPostsRequest, "busy");
    const int before = listsAsked();
    int loads = 0;
    // Connected after the earlier loads, so loads counts just the refused one. The signal comes
    // after a failure too, which gives the test an end to wait for when nothing on the screen
    // changes.
    QObject::connect(body.get(), &ShopScreen::loaded, [&loads] { ++loads; });
    stockMoved().setValue(stockMoved().value() + 1);
    ASSERT_TRUE(waitUntil([&loads] { return loads == 1; }));
    // One change of stock makes one request, and by the time loaded comes the refusal has led to
    // no second one.
    EXPECT_EQ(listsAsked(), before + 1);
    EXPECT_EQ(body->cards().size(), 1u);
    EXPECT_EQ(body->shown(), QStringLiteral("grid"));
}

TEST_F(ShopScreenTest, TheDoorComesWithTheSpaceAndACardOpensItsPage)
{
    posts = {productPost(1, kBodyShop, 459000, 3), productPost(2, kBodyShop, 100, -1)};
    // The space is not known yet: no door, the products show all the same.
    spaceAnswer.reset();
    body = std::make_unique<ShopScreen>(shop, false, nullptr, opener(), window.get());
    body->resize(420, 700);
    body->show();
    // Both conditions matter: the space was asked for and left open, while the products have
    // already arrived.
    ASSERT_TRUE(waitUntil([this] { return spaceAsked == 1 && body->cards().size() == 2u; }));
    EXPECT_EQ(body->door(), nullptr);
    EXPECT_TRUE(body->loading()) << "the spinner goes when both answers are in";
    // The old screen goes before the next is built. It would otherwise still listen for moved
    // stock and add its requests to the counts.
    body.reset();

    // A refusal is an answer, unlike the silence above, so open() can finish its wait here.
    server.refuse(Envelope::kSpaceRequest, "busy");
    ShopScreen& failed = open();
    EXPECT_EQ(failed.door(), nullptr) << "a failed space leaves no door";
    EXPECT_EQ(failed.shown(), QStringLiteral("grid"));
    body.reset();

    Envelope space;
    SpaceResponse* response = space.mutable_space_response();
    *response->mutable_space() = shop;
    response->set_my_role("member");
    response->set_join_state("member");
    response->set_description("Gear for the ridge");
    spaceAnswer = space;
    // Registering the handler again takes the place of the refusal set above, so the next screen
    // gets the space.
    server.on(Envelope::kSpaceRequest, [this](const Envelope&) -> std::optional<Envelope> {
        ++spaceAsked;
        return *spaceAnswer;
    });
    ShopScreen& b = open();
    ASSERT_TRUE(b.space());
    EXPECT_EQ(b.space()->description(), "Gear for the ridge");
    ASSERT_NE(b.door(), nullptr);
    SpaceDoor* door = b.door();
    // A reload keeps the one door, given the new inputs.
    const int lists = listsAsked();
    // Taken after open() has finished, so that the reload shows as exactly one more request of
    // each kind.
    const int spaces = spaceAsked;
    stockMoved().setValue(stockMoved().value() + 1);
    // The requests are waited for first. Right after the change the screen still holds two cards
    // from the old load, so the next condition alone could pass before the reload began.
    ASSERT_TRUE(waitUntil([&] { return listsAsked() == lists + 1 && spaceAsked == spaces + 1; }));
    ASSERT_TRUE(waitUntil([&] { return !b.loading() && b.cards().size() == 2u; }));
    // The same pointer means the door was updated in place. A new door would lose what it was
    // showing, such as an action still running.
    EXPECT_EQ(b.door(), door);

    // This point lies on the card but off its add button, so the press opens the page of the
    // second product, post 2.
    QTest::mouseClick(b.cards()[1], Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(opened, (std::vector<std::uint64_t>{2}));
    // The page is handed the screen's own list and not a copy, so both work on the same posts.
    EXPECT_EQ(openedList, &b.list());
    EXPECT_EQ(b.list().postsView().size(), 2u) << "the page works on the front's list";
}

TEST(ShopProductGrid, TilesAtMost220WideAndFilling)
{
    // Tiles stand 8 apart. At 396 one column would pass 220, so there are two of (396 - 8) / 2 =
    // 194. At 221 two columns give 106.5, cut to 106, and at 1256 six give (1256 - 40) / 6 = 202
    // after rounding down. Below 220 a lone tile takes the full width.
    const struct {
        int width;
        int columns;
        int tile;
    } cases[] = {{396, 2, 194}, {220, 1, 220}, {221, 2, 106}, {1256, 6, 202}, {100, 1, 100}};
    for (const auto& c : cases) {
        EXPECT_EQ(ShopProductGrid::columnsFor(c.width), c.columns) << c.width;
        const QSize tile = ShopProductGrid::tileFor(c.width);
        EXPECT_EQ(tile.width(), c.tile) << c.width;
        // Width to height is 0.72, so a tile 194 wide is 194 / 0.72 = 269.4, rounded to 269 high.
        EXPECT_EQ(tile.height(), int(std::lround(c.tile / 0.72))) << c.width;
        // Rounding down keeps a row inside the grid: at 221 it is 106 * 2 + 8 = 220. Rounding up
        // to 107 would make 222 and overflow.
        EXPECT_LE(tile.width() * c.columns + 8 * (c.columns - 1), c.width) << c.width;
    }
}

TEST(ShopProductGrid, ARightToLeftLanguageFillsRowsFromTheRight)
{
    ShopProductGrid grid;
    grid.resize(396, 600);
    grid.setCards({new ProductCard(productPost(1, kBodyShop, 100), [] {}), new ProductCard(productPost(2, kBodyShop, 100), [] {})});
    // The grid is not shown and no events run in between, so this also checks that setCards()
    // places the cards at once.
    EXPECT_EQ(grid.cards()[0]->geometry(), QRect(0, 0, 194, 269));
    grid.setLayoutDirection(Qt::RightToLeft);  // as a switch to Arabic does
    // Mirrored, the first card starts at 396 - 194 = 202 and the second takes the left edge.
    // Changing the direction is enough to place them again.
    EXPECT_EQ(grid.cards()[0]->geometry(), QRect(202, 0, 194, 269));
    EXPECT_EQ(grid.cards()[1]->geometry(), QRect(0, 0, 194, 269));
}

TEST_F(ShopScreenTest, AShopChatShowsItsProductsInsteadOfMessages)
{
    posts = {productPost(1, kBodyShop, 100, 5)};
    // Registers the shop's body for chats of that kind, so it has to come before the ChatScreen is
    // built.
    installShopScreens();
    ChatController controller(shop, {}, ChatControllerOptions{});
    auto* screen = new ChatScreen(controller, window.get());
    screen->resize(420, 700);
    window->show();
    screen->show();
    // The cast gives null if the chat screen made some other body, which the next check reports.
    auto* shown = qobject_cast<ShopScreen*>(screen->body());
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisibleTo(screen));
    EXPECT_FALSE(screen->dropZone()->isVisibleTo(screen));
    ASSERT_TRUE(waitUntil([shown] { return shown->cards().size() == 1u; }));
    EXPECT_TRUE(shown->cards()[0]->offersAdd()) << "a member buys";
    // Deleted by hand although the window is its parent. Left to the window, it would live on
    // until TearDown, after the controller it refers to has gone out of scope.
    delete screen;
    controller.dispose();
    // The factory is registered for the whole process, so it is taken out again for the tests that
    // follow.
    setChatBodyFactory("shop", nullptr);
}

// The order lists the bars ask for, answered from `orders`, and the `mine`
// each asked with.
struct BarOrders {
    std::vector<Order> orders;
    std::vector<bool> asked;
};

// The handler keeps a reference to state, so the caller declares state before the bar that asks.
// Orders are read at each request, and the recorded mine flag tells a buyer's question from the
// staff's.
void answerOrders(FakeServer& server, BarOrders& state)
{
    server.on(Envelope::kOrdersRequest, [&state](const Envelope& request) -> std::optional<Envelope> {
        state.asked.push_back(request.orders_request().mine());
        Envelope reply;
        reply.mutable_orders_response();
        for (const Order& order : state.orders)
            *reply.mutable_orders_response()->add_orders() = order;
        return reply;
    });
}

TEST_F(ShopScreenTest, TheCartBarFollowsTheCartAndTheBuyersOrderTalk)
{
    BarOrders state;
    // The last two numbers are the order's chat and its unread count. Order 7 has 2 unread in chat
    // 700, while order 8 has 5 but chat 0, meaning no chat, and must not light the dot.
    state.orders = {orderOf(7, kBodyShop, anna.id(), 700, 2), orderOf(8, kBodyShop, anna.id(), 0, 5)};
    answerOrders(server, state);
    ShopCartBar bar(shop, window.get());
    const QString cart = appStrings().shopCart();
    EXPECT_EQ(bar.cartButton()->label(), cart);
    ASSERT_TRUE(waitUntil([&bar] { return bar.dotShown(); })) << "the shop wrote twice in an order's chat";
    EXPECT_EQ(state.asked, std::vector<bool>{true}) << "a buyer's own orders";

    carts().add(productPost(1, kBodyShop, 100), 2);
    EXPECT_EQ(bar.cartButton()->label(), cart + QStringLiteral(" · 2"));
    carts().add(productPost(2, kBodyShop, 300));
    carts().add(productPost(3, kBodyShop + 1, 300), 4);  // another shop's cart
    // The label counts units of this shop alone: 2 of product 1 and 1 of product 2 make 3, and the
    // 4 units from the other shop stay out.
    EXPECT_EQ(bar.cartButton()->label(), cart + QStringLiteral(" · 3"));
    // A quantity of 0 takes the product out of the cart, which leaves 3 - 2 = 1.
    carts().setQty(kBodyShop, 1, 0);
    EXPECT_EQ(bar.cartButton()->label(), cart + QStringLiteral(" · 1"));
    carts().clear(kBodyShop);
    EXPECT_EQ(bar.cartButton()->label(), cart);

    // The argument is a chat id, not an order id. Reading chat 700 puts the dot out although order
    // 8 still carries 5 unread.
    orderAttention().opened(700);
    EXPECT_FALSE(bar.dotShown()) << "the order without a chat does not count";
    orderAttention().take({orderOf(9, kBodyShop + 1, anna.id(), 900, 3)}, kBodyShop + 1);
    EXPECT_FALSE(bar.dotShown()) << "another shop's talk";
}

TEST_F(ShopScreenTest, TheLedgerBarOpensTheLedgerAndWearsTheStaffsDot)
{
    BarOrders state;
    state.orders = {orderOf(7, kBodyShop, boris.id(), 700, 0)};
    answerOrders(server, state);
    int opened = 0;
    ShopComposerBar bar(shop, [&opened] { ++opened; }, window.get());
    EXPECT_EQ(bar.ledgerButton()->label(), appStrings().ledgerTitle());
    // With nothing unread there is no dot to wait for, so the wait is for the request itself.
    ASSERT_TRUE(waitUntil([&state] { return !state.asked.empty(); }));
    EXPECT_EQ(state.asked, std::vector<bool>{false}) << "all of the shop's orders";
    EXPECT_FALSE(bar.dotShown());
    // Hands the bar's source a fresher copy of the same order, now with 1 unread. The dot follows
    // without another request to the server.
    orderAttention().take({orderOf(7, kBodyShop, boris.id(), 700, 1)}, kBodyShop);
    EXPECT_TRUE(bar.dotShown()) << "the buyer wrote";
    orderAttention().readAll(kBodyShop);
    EXPECT_FALSE(bar.dotShown());
    bar.show();
    QTest::mouseClick(bar.ledgerButton(), Qt::LeftButton);
    EXPECT_EQ(opened, 1);
}

}  // namespace
}  // namespace kestu::tests
