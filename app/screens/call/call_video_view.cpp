/*
 * Carries pictures from a media thread to the UI thread and paints the newest one. Each attach
 * first detaches, then makes a fresh Inbox that the view shares with the sink it hands out. The
 * sink stores a picture under the inbox's mutex and posts takeLatest, which passes it on to
 * showPicture. The mutex guards the inbox's contents; the view's other members are for the UI
 * thread alone.
 */
#include "app/screens/call/call_video_view.h"

#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

namespace kestu {

QRectF callVideoRect(QSizeF picture, QRectF box, CallVideoFit fit)
{
    if (picture.isEmpty() || box.isEmpty())
        return box;
    const double sx = box.width() / picture.width(), sy = box.height() / picture.height();
    // The smaller scale keeps the whole picture inside the box, the larger one leaves no gap. For
    // 640 x 480 in a 320 x 320 box, contain draws 320 x 240 and cover about 427 x 320, with the
    // sides beyond the box.
    const double scale = fit == CallVideoFit::contain ? std::min(sx, sy) : std::max(sx, sy);
    const QSizeF drawn = picture * scale;
    return {box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2, drawn.width(),
            drawn.height()};
}

CallVideoView::CallVideoView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Clicks and drags pass by the picture to the widget it lies on.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

CallVideoView::~CallVideoView() { detach(); }

platform::RtcFrameSink CallVideoView::sinkFor(std::shared_ptr<Inbox> inbox)
{
    QPointer<CallVideoView> self(this);
    // Only the newest picture waits; one delivery to the UI thread at a time.
    return [inbox, self](const QImage& picture) {
        std::lock_guard lock(inbox->mutex);
        if (!inbox->open)
            return;
        inbox->latest = picture;
        if (inbox->posted)
            return;
        inbox->posted = true;
        QMetaObject::invokeMethod(
            qApp,
            [self, inbox] {
                // Checked on the UI thread, when the delivery runs: by then the view may be gone
                // or attached to another source, and a picture from the old inbox must not appear.
                if (self && self->_inbox == inbox)
                    self->takeLatest();
            },
            Qt::QueuedConnection);
    };
}

void CallVideoView::takeLatest()
{
    QImage picture;
    {
        // The picture is taken and the flag cleared under one lock. A picture arriving later
        // therefore posts a new delivery and cannot be left waiting without one.
        std::lock_guard lock(_inbox->mutex);
        picture = std::move(_inbox->latest);
        _inbox->latest = QImage();
        _inbox->posted = false;
    }
    if (!picture.isNull())
        showPicture(picture);
}

void CallVideoView::showPicture(const QImage& picture)
{
    // Both values are read before _shown is replaced. The first picture raises both signals,
    // because an empty image has size 0 x 0.
    const bool first = _shown.isNull();
    const QSize before = _shown.size();
    _shown = picture;
    if (first)
        emit firstPicture();
    if (before != _shown.size())
        emit pictureSizeChanged(_shown.size());
    update();
}

void CallVideoView::attachLocal(std::shared_ptr<platform::RtcLocalTrack> track)
{
    detach();
    if (!track)
        return;
    _inbox = std::make_shared<Inbox>();
    _local = std::move(track);
    _localToken = _local->addFrameSink(sinkFor(_inbox));
}

void CallVideoView::attachRemote(const std::shared_ptr<platform::RtcPeer>& peer, const QString& trackId)
{
    detach();
    if (!peer || trackId.isEmpty())
        return;
    _inbox = std::make_shared<Inbox>();
    _peer = peer;
    _remoteTrack = trackId;
    // Installs the sink for the first time too, not just after a change of size.
    resizeRemote();
}

void CallVideoView::resizeRemote()
{
    auto peer = _peer.lock();
    if (!peer || !_inbox)
        return;
    // Decoded at the drawn size (device pixels), so no full picture crosses
    // to this thread; cover crops, so it needs the larger side whole.
    const QSize device = size() * devicePixelRatioF();
    // A 200 x 120 view at a pixel ratio of 2 asks for 400 x 240 with contain and for 400 x 400
    // with cover.
    QSize wanted = device;
    if (_fit == CallVideoFit::cover)
        wanted = QSize(std::max(device.width(), device.height()), std::max(device.width(), device.height()));
    // The new sink shares the current inbox, so a picture already waiting there is still
    // delivered.
    peer->setVideoSink(_remoteTrack, sinkFor(_inbox), wanted);
}

platform::RtcFrameSink CallVideoView::attachSink()
{
    detach();
    _inbox = std::make_shared<Inbox>();
    return sinkFor(_inbox);
}

void CallVideoView::detach()
{
    // The inbox is closed first, so a picture that arrives while the sinks are being removed is
    // dropped. The lock ends with this block and is not held during the removal.
    if (_inbox) {
        std::lock_guard lock(_inbox->mutex);
        _inbox->open = false;
        _inbox->latest = QImage();
    }
    if (_local)
        _local->removeFrameSink(_localToken);
    if (auto peer = _peer.lock())
        peer->setVideoSink(_remoteTrack, nullptr);
    _local.reset();
    _localToken = 0;
    _peer.reset();
    _remoteTrack.clear();
    _inbox.reset();
    _shown = QImage();
    update();
}

void CallVideoView::setFit(CallVideoFit fit)
{
    if (fit == _fit)
        return;
    _fit = fit;
    // The requested picture size depends on the fit, so the peer has to be asked again.
    resizeRemote();
    update();
}

void CallVideoView::setMirrored(bool on)
{
    _mirrored = on;
    update();
}

void CallVideoView::setScrim(bool on)
{
    if (on == _scrim)
        return;
    _scrim = on;
    update();
}

void CallVideoView::resizeEvent(QResizeEvent*) { resizeRemote(); }

void CallVideoView::paintEvent(QPaintEvent*)
{
    if (_shown.isNull())
        return;
    QPainter p(this);
    p.setClipRect(rect());
    QRectF target = callVideoRect(_shown.size(), rect(), _fit);
    if (_mirrored) {
        // Together these send x to width() - x. The target is centred in the view, so it stays in
        // place and just its content is flipped.
        p.translate(width(), 0);
        p.scale(-1, 1);
    }
    // Pictures arrive near the drawn size; smoothing only when shrinking much.
    p.setRenderHint(QPainter::SmoothPixmapTransform, target.width() < _shown.width() * 0.75);
    p.drawImage(target, _shown);
    if (_scrim) {
        // Back to the view's own coordinates, so the shade is not drawn through the mirroring.
        p.resetTransform();
        QLinearGradient shade(0, 0, 0, height());
        shade.setColorAt(0, QColor(0, 0, 0, 150));
        // Clear from a quarter down to 70 % of the height: in a view 400 high, the upper shade
        // ends at 100 and the lower one begins at 280.
        shade.setColorAt(0.25, QColor(0, 0, 0, 0));
        shade.setColorAt(0.7, QColor(0, 0, 0, 0));
        shade.setColorAt(1, QColor(0, 0, 0, 170));
        p.fillRect(rect(), shade);
    }
}

}  // namespace kestu
