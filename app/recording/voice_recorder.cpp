/*
 * Records the microphone into an .m4a take by piping PCM through an ffmpeg process. start() opens
 * the capture, takes the recording focus, makes the folder and launches the encoder; from then on
 * feed() passes samples on and notes their peak, which a timer publishes through sendLevel().
 * stop() lets the encoder finish and returns the path, whereas tearDown(), used by dispose(), the
 * destructor and a failed start(), kills it and deletes the take. The stop path and the failed
 * start must also give back the focus.
 */
#include "app/recording/voice_recorder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

#include <QCoro/QCoroProcess>

#include "app/core/app_paths.h"
#include "app/core/desktop_log.h"
#include "app/recording/private_folder.h"
#include "platform/media_devices.h"

namespace kestu {

namespace {

// The default microphone through the platform's layer, as 16-bit PCM; the
// layer is opened the first time a recording asks for it.
class MicCapture final : public AudioCapture {
public:
    bool available() override { return microphone() && _microphone->available(); }
    bool start(std::function<void(const QByteArray&)> onPcm) override
    {
        return microphone() && _microphone->start(std::move(onPcm));
    }
    // Reads 0 until the layer exists; start() in the recorder replaces a rate or channel count of
    // 0 with its own default.
    int sampleRate() const override { return _microphone ? _microphone->sampleRate() : 0; }
    int channels() const override { return _microphone ? _microphone->channels() : 0; }
    void suspend() override
    {
        if (_microphone)
            _microphone->suspend();
    }
    void resume() override
    {
        if (_microphone)
            _microphone->resume();
    }
    void stop() override
    {
        if (_microphone)
            _microphone->stop();
    }

private:
    platform::MicrophoneCapture* microphone()
    {
        if (!_microphone)
            _microphone = platform::makeQtMicrophoneCapture();
        return _microphone.get();
    }

    std::unique_ptr<platform::MicrophoneCapture> _microphone;
};

}  // namespace

std::function<std::unique_ptr<AudioCapture>()>& audioCaptureFactory()
{
    static std::function<std::unique_ptr<AudioCapture>()> factory;
    return factory;
}

std::function<std::unique_ptr<VoiceRecorder>()>& voiceRecorderFactory()
{
    static std::function<std::unique_ptr<VoiceRecorder>()> factory;
    return factory;
}

std::unique_ptr<VoiceRecorder> makeVoiceRecorder()
{
    if (voiceRecorderFactory())
        return voiceRecorderFactory()();
    return std::make_unique<MicVoiceRecorder>();
}

// The file goes first, then its folder if that folder is one of ours. For a take in the folder
// voice_Ab12Cd directly under the temporary directory both are removed; for a file in some other
// directory just the file is.
void VoiceRecorder::discardTake(const QString& path)
{
    if (path.isEmpty())
        return;
    QFile::remove(path);
    const QFileInfo info(path);
    // Only our own take folders go, never whatever folder a path names.
    const QFileInfo folder(info.absolutePath());
    if (folder.fileName().startsWith(QLatin1String("voice_")) &&
        folder.absolutePath() == QFileInfo(appTempDir()).absoluteFilePath())
        removePrivateFolder(folder.absoluteFilePath());
}

// The rate and channel count before -i describe the raw input, which has no header to tell them,
// so wrong values would change speed and pitch. The pair after it sets the output format. The
// "file:" prefix keeps ffmpeg from reading a colon in the path as a protocol name.
QStringList voiceEncodeArgs(int sampleRate, int channels, const QString& output)
{
    return {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
            QStringLiteral("-f"),           QStringLiteral("s16le"),     QStringLiteral("-ar"),
            QString::number(sampleRate),    QStringLiteral("-ac"),       QString::number(channels),
            QStringLiteral("-i"),           QStringLiteral("pipe:0"),    QStringLiteral("-c:a"),
            QStringLiteral("aac"),          QStringLiteral("-profile:a"), QStringLiteral("aac_low"),
            QStringLiteral("-b:a"),         QStringLiteral("128k"),      QStringLiteral("-ar"),
            QStringLiteral("44100"),        QStringLiteral("-ac"),       QStringLiteral("2"),
            QStringLiteral("-movflags"),    QStringLiteral("+faststart"), QStringLiteral("-y"),
            QStringLiteral("file:") + output};
}

double pcmPeakDbfs(const QByteArray& pcm)
{
    int peak = 0;
    // Two bytes make a sample; a lone byte at the end is ignored.
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
        std::int16_t s = 0;
        std::memcpy(&s, pcm.constData() + i, 2);
        // Widened to int before abs(), because 32768, the magnitude of the lowest sample, does not
        // fit into 16 bits.
        peak = std::max(peak, std::abs(int(s)));
    }
    if (peak == 0)
        return -160.0;
    // Relative to full scale: a peak of 32768 gives 0 dBFS and 16384 gives 20 * log10(0.5), about
    // -6.
    return 20.0 * std::log10(double(peak) / 32768.0);
}

