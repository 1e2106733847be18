/*
 * Runs a sheet over the window that records one take, sound through a VoiceRecorder or video
 * through an ffmpeg process, and hands it over by completing a future. Starting, stopping and mode
 * changes go through run(), which lets one operation in at a time under _busy. Closing or hiding
 * the app sets _suspended; an operation still waiting then gives up when it resumes, and run()
 * releases the devices after it. close() completes the answer, but deletion waits for the running
 * operation. An audio take is afterwards offered a name and moved into a folder of its own.
 */
#include "app/studio/post_recorder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "app/core/app_paths.h"
#include "app/desktop/app_permissions.h"
#include "app/l10n/app_localizations.h"
#include "app/recording/voice_recorder.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/ask_text.h"
#include "app/widgets/icons.h"
#include "app/widgets/pressable.h"
#include "app/widgets/segmented_tabs.h"

namespace kestu {

namespace {

constexpr Icon studioIconVideocam{0xe04b};
constexpr Icon studioIconStop{0xe047};
constexpr int studioSheetMaxWidth = 480;
constexpr int studioButtonSize = 72;

// The red round record button; its icon says what a press does.
class StudioRecordButton final : public Pressable {
public:
    explicit StudioRecordButton(QWidget* parent)
        : Pressable(parent)
    {
        setCircle(true);
        setFixedSize(studioButtonSize, studioButtonSize);
    }
    // Hides QWidget::show() for this type: a call without arguments needs a QWidget pointer.
    void show(Icon icon, const QString& tip, bool enabled)
    {
        _icon = icon;
        setToolTip(tip);
        setEnabled(enabled);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(isEnabled() ? 1.0 : 0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xE5, 0x39, 0x35));
        // Inset by one pixel so that the smoothed edge is not cut off by the widget's bounds.
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        paintIcon(p, _icon, rect(), 34, Qt::white);
    }

private:
    Icon _icon = Icons::mic;
};

}  // namespace

// Reads the camera through v4l2 and the default PulseAudio source. The scale fits the picture into
// 1280x720 and keeps its shape, so 640x480 becomes 960x720; the sides are forced even because
// yuv420p halves them for colour. With -t 180 ffmpeg ends by itself after 180 seconds, which
// startVideo() handles as the end of the take. The output path must stay last.
QStringList studioVideoArgs(const QString& output)
{
    return {QStringLiteral("-loglevel"),
            QStringLiteral("error"),
            QStringLiteral("-f"),
            QStringLiteral("v4l2"),
            QStringLiteral("-i"),
            QStringLiteral("/dev/video0"),
            QStringLiteral("-f"),
            QStringLiteral("pulse"),
            QStringLiteral("-i"),
            QStringLiteral("default"),
            QStringLiteral("-vf"),
            QStringLiteral("scale=1280:720:force_original_aspect_ratio=decrease:force_divisible_by=2"),
            QStringLiteral("-c:v"),
            QStringLiteral("libx264"),
            QStringLiteral("-preset"),
            QStringLiteral("ultrafast"),
            QStringLiteral("-pix_fmt"),
            QStringLiteral("yuv420p"),
            QStringLiteral("-c:a"),
            QStringLiteral("aac"),
            QStringLiteral("-t"),
            QStringLiteral("180"),
            output};
}

// Makes typed text usable as one file name: "a/b: c" becomes "a_b_ c". A slash left in would turn
// into a folder in moveRecordingUnderName(). Blank input gives an empty name, which there means no
// move.
QString studioRecordingName(const QString& typed)
{
    QString name = typed.trimmed();
    for (QChar& c : name)
        if (QStringView(u"/\\:*?\"<>|").contains(c))
            c = u'_';
    return name;
}

// Moves the file into a new folder beside it, so two takes given the same name do not collide and
// the name needs no number added. An empty name or a failed step returns the old path, where the
// file still is.
QString moveRecordingUnderName(const QString& file, const QString& name)
{
    if (name.isEmpty())
        return file;
    const QFileInfo info(file);
    QTemporaryDir folder(info.absolutePath() + QStringLiteral("/studio-audio-XXXXXX"));
    if (!folder.isValid())
        return file;
    // Without this the folder, with the recording in it, would be deleted when this function
    // returns.
    folder.setAutoRemove(false);
    const QString target = folder.path() + u'/' + name + QStringLiteral(".m4a");
    if (!QFile::rename(file, target)) {
        // Automatic removal is off by now, so the empty folder has to be removed by hand.
        QDir(folder.path()).removeRecursively();
        return file;
    }
    return target;
}

