/*
 * Shows one post as a page: the post's card, its comments threaded under it and a composer that
 * sends text or a GIF. PostScreen holds the comments in `_comments`; load(), like() and send() are
 * coroutines that change this vector and then call rebuild(), which hands it to PostCommentList.
 * The list makes a PostCommentRow only near the visible part and lets an estimated height stand
 * for the others. Taps on a row come back to the screen through callbacks set when the row is
 * made. After a wait the coroutines check a QPointer before touching the screen, as it may have
 * been closed meanwhile. The functions at the end put the page into the shell.
 */
#include "app/feed/post_screen.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <QtCore/QTimer>
#include <QtCore/QUuid>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/chat/comment_media.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/emotes/emote_field.h"
#include "app/feed/feed_controller.h"
#include "app/feed/feed_screen.h"
#include "app/feed/post_card.h"
#include "app/feed/post_sync.h"
#include "app/l10n/app_localizations.h"
#include "app/media_views/attachment_view.h"
#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "app/net/ask_again.h"
#include "app/net/session.h"
#include "app/protocol/user.h"
#include "app/shell_port/road_hooks.h"
#include "app/shell_port/shell_port.h"
#include "app/spaces/linked_text.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/return_key.h"
#include "app/widgets/toast.h"
#include "kestu_post.pb.h"

namespace kestu {

namespace {

constexpr Icon postScreenHeartIcon{0xe87d};
constexpr Icon postScreenHeartOutlineIcon{0xe87e};
constexpr Icon postScreenReplyIcon{0xe15e};
constexpr Icon postScreenSmileIcon{0xe24e};


// The composer's ground: the sheet colour under a hairline.
class PostComposerPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter painter(this);
        painter.fillRect(rect(), skin.panel);
        painter.fillRect(QRect(0, 0, width(), 1), skin.hairline);
    }
};

}  // namespace

// --- threading ---

std::vector<PostComment> threadComments(const std::vector<PostComment>& displayOrder)
{
    // Only comments with reply_to 0 start a thread, and their direct answers follow in display
    // order. With A, C, b answering A and e answering b, the result is A, b, C, e: b is not a
    // thread start, so e is left for the last loop.
    std::vector<PostComment> out;
    out.reserve(displayOrder.size());
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> answersOf;
    for (std::size_t i = 0; i < displayOrder.size(); ++i)
        if (displayOrder[i].reply_to() != 0)
            answersOf[displayOrder[i].reply_to()].push_back(i);
    // Marks what is already in `out`, so that no entry is added twice even if two top-level
    // comments carry the same id.
    std::vector<bool> placed(displayOrder.size(), false);
    for (std::size_t i = 0; i < displayOrder.size(); ++i) {
        const PostComment& comment = displayOrder[i];
        if (comment.reply_to() != 0)
            continue;
        out.push_back(comment);
        placed[i] = true;
        const auto answers = answersOf.find(comment.id());
        if (answers == answersOf.end())
            continue;
        for (const std::size_t j : answers->second)
            if (!placed[j]) {
                out.push_back(displayOrder[j]);
                placed[j] = true;
            }
    }
    // Whatever found no top-level parent, such as an answer to an answer or to a comment absent
    // from the input, goes to the end instead of being lost. The result therefore has as many
    // entries as the input.
    for (std::size_t i = 0; i < displayOrder.size(); ++i)
        if (!placed[i])
            out.push_back(displayOrder[i]);
    return out;
}

// Keeps an already threaded list threaded: an answer goes behind the last of its parent's
// consecutive answers, and everything else goes to the end. An answer whose parent is not in the
// list is appended too, and then no count changes.
void insertComment(std::vector<PostComment>& comments, const PostComment& comment)
{
    const std::uint64_t parentId = comment.reply_to();
    const auto parent = parentId == 0 ? comments.end()
                                      : std::find_if(comments.begin(), comments.end(),
                                                     [&](const PostComment& c) { return c.id() == parentId; });
    if (parent == comments.end()) {
        comments.push_back(comment);
        return;
    }
    // Done before the insert below, which may reallocate the vector and leave `parent` dangling.
    parent->set_reply_count(parent->reply_count() + 1);
    auto at = parent + 1;
    while (at != comments.end() && at->reply_to() == parentId)
        ++at;
    comments.insert(at, comment);
}

// --- the composer field ---

// 1 to 4 lines; keys as in the chat composer: Return sends, any other Enter
// breaks the line.
class PostCommentField : public EmoteField {
public:
    // The field has a fixed vertical size policy, so its height comes from sizeHint(). The
    // documentSizeChanged connection at the end has the layout ask for that height again as the
    // text wraps or shrinks.
    PostCommentField(EmoteTextController& controller, std::function<void()> submit, QWidget* parent)
        : EmoteField(controller, parent)
        , _submit(std::move(submit))
    {
        setObjectName(QStringLiteral("comment field"));
        onLanguageChange(this, [this] { setPlaceholderText(appStrings().postAddComment()); });
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QTextEdit::WidgetWidth);
        setTabChangesFocus(true);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Transparent through the palette: a style sheet would keep the
        // placeholder's colour of the skin it was polished in.
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        onSkinChange(this, [this] {
            QPalette palette = this->palette();
            palette.setColor(QPalette::Base, Qt::transparent);
            palette.setColor(QPalette::PlaceholderText, skinOf(this).subtext);
            setPalette(palette);
        });
        document()->setDocumentMargin(4);
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { updateGeometry(); });
    }

    // The document's height includes its margin at top and bottom, so both are taken off before
    // dividing. A content height of 34.4 at a line spacing of 17 gives 2 lines; an empty field
    // still counts as 1, and longer text stops at maxComposerLines.
    int lines() const
    {
        const double line = fontMetrics().lineSpacing();
        const double content = document()->size().height() - 2 * document()->documentMargin();
        return std::clamp(int(std::lround(content / line)), 1, PostScreen::maxComposerLines);
    }

    QSize sizeHint() const override
    {
        // With 2 lines of 17 and the document margin of 4 this is 34 + 8 + 2 = 44 high.
        return {200, lines() * fontMetrics().lineSpacing() + int(2 * document()->documentMargin()) + 2};
    }
    // The same height as the hint, so a tight layout can narrow the field but not cut its lines.
    QSize minimumSizeHint() const override { return {40, sizeHint().height()}; }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const ReturnKey enter = returnKeyOf(*event);
        if (enter == ReturnKey::submit) {
            event->accept();
            _submit();
            return;
        }
        if (enter == ReturnKey::lineBreak) {
            event->accept();
            textCursor().insertText(QStringLiteral("\n"));
            ensureCursorVisible();
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            // Escape belongs to the screen (the reply target, then the page).
            event->ignore();
            return;
        }
        EmoteField::keyPressEvent(event);
    }

