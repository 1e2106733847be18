#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <nlohmann/json.hpp>

#include "app/core/prefs.h"
#include "app/net/session.h"
#include "tests/shop/shop_fixture.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

constexpr std::int64_t kAnna = 101;
constexpr std::int64_t kBoris = 202;

QString base64Post(const Post& post)
{
    const std::string bytes = post.SerializeAsString();
    return QString::fromLatin1(QByteArray(bytes.data(), qsizetype(bytes.size())).toBase64());
}

class CartsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model.load(kAnna);
        QObject::connect(&model, &Carts::changed, [this] { ++notified; });
        notified = 0;
    }

    std::optional<QString> stored(std::int64_t account = kAnna) { return prefs().getString(Carts::storageKey(account)); }

    TempAppFolder folder;
    Carts model;
    int notified = 0;
};

TEST_F(CartsTest, LinesFollowTheStock)
{
    const Post limited = productPost(1, 7, 1000, 3, 1);  // 2 available
    const Post unlimited = productPost(2, 7, 250);
    model.add(limited);
    model.add(limited);
    model.add(limited);  // capped at the 2 available
    EXPECT_EQ(model.of(7).size(), 1u);
    EXPECT_EQ(model.of(7)[0].qty, 2);
    for (int i = 0; i < 50; ++i)
        model.add(unlimited);
    EXPECT_EQ(model.count(7), 52);
    model.setQty(7, 2, 1'000'000);
    EXPECT_EQ(model.of(7)[1].qty, 1'000'000);  // unlimited: never capped

    // A newer copy with less available lowers the line; the line keeps its
    // first post.
    model.add(productPost(1, 7, 1200, 3, 3 - 1));
    EXPECT_EQ(model.of(7)[0].qty, 1);
    EXPECT_EQ(model.of(7)[0].post->product().price_minor(), 1000);

    // A sold-out product does not come in at all.
    model.add(productPost(3, 7, 500, 2, 2));
    EXPECT_EQ(model.of(7).size(), 2u);

    // 0 removes a line; the last line takes its shop along.
    model.setQty(7, 1, 0);
    model.setQty(7, 2, -4);
    EXPECT_TRUE(model.of(7).empty());
    EXPECT_TRUE(model.shops().empty());
}

TEST_F(CartsTest, RefreshRecapsAndDrops)
{
    model.add(productPost(1, 7, 1000, 10), 5);
    model.add(productPost(2, 7, 300, 4));
    model.refresh(productPost(1, 7, 1100, 10, 7));  // 3 left now, at today's price
    model.refresh(productPost(2, 7, 300, 1, 1));    // none left
    ASSERT_EQ(model.of(7).size(), 1u);
    EXPECT_EQ(model.of(7)[0].qty, 3);
    ASSERT_EQ(model.total(7).size(), 1u);
    EXPECT_EQ(model.total(7)[0].minor, 3300);
}

