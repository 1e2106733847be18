// The camera recorder of the studio: it opens the preferred lens (the
// setting "record with the front camera"), keeps the zoom inside the
// camera's range, switches lenses, and records video at 30 frames and the
// given bit rate into a private folder while it holds the recording focus.
// Without a camera it answers false quietly and asks again next time.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/recording/recording_audio.h"
#include "platform/camera.h"

namespace kestu {

class RecRecorder : public QObject {
    Q_OBJECT
public:
    static constexpr int kFps = 30;

    explicit RecRecorder(platform::CameraPreset preset = platform::CameraPreset::high, int videoBitrate = 3'000'000);
    ~RecRecorder() override;

    QCoro::Task<bool> prepare();
    bool isReady() const;
    bool isFront() const { return _current.lens == platform::LensDirection::front; }
    QCoro::Task<bool> start();
    QCoro::Task<std::optional<QString>> stop();
    // `isFront` after the switch.
    QCoro::Task<bool> switchCamera();
    QCoro::Task<void> setZoom(double zoom);
    QCoro::Task<void> release();

    platform::CameraController* camera() const { return _controller.get(); }
    double zoom() const { return _zoom; }
    double minZoom() const { return _minZoom; }
    double maxZoom() const { return _maxZoom; }
    int videoBitrate() const { return _videoBitrate; }

    // Asks for the camera; start-up installs the system's question. None:
    // allowed.
    static std::function<QCoro::Task<bool>()>& cameraAllowed();

private:
    void readZoomRange();

    RecordingAudio _focus;
    platform::CameraPreset _preset;
    int _videoBitrate;
    std::unique_ptr<platform::CameraController> _controller;
    platform::CameraInfo _current;
    std::optional<QList<platform::CameraInfo>> _cameras;
    double _zoom = 1;
    double _minZoom = 1;
    double _maxZoom = 1;
    QString _folder;
};

}  // namespace kestu
