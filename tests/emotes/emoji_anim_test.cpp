// Animated emoji: the code of an emoji, one request per code per run, played
// once on the fake clock, and Lottie data checked before the renderer.
#include <gtest/gtest.h>

#include "app/emotes/emoji_anim.h"
#include "devserver/handlers.h"
#include "tests/support/emote_fixture.h"

namespace kestu {
namespace {

// The expected codes keep the joiner but drop the variation selector, so "❤️" (2764 fe0f) gives
// "2764" while the joined face keeps its "200d" in the middle. Spaces and line breaks around the
// emoji are dropped too.
TEST(NotoAnimCode, CodePointsWithoutSelectors)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("❤️"), "2764"},
        {QStringLiteral("👍"), "1f44d"},
        {QStringLiteral("😮\u200D💨"), "1f62e_200d_1f4a8"},
        {QStringLiteral("  ❤️ \n"), "2764"},
        {QStringLiteral("✌️"), "270c"},
    };
    for (const auto& [emoji, code] : cases)
        EXPECT_EQ(notoAnimCode(emoji), code) << emoji.toStdString();
}

TEST(LottieData, BadDataIsNoAnimation)
{
    const QByteArray good = devserver::demoLottie(QStringLiteral("2764"));
    ASSERT_TRUE(LottieAnimation::fromData(good));
    // The brackets balance and the object closes, so this is valid JSON with a layers array,
    // nested 200 deep.
    QByteArray deep = R"({"layers":[],"x":)";
    deep += QByteArray(200, '[') + QByteArray(200, ']') + "}";
    QByteArray huge = good;
    // Inserting at 1 puts the padding just after the opening brace. The padding alone is
    // kMaxLottieBytes long, so the whole is over the limit although its JSON stays valid.
    huge.insert(1, R"("pad":")" + QByteArray(kMaxLottieBytes, 'a') + R"(",)");
    const QByteArray cases[] = {
        {}, "not json", "[1,2]", R"({"v":"5"})", R"({"layers":"no"})", deep, huge,
        R"({"v":"5.7","fr":0,"ip":0,"op":0,"w":10,"h":10,"layers":[]})",
    };
    for (const QByteArray& data : cases)
        EXPECT_FALSE(LottieAnimation::fromData(data)) << data.left(60).constData();
    // Quoted brackets do not count as nesting.
    QByteArray quoted = good;
    // The 100 brackets are never closed, so a depth count that ignored quotes would run up to 100
    // and not come down.
    quoted.insert(1, R"("nm2":")" + QByteArray(100, '[') + R"(",)");
    EXPECT_TRUE(LottieAnimation::fromData(quoted));
}

class AnimatedEmojiTest : public tests::SignedInMediaTest {
protected:
    void SetUp() override
    {
        SignedInMediaTest::SetUp();
        server.onHttp("GET", "/emoji/anim", [this](const tests::HttpRequest& request) {
            const QByteArray body = devserver::demoLottie(QString::fromUtf8(request.path.mid(request.path.indexOf("c=") + 2)));
            tests::HttpResponse reply{body.isEmpty() ? 404 : 200, {}, body};
            // The flag is read as each request comes in, so a test that changes it affects later
            // requests and not answers already held.
            reply.hold = holding;
            return reply;
        });
    }
    bool holding = false;
};

TEST_F(AnimatedEmojiTest, OneSharedRequestAndPlayedOnce)
{
    AnimatedEmoji first(QStringLiteral("❤️"), 48, 94);
    AnimatedEmoji second(QStringLiteral("❤️"), 48, 94);
    // The wait leaves the fake clock where it is, which is why both the playing state and frame 0
    // can be checked exactly afterwards.
    ASSERT_TRUE(tests::waitUntil([&] { return first.hasAnimation() && second.hasAnimation(); }));
    EXPECT_EQ(server.httpRequests("/emoji/anim").size(), 1u);
    EXPECT_EQ(server.httpRequests("/emoji/anim")[0].header("authorization"), "Bearer tok");
    EXPECT_TRUE(server.httpRequests("/emoji/anim")[0].path.endsWith("c=2764"));

    EXPECT_TRUE(first.playing());
    EXPECT_EQ(first.currentFrame(), 0);
    clock.advance(1000);
    EXPECT_GT(first.currentFrame(), 20);
    clock.advance(10'000);
    EXPECT_FALSE(first.playing());
    const int last = first.currentFrame();
    // Frames count from 0, so 59 is the last of 60.
    EXPECT_EQ(last, 59);  // rests on the last frame, not repeated
    clock.advance(5000);
    EXPECT_EQ(first.currentFrame(), last);
}

TEST_F(AnimatedEmojiTest, AMissingAnimationIsAskedForOnce)
{
    {
        // The inner scope destroys this view before the next is made, so what is remembered about
        // the miss cannot live in the view.
        AnimatedEmoji view(QStringLiteral("🦄"), 48, 94);
        ASSERT_TRUE(tests::waitUntil([&] { return server.httpRequests("/emoji/anim").size() == 1; }));
        // The server has seen the request before its answer is back, so the test also waits for
        // the shared result. Asking for it here must not add a request either.
        ASSERT_TRUE(tests::waitUntil([&] { return emojiAnimation(QStringLiteral("1f984"), {}).isDone(); }));
        EXPECT_FALSE(view.hasAnimation());
    }
    AnimatedEmoji again(QStringLiteral("🦄"), 48, 94);
    // The condition is never true, so this just waits its 100 ms and gives an unwanted request
    // time to show up.
    tests::waitUntil([] { return false; }, 100);
    EXPECT_EQ(server.httpRequests("/emoji/anim").size(), 1u);
    EXPECT_FALSE(again.hasAnimation());
    EXPECT_EQ(emojiAnimationRequests(), 1);
}

TEST_F(AnimatedEmojiTest, NoUserNoRequest)
{
    setMediaTokenSource([] { return QString(); });
    AnimatedEmoji view(QStringLiteral("❤️"), 48, 94);
    tests::waitUntil([] { return false; }, 100);
    EXPECT_TRUE(server.httpRequests("/emoji/anim").empty());
    EXPECT_FALSE(view.hasAnimation());
}

TEST_F(AnimatedEmojiTest, AnEmojiChangedWhileLoadingNeverShowsTheOldAnimation)
{
    holding = true;
    AnimatedEmoji view(QStringLiteral("❤️"), 48, 94);
    ASSERT_TRUE(tests::waitUntil([&] { return server.heldHttp() == 1; }));
    view.setEmoji(QStringLiteral("🦄"));
    holding = false;
    server.releaseHttp();
    ASSERT_TRUE(tests::waitUntil([&] { return server.httpRequests("/emoji/anim").size() == 2; }));
    // The heart's late answer has to be in before the check, or the test would pass merely because
    // nothing had arrived. The unicorn has no animation here, so one shown on the view could only
    // be the heart's.
    ASSERT_TRUE(tests::waitUntil([&] { return emojiAnimation(QStringLiteral("2764"), {}).isDone(); }));
    tests::waitUntil([] { return false; }, 100);
    EXPECT_FALSE(view.hasAnimation());
    EXPECT_EQ(view.emoji(), QStringLiteral("🦄"));
}

}  // namespace
}  // namespace kestu
