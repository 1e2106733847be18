/*
 * Draws the shop's cards, rows, pills and figures, and turns product and order data into the words
 * and colours they show. The cards and rows take their text from the same helpers and paint it
 * themselves, while pictures are child widgets that let mouse events through to the card or row
 * beneath. Sizes are worked out in one place and painted in another with the same fonts and gaps,
 * so the two must change together. The remaining functions build common scroll areas, labels and
 * list tabs, watch for the user's role changing, and fetch a product before asking for it to be
 * opened.
 */
#include "app/screens/shop/shop_controls.h"

#include <algorithm>

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStyle>

#include "app/core/app_events.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media_views/cached_image.h"
#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/protocol/money.h"
#include "app/protocol/shop.h"
#include "kestu_chat.pb.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/kit_paint.h"
#include "app/widgets/segmented_tabs.h"

namespace kestu {

void followShopStaff(QObject* context, std::uint64_t shopId, std::function<void(bool staff)> follow)
{
    // The listener is tied to context. The role is not compared with the previous one, so follow
    // can be called twice in a row with the same value and has to cope with that.
    session().api().memberChanges.listen(context, [shopId, follow = std::move(follow)](const MemberChanged& changed) {
        // Asked for at each event rather than captured, so the check is against whoever is signed
        // in at that moment.
        const User* me = session().user();
        if (changed.chat_id() != shopId || !me || changed.user_id() != me->id())
            return;
        follow(changed.role() == "author" || changed.role() == "redactor");
    });
}

namespace {

constexpr QRgb kShopAmber = 0xFFFFB300;

// Measuring and painting both go through here. A text measured at one size or weight and painted
// at another would no longer fit its box.
QFont shopFont(const QWidget* widget, double size, int weight)
{
    return kit::sizedFont(widget->font(), size, weight, 0);
}

}  // namespace

QString stockLabel(const Product& product)
{
    const AppLocalizations& s = appStrings();
    const auto available = availableUnits(product);
    // No number means there is no count to show, so the label just says in stock. With a count, 5
    // gives the "left" text with 5, while 0 or a negative number reads as sold out.
    if (!available)
        return s.shopInStock();
    return *available > 0 ? s.shopStockLeft(*available) : s.shopSoldOut();
}

QString priceLabel(const Product& product)
{
    // A zero price is shown as free whatever the currency; other amounts are in minor units and
    // formatted with the currency.
    if (product.price_minor() == 0)
        return appStrings().shopFree();
    return formatMinor(product.price_minor(), product.currency());
}

QString statusLabel(std::string_view status)
{
    const AppLocalizations& s = appStrings();
    // There is no default case, so a compiler can warn when a new status is added. The fresh case
    // leaves the switch and shares the final return, which also covers a value outside the enum.
    switch (orderStatusLabel(status)) {
    case OrderStatus::processing:
        return s.shopStatusProcessing();
    case OrderStatus::shipping:
        return s.shopStatusShipping();
    case OrderStatus::delivered:
        return s.shopStatusDelivered();
    case OrderStatus::cancelled:
        return s.shopStatusCancelled();
    case OrderStatus::fresh:
        break;
    }
    return s.shopStatusNew();
}

// Moves the accent away from the background: a quarter brighter on dark skins, somewhat darker on
// light ones. Prices, the add button and new orders share this tone.
QColor shopAccentTone(const KestuSkin& skin) { return skin.dark ? skin.accent.lighter(125) : skin.accent.darker(115); }

QColor statusColor(const KestuSkin& skin, std::string_view status)
{
    if (status == "new")
        return shopAccentTone(skin);
    if (status == "processing" || status == "shipping")
        return QColor::fromRgba(kShopAmber);
    if (status == "delivered")
        return skin.success;
    // Cancelled orders and statuses not named above are muted.
    return skin.subtext;
}

QString productTitle(const Post& post)
{
    // The first line of the post is the title: "Mug\nBlue, 300 ml" gives "Mug". A text that begins
    // with a line break gives an empty title.
    return QString::fromStdString(post.text()).section(QLatin1Char('\n'), 0, 0).trimmed();
}

// --- ProductThumb ---------------------------------------------------------------

ProductThumb::ProductThumb(std::optional<Attachment> attachment, int edge, QWidget* parent)
    : QWidget(parent)
    , _edge(edge)
{
    setFixedSize(edge, edge);
    followSkin(this);
    // An attachment with id 0 counts as none, which leaves the bag icon in place of a picture.
    if (attachment && attachment->id() != 0)
        _attachment = std::move(attachment);
}

void ProductThumb::showPicture()
{
    // Made when first painted: thumbnails of rows out of sight cost nothing.
    if (_picture || !_attachment)
        return;
    CachedImageParams params;
    params.id = _attachment->id();
    params.size = _attachment->size();
    params.thumb = true;
    // A row made again (a new language) shows the picture it had at once.
    params.preferCached = true;
    params.width = _edge;
    params.height = _edge;
    params.fit = ImageFit::cover;
    _picture = new CachedImageWidget(params, this);
    _picture->setGeometry(0, 0, _edge, _edge);
    // Without this the picture would take the clicks meant for the row under it.
    _picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    _picture->show();
}

void ProductThumb::paintEvent(QPaintEvent*)
{
    showPicture();
    // From its first paint on, the child covers the whole square and paints itself, so the
    // placeholder below is for thumbnails without an attachment.
    if (_picture)
        return;
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Slightly tighter than the skin's corners but kept within 4 to 12: a skin radius of 20 gives
    // 12, 10 gives 6, and 6 gives 4.
    const double radius = std::clamp(skin.radius - 4, 4.0, 12.0);
    p.setPen(Qt::NoPen);
    p.setBrush(skin.inset);
    p.drawRoundedRect(QRectF(rect()), radius, radius);
    p.setPen(skin.subtext);
    p.setFont(iconFont(_edge * 0.42));
    p.drawText(rect(), Qt::AlignCenter, QString(QChar(Icons::shoppingBag.code)));
}

// --- StatusPill -------------------------------------------------------------------

StatusPill::StatusPill(std::string status, QString label, QWidget* parent)
    : QWidget(parent)
    , _status(std::move(status))
    , _label(std::move(label))
{
    followSkin(this);
    // Fixed both ways, so layouts keep the pill at sizeHint() and do not stretch it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize StatusPill::sizeHint() const
{
    const QFontMetrics metrics(shopFont(this, 11, 700));
    // Leaves 8 on each side of the text and 3 above and below it.
    return {metrics.horizontalAdvance(_label) + 16, metrics.height() + 6};
}

void StatusPill::paintEvent(QPaintEvent*)
{
    const QColor tone = statusColor(skinOf(this), _status);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = tone;
    fill.setAlphaF(0.16);
    QColor border = tone;
    border.setAlphaF(0.5);
    // Inset by half a pixel so the 1-wide border falls on whole pixels and is not cut off at the
    // widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    p.setPen(skinOf(this).labelTone(tone));
    p.setFont(shopFont(this, 11, 700));
    p.drawText(rect(), Qt::AlignCenter, _label);
}

// --- ProductCard -------------------------------------------------------------------

QImage shopGreyscale(const QImage& image)
{
    // The conversion guarantees 32-bit pixels, which the cast to QRgb below relies on. Writing
    // through scanLine() detaches the data, so the caller's image stays as it was.
    QImage grey = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < grey.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            const QRgb c = line[x];
            const int alpha = qAlpha(c);
            // Premultiplied or not, the weights apply to what is stored.
            const int l = qRound(0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c));
            line[x] = qRgba(l, l, l, alpha);
        }
    }
    return grey;
}

