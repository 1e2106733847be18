// The books offscreen against the fake server: figures kept apart per
// currency, the categories panel, lines and their amounts, what the entry
// sheet refuses and sends, and which lines come off and how.
#include <gtest/gtest.h>

#include <QtGui/QContextMenuEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include "app/l10n/app_localizations.h"
#include "app/screens/shop/books_tab.h"
#include "app/widgets/form_rows.h"
#include "app/widgets/toast.h"
#include "tests/shop/shop_fixture.h"
#include "tests/support/await.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Runs the shop's money book at three depths: the pure functions that sum and word entries, then
// the tab widget, then the sheet that writes an entry. The fixture's fake server answers list
// requests from `entries` and records what the widgets send in `sent` and `removed`, so a test
// fills `entries`, calls `open()`, acts, and reads the records back. Dialogs are bypassed by
// swapping static hooks, which have to be put back because they outlive a single test. Stock
// changes are checked as differences from an earlier `stockMoved()` value.
constexpr std::uint64_t kBooksShop = 74;

// Builds one entry with amounts in minor units, so 150000 is 1500.00. The defaults give a
// handwritten roubles line without category, order or product. Amounts are passed unsigned in
// spirit: the direction comes from `kind`.
ShopEntry line(std::uint64_t id, const char* kind, std::int64_t amount, const char* currency = "RUB",
               const char* module = "", std::uint64_t orderId = 0, std::uint64_t postId = 0, std::int64_t qty = 0)
{
    ShopEntry e;
    e.set_id(id);
    e.set_shop_id(kBooksShop);
    e.set_kind(kind);
    e.set_amount_minor(amount);
    e.set_currency(currency);
    e.set_module(module);
    e.set_order_id(orderId);
    e.set_post_id(postId);
    e.set_qty(qty);
    // A product title goes with a product id, so plain money lines carry none.
    if (postId != 0)
        e.set_post_title("Trekking poles");
    return e;
}

