/*
 * Drives one camera controller through coroutines that open it, change its lens and zoom, record,
 * and let it go. start(), switchCamera() and setZoom() do nothing useful until prepare() has
 * stored an initialized controller. stop() and a failed start() both end in release(), which drops
 * that controller, so the next recording needs prepare() again. Several coroutines keep a QPointer
 * to the recorder, because it may be destroyed while they wait.
 */
#include "app/recording/rec_recorder.h"

#include <algorithm>

#include <QtCore/QDateTime>
#include <QtCore/QPointer>

#include "app/core/settings.h"
#include "app/recording/private_folder.h"

namespace kestu {

namespace {

QCoro::Task<bool> recRecorderAllowedWithoutAsking() { co_return true; }

}  // namespace

std::function<QCoro::Task<bool>()>& RecRecorder::cameraAllowed()
{
    static std::function<QCoro::Task<bool>()> ask;
    return ask;
}

RecRecorder::RecRecorder(platform::CameraPreset preset, int videoBitrate)
    : _preset(preset)
    , _videoBitrate(videoBitrate)
{
}

RecRecorder::~RecRecorder() = default;

bool RecRecorder::isReady() const { return _controller && _controller->initialized(); }

// With no controller or no reported range both limits become 1, so setZoom(3) clamps to 1, finds
// it equal to _zoom and returns without calling the camera.
void RecRecorder::readZoomRange()
{
    const auto range = _controller ? _controller->zoomRange() : std::nullopt;
    _minZoom = range ? range->first : 1.0;
    _maxZoom = range ? range->second : 1.0;
    _zoom = _minZoom;
}

QCoro::Task<bool> RecRecorder::prepare()
{
    if (isReady())
        co_return true;
    QPointer<RecRecorder> self = this;
    std::unique_ptr<platform::CameraController> opened;
    try {
        auto& ask = cameraAllowed();
        // An empty function counts as permission granted; the helper gives both branches the same
        // task type.
        auto asking = ask ? ask() : recRecorderAllowedWithoutAsking();
        if (!co_await std::move(asking))
            co_return false;
        if (!self)
            co_return false;
        // Asked of the system once; an empty or failed answer is asked again
        // next time.
        if (!_cameras) {
            QList<platform::CameraInfo> found;
            try {
                found = platform::cameraSystem().cameras();
            } catch (...) {
                found.clear();
            }
            if (!found.isEmpty())
                _cameras = found;
        }
        if (!_cameras)
            co_return false;
        const auto wanted = appSettings().value().recordCameraFront ? platform::LensDirection::front
                                                                    : platform::LensDirection::back;
        // The first camera is the fallback when no lens faces the wanted way. front() is valid
        // because an empty list is not stored in _cameras.
        platform::CameraInfo chosen = _cameras->front();
        for (const auto& camera : *_cameras) {
            if (camera.lens == wanted) {
                chosen = camera;
                break;
            }
        }
        auto opening = platform::cameraSystem().open(chosen, _preset, true);
        opened = co_await std::move(opening);
        if (!self)
            co_return false;
        _controller = std::move(opened);
        _current = chosen;
        readZoomRange();
        co_return true;
    } catch (...) {
    }
    // A catch handler cannot contain co_await, so the cleanup waits until after it. Once the
    // controller has moved into _controller, `opened` is null and release() disposes of it
    // instead.
    if (opened) {
        auto disposing = opened->dispose();
        co_await std::move(disposing);
    }
    if (self) {
        auto releasing = release();
        co_await std::move(releasing);
    }
    co_return false;
}

QCoro::Task<void> RecRecorder::setZoom(double zoom)
{
    if (!isReady())
        co_return;
    // With a range of 1 to 8, a request for 10 becomes 8; a second request for 10 then equals
    // _zoom and returns early.
    const double clamped = std::clamp(zoom, _minZoom, _maxZoom);
    if (clamped == _zoom)
        co_return;
    // Stored before the wait, so the same request made meanwhile is recognised as a repeat.
    _zoom = clamped;
    try {
        auto applying = _controller->setZoom(clamped);
        co_await std::move(applying);
    } catch (...) {
    }
}

QCoro::Task<bool> RecRecorder::switchCamera()
{
    if (!isReady())
        co_return isFront();
    QPointer<RecRecorder> self = this;
    try {
        const QList<platform::CameraInfo> cameras = platform::cameraSystem().cameras();
        if (cameras.size() < 2)
            co_return isFront();
        const auto wanted = isFront() ? platform::LensDirection::back : platform::LensDirection::front;
        platform::CameraInfo chosen = _current;
        for (const auto& camera : cameras) {
            if (camera.lens == wanted) {
                chosen = camera;
                break;
            }
        }
        // `chosen` starts as the current camera, so equal ids mean that no camera with the
        // opposite lens was found.
        if (chosen.id == _current.id)
            co_return isFront();
        auto switching = _controller->setCamera(chosen);
        co_await std::move(switching);
        if (!self)
            co_return false;
        // Updated after the controller has accepted the change. If setCamera() throws, the lens
        // and the zoom limits keep describing the previous camera.
        _current = chosen;
        readZoomRange();
    } catch (...) {
    }
    co_return self ? isFront() : false;
}

QCoro::Task<bool> RecRecorder::start()
{
    if (!isReady() || _controller->isRecording())
        co_return false;
    QPointer<RecRecorder> self = this;
    try {
        auto taking = _focus.begin();
        co_await std::move(taking);
        const auto folder = makePrivateFolder(QStringLiteral("rec_"));
        // Thrown to reach the shared cleanup below, which also gives back the focus taken above.
        if (!folder)
            throw std::runtime_error("no private folder");
        _folder = *folder;
        const QString path =
            _folder + QStringLiteral("/video_") + QString::number(QDateTime::currentMSecsSinceEpoch()) + ".mp4";
        auto starting = _controller->startRecording(path, kFps, _videoBitrate);
        co_await std::move(starting);
        co_return true;
    } catch (...) {
    }
    if (self) {
        if (!_folder.isEmpty())
            removePrivateFolder(_folder);
        _folder.clear();
        auto releasing = release();
        co_await std::move(releasing);
    }
    co_return false;
}

QCoro::Task<std::optional<QString>> RecRecorder::stop()
{
    QPointer<RecRecorder> self = this;
    std::optional<QString> path;
    if (_controller && _controller->isRecording()) {
        // A recording that cannot be stopped properly is treated like one without a file: the path
        // stays empty and the folder is removed below.
        try {
            auto stopping = _controller->stopRecording();
            path = co_await std::move(stopping);
        } catch (...) {
            path.reset();
        }
    }
    if (!self)
        co_return path;
    // When there is a path the folder stays, since start() directed the recording into it; the
    // caller now looks after both.
    if (!path && !_folder.isEmpty())
        removePrivateFolder(_folder);
    _folder.clear();
    auto releasing = release();
    co_await std::move(releasing);
    co_return path;
}

QCoro::Task<void> RecRecorder::release()
{
    // Taking the controller out of the member first makes isReady() false during the wait, and an
    // overlapping release() finds nothing to dispose of twice.
    std::unique_ptr<platform::CameraController> controller = std::move(_controller);
    std::exception_ptr failed;
    if (controller) {
        try {
            auto disposing = controller->dispose();
            co_await std::move(disposing);
        } catch (...) {
            failed = std::current_exception();
        }
    }
    // The focus is given back even when disposing threw; the saved exception is passed on
    // afterwards.
    auto ending = _focus.end();
    co_await std::move(ending);
    if (failed)
        std::rethrow_exception(failed);
}

}  // namespace kestu
