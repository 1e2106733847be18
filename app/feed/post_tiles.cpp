/*
 * Builds one widget per shown picture inside a clipping child and positions them by hand, with a
 * layer on top for arrows, dots, play marks and the focus ring. Those children let the mouse
 * through, so PostTiles does the hit testing itself. Keys, swipes, arrow clicks and the wheel
 * change _page or _filmOffset through goToPage() and scrollFilm(), which clamp the value and call
 * place() to move the tiles. A click reaches tapTile() after a delay, so that a double click can
 * cancel it. _tiles, _images and _veils share one index and must stay the same length.
 */
#include "app/feed/post_tiles.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QWheelEvent>

#include "app/core/async.h"
#include "app/feed/post_card.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/media_viewers/media_gallery.h"
#include "app/media_views/cached_image.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/icons.h"
#include "app/widgets/quick_double_tap.h"

namespace kestu {

namespace {

// A widget mask works in whole pixels, so the curve is flattened to a polygon first. place() uses
// this for the clip and for single film frames.
QRegion postTilesRounded(const QRect& rect, int radius)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(rect), radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}

CachedImageParams postTileParams(const Attachment& attachment, double width, ImageFit fit)
{
    CachedImageParams params;
    params.id = attachment.id();
    params.size = attachment.size();
    params.category = MediaCategory::image;
    params.whenVisible = true;
    params.preferCached = true;
    params.fit = fit;
    params.width = width;
    const bool video = mediaKindOf(attachment) == MediaKind::video;
    // A video shows its thumbnail; a picture its thumbnail only when large.
    params.thumb = video ? attachment.has_thumbnail() : postTileUsesThumb(attachment);
    // Replaces the image category set above, which holds for everything but a video.
    if (video)
        params.category = storageCategoryOf(attachment);
    return params;
}

// The "+N" veil over the last mosaic cell.
class PostTileVeil : public QWidget {
public:
    PostTileVeil(int more, QWidget* parent)
        : QWidget(parent)
        , _more(more)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, int(0.54 * 255)));
        QFont font = this->font();
        font.setPixelSize(textPx(28));
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("+%1").arg(_more));
    }

private:
    int _more;
};

// Over the tiles: the roll's arrows and dots, and a play mark on videos.
class PostTilesChrome : public QWidget {
public:
    // Keeps references to the owner and its _items. Both outlive this child, and the item list is
    // not changed after construction.
    explicit PostTilesChrome(PostTiles& tiles, const std::vector<Attachment>& items, QWidget* parent)
        : QWidget(parent)
        , _tiles(tiles)
        , _items(items)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (_tiles.hasFocus() && _tiles.takesKeys()) {
            // Where the arrow keys act.
            painter.setPen(QPen(skinOf(this).accent, 2));
            painter.setBrush(Qt::NoBrush);
            // Inset by 1 px so that the 2 px pen stays inside the widget.
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), PostTiles::radius, PostTiles::radius);
        }
        for (int i = 0; i < int(_items.size()); ++i) {
            if (mediaKindOf(_items[std::size_t(i)]) != MediaKind::video || _tiles.isLocalTile(i))
                continue;
            // tileRect() answers in the owner's coordinates; subtracting this layer's position
            // brings it into its own.
            const QRect tile = _tiles.tileRect(i).translated(-pos());
            // Mosaic items past the fourth have no tile and give an empty rect; other pages of a
            // roll lie outside this layer.
            if (tile.isEmpty() || !rect().intersects(tile))
                continue;
            const QRectF mark(tile.center().x() - 24, tile.center().y() - 24, 48, 48);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 110));
            painter.drawEllipse(mark);
            paintIcon(painter, Icons::playArrow, mark.adjusted(8, 8, -8, -8), 32, Qt::white);
        }
        const auto mode = _tiles.mode();
        if (mode != PostTiles::Mode::roll && mode != PostTiles::Mode::pager)
            return;
        const int n = _tiles.count();
        // Here left means back and right means on, whatever the layout direction; the lambda below
        // turns that into a side of the screen.
        const auto arrows = pagerArrowsFor(_tiles.page(), n);
        // Back stands on the leading side and each arrow points the way it leads.
        const bool rtl = isRightToLeft();
        auto arrow = [&](bool back) {
            // Back lands on the left in a left-to-right layout (true != false) and on the right in
            // a mirrored one (true != true).
            const bool left = back != rtl;
            const QRectF disc(left ? 8 : width() - 40, height() / 2.0 - 16, 32, 32);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 90));
            painter.drawEllipse(disc);
            paintIcon(painter, left ? Icons::chevronLeft : Icons::chevronRight, disc.adjusted(4, 4, -4, -4), 24,
                      Qt::white);
        };
        if (arrows.left)
            arrow(true);
        if (arrows.right)
            arrow(false);
        if (n > 1 && mode == PostTiles::Mode::roll) {
            const auto opacities = pagerDotOpacities(_tiles.page(), n);
            const double step = 12;
            // Centres the row of dots: at width 400 with 3 pages the first stands at 200 - 12 =
            // 188, or at 212 right to left, and the rest follow towards the other side.
            double x = width() / 2.0 - step * (n - 1) / 2.0 * (rtl ? -1 : 1);
            for (double opacity : opacities) {
                QColor dot = Qt::white;
                dot.setAlphaF(opacity);
                painter.setBrush(dot);
                painter.drawEllipse(QPointF(x, height() - 10 - 3), 3, 3);
                x += rtl ? -step : step;
            }
        }
    }

