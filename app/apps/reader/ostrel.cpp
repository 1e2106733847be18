/*
 * Fetches pages of an online library over HTTP and turns them into catalogue entries and the plain
 * text of whole works. _get runs one request, with a shared OstrelFetch settling the result from
 * the reply's signals or a timer. A worker thread parses the bytes into plain values with an
 * outcome, which ostrelThrowFor turns into an exception back in the coroutine. download reads
 * robots.txt, the contents page and then a chain of chapter pages, checking each link before
 * requesting it. The Ostrel object can go away during an await, so its members may be touched
 * afterwards only once that is ruled out.
 */
#include "app/apps/reader/ostrel.h"

#include <algorithm>
#include <array>
#include <set>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringDecoder>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <QCoro/QCoroFuture>

#include "app/apps/reader/html_links.h"
#include "app/apps/reader/html_tree.h"
#include "app/core/async.h"
#include "app/net/config.h"

#ifndef KESTU_ONLINE_LIBRARY_HOST
// A build may define its own host here; the environment variable and setOstrelHost both take
// precedence over it.
#define KESTU_ONLINE_LIBRARY_HOST ""
#endif

namespace kestu {

namespace {

using booktext::HtmlNode;
using booktext::HtmlSelector;
using booktext::HtmlTree;

const QRegularExpression& ostrelWorkPattern()
{
    // Group 1 is the number after /text/, group 2 the page and group 3 the number after c., which
    // can only follow a page. No number may start with 0, so /text/012/index.html is not a work.
    static const QRegularExpression pattern(
        QStringLiteral("^/text/([1-9][0-9]*)(?:/p\\.([1-9][0-9]*)(?:/c\\.([1-9][0-9]*))?)?/index\\.html$"));
    return pattern;
}

const QRegularExpression& ostrelAuthorPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^/author/[a-z0-9_-]+/index\\.html$"));
    return pattern;
}

const QRegularExpression& ostrelPublicDomain()
{
    // The bracketed words are optional, so one pattern covers the note for an original and for a
    // translation or retelling.
    static const QRegularExpression pattern(QStringLiteral(
        "произведение(?: \\(перевод, пересказ, обработка\\))? перешло в общественное достояние"));
    return pattern;
}

// Windows-1251 from 0x80 to 0xBF; 0x98 is unassigned.
constexpr std::array<char16_t, 64> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

// The page as UTF-8 for the parser: as it came when it is UTF-8.
std::string ostrelUtf8(const QByteArray& bytes)
{
    return bytes.isValidUtf8() ? bytes.toStdString() : Ostrel::_decode(bytes).toStdString();
}

// ---- What the worker hands back: plain values ----

enum class OstrelOutcome { ok, format, unavailable };

// first keeps the link as written in the page; download resolves and checks it before any request
// is made from it.
struct OstrelContents {
    OstrelOutcome outcome = OstrelOutcome::ok;
    std::optional<QString> first;
    QString source;
    QString title;
};

// An unset next marks the last page and ends the loop in download.
struct OstrelChapter {
    OstrelOutcome outcome = OstrelOutcome::ok;
    std::optional<QString> next;
    QString text;
};

struct OstrelListing {
    OstrelOutcome outcome = OstrelOutcome::ok;
    std::vector<OstrelEntry> entries;
};

QString ostrelTextOf(const HtmlNode* root, const char* selector)
{
    // The text is cleaned, so line breaks and no-break spaces in the markup do not stop a phrase
    // from matching. A missing element gives an empty string, the same as an empty one.
    const HtmlNode* found = HtmlSelector(QString::fromLatin1(selector)).first(root);
    return found ? Ostrel::_clean(booktext::htmlTextBelow(found)) : QString();
}

bool ostrelRightsFree(const HtmlNode* root)
{
    const QString note = ostrelTextOf(root, "#tbtm");
    // Both phrases must be present. A page without the note yields empty text and so counts as not
    // free.
    return ostrelPublicDomain().match(note).hasMatch() && note.contains(QStringLiteral("может свободно использоваться"));
}

// Runs on a worker thread, so it uses nothing but its argument and reports failure through the
// outcome instead of throwing.
OstrelContents ostrelParseContents(const QByteArray& bytes)
{
    OstrelContents contents;
    const HtmlTree tree(ostrelUtf8(bytes));
    if (!tree.root()) {
        contents.outcome = OstrelOutcome::format;
        return contents;
    }
    // The rights are judged before the layout, so a page lacking both note and title is reported
    // as unavailable, not as a format error.
    if (!ostrelRightsFree(tree.root())) {
        contents.outcome = OstrelOutcome::unavailable;
        return contents;
    }
    contents.title = ostrelTextOf(tree.root(), "#thdr");
    if (contents.title.isEmpty()) {
        contents.outcome = OstrelOutcome::format;
        return contents;
    }
    contents.source = ostrelTextOf(tree.root(), ".tabout");
    // A missing button or href leaves first unset and the outcome ok; it is download that rejects
    // such a work.
    if (const HtmlNode* first = HtmlSelector(u"#text a.bttn").first(tree.root())) {
        const QString href = booktext::htmlAttribute(first, "href");
        if (!href.isNull())
            contents.first = href;
    }
    return contents;
}

OstrelChapter ostrelParseChapter(const QByteArray& bytes)
{
    OstrelChapter chapter;
    const HtmlTree tree(ostrelUtf8(bytes));
    if (!tree.root()) {
        chapter.outcome = OstrelOutcome::format;
        return chapter;
    }
    // The note is required again on every chapter page, so a free contents page alone does not
    // release the text behind it.
    if (!ostrelRightsFree(tree.root())) {
        chapter.outcome = OstrelOutcome::unavailable;
        return chapter;
    }
    const HtmlNode* body = HtmlSelector(u"#text").first(tree.root());
    if (!body) {
        chapter.outcome = OstrelOutcome::format;
        return chapter;
    }
    // The next page's link, read before the navigation is left out below.
    if (const HtmlNode* nav = HtmlSelector(u"#bnav").first(body)) {
        for (const HtmlNode* link : HtmlSelector(u"a").all(nav)) {
            // The navigation holds other links as well, so the title picks the one leading
            // forward. The search stops at the first such link, even if it has no href.
            if (booktext::htmlAttribute(link, "title") != QStringLiteral("Дальше"))
                continue;
            const QString href = booktext::htmlAttribute(link, "href");
            if (!href.isNull())
                chapter.next = href;
            break;
        }
    }
    // These parts are left out of the text wherever they occur inside the body: headings and
    // navigation of the site, the rights note, code and superscripts.
    const HtmlSelector removed(u"#thdr, .author, #bnav, #tbtm, script, style, sup");
    const auto skipped = [&removed](const HtmlNode* node) { return removed.matches(node); };
    const HtmlSelector verse(u"v");
    QStringList paragraphs;
    for (const HtmlNode* block : HtmlSelector(u"h1, h2, h3, h4, z, p").all(body, skipped)) {
        // A block with verse lines gives one paragraph per line, and its text outside them is
        // dropped. Two v elements holding "a" and "b" become "a", a blank line, then "b"; a block
        // without any becomes a single paragraph.
        const std::vector<const HtmlNode*> lines = verse.all(block, skipped);
        if (lines.empty()) {
            const QString text = Ostrel::_clean(booktext::htmlTextBelow(block, skipped));
            if (!text.isEmpty())
                paragraphs.append(text);
            continue;
        }
        for (const HtmlNode* line : lines) {
            const QString text = Ostrel::_clean(booktext::htmlTextBelow(line, skipped));
            if (!text.isEmpty())
                paragraphs.append(text);
        }
    }
    // A page that yields no text is an error, so a changed layout stops the download instead of
    // leaving a silent hole in the book.
    if (paragraphs.isEmpty()) {
        chapter.outcome = OstrelOutcome::format;
        return chapter;
    }
    chapter.text = paragraphs.join(QStringLiteral("\n\n"));
    return chapter;
}

// A root-relative link of the site itself: its path; none for a link that
// does not parse or names a scheme or a host.
std::optional<QString> ostrelOwnPath(const QString& href)
{
    // The common form, "/a/b.html", without a URL parser.
    if (href.startsWith(u'/') && !href.startsWith(QStringLiteral("//")) && !href.contains(u'%')
        && !href.contains(u'\\')) {
        // The path ends at whichever mark comes first: "/text/12/index.html?x#y" gives
        // "/text/12/index.html".
        qsizetype end = href.size();
        for (const QChar mark : {u'?', u'#'}) {
            if (const qsizetype at = href.indexOf(mark); at >= 0)
                end = std::min(end, at);
        }
        return href.left(end);
    }
    // Links with a percent sign or a backslash, relative ones and those starting with two slashes
    // come here. An empty link is invalid to QUrl and gives none. A relative path does pass, but
    // the callers' patterns then reject it for lacking the leading slash.
    const QUrl url(href);
    if (!url.isValid() || !url.scheme().isEmpty() || !url.host().isEmpty())
        return std::nullopt;
    return url.path();
}

OstrelListing ostrelParseListing(const QByteArray& bytes, const QString& selectorText, bool authors)
{
    OstrelListing listing;
    // Maps a path already listed to its index in entries, so duplicates are found without a search
    // and the page's order is kept.
    QHash<QString, std::size_t> at;
    const auto consider = [&](const QString& href, const QString& text) {
        const std::optional<QString> path = ostrelOwnPath(href);
        if (!path)
            return;
        const QString name = Ostrel::_clean(text);
        if (name.isEmpty())
            return;
        if (authors) {
            if (!ostrelAuthorPattern().match(*path).hasMatch())
                return;
            if (const auto known = at.constFind(*path); known != at.constEnd()) {
                listing.entries[*known].name = name;  // a later link renames, the place stays
                return;
            }
            at.insert(*path, listing.entries.size());
            listing.entries.push_back({true, name, *path});
            return;
        }
        const std::optional<QString> id = Ostrel::_workId(*path);
        if (!id)
            return;
        // Links to pages of one work collapse into a single key: /text/9/p.2/c.12/index.html is
        // listed as /text/12/index.html. Unlike authors, a repeated work keeps the name of its
        // first link.
        const QString key = QStringLiteral("/text/") + *id + QStringLiteral("/index.html");
        if (at.contains(key))
            return;
        at.insert(key, listing.entries.size());
        listing.entries.push_back({false, name, key});
    };
    std::string html = ostrelUtf8(bytes);
    const HtmlSelector selector(selectorText);
    // Plain markup is read in one pass; anything else by the full parser.
    if (const std::optional<std::vector<booktext::HtmlLink>> links = booktext::htmlLinksIn(html, selector)) {
        at.reserve(qsizetype(links->size()));
        for (const booktext::HtmlLink& link : *links) {
            consider(link.hasHref ? QString::fromStdString(link.href) : QString(), QString::fromStdString(link.text));
        }
        return listing;
    }
    // The string may be moved away only here, since the one-pass reader above needed it and has
    // already given up.
    const HtmlTree tree(std::move(html));
    if (!tree.root()) {
        listing.outcome = OstrelOutcome::format;
        return listing;
    }
    for (const HtmlNode* link : selector.all(tree.root()))
        consider(booktext::htmlAttribute(link, "href"), booktext::htmlTextBelow(link));
    return listing;
}

OstrelError ostrelFormatError() { return OstrelError(OstrelError::Kind::format, QString()); }

// Call this on the coroutine's side, after the worker's value has arrived; an ok outcome passes
// through without effect.
void ostrelThrowFor(OstrelOutcome outcome)
{
    if (outcome == OstrelOutcome::unavailable)
        throw OstrelUnavailable();
    if (outcome == OstrelOutcome::format)
        throw ostrelFormatError();
}

// Two levels of "none": an unset override lets the environment or the build decide, while a set
// but blank one means no library at all.
std::optional<QString>& ostrelHostOverride()
{
    static std::optional<QString> setting;
    return setting;
}

// One GET within the limits: its body, or the failure.
struct OstrelFetch : std::enable_shared_from_this<OstrelFetch> {
    // Settled by whichever comes first: the finished body, a failure, the timer or the destruction
    // of the reply.
    Completer<QByteArray> done;
    Timer timer;
    QPointer<QNetworkReply> reply;
    QString hostName;
    OstrelLimits limits;
    QByteArray body;
    // headSeen makes onHead judge the status once although several signals lead to it; headOk then
    // tells whether body bytes may be taken.
    bool headSeen = false;
    bool headOk = false;

