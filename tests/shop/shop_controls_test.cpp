// The shop's words and small controls, the order card, and the order chat
// panel over a chat the fake server holds.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>

#include "app/chat/chat_controller.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/protocol/money.h"
#include "app/screens/shop/order_card.h"
#include "app/screens/shop/order_chat.h"
#include "app/screens/shop/shop_controls.h"
#include "app/theme/theme.h"
#include "app/theme/text_scale.h"
#include "app/widgets/pressable.h"
#include "app/widgets/settings_controls.h"
#include "tests/shop/shop_fixture.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Checks the shop's labels, product cards, headings and order cards against messages built in
// memory, then runs the order chat panel over a fake server. Small builders fill the protobuf
// messages, widgets are made from them, and the widgets' accessors are compared with the localized
// strings. The panel tests share a fixture whose history vector is filled before a panel is built,
// because the server handler reads it when the request arrives. Sent messages get no answer there,
// so they stay pending and can be told from loaded ones.
Product productOf(std::int64_t price, std::int64_t stock, std::int64_t reserved, bool hidden = false,
                  std::int64_t purchases = 0)
{
    Product product;
    product.set_price_minor(price);
    product.set_currency("EUR");
    product.set_stock(stock);
    product.set_reserved(reserved);
    product.set_hidden(hidden);
    product.set_purchases(purchases);
    return product;
}

