/*
 * Runs the media client against a fake HTTP server and checks plain fetches, the streamed admin
 * check and the one-time measuring of pictures that came without a size. A test registers a
 * handler for a method and path, starts the call as a future, waits for it to settle, and then
 * reads the result or failure and the requests the server recorded. The retry test moves a fake
 * clock by hand, so it need not wait out the pauses. The picture test works through the
 * process-wide client and cache, which it installs and clears itself.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/media/media_upkeep.h"
#include "tests/support/pictures.h"
#include "tests/support/await.h"
#include "tests/support/log_capture.h"
#include "tests/support/media_fixture.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::failureOf;
using tests::futureOf;
using tests::HttpRequest;
using tests::HttpResponse;
using tests::settles;
using tests::waitUntil;

// Gives an empty array when the header was not sent, so a comparison with the expected text fails
// instead of dereferencing end(). Callers pass the names in lower case.
QByteArray fetchHeaderOf(const HttpRequest& request, const char* name)
{
    const auto it = request.headers.find(name);
    return it == request.headers.end() ? QByteArray() : it->second;
}

class MediaFetchTest : public tests::SignedInMediaTest {
protected:
    MediaClient client;
};

TEST_F(MediaFetchTest, FetchGivesTheBodyOrTheStatusAndBody)
{
    server.onHttp("GET", "/shop/5/export", [](const HttpRequest&) { return HttpResponse{200, {}, "a,b\n1,2\n"}; });
    server.onHttp("GET", "/shop/6/export", [](const HttpRequest&) { return HttpResponse{404, {}, "no such shop"}; });
    auto ok = futureOf(client.fetch(QStringLiteral("/shop/5/export?format=csv")));
    ASSERT_TRUE(settles(ok));
    EXPECT_EQ(ok.result(), QByteArray("a,b\n1,2\n"));
    // The server files requests under the path without its query: the call asked for
    // /shop/5/export?format=csv and is found here under /shop/5/export.
    const auto requests = server.httpRequests("/shop/5/export");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(fetchHeaderOf(requests[0], "authorization"), QByteArray("Bearer tok"));

    auto refused = futureOf(client.fetch(QStringLiteral("/shop/6/export?format=csv")));
    ASSERT_TRUE(settles(refused));
    EXPECT_EQ(failureOf(refused), "404: no such shop");

    setMediaTokenSource([] { return QString(); });
    auto anonymous = futureOf(client.fetch(QStringLiteral("/shop/5/export")));
    ASSERT_TRUE(settles(anonymous));
    EXPECT_EQ(failureOf(anonymous), "not logged in — no session token");
    // Still the one request from the first fetch: with an empty token the client fails before
    // anything reaches the server.
    EXPECT_EQ(server.httpRequests("/shop/5/export").size(), 1u);
}

TEST_F(MediaFetchTest, AdminCheckStreamsTheFileAndGivesTheVerdict)
{
    const QString path = folder.file(QStringLiteral("suspect.bin"));
    // The bytes run from 0 to 252 and start again. Blocks of 4096 bytes, for example, all differ
    // from each other, so a swapped or repeated block would show in the body comparison.
    QByteArray content(200'000, '\0');
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char(i % 253);
    {
        // The inner scope closes the file, and so flushes it, before adminCheck reads the path.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    server.onHttp("POST", "/admin/check", [](const HttpRequest&) { return HttpResponse{200, {}, "verdict Clean"}; });
    auto checking = futureOf(client.adminCheck(path));
    ASSERT_TRUE(settles(checking));
    EXPECT_EQ(checking.result(), QStringLiteral("verdict Clean"));
    const auto requests = server.httpRequests("/admin/check");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, content);
    EXPECT_EQ(fetchHeaderOf(requests[0], "content-type"), QByteArray("application/octet-stream"));
    EXPECT_EQ(fetchHeaderOf(requests[0], "authorization"), QByteArray("Bearer tok"));
}

TEST_F(MediaFetchTest, AdminCheckGivesUpAfterThree503sWithPausesOfTwoAndFiveSeconds)
{
    server.onHttp("POST", "/admin/check", [](const HttpRequest&) { return HttpResponse{503, {}, "busy"}; });
    const QString path = folder.file(QStringLiteral("x.bin"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("abc");
    }
    const auto tries = [&] { return server.httpRequests("/admin/check").size(); };
    tests::LogCapture log;
    auto checking = futureOf(client.adminCheck(path));
    // The log line shows that the first 503 has been handled. Moving the clock earlier could use
    // up the 2000 ms before the pause has begun. Try 2 must still be missing at 1999 ms and go out
    // at 2000 ms; try 3 is checked the same way at 4999 and 5000 ms.
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("upload: 503, try 2")); }));
    clock.advance(1999);
    EXPECT_EQ(tries(), 1u);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("upload: 503, try 3")); }));
    EXPECT_EQ(tries(), 2u);
    clock.advance(4999);
    EXPECT_EQ(tries(), 2u);
    clock.advance(1);
    ASSERT_TRUE(settles(checking));
    EXPECT_EQ(tries(), 3u);
    // Caught by type, because status and body are checked separately. FAIL covers the case where
    // result() returns normally.
    try {
        checking.result();
        FAIL() << "three 503s end the check";
    } catch (const UploadFailed& e) {
        EXPECT_EQ(e.status(), 503);
        EXPECT_EQ(e.body(), QStringLiteral("busy"));
    }
}

TEST_F(MediaFetchTest, PicturesWithoutASizeAreMeasuredOnceFromTheCache)
{
    // healImageSize takes neither a client nor a cache, so both are installed process-wide. They
    // are cleared at the end so that later tests do not find them.
    setMedia(std::make_unique<MediaClient>());
    setMediaCache(std::make_unique<MediaCache>());
    server.onHttp("POST", "/media/9101/dims", [](const HttpRequest&) { return HttpResponse{200, {}, {}}; });
    server.onHttp("POST", "/media/9102/dims", [](const HttpRequest&) { return HttpResponse{200, {}, {}}; });
    const QByteArray png = tests::encodedImage(64, 48, "PNG");
    const auto attachment = [&](std::uint64_t id, const char* name, std::uint32_t w, std::uint32_t h) {
        Attachment a;
        a.set_id(id);
        a.set_filename(name);
        a.set_mime_type("image/png");
        a.set_size(std::uint64_t(png.size()));
        a.set_width(w);
        a.set_height(h);
        return a;
    };
    // Width and height 0 mean that the size is not known. The byte size is that of the PNG,
    // because pathOf needs the same id and size to lead to the file written below.
    const Attachment cached = attachment(9101, "a.png", 0, 0);
    const QString path = mediaCache().pathOf(cached.id(), cached.size(), MediaCategory::image);
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(png);
    }
    tests::await(healImageSize(cached));
    const auto reports = server.httpRequests("/media/9101/dims");
    ASSERT_EQ(reports.size(), 1u);
    // The 64 and 48 can only come from the cached PNG, since the attachment itself says 0 and 0.
    EXPECT_TRUE(reports[0].path.endsWith("?w=64&h=48")) << reports[0].path.toStdString();
    tests::await(healImageSize(cached));
    EXPECT_EQ(server.httpRequests("/media/9101/dims").size(), 1u) << "once per run";

    // Not cached: nothing to measure, and not tried again later.
    tests::await(healImageSize(attachment(9102, "b.png", 0, 0)));
    // No file was written for 9102. As await rethrows failures, the missing file must also end
    // quietly, without an exception.
    EXPECT_TRUE(server.httpRequests("/media/9102/dims").empty());
    // A known size, or not a picture: never measured.
    tests::await(healImageSize(attachment(9103, "c.png", 64, 48)));
    // This one has no size either, so only its audio type can keep it from being measured.
    Attachment song = attachment(9104, "d.mp3", 0, 0);
    song.set_mime_type("audio/mpeg");
    tests::await(healImageSize(song));
    EXPECT_TRUE(server.httpRequests("/media/9103/dims").empty());
    EXPECT_TRUE(server.httpRequests("/media/9104/dims").empty());
    setMediaCache(nullptr);
    setMedia(nullptr);
}

}  // namespace
}  // namespace kestu
