// One post wherever posts are listed: the frame with its glow, the author
// header with the Follow pill, the body laid out by the post's kind (single
// picture, pager, roll, mosaic, film strip, article, repost), the caption,
// the action row, the double-click heart, the "…" menu with its dialogs and
// toasts, the "Liked by" sheet, and the plaque of a post marked not
// interested. The card loads nothing itself: it asks its list for the
// current copy of the post and for every change.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QTextLayout>
#include <QtWidgets/QWidget>

#include "app/core/clock.h"
#include "app/core/value_notifier.h"
#include <QCoro/QCoroTask>
#include "app/widgets/icons.h"
#include "kestu_post.pb.h"

class QLabel;

namespace kestu {

class StoryRing;
enum class ImageFit;

class AppLocalizations;
class GlossyAvatar;
class PostListController;
class User;
struct MediaSource;

// --- Body rules (pure, shared by the card and its tests) ---

enum class PostBodyKind { reference, vertical, article, film, mosaic, roll, plain };
PostBodyKind postBodyKindOf(const Post& post);

// The post's pictures, GIFs and videos in order; the rest go under the body.
std::vector<Attachment> postVisuals(const Post& post);
std::vector<Attachment> postExtras(const Post& post);

// Width over height of the first visual with both sizes, held to 0.8 .. 1.91;
// 1 when none has both.
double postRollAspect(const std::vector<Attachment>& visuals);

// A tile loads the server's thumbnail only when there is one and the file is
// over 128 KiB.
inline constexpr std::uint64_t postThumbAbove = 131'072;
bool postTileUsesThumb(const Attachment& attachment);

// The cells of a mosaic of `count` visuals with `templateId` at width `width`.
struct PostMosaicCell {
    int index = 0;
    QRectF rect;
    int more = 0;  // "+N" over the cell when above 0
};
struct PostMosaic {
    double height = 0;
    std::vector<PostMosaicCell> cells;
};
PostMosaic postMosaicLayout(int count, int templateId, double width);

// An article's pieces: the text split at U+E000, each trimmed.
std::vector<QString> postArticlePieces(const QString& text);
// Which attachment (by position in the post's media) follows each piece but
// the last: one per gap, none when the gap's attachment is not a visual.
std::vector<std::optional<int>> postArticleGaps(const Post& post, int pieces);

// The text between pairs of "**" in bold: the marks taken out and the bold
// stretches added to `bold`; a lone mark stays as written.
QString postTextBold(const QString& text, QList<QTextLayout::FormatRange>& bold);

// The caption's line budget: 7 beside any attachment, else 20.
int postLineBudget(const Post& post);

// --- Menus ---

enum class PostMenuAction {
    edit,
    move,
    hide,
    makePublic,
    unarchive,
    archive,
    remove,
    notInterested,
    report,
    block,
    moderate,
    follow,
};

struct PostMenuEntry {
    PostMenuAction action;
    Icon icon;
    QString title;
    QString subtitle;
    bool danger = false;
};

// What the signed-in user `viewerId` (0: nobody) may do with `post`.
std::vector<PostMenuEntry> postMenuFor(const Post& post, std::uint64_t viewerId, bool moderator,
                                       const AppLocalizations& strings);

// Steps that belong to other areas; each does nothing until they install it,
// unless it names its default.
struct PostCardHooks {
    // The editor that fits the post; the edited post, or none when left.
    std::function<QCoro::Task<std::optional<Post>>(QWidget* context, Post post)> editPost;
    // The moderator sheet for a post (channel id when a channel owns it).
    // Default: showModeratorSheet.
    std::function<void(QWidget* context, std::optional<std::uint64_t> channelId, std::uint64_t authorId,
                        std::uint64_t postId)>
        moderate;
    // The body of a repost; none: a plain line that names what is shared.
    std::function<QWidget*(const ContentReference& reference, QWidget* parent)> referenceBody;
};
PostCardHooks& postCardHooks();

// Makes the view of an attachment that is not on the server yet (a
// composer's preview of its own files), in the fit the card asks for; none
// for an attachment the card shows as usual.
using PostMediaBuilder = std::function<QWidget*(const Attachment& attachment, ImageFit fit, QWidget* parent)>;

struct PostCardOptions {
    bool showHeader = true;
    bool showFollow = true;
    bool clampText = true;
    bool inChannel = false;
    ValueNotifier<bool>* feedMuted = nullptr;
    // With a builder the card is a preview: its header and actions take no
    // input and a double click likes nothing.
    PostMediaBuilder mediaBuilder;
    // Stands where the post's text would be; the card shows it but does
    // not own it, and a change of the text alone rebuilds nothing.
    QPointer<QWidget> caption;
};

// An icon in the subtext colour that takes no input (the post and channel
// screens' small marks).
class PostIconMark : public QWidget {
public:
    PostIconMark(Icon icon, int size, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Icon _icon;
};

class PostCard : public QWidget {
    Q_OBJECT
public:
    static constexpr std::int64_t flashMs = 430;
    static constexpr std::int64_t glowMs = 230;
    static constexpr std::int64_t frameMs = 220;
    static constexpr std::int64_t rejectDelayMs = 420;
    static constexpr int headerHeight = 56;
    static constexpr int actionsHeight = 44;
    static constexpr int mediaInset = 10;
    static constexpr int textInset = 14;
    static const QColor likePink;
    static const QColor slate;

