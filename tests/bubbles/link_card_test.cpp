/*
 * Checks which link pictures are fetched, with which header, and how a link card is shaped and
 * opened. LinkPictures::plan turns an address into a fetch or refuses it; the shared picture store
 * then does the fetching and signals when an answer is in. The fixture serves one small PNG under
 * two paths and clears the store around each test, since an answer kept from an earlier test would
 * spoil the request counts. Cards are measured only after load() has brought their picture in.
 * Opening is observed through a launcher that records addresses instead of starting a browser.
 */
#include <gtest/gtest.h>

#include "tests/support/qt_print.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>

#include "app/core/browser_launch.h"
#include "app/net/config.h"
#include "app/screens/chat/link_card.h"
#include "tests/support/media_fixture.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

QByteArray pngOf(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format has to be named, as a buffer has no file suffix to tell it from.
    image.save(&buffer, "PNG");
    return bytes;
}

class LinkCardTest : public tests::SignedInMediaTest {
protected:
    void SetUp() override
    {
        SignedInMediaTest::SetUp();
        linkPictures().clear();
        const QByteArray png = pngOf({40, 20});
        // The handler keeps its own copy of the PNG because it answers requests long after SetUp
        // has returned.
        for (const QByteArray& path : {QByteArray("/media/9"), QByteArray("/pic.png")})
            server.onHttp("GET", path, [png](const tests::HttpRequest&) {
                tests::HttpResponse r;
                r.status = 200;
                r.headers = {{"Content-Type", "image/png"}};
                r.body = png;
                return r;
            });
    }
    void TearDown() override
    {
        linkPictures().clear();
        SignedInMediaTest::TearDown();
    }

    // Asks for a picture and waits for its answer (ready or failed).
    QImage load(const QString& address)
    {
        bool answered = false;
        // Declared after the flag and so destroyed before it: the connection ends before the
        // variable its lambda writes to goes away.
        QObject guard;
        // Connected before the picture is asked for, so an early answer is not missed. The flag
        // stays true once set, even if another address reports afterwards.
        QObject::connect(&linkPictures(), &LinkPictures::ready, &guard,
                         [&](const QString& which) { answered = answered || which == address; });
        QImage picture = linkPictures().picture(address);
        // A refused address is already marked as failed here and skips the wait, which would
        // otherwise last the full five seconds.
        if (picture.isNull() && !linkPictures().failed(address))
            tests::waitUntil([&] { return answered; }, 5000);
        // Asked again because the first call may have returned before the fetch ended. After a
        // failure or a timeout the image is null.
        return linkPictures().picture(address);
    }

    std::vector<tests::HttpRequest> requestsTo(const QByteArray& path) const { return server.httpRequests(path); }
};

