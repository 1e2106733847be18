// The reader's document store: each user's shelf of documents, the files
// kept once under their SHA-256 in the media folder. A file the store holds
// is linked to another user by its hash alone; a new one is checked
// against the hash it claims.
#include <optional>

#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtSql/QSqlQuery>

#include "devserver/handlers.h"
#include "devserver/store.h"
#include "devserver/transport.h"
#include "kestu_profile.pb.h"

namespace kestu::devserver {
namespace {

// This is 100 MiB, or 100 * 1024 * 1024 bytes. docStoreUpload refuses what is larger, so a body of
// exactly this size still passes.
constexpr qint64 kDocStoreLimit = 104'857'600;

using transport::writeReply;

QByteArray docStoreBytes(const google::protobuf::MessageLite& message)
{
    std::string out;
    message.SerializeToString(&out);
    return QByteArray::fromStdString(out);
}

// The store's times are seconds since the Unix epoch, as the shelf reads them.
std::int64_t docStoreNow(Server&) { return nowSeconds(); }

// docStoreRow reads these columns by position, from id at 0 to restricted at 10. A column added or
// moved here has to change there in the same way, or fields take each other's values without an
// error.
const QString kDocStoreColumns = QStringLiteral(
    "id, title, filename, format, size, sha256, char_offset, total_chars, added_at, opened_at, restricted");

Document docStoreRow(QSqlQuery& row)
{
    Document document;
    document.set_id(row.value(0).toULongLong());
    document.set_title(row.value(1).toString().toStdString());
    document.set_filename(row.value(2).toString().toStdString());
    document.set_format(row.value(3).toString().toStdString());
    document.set_size(row.value(4).toULongLong());
    document.set_sha256(row.value(5).toString().toStdString());
    document.set_char_offset(row.value(6).toULongLong());
    document.set_total_chars(row.value(7).toULongLong());
    document.set_added_at(row.value(8).toULongLong());
    document.set_opened_at(row.value(9).toULongLong());
    document.set_restricted(row.value(10).toBool());
    return document;
}

// Looks on one user's shelf alone: the owner is bound first and the key second, so the where text
// must hold one placeholder. That text is joined into the SQL as it stands, so callers pass fixed
// text such as "id = ?" and let the key carry what came from the request.
std::optional<Document> docStoreFind(Store& store, std::uint64_t owner, const QString& where, const QVariant& key)
{
    QSqlQuery& row = store.run(
        QStringLiteral("SELECT ") + kDocStoreColumns + QStringLiteral(" FROM documents WHERE owner_id = ? AND ") + where,
        {qint64(owner), key});
    if (!row.next())
        return std::nullopt;
    return docStoreRow(row);
}

// Hex digits in capitals do not match, although they would name the same bytes.
bool docStoreHex(const QString& sha) { return QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(sha).hasMatch(); }

// The user's document for the file, made from the request's headers when
// the user has none yet.
std::optional<Document> docStoreLink(HttpContext& context, const QString& sha, qint64 size)
{
    Store& store = context.server.store();
    // A second upload or link of the same file returns the row the user already has; the title,
    // name and format in the new request's headers are then ignored.
    if (auto known = docStoreFind(store, context.userId, QStringLiteral("sha256 = ?"), sha))
        return known;
    const transport::HttpRequest& request = context.request;
    const QString filename = uploadedFileName(request.header("x-filename"));
    // The title comes percent-encoded, so a header can carry text beyond Latin-1. It is cut after
    // decoding, so the 255 counts UTF-16 units of the title and not escape sequences.
    const QString title = QUrl::fromPercentEncoding(request.header("x-title")).left(255);
    const QString format = QString::fromLatin1(request.header("x-format")).left(32);
    const QString mime = QString::fromLatin1(request.header("x-mime")).left(255);
    // A file withheld from anyone stays withheld for the new owner too.
    const bool restricted =
        store.value(QStringLiteral("SELECT MAX(restricted) FROM documents WHERE sha256 = ?"), {sha}).toBool();
    // The restricted flag is worked out before the new row joins. With rows holding 0, 0 and 1 for
    // this hash, MAX gives 1 and the new row is withheld; with no rows it gives NULL, which reads
    // as false.
    const qint64 id = store.insert(
        QStringLiteral("INSERT INTO documents (owner_id, sha256, size, title, filename, format, mime, added_at, "
                       "restricted) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {qint64(context.userId), sha, size, title, filename, format, mime, qint64(docStoreNow(context.server)), restricted});
    // An id of 0 counts as a failed insert; docStoreReply turns the nullopt into a 500.
    if (id == 0)
        return std::nullopt;
    return docStoreFind(store, context.userId, QStringLiteral("id = ?"), id);
}

void docStoreReply(HttpContext& context, const std::optional<Document>& document)
{
    if (!document)
        return writeReply(context.socket, 500, {}, "not stored");
    writeReply(context.socket, 200, {{"Content-Type", "application/x-protobuf"}}, docStoreBytes(*document));
}

void docStoreShelf(HttpContext& context)
{
    DocumentList list;
    // The id settles the order of documents added within the same second, since added_at has no
    // finer step.
    QSqlQuery& row = context.server.store().run(QStringLiteral("SELECT ") + kDocStoreColumns +
                                                    QStringLiteral(" FROM documents WHERE owner_id = ? "
                                                                   "ORDER BY added_at DESC, id DESC"),
                                                {qint64(context.userId)});
    while (row.next())
        *list.add_documents() = docStoreRow(row);
    writeReply(context.socket, 200, {{"Content-Type", "application/x-protobuf"}}, docStoreBytes(list));
}

void docStoreLinkRequest(HttpContext& context)
{
    const QString sha = QString::fromLatin1(context.request.header("x-sha256"));
    // The hash comes straight from a header, so its form is checked before it goes on to
    // storedFilePath.
    if (!docStoreHex(sha))
        return writeReply(context.socket, 400, {}, "bad hash");
    Store& store = context.server.store();
    const QVariant size = store.value(QStringLiteral("SELECT size FROM documents WHERE sha256 = ? LIMIT 1"), {sha});
    // Both a row and the file are needed. Any owner's row supplies the size, as no bytes come with
    // this request, and the file may be gone although rows still name it.
    if (!size.isValid() || !QFileInfo::exists(storedFilePath(context.server, sha)))
        return writeReply(context.socket, 404, {}, "unknown file");
    docStoreReply(context, docStoreLink(context, sha, size.toLongLong()));
}

void docStoreUpload(HttpContext& context)
{
    const QByteArray& body = context.request.body;
    if (body.size() > kDocStoreLimit)
        return writeReply(context.socket, 413, {}, "too large");
    if (body.isEmpty())
        return writeReply(context.socket, 400, {}, "empty");
    const QString claimed = QString::fromLatin1(context.request.header("x-sha256"));
    const QString sha = storeFileBytes(context.server, body);
    // This must come before the comparison below. A failed store gives an empty hash and a missing
    // x-sha256 header is empty too, so the two would count as equal and a row would be made
    // without a file.
    if (sha.isEmpty())
        return writeReply(context.socket, 500, {}, "not stored");
    if (sha != claimed)
        return writeReply(context.socket, 400, {}, "hash differs");
    docStoreReply(context, docStoreLink(context, sha, body.size()));
}

void docStoreDownload(HttpContext& context, const Document& document)
{
    // A restricted document still shows on its owner's shelf and still takes reading progress; it
    // is the bytes that are held back.
    if (document.restricted())
        return writeReply(context.socket, 403, {}, "restricted");
    const QString path = storedFilePath(context.server, QString::fromStdString(document.sha256()));
    if (!QFileInfo::exists(path))
        return writeReply(context.socket, 404, {}, "gone");
    sendStoredFile(context.socket, path, {{"Content-Type", "application/octet-stream"}});
}

void docStoreProgress(HttpContext& context, const Document& document)
{
    // For /docs/7/progress?offset=1200&total=5000 the query is what follows the question mark.
    // Without one it is empty, the offset fails to parse and the request ends in a 400.
    const qsizetype mark = context.request.path.indexOf('?');
    const QUrlQuery query(mark < 0 ? QString() : QString::fromLatin1(context.request.path.mid(mark + 1)));
    bool offsetOk = false;
    bool totalOk = false;
    const qint64 offset = query.queryItemValue(QStringLiteral("offset")).toLongLong(&offsetOk);
    const qint64 total = query.queryItemValue(QStringLiteral("total")).toLongLong(&totalOk);
    if (!offsetOk || offset < 0)
        return writeReply(context.socket, 400, {}, "bad offset");
    Store& store = context.server.store();
    // Matching on the id alone is enough, because serveDocuments found the document through its
    // owner before calling.
    store.run(QStringLiteral("UPDATE documents SET char_offset = ?, opened_at = ? WHERE id = ?"),
              {offset, qint64(docStoreNow(context.server)), qint64(document.id())});
    // The total is optional: missing, unreadable or not positive, it leaves total_chars as it was,
    // while the offset above is saved all the same.
    if (totalOk && total > 0)
        store.run(QStringLiteral("UPDATE documents SET total_chars = ? WHERE id = ?"), {total, qint64(document.id())});
    writeReply(context.socket, 200, {}, {});
}

}  // namespace

bool serveDocuments(HttpContext& context)
{
    // Splitting /docs/7/progress gives "", "docs", "7" and "progress", so the sizes tested below
    // count the empty part before the first slash. value() gives an empty array past the end, so a
    // short path needs no length check first.
    const QList<QByteArray> parts = context.request.pathOnly().split('/');  // "", "docs", ...
    // False tells the caller that the path belongs to someone else; past this point the result is
    // true, even when the reply is an error.
    if (parts.value(1) != "docs")
        return false;
    if (context.userId == 0) {
        writeReply(context.socket, 401, {}, "sign in first");
        return true;
    }
    const QByteArray& method = context.request.method;
    if (parts.size() == 2) {
        if (method == "GET")
            docStoreShelf(context);
        else if (method == "POST")
            docStoreUpload(context);
        else
            writeReply(context.socket, 405, {}, "method");
        return true;
    }
    // This is tested before the id is parsed, since "link" is no number and would end in the 404
    // below.
    if (parts.size() == 3 && parts[2] == "link" && method == "POST") {
        docStoreLinkRequest(context);
        return true;
    }
    bool ok = false;
    // A part that is no number and an id on another user's shelf get the same 404.
    const std::uint64_t id = parts.value(2).toULongLong(&ok);
    const std::optional<Document> document =
        ok ? docStoreFind(context.server.store(), context.userId, QStringLiteral("id = ?"), qint64(id)) : std::nullopt;
    if (!document) {
        writeReply(context.socket, 404, {}, "not on your shelf");
        return true;
    }
    if (parts.size() == 3 && method == "GET")
        docStoreDownload(context, *document);
    else if (parts.size() == 3 && method == "DELETE") {
        // Removes this user's row and leaves the stored file alone, as other shelves may share it.
        context.server.store().run(QStringLiteral("DELETE FROM documents WHERE id = ?"), {qint64(id)});
        writeReply(context.socket, 200, {}, {});
    } else if (parts.size() == 4 && parts[3] == "progress" && method == "POST")
        docStoreProgress(context, *document);
    else
        writeReply(context.socket, 404, {}, "not found");
    return true;
}

}  // namespace kestu::devserver
