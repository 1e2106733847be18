/*
 * Asks the server for catalogue data and turns the replies into works, director names and poster
 * images. JSON goes from find() or directors() through getJson(), which returns the raw body of a
 * 200 reply, to parseHits() or parseDirectors(). Images go from poster() to download(), which vets
 * the path and hands the transfer to a CatalogueFetch, a small state machine driven by the reply's
 * signals and one timer. Both routes need an open catalogue and a token before they send. close()
 * deletes the shared network manager, and the destruction of its replies then fails whatever is
 * still awaited.
 */
#include "app/reviews/catalogue.h"

#include <limits>
#include <memory>

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <nlohmann/json.hpp>

#include "app/core/async.h"
#include "app/core/clock.h"
#include "app/core/json_depth.h"
#include "app/media/media.h"
#include "app/net/config.h"
#include "app/reviews/review_kinds.h"
#include "app/protocol/json_text.h"

namespace kestu {

namespace {

using CatalogueJson = nlohmann::ordered_json;

// Sent with the first request and with the redirected one. It names the same four types that
// catalogueImageType() accepts, so a change to one list needs the same change in the other.
const QByteArray catalogueImageAccept = QByteArrayLiteral("image/jpeg, image/png, image/webp, image/avif");

// Compares exactly, so the caller has to cut off parameters first, as onHead() does.
bool catalogueImageType(const QByteArray& type)
{
    return type == "image/jpeg" || type == "image/png" || type == "image/webp" || type == "image/avif";
}

// The checks run from cheap to costly: size, then nesting, then the parse itself, so the parser
// does not see a body beyond either limit. A depth of exactly 32 still passes.
CatalogueJson catalogueParse(const QByteArray& body)
{
    if (body.size() > ReviewCatalogue::jsonReplyLimit)
        throw CatalogueFailed("Catalogue reply too large");
    if (jsonNestingDepth(body, ReviewCatalogue::jsonDepthLimit) > ReviewCatalogue::jsonDepthLimit)
        throw CatalogueFailed("Catalogue reply nested too deeply");
    try {
        // The view borrows the bytes of `body` without copying them; `body` outlives the parse.
        return parseOrderedJson(std::string_view(body.constData(), std::size_t(body.size())));
    } catch (const CatalogueJson::exception&) {
        throw CatalogueFailed("Catalogue reply is not JSON");
    }
}

// A missing key and a value of another type both give an empty string, so `"title": null` reads
// like no title at all.
QString catalogueText(const CatalogueJson& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

// Returns 0 for "no year": a missing key, a value that is not a whole number, or one outside the
// range of int. So 1999 gives 1999, while "1999" and 3000000000 give 0.
int catalogueYear(const CatalogueJson& object)
{
    const auto it = object.find("year");
    if (it == object.end())
        return 0;
    // 1999.0 is a real, not a year.
    if (it->is_number_unsigned()) {
        const auto year = it->get<std::uint64_t>();
        return year <= std::uint64_t(std::numeric_limits<int>::max()) ? int(year) : 0;
    }
    // is_number_integer() is true for unsigned values as well, so the unsigned case must come
    // first. Read as int64, 18446744073709551615 would turn into -1 and pass the range check
    // below.
    if (it->is_number_integer()) {
        const auto year = it->get<std::int64_t>();
        return year >= std::numeric_limits<int>::min() && year <= std::numeric_limits<int>::max() ? int(year) : 0;
    }
    return 0;
}

// Plain concatenation, so the argument has to begin with a slash. Strict mode yields an invalid
// URL for malformed input instead of repairing it.
QUrl catalogueAddress(const QString& pathAndQuery)
{
    return QUrl(ServerConfig::httpBase() + pathAndQuery, QUrl::StrictMode);
}

// One poster download: the head within its limit, at most one redirect for a
// media path, then the body in chunks with a limit on the pause between them.
struct CatalogueFetch : std::enable_shared_from_this<CatalogueFetch> {
    // Turns null when close() deletes the manager, which send() checks before it uses it.
    QPointer<QNetworkAccessManager> http;
    std::optional<QSslConfiguration> redirectTls;
    bool mediaForm = false;
    // In bytes. Applied to the declared length in onHead() and again to the bytes that really
    // arrive in take().
    qint64 limit = 0;
    Completer<std::optional<CataloguePoster>> done;
    Timer timer;
    // The reply now being read, null once dropped. Signal handlers compare their own reply with
    // it, so a late signal from a replaced reply is ignored.
    QPointer<QNetworkReply> reply;
    bool headSeen = false;
    // Not reset by send(), unlike headSeen, which is how a second redirect is told from the first.
    bool redirected = false;
    QByteArray body;
    QString mime;

    // Runs for the first request and again for the redirect. The object must already be held by a
    // shared_ptr, since the callbacks are built from weak_from_this(). They hold it weakly: the
    // coroutine in download() is what keeps it alive.
    void send(const QNetworkRequest& request, std::int64_t headLimitMs)
    {
        if (!http) {
            done.fail(CatalogueUnreachable("the review catalogue is closed"));
            return;
        }
        headSeen = false;
        QNetworkReply* sent = http->get(request);
        reply = sent;
        std::weak_ptr<CatalogueFetch> weak = weak_from_this();
        timer.start(headLimitMs, [weak] {
            if (auto self = weak.lock())
                self->fail(CatalogueUnreachable("Catalogue poster timed out"));
        });
        QObject::connect(sent, &QNetworkReply::metaDataChanged, sent, [weak, sent] {
            if (auto self = weak.lock(); self && self->reply == sent)
                self->onHead();
        });
        QObject::connect(sent, &QNetworkReply::readyRead, sent, [weak, sent] {
            if (auto self = weak.lock(); self && self->reply == sent)
                self->onData();
        });
        QObject::connect(sent, &QNetworkReply::finished, sent, [weak, sent] {
            if (auto self = weak.lock(); self && self->reply == sent)
                self->onFinished();
        });
        // A catalogue closed under a download ends it.
        Completer<std::optional<CataloguePoster>> completer = done;
        // Captures the completer instead of the fetch and has no receiver, because a reply deleted
        // together with its manager may not emit finished. Without this the await in download()
        // could hang.
        QObject::connect(sent, &QObject::destroyed, [completer] {
            completer.fail(CatalogueUnreachable("the review catalogue is closed"));
        });
    }

    // Stops reading this reply; the caller settles the result.
    void drop()
    {
        timer.stop();
        // The member is cleared before anything is called on the reply, so code entered again from
        // here finds no current reply.
        if (QNetworkReply* gone = reply) {
            reply = nullptr;
            // Must come before abort() and deleteLater(): abort() emits finished, and the later
            // destroyed signal would fail `done`, which a redirected request still uses.
            gone->disconnect();
            if (!gone->isFinished())
                gone->abort();
            // Deferred because drop() usually runs inside one of this reply's own signals.
            gone->deleteLater();
        }
    }

    // Ends with "no picture" instead of an error, for replies that arrived but are not an
    // acceptable image.
    void none()
    {
        drop();
        done.complete(std::nullopt);
    }

    template <class E>
    void fail(E error)
    {
        drop();
        done.fail(std::move(error));
    }

    // Reached from metaDataChanged, readyRead and finished, whichever comes first with a status;
    // headSeen makes later calls do nothing. It leaves in one of three ways: sent on to a
    // redirect, settled with none(), or ready to take the body.
    void onHead()
    {
        if (headSeen || !reply)
            return;
        const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusValue.isValid())
            return;  // no HTTP reply: finished() tells the failure
        headSeen = true;
        const int status = statusValue.toInt();
        // A 307 for a catalogue path, or a second one after a redirect, falls through to the
        // status check below and gives no poster.
        if (status == 307 && mediaForm && !redirected) {
            redirect(reply->rawHeader("location"));
            return;
        }
        const QByteArray type = reply->rawHeader("content-type").split(';').front();
        // An absent length is accepted, as take() still counts the bytes. One that is malformed,
        // negative or above the limit is refused before the body is read: with a limit of 4194304,
        // a declared 4194305 ends here.
        bool lengthOk = true;
        const QByteArray declared = reply->rawHeader("content-length");
        if (!declared.isEmpty()) {
            const qint64 length = declared.trimmed().toLongLong(&lengthOk);
            lengthOk = lengthOk && length >= 0 && length <= limit;
        }
        if (status != 200 || !catalogueImageType(type) || !lengthOk) {
            none();
            return;
        }
        mime = QString::fromLatin1(type);
        armGap();
    }

    void redirect(const QByteArray& location)
    {
        // The old reply has to go first, because send() overwrites `reply`. `body` is still empty
        // here, since nothing is taken before a head is accepted.
        drop();
        redirected = true;
        const QUrl target(QString::fromUtf8(location), QUrl::StrictMode);
        if (!target.isValid() || target.isRelative() || target.scheme() != u"https" || target.host().isEmpty()) {
            done.complete(std::nullopt);
            return;
        }
        // Built anew instead of copied from the first request, which carries the Authorization
        // header.
        QNetworkRequest next(target);
        next.setRawHeader("Accept", catalogueImageAccept);
        next.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        if (redirectTls)
            next.setSslConfiguration(*redirectTls);
        send(next, ReviewCatalogue::redirectTimeoutMs);
    }

    // Started again after each chunk, so it limits the silence between chunks and not the whole
    // transfer; the total is bounded by `limit`.
    void armGap()
    {
        std::weak_ptr<CatalogueFetch> weak = weak_from_this();
        timer.start(ReviewCatalogue::chunkGapMs, [weak] {
            if (auto self = weak.lock())
                self->fail(CatalogueUnreachable("Catalogue poster stalled"));
        });
    }

    // False once the reply was given up.
    bool take()
    {
        // Checks before appending, so `body` does not grow past `limit`; a body of exactly `limit`
        // bytes is accepted.
        const QByteArray chunk = reply->readAll();
        if (body.size() + chunk.size() > limit) {
            none();
            return false;
        }
        body += chunk;
        return true;
    }

    void onData()
    {
        // onHead() may drop this reply or put a redirected one in its place. Comparing with the
        // remembered pointer keeps the code below from reading the wrong reply.
        QNetworkReply* const reading = reply;
        if (!headSeen)
            onHead();
        if (!reply || reply != reading || !headSeen)
            return;
        if (take())
            armGap();
    }

    void onFinished()
    {
        QNetworkReply* const ended = reply;
        if (!headSeen)
            onHead();
        if (!reply || reply != ended)
            return;  // settled by the head, or sent on to a redirect
        // Still no status after the attempt above means that no HTTP reply came, so the failure
        // lies in the transport.
        if (!headSeen) {
            fail(CatalogueUnreachable(("Catalogue poster failed: " + reply->errorString()).toStdString()));
            return;
        }
        // Collects the bytes left since the last readyRead. It runs before the error check, so an
        // oversized body gives no poster even if the connection broke as well.
        if (!take())
            return;
        if (reply->error() != QNetworkReply::NoError) {
            fail(CatalogueUnreachable(("Catalogue poster failed: " + reply->errorString()).toStdString()));
            return;
        }
        drop();
        done.complete(CataloguePoster{body, mime});
    }
};

}  // namespace

ReviewCatalogue::ReviewCatalogue(QObject* parent)
    : QObject(parent)
    , _http(new QNetworkAccessManager(this))
{
}

ReviewCatalogue::~ReviewCatalogue() = default;

void ReviewCatalogue::close()
{
    if (_closed)
        return;
    // Set before the delete, because destroying the replies fails their awaits, and code resumed
    // by that must already find the catalogue closed.
    _closed = true;
    delete _http;  // its replies go with it, which ends every await
    _http = nullptr;
}

// Throws only for a body that catalogueParse() refuses. Valid JSON that is no array gives no hits,
// and elements that are not objects are skipped: `[{"title":"A"}, 3]` gives one hit.
std::vector<CatalogueWork> ReviewCatalogue::parseHits(const QByteArray& body)
{
    const CatalogueJson value = catalogueParse(body);
    std::vector<CatalogueWork> hits;
    if (!value.is_array())
        return hits;
    for (const CatalogueJson& item : value) {
        if (!item.is_object())
            continue;
        CatalogueWork work;
        work.key = catalogueText(item, "key");
        work.title = catalogueText(item, "title");
        work.year = catalogueYear(item);
        work.written = catalogueText(item, "written");
        work.synopsis = catalogueText(item, "synopsis");
        work.poster = catalogueText(item, "poster");
        work.cachedPoster = catalogueText(item, "cached_poster");
        work.originalTitle = catalogueText(item, "original_title");
        hits.push_back(std::move(work));
    }
    return hits;
}

// Elements that are not strings are left out: `["A", 5, "B"]` gives "A, B".
QString ReviewCatalogue::parseDirectors(const QByteArray& body)
{
    const CatalogueJson value = catalogueParse(body);
    QStringList names;
    if (value.is_array())
        for (const CatalogueJson& item : value)
            if (item.is_string())
                names.append(QString::fromStdString(item.get<std::string>()));
    return names.join(QStringLiteral(", "));
}

// Expects `query` to be percent-encoded already. Arguments are taken by value because the
// coroutine outlives the caller's expressions.
QCoro::Task<QByteArray> ReviewCatalogue::getJson(QString path, QString query)
{
    if (_closed || !_http)
        throw CatalogueUnreachable("the review catalogue is closed");
    const QString token = mediaToken();
    if (token.isEmpty())
        throw CatalogueNeedsSession();
    QUrl address = catalogueAddress(path);
    address.setQuery(query, QUrl::StrictMode);
    QNetworkRequest request(address);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setRawHeader("Accept", "application/json");
    // Redirects are not followed here, so a 3xx reply ends as a CatalogueFailed like other
    // statuses than 200.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    struct Exchange {
        Completer<QByteArray> done;
        Timer limit;
        QByteArray body;
    };
    auto exchange = std::make_shared<Exchange>();
    QNetworkReply* reply = _http->get(request);
    QPointer<QNetworkReply> guard(reply);
    std::weak_ptr<Exchange> weak = exchange;
    // Held weakly, since the timer is a member of the exchange and would otherwise keep its own
    // owner alive. `done` is failed before abort(), because abort() emits finished and that
    // handler would settle first with its own error.
    exchange->limit.start(jsonTimeoutMs, [weak, guard] {
        if (auto held = weak.lock())
            held->done.fail(CatalogueUnreachable("Catalogue request timed out"));
        if (guard)
            guard->abort();
    });
    connect(reply, &QNetworkReply::readyRead, reply, [exchange, reply] {
        exchange->body += reply->readAll();
        if (exchange->body.size() > jsonReplyLimit) {
            exchange->limit.stop();
            exchange->done.fail(CatalogueFailed("Catalogue reply too large"));
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, reply, [exchange, reply] {
        exchange->limit.stop();
        exchange->body += reply->readAll();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // The order of the cases decides the error. Qt also reports a 404 through error(), so the
        // status is tested first and gives "Catalogue HTTP 404"; the last error case is left for a
        // 200 reply that broke off.
        if (!status.isValid())
            exchange->done.fail(CatalogueUnreachable(("Catalogue unreachable: " + reply->errorString()).toStdString()));
        else if (status.toInt() != 200)
            exchange->done.fail(CatalogueFailed("Catalogue HTTP " + std::to_string(status.toInt())));
        else if (reply->error() != QNetworkReply::NoError)
            exchange->done.fail(CatalogueUnreachable(("Catalogue unreachable: " + reply->errorString()).toStdString()));
        else
            exchange->done.complete(exchange->body);
        reply->deleteLater();
    });
    // Covers a reply deleted by close() before it finished. It also runs after a normal finish,
    // when `done` is already settled.
    connect(reply, &QObject::destroyed, [exchange] {
        exchange->limit.stop();
        exchange->done.fail(CatalogueUnreachable("the review catalogue is closed"));
    });
    auto answer = exchange->done.future();
    QByteArray body = co_await answer;
    co_return body;
}

QCoro::Task<std::vector<CatalogueWork>> ReviewCatalogue::find(QString kind, QString query, QString lang)
{
    // `kind` becomes part of the path without escaping, so it is checked against the known kinds
    // first.
    if (!isReviewKind(kind))
        throw std::invalid_argument("not a review kind");
    // Encoding keeps separators inside their value: "Tom & Jerry" is sent as q=Tom%20%26%20Jerry
    // and does not start a new parameter.
    const QString search = QStringLiteral("q=") + QString::fromLatin1(QUrl::toPercentEncoding(query)) +
                           QStringLiteral("&lang=") + QString::fromLatin1(QUrl::toPercentEncoding(lang));
    auto asking = getJson(QStringLiteral("/catalogue/search/") + kind, search);
    const QByteArray body = co_await asking;
    co_return parseHits(body);
}

QCoro::Task<QString> ReviewCatalogue::directors(QString key)
{
    auto asking = getJson(QStringLiteral("/catalogue/directors"),
                          QStringLiteral("key=") + QString::fromLatin1(QUrl::toPercentEncoding(key)));
    const QByteArray body = co_await asking;
    co_return parseDirectors(body);
}

QCoro::Task<std::optional<CataloguePoster>> ReviewCatalogue::download(QString path)
{
    const QUrl reference(path, QUrl::StrictMode);
    // Admits only a rooted path on the server itself. A scheme, a host, a fragment or a leading
    // "//" is refused, and so is an empty path, which is how a work without a poster gives none.
    if (!reference.isValid() || !reference.scheme().isEmpty() || !reference.host().isEmpty() ||
        reference.hasFragment() || !path.startsWith(u'/') || path.startsWith(QStringLiteral("//")))
        co_return std::nullopt;
    static const QRegularExpression mediaPath(QStringLiteral("^/media/[1-9][0-9]*$"));
    const QString onlyPath = reference.path(QUrl::FullyEncoded);
    // "/media/12" matches; "/media/0", "/media/012" and "/media/12?x=1" do not. A query is allowed
    // for the catalogue form and stays part of the address below.
    const bool mediaForm = mediaPath.match(onlyPath).hasMatch() && !reference.hasQuery();
    const bool catalogueForm = onlyPath == u"/catalogue/poster";
    if (!mediaForm && !catalogueForm)
        co_return std::nullopt;
    if (_closed || !_http)
        throw CatalogueUnreachable("the review catalogue is closed");
    const QString token = mediaToken();
    if (token.isEmpty())
        throw CatalogueNeedsSession();

    QNetworkRequest request(catalogueAddress(path));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setRawHeader("Accept", catalogueImageAccept);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    // This frame owns the fetch until the result is in; the reply and the timer refer to it
    // weakly.
    auto fetch = std::make_shared<CatalogueFetch>();
    fetch->http = _http;
    fetch->redirectTls = _redirectTls;
    fetch->mediaForm = mediaForm;
    fetch->limit = mediaForm ? mediaPosterLimit : cataloguePosterLimit;
    fetch->send(request, posterHeadTimeoutMs);
    auto result = fetch->done.future();
    std::optional<CataloguePoster> poster = co_await result;
    co_return poster;
}

QCoro::Task<std::optional<CataloguePoster>> ReviewCatalogue::poster(CatalogueWork work)
{
    // Both an error and an empty result of the cached copy lead on to the work's own path. Errors
    // of that second attempt reach the caller.
    if (!work.cachedPoster.isEmpty()) {
        try {
            auto cached = download(work.cachedPoster);
            std::optional<CataloguePoster> found = co_await cached;
            if (found)
                co_return found;
        } catch (const CatalogueNeedsSession&) {
            // Without a token the second attempt would fail in the same way, so the caller is told
            // at once.
            throw;
        } catch (...) {
            // The server's own copy failed: its source may still serve.
        }
    }
    auto own = download(work.poster);
    std::optional<CataloguePoster> found = co_await own;
    co_return found;
}

}  // namespace kestu