private:
    PostTiles& _tiles;
    const std::vector<Attachment>& _items;
};

}  // namespace

// _gallery copies _items, not the moved-from parameter, which works because _items is declared
// before it in the class.
PostTiles::PostTiles(Mode mode, std::vector<Attachment> items, int templateId, MediaSource source,
                     ValueNotifier<bool>* feedMuted, QWidget* parent, LocalTile local)
    : QWidget(parent)
    , _mode(mode)
    , _items(std::move(items))
    , _gallery(_items)
    , _template(templateId)
    , _source(std::move(source))
    , _feedMuted(feedMuted)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMouseTracking(true);
    _clip = new QWidget(this);
    _clip->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A pager shows whole pictures, so they are fitted inside; the other modes fill their box and
    // crop.
    const ImageFit fit = mode == Mode::pager ? ImageFit::contain : ImageFit::cover;
    // A mosaic makes at most four widgets, while _items keeps them all for the "+N" count.
    const std::size_t shown = mode == Mode::mosaic ? std::min<std::size_t>(_items.size(), 4) : _items.size();
    for (std::size_t i = 0; i < shown; ++i) {
        QWidget* tile = local ? local(_items[i], fit, _clip) : nullptr;
        CachedImageWidget* image = nullptr;
        // No factory, or a null from it, means a picture from the server. The 400 is a starting
        // width that place() replaces with the real one.
        if (!tile)
            tile = image = new CachedImageWidget(postTileParams(_items[i], 400, fit), _clip);
        tile->setParent(_clip);
        tile->setAttribute(Qt::WA_TransparentForMouseEvents);
        _tiles.push_back(tile);
        // A null entry is what marks the tile as local for isLocalTile().
        _images.push_back(image);
        const int more = moreOn(int(i));
        // Created after its tile, so it stacks above it in the clip.
        _veils.push_back(more > 0 ? new PostTileVeil(more, _clip) : nullptr);
    }
    _chrome = new PostTilesChrome(*this, _items, this);
    // Rolls, pagers and film strips turn with the arrow keys once focused.
    if (takesKeys())
        setFocusPolicy(Qt::StrongFocus);
}

bool PostTiles::takesKeys() const
{
    return (_mode == Mode::roll || _mode == Mode::pager || _mode == Mode::film) && count() > 1;
}

bool PostTiles::stepBy(int step)
{
    // A film step is a frame and its gap, 260 + 12 = 272 px. scrollFilm() clamps, so a shorter
    // last move still counts as a step and only standing still gives false.
    if (_mode == Mode::film) {
        const double before = _filmOffset;
        scrollFilm(step * double(filmWidth + filmGap));
        return _filmOffset != before;
    }
    const int before = _page;
    goToPage(_page + step);
    return _page != before;
}

