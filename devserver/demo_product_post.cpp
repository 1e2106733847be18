// The first account's own shop with one product post of theirs, two drawn
// photos and a place, so that editing a product can be tried on a fresh
// demo world.
#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "devserver/demo.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// Seeds one shop owned by the user named alice, holding a single product whose two photos are
// painted in memory. The title doubles as the marker of an earlier run: seedProductPostOnce looks
// for a shop with this title before it writes anything and creates the shop under the same string,
// so changing it gives an already seeded store a second shop. Each photo passes from
// demoPrintPhoto to storeMedium before addProduct is called, because the product carries the photo
// ids.
const QString kProductShopTitle = QStringLiteral("Alice's darkroom");

// A framed print of a ridge at dusk; `hue` tells the two apart.
QByteArray demoPrintPhoto(int hue)
{
    // The new image holds uninitialised pixels, so the fill over its whole rectangle is what gives
    // the margin its colour.
    QImage image(900, 900, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(image.rect(), QColor(0xEE, 0xE9, 0xE0));
    const QRectF print(120, 150, 660, 600);
    QLinearGradient sky(print.topLeft(), print.bottomLeft());
    sky.setColorAt(0, QColor::fromHsv(hue, 120, 230));
    sky.setColorAt(1, QColor::fromHsv((hue + 40) % 360, 90, 120));
    p.fillRect(print, sky);
    QPainterPath ridge;
    ridge.moveTo(print.bottomLeft());
    ridge.lineTo(print.left(), print.top() + 380);
    ridge.lineTo(print.left() + 220, print.top() + 250);
    ridge.lineTo(print.left() + 360, print.top() + 330);
    ridge.lineTo(print.left() + 520, print.top() + 200);
    ridge.lineTo(print.right(), print.top() + 310);
    ridge.lineTo(print.bottomRight());
    ridge.closeSubpath();
    // The shifted hue is wrapped to stay within 0 to 359: 280 + 200 = 480 becomes 120.
    p.fillPath(ridge, QColor::fromHsv((hue + 200) % 360, 60, 50));
    p.setPen(QPen(QColor(0x2B, 0x2B, 0x2B), 14));
    p.setBrush(Qt::NoBrush);
    // A 14 wide pen is centred on its line, so moving the line out by 7 puts the frame just around
    // the print and covers none of it.
    p.drawRect(print.adjusted(-7, -7, 7, 7));
    p.end();
    return demoEncoded(image, "JPEG", 85);
}

}  // namespace

void seedProductPostOnce(Server& server)
{
    Store& store = server.store();
    const std::uint64_t owner = userIdNamed(store, QStringLiteral("alice"));
    if (owner == 0 ||
        store.value(QStringLiteral("SELECT id FROM chats WHERE kind = 'shop' AND title = ?"), {kProductShopTitle}).isValid())
        return;
    const std::uint64_t shop = createChat(store, QStringLiteral("shop"), kProductShopTitle, owner, {owner});
    store.run(QStringLiteral("UPDATE chats SET is_public = 1, join_policy = 'open' WHERE id = ?"), {qint64(shop)});
    NewProduct product;
    product.shopId = shop;
    product.authorId = owner;
    product.text = QStringLiteral("Ridge at dusk, 30 × 40 print\nHand-printed on fibre paper, signed and framed.");
    product.priceMinor = 1'200'000;
    product.currency = QStringLiteral("RUB");
    product.stock = 4;
    for (int hue : {20, 280})
        product.photoIds.push_back(storeMedium(server, owner, demoPrintPhoto(hue), QStringLiteral("image/jpeg"),
                                               QStringLiteral("print.jpg"), 900, 900));
    product.createdAt = nowSeconds() - 5 * 3600;
    const std::uint64_t post = addProduct(store, product);
    // The place and tags go in by a separate update, which needs the id that addProduct returned.
    store.run(QStringLiteral("UPDATE posts SET place_name = ?, latitude = ?, longitude = ?, tags = ? WHERE id = ?"),
              {QStringLiteral("Chamonix"), 45.9237, 6.8694, QStringLiteral("art,travel"), qint64(post)});
}

}  // namespace kestu::devserver
