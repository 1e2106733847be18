// One post with its comments: the full card, the comments threaded one level
// deep (answers under their comment, answers to answers and orphans last),
// comment likes, the reply banner and the composer of text with emotes or a
// GIF. The comment count the screen knows is written back to every list.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/emotes/emote_services.h"
#include "kestu_media.pb.h"
#include "kestu_post.pb.h"

class QLabel;
class QScrollArea;
class QScrollBar;
class QVBoxLayout;

namespace kestu {

class EmoteTextController;
class IconButton;
class PostCard;
class PostCommentList;
class PostCommentRow;
class PostCommentField;
class PostListController;
class Spinner;

// The comments in display order (the server's list reversed) threaded: each
// top-level comment followed by its answers in order, then every other
// answer (to an answer, or to a comment that is missing) in order.
std::vector<PostComment> threadComments(const std::vector<PostComment>& displayOrder);

// Places a comment just posted: a top-level one (or one whose parent is gone)
// at the end; an answer right after its parent and the answers directly
// following it, the parent's replyCount then one more.
void insertComment(std::vector<PostComment>& comments, const PostComment& comment);

class PostScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int answerIndent = 44;
    static constexpr int commentIndent = 12;
    static constexpr int maxComposerLines = 4;

    using GifUpload = std::function<QCoro::Task<Attachment>(Gif gif)>;
    using MediaPick = std::function<QCoro::Task<std::optional<Gif>>(QWidget* context, EmoteTextController& input)>;

    // `controller` lists the post (the feed's, a channel's, a page's) and
    // outlives the screen; `focusComment` 0 focuses nothing.
    PostScreen(PostListController& controller, Post post, std::uint64_t focusComment = 0, QWidget* parent = nullptr);
    ~PostScreen() override;

    const Post& post() const { return _post; }
    const std::vector<PostComment>& comments() const { return _comments; }
    bool loading() const { return _loading; }
    bool sending() const { return _sending; }
    bool highlighted() const { return _highlight; }
    const std::optional<PostComment>& replyTarget() const { return _replyTo; }
    EmoteTextController& input() const { return *_input; }
    PostCard* card() const { return _card; }
    PostCommentRow* rowOf(std::uint64_t commentId) const;
    QWidget* focusRow() const;
    bool replyBannerShown() const;
    bool emptyShown() const;

    // What the composer and rows do, callable by tests and keys.
    void answer(const PostComment& comment);
    void dropReplyTarget();
    QCoro::Task<void> send(std::optional<Gif> gif = std::nullopt);
    QCoro::Task<void> like(std::uint64_t commentId);
    QCoro::Task<void> pickMedia();

    // Tests stand in for the picker sheet and the GIF upload.
    void setMediaPick(MediaPick pick) { _pick = std::move(pick); }
    void setGifUpload(GifUpload upload) { _upload = std::move(upload); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> load();
    void rebuild();
    void refreshComposer();
    // Brings the focused comment into sight while the list still follows it.
    void showFocus();
    void watchPresses(QWidget* widget);
    void replaceComment(const PostComment& comment);

    PostListController& _controller;
    Post _post;
    std::uint64_t _focusComment;
    std::vector<PostComment> _comments;
    EmoteTextController* _input;
    bool _loading = true;
    bool _loaded = false;
    bool _sending = false;
    // A comment whose outcome is not known (the connection went before the
    // answer): sent again as it was, it goes under the same client id, so
    // the server answers with the one it may have stored.
    struct Unsettled {
        QString clientId;
        QString text;
        QString gifUrl;
        std::uint64_t parent = 0;
    };
    std::optional<Unsettled> _unsettled;
    std::optional<PostComment> _replyTo;
    bool _highlight = false;
    bool _followFocus = false;
    MediaPick _pick;
    GifUpload _upload;

    QScrollArea* _scroll = nullptr;
    QWidget* _column = nullptr;
    PostCommentList* _list = nullptr;
    PostCard* _card = nullptr;
    QLabel* _empty = nullptr;
    Spinner* _spinner = nullptr;
    QWidget* _banner = nullptr;
    QLabel* _bannerText = nullptr;
    IconButton* _emoji = nullptr;
    IconButton* _sendButton = nullptr;
    PostCommentField* _field = nullptr;
};

// One comment: avatar, name, attachment, text, the heart with its count and
// "Reply".
class PostCommentRow : public QWidget {
    Q_OBJECT
public:
    PostCommentRow(const PostComment& comment, QWidget* parent = nullptr);
    ~PostCommentRow() override;

    const PostComment& comment() const { return _comment; }
    void setComment(const PostComment& comment);
    void setTinted(bool tinted);
    bool tinted() const { return _tinted; }
    void setOnLike(std::function<void()> onLike) { _onLike = std::move(onLike); }
    void setOnReply(std::function<void()> onReply) { _onReply = std::move(onReply); }
    void tapLike();
    void tapReply();
    // The like count as shown ("" at 0).
    QString likesText() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    struct Geometry;
    Geometry geometryFor(int width) const;
    void place();

    PostComment _comment;
    bool _tinted = false;
    std::function<void()> _onLike;
    std::function<void()> _onReply;
    class GlossyAvatar* _avatar = nullptr;
    QWidget* _attachment = nullptr;
    std::unique_ptr<class LinkedText> _text;
    std::optional<QPointF> _pressAt;
};

// The comment rows, stacked. A post may carry thousands of comments, and
// laying out their text is what costs: only rows near the part in sight get
// a row widget and are measured; the others stand at the mean height of those
// measured until the list scrolls near them. Rows measured above the view
// keep what is in sight where it was.
class PostCommentList : public QWidget {
    Q_OBJECT
public:
    explicit PostCommentList(QWidget* parent = nullptr);
    ~PostCommentList() override;

    // Called once for every row widget made, to wire its taps.
    void setOnRowMade(std::function<void(PostCommentRow&)> made) { _made = std::move(made); }
    // Rows are kept by comment id; `pinned` (0: none) always has its row.
    void setComments(const std::vector<PostComment>& comments, std::uint64_t pinned);
    // The tinted comment (0: none).
    void setTint(std::uint64_t commentId);
    // The row of a comment near sight (or pinned), else none.
    PostCommentRow* rowOf(std::uint64_t commentId) const;
    // Lays the rows out at `width`; the height of the whole list.
    int layOut(int width);
    int measuredRows() const;
    int rowCount() const { return int(_slots.size()); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Slot;
    // The band worth measuring, in this list's coordinates: what the
    // scroll area shows, as much again below and half of it above.
    struct Band {
        int top;
        int near;
        int far;
    };
    Band sight() const;
    void measureSight();
    double estimate() const;
    PostCommentRow* rowFor(Slot& slot);

    std::vector<std::unique_ptr<Slot>> _slots;
    std::function<void(PostCommentRow&)> _made;
    std::uint64_t _pinned = 0;
    std::uint64_t _tint = 0;
    double _measuredSum = 0;
    int _measuredCount = 0;
    int _laidWidth = -1;
    int _height = 0;
    int _pendingShift = 0;
    QScrollBar* _watched = nullptr;
};

// Opens the post screen as the shell's inner page over `context`'s shell;
// without a list the screen keeps one of its own.
void openPostScreen(QWidget* context, PostListController* controller, const Post& post,
                    std::uint64_t focusComment = 0);
// Registers the post screen for the shell's roads and the feed's cards.
void installPostScreen();

}  // namespace kestu
