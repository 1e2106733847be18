// Piecewise uploads: POST /upload/part keeps one piece of an upload id at its
// offset, POST /upload/finish joins them once they cover the whole size and
// the SHA-256 agrees. Everything of an id lives in files named by the hash of
// the user and the id (no client text reaches a path); what was never
// finished is dropped after a day. A finished id answers with the same
// attachment again.
#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtNetwork/QTcpSocket>
#include <openssl/sha.h>

#include <algorithm>
#include <vector>

#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// Takes a file in pieces over HTTP, with all progress kept on disk rather than in memory. Each
// upload has up to three files sharing one base name: the bytes themselves, a ".ranges" log of the
// pieces written, and a ".done" marker holding the id of the stored attachment. A piece writes its
// bytes first and logs its range after. Finishing checks the log and the hash, stores the medium,
// then replaces the first two files with the marker.
constexpr qint64 uploadsKeepSeconds = 24 * 60 * 60;

using transport::writeReply;

QString uploadsDir(Server& server) { return server.mediaDir() + QStringLiteral("/parts"); }

// The user id is part of the hashed text, so two users sending the same upload id get separate
// files. The colon keeps the pairs apart: user 1 with id "23" gives "1:23", user 12 with id "3"
// gives "12:3".
QString uploadsKey(HttpContext& context)
{
    const QByteArray key = QByteArray::number(context.userId) + ':' + context.request.header("x-upload-id");
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex());
}

// Drops the files of uploads untouched for a day.
void uploadsSweep(Server& server)
{
    // No timer runs this: each accepted piece or finish request sweeps first. Every piece written
    // renews the modification times of its upload, and markers expire by the same rule.
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-uploadsKeepSeconds);
    QDirIterator it(uploadsDir(server), QDir::Files);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().lastModified().toUTC() < cutoff)
            QFile::remove(it.filePath());
    }
}

// The byte ranges received so far, "<offset> <length>" per line.
std::vector<std::pair<qint64, qint64>> uploadsRanges(const QString& path)
{
    std::vector<std::pair<qint64, qint64>> ranges;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ranges;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // The newline ending the last entry leaves an empty line after the split, which has one
        // field and is skipped.
        if (fields.size() == 2)
            ranges.emplace_back(fields[0].toLongLong(), fields[1].toLongLong());
    }
    return ranges;
}

// Walks the pieces by offset, tracking how far the bytes reach without a gap. For size 8, (0,4),
// (2,4), (4,4) reach 4, 6, 8 and pass; (0,4), (6,2) stop at 4, since 6 lies beyond it. Overlaps
// and repeats are harmless.
bool uploadsCovered(std::vector<std::pair<qint64, qint64>> ranges, qint64 size)
{
    std::sort(ranges.begin(), ranges.end());
    qint64 reached = 0;
    for (const auto& [offset, length] : ranges) {
        if (offset > reached)
            return false;
        // The maximum matters when a short piece lies inside a longer one: after (0,10), (2,3)
        // must not pull the reach back to 5.
        reached = std::max(reached, offset + length);
    }
    return reached >= size;
}

bool uploadsValidId(const QByteArray& id) { return !id.isEmpty() && id.size() <= 64; }

void uploadsReplyAttachment(HttpContext& context, std::uint64_t id)
{
    const auto attachment = attachmentById(context.server.store(), id);
    if (!attachment)
        return writeReply(context.socket, 500, {}, "not stored");
    writeReply(context.socket, 200, {{"Content-Type", "application/x-protobuf"}},
               QByteArray::fromStdString(attachment->SerializeAsString()));
}

