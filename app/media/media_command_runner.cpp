/*
 * Runs ffmpeg and ffprobe as child processes and turns their output into session results,
 * statistics and probe reports. start() registers a session under a fresh id, checks the inputs,
 * finds the program and launches it; stderr becomes the log and stdout the progress, and a single
 * completion ends the session and takes it out of the runner's map. A refused or unstartable
 * command ends through that same completion, so a caller has one future to wait on. probe() keeps
 * no session: it runs its process inside the coroutine and hands the JSON to parseMediaProbe.
 */
#include "app/media/media_command_runner.h"

#include <charconv>
#include <cmath>

#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>

#include <QCoro/QCoroProcess>
#include <nlohmann/json.hpp>

#include "app/core/json_depth.h"
#include "app/protocol/json_text.h"

namespace kestu {

namespace {

// An ffprobe report nests three levels deep (streams, a stream, its side data);
// anything far deeper is not one.
constexpr int kMediaProbeDepthLimit = 16;
// In bytes, 4 MiB; compared with the report once ffprobe has ended, before any parsing.
constexpr qsizetype kMediaProbeOutputLimit = 4 * 1024 * 1024;
constexpr int kMediaProbeTimeLimitMs = 30'000;

std::unique_ptr<MediaCommandRunner>& mediaRunnerSlot()
{
    static std::unique_ptr<MediaCommandRunner> runner;
    return runner;
}

// An absolute path is taken as it stands or not at all, while a bare name is looked up in PATH.
// Empty means not found. The lookup is repeated for each command, so a program installed later is
// picked up without a restart.
QString mediaProgramPath(const QString& program)
{
    if (QFileInfo(program).isAbsolute())
        return QFileInfo(program).isExecutable() ? program : QString();
    return QStandardPaths::findExecutable(program);
}

// The absolute-path test also turns away ffmpeg's protocol inputs such as "pipe:0", which
// QFileInfo sees as relative names. Folders fail on isFile().
bool mediaLocalFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isAbsolute() && info.exists() && info.isFile();
}

// The last numeric "rotation" in the side data counts, and a "rotate" tag, which is text such as
// "90", overrides it. The sign is kept and fractions are rounded: -89.6 gives -90. Without either
// source the result is 0.
int mediaRotationOf(const nlohmann::json& stream)
{
    double rotation = 0;
    if (const auto list = stream.find("side_data_list"); list != stream.end() && list->is_array()) {
        for (const auto& data : *list) {
            if (data.is_object() && data.contains("rotation") && data.at("rotation").is_number())
                rotation = data.at("rotation").get<double>();
        }
    }
    if (const auto tags = stream.find("tags"); tags != stream.end() && tags->is_object()) {
        if (const auto rotate = tags->find("rotate"); rotate != tags->end() && rotate->is_string())
            rotation = QString::fromStdString(rotate->get<std::string>()).toDouble();
    }
    return int(std::lround(rotation));
}

// One running ffmpeg, its log and its end.
class ProgramMediaSession : public QObject {
public:
    ProgramMediaSession(int id, MediaSessionHooks hooks) : _id(id), _hooks(std::move(hooks)) {}

    Future<MediaSessionEnd> ended() const { return _end.future(); }
    bool isOver() const { return _end.isDone(); }

