// The emote search, the GIF search and the GIF download against the fake
// server; time-outs on the fake clock.
#include <gtest/gtest.h>

#include <QtCore/QUrlQuery>

#include "app/emotes/emote_services.h"
#include "tests/support/await.h"
#include "tests/support/emote_fixture.h"

namespace kestu {
namespace {

using tests::failureOf;
using tests::futureOf;
using tests::HttpRequest;
using tests::HttpResponse;
using tests::settles;
using tests::waitUntil;

QByteArray headerOf(const HttpRequest& request, const QByteArray& name) { return request.header(name); }

// Everything after the first '?' is split into keys and values; a path without '?' gives an empty
// map. As a map, the result compares equal whatever order the keys were sent in, and a repeated
// key keeps its last value. "/emotes?q=cat&page=2" becomes {page: 2, q: cat}.
std::map<QString, QString> keysOf(const HttpRequest& request)
{
    std::map<QString, QString> keys;
    const QByteArray path = request.path;
    const auto at = path.indexOf('?');
    if (at < 0)
        return keys;
    // QUrlQuery splits at '&' and '=' before decoding, so an escaped %26 or %3D stays inside its
    // value. It leaves '+' as it is and does not turn it into a blank, which the "a+b&c=d" case
    // relies on.
    for (const auto& [k, v] : QUrlQuery(QString::fromUtf8(path.mid(at + 1))).queryItems(QUrl::FullyDecoded))
        keys[k] = v;
    return keys;
}

HttpResponse json(const QByteArray& body, int status = 200) { return HttpResponse{status, {}, body}; }

// The base supplies the server, the clock and a media token that is already set when a test
// starts; the tests replace the token source only to act as another user or none.
class EmoteServicesTest : public tests::SignedInMediaTest {};
// (the emote fixture header registers the area's resets)

TEST_F(EmoteServicesTest, QueryKeysOfBothSearches)
{
    // Both handlers answer with an empty list and no reason, which counts as success, so only the
    // request itself is under test here.
    server.onHttp("GET", "/emotes", [](const HttpRequest&) { return json(R"({"emotes":[]})"); });
    server.onHttp("GET", "/gifs", [](const HttpRequest&) { return json(R"({"gifs":[]})"); });
    using Keys = std::map<QString, QString>;
    struct Case {
        bool gif;
        QString query;
        int page;
        // The whole map is compared, so a missing key fails and so does an extra one: the blank
        // queries must send no "q" at all, not an empty one.
        Keys keys;
    };
    // Queries are trimmed, so " cat " goes out as "cat" and two blanks count as no query. The
    // emote search sends its page even when it is 1; the GIF search sends a limit and names the
    // page for page 3 but not for page 1.
    const Case cases[] = {
        {false, "", 1, {{"page", "1"}}},
        {false, "  ", 3, {{"page", "3"}}},
        {false, " cat ", 2, {{"q", "cat"}, {"page", "2"}}},
        {true, "", 1, {{"limit", "24"}}},
        {true, "a+b&c=d", 1, {{"q", "a+b&c=d"}, {"limit", "24"}}},
        {true, "dog", 3, {{"q", "dog"}, {"limit", "24"}, {"page", "3"}}},
    };
    for (const auto& c : cases) {
        // Without this the count of one request below would include those of the earlier cases.
        server.clearHttpRequests();
        if (c.gif) {
            auto searching = futureOf(searchGifs(c.query, c.page));
            ASSERT_TRUE(settles(searching));
            EXPECT_EQ(failureOf(searching), "");
        } else {
            auto searching = futureOf(searchEmotePage(c.query, c.page));
            ASSERT_TRUE(settles(searching));
            EXPECT_EQ(failureOf(searching), "");
        }
        ASSERT_EQ(server.httpRequests().size(), 1u);
        const auto& request = server.httpRequests().front();
        EXPECT_EQ(keysOf(request), c.keys) << c.query.toStdString();
        EXPECT_EQ(headerOf(request, "authorization"), "Bearer tok");
    }
}

TEST_F(EmoteServicesTest, EmoteAnswers)
{
    // The handler captures both variables by reference, so it is registered once and each later
    // assignment changes the next answer.
    QByteArray answer;
    int status = 200;
    server.onHttp("GET", "/emotes", [&](const HttpRequest&) { return json(answer, status); });
    struct Case {
        QByteArray body;
        int status;
        std::string failure;  // "" for a page
        // This count and the flag after it are compared only when no failure is expected.
        int emotes;
        bool more;
    };
    // A reason is a failure only beside an empty list: the third case has an entry, so its reason
    // is ignored even though that entry is dropped for its empty url. In the fourth, 7, "s" and
    // null are skipped and "yes" does not count as true. A list that is no array reads as empty,
    // but a top level that is no object fails.
    const Case cases[] = {
        {R"({"emotes":[]})", 200, "", 0, false},
        {R"({"emotes":[],"reason":"7TV is down"})", 200, "7TV is down", 0, false},
        {R"({"reason":"ignored","emotes":[{"id":"a","name":"x","url":""}],"more":true})", 200, "", 0, true},
        {R"({"emotes":[{"id":"a","name":"x","url":"/emotes/img?u=1"},7,"s",null],"more":"yes"})", 200, "", 1, false},
        {R"({"emotes":"many","reason":""})", 200, "", 0, false},
        {R"([1,2])", 200, "the server sent something unreadable", 0, false},
        {R"({})", 500, "the server answered 500", 0, false},
    };
    for (const auto& c : cases) {
        answer = c.body;
        status = c.status;
        auto searching = futureOf(searchEmotePage({}, 1));
        ASSERT_TRUE(settles(searching));
        EXPECT_EQ(failureOf(searching), c.failure) << c.body.constData();
        // A failed search has no page to look at, so the remaining checks apply to successes only.
        if (!c.failure.empty())
            continue;
        const EmotePage page = searching.result();
        EXPECT_EQ(page.emotes.size(), c.emotes) << c.body.constData();
        EXPECT_EQ(page.more, c.more) << c.body.constData();
    }
    // The last case left 500 here, and the answers below must be judged by their bodies.
    status = 200;
    // Fields of other types are read in their text form; a relative picture
    // address goes after the server's base.
    answer = R"({"emotes":[{"id":12345678901,"name":true,"url":"/emotes/img?u=x"}]})";
    auto typed = futureOf(searchEmotePage({}, 1));
    ASSERT_TRUE(settles(typed));
    // value(0) yields a default Emote if the list is empty, so a dropped entry shows up as wrong
    // fields and not as an access out of range.
    const Emote emote = typed.result().emotes.value(0);
    // The number does not fit into 32 bits, so this also catches an id cut to an int or written
    // with an exponent.
    EXPECT_EQ(emote.id, "12345678901");
    EXPECT_EQ(emote.name, "true");
    EXPECT_EQ(emote.url, server.httpBase() + "/emotes/img?u=x");
    // Not JSON at all: the reader's own complaint.
    answer = "<html>";
    auto garbage = futureOf(searchEmotePage({}, 1));
    ASSERT_TRUE(settles(garbage));
    // Only the start is compared because the JSON reader's own detail follows it; the case "[1,2]"
    // above parses, so its message has no such tail.
    EXPECT_TRUE(QString::fromStdString(failureOf(garbage)).startsWith("the server sent something unreadable"));
    // Thousands of hits: one page keeps a bounded number.
    QByteArray many = R"({"emotes":[)";
    // The comma goes before each entry but the first, since JSON allows none at the end. All 5000
    // entries are complete and their ids differ, so only the page limit can reduce their number.
    for (int i = 0; i < 5000; ++i)
        many += (i ? "," : "") + QByteArray(R"({"id":"e)") + QByteArray::number(i) + R"(","name":"n","url":"/u"})";
    answer = many + "]}";
    auto flood = futureOf(searchEmotePage({}, 1));
    ASSERT_TRUE(settles(flood));
    EXPECT_EQ(flood.result().emotes.size(), kMaxHitsPerPage);
}

TEST_F(EmoteServicesTest, GifAnswers)
{
    server.onHttp("GET", "/gifs", [](const HttpRequest&) {
        // Two of the five entries survive: the third has no preview, the fourth no url, and 5 is
        // no object. The first has no proxy fields, so its plain addresses stand in for them. Its
        // width 120.7 is cut to 120, while the height "90" is text and reads as 0.
        return json(R"({"attribution":"Powered by Demo","gifs":[
            {"url":"https://gifs.example/1.gif","preview":"/gifs/p/1.gif","width":120.7,"height":"90"},
            {"url":"https://gifs.example/2.gif","preview":"https://gifs.example/p2.gif",
             "proxy_url":"/gifs/file/2.gif","proxy_preview":"/gifs/p/2.gif","width":10,"height":20},
            {"url":"https://gifs.example/3.gif"},
            {"preview":"https://gifs.example/p4.gif"}, 5]})");
    });
    auto searching = futureOf(searchGifs("x", 1));
    ASSERT_TRUE(settles(searching));
    const GifResults results = searching.result();
    EXPECT_EQ(results.attribution, "Powered by Demo");
    ASSERT_EQ(results.gifs.size(), 2);
    const QString base = server.httpBase();
    // The fields are url, preview, proxy url, proxy preview, width and height; addresses starting
    // with '/' have been completed with the server's base.
    EXPECT_EQ(results.gifs[0], (Gif{"https://gifs.example/1.gif", base + "/gifs/p/1.gif", "https://gifs.example/1.gif",
                                    base + "/gifs/p/1.gif", 120, 0}));
    EXPECT_EQ(results.gifs[1], (Gif{"https://gifs.example/2.gif", "https://gifs.example/p2.gif",
                                    base + "/gifs/file/2.gif", base + "/gifs/p/2.gif", 10, 20}));

