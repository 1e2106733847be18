// The studio's capture: when its camera runs, how it is started and stopped
// (one step at a time, each checking after every wait that its wish still
// holds), the lens flip, photo or video, the self-timer, recording with its
// length limit and the sound that plays meanwhile, and pauses for pickers.
// The page owns one and tells it through `Host` what it needs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <QCoro/QCoroTask>

#include "app/core/async.h"
#include "app/core/clock.h"
#include "app/studio/studio_state.h"
#include "platform/camera.h"

namespace kestu {

class MpvPlayer;

// What the page is showing, for whether the camera should run now.
struct StudioCameraNeeds {
    bool disposed = false;
    bool restoring = false;
    bool foreground = true;
    int pauseDepth = 0;
    bool storyMedia = false;
    bool textCard = false;
    bool postPreview = false;
    StudioMode mode = StudioMode::post;
    // The rec mode has a recorded video or a montage.
    bool recWork = false;
};

// Whether the camera should run: the reasons against it, in their order.
bool studioNeedsCamera(const StudioCameraNeeds& needs);

// The self-timer's click: a short tone made here, as WAV bytes.
QByteArray studioClickSound();
// Plays the click; tests count the calls instead.
std::function<void()>& studioCameraClick();

class StudioCamera : public QObject {
    Q_OBJECT
public:
    static constexpr int kStoryMaxSeconds = 60;
    static constexpr int kMaxSeconds = 180;
    static constexpr int kVideoBitrate = 6'000'000;

    struct Host {
        // The page's values, the pause depth aside (the camera keeps it).
        std::function<StudioCameraNeeds()> needs;
        std::function<int()> generation;
        // A state update: the page builds itself again.
        std::function<void()> changed;
        // A photo or a video taken, for the current mode.
        std::function<void(QStringList)> chosen;
    };

    explicit StudioCamera(Host host, QObject* parent = nullptr);
    ~StudioCamera() override;

    platform::LensDirection lens() const { return _lens; }
    bool videoCapture() const { return _videoCapture; }
    platform::CameraController* camera() const { return _camera.get(); }
    bool ready() const { return _camera && _camera->initialized(); }
    bool failed() const { return _failed; }
    int pauseDepth() const { return _pauseDepth; }
    bool recording() const { return _recording; }
    bool captureBusy() const { return _captureBusy; }
    int delay() const { return _delay; }
    int countdown() const { return _countdown; }
    int recordingSeconds() const { return _recordingSeconds; }
    const std::optional<QString>& sound() const { return _sound; }
    // Recording, starting or stopping, or counting down: what the stage keeps
    // the disturbing controls off for.
    bool capturing() const { return _recording || _captureBusy || _countdown > 0; }

    bool wantVideo() const;
    int maxSeconds() const;
    bool needsCamera() const;

    void setVideoCapture(bool video) { _videoCapture = video; }
    void setSound(std::optional<QString> sound) { _sound = std::move(sound); }

    // Brings the camera in line with what is needed, the lens and the video
    // wish; done once this step has run.
    Future<bool> sync();
    // The camera off while `action` runs, on again afterwards.
    QCoro::Task<void> withCameraPaused(std::function<QCoro::Task<void>()> action);
    void flip();
    QCoro::Task<void> shoot();
    QCoro::Task<void> fire(platform::CameraController* camera);
    void cycleDelay();
    QCoro::Task<void> toggleRecording(platform::CameraController* camera);
    QCoro::Task<void> stopRecording();
    // The program left the foreground: tickers, the sound and the countdown
    // stop; an unfinished recording is dropped with the camera.
    void leaveForeground();
    // The page has gone: nothing is started any more.
    void dispose();

private:
    struct Wish {
        platform::LensDirection lens;
        bool video;
        int generation;
        bool operator==(const Wish&) const = default;
    };
    Wish wish() const;
    QCoro::Task<void> step(Future<bool> previous, Completer<bool> done);
    QCoro::Task<void> syncStep();
    void release(std::unique_ptr<platform::CameraController> camera);
    void changed();
    void playSound();
    void stopSound();

    Host _host;
    bool _disposed = false;
    platform::LensDirection _lens = platform::LensDirection::back;
    bool _videoCapture = false;
    std::unique_ptr<platform::CameraController> _camera;
    bool _failed = false;
    int _openedGeneration = -1;
    std::optional<platform::LensDirection> _openedLens;
    bool _openedVideo = false;
    Future<bool> _chain;
    int _pauseDepth = 0;
    bool _recording = false;
    bool _captureBusy = false;
    int _delay = 0;
    int _countdown = 0;
    Timer _countdownTicker;
    int _recordingSeconds = 0;
    Timer _recordingTicker;
    std::optional<QString> _sound;
    std::shared_ptr<MpvPlayer> _player;
    QString _playerFile;
};

}  // namespace kestu
