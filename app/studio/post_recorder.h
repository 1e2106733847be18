// The post recorder: a bottom sheet with a timer and one record button that
// records a sound (or, on Linux, a short video through ffmpeg) for a
// publication without leaving the screen the user is on. An audio take is
// then named by the user, and the name becomes its file name.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/core/async.h"
#include "app/core/clock.h"

class QLabel;
class QProcess;

namespace kestu {

class Pressable;
class SegmentedTabs;
class VoiceRecorder;

struct PostRecording {
    QString file;
    bool video = false;
};

// The ffmpeg arguments of a video take written to `output`: the first camera
// and the default microphone, at most 1280×720 and 180 s, H.264 and AAC.
QStringList studioVideoArgs(const QString& output);

// A typed recording name as a file name: trimmed, with / \ : * ? " < > |
// replaced by "_".
QString studioRecordingName(const QString& typed);

// Moves `file` into a new folder beside it named "studio-audio-…", as
// "<name>.m4a", and gives the moved file; `file` itself when the name is
// empty or the move fails.
QString moveRecordingUnderName(const QString& file, const QString& name);

// Asks for a name ("Recording name") and gives the file, moved when a name
// was given.
QCoro::Task<QString> nameRecordedAudio(QWidget* context, QString file);

// Opens the sheet over `context`'s window; none when it was dismissed or the
// take could not be answered. Audio takes come back named.
QCoro::Task<std::optional<PostRecording>> recordPostMedia(QWidget* context, bool allowVideo = true);

class PostRecorder : public QWidget {
    Q_OBJECT
public:
    static constexpr std::int64_t kVideoLimitMs = 180000;
    static constexpr std::int64_t kStopWaitMs = 5000;

    PostRecorder(QWidget* window, bool allowVideo);
    ~PostRecorder() override;

    // Completes once: the take, or none.
    Future<std::optional<PostRecording>> answer() const { return _answer.future(); }

    bool videoOffered() const { return _videoOffered; }
    bool videoMode() const { return _videoMode; }
    bool recording() const { return _recording; }
    bool busy() const { return _busy; }
    bool failed() const { return _failed; }
    // "m:ss" of the take.
    QString elapsedText() const;
    std::int64_t elapsedMs() const;

    // What the controls do.
    void pressRecord();
    void selectMode(bool video);
    // A tap outside, Escape: answers none.
    void dismiss();

    QWidget* card() const { return _card; }
    Pressable* recordButton() const { return _button; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> run(std::function<QCoro::Task<void>()> operation);
    QCoro::Task<void> toggle();
    QCoro::Task<void> startTake();
    QCoro::Task<void> endTake();
    QCoro::Task<std::optional<QString>> stopTake();
    QCoro::Task<void> discardTake();
    bool startVideo();
    void tick();
    void releaseDevices();
    void applicationStateChanged(Qt::ApplicationState state);
    void close(std::optional<PostRecording> answer);
    bool topmost() const;
    void refresh();
    void place();

    bool _videoOffered = false;
    bool _videoMode = false;
    bool _recording = false;
    bool _busy = false;
    bool _failed = false;
    bool _suspended = false;
    bool _closed = false;

    // The stopwatch: time banked before the running stretch began.
    std::int64_t _bankedMs = 0;
    std::optional<std::int64_t> _runningSince;
    Timer _ticker;

    std::unique_ptr<VoiceRecorder> _recorder;
    std::shared_ptr<QProcess> _capture;
    QString _captureOutput;

    Completer<std::optional<PostRecording>> _answer;
    QWidget* _card = nullptr;
    SegmentedTabs* _modes = nullptr;
    QLabel* _time = nullptr;
    QLabel* _failure = nullptr;
    Pressable* _button = nullptr;
};

// Opens the sheet over `context`'s window; null without a window.
PostRecorder* openPostRecorder(QWidget* context, bool allowVideo);

}  // namespace kestu
