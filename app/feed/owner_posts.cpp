/*
 * Shows the posts of one owner, either as a grid of square tiles or as a column of full cards,
 * inside a page that does the scrolling. A load and the stream of newly created posts both feed a
 * controller owned by the list. Each change there leads to rebuild(), which matches the existing
 * widgets to the posts by id, makes the absent ones and drops the rest. placeTiles() then sets
 * positions by hand and claims the needed height, since no layout manager is involved. With page
 * scrolling, cards are built in batches as the bottom of the view nears the last one.
 */
#include "app/feed/owner_posts.h"

#include <algorithm>
#include <utility>

#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPalette>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>

#include "app/core/async.h"
#include "app/feed/feed_controller.h"
#include "app/feed/post_card.h"
#include "app/media/media.h"
#include "app/media_views/cached_image.h"
#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"

namespace kestu {

// Returns the first unrestricted image or GIF, or null, in which case the tile shows the post's
// text. The pointer leads into the post's own media, so it must not outlive the post or a change
// to it.
const Attachment* ownerPostPicture(const Post& post)
{
    for (const auto& media : post.media()) {
        const MediaKind kind = mediaKindOf(media);
        if ((kind == MediaKind::image || kind == MediaKind::gif) && !media.restricted())
            return &media;
    }
    return nullptr;
}

// Adds columns until a tile fits under the maximum: with a maximum of 180 and an inner width of
// 360, one column is too wide and two fit. The result is at least 1 even for a zero or tiny width,
// and callers rely on that because they divide by it.
int ownerPostColumns(int width)
{
    const int inner = width - 2 * OwnerPostsList::tileGap;
    // As many as it takes to keep every tile at most 180 across.
    int columns = 1;
    while ((inner - (columns - 1) * OwnerPostsList::tileGap) / double(columns) > OwnerPostsList::tileMax)
        ++columns;
    return columns;
}

// --- OwnerPostTile ---

OwnerPostTile::OwnerPostTile(const Post& post, std::function<void()> onOpen, QWidget* parent)
    : QWidget(parent)
    , _postId(post.id())
    , _text(QString::fromStdString(post.text()))
    , _onOpen(std::move(onOpen))
{
    setCursor(Qt::PointingHandCursor);
    if (const Attachment* shown = ownerPostPicture(post)) {
        CachedImageParams params;
        params.id = shown->id();
        params.size = shown->size();
        params.category = MediaCategory::image;
        // An SVG is requested as itself, never as a thumbnail, even when it has one.
        params.thumb = shown->has_thumbnail() && !isSvgAttachment(*shown);
        params.svg = isSvgAttachment(*shown);
        params.whenVisible = true;
        params.preferCached = true;
        params.fit = ImageFit::cover;
        _picture = new CachedImageWidget(params, this);
        // The picture covers the whole tile, so without this it would take the clicks meant for
        // the tile.
        _picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

void OwnerPostTile::tap()
{
    if (_onOpen)
        _onOpen();
}

void OwnerPostTile::resizeEvent(QResizeEvent*)
{
    if (_picture) {
        _picture->setGeometry(rect());
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), radius, radius);
        // The picture is a child and paints over the tile's rounded background, so it needs its
        // own mask with the same radius or its square corners would show.
        _picture->setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
}

void OwnerPostTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const KestuSkin& skin = skinOf(this);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(shape, skin.surface);
    if (_picture)
        return;
    // The text, at most five lines, the last cut with an ellipsis.
    QFont font = this->font();
    font.setPixelSize(textPx(13));
    const QFontMetricsF metrics(font);
    const double inner = std::max(1.0, width() - 20.0);
    QTextLayout layout(_text, font);
    layout.beginLayout();
    QStringList lines;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(inner);
        // The last permitted line takes all the remaining text rather than its laid-out share, so
        // the ellipsis appears exactly when something is left over. simplified() folds line breaks
        // into spaces to keep it on one line.
        if (int(lines.size()) == textLines - 1) {
            lines << metrics.elidedText(_text.mid(line.textStart()).simplified(), Qt::ElideRight, inner);
            break;
        }
        lines << _text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    painter.setFont(font);
    painter.setPen(skin.text);
    double y = 10 + metrics.ascent();
    for (const QString& line : lines) {
        // y is the baseline, so in a tile 100 high a line whose baseline falls below 94 is left
        // out, along with those after it.
        if (y > height() - 6)
            break;
        painter.drawText(QRectF(10, y - metrics.ascent(), inner, metrics.height()), Qt::AlignLeading | Qt::AlignTop,
                         line);
        y += metrics.lineSpacing();
    }
}

void OwnerPostTile::mouseReleaseEvent(QMouseEvent* event)
{
    // Letting go outside the tile cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
}

// --- OwnerPostsList ---

void OwnerPostsList::setEmptyText(const QString& text)
{
    _options.emptyText = text;
    _empty->setText(text);
}

OwnerPostsList::OwnerPostsList(ApiService& api, OwnerPostsOptions options, QWidget* parent)
    : QWidget(parent)
    , _options(std::move(options))
    , _controller(std::make_unique<PostListController>(api))
{
    _empty = new QLabel(_options.emptyText, this);
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setWordWrap(true);
    QFont small = _empty->font();
    small.setPixelSize(textPx(13));
    _empty->setFont(small);
    _empty->hide();
    // rebuild() looks the spinner up by this object name and uses it without a null check, so it
    // must exist as a direct child before the first rebuild.
    auto* spinner = new Spinner(24, this);
    spinner->setObjectName(QStringLiteral("ownerPostsSpinner"));
    spinner->hide();
    connect(_controller.get(), &PostListController::changed, this, [this] { rebuild(); });
    // The archive takes no new posts.
    if (!_options.archive)
        _created = api.postsCreated.listen([this](const Post& post) { onCreated(post); });
    runLogged(reload(), QStringLiteral("owner posts"));
    rebuild();
}

OwnerPostsList::~OwnerPostsList()
{
    // QWidget would delete the child cards only after this class's members, the controller among
    // them, are already gone. That is why they are deleted here by hand, including those waiting
    // on deleteLater().
    _created = {};
    // The cards hold the controller: they go first, those on their way out too.
    _cards.clear();
    qDeleteAll(findChildren<PostCard*>(Qt::FindDirectChildrenOnly));
}

QCoro::Task<void> OwnerPostsList::reload()
{
    // The list may be destroyed while the request is pending, so after the co_await members are
    // reached only once this guard has been checked.
    QPointer<OwnerPostsList> self(this);
    try {
        auto asking = api::ownerPosts(_controller->api(), _options.ownerId, _options.ownerKind, _options.archive, 0,
                                      _options.profileSection);
        std::vector<Post> posts = co_await asking;
        if (self)
            self->_controller->setPosts(std::move(posts));
    } catch (...) {
        // A failed load shows what the list holds, the empty text at first.
    }
    if (!self)
        co_return;
    self->_loading = false;
    // Needed even after setPosts(): the loading flag has only now changed, and a failed load
    // changes nothing in the controller.
    self->rebuild();
}

void OwnerPostsList::onCreated(const Post& post)
{
    if (post.reels_only() || post.archived())
        return;
    // Kind and id must both match; an id alone does not identify the owner here.
    if (QString::fromStdString(post.owner_kind()) != _options.ownerKind || post.owner_id() != _options.ownerId)
        return;
    if (QString::fromStdString(post.profile_section()) == _options.profileSection)
        _controller->prepend(post);
    else if (_controller->postById(post.id()))
        _controller->removePost(post.id());  // moved to another section
}

void OwnerPostsList::open(const Post& post)
{
    if (_options.onOpen)
        _options.onOpen(post, *_controller);
}

bool OwnerPostsList::spinnerShown() const
{
    const auto* spinner = findChild<QWidget*>(QStringLiteral("ownerPostsSpinner"), Qt::FindDirectChildrenOnly);
    // isHidden() reads the widget's own flag, so the answer holds even while the list itself is
    // not on screen.
    return spinner && !spinner->isHidden();
}

bool OwnerPostsList::emptyShown() const
{
    return !_empty->isHidden();
}

void OwnerPostsList::rebuild()
{
    const auto& posts = _controller->postsView();
    if (_options.grid) {
        // Tiles show nothing that changes in place: they are made anew.
        std::vector<OwnerPostTile*> next;
        for (const auto& post : posts) {
            OwnerPostTile* tile = nullptr;
            // The reference matters: a reused tile is nulled in the old vector, so what remains
            // there afterwards is exactly what must go. A reused tile keeps the content it was
            // built with.
            for (auto*& old : _tiles)
                if (old && old->postId() == post.id()) {
                    tile = std::exchange(old, nullptr);
                    break;
                }
            if (!tile) {
                // Captures the id, not the post, because the controller's posts may have been
                // replaced by the time of the tap. If the post is gone, the tap does nothing.
                const std::uint64_t id = post.id();
                tile = new OwnerPostTile(post, [this, id] {
                    if (const Post* shown = _controller->postById(id))
                        open(*shown);
                }, this);
            }
            tile->show();
            next.push_back(tile);
        }
        for (auto* old : _tiles)
            if (old)
                old->deleteLater();
        _tiles = std::move(next);
    } else {
        // Cards are found again by post id, so a prepend keeps the state of the others.
        std::vector<PostCard*> next;
        std::size_t count = 0;
        for (const auto& post : posts) {
            // Posts past the limit get no card. With a limit of 10, a prepended post takes the
            // first place and the former tenth card is released.
            if (_options.pageScroll && int(count++) >= _limit)
                break;
            PostCard* card = nullptr;
            for (auto*& old : _cards)
                if (old && old->postId() == post.id()) {
                    card = std::exchange(old, nullptr);
                    break;
                }
            if (card) {
                card->setPost(post);
            } else {
                PostCardOptions options;
                options.showHeader = _options.showHeader;
                options.showFollow = false;
                options.clampText = true;
                options.inChannel = false;
                card = new PostCard(*_controller, post.id(), options, this);
                card->setOnOpen([this](const Post& opened) { open(opened); });
            }
            card->show();
            next.push_back(card);
        }
        // deleteLater() keeps a card alive until control is back in the event loop, in case this
        // rebuild was set off from one of its own handlers.
        for (auto* old : _cards)
            if (old)
                old->deleteLater();
        _cards = std::move(next);
    }
    auto* spinner = findChild<QWidget*>(QStringLiteral("ownerPostsSpinner"), Qt::FindDirectChildrenOnly);
    spinner->setVisible(_loading && posts.empty());
    _empty->setVisible(!_loading && posts.empty());
    followSkinText(_empty, &KestuSkin::subtext);
    placeTiles();
    updateGeometry();
}

int OwnerPostsList::heightForWidth(int width) const
{
    const auto& posts = _controller->postsView();
    if (posts.empty())
        return 96;
    if (_options.grid) {
        const int columns = ownerPostColumns(width);
        // Rounds up, so 7 posts in 3 columns take (7 + 2) / 3 = 3 rows.
        const int rows = (int(posts.size()) + columns - 1) / columns;
        const double side = (width - 2.0 * tileGap - (columns - 1) * tileGap) / columns;
        return int(2 * tileGap + rows * side + (rows - 1) * tileGap + 0.5);
    }
    int height = 0;
    // Counts the cards built so far, so with page scrolling the height grows batch by batch.
    for (const PostCard* card : _cards)
        if (card)
            height += card->heightForWidth(width);
    return height;
}

QSize OwnerPostsList::sizeHint() const
{
    const int w = width() > 0 ? width() : 420;
    return {w, heightForWidth(w)};
}

void OwnerPostsList::resizeEvent(QResizeEvent*)
{
    placeTiles();
}

void OwnerPostsList::placeTiles()
{
    const int w = width();
    // A scrolling page that holds the list gives it the room it takes.
    if (w > 0)
        setMinimumHeight(heightForWidth(w));
    if (auto* spinner = findChild<QWidget*>(QStringLiteral("ownerPostsSpinner"), Qt::FindDirectChildrenOnly))
        spinner->move((w - spinner->width()) / 2, 24);
    // The minimum of 96 matches what heightForWidth() reports for a list without posts.
    _empty->setGeometry(16, 0, std::max(0, w - 32), std::max(96, height()));
    if (_options.grid) {
        const int columns = ownerPostColumns(w);
        // Must stay the same formula as in heightForWidth(), or the rows would not fit the claimed
        // height. Positions stay fractional until toRect(), so rounding does not add up across a
        // row.
        const double side = (w - 2.0 * tileGap - (columns - 1) * tileGap) / columns;
        for (std::size_t i = 0; i < _tiles.size(); ++i) {
            const int row = int(i) / columns;
            const int column = int(i) % columns;
            // Right to left the newest post leads on the right.
            _tiles[i]->setGeometry(QStyle::visualRect(
                layoutDirection(), rect(),
                QRectF(tileGap + column * (side + tileGap), tileGap + row * (side + tileGap), side, side).toRect()));
        }
        return;
    }
    int y = 0;
    for (PostCard* card : _cards) {
        const int h = card->heightForWidth(w);
        card->setGeometry(0, y, w, h);
        y += h;
    }
}

bool OwnerPostsList::event(QEvent* event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        placeTiles();
    // A card that grew (its text expanded) moves the ones below it.
    if (event->type() == QEvent::LayoutRequest) {
        placeTiles();
        updateGeometry();
    }
    return QWidget::event(event);
}

void OwnerPostsList::paintEvent(QPaintEvent*) {}

void OwnerPostsList::showEvent(QShowEvent*)
{
    if (!_options.pageScroll || _watching)
        return;
    // The search waits for the first show, when the list sits in its page. _watching prevents a
    // second connection on later shows; if no scroll area was found, the next show looks again.
    for (QWidget* at = parentWidget(); at; at = at->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(at)) {
            _watching = true;
            connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { buildMoreIfSeen(); });
            break;
        }
    buildMoreIfSeen();
}

void OwnerPostsList::buildMoreIfSeen()
{
    if (!_options.pageScroll || _options.grid || _limit >= int(_controller->postsView().size()))
        return;
    // The bottom of what the page shows, in this list's coordinates.
    int seenBottom = height();
    for (QWidget* at = parentWidget(); at; at = at->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(at)) {
            // Scrolled 1000 into the list with a viewport 800 high, this gives 1800. Another batch
            // is then built once the cards reach no further than 2400, which is 600 ahead of the
            // view.
            seenBottom = mapFrom(area->viewport(), QPoint(0, area->viewport()->height())).y();
            break;
        }
    int built = 0;
    for (const PostCard* card : _cards)
        built += card->heightForWidth(width());
    if (seenBottom + 600 < built)
        return;
    _limit += pageBatch;
    rebuild();
    // Another batch if the first still leaves the view short.
    QMetaObject::invokeMethod(this, [this] { buildMoreIfSeen(); }, Qt::QueuedConnection);
}

}  // namespace kestu
