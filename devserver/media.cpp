// Media over plain HTTP: one-shot uploads (piecewise ones in uploads.cpp), downloads with
// Range, thumbnails and the upload limit. Files are named by the SHA-256 of
// their content; a name sent by a client is kept only as a label.
#include <functional>
#include <memory>

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtNetwork/QTcpSocket>
#include <QtSql/QSqlQuery>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/work_items.h"

namespace kestu::devserver {

namespace {

// The longest side, in pixels, of a thumbnail made here. It is also part of the key passed to
// demoKept, so a changed value asks for a new picture and not for one made at the former size.
constexpr int kThumbSide = 320;
// 256 KiB, the slice in which a file is hashed and sent; sendFile stops filling a socket's queue
// once four of these are waiting.
constexpr qint64 kChunk = 256 * 1024;

using transport::writeReply;

// libcrypto's SHA-256 uses the processor's instructions: large media are
// hashed several times faster than by portable code.
QString sha256Hex(const QByteArray& bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()), digest);
    // toHex makes a new array from the raw view, so nothing points at `digest` after the return.
    // The result is 64 lower-case hex digits, the same form sha256OfFile gives, so equal content
    // gets one name whether it came in memory or as a file.
    return QString::fromLatin1(QByteArray::fromRawData(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
}

// Thumbnails and media share this one flat folder; the hash alone tells them apart.
QString pathOf(Server& server, const QString& sha) { return server.mediaDir() + u'/' + sha; }

// Only the last part of a name, without control characters.
QString label(const QByteArray& encoded)
{
    // Decoding has to come before the cut: "..%2Fa.png" holds no slash until it is decoded to
    // "../a.png", which is then cut to "a.png".
    QString name = QUrl::fromPercentEncoding(encoded);
    // lastIndexOf gives -1 when nothing is found, so a plain name starts at -1 + 1 = 0 and is kept
    // whole. With both kinds of slash present, the later one decides.
    name = name.mid(std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\')) + 1);
    name.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        name.clear();
    // The limit counts UTF-16 units. The result may be empty, as for ".." or for a name that ends
    // in a slash.
    return name.left(255);
}

bool writeOnce(const QString& path, const QByteArray& bytes)
{
    if (QFileInfo::exists(path))
        return true;  // same content, same name
    // The bytes go to a ".part" name first, so that the final name appears only after the write;
    // the check above takes an existing final name as complete content.
    QFile file(path + QStringLiteral(".part"));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    // QFile::rename does not overwrite: it fails if the target has appeared since the first check.
    // That still counts as success, because a file of that name holds the same bytes.
    return QFile::rename(path + QStringLiteral(".part"), path) || QFileInfo::exists(path);
}

QByteArray thumbnailOf(const QByteArray& bytes)
{
    QImage image;
    // Bytes that do not decode give an empty array, which recordMedium takes as "no thumbnail".
    if (!image.loadFromData(bytes))
        return {};
    // Pictures are only ever shrunk: 1280 x 720 becomes 320 x 180, 600 x 1200 becomes 160 x 320,
    // and 100 x 80 keeps its size.
    if (image.width() > kThumbSide || image.height() > kThumbSide)
        image = image.scaled(kThumbSide, kThumbSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // JPEG has no alpha channel, so the picture is brought to plain RGB before it is saved.
    image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 80);
    return jpeg;
}

// The row of a medium whose file is stored under `sha`; `content` reads it
// for what needs the bytes (a picture's size and thumbnail, an album card).
std::uint64_t recordMedium(Server& server, std::uint64_t owner, const QString& sha, qint64 size, const QString& mime,
                           const QString& filename, int width, int height, int durationMs, const QString& title,
                           const QString& artist, const std::function<QByteArray()>& content)
{
    const bool picture = mime.startsWith(QLatin1String("image/"));
    const bool card = mime == QLatin1String("application/x-qalbum");
    // `content` is called at most once, and only for pictures and album cards; recording a video
    // does not read its file.
    const QByteArray bytes = picture || card ? content() : QByteArray();
    // One missing side is enough to measure both: for a client that sends 800 x 0, both values are
    // replaced by the picture's own. A picture that does not decode ends as 0 x 0, the size of a
    // null QImage.
    if (picture && (width <= 0 || height <= 0)) {
        const QImage image = QImage::fromData(bytes);
        width = image.width();
        height = image.height();
    }
    // An id of 0 stands for a row that was not stored. The steps below need the id of a real row,
    // so they are skipped, and the 0 goes back to the caller as the sign of failure.
    const auto id = std::uint64_t(server.store().insert(
        QStringLiteral("INSERT INTO media (owner_id, sha256, mime, size, filename, width, height, duration_ms, title, "
                       "artist, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {qint64(owner), sha, mime, size, filename, width, height, durationMs, title, artist, nowSeconds()}));
    if (id != 0 && card)
        noteAlbumCard(server.store(), id, bytes);
    // The thumbnail follows from the content alone: a demo world seeded in
    // process after process makes each one once.
    if (id != 0 && picture)
        if (const QByteArray thumb = demoKept(QStringLiteral("thumbnail %1 %2").arg(kThumbSide).arg(sha),
                                              [&bytes] { return thumbnailOf(bytes); });
            !thumb.isEmpty())
            setThumbnail(server, id, thumb);
    return id;
}

std::uint64_t saveMedium(Server& server, std::uint64_t owner, const QByteArray& bytes, const QString& mime,
                         const QString& filename, int width, int height, int durationMs, const QString& title,
                         const QString& artist)
{
    const QString sha = sha256Hex(bytes);
    // The file must be in place before its row is written. A failure here returns 0 while no row
    // yet names the file.
    if (!writeOnce(pathOf(server, sha), bytes))
        return 0;
    return recordMedium(server, owner, sha, bytes.size(), mime, filename, width, height, durationMs, title, artist,
                        [&] { return bytes; });
}

// The SHA-256 of a file, read in slices.
QString sha256OfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The unique_ptr frees the context on each of the early returns below.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return {};
    while (!file.atEnd()) {
        const QByteArray slice = file.read(kChunk);
        // The file was not at its end, so an empty slice means that the read failed. Giving up
        // here keeps the hash of a partial read from becoming a name. An empty file skips the loop
        // and gets the digest of no bytes.
        if (slice.isEmpty() || EVP_DigestUpdate(context.get(), slice.constData(), size_t(slice.size())) != 1)
            return {};
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return {};
    // The buffer has room for the largest digest the library knows; only the `length` bytes
    // written, 32 for SHA-256, go into the name.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

// A body that came as a file is moved into place rather than read.
std::uint64_t saveMediumFile(Server& server, std::uint64_t owner, const QString& bodyFile, const QString& mime,
                             const QString& filename, int width, int height, int durationMs, const QString& title,
                             const QString& artist)
{
    const QString sha = sha256OfFile(bodyFile);
    if (sha.isEmpty())
        return 0;
    const QString path = pathOf(server, sha);
    // The medium counts as stored if the content was already there, if the move works, or if the
    // move fails because the same file turned up in between. The caller must therefore expect
    // bodyFile to be either gone or still in its old place.
    if (!QFileInfo::exists(path) && !QFile::rename(bodyFile, path) && !QFileInfo::exists(path))
        return 0;
    // Size and content are taken from the final path, because bodyFile may have been moved away by
    // now.
    return recordMedium(server, owner, sha, QFileInfo(path).size(), mime, filename, width, height, durationMs, title,
                        artist, [&] {
                            QFile file(path);
                            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                        });
}

int headerInt(const transport::HttpRequest& request, const QByteArray& name)
{
    // toInt gives 0 for text that is not a number, so "640" yields 640 while "-5" and "wide" yield
    // 0. For a picture's width or height, recordMedium reads 0 as unknown and measures it.
    return std::max(0, request.header(name).toInt());
}

void replyAttachment(HttpContext& context, std::uint64_t id)
{
    // The row is read back instead of repeating the request's headers, so the client learns what
    // was really recorded, such as measured sizes and whether a thumbnail exists.
    const auto attachment = attachmentById(context.server.store(), id);
    if (!attachment)
        return writeReply(context.socket, 500, {}, "not stored");
    writeReply(context.socket, 200, {{"Content-Type", "application/x-protobuf"}},
               QByteArray::fromStdString(attachment->SerializeAsString()));
}

// A theme's wallpaper travels inside theme files to anyone: readable by all.
constexpr qsizetype kWallpaperLimit = 524'288;

void upload(HttpContext& context)
{
    const auto& request = context.request;
    const bool wallpaper = request.header("x-purpose") == "wallpaper";
    // A body is either held in memory or left in a file, and an empty bodyFile name tells which;
    // the same test picks the saving function below.
    const qint64 size = request.bodyFile.isEmpty() ? request.body.size() : QFileInfo(request.bodyFile).size();
    // Sizes are checked before anything is hashed or stored. A body of exactly the limit passes: a
    // wallpaper may have 524288 bytes (512 KiB) but not 524289.
    if (size > context.server.options().uploadLimit || (wallpaper && size > kWallpaperLimit))
        return writeReply(context.socket, 413, {}, "too large");
    // A wallpaper is shown to anyone who opens a theme: only a picture, under
    // a picture's type.
    if (wallpaper && (!request.header("content-type").startsWith("image/") || QImage::fromData(request.body).isNull()))
        return writeReply(context.socket, 415, {}, "not a picture");
    const QString mime = QString::fromLatin1(request.header("content-type"));
    const QString name = label(request.header("x-filename"));
    const QString title = QUrl::fromPercentEncoding(request.header("x-title")).left(255);
    const QString artist = QUrl::fromPercentEncoding(request.header("x-artist")).left(255);
    const int width = headerInt(request, "x-width"), height = headerInt(request, "x-height");
    const int duration = headerInt(request, "x-duration-ms");
    const std::uint64_t id = request.bodyFile.isEmpty()
                                 ? saveMedium(context.server, context.userId, request.body, mime, name, width, height,
                                              duration, title, artist)
                                 : saveMediumFile(context.server, context.userId, request.bodyFile, mime, name, width,
                                                  height, duration, title, artist);
    if (id == 0)
        return writeReply(context.socket, 500, {}, "not stored");
    // Setting `public` is what lets mayReadMedium admit any signed-in user. It needs the id, so it
    // follows the save, and it precedes the reply, so the client can hand the id on at once.
    if (wallpaper)
        context.server.store().run(QStringLiteral("UPDATE media SET public = 1 WHERE id = ?"), {qint64(id)});
    replyAttachment(context, id);
}

// Streams the file in slices as the socket drains, so a large medium never
// sits in memory whole.
void sendFile(QTcpSocket* socket, const QString& path, qint64 from, int status,
              std::map<QByteArray, QByteArray> headers)
{
    // Shared ownership keeps the file open for as long as the connected lambda below exists, long
    // after this function has returned.
    auto file = std::make_shared<QFile>(path);
    // Opening and seeking come before the first byte of the head: once a status line has been
    // sent, a 500 could no longer be given.
    if (!file->open(QIODevice::ReadOnly) || !file->seek(from))
        return writeReply(socket, 500, {}, "unreadable");
    const qint64 length = file->size() - from;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + transport::statusText(status) + "\r\n";
    // emplace leaves an existing key alone, so a caller's own Content-Length or Connection header
    // would win over these.
    headers.emplace("Content-Length", QByteArray::number(length));
    headers.emplace("Connection", "close");
    for (const auto& [name, value] : headers)
        head += name + ": " + value + "\r\n";
    socket->write(head + "\r\n");
    auto pump = [socket, file] {
        // The queue is topped up while less than 1 MiB (4 x 256 KiB) waits in the socket. A slow
        // reader thus holds back the reading of the file instead of filling memory.
        while (socket->bytesToWrite() < 4 * kChunk && !file->atEnd()) {
            const QByteArray slice = file->read(kChunk);
            if (slice.isEmpty())
                break;
            socket->write(slice);
        }
        // disconnectFromHost first lets the queued bytes go out, so the last slices still arrive.
        // An empty file comes here straight after its head.
        if (file->atEnd())
            socket->disconnectFromHost();
    };
    // Each time the socket reports progress the pump runs again. With the socket as context
    // object, the connection ends together with it.
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
    pump();
}

void download(HttpContext& context, std::uint64_t id, bool thumb)
{
    Store& store = context.server.store();
    // A medium the user may not read gets the same answer as one that does not exist, so the reply
    // does not tell the two apart.
    if (!mayReadMedium(store, id, context.userId))
        return writeReply(context.socket, 404, {}, "not found");
    QSqlQuery& row = store.run(QStringLiteral("SELECT sha256, thumb_sha256, mime FROM media WHERE id = ?"), {qint64(id)});
    if (!row.next())
        return writeReply(context.socket, 404, {}, "not found");
    const QString sha = row.value(thumb ? 1 : 0).toString();
    const QByteArray mime = thumb ? QByteArray("image/jpeg") : row.value(2).toString().toLatin1();
    // The columns are copied out above because finish() ends the result set and its values can no
    // longer be read.
    row.finish();
    if (sha.isEmpty())
        return writeReply(context.socket, 404, {}, "no thumbnail");
    const QString path = pathOf(context.server, sha);
    const qint64 size = QFileInfo(path).size();
    // -1 asks for the whole file. Thumbnails are sent whole, whatever range the request names.
    const qint64 from = thumb ? -1 : transport::rangeStart(context.request);
    std::map<QByteArray, QByteArray> headers{{"Content-Type", mime.isEmpty() ? "application/octet-stream" : mime},
                                             {"Accept-Ranges", "bytes"}};
    if (from < 0)
        return sendFile(context.socket, path, 0, 200, headers);
    // Offsets count from 0, so the last valid start in a file of 1000 bytes is 999; a start of
    // 1000 gets 416 together with the real size.
    if (from >= size)
        return writeReply(context.socket, 416, {{"Content-Range", "bytes */" + QByteArray::number(size)}}, {});
    // A range runs to the end of the file. Starting at 400 of 1000 bytes gives "bytes
    // 400-999/1000", and sendFile computes the matching length of 600.
    headers.emplace("Content-Range", "bytes " + QByteArray::number(from) + '-' + QByteArray::number(size - 1) + '/' +
                                         QByteArray::number(size));
    sendFile(context.socket, path, from, 206, headers);
}

void putThumbnail(HttpContext& context, std::uint64_t id)
{
    // The poster everyone sees is the uploader's: theirs replaces any other,
    // and nobody else gives one.
    Store& store = context.server.store();
    if (!mayReadMedium(store, id, context.userId))
        return writeReply(context.socket, 404, {}, "not found");
    // This comes after the check for reading, so 403 is given only to users who can see the medium
    // anyway, such as members of a chat where it was sent.
    if (!isOwnMedium(store, id, context.userId))
        return writeReply(context.socket, 403, {}, "not the uploader");
    // The body has to decode as a picture but is then stored as it came, without the scaling done
    // in thumbnailOf.
    if (QImage::fromData(context.request.body).isNull())
        return writeReply(context.socket, 400, {}, "not a picture");
    setThumbnail(context.server, id, context.request.body);
    writeReply(context.socket, 200, {}, {});
}

}  // namespace

// Returns false only for paths that belong to neither /upload nor /media, with nothing written to
// the socket, so the caller can offer the request elsewhere. True means that the request has been
// taken care of here.
bool serveMedia(HttpContext& context)
{
    const QByteArray method = context.request.method;
    const QList<QByteArray> parts = context.request.pathOnly().split('/');  // "", "media", id, ...
    // Answered before the sign-in check, so a client can learn the limit without a session.
    if (method == "GET" && context.request.pathOnly() == "/upload/limit") {
        writeReply(context.socket, 200, {{"Content-Type", "text/plain"}},
                   QByteArray::number(context.server.options().uploadLimit));
        return true;
    }
    const bool upload_ = parts.value(1) == "upload";
    // "/media/7/thumb" splits into "", "media", "7" and "thumb". Requiring three parts makes
    // parts[2] below valid; value() gives an empty array for a part that is absent.
    const bool media = parts.value(1) == "media" && parts.size() >= 3;
    if (!upload_ && !media)
        return false;
    if (context.userId == 0) {
        writeReply(context.socket, 401, {}, "sign in first");
        return true;
    }
    // Only the bare "/upload" takes a one-shot body. Longer upload paths and other methods are
    // offered to serveUploadPieces, and what it declines ends in the last 404.
    if (upload_ && method == "POST" && parts.size() == 2)
        upload(context);
    else if (upload_ && serveUploadPieces(context)) {
        // answered there
    } else if (media) {
        bool ok = false;
        const std::uint64_t id = parts[2].toULongLong(&ok);
        const QByteArray rest = parts.value(3);
        // A trailing slash counts as a fourth, empty part: "/media/7/" passes this test but
        // matches no branch below and gets the final 404.
        if (!ok || parts.size() > 4)
            writeReply(context.socket, 404, {}, "not found");
        else if (method == "GET" && parts.size() == 3)
            download(context, id, false);
        else if (method == "GET" && rest == "thumb")
            download(context, id, true);
        else if (method == "PUT" && rest == "thumb")
            putThumbnail(context, id);
        else if (method == "POST" && rest == "dims")
            serveAttachmentDims(context, id);
        else
            writeReply(context.socket, 404, {}, "not found");
    } else {
        writeReply(context.socket, 404, {}, "not found");
    }
    return true;
}

std::optional<Attachment> attachmentById(Store& store, std::uint64_t id)
{
    QSqlQuery& row = store.run(QStringLiteral("SELECT mime, size, filename, width, height, duration_ms, title, artist, "
                                              "thumb_sha256 FROM media WHERE id = ?"),
                               {qint64(id)});
    if (!row.next())
        return std::nullopt;
    Attachment attachment;
    attachment.set_id(id);
    attachment.set_mime_type(row.value(0).toString().toStdString());
    attachment.set_size(row.value(1).toULongLong());
    attachment.set_filename(row.value(2).toString().toStdString());
    attachment.set_width(row.value(3).toUInt());
    attachment.set_height(row.value(4).toUInt());
    attachment.set_duration_ms(row.value(5).toUInt());
    // Title and artist are left unset when empty, so the message carries them only for media that
    // have them.
    if (!row.value(6).toString().isEmpty())
        attachment.set_title(row.value(6).toString().toStdString());
    if (!row.value(7).toString().isEmpty())
        attachment.set_artist(row.value(7).toString().toStdString());
    attachment.set_has_thumbnail(!row.value(8).toString().isEmpty());
    row.finish();
    // The restriction is kept in a table of its own and not in the media row, hence the second
    // query.
    if (isRestrictedMedium(store, id))
        attachment.set_restricted(true);
    return attachment;
}

// The owner, anyone for avatars, and the members of a chat where it was sent.
bool mayReadMedium(Store& store, std::uint64_t mediumId, std::uint64_t userId)
{
    // 0 stands for nobody signed in, and it is refused even for public media.
    if (userId == 0)
        return false;
    QSqlQuery& row = store.run(QStringLiteral("SELECT owner_id, public FROM media WHERE id = ?"), {qint64(mediumId)});
    if (!row.next())
        return false;
    // Despite its name, this also holds for media marked public, such as wallpapers. The checks
    // below run only if it fails, and the first one that grants access ends the search.
    const bool mine = row.value(0).toULongLong() == userId || row.value(1).toBool();
    row.finish();
    if (mine)
        return true;
    // A story's picture or video is anyone's while the story lives, and
    // nobody else's once it is deleted.
    if (store.value(QStringLiteral("SELECT 1 FROM stories WHERE media_id = ? AND deleted = 0 LIMIT 1"), {qint64(mediumId)})
            .isValid())
        return true;
    // Membership is looked up as it is now: one message with this attachment in a chat the user
    // belongs to is enough, and leaving that chat takes this ground away.
    if (store
            .value(QStringLiteral("SELECT 1 FROM messages JOIN members ON members.chat_id = messages.chat_id "
                                  "WHERE messages.attachment_id = ? AND members.user_id = ? LIMIT 1"),
                   {qint64(mediumId), qint64(userId)})
            .isValid())
        return true;
    // A post's or comment's media are anyone's while it stands.
    if (store
            .value(QStringLiteral("SELECT 1 FROM post_media JOIN posts ON posts.id = post_media.post_id "
                                  "WHERE post_media.medium_id = ? UNION ALL "
                                  "SELECT 1 FROM post_comments JOIN posts ON posts.id = post_comments.post_id "
                                  "WHERE post_comments.attachment_id = ? LIMIT 1"),
                   {qint64(mediumId), qint64(mediumId)})
            .isValid())
        return true;
    if (albumMediumReadable(store, mediumId, userId) || pageDecorMedium(store, mediumId))
        return true;
    return workDocFileReadable(store, mediumId, userId) || workTaskFileReadable(store, mediumId, userId);
}

bool isOwnMedium(Store& store, std::uint64_t mediumId, std::uint64_t userId)
{
    // An unknown medium yields no value, which converts to 0. Without the test for userId 0, a
    // request from nobody would match it and count as the owner.
    return userId != 0 &&
           store.value(QStringLiteral("SELECT owner_id FROM media WHERE id = ?"), {qint64(mediumId)}).toULongLong() ==
               userId;
}

std::uint64_t storeMedium(Server& server, std::uint64_t owner, const QByteArray& bytes, const QString& mime,
                          const QString& filename, int width, int height, int durationMs)
{
    return saveMedium(server, owner, bytes, mime, filename, width, height, durationMs, {}, {});
}

void setThumbnail(Server& server, std::uint64_t mediumId, const QByteArray& jpeg)
{
    const QString sha = sha256Hex(jpeg);
    // The column changes only once the file is stored, so a failed write leaves the former
    // thumbnail in use. The former file is not deleted: other rows may name the same hash.
    if (writeOnce(pathOf(server, sha), jpeg))
        server.store().run(QStringLiteral("UPDATE media SET thumb_sha256 = ? WHERE id = ?"), {sha, qint64(mediumId)});
}

QString storeFileBytes(Server& server, const QByteArray& bytes)
{
    // Stores bytes without a row in `media`, so mayReadMedium knows nothing of them. An empty
    // result means that the write failed; otherwise the caller keeps the hash to find the file
    // through storedFilePath.
    const QString sha = sha256Hex(bytes);
    return writeOnce(pathOf(server, sha), bytes) ? sha : QString();
}

// The hash is joined to the folder as it is, and nothing checks that the file exists.
QString storedFilePath(Server& server, const QString& sha256) { return pathOf(server, sha256); }

QString uploadedFileName(const QByteArray& encoded) { return label(encoded); }

void sendStoredFile(QTcpSocket* socket, const QString& path, std::map<QByteArray, QByteArray> headers)
{
    // Sends the whole file with status 200 and ignores any range. No rights are checked here, so
    // the caller must have settled who may read the file.
    sendFile(socket, path, 0, 200, std::move(headers));
}

}  // namespace kestu::devserver
