/*
 * Exercises the review catalogue client against a fake HTTP server: searching for works, listing
 * directors and fetching posters. The fixture supplies the token "tok" and a fake clock; tests
 * register replies per path, call the catalogue and look at both the result and the requests that
 * arrived. Time limits are tested by holding a reply open, waiting until the server has the
 * request, and moving the clock to one millisecond before the limit and then onto it. A second
 * server, speaking TLS, stands in for the store a poster may redirect to.
 */
#include <gtest/gtest.h>

#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QSslServer>
#include <QtNetwork/QSslSocket>

#include "app/media/media.h"
#include "app/net/config.h"
#include "app/reviews/catalogue.h"
#include "tests/reviews/test_tls.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_server.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::HttpRequest;
using tests::HttpResponse;

// An https server on loopback with a certificate only the catalogue under
// test trusts; it answers every request with one picture, or not at all.
class TlsPictureServer : public QObject {
public:
    TlsPictureServer()
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(certificate());
        tls.setPrivateKey(QSslKey(QByteArray(reviewTestKey), QSsl::Rsa));
        _server.setSslConfiguration(tls);
        QObject::connect(&_server, &QSslServer::pendingConnectionAvailable, this, [this] {
            // One signal can stand for several waiting connections, so the loop takes them until
            // none is left.
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
            }
        });
        // Port 0 lets the system pick a free port; address() reads it back.
        EXPECT_TRUE(_server.listen(QHostAddress::LocalHost, 0));
    }

    static QSslCertificate certificate() { return QSslCertificate(QByteArray(reviewTestCertificate)); }
    // What the catalogue must be given to trust this server.
    static QSslConfiguration trusting()
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Replaces the whole list of authorities, so with this configuration the system's own ones
        // no longer count.
        tls.setCaCertificates({certificate()});
        return tls;
    }

    QString address(const QString& path) const
    {
        // The path goes in last: percent escapes in it, such as %2F, are then not taken for
        // placeholders of a later arg().
        return QStringLiteral("https://127.0.0.1:%1%2").arg(_server.serverPort()).arg(path);
    }

    // When false, a request is still recorded in heads but gets no reply, which leaves the client
    // waiting.
    bool answer = true;
    QByteArray body = QByteArray(300, 'p');
    // Request heads in order of arrival, in lower case and without the closing blank line.
    std::vector<QByteArray> heads;

private:
    // Collects bytes per socket until the blank line that ends the head, since a request may
    // arrive in several pieces. Lowering the case lets tests search for header names however the
    // client spells them, but it also lowers the path and the values. disconnectFromHost closes
    // after the written reply has gone out.
    void serve(QTcpSocket* socket)
    {
        QByteArray& buffer = _buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        heads.push_back(buffer.left(end).toLower());
        if (!answer)
            return;
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/webp\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QSslServer _server;
    std::map<QTcpSocket*, QByteArray> _buffers;
};

class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.serveTheClient();
        setMediaTokenSource([] { return QStringLiteral("tok"); });
        catalogue = std::make_unique<ReviewCatalogue>();
    }
    void TearDown() override
    {
        // Its time limits stand on this test's clock.
        catalogue.reset();
        setMediaTokenSource(nullptr);
        ServerConfig::reset();
    }

    // Serves one JSON body for a path without its query. Registering the same path again replaces
    // the earlier reply, which some tests use to change the answer midway.
    void answerJson(const QByteArray& path, QByteArray body, int status = 200)
    {
        server.onHttp("GET", path, [body, status](const HttpRequest&) {
            HttpResponse reply;
            reply.status = status;
            reply.headers["Content-Type"] = "application/json";
            reply.body = body;
            return reply;
        });
    }

    void answerPicture(const QByteArray& path, HttpResponse reply)
    {
        server.onHttp("GET", path, [reply](const HttpRequest&) { return reply; });
    }

    static HttpResponse picture(QByteArray type = "image/png", QByteArray body = QByteArray(100, 'x'))
    {
        HttpResponse reply;
        reply.headers["Content-Type"] = type;
        reply.body = std::move(body);
        return reply;
    }

    tests::FakeClock clock;
    tests::FakeServer server;
    std::unique_ptr<ReviewCatalogue> catalogue;
};