// An empty onAdd leaves the add button out altogether: addButtonRect() is then null, so nothing is
// painted or hit there and the price gets the room.
ProductCard::ProductCard(Post post, std::function<void()> onTap, std::function<void()> onAdd, QWidget* parent)
    : QWidget(parent)
    , _post(std::move(post))
    , _onTap(std::move(onTap))
    , _onAdd(std::move(onAdd))
{
    setObjectName(QStringLiteral("product card"));
    followSkin(this);
    // The grey picture has colours and words baked in, so a new skin or language must drop it; a
    // plain update() would draw the old one again.
    onSkinChange(this, [this] {
        _cacheValid = false;
        update();
    });
    onLanguageChange(this, [this] {
        _cacheValid = false;
        update();
    });
    setCursor(Qt::PointingHandCursor);
    if (!_post.media().empty()) {
        CachedImageParams params;
        params.id = _post.media(0).id();
        params.size = _post.media(0).size();
        params.thumb = true;
        params.preferCached = true;
        params.fit = ImageFit::cover;
        auto* picture = new CachedImageWidget(params, this);
        picture->setObjectName(QStringLiteral("product picture"));
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The greyed tile is painted from a grab, so the live picture hides.
        picture->setVisible(!greyed());
        // A picture that arrives after the first paint would otherwise be missing from the cached
        // grey tile.
        connect(&picture->image(), &CachedImage::changed, this, [this] {
            _cacheValid = false;
            update();
        });
    }
}