    // Every handler is connected before the process starts, because a failed start may be reported
    // from within start() itself.
    void launch(const QString& program, const QStringList& arguments)
    {
        _program = program;
        connect(&_process, &QProcess::readyReadStandardError, this, [this] { readLog(); });
        connect(&_process, &QProcess::readyReadStandardOutput, this, [this] { readProgress(); });
        connect(&_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
            // Output may still sit in the pipes when the process ends, so both are drained before
            // the result is built. The flush has to follow the last readLog(), which may leave a
            // final line without its newline.
            readLog();
            readProgress();
            flushLogLine();
            // A kill from cancel() or from the time limit also shows up as an abnormal exit, so
            // the two flags are tested before the exit status. When both are set, the cancel wins.
            if (_cancelled)
                finish(kMediaSessionCancelled);
            else if (_timedOut)
                finish(kMediaSessionFailed, QStringLiteral("%1 ran past its time limit").arg(_program));
            else if (status != QProcess::NormalExit)
                finish(kMediaSessionFailed, QStringLiteral("%1 ended abnormally").arg(_program));
            else if (code == kMediaSessionCancelled)
                // ffmpeg answers 255 to a signal it got from elsewhere: a failure, not our cancel.
                finish(kMediaSessionFailed, QStringLiteral("%1 was interrupted").arg(_program));
            else
                finish(code);
        });
        // QProcess sends no finished() after a failed start, so that case has to end the session
        // here. Other errors, such as the crash reported after a kill, are left to the finished
        // handler.
        connect(&_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                finish(_cancelled ? kMediaSessionCancelled : kMediaSessionFailed,
                       QStringLiteral("%1 could not start: %2").arg(_program, _process.errorString()));
        });
        // A cancel that came while the process was still starting may have had nothing to kill
        // yet; it is carried out here.
        connect(&_process, &QProcess::started, this, [this] {
            if (_cancelled)
                _process.kill();
        });
        // Zero or a negative limit means the session may run for as long as it needs.
        if (_hooks.timeLimitMs > 0) {
            _limit.setSingleShot(true);
            connect(&_limit, &QTimer::timeout, this, [this] {
                _timedOut = true;
                _process.kill();
            });
            _limit.start(_hooks.timeLimitMs);
        }
        _process.start(program, arguments, QIODevice::ReadOnly);
    }

    void cancel()
    {
        if (isOver())
            return;
        // Only marks and kills: the session ends later, when the finished handler sees the flag,
        // so the log still receives the last output.
        _cancelled = true;
        if (_process.state() != QProcess::NotRunning)
            _process.kill();
    }

    // Ends a session that never ran.
    void refuse(const QString& reason) { finish(kMediaSessionFailed, reason); }

private:
    void readLog()
    {
        const QByteArray bytes = _process.readAllStandardError();
        if (bytes.isEmpty())
            return;
        const QString text = QString::fromUtf8(bytes);
        // The full log is kept for MediaSessionEnd even when nobody listens; splitting into lines
        // is done only for the hook.
        _log += text;
        if (!_hooks.onLog)
            return;
        _pendingLine += text;
        qsizetype newline;
        // A chunk can end in mid-line. With "a\r\nb" the hook gets "a", and "b" waits in
        // _pendingLine for the next chunk or for flushLogLine().
        while ((newline = _pendingLine.indexOf(u'\n')) >= 0) {
            QString line = _pendingLine.left(newline);
            _pendingLine.remove(0, newline + 1);
            if (line.endsWith(u'\r'))
                line.chop(1);
            _hooks.onLog(line);
        }
    }

    void flushLogLine()
    {
        if (_hooks.onLog && !_pendingLine.isEmpty())
            _hooks.onLog(std::exchange(_pendingLine, QString()));
    }

    void readProgress()
    {
        _progress += _process.readAllStandardOutput();
        qsizetype newline;
        while ((newline = _progress.indexOf('\n')) >= 0) {
            const QByteArray line = _progress.left(newline).trimmed();
            _progress.remove(0, newline + 1);
            // The statistics carry over from one block to the next, and the hook is called only at
            // the line that closes a block, so it sees the block's values together.
            if (foldMediaProgressLine(line, _statistics) && _hooks.onStatistics)
                _hooks.onStatistics(_statistics);
        }
    }

    void finish(int code, const QString& reason = QString())
    {
        // The first end wins; a later signal or refusal changes nothing.
        if (isOver())
            return;
        _limit.stop();
        if (!reason.isEmpty()) {
            // Puts the reason on a line of its own: a log of "abc" becomes "abc", newline, reason,
            // newline.
            if (!_log.isEmpty() && !_log.endsWith(u'\n'))
                _log += u'\n';
            _log += reason + u'\n';
            if (_hooks.onLog)
                _hooks.onLog(reason);
        }
        // Must stay the last step: completing triggers the runner's callback that erases this
        // session, so no member may be used afterwards.
        _end.complete(MediaSessionEnd{_id, code, _log});
    }

    int _id;
    MediaSessionHooks _hooks;
    QString _program;
    QProcess _process;
    QTimer _limit;
    QString _log;
    QString _pendingLine;
    QByteArray _progress;
    MediaStatistics _statistics;
    bool _cancelled = false;
    bool _timedOut = false;
    Completer<MediaSessionEnd> _end;
};

class ProgramMediaRunner : public MediaCommandRunner {
public:
    ProgramMediaRunner(QString ffmpeg, QString ffprobe) : _ffmpeg(std::move(ffmpeg)), _ffprobe(std::move(ffprobe)) {}