TEST_F(LinkCardTest, PicturePlansRefuseForeignSchemesAndProtocolRelativePaths)
{
    const QString base = ServerConfig::httpBase();
    using Fetch = LinkPictures::Fetch;
    // The flag in Fetch says whether the bearer header goes along; nullopt means no request at
    // all. The literal with the backslash holds just one, and is refused like the double slash
    // above it.
    const struct {
        QString address;
        std::optional<Fetch> want;
    } cases[] = {
        {"/media/9", Fetch{QUrl(base + "/media/9"), true}},
        {"https://example.org/a.png", Fetch{QUrl("https://example.org/a.png"), false}},
        {"http://example.org/a.png", Fetch{QUrl("http://example.org/a.png"), false}},
        {base + "/media/9", Fetch{QUrl(base + "/media/9"), false}},  // whole addresses never carry the header
        {"//example.org/a.png", std::nullopt},
        {"/\\example.org/a.png", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"data:image/png;base64,AAAA", std::nullopt},
        {"ftp://example.org/a.png", std::nullopt},
        {"https://user:pw@example.org/a.png", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LinkPictures::plan(c.address), c.want) << c.address.toStdString();

    // With an empty token the own path, planned with the header a moment ago, is refused outright
    // rather than fetched without it.
    setMediaTokenSource([] { return QString(); });
    EXPECT_EQ(LinkPictures::plan("/media/9"), std::nullopt);  // nobody signed in: left out
}

TEST_F(LinkCardTest, TheBearerGoesOnlyWithOwnPaths)
{
    EXPECT_FALSE(load("/media/9").isNull());
    // One request, although load() asks the store twice: the second call is answered from what it
    // holds.
    ASSERT_EQ(requestsTo("/media/9").size(), 1u);
    EXPECT_EQ(requestsTo("/media/9")[0].header("authorization"), "Bearer tok");

    // The same server by its whole address: fetched, but without the header.
    EXPECT_FALSE(load(server.httpBase() + "/pic.png").isNull());
    ASSERT_EQ(requestsTo("/pic.png").size(), 1u);
    EXPECT_FALSE(requestsTo("/pic.png")[0].headers.count("authorization") != 0);

    // Refused addresses never reach any server.
    const QString host = QUrl(server.httpBase()).authority();
    // The first address names this very server, so a fetch made by mistake would show up in the
    // request count below, which has to stay at 1.
    for (const QString& refused : QStringList{"//" + host + "/pic.png", "file:///etc/hostname"}) {
        EXPECT_TRUE(load(refused).isNull());
        EXPECT_TRUE(linkPictures().failed(refused));
    }
    EXPECT_EQ(requestsTo("/pic.png").size(), 1u);
}

TEST_F(LinkCardTest, CardShapeFollowsTheSiteAndThePicture)
{
    LinkPreview preview;
    preview.set_url("https://example.org");
    LinkCard bare(preview);
    // The card with nothing but an address is the baseline; the checks below look at how much
    // higher the others are.
    const double empty = bare.measure(300);
    EXPECT_GT(empty, 6);  // the accent bar alone, still a card

    preview.set_image_url("/media/9");
    preview.set_site_name("YouTube");
    ASSERT_FALSE(load("/media/9").isNull());
    LinkCard video(preview);
    EXPECT_TRUE(video.isVideo());
    // Leaves 281. A video picture is then 281 * 9 / 16, about 158, and the card about 181 higher
    // than the bare one, whatever the picture's own shape.
    const double inner = 300 - 3 - 8 - 8;
    EXPECT_NEAR(video.measure(300) - bare.measure(300), 17 + 6 + inner * 9 / 16, 1.0);

    preview.set_site_name("Twitch");
    EXPECT_TRUE(LinkCard(preview).isVideo());
    // The site's name is compared without regard to case.
    preview.set_site_name("tWiTcH");
    EXPECT_TRUE(LinkCard(preview).isVideo());
    preview.set_site_name("Vimeo");
    // A site not known for video gets the picture's own shape: 281 / 2 is 140.5, under the limit
    // of 220, so the card grows by 163.5.
    LinkCard photo(preview);
    EXPECT_FALSE(photo.isVideo());
    // 40 x 20 picture at its own shape: half as high as wide, at most 220.
    EXPECT_NEAR(photo.measure(300) - bare.measure(300), 17 + 6 + inner / 2, 1.0);
}

TEST_F(LinkCardTest, OnlyWebAddressesOpen)
{
    QList<QUrl> opened;
    bool works = true;
    setBrowserLauncher([&](const QUrl& url) {
        opened.append(url);
        return works;
    });
    // Covers other schemes, the app's own among them, as well as text that is no address and an
    // empty one. None may reach the launcher.
    for (const char* url : {"javascript:alert(1)", "file:///etc/passwd", "kestu://post/1", "not a url", ""}) {
        LinkPreview p;
        p.set_url(url);
        LinkCard(p).open(nullptr);
    }
    EXPECT_TRUE(opened.isEmpty());
    LinkPreview p;
    p.set_url("https://example.org/page");
    LinkCard(p).open(nullptr);
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://example.org/page")});
}

}  // namespace
}  // namespace kestu