bool ProductCard::greyed() const { return !inStock(_post.product()); }

QString ProductCard::note() const
{
    // Hidden comes before out of stock, so a product that is both shows the hidden note. A hidden
    // product still in stock gets the note but is not greyed.
    if (_post.product().hidden())
        return appStrings().shopHiddenBadge();
    if (!inStock(_post.product()))
        return appStrings().shopOutOfStock();
    return {};
}

QSize ProductCard::sizeHint() const { return {180, 250}; }

QRect ProductCard::addButtonRect() const
{
    // A null rectangle means no button. Painting and hit testing both ask here, so what is drawn
    // and what is clickable agree.
    if (!_onAdd)
        return {};
    const int noteHeight = note().isEmpty() ? 0 : QFontMetrics(shopFont(this, 11, 400)).height() + 2;
    // Sits 8 from the end edge and 8 above the bottom or the note. On a 180 by 250 card without a
    // note it starts at x 144, y 214; right to left, x becomes 8.
    return QStyle::visualRect(layoutDirection(), rect(), QRect(width() - 8 - 28, height() - 8 - noteHeight - 28, 28, 28));
}

void ProductCard::resizeEvent(QResizeEvent*)
{
    _cacheValid = false;
    if (auto* picture = findChild<CachedImageWidget*>(QStringLiteral("product picture"))) {
        const QFontMetrics name(shopFont(this, 13, 400));
        // Must add up to the same sum as textHeight in paintCard(), or the live picture and the
        // painted text drift apart. With a name font 15 high, a line is 18 and the sum is 6 + 36 +
        // 4 + 28 + 8 = 82, which leaves 168 of a 250 high card for the picture.
        const int textHeight = 6 + 2 * qRound(name.height() * 1.2) + 4 + 28 + 8 +
                               (note().isEmpty() ? 0 : QFontMetrics(shopFont(this, 11, 400)).height() + 2);
        picture->setGeometry(0, 0, width(), std::max(0, height() - textHeight));
    }
}

