#include "app/text/linkify.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>

#include "app/text/text_patterns.h"

namespace kestu {
namespace {

using markup::compilePattern;

// "http://", "https://" or "www." in any letter case, then anything up to
// white space, "<", ">" or a double quote.
#define URL_PATTERN "(?:[hH][tT][tT][pP][sS]?://|[wW][wW][wW]\\.)[^" KESTU_SPACE_SET "<>\"]+"

// "@" at the start or after white space or "(", then 3 to 32 name characters
// not followed by a further one.
#define MENTION_PATTERN "(?<![^" KESTU_SPACE_SET "(])@([A-Za-z0-9_]{3,32})(?![A-Za-z0-9_])"

// A bare domain: labels of letters, digits and inner hyphens, then either a
// top-level label directly followed by "/", "#" or "?" and a path, or one of
// the well-known endings standing alone.
#define LABEL_START "[a-zA-Z0-9]"
#define LABEL_INNER "[a-zA-Z0-9-]"
#define PROFILE_LINK_PATTERN                                                                                           \
    "(?<![A-Za-z0-9_@./-])(?:" LABEL_START "(?:" LABEL_INNER "*" LABEL_START ")?\\.)+"                                 \
    "(?:[a-zA-Z]{2,63}[/#?][^" KESTU_SPACE_SET "<>\"]*"                                                                \
    "|(?:[cC][oO][mM]|[oO][rR][gG]|[nN][eE][tT]|[rR][uU]|[iI][oO]|[mM][eE]|[aA][pP][pP]"                               \
    "|[\\x{0440}\\x{0420}][\\x{0444}\\x{0424}])"                                                                       \
    "(?![A-Za-z0-9_/-]|\\.[a-zA-Z0-9]))"

struct Patterns {
    QRegularExpression url = compilePattern(QStringLiteral(URL_PATTERN));
    QRegularExpression any = compilePattern(QStringLiteral("(" URL_PATTERN ")|(" MENTION_PATTERN ")"));
    QRegularExpression profile = compilePattern(QStringLiteral("(" URL_PATTERN ")|(" PROFILE_LINK_PATTERN ")"));
    QRegularExpression postId = compilePattern(QStringLiteral("^[1-9][0-9]{0,18}\\z"));
    QRegularExpression handle = compilePattern(QStringLiteral("^[A-Za-z0-9_]{3,32}\\z"));
    QRegularExpression invite = compilePattern(QStringLiteral("^[a-f0-9]{22}\\z"));
};

const Patterns& patterns()
{
    static const Patterns compiled;
    return compiled;
}

// Punctuation that ends a sentence rather than a link.
bool isTrailing(QChar c)
{
    switch (c.unicode()) {
    case '.':
    case ',':
    case ';':
    case ':':
    case '!':
    case '?':
    case ')':
    case ']':
    case '}':
    case '\'':
    case '"':
    case 0x00BB:
    case 0x2026:
        return true;
    default:
        return false;
    }
}

// Cuts trailing punctuation off a link; a ")" that closes a "(" of the link stays.
QStringView trimLink(QStringView s)
{
    qsizetype open = s.count(u'(');
    qsizetype close = s.count(u')');
    while (!s.isEmpty() && isTrailing(s.back())) {
        if (s.back() == u')') {
            if (close <= open)
                break;
            --close;
        }
        s.chop(1);
    }
    return s;
}

QString addressOf(QStringView s)
{
    if (s.startsWith(u"http://", Qt::CaseInsensitive) || s.startsWith(u"https://", Qt::CaseInsensitive))
        return s.toString();
    return QStringLiteral("https://") + s.toString();
}

// Whether the text has "@", "://" or "www." (any letter case) anywhere: what
// a link or a mention cannot go without. One pass, no folding.
bool mayHoldLinkOrMention(QStringView text)
{
    const auto isW = [](QChar c) { return c == u'w' || c == u'W'; };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'@')
            return true;
        if (c == u':' && i + 2 < text.size() && text[i + 1] == u'/' && text[i + 2] == u'/')
            return true;
        if (c == u'.' && i >= 3 && isW(text[i - 1]) && isW(text[i - 2]) && isW(text[i - 3]))
            return true;
    }
    return false;
}

// A whole text of a fixed shape; the engine checks the text itself.
bool matchesShape(const QRegularExpression& re, QStringView s) { return re.match(s).hasMatch(); }

// Path segments as "/a/b" gives them: split after the leading "/", empty
// segments kept ("/p/" gives "p" and ""), each percent-decoded.
QStringList pathSegments(const QUrl& url)
{
    QString path = url.path(QUrl::FullyEncoded);
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    if (path.isEmpty())
        return {};
    QStringList segments = path.split(u'/');
    for (QString& segment : segments)
        segment = QUrl::fromPercentEncoding(segment.toUtf8());
    return segments;
}

std::optional<QUrl> parsedLink(const QString& link)
{
    const QUrl url(link);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

bool isOwnWebLink(const QUrl& url, const OwnHostTest& isOwnHost)
{
    const QString scheme = url.scheme();
    if (scheme != u"http" && scheme != u"https")
        return false;
    return isOwnHost && isOwnHost(url.host());
}

QStringList nonEmpty(QStringList segments)
{
    segments.removeAll(QString());
    return segments;
}

}  // namespace

