/*
 * Drives a camera through Qt Multimedia behind the CameraController and CameraSystem interfaces.
 * Opening looks the device up by its id, builds a controller and waits for it to start; from then
 * on the sink's frames are turned into images and announced by frameChanged. Qt reports outcomes
 * by signals, so a coroutine that waits first sets up a future that a signal, an error or a timer
 * completes, then triggers the operation, then awaits. A process-wide slot holds the camera system
 * in use.
 */
#include <functional>
#include <memory>
#include <vector>

#include <QtCore/QDir>
#include <QtCore/QFuture>
#include <QtCore/QPromise>
#include <QtCore/QTimer>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryFile>
#include <QtCore/QFile>
#include <QtCore/QUrl>
#include <QtMultimedia/QAudioInput>
#include <QtMultimedia/QCamera>
#include <QtMultimedia/QCameraDevice>
#include <QtMultimedia/QImageCapture>
#include <QtMultimedia/QMediaCaptureSession>
#include <QtMultimedia/QMediaDevices>
#include <QtMultimedia/QMediaFormat>
#include <QtMultimedia/QMediaRecorder>
#include <QtMultimedia/QVideoFrame>
#include <QtMultimedia/QVideoSink>

#include <qcoro/qcorofuture.h>

#include "platform/camera.h"

namespace kestu::platform {

namespace {

// Completes on `signal` of `sender`, on an error of the camera, or after `ms`.
template <class Sender, class Signal>
QFuture<void> cameraWaitFor(Sender* sender, Signal signal, QCamera* camera, int ms)
{
    // QPromise cannot be copied, so the copies of settle held by the two connections and the timer
    // share one through a pointer.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto settle = [promise] {
        // The first of the three outcomes finishes the promise; the others find it finished and do
        // nothing. The future carries no value, so the caller has to look at the camera to learn
        // which one it was.
        if (!promise->future().isFinished())
            promise->finish();
    };
    // The sender is also the context object of both connections and the timer, so none of them
    // fires once it is destroyed.
    QObject::connect(sender, signal, sender, settle, Qt::SingleShotConnection);
    QObject::connect(camera, &QCamera::errorOccurred, sender, settle, Qt::SingleShotConnection);
    QTimer::singleShot(ms, sender, settle);
    return promise->future();
}

// One Qt camera with its capture session, frames arriving through a sink.
class QtCameraController final : public CameraController {
public:
    QtCameraController(const QCameraDevice& device, CameraPreset preset, bool audio)
    {
        _camera = new QCamera(device, this);
        // The largest format within the preset's bounds.
        const QSize bound = preset == CameraPreset::low ? QSize(640, 480) : QSize(1920, 1080);
        // Stays null when no format fits the bounds, and the camera then keeps its own default.
        QCameraFormat best;
        for (const QCameraFormat& format : device.videoFormats()) {
            const QSize size = format.resolution();
            if (size.width() > bound.width() || size.height() > bound.height())
                continue;
            // Compares by pixel count, and on a tie the earlier format stays. With the low preset,
            // 1280x720 is skipped as too large, and 640x480 (307200 pixels) beats 320x240 (76800).
            if (best.isNull() || size.width() * size.height() > best.resolution().width() * best.resolution().height())
                best = format;
        }
        if (!best.isNull())
            _camera->setCameraFormat(best);
        // The parts made with new are children of this controller and are deleted with it; the
        // session only links them together.
        _sink = new QVideoSink(this);
        _capture = new QImageCapture(this);
        _session.setCamera(_camera);
        _session.setVideoSink(_sink);
        _session.setImageCapture(_capture);
        _recorder = new QMediaRecorder(this);
        _session.setRecorder(_recorder);
        if (audio)
            _session.setAudioInput(new QAudioInput(this));
        // Stores the image before announcing it, so a listener that calls frame() from the signal
        // gets the new picture.
        connect(_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
            _frame = frame.toImage();
            Q_EMIT frameChanged();
        });
    }

    // Gives true only if the camera is active and without error after the first frame, an error or
    // 5 s. A slow camera that has sent no frame by then still counts as started if it is active.
    QCoro::Task<bool> start()
    {
        // The controller can be destroyed while the coroutine is suspended; the guarded pointer is
        // tested before any member is touched again.
        QPointer<QtCameraController> self = this;
        // Listens before the camera starts, so an early frame or error is not missed.
        auto first = cameraWaitFor(this, &CameraController::frameChanged, _camera, 5000);
        _camera->start();
        co_await first;
        co_return self && _camera->isActive() && _camera->error() == QCamera::NoError;
    }

