/*
 * Checks the media client against a fake HTTP server, along with the rules around it: which
 * addresses get the session token, how names and types map to kinds, which videos are cached,
 * which failures are worth a retry, and how images are measured and converted. Client tests
 * register a handler, start a call as a future and wait for it to settle before reading its result
 * and the recorded requests. Where time matters, they first wait for a log line or a held request
 * and only then move the fake clock. The token source and server configuration are process-wide,
 * so the address test resets what it changes.
 */
#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

#include "app/core/async.h"
#include "app/media/media.h"
#include "app/protocol/wire.h"
#include "tests/support/media_fixture.h"
#include "tests/support/await.h"
#include "tests/support/log_capture.h"
#include "tests/support/pictures.h"

namespace kestu {
namespace {

using tests::encodedImage;
using tests::failureOf;
using tests::futureOf;
using tests::HttpRequest;
using tests::HttpResponse;
using tests::settles;
using tests::waitUntil;

// Builds the answer of a successful upload: status 200 with an encoded attachment as the body.
// Tests pick a distinct id to see that the client decoded this very reply.
HttpResponse stored(std::uint64_t id)
{
    Attachment attachment;
    attachment.set_id(id);
    attachment.set_mime_type("image/png");
    return HttpResponse{200, {}, wire::encode(attachment)};
}

// A missing header and an empty one both come back as an empty array. Tests that care about
// absence therefore look in request.headers directly.
QByteArray headerOf(const HttpRequest& request, const char* name)
{
    const auto it = request.headers.find(name);
    return it == request.headers.end() ? QByteArray() : it->second;
}

// A client of the fake server, signed in with the token "tok".
class MediaClientTest : public tests::SignedInMediaTest {
protected:
    // Counts attempts that reached the server, retries included. Uploads refused by the client
    // itself do not show up here.
    int uploads() const { return int(server.httpRequests("/upload").size()); }

