/*
 * Asks the server for pages of emotes and GIFs, downloads GIF bytes, and builds the addresses and
 * bearer headers these requests need. Both searches take the same path: a URL on the server's base
 * goes through askServer and getWhole, and the body is then read as JSON with unusable entries
 * skipped. GIF downloads use fetchGif instead, which watches the reply as it arrives so that it
 * can enforce time and size limits and report progress. Failures below HTTP travel as
 * RequestFailed inside this code and reach callers as EmoteUnavailable or GifsUnavailable. The
 * functions here are coroutines on Qt's network replies, so a reply may be gone when one resumes
 * and is watched through a QPointer.
 */
#include "app/emotes/emote_services.h"

#include <memory>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonParseError>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include "app/core/async.h"
#include "app/core/clock.h"
#include "app/media/media.h"
#include "app/net/config.h"

namespace kestu {

namespace {

// The id is appended directly, so this base, like one set through setEmotePictureBase, must end in
// a slash.
const QString kDefaultPictureBase = QStringLiteral("https://cdn.7tv.app/emote/");

QString& pictureBase()
{
    // An empty string means that no base was set, and emotePictureBase then returns the default.
    // Being local to the function, the string is constructed on first use, whatever the order of
    // static initialisation.
    static QString base;
    return base;
}

// The failure of a request below the HTTP level.
struct Transport {
    bool timedOut = false;
    QString text;
};

class RequestFailed : public std::runtime_error {
public:
    // The base class is initialised before the member, so why.text is still intact when it is read
    // for the exception's message; only then is the parameter moved.
    explicit RequestFailed(Transport why)
        : std::runtime_error(why.text.toStdString())
        , why(std::move(why))
    {
    }
    Transport why;
};

QNetworkRequest requestFor(const QUrl& url, const HttpHeaders& headers)
{
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    // A redirect could carry the bearer header elsewhere; outside hosts may
    // redirect, but only without it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         headers.empty() ? QNetworkRequest::NoLessSafeRedirectPolicy
                                         : QNetworkRequest::ManualRedirectPolicy);
    // With headers present a redirect is not followed: a 302 comes back as the final status and
    // the callers report it as a failure, since they accept only 200.
    return request;
}

// GET of a whole answer within `limitMs`. Throws RequestFailed.
QCoro::Task<HttpReply> getWhole(QUrl url, HttpHeaders headers, std::int64_t limitMs)
{
    // The URL and headers are taken by value, so the coroutine owns them for as long as it is
    // suspended.
    QNetworkReply* reply = media().http()->get(requestFor(url, headers));
    QPointer<QNetworkReply> guard(reply);
    Completer<bool> done;
    auto timedOut = std::make_shared<bool>(false);
    auto limit = std::make_shared<Timer>();
    limit->start(limitMs, [guard, timedOut] {
        *timedOut = true;
        // The flag is set before abort(), because abort() makes the reply emit finished and the
        // code after the wait uses the flag to tell a timeout from other errors.
        if (guard)
            guard->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [done, limit] {
        limit->stop();
        done.complete(true);
    });
    auto finished = done.future();
    co_await finished;
    // The reply may have been destroyed during the wait, so this check must come before reply is
    // touched.
    if (!guard)
        throw RequestFailed({false, QStringLiteral("the request was dropped")});
    reply->deleteLater();
    if (*timedOut)
        throw RequestFailed({true, QStringLiteral("timed out")});
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means that no HTTP answer came at all. A 404 does have a status and is returned as
    // a normal HttpReply, for askServer to judge.
    if (!status.isValid())
        throw RequestFailed({false, reply->errorString()});
    co_return HttpReply{status.toInt(), reply->readAll()};
}

// Reads a JSON field leniently: null, missing, array and object values give an empty string, which
// callers treat as absent.
QString textOf(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers go through qint64 to keep their digits: 12345678 stays "12345678", while
        // QString::number on the double would give "1.23457e+07".
        return d == double(qint64(d)) ? QString::number(qint64(d)) : QString::number(d);
    }
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default: return {};
    }
}

