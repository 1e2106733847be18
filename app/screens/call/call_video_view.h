// A view of one video picture stream of the call: the peer's video or the own
// camera or screen. Pictures arrive on a media thread; the view keeps only
// the newest, hands it over without copying and paints it fitted whole
// (contain) or cropped to fill (cover).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include <QtCore/QSize>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include "platform/call_media.h"

namespace kestu {

enum class CallVideoFit { contain, cover };

// Where a picture of `picture` size is drawn inside `box`.
QRectF callVideoRect(QSizeF picture, QRectF box, CallVideoFit fit);

class CallVideoView : public QWidget {
    Q_OBJECT
public:
    explicit CallVideoView(QWidget* parent = nullptr);
    ~CallVideoView() override;

    // Shows the pictures of a local capture; none: nothing.
    void attachLocal(std::shared_ptr<platform::RtcLocalTrack> track);
    // Shows the pictures of a received track of `peer`, decoded at this view's size.
    void attachRemote(const std::shared_ptr<platform::RtcPeer>& peer, const QString& trackId);
    void detach();
    // Shows the pictures handed to the returned sink, from any thread, until
    // the next attach or detach.
    platform::RtcFrameSink attachSink();

    void setFit(CallVideoFit fit);
    CallVideoFit fit() const { return _fit; }
    void setMirrored(bool on);
    // Darkens the top and the bottom so texts over the picture stay readable.
    void setScrim(bool on);
    // The size of the last picture; empty before the first.
    QSize pictureSize() const { return _shown.size(); }
    bool hasPicture() const { return !_shown.isNull(); }
    // Tests and scenes: shows this picture as if it had arrived.
    void showPicture(const QImage& picture);

Q_SIGNALS:
    void firstPicture();
    void pictureSizeChanged(QSize size);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The hand-over between the media thread and the view.
    struct Inbox {
        std::mutex mutex;
        QImage latest;
        bool posted = false;
        bool open = true;
    };
    platform::RtcFrameSink sinkFor(std::shared_ptr<Inbox> inbox);
    void takeLatest();
    void resizeRemote();

    std::shared_ptr<Inbox> _inbox;
    std::shared_ptr<platform::RtcLocalTrack> _local;
    int _localToken = 0;
    std::weak_ptr<platform::RtcPeer> _peer;
    QString _remoteTrack;
    QImage _shown;
    CallVideoFit _fit = CallVideoFit::cover;
    bool _mirrored = false;
    bool _scrim = false;
};

}  // namespace kestu