QCoro::Task<QString> nameRecordedAudio(QWidget* context, QString file)
{
    const bool russian = AppLocalizations::of(context).localeName() == u"ru";
    AskTextOptions options;
    options.maxLength = 100;
    options.allowEmpty = true;
    auto asking = askText(context, QCoreApplication::translate("QPlatformTheme", "OK"), QString(),
                          russian ? QStringLiteral("Название записи") : QStringLiteral("Recording name"), options);
    const std::optional<QString> typed = co_await asking;
    // A dismissed question and an empty answer both end as an empty name, and the take keeps its
    // path.
    co_return moveRecordingUnderName(file, studioRecordingName(typed.value_or(QString())));
}

PostRecorder* openPostRecorder(QWidget* context, bool allowVideo)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        return nullptr;
    // The window owns the sheet as its parent; after close() the sheet deletes itself earlier, so
    // callers should not keep the bare pointer.
    return new PostRecorder(window, allowVideo);
}

QCoro::Task<std::optional<PostRecording>> recordPostMedia(QWidget* context, bool allowVideo)
{
    QPointer<QWidget> caller(context);
    PostRecorder* sheet = openPostRecorder(context, allowVideo);
    if (!sheet)
        co_return std::nullopt;
    // Only the future is used from here on: the sheet may be gone by the time the answer is read.
    const Future<std::optional<PostRecording>> answered = sheet->answer();
    std::optional<PostRecording> take = co_await answered;
    // A name is asked for audio alone, and only while the widget that opened the sheet still
    // exists to show the question.
    if (!take || take->video || !caller)
        co_return take;
    auto naming = nameRecordedAudio(caller, take->file);
    take->file = co_await naming;
    co_return take;
}

// --- PostRecorder -------------------------------------------------------------------------------------

PostRecorder::PostRecorder(QWidget* window, bool allowVideo)
    : QWidget(window)
{
#ifdef Q_OS_LINUX
    // The capture command uses Linux inputs, so on other systems the video mode is not offered,
    // whatever the caller allows.
    _videoOffered = allowVideo;
#else
    Q_UNUSED(allowVideo);
#endif
    setObjectName(QStringLiteral("postRecorder"));
    setGeometry(window->rect());
    // Lets eventFilter() see the window's resizes, which the sheet has to follow.
    window->installEventFilter(this);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { applicationStateChanged(state); });

    const AppLocalizations& t = AppLocalizations::of(window);
    _card = new QWidget(this);
    _card->setObjectName(QStringLiteral("postRecorderCard"));
    auto* column = new QVBoxLayout(_card);
    column->setContentsMargins(24, 20, 24, 28);
    column->setSpacing(14);

    if (_videoOffered) {
        _modes = new SegmentedTabs({t.commonAudio(), t.previewVideo()}, 0,
                                   [this](int index) { selectMode(index == 1); }, {}, _card);
        column->addWidget(_modes, 0, Qt::AlignHCenter);
    }
    _time = new QLabel(_card);
    _time->setObjectName(QStringLiteral("postRecorderTime"));
    QFont timeFont = _time->font();
    timeFont.setPixelSize(textPx(40));
    timeFont.setWeight(QFont::Bold);
    _time->setFont(timeFont);
    _time->setAlignment(Qt::AlignCenter);
    followSkinText(_time, &KestuSkin::text);
    column->addWidget(_time);

    _failure = new QLabel(_card);
    QFont failureFont = _failure->font();
    failureFont.setPixelSize(textPx(14));
    _failure->setFont(failureFont);
    _failure->setAlignment(Qt::AlignCenter);
    followSkinText(_failure, &KestuSkin::danger);
    column->addWidget(_failure);


    auto* button = new StudioRecordButton(_card);
    button->setObjectName(QStringLiteral("postRecorderButton"));
    button->setOnTap([this] { pressRecord(); });
    // Has to be set before the wording block below, whose refresh() call uses _button.
    _button = button;
    column->addWidget(button, 0, Qt::AlignHCenter);

    // Worded now and again in a new language.
    onLanguageChange(this, [this] {
        const AppLocalizations& now = AppLocalizations::of(this);
        _failure->setText(now.createPostFailed());
        if (_modes)
            _modes->setLabels({now.commonAudio(), now.previewVideo()});
        refresh();
    });
    place();
    show();
    raise();
    // Key presses go to the focused widget; the sheet needs the focus for Escape to reach it.
    setFocus(Qt::OtherFocusReason);
}