// Gives 0 for anything but a positive number and caps large ones before the cast, since converting
// a double outside int's range is undefined. So 640.9 gives 640, -5 gives 0 and 5e9 gives
// 1000000000.
int intOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    if (!(d > 0))
        return 0;
    return d >= 1e9 ? 1'000'000'000 : int(d);
}

// The answer's body as a JSON object; `unreadable` is thrown for anything else.
template <class Failure>
QJsonObject objectOf(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw Failure(QStringLiteral("the server sent something unreadable (%1)").arg(error.errorString()));
    // Valid JSON can still have the wrong shape: an array such as [1] parses without error and is
    // rejected here.
    if (!doc.isObject())
        throw Failure(QStringLiteral("the server sent something unreadable"));
    return doc.object();
}

// Turns every outcome other than status 200 into the caller's Failure type. The status failure
// thrown inside the try passes the handler, which catches RequestFailed alone.
template <class Failure>
QCoro::Task<HttpReply> askServer(QUrl url, HttpHeaders headers)
{
    try {
        auto asking = getWhole(url, headers, kServiceTimeoutMs);
        HttpReply reply = co_await asking;
        if (reply.status != 200)
            throw Failure(QStringLiteral("the server answered %1").arg(reply.status));
        co_return reply;
    } catch (const RequestFailed& failed) {
        // The 15s in this text is written out, so it has to change together with
        // kServiceTimeoutMs.
        if (failed.why.timedOut)
            throw Failure(QStringLiteral("the server did not answer in 15s"));
        throw Failure(QStringLiteral("could not reach the server (%1)").arg(failed.why.text));
    }
}

// Reads the token anew at each call. An empty map stands for "not signed in" to the callers and
// also selects the redirect policy in requestFor.
HttpHeaders bearer()
{
    const QString token = mediaToken();
    if (token.isEmpty())
        return {};
    return {{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8()}};
}

// Decides whether the token may go with an address that was handed in. The two searches skip this
// test because they build their URLs on the server's own base.
bool isOurs(const QString& url) { return MediaClient::isMediaAddress(QUrl(url, QUrl::StrictMode)); }

}  // namespace

// --- shared ---

QString absoluteServiceAddress(const QString& address)
{
    // This prefix only tells absolute from relative; no decision about the token rests on it.
    // Nothing is put between base and address, so a relative one needs its own leading slash.
    if (address.startsWith(QLatin1String("http")))
        return address;
    return ServerConfig::httpBase() + address;
}

