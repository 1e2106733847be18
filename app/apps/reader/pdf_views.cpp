/*
 * Shows a PDF either as a scrolling column of pages or one page at a time, with dragging, wheel
 * and pinch zoom. The base view opens the document in a coroutine, gathers pointer input from an
 * inner widget and keeps the scroll offsets within limits; the two derived views supply those
 * limits, place the page tiles and decide what a drag or wheel turn does. Changed offsets or a
 * newly committed zoom lead to relayout(), while a pinch under way only moves the layer's matrix.
 * No tiles exist until the document is open.
 */
#include "app/apps/reader/pdf_views.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QMetaObject>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTouchEvent>
#include <QtGui/QWheelEvent>

#include "app/core/async.h"
#include "app/widgets/quick_double_tap.h"

namespace kestu {

// Does nothing while no view is attached; the scroll view registers itself in its constructor and
// leaves in its destructor, so the handle may outlive it.
void PdfScrollHandle::jumpToPage(int page)
{
    if (_view)
        _view->_jumpToPage(page);
}

// The widget the pages are drawn in; it takes the pointer for its view.
class PdfPageView::Area : public QWidget {
public:
    explicit Area(PdfPageView* view)
        : QWidget(nullptr)
        , _view(view)
    {
        // Without touch events a finger would arrive only as mouse events synthesized from it,
        // which the mouse handlers below ignore.
        setAttribute(Qt::WA_AcceptTouchEvents);
    }

    QColor backdrop;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!backdrop.isValid())
            return;
        QPainter painter(this);
        painter.fillRect(rect(), backdrop);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        // The same finger already comes in through event(); taking its synthesized mouse events
        // too would count each movement twice.
        if (event->button() == Qt::LeftButton && event->source() == Qt::MouseEventNotSynthesized)
            _view->pointerDown(event->position());
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (event->source() == Qt::MouseEventNotSynthesized)
            _view->pointerMove(event->position());
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && event->source() == Qt::MouseEventNotSynthesized)
            _view->pointerUp();
    }
    void wheelEvent(QWheelEvent* event) override
    {
        _view->wheelTurned(event->angleDelta().y());
        event->accept();
    }

    bool event(QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd: {
            auto* touch = static_cast<QTouchEvent*>(event);
            const auto& points = touch->points();
            // A single point counts as a drag only while no pinch is under way, so the finger left
            // over from a pinch does not start panning.
            if (points.size() == 1 && !_view->_pinch->pinching()) {
                const QEventPoint& point = points.front();
                if (point.state() == QEventPoint::Pressed)
                    _view->pointerDown(point.position());
                else if (point.state() == QEventPoint::Released)
                    _view->pointerUp();
                else
                    _view->pointerMove(point.position());
            } else {
                // Two fingers zoom: a drag under way ends without a turn.
                _view->_dragAt.reset();
                _view->_velocity.clear();
            }
            // Accepting the begin event is what makes Qt deliver the updates and the end of the
            // same touch here.
            event->accept();
            return true;
        }
        case QEvent::TouchCancel:
            // Dropping the drag without pointerUp() means that a cancelled touch turns no page.
            _view->_dragAt.reset();
            event->accept();
            return true;
        default:
            return QWidget::event(event);
        }
    }

private:
    PdfPageView* _view;
};

// The circle that turns while the document opens.
class PdfPageView::Ring : public QWidget {
public:
    static constexpr int kSize = 36;

    explicit Ring(PdfPageView* view)
        : QWidget(view)
        , _view(view)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(kSize, kSize);
    }

protected:
    void showEvent(QShowEvent*) override
    {
        // Runs only while the ring is visible, so hiding it also stops the repaints. Six degrees
        // every 16 ms make 60 steps, or about one turn a second.
        _turn.startPeriodic(16, [this] {
            _angle = (_angle + 6) % 360;
            update();
        });
    }
    void hideEvent(QHideEvent*) override { _turn.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(_view->_progressColor, 2);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Angles are in sixteenths of a degree and grow counter-clockwise, so the negated start
        // turns the three-quarter arc clockwise. The inset of 3 leaves room for half the pen
        // width.
        painter.drawArc(QRectF(3, 3, kSize - 6, kSize - 6), -_angle * 16, 270 * 16);
    }