// Currencies are expected in the order they first appear. In the second case salary counts as an
// expense: 50000 + 20000 = 70000, and 150000 - 70000 leaves 80000. In the third, "usd" and "USD"
// fall together as 1000 + 500 = 1500, and an empty currency is counted as RUB.
TEST(BookFigures, SumsStayApartPerCurrency)
{
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const struct {
        std::vector<ShopEntry> entries;
        std::vector<std::tuple<std::string, std::optional<std::int64_t>, std::optional<std::int64_t>,
                               std::optional<std::int64_t>>>
            sums;  // currency, balance, income, expense
        // True as soon as one currency has a balance below zero. In the overflow case the RUB
        // balance is unknown, and it is the EUR balance of -1 that makes it true.
        bool negative;
    } cases[] = {
        {{}, {}, false},
        {{line(1, "income", 150000), line(2, "expense", 50000), line(3, "salary", 20000)},
         {{"RUB", 80000, 150000, 70000}},
         false},
        // USD first; roubles never added to dollars.
        {{line(1, "income", 1000, "usd"), line(2, "expense", 5000, ""), line(3, "income", 500, "USD")},
         {{"USD", 1500, 1500, 0}, {"RUB", -5000, 0, 5000}},
         true},
        {{line(1, "expense", 0), line(2, "expense", 1)}, {{"RUB", -1, 0, 1}}, true},
        // A sum that does not fit is none, never wrapped.
        {{line(1, "income", max), line(2, "income", 1), line(3, "expense", 1, "EUR")},
         {{"RUB", std::nullopt, std::nullopt, 0}, {"EUR", -1, 0, 1}},
         true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const BookFigures figures = bookFigures(cases[i].entries);
        // Has to stop the test on a mismatch, since the loop below indexes both lists by the same
        // `c`.
        ASSERT_EQ(figures.currencies.size(), cases[i].sums.size()) << i;
        for (std::size_t c = 0; c < cases[i].sums.size(); ++c) {
            const auto& [currency, balance, income, expense] = cases[i].sums[c];
            EXPECT_EQ(figures.currencies[c].currency, currency) << i;
            EXPECT_EQ(figures.currencies[c].balance, balance) << i << " " << currency;
            EXPECT_EQ(figures.currencies[c].income, income) << i << " " << currency;
            EXPECT_EQ(figures.currencies[c].expense, expense) << i << " " << currency;
        }
        EXPECT_EQ(figures.negative(), cases[i].negative) << i;
    }
    // A sum that overflowed is worded as a dash beside the others instead of being dropped, and an
    // empty list still reads as zero roubles.
    EXPECT_EQ(bookAmountsText({{"USD", 1500}, {"RUB", std::nullopt}}),
              formatMinor(1500, "USD") + QStringLiteral(" · —"));
    EXPECT_EQ(bookAmountsText({}), formatMinor(0, "RUB"));
}

TEST(BookFigures, CategoriesInTheOrderTheyCome)
{
    // The two salary lines are not adjacent, yet they fall into one category at the place of the
    // first. Its sum is signed: -100 - 50 = -150. The line without a module gets the dash as its
    // category name.
    const BookFigures figures = bookFigures(
        {line(1, "expense", 100, "RUB", "salary"), line(2, "income", 300), line(3, "expense", 50, "RUB", "salary")});
    ASSERT_EQ(figures.categories.size(), 2u);
    EXPECT_EQ(figures.categories[0].name, QStringLiteral("salary"));
    EXPECT_EQ(figures.categories[0].sums.front().second, std::optional<std::int64_t>(-150));
    EXPECT_EQ(figures.categories[1].name, QStringLiteral("—"));
}

TEST(BookLines, TitlesAndAmounts)
{
    // Amount 0 with product 9 and 2 units makes this a goods-only line. Its title joins the
    // module, the stock wording and the note with middle dots.
    ShopEntry goods = line(1, "expense", 0, "RUB", "purchase", 0, 9, 2);
    goods.set_note("from the depot");
    EXPECT_EQ(bookEntryTitle(goods), QStringLiteral("purchase · ") + appStrings().booksStockIn(u"Trekking poles", 2) +
                                         QStringLiteral(" · from the depot"));
    EXPECT_TRUE(bookEntryAmount(goods).isEmpty()) << "no amount on a goods-only line";
    // The sign is the typographic minus U+2212, not the ASCII hyphen, so a comparison with "-"
    // would fail.
    EXPECT_EQ(bookEntryAmount(line(2, "expense", 30000)), QStringLiteral("\u2212") + formatMinor(30000, "RUB"));
    EXPECT_EQ(bookEntryAmount(line(3, "income", 30000)), QStringLiteral("+") + formatMinor(30000, "RUB"));
}

class BooksTabTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        signIn({Account{anna, QStringLiteral("tok-anna")}});
        shop.set_id(kBooksShop);
        shop.set_kind("shop");
        window = std::make_unique<QWidget>();
        window->resize(600, 800);
        installAppMessenger(window.get());
        window->show();
        // Reads `entries` at the time of each request, so a test must set it before `open()`;
        // changing it later does not alter a tab that has already loaded.
        server.on(Envelope::kShopEntriesRequest, [this](const Envelope&) -> std::optional<Envelope> {
            Envelope reply;
            reply.mutable_shop_entries_response();
            for (const ShopEntry& e : entries)
                *reply.mutable_shop_entries_response()->add_entries() = e;
            return reply;
        });
        // Records the entry before answering, which lets a test prove that a refused form sent
        // nothing. The stored id comes after the push, so the first one is 101.
        server.on(Envelope::kShopEntryUpsertRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            sent.push_back(request.shop_entry_upsert_request().entry());
            Envelope reply;
            ShopEntry* stored = reply.mutable_shop_entry_changed()->mutable_entry();
            *stored = request.shop_entry_upsert_request().entry();
            stored->set_id(100 + sent.size());
            return reply;
        });
        server.on(Envelope::kShopEntryDeleteRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            removed.push_back(request.shop_entry_delete_request());
            Envelope reply;
            // Answers with the deleted flag alone and leaves `entries` as it was. A line that
            // disappears from the tab was therefore taken off by the tab itself.
            reply.mutable_shop_entry_changed()->set_deleted(true);
            return reply;
        });
        // The asker is a static hook shared by all tabs. The replacement notes which entry was
        // asked about and returns `answer` as it stands at that moment, so tests can change the
        // reply between calls.
        savedAsker = BooksTab::removeAsker();
        BooksTab::removeAsker() = [this](QWidget*, ShopEntry entry) -> QCoro::Task<std::optional<bool>> {
            asked.push_back(entry.id());
            co_return answer;
        };
    }

    void TearDown() override
    {
        BooksTab::removeAsker() = savedAsker;
        // The tab goes before the window it was given as parent. Qt parents delete their children,
        // so the other order would leave `tab` owning a widget that is already gone.
        tab.reset();
        window.reset();
        SessionFixture::TearDown();
    }

    // Returns once the first list has arrived, so callers may dereference `entries()`. The
    // reference dies with `tab.reset()` or the next `open()`. The check is an EXPECT because
    // ASSERT needs a function returning void.
    BooksTab& open(std::vector<Post> products = {}, bool owner = true)
    {
        tab = std::make_unique<BooksTab>(shop, std::move(products), owner, window.get());
        tab->resize(500, 700);
        tab->show();
        EXPECT_TRUE(waitUntil([this] { return tab->entries().has_value(); }));
        return *tab;
    }

    // `isHidden()` looks at the row's own hidden state, not at whether its ancestors are on
    // screen.
    std::vector<BookEntryRow*> rows() const
    {
        auto found = tab->findChildren<BookEntryRow*>();
        std::vector<BookEntryRow*> out;
        for (BookEntryRow* r : found)
            if (!r->isHidden())
                out.push_back(r);
        return out;
    }

    Chat shop;
    std::vector<ShopEntry> entries;
    std::vector<ShopEntry> sent;
    std::vector<ShopEntryDeleteRequest> removed;
    std::vector<std::uint64_t> asked;
    // Three states: empty means the dialog was dismissed and nothing is deleted, false deletes
    // without cancelling, true deletes and cancels.
    std::optional<bool> answer;
    BooksTab::RemoveAsker savedAsker;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<BooksTab> tab;
};

