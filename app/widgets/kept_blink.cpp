#include "app/widgets/kept_blink.h"

#include <cmath>
#include <cstring>
#include <utility>

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtGui/QBackingStore>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>
#include <QtGui/QWindow>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>

#include "app/widgets/covered_above.h"

namespace kestu {

namespace {

// The window's picture, when it is one image in memory that the viewport
// paints straight into.
const QImage* shownPicture(const QWidget* port)
{
    const QWidget* top = port->window();
    QWindow* shown = top->windowHandle();
    QBackingStore* store = port->backingStore();
    if (!shown || !store || store->window() != shown || shown->surfaceType() != QSurface::RasterSurface ||
        !shown->isExposed())
        return nullptr;
    const QPaintDevice* device = store->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    return static_cast<const QImage*>(device);
}

// Where `spot` of the viewport lies in the window's picture, in its pixels;
// empty where that is not a whole number of pixels.
QRect inPicture(const QWidget* port, const QImage& picture, const QRect& spot)
{
    const double ratio = picture.devicePixelRatio();
    const int scale = int(std::lround(ratio));
    if (scale < 1 || std::abs(ratio - scale) > 1e-9 || std::abs(port->devicePixelRatio() - ratio) > 1e-9)
        return {};
    const QPoint at = port->mapTo(port->window(), spot.topLeft());
    const QRect r(at * scale, spot.size() * scale);
    return picture.rect().contains(r) ? r : QRect();
}

QImage copyOf(const QImage& picture, const QRect& r)
{
    QImage part = picture.copy(r);
    part.setDevicePixelRatio(picture.devicePixelRatio());
    return part;
}

bool samePixels(const QImage& a, const QImage& picture, const QRect& r)
{
    if (a.isNull() || a.size() != r.size() || a.format() != picture.format())
        return false;
    const int bytes = r.width() * picture.depth() / 8;
    const int from = r.x() * picture.depth() / 8;
    for (int y = 0; y < r.height(); ++y)
        if (std::memcmp(a.constScanLine(y), picture.constScanLine(r.y() + y) + from, std::size_t(bytes)) != 0)
            return false;
    return true;
}

}  // namespace

KeptBlink::KeptBlink(QAbstractScrollArea* editor)
    : QObject(editor)
    , _editor(editor)
    , _port(editor->viewport())
{
    // The editor's text control runs the blink on a timer of its own.
    for (QObject* child : editor->children())
        if (child->inherits("QWidgetTextControl")) {
            _control = child;
            break;
        }
    if (_control)
        _control->installEventFilter(this);
    _port->installEventFilter(this);
}

QRect KeptBlink::caretRect() const
{
    if (const auto* text = qobject_cast<const QTextEdit*>(_editor.data()))
        return text->cursorRect();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(_editor.data()))
        return plain->cursorRect();
    return {};
}

bool KeptBlink::selecting() const
{
    if (const auto* text = qobject_cast<const QTextEdit*>(_editor.data()))
        return text->textCursor().hasSelection();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(_editor.data()))
        return plain->textCursor().hasSelection();
    return true;
}

bool KeptBlink::bothKept() const
{
    return !_spot.isEmpty() && !_shown.isNull() && !_other.isNull() && caretRect() == _caretAt;
}

void KeptBlink::forget()
{
    _spot = QRect();
    _inDevice = QRect();
    _caretAt = QRect();
    _shown = QImage();
    _other = QImage();
}

void KeptBlink::keepShown()
{
    // What the last passes left on the spot: one of the two pictures, or a
    // new look that starts the pair again.
    const QImage* picture = shownPicture(_port);
    if (_spot.isEmpty() || !picture || caretRect() != _caretAt ||
        inPicture(_port, *picture, _spot) != _inDevice || _inDevice.isEmpty()) {
        forget();
        return;
    }
    if (samePixels(_shown, *picture, _inDevice))
        return;
    if (samePixels(_other, *picture, _inDevice)) {
        std::swap(_shown, _other);
        return;
    }
    _shown = copyOf(*picture, _inDevice);
    _other = QImage();
}

bool KeptBlink::blink(QObject* control, QEvent* event)
{
    if (!_port || !_port->isVisible())
        return false;
    QWidget* top = _port->window();
    QEvent sync(QEvent::UpdateRequest);
    // Whatever waits to be painted goes first: the blink's own pass then
    // paints the caret's spot alone.
    QCoreApplication::sendEvent(top, &sync);
    keepShown();
    // A caret over a selection may stay off at a blink: the pair is only
    // for one that turns.
    const bool fromKept = !_shown.isNull() && !_other.isNull() && !selecting() && !coveredAbove(_port, _spot);
    if (fromKept) {
        // Opaque for this pass alone: nothing under the viewport is painted,
        // and the viewport shows the other picture.
        _keptPass = true;
        _port->setAttribute(Qt::WA_OpaquePaintEvent, true);
    } else {
        _blinkPass = true;
    }
    static_cast<QObject*>(control)->event(event);
    QCoreApplication::sendEvent(top, &sync);
    if (fromKept) {
        _port->setAttribute(Qt::WA_OpaquePaintEvent, false);
        _keptPass = false;
        return true;
    }
    _blinkPass = false;
    // A blink painted whole: what it left is one picture of the pair, the
    // one shown before it the other.
    const QImage* picture = shownPicture(_port);
    if (_spot.isEmpty() || !picture)
        return true;
    const QRect inDevice = inPicture(_port, *picture, _spot);
    if (inDevice.isEmpty() || inDevice != _inDevice) {
        _inDevice = inDevice;
        _shown = inDevice.isEmpty() ? QImage() : copyOf(*picture, inDevice);
        _other = QImage();
        return true;
    }
    if (samePixels(_shown, *picture, _inDevice))
        return true;
    _other = std::exchange(_shown, copyOf(*picture, _inDevice));
    return true;
}

bool KeptBlink::paint(QPaintEvent* event)
{
    if (_blinkPass) {
        // The spot a blink repaints: the caret's rectangle and its margins.
        const QRect spot = event->region().boundingRect();
        const QRect caret = caretRect();
        if (spot != _spot || caret != _caretAt) {
            _spot = spot;
            _caretAt = caret;
            _inDevice = QRect();
            _shown = QImage();
            _other = QImage();
        }
        ++_painted;
        return false;
    }
    if (!_keptPass)
        return false;
    const QRegion region = event->region();
    QPainter p(_port);
    const QPaintDevice* device = p.paintEngine() ? p.paintEngine()->paintDevice() : nullptr;
    const QImage* picture = shownPicture(_port);
    const QTransform& to = p.deviceTransform();
    if (!device || device != picture || to.type() > QTransform::TxScale || to.mapRect(_spot) != _inDevice ||
        !_spot.contains(region.boundingRect())) {
        // Not the window's own picture after all (a grab, an effect's
        // layer): the field paints itself, and the spot is painted whole
        // again right after, with what lies under it.
        p.end();
        forget();
        QMetaObject::invokeMethod(
            _port, [port = _port, region] { if (port) port->update(region); }, Qt::QueuedConnection);
        return false;
    }
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setClipRegion(region);
    p.drawImage(QRectF(_spot), _other);
    std::swap(_shown, _other);
    ++_kept;
    return true;
}

bool KeptBlink::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _control && event->type() == QEvent::Timer)
        return blink(watched, event);
    if (watched == _port && event->type() == QEvent::Paint)
        return paint(static_cast<QPaintEvent*>(event));
    return QObject::eventFilter(watched, event);
}

}  // namespace kestu
