/*
 * Copies rectangles of the window's backing store into a widget-sized picture and draws them back
 * later. The region of valid pixels grows with every copy and is emptied whenever the widget's
 * place, size, ratio or the pixel format changes. A caller asks whether a region is held before
 * laying it, since laying makes no such test.
 */
#include "app/widgets/kept_pixels.h"

#include <cmath>

#include <QtGui/QBackingStore>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include "app/widgets/straight_blend.h"

namespace kestu {

namespace {

QRect placeInWindow(const QWidget* widget) { return {widget->mapTo(widget->window(), QPoint()), widget->size()}; }

}  // namespace

void KeptPixels::keep(const QWidget* widget, QPainter& p, const QRegion& region)
{
    QBackingStore* store = widget->backingStore();
    QPaintDevice* device = p.paintEngine() ? p.paintEngine()->paintDevice() : nullptr;
    const double ratio = widget->devicePixelRatioF();
    const QTransform& to = p.deviceTransform();
    // Whole device pixels only: a fractional ratio would blur the seams.
    const int scale = int(std::lround(ratio));
    if (!store || !device || device != store->paintDevice() || device->devType() != QInternal::Image ||
        to.type() > QTransform::TxScale || std::abs(ratio - scale) > 1e-9 || to.m11() != scale || to.m22() != scale) {
        _known = QRegion();
        return;
    }
    const auto& shown = *static_cast<const QImage*>(device);
    const QRect at = placeInWindow(widget);
    // A new picture starts with undefined pixels, so the known region is emptied with it and grows
    // only by what is copied below.
    if (_picture.isNull() || _picture.format() != shown.format() || _picture.size() != widget->size() * scale ||
        _place != at || _ratio != ratio) {
        _picture = QImage(widget->size() * scale, shown.format());
        _known = QRegion();
        _place = at;
        _ratio = ratio;
    }
    for (const QRect& r : region & widget->rect()) {
        const QRect from = to.mapRect(r) & shown.rect();
        const QRect into(r.topLeft() * scale, r.size() * scale);
        // A rectangle cut off by the picture's edge is skipped and stays unknown. At ratio 2, a
        // 10x5 rectangle at (3, 4) fills 20x10 pixels at (6, 8).
        if (from.size() != into.size())
            continue;
        copyPixels(_picture, into.topLeft(), shown, from);
        _known += r;
    }
}

bool KeptPixels::holds(const QWidget* widget, const QRegion& region) const
{
    return holds(widget, region, widget->devicePixelRatioF());
}

bool KeptPixels::holds(const QWidget* widget, const QRegion& region, double ratio) const
{
    return !_picture.isNull() && _ratio == ratio && _place == placeInWindow(widget) &&
           region.subtracted(_known).isEmpty();
}

void KeptPixels::lay(QPainter& p, const QRegion& region) const
{
    const double ratio = _ratio;
    // Source replaces what is there, alpha included; blending would let the old drawing show
    // through translucent pixels.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& r : region)
        p.drawImage(QRectF(r), _picture, QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void KeptPixels::forget()
{
    _picture = QImage();
    _known = QRegion();
}

}  // namespace kestu
