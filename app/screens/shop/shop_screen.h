// The shop front: the shop's header, its door once the space is known, and
// its products as a grid of cards, with add-to-cart for buyers on what is in
// stock. Loads once it is made and again, without the spinner, whenever stock
// moves or the door changes something.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QtWidgets/QWidget>
#include <QCoro/QCoroTask>

#include "kestu_chat.pb.h"
#include "kestu_post.pb.h"
#include "kestu_space.pb.h"

class QLabel;
class QScrollArea;

namespace kestu {

class PostListController;
class ProductCard;
class SectionLabel;
class SpaceDoor;
class SpaceHeader;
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

class ShopScreen : public QWidget {
    Q_OBJECT
public:
    // Opens a product's page: the post, the list it belongs to and the
    // comment and review to focus (0 for none).
    using OpenPost = std::function<void(const Post&, PostListController&, std::int64_t, std::int64_t)>;

    // `manager`: the shop's author or redactor, who buys nothing here.
    // `list`: the products' list shared with the pages opened from here;
    // the screen keeps one of its own when none is given.
    ShopScreen(Chat shop, bool manager, PostListController* list, OpenPost openPost, QWidget* parent = nullptr);
    ~ShopScreen() override;

    bool loading() const { return _loading; }
    const std::vector<ProductCard*>& cards() const;
    // What shows: "spinner", "empty" or "grid".
    QString shown() const;
    const std::optional<SpaceResponse>& space() const { return _space; }
    SpaceDoor* door() const { return _door; }
    PostListController& list() const { return *_list; }
    std::uint64_t shopId() const { return _shop.id(); }
    QCoro::Task<void> _load();

Q_SIGNALS:
    void loaded();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showProducts();
    void showSpace();
    void refresh();
    void applyInsets();

    Chat _shop;
    bool _manager;
    PostListController* _list = nullptr;
    OpenPost _openPost;
    bool _loading = true;
    int _generation = 0;
    std::optional<SpaceResponse> _space;
    QScrollArea* _scroll = nullptr;
    SpaceHeader* _header = nullptr;
    SpaceDoor* _door = nullptr;
    SectionLabel* _caption = nullptr;
    ShopProductGrid* _grid = nullptr;
    Spinner* _spinner = nullptr;
    QLabel* _empty = nullptr;
};

}  // namespace kestu