TEST(ShopWords, StockPriceAndStatus)
{
    const AppLocalizations& s = appStrings();
    // What can be sold is stock minus reserved: 5 with 2 reserved leaves 3, and 3 with 3 leaves
    // none. With 2 and 3 the label says sold out while the row shows the raw -1. A stock of -1
    // means unlimited, so its 5 reserved units change nothing.
    const struct {
        Product product;
        bool inStock;
        QString stock;
        QString rowStock;
    } cases[] = {
        {productOf(100, -1, 5), true, s.shopInStock(), s.shopInStock()},
        {productOf(100, 3, 3), false, s.shopSoldOut(), s.ledgerStock(0, 3)},
        {productOf(100, 2, 3), false, s.shopSoldOut(), s.ledgerStock(-1, 3)},
        {productOf(100, 5, 2), true, s.shopStockLeft(3), s.ledgerStock(3, 2)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(inStock(c.product), c.inStock) << c.stock.toStdString();
        EXPECT_EQ(stockLabel(c.product), c.stock);
        // The builder's product is replaced whole below, so its zero price and RUB never reach the
        // row.
        Post post = productPost(1, 2, 0);
        *post.mutable_product() = c.product;
        // An exact match also proves that zero purchases add no third part to the row.
        EXPECT_EQ(ProductRow(post, {}).details(), formatMinor(100, "EUR") + QStringLiteral(" · ") + c.rowStock);
    }
    Post sold = productPost(1, 2, 0);
    *sold.mutable_product() = productOf(0, -1, 0, false, 4);
    EXPECT_EQ(ProductRow(sold, {}).details(), s.shopFree() + QStringLiteral(" · ") + s.shopInStock() +
                                                  QStringLiteral(" · ") + s.shopSold(4));
    // A zero price reads as free whatever the currency, even with a lower-case code or none.
    for (const char* currency : {"RUB", "JPY", "usd", ""}) {
        Product free = productOf(0, -1, 0);
        free.set_currency(currency);
        EXPECT_EQ(priceLabel(free), s.shopFree()) << currency;
    }

    const KestuSkin& skin = skinNotifier().current();
    // A status outside the known set, here "lost", borrows the label of a new order but takes the
    // muted tone of a cancelled one, not the accent.
    const struct {
        const char* status;
        QString label;
        QColor colour;
    } statuses[] = {
        {"new", s.shopStatusNew(), shopAccentTone(skin)},
        {"processing", s.shopStatusProcessing(), QColor::fromRgba(0xFFFFB300)},
        {"shipping", s.shopStatusShipping(), QColor::fromRgba(0xFFFFB300)},
        {"delivered", s.shopStatusDelivered(), skin.success},
        {"cancelled", s.shopStatusCancelled(), skin.subtext},
        {"lost", s.shopStatusNew(), skin.subtext},
    };
    for (const auto& c : statuses) {
        EXPECT_EQ(statusLabel(c.status), c.label) << c.status;
        EXPECT_EQ(statusColor(skin, c.status), c.colour) << c.status;
    }
}

TEST(ShopControls, ProductCardStates)
{
    const AppLocalizations& s = appStrings();
    // Greying follows stock alone, while the note puts hidden before sold out: a hidden product
    // with 0 left is grey but carries the hidden badge.
    const struct {
        const char* what;
        Product product;
        bool greyed;
        QString note;
    } cases[] = {
        {"in stock", productOf(100, 4, 0), false, {}},
        {"sold out", productOf(100, 3, 3), true, s.shopOutOfStock()},
        {"hidden and sold out", productOf(100, 0, 0, true), true, s.shopHiddenBadge()},
        {"hidden in stock", productOf(100, -1, 0, true), false, s.shopHiddenBadge()},
    };
    for (const auto& c : cases) {
        Post post = productPost(1, 2, 0);
        *post.mutable_product() = c.product;
        // An empty std::function withholds the add button. Both branches are spelled as
        // std::function because two unlike lambda types could not meet in one conditional.
        ProductCard card(post, {}, inStock(c.product) ? std::function<void()>([] {}) : std::function<void()>());
        card.resize(160, 230);
        EXPECT_EQ(card.greyed(), c.greyed) << c.what;
        EXPECT_EQ(card.note(), c.note) << c.what;
        EXPECT_EQ(card.offersAdd(), inStock(c.product)) << c.what;
        // Grabbing runs the paint code without showing the card; the picture's content is not
        // compared.
        const QImage drawn = card.grab().toImage();
        EXPECT_FALSE(drawn.isNull());
    }
    // A grey copy keeps alpha and uses the luminance weights.
    QImage one(1, 1, QImage::Format_ARGB32);
    // Pure red at the weight 0.2126 gives 255 × 0.2126, about 54, in all three channels. The older
    // 0.299 weight would give 76.
    one.setPixel(0, 0, qRgba(255, 0, 0, 200));
    EXPECT_EQ(shopGreyscale(one).pixel(0, 0), qRgba(54, 54, 54, 200));

    // The add button adds; anywhere else opens.
    int opened = 0, added = 0;
    ProductCard card(productPost(1, 2, 100), [&opened] { ++opened; }, [&added] { ++added; });
    card.resize(160, 230);
    card.show();
    // The click point is asked of the card after its resize, so it follows the button if the
    // layout changes.
    QTest::mouseClick(&card, Qt::LeftButton, {}, card.addButtonRect().center());
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(added, 1);
    // Exactly one: a click on the add button that also opened the product would make this 2.
    EXPECT_EQ(opened, 1);

    // The attachment's id decides: 0 is no picture, and 77 counts as one though no image bytes are
    // supplied here.
    Attachment none;
    none.set_id(0);
    EXPECT_FALSE(ProductThumb(none, 36).showsPicture());
    Attachment picture;
    picture.set_id(77);
    EXPECT_TRUE(ProductThumb(picture, 36).showsPicture());
}

TEST(ShopControls, SectionLabelsShopLook)
{
    SectionLabel shop(QStringLiteral("Products"), SectionLabel::Look::shop);
    SectionLabel settings(QStringLiteral("Products"));
    EXPECT_EQ(shop.text(), QStringLiteral("PRODUCTS"));
    // The expected height is measured with the font rebuilt by hand, at the current text scale, so
    // the fixed part is just the 14 and 6 pixels of vertical padding.
    QFont small = shop.font();
    small.setPixelSize(textPx(11));
    small.setBold(true);
    small.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    EXPECT_EQ(shop.sizeHint().height(), 14 + QFontMetrics(small).height() + 6);
    EXPECT_LT(shop.sizeHint().width(), settings.sizeHint().width()) << "4 at each side, not the rows' padding";
}

// The total is set by hand and the card must show it as given. The lines come to 3 × 1500 + 100 =
// 4600 while the total stays 4500, so a card that summed its lines would fail. The second line's
// post id of 0 marks a product that no longer exists.
Order cardOrder()
{
    Order order = orderOf(17, 40, 101, 900, 2, "processing");
    order.mutable_buyer()->set_name("Anna Berg");
    order.set_currency("EUR");
    order.set_total_minor(4500);
    // Built from local time and shown in local time, so the expected "07.03 09:05" holds in any
    // time zone.
    order.set_created_at(QDateTime(QDate(2026, 3, 7), QTime(9, 5)).toSecsSinceEpoch());
    OrderItem* line = order.add_items();
    line->set_post_id(5);
    line->set_title("Poles");
    line->set_price_minor(1500);
    line->set_qty(3);
    OrderItem* gone = order.add_items();
    gone->set_post_id(0);
    gone->set_title("Old map");
    gone->set_price_minor(100);
    gone->set_qty(1);
    return order;
}

TEST(OrderCards, BothSides)
{
    const AppLocalizations& s = appStrings();
    Order order = cardOrder();
    order.set_note("   ");
    OrderCard buyer(order, statusLabel(order.status()), false);
    EXPECT_EQ(buyer.titleLabel()->text(), s.shopOrderNumber(17));
    EXPECT_EQ(buyer.subtitleLabel()->text(), QStringLiteral("07.03 09:05"));
    EXPECT_EQ(buyer.noteLabel(), nullptr) << "a note of spaces shows no line";
    EXPECT_NE(buyer.unreadChip(), nullptr);
    EXPECT_EQ(buyer.totalLabel()->text(), formatMinor(4500, "EUR"));
    ASSERT_EQ(buyer.itemLines().size(), 2u);
    // 3 × 1 500 in the order's currency; the gone product's line is inert.
    EXPECT_TRUE(buyer.itemLines()[0]->findChildren<QLabel*>().last()->text() == formatMinor(4500, "EUR"));
    // static_cast checks nothing at run time, so both item lines must really be Pressable objects.
    EXPECT_TRUE(static_cast<Pressable*>(buyer.itemLines()[0])->hasTap());
    EXPECT_FALSE(static_cast<Pressable*>(buyer.itemLines()[1])->hasTap());

    // Two leading spaces and one trailing must be gone inside the curly quotes.
    order.set_note("  Leave it at the hut ");
    order.set_unread(0);
    OrderCard seller(order, statusLabel(order.status()), true);
    // The seller's card is titled by the buyer's name, so the order number moves to the subtitle
    // before the date.
    EXPECT_EQ(seller.titleLabel()->toolTip(), QStringLiteral("Anna Berg"));
    EXPECT_EQ(seller.subtitleLabel()->text(), s.shopOrderNumber(17) + QStringLiteral(" · 07.03 09:05"));
    ASSERT_NE(seller.noteLabel(), nullptr);
    EXPECT_EQ(seller.noteLabel()->text(), QStringLiteral("\u201CLeave it at the hut\u201D"));
    EXPECT_EQ(seller.unreadChip(), nullptr);
}

// Signs Anna in against a fake server that answers history requests from a vector and leaves sends
// unanswered. Both handlers are set before signing in, so no request can come ahead of them.
class OrderChatPanelTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        // The page names chat 900 whichever chat asked; tests over other chats leave the history
        // empty.
        server.on(Envelope::kHistoryRequest, [this](const Envelope&) -> std::optional<Envelope> {
            Envelope reply;
            auto* page = reply.mutable_history_response();
            page->set_chat_id(900);
            for (auto m = history.rbegin(); m != history.rend(); ++m)  // newest first, as the server sends
                *page->add_messages() = *m;
            return reply;
        });
        // Returning nothing means no acknowledgement, which keeps a sent message in the pending
        // state the tests look for.
        server.on(Envelope::kSendMessage, [](const Envelope&) -> std::optional<Envelope> { return std::nullopt; });
        signIn({Account{anna, QStringLiteral("tok-anna")}});
    }

    // The time grows with the id (id 3 is sent at 1003), so ordering by either gives the same
    // rows.
    ChatMessage said(std::uint64_t id, std::uint64_t sender, const char* text)
    {
        ChatMessage m;
        m.set_id(id);
        m.set_chat_id(900);
        m.set_sender_id(sender);
        m.set_text(text);
        m.set_sent_at(1000 + std::int64_t(id));
        return m;
    }

    // Kept oldest first; the handler walks it backwards.
    std::vector<ChatMessage> history;
};