private:
    std::function<void()> _submit;
};

// --- a comment row ---

struct PostCommentRow::Geometry {
    int left = 0;  // of the avatar, mirrored right to left like everything in the row
    double avatar = 32;
    QRectF name;
    QRectF attachment;
    QRectF text;
    QRectF heart;
    QRectF likes;
    QRectF reply;
    int height = 0;
};

namespace {

// Sizes go through textPx(), so geometryFor() and paintEvent() must both take their fonts from
// here: text measured with another font would not fit its rectangle.
QFont postCommentFont(int pixels, bool bold = false)
{
    QFont font = QApplication::font();
    font.setPixelSize(textPx(pixels));
    font.setBold(bold);
    return font;
}

LinkedTextStyle postCommentTextStyle(const KestuSkin& skin)
{
    LinkedTextStyle style;
    style.font = postCommentFont(14);
    style.color = skin.text;
    style.linkColor = skin.accentText;
    style.lineHeight = 1.3;
    return style;
}

}  // namespace

PostCommentRow::PostCommentRow(const PostComment& comment, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("comment row"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMouseTracking(true);
    // Painted from the skin and the catalogue; the text's layout holds the
    // skin's colours, so it is made again.
    followSkin(this);
    connect(&skinNotifier(), &SkinNotifier::currentChanged, this, [this] {
        if (_text)
            _text = std::make_unique<LinkedText>(QString::fromStdString(_comment.text()),
                                                 postCommentTextStyle(skinOf(this)));
    });
    connect(&localeNotifier(), &LocaleNotifier::changed, this, qOverload<>(&QWidget::update));
    // A placeholder that must exist before setComment(), which reads its size to decide between
    // updating and replacing it. It lets the mouse through so that presses on it reach the row.
    _avatar = new GlossyAvatar(QString(), 32, 0, false, {}, this);
    _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    setComment(comment);
}

PostCommentRow::~PostCommentRow() = default;

// Takes over a new state of the comment while reusing the child widgets where it can. It serves
// both the constructor and PostCommentList::setComments(), which calls it when a comment with the
// same id has changed.
void PostCommentRow::setComment(const PostComment& comment)
{
    // Has to be worked out before `_comment` is overwritten, since it compares the old attachment
    // with the new one. A change of likes alone thus keeps the existing attachment widget and what
    // it has loaded.
    const bool newAttachment = !_attachment || comment.attachment().id() != _comment.attachment().id() ||
                               comment.has_attachment() != _comment.has_attachment();
    _comment = comment;
    const double size = comment.reply_to() != 0 ? 26 : 32;
    const QString name = displayName(comment.author());
    // The size is fixed when an avatar is made, so a row changing between answer (26) and
    // top-level comment (32) needs a new one. It is shown explicitly because a child added to a
    // visible parent stays hidden otherwise.
    if (_avatar->avatarSize() != size) {
        delete _avatar;
        _avatar = new GlossyAvatar(name, size, comment.author().avatar_id(), false, {}, this);
        _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        _avatar->show();
    } else {
        _avatar->setName(name);
        _avatar->setMediaId(comment.author().avatar_id());
    }
    if (newAttachment) {
        delete _attachment;
        _attachment = nullptr;
        // An attachment with id 0 counts as none, so `_attachment` stays null and geometryFor()
        // reserves no room for it.
        if (comment.has_attachment() && comment.attachment().id() != 0) {
            AttachmentViewArgs args;
            args.attachment = comment.attachment();
            args.lazy = true;
            args.maxWidth = 180;
            args.maxHeight = 160;
            _attachment = new AttachmentWidget(args, this);
            _attachment->show();
        }
    }
    const QString text = QString::fromStdString(comment.text());
    if (text.isEmpty())
        _text.reset();
    else if (_text)
        _text->setText(text);
    else
        _text = std::make_unique<LinkedText>(text, postCommentTextStyle(skinOf(this)));
    // The content may have a new height, so the layout is told; place() then moves the children at
    // the present width without waiting for a resize.
    updateGeometry();
    place();
    update();
}

void PostCommentRow::setTinted(bool tinted)
{
    if (_tinted == tinted)
        return;
    _tinted = tinted;
    update();
}

QString PostCommentRow::likesText() const
{
    return _comment.likes_count() > 0 ? QString::number(_comment.likes_count()) : QString();
}

// The one source of the row's layout: measuring, placing children, painting and hit testing all
// call it, so what is drawn and what can be tapped agree. It works from top to bottom, with `y` as
// the running edge, for whatever width is asked, and moves no widget.
PostCommentRow::Geometry PostCommentRow::geometryFor(int width) const
{
    Geometry g;
    g.left = _comment.reply_to() != 0 ? PostScreen::answerIndent : PostScreen::commentIndent;
    g.avatar = _comment.reply_to() != 0 ? 26 : 32;
    const double x = g.left + g.avatar + 10;
    // At least 40 wide even in a very narrow row, so the text layout never gets a zero or negative
    // width. For an avatar of 32 the column starts at left + 42, for one of 26 at left + 36.
    const double column = std::max(40.0, width - x - 12);
    double y = 8;
    const QFontMetricsF nameMetrics(postCommentFont(13, true));
    g.name = QRectF(x, y, column, nameMetrics.height());
    y += nameMetrics.height() + 2;
    if (_attachment) {
        const QSize hint = _attachment->sizeHint();
        // Only the width is cut to the column; the height stays that of the hint.
        g.attachment = QRectF(x, y, std::min<double>(hint.width(), column), hint.height());
        y += hint.height() + 4;
    }
    if (_text) {
        const QSizeF size = _text->layout(column);
        g.text = QRectF(x, y, size.width(), size.height());
        y += size.height();
    }
    y += 2;
    const QFontMetricsF small(postCommentFont(12));
    const double actions = 24;
    // Starts 4 before the column so that the tap area is wider than the icon: paintEvent() adds
    // the 4 back, which lines the 15 wide icon up with the text.
    g.heart = QRectF(x - 4, y, 15 + 8, actions);
    const QString likes = likesText();
    // Without likes the rectangle has no width, and the reply label moves up to the heart.
    g.likes = QRectF(g.heart.right(), y, likes.isEmpty() ? 0 : small.horizontalAdvance(likes) + 4, actions);
    g.reply = QRectF(g.likes.right() + 8, y, small.horizontalAdvance(appStrings().commonReply()) + 12, actions);
    y += actions + 4;
    // Never less than the avatar with 8 above and below it, so 48 for an avatar of 32, and rounded
    // up so that the last line is not cut.
    g.height = int(std::ceil(std::max(y, 8 + g.avatar + 8)));
    if (isRightToLeft()) {
        // Reflects a rectangle within the row: one from 54 to 154 in a row of 400 moves to 246 to
        // 346. Null rectangles, those of a missing attachment or text, stay null.
        const auto mirror = [width](QRectF& r) {
            if (!r.isNull())
                r.moveLeft(width - r.right());
        };
        for (QRectF* r : {&g.name, &g.attachment, &g.text, &g.heart, &g.likes, &g.reply})
            mirror(*r);
        g.left = int(width - g.left - g.avatar);
    }
    return g;
}

int PostCommentRow::heightForWidth(int width) const { return geometryFor(width).height; }

QSize PostCommentRow::sizeHint() const
{
    // Before the first layout there is no width to measure at, so 400 stands in for it.
    const int width = this->width() > 0 ? this->width() : 400;
    return {width, heightForWidth(width)};
}

void PostCommentRow::resizeEvent(QResizeEvent*) { place(); }

void PostCommentRow::changeEvent(QEvent* event)
{
    // geometryFor() mirrors by direction, so the child widgets have to be placed again as well as
    // repainted.
    if (event->type() == QEvent::LayoutDirectionChange) {
        place();
        update();
    }
    QWidget::changeEvent(event);
}

// Positions only the child widgets; the name, text, heart and reply label are drawn by
// paintEvent() from the same geometry.
void PostCommentRow::place()
{
    const Geometry g = geometryFor(width());
    _avatar->setGeometry(g.left, 8, int(g.avatar), int(g.avatar));
    if (_attachment)
        _attachment->setGeometry(g.attachment.toRect());
}

void PostCommentRow::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (_tinted) {
        QColor tint = skin.accent;
        tint.setAlphaF(0.12);
        painter.fillRect(rect(), tint);
    }
    const Geometry g = geometryFor(width());
    painter.setFont(postCommentFont(13, true));
    painter.setPen(skin.accentText);
    const QFontMetricsF nameMetrics(painter.font());
    painter.drawText(g.name, Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(displayName(_comment.author()), Qt::ElideRight, g.name.width()));
    if (_text)
        _text->paint(painter, g.text.topLeft());
    const bool liked = _comment.liked_by_me();
    paintIcon(painter, liked ? postScreenHeartIcon : postScreenHeartOutlineIcon,
              QRectF(g.heart.left() + 4, g.heart.center().y() - 7.5, 15, 15), 15, liked ? skin.danger : skin.subtext);
    painter.setFont(postCommentFont(12));
    painter.setPen(skin.subtext);
    if (!g.likes.isEmpty())
        painter.drawText(g.likes, Qt::AlignLeft | Qt::AlignVCenter, likesText());
    painter.drawText(g.reply, Qt::AlignCenter, appStrings().commonReply());
}