    void fail(OstrelError error)
    {
        timer.stop();
        done.fail(std::move(error));
        if (QNetworkReply* gone = reply) {
            // Cleared before anything else happens to the reply, because the other handlers treat
            // a null reply as a fetch that is over.
            reply = nullptr;
            // Aborting would otherwise emit finished into a fetch that has already failed. This
            // also cuts the destroyed connection made in _get.
            gone->disconnect();
            // Not inside the reply's own signal: its body is dropped unread on the next turn.
            QMetaObject::invokeMethod(
                gone,
                [gone] {
                    // By the time this queued call runs the reply may have finished by itself, and
                    // then only the deletion is left.
                    if (!gone->isFinished())
                        gone->abort();
                    gone->deleteLater();
                },
                Qt::QueuedConnection);
        }
    }

    void refused(int status)
    {
        fail(OstrelError(OstrelError::Kind::http, hostName + QStringLiteral(" HTTP ") + QString::number(status)));
    }

    void waitFor(std::int64_t ms)
    {
        // The timer belongs to the fetch, so a strong pointer in its callback would make the fetch
        // keep itself alive. While the callback runs, the locked pointer holds the fetch until
        // fail has returned.
        std::weak_ptr<OstrelFetch> weak = weak_from_this();
        timer.start(ms, [weak] {
            if (auto self = weak.lock())
                self->fail(OstrelError(OstrelError::Kind::timeout, QStringLiteral("timed out")));
        });
    }