// What counts is distinct categories, not lines: sales and rent show the panel, sales twice does
// not. Two lines without a module share the dash category, so they count as one as well.
TEST_F(BooksTabTest, TheCategoriesPanelComesWithTwoCategories)
{
    const struct {
        std::vector<ShopEntry> lines;
        bool panel;
    } cases[] = {
        {{line(1, "income", 100, "RUB", "sales"), line(2, "expense", 50, "RUB", "rent")}, true},
        {{line(1, "income", 100, "RUB", "sales"), line(2, "expense", 50, "RUB", "sales")}, false},
        {{line(1, "income", 100), line(2, "expense", 50)}, false},
    };
    for (const auto& c : cases) {
        entries = c.lines;
        BooksTab& t = open();
        ASSERT_EQ(t.entries()->size(), c.lines.size());
        const QWidget* panel = t.findChild<QWidget*>(QStringLiteral("books categories"));
        // The panel may be absent or merely hidden; both pass as not shown.
        EXPECT_EQ(panel != nullptr && !panel->isHidden(), c.panel);
        tab.reset();
    }
    entries.clear();
    BooksTab& empty = open();
    const QWidget* text = empty.findChild<QWidget*>(QStringLiteral("books empty"));
    EXPECT_TRUE(text && text->isVisibleTo(&empty));
}

