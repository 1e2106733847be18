/*
 * Shows attachments over the whole window one at a time, with paging, zoom, drag to close and
 * gestures for videos. The mouse reaches _body, and the event filter feeds it to bodyPress,
 * bodyMove and bodyRelease, which settle each gesture on one axis. Page changes from arrows, keys
 * and swipes go through go() to syncPages, which keeps pages only for the current item and its
 * neighbours, and layoutPages places them from the index, swipe and drag. On closing, the pages
 * are destroyed before finished is emitted, and openMediaGallery then returns the position left in
 * the shared report.
 */
#include "app/media_viewers/media_gallery.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QKeyEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QStyle>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/media_views/cached_image.h"
#include "app/media_viewers/pager_arrows.h"
#include "app/theme/theme.h"
#include "app/widgets/icons.h"
#include "app/widgets/quick_double_tap.h"
#include "app/widgets/sheet_kit.h"

namespace kestu {

namespace {

constexpr Icon galleryIconVolumeOff{0xe04f};
constexpr Icon galleryIconVolumeUp{0xe050};
constexpr std::int64_t galleryLongPressMs = 500;
constexpr double gallerySlop = 10;

}  // namespace

// With three pages, index 0 gives {false, true}, index 1 {true, true} and index 2 {true, false}.
PagerArrowsShown pagerArrowsFor(int index, int count)
{
    if (count < 2)
        return {};
    return {index > 0, index < count - 1};
}

// Index 1 of 3 gives 0.45, 1, 0.45. A negative count gives an empty list, and an index out of
// range leaves all the dots dim.
std::vector<double> pagerDotOpacities(int index, int count)
{
    std::vector<double> out(size_t(std::max(0, count)), 0.45);
    if (index >= 0 && index < count)
        out[size_t(index)] = 1.0;
    return out;
}

QCoro::Task<std::optional<std::int64_t>> openMediaGallery(QWidget* context, std::vector<Attachment> items, int index,
                                                          GalleryOptions options)
{
    if (items.empty() || !context || !context->window())
        co_return std::nullopt;
    // Relies on the check for an empty list above: with no items the upper bound would be -1,
    // below the lower one.
    index = std::clamp(index, 0, int(items.size()) - 1);
    auto* gallery = new MediaGallery(context->window(), std::move(items), index, std::move(options));
    Completer<std::optional<std::int64_t>> done;
    // finished is emitted once, by close() or by the destructor, so the wait also ends when the
    // window is destroyed with the gallery still open. The report is a child of the gallery and
    // still exists in both cases.
    QObject::connect(gallery, &MediaGallery::finished, gallery, [gallery, done] { done.complete(gallery->report().value()); });
    Future<std::optional<std::int64_t>> result = done.future();
    co_return co_await result;
}

void showMediaGallery(QWidget* context, std::vector<Attachment> items, int index)
{
    // The lambda takes parameters and captures nothing on purpose of lifetime: parameters are
    // copied into the coroutine's frame, while captures would die with the temporary lambda at the
    // end of this statement.
    runLogged(
        [](QPointer<QWidget> context, std::vector<Attachment> items, int index) -> QCoro::Task<void> {
            if (!context)
                co_return;
            auto opening = openMediaGallery(context, std::move(items), index);
            co_await opening;
        }(context, std::move(items), index),
        QStringLiteral("media gallery"));
}

// --- the picture page ---

GalleryImage::GalleryImage(Attachment attachment, const ZoomMatrix* matrix, bool active, QWidget* parent)
    : GalleryPage(parent)
    , _attachment(std::move(attachment))
    , _matrix(matrix)
    , _active(active)
{
    setObjectName(QStringLiteral("image page"));
    // Width and height are left out here, as they are known only once the page is laid out;
    // paintEvent fills them in.
    CachedImageParams params;
    params.id = _attachment.id();
    params.size = _attachment.size();
    params.category = MediaCategory::image;
    params.svg = isSvgAttachment(_attachment);
    params.fit = ImageFit::contain;
    _image = std::make_unique<CachedImage>(params);
    connect(_image.get(), &CachedImage::changed, this, qOverload<>(&QWidget::update));
    // All picture pages share one matrix, but only the active one is drawn with the zoom, so the
    // neighbours need no repaint.
    connect(_matrix, &ChangeNotifier::changed, this, [this] {
        if (_active)
            update();
    });
}

GalleryImage::~GalleryImage() = default;

void GalleryImage::setActive(bool active)
{
    if (_active == active)
        return;
    _active = active;
    update();
}

void GalleryImage::tap(QPointF) { _image->tap(); }

// Keeps barClearance free above and below. The max gives a very low window an empty box instead of
// one with negative height.
QRectF GalleryImage::pictureBox() const
{
    return QRectF(0, barClearance, width(), std::max(0.0, height() - 2 * barClearance));
}

void GalleryImage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Set before the zoom transform, so the clip stays at the page's edges and does not grow with
    // the picture.
    p.setClipRect(rect());
    const QRectF box = pictureBox();
    CachedImageParams params = _image->params();
    // The size is passed on only when it differs, so repaints during a zoom leave the parameters
    // alone.
    if (params.width != box.width() || params.height != box.height()) {
        params.width = box.width();
        params.height = box.height();
        _image->setParams(params);
    }
    _image->setScreen(width(), devicePixelRatioF());
    p.setTransform(ImageZoomLayer(_matrix, _active).transform());
    _image->paint(p, box, skinOf(this));
}

