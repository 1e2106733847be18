// The shop staff's sheets and desk, over the demo world's Trail outfitters
// seen by its owner.
//   add-product-sheet                                  (a name and a price typed, no picture)
//   product-edit-sheet                                 (the trekking poles)
//   ledger        --state products|orders|chat        (chat: the order on its way, its chat open)
//   books         --state empty|entries|entry-sheet|remove
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/net/api_content.h"
#include "app/net/session.h"
#include "app/screens/shop/books_tab.h"
#include "app/screens/shop/ledger_screen.h"
#include "app/screens/shop/product_sheets.h"
#include "app/widgets/form_rows.h"
#include "kestu.pb.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// The owner of Trail outfitters is the second demo account.
constexpr int kDeskOwner = 1;

// Only the id comes from the database, found by handle, so it follows whatever id the shop was
// given there; the kind, title and public flag are written by hand. The queries for products and
// orders below filter on this id, so it has to be the real one for them to match rows.
Chat deskShop(DemoWorld& world)
{
    Chat shop;
    shop.set_id(world.value(QStringLiteral("SELECT id FROM chats WHERE handle = 'outfitters'")));
    shop.set_kind("shop");
    shop.set_title("Trail outfitters");
    shop.set_is_public(true);
    return shop;
}

// The first arg() fills %1 with the shop id, the second turns '%2%' into the name plus one
// trailing wildcard. "Headlamp" gives LIKE 'Headlamp%', so the name has to be the beginning of the
// product's text, not just a part of it. When scenePost has nothing for the id, the caller gets a
// blank Post with id 0 instead of an empty optional.
Post deskProduct(DemoWorld& world, const Chat& shop, const char* name)
{
    const std::uint64_t id = world.value(QStringLiteral("SELECT id FROM posts WHERE owner_kind = 'shop' AND owner_id = %1 "
                                                        "AND text LIKE '%2%'")
                                             .arg(shop.id())
                                             .arg(QLatin1String(name)));
    return scenePost(id).value_or(Post{});
}

// The world is brought up for its effect and the returned reference dropped. The board stays bare
// because the prepare functions put their sheets on it afterwards.
QWidget* buildDeskBoard(const SceneOptions&)
{
    demoWorld(kDeskOwner);
    return new Board;
}

void prepareAddProductScene(QWidget* board, const SceneOptions&)
{
    DemoWorld& world = demoWorld(kDeskOwner);
    // Nothing here keeps the shared optional, so a result written to it ends with the sheet.
    auto* sheet = new AddProductSheet(board, deskShop(world), std::make_shared<std::optional<Post>>());
    sheet->nameField()->lineEdit()->setText(QStringLiteral("Trail stove"));
    sheet->priceRow()->lineEdit()->setText(QStringLiteral("3 490"));
}

KESTU_SCENE(QStringLiteral("add-product-sheet"),
            {QStringLiteral("a manager's new product: name, price in roubles, picture row"), QSize(420, 720),
             buildDeskBoard, prepareAddProductScene});

void prepareProductEditScene(QWidget* board, const SceneOptions&)
{
    DemoWorld& world = demoWorld(kDeskOwner);
    const Chat shop = deskShop(world);
    Post poles = deskProduct(world, shop, "Trekking poles");
    // Specs and delivery are written to the local copy of the post, so the sheet has both facts to
    // show while the stored product stays as it was. On a blank post mutable_product() would
    // create the product part first.
    poles.mutable_product()->set_specs("Material: carbon\nLength: 110–135 cm");
    poles.mutable_product()->set_delivery("Post or pick-up at the hut");
    new ProductEditSheet(board, poles, std::make_shared<std::optional<Post>>());
}

KESTU_SCENE(QStringLiteral("product-edit-sheet"),
            {QStringLiteral("the editor of a product's price, stock, visibility and facts"), QSize(420, 900),
             buildDeskBoard, prepareProductEditScene});

