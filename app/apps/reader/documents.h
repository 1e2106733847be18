// The client of the server's document store: the files of a user's shelf,
// known by their SHA-256, with each document's reading position and times.
// Plain HTTP on the server's HTTP base, the session token as a bearer token;
// bodies are `Document` / `DocumentList` messages. Static operations only;
// UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/apps/reader/document_error.h"
#include "kestu_profile.pb.h"

namespace kestu {

class Documents {
public:
    // The store takes no file above this many bytes.
    static constexpr qint64 kUploadLimit = 104'857'600;
    // Time limits in milliseconds and the largest body fetched; tests
    // shorten them.
    struct Limits {
        qint64 downloadBytes = 256LL * 1024 * 1024;
        std::int64_t shelfMs = 12'000;
        std::int64_t linkMs = 15'000;
        std::int64_t removeMs = 10'000;
        std::int64_t progressMs = 8'000;
        std::int64_t downloadMs = 45'000;  // for the reply to start, then between two pieces
    };
    static Limits& limits();

    // The store's shelf; empty on any failure or when signed out.
    static QCoro::Task<std::vector<Document>> shelf();

    // Links the file to the user's shelf by its hash, uploading it only when
    // the store lacks it (then `onUploading` runs once). Fails with
    // DocumentError (signed out, empty, too big, a refused status) or the
    // transport's own error.
    static QCoro::Task<Document> add(QString file, QString fileName, QString format, QString title,
                                     QString mime = QStringLiteral("application/octet-stream"),
                                     std::function<void()> onUploading = {});

    // Fetch into `path`, replacing it only with a whole body (and, when
    // `sha256` is given, one of that hash); a failure leaves it untouched.
    static QCoro::Task<void> download(std::uint64_t docId, QString path, QString sha256 = {});
    static QCoro::Task<void> downloadAttachment(std::int64_t attachmentId, QString path);

    // Fire-and-forget: every failure is ignored.
    static QCoro::Task<void> remove(std::uint64_t docId);
    static QCoro::Task<void> saveProgress(std::uint64_t docId, std::int64_t offset, std::int64_t total);

    // The SHA-256 of the file as 64 lower-case hex digits, read as a stream
    // on a worker. Fails with DocumentError when the file cannot be read.
    static QCoro::Task<QString> hashOf(QString file);

    // The message for a refused status.
    static QString reason(int status);
};

}  // namespace kestu