// Left unhandled so that the release travels up to _body, where the gallery's filter makes it a
// tap or the end of a drag.
void GalleryImage::mouseReleaseEvent(QMouseEvent* event) { event->ignore(); }

// --- the gallery ---

MediaGallery::MediaGallery(QWidget* window, std::vector<Attachment> items, int index, GalleryOptions options)
    : QWidget(window)
    , _items(std::move(items))
    , _start(index)
    , _index(index)
    , _options(std::move(options))
    , _matrix(new ValueNotifier<QTransform>(QTransform(), this))
    , _report(new PositionReport(std::nullopt, this))
{
    setObjectName(QStringLiteral("media gallery"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    _body = new QWidget(this);
    _body->setObjectName(QStringLiteral("gallery body"));
    _body->installEventFilter(this);
    _zoom = new ImageZoom(_matrix, [this](bool zoomed) { onZoom(zoomed); }, this);
    _zoom->attach(_body);
    // The current video is looked up when the tap comes, because the page may have changed since
    // the gesture was set up.
    _videoTaps = new QuickDoubleTap(
        _body,
        [this](QPointF at) {
            if (GalleryPage* video = currentVideo())
                video->doubleTap(video->mapFrom(_body, at.toPoint()));
        },
        false);
    _videoTaps->setParent(this);
    // The arrows always show here; the body stays the gestures' target.
    _arrows = new PagerArrows(_body, _index, count(), [this](int target) { go(target); }, true, this);
    _arrows->leftArrow()->setObjectName(QStringLiteral("gallery left"));
    _arrows->rightArrow()->setObjectName(QStringLiteral("gallery right"));
    _mute = new MediaOverlayButton(this, galleryIconVolumeUp, false, [this] {
        if (_options.feedMuted)
            _options.feedMuted->setValue(!_options.feedMuted->value());
    });
    _mute->setObjectName(QStringLiteral("gallery mute"));
    // The signal reports only changes, so the first icon and tooltip are set by hand below. The
    // icon shows the present state and the tooltip what a click would do.
    if (_options.feedMuted) {
        connect(_options.feedMuted, &ChangeNotifier::changed, this, [this] {
            _mute->setIcon(_options.feedMuted->value() ? galleryIconVolumeOff : galleryIconVolumeUp);
            _mute->setToolTip(_options.feedMuted->value() ? appStrings().commonUnmute() : appStrings().commonMute());
        });
        _mute->setIcon(_options.feedMuted->value() ? galleryIconVolumeOff : galleryIconVolumeUp);
        _mute->setToolTip(_options.feedMuted->value() ? appStrings().commonUnmute() : appStrings().commonMute());
    }
    _actions = new MediaActionsButton(_items[size_t(_index)], _options.source, this);
    _pages.resize(_items.size());
    window->installEventFilter(this);
    setGeometry(window->rect());
    // Has to come after the zoom, taps, arrows, mute and actions objects exist, since it updates
    // each of them.
    syncPages();
    // Closed, the gallery gives the keyboard back to where it was.
    returnFocusOnHide(this);
    show();
    raise();
    setFocus();
}

MediaGallery::~MediaGallery()
{
    // Covers a gallery deleted without close(), as when its window goes. After close() the flag is
    // already set, so finished is not sent twice.
    if (!_closed) {
        _closed = true;
        dropPages();
        Q_EMIT finished();
    }
}

QString MediaGallery::counterText() const
{
    if (count() < 2)
        return {};
    return QString::number(_index + 1) + QStringLiteral(" / ") + QString::number(count());
}

bool MediaGallery::muteShown() const
{
    return _options.feedMuted && mediaKindOf(_items[size_t(_index)]) == MediaKind::video;
}

// Null for an index out of range and also for a valid one whose page is not built, which is the
// case for items more than one step away.
QWidget* MediaGallery::page(int index) const
{
    return index >= 0 && index < count() ? _pages[size_t(index)].data() : nullptr;
}

GalleryPage* MediaGallery::currentVideo() const
{
    auto* p = qobject_cast<GalleryPage*>(page(_index));
    return p && p->isVideo() ? p : nullptr;
}

// Brings pages and controls into line with _index. At index 2 of 6, pages 1 to 3 exist and the
// others are deleted, which limits how many pictures and players are held at once.
void MediaGallery::syncPages()
{
    for (int i = 0; i < count(); ++i) {
        const bool near = std::abs(i - _index) <= 1;
        QPointer<QWidget>& slot = _pages[size_t(i)];
        if (!near) {
            // The guarded pointer turns null by itself, so the slot reads as empty and the page is
            // built anew when it comes near again. Deleting an empty slot does nothing.
            delete slot.data();
            continue;
        }
        const bool active = i == _index;
        if (!slot) {
            const Attachment& a = _items[size_t(i)];
            if (mediaKindOf(a) == MediaKind::video) {
                // Only the item the gallery was opened on gets the start position and the report,
                // so watching another video does not alter the position handed back.
                slot = new AttachmentVideo(a, active, i == _start ? _options.startAtMs : std::nullopt,
                                           i == _start ? _report : nullptr, _options.feedMuted, _body);
            } else {
                slot = new GalleryImage(a, _matrix, active, _body);
            }
            slot->show();
        } else {
            static_cast<GalleryPage*>(slot.data())->setActive(active);
        }
    }
    const bool video = mediaKindOf(_items[size_t(_index)]) == MediaKind::video;
    // Exactly one of the two gesture helpers is on: zoom for pictures, double taps for videos.
    _zoom->setEnabled(!video);
    _videoTaps->setEnabled(video);
    _actions->setAttachment(_items[size_t(_index)], _options.source);
    _arrows->setPage(_index, count());
    _mute->setVisible(muteShown());
    layoutPages();
    update();
}

void MediaGallery::layoutPages()
{
    const QRect area = rect();
    _arrows->setGeometry(area);
    _body->setGeometry(area);
    _zoom->setSize(area.size());
    const double t = std::clamp(std::abs(_drag) / fadeDistance, 0.0, 1.0);
    // A drag of half fadeDistance gives t = 0.5 and a scale of 0.94; from the full distance on it
    // stays at 0.88.
    const double s = 1 - 0.12 * t;
    for (int i = 0; i < count(); ++i) {
        QWidget* p = _pages[size_t(i)];
        if (!p)
            continue;
        QRectF box(area);
        // Pages stand side by side, one width apart. At width 1000 and index 2, page 3 starts at x
        // = 1000 plus the swipe when ahead() is 1, and at -1000 plus the swipe when it is -1.
        box.translate((i - _index) * area.width() * ahead() + _swipe, 0);
        if (i == _index) {
            // The centre is kept from before the shrinking, so the page scales about its middle
            // and then follows the drag.
            const QPointF c = box.center();
            box.setSize(box.size() * s);
            box.moveCenter(c + QPointF(0, _drag));
        }
        p->setGeometry(box.toRect());
    }
    // The buttons keep to the trailing corner.
    _actions->setGeometry(QStyle::visualRect(layoutDirection(), area, QRect(width() - 48, 8, 40, 40)));
    // 92 is 48 for the overflow button with its margin, 40 for this one and a gap of 4. visualRect
    // mirrors the place in a right-to-left layout.
    _mute->setGeometry(QStyle::visualRect(layoutDirection(), area, QRect(width() - 92, 8, 40, 40)));
    // The arrows layer covers the same area, so the buttons are raised to stay above it.
    _actions->raise();
    _mute->raise();
}

// Callers pass index plus or minus one without checking; a step past either end is ignored here,
// as is paging while zoomed or after closing.
void MediaGallery::go(int index)
{
    if (_zoomed || index < 0 || index >= count() || _closed)
        return;
    // The matrix is shared, so without this the next picture would open with the old zoom.
    _matrix->setValue(QTransform());
    _index = index;
    _drag = 0;
    _swipe = 0;
    syncPages();
}

void MediaGallery::onZoom(bool zoomed)
{
    if (zoomed == _zoomed)
        return;
    _zoomed = zoomed;
    _drag = 0;
    if (zoomed) {
        // A swipe begun before the pinch snaps back.
        _swipe = 0;
        // Scrubbing is left out, so a zoom change does not break off a hold on a video.
        if (_axis == Axis::horizontal || _axis == Axis::vertical)
            _axis = Axis::none;
    }
    layoutPages();
    update();
}

void MediaGallery::dragBy(double dy)
{
    if (_zoomed)
        return;
    _drag += dy;
    layoutPages();
    update();
}

// Distance or speed alone is enough, and upward counts like downward. Otherwise the page returns
// to its place. True means that the gallery has closed.
bool MediaGallery::endDrag(double speed)
{
    if (!_zoomed && (std::abs(_drag) > closeDistance || std::abs(speed) > closeSpeed)) {
        close();
        return true;
    }
    _drag = 0;
    layoutPages();
    update();
    return false;
}

void MediaGallery::close()
{
    if (_closed)
        return;
    // Set first, so neither a second call nor the destructor repeats the closing. Deletion is put
    // off because this can run inside one of the gallery's own event handlers.
    _closed = true;
    hide();
    dropPages();
    Q_EMIT finished();
    deleteLater();
}

void MediaGallery::dropPages()
{
    // The pages go before anyone hears of the close, so a video page has
    // handed its player back by then.
    for (auto& page : _pages)
        if (auto* p = qobject_cast<GalleryPage*>(page.data()))
            p->setClosing();
    // A second loop, so every page has been told of the closing before the first one is destroyed.
    for (auto& page : _pages)
        delete page.data();
}

void MediaGallery::resizeEvent(QResizeEvent*) { layoutPages(); }

void MediaGallery::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        layoutPages();
    QWidget::changeEvent(event);
}

void MediaGallery::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const double t = std::clamp(std::abs(_drag) / fadeDistance, 0.0, 1.0);
    // The black thins out as the page is dragged: alpha 255 at rest, 159 at half fadeDistance and
    // 64 from the full distance on, so the window shows through.
    p.fillRect(rect(), QColor(0, 0, 0, int(std::round(255 * (1 - 0.75 * t)))));
}

