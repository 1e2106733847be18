/*
 * Answers plain HTTP requests with pages built on the fly from two fixed tables, one of authors
 * and one of works. listen() hangs two handlers on a transport::Listener, and each ordinary
 * request then goes to serve(), which compares the path with the known addresses and calls the
 * matching page builder. The builders make up an HTML body and pass it through sitePage() for the
 * common frame, and serve() turns the result into bytes. Text is derived from the work's id and
 * page number, so a page reads the same on each request. port() and hostName() give useful values
 * after listen() has been called.
 */
#include "devserver/online_library.h"

#include <map>
#include <optional>
#include <vector>

#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>
#include <QtNetwork/QTcpSocket>

#include "devserver/transport.h"

namespace kestu::devserver {

namespace {

// The table in siteWorks() fills this by position, so a new field belongs at the end or each row
// has to be changed. The defaults describe an ordinary prose work in UTF-8 with the note, and a
// row spells out flags up to the last one that differs.
struct SiteWork {
    int id;
    // Must equal a SiteAuthor::shortName. Otherwise siteAuthorName() gives an empty name and no
    // author's page lists the work.
    QString author;  // short name
    QString title;
    int pages;
    bool verse = false;
    bool cp1251 = false;
    bool rights = true;
};

struct SiteAuthor {
    QString shortName;
    QString name;
};

const std::vector<SiteAuthor>& siteAuthors()
{
    static const std::vector<SiteAuthor> authors = {
        {QStringLiteral("belkin_i"), QStringLiteral("Белкин Иван Петрович")},
        {QStringLiteral("zorina_a"), QStringLiteral("Зорина Анна Фёдоровна")},
        {QStringLiteral("lvov_m"), QStringLiteral("Львов Матвей Ильич")},
    };
    return authors;
}

const std::vector<SiteWork>& siteWorks()
{
    // The three trailing flags are verse, cp1251 and rights, in that order. The row for
    // kNoRightsWork has to write out two false values it does not need just to reach the third.
    static const std::vector<SiteWork> works = {
        {OnlineLibrarySite::kShortWork, QStringLiteral("belkin_i"), QStringLiteral("Ёжик у реки"), 1},
        {OnlineLibrarySite::kLongWork, QStringLiteral("belkin_i"), QStringLiteral("Озёрные записки"),
         OnlineLibrarySite::kLongWorkPages},
        {OnlineLibrarySite::kVerseWork, QStringLiteral("belkin_i"), QStringLiteral("Песни берега"), 1, true},
        {OnlineLibrarySite::kCp1251Work, QStringLiteral("zorina_a"), QStringLiteral("Письма с дороги"), 2, false,
         true},
        {OnlineLibrarySite::kNoRightsWork, QStringLiteral("zorina_a"), QStringLiteral("Поздний черновик"), 1, false,
         false, false},
        {OnlineLibrarySite::kRefusedWork, QStringLiteral("lvov_m"), QStringLiteral("Закрытая повесть"), 1},
    };
    return works;
}

// The pointer goes into the static table and stays valid for the whole run. An unknown id gives
// null, which serve() turns into a 404.
const SiteWork* siteWork(int id)
{
    for (const SiteWork& work : siteWorks()) {
        if (work.id == id)
            return &work;
    }
    return nullptr;
}

QString siteAuthorName(const QString& shortName)
{
    for (const SiteAuthor& author : siteAuthors()) {
        if (author.shortName == shortName)
            return author.name;
    }
    return QString();
}

QString siteEscaped(const QString& text) { return text.toHtmlEscaped(); }

const QString& siteRightsNote()
{
    static const QString note = QStringLiteral(
        "Это произведение перешло в общественное достояние. Его автор умер более семидесяти лет назад, "
        "и текст может свободно использоваться любым лицом без чьего-либо согласия.");
    return note;
}

// Sentences made from a small stock of words, the same for the same seed.
QStringList siteParagraphs(int seed, int count)
{
    static const QStringList words = {
        QStringLiteral("утро"),   QStringLiteral("река"),  QStringLiteral("дорога"), QStringLiteral("тихо"),
        QStringLiteral("шли"),    QStringLiteral("берег"), QStringLiteral("ёлка"),   QStringLiteral("ветер"),
        QStringLiteral("село"),   QStringLiteral("долго"), QStringLiteral("мост"),   QStringLiteral("лодка"),
        QStringLiteral("светло"), QStringLiteral("поле"),  QStringLiteral("туман"),  QStringLiteral("письмо"),
    };
    QStringList paragraphs;
    // Unsigned arithmetic wraps by definition, so large seeds are fine. The added 1 gives seed 0 a
    // state of 1.
    quint32 state = quint32(seed) * 2654435761u + 1;
    for (int p = 0; p < count; ++p) {
        QStringList sentences;
        for (int s = 0; s < 3; ++s) {
            QStringList sentence;
            for (int w = 0; w < 7; ++w) {
                // The modulus is 2^32, which makes the lowest bits repeat quickly: the very last
                // one simply alternates. The word is therefore picked from bit 16 upwards, and
                // with 16 words in the stock that means bits 16 to 19.
                state = state * 1664525u + 1013904223u;
                sentence.append(words[int((state >> 16) % quint32(words.size()))]);
            }
            // Writing through the index detaches this copy of the word, so the shared stock stays
            // in lower case.
            sentence[0][0] = sentence[0][0].toUpper();
            // Sentences end in a full stop and are joined by a space below. siteTextPage() cuts
            // verse into lines at exactly that pair of characters, so the two must change
            // together.
            sentences.append(sentence.join(u' ') + u'.');
        }
        paragraphs.append(sentences.join(u' '));
    }
    return paragraphs;
}

QString sitePage(const QString& title, const QString& body, bool rights)
{
    // All four values go in with one arg() call, so a percent sign with a digit inside a body is
    // not taken for a marker. The title is escaped here but the body is inserted as it is, so
    // callers escape their own text. The charset written here is utf-8 even for the Windows-1251
    // work, and serve() rewrites it later.
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"%1\"><title>%2</title></head><body>%3%4"
                          "</body></html>")
        .arg(QStringLiteral("utf-8"), siteEscaped(title), body,
             rights ? QStringLiteral("<div id=\"tbtm\">") + siteRightsNote() + QStringLiteral("</div>") : QString());
}

// Page 0 stands for the contents page and text pages count from 1: siteWorkPath(102, 2) gives
// "/text/102/p.2/index.html". workPattern in serve() has to accept what is made here.
QString siteWorkPath(int id, int page = 0)
{
    return page == 0 ? QStringLiteral("/text/%1/index.html").arg(id)
                     : QStringLiteral("/text/%1/p.%2/index.html").arg(id).arg(page);
}

QString siteAuthorPath(const QString& shortName) { return QStringLiteral("/author/%1/index.html").arg(shortName); }

QString siteContents(const SiteWork& work)
{
    // The first arg() call fills %1 to %3 together, then each single call takes the lowest marker
    // left, so the volume must come before the link. The volume follows from the id: 101 % 10 + 1
    // gives 2.
    const QString body =
        QStringLiteral("<div id=\"thdr\">%1</div><div class=\"author\"><a href=\"%2\">%3</a></div>"
                       "<div id=\"text\"><p class=\"tabout\">Источник: собрание сочинений, том %4.</p>"
                       "<a class=\"bttn\" href=\"%5\">Читать</a></div>")
            .arg(siteEscaped(work.title), siteAuthorPath(work.author), siteEscaped(siteAuthorName(work.author)))
            .arg(work.id % 10 + 1)
            .arg(siteWorkPath(work.id, 1));
    return sitePage(work.title, body, work.rights);
}

QString siteTextPage(const SiteWork& work, int page)
{
    QString text = QStringLiteral("<div id=\"thdr\">%1</div><div class=\"author\">%2</div>")
                       .arg(siteEscaped(work.title), siteEscaped(siteAuthorName(work.author)));
    if (work.pages > 1)
        text += QStringLiteral("<h2>Глава %1</h2>").arg(page);
    // Page 3 of work 102 has seed 10203, so pages of one work differ and do not collide with
    // another work's as long as a work has fewer than 100 pages.
    const QStringList paragraphs = siteParagraphs(work.id * 100 + page, work.verse ? 2 : 5);
    for (const QString& paragraph : paragraphs) {
        if (work.verse) {
            text += QStringLiteral("<p>");
            // A paragraph of three sentences becomes three lines. The split eats the full stop of
            // the first two, and the last keeps its own.
            for (const QString& line : paragraph.split(QStringLiteral(". "), Qt::SkipEmptyParts))
                text += QStringLiteral("<v>") + siteEscaped(line) + QStringLiteral("</v>");
            text += QStringLiteral("</p>");
        } else {
            text += QStringLiteral("<p>") + siteEscaped(paragraph) + QStringLiteral("<sup>1</sup></p>");
        }
    }
    // The first page has no link back and the last has none forward, so a client can follow the
    // forward links until there is none. A work of one page gets an empty block.
    text += QStringLiteral("<div id=\"bnav\">");
    if (page > 1)
        text += QStringLiteral("<a title=\"Назад\" href=\"%1\">&larr;</a> ").arg(siteWorkPath(work.id, page - 1));
    if (page < work.pages)
        text += QStringLiteral("<a title=\"Дальше\" href=\"%1\">&rarr;</a>").arg(siteWorkPath(work.id, page + 1));
    text += QStringLiteral("</div>");
    return sitePage(work.title, QStringLiteral("<div id=\"text\">") + text + QStringLiteral("</div>"),
                    work.rights);
}

QString siteFront()
{
    QString links;
    // The result of siteWork() is used without a check, so the ids named here must be in the
    // table.
    for (const int id : {OnlineLibrarySite::kShortWork, OnlineLibrarySite::kCp1251Work}) {
        const SiteWork* work = siteWork(id);
        links += QStringLiteral("<a href=\"%1\">%2</a> ").arg(siteWorkPath(id), siteEscaped(work->title));
    }
    return sitePage(QStringLiteral("Библиотека"),
                    QStringLiteral("<div id=\"text\"><h1>Библиотека</h1><div id=\"bst_l\">") + links
                        + QStringLiteral("</div></div>"),
                    false);
}

QString siteAuthorList()
{
    QString links;
    for (const SiteAuthor& author : siteAuthors())
        links += QStringLiteral("<a href=\"%1\">%2</a><br>").arg(siteAuthorPath(author.shortName),
                                                                  siteEscaped(author.name));
    return sitePage(QStringLiteral("Авторы"),
                    QStringLiteral("<div id=\"text\"><div class=\"alst\">") + links + QStringLiteral("</div></div>"),
                    false);
}

// Links lead to the contents page of each work, since siteWorkPath() is called without a page. The
// refused work is listed as well.
QString siteAuthorPage(const SiteAuthor& author)
{
    QString links;
    for (const SiteWork& work : siteWorks()) {
        if (work.author == author.shortName)
            links += QStringLiteral("<li><a href=\"%1\">%2</a></li>").arg(siteWorkPath(work.id),
                                                                          siteEscaped(work.title));
    }
    return sitePage(author.name,
                    QStringLiteral("<div id=\"text\"><h1>") + siteEscaped(author.name) + QStringLiteral("</h1><ul>")
                        + links + QStringLiteral("</ul></div>"),
                    false);
}

// Windows-1251 for the letters, marks and spaces these pages use.
QByteArray siteCp1251(const QString& text)
{
    // One byte comes out for each UTF-16 unit, so the reserved size is exact. A character outside
    // the basic plane is two units and becomes two question marks.
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The letters from U+0410 to U+044F lie in one run in both encodings, so an offset is
        // enough: U+044F becomes 0xC0 + 0x3F = 0xFF. The two forms of Ё lie outside that run and
        // need cases of their own.
        if (u < 0x80)
            out.append(char(u));
        else if (u >= 0x0410 && u <= 0x044F)
            out.append(char(0xC0 + (u - 0x0410)));
        else if (u == 0x0401)
            out.append(char(0xA8));
        else if (u == 0x0451)
            out.append(char(0xB8));
        else if (u == 0x00A0)
            out.append(char(0xA0));
        else if (u == 0x00AB)
            out.append(char(0xAB));
        else if (u == 0x00BB)
            out.append(char(0xBB));
        else if (u == 0x2014)
            out.append(char(0x97));
        else
            out.append('?');
    }
    return out;
}

}  // namespace