    MediaClient client;
};

TEST_F(MediaClientTest, UploadSendsTheHeadersAndTheBodyAndGivesTheStoredAttachment)
{
    server.onHttp("POST", "/upload", [](const HttpRequest&) { return stored(42); });
    UploadOptions options;
    options.durationMs = 1500;
    options.width = 640;
    options.height = 480;
    // Title, artist and file name travel percent-encoded as UTF-8, which keeps the header values
    // ASCII. The "ö" becomes the two bytes %C3%B6, a space %20, "&" %26 and "/" %2F, while
    // parentheses stay as they are.
    options.title = QStringLiteral("Sommer & Föhn");
    options.artist = QStringLiteral("a/b (c)");
    options.purpose = QStringLiteral("wallpaper");
    const QByteArray bytes(70'000, 'x');
    auto uploading =
        futureOf(client.upload(bytes, QStringLiteral("ein bild.png"), QStringLiteral("image/png"), options));
    ASSERT_TRUE(settles(uploading));
    EXPECT_EQ(uploading.result().id(), 42u);

    ASSERT_EQ(uploads(), 1);
    const HttpRequest request = server.httpRequests("/upload")[0];
    EXPECT_EQ(request.method, "POST");
    // The body is sent raw, without any multipart wrapping, so it must match byte for byte.
    EXPECT_EQ(request.body, bytes);
    EXPECT_EQ(headerOf(request, "authorization"), "Bearer tok");
    EXPECT_EQ(headerOf(request, "content-type"), "image/png");
    EXPECT_EQ(headerOf(request, "content-length"), "70000");
    EXPECT_EQ(headerOf(request, "x-filename"), "ein%20bild.png");
    EXPECT_EQ(headerOf(request, "x-duration-ms"), "1500");
    EXPECT_EQ(headerOf(request, "x-width"), "640");
    EXPECT_EQ(headerOf(request, "x-height"), "480");
    EXPECT_EQ(headerOf(request, "x-title"), "Sommer%20%26%20F%C3%B6hn");
    EXPECT_EQ(headerOf(request, "x-artist"), "a%2Fb%20(c)");
    EXPECT_EQ(headerOf(request, "x-purpose"), "wallpaper");
}

TEST_F(MediaClientTest, OptionalHeadersAreLeftOutWhenEmptyOrHalfGiven)
{
    server.onHttp("POST", "/upload", [](const HttpRequest&) { return stored(1); });
    // Width and height count only as a pair. With the height left at its default, neither header
    // may be sent.
    UploadOptions onlyWidth;
    onlyWidth.width = 640;
    auto uploading = futureOf(client.upload("abc", QStringLiteral("a.png"), QStringLiteral("image/png"), onlyWidth));
    ASSERT_TRUE(settles(uploading));
    const HttpRequest request = server.httpRequests("/upload")[0];
    // Uses count() because headerOf could not tell a missing header from an empty one.
    for (const char* absent : {"x-width", "x-height", "x-duration-ms", "x-title", "x-artist", "x-purpose"})
        EXPECT_FALSE(request.headers.count(absent)) << absent;
}

TEST_F(MediaClientTest, UploadFileStreamsTheFileWithItsLength)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.mp4"));
    QByteArray content(300'000, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 7);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closing flushes the last buffered bytes. The client opens the path on its own and would
    // otherwise see a shorter file.
    file.close();

    server.onHttp("POST", "/upload", [](const HttpRequest&) { return stored(9); });
    UploadOptions options;
    options.width = 320;
    options.height = 240;
    // Unlike upload, uploadFile leaves the title out even when it is set; the missing x-title
    // below checks this.
    options.title = QStringLiteral("not sent for files");
    std::vector<double> progress;
    options.onProgress = [&](double f) { progress.push_back(f); };
    auto uploading =
        futureOf(client.uploadFile(path, QStringLiteral("clip.mp4"), QStringLiteral("video/mp4"), options));
    ASSERT_TRUE(settles(uploading));
    EXPECT_EQ(uploading.result().id(), 9u);
    const HttpRequest request = server.httpRequests("/upload")[0];
    EXPECT_EQ(request.body, content);
    EXPECT_EQ(headerOf(request, "content-length"), "300000");
    EXPECT_EQ(headerOf(request, "x-width"), "320");
    EXPECT_FALSE(request.headers.count("x-title"));
    ASSERT_FALSE(progress.empty());
    // The last report must be exactly 1.0, or a progress display would stop short of the end.
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
}

TEST_F(MediaClientTest, ProgressComesOncePerWholePercentAndNotForAnEmptyBody)
{
    server.onHttp("POST", "/upload", [](const HttpRequest&) { return stored(1); });
    std::vector<double> progress;
    UploadOptions options;
    options.onProgress = [&](double f) { progress.push_back(f); };
    // 10 MiB in 160 slices makes 64 KiB each, or 0.625 percent per slice. Some slices therefore do
    // not reach a new whole percent and must not cause a report. The longer wait allows for the
    // size of the body.
    auto big = futureOf(client.upload(QByteArray(10 * 1024 * 1024, 'p'), QStringLiteral("big.bin"),
                                      QStringLiteral("application/octet-stream"), options));
    ASSERT_TRUE(settles(big, 20000));
    EXPECT_EQ(big.result().id(), 1u);
    // 160 slices, but at most one report per whole percent.
    EXPECT_LE(progress.size(), 101u);
    // Whole percents from 0 to 100 give at most 101 reports. The lower bound is loose, because how
    // many slices go out between two reports is not fixed.
    EXPECT_GE(progress.size(), 50u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);

    progress.clear();
    // An empty body has no fraction to report, as that would divide by zero. The 404 shows that
    // the request was still sent and answered.
    server.onHttp("POST", "/upload", [](const HttpRequest&) { return HttpResponse{404, {}, "gone"}; });
    auto empty = futureOf(client.upload({}, QStringLiteral("e"), QStringLiteral("text/plain"), options));
    ASSERT_TRUE(settles(empty));
    EXPECT_EQ(failureOf(empty), "upload failed (404): gone");
    EXPECT_TRUE(progress.empty());
    // The big upload is still in the list, so the empty one is taken from the end.
    EXPECT_EQ(headerOf(server.httpRequests("/upload").back(), "content-length"), "0");
}

TEST_F(MediaClientTest, TheLimitComesFromTheServerAndIsKeptOnBadAnswers)
{
    QByteArray answer;
    int status = 200;
    // Status and answer are captured by reference, so this one handler serves every case below as
    // the variables change. Each call has to settle before they are changed again.
    server.onHttp("GET", "/upload/limit", [&](const HttpRequest&) { return HttpResponse{status, {}, answer}; });
    // The space and the line break around the number must be accepted.
    answer = " 1000\n";
    auto refreshing = futureOf(client.refreshUploadLimit());
    ASSERT_TRUE(settles(refreshing));
    EXPECT_EQ(client.uploadLimit(), 1000);
    EXPECT_EQ(headerOf(server.httpRequests("/upload/limit")[0], "authorization"), "Bearer tok");

    // Zero, a negative number, text and an empty body are not usable limits. The last case has a
    // good number but a failing status, so it must be ignored as well. After each one the earlier
    // 1000 has to remain.
    const std::vector<std::pair<int, QByteArray>> bad{{200, "0"}, {200, "-5"}, {200, "lots"}, {200, ""}, {500, "77"}};
    for (const auto& [code, body] : bad) {
        status = code;
        answer = body;
        auto again = futureOf(client.refreshUploadLimit());
        ASSERT_TRUE(settles(again));
        EXPECT_EQ(client.uploadLimit(), 1000) << code << " " << body.constData();
    }

    // A server that never answers: given up after 10 s, limit unchanged.
    server.onHttp("GET", "/upload/limit", [](const HttpRequest&) {
        HttpResponse held{200, {}, "5"};
        held.hold = true;
        return held;
    });
    auto silent = futureOf(client.refreshUploadLimit());
    // Waits until the request is held at the server, so that the time limit is already running
    // when the clock jumps.
    ASSERT_TRUE(waitUntil([&] { return server.heldHttp() == 1; }));
    clock.advance(MediaClient::limitTimeoutMs);
    ASSERT_TRUE(settles(silent));
    // An empty text means that the future ended without an exception: a refresh that times out is
    // not an error for the caller.
    EXPECT_EQ(failureOf(silent), "");
    EXPECT_EQ(client.uploadLimit(), 1000);
}

TEST_F(MediaClientTest, AMediumOfExactlyTheLimitIsSentOneByteMoreIsRefusedUnsent)
{
    server.onHttp("GET", "/upload/limit", [](const HttpRequest&) { return HttpResponse{200, {}, "1000"}; });
    server.onHttp("POST", "/upload", [](const HttpRequest&) { return stored(5); });
    // The limit has to be loaded first; the client then judges both uploads by 1000 bytes.
    auto refreshing = futureOf(client.refreshUploadLimit());
    ASSERT_TRUE(settles(refreshing));

    auto exact = futureOf(client.upload(QByteArray(1000, 'a'), QStringLiteral("a"), QStringLiteral("text/plain")));
    ASSERT_TRUE(settles(exact));
    EXPECT_EQ(exact.result().id(), 5u);

    auto over = futureOf(client.upload(QByteArray(1001, 'a'), QStringLiteral("a"), QStringLiteral("text/plain")));
    ASSERT_TRUE(settles(over));
    EXPECT_EQ(failureOf(over), "MediaTooLarge(1001 > 104857600)");
    // Only the upload of exactly 1000 bytes reached the server. The one of 1001 bytes was refused
    // before a request was made.
    EXPECT_EQ(uploads(), 1);
}

TEST_F(MediaClientTest, ServerErrorsAreTriedThreeTimesWithPausesOfTwoAndFiveSeconds)
{
    tests::LogCapture log;
    server.onHttp("POST", "/upload", [](const HttpRequest&) { return HttpResponse{503, {}, "busy"}; });
    auto uploading = futureOf(client.upload("abc", QStringLiteral("a"), QStringLiteral("text/plain")));

    // Waiting for the log line makes sure that the first reply has been dealt with. Then 1999 ms
    // must not start try 2, and one more millisecond must. The second pause is checked the same
    // way with 4999 and 1.
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("upload: 503, try 2")); }));
    clock.advance(1999);
    EXPECT_EQ(uploads(), 1);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("upload: 503, try 3")); }));
    EXPECT_EQ(uploads(), 2);
    clock.advance(4999);
    EXPECT_EQ(uploads(), 2);
    clock.advance(1);
    // No clock step follows the third attempt, so its failure must come at once, without another
    // pause.
    ASSERT_TRUE(settles(uploading));
    EXPECT_EQ(uploads(), 3);
    try {
        uploading.result();
        FAIL() << "the third 503 is the answer";
    } catch (const UploadFailed& e) {
        EXPECT_EQ(e.status(), 503);
        EXPECT_EQ(e.body(), QStringLiteral("busy"));
    }
}