    bool initialized() const override { return _camera->isActive(); }
    // Zero by zero until the first frame has arrived.
    QSize previewSize() const override { return _frame.size(); }
    QImage frame() const override { return _frame; }

    // Saves a photo under a fresh name in `folder` and returns the path the capture reports.
    // Throws if the file cannot be made, or on a capture error or after 10 s.
    QCoro::Task<QString> takePicture(QString folder) override
    {
        QDir().mkpath(folder);
        // The temporary file serves to reserve a unique name: the X's are replaced on open.
        // Auto-removal is off because the file must outlive this object, and it is closed before
        // the capture writes to the same path.
        QTemporaryFile file(folder + QStringLiteral("/photo-XXXXXX.jpg"));
        file.setAutoRemove(false);
        if (!file.open())
            throw std::runtime_error("cannot make the photo's file");
        const QString path = file.fileName();
        file.close();
        auto promise = std::make_shared<QPromise<QString>>();
        promise->start();
        // An empty path stands for failure. Only the first call counts, so a timer that runs out
        // after a saved picture changes nothing.
        auto settle = [promise](const QString& at) {
            if (promise->future().isFinished())
                return;
            promise->addResult(at);
            promise->finish();
        };
        auto saving = connect(_capture, &QImageCapture::imageSaved, this, [settle](int, const QString& at) { settle(at); });
        auto failing = connect(_capture, &QImageCapture::errorOccurred, this,
                               [settle](int, QImageCapture::Error, const QString&) { settle(QString()); });
        QTimer::singleShot(10'000, this, [settle] { settle(QString()); });
        _capture->captureToFile(path);
        auto future = promise->future();
        const QString saved = co_await future;
        // The connections belong to this one picture; left in place, they would pile up on the
        // capture object with each call.
        disconnect(saving);
        disconnect(failing);
        // Removes the placeholder file, so a failed capture leaves no empty photo behind.
        if (saved.isEmpty()) {
            QFile::remove(path);
            throw std::runtime_error("the camera took no picture");
        }
        co_return saved;
    }

    std::optional<std::pair<double, double>> zoomRange() const override
    {
        const double low = _camera->minimumZoomFactor();
        const double high = _camera->maximumZoomFactor();
        // Written as negated comparisons so that a NaN factor is refused too, as are a zero
        // minimum and a maximum below the minimum. Equal limits are a valid range.
        if (!(low > 0) || !(high >= low))
            return std::nullopt;
        return std::make_pair(low, high);
    }

    QCoro::Task<void> setZoom(double zoom) override
    {
        // Both ends of the range are allowed; a camera without a usable range refuses any zoom by
        // throwing.
        const auto range = zoomRange();
        if (!range || zoom < range->first || zoom > range->second)
            throw std::out_of_range("zoom out of the camera's range");
        _camera->setZoomFactor(float(zoom));
        co_return;
    }

    QCoro::Task<void> dispose() override
    {
        // The recorder is told to stop while the camera still runs; neither stop is waited for.
        if (_recorder->recorderState() != QMediaRecorder::StoppedState)
            _recorder->stop();
        _camera->stop();
        co_return;
    }

    // Sets format, rates and target before recording, and returns once the recorder reports that
    // it is recording. An error or 5 s without that state throws.
    QCoro::Task<void> startRecording(QString path, int fps, int bitrate) override
    {
        QMediaFormat format(QMediaFormat::MPEG4);
        format.setVideoCodec(QMediaFormat::VideoCodec::H264);
        format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
        _recorder->setMediaFormat(format);
        _recorder->setVideoFrameRate(fps);
        _recorder->setVideoBitRate(bitrate);
        _recorder->setOutputLocation(QUrl::fromLocalFile(path));
        // Made before record(), so a state change raised during that call is still seen.
        auto started = recorderState(QMediaRecorder::RecordingState);
        _recorder->record();
        if (!co_await started)
            throw std::runtime_error("the camera did not record");
    }

    bool isRecording() const override { return _recorder->recorderState() == QMediaRecorder::RecordingState; }

    QCoro::Task<QString> stopRecording() override
    {
        auto stopped = recorderState(QMediaRecorder::StoppedState);
        _recorder->stop();
        const bool done = co_await stopped;
        // Asks the recorder where it wrote, since that can differ from the location requested, for
        // instance by an added extension.
        const QString path = _recorder->actualLocation().toLocalFile();
        if (!done || path.isEmpty() || !QFile::exists(path))
            throw std::runtime_error("nothing was recorded");
        co_return path;
    }

    // Switches the same controller to another device, so the session, sink and recorder stay in
    // use. It does not wait for a frame, so frame() can still return the previous device's picture
    // for a moment. An unknown id throws before the running camera is touched.
    QCoro::Task<void> setCamera(CameraInfo camera) override
    {
        for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
            if (QString::fromLatin1(device.id()) != camera.id)
                continue;
            _camera->setCameraDevice(device);
            _camera->start();
            co_return;
        }
        throw std::runtime_error("no such camera");
    }

private:
    // Completes with true once the recorder is in `state`, false on an error
    // or after 5 s.
    QFuture<bool> recorderState(QMediaRecorder::RecorderState state)
    {
        auto promise = std::make_shared<QPromise<bool>>();
        promise->start();
        // settle is built before the connections it has to undo, so it shares the list with this
        // method, which fills it afterwards.
        auto settle = std::make_shared<std::function<void(bool)>>();
        auto connections = std::make_shared<std::vector<QMetaObject::Connection>>();
        *settle = [promise, connections](bool ok) {
            if (promise->future().isFinished())
                return;
            // Drops both connections on the first outcome, so later state changes do not reach a
            // settled wait.
            for (const auto& c : *connections)
                QObject::disconnect(c);
            promise->addResult(ok);
            promise->finish();
        };
        connections->push_back(connect(_recorder, &QMediaRecorder::recorderStateChanged, this,
                                       [settle, state](QMediaRecorder::RecorderState now) {
                                           if (now == state)
                                               (*settle)(true);
                                       }));
        connections->push_back(connect(_recorder, &QMediaRecorder::errorOccurred, this,
                                       [settle](QMediaRecorder::Error, const QString&) { (*settle)(false); }));
        QTimer::singleShot(5000, this, [settle] { (*settle)(false); });
        // Stopping a recorder that is already stopped raises no state change; without this the
        // wait would run its full 5 s and report failure.
        if (_recorder->recorderState() == state && state == QMediaRecorder::StoppedState)
            (*settle)(true);
        return promise->future();
    }

