// The voice-message recorder of a chat view: a hold-to-record gesture drives
// it through the record button; a recording becomes an attachment message on
// the same sending road as any file.
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>

#include "app/chat/chat_controller.h"
#include "app/core/app_events.h"
#include "app/core/async.h"
#include "app/core/desktop_log.h"
#include "app/core/locale.h"
#include "app/core/settings.h"
#include "app/l10n/app_localizations.h"
#include "app/recording/voice_recorder.h"

namespace kestu {

// The reference leads to one function-local static, so a callback set through it holds for every
// controller. While it is empty, _startVoice takes the answer as yes through
// chatVoiceGrantedWithoutAsking.
std::function<QCoro::Task<bool>()>& ChatController::microphoneAlreadyGranted()
{
    static std::function<QCoro::Task<bool>()> ask;
    return ask;
}

namespace {

QCoro::Task<bool> chatVoiceGrantedWithoutAsking() { co_return true; }

}  // namespace

// Leaves _recordSeconds and _recordedBeforeMs alone, so recordedMs still gives the length after
// _endRecording.
void ChatController::_clearGesture()
{
    _recordLocked = false;
    _recordPaused = false;
    _recordDrag = {};
}

void ChatController::_beginStarting()
{
    _clearGesture();
    _recordStarting = true;
    notify();
}

// Clears the gesture only when no recording came of the start: a lock set by lockRecording during
// the wait must survive into the running recording.
void ChatController::_endStarting()
{
    if (!_recordStarting)
        return;
    _recordStarting = false;
    if (!_recording)
        _clearGesture();
    notify();
}

QCoro::Task<bool> ChatController::startVoice()
{
    // The flags cover a take from its start until the recorder has stopped, so a new one is
    // refused while the last is still being finished.
    if (_disposed || _recording || _recordStarting || _recordFinishing)
        co_return false;
    QPointer<ChatController> self = this;
    // True only while this start runs. Clearing it from elsewhere is how a release or a cancel
    // reaches _startVoice.
    _holding = true;
    _beginStarting();
    bool started = false;
    try {
        auto starting = _startVoice();
        started = co_await std::move(starting);
    } catch (...) {
        started = false;
    }
    // The controller can be destroyed during the wait, so no member may be touched before this
    // test.
    if (!self)
        co_return false;
    _holding = false;
    _endStarting();
    co_return started;
}

// After its waits it tests again whether the controller lives and _holding still stands, because
// cancelVoice and stopVoiceAndSend only clear _holding while _recording is false.
QCoro::Task<bool> ChatController::_startVoice()
{
    QPointer<ChatController> self = this;
    QElapsedTimer watch;
    watch.start();
    auto& ask = microphoneAlreadyGranted();
    auto asking = ask ? ask() : chatVoiceGrantedWithoutAsking();
    const bool granted = co_await std::move(asking);
    if (!self || _disposed)
        co_return false;
    if (!granted) {
        _holding = false;
        co_return false;
    }
    if (!_holding)
        co_return false;
    if (!_recorder)
        _recorder = makeVoiceRecorder();
    QPointer<VoiceRecorder> recorder = _recorder.get();
    auto starting = recorder->start();
    const bool running = co_await std::move(starting);
    if (!self || _disposed || !recorder)
        co_return false;
    if (!running)
        co_return false;
    if (!_holding) {
        // Released or cancelled while the recorder started: stop it again and
        // throw the take away.
        auto stopping = recorder->stop();
        const auto path = co_await std::move(stopping);
        if (path)
            VoiceRecorder::discardTake(*path);
        co_return false;
    }
    dlog(QStringLiteral("voice note: hold -> recording in ") + QString::number(watch.elapsed()) +
         QStringLiteral("ms"));
    _recording = true;
    _recordSeconds = 0;
    _recordedBeforeMs = 0;
    _recordingSinceMs = clock().nowMs();
    _startVoiceClock();
    // Started once per take and left alone by pause and resume. When it runs out, the take is sent
    // as on a release, neither silent nor whenOnline.
    _recordLimit.start(kVoiceLimitMs, [this] {
        runLogged(stopVoiceAndSend(false, false), QStringLiteral("chat: voice limit"));
    });
    notify();
    co_return true;
}

QCoro::Task<void> ChatController::startVoiceLocked()
{
    // startVoice yields false when the controller is gone, so lockRecording is reached only with a
    // live one.
    auto starting = startVoice();
    if (co_await std::move(starting))
        lockRecording();
}

void ChatController::_startVoiceClock()
{
    // A fresh second on every start and resume: part-seconds before a pause
    // are not counted.
    _voiceClock.stop();
    _voiceClock.startPeriodic(kVoiceClockMs, [this] {
        ++_recordSeconds;
        _voiceTick.setValue(_voiceTick.value() + 1);
    });
}

void ChatController::setRecordDrag(QPointF offset)
{
    if (!_recording || _recordLocked)
        return;
    _recordDrag = offset;
    notify();
}

void ChatController::lockRecording()
{
    // _holding lets the lock be set during the start too, before _recording is true.
    if (!(_recording || _holding) || _recordLocked)
        return;
    _recordLocked = true;
    _recordDrag = {};
    notify();
}

QCoro::Task<void> ChatController::pauseRecording()
{
    if (!_recording || _recordPaused || !_recorder)
        co_return;
    _recordPaused = true;
    _voiceClock.stop();  // the limit keeps counting: pauses are included
    // Must run before the mark is reset: with 4000 ms from before, a mark at 10000 and the clock
    // at 12500 it stores 6500; without the mark it would stay at 4000.
    _recordedBeforeMs = recordedMs();
    _recordingSinceMs.reset();
    notify();
    auto pausing = _recorder->pause();
    co_await std::move(pausing);
}

QCoro::Task<void> ChatController::resumeRecording()
{
    if (!_recording || !_recordPaused || !_recorder)
        co_return;
    QPointer<ChatController> self = this;
    // Cleared before the wait, so a second call returns at the guard. A pause that comes during
    // the wait sets it again, and the test after the wait then leaves the clock stopped.
    _recordPaused = false;
    notify();
    auto resuming = _recorder->resume();
    co_await std::move(resuming);
    if (self && _recording && !_recordPaused) {
        _recordingSinceMs = clock().nowMs();
        _startVoiceClock();
    }
}

std::int64_t ChatController::recordedMs() const
{
    return _recordedBeforeMs + (_recordingSinceMs ? clock().nowMs() - *_recordingSinceMs : 0);
}

void ChatController::_endRecording()
{
    _recordedBeforeMs = recordedMs();
    _recordingSinceMs.reset();
    _recording = false;
    _clearGesture();
    _voiceClock.stop();
    _recordLimit.stop();
    notify();
}

// _endRecording clears _recording before the first wait, so a second stop, such as the limit and a
// release together, returns at its guard. _recordFinishing keeps startVoice out until the recorder
// has stopped. A recorder that throws counts as no take.
QCoro::Task<std::optional<QString>> ChatController::_finishCapture()
{
    QPointer<ChatController> self = this;
    _recordFinishing = true;
    _endRecording();
    std::optional<QString> path;
    if (_recorder) {
        QPointer<VoiceRecorder> recorder = _recorder.get();
        try {
            auto stopping = recorder->stop();
            path = co_await std::move(stopping);
        } catch (...) {
            path.reset();
        }
    }
    // The caller gets none once the controller is gone, so the take has to be discarded here.
    if (!self) {
        if (path)
            VoiceRecorder::discardTake(*path);
        co_return std::nullopt;
    }
    _recordFinishing = false;
    notify();
    co_return path;
}

QCoro::Task<void> ChatController::cancelRecording()
{
    if (!(_recording || _holding))
        co_return;
    auto cancelling = cancelVoice();
    co_await std::move(cancelling);
}

QCoro::Task<void> ChatController::cancelVoice()
{
    _holding = false;  // a recorder still starting is stopped by the start
    if (!_recording)
        co_return;
    auto finishing = _finishCapture();
    const auto path = co_await std::move(finishing);
    if (path)
        VoiceRecorder::discardTake(*path);
}

QCoro::Task<void> ChatController::stopRecordingAndSend(bool silent, bool whenOnline)
{
    if (!(_recording || _holding))
        co_return;
    auto stopping = stopVoiceAndSend(silent, whenOnline);
    co_await std::move(stopping);
}

QCoro::Task<void> ChatController::stopVoiceAndSend(bool silent, bool whenOnline)
{
    _holding = false;  // a release during the start ends it without a message
    if (!_recording)
        co_return;
    QPointer<ChatController> self = this;
    // The clock on screen counts whole seconds afresh after each start and
    // resume; the message carries what was recorded, to the nearest second,
    // so the part-seconds of a short hold are not lost.
    const std::int64_t recorded = recordedMs();
    // Rounds to the nearest tick of kVoiceClockMs, but less than one full tick is 0: 1.4 ticks
    // give 1, 1.5 give 2, and 0.9 gives 0 where rounding alone would give 1. A result of 0 is not
    // sent.
    const int seconds = recorded < kVoiceClockMs ? 0 : int((recorded + kVoiceClockMs / 2) / kVoiceClockMs);
    auto finishing = _finishCapture();
    const std::optional<QString> path = co_await std::move(finishing);
    if (!path)
        co_return;
    QByteArray bytes;
    {
        QFile file(*path);
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }
    // The sending road keeps its own copy from here on.
    VoiceRecorder::discardTake(*path);
    // Tested only after the file was read and discarded, so a take that is not sent is discarded
    // as well.
    if (!self || _disposed || seconds < 1 || bytes.isEmpty())
        co_return;
    const QString name = path->mid(path->lastIndexOf(u'/') + 1);
    UploadArgs args;
    args.durationSeconds = seconds;
    args.suppressNoise = appSettings().value().recordingNoiseSuppress;
    args.skipEncode = true;
    // Handed on: the sending road delivers it from here, whenever it can.
    runLogged(_uploadAndSend(std::move(bytes), QStringLiteral("audio/mp4"), name, silent, whenOnline, std::move(args)),
              QStringLiteral("chat: voice note"));
}

// Shows a notice while idle and does nothing during a take; _videoMode is not changed here.
void ChatController::toggleMode()
{
    if (_recordStarting || _recording || _recordFinishing)
        return;
    showNotice(appStrings().recNoCameraHere());
}

void ChatController::cancelVideo() { _videoMode = false; }

}  // namespace kestu
