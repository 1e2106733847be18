/*
 * Turns a WebRTC client's list of statistics reports into one sample of the call's video, with a
 * few raw reports kept beside it. readCallStats walks the list once, sorting reports by type and
 * kind, then resolves the candidate pair in use from the ids gathered on the way. The small
 * readers turn missing or mistyped fields into 0 or an empty text, so a partial list still gives a
 * sample. Nothing is remembered between samples.
 */
#include "app/calls/call_stats.h"

#include <cmath>
#include <map>

namespace kestu {

// Booleans and numeric text are refused, which lets readCallStats leave the send estimate unset
// instead of reporting a false 0.
bool isStatNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::ULong: return true;
    default: return false;
    }
}

namespace {

// Text is trimmed and must be a finite number as a whole: " 0.045 " gives 0.045, while "45ms"
// gives 0.
double callStatDecimal(const QVariant& value)
{
    if (isStatNumber(value))
        return value.toDouble();
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        double parsed = value.toString().trimmed().toDouble(&ok);
        return ok && std::isfinite(parsed) ? parsed : 0;
    }
    return 0;
}

QString callStatText(const QVariant& value)
{
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

int callStatInt(const QVariantMap& report, const char* key) { return int(callStatNumber(report.value(key))); }

}  // namespace

// The number 29.97 gives 29, but the text "29.97" gives 30. A non-finite number is caught before
// the cast, which would be undefined for it.
qint64 callStatNumber(const QVariant& value)
{
    if (isStatNumber(value)) {
        double number = value.toDouble();
        return std::isfinite(number) ? qint64(std::trunc(number)) : 0;
    }
    if (value.typeId() == QMetaType::QString)
        return qint64(std::llround(callStatDecimal(value)));
    return 0;
}

// With one side known the other prints as a question mark, so a local relay alone gives "relay/?".
QString CallStats::route() const
{
    if (localCandidate.isEmpty() && remoteCandidate.isEmpty())
        return QStringLiteral("?");
    auto side = [](const QString& type) { return type.isEmpty() ? QStringLiteral("?") : type; };
    return side(localCandidate) + '/' + side(remoteCandidate);
}

bool CallStats::relayed() const
{
    return localCandidate == QLatin1String("relay") || remoteCandidate == QLatin1String("relay");
}

QString CallStats::line() const
{
    // Each arg call fills the lowest-numbered marker left, and the call with three texts fills %8
    // to %10 at once, so the calls must keep the order of the numbers.
    return QStringLiteral("out %1×%2@%3fps %4kbps (src %5×%6@%7, %8/%9, limited by %10) · in %11×%12@%13fps "
                          "(%14, dropped %15) · rtt %16ms lost %17 · %18")
        .arg(width)
        .arg(height)
        .arg(fps)
        .arg(kbps)
        .arg(srcWidth)
        .arg(srcHeight)
        .arg(srcFps)
        .arg(codec, encoder, limitedBy.isEmpty() ? QStringLiteral("?") : limitedBy)
        .arg(inWidth)
        .arg(inHeight)
        .arg(inFps)
        .arg(decoder)
        .arg(inFramesDropped)
        .arg(roundTripMs)
        .arg(packetsLost)
        .arg(route());
}

CallStatsReading readCallStats(const QVariantList& reports)
{
    CallStatsReading out;
    CallStats& s = out.stats;
    // Kept by id until the walk ends, because a pair may be listed before the candidates it names.
    std::map<QString, QVariantMap> candidates, pairs;
    QString selectedPair;
    QVariantMap fallbackPair;
    for (const QVariant& entry : reports) {
        const QVariantMap report = entry.toMap();
        const QString type = callStatText(report.value("type"));
        const bool video = callStatText(report.value("kind")) == QLatin1String("video");
        // If several video reports of one type appear, the last in the list wins, for the figures
        // and the kept report alike.
        if (type == QLatin1String("outbound-rtp") && video) {
            s.width = callStatInt(report, "frameWidth");
            s.height = callStatInt(report, "frameHeight");
            s.fps = callStatInt(report, "framesPerSecond");
            s.limitedBy = callStatText(report.value("qualityLimitationReason"));
            s.bytesSent = callStatNumber(report.value("bytesSent"));
            s.encoder = callStatText(report.value("encoderImplementation"));
            out.sending = report;
        } else if (type == QLatin1String("inbound-rtp") && video) {
            s.inWidth = callStatInt(report, "frameWidth");
            s.inHeight = callStatInt(report, "frameHeight");
            s.inFps = callStatInt(report, "framesPerSecond");
            s.inFramesDropped = callStatInt(report, "framesDropped");
            s.decoder = callStatText(report.value("decoderImplementation"));
            out.receiving = report;
        } else if (type == QLatin1String("media-source") && video) {
            s.srcWidth = callStatInt(report, "width");
            s.srcHeight = callStatInt(report, "height");
            s.srcFps = callStatInt(report, "framesPerSecond");
            out.source = report;
        } else if (type == QLatin1String("remote-inbound-rtp") && video) {
            s.packetsLost = callStatInt(report, "packetsLost");
            // WebRTC gives this time in seconds, so 0.0456 becomes 46 ms.
            s.roundTripMs = int(std::llround(callStatDecimal(report.value("roundTripTime")) * 1000));
        } else if (type == QLatin1String("local-candidate") || type == QLatin1String("remote-candidate")) {
            candidates[callStatText(report.value("id"))] = report;
        } else if (type == QLatin1String("transport")) {
            const QString named = callStatText(report.value("selectedCandidatePairId"));
            // An empty id is skipped, so a transport without a pair does not erase one named
            // earlier.
            if (!named.isEmpty())
                selectedPair = named;
        } else if (type == QLatin1String("candidate-pair")) {
            pairs[callStatText(report.value("id"))] = report;
            // Serves when no transport names a pair. The nominated field must be a real boolean;
            // text or a number there does not count.
            if (callStatText(report.value("state")) == QLatin1String("succeeded")
                && report.value("nominated").typeId() == QMetaType::Bool && report.value("nominated").toBool())
                fallbackPair = report;
        } else if (type == QLatin1String("codec")) {
            const QString mime = callStatText(report.value("mimeType"));
            if (mime.startsWith(QLatin1String("video/")))
                s.codec = mime.mid(6);
        }
    }
    QVariantMap pair;
    if (!selectedPair.isEmpty()) {
        // A named pair without a report leaves pair empty, and the candidate types and send
        // estimate stay unset; the fallback is not consulted.
        auto found = pairs.find(selectedPair);
        if (found != pairs.end())
            pair = found->second;
    } else {
        pair = fallbackPair;
    }
    if (!pair.isEmpty()) {
        auto local = candidates.find(callStatText(pair.value("localCandidateId")));
        auto remote = candidates.find(callStatText(pair.value("remoteCandidateId")));
        if (local != candidates.end()) {
            s.localCandidate = callStatText(local->second.value("candidateType"));
            out.localCandidateReport = local->second;
        }
        if (remote != candidates.end())
            s.remoteCandidate = callStatText(remote->second.value("candidateType"));
        const QVariant outgoing = pair.value("availableOutgoingBitrate");
        if (isStatNumber(outgoing))
            out.sendEstimateKbps = int(std::llround(outgoing.toDouble() / 1000));
        // The remote end's report has priority; the pair's own time fills in when that is absent
        // or rounds to 0.
        if (s.roundTripMs == 0)
            s.roundTripMs = int(std::llround(callStatDecimal(pair.value("currentRoundTripTime")) * 1000));
    }
    return out;
}

}  // namespace kestu