TEST_F(BooksTabTest, OnlyLinesWrittenByHandComeOff)
{
    entries = {line(1, "income", 60000, "RUB", "", 7), line(2, "expense", 0, "RUB", "purchase", 0, 9, 2),
               line(3, "expense", 500)};
    BooksTab& t = open();
    auto shown = rows();
    ASSERT_EQ(shown.size(), 3u);
    for (BookEntryRow* row : shown) {
        // A right click and a long press; a plain click does nothing.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(10, 10), row->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(row, &menu);
        QTest::mousePress(row, Qt::LeftButton, {}, QPoint(10, 10));
        // Moves the test clock past the long-press limit while the button is still down; releasing
        // first would make it an ordinary click.
        clock.advance(BookEntryRow::kLongPressMs);
        QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, 10));
    }
    // Two removable rows times two gestures gives four questions. The plain click adds none, and
    // the order's row adds none.
    ASSERT_TRUE(waitUntil([this] { return asked.size() == 4u; }));
    EXPECT_EQ(asked, (std::vector<std::uint64_t>{2, 2, 3, 3})) << "never the order's line";
    EXPECT_TRUE(removed.empty()) << "the dialog said no";

    // Removed without cancelling: the stock stays where it is.
    const int moved = stockMoved().value();
    answer = false;
    await(t._delete(entries[1]));
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_FALSE(removed[0].cancel());
    EXPECT_EQ(stockMoved().value(), moved);
    // Three lines were loaded and one came off, though the fake server would still list all three.
    EXPECT_EQ(t.entries()->size(), 2u);
    // With cancelling, goods go back off the stock.
    entries = {line(4, "expense", 0, "RUB", "purchase", 0, 9, 2), line(5, "expense", 100)};
    // A fresh tab is needed to load the new `entries`. From here on `t` refers to a destroyed
    // widget, and `again` takes its place.
    tab.reset();
    BooksTab& again = open();
    answer = true;
    await(again._delete(entries[0]));
    EXPECT_TRUE(removed.back().cancel());
    EXPECT_EQ(stockMoved().value(), moved + 1);
    await(again._delete(entries[1]));
    EXPECT_EQ(stockMoved().value(), moved + 1) << "money alone moves no stock";

    server.refuse(Envelope::kShopEntryDeleteRequest, "not allowed");
    await(again._delete(line(6, "expense", 5)));
    // The server's own wording reaches the user as the toast text.
    EXPECT_EQ(appMessenger()->currentText(), QStringLiteral("not allowed"));
}