private:
    PdfPageView* _view;
    Timer _turn;
    int _angle = 0;
};

PdfPageView::PdfPageView(QString path, Events events, QColor pageColor, QColor progressColor, QWidget* parent)
    : QWidget(parent)
    , _path(std::move(path))
    , _pageColor(pageColor)
    , _progressColor(progressColor)
    , _zoom(*this)
    , _events(std::move(events))
{
    auto* area = new Area(this);
    _area = area;
    _layer = new ZoomLayer(area, this);
    _ring = new Ring(this);
    _pinch = new PinchZoom(area, {[this](QPointF at) { _zoom._beginZoom(at); }, [this] { return _zoom.zoomScale(); },
                                  [this](double scale, QPointF at) { _zoom._setZoom(scale, at); },
                                  [this] { _zoom._settleZoom(); }});
    _doubleTap = new QuickDoubleTap(area, [this](QPointF at) {
        _zoom.setTapPosition(at);
        _zoom._toggleZoom();
    });
    // The result of opening comes back through the UI event loop, after the derived constructor
    // has finished, so the virtual calls in _open() reach the derived view.
    runLogged(_open(), QStringLiteral("pdf: open"));
}

PdfPageView::~PdfPageView()
{
    if (_document) {
        // After every job already queued for it.
        const PdfDocument document = _document;
        // The job holds its own reference to the document, since the view is gone when it runs. It
        // has no predicate and so cannot be skipped.
        pdfQueued<bool>([document]() -> QCoro::Task<bool> {
            auto closing = closePdfDocument(document);
            co_return co_await closing;
        });
    }
}

QCoro::Task<void> PdfPageView::_open()
{
    // The coroutine can outlive the view, so self is tested after each wait. Until _document is
    // set, closing falls to this coroutine; from then on the destructor does it.
    QPointer<PdfPageView> self(this);
    const QString path = _path;
    try {
        auto opening = openPdfDocument(path);
        const PdfDocument document = co_await opening;
        if (!self) {
            auto closing = closePdfDocument(document);
            co_await closing;
            co_return;
        }
        // Width over height of the first page, used for every page: 600 by 800 points gives 0.75.
        // A document without pages is not probed and keeps the default.
        double aspect = kDefaultAspect;
        if (document->pageCount > 0) {
            auto probe = pdfQueued<QSizeF>([document]() -> QCoro::Task<QSizeF> {
                auto size = pdfPageSize(document, 1);
                co_return co_await size;
            });
            const std::optional<QSizeF> first = co_await probe;
            // A first page of no height (or no width) keeps the paper shape.
            if (first && first->height() > 0 && first->width() > 0)
                aspect = first->width() / first->height();
        }
        if (!self) {
            auto closing = closePdfDocument(document);
            co_await closing;
            co_return;
        }
        // These fields come first because documentOpened() and relayout() read them.
        self->_document = document;
        self->_aspect = aspect;
        self->_pageCount = document->pageCount;
        self->_ring->hide();
        self->documentOpened();
        self->relayout();
        // The screen may replace this view from inside the call: call a copy.
        if (auto onOpened = self->_events.onOpened)
            onOpened(document->pageCount);
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        if (auto onError = self->_events.onError)
            onError(QString::fromUtf8(error.what()));
    }
}

void PdfPageView::setColors(QColor pageColor, QColor progressColor)
{
    _pageColor = pageColor;
    _progressColor = progressColor;
    // Tiles made later take the colour from _pageColor.
    for (PdfPageTile* tile : tiles())
        tile->setBackground(pageColor);
    _ring->update();
}

std::vector<PdfPageTile*> PdfPageView::tiles() const
{
    // The tiles are direct children of the area, so the base view can reach them without knowing
    // how a derived view stores them.
    const auto found = _area->findChildren<PdfPageTile*>(Qt::FindDirectChildrenOnly);
    return {found.begin(), found.end()};
}

QWidget* PdfPageView::pointerArea() const { return _area; }

std::optional<double> PdfPageView::scrollX() const
{
    if (!isOpen())
        return std::nullopt;
    return _x;
}

std::optional<double> PdfPageView::scrollY() const
{
    if (!isOpen())
        return std::nullopt;
    return _y;
}