TEST_F(MediaClientTest, A503ThenSuccessGivesTheAttachment)
{
    tests::LogCapture log;
    int calls = 0;
    server.onHttp("POST", "/upload", [&](const HttpRequest&) {
        // The first call answers 503 and later ones succeed, so the result can only come from the
        // second attempt.
        return ++calls == 1 ? HttpResponse{503, {}, "busy"} : stored(77);
    });
    auto uploading = futureOf(client.upload("abc", QStringLiteral("a"), QStringLiteral("text/plain")));
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("upload: 503, try 2")); }));
    clock.advance(2000);
    ASSERT_TRUE(settles(uploading));
    EXPECT_EQ(uploading.result().id(), 77u);
    EXPECT_EQ(uploads(), 2);
}

TEST_F(MediaClientTest, ClientErrorsAreNotRepeatedAnd413IsTooLarge)
{
    struct Case {
        int status;
        std::string failure;
    };
    // A 413 turns into the same failure as a medium over the limit, and its first number, 3, is
    // the length of "abc". Other 4xx answers keep their status and body.
    for (const Case& c : {Case{404, "upload failed (404): nope"}, Case{413, "MediaTooLarge(3 > 104857600)"},
                          Case{400, "upload failed (400): nope"}}) {
        // Empties the record for each case, so that uploads() counts this case alone.
        server.clearHttpRequests();
        // The handler refers to the loop variable. That works because the upload settles before
        // the next round, which installs its own handler.
        server.onHttp("POST", "/upload", [&](const HttpRequest&) { return HttpResponse{c.status, {}, "nope"}; });
        auto uploading = futureOf(client.upload("abc", QStringLiteral("a"), QStringLiteral("text/plain")));
        ASSERT_TRUE(settles(uploading));
        EXPECT_EQ(failureOf(uploading), c.failure);
        EXPECT_EQ(uploads(), 1) << c.status;
    }
}

