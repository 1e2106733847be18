// Reading a statistics sample from the WebRTC client's reports.
#include <gtest/gtest.h>

#include "app/calls/call_stats.h"
#include "tests/support/qt_print.h"

namespace kestu {
namespace {

// Feeds hand-written WebRTC reports to readCallStats and checks the sample it builds, the chosen
// candidate pair and the printed line. statsReport makes one report from key and value pairs, and
// statsCallReports lists a full set that each test takes as it is or changes by removing and
// appending rows. The values mix integers, doubles and texts on purpose, since the reader has to
// cope with all of them.
QVariantMap statsReport(std::initializer_list<std::pair<const char*, QVariant>> fields)
{
    QVariantMap out;
    for (const auto& [key, value] : fields)
        out.insert(QString::fromLatin1(key), value);
    return out;
}

QVariantList statsCallReports()
{
    // The order matters: a test below removes the row at index 4, so a row added before it shifts
    // that index. The audio outbound row carries a frameWidth and bytesSent of its own, which must
    // not end up in the video figures.
    return {
        statsReport({{"type", "outbound-rtp"}, {"kind", "audio"}, {"frameWidth", 1}, {"bytesSent", 5}}),
        statsReport({{"type", "outbound-rtp"}, {"kind", "video"}, {"frameWidth", 1280}, {"frameHeight", 720.9},
                     {"framesPerSecond", "29.6"}, {"qualityLimitationReason", "bandwidth"},
                     {"bytesSent", qulonglong(5000000000ULL)}, {"encoderImplementation", "x264"}}),
        statsReport({{"type", "inbound-rtp"}, {"kind", "video"}, {"frameWidth", 640}, {"frameHeight", 480},
                     {"framesPerSecond", 15}, {"framesDropped", "x"}, {"decoderImplementation", "avdec"}}),
        statsReport({{"type", "media-source"}, {"kind", "video"}, {"width", 1920}, {"height", 1080},
                     {"framesPerSecond", 30}}),
        statsReport({{"type", "remote-inbound-rtp"}, {"kind", "video"}, {"packetsLost", 7},
                     {"roundTripTime", 0.0426}}),
        statsReport({{"type", "codec"}, {"mimeType", "audio/opus"}}),
        statsReport({{"type", "codec"}, {"mimeType", "video/H264"}}),
        statsReport({{"type", "local-candidate"}, {"id", "L1"}, {"candidateType", "host"}}),
        statsReport({{"type", "local-candidate"}, {"id", "L2"}, {"candidateType", "relay"}}),
        statsReport({{"type", "remote-candidate"}, {"id", "R1"}, {"candidateType", "srflx"}}),
        statsReport({{"type", "candidate-pair"}, {"id", "P1"}, {"localCandidateId", "L1"},
                     {"remoteCandidateId", "R1"}, {"state", "succeeded"}, {"nominated", true},
                     {"availableOutgoingBitrate", 1234567.0}}),
        statsReport({{"type", "candidate-pair"}, {"id", "P2"}, {"localCandidateId", "L2"},
                     {"remoteCandidateId", "R9"}, {"state", "in-progress"}, {"currentRoundTripTime", "0.1"}}),
    };
}

TEST(CallStatsReading, oneWalkFillsTheSampleLeniently)
{
    const CallStatsReading reading = readCallStats(statsCallReports());
    const CallStats& s = reading.stats;
    EXPECT_EQ(s.width, 1280);
    EXPECT_EQ(s.height, 720);  // numbers are truncated
    EXPECT_EQ(s.fps, 30);      // texts are rounded
    // More than 32 bits can hold, so the byte count has to stay 64 bits wide all the way.
    EXPECT_EQ(s.bytesSent, 5000000000LL);
    EXPECT_EQ(s.limitedBy, "bandwidth");
    EXPECT_EQ(s.encoder, "x264");
    EXPECT_EQ(s.inWidth, 640);
    EXPECT_EQ(s.inFramesDropped, 0);  // not a number
    EXPECT_EQ(s.srcWidth, 1920);
    EXPECT_EQ(s.packetsLost, 7);
    // 0.0426 seconds are 42.6 ms, rounded to 43.
    EXPECT_EQ(s.roundTripMs, 43);
    // The audio codec row comes first, but only the video one counts, and its "video/" prefix is
    // dropped.
    EXPECT_EQ(s.codec, "H264");
    // No transport names a pair: the nominated, succeeded one.
    EXPECT_EQ(s.route(), "host/srflx");
    EXPECT_FALSE(s.relayed());
    // 1234567 bits per second on pair P1 are 1234.567 kbps, rounded to 1235.
    EXPECT_EQ(reading.sendEstimateKbps, 1235);
    // The sending report is also handed out under its original keys.
    EXPECT_EQ(reading.sending.value("encoderImplementation").toString(), "x264");
}

TEST(CallStatsReading, theTransportsPairWinsAndFillsAMissingRoundTrip)
{
    struct Case {
        const char* name;
        // A QVariant, so that a case can name the pair by something that is not a text.
        QVariant selected;
        QString route;
        int rtt;
        bool relayed;
    };
    // P2 leads to L2, a relay, and to R9, which no report describes, hence the question mark; its
    // round trip "0.1" is a text in seconds and gives 100 ms. P9 names a missing pair, and the
    // reader does not fall back to P1 then. An empty or non-text name does fall back to P1, which
    // has no round trip of its own, so 0 stays.
    const Case cases[] = {
        {"named pair, remote unknown", "P2", "relay/?", 100, true},
        {"named pair that is not there", "P9", "?", 0, false},
        {"empty name: the fallback pair", "", "host/srflx", 0, false},
        {"not a text: the fallback pair", 42, "host/srflx", 0, false},
    };
    for (const Case& c : cases) {
        QVariantList reports = statsCallReports();
        // With this row gone, a pair's currentRoundTripTime is the only round trip left to read.
        reports.removeAt(4);  // no remote-inbound round trip
        reports.append(statsReport({{"type", "transport"}, {"selectedCandidatePairId", c.selected}}));
        const CallStats s = readCallStats(reports).stats;
        EXPECT_EQ(s.route(), c.route) << c.name;
        EXPECT_EQ(s.roundTripMs, c.rtt) << c.name;
        EXPECT_EQ(s.relayed(), c.relayed) << c.name;
    }
}

TEST(CallStatsReading, laterReportsOverwriteAndTheLineReadsWell)
{
    QVariantList reports = statsCallReports();
    // This row has only a width. The later report replaces the earlier one as a whole, so height,
    // fps, encoder and limit fall back to their defaults instead of keeping 720, 30, x264 and
    // bandwidth.
    reports.append(statsReport({{"type", "outbound-rtp"}, {"kind", "video"}, {"frameWidth", 320}}));
    CallStats s = readCallStats(reports).stats;
    EXPECT_EQ(s.width, 320);
    EXPECT_EQ(s.encoder, "");
    s.kbps = 512;
    // An empty encoder leaves nothing after "H264/", while an empty limit prints as a question
    // mark.
    EXPECT_EQ(s.line(), QString::fromUtf8("out 320×0@0fps 512kbps (src 1920×1080@30, H264/, limited by ?) · in "
                                          "640×480@15fps (avdec, dropped 0) · rtt 43ms lost 7 · host/srflx"));
    // No reports at all give the default sample.
    EXPECT_EQ(readCallStats({}).stats, CallStats{});
    EXPECT_EQ(CallStats{}.route(), "?");
}

}  // namespace
}  // namespace kestu