// Remembers where the press began for mouseReleaseEvent(). Accepting the event keeps it from
// passing on to the parent widget.
void PostCommentRow::mousePressEvent(QMouseEvent* event)
{
    _pressAt = event->position();
    event->accept();
}

void PostCommentRow::mouseMoveEvent(QMouseEvent* event)
{
    const Geometry g = geometryFor(width());
    const QPointF at = event->position();
    const bool hand = g.heart.united(g.likes).contains(at) || g.reply.contains(at) ||
                      (_text && _text->handCursorAt(at - g.text.topLeft()));
    setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// A tap is a left release within 8 of its press, counted as horizontal plus vertical distance: a
// move of 3 and 4 is a tap, one of 5 and 4 is not. The stored press is cleared in either case, so
// it cannot pair with a later release.
void PostCommentRow::mouseReleaseEvent(QMouseEvent* event)
{
    const auto pressed = std::exchange(_pressAt, std::nullopt);
    if (!pressed || event->button() != Qt::LeftButton || (event->position() - *pressed).manhattanLength() > 8)
        return;
    const Geometry g = geometryFor(width());
    const QPointF at = event->position();
    // The heart and its count form one target. The text comes last and gets the point relative to
    // its own corner, the same origin it is painted from.
    if (g.heart.united(g.likes).contains(at))
        tapLike();
    else if (g.reply.contains(at))
        tapReply();
    else if (_text && g.text.contains(at) && _text->tap(at - g.text.topLeft(), this))
        update();
}

void PostCommentRow::tapLike()
{
    if (_onLike)
        _onLike();
}

void PostCommentRow::tapReply()
{
    if (_onReply)
        _onReply();
}

// --- the screen ---

PostScreen::PostScreen(PostListController& controller, Post post, std::uint64_t focusComment, QWidget* parent)
    : QWidget(parent)
    , _controller(controller)
    , _post(std::move(post))
    , _focusComment(focusComment)
    , _input(new EmoteTextController(this))
    , _pick([](QWidget* context, EmoteTextController& input) { return pickCommentMedia(context, input); })
    , _upload([](Gif gif) { return uploadCommentGif(std::move(gif)); })
{
    // The order below matters: the row callback is set before the first rebuild(), the press
    // filters go in once the fixed widgets exist, and load() comes last, as a coroutine already
    // runs up to its first suspension inside the call.
    setObjectName(QStringLiteral("post screen"));
    setFocusPolicy(Qt::StrongFocus);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("post screen list"));
    _scroll->setFrameShape(QFrame::NoFrame);
    // The column follows the viewport's width, so the comment list is laid out at that width and
    // the page scrolls only vertically.
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No style sheet: a widget with one keeps the palette it was polished with.
    _scroll->setAutoFillBackground(false);
    _scroll->viewport()->setAutoFillBackground(false);
    _column = new QWidget();
    _column->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(_column);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(0);

    PostCardOptions options;
    options.showHeader = true;
    options.showFollow = true;
    options.clampText = false;
    _card = new PostCard(_controller, _post.id(), options, _column);
    // When the controller does not list the post, the card cannot find it by id and is given the
    // screen's own copy.
    if (!_controller.postById(_post.id()))
        _card->setPost(_post);
    // The card is already on the post's own page, so a tap that would open the post does nothing
    // here.
    _card->setOnOpen([](const Post&) {});
    column->addWidget(_card);

    auto* heading = new QLabel(_column);
    onLanguageChange(heading, [heading] { heading->setText(appStrings().postComments()); });
    heading->setObjectName(QStringLiteral("comments heading"));
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);
    followSkinText(heading, &KestuSkin::subtext);
    heading->setContentsMargins(16, 12, 16, 6);
    column->addWidget(heading);

    _spinner = new Spinner(28, _column);
    column->addWidget(_spinner, 0, Qt::AlignHCenter);
    _empty = new QLabel(_column);
    onLanguageChange(_empty, [this] { _empty->setText(appStrings().postNoComments()); });
    _empty->setObjectName(QStringLiteral("no comments"));
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setContentsMargins(16, 24, 16, 24);
    followSkinText(_empty, &KestuSkin::subtext);
    column->addWidget(_empty);
    _list = new PostCommentList(_column);
    _list->setObjectName(QStringLiteral("comment rows"));
    // Runs once for a row, when the list makes it. The callbacks hold the id, not the comment,
    // because `_comments` is edited and replaced while the row lives on; a reply looks up the
    // current copy and does nothing if the id has gone.
    _list->setOnRowMade([this](PostCommentRow& row) {
        const std::uint64_t id = row.comment().id();
        row.setOnLike([this, id] { runLogged(like(id), QStringLiteral("post screen: like comment")); });
        row.setOnReply([this, id] {
            for (const PostComment& c : _comments)
                if (c.id() == id)
                    return answer(c);
        });
        // Rows are made later, as the list scrolls, so the watchPresses() call on the whole screen
        // does not cover them.
        watchPresses(&row);
    });
    column->addWidget(_list);
    column->addStretch(1);
    // The range changes whenever rows get their measured height in place of the estimate, which
    // moves the focused comment; showFocus() centres it again as long as `_followFocus` holds.
    connect(_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { showFocus(); });
    _scroll->setWidget(_column);
    page->addWidget(_scroll, 1);

    // The composer.
    auto* composer = new PostComposerPanel(this);
    composer->setObjectName(QStringLiteral("comment composer"));
    auto* composerColumn = new QVBoxLayout(composer);
    composerColumn->setContentsMargins(8, 4, 8, 8);
    composerColumn->setSpacing(2);
    _banner = new QWidget(composer);
    _banner->setObjectName(QStringLiteral("reply banner"));
    auto* bannerRow = new QHBoxLayout(_banner);
    bannerRow->setContentsMargins(6, 2, 2, 2);
    bannerRow->setSpacing(6);
    bannerRow->addWidget(new PostIconMark(postScreenReplyIcon, 16, _banner));
    _bannerText = new QLabel(_banner);
    _bannerText->setObjectName(QStringLiteral("reply banner text"));
    QFont bannerFont = _bannerText->font();
    bannerFont.setPixelSize(textPx(12));
    _bannerText->setFont(bannerFont);
    followSkinText(_bannerText, &KestuSkin::subtext);
    // The label's text does not count towards the width, so a long name cannot widen the composer.
    _bannerText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bannerRow->addWidget(_bannerText, 1);
    auto* bannerClose = new IconButton(Icons::close, 16, _banner);
    bannerClose->setObjectName(QStringLiteral("reply banner close"));
    bannerClose->setOnTap([this] { dropReplyTarget(); });
    bannerRow->addWidget(bannerClose);
    composerColumn->addWidget(_banner);

    auto* fieldRow = new QHBoxLayout();
    fieldRow->setSpacing(6);
    _emoji = new IconButton(postScreenSmileIcon, 24, composer);
    _emoji->setObjectName(QStringLiteral("comment emoji"));
    onLanguageChange(_emoji, [this] { _emoji->setToolTip(appStrings().emojiTab()); });
    // The buttons keep to the bottom, beside the last line, while the field grows upwards.
    fieldRow->addWidget(_emoji, 0, Qt::AlignBottom);
    _field = new PostCommentField(*_input, [this] { runLogged(send(), QStringLiteral("post screen: send")); }, composer);
    fieldRow->addWidget(_field, 1, Qt::AlignBottom);
    _sendButton = new IconButton(Icons::send, 24, composer);
    _sendButton->setObjectName(QStringLiteral("comment send"));
    _sendButton->setOnTap([this] { runLogged(send(), QStringLiteral("post screen: send")); });
    fieldRow->addWidget(_sendButton, 0, Qt::AlignBottom);
    composerColumn->addLayout(fieldRow);
    page->addWidget(composer);

    watchPresses(this);
    rebuild();
    refreshComposer();
    // The banner's text is put together from the catalogue and a name in refreshComposer(), so it
    // has to be built again in the new language.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] {
        rebuild();
        refreshComposer();
    });
    runLogged(load(), QStringLiteral("post screen: comments"));
}