TEST_F(CartsTest, NotifiesAndSavesAsTheModelSays)
{
    model.setQty(99, 1, 3);  // no cart there: nothing at all
    EXPECT_EQ(notified, 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(stored());

    model.clear(99);  // no cart either, but a clear always tells and saves
    EXPECT_EQ(notified, 1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(waitUntil([&] { return stored() == QStringLiteral("{}"); }));

    // A burst of changes is saved once, from the next turn on.
    const int before = model.saves();
    model.add(productPost(1, 7, 100));
    model.add(productPost(1, 7, 100));
    EXPECT_EQ(stored(), QStringLiteral("{}"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(waitUntil([&] { return stored() == QString::fromUtf8(model.storedForm()); }));
    EXPECT_EQ(model.saves(), before + 1);
    EXPECT_EQ(notified, 3);
}

TEST_F(CartsTest, SavesAreEncodedAwayFromTheUiThreadAndTheLastOneIsKept)
{
    // 20 shops of 50 lines, changed in one turn: one save, and the UI
    // thread only hands it over.
    const int before = model.saves();
    for (std::uint64_t shop = 1; shop <= 20; ++shop)
        for (std::uint64_t line = 1; line <= 50; ++line)
            model.add(productPost(shop * 100 + line, shop, 100 + std::int64_t(line)), 2);
    EXPECT_FALSE(stored());
    QCoreApplication::processEvents();
    EXPECT_EQ(model.saves(), before + 1);
    EXPECT_TRUE(waitUntil([&] { return stored() == QString::fromUtf8(model.storedForm()); }));

    // A change while a save is encoded, and one more not yet handed over:
    // what the program runs as it ends writes the newest state at once.
    model.setQty(1, 101, 5);
    QCoreApplication::processEvents();
    model.setQty(2, 201, 0);
    model.flushSave();
    EXPECT_EQ(stored(), QString::fromUtf8(model.storedForm()));
    EXPECT_EQ(model.of(1)[0].qty, 5);
    ASSERT_TRUE(prefs().flush());
    const QString last = *stored();
    folder.restart();
    Carts again;
    again.load(kAnna);
    EXPECT_EQ(QString::fromUtf8(again.storedForm()), last);

    // Leaving an account waits for its saves: a late text never lands under
    // the next one.
    again.add(productPost(9001, 90, 100));
    QCoreApplication::processEvents();
    again.load(kBoris);
    EXPECT_TRUE(QString(*stored()).contains(base64Post(productPost(9001, 90, 100))));
    EXPECT_FALSE(stored(kBoris));
}

TEST_F(CartsTest, TotalsPerCurrencyAndOverflow)
{
    model.add(productPost(1, 7, 1500, -1, 0, "rub"), 3);
    model.add(productPost(2, 7, 999, -1, 0, "USD"), 2);
    model.add(productPost(3, 7, 50, -1, 0, ""), 1);
    const auto totals = model.total(7);
    ASSERT_EQ(totals.size(), 2u);
    EXPECT_EQ(totals[0].currency, "RUB");
    EXPECT_EQ(totals[0].minor, 4550);
    EXPECT_EQ(totals[1].currency, "USD");
    EXPECT_EQ(totals[1].minor, 1998);

    model.add(productPost(4, 8, INT64_MAX / 2 + 1, -1), 2);
    ASSERT_EQ(model.total(8).size(), 1u);
    EXPECT_EQ(model.total(8)[0].minor, std::nullopt);
    model.add(productPost(5, 9, INT64_MAX - 1), 1);
    model.add(productPost(6, 9, 2), 1);
    EXPECT_EQ(model.total(9)[0].minor, std::nullopt);
    EXPECT_TRUE(model.total(404).empty());
}

TEST_F(CartsTest, StoredFormByteForByte)
{
    const Post a = productPost(11, 7, 100, 5, 0, "RUB", "Socks\nWarm");
    const Post b = productPost(12, 7, 200);
    const Post c = productPost(13, 3, 300);
    model.add(a, 2);
    model.add(c);
    model.add(b, 4);
    nlohmann::ordered_json expected = nlohmann::ordered_json::object();
    expected["7"] = nlohmann::ordered_json::array(
        {{{"post", base64Post(a).toStdString()}, {"qty", 2}}, {{"post", base64Post(b).toStdString()}, {"qty", 4}}});
    expected["3"] = nlohmann::ordered_json::array({{{"post", base64Post(c).toStdString()}, {"qty", 1}}});
    EXPECT_EQ(model.storedForm().toStdString(), expected.dump());

    // And it comes back after a restart, in the same order.
    model.flushSave();
    ASSERT_TRUE(prefs().flush());
    folder.restart();
    Carts again;
    again.load(kAnna);
    EXPECT_EQ(again.storedForm(), model.storedForm());
    EXPECT_EQ(again.shops(), (std::vector<std::uint64_t>{7, 3}));
}

TEST_F(CartsTest, DamagedValuesKeepWhatCameBefore)
{
    const QString good = base64Post(productPost(1, 7, 100, 5));
    const QString other = base64Post(productPost(2, 8, 100));
    const QString line = QStringLiteral("{\"post\":\"%1\",\"qty\":2}").arg(good);
    const struct {
        const char* what;
        QString second;  // the member after a sound shop "7"
        std::size_t shops;
    } cases[] = {
        {"sound", QStringLiteral("\"8\":[{\"post\":\"%1\",\"qty\":1}]").arg(other), 2},
        {"bad Base64", QStringLiteral("\"8\":[{\"post\":\"%1!\",\"qty\":1}]").arg(other), 1},
        {"unpadded Base64", QStringLiteral("\"8\":[{\"post\":\"%1\",\"qty\":1}]").arg(other.chopped(1)), 1},
        {"no Post inside", QStringLiteral("\"8\":[{\"post\":\"/w==\",\"qty\":1}]"), 1},
        {"qty as text", QStringLiteral("\"8\":[{\"post\":\"%1\",\"qty\":\"1\"}]").arg(other), 1},
        {"qty as real", QStringLiteral("\"8\":[{\"post\":\"%1\",\"qty\":1.5}]").arg(other), 1},
        {"qty too large", QStringLiteral("\"8\":[{\"post\":\"%1\",\"qty\":18446744073709551615}]").arg(other), 1},
        {"line not an object", QStringLiteral("\"8\":[7]"), 1},
        {"lines not an array", QStringLiteral("\"8\":{}"), 1},
        {"id not a number", QStringLiteral("\"shop\":[{\"post\":\"%1\",\"qty\":1}]").arg(other), 1},
        {"negative id", QStringLiteral("\"-8\":[{\"post\":\"%1\",\"qty\":1}]").arg(other), 1},
        {"empty array adds nothing", QStringLiteral("\"8\":[]"), 1},
    };
    for (const auto& c : cases) {
        prefs().setString(Carts::storageKey(kAnna), QStringLiteral("{\"7\":[%1],%2}").arg(line, c.second));
        model.load(kAnna);
        EXPECT_EQ(model.shops().size(), c.shops) << c.what;
        ASSERT_EQ(model.of(7).size(), 1u) << c.what;
        EXPECT_EQ(model.of(7)[0].qty, 2) << c.what;
    }
    for (const char* text : {"not json", "[1,2]", "{\"7\":[{\"post\":1,\"qty\":1}]}"}) {
        prefs().setString(Carts::storageKey(kAnna), QString::fromLatin1(text));
        model.load(kAnna);
        EXPECT_TRUE(model.shops().empty()) << text;
        EXPECT_EQ(stored(), QString::fromLatin1(text)) << "a load writes nothing back";
    }
}

TEST_F(CartsTest, LoadDropsEmptyLinesAndCaps)
{
    const QString sold = base64Post(productPost(1, 7, 100, 5, 2));  // 3 available
    const QString none = base64Post(productPost(2, 7, 100));
    prefs().setString(Carts::storageKey(kAnna),
                      QStringLiteral("{\"7\":[{\"post\":\"%1\",\"qty\":9},{\"post\":\"%2\",\"qty\":0},"
                                     "{\"post\":\"%2\",\"qty\":-3}]}")
                          .arg(sold, none));
    model.load(kAnna);
    ASSERT_EQ(model.of(7).size(), 1u);
    EXPECT_EQ(model.of(7)[0].qty, 3);
}

TEST_F(CartsTest, EachAccountHasItsOwnCart)
{
    // What an older version kept for everyone goes to the first account
    // that loads, and only to it.
    prefs().setString(QStringLiteral("kestu.carts"),
                      QStringLiteral("{\"7\":[{\"post\":\"%1\",\"qty\":2}]}").arg(base64Post(productPost(1, 7, 100))));
    model.load(kBoris);
    EXPECT_EQ(model.count(7), 2);
    EXPECT_FALSE(prefs().contains(QStringLiteral("kestu.carts")));

    model.load(kAnna);
    EXPECT_TRUE(model.shops().empty());
    model.add(productPost(5, 9, 100));
    model.load(kBoris);  // a pending save of the account left is written first
    EXPECT_EQ(model.shops(), (std::vector<std::uint64_t>{7}));
    model.load(kAnna);
    EXPECT_EQ(model.shops(), (std::vector<std::uint64_t>{9}));

    // Signed out: an empty model that writes nowhere.
    model.load(0);
    model.add(productPost(6, 9, 100));
    QCoreApplication::processEvents();
    EXPECT_EQ(prefs().keys(QStringLiteral("kestu.carts")).size(), 2);
    EXPECT_EQ(model.storedForm().count("\"9\""), 1);
    model.load(kAnna);
    EXPECT_EQ(model.count(9), 1);
}

TEST(CartsAtStart, TheResumingAccountsCartsAreInBeforeAnyScreen)
{
    TempAppFolder folder;
    User anna;
    anna.set_id(std::uint64_t(kAnna));
    const std::string bytes = anna.SerializeAsString();
    prefs().setString(QStringLiteral("kestu.session.user"),
                      QString::fromLatin1(QByteArray(bytes.data(), qsizetype(bytes.size())).toBase64()));
    prefs().setString(Carts::storageKey(kAnna),
                      QStringLiteral("{\"7\":[{\"post\":\"%1\",\"qty\":2}]}").arg(base64Post(productPost(1, 7, 100))));
    prefs().setString(Carts::storageKey(kBoris),
                      QStringLiteral("{\"8\":[{\"post\":\"%1\",\"qty\":1}]}").arg(base64Post(productPost(2, 8, 100))));

    loadStartCarts();
    EXPECT_EQ(carts().account(), kAnna);
    EXPECT_EQ(carts().count(7), 2);

    // The session, made later and still resuming, leaves them standing; once
    // it leaves the account they go.
    Session session;
    installShopAccounts(session);
    EXPECT_EQ(carts().count(7), 2);
    for (const auto& left : session.hooks.left)
        left();
    EXPECT_EQ(carts().account(), 0);
    EXPECT_TRUE(carts().shops().empty());
}

}  // namespace
}  // namespace kestu::tests
