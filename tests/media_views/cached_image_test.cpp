/*
 * Checks how a cached picture picks its decode width, decodes its file and moves between idle,
 * loading, shown and failed. The first two tests call the width rule and the decoder directly; the
 * others drive a CachedImage in a signed-in session against a scripted server. Such a test first
 * scripts the answers, then creates the image, changes its visibility, parameters or connection,
 * and waits for the state, while request counts show whether the network was used. Held answers
 * keep a download in progress, and a fake clock moves timers on by hand.
 */
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include "app/media/media_cache.h"
#include "app/media_views/cached_image.h"
#include "app/theme/theme.h"
#include "tests/support/pictures.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::HttpRequest;
using tests::HttpResponse;
using tests::waitUntil;

TEST(CachedImageDecodeWidth, TableOfCases)
{
    struct Case {
        const char* what;
        std::optional<double> width;
        bool thumb;
        // Taken as it is, in picture pixels: 64 stays 64 at a ratio of 2.
        std::optional<int> cacheWidth;
        double screen;
        double ratio;
        // Empty means no target width, so the picture is decoded at its own size.
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"drawn width times ratio", 220, false, {}, 1920, 2, 440},
        {"rounded", 100.4, false, {}, 1920, 1.5, 151},
        {"screen width without one", {}, false, {}, 1280, 1, 1280},
        {"held to 4096", 3000, false, {}, 1920, 2, 4096},
        {"at least one pixel", 0.1, false, {}, 1920, 1, 1},
        {"thumbnail at its own size", 20, true, {}, 1920, 2, std::nullopt},
        {"cacheWidth wins over a thumbnail", 20, true, 64, 1920, 2, 64},
        {"cacheWidth wins over the width", 400, false, 90, 1920, 2, 90},
    };
    for (const Case& c : cases) {
        CachedImageParams params;
        params.width = c.width;
        params.thumb = c.thumb;
        params.cacheWidth = c.cacheWidth;
        EXPECT_EQ(cachedImageDecodeWidth(params, c.screen, c.ratio), c.expected) << c.what;
    }
}

TEST(CachedImageDecode, ScalesDownOnlyAndRefusesLinksAndJunk)
{
    tests::TempAppFolder folder;
    const QString dir = folder.path();
    // Returns the full path; the file is closed when the lambda ends, so the bytes are on disk
    // before a decoder opens it.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir + QLatin1Char('/') + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    // Larger than the requested width, so it is reduced: 800×600 at 200 wide gives 200×150.
    const QString big = write(QStringLiteral("big.jpg"), tests::encodedImage(800, 600, "JPEG"));
    const QString small = write(QStringLiteral("small.png"), tests::encodedImage(50, 40, "PNG"));
    const QString junk = write(QStringLiteral("junk.jpg"), QByteArray("not a picture at all"));
    const QString link = dir + QStringLiteral("/link.jpg");
    // The link leads to a picture that decodes well on its own, so a null result can only come
    // from the link itself.
    ASSERT_TRUE(QFile::link(big, link));

    EXPECT_EQ(decodeCachedPicture(big, 200).size(), QSize(200, 150));
    EXPECT_EQ(decodeCachedPicture(big, std::nullopt).size(), QSize(800, 600));
    EXPECT_EQ(decodeCachedPicture(small, 200).size(), QSize(50, 40)) << "never scaled up";
    EXPECT_TRUE(decodeCachedPicture(junk, 200).isNull());
    EXPECT_TRUE(decodeCachedPicture(link, 200).isNull()) << "a link in the cache is not followed";
    EXPECT_TRUE(decodeCachedPicture(dir + QStringLiteral("/missing.jpg"), 200).isNull());
}

// A signed-in session against the fake server; pictures are served at
// "/media/<id>" (and "/thumb") by scripts the tests set.
class CachedImageTest : public tests::SessionFixture {
protected:
    void SetUp() override
    {
        // The base class has to come first, as signing in needs what it sets up.
        SessionFixture::SetUp();
        signIn({Account{anna, QStringLiteral("tok-anna")}});
        picture = tests::encodedImage(800, 600, "JPEG");
    }