TEST_F(MediaClientTest, AnUploadThatStallsIsAbortedAndTriedAgainThenFailsStalled)
{
    tests::LogCapture log;
    // The request arrives in full but its reply is held back, so no data moves in either
    // direction.
    server.onHttp("POST", "/upload", [](const HttpRequest&) {
        HttpResponse never = stored(1);
        never.hold = true;
        return never;
    });
    auto uploading =
        futureOf(client.upload(QByteArray(200'000, 's'), QStringLiteral("a"), QStringLiteral("text/plain")));
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // Both conditions are needed: the count shows that this attempt has arrived, and the held
        // reply shows that it is now waiting. Only then does the stall time run for this attempt.
        ASSERT_TRUE(waitUntil([&] { return uploads() == attempt && server.heldHttp() == 1; }));
        // One millisecond short of the stall time the attempt must still be alive; the next
        // millisecond ends it.
        clock.advance(MediaClient::stallMs - 1);
        EXPECT_FALSE(uploading.isDone());
        clock.advance(1);
        // The aborted attempt leaves no connection behind.
        ASSERT_TRUE(waitUntil([&] { return server.heldHttp() == 0; }));
        if (attempt < 3) {
            // The log names the try that comes next, so attempt 1 writes "try 2". After the third
            // attempt there is no next one, hence no line and no pause.
            ASSERT_TRUE(log.contains(QStringLiteral("upload: stalled, try ") + QString::number(attempt + 1)));
            clock.advance(attempt == 1 ? 2000 : 5000);
        }
    }
    ASSERT_TRUE(settles(uploading));
    EXPECT_EQ(failureOf(uploading), "the upload stalled — no data moved for 20 seconds");
    EXPECT_EQ(uploads(), 3);
}

TEST_F(MediaClientTest, ABrokenLinkRefreshesTheLimitFirst)
{
    tests::LogCapture log;
    // Held in a variable so that the test can raise the limit later without a new handler.
    QByteArray limit = "50";
    server.onHttp("GET", "/upload/limit", [&](const HttpRequest&) { return HttpResponse{200, {}, limit}; });
    // The connection breaks in the middle of the first reply.
    int calls = 0;
    // The first reply is cut off after one byte, so the client sees a broken connection instead of
    // a status. Later replies are complete.
    server.onHttp("POST", "/upload", [&](const HttpRequest&) {
        HttpResponse reply = stored(3);
        if (++calls == 1) {
            reply.stopAfter = 1;
            reply.cut = true;
        }
        return reply;
    });

    // The server lowered its limit below the medium: too large, not retried.
    auto shrunk = futureOf(client.upload(QByteArray(100, 'b'), QStringLiteral("a"), QStringLiteral("text/plain")));
    ASSERT_TRUE(settles(shrunk));
    EXPECT_EQ(failureOf(shrunk), "MediaTooLarge(100 > 104857600)");
    EXPECT_EQ(client.uploadLimit(), 50);
    EXPECT_EQ(uploads(), 1);

    // Within the limit the attempt is repeated.
    calls = 0;
    limit = "1000";
    // The client still holds 50 from the first part and would refuse 100 bytes unsent, so the new
    // limit must be loaded before the upload.
    auto raised = futureOf(client.refreshUploadLimit());
    ASSERT_TRUE(settles(raised));
    auto retried = futureOf(client.upload(QByteArray(100, 'b'), QStringLiteral("a"), QStringLiteral("text/plain")));
    // After this break the refreshed limit is 1000, which leaves room for 100 bytes, so the normal
    // pause of 2000 ms and a second try follow.
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("upload: link broke, try 2")); }));
    clock.advance(2000);
    ASSERT_TRUE(settles(retried));
    EXPECT_EQ(retried.result().id(), 3u);
}