PostScreen::~PostScreen()
{
    // The field edits through the controller until it goes, so it goes first.
    delete _field;
}

// Qt sends a mouse or key event first to the child it hits, so a filter on the parent alone would
// miss what a child accepts. The search is recursive but covers only children that exist at the
// time of the call.
void PostScreen::watchPresses(QWidget* widget)
{
    widget->installEventFilter(this);
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->installEventFilter(this);
}

// Only observes: it returns the base's answer, so the event goes on to its widget. A press, wheel
// turn or key ends the following of the focused comment, but only a press also removes its tint.
bool PostScreen::eventFilter(QObject* watched, QEvent* event)
{
    // Once the user scrolls or presses, the list is theirs.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::Wheel ||
        event->type() == QEvent::KeyPress)
        _followFocus = false;
    if (event->type() == QEvent::MouseButtonPress && _highlight) {
        _highlight = false;
        _list->setTint(0);
    }
    return QWidget::eventFilter(watched, event);
}

void PostScreen::keyPressEvent(QKeyEvent* event)
{
    // The first Escape drops the reply target and is used up by that; without a target the key
    // goes to the base class, which lets it travel on to the parents.
    if (event->key() == Qt::Key_Escape && _replyTo) {
        dropReplyTarget();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Null also for a comment in the list whose row has not been made yet, so callers have to check.
PostCommentRow* PostScreen::rowOf(std::uint64_t commentId) const { return _list->rowOf(commentId); }

QWidget* PostScreen::focusRow() const { return _focusComment != 0 ? rowOf(_focusComment) : nullptr; }

bool PostScreen::replyBannerShown() const { return !_banner->isHidden(); }

bool PostScreen::emptyShown() const { return !_empty->isHidden(); }

// Brings the widgets in line with `_comments`, `_loading` and `_highlight`; call it after changing
// one of them. The list is told the focused comment as its pinned one, which has it measured, and
// so given a row, even far out of sight.
void PostScreen::rebuild()
{
    _spinner->setVisible(_loading);
    _empty->setVisible(!_loading && _comments.empty());
    _list->setComments(_comments, _focusComment);
    _list->setTint(_highlight ? _focusComment : 0);
}

void PostScreen::showFocus()
{
    QWidget* row = _followFocus ? focusRow() : nullptr;
    if (!row)
        return;
    // Centred rather than scrolled in by the least: the place then depends on
    // the layout alone, not on where the list stood when its height changed.
    QScrollBar* bar = _scroll->verticalScrollBar();
    // Measured in the scrolled column, whose coordinates are those of the bar's value. A row at
    // 2000, 80 high, in a viewport of 600 gives 2000 + 40 - 300 = 1740, kept within the bar's
    // range for rows near either end.
    const int top = row->mapTo(_scroll->widget(), QPoint(0, 0)).y();
    bar->setValue(std::clamp(top + row->height() / 2 - _scroll->viewport()->height() / 2, bar->minimum(), bar->maximum()));
}

void PostScreen::refreshComposer()
{
    _banner->setVisible(_replyTo.has_value());
    if (_replyTo) {
        const QString text = appStrings().commentReplyTo(displayName(_replyTo->author()));
        // Cut by the label's own width once laid out.
        _bannerText->setText(text);
        _bannerText->setToolTip(text);
    }
    _emoji->setEnabled(!_sending);
    _sendButton->setEnabled(!_sending);
    // During a send the picker has no callback at all; it gets one again when `_sending` is false
    // and this method runs. So each change of `_sending` must be followed by a call here.
    _emoji->setOnTap(_sending ? Pressable::Callback{} : Pressable::Callback{[this] {
        runLogged(pickMedia(), QStringLiteral("post screen: media"));
    }});
}

void PostScreen::answer(const PostComment& comment)
{
    // Kept as a copy, because the reference points into `_comments`, which may change before the
    // answer is sent.
    _replyTo = comment;
    refreshComposer();
    _field->setFocus();
}

void PostScreen::dropReplyTarget()
{
    _replyTo.reset();
    refreshComposer();
}

// Swaps the comment with this id in place and refreshes the list. An unknown id changes nothing,
// so a late answer cannot bring back a comment that has gone.
void PostScreen::replaceComment(const PostComment& comment)
{
    for (PostComment& c : _comments)
        if (c.id() == comment.id()) {
            c = comment;
            rebuild();
            return;
        }
}

QCoro::Task<void> PostScreen::load()
{
    const QPointer<PostScreen> self(this);
    std::optional<std::vector<PostComment>> received;
    try {
        auto asking = api::comments(_controller.api(), _post.id());
        received = co_await asking;
    } catch (...) {
        received.reset();
    }
    if (!self)
        co_return;
    _loading = false;
    // A failed load ends the spinner but leaves `_loaded` false and `_comments` as it was, which
    // may already hold a comment sent meanwhile. send() reads `_loaded` to choose how it counts.
    if (!received) {
        rebuild();
        co_return;
    }
    // Turns the received order round into display order, which threadComments() keeps among the
    // top-level comments: what came last is shown first.
    std::reverse(received->begin(), received->end());
    std::vector<PostComment> threaded = threadComments(*received);
    // A comment sent while the list was on its way is kept: the list may
    // have been made before the server stored it.
    for (const PostComment& mine : _comments)
        if (std::none_of(threaded.begin(), threaded.end(), [&](const PostComment& c) { return c.id() == mine.id(); }))
            insertComment(threaded, mine);
    _comments = std::move(threaded);
    _loaded = true;
    // The tint and the scrolling are used only if the wanted comment is really in the list.
    _highlight = _focusComment != 0 && std::any_of(_comments.begin(), _comments.end(), [&](const PostComment& c) {
                     return c.id() == _focusComment;
                 });
    rebuild();
    if (_highlight) {
        // The list grows as rows near the comment are measured: it is
        // brought into sight again whenever the range changes, until the
        // user takes over.
        _followFocus = true;
        // Waits for the event loop, so that the layout requested by rebuild() can take place
        // before the row's position is read.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->showFocus();
        });
    }
}

