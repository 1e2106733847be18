// The shop's small controls and the words it shows for stock, prices and
// order statuses.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <QtGui/QPixmap>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

class QScrollArea;
class QVBoxLayout;
class QLabel;
class QLayout;

#include "kestu_media.pb.h"
#include "kestu_post.pb.h"

namespace kestu {

class CachedImageWidget;
class KestuSkin;
class Product;

// Calls `follow` with whether one is of the shop's staff (its author or a
// redactor) each time one's own place in the shop changes, while `context` lives.
void followShopStaff(QObject* context, std::uint64_t shopId, std::function<void(bool staff)> follow);

// "In stock", "3 left" or "Sold out".
QString stockLabel(const Product& product);
// "Free" for 0 in any currency, else the amount.
QString priceLabel(const Product& product);
// The order status as words: any word it does not know reads as New.
QString statusLabel(std::string_view status);
// Accent for new, amber while it moves, success once delivered, muted for
// cancelled and for words it does not know.
QColor statusColor(const KestuSkin& skin, std::string_view status);
// The accent as the shop draws prices: lighter on dark skins, darker on light.
QColor shopAccentTone(const KestuSkin& skin);
// The first line of a product's text, trimmed.
QString productTitle(const Post& post);

// A product picture in a rounded square, or the shopping bag without one.
class ProductThumb : public QWidget {
public:
    ProductThumb(std::optional<Attachment> attachment, int edge, QWidget* parent = nullptr);
    // Whether a picture stands in it (once painted) rather than the bag.
    bool showsPicture() const { return _attachment.has_value(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showPicture();

    int _edge;
    std::optional<Attachment> _attachment;
    CachedImageWidget* _picture = nullptr;
};

// The status as a small pill in its colour.
class StatusPill : public QWidget {
public:
    StatusPill(std::string status, QString label, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QString label() const { return _label; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string _status;
    QString _label;
};

// A tile of the shop front: picture, name, price, the add-to-cart button
// when offered, and a note when it cannot be bought. A product that is not
// in stock is drawn in greys, once, and that picture kept until the skin,
// the language or the size changes.
class ProductCard : public QWidget {
    Q_OBJECT
public:
    ProductCard(Post post, std::function<void()> onTap, std::function<void()> onAdd = {}, QWidget* parent = nullptr);
    const Post& post() const { return _post; }
    bool greyed() const;
    bool offersAdd() const { return bool(_onAdd); }
    // The note under the price: "Hidden", "Out of stock" or nothing.
    QString note() const;
    QRect addButtonRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void paintCard(QPainter& painter);

    Post _post;
    std::function<void()> _onTap;
    std::function<void()> _onAdd;
    QPixmap _greyCache;
    bool _cacheValid = false;
};

// A line of the shop's product list: picture, name, the price with stock and
// sales, a crossed eye when hidden, and a dot green while in stock.
class ProductRow : public QWidget {
public:
    ProductRow(Post post, std::function<void()> onTap, QWidget* parent = nullptr);
    // "Price · In stock · 3 sold"
    QString details() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Post _post;
    std::function<void()> _onTap;
    ProductThumb* _thumb = nullptr;
};

// A grey copy: each colour by its luminance, alpha kept.
QImage shopGreyscale(const QImage& image);

// Figures side by side: value, and its label under it.
struct ShopFigure {
    QString label;
    std::optional<QColor> tint;
    QString value;
};
class ShopStatStrip : public QWidget {
public:
    explicit ShopStatStrip(std::vector<ShopFigure> figures, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<ShopFigure> _figures;
};

// A button with the attention dot over its top left when `dot`.
class DottedButton : public QWidget {
public:
    DottedButton(bool dot, QWidget* button, QWidget* parent = nullptr);
    void setDot(bool dot);
    bool dot() const { return _dot != nullptr && !_dot->isHidden(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* _dot = nullptr;
};

// A frameless scroll area that shows what lies under it.
QScrollArea* shopScrollArea(QWidget* parent, bool horizontal = false);

// Takes every item out of `layout`, its widgets hidden and deleted on the
// next turn (a tap that asked for it may still be running inside one).
void shopClearLayout(QLayout* layout);

// A wrapping plain-text label at `pixels` and `weight` in the skin's `colour`.
QLabel* shopLabel(const QString& text, double pixels, int weight, QColor KestuSkin::*colour, QWidget* parent);

// A centred, wrapping line in the muted colour.
QLabel* shopMutedText(const QString& text, QWidget* parent);

// The body of a list tab: a spinner (named `spinnerName`) until `loaded`,
// then `emptyText` when `empty`, else a scrolling column of rows 8 apart
// that `fill` fills, with a stretch below.
QWidget* shopListTab(QWidget* parent, const QString& name, const QString& spinnerName, bool loaded, bool empty,
                     const QString& emptyText, const std::function<void(QWidget* list, QVBoxLayout* rows)>& fill);

// Opens a product by its post id, when the server still has it; quiet
// otherwise.
void openShopProduct(std::uint64_t postId);

}  // namespace kestu