QWidget* buildLedgerScene(const SceneOptions& options)
{
    // The state is the map's first key and its value is ignored, so "--state orders" is enough;
    // with no state at all the products tab is shown.
    const QString state = options.state.isEmpty() ? QStringLiteral("products") : options.state.begin().key();
    DemoWorld& world = demoWorld(kDeskOwner);
    const Chat shop = deskShop(world);
    // Stays empty except in the chat state, where the id of a shipping order makes the ledger open
    // on that order.
    std::optional<std::uint64_t> open;
    if (state == QLatin1String("chat"))
        open = world.value(
            QStringLiteral("SELECT id FROM shop_orders WHERE shop_id = %1 AND status = 'shipping'").arg(shop.id()));
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    auto* ledger = new LedgerScreen(shop, open, true, {}, board);
    column->addWidget(ledger);
    // Both lists are awaited whichever tab is wanted, so the switch to tab 1 below finds the
    // orders already there.
    sceneSpin([ledger] { return ledger->products() && ledger->orders(); });
    if (state == QLatin1String("orders"))
        ledger->selectTab(1);
    return board;
}

KESTU_SCENE(QStringLiteral("ledger"),
            {QStringLiteral("the staff's ledger of Trail outfitters (--state products|orders|chat)"), QSize(420, 900),
             buildLedgerScene, [](QWidget* root, const SceneOptions&) { scenePicturesSettle(root); }});

QWidget* buildBooksScene(const SceneOptions& options)
{
    const QString state = options.state.isEmpty() ? QStringLiteral("entries") : options.state.begin().key();
    DemoWorld& world = demoWorld(kDeskOwner);
    Chat shop = deskShop(world);
    // A shop id nobody keeps books under: an empty book.
    if (state == QLatin1String("empty"))
        shop.set_id(990003);
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(12, 8, 12, 8);
    // In the empty state the id is already 990003 at this point, so these lookups run against that
    // shop too.
    std::vector<Post> products{deskProduct(world, shop, "Trekking poles"), deskProduct(world, shop, "Headlamp")};
    auto* books = new BooksTab(shop, products, true, board);
    column->addWidget(books);
    // has_value() tells "answered" from "still loading": an empty list also counts, so the empty
    // state ends its wait like the others.
    sceneSpin([books] { return books->entries().has_value(); });
    return board;
}

// Runs on the finished board. Only entry-sheet and remove add something; empty and entries are
// complete as built.
void prepareBooksScene(QWidget* board, const SceneOptions& options)
{
    const QString state = options.state.isEmpty() ? QStringLiteral("entries") : options.state.begin().key();
    DemoWorld& world = demoWorld(kDeskOwner);
    const Chat shop = deskShop(world);
    if (state == QLatin1String("entry-sheet")) {
        auto* sheet = new EntrySheet(board, shop, {deskProduct(world, shop, "Trekking poles")}, true,
                                     std::make_shared<std::optional<ShopEntry>>());
        sheet->choose(deskProduct(world, shop, "Trekking poles"));
        sheet->moduleRow()->lineEdit()->setText(QStringLiteral("purchase"));
        sheet->qtyRow()->lineEdit()->setText(QStringLiteral("6"));
    } else if (state == QLatin1String("remove")) {
        // The entries were awaited while the board was built, but they are an optional and are
        // checked before being dereferenced. Lines with post id 0 name no product and are passed
        // over.
        auto* books = board->findChild<BooksTab*>();
        if (books && books->entries())
            for (const ShopEntry& entry : *books->entries())
                if (entry.post_id() != 0) {
                    // The lambda captures nothing and takes the widget and the entry as parameters
                    // on purpose. Parameters are copied into the coroutine's frame and live as
                    // long as it does, while captures would sit in this temporary lambda and be
                    // gone by the time the question is answered.
                    runLogged(
                        [](QWidget* where, ShopEntry line) -> QCoro::Task<void> {
                            // Held in a local of the coroutine, so the task lives through the
                            // whole wait.
                            auto asking = askRemoveEntry(where, std::move(line));
                            co_await asking;
                        }(board, entry),
                        QStringLiteral("scene: remove"));
                    // One question is enough: without the break each product line would open its
                    // own.
                    break;
                }
    }
}

KESTU_SCENE(QStringLiteral("books"),
            {QStringLiteral("the shop's books (--state empty|entries|entry-sheet|remove)"), QSize(420, 900),
             buildBooksScene, prepareBooksScene});

}  // namespace
}  // namespace kestu::screenshot
