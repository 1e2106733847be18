// The call screen: a full-window overlay over the whole shell while the one
// call is neither idle nor minimised. The host decides whether the overlay
// exists and plays its entry (260 ms) and dismissal (440 ms); the overlay
// shows the peer with its pulsing ring, the status line with the timer, the
// statistics readout and the call controls, hides its chrome while the
// peer's video plays untouched, and minimises on a sideways swipe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include "app/core/clock.h"

class QLabel;

namespace kestu {

class CallController;
class CallControls;
class CallOverlay;
class GlossyAvatar;

// The status line; while ticking it reads its text again every second.
class CallStatusLine : public QWidget {
public:
    using Provider = std::function<QString()>;
    CallStatusLine(Provider provider, int pixelSize, bool centred, QWidget* parent);
    void setTicking(bool ticking);
    void setCentred(bool centred);
    bool ticking() const { return _timer.isActive(); }
    QString text() const { return _provider(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Provider _provider;
    int _pixelSize;
    bool _centred;
    Timer _timer;
};

// The soft disc and thin ring that pulse behind the avatar, one pulse per
// 3 s, advanced every 50 ms only while animating.
class CallRing : public QWidget {
public:
    explicit CallRing(QWidget* parent);
    void setAnimating(bool on);
    bool animating() const { return _timer.isActive(); }
    double phase() const { return _phase; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Timer _timer;
    std::int64_t _runMs = 0;     // time run before the current stretch
    std::int64_t _since = 0;     // start of the current stretch
    double _phase = 0;
    QImage _glow;                // the glow at full size and full strength
    QColor _glowColour;
};

class CallVideoView;

class CallOverlay : public QWidget {
    Q_OBJECT
public:
    explicit CallOverlay(QWidget* parent = nullptr);
    ~CallOverlay() override;

    // What the view shows (for the host and the tests).
    bool chromeVisible() const { return _chromeVisible; }
    bool autoHide() const { return _autoHide; }
    bool chromeTimerRunning() const { return _chromeTimer.isActive(); }
    QString peerName() const { return _peerName; }
    QString shownName() const;
    QString statusText() const;
    QString cameraNotice() const;
    bool showsStats() const;
    bool hideAllowed() const;
    CallStatusLine* statusLine() const { return _status; }
    CallRing* ring() const { return _ring; }
    CallControls* controls() const { return _controls; }
    QWidget* hideButton() const { return _hide; }
    GlossyAvatar* avatar() const { return _avatar; }
    CallVideoView* remoteView() const { return _remoteView; }
    CallVideoView* selfView() const { return _selfView; }
    QWidget* flipButton() const { return _flip; }
    // The own camera is on with a track; the peer's video plays.
    bool hasLocalVideo() const;
    bool hasRemoteVideo() const;
    // The own picture fills the window (dialling or ringing with the camera on).
    bool selfFull() const;
    bool videoMode() const { return hasRemoteVideo() || hasLocalVideo(); }
    // Where the own preview is now and where it is going.
    QRectF selfPreviewRect() const { return _previewNow; }
    QRectF selfPreviewTarget() const { return _previewTo; }
    bool watchdogRunning() const { return _watchdog.isActive(); }

    // Pointer handling, as the events give it (also the tests' entry).
    void pointerDown(int id);
    void pointerUp(int id);
    void touchTap();
    void mouseMoved(const QPointF& delta);
    void swipeEnded(double dragSum, double velocity);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void onCallChanged();
    void resolvePeerName();
    void armChrome();
    void setChrome(bool visible);
    void place(bool animate = true);
    void attachVideo();
    void armCameraWatchdog();
    void placePreview(bool animate);
    void placeFlip();
    void showFlip();

    QString _peerName;
    std::uint64_t _peerAvatar = 0;
    bool _chromeVisible = true;
    bool _autoHide = false;
    Timer _chromeTimer;
    Timer _fade;
    QPixmap _fadeSnapshot;
    double _fadeOpacity = 1;
    double _fadeFrom = 1;
    std::int64_t _fadeStart = 0;
    std::set<int> _pressed;
    double _dragSum = 0;
    QPointF _lastMouse{-1, -1};
    std::int64_t _touchStartMs = 0;
    QPointF _touchStart;

    QWidget* _chrome = nullptr;
    CallRing* _ring = nullptr;
    GlossyAvatar* _avatar = nullptr;
    QLabel* _name = nullptr;
    CallStatusLine* _status = nullptr;
    QLabel* _notice = nullptr;
    CallControls* _controls = nullptr;
    QWidget* _hide = nullptr;
    QWidget* _stats = nullptr;

    CallVideoView* _remoteView = nullptr;
    CallVideoView* _selfView = nullptr;
    QWidget* _flip = nullptr;
    int _attachedCapture = -1;
    std::shared_ptr<void> _attachedLocal;
    int _attachedRemote = -1;
    QString _attachedRemoteTrack;
    Timer _watchdog;
    int _recoveryAskedFor = -1;
    Timer _glide;
    std::int64_t _glideStart = 0;
    QRectF _previewFrom, _previewTo, _previewNow;
    bool _previewPlaced = false;
};

// Mounted once over the shell's whole layout, filling its parent.
class CallOverlayHost : public QWidget {
    Q_OBJECT
public:
    static constexpr int kEntryMs = 260;
    static constexpr int kDismissMs = 440;

    explicit CallOverlayHost(QWidget* parent);
    ~CallOverlayHost() override;

    bool shown() const { return _shown; }
    // The animation's value: 0 gone, 1 fully in.
    double progress() const { return _progress; }
    bool closing() const { return _direction < 0; }
    CallOverlay* overlay() const { return _overlay; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();
    void run(int direction);
    void step();
    void finished();
    void updateInput();

    bool _shown = false;
    double _progress = 0;
    int _direction = 0;  // 1 entering, -1 leaving, 0 at rest
    bool _dismissal = false;
    double _from = 0;
    std::int64_t _startMs = 0;
    Timer _frames;
    QPointer<CallOverlay> _overlay;
    QPixmap _snapshot;
};

}  // namespace kestu