OnlineLibrarySite::OnlineLibrarySite(QObject* parent)
    : QObject(parent)
{
}

OnlineLibrarySite::~OnlineLibrarySite() = default;

bool OnlineLibrarySite::listen(const QHostAddress& address, quint16 port)
{
    // Kept because hostName() builds the host from it.
    _address = address;
    _listener = new transport::Listener(0, 0, this);
    // An upgrade request gets a plain 404 here and is not passed to serve().
    _listener->onUpgrade = [](QTcpSocket* socket, const transport::HttpRequest&) {
        transport::writeReply(socket, 404, {}, "no sockets here");
        return true;
    };
    _listener->onHttp = [this](QTcpSocket* socket, transport::HttpRequest request) { serve(socket, request); };
    return _listener->listen(address, port);
}

// Asks the listener, so after listening on port 0 this is the port really taken. Before listen()
// it is 0.
quint16 OnlineLibrarySite::port() const { return _listener ? _listener->port() : 0; }

QString OnlineLibrarySite::hostName() const
{
    // An IPv6 address has colons of its own, so it needs brackets to stay apart from the port:
    // "::1" becomes "[::1]:" and the number.
    const QString host = _address.protocol() == QAbstractSocket::IPv6Protocol
                             ? u'[' + _address.toString() + u']'
                             : _address.toString();
    return host + u':' + QString::number(port());
}