    void onHead()
    {
        if (headSeen || !reply)
            return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Without a status yet, headSeen stays false and a later signal tries again.
        if (!status.isValid())
            return;
        headSeen = true;
        // A missing length reads as 0 and passes here; take still counts the real bytes against
        // the same limit.
        const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (status.toInt() != 200 || declared > limits.pageBytes) {
            refused(status.toInt());
            return;
        }
        headOk = true;
        // From here the timer measures silence between pieces, not the whole transfer: onData
        // starts it anew after each piece.
        waitFor(limits.gapMs);
    }

    // False once the body ran over the limit (and the fetch failed).
    bool take()
    {
        if (!reply)
            return false;
        const QByteArray piece = reply->readAll();
        // Checked before appending, so the body never grows past pageBytes; a page of exactly that
        // size is accepted.
        if (body.size() + piece.size() > limits.pageBytes) {
            fail(ostrelFormatError());
            return false;
        }
        body += piece;
        return true;
    }

    void onData()
    {
        onHead();
        if (!headOk || !reply)
            return;
        if (take())
            waitFor(limits.gapMs);
    }

    void onFinished()
    {
        if (done.isDone() || !reply)
            return;
        // The end can arrive before the head was judged, so that is made up for here; it may fail
        // the fetch, hence the second check.
        onHead();
        if (done.isDone())
            return;
        if (reply->error() != QNetworkReply::NoError || !headOk) {
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (status.isValid() && status.toInt() != 200)
                refused(status.toInt());
            else
                fail(OstrelError(OstrelError::Kind::network, reply->errorString()));
            return;
        }
        // Bytes may still be waiting in the reply when it finishes, and they count against the
        // limit too.
        if (!take())
            return;
        timer.stop();
        done.complete(body);
        QNetworkReply* gone = reply;
        reply = nullptr;
        gone->deleteLater();
    }
};

}  // namespace