    // Serves the picture; the first `failures` answers are 500.
    void serve(std::uint64_t id, int failures = 0, bool hold = false)
    {
        // The server keeps the handler after this function returns, so the countdown lives on the
        // heap and is shared by any copies of the handler. With failures = 1 the first request
        // gets 500 and the second the picture.
        auto left = std::make_shared<int>(failures);
        server.onHttp("GET", "/media/" + QByteArray::number(id),
                      [this, left, hold](const HttpRequest& request) {
                          if (*left > 0) {
                              --*left;
                              HttpResponse refused;
                              refused.status = 500;
                              return refused;
                          }
                          HttpResponse reply = tests::rangeReply(request, picture);
                          // A held reply is not completed until releaseHttp, which keeps the image
                          // in its loading state for as long as a test needs.
                          reply.hold = hold;
                          return reply;
                      });
    }
    std::size_t requests(std::uint64_t id) const
    {
        return server.httpRequests("/media/" + QByteArray::number(id)).size();
    }
    CachedImageParams paramsOf(std::uint64_t id) const
    {
        CachedImageParams params;
        params.id = id;
        // The declared size must match the bytes served, because the cache identifies a file by
        // it.
        params.size = std::uint64_t(picture.size());
        params.width = 200;
        return params;
    }

    QByteArray picture;
};

TEST_F(CachedImageTest, LoadsAndDecodesAtTheDrawnWidth)
{
    serve(7);
    CachedImage image(paramsOf(7));
    // At a ratio of 1 the drawn width of 200 is also the decode width, which gives the 200×150
    // frame below.
    image.setScreen(1920, 1);
    ASSERT_TRUE(waitUntil([&] { return image.state() == CachedImage::State::shown; }));
    EXPECT_EQ(image.frame().size(), QSize(200, 150));
    EXPECT_EQ(requests(7), 1u);

    // Fit and width do not load again; the thumbnail does.
    CachedImageParams other = paramsOf(7);
    other.fit = ImageFit::contain;
    other.width = 120;
    image.setParams(other);
    // Checked without waiting: had the new fit or width started another load, the state would have
    // left shown.
    EXPECT_EQ(image.state(), CachedImage::State::shown);
    server.onHttp("GET", "/media/7/thumb",
                  [](const HttpRequest& request) { return tests::rangeReply(request, tests::encodedImage(80, 60, "JPEG")); });
    other.thumb = true;
    image.setParams(other);
    ASSERT_TRUE(waitUntil([&] { return image.state() == CachedImage::State::shown; }));
    EXPECT_EQ(server.httpRequests("/media/7/thumb").size(), 1u);
    // The drawn width is 120 by now, yet the thumbnail keeps its own 80×60.
    EXPECT_EQ(image.frame().size(), QSize(80, 60)) << "a thumbnail at its own size";
}

TEST_F(CachedImageTest, OffScreenNeverTouchesTheNetworkAndScrollingAwayWithdraws)
{
    // Held so that the download is still running when the picture leaves the screen.
    serve(8, 0, /*hold=*/true);
    CachedImageParams params = paramsOf(8);
    params.whenVisible = true;
    CachedImage image(params);
    // Gives any timer and queued work the chance to start a load, so that zero requests means
    // something.
    clock.advance(1000);
    tests::FakeClock::settle();
    EXPECT_EQ(image.state(), CachedImage::State::idle);
    EXPECT_EQ(requests(8), 0u);

    image.setOnScreen(true);
    ASSERT_TRUE(waitUntil([&] { return requests(8) == 1; }));
    EXPECT_EQ(image.state(), CachedImage::State::loading);
    image.setOnScreen(false);
    // Withdrawing changes the state at once; the download itself ends a little later, which is why
    // that is waited for.
    EXPECT_EQ(image.state(), CachedImage::State::idle);
    ASSERT_TRUE(waitUntil([&] { return mediaCache().runningDownloads() == 0; })) << "the withdrawn download stops";
    // An interrupted download must not pass for a finished file, or the picture would later be
    // read from partial bytes.
    EXPECT_FALSE(mediaCache().cached(8, params.size, MediaCategory::image));

    // Replaces the held script, so the next request is answered straight away. It is the second in
    // total, since the first left nothing to reuse.
    serve(8);
    image.setOnScreen(true);
    ASSERT_TRUE(waitUntil([&] { return image.state() == CachedImage::State::shown; }));
    EXPECT_EQ(requests(8), 2u);
}

