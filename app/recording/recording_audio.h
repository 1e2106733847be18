// The recording focus: every recorder holds it while it records, and
// `micRecording` stays true while anyone holds it, so playback keeps quiet.
// Focus steps run one after another; the desktop's steps do nothing.
#pragma once

#include <functional>

#include <QCoro/QCoroTask>

namespace kestu {

class RecordingAudio {
public:
    RecordingAudio() = default;
    ~RecordingAudio();
    RecordingAudio(const RecordingAudio&) = delete;
    RecordingAudio& operator=(const RecordingAudio&) = delete;

    bool held() const { return _held; }

    // Takes the focus once for this recorder; a failing focus step gives it
    // back and passes the failure on.
    QCoro::Task<void> begin();
    // Gives it back once; nothing when not held.
    QCoro::Task<void> end();

    // How many recorders hold the focus.
    static int holders();
    // Tests: steps that fail or wait. None: the desktop's steps (nothing).
    static void setFocusSteps(std::function<QCoro::Task<void>()> acquire,
                              std::function<QCoro::Task<void>()> release);
    static void reset();

private:
    bool _held = false;
};

}  // namespace kestu
