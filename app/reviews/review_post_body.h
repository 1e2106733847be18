// A review as it shows inside a post, a chat bubble or a story: its title and
// score as a header that opens it, its media (the first picture when compact,
// a pager otherwise) and its text clamped to a few lines.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QtWidgets/QWidget>

#include "kestu_review.pb.h"

class QLabel;

namespace kestu {

class CachedImage;
class Stars;

// The review's pictures: the poster, then the photos that are not the poster.
std::vector<Attachment> reviewMedia(const WorkReview& review);

// The pager of a review's pictures: W wide, 1.4 W high (at most 480), one
// picture a page, dots under the pictures when there are several; a tap
// opens the gallery at that picture. Its owner lays the arrows over it.
class ReviewMediaPager : public QWidget {
    Q_OBJECT
public:
    explicit ReviewMediaPager(std::vector<Attachment> media, QWidget* parent = nullptr);

    int page() const { return _page; }
    int count() const { return int(_media.size()); }
    void setPage(int page);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

Q_SIGNALS:
    void pageChanged(int page);

private:
    std::vector<Attachment> _media;
    std::vector<CachedImage*> _images;
    int _page = 0;
};

class ReviewPostBody : public QWidget {
    Q_OBJECT
public:
    ReviewPostBody(const WorkReview& review, std::function<void()> onOpen, bool compact, QWidget* parent = nullptr);

    bool expanded() const { return _expanded; }
    bool compact() const { return _compact; }
    // The "Read more" link: opens the review when compact, else shows all.
    void readMore();
    QWidget* mediaView() const { return _media; }
    QLabel* textView() const { return _text; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void clampText();

    WorkReview _review;
    std::function<void()> _onOpen;
    bool _compact;
    bool _expanded = false;
    QWidget* _media = nullptr;
    QLabel* _text = nullptr;
    QWidget* _more = nullptr;
};

// What a post that shares a review shows: the review, loaded by its id, as a
// full body that opens the review view.
class ReviewReferenceBody : public QWidget {
    Q_OBJECT
public:
    ReviewReferenceBody(std::uint64_t reviewId, QWidget* parent = nullptr);
    ReviewPostBody* body() const { return _body; }

Q_SIGNALS:
    void loaded();

private:
    std::uint64_t _reviewId;
    ReviewPostBody* _body = nullptr;
};

// Makes post cards show shared reviews with ReviewReferenceBody (other
// references keep whatever showed them before), lets reference cards show
// and open reviews, lets the review view share and publish through the
// content share sheet, and adds the reviews section to people's pages.
void installReviewReferenceBodies();

}  // namespace kestu