// Paints into whichever painter it is given: the widget itself, or the image that paintEvent()
// turns grey. Coordinates are logical in both cases.
void ProductCard::paintCard(QPainter& p)
{
    const KestuSkin& skin = skinOf(this);
    const auto visual = [this](const QRect& box) { return QStyle::visualRect(layoutDirection(), rect(), box); };
    const auto lead = QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft) | Qt::AlignVCenter;
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF tile = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(skin.hairline, 1));
    p.setBrush(skin.panel);
    p.drawRoundedRect(tile, skin.radius, skin.radius);

    const QFont nameFont = shopFont(this, 13, 400);
    const QFontMetrics name(nameFont);
    const int lineHeight = qRound(name.height() * 1.2);
    const QString noteText = note();
    const QFont noteFont = shopFont(this, 11, 400);
    const int noteHeight = noteText.isEmpty() ? 0 : QFontMetrics(noteFont).height() + 2;
    const int textHeight = 6 + 2 * lineHeight + 4 + 28 + 8 + noteHeight;
    const QRect pictureRect(0, 0, width(), std::max(0, height() - textHeight));

    auto* picture = findChild<CachedImageWidget*>(QStringLiteral("product picture"));
    QPainterPath top;
    // Reaches below the picture by one radius so that its lower round corners fall outside the
    // clip. The intersection is then round at the top and square where the text begins.
    top.addRoundedRect(QRectF(pictureRect).adjusted(0, 0, 0, skin.radius), skin.radius, skin.radius);
    QPainterPath clip;
    clip.addRect(QRectF(pictureRect));
    p.save();
    p.setClipPath(top.intersected(clip));
    // A greyed card's picture widget is hidden, so its content is grabbed and painted here, and
    // not before it has loaded. On a card in stock the visible child paints itself, so nothing is
    // drawn for it.
    if (picture && greyed() && picture->image().state() == CachedImage::State::shown) {
        p.drawPixmap(pictureRect, picture->grab());
    } else if (!picture) {
        p.fillRect(pictureRect, skin.inset);
        p.setPen(skin.subtext);
        p.setFont(iconFont(std::min(pictureRect.width(), pictureRect.height()) * 0.3));
        p.drawText(pictureRect, Qt::AlignCenter, QString(QChar(Icons::shoppingBag.code)));
    }
    p.restore();

    // QRect::bottom() is one less than top plus height, hence the + 1: a picture 168 high ends at
    // 167 and the name starts at 174.
    int y = pictureRect.bottom() + 1 + 6;
    p.setPen(skin.text);
    p.setFont(nameFont);
    const QRect nameBox(8, y, width() - 16, 2 * lineHeight);
    const QString title = productTitle(_post);
    // Two lines at most: wrapped, the second cut with an ellipsis.
    QTextLayout layout(title, nameFont);
    layout.beginLayout();
    QStringList lines;
    for (int i = 0; i < 2; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(nameBox.width());
        // The second line takes all the rest of the title, not just what fits, so that
        // elidedText() has something to cut and adds the ellipsis.
        lines << (i == 1 ? title.mid(line.textStart()) : title.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    for (int i = 0; i < lines.size(); ++i)
        p.drawText(visual(QRect(nameBox.left(), nameBox.top() + i * lineHeight, nameBox.width(), lineHeight)), lead, name.elidedText(lines[i].trimmed(), Qt::ElideRight, nameBox.width()));
    // Moves down by two lines even for a one-line title, which keeps prices level across a row of
    // cards. In the 250 high example this gives 174 + 36 + 4 = 214, the same top as the add
    // button.
    y += 2 * lineHeight + 4;

    const QRect addRect = addButtonRect();
    // The price stops 6 short of the add button: on a 180 wide card its right limit is 138 with
    // the button and 172 without.
    const int priceRight = addRect.isNull() ? width() - 8 : width() - 8 - 28 - 6;
    p.setPen(shopAccentTone(skin));
    const QFont priceFont = shopFont(this, 14, 700);
    p.setFont(priceFont);
    p.drawText(visual(QRect(8, y, priceRight - 8, 28)), lead,
               QFontMetrics(priceFont).elidedText(priceLabel(_post.product()), Qt::ElideRight, priceRight - 8));
    if (!addRect.isNull()) {
        p.setPen(Qt::NoPen);
        p.setBrush(shopAccentTone(skin));
        p.drawRoundedRect(QRectF(addRect), 8, 8);
        p.setPen(skin.onPrimary());
        p.setFont(iconFont(18));
        p.drawText(addRect, Qt::AlignCenter, QString(QChar(Icons::addShoppingCart.code)));
    }
    if (!noteText.isEmpty()) {
        p.setPen(skin.subtext);
        p.setFont(noteFont);
        p.drawText(visual(QRect(8, y + 28, width() - 16, noteHeight)), lead, noteText);
    }
}

void ProductCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!greyed()) {
        paintCard(p);
        return;
    }
    // Greyed tiles are drawn once into a picture and reused.
    const qreal ratio = devicePixelRatioF();
    // The pixmap's size is in device pixels: a 180 by 250 card at ratio 2 needs 360 by 500.
    // Comparing it also catches a move to a screen with another ratio.
    if (!_cacheValid || _greyCache.size() != size() * ratio) {
        QImage colour(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        // Set before painting, so paintCard() can keep using logical coordinates on the larger
        // image.
        colour.setDevicePixelRatio(ratio);
        colour.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the image is read and converted.
            QPainter into(&colour);
            paintCard(into);
        }
        _greyCache = QPixmap::fromImage(shopGreyscale(colour));
        _greyCache.setDevicePixelRatio(ratio);
        _cacheValid = true;
    }
    p.setOpacity(0.55);
    p.drawPixmap(0, 0, _greyCache);
}

void ProductCard::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the card counts as a change of mind and does nothing.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    // Tested before the tap, so adding to the cart does not also open the product.
    if (_onAdd && addButtonRect().contains(event->position().toPoint())) {
        // Called through a local copy because the callback may lead to this card being destroyed,
        // and the member function object would go with it in the middle of the call.
        auto add = _onAdd;
        add();
        return;
    }
    if (_onTap) {
        auto tap = _onTap;
        tap();
    }
}

// --- ProductRow ---------------------------------------------------------------------

ProductRow::ProductRow(Post post, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent)
    , _post(std::move(post))
    , _onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("product row"));
    followSkin(this);
    onLanguageChange(this, [this] { update(); });
    // A product without media passes no attachment, and the thumbnail then shows the bag icon.
    _thumb = new ProductThumb(_post.media().empty() ? std::nullopt : std::optional<Attachment>(_post.media(0)), 52,
                              this);
    setCursor(Qt::PointingHandCursor);
}