TEST_F(MediaClientTest, LargeSuccessfulUploadsLogTheirTiming)
{
    tests::LogCapture log;
    server.onHttp("POST", "/upload", [](const HttpRequest&) { return stored(1); });
    auto small = futureOf(client.upload(QByteArray(100 * 1024, 'a'), QStringLiteral("a"), QStringLiteral("x/y")));
    ASSERT_TRUE(settles(small));
    // The 100 KiB upload writes no line with this prefix; the 300 KiB one does. The exact size at
    // which logging starts is not tested here.
    EXPECT_EQ(log.count(QStringLiteral("upload: ")), 0);
    auto large = futureOf(client.upload(QByteArray(300 * 1024, 'a'), QStringLiteral("a"), QStringLiteral("x/y")));
    ASSERT_TRUE(settles(large));
    // 300 * 1024 is 307200. Both times are 0 ms because nobody moves the fake clock.
    EXPECT_TRUE(log.contains(QStringLiteral("upload: 307200 bytes, body queued at 0ms, response at 0ms")))
        << log.lines().join(u'\n').toStdString();
}

TEST_F(MediaClientTest, WithoutATokenNothingIsSent)
{
    setMediaTokenSource([] { return QString(); });
    auto uploading = futureOf(client.upload("abc", QStringLiteral("a"), QStringLiteral("text/plain")));
    ASSERT_TRUE(settles(uploading));
    EXPECT_EQ(failureOf(uploading), "not logged in — no session token");
    // A missing token is a failure for an upload, but for the playlist it simply means that there
    // is none.
    auto playlist = futureOf(client.storyPlaylist(7));
    ASSERT_TRUE(settles(playlist));
    EXPECT_FALSE(playlist.result());
    // Called without a path, this lists the requests for all paths, so neither call may have sent
    // anything.
    EXPECT_TRUE(server.httpRequests().empty());
}

TEST_F(MediaClientTest, ThumbnailsAreStoredWithPutAndFailuresNameTheStatus)
{
    int status = 200;
    server.onHttp("PUT", "/media/12/thumb", [&](const HttpRequest&) { return HttpResponse{status, {}, {}}; });
    auto ok = futureOf(client.uploadThumbnail(12, "jpegbytes"));
    ASSERT_TRUE(settles(ok));
    // An empty text stands for success, as the call has no value to look at.
    EXPECT_EQ(failureOf(ok), "");
    const HttpRequest request = server.httpRequests("/media/12/thumb")[0];
    EXPECT_EQ(request.body, "jpegbytes");
    EXPECT_EQ(headerOf(request, "content-type"), "image/jpeg");

    status = 500;
    auto refused = futureOf(client.uploadThumbnail(12, "jpegbytes"));
    ASSERT_TRUE(settles(refused));
    // The message carries the status alone, unlike that of a failed upload, which adds the body.
    EXPECT_EQ(failureOf(refused), "thumbnail upload failed (500)");
}

TEST_F(MediaClientTest, DimensionReportsGoOutAndNeverFail)
{
    // The 500 is deliberate: the report is sent, and a refusal must not surface as an exception.
    server.onHttp("POST", "/media/5/dims", [](const HttpRequest&) { return HttpResponse{500, {}, "no"}; });
    auto reporting = futureOf(client.reportMediaSize(5, 640, 360));
    ASSERT_TRUE(settles(reporting));
    EXPECT_EQ(failureOf(reporting), "");
    ASSERT_EQ(server.httpRequests("/media/5/dims").size(), 1u);
    EXPECT_EQ(server.httpRequests("/media/5/dims")[0].path, "/media/5/dims?w=640&h=360");
}

