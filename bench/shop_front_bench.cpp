// The shop front and the staff's desk: 500 product cards laid out at
// 1280 × 800 (goal: under 16 ms) and scrolled a screen (goal: under 8 ms), a
// pushed order merged into 5,000 (goal: under 1 ms), and the books' figures
// over 10,000 lines (goal: under 5 ms).
#include <benchmark/benchmark.h>

#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include "app/core/prefs.h"
#include "app/net/session.h"
#include "app/screens/shop/books_tab.h"
#include "app/screens/shop/ledger_screen.h"
#include "app/screens/shop/shop_controls.h"
#include "app/screens/shop/shop_screen.h"
#include "bench/goals.h"
#include "kestu_post.pb.h"
#include "kestu_shop.pb.h"

namespace kestu {
namespace {

// Times the shop's product grid, the merging of a pushed order and the sums of the books, on
// generated data. The two grid benchmarks share fiveHundredCards, which makes its products here;
// the other two work on plain vectors without widgets. Where repeating a step with the same input
// could turn it into no work, the loop alternates a width, a scroll position or a status. main
// prepares the application, preferences and session, and returns the result of the goal check.
Post frontProduct(std::uint64_t id)
{
    Post post;
    post.set_id(id);
    post.set_owner_kind("shop");
    post.set_owner_id(7);
    post.set_kind("product");
    post.set_text("Trekking poles " + std::to_string(id) + "\nCarbon, folding, 110–135 cm.");
    Product* product = post.mutable_product();
    product->set_price_minor(459000 + std::int64_t(id));
    product->set_currency("RUB");
    product->set_stock(std::int64_t(id % 5) - 1);
    return post;
}

std::vector<ProductCard*> fiveHundredCards(QWidget* parent)
{
    std::vector<ProductCard*> cards;
    // The parent owns the cards and deletes them. Odd ids get a second callback and even ids an
    // empty one, so both kinds of card are laid out, 250 of each. The explicit std::function is
    // needed because a lambda and nullptr have no common type.
    for (std::uint64_t id = 1; id <= 500; ++id)
        cards.push_back(new ProductCard(frontProduct(id), [] {}, id % 2 ? std::function<void()>([] {}) : nullptr, parent));
    return cards;
}

// The grid placed again at a new width, as a resize of the window does.
void layOutFiveHundredCards(benchmark::State& state)
{
    ShopProductGrid grid;
    grid.setCards(fiveHundredCards(&grid));
    grid.resize(1280, grid.heightForWidth(1280));
    grid.show();
    QApplication::processEvents();
    int width = 1280;
    for (auto _ : state) {
        // Resizing a widget to the size it already has does nothing, so the width moves between
        // 1280 and 1279.
        width = width == 1280 ? 1279 : 1280;
        grid.resize(width, grid.heightForWidth(width));
        // Delivers pending layout requests now, so that their cost falls within this iteration.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
}
BENCHMARK(layOutFiveHundredCards)->Unit(benchmark::kMillisecond);

// One screen further down and the newly shown cards painted.
void scrollOneScreen(benchmark::State& state)
{
    QScrollArea area;
    area.setWidgetResizable(true);
    // Made on the heap because the scroll area takes ownership in setWidget.
    auto* grid = new ShopProductGrid;
    grid->setCards(fiveHundredCards(grid));
    area.setWidget(grid);
    area.resize(1280, 800);
    area.show();
    // Lets the first layout happen, so that the scroll bar has its range before the loop reads it.
    QApplication::processEvents();
    QImage frame(area.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = area.verticalScrollBar();
    int at = 0;
    for (auto _ : state) {
        // Goes back to the top when a full step would pass the end. With a maximum of 2000 the
        // positions run 800, 1600, 0, 800.
        at = at + 800 > bar->maximum() ? 0 : at + 800;
        bar->setValue(at);
        QPainter p(&frame);
        area.viewport()->render(&p);
    }
}
BENCHMARK(scrollOneScreen)->Unit(benchmark::kMillisecond);

void mergeAPushedOrder(benchmark::State& state)
{
    std::vector<Order> orders;
    for (std::uint64_t id = 5000; id >= 1; --id) {
        Order order;
        order.set_id(id);
        order.set_shop_id(7);
        order.set_status("new");
        order.set_unread(std::uint32_t(id % 3));
        order.add_items()->set_title("Trekking poles");
        orders.push_back(order);
    }
    // Ids fall from 5000 to 1, so index 2500 holds id 2500, the middle of the list. The case
    // measured is an order that is already there, not a new one.
    Order pushed = orders[2500];
    for (auto _ : state) {
        // Alternates the status, so each merge brings a change; the first pass turns "new" into
        // "processing".
        pushed.set_status(pushed.status() == "new" ? "processing" : "new");
        mergePushedOrder(orders, pushed);
        benchmark::DoNotOptimize(orders.data());
    }
}
BENCHMARK(mergeAPushedOrder)->Unit(benchmark::kMicrosecond);

void bookFiguresOfTenThousand(benchmark::State& state)
{
    std::vector<ShopEntry> entries;
    const char* categories[] = {"rent", "purchase", "salary", "orders", "", "repairs"};
    for (int i = 0; i < 10'000; ++i) {
        ShopEntry entry;
        entry.set_id(std::uint64_t(i + 1));
        entry.set_kind(i % 3 == 0 ? "income" : "expense");
        // Six categories against a kind that repeats every three: rent and orders are always
        // income, the other four always expense. One of them is empty, so entries without a
        // category are summed as well.
        entry.set_module(categories[i % 6]);
        entry.set_amount_minor(1000 + i);
        // 200 of the 10,000 entries are in a second currency, so the figures cannot be one plain
        // sum.
        entry.set_currency(i % 50 == 0 ? "EUR" : "RUB");
        entries.push_back(entry);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(bookFigures(entries));
}
BENCHMARK(bookFiguresOfTenThousand)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestu

int main(int argc, char** argv)
{
    // Must come before the application, which picks its platform when constructed. A platform
    // named by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    kestu::setPrefs(std::make_unique<kestu::Prefs>(folder.path()));
    kestu::setSession(std::make_unique<kestu::Session>());
    benchmark::Initialize(&argc, argv);
    // Limits are in milliseconds, also for mergeAPushedOrder, which prints microseconds.
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("layOutFiveHundredCards", 16),
        kestu::bench::timeUnder("scrollOneScreen", 8),
        kestu::bench::timeUnder("mergeAPushedOrder", 1),
        kestu::bench::timeUnder("bookFiguresOfTenThousand", 5),
    });
    benchmark::Shutdown();
    // Taken down in the reverse order of their making, and before the temporary folder is removed
    // at the end of main.
    kestu::setSession(nullptr);
    kestu::setPrefs(nullptr);
    return missed;
}