void MediaGallery::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    // The arrow keys follow the screen: where ahead() is -1, Left moves to the higher index.
    case Qt::Key_Left:
        go(_index - ahead());
        return;
    case Qt::Key_Right:
        go(_index + ahead());
        return;
    case Qt::Key_Escape:
        close();
        return;
    case Qt::Key_Space:
        if (GalleryPage* video = currentVideo())
            video->togglePlay();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void MediaGallery::bodyPress(QPointF at)
{
    _pressAt = at;
    _lastAt = at;
    _lastAtMs = clock().nowMs();
    _speedX = _speedY = 0;
    _axis = Axis::none;
    // Only a video has a long press, which starts scrubbing. The callback checks everything again,
    // because in the meantime the page may have changed or the pointer may have moved or been
    // released.
    if (currentVideo()) {
        _longPress.start(galleryLongPressMs, [this] {
            if (GalleryPage* video = currentVideo(); video && _axis == Axis::none && _pressAt) {
                _axis = Axis::scrub;
                video->pressBegan();
            }
        });
    }
}

void MediaGallery::bodyMove(QPointF at)
{
    // Moves without a press arrive too and are no gesture.
    if (!_pressAt)
        return;
    const std::int64_t now = clock().nowMs();
    // At least 1 ms, so that two events in the same millisecond do not divide by zero. 5 px in 10
    // ms make 500 px a second.
    const double dt = double(std::max<std::int64_t>(1, now - _lastAtMs)) / 1000.0;
    _speedX = (at.x() - _lastAt.x()) / dt;
    _speedY = (at.y() - _lastAt.y()) / dt;
    const QPointF step = at - _lastAt;
    _lastAt = at;
    _lastAtMs = now;
    const QPointF moved = at - *_pressAt;
    if (_axis == Axis::scrub) {
        if (GalleryPage* video = currentVideo())
            video->scrub(moved.x(), width());
        return;
    }
    if (_zoomed)
        return;
    if (_axis == Axis::none && std::hypot(moved.x(), moved.y()) > gallerySlop) {
        _longPress.stop();
        // The axis is chosen once, after more than 10 px, and kept until release. Equal parts
        // count as vertical: (8, 8) is 11.3 px long and starts a drag. A single item has nowhere
        // to swipe, so it is always vertical.
        _axis = std::abs(moved.y()) >= std::abs(moved.x()) || count() < 2 ? Axis::vertical : Axis::horizontal;
    }
    if (_axis == Axis::vertical) {
        dragBy(step.y());
    } else if (_axis == Axis::horizontal) {
        // Taken from the whole movement and not added up, so the division at either end does not
        // compound: 90 px of movement always shows as 30.
        _swipe = moved.x();
        // No page beyond either end.
        if ((_index == 0 && _swipe * ahead() > 0) || (_index == count() - 1 && _swipe * ahead() < 0))
            _swipe /= 3;
        layoutPages();
    }
}

