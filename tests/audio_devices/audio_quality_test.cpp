// The audio line of the call and room statistics.
#include <gtest/gtest.h>

#include "app/calls/audio_quality.h"

namespace kestu {
namespace {

QVariantMap audioQualityInbound(int received, int lost, const QString& mid = QStringLiteral("0"))
{
    return {{"id", "in-" + mid}, {"type", "inbound-rtp"}, {"kind", "audio"}, {"codecId", "c1"}, {"mid", mid},
            {"packetsReceived", received}, {"packetsLost", lost}, {"jitter", 0.002}};
}

const QVariantMap audioQualityCodec{{"id", "c1"}, {"type", "codec"}, {"mimeType", "audio/opus"}, {"clockRate", 48000}};

TEST(AudioQualityTest, IncrementsRatiosAndLabels)
{
    AudioQuality quality;
    EXPECT_EQ(quality.describe({audioQualityCodec, audioQualityInbound(1000, 5)}),
              QStringLiteral("inbound-rtp: codec=audio/opus/48000 loss=? concealed=? buffer=? jitter=2.0ms"));
    EXPECT_EQ(quality.describe({audioQualityCodec, audioQualityInbound(1990, 15)}),
              QStringLiteral("inbound-rtp: codec=audio/opus/48000 loss=1.0% concealed=? buffer=? jitter=2.0ms"));
    // A counter that went back has no increment.
    EXPECT_EQ(quality.describe({audioQualityCodec, audioQualityInbound(10, 15)}),
              QStringLiteral("inbound-rtp: codec=audio/opus/48000 loss=? concealed=? buffer=? jitter=2.0ms"));
    quality.clear();
    EXPECT_EQ(quality.describe({audioQualityInbound(10, 15)}),
              QStringLiteral("inbound-rtp: loss=? concealed=? buffer=? jitter=2.0ms"));
}

TEST(AudioQualityTest, EnergyBytesAndRoundTrip)
{
    AudioQuality quality;
    QVariantMap out{{"id", "out"}, {"type", "outbound-rtp"}, {"kind", "audio"}, {"bytesSent", 1000}};
    QVariantMap source{{"id", "src"}, {"type", "media-source"}, {"kind", "audio"}, {"totalAudioEnergy", 1.0},
                       {"totalSamplesDuration", 10.0}};
    QVariantMap remote{{"id", "rin"}, {"type", "remote-inbound-rtp"}, {"kind", "audio"}, {"roundTripTime", 0.0456}};
    quality.describe({out, source});
    out["bytesSent"] = 5000;
    QVariantMap quiet = source;
    quiet["totalSamplesDuration"] = 30.0;  // no energy added over 20 s
    EXPECT_EQ(quality.describe({out, quiet, remote}),
              QStringLiteral("outbound-rtp: bytes=4000 | media-source: rms=-infdBFS | remote-inbound-rtp: rtt=46ms"));
    QVariantMap loud = quiet;
    loud["totalAudioEnergy"] = 1.1;
    loud["totalSamplesDuration"] = 40.0;
    EXPECT_EQ(quality.describe({loud}), QStringLiteral("media-source: rms=-20.0dBFS"));
}

TEST(AudioQualityTest, OnlyAudioReportsOfTheFourTypesCount)
{
    AudioQuality quality;
    const QVariantMap video{{"id", "v"}, {"type", "inbound-rtp"}, {"kind", "video"}, {"jitter", 0.01}};
    const QVariantMap transport{{"id", "t"}, {"type", "transport"}, {"kind", "audio"}, {"roundTripTime", 0.01}};
    EXPECT_EQ(quality.describe({video, transport}), QStringLiteral("audio stats unavailable"));
    EXPECT_EQ(quality.describe({}), QStringLiteral("audio stats unavailable"));
    QVariantMap byMediaType{{"id", "m"}, {"type", "outbound-rtp"}, {"mediaType", "audio"}, {"roundTripTime", 0.01}};
    EXPECT_EQ(quality.describe({byMediaType}), QStringLiteral("outbound-rtp: rtt=10ms"));
}

TEST(AudioQualityTest, TheScreensAudioIsLabelledByMidOrTrack)
{
    AudioQuality quality;
    QVariantMap mic = audioQualityInbound(0, 0, QStringLiteral("0"));
    QVariantMap screen = audioQualityInbound(0, 0, QStringLiteral("2"));
    const QString line = quality.describe({mic, screen}, QStringLiteral("2"));
    EXPECT_TRUE(line.startsWith(QStringLiteral("inbound-rtp: ")));
    EXPECT_TRUE(line.contains(QStringLiteral(" | screen audio: ")));
    screen["trackIdentifier"] = QStringLiteral("screen-track");
    screen["mid"] = QStringLiteral("9");
    EXPECT_TRUE(quality.describe({screen}, std::nullopt, QStringLiteral("screen-track")).startsWith("screen audio: "));
}

}  // namespace
}  // namespace kestu
