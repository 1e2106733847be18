/*
 * Edits and reads call descriptions as plain text lines, with no full SDP parser. The functions
 * share no state: each splits its input, walks the media sections by their "m=" lines and builds
 * its result from the pieces. An edit whose conditions fail returns the caller's text itself, so
 * nothing is half rewritten. The start bitrate edit splits on CRLF alone, while the two screen
 * audio functions also take bare LF.
 */
#include "app/calls/call_sdp.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <utility>
#include <vector>

namespace kestu {

QString injectVideoStartBitrate(const QString& sdp, int kbps)
{
    QStringList lines = sdp.split(QStringLiteral("\r\n"));
    QSet<QString> videoPayloads;
    bool inVideo = false;
    // The first pass collects the payload types, as an fmtp line carries only a number. Any other
    // "m=" line ends the video section. "a=rtpmap:96 VP8/90000" yields "96".
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("m=")))
            inVideo = line.startsWith(QLatin1String("m=video"));
        else if (inVideo && line.startsWith(QLatin1String("a=rtpmap:")))
            videoPayloads.insert(line.mid(9).section(' ', 0, 0));
    }
    if (videoPayloads.isEmpty())
        return sdp;
    for (QString& line : lines) {
        if (!line.startsWith(QLatin1String("a=fmtp:")))
            continue;
        if (!videoPayloads.contains(line.mid(7).section(' ', 0, 0)))
            continue;
        // Keeps a second run over the same text from adding the parameter twice.
        if (line.contains(QLatin1String("x-google-start-bitrate")))
            continue;
        line += QStringLiteral(";x-google-start-bitrate=%1").arg(kbps);
    }
    return lines.join(QStringLiteral("\r\n"));
}

QString injectScreenAudioStereo(const QString& sdp)
{
    const QString separator = sdp.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QStringList lines = sdp.split(separator);
    int seen = 0;
    int start = -1;
    for (int i = 0; i < lines.size(); ++i) {
        // The counter moves only on audio lines, since && skips the increment otherwise.
        if (lines[i].startsWith(QLatin1String("m=audio ")) && ++seen == 2) {
            start = i;
            break;
        }
    }
    if (start < 0)
        return sdp;
    // "m=audio 9 UDP/TLS/RTP/SAVPF 111 63" splits into five fields: payload types start at index
    // 3, and port 0 at index 1 marks a section that is not in use.
    const QStringList mline = lines[start].split(' ', Qt::SkipEmptyParts);
    if (mline.size() < 4 || mline[1] == QLatin1String("0"))
        return sdp;
    const QSet<QString> payloads(mline.begin() + 3, mline.end());
    int end = lines.size();
    for (int i = start + 1; i < lines.size(); ++i) {
        if (lines[i].startsWith(QLatin1String("m="))) {
            end = i;
            break;
        }
    }
    static const QRegularExpression opusStereo(QStringLiteral("^a=rtpmap:(\\d+) opus/48000/2$"),
                                               QRegularExpression::CaseInsensitiveOption);
    for (int i = start + 1; i < end; ++i) {
        const auto match = opusStereo.match(lines[i]);
        if (!match.hasMatch() || !payloads.contains(match.captured(1)))
            continue;
        // The trailing space makes the number match whole: "a=fmtp:11 " does not match a line for
        // 111.
        const QString prefix = QStringLiteral("a=fmtp:%1 ").arg(match.captured(1));
        int fmtp = -1;
        for (int j = start + 1; j < end; ++j) {
            if (lines[j].startsWith(prefix)) {
                fmtp = j;
                break;
            }
        }
        if (fmtp < 0)
            continue;
        std::vector<std::pair<QString, QString>> params;
        // Each part must be exactly key=value. Anything else, even the empty part after a trailing
        // semicolon, abandons the whole edit.
        for (const QString& part : lines[fmtp].mid(prefix.size()).split(';')) {
            const QStringList kv = part.trimmed().split('=');
            if (kv.size() != 2)
                return sdp;
            params.emplace_back(kv[0], kv[1]);
        }
        // Existing keys keep their place and get the new value; absent ones go to the end.
        // "minptime=10;useinbandfec=1" becomes
        // "minptime=10;useinbandfec=1;stereo=1;sprop-stereo=1;maxaveragebitrate=128000".
        for (const auto& [key, value] : {std::pair<QString, QString>{"stereo", "1"},
                                         {"sprop-stereo", "1"},
                                         {"maxaveragebitrate", "128000"},
                                         {"useinbandfec", "1"}}) {
            bool found = false;
            for (auto& param : params) {
                if (param.first == key) {
                    param.second = value;
                    found = true;
                }
            }
            if (!found)
                params.emplace_back(key, value);
        }
        QStringList written;
        for (const auto& [key, value] : params)
            written.append(key + '=' + value);
        lines[fmtp] = prefix + written.join(';');
        return lines.join(separator);
    }
    return sdp;
}

std::optional<QString> screenAudioMid(const QString& sdp)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n"));
    const QStringList lines = sdp.split(lineBreak);
    int seen = 0;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("m="))) {
            // The next section begins here, so the second audio section had no mid line. Reading
            // on would return the mid of another section.
            if (seen == 2)
                return std::nullopt;
            if (line.startsWith(QLatin1String("m=audio ")))
                ++seen;
            else if (seen == 2)
                return std::nullopt;
            continue;
        }
        if (seen == 2 && line.startsWith(QLatin1String("a=mid:")))
            return line.mid(6);
    }
    return std::nullopt;
}

}  // namespace kestu