    // This replaces the handler above for the same path. As with emotes, an empty list with a
    // reason turns into a failure carrying that reason.
    server.onHttp("GET", "/gifs", [](const HttpRequest&) { return json(R"({"gifs":[],"reason":"no key"})"); });
    auto refused = futureOf(searchGifs({}, 1));
    ASSERT_TRUE(settles(refused));
    EXPECT_EQ(failureOf(refused), "no key");
}

TEST_F(EmoteServicesTest, FailuresOfTheSearches)
{
    // Held answers time out after 15 s on the clock.
    server.onHttp("GET", "/emotes", [](const HttpRequest&) {
        HttpResponse held = json("{}");
        held.hold = true;
        return held;
    });
    server.onHttp("GET", "/gifs", [](const HttpRequest&) {
        HttpResponse held = json("{}");
        held.hold = true;
        return held;
    });
    auto emotes = futureOf(searchEmotePage({}, 1));
    auto gifs = futureOf(searchGifs({}, 1));
    // The clock moves only when the test advances it, so both requests must be waiting at the
    // server before time is allowed to pass.
    ASSERT_TRUE(waitUntil([&] { return server.heldHttp() == 2; }));
    // One millisecond short of the limit the search must still be open; the single millisecond
    // that follows ends both.
    clock.advance(kServiceTimeoutMs - 1);
    EXPECT_FALSE(emotes.isDone());
    clock.advance(1);
    ASSERT_TRUE(settles(emotes) && settles(gifs));
    EXPECT_EQ(failureOf(emotes), "the server did not answer in 15s");
    EXPECT_EQ(failureOf(gifs), "the server did not answer in 15s");

    // No user: no request at all.
    server.clearHttpRequests();
    // An empty token means nobody is signed in. The source is asked again for each search, so
    // swapping it in the middle of the test takes effect at once.
    setMediaTokenSource([] { return QString(); });
    auto anonymous = futureOf(searchEmotePage({}, 1));
    auto anonymousGifs = futureOf(searchGifs({}, 1));
    ASSERT_TRUE(settles(anonymous) && settles(anonymousGifs));
    EXPECT_EQ(failureOf(anonymous), "not signed in");
    EXPECT_EQ(failureOf(anonymousGifs), "not signed in");
    EXPECT_TRUE(server.httpRequests().empty());
    EXPECT_TRUE(emoteAuthHeaders().empty());

    // A server that is gone.
    setMediaTokenSource([] { return QStringLiteral("tok"); });
    // The configured base still names the old port, where nothing listens any more, so the
    // connection itself fails.
    server.stop();
    auto unreachable = futureOf(searchEmotePage({}, 1));
    ASSERT_TRUE(settles(unreachable));
    EXPECT_TRUE(QString::fromStdString(failureOf(unreachable)).startsWith("could not reach the server ("));
}

TEST_F(EmoteServicesTest, TheBearerGoesOnlyToTheServersOwnAddresses)
{
    const QString base = server.httpBase();
    const QString host = server.host();
    const QString port = QString::number(server.port());
    struct Case {
        QString url;
        bool ours;
    };
    const Case cases[] = {
        {base + "/gifs/file/1.gif", true},
        {"HTTP://" + host + ":" + port + "/x", true},
        {"http://" + host + ":" + port + ".evil.tld/x", false},
        {"http://" + host + ":" + port + "@evil.tld/x", false},
        {"http://user@" + host + ":" + port + "/x", false},
        {"https://" + host + ":" + port + "/x", false},
        {"http://" + host + ":1/x", false},
        {base + "//evil.tld/x", false},
        {"/relative", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // Both header functions must give the same verdict on every address in the table.
        EXPECT_EQ(!gifAuthHeaders(c.url).empty(), c.ours) << c.url.toStdString();
        EXPECT_EQ(!emoteAuthHeadersFor(c.url).empty(), c.ours) << c.url.toStdString();
    }

    // A download from a confusing address carries no header.
    server.onHttp("GET", "/x", [](const HttpRequest&) { return HttpResponse{200, {}, "GIF89a"}; });
    // The user info does not change where the request goes, so the fake server does receive it and
    // the download succeeds, only without the bearer.
    auto fetching = futureOf(gifBytes("http://user@" + host + ":" + port + "/x"));
    ASSERT_TRUE(settles(fetching));
    EXPECT_EQ(failureOf(fetching), "");
    ASSERT_EQ(server.httpRequests("/x").size(), 1u);
    // An absent header reads as empty here.
    EXPECT_EQ(headerOf(server.httpRequests("/x").front(), "authorization"), "");
}

TEST_F(EmoteServicesTest, PictureAddressesGoThroughTheServersProxy)
{
    // The id and a file name are appended to this base: 2x.webp for the small picture, 4x.webp for
    // the large one. The whole address is then escaped into the single key "u", ':' as %3A and '/'
    // as %2F, and sent to the server's own /emotes/img.
    setEmotePictureBase("https://emotes.example/emote/");
    const QString small = emotePictureUrl("01ABCDEFGH", false);
    EXPECT_EQ(small, server.httpBase() + "/emotes/img?u=https%3A%2F%2Femotes.example%2Femote%2F01ABCDEFGH%2F2x.webp");
    EXPECT_TRUE(emotePictureUrl("01ABCDEFGH", true).endsWith("4x.webp"));
}

class GifBytesTest : public tests::SignedInMediaTest {
protected:
    tests::FakeServer outside;  // a provider's host: another port
};

TEST_F(GifBytesTest, AHungOutsideHostFallsBackToTheServersCopyWithTheBearer)
{
    // The request is accepted but never answered, so only the time-out for the response head can
    // end this attempt.
    outside.onHttp("GET", "/1.gif", [](const HttpRequest&) {
        HttpResponse held{200, {}, "never"};
        held.hold = true;
        return held;
    });
    // The body differs from the outside host's "never", so the final comparison proves which of
    // the two sources was used.
    const QByteArray gif(1000, 'g');
    server.onHttp("GET", "/gifs/file/1.gif", [&](const HttpRequest&) { return HttpResponse{200, {}, gif}; });
    std::vector<double> progress;
    auto fetching = futureOf(gifBytes(outside.httpBase() + "/1.gif", server.httpBase() + "/gifs/file/1.gif",
                                      [&](double p) { progress.push_back(p); }));
    ASSERT_TRUE(waitUntil([&] { return outside.heldHttp() == 1; }));
    EXPECT_EQ(headerOf(outside.httpRequests("/1.gif").front(), "authorization"), "");
    // Just before the limit the server's copy must not have been asked for; one millisecond later
    // the fallback starts.
    clock.advance(kOutsideHeadTimeoutMs - 1);
    EXPECT_TRUE(server.httpRequests("/gifs/file/1.gif").empty());
    clock.advance(1);
    ASSERT_TRUE(settles(fetching));
    EXPECT_EQ(fetching.result(), gif);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0.0);
    // The length is announced, so progress can be given as a fraction, from 0.0 up to 1.0 once all
    // 1000 bytes are in.
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_EQ(headerOf(server.httpRequests("/gifs/file/1.gif").front(), "authorization"), "Bearer tok");
}

TEST_F(GifBytesTest, AnOwnAddressIsTriedOnceWithFifteenSeconds)
{
    server.onHttp("GET", "/gifs/file/1.gif", [](const HttpRequest&) {
        HttpResponse held{200, {}, "x"};
        held.hold = true;
        return held;
    });
    outside.onHttp("GET", "/1.gif", [](const HttpRequest&) { return HttpResponse{200, {}, "y"}; });
    // The second address would work if it were asked. It is there to show that an own address has
    // no fallback, even after it fails.
    auto fetching = futureOf(gifBytes(server.httpBase() + "/gifs/file/1.gif", outside.httpBase() + "/1.gif"));
    ASSERT_TRUE(waitUntil([&] { return server.heldHttp() == 1; }));
    // The shorter limit for outside hosts must not apply to the server's own address.
    clock.advance(kOutsideHeadTimeoutMs);
    EXPECT_FALSE(fetching.isDone());
    // Together with the advance above this makes exactly kServiceTimeoutMs.
    clock.advance(kServiceTimeoutMs - kOutsideHeadTimeoutMs);
    ASSERT_TRUE(settles(fetching));
    EXPECT_TRUE(QString::fromStdString(failureOf(fetching)).startsWith("could not fetch that GIF ("));
    EXPECT_TRUE(outside.httpRequests().empty());
}

TEST_F(GifBytesTest, BodiesThatStopAreCutShortOrTooLarge)
{
    // The handler returns whatever this holds at the time of the request. Assigning a fresh
    // HttpResponse between the steps also clears stopAfter, cut and noContentLength.
    HttpResponse reply{200, {}, QByteArray(1000, 'b')};
    server.onHttp("GET", "/g", [&](const HttpRequest&) { return reply; });
    const QString url = server.httpBase() + "/g";
    // A cap of 0 is not a limit of zero bytes: the 900 bytes below are reported as cut short, not
    // as too large. EXPECT is used since ASSERT cannot return from a lambda that yields a value.
    const auto fetch = [&](std::int64_t cap = 0) {
        auto fetching = futureOf(gifBytes(url, {}, nullptr, cap));
        EXPECT_TRUE(settles(fetching));
        return failureOf(fetching);
    };

    // The connection closes after 900 of the 1000 announced bytes.
    reply.stopAfter = 900;
    reply.cut = true;
    EXPECT_EQ(fetch(), "the GIF download was cut short");

    reply = HttpResponse{200, {}, QByteArray(1000, 'b')};
    // Without a length there is no fraction to report, so the progress callback is never called,
    // yet the body arrives whole.
    reply.noContentLength = true;
    std::vector<double> progress;
    auto unannounced = futureOf(gifBytes(url, {}, [&](double p) { progress.push_back(p); }));
    ASSERT_TRUE(settles(unannounced));
    EXPECT_EQ(unannounced.result().size(), 1000);
    EXPECT_TRUE(progress.empty());

    reply = HttpResponse{404, {}, "gone"};
    EXPECT_EQ(fetch(), "the GIF answered 404");

    reply = HttpResponse{200, {}, QByteArray(1000, 'b')};
    EXPECT_EQ(fetch(999), "the GIF is larger than 999 B");
    // Now the size is not known in advance, so the cap has to be applied to the bytes as they
    // arrive.
    reply.noContentLength = true;
    EXPECT_EQ(fetch(999), "the GIF is larger than 999 B");
    // The cap is inclusive: 1000 bytes pass a cap of 1000.
    EXPECT_EQ(fetch(1000), "");

    // Other schemes are never loaded.
    for (const QString& bad : {QStringLiteral("file:///etc/passwd"), QStringLiteral("ftp://host/x.gif"),
                              QStringLiteral("data:image/gif;base64,R0lG"), QStringLiteral("not an address")}) {
        auto refused = futureOf(gifBytes(bad));
        ASSERT_TRUE(settles(refused));
        EXPECT_TRUE(QString::fromStdString(failureOf(refused)).startsWith("could not fetch that GIF (")) << bad.toStdString();
    }
}

TEST_F(GifBytesTest, ABodyThatStallsForTwelveSecondsFails)
{
    HttpResponse stalled{200, {}, QByteArray(1000, 's')};
    // Unlike the cut reply in the previous test, the connection stays open here, so only the stall
    // timer can end the download.
    stalled.stopAfter = 100;
    server.onHttp("GET", "/g", [&](const HttpRequest&) { return stalled; });
    double got = 0;
    auto fetching = futureOf(gifBytes(server.httpBase() + "/g", {}, [&](double p) { got = p; }));
    // Progress may first be reported as 0, so the wait is for a value above it; 100 of 1000 bytes
    // gives 0.1. The clock must not move before those bytes are in, as the stall is counted from
    // them.
    ASSERT_TRUE(waitUntil([&] { return got > 0; }));  // the first 100 bytes arrived
    clock.advance(kGifStallMs - 1);
    EXPECT_FALSE(fetching.isDone());
    clock.advance(1);
    ASSERT_TRUE(settles(fetching));
    EXPECT_EQ(failureOf(fetching), "the GIF stopped arriving after 100 bytes");
}

}  // namespace
}  // namespace kestu