    QCamera* _camera = nullptr;
    QVideoSink* _sink = nullptr;
    QImageCapture* _capture = nullptr;
    QMediaRecorder* _recorder = nullptr;
    QMediaCaptureSession _session;
    QImage _frame;
};

class QtCameraSystem final : public CameraSystem {
public:
    // The id is the device's id as Latin-1 text; open() and setCamera() compare it in the same
    // form. A position that is neither back nor front is listed as external.
    QList<CameraInfo> cameras() override
    {
        QList<CameraInfo> out;
        for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
            LensDirection lens = LensDirection::external;
            if (device.position() == QCameraDevice::BackFace)
                lens = LensDirection::back;
            else if (device.position() == QCameraDevice::FrontFace)
                lens = LensDirection::front;
            out.push_back({QString::fromLatin1(device.id()), device.description(), lens});
        }
        return out;
    }

    // Looks through the devices present now, so a camera unplugged since cameras() was called ends
    // in the exception. If the start fails, the controller is destroyed as the exception leaves.
    QCoro::Task<std::unique_ptr<CameraController>> open(CameraInfo camera, CameraPreset preset, bool audio) override
    {
        for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
            if (QString::fromLatin1(device.id()) != camera.id)
                continue;
            auto controller = std::make_unique<QtCameraController>(device, preset, audio);
            auto starting = controller->start();
            if (!co_await starting)
                throw std::runtime_error("the camera did not start");
            co_return std::unique_ptr<CameraController>(std::move(controller));
        }
        throw std::runtime_error("no such camera");
    }
};

// A local static is built on first use, so the slot is ready even when called during static
// initialization.
std::unique_ptr<CameraSystem>& cameraSystemSlot()
{
    static std::unique_ptr<CameraSystem> system;
    return system;
}

}  // namespace

// Creates the Qt system on first need, unless one was set before. The reference lasts until
// setCameraSystem() replaces the object.
CameraSystem& cameraSystem()
{
    if (!cameraSystemSlot())
        cameraSystemSlot() = std::make_unique<QtCameraSystem>();
    return *cameraSystemSlot();
}

// Destroys the previous system. Passing null makes the next cameraSystem() call create the Qt one
// again.
void setCameraSystem(std::unique_ptr<CameraSystem> system) { cameraSystemSlot() = std::move(system); }

}  // namespace kestu::platform