TEST_F(CachedImageTest, AFailedPictureReloadsOnReconnectOnlyWhenItMayLoad)
{
    serve(9, /*failures=*/1);
    serve(10, /*failures=*/1);
    CachedImage direct(paramsOf(9));
    CachedImageParams lazy = paramsOf(10);
    lazy.whenVisible = true;
    CachedImage offScreen(lazy);
    // The lazy picture has to be on screen once to make its failing request; only then can it wait
    // in the failed state.
    offScreen.setOnScreen(true);
    ASSERT_TRUE(waitUntil([&] {
        return direct.state() == CachedImage::State::failed && offScreen.state() == CachedImage::State::failed;
    }));
    offScreen.setOnScreen(false);
    EXPECT_EQ(offScreen.state(), CachedImage::State::failed) << "a finished load is not withdrawn";

    server.dropConnections();
    // The drop has to be seen first, otherwise the next wait could be satisfied by the old
    // connection.
    ASSERT_TRUE(waitUntil([&] { return session().api().socketState() != SocketState::connected; }));
    // The clock stands still by itself, so each attempt moves it 500 on until the reconnect delay
    // has passed.
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(500);
        return session().api().socketState() == SocketState::connected;
    }));
    ASSERT_TRUE(waitUntil([&] { return direct.state() == CachedImage::State::shown; }));
    // One refused request and one after the reconnect, with no tap in between.
    EXPECT_EQ(requests(9), 2u);
    // Lets a load that should not happen come to light before the counts are read.
    tests::FakeClock::settle();
    EXPECT_EQ(offScreen.state(), CachedImage::State::failed);
    EXPECT_EQ(requests(10), 1u) << "off screen, it waits for the screen";
    offScreen.setOnScreen(true);
    ASSERT_TRUE(waitUntil([&] { return offScreen.state() == CachedImage::State::shown; }));
}

TEST_F(CachedImageTest, TapRetriesAndUndecodableBytesFail)
{
    serve(11, /*failures=*/1);
    CachedImage image(paramsOf(11));
    ASSERT_TRUE(waitUntil([&] { return image.state() == CachedImage::State::failed; }));
    QImage canvas(200, 150, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the canvas is read.
        QPainter p(&canvas);
        image.paint(p, QRectF(0, 0, 200, 150), skinOf(nullptr));
    }
    // A point close to the corner shows the plain background of the tile, away from whatever is
    // drawn in its middle.
    EXPECT_EQ(canvas.pixelColor(2, 2), skinOf(nullptr).panel) << "the failure tile";
    // True means that the tap was used to start a retry; the script has spent its one failure, so
    // this attempt succeeds.
    EXPECT_TRUE(image.tap());
    ASSERT_TRUE(waitUntil([&] { return image.state() == CachedImage::State::shown; }));
    EXPECT_FALSE(image.tap()) << "a shown picture takes no retry";

    const QByteArray junk("definitely not a picture");
    server.onHttp("GET", "/media/12", [junk](const HttpRequest& request) { return tests::rangeReply(request, junk); });
    CachedImageParams params = paramsOf(12);
    // Set to the junk's own length so that the download itself is complete, and the failure comes
    // from decoding.
    params.size = std::uint64_t(junk.size());
    CachedImage broken(params);
    ASSERT_TRUE(waitUntil([&] { return broken.state() == CachedImage::State::failed; }));
}

TEST_F(CachedImageTest, ThumbnailStandsInWhileTheOriginalLoads)
{
    // The original is held back while the thumbnail is answered at once, which creates the moment
    // when only the thumbnail can be painted.
    serve(13, 0, /*hold=*/true);
    const QByteArray thumb = tests::encodedImage(40, 30, "JPEG");
    server.onHttp("GET", "/media/13/thumb", [thumb](const HttpRequest& request) { return tests::rangeReply(request, thumb); });
    CachedImageParams params = paramsOf(13);
    params.thumbFirst = true;
    CachedImage image(params);
    tests::FakeClock::settle();
    EXPECT_EQ(server.httpRequests("/media/13/thumb").size(), 0u) << "thumbnail-first waits for the screen";
    image.setOnScreen(true);
    ASSERT_TRUE(waitUntil([&] { return server.httpRequests("/media/13/thumb").size() == 1 && requests(13) == 1; }));
    QImage canvas(200, 150, QImage::Format_ARGB32);
    // The thumbnail arrives at an unknown time, so each attempt clears the canvas and paints
    // again. A cleared canvas has no red, so a value above 200 in the centre must come from this
    // paint.
    ASSERT_TRUE(waitUntil([&] {
        canvas.fill(Qt::transparent);
        QPainter p(&canvas);
        image.paint(p, QRectF(0, 0, 200, 150), skinOf(nullptr));
        p.end();
        return canvas.pixelColor(100, 75).red() > 200;  // the red thumbnail
    }));
    EXPECT_EQ(image.state(), CachedImage::State::loading);
    server.releaseHttp();
    ASSERT_TRUE(waitUntil([&] { return image.state() == CachedImage::State::shown; }));
}

}  // namespace
}  // namespace kestu
