// One statistics sample of a call, read from the WebRTC client's reports.
#pragma once

#include <optional>

#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

namespace kestu {

struct CallStats {
    int width = 0, height = 0, fps = 0;
    int kbps = 0;
    int srcWidth = 0, srcHeight = 0, srcFps = 0;
    int packetsLost = 0;
    int roundTripMs = 0;
    QString codec;
    QString limitedBy;
    QString localCandidate, remoteCandidate;
    qint64 bytesSent = 0;
    int inWidth = 0, inHeight = 0, inFps = 0, inFramesDropped = 0;
    QString encoder, decoder;

    // "?" when both candidate types are unknown, else "<local>/<remote>".
    QString route() const;
    bool relayed() const;
    // The sample as one line, as the call view and the log show it.
    QString line() const;

    bool operator==(const CallStats&) const = default;
};

// What one walk over the reports gives: the sample (without `kbps`) and the
// reports the log lines read further.
struct CallStatsReading {
    CallStats stats;
    QVariantMap sending, receiving, source;
    QVariantMap localCandidateReport;
    std::optional<int> sendEstimateKbps;
};

CallStatsReading readCallStats(const QVariantList& reports);

// A report field as an integer: numbers truncated, decimal texts rounded,
// anything else 0.
qint64 callStatNumber(const QVariant& value);
// Whether a report value is a number (not text that reads as one).
bool isStatNumber(const QVariant& value);

}  // namespace kestu