TEST_F(CatalogueTest, FindAsksTheServerAndReadsTheHits)
{
    // Six entries, of which the number and the bare string are dropped and the four objects kept.
    // A field that is missing or of the wrong type becomes empty or 0 and does not cost the entry
    // its place; unknown fields are passed over.
    answerJson("/catalogue/search/film", R"([
        {"key": "tmdb:603", "title": "The Matrix", "year": 1999, "synopsis": "A hacker.",
         "poster": "/catalogue/poster?u=1", "cached_poster": "/media/7", "original_title": "The Matrix",
         "written": "by nobody", "extra": true},
        17,
        "text",
        {"title": "No key", "year": "1999"},
        {"key": "x:1", "title": 5, "year": 1999.0},
        {"key": "x:2", "year": -40}
    ])");
    auto finding = catalogue->find(QStringLiteral("film"), QStringLiteral("matrix & co+1"), QStringLiteral("ru"));
    const auto hits = tests::await(std::move(finding));

    ASSERT_EQ(hits.size(), 4u);
    EXPECT_EQ(hits[0].key, QStringLiteral("tmdb:603"));
    EXPECT_EQ(hits[0].title, QStringLiteral("The Matrix"));
    EXPECT_EQ(hits[0].year, 1999);
    EXPECT_EQ(hits[0].synopsis, QStringLiteral("A hacker."));
    EXPECT_EQ(hits[0].poster, QStringLiteral("/catalogue/poster?u=1"));
    EXPECT_EQ(hits[0].cachedPoster, QStringLiteral("/media/7"));
    EXPECT_EQ(hits[0].originalTitle, QStringLiteral("The Matrix"));
    EXPECT_EQ(hits[0].written, QStringLiteral("by nobody"));
    EXPECT_EQ(hits[1].key, QString());
    EXPECT_EQ(hits[1].year, 0);  // a string is not a year
    EXPECT_EQ(hits[2].title, QString());
    EXPECT_EQ(hits[2].year, 0);  // nor is a real
    EXPECT_EQ(hits[3].year, -40);

    const auto requests = server.httpRequests("/catalogue/search/film");
    ASSERT_EQ(requests.size(), 1u);
    // The space becomes %20, & becomes %26 and + becomes %2B. Left bare, & would start another
    // parameter and + could be read as a space.
    EXPECT_EQ(requests[0].path, QByteArray("/catalogue/search/film?q=matrix%20%26%20co%2B1&lang=ru"));
    EXPECT_EQ(requests[0].header("authorization"), QByteArray("Bearer tok"));
    EXPECT_EQ(requests[0].header("accept"), QByteArray("application/json"));
}

// One reply of the search route and how find must take it: an empty list, a CatalogueFailed, or a
// CatalogueFailed with the status in its text.
struct ReplyCase {
    const char* name;
    int status;
    QByteArray body;
    enum { hits0, failed, httpError } outcome;
};

class CatalogueReplyTable : public CatalogueTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(CatalogueReplyTable, ShapesOfTheSearchReply)
{
    const ReplyCase& c = GetParam();
    answerJson("/catalogue/search/book", c.body, c.status);
    auto finding = catalogue->find(QStringLiteral("book"), QStringLiteral("dune"), QStringLiteral("en"));
    switch (c.outcome) {
    case ReplyCase::hits0:
        EXPECT_TRUE(tests::await(std::move(finding)).empty());
        break;
    case ReplyCase::failed:
        EXPECT_THROW(tests::await(std::move(finding)), CatalogueFailed);
        break;
    case ReplyCase::httpError:
        // EXPECT_THROW cannot look at the message, so the exception is caught by hand; ADD_FAILURE
        // covers the case where nothing is thrown.
        try {
            tests::await(std::move(finding));
            ADD_FAILURE() << "no failure";
        } catch (const CatalogueFailed& error) {
            EXPECT_STREQ(error.what(), "Catalogue HTTP 503");
        }
        break;
    }
}

