/*
 * Sorts attachments into kinds by name and MIME type, and carries media to and from the server
 * over HTTP. A one-shot upload passes from upload or uploadFile through sendUpload, which checks
 * the size, and _sendRefusable, which makes the tries, to _sendWatched, which sends one request
 * from an UploadBody under a watchdog. Smaller requests and the calls for piecewise uploads go
 * through simple, while fetchToFile drives its own reply so that the body streams to disk. Each
 * request is built by authorizedRequest, which adds the token only for this server's addresses.
 * Uploads share _uploadLimit, which refreshUploadLimit replaces. After a wait on the network, the
 * code looks at a QPointer before it touches the reply, since the client may have been destroyed
 * meanwhile.
 */
#include "app/media/media.h"

#include <cmath>
#include <cstring>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QIODevice>
#include <QtCore/QSaveFile>
#include <QtCore/QUrlQuery>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <qcoro/qcorofuture.h>

#include "app/core/async.h"
#include "app/core/clock.h"
#include "app/core/desktop_log.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/protocol/wire.h"

namespace kestu {

// --- failures ---

UploadFailed::UploadFailed(int status, QString body)
    : _status(status)
    , _body(std::move(body))
    , _what(("upload failed (" + QString::number(status) + "): " + _body).toStdString())
{
}

// The text names the built-in limit whatever the server's current one is.
MediaTooLarge::MediaTooLarge(std::int64_t size)
    : _size(size)
    , _what("MediaTooLarge(" + std::to_string(size) + " > " + std::to_string(MediaClient::defaultUploadLimit) + ")")
{
}

// The address becomes part of the exception text. _authHeader passes it through
// QUrl::toDisplayString, which leaves a password out.
ForeignMediaAddress::ForeignMediaAddress(const QString& address)
    : std::invalid_argument("not a media address of this server: " + address.toStdString())
{
}

// The code is a QNetworkReply::NetworkError kept as a number; uploadWorthRetrying sorts it with
// isLinkError.
HttpTransportError::HttpTransportError(int code, const QString& text)
    : std::runtime_error(text.toStdString())
    , _code(code)
{
}

// --- kinds of media ---

QString mimeFromName(const QString& fileName)
{
    // Keys must be in lower case, because the extension is lowered before the lookup and a key
    // with a capital could not match.
    static const QHash<QString, QString> types{
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("webp"), QStringLiteral("image/webp")},
        {QStringLiteral("bmp"), QStringLiteral("image/bmp")},
        {QStringLiteral("svg"), QStringLiteral("image/svg+xml")},
        {QStringLiteral("mp4"), QStringLiteral("video/mp4")},
        {QStringLiteral("m4v"), QStringLiteral("video/mp4")},
        {QStringLiteral("webm"), QStringLiteral("video/webm")},
        {QStringLiteral("mov"), QStringLiteral("video/quicktime")},
        {QStringLiteral("mkv"), QStringLiteral("video/x-matroska")},
        {QStringLiteral("avi"), QStringLiteral("video/x-msvideo")},
        {QStringLiteral("3gp"), QStringLiteral("video/3gpp")},
        {QStringLiteral("doc"), QStringLiteral("application/msword")},
        {QStringLiteral("docx"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")},
        {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")},
        {QStringLiteral("m4a"), QStringLiteral("audio/mp4")},
        {QStringLiteral("aac"), QStringLiteral("audio/aac")},
        {QStringLiteral("ogg"), QStringLiteral("audio/ogg")},
        {QStringLiteral("opus"), QStringLiteral("audio/opus")},
        {QStringLiteral("wav"), QStringLiteral("audio/wav")},
        {QStringLiteral("flac"), QStringLiteral("audio/flac")},
        {QStringLiteral("wma"), QStringLiteral("audio/x-ms-wma")},
        {QStringLiteral("aiff"), QStringLiteral("audio/aiff")},
        {QStringLiteral("apk"), QStringLiteral("application/vnd.android.package-archive")},
        {QStringLiteral("qtheme"), QStringLiteral("application/x-qtheme")},
        {QStringLiteral("velkshow"), QStringLiteral("application/x-velk-presentation")},
        {QStringLiteral("qalbum"), QStringLiteral("application/x-qalbum")},
    };
    // Only the part after the last dot counts: "Clip.MP4" gives "mp4", and "a.tar.gz" gives "gz",
    // which is not in the table and so becomes application/octet-stream. A name without a dot, or
    // ending in one, gives an empty extension and the same fallback.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString extension = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    return types.value(extension, QStringLiteral("application/octet-stream"));
}

// Goes by the extension alone, so an unknown extension is not a video whatever the file holds.
bool isVideoFileName(const QString& fileName)
{
    return mediaKindOfMime(mimeFromName(fileName)) == MediaKind::video;
}

// The type is compared in lower case, and an empty or unknown one ends as other.
MediaKind mediaKindOfMime(const QString& mimeType)
{
    const QString type = mimeType.toLower();
    // Has to come before the "image/" prefix test, which would also match GIF and turn it into a
    // still image.
    if (type == QLatin1String("image/gif"))
        return MediaKind::gif;
    if (type.startsWith(QLatin1String("image/")))
        return MediaKind::image;
    if (type.startsWith(QLatin1String("audio/")))
        return MediaKind::audio;
    if (type.startsWith(QLatin1String("video/")))
        return MediaKind::video;
    return MediaKind::other;
}

namespace {

QString lowerName(const Attachment& attachment) { return QString::fromStdString(attachment.filename()).toLower(); }

QString lowerMime(const Attachment& attachment) { return QString::fromStdString(attachment.mime_type()).toLower(); }

}  // namespace

// Both signs are needed: a recording with a title counts as an ordinary attachment. The prefix is
// case-sensitive, so "Voice_1.ogg" does not match.
bool isVoiceMessage(const Attachment& attachment)
{
    return attachment.title().empty() && QString::fromStdString(attachment.filename()).startsWith(QLatin1String("voice_"));
}

// The file name is asked before the MIME type, so "cat.gif" stored as application/octet-stream is
// still a gif. Only when no name rule or SVG test matches does mediaKindOfMime decide.
MediaKind mediaKindOf(const Attachment& attachment)
{
    // WebP pictures are shown as animated whatever their type says.
    const QString name = lowerName(attachment);
    if (name.endsWith(QLatin1String(".gif")) || name.endsWith(QLatin1String(".webp")))
        return MediaKind::gif;
    if (isSvgAttachment(attachment))
        return MediaKind::image;
    // Names ending in .avi are videos even when the stored type is a generic one that would give
    // other.
    if (name.endsWith(QLatin1String(".avi")))
        return MediaKind::video;
    return mediaKindOfMime(QString::fromStdString(attachment.mime_type()));
}

// Either sign is enough. mediaKindOf relies on this to show an SVG with a generic MIME type as an
// image.
bool isSvgAttachment(const Attachment& attachment)
{
    return attachment.mime_type() == "image/svg+xml" || lowerName(attachment).endsWith(QLatin1String(".svg"));
}

// Either the type or the name is enough, both compared in lower case.
bool isApk(const Attachment& attachment)
{
    return lowerMime(attachment) == QLatin1String("application/vnd.android.package-archive") ||
           lowerName(attachment).endsWith(QLatin1String(".apk"));
}

// Only the start of the file name decides, and case matters.
bool isMirroredRec(const Attachment& attachment)
{
    return QString::fromStdString(attachment.filename()).startsWith(QLatin1String("vmsg_m"));
}

// Decides from size and duration alone. A 60 MiB video of 90 s is accepted when chosen by hand
// (limit 100 MiB) and refused when automatic (limit 20 MiB).
bool cacheChatVideo(const Attachment& attachment, bool automatic)
{
    constexpr std::uint64_t automaticMax = 20 * 1024 * 1024;
    constexpr std::uint64_t chosenMax = 100 * 1024 * 1024;
    // A size of zero tells nothing about the real length, so such a video is not cached.
    if (attachment.size() < 1)
        return false;
    if (attachment.duration_ms() > 0)
        return attachment.duration_ms() <= 120'000 && attachment.size() <= (automatic ? automaticMax : chosenMax);
    // Without a known duration the two-minute rule cannot be checked, so the smaller limit holds
    // even for a chosen video: the 60 MiB example is then refused.
    return attachment.size() <= automaticMax;
}

namespace {

// Failures below HTTP: connection trouble, aborts, time-outs, TLS and
// protocol faults. Everything from 1 to 99 is the network layer.
bool isLinkError(int code) { return (code >= 1 && code <= 99) || code == QNetworkReply::ProtocolFailure; }

}  // namespace

QString humanSize(std::int64_t bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1'048'576)
        return QString::number(std::llround(double(bytes) / 1024.0)) + QStringLiteral(" KB");
    const double mb = double(bytes) / 1'048'576.0;
    if (mb >= 1024.0)
        return QString::number(mb / 1024.0, 'f', 2) + QStringLiteral(" GB");
    return QString::number(mb, 'f', 1) + QStringLiteral(" MB");
}

// Tells whether a later attempt may succeed. The exception is rethrown here just to sort it by
// type; a null pointer means nothing failed, hence nothing to retry.
bool uploadWorthRetrying(const std::exception_ptr& failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const UploadFailed& e) {
        // A 4xx is the server's verdict on this request and would come again. Other statuses, such
        // as 503, may pass: 503 gives true, 404 gives false.
        return e.status() < 400 || e.status() > 499;
    } catch (const UploadStalled&) {
        return true;
    } catch (const HttpTransportError& e) {
        // Includes time-outs set by simple, whose abort arrives as OperationCanceledError, a code
        // in the 1 to 99 range.
        return isLinkError(e.code());
    } catch (const TimedOut&) {
        return true;
    } catch (...) {
        // Types not named above are final, among them LiveUploadStopped and the plain
        // runtime_error for an unreadable file or an undecodable reply.
        return false;
    }
}

namespace {

// Finds the picture's size as shown, or none when it cannot be decoded. The stored size comes from
// a first reader, and a second one decodes a small frame with the orientation applied. Stored
// 4000x3000 with a quarter turn decodes at 64x48 and turns to 48x64; landscape became portrait, so
// the result is 3000x4000.
std::optional<QSize> probeImageNow(const QByteArray& encoded)
{
    QBuffer storedBuffer;
    storedBuffer.setData(encoded);
    QImageReader stored(&storedBuffer);
    // The size must be the stored one, before any turn, since the comparison below needs an
    // untransformed side.
    stored.setAutoTransform(false);
    const QSize size = stored.size();
    if (size.width() < 1 || size.height() < 1)
        return std::nullopt;

    QBuffer frameBuffer;
    frameBuffer.setData(encoded);
    QImageReader decoder(&frameBuffer);
    decoder.setAutoTransform(true);
    // Computed in 64 bits so that the product cannot overflow an int. Very wide pictures would
    // round to zero: 10000x100 gives 0, raised to 1, as a zero height is no valid scaled size.
    const int targetHeight = std::max(1, int(qint64(size.height()) * 64 / size.width()));
    decoder.setScaledSize(QSize(64, targetHeight));
    // This also proves that the pixel data can be decoded: a file with a good header and broken
    // contents ends in none.
    const QImage frame = decoder.read();
    if (frame.isNull())
        return std::nullopt;
    const bool storedPortrait = size.width() < size.height();
    const bool shownPortrait = frame.width() < frame.height();
    return storedPortrait == shownPortrait ? size : size.transposed();
}

// The format is fixed to BMP, so other data is not guessed at. Failure to read or to write both
// give none.
std::optional<QByteArray> bitmapAsPng(const QByteArray& bytes)
{
    QImage image;
    if (!image.loadFromData(bytes, "BMP") || image.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!image.save(&out, "PNG") || png.isEmpty())
        return std::nullopt;
    return png;
}

}  // namespace

// Decoding runs on a worker thread. The bytes are taken by value so that the coroutine keeps its
// own reference while it is suspended.
QCoro::Task<std::optional<QSize>> probeImage(QByteArray encoded)
{
    auto probing = QtConcurrent::run(&probeImageNow, encoded);
    std::optional<QSize> size = co_await probing;
    co_return size;
}

// Only a bitmap is converted; anything else, empty input included, comes back unchanged. None
// therefore means one thing: the bytes began with "BM" but could not be turned into a PNG.
QCoro::Task<std::optional<QByteArray>> pastedImageAsPng(QByteArray bytes)
{
    if (bytes.size() < 3 || !bytes.startsWith("BM"))
        co_return bytes;
    auto converting = QtConcurrent::run(&bitmapAsPng, bytes);
    std::optional<QByteArray> png = co_await converting;
    co_return png;
}

// --- the session token ---

namespace {

// The one shared token source, created on first use. While it is empty, mediaToken falls back to
// the session.
std::function<QString()>& tokenSource()
{
    static std::function<QString()> source;
    return source;
}

// Owns the shared client. Nothing here locks, so media and setMedia must not race each other from
// different threads.
std::unique_ptr<MediaClient>& mediaClientSlot()
{
    static std::unique_ptr<MediaClient> client;
    return client;
}

}  // namespace

// An empty function brings back the session's own token.
void setMediaTokenSource(std::function<QString()> source) { tokenSource() = std::move(source); }

// A source that is set wins even when it returns an empty text; the session is not asked then.
// Empty means signed out, and _authHeader turns that into NoSessionToken.
QString mediaToken()
{
    if (tokenSource())
        return tokenSource()();
    return session().token().value_or(QString());
}

// The client is created at the first call. The reference lasts only until the next setMedia, so
// ask again instead of keeping it.
MediaClient& media()
{
    if (!mediaClientSlot())
        mediaClientSlot() = std::make_unique<MediaClient>();
    return *mediaClientSlot();
}

// Destroys the previous client, and its network manager with it. After a null pointer the next
// media() call creates a fresh default client.
void setMedia(std::unique_ptr<MediaClient> client) { mediaClientSlot() = std::move(client); }

// The text goes out as percent-encoded UTF-8, so names outside ASCII, and line breaks too, fit in
// a header: "é (1).png" becomes "%C3%A9%20(1).png". The characters listed in the call stay as they
// are.
QByteArray encodeHeaderText(const QString& text) { return QUrl::toPercentEncoding(text, "!~*'()"); }

// --- the upload body ---

namespace {

// The body of an upload, produced while it is sent: slices of the bytes in
// memory, or the file as it is read. Each slice taken by the transport pulses
// `onSent`; progress is reported once per whole percent.
class UploadBody final : public QIODevice {
public:
    // A non-empty path selects the file and an empty one the memory. The length must not exceed
    // the bytes given, because readData copies up to it without asking the array for its size.
    UploadBody(QByteArray bytes, QString path, std::int64_t length)
        : _bytes(std::move(bytes))
        , _file(path)
        , _fromFile(!path.isEmpty())
        , _length(length)
    {
    }