void OnlineLibrarySite::serve(QTcpSocket* socket, const transport::HttpRequest& request)
{
    const QString path = QString::fromUtf8(request.pathOnly());
    const std::map<QByteArray, QByteArray> html = {{"Content-Type", "text/html; charset=utf-8"}};
    // This comes before the path is looked at, so HEAD and POST get a 405 for unknown addresses
    // too.
    if (request.method != "GET") {
        transport::writeReply(socket, 405, {}, "GET only");
        return;
    }
    if (path == u"/robots.txt") {
        // Comments, an empty Disallow, which refuses nothing, and a group for another agent give a
        // parser something to get wrong. Read rightly, a general client is kept out of the refused
        // work alone. serve() does not enforce this: the work is still delivered to a client that
        // asks.
        const QByteArray robots = "# Robots\nUser-agent: *\nDisallow: /text/" + QByteArray::number(kRefusedWork)
                                  + "/  # kept back\nDisallow:\n\nUser-agent: other\nDisallow: /\n";
        transport::writeReply(socket, 200, {{"Content-Type", "text/plain"}}, robots);
        return;
    }
    if (path == u"/" || path == u"/index.html") {
        transport::writeReply(socket, 200, html, siteFront().toUtf8());
        return;
    }
    if (path == u"/author.html") {
        transport::writeReply(socket, 200, html, siteAuthorList().toUtf8());
        return;
    }
    static const QRegularExpression authorPattern(QStringLiteral("^/author/([a-z0-9_-]+)/index\\.html$"));
    // An author who is not in the table falls through to the work pattern, which cannot match such
    // a path, and ends at the 404 below.
    if (const QRegularExpressionMatch match = authorPattern.match(path); match.hasMatch()) {
        for (const SiteAuthor& author : siteAuthors()) {
            if (author.shortName == match.captured(1)) {
                transport::writeReply(socket, 200, html, siteAuthorPage(author).toUtf8());
                return;
            }
        }
    }
    static const QRegularExpression workPattern(QStringLiteral("^/text/([0-9]+)(?:/p\\.([0-9]+))?/index\\.html$"));
    if (const QRegularExpressionMatch match = workPattern.match(path); match.hasMatch()) {
        // A number too large for an int converts to 0, and no work has that id.
        const SiteWork* work = siteWork(match.captured(1).toInt());
        const int page = match.hasCaptured(2) ? match.captured(2).toInt() : 0;
        // Page numbers beyond the work's last fall through to the 404. "p.0" passes and gives the
        // contents page.
        if (work && page <= work->pages) {
            const QString text = page == 0 ? siteContents(*work) : siteTextPage(*work, page);
            if (work->cp1251) {
                // The meta tag has to agree with the header and the bytes. The search text must
                // match what sitePage() writes to the letter, or the page would still declare
                // UTF-8.
                QString declared = text;
                declared.replace(QStringLiteral("charset=\"utf-8\""), QStringLiteral("charset=\"windows-1251\""));
                transport::writeReply(socket, 200, {{"Content-Type", "text/html; charset=windows-1251"}},
                                      siteCp1251(declared));
            } else {
                transport::writeReply(socket, 200, html, text.toUtf8());
            }
            return;
        }
    }
    transport::writeReply(socket, 404, html, sitePage(QStringLiteral("404"), QStringLiteral("Нет такой страницы"),
                                                        false)
                                                   .toUtf8());
}

}  // namespace kestu::devserver