    MediaSession start(QStringList arguments, MediaSessionHooks hooks) override
    {
        const int id = ++_lastId;
        // Read before the hooks are moved into the session, after which the local copy can no
        // longer be asked.
        const bool wantsProgress = bool(hooks.onStatistics);
        auto session = std::make_unique<ProgramMediaSession>(id, std::move(hooks));
        ProgramMediaSession* running = session.get();
        Future<MediaSessionEnd> ended = running->ended();
        // The session goes into the map, with its erasing callback attached, before it is launched
        // or refused, since either may end it at once. From here on the returned value is built
        // from locals, not from the session.
        _sessions.emplace(id, std::move(session));
        ended.onDone([this, id] { _sessions.erase(id); });

        const QString program = mediaProgramPath(_ffmpeg);
        if (const std::optional<QString> refused = refusedMediaInput(arguments)) {
            running->refuse(QStringLiteral("input refused, not a local file: ") + *refused);
        } else if (program.isEmpty()) {
            running->refuse(QStringLiteral("program not found: ") + _ffmpeg);
        } else {
            // "-nostdin" keeps ffmpeg from reading commands from its input. With a statistics
            // hook, "-progress pipe:1" sends key=value lines to stdout, so the caller's own
            // arguments must not write media there; "-nostats" keeps the running status line out
            // of the log.
            QStringList full{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin")};
            if (wantsProgress)
                full << QStringLiteral("-nostats") << QStringLiteral("-progress") << QStringLiteral("pipe:1");
            running->launch(program, full + arguments);
        }
        return MediaSession{id, ended};
    }

    void cancel(int sessionId) override
    {
        // An id that is unknown or has already ended is ignored.
        if (const auto it = _sessions.find(sessionId); it != _sessions.end())
            it->second->cancel();
    }

    QCoro::Task<std::optional<MediaProbe>> probe(QString path) override
    {
        const QString program = mediaProgramPath(_ffprobe);
        if (program.isEmpty() || !mediaLocalFile(path))
            co_return std::nullopt;
        QProcess process;
        process.start(program,
                      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_format"),
                       QStringLiteral("-show_streams"), QStringLiteral("-of"), QStringLiteral("json"), path},
                      QIODevice::ReadOnly);
        auto finishing = qCoro(process).waitForFinished(std::chrono::milliseconds(kMediaProbeTimeLimitMs));
        const bool finished = co_await finishing;
        // On timeout the process is killed and given up to a second to go away before the local
        // QProcess is destroyed.
        if (!finished) {
            process.kill();
            process.waitForFinished(1000);
            co_return std::nullopt;
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            co_return std::nullopt;
        const QByteArray report = process.readAllStandardOutput();
        if (report.size() > kMediaProbeOutputLimit)
            co_return std::nullopt;
        co_return parseMediaProbe(report);
    }

private:
    QString _ffmpeg;
    QString _ffprobe;
    int _lastId = 0;
    std::map<int, std::unique_ptr<ProgramMediaSession>> _sessions;
};

}  // namespace

// The pointer leads into `streams`, so it holds only while this probe lives and its list is
// unchanged. Null when no stream is of that kind.
const MediaProbeStream* MediaProbe::firstOf(const QString& kind) const
{
    for (const MediaProbeStream& stream : streams) {
        if (stream.kind == kind)
            return &stream;
    }
    return nullptr;
}

// The session id stays inside, so a caller that may need to cancel has to use start() instead.
QCoro::Task<MediaSessionEnd> MediaCommandRunner::run(QStringList arguments, MediaSessionHooks hooks)
{
    MediaSession session = start(std::move(arguments), std::move(hooks));
    co_return co_await session.ended;
}

// Creates the default runner on first use, and again after the slot was set to null. The reference
// ends when setMediaCommandRunner() replaces the runner, so fetch it anew rather than storing it.
MediaCommandRunner& mediaCommandRunner()
{
    auto& slot = mediaRunnerSlot();
    if (!slot)
        slot = makeProgramMediaRunner();
    return *slot;
}

void setMediaCommandRunner(std::unique_ptr<MediaCommandRunner> runner)
{
    mediaRunnerSlot() = std::move(runner);
}

std::unique_ptr<MediaCommandRunner> makeProgramMediaRunner(QString ffmpeg, QString ffprobe)
{
    return std::make_unique<ProgramMediaRunner>(std::move(ffmpeg), std::move(ffprobe));
}

// Gives the first "-i" value that is not an existing local file, or nullopt when there is none:
// "-i /a.mp4 -i pipe:0" gives "pipe:0", provided /a.mp4 exists. A trailing "-i" without a value
// gives an empty string, which still counts as a refusal.
std::optional<QString> refusedMediaInput(const QStringList& arguments)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments.at(i) != QLatin1String("-i"))
            continue;
        if (i + 1 >= arguments.size())
            return QString();
        const QString& input = arguments.at(i + 1);
        if (!mediaLocalFile(input))
            return input;
        ++i;
    }
    return std::nullopt;
}

