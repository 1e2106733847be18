/*
 * Lays a draggable thumb over a message list and keeps it in step with the list through
 * `_fraction`, the thumb's position along its track from 0 to 1. Scrolling sets the fraction from
 * the scroll bar; dragging sets it from the pointer, asks the source for more items where needed
 * and then moves the scroll bar. `_dragging` separates the two directions, so the list's answer to
 * a drag doesn't move the thumb again. The overlay only paints, while the grip takes the mouse.
 */
#include "app/screens/chat/date_scrollbar.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QScrollBar>

#include "app/core/async.h"
#include "app/screens/chat/message_list.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"

namespace kestu {

namespace {

// Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
int roundHalfAway(double value) { return int(value < 0 ? -std::floor(-value + 0.5) : std::floor(value + 0.5)); }

}  // namespace

// Paints the thumb and the date label; lets every pointer event through.
class DateScrollbar::Overlay : public QWidget {
public:
    explicit Overlay(DateScrollbar* owner)
        : QWidget(owner)
        , _owner(owner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        followSkin(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const double opacity = _owner->thumbOpacity();
        if (!_owner->thumbAvailable() || opacity <= 0)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(opacity);
        const QRect thumb = _owner->thumbRect();
        const bool dragging = _owner->dragging();
        const int barWidth = dragging ? 8 : 5;
        QColor bar = skinOf(this).text;
        bar.setAlphaF(dragging ? 0.9 : 0.6);
        p.setPen(Qt::NoPen);
        p.setBrush(bar);
        // `QRect::right()` is the last pixel inside, hence the + 1. At a width of 400 the thumb
        // area starts at 364 and a 5 pixel bar at 392, 3 pixels from the edge.
        const double barLeft = isRightToLeft() ? thumb.left() + 3 : thumb.right() + 1 - 3 - barWidth;
        p.drawRoundedRect(QRectF(barLeft, thumb.top(), barWidth, kThumb), 4, 4);
        const QString label = _owner->dragLabel();
        if (label.isEmpty())
            return;
        QFont font;
        font.setPixelSize(textPx(13));
        font.setWeight(QFont::DemiBold);
        const QFontMetrics metrics(font);
        const int w = metrics.horizontalAdvance(label) + 24;
        const int h = metrics.height() + 14;
        // The inner max keeps the upper bound from falling below 0 in a very low widget, which
        // `std::clamp` does not allow.
        const int top = std::clamp(thumb.center().y() - 16, 0, std::max(0, height() - 32));
        // 42 clears the 36 pixel thumb area and leaves a gap of 6.
        const QRect box(isRightToLeft() ? 42 : width() - 42 - w, top, w, h);
        p.setOpacity(1);
        p.setBrush(QColor(0, 0, 0, int(255 * 0.72)));
        p.drawRoundedRect(box, 16, 16);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(box, Qt::AlignCenter, label);
    }

private:
    DateScrollbar* _owner;
};

// The thumb's pointer area: vertical drags move the list.
class DateScrollbar::Grip : public QWidget {
public:
    explicit Grip(DateScrollbar* owner)
        : QWidget(owner)
        , _owner(owner)
    {
        setCursor(Qt::SizeVerCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // Another button starts no drag, and the `dragging` tests below then ignore its moves and
        // release.
        if (event->button() != Qt::LeftButton)
            return;
        _owner->beginDrag();
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (_owner->dragging())
            _owner->dragTo(mapTo(_owner, event->position().toPoint()).y());
    }
    void mouseReleaseEvent(QMouseEvent*) override
    {
        if (_owner->dragging())
            _owner->endDrag();
    }

private:
    DateScrollbar* _owner;
};

DateScrollbar::DateScrollbar(QAbstractScrollArea* list, Source source, int topInset, int bottomInset, QWidget* parent)
    : QWidget(parent)
    , _list(list)
    , _source(std::move(source))
    , _topInset(topInset)
    , _bottomInset(bottomInset)
    , _overlay(new Overlay(this))
    , _grip(new Grip(this))
{
    // Reparenting makes the list the newest child, stacked above the overlay and the grip, so both
    // must be raised afterwards, the grip last to receive the mouse.
    list->setParent(this);
    _overlay->raise();
    _grip->raise();
    _grip->hide();
    connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { onScroll(); });
    list->verticalScrollBar()->installEventFilter(this);
}

DateScrollbar::~DateScrollbar() = default;

void DateScrollbar::setCounts(int totalCount, int loadedCount)
{
    _source.totalCount = totalCount;
    _source.loadedCount = loadedCount;
    // A new total can make the thumb available or not, so the layout pass runs again; it ignores
    // its event, which makes null fine here.
    resizeEvent(nullptr);
}

bool DateScrollbar::thumbAvailable() const
{
    return _source.totalCount > kMinItems && height() - _topInset - _bottomInset > kMinTrack;
}

int DateScrollbar::thumbIndex() const
{
    if (_source.totalCount <= 0)
        return 0;
    return roundHalfAway(_fraction * (_source.totalCount - 1));
}

QRect DateScrollbar::thumbRect() const
{
    const double track = height() - _topInset - _bottomInset;
    // The thumb's top travels the track less its own height: fraction 0 puts it at the top inset,
    // fraction 1 puts its lower edge at the bottom inset.
    const int top = int(std::lround((track - kThumb) * _fraction + _topInset));
    // On the trailing edge, where the list's scroll bar stands.
    return {isRightToLeft() ? 0 : width() - 36, top, 36, kThumb};
}

double DateScrollbar::thumbOpacity() const
{
    const double t = std::clamp(double(clock().nowMs() - _shownChangedAt) / kFadeMs, 0.0, 1.0);
    // 0 means visibility has never changed, so there is no fade to measure.
    if (_shownChangedAt == 0)
        return _thumbShown ? 1.0 : 0.0;
    return _thumbShown ? t : 1 - t;
}

QString DateScrollbar::dragLabel() const
{
    if (!_dragging || !_source.dateOf)
        return {};
    const auto date = _source.dateOf(thumbIndex());
    if (!date)
        return {};
    // Noon keeps the moment well inside its day, away from clock changes around midnight that
    // could move the label to another month.
    return formatSkeleton(QDateTime(*date, QTime(12, 0)).toSecsSinceEpoch(), "yMMMM", currentLocaleTag());
}

void DateScrollbar::resizeEvent(QResizeEvent*)
{
    if (_list)
        _list->setGeometry(rect());
    _overlay->setGeometry(rect());
    _grip->setGeometry(thumbRect());
    // Hidden along with the thumb, so the strip at the edge passes clicks to the list.
    _grip->setVisible(thumbAvailable() && _thumbShown);
}

void DateScrollbar::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LayoutDirectionChange) {
        _grip->setGeometry(thumbRect());
        _overlay->update();
    }
    QWidget::changeEvent(event);
}

