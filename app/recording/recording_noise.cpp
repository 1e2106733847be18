/*
 * Writes the recording to a file in a private folder, lets ffmpeg filter its sound into a second
 * file, and reads that back. denoiseRecording() is the entry: it queues behind the previous pass,
 * runs recordingNoisePass(), and lets the next one go. Failures end as an empty result, and the
 * cause of a failed pass is logged on the way.
 */
#include "app/recording/recording_noise.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include "app/core/async.h"
#include "app/core/desktop_log.h"
#include "app/media/media_command_runner.h"
#include "app/recording/private_folder.h"

namespace kestu {

namespace {

std::optional<Future<bool>>& recordingNoiseTail()
{
    static std::optional<Future<bool>> tail;
    return tail;
}

QCoro::Task<std::optional<int>> recordingNoiseFfmpeg(QStringList arguments)
{
    // The limit is in milliseconds, so 300'000 gives a pass five minutes.
    auto running = mediaCommandRunner().run(std::move(arguments), MediaSessionHooks{.timeLimitMs = 300'000});
    const MediaSessionEnd end = co_await running;
    co_return end.returnCode;
}

QCoro::Task<std::optional<QByteArray>> recordingNoisePass(QByteArray bytes, bool isVideo)
{
    // Declared outside the try block so that the folder can still be removed after a failure
    // inside it.
    std::optional<QString> folder;
    std::optional<QByteArray> result;
    try {
        folder = makePrivateFolder(QStringLiteral("recording_noise_"));
        if (!folder)
            throw std::runtime_error("no private folder");
        const QString ext = isVideo ? QStringLiteral("mp4") : QStringLiteral("m4a");
        const QString input = *folder + QStringLiteral("/input.") + ext;
        const QString output = *folder + QStringLiteral("/output.") + ext;
        QFile in(input);
        // A short write or a failed flush counts as an error, so ffmpeg is not handed a truncated
        // recording.
        if (!in.open(QIODevice::WriteOnly) || in.write(bytes) != bytes.size() || !in.flush())
            throw std::runtime_error("cannot write the input");
        in.close();
        const NoiseRunner& runner = recordingNoiseRunner();
        // An empty runner selects the real ffmpeg; both paths receive the same arguments.
        auto running = runner ? runner(recordingNoiseArgs(input, output, isVideo))
                              : recordingNoiseFfmpeg(recordingNoiseArgs(input, output, isVideo));
        const std::optional<int> code = co_await std::move(running);
        QFile out(output);
        // Exit code 0 is not enough: a missing output file has size 0 and is treated as a failure
        // as well.
        if (code && *code == 0 && out.size() > 0 && out.open(QIODevice::ReadOnly)) {
            result = out.readAll();
            if (result->isEmpty())
                result.reset();
        }
        if (!result)
            dlog(QStringLiteral("recording noise: FFmpeg failed (") +
                 (code ? QString::number(*code) : QStringLiteral("null")) + QStringLiteral("), keeping original"));
    } catch (const std::exception& e) {
        dlog(QStringLiteral("recording noise: ") + QString::fromUtf8(e.what()) + QStringLiteral(", keeping original"));
        result.reset();
    }
    if (folder)
        removePrivateFolder(*folder);
    co_return result;
}

}  // namespace

NoiseRunner& recordingNoiseRunner()
{
    static NoiseRunner runner;
    return runner;
}

QStringList recordingNoiseArgs(const QString& input, const QString& output, bool isVideo)
{
    QStringList args{QStringLiteral("-y"), QStringLiteral("-threads"), QStringLiteral("1"),
                     QStringLiteral("-filter_threads"), QStringLiteral("1"), QStringLiteral("-i"), input};
    // The first video stream is copied without re-encoding, so the picture is unchanged and the
    // pass spends its time on the sound.
    if (isVideo)
        args << QStringLiteral("-map") << QStringLiteral("0:v:0") << QStringLiteral("-c:v") << QStringLiteral("copy");
    // This mapping is mandatory to ffmpeg, so an input without an audio stream makes the pass fail
    // and yields none. The filters run left to right: rumble below 90 Hz goes first, then clicks,
    // then steady noise, and the gate last. The gate threshold is a linear amplitude; 0.012 is
    // about -38 dBFS.
    args << QStringLiteral("-map") << QStringLiteral("0:a:0") << QStringLiteral("-af")
         << QStringLiteral("highpass=f=90,adeclick=w=20:o=50:t=3,afftdn=nr=24:nf=-35:tn=1:gs=6,"
                           "agate=threshold=0.012:ratio=2:range=0.08:attack=10:release=180")
         << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a") << QStringLiteral("128k")
         << QStringLiteral("-movflags") << QStringLiteral("+faststart") << output;
    return args;
}

QCoro::Task<std::optional<QByteArray>> denoiseRecording(QByteArray bytes, bool isVideo)
{
    // One pass at a time, in the order asked.
    Completer<bool> mine;
    // Putting our own future in the tail before waiting keeps the order of calls: with passes A
    // and B queued, a third call waits for B.
    std::optional<Future<bool>> previous = std::exchange(recordingNoiseTail(), mine.future());
    if (previous) {
        try {
            co_await *previous;
        } catch (...) {
        }
    }
    std::optional<QByteArray> result;
    try {
        auto pass = recordingNoisePass(std::move(bytes), isVideo);
        result = co_await std::move(pass);
    } catch (...) {
        result.reset();
    }
    // Reached after success and failure alike, because the handler above swallows exceptions; a
    // pass that skipped this would block those queued behind it.
    mine.complete(true);
    co_return result;
}

}  // namespace kestu
