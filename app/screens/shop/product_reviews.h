// The reviews of a product: the shop's five stars, a review as a card that
// anyone may like and answer, the sheet listing them, and the sheet in which
// a buyer writes or edits their own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/widgets/window_modal.h"
#include "kestu_post.pb.h"
#include "kestu_review.pb.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace kestu {

class FormActionRow;
class FormTextField;
class IconButton;
class LabelButton;
class SheetHeader;
class WorkFileChips;

// Five stars of whole and half steps in amber, outlines in the muted colour;
// with a change callback a tap on star i gives i (1..5).
class ShopStars : public QWidget {
    Q_OBJECT
public:
    static constexpr std::uint32_t kAmber = 0xFFFFB300;
    enum class Fill { full, half, outline };

    ShopStars(double value, double size, std::function<void(int)> onChanged = {}, QWidget* parent = nullptr);
    void setValue(double value);
    double value() const { return _value; }
    // How star `index` (1..5) is drawn for `value`.
    static Fill fillOf(double value, int index);
    // The star under `x`, 1..5, or 0 between or beside them.
    int starAt(double x) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double pad() const;

    double _value;
    double _size;
    std::function<void(int)> _onChanged;
};

// One review: its author, date and stars, the text, the media strip, the like
// and reply actions, the replies and the reply box.
class ReviewCard : public QWidget {
    Q_OBJECT
public:
    ReviewCard(Review review, bool highlighted, QWidget* parent = nullptr);
    ~ReviewCard() override;

    // The owner's review again: taken when it differs from the last one given.
    void setReview(const Review& review);
    const Review& review() const { return _review; }
    bool highlighted() const { return _highlighted; }
    bool replyBoxOpen() const { return _replyOpen; }
    bool sending() const { return _sending; }
    QLineEdit* replyField() const { return _replyField; }
    IconButton* sendButton() const { return _sendButton; }
    // The count beside the heart, empty at 0.
    QString likeText() const;

    // Flips the like at once. One request at a time: taps while one runs
    // send the latest wish after it; a failure puts back what stood before
    // the taps it carried, unless the user tapped again since.
    void like();
    void toggleReplyBox();
    QCoro::Task<void> _send();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> sendLikes();
    void rebuild();
    void showLike();

    Review _given;
    Review _review;
    bool _highlighted;
    bool _replyOpen = false;
    bool _sending = false;
    bool _likeRunning = false;
    std::uint64_t _likeTaps = 0;
    bool _standLiked = false;
    std::uint32_t _standCount = 0;
    QVBoxLayout* _column = nullptr;
    QWidget* _content = nullptr;
    QWidget* _likeButton = nullptr;
    QLineEdit* _replyField = nullptr;
    IconButton* _sendButton = nullptr;
    QString _draft;
};

// The review list; completes when it closes. With `focus`, that card is
// highlighted and scrolled to a fifth from the top after the next frame.
QCoro::Task<void> showReviewsList(QWidget* context, std::vector<Review> reviews, std::uint64_t focus = 0);

class ReviewsListSheet : public WindowModal {
    Q_OBJECT
public:
    static constexpr int kScrollMs = 350;
    static constexpr double kAlignment = 0.2;

    ReviewsListSheet(QWidget* window, std::vector<Review> reviews, std::uint64_t focus);
    const std::vector<ReviewCard*>& cards() const { return _cards; }
    // The offset that puts the focused card at a fifth of the view.
    int focusOffset() const;
    int scrollValue() const;

private:
    void scrollToFocus();

    std::vector<ReviewCard*> _cards;
    std::uint64_t _focus;
};

// The picker the review sheet asks for one photo or video; tests put their
// own in its place. An empty list: nothing was chosen.
std::function<QCoro::Task<QStringList>(QWidget* context)>& reviewMediaPicker();

class ReviewSheet : public WindowModal {
    Q_OBJECT
public:
    ReviewSheet(QWidget* window, std::optional<Review> mine, Post post, std::shared_ptr<std::optional<Review>> result);

    int stars() const { return _stars; }
    void setStars(int stars);
    const std::vector<Attachment>& media() const { return _media; }
    void removeMedia(int index);
    bool uploading() const { return _uploading; }
    bool saving() const { return _saving; }
    SheetHeader* header() const { return _header; }
    FormTextField* textField() const { return _text; }
    ShopStars* starsView() const { return _starsView; }

    QCoro::Task<void> _attach();
    QCoro::Task<void> _save();

private:
    void build(const QString& text);
    void refresh();

    std::optional<Review> _mine;
    Post _post;
    std::shared_ptr<std::optional<Review>> _result;
    int _stars;
    std::vector<Attachment> _media;
    bool _uploading = false;
    bool _saving = false;
    SheetHeader* _header = nullptr;
    FormTextField* _text = nullptr;
    ShopStars* _starsView = nullptr;
    WorkFileChips* _chips = nullptr;
    QWidget* _attachHolder = nullptr;
};

// The saved review, or none when the sheet was closed without saving.
QCoro::Task<std::optional<Review>> showReviewSheet(QWidget* context, std::optional<Review> mine, Post post);

}  // namespace kestu