    // Unbuffered, so that QIODevice does not read ahead into a buffer of its own: a pulse of
    // onSent then stands for bytes the transport really asked for.
    bool openBody()
    {
        if (_fromFile && !_file.open(QIODevice::ReadOnly))
            return false;
        return open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    // Random access with a known size lets the transport rewind the body if it has to send it
    // again on a new connection.
    bool isSequential() const override { return false; }
    qint64 size() const override { return _length; }

    // The file has to move along with the device position. readData takes its offset from pos()
    // but reads the file wherever that stands, so a mismatch would send the wrong bytes.
    bool seek(qint64 pos) override
    {
        if (pos < 0 || pos > _length || (_fromFile && !_file.seek(pos)))
            return false;
        return QIODevice::seek(pos);
    }

    // Both may be empty. They run inside readData, so they should be quick.
    std::function<void()> onSent;
    std::function<void(double)> onProgress;

protected:
    // Hands out at most the rest of the current slice, so that no read crosses a slice border:
    // with a slice size S, a read at S + 10 gets no more than S - 10 bytes. This keeps the pulses
    // coming however much the transport asks for.
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 at = pos();
        const qint64 sliceLeft = MediaClient::sliceBytes - at % MediaClient::sliceBytes;
        const qint64 wanted = std::min({maxSize, sliceLeft, _length - at});
        // The end of the body. A zero length also leaves here, before the division by _length
        // below.
        if (wanted <= 0)
            return 0;
        qint64 n = wanted;
        if (_fromFile) {
            n = _file.read(data, wanted);
            if (n <= 0)
                return -1;  // the file ended early or cannot be read
        } else {
            std::memcpy(data, _bytes.constData() + at, size_t(n));
        }
        const qint64 sent = at + n;
        if (onSent)
            onSent();
        // With a length of 1000, 255 bytes sent give 25, and onProgress gets the exact 0.255. The
        // next report waits until the whole percent changes, at 260. Starting from -1 lets a first
        // slice below one percent be reported as well.
        const int percent = int(sent * 100 / _length);
        if (onProgress && percent != _lastPercent) {
            _lastPercent = percent;
            onProgress(double(sent) / double(_length));
        }
        return n;
    }