void ProductRow::resizeEvent(QResizeEvent*)
{
    _thumb->setGeometry(QStyle::visualRect(layoutDirection(), rect(), QRect(8, 8, 52, 52)));
}

QString ProductRow::details() const
{
    const AppLocalizations& s = appStrings();
    const Product& product = _post.product();
    // Joins price, stock and sales with dots. Stock without a count reads as in stock, and the
    // sales part is left out while nothing has been sold.
    QStringList parts{priceLabel(product)};
    const auto available = availableUnits(product);
    parts << (available ? s.ledgerStock(*available, product.reserved()) : s.shopInStock());
    if (product.purchases() > 0)
        parts << s.shopSold(product.purchases());
    return parts.join(QStringLiteral(" · "));
}

// The 52 high thumbnail with 8 above and below it.
QSize ProductRow::sizeHint() const { return {360, 52 + 16}; }

void ProductRow::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    const auto visual = [this](const QRect& box) { return QStyle::visualRect(layoutDirection(), rect(), box); };
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(skin.hairline, 1));
    p.setBrush(skin.panel);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), skin.radius, skin.radius);
    // The free space is used up from the end edge inwards, and right marks what is left. At width
    // 360 it goes from 352 to 334 after the dot and to 312 after the hidden icon. Text starts at
    // 70, so it gets 242, or 264 when there is no icon.
    int right = width() - 8;
    p.setPen(Qt::NoPen);
    p.setBrush(inStock(_post.product()) ? skin.success : skin.subtext);
    p.drawEllipse(QRectF(visual(QRect(right - 10, height() / 2 - 5, 10, 10))));
    right -= 10 + 8;
    if (_post.product().hidden()) {
        p.setPen(skin.subtext);
        p.setFont(iconFont(16));
        p.drawText(visual(QRect(right - 16, 0, 16, height())), Qt::AlignCenter, QString(QChar(Icons::visibilityOff.code)));
        right -= 16 + 6;
    }
    const int left = 8 + 52 + 10;
    // A very narrow row would make this negative, so it stops at zero.
    const int textWidth = std::max(0, right - left);
    const QFont nameFont = shopFont(this, 14, 600);
    const QFont detailFont = shopFont(this, 12, 400);
    const int nameHeight = QFontMetrics(nameFont).height();
    const auto lead = QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft);
    p.setPen(skin.text);
    p.setFont(nameFont);
    p.drawText(visual(QRect(left, 8, textWidth, nameHeight)), lead | Qt::AlignVCenter,
               QFontMetrics(nameFont).elidedText(productTitle(_post), Qt::ElideRight, textWidth));
    p.setPen(skin.subtext);
    p.setFont(detailFont);
    p.drawText(visual(QRect(left, 8 + nameHeight + 2, textWidth, height() - 16 - nameHeight - 2)),
               lead | Qt::AlignTop | Qt::TextWordWrap, details());
}

void ProductRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap) {
        // Copied before the call for the same reason as in ProductCard: the tap may destroy the
        // row.
        auto tap = _onTap;
        tap();
    }
}

// --- ShopStatStrip ----------------------------------------------------------------