void uploadsPart(HttpContext& context)
{
    const auto& request = context.request;
    bool ok = false;
    const qint64 offset = request.header("x-offset").toLongLong(&ok);
    if (!uploadsValidId(request.header("x-upload-id")) || !ok || offset < 0 || request.body.isEmpty())
        return writeReply(context.socket, 400, {}, "bad piece");
    if (offset + request.body.size() > context.server.options().uploadLimit)
        return writeReply(context.socket, 413, {}, "too large");
    uploadsSweep(context.server);
    QDir().mkpath(uploadsDir(context.server));
    const QString base = uploadsDir(context.server) + u'/' + uploadsKey(context);
    // A late or repeated piece would otherwise start the removed data file anew.
    if (QFileInfo::exists(base + QStringLiteral(".done")))
        return writeReply(context.socket, 200, {}, {});  // already joined: nothing more to keep
    QFile file(base);
    // ReadWrite keeps what earlier pieces wrote, where WriteOnly alone would truncate the file.
    // Pieces may come in any order; seeking past the end leaves a hole, so the file's size alone
    // doesn't prove it complete.
    if (!file.open(QIODevice::ReadWrite) || !file.seek(offset) || file.write(request.body) != request.body.size())
        return writeReply(context.socket, 500, {}, "not stored");
    file.close();
    QFile ranges(base + QStringLiteral(".ranges"));
    if (!ranges.open(QIODevice::Append) ||
        ranges.write(QByteArray::number(offset) + ' ' + QByteArray::number(request.body.size()) + '\n') < 0)
        return writeReply(context.socket, 500, {}, "not stored");
    writeReply(context.socket, 200, {}, {});
}

void uploadsFinish(HttpContext& context)
{
    const auto& request = context.request;
    if (!uploadsValidId(request.header("x-upload-id")))
        return writeReply(context.socket, 400, {}, "no upload id");
    bool ok = false;
    const qint64 size = request.header("x-size").toLongLong(&ok);
    if (!ok || size <= 0)
        return writeReply(context.socket, 400, {}, "no size");
    if (size > context.server.options().uploadLimit)
        return writeReply(context.socket, 413, {}, "too large");
    uploadsSweep(context.server);
    const QString base = uploadsDir(context.server) + u'/' + uploadsKey(context);
    QFile done(base + QStringLiteral(".done"));
    // A client that repeats its finish is answered from the marker, as the pieces are gone by
    // then.
    if (done.open(QIODevice::ReadOnly)) {
        const std::uint64_t id = done.readAll().trimmed().toULongLong();
        if (id != 0 && attachmentById(context.server.store(), id))
            return uploadsReplyAttachment(context, id);
    }
    if (!uploadsCovered(uploadsRanges(base + QStringLiteral(".ranges")), size))
        return writeReply(context.socket, 409, {}, "pieces missing");
    QFile file(base);
    if (!file.open(QIODevice::ReadOnly) || file.size() < size)
        return writeReply(context.socket, 409, {}, "pieces missing");
    const QByteArray bytes = file.read(size);
    file.close();
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()), digest);
    const QByteArray sha = QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex();
    // The computed digest is lower-case hex, so the header is lowered to match. On a mismatch the
    // pieces stay, and can be sent again over the same offsets.
    if (sha != request.header("x-sha256").toLower())
        return writeReply(context.socket, 409, {}, "content differs");
    const QString mime = QString::fromLatin1(request.header("content-type"));
    QString name = QUrl::fromPercentEncoding(request.header("x-filename"));
    // Keeps what follows the last slash of either kind: "a/b\c.png" gives "c.png". With neither
    // present, both searches give -1 and the whole name stays.
    name = name.mid(std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\')) + 1);
    name.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    // Checked after control characters are removed, since removing them can leave just dots.
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        name.clear();
    const std::uint64_t id = storeMedium(context.server, context.userId, bytes, mime, name.left(255),
                                         std::max(0, request.header("x-width").toInt()),
                                         std::max(0, request.header("x-height").toInt()),
                                         std::max(0, request.header("x-duration-ms").toInt()));
    if (id == 0)
        return writeReply(context.socket, 500, {}, "not stored");
    // The pieces go only once the medium is stored, so a failed store can be retried with another
    // finish.
    QFile::remove(base);
    QFile::remove(base + QStringLiteral(".ranges"));
    if (done.open(QIODevice::WriteOnly | QIODevice::Truncate))
        done.write(QByteArray::number(qulonglong(id)));
    uploadsReplyAttachment(context, id);
}

}  // namespace

// False means the request is not for this handler and nothing was written to the socket; true
// means it has been answered, refusals included.
bool serveUploadPieces(HttpContext& context)
{
    const QByteArray path = context.request.pathOnly();
    if (context.request.method != "POST" || (path != "/upload/part" && path != "/upload/finish"))
        return false;
    if (context.userId == 0) {
        writeReply(context.socket, 401, {}, "sign in first");
        return true;
    }
    if (path == "/upload/part")
        uploadsPart(context);
    else
        uploadsFinish(context);
    return true;
}

}  // namespace kestu::devserver