MicVoiceRecorder::MicVoiceRecorder() = default;

MicVoiceRecorder::~MicVoiceRecorder() { tearDown(); }

QCoro::Task<bool> MicVoiceRecorder::start()
{
    QElapsedTimer watch;
    watch.start();
    // An existing encoder means a take is in progress, and starting again must not replace it.
    if (_encoder)
        co_return false;
    _capture = audioCaptureFactory() ? audioCaptureFactory()() : std::make_unique<MicCapture>();
    if (!_capture || !_capture->available()) {
        dlog(QStringLiteral("voice recorder: no microphone"));
        _capture.reset();
        co_return false;
    }
    QPointer<MicVoiceRecorder> self = this;
    try {
        auto taking = _focus.begin();
        co_await std::move(taking);
    } catch (const std::exception& e) {
        dlog(QStringLiteral("voice recorder: no recording focus: ") + QString::fromUtf8(e.what()));
        if (self)
            _capture.reset();
        co_return false;
    }
    if (!self)
        co_return false;
    const std::int64_t setupMs = watch.elapsed();
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    const auto folder = makePrivateFolder(QStringLiteral("voice_"));
    bool started = false;
    // Without ffmpeg or a folder, `started` stays false and the common failure branch below cleans
    // up.
    if (!ffmpeg.isEmpty() && folder) {
        _paused = false;
        _fed = 0;
        _peak = 0;
        _path = *folder + QStringLiteral("/voice_") + QString::number(QDateTime::currentMSecsSinceEpoch()) +
                QStringLiteral(".m4a");
        // The device tells its real format once open; samples reach us only
        // on a later turn of the event loop, after the encoder runs.
        started = _capture->start([this](const QByteArray& pcm) { feed(pcm); });
        if (started) {
            _encoder = std::make_shared<QProcess>();
            // What ffmpeg prints as errors goes to the application's own standard error instead of
            // collecting in a buffer that nobody reads here.
            _encoder->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // The capture must be started before these arguments are built, since they carry its
            // real rate and channels. If it reports 0, the encoder is told 44100 Hz and 2
            // channels.
            _encoder->start(ffmpeg, voiceEncodeArgs(_capture->sampleRate() > 0 ? _capture->sampleRate() : 44'100,
                                                    _capture->channels() > 0 ? _capture->channels() : 2, _path));
            // Blocks for up to five seconds instead of suspending, so no later turn of the event
            // loop comes between opening the device and having a running encoder.
            started = _encoder->waitForStarted(5000);
        }
    }
    if (!started) {
        dlog(QStringLiteral("voice recorder: could not start"));
        tearDown();
        // tearDown() removes the folder through _path, but _path is not set when ffmpeg was not
        // found. This covers that case, and removing a folder that is already gone does no harm.
        if (folder)
            removePrivateFolder(*folder);
        _path.clear();
        auto ending = _focus.end();
        co_await std::move(ending);
        co_return false;
    }
    _levels.startPeriodic(kLevelMs, [this] { sendLevel(); });
    dlog(QStringLiteral("voice recorder: setup ") + QString::number(setupMs) + QStringLiteral("ms, native start ") +
         QString::number(watch.elapsed() - setupMs) + QStringLiteral("ms"));
    co_return true;
}