// Shows the tap at once, then takes the server's figures, or puts the old ones back if the request
// fails.
QCoro::Task<void> PostScreen::like(std::uint64_t commentId)
{
    const auto found = std::find_if(_comments.begin(), _comments.end(),
                                    [&](const PostComment& c) { return c.id() == commentId; });
    if (found == _comments.end())
        co_return;
    // A copy, since replaceComment() overwrites the element `found` points to and the catch block
    // needs the former values.
    const PostComment before = *found;
    const bool liking = !before.liked_by_me();
    // Counted in a signed 64-bit value: taking a like from 0 gives -1, which is then raised to 0,
    // where unsigned arithmetic would wrap to a huge number.
    const std::int64_t count = std::int64_t(before.likes_count()) + (liking ? 1 : -1);
    PostComment tapped = before;
    tapped.set_liked_by_me(liking);
    tapped.set_likes_count(std::uint32_t(std::max<std::int64_t>(count, 0)));
    replaceComment(tapped);
    const QPointer<PostScreen> self(this);
    try {
        auto asking = api::likeComment(_controller.api(), commentId, liking);
        const LikeCommentResponse answer = co_await asking;
        if (!self)
            co_return;
        // Looked up again, as the list may have been rebuilt during the wait. Only the two like
        // fields are taken over, so other changes made to the comment meanwhile, such as a higher
        // reply count, survive.
        for (const PostComment& c : _comments)
            if (c.id() == commentId) {
                PostComment taken = c;
                taken.set_liked_by_me(answer.liked_by_me());
                taken.set_likes_count(answer.likes_count());
                replaceComment(taken);
                break;
            }
    } catch (...) {
        if (!self)
            co_return;
        // Restores the like fields on the current copy rather than putting `before` back whole,
        // for the same reason.
        for (const PostComment& c : _comments)
            if (c.id() == commentId) {
                PostComment restored = c;
                restored.set_liked_by_me(before.liked_by_me());
                restored.set_likes_count(before.likes_count());
                replaceComment(restored);
                break;
            }
    }
}

