// The emote and GIF services against the local server and its demo set: the
// searches, a GIF from the stand-in provider's port and the server's copy,
// emote pictures through the proxy (and nowhere else), animated emoji.
#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtGui/QImageReader>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

#include "app/emotes/emoji_anim.h"
#include "app/emotes/emote_services.h"
#include "app/emotes/emote_views.h"
#include "app/emotes/net_picture.h"
#include "app/net/config.h"
#include "app/spaces/linked_text.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "tests/support/await.h"
#include "tests/support/emote_fixture.h"
#include "tests/support/temp_app_folder.h"

namespace kestu {
namespace {

// Gives 0 for bytes that are no readable picture and more than 1 for an animation. The reader only
// borrows the buffer, so both live to the end of the function.
int framesOf(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    return reader.canRead() ? reader.imageCount() : 0;
}

class EmotesOnTheLocalServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order matters: the port is known only once the server has started, the client's
        // configuration needs that port, and the token can be issued only after its account
        // exists.
        server = std::make_unique<devserver::Server>(devserver::Options::inMemory());
        ASSERT_TRUE(server->start());
        ServerConfig::reset();
        ASSERT_TRUE(ServerConfig::setRunServer(QStringLiteral("127.0.0.1:") + QString::number(server->port())));
        const auto user = devserver::createAccount(*server, {"ana", "ana@example.org", "secret-pass-1", "Ana"});
        token = devserver::issueToken(*server, user, "test");
        // The token is read from the fixture at each call, so this source must not outlive the
        // fixture; TearDown removes it.
        setMediaTokenSource([this] { return token; });
    }
    void TearDown() override
    {
        setMediaTokenSource(nullptr);
        ServerConfig::reset();
    }

    // Sends a plain request past the client's services, so a test can try addresses those would
    // not build. Gives 0 if no HTTP answer came.
    int status(const QString& path, bool signedIn = true)
    {
        QNetworkAccessManager http;
        QNetworkRequest request(QUrl(ServerConfig::httpBase() + path));
        if (signedIn)
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        QNetworkReply* reply = http.get(request);
        tests::waitUntil([&] { return reply->isFinished(); });
        const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return code;
    }

    // Declared before the server, so it is made first and removed last, after the server has gone.
    tests::TempAppFolder folder;
    std::unique_ptr<devserver::Server> server;
    QString token;
};

TEST_F(EmotesOnTheLocalServer, DemoEmotesPageAndTheirPicturesComeThroughTheProxy)
{
    // The demo set has 8 emotes, so the first page is full with 6 and announces more, and the
    // second has the remaining 2.
    const EmotePage first = tests::await(searchEmotePage({}, 1));
    ASSERT_EQ(first.emotes.size(), 6);
    EXPECT_TRUE(first.more);
    const EmotePage second = tests::await(searchEmotePage({}, 2));
    EXPECT_EQ(second.emotes.size(), 2);
    EXPECT_FALSE(second.more);
    // The search ignores case and matches part of a name: "LOVE" finds velkLove.
    const EmotePage love = tests::await(searchEmotePage("LOVE", 1));
    ASSERT_EQ(love.emotes.size(), 1);
    EXPECT_EQ(emoteTokenOf(love.emotes[0]), "<:velkLove:velkdemo0003>");
    EXPECT_TRUE(tests::await(searchEmotePage("nothing", 1)).emotes.isEmpty());

    // The picture the field shows: the proxy address of the emote service.
    NetPicture* picture = emotePicture(love.emotes[0].id, 20);
    // A picture leaves the loading state either ready or failed, so the wait ends in both cases
    // and the next check tells which.
    ASSERT_TRUE(tests::waitUntil([&] { return picture->state() != NetPicture::State::loading; }));
    EXPECT_EQ(picture->state(), NetPicture::State::ready);
    EXPECT_TRUE(picture->moving());
    // The address built from the id alone must equal the one the server sent with the search
    // result.
    EXPECT_EQ(picture->url(), love.emotes[0].url);

    // The proxy fetches from the emote service's host only, for users only.
    const QString evil = QString::fromLatin1(QUrl::toPercentEncoding("https://evil.example/emote/x/2x.webp"));
    const QString sneaky =
        QString::fromLatin1(QUrl::toPercentEncoding("https://cdn.7tv.app/emote/../../etc/passwd"));
    const QString userInfo = QString::fromLatin1(QUrl::toPercentEncoding("https://cdn.7tv.app@evil.example/emote/x"));
    // These requests carry the token, so a 400 is about the address and not about the sign-in.
    EXPECT_EQ(status("/emotes/img?u=" + evil), 400);
    EXPECT_EQ(status("/emotes/img?u=" + sneaky), 400);
    EXPECT_EQ(status("/emotes/img?u=" + userInfo), 400);
    EXPECT_EQ(status("/emotes?page=1", false), 401);
    EXPECT_EQ(status("/gifs", false), 401);
}