    // The base class demands this method; the body is only ever read.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray _bytes;
    QFile _file;
    bool _fromFile;
    qint64 _length;
    int _lastPercent = -1;
};

// An HTTP status with its body, or a failure below HTTP.
struct Outcome {
    // When true, error and errorText are filled and reply keeps its defaults; when false, only
    // reply counts.
    bool transport = false;
    int error = 0;
    QString errorText;
    HttpReply reply;
};

// Qt reports a 404 as an error too, yet it has a status and so counts as an answer. A link error
// wins even over a status: a connection closed halfway through a 200 body is a failure, not a
// short success. The body is consumed here, so call it once for a reply.
Outcome outcomeOf(QNetworkReply* reply)
{
    Outcome out;
    const int error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (error != QNetworkReply::NoError && (isLinkError(error) || !status.isValid())) {
        out.transport = true;
        out.error = error;
        out.errorText = reply->errorString();
        return out;
    }
    out.reply.status = status.toInt();
    out.reply.body = reply->readAll();
    return out;
}

// Call it before control returns to the event loop, or the finished signal may already have passed
// and the wait would not end.
Future<bool> finishedOf(QNetworkReply* reply)
{
    Completer<bool> done;
    QObject::connect(reply, &QNetworkReply::finished, reply, [done] { done.complete(true); });
    return done.future();
}

}  // namespace

// --- the client ---

MediaClient::MediaClient(QObject* parent)
    : QObject(parent)
    , _http(new QNetworkAccessManager(this))
{
}

// The network manager is a child object and is destroyed with the client, which is why waiting
// coroutines guard their replies.
MediaClient::~MediaClient() = default;

QUrl MediaClient::_u(const QString& path) const
{
    if (!path.startsWith(u'/') || path.startsWith(QLatin1String("//")))
        throw std::invalid_argument("a media path begins with one \"/\": " + path.toStdString());
    return QUrl(ServerConfig::httpBase() + path, QUrl::StrictMode);
}

// Builds the address only. Loading it still needs the header that authorizedRequest adds.
QString MediaClient::original(std::uint64_t id) const
{
    return ServerConfig::httpBase() + QStringLiteral("/media/") + QString::number(id);
}

QString MediaClient::thumbnail(std::uint64_t id) const { return original(id) + QStringLiteral("/thumb"); }

bool MediaClient::isMediaAddress(const QUrl& address)
{
    const QUrl base(ServerConfig::httpBase(), QUrl::StrictMode);
    if (!address.isValid() || !base.isValid() || address.isRelative())
        return false;
    // Fills in the scheme's default port, so an address that spells out 443 equals one that leaves
    // it out.
    const auto effectivePort = [](const QUrl& url) {
        return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
    };
    return address.scheme().compare(base.scheme(), Qt::CaseInsensitive) == 0 &&
           address.host().compare(base.host(), Qt::CaseInsensitive) == 0 && !address.host().isEmpty() &&
           effectivePort(address) == effectivePort(base) && address.userInfo().isEmpty() &&
           !address.path().startsWith(QLatin1String("//"));
}

// The gate for the token: it throws before anything is sent, first when there is no token, then
// when the address is not this server's.
std::map<QByteArray, QByteArray> MediaClient::_authHeader(const QUrl& address)
{
    const QString token = mediaToken();
    if (token.isEmpty())
        throw NoSessionToken();
    if (!isMediaAddress(address))
        throw ForeignMediaAddress(address.toDisplayString());
    return {{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8()}};
}

// With redirects left unfollowed, a 302 reaches callers as a plain status, which they treat like
// any other that is not 200.
QNetworkRequest MediaClient::authorizedRequest(const QUrl& address)
{
    QNetworkRequest request(address);
    for (const auto& [name, value] : _authHeader(address))
        request.setRawHeader(name, value);
    // A redirect could carry the header to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

// Makes one attempt. Any HTTP status is returned as a value, 500 included; UploadStalled and
// HttpTransportError are thrown when no complete answer came.
QCoro::Task<HttpReply> MediaClient::_sendWatched(UploadRequest request)
{
    QNetworkRequest http = authorizedRequest(request.url);
    for (const auto& [name, value] : request.headers)
        http.setRawHeader(name, value);
    http.setHeader(QNetworkRequest::ContentLengthHeader, QVariant::fromValue<qint64>(request.length));

    // Made anew for each attempt, so a retry starts at the first byte with the file freshly
    // opened.
    auto body = std::make_unique<UploadBody>(request.bytes, request.filePath, request.length);
    if (!body->openBody())
        throw std::runtime_error("cannot read " + request.filePath.toStdString());

    // The watchdog: 20 s without a slice taken by the transport, and without
    // the reply head, stalls the attempt.
    struct Watch {
        Timer watchdog;
        bool stalled = false;
        bool headSeen = false;
        std::int64_t started = 0;
        std::int64_t bodyQueuedAt = 0;
        QPointer<QNetworkReply> reply;
        void arm()
        {
            // The flag is set before abort, because abort can emit finished at once and the flag
            // is what tells a stall from any other cancelled request.
            watchdog.start(MediaClient::stallMs, [this] {
                stalled = true;
                if (reply)
                    reply->abort();
            });
        }
    };
    // The coroutine holds the only strong reference. The callbacks hold weak ones, so a late
    // signal after the coroutine has ended finds nothing and does nothing.
    auto watch = std::make_shared<Watch>();
    watch->started = clock().nowMs();
    body->onSent = [weak = std::weak_ptr<Watch>(watch)] {
        if (auto w = weak.lock()) {
            // Overwritten with each slice, so in the end it holds the time of the last one. Only
            // the log line uses it.
            w->bodyQueuedAt = clock().nowMs() - w->started;
            w->arm();
        }
    };
    body->onProgress = request.onProgress;

    // Armed before the request starts, so connecting counts against the limit too.
    watch->arm();
    QNetworkReply* reply = _http->sendCustomRequest(http, request.method, body.get());
    // The transport reads from the body for as long as the reply lives, so the reply becomes its
    // owner. Until here the unique_ptr frees it if something throws.
    body.release()->setParent(reply);
    watch->reply = reply;
    // Stopped at once, not when this resumes: the clock may be gone by then.
    connect(reply, &QNetworkReply::finished, reply, [weak = std::weak_ptr<Watch>(watch)] {
        if (auto w = weak.lock())
            w->watchdog.stop();
    });
    connect(reply, &QNetworkReply::metaDataChanged, reply, [weak = std::weak_ptr<Watch>(watch)] {
        auto w = weak.lock();
        // metaDataChanged can come more than once; only the first one renews the time, which then
        // covers the rest of the reply.
        if (w && !w->headSeen) {
            w->headSeen = true;
            w->arm();
        }
    });
    QPointer<QNetworkReply> guard(reply);
    auto finished = finishedOf(reply);
    co_await finished;
    watch->watchdog.stop();
    // The reply went away with its manager, so neither it nor this client's members may be touched
    // from here on.
    if (!guard)
        throw HttpTransportError(QNetworkReply::OperationCanceledError, QStringLiteral("the media client closed"));
    const Outcome outcome = outcomeOf(reply);
    reply->deleteLater();
    if (outcome.transport) {
        // The watchdog's abort looks like a cancelled request in the outcome; the flag restores
        // the real cause.
        if (watch->stalled)
            throw UploadStalled();
        throw HttpTransportError(outcome.error, outcome.errorText);
    }
    if (outcome.reply.status == 200 && request.length >= 262'144) {
        dlog(QStringLiteral("upload: %1 bytes, body queued at %2ms, response at %3ms")
                 .arg(request.length)
                 .arg(watch->bodyQueuedAt)
                 .arg(clock().nowMs() - watch->started));
    }
    co_return outcome.reply;
}

// Makes up to three tries, calling build for each. A reply below 500 returns at once, and so does
// a 5xx on the third try, so callers must check the status. For example, a 503, then a broken
// link, then a 200 returns the 200 after pauses of 2 s and 5 s.
QCoro::Task<HttpReply> MediaClient::_sendRefusable(std::function<UploadRequest()> build, std::int64_t size)
{
    static constexpr std::int64_t pauses[] = {2'000, 5'000};
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        HttpReply reply;
        try {
            auto sending = _sendWatched(build());
            reply = co_await sending;
        } catch (...) {
            // Only stored here, because C++ allows no co_await inside a handler and the limit
            // refresh below needs one.
            failure = std::current_exception();
        }
        const bool last = attempt == 3;
        const QString next = QString::number(attempt + 1);
        if (!failure) {
            if (reply.status < 500 || last)
                co_return reply;
            dlog(QStringLiteral("upload: ") + QString::number(reply.status) + QStringLiteral(", try ") + next);
        } else {
            bool link = false;
            bool stalled = false;
            try {
                std::rethrow_exception(failure);
            } catch (const HttpTransportError&) {
                link = true;
            } catch (const UploadStalled&) {
                stalled = true;
            } catch (...) {
            }
            // Failures such as a missing token, a foreign address or an unreadable file end the
            // loop at the first try.
            if (!link && !stalled)
                std::rethrow_exception(failure);
            if (link) {
                // A server that drops an over-size body shows up as a broken link.
                auto refreshing = refreshUploadLimit();
                co_await refreshing;
                // Comes before the check for the last try, so even the final broken link is
                // reported as MediaTooLarge when the limit turns out lower than the size: 80 MiB
                // against a refreshed limit of 50 MiB stops here.
                if (size > _uploadLimit)
                    throw MediaTooLarge(size);
            }
            if (last)
                std::rethrow_exception(failure);
            dlog((link ? QStringLiteral("upload: link broke, try ") : QStringLiteral("upload: stalled, try ")) + next);
        }
        // Reached only after the first and second try, so the index is 0 or 1 and stays inside the
        // two pauses.
        auto pause = sleepFor(pauses[attempt - 1]);
        co_await pause;
    }
}

namespace {

// The headers of a one-shot upload after "Authorization", in protocol order.
// Duration, title, artist and purpose go only with uploads from memory.
std::vector<std::pair<QByteArray, QByteArray>> uploadHeaders(const QString& fileName, const QString& contentType,
                                                             const UploadOptions& options, bool fromMemory)
{
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    headers.emplace_back("Content-Type", contentType.toUtf8());
    headers.emplace_back("X-Filename", encodeHeaderText(fileName));
    if (fromMemory && options.durationMs > 0)
        headers.emplace_back("X-Duration-Ms", QByteArray::number(options.durationMs));
    // The sides go together or not at all; a single known side is dropped.
    if (options.width > 0 && options.height > 0) {
        headers.emplace_back("X-Width", QByteArray::number(options.width));
        headers.emplace_back("X-Height", QByteArray::number(options.height));
    }
    if (!fromMemory)
        return headers;
    if (!options.title.isEmpty())
        headers.emplace_back("X-Title", encodeHeaderText(options.title));
    if (!options.artist.isEmpty())
        headers.emplace_back("X-Artist", encodeHeaderText(options.artist));
    if (!options.purpose.isEmpty())
        headers.emplace_back("X-Purpose", options.purpose.toUtf8());
    return headers;
}

}  // namespace

// A file over the limit is refused in two places with the same exception: here, before any
// traffic, by the limit known so far, and below, when the server answers 413. A size equal to the
// limit is sent.
QCoro::Task<Attachment> MediaClient::sendUpload(UploadRequest model)
{
    const std::int64_t size = model.length;
    if (size > _uploadLimit)
        throw MediaTooLarge(size);
    // The base address is read anew for every attempt.
    auto build = [this, model] {
        // The copy shares the bytes with the model through QByteArray's implicit sharing, so a
        // retry does not duplicate a large body.
        UploadRequest request = model;
        request.url = _u(QStringLiteral("/upload"));
        return request;
    };
    auto sending = _sendRefusable(std::move(build), size);
    const HttpReply reply = co_await sending;
    if (reply.status == 413)
        throw MediaTooLarge(size);
    if (reply.status != 200)
        throw UploadFailed(reply.status, QString::fromUtf8(reply.body));
    // A 200 that cannot be decoded is a plain runtime_error, which uploadWorthRetrying treats as
    // final.
    auto attachment = wire::decodeAs<Attachment>(reply.body);
    if (!attachment)
        throw std::runtime_error("the upload reply is not an attachment");
    co_return *attachment;
}

MediaFetchFailed::MediaFetchFailed(int status, const QByteArray& body)
    : std::runtime_error((QString::number(status) + QStringLiteral(": ") + QString::fromUtf8(body)).toStdString())
    , _status(status)
{
}

// Holds the whole body in memory and sets no time limit; fetchToFile suits large media better.
QCoro::Task<QByteArray> MediaClient::fetch(QString path)
{
    auto asking = simple("GET", _u(path), {}, {}, 0);
    const HttpReply reply = co_await asking;
    if (reply.status != 200)
        throw MediaFetchFailed(reply.status, reply.body);
    co_return reply.body;
}

// Writes to a temporary file that replaces the target only on commit, so a failed download leaves
// an existing target as it was.
QCoro::Task<void> MediaClient::fetchToFile(QString path, QString target)
{
    auto file = std::make_shared<QSaveFile>(target);
    // Without this, QSaveFile could write straight into the target where no temporary file can be
    // created, and a broken download would damage it.
    file->setDirectWriteFallback(false);
    if (!file->open(QIODevice::WriteOnly))
        throw std::runtime_error(("cannot write " + target).toStdString());
    QNetworkReply* reply = _http->get(authorizedRequest(_u(path)));
    QPointer<QNetworkReply> guard(reply);
    struct Written {
        qint64 bytes = 0;
        bool failed = false;
    };
    auto written = std::make_shared<Written>();
    // Only a 200 body goes to the file; a refusal's text stays for the message.
    const auto pump = [reply, file, written] {
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
            return;
        const QByteArray chunk = reply->readAll();
        // A full disk shows up here. The download goes on, and the failure is raised at the end,
        // once the reply has been judged.
        if (file->write(chunk) != chunk.size())
            written->failed = true;
        // Counts the bytes received, to be compared with the promised length.
        written->bytes += chunk.size();
    };
    connect(reply, &QNetworkReply::readyRead, reply, pump);
    auto finished = finishedOf(reply);
    co_await finished;
    if (!guard) {
        file->cancelWriting();
        throw HttpTransportError(QNetworkReply::OperationCanceledError, QStringLiteral("the media client closed"));
    }
    // Takes what arrived after the last readyRead. It must run before outcomeOf, whose readAll
    // would swallow those bytes and leave the file short.
    pump();
    const Outcome outcome = outcomeOf(reply);
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // A body of 900 bytes under a Content-Length of 1000 is cut. Without that header only the
    // reply's error can tell.
    const bool cut = reply->error() != QNetworkReply::NoError ||
                     (length.isValid() && length.toLongLong() != written->bytes);
    reply->deleteLater();
    if (outcome.transport) {
        file->cancelWriting();
        throw HttpTransportError(outcome.error, outcome.errorText);
    }
    // Tested before the cut, because a 404 sets the reply's error as well and would otherwise be
    // reported as a shortened download.
    if (outcome.reply.status != 200) {
        file->cancelWriting();
        throw MediaFetchFailed(outcome.reply.status, outcome.reply.body);
    }
    if (cut) {
        file->cancelWriting();
        throw HttpTransportError(QNetworkReply::RemoteHostClosedError, QStringLiteral("the download was cut short"));
    }
    if (written->failed || !file->commit())
        throw std::runtime_error(("cannot write " + target).toStdString());
}

// Streams the file with the same tries as an upload, but without a size check beforehand. A 413
// arrives as UploadFailed here; MediaTooLarge can come only from the limit refresh after a broken
// link.
QCoro::Task<QString> MediaClient::adminCheck(QString filePath)
{
    const std::int64_t size = QFileInfo(filePath).size();
    auto build = [this, filePath, size] {
        UploadRequest request;
        request.url = _u(QStringLiteral("/admin/check"));
        request.length = size;
        request.filePath = filePath;
        request.headers = {{"Content-Type", "application/octet-stream"}};
        return request;
    };
    auto sending = _sendRefusable(std::move(build), size);
    const HttpReply reply = co_await sending;
    if (reply.status != 200)
        throw UploadFailed(reply.status, QString::fromUtf8(reply.body));
    co_return QString::fromUtf8(reply.body);
}

// Sends from memory. The model keeps a reference to the bytes for the retries, so the caller need
// not hold them.
QCoro::Task<Attachment> MediaClient::upload(QByteArray bytes, QString fileName, QString contentType,
                                            UploadOptions options)
{
    UploadRequest model;
    model.length = bytes.size();
    model.bytes = bytes;
    model.onProgress = options.onProgress;
    model.headers = uploadHeaders(fileName, contentType, options, true);
    auto sending = sendUpload(std::move(model));
    Attachment stored = co_await sending;
    co_return stored;
}

// Each try opens the file again, so it must stay in place and keep its length until the task ends.
// A missing file has size 0 here and fails when the body is opened.
QCoro::Task<Attachment> MediaClient::uploadFile(QString path, QString fileName, QString contentType,
                                                UploadOptions options)
{
    UploadRequest model;
    model.length = QFileInfo(path).size();
    model.filePath = path;
    model.onProgress = options.onProgress;
    model.headers = uploadHeaders(fileName, contentType, options, false);
    auto sending = sendUpload(std::move(model));
    Attachment stored = co_await sending;
    co_return stored;
}

// One try of a small request. Any HTTP status is returned and only a transport failure throws. A
// limitMs of 0 sets no limit; otherwise it covers the whole request, however well it progresses.
QCoro::Task<HttpReply> MediaClient::simple(QByteArray method, QUrl url, QByteArray body,
                                           std::vector<std::pair<QByteArray, QByteArray>> headers, std::int64_t limitMs,
                                           std::function<void(QNetworkReply*)> started)
{
    QNetworkRequest http = authorizedRequest(url);
    for (const auto& [name, value] : headers)
        http.setRawHeader(name, value);
    QNetworkReply* reply =
        body.isEmpty() ? _http->sendCustomRequest(http, method) : _http->sendCustomRequest(http, method, body);
    QPointer<QNetworkReply> guard(reply);
    // Called before the first wait, so that the caller can keep the reply and abort it while it is
    // in flight.
    if (started)
        started(reply);
    auto limit = std::make_shared<Timer>();
    if (limitMs > 0) {
        // The abort surfaces below as an HttpTransportError with OperationCanceledError.
        limit->start(limitMs, [guard] {
            if (guard)
                guard->abort();
        });
        // Stopped at once, not when this resumes: the clock may be gone by then.
        connect(reply, &QNetworkReply::finished, reply, [limit] { limit->stop(); });
    }
    auto finished = finishedOf(reply);
    co_await finished;
    if (!guard)
        throw HttpTransportError(QNetworkReply::OperationCanceledError, QStringLiteral("the media client closed"));
    const Outcome outcome = outcomeOf(reply);
    reply->deleteLater();
    if (outcome.transport)
        throw HttpTransportError(outcome.error, outcome.errorText);
    co_return outcome.reply;
}

// Expects a plain decimal number: "104857600" with a line break sets that limit, while "0", a
// negative number or other text leaves the old one. Failures are swallowed, so callers may await
// it without a handler of their own.
QCoro::Task<void> MediaClient::refreshUploadLimit()
{
    try {
        auto asking = simple("GET", _u(QStringLiteral("/upload/limit")), {}, {}, limitTimeoutMs);
        const HttpReply reply = co_await asking;
        if (reply.status != 200)
            co_return;
        bool ok = false;
        const qint64 limit = reply.body.trimmed().toLongLong(&ok);
        if (ok && limit > 0)
            _uploadLimit = limit;
    } catch (...) {
        // The limit stays as it was.
    }
}

// A single try without a time limit; a refusal is thrown with its status.
QCoro::Task<void> MediaClient::uploadThumbnail(std::uint64_t id, QByteArray jpeg)
{
    const QString path = QStringLiteral("/media/") + QString::number(id) + QStringLiteral("/thumb");
    auto sending = simple("PUT", _u(path), jpeg, {{"Content-Type", "image/jpeg"}}, 0);
    const HttpReply reply = co_await sending;
    if (reply.status != 200)
        throw std::runtime_error("thumbnail upload failed (" + std::to_string(reply.status) + ")");
}

// Any failure, from a missing token to an unexpected answer, gives none, so the caller has one
// case to handle.
QCoro::Task<std::optional<QString>> MediaClient::storyPlaylist(std::uint64_t storyId)
{
    if (mediaToken().isEmpty())
        co_return std::nullopt;
    const QString path = QStringLiteral("/story-video/") + QString::number(storyId);
    HttpReply reply;
    try {
        auto asking = simple("GET", _u(path), {}, {}, playlistTimeoutMs);
        reply = co_await asking;
    } catch (...) {
        co_return std::nullopt;
    }
    if (reply.status != 200)
        co_return std::nullopt;
    // Only a relative address of this very playlist, carrying its ticket.
    const QUrl relative(QString::fromUtf8(reply.body).trimmed(), QUrl::StrictMode);
    if (!relative.isValid() || !relative.scheme().isEmpty() || !relative.authority().isEmpty() ||
        relative.path() != path + QStringLiteral("/master.m3u8") ||
        !QUrlQuery(relative).hasQueryItem(QStringLiteral("t")))
        co_return std::nullopt;
    co_return QUrl(ServerConfig::httpBase() + QStringLiteral("/")).resolved(relative).toString();
}

// A best-effort report: the reply's status is ignored and failures are dropped, so nothing reaches
// the caller.
QCoro::Task<void> MediaClient::reportMediaSize(std::uint64_t id, int width, int height)
{
    try {
        const QString path = QStringLiteral("/media/%1/dims?w=%2&h=%3").arg(id).arg(width).arg(height);
        auto sending = simple("POST", _u(path), {}, {}, 0);
        co_await sending;
    } catch (...) {
        // Not read, not reported.
    }
}

// Sends one piece in a single try. The offset is the piece's first byte in the whole file: with
// pieces of 262,144 bytes the third starts at 524,288. Any status but 200 is thrown as
// UploadFailed.
QCoro::Task<void> MediaClient::uploadPiece(QString uploadId, std::int64_t offset, QByteArray piece,
                                           std::function<void(QNetworkReply*)> started)
{
    auto sending = simple("POST", _u(QStringLiteral("/upload/part")), piece,
                          {{"Content-Type", "application/octet-stream"},
                           {"X-Upload-Id", uploadId.toLatin1()},
                           {"X-Offset", QByteArray::number(qint64(offset))}},
                          pieceTimeoutMs, std::move(started));
    const HttpReply reply = co_await sending;
    if (reply.status != 200)
        throw UploadFailed(reply.status, QString::fromUtf8(reply.body));
}

// Has three endings: the attachment on 200, an exception on 413 or from 500 up, and none for every
// other status, which tells the caller that the server did not take the pieces.
QCoro::Task<std::optional<Attachment>> MediaClient::finishPieces(QString uploadId, std::uint32_t durationMs,
                                                                 QString fileName, std::uint32_t height,
                                                                 QString mimeType, QString sha256, std::int64_t size,
                                                                 std::uint32_t width)
{
    std::vector<std::pair<QByteArray, QByteArray>> headers{
        {"Content-Type", mimeType.toUtf8()},
        {"X-Upload-Id", uploadId.toLatin1()},
        {"X-Size", QByteArray::number(qint64(size))},
        {"X-Sha256", sha256.toLatin1()},
        {"X-Filename", encodeHeaderText(fileName)},
    };
    if (durationMs > 0)
        headers.emplace_back("X-Duration-Ms", QByteArray::number(durationMs));
    if (width > 0 && height > 0) {
        headers.emplace_back("X-Width", QByteArray::number(width));
        headers.emplace_back("X-Height", QByteArray::number(height));
    }
    auto sending = simple("POST", _u(QStringLiteral("/upload/finish")), {}, std::move(headers), finishTimeoutMs);
    const HttpReply reply = co_await sending;
    if (reply.status == 200) {
        auto attachment = wire::decodeAs<Attachment>(reply.body);
        if (!attachment)
            throw std::runtime_error("the finish reply is not an attachment");
        co_return *attachment;
    }
    // Has to come before the fall-through to none, since a file that is too large would not fit as
    // a one-shot upload either.
    if (reply.status == 413)
        throw MediaTooLarge(size);
    if (reply.status >= 500)
        throw UploadFailed(reply.status, QString::fromUtf8(reply.body));
    dlog(QStringLiteral("upload: pieces of ") + uploadId + QStringLiteral(" not taken (") +
         QString::number(reply.status) + QLatin1Char(' ') + QString::fromUtf8(reply.body) + QLatin1Char(')'));
    co_return std::nullopt;
}

// The mark is kept on the session itself, so a second call for the same session adds no second
// hook, while another session gets its own.
void installMediaHooks(Session& session)
{
    static const char* const installed = "kestu.mediaHooksInstalled";
    if (session.property(installed).toBool())
        return;
    session.setProperty(installed, true);
    // The client is looked up when the hook runs, so one put in place later by setMedia is the one
    // that refreshes. The task may be dropped, as a QCoro task starts at once and this one
    // swallows its failures.
    session.hooks.refreshUploadLimit.push_back([] { media().refreshUploadLimit(); });
}

}  // namespace kestu
