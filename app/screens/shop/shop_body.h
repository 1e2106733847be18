// The body of an open shop: its products as a grid of cards, with
// add-to-cart for buyers on what is in stock. Loads once it is made and
// again, without the spinner, whenever stock moves.
#pragma once

#include <cstdint>
#include <vector>

#include <QtWidgets/QWidget>
#include <QCoro/QCoroTask>

#include "kestu_chat.pb.h"
#include "kestu_post.pb.h"

class QLabel;
class QScrollArea;

namespace kestu {

class ProductCard;
class SectionLabel;
class Spinner;

// The cards in rows: the fewest columns that keep every tile at most 220
// wide fill the width, 8 apart, each tile 0.72 as wide as it is high.
class ShopProductGrid : public QWidget {
public:
    static constexpr int kMaxTile = 220;
    static constexpr int kGap = 8;
    static constexpr double kRatio = 0.72;

    explicit ShopProductGrid(QWidget* parent = nullptr);

    void setCards(std::vector<ProductCard*> cards);
    const std::vector<ProductCard*>& cards() const { return _cards; }
    // Columns and tile size at a width.
    static int columnsFor(int width);
    static QSize tileFor(int width);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void place();

    std::vector<ProductCard*> _cards;
};

class ShopBody : public QWidget {
    Q_OBJECT
public:
    // `manager`: the shop's author or redactor, who buys nothing here.
    ShopBody(Chat shop, bool manager, QWidget* parent = nullptr);

    bool loading() const { return _loading; }
    const std::vector<ProductCard*>& cards() const;
    // What shows: "spinner", "empty" or "grid".
    QString shown() const;
    QCoro::Task<void> _load();

Q_SIGNALS:
    void loaded();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showProducts(const std::vector<Post>& posts);
    void refresh();
    void applyInsets();

    Chat _shop;
    bool _manager;
    bool _loading = true;
    int _generation = 0;
    QScrollArea* _scroll = nullptr;
    SectionLabel* _caption = nullptr;
    ShopProductGrid* _grid = nullptr;
    Spinner* _spinner = nullptr;
    QLabel* _empty = nullptr;
};

}  // namespace kestu
