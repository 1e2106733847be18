/*
 * Holds back a media file until the user taps, then downloads it through the media cache and
 * reports when it has arrived. Free functions decide which attachments need the gate and draw its
 * two looks, a row with text and a preview with a round button. The gate itself moves between
 * idle, running, failed and ready: start requests the file, join follows the cache's progress, and
 * await settles the outcome. The painted button and buttonRect use the same geometry and must be
 * changed together.
 */
#include "app/media_views/download_gate.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media_views/cached_image.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/icons.h"

namespace kestu {

namespace {

constexpr Icon gateIconDownload{0xf090};
constexpr Icon gateIconClose{0xe5cd};
constexpr Icon gateIconRetry{0xe5d5};

QFont gateFont(double pixelSize, int weight = 400)
{
    QFont font;
    font.setPixelSize(textPx(int(std::round(pixelSize))));
    font.setWeight(QFont::Weight(weight));
    return font;
}

QString gateSizeText(const Attachment& a)
{
    // Capped at 2^50 bytes before the cast, as a size above the signed range would otherwise turn
    // negative.
    return humanSize(std::int64_t(std::min<std::uint64_t>(a.size(), std::uint64_t(1) << 50)));
}

// The round button: a cross while running, a retry arrow after a failure,
// else a downward arrow, with a ring of progress while running.
void paintGateButton(QPainter& p, const QRectF& circle, bool compact, bool running, bool failed, double progress,
                     const QColor& colour, const KestuSkin& skin)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QColor border = colour;
    border.setAlphaF(0.9f);
    p.setPen(QPen(border, 1.5));
    p.setBrush(compact ? QColor(Qt::transparent) : QColor(0, 0, 0, 0x66));
    // Drawn 0.75 inside, half of the 1.5 pen, so that the stroke does not spill over the circle.
    p.drawEllipse(circle.adjusted(0.75, 0.75, -0.75, -0.75));
    if (running) {
        const QRectF ring = circle.adjusted(3, 3, -3, -3);
        p.setPen(QPen(skin.accent, 2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // A negative progress means the share is not known and draws a fixed quarter. Otherwise
        // the arc starts at the top and grows clockwise in sixteenths of a degree: 0.25 spans
        // -1440, a quarter turn.
        if (progress >= 0)
            p.drawArc(ring, 90 * 16, -int(std::clamp(progress, 0.0, 1.0) * 360 * 16));
        else
            p.drawArc(ring, 90 * 16, -90 * 16);
    }
    paintIcon(p, running ? gateIconClose : (failed ? gateIconRetry : gateIconDownload), circle, compact ? 20 : 26,
              colour);
    p.restore();
}

}  // namespace

// Size matters for images, GIFs and those videos whose name starts with "vmsg_"; other videos and
// audio never need the gate. A file of exactly `manualDownloadBytes` does not need it either. For
// the remaining kind only `readable` counts, whatever the size.
bool needsManualDownload(const Attachment& attachment, MediaKind kind, bool readable)
{
    switch (kind) {
    case MediaKind::audio:
        return false;
    case MediaKind::video:
        return QString::fromStdString(attachment.filename()).startsWith(QLatin1String("vmsg_")) &&
               attachment.size() > manualDownloadBytes;
    case MediaKind::image:
    case MediaKind::gif:
        return attachment.size() > manualDownloadBytes;
    case MediaKind::other:
        return !readable;
    }
    return false;
}

std::optional<QString> cachedAttachment(const Attachment& attachment)
{
    return mediaCache().cached(attachment.id(), attachment.size(), storageCategoryOf(attachment));
}

QSizeF gatePreviewSize(const Attachment& attachment)
{
    const double w = attachment.width() > 0 ? double(attachment.width()) : 240.0;
    const double h = attachment.height() > 0 ? double(attachment.height()) : 158.4;
    const double width = std::min(w, 240.0);
    // 1920 × 1080 becomes 240 × 135, while 1000 × 3000 would be 720 high and is held to 320. A
    // small picture is not widened: 100 × 50 stays 100 wide but gets the minimum height of 120.
    // Since `w` is never 0, the division holds.
    return {width, std::clamp(width * h / w, 120.0, 320.0)};
}

QString gateBadgeText(const Attachment& attachment, bool running, bool failed, double progress)
{
    if (failed)
        return appStrings().mediaFailedRetry();
    if (running) {
        // An unknown progress shows as an ellipsis, and 0.426 shows as 43%.
        const QString percent = progress < 0 ? QStringLiteral("…")
                                             : QString::number(std::lround(progress * 100)) + QLatin1Char('%');
        return appStrings().mediaProgressOfSize(percent, gateSizeText(attachment));
    }
    return gateSizeText(attachment);
}

QString gateRowText(const Attachment& attachment, bool running, bool failed, double progress)
{
    const AppLocalizations& s = appStrings();
    if (failed)
        return s.mediaDownloadFailedRetry();
    if (running)
        return QString::number(std::lround(std::clamp(progress * 100, 0.0, 100.0))) + QStringLiteral("% · ") +
               s.mediaTapToStop();
    return gateSizeText(attachment) + QStringLiteral(" · ") + s.mediaTapToDownload();
}

BubbleInk bubbleInk(const KestuSkin& skin, bool onOwnBubble)
{
    // On the user's own bubble, which is accent-coloured itself, the accent would not stand out,
    // so the text colour takes its place.
    return {skin.text, onOwnBubble ? skin.text : skin.accent, skin.subtext};
}

void paintGateRow(QPainter& p, const QRectF& box, const Attachment& attachment, GateLook look, bool onOwnBubble,
                  const KestuSkin& skin)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const BubbleInk inks = bubbleInk(skin, onOwnBubble);
    const QColor ink = inks.text;
    const QColor dim = inks.dim;
    // Must match the row case of buttonRect, only moved to the box's origin.
    const QRectF button(box.left(), box.top() + (box.height() - 40) / 2, 40, 40);
    paintGateButton(p, button, true, look.running, look.failed, look.progress, ink, skin);
    const double x = button.right() + 10;
    // The text starts 50 pixels from the left, so a box 220 wide leaves 170 for it. The minimum of
    // 1 keeps the width positive in a box narrower than the button.
    const double w = std::max(1.0, box.right() - x);
    const QFont title = gateFont(14, 600);
    p.setFont(title);
    p.setPen(ink);
    p.drawText(QRectF(x, box.top() + 3, w, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(title).elidedText(QString::fromStdString(attachment.filename()), Qt::ElideRight, w));
    // The status line stays on its one line too: a long language is cut with an ellipsis.
    const QFont status = gateFont(11);
    p.setFont(status);
    p.setPen(dim);
    p.drawText(QRectF(x, box.top() + 23, w, 16), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(status).elidedText(gateRowText(attachment, look.running, look.failed, look.progress),
                                                Qt::ElideRight, w));
    p.restore();
}

void paintGatePreview(QPainter& p, const QRectF& box, const Attachment& attachment, GateLook look,
                      const KestuSkin& skin, const CachedImage* thumb)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    const double radius = std::max(0.0, skin.radius - 4);
    clip.addRoundedRect(box, radius, radius);
    // Everything below, the thumbnail and badge included, is cut to the rounded corners;
    // intersecting respects the caller's clip.
    p.setClipPath(clip, Qt::IntersectClip);
    if (thumb)
        thumb->paint(p, box, skin);
    else
        p.fillRect(box, skin.panel);
    // Darkens the picture so that the white button and arrow stand out on bright thumbnails too.
    p.fillRect(box, QColor(0, 0, 0, 0x55));
    // The same 54-pixel square as in buttonRect, which decides where a tap counts.
    const QRectF button(box.left() + (box.width() - 54) / 2, box.top() + (box.height() - 54) / 2, 54, 54);
    paintGateButton(p, button, false, look.running, look.failed, look.progress, Qt::white, skin);
    const QString badge = gateBadgeText(attachment, look.running, look.failed, look.progress);
    const QFont font = gateFont(11);
    const QFontMetricsF metrics(font);
    // The capsule is measured from the text, with 7 pixels at each side and 3 above and below, so
    // it grows with the font and the language.
    const QSizeF pill(metrics.horizontalAdvance(badge) + 14, metrics.height() + 6);
    const QRectF capsule(box.left() + 8, box.bottom() - 8 - pill.height(), pill.width(), pill.height());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 0x8C));
    p.drawRoundedRect(capsule, 9, 9);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(capsule, Qt::AlignCenter, badge);
    p.restore();
}

