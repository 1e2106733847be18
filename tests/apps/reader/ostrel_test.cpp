// The online library's client: its pieces as tables (decoding, cleaning,
// robots.txt, pasted links, the host setting), and listings and downloads
// against the fake server's HTTP: the text layout, the page and size limits,
// loops, refusals, redirects, stalls on FakeClock, Windows-1251 pages.
#include <gtest/gtest.h>

#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include "app/apps/reader/ostrel.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/apps/reader/ostrel_pages.h"
#include "tests/support/fake_server.h"
#include "tests/support/qt_print.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::await;
using tests::HttpRequest;
using tests::HttpResponse;

// Builds the page a download starts from; textPage() builds those that follow. The client takes
// the title from "thdr", follows the "bttn" link to page 1 and then each next link, and puts the
// "tabout" line near the end of the text. The title is padded with spaces that must be cleaned
// away, so an empty one leaves only blanks. Both values go into a single arg() call, so a % marker
// inside one is not filled by the other.
QByteArray contentsPage(const QString& title, const QString& first, bool rights = true)
{
    return testing::ostrelPage(QStringLiteral("<div id=\"thdr\">  %1 </div><div id=\"text\"><p class=\"tabout\">Издание "
                                         "1900 года</p><a class=\"bttn\" href=\"%2\">Читать</a></div>")
                              .arg(title, first),
                          rights);
}

QString pagePath(int id, int page) { return QStringLiteral("/text/%1/p.%2/index.html").arg(id).arg(page); }

// An empty next makes this the last page. The back link is there in either case, so the client has
// to tell the two links apart. The heading, the author, the links and the script all stand inside
// the text block, yet none of them may reach the finished text.
QByteArray textPage(const QString& paragraphs, const QString& next, bool rights = true)
{
    QString nav = QStringLiteral("<div id=\"bnav\"><a title=\"Назад\" href=\"/x\">назад</a>");
    if (!next.isEmpty())
        nav += QStringLiteral("<a title=\"Дальше\" href=\"%1\">дальше</a>").arg(next);
    nav += QStringLiteral("</div>");
    return testing::ostrelPage(QStringLiteral("<div id=\"text\"><div id=\"thdr\">Заголовок</div><div class=\"author\">"
                                         "Автор</div>%1%2<script>var x = 1;</script></div>")
                              .arg(paragraphs, nav),
                          rights);
}

// Gives each test its own server and a fresh client pointed at it. A test serves the pages it
// needs, then awaits the client directly or lets failureOf() turn the outcome into a word to
// compare. The limits are process-wide, so they are put back to their defaults before and after
// each test.
class OstrelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ostrelLimits() = OstrelLimits{};
        host = *OstrelHost::parse(QStringLiteral("127.0.0.1:") + QString::number(server.port()));
        // A new client has not read robots.txt yet, so a test may still replace that file before
        // its first download.
        client = std::make_unique<Ostrel>(host);
        // Work 9 is refused in every test that keeps this file.
        serve("/robots.txt", "User-agent: *\nDisallow: /text/9/\n");
    }
    void TearDown() override
    {
        // The client goes first, so nothing of it is still running when the limits are put back.
        client.reset();
        ostrelLimits() = OstrelLimits{};
    }

    // Serving a path again replaces its handler. Tests use this to call serveWork() for a sound
    // work and then spoil one page of it.
    void serve(const QString& path, const QByteArray& body)
    {
        server.onHttp("GET", path.toUtf8(), [body](const HttpRequest&) { return testing::ostrelReply(body); });
    }

    // A work of `pages` text pages, each with one paragraph "Страница N.".
    void serveWork(int id, int pages)
    {
        serve(QStringLiteral("/text/%1/index.html").arg(id), contentsPage(QStringLiteral("Работа"), pagePath(id, 1)));
        // With three pages the links run p.1, p.2, p.3, and the last page has no next link, which
        // ends the work.
        for (int page = 1; page <= pages; ++page)
            serve(pagePath(id, page), textPage(QStringLiteral("<p>Страница %1.</p>").arg(page),
                                               page < pages ? pagePath(id, page + 1) : QString()));
    }

    // The name does not matter, because a finished work takes its title from the contents page.
    static OstrelEntry work(int id) { return {false, QStringLiteral("w"), QStringLiteral("/text/%1/index.html").arg(id)}; }

    // The kind of OstrelError the download ends with, or "unavailable".
    QString failureOf(const OstrelEntry& entry)
    {
        // Exceptions of other types are not caught here and fail the test.
        try {
            await(client->download(entry), std::chrono::seconds(30));
        } catch (const OstrelUnavailable&) {
            return QStringLiteral("unavailable");
        } catch (const OstrelError& error) {
            switch (error.kind()) {
            case OstrelError::Kind::format:
                return QStringLiteral("format");
            case OstrelError::Kind::http:
                return QStringLiteral("http: ") + error.message();
            case OstrelError::Kind::timeout:
                return QStringLiteral("timeout");
            case OstrelError::Kind::network:
                return QStringLiteral("network");
            }
        }
        // Reached when the download returned without throwing.
        return QStringLiteral("done");
    }

    tests::FakeServer server;
    // A value that parses, held until SetUp() puts in the address with the server's port.
    OstrelHost host = *OstrelHost::parse(QStringLiteral("127.0.0.1"));
    std::unique_ptr<Ostrel> client;
};