QCoro::Task<void> PostScreen::pickMedia()
{
    if (_sending || !_pick)
        co_return;
    const QPointer<PostScreen> self(this);
    auto picking = _pick(this, *_input);
    const std::optional<Gif> gif = co_await picking;
    // No GIF means that nothing was picked, and nothing is sent. Otherwise send() checks
    // `_sending` itself, which covers a send started while the picker was open.
    if (!self || !gif)
        co_return;
    auto sending = send(*gif);
    co_await sending;
}

// Sends the typed text, or a GIF without text, in which case the typed text stays in the field.
// The inputs are copied before the first wait, because the user can go on typing or change the
// reply target while the request runs.
QCoro::Task<void> PostScreen::send(std::optional<Gif> gif)
{
    const QString wire = _input->wireText();
    const QString text = gif ? QString() : wire.trimmed();
    // Blank text without a GIF is not sent, and a press during a running send is dropped.
    // `_sending` is set before the first co_await, so two quick presses cannot both get past this
    // line.
    if ((text.isEmpty() && !gif) || _sending)
        co_return;
    const QPointer<PostScreen> self(this);
    const std::optional<QString> token = session().token();
    const std::optional<PostComment> parent = _replyTo;
    const std::uint64_t postId = _post.id();
    const std::uint64_t parentId = parent ? parent->id() : 0;
    const QString gifUrl = gif ? gif->url : QString();
    // The same comment pressed again while its outcome is unknown keeps its
    // id; anything else is a new comment.
    if (!_unsettled || _unsettled->text != text || _unsettled->gifUrl != gifUrl || _unsettled->parent != parentId)
        _unsettled = Unsettled{QUuid::createUuid().toString(QUuid::WithoutBraces), text, gifUrl, parentId};
    const QString clientId = _unsettled->clientId;
    ApiService& api = _controller.api();
    _sending = true;
    refreshComposer();
    bool failed = false;
    // Tells a failed upload from a failed comment request: it becomes true only once the upload,
    // if there is one, is over.
    bool asked = false;
    bool refused = false;
    try {
        std::uint64_t attachmentId = 0;
        if (gif) {
            auto uploading = _upload(*gif);
            const Attachment uploaded = co_await uploading;
            attachmentId = uploaded.id();
        }
        if (!self)
            co_return;
        if (session().token() != token) {
            // Another account now: the comment is not sent in its name.
            _sending = false;
            refreshComposer();
            co_return;
        }
        // Stored or not when the connection goes before the answer: asked
        // again under the same id once it is back.
        asked = true;
        // The callable may run more than once, and each run passes the same `clientId`. It
        // captures locals by reference, which live in this coroutine's frame for as long as the
        // co_await below is pending.
        auto adding = askUntilAnswered<PostComment>(
            api, [&] { return api::addComment(api, postId, text, attachmentId, parentId, clientId); },
            [&token] {
                // A changed account is reported as ConnectionLost, the type whose handler below
                // leaves the outcome unknown and so keeps the id.
                if (session().token() != token)
                    throw ConnectionLost(ConnectionLost::notConnected);
            },
            false);
        const PostComment added = co_await adding;
        if (!self)
            co_return;
        if (_unsettled && _unsettled->clientId == clientId)
            _unsettled.reset();
        // load() may have delivered this very comment while the request was on its way; it is then
        // replaced, as inserting it would show it twice.
        const bool shown = std::ranges::any_of(_comments, [&](const PostComment& c) { return c.id() == added.id(); });
        if (shown)
            replaceComment(added);
        else if (parent)
            insertComment(_comments, added);
        else
            _comments.push_back(added);
        // `wire` is the untrimmed text from the start of the send, so anything typed since then
        // makes the two differ and is kept.
        if (!gif && _input->wireText() == wire)
            _input->clear();
        // The banner goes only if it still names the comment just answered, not when the user has
        // chosen another target meanwhile.
        if (parent && _replyTo && _replyTo->id() == parent->id())
            _replyTo.reset();
        _sending = false;
        // There is a comment to show now, so the spinner goes even if the list is still on its
        // way.
        _loading = false;
        rebuild();
        refreshComposer();
        if (_loaded) {
            // The call is handed the new total, not a difference: with the whole list present,
            // that is its length.
            _controller.bumpCommentCount(postId, int(_comments.size()));
        } else {
            // The whole list never came: only this comment is known to be new.
            int known = int(_post.comment_count());
            // The shared record comes first, then the controller's copy, then the post this screen
            // was opened with. A known count of 12 becomes 13.
            if (const auto synced = postSync().commentsOf(postId))
                known = *synced;
            else if (const Post* listed = _controller.postById(postId))
                known = int(listed->comment_count());
            _controller.bumpCommentCount(postId, known + 1);
        }
        // Put off to the event loop, as the bar's maximum grows only after the list has been laid
        // out with the new comment.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->_scroll->verticalScrollBar()->setValue(self->_scroll->verticalScrollBar()->maximum());
        });
    } catch (const ConnectionLost&) {
        // Unknown (the connection went): the same comment keeps its id.
        failed = true;
    } catch (...) {
        // Refused: nothing was stored, so the next press is a new comment.
        failed = true;
        // If the upload threw, the comment itself was never asked for, so this stays false and the
        // next press with the same GIF reuses the id.
        refused = asked;
    }
    if (failed) {
        if (!self)
            co_return;
        if (refused && _unsettled && _unsettled->clientId == clientId)
            _unsettled.reset();
        // A failed text needs no restoring: the field is cleared only on success, so it can be
        // sent again from there.
        if (gif)
            showAppToast(appStrings().gifSendFailed());
        _sending = false;
        refreshComposer();
    }
}

