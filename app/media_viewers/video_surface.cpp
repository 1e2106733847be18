#include "app/media_viewers/video_surface.h"

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QOpenGLContext>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtOpenGLWidgets/QOpenGLWidget>

#include "app/media_viewers/fullscreen_video.h"

namespace kestu {

namespace {

void* videoSurfaceResolve(void*, const char* name)
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

}  // namespace

// The OpenGL child: mpv draws into its framebuffer, the overlay over it.
class VideoSurfaceGl : public QOpenGLWidget {
public:
    explicit VideoSurfaceGl(VideoSurface* owner)
        : QOpenGLWidget(owner)
        , _owner(owner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    ~VideoSurfaceGl() override { release(); }

    bool attached() const { return _attached; }

    // Frees the renderer with its context current, before the context goes.
    void release()
    {
        if (!_attached)
            return;
        _attached = false;
        makeCurrent();
        if (!_owner->_player->isDisposed() && _owner->_player->drawsWithOpenGl())
            _owner->_player->releaseRenderer();
        doneCurrent();
    }

protected:
    void initializeGL() override
    {
        connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] { release(); }, Qt::DirectConnection);
        _attached = !_owner->_player->isDisposed() && _owner->_player->attachOpenGl(videoSurfaceResolve, nullptr);
        if (!_attached) {
            // This machine's OpenGL will not do: the software renderer draws.
            QPointer<VideoSurface> owner = _owner;
            QMetaObject::invokeMethod(
                owner, [owner] { if (owner) owner->dropOpenGl(); }, Qt::QueuedConnection);
        }
    }

    void paintGL() override
    {
        QPainter p(this);
        if (_attached) {
            p.beginNativePainting();
            const QSize pixels = size() * devicePixelRatioF();
            _owner->_player->renderOpenGl(int(defaultFramebufferObject()), pixels, true);
            p.endNativePainting();
        } else {
            p.fillRect(rect(), Qt::black);
        }
        if (_owner->_overlay)
            _owner->_overlay(p);
    }

private:
    VideoSurface* _owner;
    bool _attached = false;
};

VideoSurface::VideoSurface(VideoPlayerPtr player, QWidget* parent)
    : QWidget(parent)
    , _player(std::move(player))
{
    setObjectName(QStringLiteral("video surface"));
    if (openGlOffered(parent)) {
        _gl = new VideoSurfaceGl(this);
        _gl->setGeometry(rect());
    }
    connect(_player.get(), &MpvPlayer::frameReady, this, [this] { onFrame(); });
}

VideoSurface::~VideoSurface()
{
    // Freed here, while the OpenGL context still lives.
    if (_gl)
        _gl->release();
}

bool VideoSurface::openGlOffered(const QWidget*)
{
    // An offscreen or minimal platform has no window to draw into.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return false;
    static const bool works = [] {
        QOpenGLContext probe;
        return probe.create();
    }();
    return works;
}

VideoSurface::Drawing VideoSurface::drawing() const
{
    return _gl && _gl->attached() ? Drawing::openGl : Drawing::software;
}

void VideoSurface::setOverlay(std::function<void(QPainter&)> overlay)
{
    _overlay = std::move(overlay);
    refresh();
}

void VideoSurface::setFrameFilter(std::function<void(QImage&)> filter)
{
    _filter = std::move(filter);
    if (_filter && _gl)
        dropOpenGl();
    else
        onFrame();
}

void VideoSurface::refresh()
{
    update();
    if (_gl)
        _gl->update();
}

void VideoSurface::dropOpenGl()
{
    if (!_gl)
        return;
    delete std::exchange(_gl, nullptr);
    onFrame();
}

void VideoSurface::resizeEvent(QResizeEvent*)
{
    if (_gl)
        _gl->setGeometry(rect());
    onFrame();
}

void VideoSurface::onFrame()
{
    if (_gl) {
        _gl->update();
        return;
    }
    const QSize picture = _player->uprightSize();
    QSize want = (QSizeF(size()) * devicePixelRatioF()).toSize();
    if (!picture.isEmpty())
        want = fullscreenVideoScaled(QSizeF(picture), QSizeF(want), false).toSize();
    if (want.isEmpty())
        return;
    QImage frame = _player->renderFrame(want.boundedTo(QSize(4096, 4096)));
    if (!frame.isNull()) {
        if (_filter)
            _filter(frame);
        _frame = std::move(frame);
    }
    update();
}

void VideoSurface::paintEvent(QPaintEvent*)
{
    if (_gl)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(rect(), Qt::black);
    if (!_frame.isNull()) {
        const QSizeF drawn = fullscreenVideoScaled(QSizeF(_frame.size()), QSizeF(size()), false);
        p.drawImage(QRectF(QPointF(width() - drawn.width(), height() - drawn.height()) / 2, drawn), _frame);
    }
    if (_overlay)
        _overlay(p);
}

}  // namespace kestu