TEST_F(MediaClientTest, TheStoryPlaylistMustBeThisStorysRelativeAddressWithATicket)
{
    QByteArray body;
    int status = 200;
    server.onHttp("GET", "/story-video/7", [&](const HttpRequest&) { return HttpResponse{status, {}, body}; });
    const QString base = server.httpBase();
    // Only a path on this server, for this story and with the parameter t is accepted, and it
    // comes back as a full address. The refused ones lack the leading slash, name another host
    // with or without a scheme, belong to story 8, or have a different query or none.
    const std::vector<std::pair<QByteArray, std::optional<QString>>> cases{
        {"/story-video/7/master.m3u8?t=abc", base + QStringLiteral("/story-video/7/master.m3u8?t=abc")},
        {"story-video/7/master.m3u8?t=abc", std::nullopt},
        {"https://evil.example/story-video/7/master.m3u8?t=abc", std::nullopt},
        {"//evil.example/story-video/7/master.m3u8?t=abc", std::nullopt},
        {"/story-video/8/master.m3u8?t=abc", std::nullopt},
        {"/story-video/7/master.m3u8?x=abc", std::nullopt},
        {"/story-video/7/master.m3u8", std::nullopt},
    };
    for (const auto& [given, expected] : cases) {
        body = given;
        auto asking = futureOf(client.storyPlaylist(7));
        ASSERT_TRUE(settles(asking));
        EXPECT_EQ(asking.result(), expected) << given.constData();
    }
    status = 404;
    // The body is one that was accepted above, so only the 404 can be the reason for the empty
    // result.
    body = "/story-video/7/master.m3u8?t=abc";
    auto missing = futureOf(client.storyPlaylist(7));
    ASSERT_TRUE(settles(missing));
    EXPECT_FALSE(missing.result());

    // 900 ms without an answer gives none.
    server.onHttp("GET", "/story-video/7", [](const HttpRequest&) {
        // The held body would be valid too, so the empty result must come from the time limit.
        HttpResponse held{200, {}, "/story-video/7/master.m3u8?t=abc"};
        held.hold = true;
        return held;
    });
    auto slow = futureOf(client.storyPlaylist(7));
    ASSERT_TRUE(waitUntil([&] { return server.heldHttp() == 1; }));
    clock.advance(MediaClient::playlistTimeoutMs);
    ASSERT_TRUE(settles(slow));
    EXPECT_FALSE(slow.result());
}

// Where the token may go, judged on a production-like configuration.
TEST(MediaAddress, TheTokenGoesOnlyToTheServersOwnMediaBase)
{
    // The configuration is shared by the whole process. It is reset first, so that settings from
    // earlier tests do not count, and again at the end.
    ServerConfig::reset();
    ServerConfig::setHost(QStringLiteral("chat.velk.app"));
    setMediaTokenSource([] { return QStringLiteral("tok"); });
    const std::vector<std::pair<const char*, bool>> cases{
        {"https://chat.velk.app/media/1", true},
        {"https://CHAT.Velk.App/media/1/thumb", true},
        {"https://chat.velk.app:443/media/1", true},
        {"http://chat.velk.app/media/1", false},
        {"https://chat.velk.app:8443/media/1", false},
        {"https://chat.velk.app.evil.example/media/1", false},
        {"https://chat.velk.app@evil.example/media/1", false},
        {"https://user:pw@chat.velk.app/media/1", false},
        {"https://chat.velk.app//evil.example/media/1", false},
        {"https://evil.example/https://chat.velk.app/media/1", false},
        {"/media/1", false},
    };
    for (const auto& [address, own] : cases) {
        const QUrl url(QString::fromLatin1(address));
        EXPECT_EQ(MediaClient::isMediaAddress(url), own) << address;
        // isMediaAddress and _authHeader must agree: an own address gets the header, and any other
        // one throws instead of going out without a token.
        if (own)
            EXPECT_EQ(MediaClient::_authHeader(url).at("Authorization"), "Bearer tok") << address;
        else
            EXPECT_THROW(MediaClient::_authHeader(url), ForeignMediaAddress) << address;
    }
    // The addresses built here are the server's own, also on another port.
    ServerConfig::setPort(8443);
    MediaClient client;
    EXPECT_EQ(client.original(5), QStringLiteral("https://chat.velk.app:8443/media/5"));
    EXPECT_EQ(client.thumbnail(5), QStringLiteral("https://chat.velk.app:8443/media/5/thumb"));
    EXPECT_TRUE(MediaClient::isMediaAddress(QUrl(client.original(5))));
    // A path must begin with exactly one slash. Joined to a base, "//evil.example/x" could be read
    // as a host, and "media/5" would run into the port number.
    EXPECT_THROW(client._u(QStringLiteral("//evil.example/x")), std::invalid_argument);
    EXPECT_THROW(client._u(QStringLiteral("media/5")), std::invalid_argument);

    setMediaTokenSource(nullptr);
    // The address is the server's own here, so the missing token source alone is the reason for
    // the exception.
    EXPECT_THROW(MediaClient::_authHeader(QUrl(client.original(5))), NoSessionToken);
    ServerConfig::reset();
}