bool isLoadableAddress(const QString& address)
{
    // A relative address such as "/gifs/a" has no host and fails, and so does an ftp address.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

// --- emotes ---

HttpHeaders emoteAuthHeaders() { return bearer(); }

HttpHeaders emoteAuthHeadersFor(const QString& url) { return isOurs(url) ? bearer() : HttpHeaders{}; }

QString emotePictureBase() { return pictureBase().isEmpty() ? kDefaultPictureBase : pictureBase(); }

void setEmotePictureBase(const QString& base) { pictureBase() = base; }

QString emotePictureUrl(const QString& id, bool big)
{
    // The picture's address becomes a single query value, so it is encoded whole: the slashes in
    // "abc/4x.webp" turn into %2F and cannot be taken for parts of the proxy's own address.
    const QString picture =
        emotePictureBase() + id + u'/' + (big ? QLatin1String("4x") : QLatin1String("2x")) + QLatin1String(".webp");
    return ServerConfig::httpBase() + QStringLiteral("/emotes/img?u=") +
           QString::fromLatin1(QUrl::toPercentEncoding(picture));
}

QCoro::Task<EmotePage> searchEmotePage(QString query, int page)
{
    // Without a token the search fails here, before any request is sent.
    const HttpHeaders headers = bearer();
    if (headers.empty())
        throw EmoteUnavailable(QStringLiteral("not signed in"));
    QUrl url(ServerConfig::httpBase() + QStringLiteral("/emotes"));
    QUrlQuery keys;
    // A blank query leaves q out. Encoding beforehand matters for characters QUrlQuery would leave
    // alone: "a+b" is sent as "a%2Bb", since a bare plus is often read as a space.
    if (const QString q = query.trimmed(); !q.isEmpty())
        keys.addQueryItem(QStringLiteral("q"), QString::fromLatin1(QUrl::toPercentEncoding(q)));
    keys.addQueryItem(QStringLiteral("page"), QString::number(page));
    url.setQuery(keys);

    auto asking = askServer<EmoteUnavailable>(url, headers);
    const HttpReply reply = co_await asking;
    const QJsonObject answer = objectOf<EmoteUnavailable>(reply.body);

    const QJsonValue emotes = answer.value(QLatin1String("emotes"));
    // A non-empty array settles the answer, even if every entry is then skipped; "reason" is
    // looked at only when there are no entries.
    if (emotes.isArray() && !emotes.toArray().isEmpty()) {
        EmotePage result;
        for (const QJsonValue entry : emotes.toArray()) {
            if (!entry.isObject())
                continue;
            const QJsonObject o = entry.toObject();
            Emote emote{textOf(o.value(QLatin1String("id"))), textOf(o.value(QLatin1String("name"))),
                        textOf(o.value(QLatin1String("url")))};
            // Tested before the address is made absolute, because an empty one would turn into the
            // bare server base and no longer look empty.
            if (emote.url.isEmpty())
                continue;
            emote.url = absoluteServiceAddress(emote.url);
            result.emotes.append(std::move(emote));
            // Counts the emotes kept, not the entries read, so skipped entries do not use up the
            // limit.
            if (result.emotes.size() >= kMaxHitsPerPage)
                break;
        }
        // Only a real JSON true counts; a 1 or "true" leaves more false.
        result.more = answer.value(QLatin1String("more")).toBool(false) &&
                      answer.value(QLatin1String("more")).isBool();
        co_return result;
    }
    const QString reason = answer.value(QLatin1String("reason")).toString();
    // An answer without emotes is a failure only if the server gives a reason; otherwise it is an
    // ordinary empty page.
    if (!reason.isEmpty())
        throw EmoteUnavailable(reason);
    co_return EmotePage{};
}

// --- GIFs ---

HttpHeaders gifAuthHeaders(const QString& url) { return isOurs(url) ? bearer() : HttpHeaders{}; }

QCoro::Task<GifResults> searchGifs(QString query, int page)
{
    const HttpHeaders headers = bearer();
    if (headers.empty())
        throw GifsUnavailable(QStringLiteral("not signed in"));
    QUrl url(ServerConfig::httpBase() + QStringLiteral("/gifs"));
    QUrlQuery keys;
    if (const QString q = query.trimmed(); !q.isEmpty())
        keys.addQueryItem(QStringLiteral("q"), QString::fromLatin1(QUrl::toPercentEncoding(q)));
    keys.addQueryItem(QStringLiteral("limit"), QString::number(kGifPageSize));
    // The first page is asked for without a page key, unlike in the emote search.
    if (page > 1)
        keys.addQueryItem(QStringLiteral("page"), QString::number(page));
    url.setQuery(keys);

    auto asking = askServer<GifsUnavailable>(url, headers);
    const HttpReply reply = co_await asking;
    const QJsonObject answer = objectOf<GifsUnavailable>(reply.body);

    GifResults result;
    // Filled in before the hits are looked at, so the attribution is also returned with an empty
    // result.
    result.attribution = textOf(answer.value(QLatin1String("attribution")));
    const QJsonValue gifs = answer.value(QLatin1String("gifs"));
    if (gifs.isArray() && !gifs.toArray().isEmpty()) {
        for (const QJsonValue entry : gifs.toArray()) {
            if (!entry.isObject())
                continue;
            const QJsonObject o = entry.toObject();
            Gif gif;
            gif.url = textOf(o.value(QLatin1String("url")));
            gif.preview = textOf(o.value(QLatin1String("preview")));
            if (gif.url.isEmpty() || gif.preview.isEmpty())
                continue;
            gif.proxyUrl = textOf(o.value(QLatin1String("proxy_url")));
            gif.proxyPreview = textOf(o.value(QLatin1String("proxy_preview")));
            // The proxy addresses fall back to the direct ones while all are still as the server
            // sent them; the four are made absolute together below.
            if (gif.proxyUrl.isEmpty())
                gif.proxyUrl = gif.url;
            if (gif.proxyPreview.isEmpty())
                gif.proxyPreview = gif.preview;
            gif.url = absoluteServiceAddress(gif.url);
            gif.preview = absoluteServiceAddress(gif.preview);
            gif.proxyUrl = absoluteServiceAddress(gif.proxyUrl);
            gif.proxyPreview = absoluteServiceAddress(gif.proxyPreview);
            gif.width = intOf(o.value(QLatin1String("width")));
            gif.height = intOf(o.value(QLatin1String("height")));
            result.gifs.append(std::move(gif));
            if (result.gifs.size() >= kMaxHitsPerPage)
                break;
        }
        co_return result;
    }
    const QString reason = answer.value(QLatin1String("reason")).toString();
    if (!reason.isEmpty())
        throw GifsUnavailable(reason);
    co_return result;
}

namespace {

// One GIF download: the head within `headMs`, then chunks no more than 12 s
// apart, at most `maxBytes` in all.
QCoro::Task<QByteArray> fetchGif(QString address, std::function<void(double)> onProgress, std::int64_t headMs,
                                 std::int64_t maxBytes)
{
    if (!isLoadableAddress(address))
        throw GifsUnavailable(QStringLiteral("could not fetch that GIF (not a web address)"));
    HttpHeaders headers;
    // Here a missing token is an error for the server's own addresses, while other addresses are
    // fetched without any header.
    if (isOurs(address)) {
        headers = bearer();
        if (headers.empty())
            throw GifsUnavailable(QStringLiteral("not signed in"));
    }
    QNetworkReply* reply = media().http()->get(requestFor(QUrl(address), headers));
    QPointer<QNetworkReply> guard(reply);

    // Shared by the coroutine and the handlers through a shared_ptr, so it stays alive for
    // whichever of them finishes last.
    struct State {
        Completer<bool> done;
        Timer head;
        Timer stall;
        QByteArray body;
        std::int64_t total = 0;
        bool headSeen = false;
        bool timedOut = false;
        std::optional<QString> failure;  // a GifsUnavailable reason
        int status = 0;
    };
    auto state = std::make_shared<State>();
    const auto fail = [state, guard](QString reason) {
        // The first reason wins. It is stored before abort(), whose finished signal completes done
        // and leads to the checks after the wait.
        if (!state->failure)
            state->failure = std::move(reason);
        state->head.stop();
        state->stall.stop();
        if (guard)
            guard->abort();
        state->done.complete(true);
    };
    state->head.start(headMs, [state, guard] {
        state->timedOut = true;
        if (guard)
            guard->abort();
    });
    // Armed when the head arrives and again after each chunk, so the limit applies to the gap
    // between arrivals and a slow but steady download can go on.
    const auto armStall = [state, fail] {
        state->stall.start(kGifStallMs, [state, fail] {
            fail(QStringLiteral("the GIF stopped arriving after %1 bytes").arg(state->body.size()));
        });
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, state, fail, armStall, maxBytes] {
        // The signal can come more than once for a reply; only the first one with a status is
        // used, and until then the head timer keeps running.
        if (state->headSeen)
            return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return;
        state->headSeen = true;
        state->head.stop();
        state->status = status.toInt();
        if (state->status != 200)
            return fail(QStringLiteral("the GIF answered %1").arg(state->status));
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // A total of 0 means the length is unknown; progress is then not reported and the final
        // length check is skipped.
        state->total = length.isValid() ? std::max<qint64>(0, length.toLongLong()) : 0;
        if (state->total > maxBytes)
            return fail(QStringLiteral("the GIF is larger than %1").arg(humanSize(maxBytes)));
        armStall();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply,
                     [reply, state, fail, armStall, onProgress, maxBytes] {
                         // Bytes that come before the head was accepted stay in the reply's buffer
                         // and are picked up by a later readAll().
                         if (state->failure || !state->headSeen)
                             return;
                         state->body += reply->readAll();
                         // Needed besides the check on the declared length, which may be missing
                         // or too small.
                         if (state->body.size() > maxBytes)
                             return fail(QStringLiteral("the GIF is larger than %1").arg(humanSize(maxBytes)));
                         armStall();
                         // With 50000 of 200000 bytes this reports 0.25; the cap holds the
                         // fraction at 1 if more arrives than was declared.
                         if (state->total > 0 && onProgress)
                             onProgress(std::min(1.0, double(state->body.size()) / double(state->total)));
                     });
    QObject::connect(reply, &QNetworkReply::finished, reply, [state] {
        state->head.stop();
        state->stall.stop();
        state->done.complete(true);
    });

    auto finished = state->done.future();
    co_await finished;
    if (guard)
        guard->deleteLater();
    // Comes before the general checks, because an aborted reply also carries a cancel error that
    // would hide the specific reason.
    if (state->failure)
        throw GifsUnavailable(*state->failure);
    if (!guard)
        throw GifsUnavailable(QStringLiteral("could not fetch that GIF (the request was dropped)"));
    if (state->timedOut)
        throw GifsUnavailable(QStringLiteral("could not fetch that GIF (no answer in %1s)").arg(headMs / 1000));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || (reply->error() != QNetworkReply::NoError && !state->headSeen))
        throw GifsUnavailable(QStringLiteral("could not fetch that GIF (%1)").arg(reply->errorString()));
    if (status.toInt() != 200)
        throw GifsUnavailable(QStringLiteral("the GIF answered %1").arg(status.toInt()));
    // Takes what no readyRead handler consumed. The reply is still usable, since deleteLater()
    // waits for the event loop and nothing suspends in between.
    state->body += reply->readAll();
    if (state->body.size() > maxBytes)
        throw GifsUnavailable(QStringLiteral("the GIF is larger than %1").arg(humanSize(maxBytes)));
    // With a known length the byte count decides instead: 700 of 1000 bytes is cut short, while
    // all 1000 are accepted even if the reply ended with an error.
    if (reply->error() != QNetworkReply::NoError && state->total == 0)
        throw GifsUnavailable(QStringLiteral("could not fetch that GIF (%1)").arg(reply->errorString()));
    if (state->total > 0 && state->body.size() != state->total)
        throw GifsUnavailable(QStringLiteral("the GIF download was cut short"));
    co_return state->body;
}

}  // namespace

QCoro::Task<QByteArray> gifBytes(QString url, QString fallback, std::function<void(double)> onProgress,
                                 std::int64_t maxBytes)
{
    if (maxBytes <= 0)
        maxBytes = media().uploadLimit();
    // A second try needs an outside address and a different, non-empty fallback; a failure at one
    // of the server's own addresses goes straight to the caller.
    const bool useFallback = !isOurs(url) && !fallback.isEmpty() && fallback != url;
    try {
        auto fetching = fetchGif(url, onProgress, useFallback ? kOutsideHeadTimeoutMs : kServiceTimeoutMs, maxBytes);
        QByteArray bytes = co_await fetching;
        co_return bytes;
    } catch (const GifsUnavailable&) {
        // Any GifsUnavailable leads to the fallback, an oversized GIF included. The second
        // download starts after the handler because co_await is not allowed inside a catch block.
        if (!useFallback)
            throw;
    }
    if (onProgress)
        onProgress(0.0);
    // A failure here reaches the caller as it is, and the first one is dropped.
    auto fetching = fetchGif(fallback, onProgress, kServiceTimeoutMs, maxBytes);
    QByteArray bytes = co_await fetching;
    co_return bytes;
}

}  // namespace kestu
