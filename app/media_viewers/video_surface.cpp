/*
 * Shows a player's picture in a widget by one of two routes. If the platform can create an OpenGL
 * context and the view module loads, a child widget covers the surface and the player draws into
 * its framebuffer; otherwise onFrame() fetches a scaled image and paintEvent() draws it on black.
 * Both routes finish with the same overlay callback. The route changes in one direction, from
 * OpenGL to software, through dropOpenGl(), and whether _gl is set decides which one a new frame
 * takes.
 */
#include "app/media_viewers/video_surface.h"

#include <QtCore/QDebug>
#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QOpenGLContext>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>

#include "app/media_viewers/fullscreen_video.h"
#include "app/media_viewers/gl_view.h"
#include "platform/lazy_library.h"

namespace kestu {

namespace {

void* videoSurfaceResolve(void*, const char* name)
{
    // Addresses come from the context current on the calling thread; with none current the lookup
    // yields null.
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

// Qt OpenGL's widget lives in a module of its own, opened the first time a
// window offers OpenGL to a video: the program does not map it at start.
// Without the module the software renderer draws.
const GlViewModule* videoSurfaceGlModule()
{
    // Never destroyed: its views go with their windows.
    static auto* library = new platform::LazyLibrary(platform::programModulePaths("libkestu_gl_view.so"));
    // Loaded once per process: a failure is kept as null too, so later surfaces go straight to
    // software without another try.
    static const GlViewModule* const module = [] {
        std::string why;
        const auto entry = platform::moduleEntry<GlViewModuleEntry>(*library, kGlViewModuleName, why);
        if (!entry)
            qDebug().noquote() << "video: the OpenGL view could not be loaded:" << QString::fromStdString(why);
        return entry ? entry() : nullptr;
    }();
    return module;
}

}  // namespace

// The OpenGL child: mpv draws into its framebuffer, the overlay over it.
class VideoSurfaceGl {
public:
    VideoSurfaceGl(VideoSurface* owner, const GlViewModule& module)
        : _owner(owner)
        , _module(module)
    {
        GlViewHooks hooks;
        // The hooks capture a bare this, so the destructor deletes the view along with this
        // object.
        hooks.initialize = [this] { initialize(); };
        hooks.contextGoing = [this] { release(); };
        hooks.paint = [this](QPainter& p, unsigned framebuffer, int width, int height) {
            paint(p, framebuffer, QSize(width, height));
        };
        _view = _module.create(owner, std::move(hooks));
    }

    ~VideoSurfaceGl()
    {
        release();
        delete _view;
    }

    VideoSurfaceGl(const VideoSurfaceGl&) = delete;
    VideoSurfaceGl& operator=(const VideoSurfaceGl&) = delete;

    bool attached() const { return _attached; }
    QWidget* view() const { return _view; }

    // Frees the renderer with its context current, before the context goes.
    void release()
    {
        if (!_attached)
            return;
        // Cleared first, so that a second call, from the contextGoing hook or the destructor,
        // returns at once.
        _attached = false;
        _module.makeCurrent(_view);
        if (!_owner->_player->isDisposed() && _owner->_player->drawsWithOpenGl())
            _owner->_player->releaseRenderer();
        _module.doneCurrent(_view);
    }

private:
    void initialize()
    {
        _attached = !_owner->_player->isDisposed() && _owner->_player->attachOpenGl(videoSurfaceResolve, nullptr);
        if (!_attached) {
            // This machine's OpenGL will not do: the software renderer draws.
            QPointer<VideoSurface> owner = _owner;
            // Queued because dropOpenGl() deletes this object and the view, which are still in use
            // while initialize() runs.
            QMetaObject::invokeMethod(
                owner, [owner] { if (owner) owner->dropOpenGl(); }, Qt::QueuedConnection);
        }
    }

    void paint(QPainter& p, unsigned framebuffer, QSize pixels)
    {
        if (_attached) {
            // QPainter keeps its own OpenGL state; the bracket lets it recover from the player's
            // raw calls before the overlay is painted.
            p.beginNativePainting();
            _owner->_player->renderOpenGl(int(framebuffer), pixels, true);
            p.endNativePainting();
        } else {
            p.fillRect(_view->rect(), Qt::black);
        }
        if (_owner->_overlay)
            _owner->_overlay(p);
    }

    VideoSurface* _owner;
    const GlViewModule& _module;
    QPointer<QWidget> _view;
    bool _attached = false;
};

VideoSurface::VideoSurface(VideoPlayerPtr player, QWidget* parent)
    : QWidget(parent)
    , _player(std::move(player))
{
    setObjectName(QStringLiteral("video surface"));
    if (openGlOffered(parent))
        if (const GlViewModule* module = videoSurfaceGlModule()) {
            _gl = new VideoSurfaceGl(this, *module);
            _gl->view()->setGeometry(rect());
        }
    connect(_player.get(), &MpvPlayer::frameReady, this, [this] { onFrame(); });
}

// The base class would delete the child only after _player is destroyed, and release() still needs
// _player.
VideoSurface::~VideoSurface()
{
    // Freed here, while the OpenGL context still lives.
    delete std::exchange(_gl, nullptr);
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
    // A child whose context is not initialized yet counts as software, since _attached is still
    // false.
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
    // A filter edits a QImage, which the OpenGL route never produces. Removing the filter later
    // does not bring OpenGL back.
    if (_filter && _gl)
        dropOpenGl();
    else
        onFrame();
}

void VideoSurface::refresh()
{
    update();
    if (_gl)
        _gl->view()->update();
}

void VideoSurface::dropOpenGl()
{
    if (!_gl)
        return;
    // _gl is null before the delete starts, so the onFrame() below takes the software route.
    delete std::exchange(_gl, nullptr);
    onFrame();
}

void VideoSurface::resizeEvent(QResizeEvent*)
{
    if (_gl)
        _gl->view()->setGeometry(rect());
    onFrame();
}

void VideoSurface::onFrame()
{
    if (_gl) {
        _gl->view()->update();
        return;
    }
    const QSize picture = _player->uprightSize();
    // Rendered in device pixels: a 400 x 300 widget at ratio 2 asks for 800 x 600 before fitting
    // to the picture's shape.
    QSize want = (QSizeF(size()) * devicePixelRatioF()).toSize();
    if (!picture.isEmpty())
        want = fullscreenVideoScaled(QSizeF(picture), QSizeF(want), false).toSize();
    if (want.isEmpty())
        return;
    QImage frame = _player->renderFrame(want.boundedTo(QSize(4096, 4096)));
    // A null frame leaves the previous picture on show.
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
        // Half the leftover space goes on each side: a 400 x 225 picture in a 400 x 300 widget
        // starts at (0, 37.5).
        p.drawImage(QRectF(QPointF(width() - drawn.width(), height() - drawn.height()) / 2, drawn), _frame);
    }
    if (_overlay)
        _overlay(p);
}

}  // namespace kestu