void MediaGallery::bodyRelease(QPointF at)
{
    _longPress.stop();
    if (!_pressAt)
        return;
    // The gesture's state is cleared before it is acted on, since the action may change the page
    // or close the gallery.
    const Axis axis = _axis;
    _pressAt.reset();
    _axis = Axis::none;
    // A pause before letting go is no fling.
    if (clock().nowMs() - _lastAtMs > 100)
        _speedX = _speedY = 0;
    switch (axis) {
    case Axis::vertical:
        endDrag(_speedY);
        return;
    case Axis::horizontal: {
        const double swipe = _swipe;
        _swipe = 0;
        // At width 1000 a swipe of more than 200 px turns the page, as does a shorter one that is
        // fast enough. With ahead() at 1, -250 leads to the next page.
        const bool far = std::abs(swipe) > width() * 0.2 || std::abs(_speedX) > closeSpeed;
        if (far)
            go(swipe * ahead() < 0 ? _index + 1 : _index - 1);
        // Needed when the swipe was too short or go() refused; the page then slides back to its
        // place.
        layoutPages();
        return;
    }
    case Axis::scrub:
        if (GalleryPage* video = currentVideo())
            video->pressEnded();
        return;
    // The pointer neither left the 10 px circle nor was held long enough to scrub, so this is a
    // tap, given in the page's own coordinates.
    case Axis::none:
        if (auto* p = qobject_cast<GalleryPage*>(page(_index)))
            p->tap(p->mapFrom(_body, at.toPoint()));
        return;
    }
}

bool MediaGallery::eventFilter(QObject* watched, QEvent* event)
{
    // Follows the window's size but returns false, so the window still handles its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        return false;
    }
    if (watched != _body)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Other buttons start no gesture, yet their presses are consumed as well and do not reach
        // what lies below.
        if (e->button() == Qt::LeftButton)
            bodyPress(e->position());
        e->accept();
        return true;
    }
    case QEvent::MouseMove:
        bodyMove(static_cast<QMouseEvent*>(event)->position());
        event->accept();
        return true;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            bodyRelease(static_cast<QMouseEvent*>(event)->position());
        event->accept();
        return true;
    // The second press of a double click comes as its own event type and ends up here, so the
    // release after it finds no _pressAt and does not count as another tap.
    default:
        return false;
    }
}

}  // namespace kestu