// Valid JSON of the wrong shape counts as no hits, while bytes that cannot be read as JSON are a
// failure. "deep" and "huge" are well-formed, so they fail on limits: 200 nested arrays, and a
// body of 2 + 2,100,000 + 2 bytes. "unavailable" has a body that would parse, which shows that the
// status decides.
INSTANTIATE_TEST_SUITE_P(
    Replies, CatalogueReplyTable,
    ::testing::Values(ReplyCase{"object", 200, R"({"key": "gb:1", "title": "Dune"})", ReplyCase::hits0},
                      ReplyCase{"numbers", 200, "[1, 2, 3]", ReplyCase::hits0},
                      ReplyCase{"empty", 200, "[]", ReplyCase::hits0},
                      ReplyCase{"notJson", 200, "<html>", ReplyCase::failed},
                      ReplyCase{"badUtf8", 200, "[\"\xff\xfe\"]", ReplyCase::failed},
                      ReplyCase{"deep", 200, QByteArray(200, '[') + QByteArray(200, ']'), ReplyCase::failed},
                      ReplyCase{"huge", 200, "[\"" + QByteArray(2'100'000, 'a') + "\"]", ReplyCase::failed},
                      ReplyCase{"unavailable", 503, "[]", ReplyCase::httpError}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CatalogueTest, FindRefusesAKindOutsideTheSevenAndSendsNothing)
{
    answerJson("/catalogue/search/..%2Fadmin", "[]");
    // The kind becomes part of the path, so ../admin could reach another route. The match is
    // exact, which is why Film with a capital is refused although film is a kind.
    for (const char* kind : {"podcast", "../admin", "Film", ""}) {
        auto finding = catalogue->find(QString::fromUtf8(kind), QStringLiteral("dune"), QStringLiteral("en"));
        EXPECT_THROW(tests::await(std::move(finding)), std::invalid_argument) << kind;
    }
    EXPECT_TRUE(server.httpRequests().empty());
}

TEST_F(CatalogueTest, WithoutASessionNothingIsSent)
{
    // An empty token stands for no session. It is set after the catalogue was built, so the token
    // has to be read when a call is made and not kept from construction.
    setMediaTokenSource([] { return QString(); });
    auto finding = catalogue->find(QStringLiteral("book"), QStringLiteral("dune"), QStringLiteral("en"));
    EXPECT_THROW(tests::await(std::move(finding)), CatalogueNeedsSession);
    auto asking = catalogue->directors(QStringLiteral("tmdb:1"));
    EXPECT_THROW(tests::await(std::move(asking)), CatalogueNeedsSession);
    auto fetching = catalogue->download(QStringLiteral("/media/5"));
    EXPECT_THROW(tests::await(std::move(fetching)), CatalogueNeedsSession);
    EXPECT_TRUE(server.httpRequests().empty());
}

TEST_F(CatalogueTest, JsonRequestsHaveSixteenSeconds)
{
    server.onHttp("GET", "/catalogue/directors", [](const HttpRequest&) {
        HttpResponse reply;
        // hold keeps the request open with no reply, so the time limit alone can end it.
        reply.hold = true;
        return reply;
    });
    // futureOf lets the test go on while the call is pending; awaiting it here would block before
    // the clock could move.
    auto pending = futureOf(catalogue->directors(QStringLiteral("tmdb:603")));
    // The request must have arrived before the clock moves, or the test would not show a limit on
    // a waiting request.
    ASSERT_TRUE(tests::waitUntil([&] { return server.heldHttp() == 1; }));
    clock.advance(ReviewCatalogue::jsonTimeoutMs - 1);
    tests::FakeClock::settle();
    EXPECT_FALSE(pending.isDone());
    clock.advance(1);
    ASSERT_TRUE(tests::waitUntil([&] { return pending.isDone(); }));
    EXPECT_THROW(pending.result(), CatalogueUnreachable);
}

TEST_F(CatalogueTest, DirectorsAreTheNamesJoined)
{
    // Entries that are not strings are left out with no gap in the joined text; 3 and null leave
    // no stray comma.
    answerJson("/catalogue/directors", R"(["Lana Wachowski", 3, null, "Lilly Wachowski"])");
    auto asking = catalogue->directors(QStringLiteral("tmdb:603"));
    EXPECT_EQ(tests::await(std::move(asking)), QStringLiteral("Lana Wachowski, Lilly Wachowski"));
    EXPECT_EQ(server.httpRequests("/catalogue/directors").at(0).path, QByteArray("/catalogue/directors?key=tmdb%3A603"));

    // An object in place of the array gives an empty string and no exception.
    answerJson("/catalogue/directors", R"({"names": ["x"]})");
    auto again = catalogue->directors(QStringLiteral("tmdb:603"));
    EXPECT_EQ(tests::await(std::move(again)), QString());
}

TEST_F(CatalogueTest, OnlyTheServersOwnPosterPathsAreFetched)
{
    // Both routes would answer, so a path in the list below comes back empty because it was
    // refused and not for want of a reply.
    answerPicture("/media/12", picture());
    answerPicture("/catalogue/poster", picture("image/jpeg"));
    // Near misses of the two accepted forms: an id of 0 or with a leading zero, an added query,
    // fragment or segment, a missing slash, another host (// also names one), and a route that
    // merely starts like the right one.
    for (const char* path : {"/media/0", "/media/012", "/media/12?size=big", "/media/12#x", "media/12", "//evil/media/12",
                             "http://127.0.0.1/media/12", "https://evil.example/media/12", "/media/12/thumb",
                             "/catalogue/posters", "/uploads/1", ""}) {
        auto fetching = catalogue->download(QString::fromUtf8(path));
        EXPECT_FALSE(tests::await(std::move(fetching)).has_value()) << path;
    }
    EXPECT_TRUE(server.httpRequests().empty());

    auto media = catalogue->download(QStringLiteral("/media/12"));
    const auto picked = tests::await(std::move(media));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->mime, QStringLiteral("image/png"));
    EXPECT_EQ(picked->bytes, QByteArray(100, 'x'));
    // The escaped query has to arrive unchanged: decoding %3A or escaping its % once more would
    // ask for another poster.
    auto fromCatalogue = catalogue->download(QStringLiteral("/catalogue/poster?u=https%3A%2F%2Fx&w=2"));
    EXPECT_EQ(tests::await(std::move(fromCatalogue))->mime, QStringLiteral("image/jpeg"));

    const auto asked = server.httpRequests("/catalogue/poster");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].path, QByteArray("/catalogue/poster?u=https%3A%2F%2Fx&w=2"));
    EXPECT_EQ(asked[0].header("authorization"), QByteArray("Bearer tok"));
    EXPECT_EQ(asked[0].header("accept"), QByteArray("image/jpeg, image/png, image/webp, image/avif"));
}