bool DateScrollbar::eventFilter(QObject* watched, QEvent* event)
{
    return QWidget::eventFilter(watched, event);
}

void DateScrollbar::setShown(bool shown)
{
    if (shown == _thumbShown)
        return;
    // Must be read before `_thumbShown` flips, because the opacity depends on it.
    const double before = thumbOpacity();
    _thumbShown = shown;
    // Backdates the start so a fade reversed halfway goes on from the current opacity. Shown again
    // at 0.3, it starts 0.3 of `kFadeMs` in the past and continues from 0.3 instead of jumping to
    // 0.
    _shownChangedAt = clock().nowMs() - std::int64_t((shown ? before : 1 - before) * kFadeMs);
    _grip->setVisible(thumbAvailable() && shown);
    // Repaint through the fade.
    QPointer<DateScrollbar> self(this);
    _fadeTimer.startPeriodic(16, [self] {
        if (!self)
            return;
        self->_overlay->update();
        if (clock().nowMs() - self->_shownChangedAt > kFadeMs)
            self->_fadeTimer.stop();
    });
    _overlay->update();
}

// Each call restarts the hide delay. During a drag no delay runs, and `endDrag` calls this after
// clearing `_dragging` so that hiding is scheduled again.
void DateScrollbar::show_()
{
    _hideTimer.stop();
    setShown(true);
    if (_dragging)
        return;
    QPointer<DateScrollbar> self(this);
    _hideTimer.start(kHideMs, [self] {
        if (self && !self->_dragging)
            self->setShown(false);
    });
}

