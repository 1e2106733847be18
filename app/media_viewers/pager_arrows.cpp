/*
 * Turns wheel turns and clicks over a picture pager into page steps or an opened gallery, and
 * draws the two arrow buttons laid over such a pager. The page itself stays with the owner: an
 * arrow calls the `go` callback with the neighbouring index, and the owner reports the turn back
 * through setPage. One fade level drives both the visibility and the opacity of the arrows.
 * Hovering animates it between 0 and 1, and refresh and place combine it with the page and the
 * layout direction.
 */
#include "app/media_viewers/pager_arrows.h"

#include <algorithm>
#include <cstdlib>

#include <QtCore/QVariantAnimation>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QStyle>

#include "app/media_viewers/media_gallery.h"
#include "app/media_views/cached_image.h"

namespace kestu {

// Sideways has to beat upright strictly, so a tie counts as upright: a delta of (-120, 30) gives
// 1, (120, 0) gives -1 and (120, 120) gives 0.
int pagerWheelStep(const QWheelEvent& event)
{
    const QPoint delta = event.angleDelta();
    if (std::abs(delta.x()) <= std::abs(delta.y()) || delta.x() == 0)
        return 0;
    return delta.x() < 0 ? 1 : -1;
}

void pagerWheel(QWheelEvent* event, int page, const std::function<void(int)>& setPage)
{
    if (const int step = pagerWheelStep(*event)) {
        // Not clamped here: on the first or last page `setPage` can be asked for -1 or for one
        // past the end.
        setPage(page + step);
        event->accept();
        return;
    }
    event->ignore();
}

void pagerTap(QWidget* pager, const QMouseEvent& event, const std::vector<CachedImage*>& images,
              const std::vector<Attachment>& media, int page)
{
    if (event.button() != Qt::LeftButton || !pager->rect().contains(event.position().toPoint()) || images.empty())
        return;
    // Emptiness is the one thing checked above, so `page` must be a valid index into `images`.
    if (images[std::size_t(page)]->tap())
        return;
    showMediaGallery(pager, media, page);
}

MediaOverlayButton::MediaOverlayButton(QWidget* parent, Icon icon, bool round, std::function<void()> onTap,
                                       double glyph)
    : QWidget(parent)
    , _icon(icon)
    , _round(round)
    , _onTap(std::move(onTap))
    , _glyph(glyph)
{
    setCursor(Qt::PointingHandCursor);
}

void MediaOverlayButton::setIcon(Icon icon)
{
    _icon = icon;
    update();
}

void MediaOverlayButton::setOpacity(double opacity)
{
    if (opacity == _opacity)
        return;
    _opacity = opacity;
    update();
}

void MediaOverlayButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(_opacity);
    if (_round) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 0x73));
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    paintIcon(p, _icon, QRectF(rect()), _glyph, Qt::white, layoutDirection());
}

// An accepted press stays with the button: the pager beneath doesn't see it, and the release comes
// back here.
void MediaOverlayButton::mousePressEvent(QMouseEvent* event) { event->accept(); }

void MediaOverlayButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
        _onTap();
}

PagerArrows::PagerArrows(QWidget* child, int index, int count, Go go, bool alwaysShown, QWidget* parent)
    : QWidget(parent)
    , _child(child)
    , _index(index)
    , _count(count)
    , _go(std::move(go))
    , _alwaysShown(alwaysShown)
    , _shown(alwaysShown ? 1 : 0)
{
    setObjectName(QStringLiteral("pager arrows"));
    _child->setParent(this);
    _child->show();
    // The frame answers for its pager's size.
    setSizePolicy(_child->sizePolicy());
    _left = new MediaOverlayButton(this, Icons::chevronLeft, true, [this] {
        // The bounds are read at click time, so a page or count changed by setPage applies without
        // rebuilding the buttons.
        if (_go && _index > 0)
            _go(_index - 1);
    }, 26);
    _left->setObjectName(QStringLiteral("pager left"));
    _right = new MediaOverlayButton(this, Icons::chevronRight, true, [this] {
        if (_go && _index < _count - 1)
            _go(_index + 1);
    }, 26);
    _right->setObjectName(QStringLiteral("pager right"));
    _fade = new QVariantAnimation(this);
    _fade->setDuration(kFadeMs);
    _fade->setEasingCurve(QEasingCurve::Linear);
    connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _shown = value.toDouble();
        refresh();
    });
    refresh();
}

void PagerArrows::setPage(int index, int count)
{
    _index = index;
    _count = count;
    // Fewer than two pages: no arrows and no hover.
    if (_count < 2 && !_alwaysShown) {
        // The animation has to stop first, or its next value would overwrite the 0 set below.
        _fade->stop();
        _hovered = false;
        _shown = 0;
    }
    refresh();
}

void PagerArrows::setHovered(bool hovered)
{
    if (_alwaysShown || _count < 2 || hovered == _hovered)
        return;
    _hovered = hovered;
    _fade->stop();
    _fade->setStartValue(_shown);
    _fade->setEndValue(hovered ? 1.0 : 0.0);
    // The time shrinks with the distance left, so a fade reversed midway keeps its pace: from 0.5
    // to 1 takes 75 of the 150 ms.
    _fade->setDuration(int(kFadeMs * std::abs((hovered ? 1.0 : 0.0) - _shown)));
    _fade->start();
}

void PagerArrows::refresh()
{
    const PagerArrowsShown arrows = pagerArrowsFor(_index, _count);
    const bool faded = _shown <= 0;
    _left->setVisible(arrows.left && !faded);
    _right->setVisible(arrows.right && !faded);
    _left->setOpacity(_shown);
    _right->setOpacity(_shown);
    place();
}

void PagerArrows::place()
{
    _child->setGeometry(rect());
    // Right to left, the way back lies on the right.
    const int y = height() / 2 - kArrowSize / 2;
    // visualRect mirrors the rectangle within the frame: in a frame 400 wide, x = 8 becomes 400 -
    // 8 - 36 = 356 from right to left.
    _left->setGeometry(QStyle::visualRect(layoutDirection(), rect(), QRect(8, y, kArrowSize, kArrowSize)));
    _right->setGeometry(
        QStyle::visualRect(layoutDirection(), rect(), QRect(width() - 8 - kArrowSize, y, kArrowSize, kArrowSize)));
    // Each points the way it leads: back points right when it lies on the right.
    const bool rtl = isRightToLeft();
    _left->setIcon(rtl ? Icons::chevronRight : Icons::chevronLeft);
    _right->setIcon(rtl ? Icons::chevronLeft : Icons::chevronRight);
    // The child covers the whole frame, so the buttons must lie above it to be seen and clicked.
    _left->raise();
    _right->raise();
}

bool PagerArrows::hasHeightForWidth() const { return _child->hasHeightForWidth(); }

int PagerArrows::heightForWidth(int width) const { return _child->heightForWidth(width); }

QSize PagerArrows::sizeHint() const { return _child->sizeHint(); }

QSize PagerArrows::minimumSizeHint() const { return _child->minimumSizeHint(); }

void PagerArrows::resizeEvent(QResizeEvent*) { place(); }

void PagerArrows::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        place();
    QWidget::changeEvent(event);
}

void PagerArrows::enterEvent(QEnterEvent* event)
{
    setHovered(true);
    QWidget::enterEvent(event);
}

void PagerArrows::leaveEvent(QEvent* event)
{
    setHovered(false);
    QWidget::leaveEvent(event);
}

}  // namespace kestu
