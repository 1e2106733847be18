/*
 * Runs a full-window camera page and turns its outcome into one awaited result. takePhotoInApp
 * asks for permission, lays the page over the window and waits on a completer that the page's
 * `closed` callback fulfils. The page opens its camera asynchronously, owns the controller and
 * lends a plain pointer to the zoom layer below it, which draws the frames and handles the
 * gestures. Since the page may be deleted during a wait, its coroutines check a QPointer before
 * they touch members again.
 */
#include "app/media_pick/camera_capture.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include "app/core/app_paths.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"

namespace kestu {

namespace {
constexpr Icon cameraCloseIcon{0xe5cd};
constexpr Icon cameraSwitchIcon{0xe41e};
constexpr double cameraBadgeTop = 70;
}  // namespace

QCoro::Task<std::unique_ptr<platform::CameraController>> openCamera(platform::LensDirection direction,
                                                                    platform::CameraPreset preset, bool audio)
{
    // Listing the cameras and opening one may both throw; either way the caller sees the same null
    // controller as when there is no camera.
    try {
        const QList<platform::CameraInfo> cameras = platform::cameraSystem().cameras();
        if (cameras.isEmpty())
            co_return std::unique_ptr<platform::CameraController>();
        // The first camera stands in when no lens matches: asking for the back lens on a machine
        // with only a front camera still gives a picture.
        platform::CameraInfo chosen = cameras.front();
        for (const platform::CameraInfo& camera : cameras) {
            if (camera.lens == direction) {
                chosen = camera;
                break;
            }
        }
        auto opening = platform::cameraSystem().open(chosen, preset, audio);
        std::unique_ptr<platform::CameraController> controller = co_await opening;
        co_return controller;
    } catch (...) {
        co_return std::unique_ptr<platform::CameraController>();
    }
}

// --- the page ---

CameraCapturePage::CameraCapturePage(QWidget* parent)
    : CameraZoom(cameraBadgeTop, parent)
{
    setObjectName(QStringLiteral("camera capture"));
    // Qt does not clear the background of an opaque widget, so paintEvent has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    runLogged(start(), QStringLiteral("camera: opening"));
}

CameraCapturePage::~CameraCapturePage()
{
    if (_camera)
        runLogged(_camera->dispose(), QStringLiteral("camera: closing"));
}

QCoro::Task<void> CameraCapturePage::start()
{
    QPointer<CameraCapturePage> self = this;
    auto opening = openCamera(_lens, platform::CameraPreset::high);
    std::unique_ptr<platform::CameraController> camera = co_await opening;
    if (!self) {
        if (camera)
            runLogged(camera->dispose(), QStringLiteral("camera: closing"));
        co_return;
    }
    _camera = std::move(camera);
    _failed = !_camera;
    // Null is passed on as well, which detaches the zoom layer when the opening failed.
    setCamera(_camera.get());
    update();
}

void CameraCapturePage::close(std::optional<QString> photo)
{
    // Closing twice, say by the cross while a picture is still being taken, must report only once;
    // the first outcome wins.
    if (_done)
        return;
    _done = true;
    hide();
    // Deletion waits for the event loop, so the page is still alive while `closed` runs below.
    deleteLater();
    if (closed)
        closed(std::move(photo));
}

QCoro::Task<void> CameraCapturePage::shoot()
{
    if (!_camera || !_camera->initialized() || _shooting)
        co_return;
    QPointer<CameraCapturePage> self = this;
    // Stays set after a successful shot, because the page then closes. Only a failure clears it,
    // so that the user can try again.
    _shooting = true;
    update();
    try {
        auto taking = _camera->takePicture(appTempDir());
        const QString photo = co_await taking;
        if (self)
            close(photo);
    } catch (...) {
        if (self) {
            _shooting = false;
            update();
        }
    }
}

QCoro::Task<void> CameraCapturePage::switchLens()
{
    if (_shooting)
        co_return;
    QPointer<CameraCapturePage> self = this;
    // The zoom layer lets go of the old controller before its closing begins, and the closing is
    // awaited before the other lens is opened, so this switch does not hold two cameras at once.
    std::unique_ptr<platform::CameraController> old = std::move(_camera);
    setCamera(nullptr);
    _lens = _lens == platform::LensDirection::back ? platform::LensDirection::front : platform::LensDirection::back;
    update();
    if (old) {
        auto disposing = old->dispose();
        co_await disposing;
    }
    if (!self)
        co_return;
    auto starting = start();
    co_await starting;
}

QRectF CameraCapturePage::closeRect() const { return QRectF(8, 8, 40, 40); }

// On a 600x800 page this is x 262 to 338 and y 696 to 772, so its centre is at y 734. The switch
// button is centred at x 500 and on the same y 734.
QRectF CameraCapturePage::shutterRect() const { return QRectF(width() / 2.0 - 38, height() - 28 - 76, 76, 76); }

QRectF CameraCapturePage::switchRect() const
{
    return QRectF(width() * 5.0 / 6.0 - 24, height() - 28 - 38 - 24, 48, 48);
}

void CameraCapturePage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::black);
    if (_camera && _camera->initialized()) {
        paintFrame(p);
    } else if (_failed) {
        p.setPen(QColor(255, 255, 255, 178));
        p.drawText(rect(), Qt::AlignCenter, appStrings().composeCameraError());
    }
    // The controls are painted after the frame so that they stay visible on top of it.
    paintIcon(p, cameraCloseIcon, closeRect(), 28, Qt::white);
    const QRectF shutter = shutterRect();
    p.setPen(QPen(Qt::white, 4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(shutter.adjusted(2, 2, -2, -2));
    p.setPen(Qt::NoPen);
    p.setBrush(_shooting ? QColor(255, 255, 255, 97) : QColor(Qt::white));
    p.drawEllipse(shutter.adjusted(9, 9, -9, -9));
    paintIcon(p, cameraSwitchIcon, switchRect(), 30, Qt::white);
}

void CameraCapturePage::mousePressEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    // The buttons are tested first. A press on one never reaches the zoom layer, so it starts no
    // drag there.
    if (closeRect().contains(at)) {
        close(std::nullopt);
    } else if (shutterRect().contains(at)) {
        runLogged(shoot(), QStringLiteral("camera: shooting"));
    } else if (switchRect().contains(at)) {
        runLogged(switchLens(), QStringLiteral("camera: switching"));
    } else {
        CameraZoom::mousePressEvent(event);
    }
}

std::function<QCoro::Task<bool>()>& cameraPermission()
{
    static std::function<QCoro::Task<bool>()> hook;
    return hook;
}

QCoro::Task<std::optional<QString>> takePhotoInApp(QWidget* context)
{
    QPointer<QWidget> guard = context;
    bool allowed = true;
    if (cameraPermission()) {
        auto asking = cameraPermission()();
        allowed = co_await asking;
    }
    // The widget or its window may have gone while the permission was being asked for, so both are
    // checked again here.
    if (!allowed || !guard || !guard->window())
        co_return std::nullopt;
    auto* page = new CameraCapturePage(guard->window());
    page->setGeometry(guard->window()->rect());
    Completer<std::optional<QString>> photo;
    // The callback holds its own copy of the completer; cancelling completes it with an empty
    // optional, which ends the wait below.
    page->closed = [photo](std::optional<QString> file) { photo.complete(std::move(file)); };
    page->show();
    page->raise();
    auto waiting = photo.future();
    std::optional<QString> file = co_await waiting;
    co_return file;
}

}  // namespace kestu