void DateScrollbar::beginDrag()
{
    _dragging = true;
    _hideTimer.stop();
    setShown(true);
    _overlay->update();
}

void DateScrollbar::dragTo(double y)
{
    runLogged(dragToAsync(y, height()), QStringLiteral("date scrollbar: drag"));
}

void DateScrollbar::endDrag()
{
    _dragging = false;
    // Lets the next drag ask for the same index again.
    _lastRequested = -1;
    show_();
    _overlay->update();
}

// The thumb follows the pointer at once; the list may follow later, after a load. `self` is taken
// before the wait because the widget can be destroyed during it.
QCoro::Task<void> DateScrollbar::dragToAsync(double y, double h)
{
    QPointer<DateScrollbar> self(this);
    const double track = h - _topInset - _bottomInset - kThumb;
    // Subtracting half the thumb centres it on the pointer. A track with no room gives 0 instead
    // of a division by zero.
    _fraction = track > 0 ? std::clamp((y - _topInset - kThumb / 2.0) / track, 0.0, 1.0) : 0.0;
    _grip->setGeometry(thumbRect());
    _overlay->update();
    const int total = _source.totalCount;
    if (total <= 0)
        co_return;
    const int index = std::clamp(roundHalfAway(_fraction * (total - 1)), 0, total - 1);
    // With 100 items loaded, index 99 already asks for more and 98 doesn't. `_lastRequested` keeps
    // small moves on one index from asking repeatedly.
    if (index >= _source.loadedCount - 1 && index != _lastRequested) {
        _lastRequested = index;
        if (_source.loadThrough) {
            auto loading = _source.loadThrough(index);
            co_await loading;
        }
        // A drag that ended during the wait must not move the list any more.
        if (!self || !_dragging)
            co_return;
    }
    if (!_list)
        co_return;
    QScrollBar* bar = _list->verticalScrollBar();
    // `loadedCount` is read after the wait, since `setCounts` may have changed it meanwhile.
    const double share = std::clamp(double(index) / std::max(1, _source.loadedCount), 0.0, 1.0);
    const double max = bar->maximum();
    // Maximum plus page step is the full content height. Index 50 of 200 loaded, with maximum 3000
    // and page step 1000, gives 0.25 * 4000 = 1000; an index at the end is held at 3000.
    const double target = std::clamp(share * (max + bar->pageStep()), 0.0, max);
    bar->setValue(int(std::lround(target)));
}

void DateScrollbar::onScroll()
{
    if (_dragging || !_list)
        return;
    QScrollBar* bar = _list->verticalScrollBar();
    if (bar->maximum() <= 0)
        return;
    // The scroll bar covers only the loaded items, so its position is scaled to the whole chat:
    // halfway through 200 loaded of 1000 gives 0.5 * 0.2 = 0.1.
    const double share =
        _source.totalCount > 0 ? std::clamp(double(_source.loadedCount) / _source.totalCount, 0.01, 1.0) : 1.0;
    const double f = std::clamp(double(bar->value()) / bar->maximum() * share, 0.0, 1.0);
    // Tiny changes skip the move and repaint, but the thumb is still shown below.
    if (std::abs(f - _fraction) > 0.002) {
        _fraction = f;
        _grip->setGeometry(thumbRect());
        _overlay->update();
    }
    show_();
}

}  // namespace kestu