std::optional<MediaProbe> parseMediaProbe(const QByteArray& json)
{
    // Depth is measured on the raw text first, so that a deeply nested report never reaches the
    // parser.
    if (jsonNestingDepth(json, kMediaProbeDepthLimit) > kMediaProbeDepthLimit)
        return std::nullopt;
    const auto root = parseJson(std::string_view(json.constData(), std::size_t(json.size())), nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return std::nullopt;
    MediaProbe probe;
    const auto format = root.find("format");
    const auto streams = root.find("streams");
    // Either part is enough for a probe; only a report with neither is rejected.
    if ((format == root.end() || !format->is_object()) && (streams == root.end() || !streams->is_array()))
        return std::nullopt;
    if (format != root.end() && format->is_object()) {
        if (const auto duration = format->find("duration"); duration != format->end() && duration->is_string()) {
            bool ok = false;
            const double seconds = QString::fromStdString(duration->get<std::string>()).toDouble(&ok);
            // ffprobe writes the duration as text: "12.345" becomes 12345 ms. Text that is no
            // number, or a value outside the range, leaves durationMs at its default. The upper
            // bound also keeps the product well within 64 bits.
            if (ok && std::isfinite(seconds) && seconds > 0 && seconds < 1e9)
                probe.durationMs = std::llround(seconds * 1000);
        }
        if (const auto tags = format->find("tags"); tags != format->end() && tags->is_object()) {
            for (const auto& [key, value] : tags->items()) {
                if (value.is_string())
                    probe.tags.insert(QString::fromStdString(key).toLower(),
                                      QString::fromStdString(value.get<std::string>()));
            }
        }
    }
    if (streams != root.end() && streams->is_array()) {
        for (const auto& stream : *streams) {
            // Skipped entries leave no gap, so a position in probe.streams need not equal the
            // stream index ffprobe uses.
            if (!stream.is_object())
                continue;
            MediaProbeStream read;
            if (const auto kind = stream.find("codec_type"); kind != stream.end() && kind->is_string())
                read.kind = QString::fromStdString(kind->get<std::string>());
            if (const auto codec = stream.find("codec_name"); codec != stream.end() && codec->is_string())
                read.codec = QString::fromStdString(codec->get<std::string>());
            // Clamped as 64-bit before narrowing to int: -5 becomes 0, and anything above 1048576
            // becomes 1048576.
            if (const auto width = stream.find("width"); width != stream.end() && width->is_number_integer())
                read.width = int(std::clamp<std::int64_t>(width->get<std::int64_t>(), 0, 1 << 20));
            if (const auto height = stream.find("height"); height != stream.end() && height->is_number_integer())
                read.height = int(std::clamp<std::int64_t>(height->get<std::int64_t>(), 0, 1 << 20));
            read.rotation = mediaRotationOf(stream);
            probe.streams.push_back(std::move(read));
        }
    }
    return probe;
}

// Shortest text that reads back as the same double, with a point whatever the locale. Whole
// numbers gain a fraction, 2 giving "2.0", while 0.5 stays "0.5" and an exponent form such as
// "1e+30" is left alone, as are infinity and NaN.
QString ffmpegReal(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

// Folds one key=value line into the statistics and returns true only for the "progress" line,
// which ends a block. A value that does not parse, such as "N/A", or is negative leaves the
// earlier figure in place.
bool foldMediaProgressLine(const QByteArray& line, MediaStatistics& statistics)
{
    const qsizetype equals = line.indexOf('=');
    // Rejects lines without "=" as well as those with nothing before it.
    if (equals <= 0)
        return false;
    const QByteArray key = line.left(equals).trimmed();
    const QByteArray value = line.mid(equals + 1).trimmed();
    bool ok = false;
    // ffmpeg's "out_time_ms" counts microseconds as well.
    if (key == "out_time_us" || key == "out_time_ms") {
        // Microseconds to milliseconds: "out_time_us=1500000" sets timeMs to 1500.
        const qint64 us = value.toLongLong(&ok);
        if (ok && us >= 0)
            statistics.timeMs = us / 1000;
    } else if (key == "total_size") {
        const qint64 size = value.toLongLong(&ok);
        if (ok && size >= 0)
            statistics.size = size;
    } else if (key == "speed") {
        QByteArray number = value;
        if (number.endsWith('x'))
            number.chop(1);
        const double speed = number.trimmed().toDouble(&ok);
        if (ok && std::isfinite(speed) && speed >= 0)
            statistics.speed = speed;
    } else if (key == "progress") {
        return true;
    }
    return false;
}

}  // namespace kestu
