// The native processing's messages: their order and values, the outcome
// lines, and the quiet of a missing native stage.
#include <gtest/gtest.h>

#include "app/calls/desktop_noise.h"
#include "app/core/settings.h"
#include "tests/support/await.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_app_folder.h"

namespace kestu {
namespace {

using tests::LogCapture;

// A native side that records what it is sent and answers from a script.
struct FakeAudioChannel {
    QStringList sent;
    QVariant suppressionAnswer = true;
    QString errorFor;  // a method answered with "bad-args"
    bool notImplemented = false;

    void install()
    {
        setAudioChannelHandler([this](QString method, QVariant argument) -> QCoro::Task<QVariant> {
            sent << method + '=' + argument.toString();
            if (notImplemented)
                throw AudioChannelNotImplemented();
            if (method == errorFor)
                throw AudioChannelError(QStringLiteral("bad-args"), QStringLiteral("Invalid"));
            if (method == QLatin1String("setNoiseSuppression"))
                co_return suppressionAnswer;
            if (method == QLatin1String("noiseSuppressionStats"))
                co_return QVariantMap{{"seen", 10}, {"processed", 9}};
            co_return QVariant();
        });
    }
};

class DesktopNoiseTest : public ::testing::Test {
protected:
    void SetUp() override { channel.install(); }
    void TearDown() override { setAudioChannelHandler({}); }
    // "off", "rnnoise" or "deepFilter".
    void choose(bool noise, const QString& denoiser)
    {
        // The stored choice as the settings page leaves it.
        prefs().setString(QStringLiteral("kestu.settings.desktopDenoiser"), denoiser);
        prefs().setBool(QStringLiteral("kestu.settings.noiseSuppress"), noise);
        appSettings().load();
    }
    tests::TempAppFolder folder;
    FakeAudioChannel channel;
};

TEST_F(DesktopNoiseTest, MessagesAndOutcomesFollowTheChoice)
{
    struct Case {
        const char* name;
        bool noise;
        QString denoiser;
        QVariant answer;
        QStringList sent;
        QString line;
        bool result;
    };
    const std::vector<Case> cases = {
        {"on, stored off", true, "off", true, {"setVoiceDynamics=0", "setNoiseSuppression=false"},
         "audio: RNNoise disabled", false},
        {"off with the deep filter chosen", false, "deepFilter", true,
         {"setVoiceDynamics=0", "setNoiseSuppression=false"}, "audio: RNNoise disabled", false},
        {"deep filter on", true, "deepFilter", true,
         {"setVoiceDynamics=0", "setDeepFilterStrength=3", "setNoiseSuppression=deepFilter"},
         "audio: DeepFilterNet3 hook installed (capture not yet verified)", true},
        {"rnnoise on", true, "rnnoise", true, {"setVoiceDynamics=0", "setNoiseSuppression=true"},
         "audio: RNNoise hook installed (capture not yet verified)", true},
        {"native side says no", true, "rnnoise", false, {"setVoiceDynamics=0", "setNoiseSuppression=true"},
         "audio: RNNoise unavailable; WebRTC fallback", false},
        {"native side answers nothing", true, "rnnoise", QVariant(), {"setVoiceDynamics=0", "setNoiseSuppression=true"},
         "audio: RNNoise unavailable; WebRTC fallback", false},
    };
    appSettings().setDeepFilterStrength(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        choose(c.noise, c.denoiser);
        channel.sent.clear();
        channel.suppressionAnswer = c.answer;
        LogCapture log;
        EXPECT_EQ(tests::await(configureDesktopNoise()), c.result);
        EXPECT_EQ(channel.sent, c.sent);
        EXPECT_EQ(log.count(QStringLiteral("audio: ")), 1);
        EXPECT_TRUE(log.contains(c.line)) << log.lines().join('\n').toStdString();
    }
}

TEST_F(DesktopNoiseTest, DynamicsValues)
{
    struct Case {
        bool compressor;
        int ratio;
        bool limiter;
        int headroom;
        int value;
    };
    for (const Case& c : {Case{true, 4, false, 2, 40}, Case{false, 4, true, 6, 6}, Case{false, 6, false, 8, 0},
                          Case{true, 6, true, 8, 68}, Case{true, 2, true, 2, 22}}) {
        EXPECT_EQ(desktopVoiceDynamicsValue(c.compressor, c.ratio, c.limiter, c.headroom), c.value);
        appSettings().setCompressor(c.compressor);
        appSettings().setCompressorRatio(c.ratio);
        appSettings().setLimiter(c.limiter);
        appSettings().setLimiterHeadroom(c.headroom);
        channel.sent.clear();
        tests::await(applyDesktopVoiceDynamics());
        EXPECT_EQ(channel.sent, QStringList{QStringLiteral("setVoiceDynamics=%1").arg(c.value)});
    }
}

TEST_F(DesktopNoiseTest, ErrorAnswersAreLoggedWithTheirCode)
{
    choose(true, "deepFilter");
    LogCapture log;
    channel.errorFor = QStringLiteral("setVoiceDynamics");
    tests::await(applyDesktopVoiceDynamics());
    EXPECT_TRUE(log.contains(QStringLiteral("audio: voice dynamics unavailable (bad-args)")));
    channel.errorFor = QStringLiteral("setDeepFilterStrength");
    tests::await(applyDesktopDeepFilterStrength(9));
    EXPECT_TRUE(log.contains(QStringLiteral("audio: DeepFilterNet3 strength unavailable (bad-args)")));
    channel.errorFor = QStringLiteral("setNoiseSuppression");
    EXPECT_FALSE(tests::await(configureDesktopNoise()));
    EXPECT_TRUE(log.contains(QStringLiteral("audio: DeepFilterNet3 unavailable (bad-args); WebRTC fallback")));
    channel.errorFor = QStringLiteral("noiseSuppressionStats");
    EXPECT_EQ(tests::await(desktopNoiseStatus()), std::nullopt);
}

TEST_F(DesktopNoiseTest, StatusWritesTheCounters)
{
    EXPECT_EQ(tests::await(desktopNoiseStatus()),
              QStringLiteral("desktop denoiser capture={\"processed\":9,\"seen\":10}"));
}

TEST_F(DesktopNoiseTest, WithoutANativeStageNothingIsLogged)
{
    choose(true, "deepFilter");
    for (bool noHandler : {true, false}) {
        SCOPED_TRACE(noHandler ? "no handler" : "not implemented");
        if (noHandler)
            setAudioChannelHandler({});
        else {
            channel.install();
            channel.notImplemented = true;
        }
        LogCapture log;
        EXPECT_FALSE(tests::await(configureDesktopNoise()));
        tests::await(applyDesktopVoiceDynamics());
        tests::await(applyDesktopDeepFilterStrength(2));
        EXPECT_EQ(tests::await(desktopNoiseStatus()), std::nullopt);
        EXPECT_EQ(log.count(QStringLiteral("audio")), 0);
    }
}

}  // namespace
}  // namespace kestu
