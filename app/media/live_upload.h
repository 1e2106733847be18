// A large outgoing file sent as numbered 256 KiB pieces under one upload id,
// on four lanes, then joined by the server once told the whole file's SHA-256.
// The pieces the server accepted are remembered with their MD5, so a later
// attempt of the same message sends only what is missing or changed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "kestu_media.pb.h"

class QNetworkReply;

namespace kestu {

// The MD5 of every piece, in order, and the SHA-256 of all the bytes, as
// lower-case hexadecimal.
struct PieceDigests {
    std::vector<QString> pieces;
    QString sha256;
};

// The digests, computed on the calling thread.
PieceDigests _recordingDigests(const QByteArray& bytes);
// The same on a worker thread, so hashing a large file never stalls the UI.
QCoro::Task<PieceDigests> recordingDigests(QByteArray bytes);

// The upload was stopped by its owner; not worth another try.
class LiveUploadStopped : public std::runtime_error {
public:
    LiveUploadStopped()
        : std::runtime_error("live upload stopped")
    {
    }
};

class LiveUpload {
public:
    static constexpr std::int64_t pieceBytes = 262'144;
    static constexpr std::int64_t threshold = 524'288;
    static constexpr int lanes = 4;

    LiveUpload();

    // 32 lower-case hexadecimal digits from the system's secure generator.
    static QString _newId();
    // Whether bytes of this size go in pieces.
    static bool worthPieces(std::int64_t size) { return size >= threshold; }

    const QString& id() const { return _id; }
    const std::map<int, QString>& accepted() const { return _accepted; }

    // Sends what the server does not have yet and joins the pieces: the stored
    // attachment, or none when the server refused the piecewise road (a 4xx on
    // a piece or on finishing). Other failures reach the caller after every
    // lane has ended; the pieces accepted so far stay remembered.
    QCoro::Task<std::optional<Attachment>> finish(QByteArray bytes, std::uint32_t durationMs, QString fileName,
                                                  std::uint32_t height, QString mimeType,
                                                  std::function<void(double)> onProgress, std::uint32_t width);

    // Aborts the pieces in flight and starts no new one; a running finish
    // then fails with LiveUploadStopped.
    void _stop();
    bool stopped() const { return _stopped; }

private:
    QString _id;
    std::map<int, QString> _accepted;
    QList<QPointer<QNetworkReply>> _inFlight;
    bool _stopped = false;
};

}  // namespace kestu