OstrelError::OstrelError(Kind kind, const QString& message)
    : std::runtime_error(message.toStdString())
    , _kind(kind)
{
}

// Accepts a bare host, with a port only for loopback. User info, a query, a fragment or any path
// makes it none, and so does a single trailing slash.
std::optional<OstrelHost> OstrelHost::parse(const QString& setting)
{
    const QString trimmed = setting.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // The scheme is put in front only so that QUrl can split host and port; base chooses the one
    // really used.
    const QUrl url(QStringLiteral("http://") + trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || !url.path().isEmpty()
        || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    OstrelHost host;
    host._host = url.host();
    host._port = url.port();
    host._loopback = ServerConfig::isLoopbackHost(host._host);
    // A port, and plain http with it, only on this machine.
    if (host._port != -1 && !host._loopback)
        return std::nullopt;
    // The authority includes the port, so base and the error messages show it, while accepts
    // compares host and port separately.
    host._name = url.authority();
    return host;
}

QString OstrelHost::base() const
{
    return (_loopback ? QStringLiteral("http://") : QStringLiteral("https://")) + _name;
}

bool OstrelHost::accepts(const QUrl& url) const
{
    if (!url.userInfo().isEmpty())
        return false;
    if (url.scheme() != (_loopback ? QLatin1String("http") : QLatin1String("https")))
        return false;
    // QUrl reports -1 when no port is written. A link that spells out :443 is therefore refused
    // for a host set without a port, although it means the same server.
    if (url.port() != _port)
        return false;
    const QString host = url.host();
    return host == _host || host == QStringLiteral("www.") + _host;
}

std::optional<OstrelHost> ostrelHost()
{
    // The first source that is set decides. If its text does not parse there is no library; the
    // next source is not tried.
    if (const std::optional<QString>& set = ostrelHostOverride())
        return OstrelHost::parse(*set);
    if (qEnvironmentVariableIsSet("KESTU_ONLINE_LIBRARY_HOST"))
        return OstrelHost::parse(qEnvironmentVariable("KESTU_ONLINE_LIBRARY_HOST"));
    return OstrelHost::parse(QStringLiteral(KESTU_ONLINE_LIBRARY_HOST));
}

void setOstrelHost(std::optional<QString> setting) { ostrelHostOverride() = std::move(setting); }

// One shared, changeable set of limits. A request and a download each copy it when they start
// using it, so a later change leaves them as they are.
OstrelLimits& ostrelLimits()
{
    static OstrelLimits limits;
    return limits;
}

Ostrel::Ostrel(OstrelHost host, QObject* parent)
    : QObject(parent)
    , _host(std::move(host))
    , _http(new QNetworkAccessManager(this))
{
}

Ostrel::~Ostrel() = default;

void Ostrel::close()
{
    // A second call does nothing, and a _get after closing throws "closed" instead of using a
    // deleted client.
    if (!_http)
        return;
    // The client's replies go with it; each fetch then fails.
    QNetworkAccessManager* http = _http;
    // Cleared before the deletion, because destroying the replies fails their fetches, and code
    // reacting to that must not find the dying client.
    _http = nullptr;
    delete http;
}

std::optional<OstrelEntry> Ostrel::fromUrl(const QString& text)
{
    const std::optional<OstrelHost> host = ostrelHost();
    if (!host)
        return std::nullopt;
    return fromUrl(text, *host);
}

std::optional<OstrelEntry> Ostrel::fromUrl(const QString& text, const OstrelHost& host)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || !host.accepts(url))
        return std::nullopt;
    const std::optional<QString> id = _workId(url.path());
    if (!id)
        return std::nullopt;
    // The title is unknown without a request, so the host and the number serve as the name. The
    // path is rebuilt from the id, which drops a page, query or fragment from the pasted link.
    return OstrelEntry{false, host.name() + QStringLiteral(" \u00B7 ") + *id,
                       QStringLiteral("/text/") + *id + QStringLiteral("/index.html")};
}

