// The client side of the server's HTTP media service: one-shot uploads with
// their retry and stall policy, the upload limit, the addresses media are
// fetched from, and the small questions every feature asks about a medium
// (its kind, its MIME type, whether a failed upload is worth another try).
//
// The session token travels only to this server's own media addresses: every
// request is checked by its parsed scheme, host and port (see
// `isMediaAddress`), never by how its text begins.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <QCoro/QCoroTask>

#include "kestu_media.pb.h"

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace kestu {

class Session;

// --- failures ---

// The server refused an upload.
class UploadFailed : public std::exception {
public:
    UploadFailed(int status, QString body);
    int status() const { return _status; }
    const QString& body() const { return _body; }
    const char* what() const noexcept override { return _what.c_str(); }

private:
    int _status;
    QString _body;
    std::string _what;
};

// The medium is over the upload limit.
class MediaTooLarge : public std::exception {
public:
    explicit MediaTooLarge(std::int64_t size);
    std::int64_t size() const { return _size; }
    const char* what() const noexcept override { return _what.c_str(); }

private:
    std::int64_t _size;
    std::string _what;
};

// An upload moved no data for 20 seconds.
class UploadStalled : public std::exception {
public:
    const char* what() const noexcept override { return "the upload stalled — no data moved for 20 seconds"; }
};

// A media request without a signed-in session.
class NoSessionToken : public std::logic_error {
public:
    NoSessionToken()
        : std::logic_error("not logged in — no session token")
    {
    }
};

// A media request aimed somewhere the session token must not go.
class ForeignMediaAddress : public std::invalid_argument {
public:
    explicit ForeignMediaAddress(const QString& address);
};

// The HTTP client failed below the HTTP level: connection refused or reset,
// an aborted request, a time-out, TLS or protocol trouble. Carries the
// client's error code (a QNetworkReply::NetworkError).
class HttpTransportError : public std::runtime_error {
public:
    HttpTransportError(int code, const QString& text);
    int code() const { return _code; }

private:
    int _code;
};

// A plain authenticated fetch was refused: "<status>: <body>".
class MediaFetchFailed : public std::runtime_error {
public:
    MediaFetchFailed(int status, const QByteArray& body);
    int status() const { return _status; }

private:
    int _status;
};

// --- kinds of media ---

// In this order; code compares by it (`other` last, `video` just before).
enum class MediaKind { image, gif, audio, video, other };

// The MIME type by the name's extension, in lower case; one table for
// every place that names a local file's type.
QString mimeFromName(const QString& fileName);
// Whether the name's extension is one of the video types of that table
// (mp4 m4v mov webm mkv avi 3gp).
bool isVideoFileName(const QString& fileName);
MediaKind mediaKindOfMime(const QString& mimeType);
MediaKind mediaKindOf(const Attachment& attachment);
// A recorded voice message (named voice_… by the recorder, with no track
// title), not a piece of music.
bool isVoiceMessage(const Attachment& attachment);
bool isSvgAttachment(const Attachment& attachment);
bool isApk(const Attachment& attachment);
// A circular video message recorded with the picture mirrored.
bool isMirroredRec(const Attachment& attachment);
// Whether a chat video is fetched whole into the media cache and played from
// disk rather than streamed; `automatic` for a start the user did not ask for.
bool cacheChatVideo(const Attachment& attachment, bool automatic = false);
// A byte count as text: "512 B", "2 KB", "1.0 MB", "1.00 GB".
QString humanSize(std::int64_t bytes);
// Whether a failed upload is to be tried again later.
bool uploadWorthRetrying(const std::exception_ptr& failure);

// The picture's size as shown (its orientation mark applied), or none when
// the bytes are not a readable image. Decodes on a worker thread.
QCoro::Task<std::optional<QSize>> probeImage(QByteArray encoded);
// Clipboard bytes: a Windows bitmap becomes PNG (none when that fails), any
// other bytes come back unchanged.
QCoro::Task<std::optional<QByteArray>> pastedImageAsPng(QByteArray bytes);

// --- the client ---

// A finished HTTP exchange: the status and the whole reply body.
struct HttpReply {
    int status = 0;
    QByteArray body;
};

// One request of an upload, built afresh for every attempt. The body, the
// bytes in memory or the file's content, is produced while it is sent, in
// slices of 64 KiB.
struct UploadRequest {
    QUrl url;
    QByteArray method = "POST";
    std::int64_t length = 0;  // also the declared content length
    QByteArray bytes;
    QString filePath;                                        // when set, the body is read from this file
    std::function<void(double)> onProgress;                  // at most once per whole percent
    std::vector<std::pair<QByteArray, QByteArray>> headers;  // after "Authorization", in order
};

struct UploadOptions {
    std::uint32_t durationMs = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    QString title;
    QString artist;
    QString purpose;
    std::function<void(double)> onProgress;
};

class MediaClient : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t defaultUploadLimit = 104'857'600;
    static constexpr std::int64_t stallMs = 20'000;
    static constexpr std::int64_t limitTimeoutMs = 10'000;
    static constexpr std::int64_t playlistTimeoutMs = 900;
    static constexpr qsizetype sliceBytes = 65'536;

    explicit MediaClient(QObject* parent = nullptr);
    ~MediaClient() override;

    std::int64_t uploadLimit() const { return _uploadLimit; }

    QCoro::Task<Attachment> upload(QByteArray bytes, QString fileName, QString contentType, UploadOptions options = {});
    // The file's content is read while it is sent. Only width, height and
    // onProgress of the options apply.
    QCoro::Task<Attachment> uploadFile(QString path, QString fileName, QString contentType, UploadOptions options = {});
    // Fails with "thumbnail upload failed (<status>)".
    QCoro::Task<void> uploadThumbnail(std::uint64_t id, QByteArray jpeg);
    // Never fails: anything but a positive number leaves the limit as it was.
    QCoro::Task<void> refreshUploadLimit();
    // The address of the story's HLS playlist, or none.
    QCoro::Task<std::optional<QString>> storyPlaylist(std::uint64_t storyId);
    // The body of an authenticated GET of `path` (with its query) on this
    // server; any status but 200 fails with MediaFetchFailed.
    QCoro::Task<QByteArray> fetch(QString path);
    // The same GET streamed into `target`, written beside it and renamed
    // into place only when the whole body came with 200: a refusal, a cut
    // body or a failed write leaves no file there (and an older one as it
    // was). Fails with MediaFetchFailed, HttpTransportError or
    // std::runtime_error.
    QCoro::Task<void> fetchToFile(QString path, QString target);
    // Sends a local file to the staff file check ("/admin/check") through the
    // retrying sender; the server's answer as text, else UploadFailed.
    QCoro::Task<QString> adminCheck(QString filePath);
    // Never fails; the reply is not read.
    QCoro::Task<void> reportMediaSize(std::uint64_t id, int width, int height);

    // One piece of a piecewise upload, at `offset` of the whole file. Any
    // status but 200 fails with UploadFailed; 20 s for the whole exchange.
    // `started` is given the request while it runs, so its owner can abort it.
    QCoro::Task<void> uploadPiece(QString uploadId, std::int64_t offset, QByteArray piece,
                                  std::function<void(QNetworkReply*)> started = {});
    // Joins the pieces of `uploadId`: the stored Attachment, or none when the
    // server would not take them (the caller then uploads in one go).
    // MediaTooLarge on 413, UploadFailed on 5xx; 60 s for the exchange.
    QCoro::Task<std::optional<Attachment>> finishPieces(QString uploadId, std::uint32_t durationMs, QString fileName,
                                                        std::uint32_t height, QString mimeType, QString sha256,
                                                        std::int64_t size, std::uint32_t width);
    static constexpr std::int64_t pieceTimeoutMs = 20'000;
    static constexpr std::int64_t finishTimeoutMs = 60'000;

    // "<base>/media/<id>" and "<base>/media/<id>/thumb".
    QString original(std::uint64_t id) const;
    QString thumbnail(std::uint64_t id) const;

    // The server's HTTP base followed by `path`, which must begin with one "/".
    QUrl _u(const QString& path) const;
    // Whether `address` is one of this server's own media addresses: the same
    // scheme, host (any case) and effective port as the HTTP base, no user
    // information, and a path that does not begin with "//".
    static bool isMediaAddress(const QUrl& address);
    // The "Authorization" header for a request to `address`. Throws
    // NoSessionToken without a session, ForeignMediaAddress for any address
    // that is not this server's own.
    static std::map<QByteArray, QByteArray> _authHeader(const QUrl& address);

    // A request to one of the server's own media addresses with the session's
    // header; it follows no redirects. Throws as _authHeader.
    static QNetworkRequest authorizedRequest(const QUrl& address);

    // The HTTP client every media request shares.
    QNetworkAccessManager* http() const { return _http; }

    // Sends an upload request, at most three attempts: 5xx, a broken link and
    // a stall are tried again after 2 s and then 5 s; a broken link first
    // refreshes the limit and gives MediaTooLarge when `size` is now over it.
    QCoro::Task<HttpReply> _sendRefusable(std::function<UploadRequest()> build, std::int64_t size);
    // One attempt under the 20 s watchdog.
    QCoro::Task<HttpReply> _sendWatched(UploadRequest request);

private:
    // A one-shot upload to "/upload" of `model`'s body and headers.
    QCoro::Task<Attachment> sendUpload(UploadRequest model);
    // A small request with an optional time limit (0: none); transport
    // failures and time-outs throw HttpTransportError.
    QCoro::Task<HttpReply> simple(QByteArray method, QUrl url, QByteArray body,
                                  std::vector<std::pair<QByteArray, QByteArray>> headers, std::int64_t limitMs,
                                  std::function<void(QNetworkReply*)> started = {});

    QNetworkAccessManager* _http = nullptr;
    std::int64_t _uploadLimit = defaultUploadLimit;
};

// The application's one media client, created on first use.
MediaClient& media();
// Tests replace it; null: the next media() makes a fresh one.
void setMedia(std::unique_ptr<MediaClient> client);

// Asks for the upload limit whenever the session accepts an account. Called
// once at start-up (and by tests that build their own session); a second call
// for the same session adds nothing.
void installMediaHooks(Session& session);

// The session token media requests carry: the open account's token of the
// session, empty while nobody is signed in. Tests set another source (null:
// the session's again).
void setMediaTokenSource(std::function<QString()> source);
QString mediaToken();

// Percent-encodes a header value that carries user text: every UTF-8 byte
// outside A-Z a-z 0-9 and - _ . ! ~ * ' ( ) becomes %XX.
QByteArray encodeHeaderText(const QString& text);

}  // namespace kestu