void PostTiles::keyPressEvent(QKeyEvent* event)
{
    // Combinations with Ctrl, Alt or Meta are left to others, so shortcuts are not taken for page
    // turns.
    if (!takesKeys() || event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return QWidget::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        // At either end the key goes on to whatever holds the card.
        if (stepBy(event->key() == Qt::Key_Left ? -ahead() : ahead()))
            return event->accept();
        return event->ignore();
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // A film strip has no current frame: _page stays 0 there, so the key would open the first
        // picture wherever the strip stands.
        if (_mode == Mode::film)
            return event->ignore();
        tapTile(_page);
        return event->accept();
    default: return QWidget::keyPressEvent(event);
    }
}

void PostTiles::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The focus is on this widget but the ring is painted by the layer above, which has to be
    // repainted separately.
    _chrome->update();
}

void PostTiles::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    _chrome->update();
}

int PostTiles::moreOn(int index) const
{
    if (_mode != Mode::mosaic)
        return 0;
    // The width of 100 is nominal, as only the index and the count of each cell are read.
    for (const auto& cell : postMosaicLayout(int(_items.size()), _template, 100).cells)
        if (cell.index == index)
            return cell.more;
    return 0;
}

const CachedImageParams& PostTiles::tileParams(int index) const
{
    // Callers must rule out local tiles first, since their entry is null; an index out of range
    // throws.
    return _images.at(std::size_t(index))->image().params();
}

QWidget* PostTiles::tileWidget(int index) const
{
    return index >= 0 && index < int(_tiles.size()) ? _tiles[std::size_t(index)] : nullptr;
}

bool PostTiles::isLocalTile(int index) const
{
    return index >= 0 && index < int(_images.size()) && !_images[std::size_t(index)];
}

// Matches by attachment id, because setGallery() may supply a longer run in another order. With
// duplicate ids the first one wins. An id that is not in the gallery falls back to the tile's own
// index, cut to the gallery's range: tile 3 over a gallery of 2 opens at 1.
int PostTiles::galleryIndexOf(int index) const
{
    if (_gallery.empty())
        return 0;
    const std::uint64_t id = _items.at(std::size_t(index)).id();
    for (std::size_t i = 0; i < _gallery.size(); ++i)
        if (_gallery[i].id() == id)
            return int(i);
    return std::clamp(index, 0, int(_gallery.size()) - 1);
}

QRectF PostTiles::mediaRect(int width) const
{
    const double w = std::max(0, width - 2 * PostCard::mediaInset);
    double h = 0;
    switch (_mode) {
    case Mode::mosaic: h = postMosaicLayout(int(_items.size()), _template, w).height; break;
    case Mode::roll: h = w / postRollAspect(_items); break;
    case Mode::film: h = filmHeight; break;
    // Keeps the 260 to 190 shape of a film frame: 520 px wide gives 380 px high.
    case Mode::landscape: h = w * filmHeight / double(filmWidth); break;
    case Mode::pager: h = pagerHeight; break;
    }
    // The film runs over the full width so that frames slide out at the widget's edge; place()
    // adds the inset before the first frame instead.
    if (_mode == Mode::film)
        return QRectF(0, 0, width, h);
    return QRectF(PostCard::mediaInset, 0, w, h);
}

int PostTiles::heightForWidth(int width) const
{
    // Rounded up so that a fractional height is not cut off, with 6 px left empty below.
    return int(std::ceil(mediaRect(width).height())) + 6;
}

QSize PostTiles::sizeHint() const
{
    // Before the first layout there is no width to derive the height from, so 400 is assumed.
    const int w = width() > 0 ? width() : 400;
    return {w, heightForWidth(w)};
}

QRect PostTiles::tileRect(int index) const
{
    if (index < 0 || index >= int(_tiles.size()))
        return {};
    // Tiles live in the clip's coordinates. Other pages of a roll keep full rects beyond the clip,
    // so callers test visibility themselves.
    return _tiles[std::size_t(index)]->geometry().translated(_clip->pos());
}

