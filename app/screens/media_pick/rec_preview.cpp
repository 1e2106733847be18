/*
 * Draws camera frames on a rounded card and turns mouse drags and touchpad pinches into zoom
 * requests. Input runs through _gesture into ask(), which calls _onZoom; the shown zoom changes
 * only when setZoom is called, so a request alone leaves the badge as it was. A press that stays
 * within the slop counts as a tap and calls _onFlip.
 */
#include "app/screens/media_pick/rec_preview.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QMouseEvent>
#include <QtGui/QNativeGestureEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "app/theme/text_scale.h"
#include "app/widgets/icons.h"
#include "platform/camera.h"

namespace kestu {

namespace {

constexpr Icon recPreviewFlipIcon{0xe41e};
constexpr double recPreviewRadius = 18;
constexpr double recPreviewTapSlop = 4;

}  // namespace

// A 400 × 900 window gives 376 × 470, under the limit of 558. At 400 × 700 the limit is 434, so
// the height wins and the width follows as 347.2. A window too small for the margins or insets
// gives 0, not a negative size.
QSizeF recPreviewCardSize(QSizeF window, double bottomInset, double topSafe, double bottomSafe)
{
    double w = window.width() - 24;
    double h = w / 0.8;
    const double available = window.height() - bottomInset - topSafe - bottomSafe;
    if (h > 0.62 * available) {
        h = 0.62 * available;
        w = 0.8 * h;
    }
    return {std::max(0.0, w), std::max(0.0, h)};
}

QString recPreviewBadge(double zoom)
{
    if (zoom <= 1.05)
        return {};
    return QString::number(zoom, 'f', 1) + QStringLiteral("×");
}

RecPreview::RecPreview(platform::CameraController* camera, double zoom, OnZoom onZoom, OnFlip onFlip,
                       QWidget* parent)
    : QWidget(parent)
    , _camera(camera)
    , _zoom(zoom)
    , _onZoom(std::move(onZoom))
    , _onFlip(std::move(onFlip))
{
    setObjectName(QStringLiteral("rec preview"));
    setAttribute(Qt::WA_AcceptTouchEvents);
    // Repaints on each new frame; with this widget as the context object, the connection ends when
    // it is destroyed.
    if (camera)
        connect(camera, &platform::CameraController::frameChanged, this, qOverload<>(&QWidget::update));
}

void RecPreview::setZoom(double zoom)
{
    _zoom = zoom;
    update();
}

void RecPreview::setOnFlip(OnFlip onFlip)
{
    _onFlip = std::move(onFlip);
    update();
}

QSize RecPreview::sizeHint() const
{
    // Inside a window the card is sized to it; standing alone it assumes 400 × 900.
    const QWidget* top = window();
    const QSizeF card = recPreviewCardSize(top && top != this ? QSizeF(top->size()) : QSizeF(400, 900));
    return {int(std::lround(card.width())), int(std::lround(card.height()))};
}

QRectF RecPreview::flipRect() const { return QRectF(width() - 12 - 40, 12, 40, 40); }

void RecPreview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF card = rect();
    QPainterPath clip;
    clip.addRoundedRect(card, recPreviewRadius, recPreviewRadius);
    p.setClipPath(clip);
    p.fillRect(card, Qt::black);
    if (_camera && _camera->initialized()) {
        const QImage frame = _camera->frame();
        // Laid out at the reported preview size (the card's own without
        // one), then scaled to cover the card, centred.
        QSizeF laid = _camera->previewSize().isEmpty() ? card.size() : QSizeF(_camera->previewSize());
        if (!frame.isNull() && !laid.isEmpty()) {
            // The larger ratio covers the card: a 1080 × 1920 preview on 376 × 470 gives 376 /
            // 1080, about 0.348, so it is drawn 376 × 668 with some 99 cut at top and bottom by
            // the clip.
            const double k = std::max(card.width() / laid.width(), card.height() / laid.height());
            const QSizeF shown = laid * k;
            p.drawImage(QRectF(QPointF((card.width() - shown.width()) / 2, (card.height() - shown.height()) / 2),
                               shown),
                        frame);
        }
    }
    const QString badge = badgeText();
    if (!badge.isEmpty()) {
        QFont f = font();
        f.setPixelSize(textPx(13));
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        const QRectF text = QFontMetricsF(f).boundingRect(badge);
        const QRectF pill(12, 12, text.width() + 16, 26);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 140));
        p.drawRoundedRect(pill, 13, 13);
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, badge);
    }
    if (_onFlip) {
        const QRectF flip = flipRect();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 120));
        p.drawEllipse(flip);
        paintIcon(p, recPreviewFlipIcon, flip, 24, Qt::white);
    }
}

void RecPreview::ask(const ScaleUpdate& update)
{
    // No limits are passed, so drags keep to the gesture's default range of 1 to 20.
    if (const auto zoom = _gesture.update(update); zoom && _onZoom)
        _onZoom(*zoom);
    this->update();
}

void RecPreview::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    _down = true;
    _moved = false;
    _pressAt = _last = event->position();
    _gesture.start(_zoom);
}

void RecPreview::mouseMoveEvent(QMouseEvent* event)
{
    if (!_down)
        return;
    const QPointF at = event->position();
    // _last is left at the press point while inside the slop, so the first real step carries the
    // whole travel and no movement is lost.
    if (!_moved && (at - _pressAt).manhattanLength() < recPreviewTapSlop)
        return;
    _moved = true;
    ask({1, 1.0, at - _last});
    _last = at;
}

void RecPreview::mouseReleaseEvent(QMouseEvent* event)
{
    if (!_down || event->button() != Qt::LeftButton)
        return;
    _down = false;
    // A tap anywhere on the card, the switch included, switches the lens.
    if (!_moved && _onFlip)
        _onFlip();
}

bool RecPreview::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            _pinch = 1.0;
            _gesture.start(_zoom);
            return true;
        case Qt::ZoomNativeGesture:
            // Each event brings an increment, while the gesture wants the scale since its start:
            // two events of 0.1 give 1.21. Two pointers are named to take the pinch path.
            _pinch *= 1.0 + gesture->value();
            ask({2, _pinch, {}});
            return true;
        case Qt::EndNativeGesture:
            return true;
        default:
            break;
        }
    }
    return QWidget::event(event);
}

}  // namespace kestu