TEST_F(CatalogueTest, TheCachedPosterComesFirstAndAFailureFallsThrough)
{
    answerPicture("/catalogue/poster", picture("image/jpeg", "from-source"));
    CatalogueWork work;
    work.poster = QStringLiteral("/catalogue/poster?u=1");

    // Refused, missing and failing cached copies all end at the source.
    for (const char* cached : {"/media/0", "https://evil.example/media/3", "/media/404", ""}) {
        // The first two and the empty path are refused without a request; /media/404 is asked for
        // and fails, which the count after the loop confirms.
        work.cachedPoster = QString::fromUtf8(cached);
        auto fetching = catalogue->poster(work);
        const auto found = tests::await(std::move(fetching));
        ASSERT_TRUE(found) << cached;
        EXPECT_EQ(found->bytes, QByteArray("from-source"));
    }
    EXPECT_EQ(server.httpRequests("/media/404").size(), 1u);

    answerPicture("/media/9", picture("image/png", "cached"));
    work.cachedPoster = QStringLiteral("/media/9");
    // The loop above left requests to the source in the record; without clearing them the last
    // check would fail.
    server.clearHttpRequests();
    auto fetching = catalogue->poster(work);
    EXPECT_EQ(tests::await(std::move(fetching))->bytes, QByteArray("cached"));
    EXPECT_TRUE(server.httpRequests("/catalogue/poster").empty());
}

struct HeadCase {
    const char* name;
    int status;
    QByteArray type;
    bool accepted;
};

class PosterHeadTable : public CatalogueTest, public ::testing::WithParamInterface<HeadCase> {};

TEST_P(PosterHeadTable, StatusAndType)
{
    const HeadCase& c = GetParam();
    HttpResponse reply = picture(c.type);
    reply.status = c.status;
    // An empty type stands for a reply with no Content-Type header at all.
    if (c.type.isEmpty())
        reply.headers.clear();
    answerPicture("/media/3", reply);
    auto fetching = catalogue->download(QStringLiteral("/media/3"));
    const auto found = tests::await(std::move(fetching));
    EXPECT_EQ(found.has_value(), c.accepted);
    if (found) {
        EXPECT_EQ(found->mime, QString::fromLatin1(c.type.split(';').front()));
    }
}