// The single place where geometry is set. It must run after each change of size, direction, page
// or film offset, since no layout manages the children.
void PostTiles::place()
{
    const QRectF media = mediaRect(width());
    _clip->setGeometry(media.toAlignedRect());
    _chrome->setGeometry(media.toAlignedRect());
    const double w = media.width();
    const double h = media.height();
    const QRect clipRect(QPoint(0, 0), media.toAlignedRect().size());
    // In a film each frame is rounded on its own below, so the strip as a whole is not.
    if (_mode == Mode::film)
        _clip->clearMask();
    else
        _clip->setMask(postTilesRounded(clipRect, radius));
    for (std::size_t i = 0; i < _tiles.size(); ++i) {
        QRectF box;
        switch (_mode) {
        case Mode::mosaic: {
            const auto mosaic = postMosaicLayout(int(_items.size()), _template, w);
            for (const auto& cell : mosaic.cells)
                if (cell.index == int(i))
                    box = cell.rect;
            break;
        }
        case Mode::roll:
        // With w = 400 on page 1, tiles 0, 1 and 2 start at -400, 0 and 400, so only tile 1 lies
        // in the clip.
        case Mode::pager: box = QRectF((double(i) - _page) * w, 0, w, h); break;
        case Mode::film:
            box = QRectF(PostCard::mediaInset + double(i) * (filmWidth + filmGap) - _filmOffset, 0, filmWidth, h);
            break;
        case Mode::landscape: box = QRectF(0, 0, w, h); break;
        }
        // The first picture stands on the leading side; right to left the
        // pages and the film run on to the left.
        if (isRightToLeft())
            box.moveLeft(w - box.right());
        QWidget* tile = _tiles[i];
        const QRect rect = box.toAlignedRect();
        tile->setGeometry(rect);
        if (CachedImageWidget* image = _images[i]) {
            CachedImageParams params = image->image().params();
            // New params are set only when the width differs, so turning a page or scrolling moves
            // the pictures without touching them.
            if (params.width != box.width() && box.width() > 0) {
                params.width = box.width();
                image->setParams(params);
            }
        }
        if (_mode == Mode::film)
            tile->setMask(postTilesRounded(QRect(QPoint(0, 0), rect.size()), radius));
        if (QWidget* veil = _veils[i])
            veil->setGeometry(rect);
    }
    _chrome->raise();
    _chrome->update();
}

void PostTiles::goToPage(int page)
{
    if (_mode != Mode::roll && _mode != Mode::pager)
        return;
    // The inner max keeps the upper bound at 0 for an empty list, as clamp needs low <= high.
    const int next = std::clamp(page, 0, std::max(0, count() - 1));
    if (next == _page)
        return;
    _page = next;
    place();
}

void PostTiles::scrollFilm(double dx)
{
    if (_mode != Mode::film)
        return;
    // There is one gap fewer than frames: 3 frames take 3 * 272 - 12 = 804 px plus both insets. A
    // strip that fits gets a maximum of 0 and does not scroll.
    const double content = PostCard::mediaInset * 2 + count() * (filmWidth + filmGap) - filmGap;
    const double maximum = std::max(0.0, content - width());
    _filmOffset = std::clamp(_filmOffset + dx, 0.0, maximum);
    place();
}

void PostTiles::resizeEvent(QResizeEvent*)
{
    place();
}

void PostTiles::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Positions are mirrored by hand in place(), so a change of direction has to run it again.
    if (event->type() == QEvent::LayoutDirectionChange)
        place();
}

// Nothing to draw here; the tiles and the layer above them paint all there is.
void PostTiles::paintEvent(QPaintEvent*)
{
}

int PostTiles::tileAt(QPointF at) const
{
    for (int i = 0; i < int(_tiles.size()); ++i) {
        const QRect rect = tileRect(i);
        // The second test rejects the part of a tile that reaches past the clip.
        if (rect.contains(at.toPoint()) && _clip->geometry().contains(at.toPoint()))
            return i;
    }
    return -1;
}

void PostTiles::tapTile(int index)
{
    // A local file has no gallery to open.
    if (index < 0 || index >= int(_tiles.size()) || isLocalTile(index))
        return;
    // A picture that failed to load tries again instead.
    if (_images[std::size_t(index)]->image().tap())
        return;
    // Noted before the gallery opens, and so set even if the coroutine below ends early.
    const int at = galleryIndexOf(index);
    _openedAt = at;
    GalleryOptions options;
    options.source = _source;
    options.feedMuted = _feedMuted;
    // The coroutine gets everything as parameters, which are kept in its frame; captures would die
    // with the temporary lambda. The QPointer covers the widget being destroyed before the body
    // runs.
    runLogged(
        [](QPointer<PostTiles> self, std::vector<Attachment> gallery, int at, GalleryOptions options)
            -> QCoro::Task<void> {
            if (!self)
                co_return;
            auto opening = openMediaGallery(self, std::move(gallery), at, std::move(options));
            co_await opening;
        }(QPointer<PostTiles>(this), _gallery, at, std::move(options)),
        QStringLiteral("post gallery"));
}

