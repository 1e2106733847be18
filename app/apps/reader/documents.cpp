/*
 * Talks to the document store over HTTP: lists the shelf, links or uploads files, fetches them to
 * disk and reports reading positions. Each operation takes the session token first and then goes
 * through documentsExchange, which runs one request with its time limits and hands back a status
 * and body. Replies with a refused status come back as ordinary results, and the callers turn them
 * into messages with Documents::reason or ignore them. Downloads go through documentsFetch, which
 * puts a file in place only after its checks have passed. Hashing runs on a worker thread, while
 * the network callbacks share one Exchange object with the waiting coroutine.
 */
#include "app/apps/reader/documents.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <QCoro/QCoroFuture>

#include "app/core/async.h"
#include "app/core/clock.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_service.h"
#include "app/net/config.h"
#include "app/net/session.h"

namespace kestu {
namespace {

struct DocumentsHeader {
    QByteArray name;
    QByteArray value;
};

// Where the body of a reply goes: kept in memory (records), or written to
// a file with a ceiling.
struct DocumentsSink {
    // Borrowed: the caller keeps the file open until the exchange has been awaited. Null means the
    // body is collected in memory.
    QFile* file = nullptr;
    // 1 MiB, enough for records; a file download passes its own ceiling.
    qint64 limit = 1 << 20;
};

// The status is 0 until the reply's head has arrived.
struct DocumentsReply {
    int status = 0;
    QByteArray body;
};

// Tells an oversized body apart from a lost connection; documentsFetch turns it into a
// DocumentError.
class DocumentsTooLong : public std::exception {
public:
    const char* what() const noexcept override { return "document body over the limit"; }
};

// The session token, or DocumentError before any request.
QByteArray documentsAuth()
{
    const std::optional<QString>& token = session().token();
    if (!token || token->isEmpty())
        throw DocumentError(appStrings().readerSignedOut());
    return QByteArrayLiteral("Bearer ") + token->toUtf8();
}

// One request on a client of its own. `firstMs` bounds the wait for the
// reply's head (or the whole request when `wholeMs`), `gapMs` the wait
// between two pieces of the body (0: none). Redirects are not followed.
QCoro::Task<DocumentsReply> documentsExchange(QByteArray verb, QString path, std::vector<DocumentsHeader> headers,
                                              std::shared_ptr<QIODevice> upload, std::int64_t firstMs, bool wholeMs,
                                              std::int64_t gapMs, DocumentsSink sink)
{
    // The reply is the client's child: both go when the request ends.
    auto* http = new QNetworkAccessManager;
    QNetworkRequest request(QUrl(ServerConfig::httpBase() + path));
    // A 3xx answer therefore reaches the caller as its own status, and the bearer token is not
    // sent on to another address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const DocumentsHeader& header : headers)
        request.setRawHeader(header.name, header.value);

    // Held by the reply's handlers and by this coroutine, so it lasts until the later of them is
    // gone.
    struct Exchange {
        Completer<DocumentsReply> done;
        Timer limit;
        DocumentsReply reply;
        qint64 received = 0;
        bool started = false;
    };
    auto exchange = std::make_shared<Exchange>();
    // The request reads from a bare pointer; the finished handler below holds a share of `upload`,
    // so the device outlives the transfer.
    QNetworkReply* reply = http->sendCustomRequest(request, verb, upload.get());
    QPointer<QNetworkReply> guard(reply);
    // The timer lives inside the Exchange and stores this callback, so a strong pointer here would
    // make the object keep itself alive.
    std::weak_ptr<Exchange> weak = exchange;
    const auto expire = [weak, guard] {
        // The timeout is recorded before the abort, because abort() makes the reply emit finished,
        // whose handler would report a lost connection instead.
        if (auto held = weak.lock())
            held->done.fail(TimedOut{});
        if (guard)
            guard->abort();
    };
    // With 0 no timer starts and the request may take as long as it needs.
    if (firstMs > 0)
        exchange->limit.start(firstMs, expire);
    // Moves the bytes that have arrived into the sink. It is called for pieces as they come and
    // once more at the end.
    const auto take = [exchange, reply, sink, gapMs, wholeMs, expire] {
        // After a failure the remaining bytes must not reach the file or start the timer again.
        if (exchange->done.isDone())
            return;
        const QByteArray piece = reply->readAll();
        exchange->received += piece.size();
        // Tested before writing, so the file never holds more than the limit even when the last
        // piece would cross it.
        if (exchange->received > sink.limit) {
            exchange->limit.stop();
            exchange->done.fail(DocumentsTooLong{});
            reply->abort();
            return;
        }
        if (sink.file) {
            // A short write, as on a full disk, ends the transfer at once instead of leaving a
            // hole in the file.
            if (sink.file->write(piece) != piece.size()) {
                exchange->limit.stop();
                exchange->done.fail(DocumentError(appStrings().readerFetchFailed()));
                reply->abort();
                return;
            }
        } else {
            exchange->reply.body += piece;
        }
        // Each piece starts the wait anew, so a long download is bounded by its pauses and not by
        // its total length.
        if (!wholeMs && gapMs > 0)
            exchange->limit.start(gapMs, expire);
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [exchange, reply, gapMs, wholeMs, expire] {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        exchange->reply.status = status.isValid() ? status.toInt() : 0;
        // The signal can come more than once for a reply; only the first one trades the limit on
        // the head for the limit between pieces. With `wholeMs` the first timer keeps running
        // through the body.
        if (!wholeMs && !exchange->started) {
            exchange->started = true;
            if (gapMs > 0)
                exchange->limit.start(gapMs, expire);
            else
                exchange->limit.stop();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [exchange, reply, take] {
        // A refused status carries no file: its body is never written.
        if (exchange->reply.status != 200 && exchange->reply.status != 0) {
            // Reads the piece off the reply but keeps at most its first 4096 bytes, in memory.
            exchange->reply.body += reply->readAll().left(4096);
            return;
        }
        take();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [exchange, reply, take, http, upload] {
        // Bytes may still be waiting when the reply ends, so they are taken before the result is
        // settled.
        if (!exchange->done.isDone()) {
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (status.isValid() && status.toInt() == 200)
                take();
        }
        // This has to follow take(), which may have started the timer again.
        exchange->limit.stop();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Without a status no HTTP answer arrived at all.
        if (!status.isValid()) {
            exchange->done.fail(ConnectionLost(ConnectionLost::closed));
        } else {
            exchange->reply.status = status.toInt();
            // Qt reports 4xx and 5xx answers as errors too, so the error counts only beside a 200,
            // where it means the body was cut short. Other statuses go to the caller, who words
            // them.
            if (exchange->reply.status == 200 && reply->error() != QNetworkReply::NoError)
                exchange->done.fail(ConnectionLost(ConnectionLost::closed));
            else
                exchange->done.complete(exchange->reply);
        }
        // The reply is still emitting this signal and belongs to the client, so deletion waits for
        // the event loop.
        http->deleteLater();
    });
    auto answer = exchange->done.future();
    DocumentsReply result = co_await answer;
    co_return result;
}

// Keeps header values in ASCII whatever the language of the name: "a b" becomes "a%20b".
QByteArray documentsEncoded(const QString& text) { return QUrl::toPercentEncoding(text); }

// Runs on a worker, so it reports failure by an empty string and leaves the message to hashOf. A
// real result has 64 digits, even for an empty file, so the two cannot be confused.
QString documentsHashNow(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&in))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

Document documentsDecoded(const QByteArray& body)
{
    Document document;
    // A body that does not parse is reported as if the server had answered 500.
    if (!document.ParseFromArray(body.constData(), int(body.size())))
        throw DocumentError(Documents::reason(500));
    return document;
}

QCoro::Task<void> documentsFetch(QString urlPath, QString target, QString sha256)
{
    // Comes first, so that a signed-out user gets the error before a folder is created.
    const QByteArray auth = documentsAuth();
    const QString folder = QFileInfo(target).absolutePath();
    QDir().mkpath(folder);
    // Placed beside the target so that the final rename stays within one file system, where it can
    // work as a single step. The folder and what is left in it are removed on every way out of
    // this function, thrown errors included.
    QTemporaryDir temporary(folder + QStringLiteral("/.download-XXXXXX"));
    if (!temporary.isValid())
        throw DocumentError(appStrings().readerFetchFailed());
    QFile file(temporary.filePath(QStringLiteral("file")));
    // Pieces go straight to disk: nothing of the body waits in memory.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw DocumentError(appStrings().readerFetchFailed());
    DocumentsReply reply;
    try {
        // The same limit serves the wait for the head and the wait between pieces.
        auto asking = documentsExchange("GET", urlPath, {{"Authorization", auth}}, nullptr,
                                        Documents::limits().downloadMs, false, Documents::limits().downloadMs,
                                        {&file, Documents::limits().downloadBytes});
        reply = co_await asking;
    } catch (const DocumentsTooLong&) {
        throw DocumentError(appStrings().readerFetchFailed());
    }
    // A refused reply wrote nothing to the file, and the target has not been touched yet.
    if (reply.status != 200)
        throw DocumentError(Documents::reason(reply.status));
    if (!file.flush())
        throw DocumentError(appStrings().readerFetchFailed());
    file.close();
    // An empty body is refused even with status 200, so it cannot replace a good copy.
    if (file.size() == 0)
        throw DocumentError(appStrings().readerFileEmpty());
    // An empty hash skips the check. The comparison is by exact text, so the expected hash has to
    // be in lower-case hex, as hashOf writes it.
    if (!sha256.isEmpty()) {
        auto hashing = Documents::hashOf(file.fileName());
        if (co_await hashing != sha256)
            throw DocumentError(appStrings().readerFetchFailed());
    }
    // rename() over an existing file replaces it in one step.
    if (std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        throw DocumentError(appStrings().readerFetchFailed());
}

}  // namespace

Documents::Limits& Documents::limits()
{
    // One shared, changeable object: a change applies to requests started afterwards, since each
    // reads its limits when it begins.
    static Limits limits;
    return limits;
}

QString Documents::reason(int status)
{
    const AppLocalizations& s = appStrings();
    switch (status) {
    case 401:
        return s.readerSignedOut();
    case 404:
        return s.readerNotOnShelf();
    case 413:
        // 104,857,600 / 1,048,576 gives 100 in the message.
        return s.docTooBigLimit(int(kUploadLimit / (1024 * 1024)));
    default:
        return s.readerServerSaid(status);
    }
}

// The caller cannot tell an empty shelf from a failed request, as both give an empty list.
QCoro::Task<std::vector<Document>> Documents::shelf()
{
    std::vector<Document> documents;
    try {
        const QByteArray auth = documentsAuth();
        auto asking = documentsExchange("GET", QStringLiteral("/docs"), {{"Authorization", auth}}, nullptr,
                                        limits().shelfMs, true, 0, {});
        const DocumentsReply reply = co_await asking;
        DocumentList list;
        // A refused status and a body that does not parse end the same way; the list is filled
        // only after both checks.
        if (reply.status != 200 || !list.ParseFromArray(reply.body.constData(), int(reply.body.size())))
            co_return documents;
        documents.assign(list.documents().begin(), list.documents().end());
    } catch (...) {
    }
    co_return documents;
}

QCoro::Task<Document> Documents::add(QString file, QString fileName, QString format, QString title, QString mime,
                                     std::function<void()> onUploading)
{
    const QByteArray auth = documentsAuth();
    // QFileInfo gives 0 for a file that does not exist, so that case is answered as an empty file
    // below. A file of exactly the limit is accepted.
    const qint64 size = QFileInfo(file).size();
    if (size > kUploadLimit)
        throw DocumentError(appStrings().readerFileTooBig(int(std::lround(double(size) / (1024.0 * 1024.0))),
                                                          int(kUploadLimit / (1024 * 1024))));
    if (size <= 0)
        throw DocumentError(appStrings().readerFileEmpty());
    // The hash is needed before the first request, because the link call names the file by it.
    auto hashing = hashOf(file);
    const QString sha256 = co_await hashing;
    std::vector<DocumentsHeader> headers{
        {"Authorization", auth},
        {"X-Sha256", sha256.toLatin1()},
        {"X-Filename", documentsEncoded(fileName)},
        {"X-Title", documentsEncoded(title)},
        {"X-Format", format.toUtf8()},
        {"X-Mime", mime.toUtf8()},
    };
    // Asks the store to link a file it may already hold. The headers describe the file and no body
    // is sent.
    auto linking = documentsExchange("POST", QStringLiteral("/docs/link"), headers, nullptr, limits().linkMs, true, 0,
                                     {});
    const DocumentsReply linked = co_await linking;
    if (linked.status == 200)
        co_return documentsDecoded(linked.body);
    // 404 is the one refusal that leads on to the upload; other statuses end the call here.
    if (linked.status != 404)
        throw DocumentError(reason(linked.status));

    if (onUploading)
        onUploading();
    auto body = std::make_shared<QFile>(file);
    if (!body->open(QIODevice::ReadOnly))
        throw DocumentError(appStrings().readerFetchFailed());
    // Added only now, so that the link request does not announce a body it does not carry.
    headers.push_back({"Content-Length", QByteArray::number(size)});
    // No time limit is set, since a file near the size limit may take long on a slow line.
    auto uploading = documentsExchange("POST", QStringLiteral("/docs"), headers, body, 0, true, 0, {});
    const DocumentsReply uploaded = co_await uploading;
    if (uploaded.status != 200)
        throw DocumentError(reason(uploaded.status));
    co_return documentsDecoded(uploaded.body);
}

QCoro::Task<void> Documents::download(std::uint64_t docId, QString path, QString sha256)
{
    auto fetching = documentsFetch(QStringLiteral("/docs/") + QString::number(docId), path, sha256);
    co_await fetching;
}

// No hash is passed, so the file is checked only for being whole and not empty.
QCoro::Task<void> Documents::downloadAttachment(std::int64_t attachmentId, QString path)
{
    auto fetching = documentsFetch(QStringLiteral("/media/") + QString::number(attachmentId), path, {});
    co_await fetching;
}

// The token is read inside the try, so being signed out is ignored like a network failure. The
// status of the answer is not looked at either.
QCoro::Task<void> Documents::remove(std::uint64_t docId)
{
    try {
        const QByteArray auth = documentsAuth();
        auto asking = documentsExchange("DELETE", QStringLiteral("/docs/") + QString::number(docId),
                                        {{"Authorization", auth}}, nullptr, limits().removeMs, true, 0, {});
        co_await asking;
    } catch (...) {
    }
}

QCoro::Task<void> Documents::saveProgress(std::uint64_t docId, std::int64_t offset, std::int64_t total)
{
    try {
        const QByteArray auth = documentsAuth();
        // The position travels in the query and the request has no body, as in
        // "/docs/7/progress?offset=1200&total=50000".
        const QString path = QStringLiteral("/docs/") + QString::number(docId) + QStringLiteral("/progress?offset=") +
                             QString::number(offset) + QStringLiteral("&total=") + QString::number(total);
        auto asking =
            documentsExchange("POST", path, {{"Authorization", auth}}, nullptr, limits().progressMs, true, 0, {});
        co_await asking;
    } catch (...) {
    }
}

QCoro::Task<QString> Documents::hashOf(QString file)
{
    // The path is copied into the task, so the worker does not depend on this coroutine's
    // variables.
    auto hashing = QtConcurrent::run(&documentsHashNow, file);
    const QString hash = co_await hashing;
    // The message is looked up here, after the await, and not on the worker.
    if (hash.isEmpty())
        throw DocumentError(appStrings().readerFetchFailed());
    co_return hash;
}

}  // namespace kestu
