/*
 * Turns a list of statistics reports into one line of text, with a section for each audio report
 * of the considered types that has something to show. Counters are shown as growth since the
 * previous call, so describe keeps the last report under its id in _previous, and its output
 * depends on earlier calls. The helpers pass a missing value on as an empty optional, which ends
 * as a question mark or a figure left out.
 */
#include "app/calls/audio_quality.h"

#include <cmath>

#include <QtCore/QStringList>

#include "app/calls/call_stats.h"

namespace kestu {

namespace {

// Growth of one counter between two reports. Empty when either side has no number, so a report
// seen for the first time doesn't pass its running total off as growth.
std::optional<double> audioQualityIncrement(const QVariantMap& now, const QVariantMap& before, const QString& name)
{
    const QVariant current = now.value(name), previous = before.value(name);
    if (!isStatNumber(current) || !isStatNumber(previous))
        return std::nullopt;
    const double c = current.toDouble(), p = previous.toDouble();
    if (c < p)
        return std::nullopt;  // the counter went back (a restart)
    // An unchanged counter gives 0, which callers treat as a real value, unlike the empty result.
    return c - p;
}

QString audioQualityRatio(const std::optional<double>& numerator, const std::optional<double>& denominator,
                          double scale, const QString& unit)
{
    // No growth in the denominator means nothing to divide by. Otherwise 480 over 48000 at scale
    // 100 reads "1.0%".
    if (!numerator || !denominator || *denominator <= 0)
        return QStringLiteral("?");
    return QString::number(*numerator / *denominator * scale, 'f', 1) + unit;
}

}  // namespace

QString AudioQuality::describe(const QVariantList& reports, const std::optional<QString>& screenAudioMid,
                               const std::optional<QString>& screenAudioTrack)
{
    // Codecs are gathered in a pass of their own, because a stream may stand in the list before
    // the codec its codecId names.
    std::map<QString, QVariantMap> codecs;
    for (const QVariant& entry : reports) {
        const QVariantMap report = entry.toMap();
        if (report.value(QStringLiteral("type")).toString() == QLatin1String("codec"))
            codecs[report.value(QStringLiteral("id")).toString()] = report;
    }
    static const QStringList considered{QStringLiteral("media-source"), QStringLiteral("inbound-rtp"),
                                        QStringLiteral("remote-inbound-rtp"), QStringLiteral("outbound-rtp")};
    QStringList lines;
    for (const QVariant& entry : reports) {
        const QVariantMap report = entry.toMap();
        const QString type = report.value(QStringLiteral("type")).toString();
        const bool audio = report.value(QStringLiteral("kind")).toString() == QLatin1String("audio")
                           || report.value(QStringLiteral("mediaType")).toString() == QLatin1String("audio");
        if (!audio || !considered.contains(type))
            continue;
        const QString id = report.value(QStringLiteral("id")).toString();
        // The old report must be copied out before the new one replaces it; the other way round
        // every growth would be 0. A new id yields an empty map.
        const QVariantMap before = _previous[id];
        _previous[id] = report;
        auto inc = [&](const char* name) { return audioQualityIncrement(report, before, QString::fromLatin1(name)); };

        QStringList parts;
        if (const auto bytes = inc(type == QLatin1String("outbound-rtp") ? "bytesSent" : "bytesReceived"))
            parts << QStringLiteral("bytes=") + QString::number(*bytes, 'f', 0);
        const auto energy = inc("totalAudioEnergy");
        const auto duration = inc("totalSamplesDuration");
        // Energy over duration is the mean square level, hence 10 and not 20 before the logarithm:
        // 0.02 over 2 seconds is 0.01, or -20.0. Zero energy is spelled out because its logarithm
        // is infinite.
        if (energy && duration && *duration > 0) {
            const QString level = *energy == 0 ? QStringLiteral("-inf")
                                               : QString::number(10 * std::log10(*energy / *duration), 'f', 1);
            parts << QStringLiteral("rms=") + level + QStringLiteral("dBFS");
        }
        const auto codec = codecs.find(report.value(QStringLiteral("codecId")).toString());
        if (codec != codecs.end())
            parts << QStringLiteral("codec=%1/%2")
                         .arg(codec->second.value(QStringLiteral("mimeType")).toString(),
                              codec->second.value(QStringLiteral("clockRate")).toString());
        if (type == QLatin1String("inbound-rtp")) {
            const auto lost = inc("packetsLost");
            const auto received = inc("packetsReceived");
            // The share is taken of lost and received together: 5 lost and 95 received give 5.0%.
            // With no packets in the interval there is no share to state.
            if (lost && received && *lost + *received > 0)
                parts << QStringLiteral("loss=") + QString::number(*lost / (*received + *lost) * 100, 'f', 1)
                             + QStringLiteral("%");
            else
                parts << QStringLiteral("loss=?");
            parts << QStringLiteral("concealed=")
                         + audioQualityRatio(inc("concealedSamples"), inc("totalSamplesReceived"), 100, QStringLiteral("%"));
            // Average wait per emitted sample, from seconds to milliseconds: 2400 over 48000 is
            // 0.05, shown as 50.0ms.
            parts << QStringLiteral("buffer=")
                         + audioQualityRatio(inc("jitterBufferDelay"), inc("jitterBufferEmittedCount"), 1000,
                                             QStringLiteral("ms"));
        }
        // Jitter and round trip are current readings in seconds, not running totals, so they are
        // shown even on the first call.
        const QVariant jitter = report.value(QStringLiteral("jitter"));
        if (isStatNumber(jitter))
            parts << QStringLiteral("jitter=") + QString::number(jitter.toDouble() * 1000, 'f', 1) + QStringLiteral("ms");
        const QVariant rtt = report.value(QStringLiteral("roundTripTime"));
        if (isStatNumber(rtt))
            parts << QStringLiteral("rtt=") + QString::number(rtt.toDouble() * 1000, 'f', 0) + QStringLiteral("ms");
        // Inbound reports always get this far with parts, since loss, concealed and buffer are
        // written even when unknown.
        if (parts.isEmpty())
            continue;
        QString label = type;
        // Either identifier is enough for the match. An unset one is tested first and matches
        // nothing.
        if (type == QLatin1String("inbound-rtp")
            && ((screenAudioMid && report.value(QStringLiteral("mid")).toString() == *screenAudioMid)
                || (screenAudioTrack && report.value(QStringLiteral("trackIdentifier")).toString() == *screenAudioTrack)))
            label = QStringLiteral("screen audio");
        lines << label + QStringLiteral(": ") + parts.join(QLatin1Char(' '));
    }
    return lines.isEmpty() ? QStringLiteral("audio stats unavailable") : lines.join(QStringLiteral(" | "));
}

}  // namespace kestu