    PostCard(PostListController& controller, std::uint64_t postId, PostCardOptions options = {},
             QWidget* parent = nullptr);
    ~PostCard() override;

    std::uint64_t postId() const { return _postId; }
    // The post shown: the header, caption and body draw this copy.
    const Post& post() const { return _post; }
    void setPost(const Post& post);
    // The list's current copy, which every action acts on.
    Post live() const;
    void setOnOpen(std::function<void(const Post&)> onOpen) { _onOpen = std::move(onOpen); }

    // Seen reporting by the list: true once above one half.
    bool reported() const { return _reported; }
    bool noteVisible(bool visible);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // What the pointer does, callable by tests and keys.
    void tapLike();
    void pressLike();  // long press or secondary click: the likers
    void doubleTapLike();
    void tapFollow();
    void tapComments();
    void tapShare();
    void openMenu();
    // The menu as user `viewerId` (0: nobody) sees it.
    void openMenuAs(std::uint64_t viewerId, bool moderator);
    // The "Liked by" sheet over these users.
    void showLikersOf(const std::vector<User>& users);
    void runMenu(PostMenuAction action);
    void pressUndo();
    void openAuthor();
    void expand();

    void glowWith(const QColor& colour);
    std::optional<QColor> glow() const { return _glow; }
    // The heart's progress, 0 .. 1 (0: not shown).
    double flash() const;
    bool followShown() const;
    bool plaqueShown() const;
    bool expanded() const { return _expanded; }
    QWidget* body() const { return _body; }
    std::vector<QRectF> actionRects() const;
    // A notice at the foot of the window while the card is alive.
    void toast(const QString& text);
    // The reporting channel: "feed" for the feed's list, else "page".
    QString via() const;
    MediaSource mediaSource() const;
    ValueNotifier<bool>* feedMuted() const { return _options.feedMuted; }

    // The text of the time line, as it reads now.
    QString timeText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A part whose size changed (a repost that finished loading) lays the
    // card out again.
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void buildBody();
    void layoutParts(int width);
    int frameMargin(int width) const;
    int headerHeightOf() const;
    QRectF frameRect() const;
    QRectF headerRect() const;
    QRectF followRect() const;
    QRectF undoRect() const;
    int partsHeight(int inner) const;
    void moveToSection();
    void confirmDelete();
    void report();
    void block();
    void rejectPost();
    void showLikers();
    void runGuarded(QCoro::Task<void> task, const char* what);

    PostListController& _controller;
    std::uint64_t _postId;
    PostCardOptions _options;
    Post _post;
    std::function<void(const Post&)> _onOpen;
    bool _reported = false;
    bool _lastVisible = false;
    bool _expanded = false;
    bool _followed = false;
    std::optional<QColor> _glow;
    Timer _glowTimer;
    Timer _frameTick;
    std::int64_t _glowChangedMs = -1;
    std::optional<QColor> _glowBefore;
    std::int64_t _flashStartMs = -1;
    Timer _flashTick;
    Timer _rejectTimer;
    GlossyAvatar* _avatar = nullptr;
    StoryRing* _storyRing = nullptr;
    QLabel* _notice = nullptr;
    QWidget* _body = nullptr;
    QWidget* _heart = nullptr;
    std::vector<QWidget*> _parts;
    std::optional<QPointF> _pressAt;
    // Where the header shows the post's place (empty without one).
    QRectF _placeRect;
};

// "just now", "5m ago", "3h ago", "6d ago", else the local date as 5/3/2026:
// how long ago a post made at `createdAt` (seconds since the epoch) was.
QString postTimeAgo(const AppLocalizations& strings, std::int64_t createdAt, std::int64_t nowSeconds);

// The heart over a double-clicked post at progress `v` (0 .. 1): its scale
// and opacity.
double postHeartScale(double v);
double postHeartOpacity(double v);

// The "Liked by" sheet and the post menu open over the window; these find them.
QWidget* openPostSheetOf(QWidget* window);

}  // namespace kestu