void PdfPageView::jumpX(double offset) { setOffsets(offset, _y); }
void PdfPageView::jumpY(double offset) { setOffsets(_x, offset); }

void PdfPageView::setOffsets(double x, double y)
{
    // Offsets that clamp to their old values end here, so dragging against an edge lays out
    // nothing and reports nothing.
    x = std::clamp(x, 0.0, std::max(0.0, maxScrollX()));
    y = std::clamp(y, 0.0, std::max(0.0, maxScrollY()));
    if (x == _x && y == _y)
        return;
    _x = x;
    _y = y;
    // Laid out before the report, since offsetsChanged() may call out to the owner, which should
    // find the tiles in place.
    relayout();
    offsetsChanged();
}

void PdfPageView::zoomChanged()
{
    // While the fingers move only the transform changes; the pages are laid
    // out again when the committed scale or the render scale moved.
    if (_zoom.zoomScale() != _laidOutScale || _zoom.renderScale() != _laidOutRenderScale) {
        _laidOutScale = _zoom.zoomScale();
        _laidOutRenderScale = _zoom.renderScale();
        relayout();
    }
    _layer->setMatrix(_zoom._zoomMatrix());
}

void PdfPageView::afterFrame(std::function<void()> fn)
{
    // Queued even on the UI thread, so fn runs after the caller has returned to the event loop.
    QMetaObject::invokeMethod(this, [fn = std::move(fn)] { fn(); }, Qt::QueuedConnection);
}

double PdfPageView::renderWidthFor(double layoutWidth) const
{
    return pdfRenderWidth(layoutWidth, devicePixelRatioF(), _zoom.renderScale());
}

void PdfPageView::resizeEvent(QResizeEvent*)
{
    _layer->setGeometry(rect());
    _ring->move((width() - _ring->width()) / 2, (height() - _ring->height()) / 2);
    // At least 1 by 1, so that page sizes worked out from it stay positive.
    _viewport = QSizeF(std::max(1, width()), std::max(1, height()));
    // The layout comes first because the scroll view's limit depends on the _itemExtent it
    // computes from the new width. setOffsets() then pulls the offsets back into range and lays
    // out again only if they moved.
    relayout();
    setOffsets(_x, _y);
}

void PdfPageView::dragBy(QPointF delta)
{
    // The offsets move against the finger, so the page follows it. Unzoomed, the page is as wide
    // as the viewport and sideways motion is ignored.
    setOffsets(_zoom.zoomedIn() ? _x - delta.x() : _x, _y - delta.y());
}

void PdfPageView::pointerDown(QPointF at)
{
    if (_pinch->pinching())
        return;
    _dragAt = at;
    _velocity.clear();
    _velocity.add(at.y(), clock().nowMs());
}

void PdfPageView::pointerMove(QPointF at)
{
    if (!_dragAt || _pinch->pinching() || _zoom.gestureUnderWay())
        return;
    const QPointF delta = at - *_dragAt;
    // Each move is measured from the previous one, so only the new distance is added.
    _dragAt = at;
    _velocity.add(at.y(), clock().nowMs());
    if (isOpen())
        dragBy(delta);
}

void PdfPageView::pointerUp()
{
    // A drag dropped by a second finger or a cancelled touch has no start point left, so its
    // release does nothing.
    if (!_dragAt)
        return;
    _dragAt.reset();
    // Read before clear() throws the samples away.
    const double velocity = _velocity.perSecond();
    _velocity.clear();
    if (isOpen() && !_pinch->pinching())
        dragEnded(velocity);
}

PdfScrollView::PdfScrollView(QString path, int page, PdfScrollHandle* handle, std::function<void(int)> onPage,
                             Events events, QColor pageColor, QColor progressColor, QWidget* parent)
    : PdfPageView(std::move(path), std::move(events), pageColor, progressColor, parent)
    , _firstPage(page)
    , _handle(handle)
    , _onPage(std::move(onPage))
{
    if (_handle)
        _handle->_view = this;
}

PdfScrollView::~PdfScrollView()
{
    // Another view may have taken over the handle since; its registration must stay.
    if (_handle && _handle->_view == this)
        _handle->_view = nullptr;
}

double PdfScrollView::maxScrollY() const
{
    // Ten slots of 1000 in a viewport of 800 give 9200. The value follows the last relayout(),
    // which sets _itemExtent.
    return std::max(0.0, _itemExtent * _pageCount - _viewport.height());
}