// --- DownloadGate ---

DownloadGate::DownloadGate(Attachment attachment, MediaKind kind, bool onOwnBubble, bool whenVisible,
                           QObject* parent)
    : QObject(parent)
    , _attachment(std::move(attachment))
    , _kind(kind)
    , _onOwnBubble(onOwnBubble)
{
    // Only the preview look has a picture behind it; without a thumbnail `_thumb` stays null and
    // the skin's panel colour is painted instead.
    if (!showsRow() && _attachment.has_thumbnail()) {
        CachedImageParams params;
        params.id = _attachment.id();
        params.size = _attachment.size();
        params.category = MediaCategory::thumb;
        params.thumb = true;
        params.whenVisible = whenVisible;
        params.fit = ImageFit::fill;
        // Decoded at 16 pixels wide and stretched over the box by `fill`, so the preview appears
        // only as a soft blur.
        params.cacheWidth = 16;
        _thumb = std::make_unique<CachedImage>(params);
        connect(_thumb.get(), &CachedImage::changed, this, &DownloadGate::changed);
    }
    MediaCache& cache = mediaCache();
    // The same file may already be downloading for another view. The gate then joins that progress
    // and waits for the same file instead of waiting for a tap. A file already cached makes it
    // ready at once, without `becameReady` being sent, so an owner cannot rely on the signal
    // alone.
    if (MediaProgress* running = cache.progressOf(_attachment.id(), _attachment.size(), category())) {
        join(running);
        runLogged(await(cache.file(_attachment.id(), _attachment.size(), category())),
                  QStringLiteral("download gate"));
    } else if (cache.cached(_attachment.id(), _attachment.size(), category())) {
        _ready = true;
    }
}