ShopStatStrip::ShopStatStrip(std::vector<ShopFigure> figures, QWidget* parent)
    : QWidget(parent)
    , _figures(std::move(figures))
{
    followSkin(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ShopStatStrip::sizeHint() const
{
    const int value = QFontMetrics(shopFont(this, 17, 800)).height();
    const int label = QFontMetrics(shopFont(this, 11, 400)).height();
    // The 20 is the padding of 10 above and below that paintEvent() takes off each tile, and the 2
    // is the gap between value and label.
    return {300, 20 + value + 2 + label};
}

void ShopStatStrip::paintEvent(QPaintEvent*)
{
    // Also keeps the tile width below from being divided by zero.
    if (_figures.empty())
        return;
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int n = int(_figures.size());
    // Equal tiles with gaps of 6 between them: three figures in 300 give (300 - 12) / 3 = 96,
    // starting at 0, 102 and 204.
    const double tileWidth = (width() - 6.0 * (n - 1)) / n;
    const QFont valueFont = shopFont(this, 17, 800);
    const QFont labelFont = shopFont(this, 11, 400);
    const int valueHeight = QFontMetrics(valueFont).height();
    for (int i = 0; i < n; ++i) {
        const QRectF tile(i * (tileWidth + 6), 0.5, tileWidth, height() - 1.0);
        p.setPen(QPen(skin.hairline, 1));
        p.setBrush(skin.panel);
        p.drawRoundedRect(tile.adjusted(0.5, 0, -0.5, 0), skin.radius, skin.radius);
        const QRect inner = tile.adjusted(10, 10, -10, -10).toRect();
        const ShopFigure& figure = _figures[std::size_t(i)];
        p.setPen(figure.tint ? skin.labelTone(*figure.tint) : skin.text);
        p.setFont(valueFont);
        p.drawText(QRect(inner.left(), inner.top(), inner.width(), valueHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(valueFont).elidedText(figure.value, Qt::ElideRight, inner.width()));
        p.setPen(skin.subtext);
        p.setFont(labelFont);
        p.drawText(QRect(inner.left(), inner.top() + valueHeight + 2, inner.width(), inner.height() - valueHeight - 2),
                   Qt::AlignLeft | Qt::AlignTop,
                   QFontMetrics(labelFont).elidedText(figure.label, Qt::ElideRight, inner.width()));
    }
}

// --- DottedButton -------------------------------------------------------------------

DottedButton::DottedButton(bool dot, QWidget* button, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // Adding the button to the layout makes it a child of this widget, so callers can pass one
    // that has no parent.
    row->addWidget(button);
    // Kept out of the layout so it can overlap the button; resizeEvent() gives it its place.
    _dot = new AttentionDot(9, this);
    setDot(dot);
}

void DottedButton::resizeEvent(QResizeEvent*)
{
    _dot->setGeometry(QStyle::visualRect(layoutDirection(), rect(), QRect(10, 10, 9, 9)));
    // The dot and the button are siblings, so the dot has to be on top to be seen.
    _dot->raise();
}

void DottedButton::setDot(bool dot)
{
    _dot->setVisible(dot);
    _dot->raise();
}

QScrollArea* shopScrollArea(QWidget* parent, bool horizontal)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width or height of the view, so the scroll bar turned off below is
    // not missed.
    scroll->setWidgetResizable(true);
    (horizontal ? scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff)
                : scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff));
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    return scroll;
}

void shopClearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // deleteLater() waits for the event loop, so the widget is hidden first or it would
            // linger beside its replacements. The delay also lets a widget's own click handler
            // clear the layout it sits in.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands the item over to the caller, and deleting it does not delete the widget.
        delete item;
    }
}

QLabel* shopLabel(const QString& text, double pixels, int weight, QColor KestuSkin::*colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Keeps text that looks like markup from being rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(textPx(pixels));
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    // The colour is given as a member of the skin, not a value, so the label can pick it up again
    // from a new skin.
    followSkinText(label, colour);
    return label;
}

QLabel* shopMutedText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    followSkinText(label, &KestuSkin::subtext);
    return label;
}

QWidget* shopListTab(QWidget* parent, const QString& name, const QString& spinnerName, bool loaded, bool empty,
                     const QString& emptyText, const std::function<void(QWidget* list, QVBoxLayout* rows)>& fill)
{
    auto* box = new QWidget(parent);
    box->setObjectName(name);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    // Checked before empty, so a list still on its way shows the spinner and not the text for
    // having nothing.
    if (!loaded) {
        auto* spinner = new Spinner(28, box);
        spinner->setObjectName(spinnerName);
        column->addWidget(spinner, 1, Qt::AlignCenter);
        return box;
    }
    if (empty) {
        column->addWidget(shopMutedText(emptyText, box), 1);
        return box;
    }
    auto* scroll = shopScrollArea(box);
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    // Runs once, before this function returns, so fill may capture the caller's locals by
    // reference.
    fill(list, rows);
    // Takes up the spare height, so a few rows stay at the top and do not spread out.
    rows->addStretch(1);
    // The list has no parent until here; the scroll area takes ownership of it.
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    return box;
}

// --- Opening a product ---------------------------------------------------------------

void openShopProduct(std::uint64_t postId)
{
    // The id goes in as a parameter, not a capture: parameters are copied into the coroutine's
    // frame, while the lambda object is gone once this statement ends and the request may still be
    // waiting.
    runLogged(
        [](std::uint64_t id) -> QCoro::Task<void> {
            try {
                auto asked = api::getPost(session().api(), id);
                const std::optional<Post> post = co_await asked;
                // An answer without a post ends as quietly as a failed request does.
                if (post)
                    requestOpenPost(*post);
            } catch (...) {
                // Gone or unreachable: nothing to open.
            }
        }(postId),
        QStringLiteral("open a product"));
}

}  // namespace kestu