double PdfScrollView::maxScrollX() const
{
    return std::max(0.0, _viewport.width() * _zoom.zoomScale() - _viewport.width());
}

double PdfScrollView::verticalLimit(double scale) const
{
    // The same sum as maxScrollY(), but for a scale of the caller's choice, without relying on a
    // layout at that scale.
    return std::max(0.0, (_viewport.width() * scale / _aspect + kSlotGap) * _pageCount - _viewport.height());
}

void PdfScrollView::documentOpened()
{
    // Already set to the opening page, so a jump that lands on it is not reported as a page
    // change. The jump is deferred because the relayout() that fits _itemExtent to this document's
    // aspect runs only after this method returns.
    _currentPage = std::clamp(_firstPage, 1, std::max(_pageCount, 1));
    // A call queued to the view itself goes with it; no guard of its own (a
    // weak pointer to the view inside its own queued call outlives its count).
    afterFrame([this] { _jumpToPage(_currentPage); });
}

void PdfScrollView::relayout()
{
    const double width = _viewport.width();
    const double height = _viewport.height();
    const double contentWidth = _zoom.zoomScale() * width;
    // A content width of 600 at aspect 0.75 gives a page 800 high, plus the gap below it.
    _itemExtent = contentWidth / _aspect + kSlotGap;
    if (!isOpen() || _pageCount == 0) {
        for (auto& [page, tile] : _tiles)
            delete tile;
        _tiles.clear();
        return;
    }
    // The unzoomed width goes in, as renderWidthFor() applies the render scale itself.
    const double renderWidth = renderWidthFor(width);
    // Zero-based indexes of the pages that touch the viewport; the clamps cover an offset still
    // out of range after a resize.
    const int first = std::clamp(int(std::floor(_y / _itemExtent)), 0, _pageCount - 1);
    // The small subtraction leaves out a slot that begins exactly at the lower edge: with slots
    // and viewport of 800 and _y at 0, 799.999 / 800 gives index 0 and not 1.
    const int last = std::clamp(int(std::floor((_y + height - 0.001) / _itemExtent)), first, _pageCount - 1);
    for (auto it = _tiles.begin(); it != _tiles.end();) {
        if (it->first < first || it->first > last) {
            delete it->second;
            it = _tiles.erase(it);
        } else {
            ++it;
        }
    }
    for (int index = first; index <= last; ++index) {
        // A new index gets a null entry here, which the test below takes as a tile still to be
        // made.
        PdfPageTile*& tile = _tiles[index];
        if (!tile) {
            tile = new PdfPageTile(_document, _path, index + 1, renderWidth, _pageColor, _area);
            // Lets the mouse through to the area, which handles the pointer for the whole view.
            tile->setAttribute(Qt::WA_TransparentForMouseEvents);
            tile->show();
        } else {
            tile->setConfig(index + 1, renderWidth);
        }
        // The tiles move, not the area: with slots of 1000 and _y at 1900, index 2 sits 100 below
        // the top. The gap is left out of the tile's height.
        tile->setGeometry(QRectF(-_x, index * _itemExtent - _y, contentWidth, _itemExtent - kSlotGap).toRect());
    }
}

void PdfScrollView::wheelTurned(int angleDelta)
{
    // The angle delta is taken as pixels; a positive one, the wheel turned away from the user,
    // moves towards the first page.
    if (isOpen())
        setOffsets(_x, _y - angleDelta);
}

void PdfScrollView::offsetsChanged() { _onScroll(); }

void PdfScrollView::scrollTo(double offset) { setOffsets(_x, offset); }

void PdfScrollView::_onScroll()
{
    if (!(_itemExtent > 0) || _pageCount == 0)
        return;
    // The current page is the one whose top lies nearest the viewport's: with slots of 1000, an
    // offset of 1400 means page 2 and 1500 means page 3.
    const int index = std::clamp(int(std::llround(_y / _itemExtent)), 0, _pageCount - 1);
    const int page = index + 1;
    if (page == _currentPage)
        return;
    // Stored before the callback, so a jump made from inside it compares against the new page.
    _currentPage = page;
    if (_onPage)
        _onPage(page);
}