QString Ostrel::_decode(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for more input. One bad byte sends the whole page to the single-byte reading below.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    text.clear();
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
            text.append(QChar(byte));
        else if (byte < 0xC0)
            text.append(QChar(kCp1251High[byte - 0x80]));
        else
            text.append(QChar(char16_t(0x0410 + (byte - 0xC0))));
    }
    return text;
}

QString Ostrel::_clean(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool gap = false;
    for (const QChar c : text) {
        if (c.isSpace() || c == QChar(0x00A0)) {
            gap = true;
            continue;
        }
        // A gap is written only once another character follows, so leading and trailing space
        // vanish and a run becomes one blank: "  a   b " gives "a b".
        if (gap && !out.isEmpty())
            out.append(u' ');
        gap = false;
        out.append(c);
    }
    return out;
}

std::optional<QString> Ostrel::_workId(const QString& path)
{
    const QRegularExpressionMatch match = ostrelWorkPattern().match(path);
    if (!match.hasMatch())
        return std::nullopt;
    // The number after c. wins when present: /text/9/p.2/c.12/index.html gives 12, while
    // /text/9/p.2/index.html gives 9.
    return match.hasCaptured(3) ? match.captured(3) : match.captured(1);
}

QStringList Ostrel::_disallowedIn(const QString& robots)
{
    QStringList prefixes;
    bool applies = false;
    for (QString line : robots.split(u'\n')) {
        if (const qsizetype hash = line.indexOf(u'#'); hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        const QString lower = line.toLower();
        if (lower.startsWith(QStringLiteral("user-agent:"))) {
            // Only rules under the agent "*" are collected, and each user-agent line decides anew
            // whether the lines after it count.
            applies = line.mid(line.lastIndexOf(u':') + 1).trimmed() == QStringLiteral("*");
            continue;
        }
        if (!applies || !lower.startsWith(QStringLiteral("disallow:")))
            continue;
        // "disallow:" is 9 characters long. The value is cut from the original line, not the
        // lowered one, because paths are case-sensitive. An empty value forbids nothing and is
        // skipped.
        const QString prefix = line.mid(9).trimmed();
        if (!prefix.isEmpty())
            prefixes.append(prefix);
    }
    return prefixes;
}

// The path is taken by value because it must live in the coroutine's frame. The frame also holds
// the strong pointer to the fetch; the signal handlers hold weak ones.
QCoro::Task<QByteArray> Ostrel::_get(QString path)
{
    auto fetch = std::make_shared<OstrelFetch>();
    fetch->hostName = _host.name();
    fetch->limits = ostrelLimits();
    if (!_http)
        throw OstrelError(OstrelError::Kind::network, QStringLiteral("closed"));
    QNetworkRequest request(QUrl(_host.base() + path));
    // A redirect is not followed: its 3xx status reaches onHead and is refused, so an answer
    // cannot lead the request to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // No cookie goes out or is kept, and no token: every request asks as a stranger.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    QNetworkReply* sent = _http->get(request);
    fetch->reply = sent;
    fetch->waitFor(fetch->limits.headMs);
    std::weak_ptr<OstrelFetch> weak = fetch;
    QObject::connect(sent, &QNetworkReply::metaDataChanged, sent, [weak] {
        if (auto self = weak.lock())
            self->onHead();
    });
    QObject::connect(sent, &QNetworkReply::readyRead, sent, [weak] {
        if (auto self = weak.lock())
            self->onData();
    });
    QObject::connect(sent, &QNetworkReply::finished, sent, [weak] {
        if (auto self = weak.lock())
            self->onFinished();
    });
    // A client closed under a request ends it.
    Completer<QByteArray> completer = fetch->done;
    // onFinished leaves this connected, so it also runs when the reply of a completed fetch is
    // deleted; a fail on a settled completer must leave the result alone.
    QObject::connect(sent, &QObject::destroyed, [completer] {
        completer.fail(OstrelError(OstrelError::Kind::network, QStringLiteral("closed")));
    });
    auto answer = fetch->done.future();
    QByteArray bytes = co_await answer;
    co_return bytes;
}

std::vector<OstrelEntry> Ostrel::_listing(const QByteArray& page, const QString& selector, bool authors)
{
    OstrelListing listing = ostrelParseListing(page, selector, authors);
    ostrelThrowFor(listing.outcome);
    return std::move(listing.entries);
}

QCoro::Task<std::vector<OstrelEntry>> Ostrel::_entries(QString path, QString selector, bool authors)
{
    auto getting = _get(path);
    const QByteArray bytes = co_await getting;
    // The parser gets its own arguments and no pointer to this object, and nothing after the
    // awaits uses a member, so the object may go away meanwhile.
    const OstrelListing listing = co_await QtConcurrent::run(&ostrelParseListing, bytes, selector, authors);
    ostrelThrowFor(listing.outcome);
    co_return listing.entries;
}

QCoro::Task<std::vector<OstrelEntry>> Ostrel::catalogue()
{
    // Both listings run at once; the front page's may fail alone.
    Future<std::vector<OstrelEntry>> authors =
        futureOf(_entries(QStringLiteral("/author.html"), QStringLiteral("#text .alst a"), true));
    Future<std::vector<OstrelEntry>> featured = futureOf(_entries(QStringLiteral("/"), QStringLiteral("#bst_l a"), false));
    std::vector<OstrelEntry> works;
    try {
        works = co_await featured;
    } catch (...) {
        works.clear();
    }
    // A failure here does reach the caller, even if the featured works arrived. In the result
    // those works come first and the authors after them.
    std::vector<OstrelEntry> people = co_await authors;
    works.insert(works.end(), people.begin(), people.end());
    co_return works;
}

QCoro::Task<std::vector<OstrelEntry>> Ostrel::titles(OstrelEntry author)
{
    // The path comes from the caller, so it is checked before it becomes a request; the entry of a
    // work is refused here.
    if (!ostrelAuthorPattern().match(author.path).hasMatch())
        throw ostrelFormatError();
    auto listing = _entries(author.path, QStringLiteral("#text a"), false);
    std::vector<OstrelEntry> works = co_await listing;
    co_return works;
}

QCoro::Task<OstrelWork> Ostrel::download(OstrelEntry work)
{
    const std::optional<QString> id = _workId(work.path);
    if (!id)
        throw ostrelFormatError();
    const QString contentsPath = QStringLiteral("/text/") + *id + QStringLiteral("/index.html");
    // Turns null when this object is destroyed. It is tested after awaits, before _disallowed,
    // _host or _get is used again.
    QPointer<Ostrel> self(this);
    const auto closed = [] { return OstrelError(OstrelError::Kind::network, QStringLiteral("closed")); };
    // Read once per object and kept. If the request fails, a 404 included, the download ends and
    // nothing is stored, so the next download asks again.
    if (!_disallowed) {
        auto reading = _get(QStringLiteral("/robots.txt"));
        const QByteArray robots = co_await reading;
        if (!self)
            throw closed();
        _disallowed = _disallowedIn(_decode(robots));
    }
    // A local copy, so the check below does not depend on the object still being there.
    const QStringList disallowed = *_disallowed;
    const auto refused = [&disallowed](const QString& path) {
        return std::any_of(disallowed.begin(), disallowed.end(),
                           [&path](const QString& prefix) { return path.startsWith(prefix); });
    };
    if (refused(contentsPath))
        throw OstrelUnavailable();

    auto fetchingContents = _get(contentsPath);
    const QByteArray contentsBytes = co_await fetchingContents;
    const OstrelContents contents = co_await QtConcurrent::run(&ostrelParseContents, contentsBytes);
    if (!self)
        throw closed();
    ostrelThrowFor(contents.outcome);
    const std::optional<QString> firstPath = contents.first ? ostrelOwnPath(*contents.first) : std::nullopt;
    const QRegularExpressionMatch firstMatch =
        firstPath ? ostrelWorkPattern().match(*firstPath) : QRegularExpressionMatch();
    // The chain has to begin at page 1, otherwise the book would lack its opening. This also
    // guarantees that the loop below runs at least once.
    if (!firstMatch.hasMatch() || firstMatch.captured(2) != QStringLiteral("1"))
        throw ostrelFormatError();

    const OstrelLimits limits = ostrelLimits();
    QString text = contents.title + QStringLiteral("\n\n");
    std::set<QString> visited;
    std::optional<QString> link = contents.first;
    while (link) {
        const std::optional<QString> path = ostrelOwnPath(*link);
        const QRegularExpressionMatch match = path ? ostrelWorkPattern().match(*path) : QRegularExpressionMatch();
        // The next link comes from the page, so it must name a numbered page of the same work, be
        // allowed by robots.txt and be new. For work 12, /text/12/p.2/index.html passes, while
        // /text/12/p.2/c.45/index.html has the id 45 and fails. The visited set stops a loop of
        // links, and with a limit of 3 pages the fourth is refused.
        if (!match.hasMatch() || !match.hasCaptured(2) || _workId(*path) != id || refused(*path)
            || !visited.insert(*path).second || int(visited.size()) > limits.pages)
            throw ostrelFormatError();
        auto fetchingPage = _get(*path);
        const QByteArray pageBytes = co_await fetchingPage;
        const OstrelChapter chapter = co_await QtConcurrent::run(&ostrelParseChapter, pageBytes);
        if (!self)
            throw closed();
        ostrelThrowFor(chapter.outcome);
        text += chapter.text + QStringLiteral("\n\n");
        // Counted in UTF-16 units, title and blank lines included. Checking on each turn stops an
        // endless work early instead of after the last page.
        if (text.size() > limits.units)
            throw ostrelFormatError();
        link = chapter.next;
    }
    // The source note and the address of the contents page close the text, so the stored book
    // still tells where it came from.
    text += contents.source + QStringLiteral("\n\n") + _host.base() + contentsPath;
    co_return OstrelWork{*id, text, contents.title};
}

}  // namespace kestu
