/*
 * Works out the size of a camera preview card and the text of its zoom badge, and paints the card
 * around a live frame that the base class draws. Zoom goes in a circle: the layer reads the
 * current value and asks for another through the owner's callback, and the card changes its own
 * copy when the owner answers with setZoom(). The flip callback decides both whether the switch is
 * painted and whether a tap does anything.
 */
#include "app/media_pick/rec_preview.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "app/theme/text_scale.h"
#include "app/widgets/icons.h"
#include "platform/camera.h"

namespace kestu {

namespace {

constexpr Icon recPreviewFlipIcon{0xe41e};
constexpr double recPreviewRadius = 18;

}  // namespace

QSizeF recPreviewCardSize(QSizeF window, double bottomInset, double topSafe, double bottomSafe)
{
    double w = window.width() - 24;
    double h = w / 0.8;
    const double available = window.height() - bottomInset - topSafe - bottomSafe;
    // A 400×700 window gives 376×470, over the 434 limit, so the card becomes 347.2×434.
    if (h > 0.62 * available) {
        h = 0.62 * available;
        w = 0.8 * h;
    }
    // A window under 24 wide would give a negative size.
    return {std::max(0.0, w), std::max(0.0, h)};
}

QString recPreviewBadge(double zoom)
{
    // Just above this cutoff one decimal reads 1.1, so the badge does not appear as "1.0×".
    if (zoom <= 1.05)
        return {};
    return QString::number(zoom, 'f', 1) + QStringLiteral("×");
}

RecPreview::RecPreview(platform::CameraController* camera, double zoom, OnZoom onZoom, OnFlip onFlip,
                       QWidget* parent)
    : CameraZoom(0, parent)
    , _zoom(zoom)
    , _onZoom(std::move(onZoom))
    , _onFlip(std::move(onFlip))
{
    setObjectName(QStringLiteral("rec preview"));
    setAttribute(Qt::WA_AcceptTouchEvents);
    setCropped(true);
    // The request leaves _zoom alone; a value the owner refuses or limits is therefore not shown
    // as applied.
    setOwnerZoom([this] { return _zoom; },
                 [this](double asked) {
                     if (_onZoom)
                         _onZoom(asked);
                 });
    // A tap anywhere on the card, the switch included, switches the lens.
    setOnTap([this] {
        // Read at tap time, so setOnFlip() takes effect without registering the tap again.
        if (_onFlip)
            _onFlip();
    });
    setCamera(camera);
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
    const QWidget* top = window();
    // A card without a parent is its own window, and its size cannot come from itself; the
    // fallback gives 376×470.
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
    // The clip must precede the fill and the frame, or their corners would show square.
    p.setClipPath(clip);
    p.fillRect(card, Qt::black);
    paintFrame(p);
    const QString badge = badgeText();
    if (!badge.isEmpty()) {
        QFont f = font();
        f.setPixelSize(textPx(13));
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        const QRectF text = QFontMetricsF(f).boundingRect(badge);
        // The text gets 8 on either side, and the radius of 13 is half the height, which makes the
        // ends round.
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

}  // namespace kestu