DownloadGate::~DownloadGate() { leaveProgress(); }

void DownloadGate::start()
{
    // A second tap during a download or after its end starts nothing; after a failure neither flag
    // is set, so start serves as the retry.
    if (_running || _ready)
        return;
    _running = true;
    _failed = false;
    _progress = 0;
    MediaCache& cache = mediaCache();
    // Requested before progressOf, so that a download begun by this very call can be found and
    // joined. await comes last because it clears the running state that join sets.
    Future<QString> file = cache.file(_attachment.id(), _attachment.size(), category());
    if (MediaProgress* running = cache.progressOf(_attachment.id(), _attachment.size(), category()))
        join(running);
    Q_EMIT changed();
    runLogged(await(file), QStringLiteral("download gate"));
}

void DownloadGate::cancel()
{
    if (!_running)
        return;
    mediaCache().cancel(_attachment.id(), _attachment.size(), category());
    // Cleared right away, so the button changes without waiting for the cache. The cancellation
    // that then reaches await sets neither ready nor failed, and the gate can be started again.
    _running = false;
    Q_EMIT changed();
}

void DownloadGate::toggle()
{
    if (_running)
        cancel();
    else
        start();
}

void DownloadGate::setOnScreen(bool onScreen)
{
    if (_thumb)
        _thumb->setOnScreen(onScreen);
}

void DownloadGate::join(MediaProgress* progress)
{
    // Drops an earlier link first, so one gate never listens to two downloads.
    leaveProgress();
    _listening = progress;
    _running = true;
    _failed = false;
    // Takes over the current value, since the signal reports only later changes and a joined
    // download may be well under way.
    _progress = progress->value();
    _progressLink = connect(progress, &MediaProgress::changed, this, [this](double value) {
        _progress = value;
        Q_EMIT changed();
    });
    Q_EMIT changed();
}

void DownloadGate::leaveProgress()
{
    // Cuts only this gate's connection; the progress object belongs to others and is not deleted.
    if (_progressLink)
        disconnect(_progressLink);
    _progressLink = {};
    _listening = nullptr;
}

QCoro::Task<void> DownloadGate::await(Future<QString> file)
{
    // The gate can be destroyed during the download, so the outcome is kept in locals until the
    // guard has been checked.
    QPointer<DownloadGate> self(this);
    bool arrived = false;
    bool failedNow = false;
    try {
        co_await file;
        // Three outcomes: arrived, failed, or cancelled, which sets neither flag and returns the
        // gate to its idle look.
        arrived = true;
    } catch (const MediaDownloadCancelled&) {
    } catch (...) {
        failedNow = true;
    }
    if (!self)
        co_return;
    leaveProgress();
    _running = false;
    if (arrived)
        _ready = true;
    if (failedNow)
        _failed = true;
    Q_EMIT changed();
    // Sent last, once `_ready` is set, and nothing of the gate is used after it.
    if (arrived)
        Q_EMIT becameReady();
}

QSizeF DownloadGate::size() const
{
    return showsRow() ? QSizeF(rowWidth, rowHeight) : gatePreviewSize(_attachment);
}

QRectF DownloadGate::buttonRect(QSizeF box) const
{
    if (showsRow())
        return QRectF(0, (box.height() - 40) / 2, 40, 40);
    // For a preview of 240 × 158 this is the square from (93, 52) to (147, 106).
    return QRectF((box.width() - 54) / 2, (box.height() - 54) / 2, 54, 54);
}

void DownloadGate::paint(QPainter& p, const QRectF& box, const KestuSkin& skin) const
{
    const GateLook look{_running, _failed, _progress};
    if (showsRow())
        paintGateRow(p, box, _attachment, look, _onOwnBubble, skin);
    else
        paintGatePreview(p, box, _attachment, look, skin, _thumb.get());
}

bool DownloadGate::tap(QPointF local, QSizeF box)
{
    if (_ready)
        return false;
    // A row reacts over its whole area, a preview only on the button. False tells the caller that
    // the tap was not used, as it also does once the file is ready.
    if (showsRow() ? !QRectF(QPointF(), box).contains(local) : !buttonRect(box).contains(local))
        return false;
    toggle();
    return true;
}

bool DownloadGate::handAt(QPointF local, QSizeF box) const
{
    // Has to agree with the conditions in tap, or the hand cursor would promise a tap that does
    // nothing.
    return !_ready && (showsRow() ? QRectF(QPointF(), box).contains(local) : buttonRect(box).contains(local));
}

}  // namespace kestu
