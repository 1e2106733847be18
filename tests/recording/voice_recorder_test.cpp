/*
 * Drives the voice recorder with a synthetic tone in place of a microphone and checks what it
 * leaves behind: the encoded file as ffprobe sees it, the stream of levels, the temporary folder
 * and the recording flag. Tests play sound into the tone source between start and stop; the levels
 * follow the fake clock, while the encoded take is a real file. The last tests cover the encoder's
 * argument list and the shared holder count behind the flag.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <sys/stat.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

#include <nlohmann/json.hpp>

#include "app/core/app_paths.h"
#include "app/playback/playback_gate.h"
#include "app/recording/recording_audio.h"
#include "app/recording/voice_recorder.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_voice_recorder.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/tone_capture.h"

namespace kestu::tests {
namespace {

// Returns ffprobe's JSON about the file's format and streams. With exceptions turned off in parse,
// empty or broken output comes back as a discarded value, which callers can test with
// is_discarded().
nlohmann::json probeOf(const QString& path)
{
    QProcess probe;
    probe.start(QStandardPaths::findExecutable(QStringLiteral("ffprobe")),
                {QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-print_format"), QStringLiteral("json"),
                 QStringLiteral("-show_format"), QStringLiteral("-show_streams"), path});
    probe.waitForFinished(20'000);
    return nlohmann::json::parse(probe.readAllStandardOutput().toStdString(), nullptr, false);
}

class VoiceRecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        source = std::make_shared<ToneSource>();
        installToneCapture(source);
        resetPlaybackGate();
    }

    // Runs body between start and stop and returns the finished take's path, or nothing when the
    // recorder gives none. A failed ASSERT inside body leaves just the lambda, so stop is still
    // awaited and the caller's own checks go on.
    std::optional<QString> record(const std::function<void(MicVoiceRecorder&)>& body)
    {
        MicVoiceRecorder recorder;
        EXPECT_TRUE(await(recorder.start()));
        body(recorder);
        return await(recorder.stop());
    }

    TempAppFolder folder;
    FakeClock clock;
    std::shared_ptr<ToneSource> source;
};

TEST_F(VoiceRecorderTest, AToneBecomesStereoAacAt44kHzInAPrivateFolder)
{
    QString takeFolder;
    const auto path = record([&](MicVoiceRecorder&) {
        source->play(2000);
        const QStringList folders = QDir(appTempDir()).entryList({QStringLiteral("voice_*")}, QDir::Dirs);
        ASSERT_EQ(folders.size(), 1);
        takeFolder = appTempDir() + u'/' + folders.front();
    });
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(QFileInfo(*path).fileName().startsWith(QLatin1String("voice_")));
    EXPECT_TRUE(path->endsWith(QLatin1String(".m4a")));
    EXPECT_EQ(QFileInfo(*path).absolutePath(), takeFolder);
    struct stat info {};
    ASSERT_EQ(::stat(takeFolder.toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const auto json = probeOf(*path);
    ASSERT_FALSE(json.is_discarded());
    const auto& stream = json.at("streams").at(0);
    EXPECT_EQ(stream.at("codec_name"), "aac");
    EXPECT_EQ(stream.at("profile"), "LC");
    EXPECT_EQ(stream.at("sample_rate"), "44100");
    EXPECT_EQ(stream.at("channels"), 2);
    const double seconds = std::stod(json.at("format").at("duration").get<std::string>());
    // AAC is coded in frames of 1024 samples, about 23 ms at 44.1 kHz, and the encoder adds
    // padding, so the length is compared with a tolerance.
    EXPECT_NEAR(seconds, 2.0, 0.15);

    VoiceRecorder::discardTake(*path);
    EXPECT_FALSE(QFileInfo::exists(takeFolder));
    EXPECT_FALSE(micRecording().value());
}

TEST_F(VoiceRecorderTest, APauseAddsNoSilence)
{
    const auto path = record([&](MicVoiceRecorder& recorder) {
        source->play(1000);
        await(recorder.pause());
        source->play(3000);  // dropped: the take goes on where it stopped
        await(recorder.resume());
        source->play(1000);
        // Two seconds of 44,100 frames at 4 bytes each make 352,800 bytes. The 3 s played during
        // the pause would add 529,200 more if they reached the encoder.
        EXPECT_EQ(recorder.fedBytes(), 2 * 44'100 * 4);
    });
    ASSERT_TRUE(path.has_value());
    const double seconds = std::stod(probeOf(*path).at("format").at("duration").get<std::string>());
    EXPECT_NEAR(seconds, 2.0, 0.15);
    VoiceRecorder::discardTake(*path);
}

TEST_F(VoiceRecorderTest, LevelsComeEvery150MsFromTheSamples)
{
    MicVoiceRecorder recorder;
    std::vector<double> levels;
    Subscription listening = recorder.amplitude().listen([&](double level) { levels.push_back(level); });
    ASSERT_TRUE(await(recorder.start()));
    struct Case {
        double amplitude;  // 0: silence
        // Follows 20 * log10(amplitude): 0.5 gives -6.02 and 0.1 gives -20. Silence has no
        // logarithm, so it is reported as the floor of -160.
        double dbfs;
    };
    for (const Case& c : {Case{0.5, -6.02}, Case{0.1, -20.0}, Case{0.0, -160.0}}) {
        SCOPED_TRACE(c.amplitude);
        levels.clear();
        source->play(150, c.amplitude);
        // One millisecond short of the period nothing may arrive; the next one brings exactly one
        // level.
        clock.advance(VoiceRecorder::kLevelMs - 1);
        EXPECT_TRUE(levels.empty());
        clock.advance(1);
        ASSERT_EQ(levels.size(), 1u);
        EXPECT_NEAR(levels.front(), c.dbfs, 0.1);
    }
    levels.clear();
    await(recorder.pause());
    // 600 ms would bring four levels if the timer ran on through the pause.
    clock.advance(600);
    EXPECT_TRUE(levels.empty());
    const auto path = await(recorder.stop());
    if (path)
        VoiceRecorder::discardTake(*path);
}

TEST_F(VoiceRecorderTest, WithoutAMicrophoneNothingStarts)
{
    source->present = false;
    MicVoiceRecorder recorder;
    EXPECT_FALSE(await(recorder.start()));
    EXPECT_EQ(RecordingAudio::holders(), 0);
    EXPECT_FALSE(micRecording().value());
    EXPECT_TRUE(QDir(appTempDir()).entryList({QStringLiteral("voice_*")}, QDir::Dirs).isEmpty());
}

TEST_F(VoiceRecorderTest, ATakeWithoutSoundGivesNoneAndLeavesNoFile)
{
    MicVoiceRecorder recorder;
    ASSERT_TRUE(await(recorder.start()));
    EXPECT_TRUE(micRecording().value());
    // No sample was played, so stop has no take to offer and clears the folder itself; the caller
    // gets no path to discard.
    EXPECT_FALSE(await(recorder.stop()).has_value());
    EXPECT_FALSE(micRecording().value());
    EXPECT_TRUE(QDir(appTempDir()).entryList({QStringLiteral("voice_*")}, QDir::Dirs).isEmpty());
}

TEST_F(VoiceRecorderTest, DisposeWhileRecordingDeletesTheTake)
{
    MicVoiceRecorder recorder;
    ASSERT_TRUE(await(recorder.start()));
    source->play(500);
    await(recorder.dispose());
    EXPECT_FALSE(micRecording().value());
    EXPECT_TRUE(QDir(appTempDir()).entryList({QStringLiteral("voice_*")}, QDir::Dirs).isEmpty());
}

TEST_F(VoiceRecorderTest, TheEncoderArgumentsAskForAacLc128kStereo)
{
    const QStringList args = voiceEncodeArgs(48'000, 1, QStringLiteral("/x/voice_1.m4a"));
    // Returns the argument that follows the nth occurrence of a flag, counting from 0, or an empty
    // string if there is none. seen grows on matches alone because && stops before it otherwise:
    // after("-ar", 1) passes over 48000 and returns 44100.
    const auto after = [&](const char* flag, int nth = 0) {
        int seen = 0;
        for (int i = 0; i + 1 < args.size(); ++i) {
            if (args[i] == QLatin1String(flag) && seen++ == nth)
                return args[i + 1];
        }
        return QString();
    };
    // ffmpeg applies options to the next file named, so the first -ar and -ac describe the raw
    // input and the second pair the output; with the rates swapped the sound would play at the
    // wrong speed.
    EXPECT_EQ(after("-f"), QStringLiteral("s16le"));
    EXPECT_EQ(after("-ar"), QStringLiteral("48000"));  // what the device gives
    EXPECT_EQ(after("-ac"), QStringLiteral("1"));
    EXPECT_EQ(after("-ar", 1), QStringLiteral("44100"));  // what the take holds
    EXPECT_EQ(after("-ac", 1), QStringLiteral("2"));
    EXPECT_EQ(after("-c:a"), QStringLiteral("aac"));
    EXPECT_EQ(after("-profile:a"), QStringLiteral("aac_low"));
    EXPECT_EQ(after("-b:a"), QStringLiteral("128k"));
    // The file: prefix makes ffmpeg read the rest as a plain path, even if it holds a colon.
    EXPECT_EQ(args.last(), QStringLiteral("file:/x/voice_1.m4a"));
}

// --- the recording focus ---

TEST_F(VoiceRecorderTest, TheFocusCountKeepsPlaybackQuietUntilTheLastRecorderEnds)
{
    RecordingAudio voice;
    RecordingAudio camera;
    struct Step {
        RecordingAudio* who;
        bool begin;
        int holders;
        bool quiet;
    };
    const std::vector<Step> steps{
        {&camera, false, 0, false},  // never began: nothing
        {&voice, true, 1, true},    {&voice, true, 1, true},  // twice counts once
        {&camera, true, 2, true},   {&voice, false, 1, true},
        {&voice, false, 1, true},   {&camera, false, 0, false},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const Step& s = steps[i];
        await(s.begin ? s.who->begin() : s.who->end());
        EXPECT_EQ(RecordingAudio::holders(), s.holders);
        EXPECT_EQ(micRecording().value(), s.quiet);
    }
}

TEST_F(VoiceRecorderTest, AFailingFocusStepGivesTheFocusBack)
{
    // The co_return makes each lambda a coroutine, so its exception travels in the task and
    // surfaces where the step is awaited.
    RecordingAudio::setFocusSteps([]() -> QCoro::Task<void> { throw std::runtime_error("busy"); co_return; },
                                  []() -> QCoro::Task<void> { throw std::runtime_error("gone"); co_return; });
    RecordingAudio voice;
    EXPECT_THROW(await(voice.begin()), std::runtime_error);
    EXPECT_FALSE(voice.held());
    EXPECT_EQ(RecordingAudio::holders(), 0);
    EXPECT_FALSE(micRecording().value());

    // A release that fails still lets playback sound again.
    RecordingAudio::setFocusSteps(nullptr, []() -> QCoro::Task<void> { throw std::runtime_error("gone"); co_return; });
    // No begin step is set now, so the focus is taken and the failing release is reached.
    await(voice.begin());
    EXPECT_TRUE(micRecording().value());
    EXPECT_NO_THROW(await(voice.end()));
    EXPECT_FALSE(micRecording().value());
}

}  // namespace
}  // namespace kestu::tests