void PdfScrollView::_jumpToPage(int page)
{
    if (!isOpen() || _pageCount == 0)
        return;
    // Pages outside the document go to the first or last one; setOffsets() may still stop short of
    // the page's top at the end of the column.
    const int index = std::clamp(page - 1, 0, _pageCount - 1);
    setOffsets(_x, index * _itemExtent);
}

PdfFlipView::PdfFlipView(QString path, int page, std::function<void(int)> onStep, Events events, QColor pageColor,
                         QColor progressColor, QWidget* parent)
    : PdfPageView(std::move(path), std::move(events), pageColor, progressColor, parent)
    , _page(page)
    , _onStep(std::move(onStep))
{
}

void PdfFlipView::setPage(int page)
{
    if (page == _page)
        return;
    // Kept as given, since the page count may not be known yet; shownPage() limits it when it is
    // used.
    _page = page;
    relayout();
}

// Page 12 of a document of 10 shows page 10; with no pages the answer is 1.
int PdfFlipView::shownPage() const { return std::clamp(_page, 1, std::max(_pageCount, 1)); }

double PdfFlipView::maxScrollY() const { return verticalLimit(_zoom.zoomScale()); }

double PdfFlipView::maxScrollX() const
{
    return std::max(0.0, _viewport.width() * _zoom.zoomScale() - _viewport.width());
}

double PdfFlipView::verticalLimit(double scale) const
{
    // The page box fills the viewport, so there is nothing to scroll at scale 1, and 800 at scale
    // 2 in a viewport 800 high.
    return std::max(0.0, _viewport.height() * scale - _viewport.height());
}

void PdfFlipView::relayout()
{
    if (!isOpen())
        return;
    const int page = shownPage();
    const double width = _viewport.width();
    const double height = _viewport.height();
    const double scale = _zoom.zoomScale();
    // The width of the whole page fitted into the viewport: 600 by 600 at aspect 0.75 gives 450,
    // so no pixels are rendered for the empty sides.
    const double fitted = std::min(width, height * _aspect);
    const double renderWidth = renderWidthFor(fitted);

    // The predicate below is asked when the prefetch gets its turn, perhaps after the view is
    // gone. By then a page more than one away from the current one is no longer wanted.
    QPointer<PdfFlipView> self(this);
    auto neighbour = [&](int n) {
        pdfPrefetch(_document, n, _path, [self, n] { return self && std::abs(n - self->_page) < 2; }, renderWidth);
    };
    if (page < _pageCount)
        neighbour(page + 1);
    if (page > 1)
        neighbour(page - 1);

    // A tile is kept through size and zoom changes of its page; another page gets a new one.
    if (_tile && _tile->page() != page) {
        delete _tile;
        _tile = nullptr;
    }
    if (!_tile) {
        _tile = new PdfPageTile(_document, _path, page, renderWidth, _pageColor, _area);
        _tile->setAttribute(Qt::WA_TransparentForMouseEvents);
        _tile->show();
    } else {
        _tile->setConfig(page, renderWidth);
    }
    // Covers the whole zoomed viewport and not just the fitted page, in line with the limits
    // above.
    _tile->setGeometry(QRectF(-_x, -_y, width * scale, height * scale).toRect());
}

void PdfFlipView::dragBy(QPointF delta)
{
    // The page never follows the finger; only a zoomed page pans.
    if (_zoom.zoomedIn())
        setOffsets(_x - delta.x(), _y - delta.y());
}

void PdfFlipView::dragEnded(double velocityY)
{
    // While zoomed in, a drag has already panned, so its release turns no page.
    if (_zoom.zoomedIn() || std::abs(velocityY) < kTurnSpeed)
        return;
    // A positive speed, the finger moving down, steps back. This only asks the owner; the shown
    // page changes through setPage().
    if (_onStep)
        _onStep(velocityY > 0 ? -1 : 1);
}

void PdfFlipView::wheelTurned(int angleDelta)
{
    if (!isOpen() || angleDelta == 0)
        return;
    // A zoomed page scrolls by the delta; otherwise each event asks for one step, whatever the
    // size of its delta.
    if (_zoom.zoomedIn()) {
        setOffsets(_x, _y - angleDelta);
        return;
    }
    if (_onStep)
        _onStep(angleDelta > 0 ? -1 : 1);
}

}  // namespace kestu