PostRecorder::~PostRecorder()
{
    // Disconnected before the kill, so that the finished handler does not run on a half-destroyed
    // sheet.
    if (_capture) {
        _capture->disconnect();
        _capture->kill();
        _capture->waitForFinished(1000);
    }
    // Covers a sheet destroyed together with its window, without close(): whoever awaits the
    // answer gets none instead of waiting on.
    _answer.complete(std::nullopt);
}

std::int64_t PostRecorder::elapsedMs() const
{
    // Banked time plus the running stretch: 4000 ms banked, running since 10000 and now 12500 give
    // 6500. While stopped, _runningSince is empty and the value stands still.
    return _bankedMs + (_runningSince ? clock().nowMs() - *_runningSince : 0);
}

QString PostRecorder::elapsedText() const
{
    const std::int64_t seconds = elapsedMs() / 1000;
    // Minutes are not padded, seconds are: 65432 ms is 65 whole seconds and reads 1:05.
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void PostRecorder::pressRecord()
{
    if (_closed)
        return;
    runLogged(run([this] { return toggle(); }), QStringLiteral("studio: record"));
}

void PostRecorder::selectMode(bool video)
{
    // The mode decides how stopTake() ends a take, so it must not change while one is recording.
    if (_closed || !_videoOffered || _recording)
        return;
    runLogged(run([this, video]() -> QCoro::Task<void> {
                  _videoMode = video;
                  // Clears the time that an earlier take left on the display.
                  _bankedMs = 0;
                  _runningSince.reset();
                  co_return;
              }),
              QStringLiteral("studio: mode"));
}

void PostRecorder::dismiss() { close(std::nullopt); }

// The gate for every operation; a call made while another runs is dropped, not queued. The
// operation is taken by value on purpose: a lambda coroutine reads its captures from the closure,
// which has to live in this frame until the await is over.
QCoro::Task<void> PostRecorder::run(std::function<QCoro::Task<void>()> operation)
{
    if (_busy)
        co_return;
    QPointer<PostRecorder> self(this);
    _busy = true;
    _failed = false;
    refresh();
    try {
        auto running = operation();
        co_await running;
    } catch (const std::exception& error) {
        // An exception ends here as a log line and the failure text; it does not reach the caller.
        qDebug().noquote() << QStringLiteral("Post recording: ") + QString::fromUtf8(error.what());
        if (self)
            _failed = true;
    }
    // The window may have destroyed the sheet during the await, so no member may be touched before
    // this check.
    if (!self)
        co_return;
    // The app was hidden or the sheet closed meanwhile. Both leave the devices alone while an
    // operation is using them, so they are released here.
    if (_suspended)
        releaseDevices();
    _busy = false;
    // After hiding, a new take may be started again; after closing, the flag stays set so that
    // nothing starts any more.
    if (!_closed)
        _suspended = false;
    refresh();
    // close() leaves the deletion to this line when it is called during an operation.
    if (_closed)
        deleteLater();
}

QCoro::Task<void> PostRecorder::toggle()
{
    // Besides the button, the length limit and a capture that ended by itself come through here,
    // each while _recording is set, and so they stop the take.
    if (_recording) {
        auto ending = endTake();
        co_await ending;
    } else {
        auto starting = startTake();
        co_await starting;
    }
}

QCoro::Task<void> PostRecorder::startTake()
{
    QPointer<PostRecorder> self(this);
    if (_videoMode) {
        // Giving up because of a suspension is no failure to show to the user.
        if (!startVideo() && !_suspended)
            _failed = true;
    } else {
        auto asking = AppPermissions::microphone();
        const bool allowed = co_await asking;
        if (!self)
            co_return;
        if (!allowed || _suspended) {
            _failed = true;
            co_return;
        }
        // Created at the first audio take and kept for the next one, until releaseDevices() drops
        // it.
        if (!_recorder)
            _recorder = makeVoiceRecorder();
        auto starting = _recorder->start();
        const bool started = co_await starting;
        if (!self)
            co_return;
        if (!started)
            _failed = true;
    }
    // A device that opened during a suspension is not released here; run() does it right after
    // this returns.
    if (_failed || _suspended)
        co_return;
    _recording = true;
    _bankedMs = 0;
    // The clock starts once the device runs, so the permission question and the start-up time are
    // not counted.
    _runningSince = clock().nowMs();
    _ticker.startPeriodic(1000, [this] { tick(); });
}

bool PostRecorder::startVideo()
{
    const QString output = appTempDir() + QStringLiteral("/studio_") +
                           QString::number(QDateTime::currentMSecsSinceEpoch() * 1000) + QStringLiteral(".mp4");
    if (_suspended)
        return false;
    auto process = std::make_shared<QProcess>();
    // Nobody reads ffmpeg's output, so it is thrown away. Standard input remains a pipe, because
    // stopTake() sends the quit key through it.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(QStringLiteral("ffmpeg"), studioVideoArgs(output));
    // Blocks the interface for up to five seconds; a missing ffmpeg is noticed here and returns
    // false.
    if (!process->waitForStarted(5000)) {
        qDebug().noquote() << QStringLiteral("Post recording: ffmpeg did not start: ") + process->errorString();
        return false;
    }
    if (_suspended) {
        // _capture is not set yet, so releaseDevices() could not find this process; it has to be
        // killed on the spot.
        process->kill();
        process->waitForFinished(1000);
        return false;
    }
    _capture = process;
    _captureOutput = output;
    QProcess* raw = process.get();
    // A requested stop does not come through here as a second one: stopTake() empties _capture
    // before ffmpeg quits, so the comparison with raw fails.
    connect(raw, &QProcess::finished, this, [this, raw] {
        // The take ended by itself (the length limit or a failure).
        if (!_closed && _capture.get() == raw && _recording && !_busy)
            runLogged(run([this] { return toggle(); }), QStringLiteral("studio: capture ended"));
    });
    return true;
}

void PostRecorder::tick()
{
    refresh();
    // Looked at once per tick, so a take can pass the limit by about a second. Audio takes have no
    // limit here.
    if (_videoMode && _recording && !_busy && elapsedMs() >= kVideoLimitMs)
        runLogged(run([this] { return toggle(); }), QStringLiteral("studio: limit"));
}

QCoro::Task<std::optional<QString>> PostRecorder::stopTake()
{
    QPointer<PostRecorder> self(this);
    // The clock is frozen before any waiting, so the shown time does not grow while the file is
    // being finished.
    _ticker.stop();
    if (_runningSince) {
        _bankedMs += clock().nowMs() - *_runningSince;
        _runningSince.reset();
    }
    if (_videoMode) {
        // From here this coroutine alone holds the process. A close() during the wait finds
        // _capture empty and does not kill ffmpeg while it writes the end of the file.
        std::shared_ptr<QProcess> process = std::exchange(_capture, nullptr);
        const QString output = _captureOutput;
        if (!process)
            co_return std::nullopt;
        // ffmpeg quits in order on a q from standard input and completes the MP4 index; a killed
        // process would leave a file that does not play.
        process->write("q");
        process->closeWriteChannel();
        int code = 0;
        // No await lies between this check and the connect, so an exit is caught by one branch or
        // the other.
        if (process->state() != QProcess::NotRunning) {
            Completer<int> exited;
            QObject::connect(process.get(), &QProcess::finished, process.get(),
                             [exited](int exitCode, QProcess::ExitStatus status) {
                                 exited.complete(status == QProcess::NormalExit ? exitCode : -1);
                             });
            Timer limit;
            // If ffmpeg ignores the request, it is killed after kStopWaitMs. Disconnecting first
            // keeps the kill from completing the future through the handler above; the result is
            // -1, which discards the file.
            limit.start(kStopWaitMs, [exited, process] {
                process->disconnect();
                process->kill();
                process->waitForFinished(1000);
                exited.complete(-1);
            });
            const Future<int> waiting = exited.future();
            code = co_await waiting;
        } else {
            code = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
        }
        if (!self)
            co_return std::nullopt;
        const QFileInfo file(output);
        // A crash counts as -1. A bad exit code, a missing file or an empty one all mean no take,
        // and what was written is removed.
        if (code != 0 || !file.exists() || file.size() == 0) {
            QFile::remove(output);
            co_return std::nullopt;
        }
        co_return output;
    }
    if (!_recorder)
        co_return std::nullopt;
    auto stopping = _recorder->stop();
    std::optional<QString> take = co_await stopping;
    co_return take;
}

QCoro::Task<void> PostRecorder::endTake()
{
    QPointer<PostRecorder> self(this);
    // Cleared before the wait, so neither the finished handler nor tick() asks for another stop.
    _recording = false;
    auto stopping = stopTake();
    const std::optional<QString> file = co_await stopping;
    if (!self)
        co_return;
    if (!file) {
        // A missing file is reported as a failure only if the user did not hide the app or close
        // the sheet meanwhile.
        if (!_suspended)
            _failed = true;
        co_return;
    }
    // The take is handed over only while the sheet is still open and in front; otherwise its file
    // is deleted, as no one will receive it. This close() runs inside run(), which then deletes
    // the sheet.
    if (!_closed && !_suspended && topmost())
        close(PostRecording{*file, _videoMode});
    else
        QFile::remove(*file);
}

// Stops the way endTake() does, but deletes the file and treats a missing one as no failure. It
// serves a take interrupted by hiding the app.
QCoro::Task<void> PostRecorder::discardTake()
{
    QPointer<PostRecorder> self(this);
    _recording = false;
    auto stopping = stopTake();
    const std::optional<QString> file = co_await stopping;
    if (file)
        QFile::remove(*file);
}

// Lets go of camera and microphone at once: ffmpeg is killed rather than asked to quit, and its
// unfinished file is removed. Calling it with nothing open does no harm, since both holders are
// emptied as they are read.
void PostRecorder::releaseDevices()
{
    _ticker.stop();
    if (_runningSince) {
        _bankedMs += clock().nowMs() - *_runningSince;
        _runningSince.reset();
    }
    _recording = false;
    if (std::shared_ptr<QProcess> process = std::exchange(_capture, nullptr)) {
        process->disconnect();
        process->kill();
        process->waitForFinished(1000);
        QFile::remove(_captureOutput);
    }
    if (std::unique_ptr<VoiceRecorder> recorder = std::move(_recorder)) {
        // Disposal takes time and the sheet may be deleted before it ends, so a coroutine of its
        // own takes over the recorder. The pointer goes in as a parameter, not a capture, because
        // the lambda object is gone after this statement while parameters live in the coroutine's
        // frame.
        VoiceRecorder* raw = recorder.release();
        runLogged([](VoiceRecorder* dropped) -> QCoro::Task<void> {
            std::unique_ptr<VoiceRecorder> owned(dropped);
            auto disposing = owned->dispose();
            co_await disposing;
        }(raw),
                  QStringLiteral("studio: release recorder"));
    }
}

void PostRecorder::applicationStateChanged(Qt::ApplicationState state)
{
    // Merely losing the focus (inactive) does not interrupt a take.
    if (state != Qt::ApplicationHidden && state != Qt::ApplicationSuspended)
        return;
    if (!_recording && !_busy)
        return;
    // Set before anything else: a running operation reads it when it resumes and gives up. Without
    // one, the take is discarded just below.
    _suspended = true;
    _ticker.stop();
    if (_runningSince) {
        _bankedMs += clock().nowMs() - *_runningSince;
        _runningSince.reset();
    }
    if (!_busy)
        runLogged(run([this] { return discardTake(); }), QStringLiteral("studio: hidden"));
    refresh();
}

void PostRecorder::close(std::optional<PostRecording> answer)
{
    if (_closed)
        return;
    // Set first, so a second call returns early and the future gets its answer from one close()
    // only.
    _closed = true;
    _suspended = true;
    _ticker.stop();
    if (std::shared_ptr<QProcess> process = std::exchange(_capture, nullptr)) {
        process->disconnect();
        process->kill();
        process->waitForFinished(1000);
        // A take cut off by the dismissal is no take: its file goes too.
        QFile::remove(_captureOutput);
    }
    // A running operation may still be using the recorder; in that case run() releases it
    // afterwards.
    if (!_busy)
        releaseDevices();
    _answer.complete(std::move(answer));
    hide();
    if (!_busy)
        deleteLater();
}

bool PostRecorder::topmost() const
{
    if (!isVisible() || !parentWidget())
        return false;
    // Qt paints later children above earlier ones, so the first visible one found from the back is
    // in front. Separate windows such as dialogs are skipped, since they do not lie within this
    // stack.
    const QObjectList& siblings = parentWidget()->children();
    for (auto it = siblings.crbegin(); it != siblings.crend(); ++it) {
        auto* widget = qobject_cast<QWidget*>(*it);
        if (widget && widget->isVisible() && !widget->isWindow())
            return widget == this;
    }
    return false;
}

void PostRecorder::refresh()
{
    const AppLocalizations& t = AppLocalizations::of(this);
    if (_modes) {
        _modes->setSelected(_videoMode ? 1 : 0);
        // Matches the guards in selectMode() and run(), which would ignore the tap anyway.
        _modes->setEnabled(!_busy && !_recording);
    }
    _time->setText(elapsedText());
    _failure->setVisible(_failed);
    const Icon icon = _recording ? studioIconStop : _videoMode ? studioIconVideocam : Icons::mic;
    // The cast relies on the constructor storing a StudioRecordButton in _button.
    static_cast<StudioRecordButton*>(_button)->show(icon, _recording ? t.commonDone() : t.composeRecord(), !_busy);
    // Showing or hiding the failure line changes the card's height, so the card is measured and
    // placed again.
    _card->adjustSize();
    place();
}

void PostRecorder::place()
{
    if (!parentWidget())
        return;
    setGeometry(parentWidget()->rect());
    const int width = std::min(studioSheetMaxWidth, this->width());
    _card->setFixedWidth(width);
    _card->adjustSize();
    // Capped at the sheet's height for very low windows. In a 1000x700 window, a card 200 high is
    // 480 wide and lands at 260, 500: centred, on the bottom edge.
    const int height = std::min(_card->sizeHint().height(), this->height());
    _card->setGeometry((this->width() - width) / 2, this->height() - height, width, height);
    update();
}

void PostRecorder::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), skin.scrim.isValid() ? skin.scrim : QColor(0, 0, 0, 110));
    // Rounded on top, standing on the window's foot.
    const QRectF card = QRectF(_card->geometry()).adjusted(0.5, 0.5, -0.5, 0);
    QPainterPath path;
    // The shape reaches 22 below the card, and the clip cuts that part off: the lower corners come
    // out square and no line is drawn along the bottom.
    path.addRoundedRect(card.adjusted(0, 0, 0, 22), 22, 22);
    p.setClipRect(card.adjusted(-1, -1, 1, 1));
    p.setPen(QPen(skin.hairline, 1));
    p.setBrush(skin.surface);
    p.drawPath(path);
}

// Accepted so that the press does not pass on to the page beneath, and so that the matching
// release arrives here.
void PostRecorder::mousePressEvent(QMouseEvent* event) { event->accept(); }

void PostRecorder::mouseReleaseEvent(QMouseEvent* event)
{
    // A click beside the card leaves without a take, even while one is being recorded.
    if (!_card->geometry().contains(event->position().toPoint()))
        dismiss();
}

void PostRecorder::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool PostRecorder::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    // The event is only watched, not consumed, so the window still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

}  // namespace kestu