void MicVoiceRecorder::feed(const QByteArray& pcm)
{
    // Paused: the samples are dropped, so the take has no gap of silence.
    if (_paused || !_encoder || _encoder->state() != QProcess::Running)
        return;
    _encoder->write(pcm);
    _fed += pcm.size();
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
        std::int16_t s = 0;
        std::memcpy(&s, pcm.constData() + i, 2);
        // Keeps the loudest sample across the buffers that arrive between two level ticks, not
        // just that of the latest buffer.
        _peak = std::max(_peak, std::abs(int(s)));
    }
}

void MicVoiceRecorder::sendLevel()
{
    if (_paused || !_encoder)
        return;
    const double level = _peak == 0 ? -160.0 : 20.0 * std::log10(double(_peak) / 32768.0);
    // Cleared so that each published level covers its own interval. With no samples since the last
    // tick the next value is -160.
    _peak = 0;
    _amplitude.publish(level);
}

QCoro::Task<std::optional<QString>> MicVoiceRecorder::stop()
{
    // The order matters: levels and capture end first, so no new samples arrive for an encoder
    // whose input is about to be closed.
    _levels.stop();
    if (_capture)
        _capture->stop();
    std::optional<QString> result;
    QPointer<MicVoiceRecorder> self = this;
    // Copied because the recorder, and _path with it, may be gone after the wait, when the take
    // still has to be deleted.
    const QString path = _path;
    if (const std::shared_ptr<QProcess> encoder = _encoder) {
        // Closing the pipe tells ffmpeg that the input has ended, so it can write the end of the
        // file and exit by itself. Killing it here would leave the .m4a unfinished.
        encoder->closeWriteChannel();
        auto finishing = qCoro(*encoder).waitForFinished(30'000);
        const bool done = co_await std::move(finishing);
        if (!self) {
            encoder->kill();
            discardTake(path);
            co_return std::nullopt;
        }
        // A dispose() during the wait kills the encoder, which then shows up here as a crash exit,
        // so no path is returned.
        const bool ok = done && encoder->exitStatus() == QProcess::NormalExit && encoder->exitCode() == 0;
        if (!done)
            encoder->kill();
        _encoder.reset();
        // A clean exit can still leave almost nothing: a file of 1023 bytes is discarded, one of
        // 1024 is returned.
        if (ok && QFileInfo(path).size() >= kMinTakeBytes)
            result = path;
    }
    _capture.reset();
    _path.clear();
    if (!result)
        discardTake(path);
    auto ending = _focus.end();
    co_await std::move(ending);
    co_return result;
}

QCoro::Task<void> MicVoiceRecorder::pause()
{
    // The flag goes up before the device is suspended, so samples delivered in between are dropped
    // by feed(). resume() works in the reverse order and clears the flag last.
    _paused = true;
    if (_capture)
        _capture->suspend();
    co_return;
}

QCoro::Task<void> MicVoiceRecorder::resume()
{
    if (_capture)
        _capture->resume();
    _paused = false;
    co_return;
}

QCoro::Task<void> MicVoiceRecorder::dispose()
{
    tearDown();
    auto ending = _focus.end();
    co_await std::move(ending);
}

// Abandons the take without finishing it. It can be repeated: the members are emptied as it goes,
// so a destructor running after dispose() finds nothing left to do.
void MicVoiceRecorder::tearDown()
{
    _levels.stop();
    if (_capture)
        _capture->stop();
    _capture.reset();
    if (_encoder) {
        _encoder->kill();
        // Waits up to a second for the killed process to end before its output file is deleted.
        _encoder->waitForFinished(1000);
        _encoder.reset();
    }
    if (!_path.isEmpty())
        discardTake(_path);
    _path.clear();
}

}  // namespace kestu
