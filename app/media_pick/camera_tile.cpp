/*
 * Shows a small live preview and swaps it for the full capture page on a tap. Three flags
 * coordinate the asynchronous steps: `_wanted` is the latest wish of start or stop, `_starting`
 * keeps a second start from running beside the first, and `_opening` is set while the capture page
 * is up. A start checks them again after its waits and closes a camera that is no longer needed.
 * Activation of the application drives start, and leaving the active state drives stop.
 */
#include "app/media_pick/camera_tile.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include "app/core/async.h"
#include "app/media_pick/camera_capture.h"
#include "app/theme/theme.h"
#include "app/widgets/icons.h"

namespace kestu {

namespace {

constexpr Icon cameraTileIcon{0xe412};

void cameraTileDispose(std::unique_ptr<platform::CameraController> camera)
{
    if (!camera)
        return;
    // The controller lives until its own closing is through.
    auto closing = [](std::unique_ptr<platform::CameraController> owned) -> QCoro::Task<void> {
        auto disposing = owned->dispose();
        co_await disposing;
    }(std::move(camera));
    runLogged(std::move(closing), QStringLiteral("camera tile: closing"));
}

}  // namespace

std::function<QCoro::Task<bool>()>& CameraTile::cameraAllowed()
{
    static std::function<QCoro::Task<bool>()> hook;
    return hook;
}

CameraTile::CameraTile(std::function<void(QString)> photo, TakePhoto take, QWidget* parent)
    : QWidget(parent)
    , _photo(std::move(photo))
    , _take(std::move(take))
{
    setObjectName(QStringLiteral("camera tile"));
    setCursor(Qt::PointingHandCursor);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            runLogged(start(), QStringLiteral("camera tile: starting"));
        else
            stop();
    });
    runLogged(start(), QStringLiteral("camera tile: starting"));
}

CameraTile::~CameraTile() { cameraTileDispose(std::move(_camera)); }

QCoro::Task<void> CameraTile::start()
{
    // Set before the early return on purpose. If stop and then start arrive while an earlier start
    // is waiting, this call returns, but the earlier one finds the wish renewed and keeps its
    // camera.
    _wanted = true;
    if (_camera || _opening || _starting)
        co_return;
    QPointer<CameraTile> self = this;
    _starting = true;
    bool allowed = true;
    if (cameraAllowed()) {
        auto asking = cameraAllowed()();
        allowed = co_await asking;
    }
    std::unique_ptr<platform::CameraController> camera;
    if (self && allowed && _wanted && !_opening) {
        auto opening = openCamera(platform::LensDirection::back, platform::CameraPreset::low);
        camera = co_await opening;
    }
    // Gone, stopped, the capture page up or another preview meanwhile: this
    // camera closes at once.
    if (!self || !self->_wanted || self->_opening || self->_camera) {
        if (self)
            self->_starting = false;
        cameraTileDispose(std::move(camera));
        co_return;
    }
    _starting = false;
    if (!camera)
        co_return;
    _camera = std::move(camera);
    connect(_camera.get(), &platform::CameraController::frameChanged, this, qOverload<>(&QWidget::update));
    update();
}

void CameraTile::stop()
{
    _wanted = false;
    if (!_camera)
        return;
    // Taking the controller out first makes live() false at once, so the repaint falls back to the
    // icon. The disconnect keeps frames that arrive during the closing from updating the tile.
    std::unique_ptr<platform::CameraController> camera = std::move(_camera);
    camera->disconnect(this);
    update();
    cameraTileDispose(std::move(camera));
}

QCoro::Task<void> CameraTile::openFull()
{
    if (_opening)
        co_return;
    QPointer<CameraTile> self = this;
    // Must come before the waits: if the application becomes active again while the page is up,
    // start sees this flag and leaves the camera alone.
    _opening = true;
    stop();
    std::optional<QString> photo;
    if (_take) {
        auto taking = _take(this);
        photo = co_await taking;
    }
    if (!self)
        co_return;
    _opening = false;
    // A taken photo is handed over without restarting the preview; only a cancelled capture brings
    // it back here.
    if (photo) {
        if (_photo)
            _photo(*photo);
        co_return;
    }
    auto starting = start();
    co_await starting;
}

void CameraTile::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect cell = rect();
    const QImage frame = live() ? _camera->frame() : QImage();
    if (frame.isNull()) {
        p.fillRect(cell, skin.inset);
        paintIcon(p, cameraTileIcon, cell, 30, skin.subtext);
        return;
    }
    // Cropped to cover the cell, centred.
    const QSize cover = frame.size().scaled(cell.size(), Qt::KeepAspectRatioByExpanding);
    // A 640x480 frame in a 100x100 cell scales to 133x100 and is drawn from x -16; the clip cuts
    // off both sides.
    const QRect shown(QPoint((cell.width() - cover.width()) / 2, (cell.height() - cover.height()) / 2), cover);
    p.setClipRect(cell);
    p.drawImage(shown, frame);
    paintIcon(p, cameraTileIcon, cell, 30, Qt::white);
}

void CameraTile::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing outside the tile cancels the tap.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    runLogged(openFull(), QStringLiteral("camera tile: photo"));
}

}  // namespace kestu