void PostTiles::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // _pressAt stays fixed for the slop test and the swipe's direction, while _dragFrom moves on
    // with each film scroll.
    _pressAt = event->position();
    _dragFrom = event->position().x();
    _dragged = false;
    event->accept();
}

void PostTiles::mouseMoveEvent(QMouseEvent* event)
{
    // Moves without a button arrive because mouse tracking is on; they only choose the cursor.
    if (!_pressAt || !(event->buttons() & Qt::LeftButton)) {
        const int under = tileAt(event->position());
        const bool hand = under >= 0 && !isLocalTile(under);
        setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
        return QWidget::mouseMoveEvent(event);
    }
    const double x = event->position().x();
    // Stays set until the next press, so dragging back to the start does not turn the drag into a
    // click.
    if (std::abs(x - _pressAt->x()) > QuickDoubleTap::kSlop)
        _dragged = true;
    if (_mode == Mode::film && _dragged) {
        // Dragging from 300 to 280 scrolls 20 px on left to right, and 20 px back in a mirrored
        // layout.
        scrollFilm((_dragFrom - x) * ahead());
        _dragFrom = x;
    }
}

void PostTiles::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !_pressAt)
        return QWidget::mouseReleaseEvent(event);
    const QPointF from = *_pressAt;
    _pressAt.reset();
    const QPointF at = event->position();
    if (_dragged) {
        // A swipe across a roll or pager turns one page.
        const double dx = at.x() - from.x();
        // Moving against the reading direction turns on: dx = -80 left to right, or +80 right to
        // left, gives the next page.
        if (_mode == Mode::roll || _mode == Mode::pager)
            goToPage(_page + (dx * ahead() < 0 ? 1 : -1));
        return;
    }
    if (_mode == Mode::roll || _mode == Mode::pager) {
        const auto arrows = pagerArrowsFor(_page, count());
        const QRect media = _clip->geometry();
        // The arrow zones are 44 px strips over the full height, larger than the discs. Where an
        // arrow is absent, the click falls through to the tile.
        const bool atLeft = at.x() < media.left() + 44;
        const bool atRight = at.x() > media.right() - 44;
        if (arrows.left && (isRightToLeft() ? atRight : atLeft))
            return goToPage(_page - 1);
        if (arrows.right && (isRightToLeft() ? atLeft : atRight))
            return goToPage(_page + 1);
    }
    const int index = tileAt(at);
    if (index < 0)
        return;
    // Wait out a second click: a double click likes instead.
    QPointer<PostTiles> self(this);
    // The index is fixed now, so the picture that was clicked opens even if the page turns during
    // the wait.
    _openLater.start(QuickDoubleTap::kWindowMs, [self, index] {
        if (self)
            self->tapTile(index);
    });
}

void PostTiles::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The card likes on a double click; the first click opens nothing.
    _openLater.stop();
    // Without a press on record, the release that follows starts no second tap.
    _pressAt.reset();
    event->ignore();
}

void PostTiles::wheelEvent(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    const bool sideways = std::abs(delta.x()) > std::abs(delta.y());
    // Vertical turns are passed on so that whatever holds the card can scroll; only Shift over a
    // film takes them.
    if (!sideways) {
        if (_mode == Mode::film && (event->modifiers() & Qt::ShiftModifier)) {
            // ahead() is left out, as a vertical turn has no side: a delta of -120 moves the film
            // 60 px on in both directions.
            scrollFilm(-delta.y() / 2.0);
            return event->accept();
        }
        return event->ignore();
    }
    if (_mode == Mode::film) {
        scrollFilm(-delta.x() / 2.0 * ahead());
        return event->accept();
    }
    // Each event counts alone, and sideways deltas under 60 are not added up, so a small one does
    // not turn the page.
    if ((_mode == Mode::roll || _mode == Mode::pager) && std::abs(delta.x()) >= 60) {
        goToPage(_page + (delta.x() * ahead() < 0 ? 1 : -1));
        return event->accept();
    }
    event->ignore();
}

}  // namespace kestu