TEST(OstrelPieces, DecodesUtf8ElseWindows1251ByItsTable)
{
    EXPECT_EQ(Ostrel::_decode(QStringLiteral("Ёжик — «сказка»").toUtf8()), QStringLiteral("Ёжик — «сказка»"));
    // The same words in Windows-1251.
    EXPECT_EQ(Ostrel::_decode(QByteArray("\xA8\xE6\xE8\xEA \x97 \xAB\xF1\xEA\xE0\xE7\xEA\xE0\xBB")),
              QStringLiteral("Ёжик — «сказка»"));
    // The cases take in the ends of the run from 0xC0 to 0xFF, which maps straight onto U+0410 to
    // U+044F: 0xDF is 0x1F past the start, hence U+042F. 0x98 stands for no character in
    // Windows-1251 and becomes the replacement character.
    const struct {
        unsigned char byte;
        char16_t expected;
    } cases[] = {{0x41, u'A'},    {0x80, 0x0402}, {0x88, 0x20AC}, {0x98, 0xFFFD}, {0xA0, 0x00A0}, {0xB9, 0x2116},
                 {0xBF, 0x0457}, {0xC0, 0x0410}, {0xDF, 0x042F}, {0xE0, 0x0430}, {0xFF, 0x044F}};
    for (const auto& c : cases) {
        // A lone high byte is never UTF-8, so the table decides.
        const QString text = Ostrel::_decode(QByteArray(1, char(c.byte)) + (c.byte < 0x80 ? "\xFF" : ""));
        // Only the first character is compared, because 0x41 is followed by an extra 0xFF. Alone
        // it would be valid UTF-8 and would never reach the table.
        EXPECT_EQ(text.at(0).unicode(), c.expected) << int(c.byte);
    }
}

TEST(OstrelPieces, CleansRunsOfSpaceAndNoBreakSpace)
{
    EXPECT_EQ(Ostrel::_clean(QStringLiteral(" \u00A0 Война\n\t и\u00A0\u00A0мир  ")), QStringLiteral("Война и мир"));
    // A string of nothing but space comes out empty, not as a single space.
    EXPECT_EQ(Ostrel::_clean(QStringLiteral("\u00A0 \n")), QString());
}