TEST_F(OrderChatPanelTest, LabelsPendingBelowAndTheDraftKept)
{
    // Anna is a member of the shop's staff here; Boris bought.
    Order order = orderOf(17, 40, boris.id(), 900);
    order.mutable_buyer()->set_name("Boris B");
    history = {said(1, boris.id(), "Hello"), said(2, clara.id(), "Hi from the shop"), said(3, anna.id(), "Mine")};
    // Four unread messages are recorded first, otherwise the zero count after opening would prove
    // nothing.
    orderAttention().take({orderOf(17, 40, boris.id(), 900, 4)}, 40);
    {
        // The inner scope destroys this panel before the next is built, which is what makes the
        // draft check a real reopening.
        OrderChatPanel panel(order, QStringLiteral("Trail outfitters"));
        EXPECT_EQ(orderAttention().countOf(900), 0u) << "an open chat counts nothing";
        ASSERT_TRUE(waitUntil([&panel] { return !panel.controller().loading(); }));
        EXPECT_FALSE(panel.showsSpinner());
        // The buyer goes by their own name, and another sender who is not the signed-in user, such
        // as Clara, by the shop's title.
        EXPECT_EQ(panel._who(boris.id()), QStringLiteral("Boris B"));
        EXPECT_EQ(panel._who(clara.id()), QStringLiteral("Trail outfitters"));
        // Something unsent lies below everything loaded.
        panel.field()->setPlainText(QStringLiteral("On its way?"));
        panel.controller().send(false, false);
        // The emptiness check must come first, since front() on an empty list is undefined.
        ASSERT_TRUE(waitUntil([&panel] { return !panel.rowsFromBottom().isEmpty() &&
                                                panel.rowsFromBottom().front().startsWith(QStringLiteral("pending")); }));
        // Rows are read from the bottom up, so dropping the pending one leaves the loaded messages
        // newest first.
        EXPECT_EQ(panel.rowsFromBottom().mid(1),
                  (QStringList{QStringLiteral("me: Mine"), QStringLiteral("Trail outfitters: Hi from the shop"),
                               QStringLiteral("Boris B: Hello")}));
        panel.field()->setPlainText(QStringLiteral("half a thought"));
    }
    // Closed: counting goes on, and the text waits as the chat's draft.
    OrderChatPanel again(order, QStringLiteral("Trail outfitters"));
    // No wait is needed: the draft is in the field as soon as the panel is built.
    EXPECT_EQ(again.field()->toPlainText(), QStringLiteral("half a thought"));
}