// The type is matched with case, so IMAGE/PNG is refused. A 404 is refused despite its good type,
// and so is a 302, which here carries no Location.
INSTANTIATE_TEST_SUITE_P(Heads, PosterHeadTable,
                         ::testing::Values(HeadCase{"png", 200, "image/png", true},
                                           HeadCase{"pngWithParameter", 200, "image/png; q=1", true},
                                           HeadCase{"avif", 200, "image/avif", true},
                                           HeadCase{"webp", 200, "image/webp", true},
                                           HeadCase{"capitals", 200, "IMAGE/PNG", false},
                                           HeadCase{"gif", 200, "image/gif", false},
                                           HeadCase{"html", 200, "text/html", false},
                                           HeadCase{"noType", 200, "", false},
                                           HeadCase{"notFound", 404, "image/png", false},
                                           HeadCase{"redirectElsewhere", 302, "image/png", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CatalogueTest, SizeLimitsDependOnTheForm)
{
    // The same 5,000,000 bytes pass as a media poster and are too many for a catalogue poster, so
    // the second limit is the lower one.
    const QByteArray fiveMillion(5'000'000, 'z');
    answerPicture("/media/4", picture("image/png", fiveMillion));
    answerPicture("/catalogue/poster", picture("image/png", fiveMillion));
    auto media = catalogue->download(QStringLiteral("/media/4"));
    EXPECT_EQ(tests::await(std::move(media))->bytes.size(), 5'000'000);
    auto fromCatalogue = catalogue->download(QStringLiteral("/catalogue/poster?u=1"));
    EXPECT_FALSE(tests::await(std::move(fromCatalogue)).has_value());

    // Without a declared length the count stops the stream.
    HttpResponse streamed = picture("image/png", QByteArray(ReviewCatalogue::cataloguePosterLimit + 1, 'z'));
    streamed.noContentLength = true;
    answerPicture("/catalogue/poster", streamed);
    auto overflowing = catalogue->download(QStringLiteral("/catalogue/poster?u=2"));
    EXPECT_FALSE(tests::await(std::move(overflowing)).has_value());

    HttpResponse exact = picture("image/png", QByteArray(ReviewCatalogue::cataloguePosterLimit, 'z'));
    exact.noContentLength = true;
    answerPicture("/catalogue/poster", exact);
    auto fitting = catalogue->download(QStringLiteral("/catalogue/poster?u=3"));
    EXPECT_EQ(tests::await(std::move(fitting))->bytes.size(), ReviewCatalogue::cataloguePosterLimit);

    // A declared length over the limit is refused before the body is read.
    HttpResponse lying = picture("image/png", QByteArray(10, 'z'));
    lying.headers["Content-Length"] = QByteArray::number(ReviewCatalogue::mediaPosterLimit + 1);
    // Ten bytes are sent and no more, so a client that went by the declared length would be left
    // waiting for the rest.
    lying.stopAfter = 10;
    answerPicture("/media/5", lying);
    auto declared = catalogue->download(QStringLiteral("/media/5"));
    EXPECT_FALSE(tests::await(std::move(declared)).has_value());
}

TEST_F(CatalogueTest, PosterTimeLimits)
{
    HttpResponse silent;
    silent.hold = true;
    answerPicture("/media/6", silent);
    auto head = futureOf(catalogue->download(QStringLiteral("/media/6")));
    ASSERT_TRUE(tests::waitUntil([&] { return server.heldHttp() == 1; }));
    // No byte of the reply has come, so this is the limit on the wait for the head.
    clock.advance(ReviewCatalogue::posterHeadTimeoutMs - 1);
    tests::FakeClock::settle();
    EXPECT_FALSE(head.isDone());
    clock.advance(1);
    ASSERT_TRUE(tests::waitUntil([&] { return head.isDone(); }));
    EXPECT_THROW(head.result(), CatalogueUnreachable);

    // A body that pauses: the limit counts from the last chunk.
    HttpResponse pausing = picture("image/png", QByteArray(1000, 'q'));
    pausing.stopAfter = 400;
    answerPicture("/media/7", pausing);
    QByteArray seen;
    auto body = futureOf(catalogue->download(QStringLiteral("/media/7")));
    ASSERT_TRUE(tests::waitUntil([&] { return server.heldHttp() == 1; }));
    // The condition cannot come true, so this waits out 200 ms of real time. If the clock moved
    // before those bytes were read, the gap would be counted from an earlier point.
    tests::waitUntil([] { return false; }, 200);  // the first bytes reach the client
    clock.advance(ReviewCatalogue::chunkGapMs - 1);
    tests::FakeClock::settle();
    EXPECT_FALSE(body.isDone());
    clock.advance(1);
    ASSERT_TRUE(tests::waitUntil([&] { return body.isDone(); }));
    EXPECT_THROW(body.result(), CatalogueUnreachable);
}

TEST_F(CatalogueTest, AMediaPosterFollowsOneHttpsRedirectWithoutTheToken)
{
    TlsPictureServer store;
    catalogue->setRedirectTls(TlsPictureServer::trusting());
    HttpResponse moved;
    moved.status = 307;
    moved.headers["Location"] = store.address(QStringLiteral("/bucket/poster.webp?sig=1")).toUtf8();
    // The redirect has a body of its own, which must not be taken for the picture.
    moved.body = "moved";
    answerPicture("/media/21", moved);

    auto fetching = catalogue->download(QStringLiteral("/media/21"));
    const auto found = tests::await(std::move(fetching));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->mime, QStringLiteral("image/webp"));
    EXPECT_EQ(found->bytes, store.body);
    ASSERT_EQ(store.heads.size(), 1u);
    EXPECT_TRUE(store.heads[0].startsWith("get /bucket/poster.webp?sig=1 http/1.1"));
    // The token is meant for the app's server; the store is another host and must not see it.
    EXPECT_FALSE(store.heads[0].contains("authorization"));
    EXPECT_TRUE(store.heads[0].contains("accept: image/jpeg, image/png, image/webp, image/avif"));
}

TEST_F(CatalogueTest, RedirectsThatAreNotFollowed)
{
    TlsPictureServer store;
    catalogue->setRedirectTls(TlsPictureServer::trusting());
    struct Case {
        const char* path;
        QByteArray location;
    };
    const QByteArray https = store.address(QStringLiteral("/p.webp")).toUtf8();
    const std::vector<Case> cases{
        {"/media/31", "http://127.0.0.1:1/p.webp"},  // plain http
        {"/media/32", "https:///p.webp"},            // no host
        {"/media/33", "/media/34"},                  // not absolute
        {"/catalogue/poster", https},                // the catalogue form never follows
    };
    for (const Case& c : cases) {
        HttpResponse moved;
        moved.status = 307;
        moved.headers["Location"] = c.location;
        answerPicture(QByteArray(c.path), moved);
        // The catalogue path gets the query it has elsewhere, so that what is tested is the
        // redirect and not the form of the path.
        auto fetching = catalogue->download(QString::fromUtf8(c.path) + (QByteArray(c.path).startsWith("/cat") ? "?u=1" : ""));
        EXPECT_FALSE(tests::await(std::move(fetching)).has_value()) << c.path;
    }
    EXPECT_TRUE(store.heads.empty());
    EXPECT_TRUE(server.httpRequests("/media/34").empty());

    // A second redirect is not followed either: the store's 307 is a refusal.
    store.answer = false;
    HttpResponse moved;
    moved.status = 307;
    moved.headers["Location"] = https;
    answerPicture("/media/35", moved);
    // The redirect is followed here, since heads gains one entry, but the store stays silent. The
    // call then ends at redirectTimeoutMs as unreachable, unlike the refusals above, which return
    // no picture.
    auto stalled = futureOf(catalogue->download(QStringLiteral("/media/35")));
    ASSERT_TRUE(tests::waitUntil([&] { return store.heads.size() == 1; }));
    clock.advance(ReviewCatalogue::redirectTimeoutMs - 1);
    tests::FakeClock::settle();
    EXPECT_FALSE(stalled.isDone());
    clock.advance(1);
    ASSERT_TRUE(tests::waitUntil([&] { return stalled.isDone(); }));
    EXPECT_THROW(stalled.result(), CatalogueUnreachable);
}

TEST_F(CatalogueTest, ClosingEndsWhatIsInFlight)
{
    HttpResponse silent;
    silent.hold = true;
    answerPicture("/media/8", silent);
    server.onHttp("GET", "/catalogue/search/game", [](const HttpRequest&) {
        HttpResponse reply;
        reply.hold = true;
        return reply;
    });
    auto poster = futureOf(catalogue->download(QStringLiteral("/media/8")));
    auto search = futureOf(catalogue->find(QStringLiteral("game"), QStringLiteral("portal"), QStringLiteral("en")));
    // Both requests have to be in flight before close, or it would have nothing to end.
    ASSERT_TRUE(tests::waitUntil([&] { return server.heldHttp() == 2; }));
    catalogue->close();
    // The clock has not moved, so it is close that ends the calls and not a time limit.
    ASSERT_TRUE(tests::waitUntil([&] { return poster.isDone() && search.isDone(); }));
    EXPECT_THROW(poster.result(), CatalogueUnreachable);
    EXPECT_THROW(search.result(), CatalogueUnreachable);
    // A closed catalogue stays closed: a new call fails in the same way.
    auto after = catalogue->find(QStringLiteral("game"), QStringLiteral("portal"), QStringLiteral("en"));
    EXPECT_THROW(tests::await(std::move(after)), CatalogueUnreachable);
}

}  // namespace
}  // namespace kestu