// --- the rows ---

namespace {

// Before anything is measured: a one-line comment.
constexpr double postCommentListFirstGuess = 72;

}  // namespace

// One comment's place in the list, with or without a widget. `_measuredSum` and `_measuredCount`
// cover exactly the slots whose `width` is not negative, so each step that sets or drops a width
// must adjust both. The row is a child widget of the list, so the slot does not delete it.
struct PostCommentList::Slot {
    PostComment comment;
    int y = 0;
    int height = 0;
    int width = -1;  // measured at; -1: standing at the estimate
    PostCommentRow* row = nullptr;
};

PostCommentList::PostCommentList(QWidget* parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

PostCommentList::~PostCommentList() = default;

// Matches the new comments to the old slots by id, so rows that stay keep their widgets and, if
// unchanged, their measured heights. New comments get a slot without a row; layOut() decides
// whether one is needed.
void PostCommentList::setComments(const std::vector<PostComment>& comments, std::uint64_t pinned)
{
    _pinned = pinned;
    std::unordered_map<std::uint64_t, std::unique_ptr<Slot>> kept;
    for (auto& slot : _slots)
        kept.emplace(slot->comment.id(), std::move(slot));
    std::vector<std::unique_ptr<Slot>> next;
    next.reserve(comments.size());
    for (const PostComment& comment : comments) {
        std::unique_ptr<Slot> slot;
        if (const auto found = kept.find(comment.id()); found != kept.end()) {
            slot = std::move(found->second);
            kept.erase(found);
            // Comparing the serialised form notices a change in whichever field it is, likes
            // included. A changed comment loses its measurement, since its height may differ.
            if (slot->comment.SerializeAsString() != comment.SerializeAsString()) {
                slot->comment = comment;
                if (slot->row)
                    slot->row->setComment(comment);
                if (slot->width >= 0) {
                    _measuredSum -= slot->height;
                    --_measuredCount;
                    slot->width = -1;
                }
            }
        } else {
            slot = std::make_unique<Slot>();
            slot->comment = comment;
        }
        next.push_back(std::move(slot));
    }
    // What is left has no counterpart in the new list. Its height leaves the totals first, or it
    // would go on weighing in the estimate.
    for (auto& [id, slot] : kept) {
        if (slot->width >= 0) {
            _measuredSum -= slot->height;
            --_measuredCount;
        }
        delete slot->row;
    }
    _slots = std::move(next);
    // Makes layOut() run even though the width is the same as before.
    _laidWidth = -1;
    layOut(width());
    updateGeometry();
}

void PostCommentList::setTint(std::uint64_t commentId)
{
    // Kept as well as applied, because rowFor() reads it for rows made later.
    _tint = commentId;
    for (const auto& slot : _slots)
        if (slot->row)
            slot->row->setTinted(slot->comment.id() == commentId);
}

PostCommentRow* PostCommentList::rowOf(std::uint64_t commentId) const
{
    for (const auto& slot : _slots)
        if (slot->comment.id() == commentId)
            return slot->row;
    return nullptr;
}

int PostCommentList::measuredRows() const { return _measuredCount; }

double PostCommentList::estimate() const
{
    // The mean of the measured heights: four rows adding up to 300 give 75 for each one not yet
    // measured.
    return _measuredCount > 0 ? _measuredSum / _measuredCount : postCommentListFirstGuess;
}

PostCommentList::Band PostCommentList::sight() const
{
    // Inside a scroll area the list moves under its viewport; alone, or
    // before it is on show, it shows a window's height from its top.
    int top = 0;
    int tall = 800;
    for (QWidget* at = parentWidget(); at && isVisible(); at = at->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(at->parentWidget());
        if (area && area->viewport() == at) {
            // How far the list's top lies above the viewport's. It is negative while the list
            // starts further down, as it does below the post's card.
            top = -mapTo(at, QPoint(0, 0)).y();
            tall = at->height() > 0 ? at->height() : tall;
            break;
        }
    }
    // Reaches half a view above and a whole view below what is seen, so rows are ready before they
    // scroll in. For a view of 600 scrolled to 1000 the band runs from 700 to 2200.
    return {top, top - tall / 2, top + 2 * tall};
}

// Makes the widget on first need; from then on it stays with its slot, hidden or shown. The tint
// is set here because setTint() reaches only rows that already exist.
PostCommentRow* PostCommentList::rowFor(Slot& slot)
{
    if (!slot.row) {
        slot.row = new PostCommentRow(slot.comment, this);
        slot.row->setTinted(_tint != 0 && slot.comment.id() == _tint);
        if (_made)
            _made(*slot.row);
    }
    return slot.row;
}

// Gives each slot its position, and measures those near the visible part and the pinned one. A
// call at the width already laid out returns at once, so callers that need a fresh pass set
// `_laidWidth` to -1 first.
int PostCommentList::layOut(int width)
{
    width = std::max(width, 1);
    if (width == _laidWidth)
        return _height;
    _laidWidth = width;
    const auto [top, near, far] = sight();
    // Taken once for the pass, so the rows measured below do not change the guess for those after
    // them.
    const int guess = int(std::lround(estimate()));
    int y = 0;
    for (auto& held : _slots) {
        Slot& slot = *held;
        slot.y = y;
        if (slot.width != width) {
            if (slot.width >= 0) {
                _measuredSum -= slot.height;
                --_measuredCount;
                slot.width = -1;
            }
            // For a view of 600 at the list's top the band is -300 to 1200; if the rows are 72
            // high, the 17 starting at 0 to 1152 get measured. The pinned comment is measured
            // wherever it lies, so that there is a row to scroll to.
            if ((_pinned != 0 && slot.comment.id() == _pinned) || (y < far && y + guess > near)) {
                slot.height = rowFor(slot)->heightForWidth(width);
                slot.width = width;
                _measuredSum += slot.height;
                ++_measuredCount;
            } else {
                slot.height = guess;
            }
        }
        if (slot.row) {
            if (slot.width == width) {
                slot.row->setGeometry(0, y, width, slot.height);
                slot.row->show();
            } else {
                // Its height is only a guess at this width, so the row is hidden until it has been
                // measured.
                slot.row->hide();
            }
        }
        y += slot.height;
    }
    _height = y;
    return _height;
}

// Called after scrolling, resizing and showing: if an unmeasured slot has come into the band, it
// lays the list out again and corrects the scroll position for the change above the view.
void PostCommentList::measureSight()
{
    if (_laidWidth < 0)
        return;
    const auto [viewTop, near, far] = sight();
    const bool pending = std::any_of(_slots.begin(), _slots.end(), [&, near = near, far = far](const auto& slot) {
        return slot->width != _laidWidth && slot->y < far && slot->y + slot->height > near;
    });
    if (!pending)
        return;
    // What is in sight stays where it is: the first row reaching into the
    // view is the anchor.
    const Slot* anchor = nullptr;
    for (const auto& slot : _slots)
        if (slot->y + slot->height > viewTop) {
            // The slots are held by pointer and layOut() does not reorder them, so the anchor
            // stays valid and can be compared with its former place.
            anchor = slot.get();
            break;
        }
    const int anchorWas = anchor ? anchor->y : 0;
    const int before = _height;
    const int width = _laidWidth;
    // Forces the pass at the same width. Slots already measured at it keep their heights; only the
    // newly reached ones are measured.
    _laidWidth = -1;
    layOut(width);
    if (_height != before)
        updateGeometry();
    if (anchor && viewTop > 0 && anchor->y != anchorWas && _watched) {
        // If the anchor moves from 1440 to 1500, the bar has to move by 60 too. Several passes may
        // run before the timer fires, so the shifts add up; the first timer applies the sum, and
        // the others find 0 and return.
        _pendingShift += anchor->y - anchorWas;
        // Once the scroll area has taken the new height.
        QTimer::singleShot(0, this, [self = QPointer<PostCommentList>(this)] {
            if (!self || !self->_watched || self->_pendingShift == 0)
                return;
            const int shift = std::exchange(self->_pendingShift, 0);
            self->_watched->setValue(self->_watched->value() + shift);
        });
    }
}

int PostCommentList::heightForWidth(int width) const
{
    // A scroll area asks at several widths before it settles; asking moves
    // nothing. Rows are measured when the list is laid out at its width.
    width = std::max(width, 1);
    if (width == _laidWidth)
        return _height;
    // Slots measured at exactly this width count with their real height, the others with the
    // estimate, so the result may differ from what layOut() arrives at.
    const int guess = int(std::lround(estimate()));
    int height = 0;
    for (const auto& slot : _slots)
        height += slot->width == width ? slot->height : guess;
    return height;
}

QSize PostCommentList::sizeHint() const { return {400, _height}; }

void PostCommentList::resizeEvent(QResizeEvent*)
{
    // A new width changes row heights, so the parent layout is told when the total differs.
    // measureSight() follows, as the new heights can bring further slots into the band.
    const int before = _height;
    layOut(width());
    if (_height != before)
        updateGeometry();
    measureSight();
}

void PostCommentList::showEvent(QShowEvent*)
{
    // Looked up when shown, since the list is made before its column is put into the scroll area.
    // The nearest scroll area above is taken, and connected only once.
    if (!_watched) {
        for (QWidget* at = parentWidget(); at; at = at->parentWidget())
            if (auto* area = qobject_cast<QAbstractScrollArea*>(at)) {
                _watched = area->verticalScrollBar();
                connect(_watched, &QScrollBar::valueChanged, this, [this] { measureSight(); });
                break;
            }
    }
    // Until the list is visible, sight() assumes 800 from its top; now it can use the real
    // viewport.
    measureSight();
}

// --- opening ---

namespace {

// Finds the feed's controller in the shell's widget tree; null without a host widget or a feed in
// it, which makePostScreen() accepts.
FeedController* feedOf(AppShell& shell)
{
    QWidget* host = shellWidget(shell);
    return host ? host->findChild<FeedController*>() : nullptr;
}

// Builds the page in one of two ways: on the given controller if it lists the post, otherwise on a
// controller of its own. The returned widget has no parent yet, so the caller has to place it.
QWidget* makePostScreen(PostListController* controller, const Post& post, std::uint64_t focusComment)
{
    if (controller && controller->postById(post.id()))
        return new PostScreen(*controller, post, focusComment);
    // Nobody lists it here: the screen keeps its own list of the one post,
    // and the count still reaches every list through the shared record.
    auto* holder = new QWidget();
    holder->setObjectName(QStringLiteral("post page"));
    // Works without a given controller too, through the session's API. The holder is its parent,
    // so the controller goes with the page.
    auto* own = new PostListController(controller ? controller->api() : session().api(), holder);
    own->setPosts({post});
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PostScreen(*own, post, focusComment, holder));
    return holder;
}

}  // namespace

void openPostScreen(QWidget* context, PostListController* controller, const Post& post, std::uint64_t focusComment)
{
    // Without a shell above `context` there is nowhere to open the page, and the call does
    // nothing.
    AppShell* shell = shellOf(context);
    if (!shell)
        return;
    openInnerPage(*shell, [] { return appStrings().shellPostTitle(); }, makePostScreen(controller, post, focusComment),
                  true);
}

void installPostScreen()
{
    roadHooks().postScreen = [](AppShell& shell, const Post& post, std::int64_t focusComment,
                                std::int64_t) -> QWidget* {
        // The hook's id is signed: a negative one becomes 0, which means no focused comment.
        // Converted directly, -1 would turn into a huge id.
        return makePostScreen(feedOf(shell), post, std::uint64_t(std::max<std::int64_t>(focusComment, 0)));
    };
    // Posts opened from the feed use the feed's controller when one is found, so the page works on
    // the same list.
    setFeedPostOpener([](QWidget* context, const Post& post) {
        AppShell* shell = shellOf(context);
        openPostScreen(context, shell ? feedOf(*shell) : nullptr, post);
    });
}

}  // namespace kestu