TEST_F(BooksTabTest, TheEntrySheetRefusesSilentlyAndSendsWhatWasTyped)
{
    const Post poles = productPost(9, kBooksShop, 459000, 2, 0, "RUB", "Trekking poles\nCarbon");
    Post note;
    note.set_id(10);
    note.set_kind("text");
    auto result = std::make_shared<std::optional<ShopEntry>>();
    auto* sheet = new EntrySheet(window.get(), shop, {note}, true, result);
    EXPECT_FALSE(sheet->offersGoods()) << "no product among the posts";
    sheet->answer(0);
    auto* withGoods = new EntrySheet(window.get(), shop, {poles}, true, result);
    // Turns null when the sheet is destroyed, which is how the test tells a sheet that stayed open
    // from one that closed.
    QPointer<EntrySheet> alive(withGoods);
    EXPECT_TRUE(withGoods->offersGoods());

    // Without a product: an empty amount or 0 is refused.
    for (const char* amount : {"", "0", "abc"}) {
        withGoods->amountRow()->lineEdit()->setText(QString::fromLatin1(amount));
        await(withGoods->_save());
        EXPECT_TRUE(sent.empty()) << amount;
    }
    // With a product: units must be a whole number above 0.
    withGoods->choose(poles);
    ASSERT_NE(withGoods->qtyRow(), nullptr);
    withGoods->amountRow()->lineEdit()->setText(QString());
    for (const char* units : {"", "0", "-2", "two", "1.5"}) {
        withGoods->qtyRow()->lineEdit()->setText(QString::fromLatin1(units));
        await(withGoods->_save());
        EXPECT_TRUE(sent.empty()) << units;
    }
    withGoods->qtyRow()->lineEdit()->setText(QStringLiteral("2"));
    withGoods->moduleRow()->lineEdit()->setText(QStringLiteral("  purchase "));
    withGoods->noteRow()->lineEdit()->setText(QStringLiteral(" depot "));
    withGoods->setKind("income");
    withGoods->setRestricted(true);
    // A refusal keeps what was typed.
    server.refuse(Envelope::kShopEntryUpsertRequest, "busy");
    await(withGoods->_save());
    ASSERT_TRUE(alive);
    EXPECT_FALSE(withGoods->isBusy());
    EXPECT_EQ(appMessenger()->currentText(), QStringLiteral("busy"));
    EXPECT_EQ(withGoods->qtyRow()->lineEdit()->text(), QStringLiteral("2"));
    // Registers a working handler again in place of the refusal; the retry then goes out from the
    // same sheet without typing anything anew.
    server.on(Envelope::kShopEntryUpsertRequest, [this](const Envelope& request) -> std::optional<Envelope> {
        sent.push_back(request.shop_entry_upsert_request().entry());
        Envelope reply;
        *reply.mutable_shop_entry_changed()->mutable_entry() = request.shop_entry_upsert_request().entry();
        return reply;
    });
    await(withGoods->_save());
    ASSERT_EQ(sent.size(), 1u);
    const ShopEntry& e = sent[0];
    EXPECT_EQ(e.shop_id(), kBooksShop);
    EXPECT_EQ(e.kind(), "income");
    EXPECT_EQ(e.amount_minor(), 0) << "a goods-only line";
    EXPECT_EQ(e.currency(), "RUB");
    // The spaces typed around the module and the note are trimmed before sending.
    EXPECT_EQ(e.module(), "purchase");
    EXPECT_EQ(e.note(), "depot");
    EXPECT_EQ(e.post_id(), 9u);
    EXPECT_EQ(e.qty(), 2);
    EXPECT_TRUE(e.restricted());
    // The sheet may go a little after `_save()` finishes, so its end is waited for rather than
    // checked at once.
    ASSERT_TRUE(waitUntil([&alive] { return !alive; }));
    ASSERT_TRUE(result->has_value());

    // Only the owner may keep a line to themselves.
    auto* staff = new EntrySheet(window.get(), shop, {}, false, result);
    staff->setRestricted(true);
    staff->amountRow()->lineEdit()->setText(QStringLiteral("12,50"));
    await(staff->_save());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(sent[1].restricted());
    EXPECT_EQ(sent[1].amount_minor(), 1250);
    EXPECT_EQ(sent[1].kind(), "expense");
}

TEST_F(BooksTabTest, AGoodsLineCountsUpStockOnceAndGoesOnTop)
{
    entries = {line(1, "expense", 500)};
    BooksTab& t = open();
    const int moved = stockMoved().value();
    // One reply per `_add()` call, taken from the front. A third call would read from an empty
    // vector.
    std::vector<std::optional<ShopEntry>> answers = {line(20, "expense", 0, "RUB", "", 0, 9, 2), line(21, "income", 300)};
    auto saved = BooksTab::entrySheetOpener();
    BooksTab::entrySheetOpener() = [&answers](QWidget*, Chat, std::vector<Post>, bool) -> QCoro::Task<std::optional<ShopEntry>> {
        auto next = answers.front();
        answers.erase(answers.begin());
        co_return next;
    };
    await(t._add());
    // The goods line with 2 units raises the counter by one, not by the units; the money line
    // after it leaves the counter alone.
    EXPECT_EQ(stockMoved().value(), moved + 1);
    EXPECT_EQ(t.entries()->front().id(), 20u);
    await(t._add());
    EXPECT_EQ(stockMoved().value(), moved + 1);
    EXPECT_EQ(t.entries()->front().id(), 21u);
    // The replacement holds a reference to the local `answers`, so it must be gone before the test
    // returns. `TearDown()` restores the remove asker but not this hook, and an ASSERT failing
    // above would skip this line.
    BooksTab::entrySheetOpener() = saved;
}

}  // namespace
}  // namespace kestu::tests
