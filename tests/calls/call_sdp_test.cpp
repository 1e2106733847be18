// The SDP edits every local description of a call goes through.
#include <cstring>

#include <gtest/gtest.h>

#include "app/calls/call_sdp.h"
#include "tests/support/qt_print.h"

namespace kestu {
namespace {

// Checks three functions that work on SDP text: one puts a start bitrate on video payloads, one
// makes the second audio section stereo, one finds that section's mid. sdpOf joins lines and ends
// the last one with the separator too, and sdpCallOffer builds on it the three-section offer that
// the tests vary by line end, port and fmtp line. Results are compared as exact lines or whole
// texts, so a change to the offer needs the expected texts changed with it.
QString sdpOf(std::initializer_list<const char*> lines, const char* separator = "\r\n")
{
    QStringList out;
    for (const char* line : lines)
        out << QString::fromLatin1(line);
    return out.join(QString::fromLatin1(separator)) + QString::fromLatin1(separator);
}

// An offer as a call makes it: voice, video, the screen's sound.
QString sdpCallOffer(const char* separator = "\r\n", const char* screenPort = "9",
                     const char* screenFmtp = "a=fmtp:97 minptime=10;useinbandfec=0")
{
    // Payload 96 is the voice, 102 and 103 the video, 97 the screen's sound; the tests tell
    // sections apart by these numbers. Only the text "0" in screenPort changes the last m-line;
    // another value still gives port 9.
    return sdpOf({"v=0",
                  "o=- 1 0 IN IP4 0.0.0.0",
                  "s=-",
                  "t=0 0",
                  "m=audio 9 UDP/TLS/RTP/SAVPF 96",
                  "a=mid:audio0",
                  "a=rtpmap:96 OPUS/48000/2",
                  "a=fmtp:96 minptime=10",
                  "m=video 9 UDP/TLS/RTP/SAVPF 102 103",
                  "a=mid:video1",
                  "a=rtpmap:102 H264/90000",
                  "a=fmtp:102 packetization-mode=1",
                  "a=rtpmap:103 VP8/90000",
                  "a=fmtp:103 x-google-start-bitrate=300",
                  std::strcmp(screenPort, "0") == 0 ? "m=audio 0 UDP/TLS/RTP/SAVPF 97" : "m=audio 9 UDP/TLS/RTP/SAVPF 97",
                  "a=mid:audio2",
                  "a=rtpmap:97 opus/48000/2",
                  screenFmtp},
                 separator);
}

TEST(CallSdp, startBitrateGoesOnVideoPayloadsOnly)
{
    const QString out = injectVideoStartBitrate(sdpCallOffer(), 800);
    // The parameter is appended behind a semicolon, and the line keeps its CRLF.
    EXPECT_TRUE(out.contains("a=fmtp:102 packetization-mode=1;x-google-start-bitrate=800\r\n"));
    // Already there: untouched.
    EXPECT_TRUE(out.contains("a=fmtp:103 x-google-start-bitrate=300\r\n"));
    // Catches a second bitrate being appended behind the 300 already there.
    EXPECT_FALSE(out.contains("a=fmtp:103 x-google-start-bitrate=300;"));
    // Audio fmtp lines are not video payloads.
    EXPECT_TRUE(out.contains("a=fmtp:96 minptime=10\r\n"));
    // The text grows by exactly 27 characters, the length of one appended parameter, so nothing
    // else was added anywhere.
    EXPECT_EQ(out.size(), sdpCallOffer().size() + QString(";x-google-start-bitrate=800").size());

    const QString audioOnly = sdpOf({"v=0", "m=audio 9 RTP 96", "a=rtpmap:96 opus/48000/2", "a=fmtp:96 x=1"});
    // Without a video section the text comes back unchanged to the last character.
    EXPECT_EQ(injectVideoStartBitrate(audioOnly, 800), audioOnly);
    // A video section listed after its fmtp still names the payloads.
    const QString late = sdpOf({"m=audio 9 RTP 96", "a=fmtp:96 a=1", "m=video 9 RTP 96", "a=rtpmap:96 VP8/90000"});
    // Both sections list payload 96 and the fmtp line stands in the audio one, yet it gets the
    // bitrate: the match goes by payload number over the whole text, not by section or order.
    EXPECT_TRUE(injectVideoStartBitrate(late, 2500).contains("a=fmtp:96 a=1;x-google-start-bitrate=2500"));
}

TEST(CallSdp, screenAudioBecomesStereoInPlace)
{
    struct Case {
        const char* name;
        QString in;
        QString wantLine;  // empty: unchanged
    };
    // In the first two cases useinbandfec=0 turns to 1 where it stands, minptime=10 is kept, and
    // the three missing keys follow at the end. In the others one condition fails, such as port 0,
    // usedtx without an equals sign, or an rtpmap without the /2, and the whole text must stay as
    // it was.
    const Case cases[] = {
        {"crlf, existing key keeps its place", sdpCallOffer(),
         "a=fmtp:97 minptime=10;useinbandfec=1;stereo=1;sprop-stereo=1;maxaveragebitrate=128000"},
        {"plain newlines", sdpCallOffer("\n"),
         "a=fmtp:97 minptime=10;useinbandfec=1;stereo=1;sprop-stereo=1;maxaveragebitrate=128000"},
        {"rejected line", sdpCallOffer("\r\n", "0"), {}},
        {"parameter without a value", sdpCallOffer("\r\n", "9", "a=fmtp:97 minptime=10;usedtx"), {}},
        {"parameter with two equals", sdpCallOffer("\r\n", "9", "a=fmtp:97 a=b=c"), {}},
        {"no second audio line", sdpOf({"m=audio 9 RTP 96", "a=rtpmap:96 opus/48000/2", "a=fmtp:96 a=1"}), {}},
        {"mono opus is not the screen's", sdpOf({"m=audio 9 RTP 96", "m=audio 9 RTP 97", "a=rtpmap:97 opus/48000",
                                                 "a=fmtp:97 a=1"}),
         {}},
        {"fmtp of the first section is not taken", sdpOf({"m=audio 9 RTP 97", "a=fmtp:97 a=1", "m=audio 9 RTP 97",
                                                          "a=rtpmap:97 opus/48000/2"}),
         {}},
    };
    for (const Case& c : cases) {
        const QString out = injectScreenAudioStereo(c.in);
        if (c.wantLine.isEmpty()) {
            // Comparing the whole text also catches an edit made halfway.
            EXPECT_EQ(out, c.in) << c.name;
        } else {
            // wantLine carries no line end, so the input's own is added: an offer with plain
            // newlines must not come back with CRLF.
            EXPECT_TRUE(out.contains(c.wantLine + (c.in.contains("\r\n") ? "\r\n" : "\n"))) << c.name << "\n"
                                                                                             << qPrintable(out);
            // Only that line changed; the voice line keeps its fmtp.
            EXPECT_TRUE(out.contains("a=fmtp:96 minptime=10")) << c.name;
            // An equal count of newlines shows that the fmtp line was replaced, not joined by
            // another.
            EXPECT_EQ(out.count('\n'), c.in.count('\n')) << c.name;
        }
    }
}

TEST(CallSdp, theScreenAudioMidIsTheSecondAudioSections)
{
    // The voice's audio0 and the video's video1 are passed over.
    EXPECT_EQ(screenAudioMid(sdpCallOffer()), QString("audio2"));
    EXPECT_EQ(screenAudioMid(sdpCallOffer("\n")), QString("audio2"));
    // Only audio sections count: the second section here is video, so there is no answer.
    EXPECT_EQ(screenAudioMid(sdpOf({"m=audio 9 RTP 96", "a=mid:0", "m=video 9 RTP 96", "a=mid:1"})), std::nullopt);
    // A second audio section without a mid of its own does not borrow the next one's.
    EXPECT_EQ(screenAudioMid(sdpOf({"m=audio 9 RTP 96", "a=mid:0", "m=audio 9 RTP 97", "m=video 9 RTP 98",
                                    "a=mid:2"})),
              std::nullopt);
}

}  // namespace
}  // namespace kestu