TEST_F(EmotesOnTheLocalServer, DemoGifsPageAndComeFromTheProviderOrTheServersCopy)
{
    const GifResults first = tests::await(searchGifs({}, 1));
    ASSERT_EQ(first.gifs.size(), kGifPageSize);
    EXPECT_FALSE(first.attribution.isEmpty());
    EXPECT_EQ(tests::await(searchGifs({}, 2)).gifs.size(), 6);
    const Gif gif = first.gifs[0];
    // The provider runs on a port of its own, so its addresses count as outside and get no bearer,
    // while the copy's address does.
    EXPECT_TRUE(gif.url.contains(":" + QString::number(server->providerPort()) + "/"));
    EXPECT_TRUE(gif.proxyUrl.startsWith(ServerConfig::httpBase() + "/gifs/file/"));
    EXPECT_TRUE(gifAuthHeaders(gif.url).empty());
    EXPECT_FALSE(gifAuthHeaders(gif.proxyUrl).empty());

    // The provider's address is tried first and the server's copy is only the fallback. The second
    // download asks for the copy directly, and both must give the same bytes.
    const QByteArray direct = tests::await(gifBytes(gif.url, gif.proxyUrl));
    EXPECT_GT(framesOf(direct), 1);
    const QByteArray copy = tests::await(gifBytes(gif.proxyUrl));
    EXPECT_EQ(copy, direct);
    EXPECT_EQ(status("/gifs/file/1.gif", false), 401);
    // Signed in, a number the demo set does not have gives 404; without the token even an existing
    // one gives 401.
    EXPECT_EQ(status("/gifs/file/999.gif"), 404);

    const GifResults cats = tests::await(searchGifs("cat", 1));
    EXPECT_EQ(cats.gifs.size(), 3);
}

TEST_F(EmotesOnTheLocalServer, ALoneHeartHasAnAnimation)
{
    const auto heart = emojiAnimation(notoAnimCode(QStringLiteral("❤️")), emoteAuthHeaders());
    ASSERT_TRUE(tests::settles(heart));
    ASSERT_TRUE(heart.result());
    EXPECT_EQ(heart.result()->frameCount(), 60);
    // Takes a frame from the middle of the 60, drawn into a square of 188 pixels.
    const QImage frame = heart.result()->frame(30, 188);
    EXPECT_EQ(frame.size(), QSize(188, 188));
    int drawn = 0;
    // Looking at every fourth pixel both ways gives 47 * 47 = 2209 samples; more than 100 of them
    // must not be fully transparent.
    for (int y = 0; y < frame.height(); y += 4)
        for (int x = 0; x < frame.width(); x += 4)
            drawn += qAlpha(frame.pixel(x, y)) > 0;
    EXPECT_GT(drawn, 100) << "the heart is drawn";
    // A code without an animation in the demo set is no error: the future settles with an empty
    // result.
    const auto none = emojiAnimation(QStringLiteral("1f984"), emoteAuthHeaders());
    ASSERT_TRUE(tests::settles(none));
    EXPECT_FALSE(none.result());
}

// A message with a demo emote and one the emote service does not have, as a
// bubble lays its text out: the known one is a picture from the server's
// proxy; the other, once its picture failed, is laid out again as its name.
TEST_F(EmotesOnTheLocalServer, InAMessageAKnownEmoteIsAPictureAndAFailedOneItsName)
{
    // The text layout gets its pictures and the news of failed ones through these two hooks, so
    // they must be set before the first layout.
    setEmotePictureSource(emoteFrameForText);
    setEmoteFailedCheck(emoteFailedForText);
    LinkedTextStyle style;
    style.font.setPixelSize(15);
    LinkedText text(QStringLiteral("so <:velkLove:velkdemo0003> and <:velkGone:velkdemo0999>"), style);
    text.layout(400);
    // At this point the missing emote has not failed yet, so its place is kept for a picture and
    // its name is not shown.
    EXPECT_FALSE(text.shownText().contains(QStringLiteral(":velkGone:")));
    NetPicture* love = emotePicture(QStringLiteral("velkdemo0003"), 20);
    NetPicture* gone = emotePicture(QStringLiteral("velkdemo0999"), 20);
    // Both must have settled, one ready and one failed, before the text is asked whether its
    // emotes changed.
    ASSERT_TRUE(tests::waitUntil([&] {
        return love->state() != NetPicture::State::loading && gone->state() != NetPicture::State::loading;
    }));
    EXPECT_EQ(love->state(), NetPicture::State::ready);
    EXPECT_EQ(gone->state(), NetPicture::State::failed);
    EXPECT_FALSE(emoteFrameForText(QStringLiteral("velkdemo0003")).isNull());
    // Reports that the layout no longer fits the state of its pictures. The shown text is checked
    // again only after the new layout, where the failed emote turns into its name and the ready
    // one stays a picture.
    EXPECT_TRUE(text.emotesChanged());
    text.layout(400);
    EXPECT_TRUE(text.shownText().contains(QStringLiteral(":velkGone:")));
    EXPECT_FALSE(text.shownText().contains(QStringLiteral(":velkLove:")));
    // The hooks are global and would otherwise stay set for the tests that follow.
    setEmotePictureSource(nullptr);
    setEmoteFailedCheck(nullptr);
}

}  // namespace
}  // namespace kestu