// --- kinds of media ---

Attachment attachment(const char* name, const char* mime, std::uint64_t size = 0, std::uint32_t durationMs = 0)
{
    // Size and duration default to 0, since the tests of kinds need only the name and the type.
    Attachment a;
    a.set_filename(name);
    a.set_mime_type(mime);
    a.set_size(size);
    a.set_duration_ms(durationMs);
    return a;
}

TEST(MediaKinds, MimeTypesComeFromTheExtension)
{
    // Only the text after the last dot decides, in any case: "a.tar.webm" is video/webm. Without a
    // dot, with nothing after it, or with an unknown extension, the general binary type is used.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"Photo.JPG", "image/jpeg"},
        {"a.tar.webm", "video/webm"},
        {"song.FLAC", "audio/flac"},
        {"x.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"app.apk", "application/vnd.android.package-archive"},
        {"look.qtheme", "application/x-qtheme"},
        {"deck.velkshow", "application/x-velk-presentation"},
        {"README", "application/octet-stream"},
        {"notes.xyz", "application/octet-stream"},
        {"trailing.", "application/octet-stream"},
    };
    for (const auto& [name, mime] : cases)
        EXPECT_EQ(mimeFromName(QString::fromLatin1(name)), QString::fromLatin1(mime)) << name;
}

TEST(MediaKinds, KindsFollowTheNameBeforeTheType)
{
    // The name wins where its extension is known: "a.svg" is an image even as text/plain. The name
    // "x" has no extension, so the type decides, in any case. WebP counts as gif here, although
    // its type begins with image/.
    const std::vector<std::tuple<const char*, const char*, MediaKind>> cases{
        {"clip.WEBP", "image/webp", MediaKind::gif},
        {"anim.gif", "application/octet-stream", MediaKind::gif},
        {"movie.avi", "application/octet-stream", MediaKind::video},
        {"a.svg", "text/plain", MediaKind::image},
        {"drawing", "image/svg+xml", MediaKind::image},
        {"x", "IMAGE/GIF", MediaKind::gif},
        {"x", "Image/PNG", MediaKind::image},
        {"x", "audio/ogg", MediaKind::audio},
        {"x", "video/mp4", MediaKind::video},
        {"x", "application/pdf", MediaKind::other},
    };
    for (const auto& [name, mime, kind] : cases)
        EXPECT_EQ(mediaKindOf(attachment(name, mime)), kind) << name << " " << mime;

    EXPECT_FALSE(isSvgAttachment(attachment("x", "IMAGE/SVG+XML")));  // the type is compared as given
    EXPECT_TRUE(isSvgAttachment(attachment("X.SVG", "")));
    // Unlike the SVG check above, this one ignores the case of the type.
    EXPECT_TRUE(isApk(attachment("x", "Application/Vnd.Android.Package-Archive")));
    EXPECT_TRUE(isApk(attachment("Game.APK", "")));
    // The "m" after "vmsg_" marks a mirrored recording; without it the same kind of name does not
    // count.
    EXPECT_TRUE(isMirroredRec(attachment("vmsg_m123.mp4", "video/mp4")));
    EXPECT_FALSE(isMirroredRec(attachment("vmsg_123.mp4", "video/mp4")));
}