TEST_F(OrderChatPanelTest, ReturnSendsAndWithShiftBreaksTheLine)
{
    OrderChatPanel panel(orderOf(19, 40, boris.id(), 906), QStringLiteral("Trail outfitters"));
    ASSERT_TRUE(waitUntil([&panel] { return !panel.controller().loading(); }));
    panel.field()->setPlainText(QStringLiteral("Two"));
    // setPlainText leaves the cursor at the start; without this move the text would become a line
    // break followed by "linesTwo".
    panel.field()->moveCursor(QTextCursor::End);
    QTest::keyClick(panel.field(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(panel.field(), QStringLiteral("lines"));
    EXPECT_EQ(panel.field()->toPlainText(), QStringLiteral("Two\nlines"));
    // Shift with Return has sent nothing so far.
    EXPECT_TRUE(panel.rowsFromBottom().isEmpty());
    QTest::keyClick(panel.field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&panel] { return panel.rowsFromBottom().size() == 1; }));
    EXPECT_TRUE(panel.rowsFromBottom().front().startsWith(QStringLiteral("pending")));
    // The field empties although the server never confirms the message.
    EXPECT_TRUE(panel.field()->toPlainText().isEmpty());
}

TEST_F(OrderChatPanelTest, NoHistoryIsAnEmptyAreaNotASpinner)
{
    OrderChatPanel panel(orderOf(18, 40, boris.id(), 905), QStringLiteral("Trail outfitters"));
    ASSERT_TRUE(waitUntil([&panel] { return !panel.controller().loading(); }));
    // A finished load with no messages must not be taken for one still under way.
    EXPECT_FALSE(panel.showsSpinner());
    EXPECT_TRUE(panel.rowsFromBottom().isEmpty());
}

}  // namespace
}  // namespace kestu::tests
