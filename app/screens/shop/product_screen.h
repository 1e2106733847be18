// The page of one product: its pictures, price and availability, name,
// description and facts, add-to-cart for buyers or the editor for the
// shop's managers, and its rating with the ways into its reviews. Renews the
// post whenever stock moves, and opens the review it was asked to show once.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/feed/feed_controller.h"
#include "kestu_post.pb.h"
#include "kestu_review.pb.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kestu {

class CachedImage;
class PagerArrows;
class PanelButton;
class ShopStars;

// The photos of a product as a square pager: the full pictures, a tap opens
// the gallery at that page, marks under them from two on.
class ProductPhotoPager : public QWidget {
    Q_OBJECT
public:
    explicit ProductPhotoPager(std::vector<Attachment> photos, QWidget* parent = nullptr);
    ~ProductPhotoPager() override;

    int page() const { return _page; }
    int count() const { return int(_photos.size()); }
    void setPage(int page);
    // Whether the page's picture has come (or failed for good).
    bool pictureSettled() const;
    // The marks' boxes, left to right (none under one photo).
    std::vector<QRectF> markRects() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }
    QSize sizeHint() const override { return {360, 360}; }

Q_SIGNALS:
    void pageChanged(int page);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    std::vector<Attachment> _photos;
    std::vector<CachedImage*> _images;
    int _page = 0;
};

class ProductScreen : public QWidget {
    Q_OBJECT
public:
    // `list`: the list the post was opened from, renewed after an edit.
    // `manager`: the viewer may edit the product. `focusReview`: a review to
    // open the list at once its reviews are loaded (0: none).
    ProductScreen(Post post, PostListController& list, bool manager, std::int64_t focusReview,
                  QWidget* parent = nullptr);
    ~ProductScreen() override;

    const Post& post() const { return _post; }
    const std::optional<ReviewsResponse>& reviewsAnswer() const { return _reviews; }
    bool manager() const { return _manager; }
    // The attachments shown as photos: every one that is not audio.
    std::vector<Attachment> photos() const;
    ProductPhotoPager* pager() const { return _pager; }
    PagerArrows* arrows() const { return _arrows; }
    // "In stock · 3 left · 12 sold · Hidden"
    QString statusText() const;
    // "4.5 · 2 reviews", or "No reviews yet".
    QString ratingText() const;
    double average() const;
    std::int64_t reviewCount() const;
    QWidget* cartButton() const { return _cart; }
    QWidget* editButton() const { return _editButton; }
    PanelButton* reviewsButton() const { return _reviewsButton; }
    PanelButton* writeButton() const { return _writeButton; }
    QLabel* buyersNote() const { return _note; }
    QWidget* placeholder() const { return _placeholder; }
    QWidget* factsPanel() const { return _facts; }
    ShopStars* stars() const { return _stars; }

    QCoro::Task<void> _loadReviews();
    QCoro::Task<void> _reload();
    QCoro::Task<void> _edit();
    QCoro::Task<void> _writeReview();
    QCoro::Task<void> _openReviews();
    void addToCart();

Q_SIGNALS:
    void reviewsLoaded();
    void reloaded();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void applyInsets();
    void buildPictures(QVBoxLayout* column, QWidget* into);
    void buildPriceRow(QVBoxLayout* column, QWidget* into);
    void buildRating(QVBoxLayout* column, QWidget* into);

    Post _post;
    // The list may go before the page (its shop front closed).
    QPointer<PostListController> _list;
    bool _manager;
    QPointer<QWidget> _asking;
    std::int64_t _focusReview;
    bool _focusDone = false;
    std::optional<ReviewsResponse> _reviews;
    int _page = 0;
    std::vector<std::uint64_t> _photoIds;
    QScrollArea* _scroll = nullptr;
    QWidget* _content = nullptr;
    ProductPhotoPager* _pager = nullptr;
    PagerArrows* _arrows = nullptr;
    QWidget* _placeholder = nullptr;
    QWidget* _cart = nullptr;
    QWidget* _editButton = nullptr;
    PanelButton* _reviewsButton = nullptr;
    PanelButton* _writeButton = nullptr;
    QLabel* _note = nullptr;
    QWidget* _facts = nullptr;
    ShopStars* _stars = nullptr;
    bool _factsOpen = false;
};

}  // namespace kestu