TEST(MediaKinds, ChatVideosAreCachedBySizeAndDuration)
{
    constexpr std::uint64_t mib = 1024 * 1024;
    struct Case {
        std::uint64_t size;
        std::uint32_t durationMs;
        bool automatic;
        bool cached;
    };
    // Automatic caching stops at 20 MiB, a wanted one at 100 MiB, and both limits still belong to
    // the allowed range. A video of 120 s passes and one of 121 s does not, even when wanted. With
    // duration 0 the bound is 20 MiB in either case: 10 MiB passes, but 20 MiB and one byte is
    // refused although it was not automatic. Size 0 is refused.
    const std::vector<Case> cases{
        {30 * mib, 60'000, true, false},   {30 * mib, 60'000, false, true},      {10 * mib, 0, true, true},
        {10 * mib, 121'000, false, false}, {20 * mib, 120'000, true, true},      {20 * mib + 1, 120'000, true, false},
        {100 * mib, 1'000, false, true},   {100 * mib + 1, 1'000, false, false}, {20 * mib + 1, 0, false, false},
        {0, 1'000, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cacheChatVideo(attachment("v.mp4", "video/mp4", c.size, c.durationMs), c.automatic), c.cached)
            << c.size << " " << c.durationMs << " " << c.automatic;
    }
}

TEST(MediaKinds, UploadsWorthRetrying)
{
    // The parameter is taken by value with its own type, so the exception pointer holds exactly
    // the class named in each line.
    const auto of = [](auto failure) { return uploadWorthRetrying(std::make_exception_ptr(failure)); };
    // Statuses from 400 on that blame the request are final, since the same bytes would be refused
    // again. 503 may pass, and 399 marks the edge just below the final range.
    EXPECT_FALSE(of(UploadFailed(404, {})));
    EXPECT_FALSE(of(UploadFailed(400, {})));
    EXPECT_TRUE(of(UploadFailed(503, {})));
    EXPECT_TRUE(of(UploadFailed(399, {})));
    EXPECT_FALSE(of(MediaTooLarge(5)));
    EXPECT_TRUE(of(UploadStalled()));
    EXPECT_TRUE(of(TimedOut()));
    EXPECT_TRUE(of(HttpTransportError(2, QStringLiteral("connection closed"))));  // closed by the server
    EXPECT_TRUE(of(HttpTransportError(6, QStringLiteral("TLS handshake failed"))));
    EXPECT_TRUE(of(HttpTransportError(399, QStringLiteral("protocol failure"))));
    // Not every transport failure is retried: an unknown protocol would fail the same way next
    // time.
    EXPECT_FALSE(of(HttpTransportError(301, QStringLiteral("unknown protocol"))));
    EXPECT_FALSE(of(NoSessionToken()));
    EXPECT_FALSE(of(std::runtime_error("anything else")));
}

// A JPEG of `width` x `height` whose orientation mark says "turn a quarter".
QByteArray turnedJpeg(int width, int height)
{
    const QByteArray jpeg = encodedImage(width, height, "JPEG");
    // APP1 "Exif": a big-endian TIFF header and one IFD entry, orientation 6.
    const QByteArray exif = QByteArray::fromHex("ffe10022457869660000"
                                                "4d4d002a00000008"
                                                "0001"
                                                "011200030000000100060000"
                                                "00000000");
    // The first two bytes of a JPEG are its start marker. The Exif segment has to follow them
    // directly, before the rest of the picture.
    return jpeg.left(2) + exif + jpeg.mid(2);
}

TEST(MediaProbes, ImagesAreMeasuredAsShown)
{
    auto turned = futureOf(probeImage(turnedJpeg(40, 30)));
    ASSERT_TRUE(settles(turned));
    // The stored picture is 40 by 30, but a quarter turn swaps the sides, so it is shown as 30 by
    // 40.
    EXPECT_EQ(turned.result(), QSize(30, 40));

    auto upright = futureOf(probeImage(encodedImage(50, 20, "PNG")));
    ASSERT_TRUE(settles(upright));
    EXPECT_EQ(upright.result(), QSize(50, 20));

    auto garbage = futureOf(probeImage("not an image"));
    ASSERT_TRUE(settles(garbage));
    // Bytes that are not an image give an empty result and not a failed future.
    EXPECT_FALSE(garbage.result());
}

TEST(MediaProbes, PastedBitmapsBecomePng)
{
    auto converted = futureOf(pastedImageAsPng(encodedImage(8, 6, "BMP")));
    ASSERT_TRUE(settles(converted));
    // Must hold before the value is dereferenced below, hence ASSERT and not EXPECT.
    ASSERT_TRUE(converted.result());
    const QImage back = QImage::fromData(*converted.result(), "PNG");
    EXPECT_EQ(back.size(), QSize(8, 6));

    // A PNG, a bare "BM" and other bytes come back untouched. "BM" is how a bitmap file starts,
    // but two bytes alone are not treated as one.
    for (const QByteArray& unchanged : {encodedImage(8, 6, "PNG"), QByteArray("BM"), QByteArray("xy")}) {
        auto same = futureOf(pastedImageAsPng(unchanged));
        ASSERT_TRUE(settles(same));
        EXPECT_EQ(same.result(), unchanged);
    }
    auto broken = futureOf(pastedImageAsPng("BMgarbage-garbage"));
    ASSERT_TRUE(settles(broken));
    // This input starts like a bitmap and is long enough to be tried, but cannot be decoded. The
    // result is then empty, and the damaged bytes are not passed on.
    EXPECT_FALSE(broken.result());
}

}  // namespace
}  // namespace kestu
