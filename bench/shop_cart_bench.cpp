// The shop's money text and carts: formatting and parsing one amount (goal:
// under 200 ns each), saving 20 shops × 50 lines (goal: under 3 ms, encoded
// on a worker; also what the UI thread spends on it), and laying out a cart
// sheet of 200 lines (goal: under 8 ms).
#include <benchmark/benchmark.h>

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include "app/core/prefs.h"
#include "app/net/session.h"
#include "app/protocol/money.h"
#include "app/screens/shop/cart_sheet.h"
#include "app/spaces/shop_cart.h"
#include "bench/goals.h"
#include "kestu_chat.pb.h"
#include "kestu_post.pb.h"

namespace kestu {
namespace {

Post benchProduct(std::uint64_t id, std::uint64_t shopId)
{
    Post post;
    post.set_id(id);
    post.set_owner_kind("shop");
    post.set_owner_id(shopId);
    post.set_kind("product");
    post.set_text("Trekking poles " + std::to_string(id) + "\nCarbon, folding, 110–135 cm, with winter baskets.");
    if (qEnvironmentVariableIsEmpty("BENCH_NO_MEDIA"))
        post.add_media()->set_id(1000 + id);
    Product* product = post.mutable_product();
    product->set_price_minor(459000 + std::int64_t(id));
    product->set_currency("RUB");
    product->set_stock(-1);
    return post;
}

void formatMinorOnce(benchmark::State& state)
{
    std::int64_t amount = 123456789;
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatMinor(amount, "RUB"));
        ++amount;
    }
}
BENCHMARK(formatMinorOnce)->Unit(benchmark::kNanosecond);

void parseMinorOnce(benchmark::State& state)
{
    const QString typed = QString::fromUtf8("1\u2009234\u2009567,89");
    for (auto _ : state)
        benchmark::DoNotOptimize(parseMinor(typed, "RUB"));
}
BENCHMARK(parseMinorOnce)->Unit(benchmark::kNanosecond);

void saveTwentyShops(benchmark::State& state)
{
    Carts model;
    model.load(1);
    for (std::uint64_t shop = 1; shop <= 20; ++shop)
        for (std::uint64_t line = 1; line <= 50; ++line)
            model.add(benchProduct(shop * 100 + line, shop), 2);
    for (auto _ : state) {
        model.setQty(1, 101, 3);
        model.flushSave();
    }
}
BENCHMARK(saveTwentyShops)->Unit(benchmark::kMillisecond);

// What the UI thread spends on one such save: the change and handing a copy
// of the lines to the worker on the next turn; the encoding runs meanwhile.
void saveTwentyShopsOnTheUiThread(benchmark::State& state)
{
    Carts model;
    model.load(4);
    for (std::uint64_t shop = 1; shop <= 20; ++shop)
        for (std::uint64_t line = 1; line <= 50; ++line)
            model.add(benchProduct(shop * 100 + line, shop), 2);
    model.flushSave();
    prefs().flush();
    std::int64_t qty = 3;
    for (auto _ : state) {
        qty = qty == 3 ? 4 : 3;
        model.setQty(1, 101, qty);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        state.PauseTiming();
        // The encoded text lands and the preference file is written (its
        // own cost, the same for every value it holds).
        model.flushSave();
        prefs().flush();
        state.ResumeTiming();
    }
}
BENCHMARK(saveTwentyShopsOnTheUiThread)->Unit(benchmark::kMillisecond);

// A change of one line lays the whole cart tab out again.
void layOutTwoHundredLines(benchmark::State& state)
{
    carts().load(2);
    constexpr std::uint64_t shopId = 77;
    for (std::uint64_t line = 1; line <= 200; ++line)
        carts().add(benchProduct(line, shopId), 1);
    Chat shop;
    shop.set_id(shopId);
    shop.set_kind("shop");
    shop.set_title("Trail outfitters");
    CartSheet sheet(shop);
    sheet.resize(560, 720);
    sheet.show();
    QApplication::processEvents();
    std::int64_t qty = 1;
    for (auto _ : state) {
        qty = qty == 1 ? 2 : 1;
        carts().setQty(shopId, 1, qty);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(layOutTwoHundredLines)->Unit(benchmark::kMillisecond);

// The cart tab built from nothing (opening the sheet, coming back from the
// orders tab): every row made and laid out.
void buildTwoHundredLines(benchmark::State& state)
{
    carts().load(3);
    constexpr std::uint64_t shopId = 78;
    for (std::uint64_t line = 1; line <= 200; ++line)
        carts().add(benchProduct(line, shopId), 1);
    Chat shop;
    shop.set_id(shopId);
    shop.set_kind("shop");
    CartSheet sheet(shop);
    sheet.resize(560, 720);
    sheet.show();
    QApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        sheet.selectTab(1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
        sheet.selectTab(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
}
BENCHMARK(buildTwoHundredLines)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestu

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    kestu::setPrefs(std::make_unique<kestu::Prefs>(folder.path()));
    kestu::setSession(std::make_unique<kestu::Session>());
    benchmark::Initialize(&argc, argv);
    const int missed = kestu::bench::runWithGoals({
        kestu::bench::timeUnder("formatMinorOnce", 0.0002),
        kestu::bench::timeUnder("parseMinorOnce", 0.0002),
        kestu::bench::timeUnder("saveTwentyShops", 3),
        kestu::bench::timeUnder("layOutTwoHundredLines", 8),
    });
    benchmark::Shutdown();
    kestu::setSession(nullptr);
    kestu::setPrefs(nullptr);
    return missed;
}