QString TextSpanPart::toString() const
{
    if (link)
        return QStringLiteral("Link(") + text + QStringLiteral(" -> ") + *link + u')';
    if (mention)
        return QStringLiteral("Mention(@") + *mention + u')';
    return QStringLiteral("Text(") + text + u')';
}

QList<TextSpanPart> linkify(const QString& text, bool profile)
{
    if (text.isEmpty())
        return {TextSpanPart{}};
    // A link needs "://" or "www." and a mention "@": text with none of them
    // (most text) is one plain part without running the pattern.
    if (!profile && !mayHoldLinkOrMention(text))
        return {TextSpanPart{text, {}, {}}};
    const QRegularExpression& re = profile ? patterns().profile : patterns().any;
    const QString subject = markup::searchable(text);
    const QStringView source(text);

    QList<TextSpanPart> parts;
    qsizetype cursor = 0;
    auto plainUpTo = [&](qsizetype start) {
        if (cursor < start)
            parts.append(TextSpanPart{source.sliced(cursor, start - cursor).toString(), {}, {}});
    };

    qsizetype offset = 0;
    while (offset < subject.size()) {
        const QRegularExpressionMatch m = markup::matchIn(re, subject, offset);
        if (!m.hasMatch())
            break;
        const qsizetype start = m.capturedStart(0);
        const qsizetype end = m.capturedEnd(0);
        offset = end;
        const QStringView s = source.sliced(start, end - start);
        if (s.startsWith(u'@')) {
            plainUpTo(start);
            parts.append(TextSpanPart{s.toString(), {}, s.sliced(1).toString()});
            cursor = end;
            continue;
        }
        const QStringView kept = trimLink(s);
        if (kept.isEmpty())
            continue;
        plainUpTo(start);
        parts.append(TextSpanPart{kept.toString(), addressOf(kept), {}});
        cursor = start + kept.size();
    }
    if (cursor < source.size())
        parts.append(TextSpanPart{source.sliced(cursor).toString(), {}, {}});
    return parts;
}

bool hasLink(const QString& text)
{
    const QString subject = markup::searchable(text);
    return markup::matchIn(patterns().url, subject).hasMatch();
}

std::optional<qint64> ownPostIn(const QString& link, const OwnHostTest& isOwnHost)
{
    const std::optional<QUrl> url = parsedLink(link);
    if (!url)
        return std::nullopt;
    const QStringList segments = pathSegments(*url);
    QString candidate;
    if (url->scheme() == u"kestu" && url->authority() == u"post" && segments.size() == 1) {
        candidate = segments[0];
    } else if (isOwnWebLink(*url, isOwnHost) && segments.size() == 2 && segments[0] == u"p") {
        candidate = segments[1];
    } else {
        return std::nullopt;
    }
    if (!matchesShape(patterns().postId, candidate))
        return std::nullopt;
    bool ok = false;
    const qint64 id = candidate.toLongLong(&ok);
    if (!ok || id <= 0 || QString::number(id) != candidate)
        return std::nullopt;
    return id;
}

std::optional<OwnContentLink> ownContentIn(const QString& link, const OwnHostTest& isOwnHost)
{
    if (const std::optional<qint64> post = ownPostIn(link, isOwnHost))
        return OwnContentLink{QStringLiteral("post"), *post};
    const std::optional<QUrl> url = parsedLink(link);
    if (!url || !isOwnWebLink(*url, isOwnHost) || !url->userInfo().isEmpty())
        return std::nullopt;
    const QStringList segments = pathSegments(*url);
    if (segments.size() != 2 || (segments[0] != u"story" && segments[0] != u"review"))
        return std::nullopt;
    // The id follows the post links' rule.
    QUrl asPost = *url;
    asPost.setPath(QStringLiteral("/p/") + segments[1]);
    const std::optional<qint64> id = ownPostIn(asPost.toString(), isOwnHost);
    if (!id)
        return std::nullopt;
    return OwnContentLink{segments[0], *id};
}

std::optional<QString> ownHandleIn(const QString& link, const OwnHostTest& isOwnHost)
{
    const std::optional<QUrl> url = parsedLink(link);
    if (!url || !isOwnWebLink(*url, isOwnHost))
        return std::nullopt;
    const QStringList segments = nonEmpty(pathSegments(*url));
    if (segments.size() != 1)
        return std::nullopt;
    QStringView handle(segments[0]);
    if (handle.startsWith(u'@'))
        handle = handle.sliced(1);
    if (!matchesShape(patterns().handle, handle))
        return std::nullopt;
    return handle.toString();
}

std::optional<QString> ownInviteIn(const QString& link, const OwnHostTest& isOwnHost)
{
    const std::optional<QUrl> url = parsedLink(link);
    if (!url || !isOwnWebLink(*url, isOwnHost))
        return std::nullopt;
    const QStringList segments = nonEmpty(pathSegments(*url));
    if (segments.size() != 2 || segments[0] != u"i" || !matchesShape(patterns().invite, segments[1]))
        return std::nullopt;
    return segments[1];
}

}  // namespace kestu
