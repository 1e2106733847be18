// The one way the program runs ffmpeg and ffprobe: argument lists handed to
// the programs directly (never a shell), each run a session with an id, its
// whole log, its progress, and a cancel of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <QCoro/QCoroTask>

#include "app/core/async.h"

namespace kestu {

// The return code of a session cancelled through the runner, and only then.
inline constexpr int kMediaSessionCancelled = 255;
// The return code of a session that could not start, was refused, crashed,
// was ended by a signal from elsewhere or ran past its time limit.
inline constexpr int kMediaSessionFailed = 1;

// One report of `-progress pipe:1`.
struct MediaStatistics {
    std::int64_t timeMs = 0;  // of output written so far
    double speed = 0;         // times real time; 0 when not known yet
    std::int64_t size = 0;    // bytes written so far
};

struct MediaSessionHooks {
    std::function<void(const QString& line)> onLog;
    std::function<void(const MediaStatistics&)> onStatistics;
    // Ended as a failure when it runs longer; 0 is no limit.
    int timeLimitMs = 0;
};

struct MediaSessionEnd {
    int sessionId = 0;
    int returnCode = kMediaSessionFailed;
    QString log;  // the whole log of the run
};

struct MediaSession {
    int id = 0;
    Future<MediaSessionEnd> ended;
};

struct MediaProbeStream {
    QString kind;   // "video", "audio", ...
    QString codec;  // ffprobe's codec name
    int width = 0;
    int height = 0;
    int rotation = 0;  // degrees as stored, 0 when none
};

struct MediaProbe {
    std::int64_t durationMs = 0;
    std::vector<MediaProbeStream> streams;
    QMap<QString, QString> tags;  // the container's, keys in lower case

    const MediaProbeStream* firstOf(const QString& kind) const;
    bool has(const QString& kind) const { return firstOf(kind) != nullptr; }
};

class MediaCommandRunner {
public:
    virtual ~MediaCommandRunner() = default;

    // Starts ffmpeg with `arguments`. Every "-i" must name an absolute path of
    // an existing regular file: anything else (a "concat:" or "http:" read
    // back from a tampered draft) ends the session as a failure unstarted.
    virtual MediaSession start(QStringList arguments, MediaSessionHooks hooks = {}) = 0;
    // Ends that session only; its return code becomes 255. Unknown or ended
    // sessions are left alone.
    virtual void cancel(int sessionId) = 0;
    // ffprobe's view of a local file; none when it cannot be read.
    virtual QCoro::Task<std::optional<MediaProbe>> probe(QString path) = 0;

    // `start`, then waits for the end.
    QCoro::Task<MediaSessionEnd> run(QStringList arguments, MediaSessionHooks hooks = {});
};

// The application's runner; tests put their own in (null puts the real one back).
MediaCommandRunner& mediaCommandRunner();
void setMediaCommandRunner(std::unique_ptr<MediaCommandRunner> runner);

// The runner over the real programs, found on the search path unless given
// as absolute paths.
std::unique_ptr<MediaCommandRunner> makeProgramMediaRunner(QString ffmpeg = QStringLiteral("ffmpeg"),
                                                           QString ffprobe = QStringLiteral("ffprobe"));

// The first input of `arguments` that is not an absolute path of an existing
// regular file, or none when every input is one.
std::optional<QString> refusedMediaInput(const QStringList& arguments);

// Reads `ffprobe -show_format -show_streams -of json`; none for text that is
// not such a report or nests deeper than any report does.
std::optional<MediaProbe> parseMediaProbe(const QByteArray& json);

// A real in ffmpeg arguments: the shortest text that reads back as the same
// double, always with a point or an exponent (0.0, 0.825, 1.5707963267948966).
QString ffmpegReal(double value);

// Folds `-progress` lines into `statistics`; true when the line closes one
// report ("progress=...").
bool foldMediaProgressLine(const QByteArray& line, MediaStatistics& statistics);

}  // namespace kestu