TEST(OstrelPieces, RobotsRulesForEveryRobotOnly)
{
    // Only a group that names "*" alone counts: in the fourth case the second agent line makes the
    // group's rules void for us. An empty Disallow adds nothing and Allow lines are skipped. Field
    // names match in any letter case, comments are cut off, and paths keep their case, as /C/
    // shows.
    const struct {
        const char* robots;
        QStringList prefixes;
    } cases[] = {
        {"User-agent: *\nDisallow: /text/1/\n", {QStringLiteral("/text/1/")}},
        {"User-agent: *\nDisallow:\n", {}},
        {"User-agent: other\nDisallow: /a/\n", {}},
        {"User-agent: *\nUser-agent: other\nDisallow: /a/\n", {}},
        {"user-agent: *\nDisallow: /a/ # old\nAllow: /b/\ndisallow: /C/\n", {QStringLiteral("/a/"), QStringLiteral("/C/")}},
        {"User-agent: other\nDisallow: /x/\nUser-agent: *\nDisallow: /y/\n", {QStringLiteral("/y/")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ostrel::_disallowedIn(QString::fromUtf8(c.robots)), c.prefixes) << c.robots;
}

TEST(OstrelPieces, PastedLinksOfTheHostAlone)
{
    // A public host is reached by https on the default port, so links to it with http or with port
    // 8443 are refused below.
    const OstrelHost site = *OstrelHost::parse(QStringLiteral("lib.example"));
    const struct {
        const char* link;
        const char* path;  // nullptr: none
    } cases[] = {
        {"https://www.lib.example/text/12/p.3/index.html?x=1", "/text/12/index.html"},
        {"https://lib.example/text/12/index.html#top", "/text/12/index.html"},
        {"https://lib.example/text/12/p.3/c.45/index.html", "/text/45/index.html"},
        {"http://www.lib.example/text/12/p.3/index.html?x=1", nullptr},
        {"https://www.lib.example:8443/text/12/p.3/index.html", nullptr},
        {"https://me@lib.example/text/12/index.html", nullptr},
        {"https://other.example/text/12/index.html", nullptr},
        {"https://lib.example/text/012/index.html", nullptr},
        {"https://lib.example/author/x/index.html", nullptr},
        {"Война и мир", nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<OstrelEntry> entry = Ostrel::fromUrl(QString::fromUtf8(c.link), site);
        if (!c.path) {
            EXPECT_FALSE(entry) << c.link;
            continue;
        }
        ASSERT_TRUE(entry) << c.link;
        EXPECT_FALSE(entry->author);
        EXPECT_EQ(entry->path, QString::fromUtf8(c.path));
        // The shown name carries the number from the resulting path, so the third link reads
        // "lib.example · 45" and not 12.
        EXPECT_EQ(entry->name, QStringLiteral("lib.example \u00B7 ") + *Ostrel::_workId(entry->path));
    }
    // On this machine the library speaks plain http on its port.
    const OstrelHost local = *OstrelHost::parse(QStringLiteral("127.0.0.1:9452"));
    // Scheme and port both have to match the setting: the next line changes only the port, the one
    // after it only the scheme.
    EXPECT_TRUE(Ostrel::fromUrl(QStringLiteral("http://127.0.0.1:9452/text/7/index.html"), local));
    EXPECT_FALSE(Ostrel::fromUrl(QStringLiteral("http://127.0.0.1:9453/text/7/index.html"), local));
    EXPECT_FALSE(Ostrel::fromUrl(QStringLiteral("https://127.0.0.1:9452/text/7/index.html"), local));
}

TEST(OstrelPieces, TheHostSetting)
{
    // Loopback names get plain http and may carry a port, and an IPv6 address keeps its brackets.
    // Any other host gets https and may not name a port. Spaces around the setting are dropped,
    // while a path or a user name makes it invalid.
    const struct {
        const char* setting;
        const char* base;  // nullptr: no library
    } cases[] = {
        {"lib.example", "https://lib.example"},
        {"  lib.example ", "https://lib.example"},
        {"lib.example:8080", nullptr},
        {"127.0.0.1:9452", "http://127.0.0.1:9452"},
        {"localhost", "http://localhost"},
        {"[::1]:9452", "http://[::1]:9452"},
        {"", nullptr},
        {"lib.example/path", nullptr},
        {"me@lib.example", nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<OstrelHost> parsed = OstrelHost::parse(QString::fromUtf8(c.setting));
        if (!c.base) {
            EXPECT_FALSE(parsed) << c.setting;
            continue;
        }
        ASSERT_TRUE(parsed) << c.setting;
        EXPECT_EQ(parsed->base(), QString::fromUtf8(c.base));
    }
    setOstrelHost(QStringLiteral("lib.example"));
    EXPECT_EQ(ostrelHost()->name(), QStringLiteral("lib.example"));
    // An empty setting means no library at all.
    setOstrelHost(QString());
    EXPECT_FALSE(ostrelHost());
    // Clears the setting, so that tests run later in the same process are not left without a
    // library.
    setOstrelHost(std::nullopt);
}

TEST_F(OstrelTest, TheCatalogueIsTheFeaturedWorksThenTheAuthors)
{
    // Of these five links one survives. The first two lead to the same work, since the page link
    // is reduced to its contents page, and the first name is kept. The others drop out for another
    // host, a blank name and a missing address.
    serve("/", testing::ostrelPage(QStringLiteral(
                   "<div id=\"bst_l\"><a href=\"/text/5/p.2/index.html\">Повесть</a>"
                   "<a href=\"/text/5/index.html\">Другое имя</a><a href=\"https://far.example/text/6/index.html\">"
                   "Чужая</a><a href=\"/text/7/index.html\">  </a><a>без ссылки</a></div>"),
               false));
    // Ivanov is listed twice and comes out once, in his first place but under his later name, the
    // opposite of the rule for works. A work inside the list is no author, and an author's link
    // outside the list is not taken.
    serve("/author.html",
          testing::ostrelPage(QStringLiteral("<div id=\"text\"><div class=\"alst\"><a href=\"/author/ivanov/index.html\">"
                                        "Иванов</a><a href=\"/author/petrov/index.html\">Петров</a><a "
                                        "href=\"/author/ivanov/index.html\">Иванов И.</a><a href=\"/text/3/"
                                        "index.html\">Не автор</a></div></div><a href=\"/author/out/index.html\">"
                                        "Вне списка</a>"),
                         false));
    const std::vector<OstrelEntry> entries = await(client->catalogue());
    const std::vector<OstrelEntry> expected = {
        {false, QStringLiteral("Повесть"), QStringLiteral("/text/5/index.html")},
        {true, QStringLiteral("Иванов И."), QStringLiteral("/author/ivanov/index.html")},
        {true, QStringLiteral("Петров"), QStringLiteral("/author/petrov/index.html")},
    };
    EXPECT_EQ(entries, expected);

    // A front page that fails leaves the authors; failing authors fail it all.
    server.onHttp("GET", "/", [](const HttpRequest&) {
        HttpResponse response;
        response.status = 500;
        return response;
    });
    // The two authors are left, Ivanov's two links counting as one.
    EXPECT_EQ(await(client->catalogue()).size(), 2u);
    server.onHttp("GET", "/author.html", [](const HttpRequest&) {
        HttpResponse response;
        response.status = 404;
        return response;
    });
    EXPECT_THROW(await(client->catalogue()), OstrelError);
}

TEST_F(OstrelTest, AnAuthorsWorksAndOnlyForAnAuthor)
{
    // The second link goes through /text/8/ but ends in c.9, so the entry is for work 9.
    serve("/author/ivanov/index.html",
          testing::ostrelPage(QStringLiteral("<div id=\"text\"><a href=\"/text/5/index.html\">Один</a><a "
                                        "href=\"/text/8/p.1/c.9/index.html\">Два</a></div>"),
                         false));
    const std::vector<OstrelEntry> works =
        await(client->titles({true, QStringLiteral("Иванов"), QStringLiteral("/author/ivanov/index.html")}));
    const std::vector<OstrelEntry> expected = {{false, QStringLiteral("Один"), QStringLiteral("/text/5/index.html")},
                                               {false, QStringLiteral("Два"), QStringLiteral("/text/9/index.html")}};
    EXPECT_EQ(works, expected);
    // Works belong to an author's entry, so asking for the titles of a work is an error and not an
    // empty list.
    EXPECT_THROW(await(client->titles(work(5))), OstrelError);
}

TEST_F(OstrelTest, AWorkOfThreePagesIsOneTextWithTheSourceAndTheLinkBack)
{
    // The title holds a no-break space next to a plain one, and a single space must be left.
    serve("/text/4/index.html", contentsPage(QStringLiteral("Три\u00A0 главы"), pagePath(4, 1)));
    // The heading and the paragraph each become a paragraph. Bold text is kept inline, while the
    // raised footnote number is dropped, so the full stop follows the word directly.
    serve(pagePath(4, 1), textPage(QStringLiteral("<h2>Глава 1</h2><p>Первый <b>абзац</b><sup>1</sup>.</p>"),
                                   pagePath(4, 2)));
    // Each verse line becomes a paragraph of its own, the blank one vanishes, and the style block
    // leaves nothing behind.
    serve(pagePath(4, 2), textPage(QStringLiteral("<p><v>Строка раз</v><v> </v><v>Строка два</v></p><z>Конец "
                                                  "части</z><style>p{}</style>"),
                                   pagePath(4, 3)));
    serve(pagePath(4, 3), textPage(QStringLiteral("<p>Последний.</p>"), QString()));
    // The local variable already hides the fixture's work() inside its own initialiser, hence
    // this->.
    const OstrelWork work = await(client->download(this->work(4)));
    EXPECT_EQ(work.id, QStringLiteral("4"));
    EXPECT_EQ(work.title, QStringLiteral("Три главы"));
    // The order is the title, the pages, the source line from the contents page and the address of
    // the work, each set off by a blank line.
    EXPECT_EQ(work.text, QStringLiteral("Три главы\n\nГлава 1\n\nПервый абзац.\n\nСтрока раз\n\nСтрока два\n\n"
                                        "Конец части\n\nПоследний.\n\nИздание 1900 года\n\n")
                             + host.base() + QStringLiteral("/text/4/index.html"));
    // Asked as a stranger: no token, no cookie.
    for (const HttpRequest& request : server.httpRequests()) {
        EXPECT_TRUE(request.header("authorization").isEmpty());
        EXPECT_TRUE(request.header("cookie").isEmpty());
    }
    // robots.txt is read once for the client's life.
    await(client->download(this->work(4)));
    EXPECT_EQ(server.httpRequests("/robots.txt").size(), 1u);
}

TEST_F(OstrelTest, TwoHundredPagesDownloadAndTwoHundredAndOneFail)
{
    serveWork(20, 200);
    // The pages can only be fetched one after another, since each link stands on the page before,
    // so the wait is longer here.
    const OstrelWork work = await(client->download(this->work(20)), std::chrono::seconds(60));
    EXPECT_TRUE(work.text.contains(QStringLiteral("Страница 200.")));
    serveWork(21, 201);
    EXPECT_EQ(failureOf(this->work(21)), QStringLiteral("format"));
    // The 201st page is never asked for: the limit is checked before the request, and the work
    // fails as a whole instead of ending at page 200.
    EXPECT_EQ(server.httpRequests(pagePath(21, 201).toUtf8()).size(), 0u);
}

TEST_F(OstrelTest, BrokenChainsFailTheWholeWork)
{
    // A loop back to an earlier page.
    serveWork(30, 3);
    serve(pagePath(30, 3), textPage(QStringLiteral("<p>Снова.</p>"), pagePath(30, 1)));
    // The first link to page 2.
    serve("/text/31/index.html", contentsPage(QStringLiteral("Т"), pagePath(31, 2)));
    // No first link at all.
    serve("/text/32/index.html", contentsPage(QStringLiteral("Т"), QStringLiteral("/elsewhere.html")));
    // A next link to another work.
    serveWork(33, 1);
    // The contents page is sound and the break comes only at the end of page 1, where the link
    // leads into work 34.
    serve(pagePath(33, 1), textPage(QStringLiteral("<p>Ушли.</p>"), pagePath(34, 2)));
    // A page with nothing to read, and one without the text.
    serveWork(35, 1);
    // The paragraph is there but holds only a space, which leaves nothing once it is cleaned.
    serve(pagePath(35, 1), textPage(QStringLiteral("<p> </p>"), QString()));
    serveWork(36, 1);
    serve(pagePath(36, 1), testing::ostrelPage(QStringLiteral("<p>Без текста.</p>")));
    // A contents page without a title.
    serve("/text/37/index.html", contentsPage(QString(), pagePath(37, 1)));
    // The links of 31, 32 and 33 lead to paths not served here, so the answer "format" rests on
    // the client judging the link itself and not on a fetch that went wrong.
    for (const int id : {30, 31, 32, 33, 35, 36, 37})
        EXPECT_EQ(failureOf(work(id)), QStringLiteral("format")) << id;
    // An author's entry is no work, so a download of it is refused in the same way.
    EXPECT_EQ(failureOf({false, QStringLiteral("x"), QStringLiteral("/author/a/index.html")}), QStringLiteral("format"));
}

TEST_F(OstrelTest, RightsAndRobotsRefuseAWork)
{
    serveWork(9, 1);  // robots.txt: Disallow /text/9/
    serveWork(90, 1);
    EXPECT_EQ(failureOf(work(9)), QStringLiteral("unavailable"));
    // The refusal comes from the rules alone, before the contents page is requested.
    EXPECT_EQ(server.httpRequests("/text/9/index.html").size(), 0u);
    // A plain prefix test: /text/9/ does not refuse /text/90/.
    EXPECT_EQ(failureOf(work(90)), QStringLiteral("done"));

    // No text page is served for work 40, so the missing note on the contents page must be enough
    // to refuse it.
    serve("/text/40/index.html", contentsPage(QStringLiteral("Т"), pagePath(40, 1), false));
    EXPECT_EQ(failureOf(work(40)), QStringLiteral("unavailable"));
    // The note missing on one text page refuses the whole work.
    serveWork(41, 2);
    // Page 1 has its note and has been read by then, yet the work is given up and no part of it is
    // returned.
    serve(pagePath(41, 2), textPage(QStringLiteral("<p>Два.</p>"), QString(), false));
    EXPECT_EQ(failureOf(work(41)), QStringLiteral("unavailable"));
    // A note of other words is no note.
    serve("/text/42/index.html", testing::ostrelPage(QStringLiteral("<div id=\"thdr\">Т</div><div id=\"tbtm\">Это "
                                                               "произведение охраняется.</div>"),
                                                false));
    // The block with the expected id is present, so its words are compared and not just its
    // presence.
    EXPECT_EQ(failureOf(work(42)), QStringLiteral("unavailable"));
}

TEST_F(OstrelTest, ARobotsFileThatCannotBeFetchedFailsTheDownload)
{
    // Replaced before the first download, because a client reads this file only once.
    server.onHttp("GET", "/robots.txt", [](const HttpRequest&) {
        HttpResponse response;
        response.status = 503;
        return response;
    });
    serveWork(50, 1);
    // The work itself is sound. Rules that could not be read count as a failed fetch and neither
    // as permission nor as a refusal, so the answer is not "unavailable".
    EXPECT_EQ(failureOf(work(50)), QStringLiteral("http: ") + host.name() + QStringLiteral(" HTTP 503"));
}

TEST_F(OstrelTest, PagesOverTwoMebibytesAndRedirectsAreRefused)
{
    serveWork(60, 1);
    // One byte over the limit: 2,097,153 against 2,097,152.
    const QByteArray big(2 * 1024 * 1024 + 1, 'x');
    // A declared length over the limit: refused unread, as status 200.
    server.onHttp("GET", pagePath(60, 1).toUtf8(), [big](const HttpRequest&) { return testing::ostrelReply(big); });
    EXPECT_EQ(failureOf(work(60)), QStringLiteral("http: ") + host.name() + QStringLiteral(" HTTP 200"));
    // No declared length: read up to the limit, then a format error.
    server.onHttp("GET", pagePath(60, 1).toUtf8(), [big](const HttpRequest&) {
        HttpResponse response = testing::ostrelReply(big);
        response.noContentLength = true;
        return response;
    });
    EXPECT_EQ(failureOf(work(60)), QStringLiteral("format"));
    // Exactly 2 MiB is a page.
    QByteArray exact = textPage(QStringLiteral("<p>Край.</p>"), QString());
    // The padding goes after the closing tag, so it brings the page to exactly 2,097,152 bytes
    // without adding to its text.
    exact.append(QByteArray(2 * 1024 * 1024 - exact.size(), ' '));
    server.onHttp("GET", pagePath(60, 1).toUtf8(), [exact](const HttpRequest&) { return testing::ostrelReply(exact); });
    EXPECT_EQ(failureOf(work(60)), QStringLiteral("done"));

    serveWork(61, 1);
    server.onHttp("GET", pagePath(61, 1).toUtf8(), [this](const HttpRequest&) {
        HttpResponse response;
        response.status = 302;
        // The target is on the same host and is served below, so the download fails because
        // redirects are not followed, not because the target is out of reach.
        response.headers["Location"] = (host.base() + pagePath(62, 1)).toUtf8();
        return response;
    });
    serveWork(62, 1);
    EXPECT_EQ(failureOf(work(61)), QStringLiteral("http: ") + host.name() + QStringLiteral(" HTTP 302"));
    // The other page was never requested, so the client stopped at the redirect itself.
    EXPECT_EQ(server.httpRequests(pagePath(62, 1).toUtf8()).size(), 0u);
}

TEST_F(OstrelTest, MoreThanTheUnitsOfAWorkFail)
{
    // With the blank lines between them, the title and two paragraphs make 6 + 2 + 11 + 2 + 11 =
    // 32 units, while the title and one make 19. The client already exists here, so the limit must
    // be read during the download and not copied when the client is made.
    ostrelLimits().units = 30;  // the title and two of the three pages are more
    serveWork(70, 3);
    EXPECT_EQ(failureOf(work(70)), QStringLiteral("format"));
    // The same client and the same pages now succeed, so the limit was the only cause of the
    // failure.
    ostrelLimits().units = 4'194'304;
    EXPECT_EQ(failureOf(work(70)), QStringLiteral("done"));
}

TEST_F(OstrelTest, AWindows1251PageReadsAsItsUtf8Form)
{
    serveWork(80, 1);
    // Downloaded first as the reference, while the page is still served as UTF-8.
    const OstrelWork utf8 = await(client->download(work(80)));
    QByteArray cp1251;
    // The paragraph has to be the one serveWork() wrote, or the two texts would differ for a
    // reason other than the encoding.
    for (const QChar c : QString::fromUtf8(textPage(QStringLiteral("<p>Страница 1.</p>"), QString()))) {
        // Windows-1251 for what these pages hold: ASCII, Cyrillic, no-break space.
        const char16_t u = c.unicode();
        // Cyrillic letters keep their distance from the start of the run: U+0430 becomes 0xC0 +
        // 0x20 = 0xE0. "Ё" lies outside the run and has no branch here, so the page must not
        // contain it. FAIL() then leaves the test before a half-encoded page can be served.
        if (u < 0x80)
            cp1251.append(char(u));
        else if (u >= 0x0410 && u <= 0x044F)
            cp1251.append(char(0xC0 + (u - 0x0410)));
        else if (u == 0x00A0)
            cp1251.append(char(0xA0));
        else
            FAIL() << "no byte for " << int(u);
    }
    // Only the text page changes and the contents page stays UTF-8, so the encoding has to be
    // decided page by page.
    server.onHttp("GET", pagePath(80, 1).toUtf8(), [cp1251](const HttpRequest&) { return testing::ostrelReply(cp1251); });
    const OstrelWork decoded = await(client->download(work(80)));
    EXPECT_EQ(decoded.text, utf8.text);
}

TEST_F(OstrelTest, StallsEndAfterTheLimitsOnTheClock)
{
    tests::FakeClock clock;
    serveWork(90, 1);
    server.onHttp("GET", pagePath(90, 1).toUtf8(), [](const HttpRequest&) {
        HttpResponse response = testing::ostrelReply(textPage(QStringLiteral("<p>Долго.</p>"), QString()));
        response.hold = true;
        return response;
    });
    auto held = futureOf(client->download(work(90)));
    // The clock may move only after the request has reached the server. Moved earlier, it could
    // pass before the client had begun to wait for this reply.
    ASSERT_TRUE(tests::waitUntil([&] { return server.heldHttp() == 1; }));
    // One millisecond short of 12 s the download must still be waiting, and the next millisecond
    // ends it.
    clock.advance(11'999);
    EXPECT_FALSE(held.isDone());
    clock.advance(1);
    ASSERT_TRUE(tests::waitUntil([&] { return held.isDone(); }));
    try {
        held.result();
        ADD_FAILURE() << "a stalled reply completed";
    } catch (const OstrelError& error) {
        EXPECT_EQ(error.kind(), OstrelError::Kind::timeout);
    }
    // Lets the first reply go, so that the count of held replies can mean the second download
    // alone below.
    server.releaseHttp();

    // A body that stops half-way: 12 s after its last piece. The head goes
    // out alone, then one piece of 20 bytes at the release, then nothing.
    // The client restarts its wait on each thing it reads, so the clock
    // moves only once it has read what was sent: the head (its wait for the
    // head, longer here, gives way to the wait between pieces), then the
    // piece (read a second later, so its wait ends a second later too).
    ostrelLimits().headMs = 30'000;
    // Read from the limits and not written out, so the steps below follow the limit if it changes.
    const std::int64_t gapMs = ostrelLimits().gapMs;
    server.onHttp("GET", pagePath(90, 1).toUtf8(), [](const HttpRequest&) {
        HttpResponse response = testing::ostrelReply(textPage(QStringLiteral("<p>Долго.</p>"), QString()));
        response.stopAfter = 0;
        response.chunkSize = 20;
        return response;
    });
    // True when the next timer is a full gap away, that is, when the client has just restarted its
    // wait. While it still waits for the head, the next timer is up to 30 s off, so the two states
    // cannot be confused.
    const auto waitsFromNow = [&] { return clock.nextDue() == gapMs; };
    auto stopped = futureOf(client->download(work(90)));
    ASSERT_TRUE(tests::waitUntil([&] { return server.heldHttp() == 1 && waitsFromNow(); }));
    // This second makes the next restart visible. Without it the timer would still be a full gap
    // away before the piece was read, and the wait after the release would pass at once.
    clock.advance(1'000);
    EXPECT_FALSE(stopped.isDone());
    server.releaseHttp();
    ASSERT_TRUE(tests::waitUntil(waitsFromNow));
    // Counted from the piece and not from the head: had the wait not restarted, it would have run
    // out a second before this point.
    clock.advance(gapMs - 1);
    EXPECT_FALSE(stopped.isDone());
    clock.advance(1);
    ASSERT_TRUE(tests::waitUntil([&] { return stopped.isDone(); }));
    EXPECT_THROW(stopped.result(), OstrelError);
    server.releaseHttp();
}

TEST_F(OstrelTest, ClosingTheClientEndsWhatIsUnderWay)
{
    serveWork(95, 1);
    server.onHttp("GET", pagePath(95, 1).toUtf8(), [](const HttpRequest&) {
        HttpResponse response;
        response.hold = true;
        return response;
    });
    // The download is brought to the point where it waits for a held page, so close() meets a
    // request that is really under way.
    auto held = futureOf(client->download(work(95)));
    ASSERT_TRUE(tests::waitUntil([&] { return server.heldHttp() == 1; }));
    // The client object stays alive here. Closing it has to finish the pending future with an
    // error, since the server still holds the reply and would never complete it.
    client->close();
    ASSERT_TRUE(tests::waitUntil([&] { return held.isDone(); }));
    EXPECT_THROW(held.result(), OstrelError);
    EXPECT_THROW(await(client->catalogue()), OstrelError);
    server.releaseHttp();
}

}  // namespace
}  // namespace kestu
