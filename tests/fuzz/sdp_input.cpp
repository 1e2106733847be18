/*
 * Runs the bytes, read as UTF-8 text, through the two SDP edits separately, each starting from the
 * same unedited text. Each result is edited again to see that it stays put, then compared with the
 * input line by line. The first promise found broken is returned.
 */
#include "tests/fuzz/outside_inputs.h"

#include <QtCore/QStringList>

#include "app/calls/call_sdp.h"

namespace kestu::fuzzing {

namespace {

// Whether `edited` differs from `sdp` only in fmtp lines, the lines as the
// edit splits them.
bool onlyFmtpChanged(const QString& sdp, const QString& edited, const QString& separator)
{
    const QStringList before = sdp.split(separator);
    const QStringList after = edited.split(separator);
    // An edit may neither add nor remove a line; equal counts also let the loop index both lists.
    if (before.size() != after.size())
        return false;
    for (qsizetype i = 0; i < before.size(); ++i) {
        // The changed line must keep its start up to the first space: "a=fmtp:96 x=1" may become
        // "a=fmtp:96 x=1;y=2", but not "a=fmtp:97 x=1".
        if (before[i] != after[i] && !(before[i].startsWith(QLatin1String("a=fmtp:"))
                                       && after[i].startsWith(before[i].left(before[i].indexOf(u' ') + 1))))
            return false;
    }
    return true;
}

}  // namespace

std::string callSdpInput(const std::uint8_t* data, std::size_t size)
{
    const QString sdp = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString bitrate = injectVideoStartBitrate(sdp, 1500);
    if (injectVideoStartBitrate(bitrate, 1500) != bitrate)
        return "the start bitrate goes on twice";
    if (!onlyFmtpChanged(sdp, bitrate, QStringLiteral("\r\n")))
        return "the start bitrate changed more than fmtp lines";
    const QString stereo = injectScreenAudioStereo(sdp);
    if (injectScreenAudioStereo(stereo) != stereo)
        return "the stereo edit changes what it made";
    // A text without any CRLF is split at bare newlines for this edit.
    const QString separator = sdp.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    if (!onlyFmtpChanged(sdp, stereo, separator))
        return "the stereo edit changed more than fmtp lines";
    if (screenAudioMid(stereo) != screenAudioMid(sdp) || screenAudioMid(bitrate) != screenAudioMid(sdp))
        return "an edit moved the screen sound's mid";
    return {};
}

}  // namespace kestu::fuzzing
