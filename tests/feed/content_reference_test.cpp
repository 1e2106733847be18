// Links to content and the cards that show it, against the fake server: the
// link forms (hosts, ids, user information), the repost stories, the post
// preview's time limit and its unavailable look, the repost chain's depth,
// the picture ratios and the neutral row of a review that is gone.
#include <gtest/gtest.h>

#include <QtCore/QUrl>
#include <QtWidgets/QApplication>

#include "app/core/locale.h"
#include "app/desktop/share_out.h"
#include "app/feed/content_reference.h"
#include "app/feed/post_ref_bubble.h"
#include "app/l10n/app_localizations.h"
#include "app/net/config.h"
#include "app/widgets/toast.h"
#include "tests/feed/feed_fixture.h"

namespace kestu::tests {
namespace {

// The service hosts are set for the whole process, so TearDown resets them; otherwise later tests
// would accept links to these hosts.
class ContentLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ServerConfig::setServiceHosts(QStringLiteral("velk.test"), QStringLiteral("second.velk.test"),
                                      QStringLiteral("mirror.velk.test"));
    }
    void TearDown() override { ServerConfig::reset(); }
};

// Host and id are both matched strictly. Case and port of the host do not matter, but the whole
// name has to match: velk.test.evil.test only begins like an own host. User information rules a
// link out in the https and kestu forms alike. An id must be plain digits without a leading zero,
// greater than 0, with no further path part behind it.
TEST_F(ContentLinkTest, OnlyOwnHostsAndStrictIdsNameContent)
{
    const struct {
        const char* link;
        const char* kind;  // nullptr: a plain link
        // Goes up to 9223372036854775807, the largest signed 64-bit number. One more is refused
        // although it would fit this unsigned type, and so is 12345678901234567890. For plain
        // links the field is 0 and is not compared.
        std::uint64_t id;
    } cases[] = {
        {"https://velk.test/p/123", "post", 123},
        {"kestu://post/123", "post", 123},
        {"https://VELK.test:8443/p/5?x=1#top", "post", 5},
        {"https://velk.test/p/0123", nullptr, 0},
        {"https://velk.test/p/0", nullptr, 0},
        {"https://velk.test/p/123/extra", nullptr, 0},
        {"https://velk.test/p", nullptr, 0},
        {"https://velk.test/p/12345678901234567890", nullptr, 0},
        {"https://velk.test/p/9223372036854775807", "post", 9223372036854775807ULL},
        {"https://velk.test/p/9223372036854775808", nullptr, 0},
        {"https://velk.test/story/77?from=chat#x", "story", 77},
        {"https://someone@velk.test/story/77", nullptr, 0},
        {"ftp://velk.test/story/77", nullptr, 0},
        {"https://mirror.velk.test/review/8", "review", 8},
        {"https://someone:pw@velk.test/review/8", nullptr, 0},
        {"https://velk.test/review/-8", nullptr, 0},
        {"https://velk.test/user/8", nullptr, 0},
        {"https://elsewhere.test/p/123", nullptr, 0},
        {"https://elsewhere.test/story/77", nullptr, 0},
        {"https://velk.test.evil.test/review/8", nullptr, 0},
        {"kestu://user@post/123", nullptr, 0},
        {"kestu://post/123/4", nullptr, 0},
    };
    for (const auto& c : cases) {
        const std::optional<ContentReference> got = referenceFromLink(QString::fromUtf8(c.link));
        if (!c.kind) {
            EXPECT_FALSE(got) << c.link;
            // A plain link yields no reference, so there is no kind or id to compare.
            continue;
        }
        // Stops the test here rather than reading an empty optional in the next lines.
        ASSERT_TRUE(got) << c.link;
        EXPECT_EQ(got->kind(), c.kind) << c.link;
        EXPECT_EQ(got->id(), c.id) << c.link;
    }
}

TEST_F(ContentLinkTest, LinksAndLabelsOfEachKind)
{
    // The expected story link is the post link with its path swapped, so the test does not depend
    // on the scheme and host that postShareLink puts in front.
    QUrl story(postShareLink(77));
    story.setPath(QStringLiteral("/story/77"));
    EXPECT_EQ(referenceLink(contentReference(QStringLiteral("story"), 77)), story.toString());
    EXPECT_EQ(referenceLink(contentReference(QStringLiteral("post"), 77)), postShareLink(77));
    const AppLocalizations& en = appStrings();
    EXPECT_EQ(referenceLabel(en, contentReference(QStringLiteral("story"), 1)), QStringLiteral("Story"));
    EXPECT_EQ(referenceLabel(en, contentReference(QStringLiteral("review"), 1)), QStringLiteral("Reviews"));
    // A kind without a label of its own falls back to the wording for a post.
    EXPECT_EQ(referenceLabel(en, contentReference(QStringLiteral("other"), 1)), QStringLiteral("Open post"));
}

TEST_F(ContentLinkTest, RepostStoriesAreTextStoriesWithoutStickerThatSayWhatTheyShare)
{
    // The test does not switch the app to French, so a repost label has to be recognised in other
    // languages than the reader's own: the story may come from someone who uses another one.
    const AppLocalizations french = lookupAppLocalizations(Locale::parse(QStringLiteral("fr")));
    const auto textStory = [](const QString& text, const QString& link) {
        Story story;
        story.set_kind("text");
        story.set_text(text.toStdString());
        story.set_link(link.toStdString());
        return story;
    };
    const QString post = QStringLiteral("https://velk.test/p/42");
    const Story byLabel = textStory(french.repostOpenPost(), post);
    ASSERT_TRUE(embeddedStoryReference(byLabel));
    EXPECT_EQ(embeddedStoryReference(byLabel)->id(), 42u);

    // Differs from the accepted story only in its sticker. A link sticker makes it an ordinary
    // story, even with a known repost label as its text.
    Story withSticker = byLabel;
    withSticker.mutable_link_sticker()->set_label("look");
    EXPECT_FALSE(embeddedStoryReference(withSticker));

    // Besides a known label, empty text or the #velk-repost fragment marks a repost. With the
    // fragment the text can be anything; without it, other text means that the author wrote a
    // story of their own and merely linked the post.
    EXPECT_TRUE(embeddedStoryReference(textStory(QString(), post)));
    EXPECT_TRUE(embeddedStoryReference(textStory(QStringLiteral("anything"), post + QStringLiteral("#velk-repost"))));
    EXPECT_FALSE(embeddedStoryReference(textStory(QStringLiteral("anything"), post)));
    // Empty text is not enough by itself: the link must also lead to content on an own host.
    EXPECT_FALSE(embeddedStoryReference(textStory(QString(), QStringLiteral("https://elsewhere.test/p/42"))));
    Story picture = textStory(QString(), post);
    picture.set_kind("image");
    EXPECT_FALSE(embeddedStoryReference(picture));
}

TEST(ReferenceRulesTest, PictureRatiosStayWithinBounds)
{
    const struct {
        std::uint32_t width, height;
        // Ratios are width / height, held between 0.45 and 3. 4000 x 1000 gives 4 and is cut to 3;
        // 100 x 1000 gives 0.1 and is raised to 0.45; 1200 x 800 stays 1.5. When a side is 0 the
        // fallback is returned as it is, which also keeps 1 x 0 from dividing by zero.
        double fallback, want;
    } cases[] = {
        {4000, 1000, 4.0 / 3, 3.0}, {100, 1000, 4.0 / 3, 0.45}, {0, 0, 4.0 / 3, 4.0 / 3},
        {0, 0, 0.5625, 0.5625},     {1200, 800, 4.0 / 3, 1.5},  {1, 0, 0.5625, 0.5625},
    };
    for (const auto& c : cases) {
        Attachment a;
        a.set_width(c.width);
        a.set_height(c.height);
        EXPECT_DOUBLE_EQ(referenceAspect(a, c.fallback), c.want) << c.width << "x" << c.height;
    }
}

TEST(ReferenceRulesTest, WhatAReferencedPostPreviews)
{
    // A vertical post with only a picture previews none of it.
    Post vertical = feedPost(1, "vertical", {feedMedia(5, "image/jpeg")});
    EXPECT_EQ(postRefPicture(vertical), nullptr);
    // The audio file comes first and is passed over: the picture is the first attachment that is
    // an image, not simply the first attachment.
    Post plain = feedPost(2, "text", {feedMedia(5, "audio/mpeg"), feedMedia(6, "image/gif")});
    ASSERT_NE(postRefPicture(plain), nullptr);
    EXPECT_EQ(postRefPicture(plain)->id(), 6u);
    // A channel post without an owner name is credited to its author.
    Post channel = feedPost(3);
    channel.set_owner_kind("channel");
    // The author's name is only the substitute. As soon as the owner has a name, that one takes
    // its place.
    channel.mutable_author()->set_name("Mia");
    EXPECT_EQ(postRefCredit(channel).first, QStringLiteral("Mia"));
    channel.set_owner_name("Trail news");
    EXPECT_EQ(postRefCredit(channel).first, QStringLiteral("Trail news"));
    Post marks = feedPost(4);
    // Nothing but a repeated three-byte mark and spaces. Both have to be stripped, or the preview
    // would show a line that looks blank instead of counting as having no text.
    marks.set_text("\xee\x80\x80  \xee\x80\x80 ");
    EXPECT_TRUE(postRefText(marks).isEmpty());
}

// Bubbles and cards are made with `new` and given `window` as their parent, so the tests do not
// delete them: Qt does so when the window is destroyed along with the fixture, after TearDown.
class ReferenceCardTest : public ApiFixture {
protected:
    void SetUp() override
    {
        ApiFixture::SetUp();
        AppLocalizations::setScope([]() -> const AppLocalizations& { return appStrings(); });
        open();
        window.resize(420, 800);
        window.show();
    }

    // The handler keeps its own copy of `answer`, because it runs long after this call has
    // returned. An answer of nullopt leaves the request without a reply.
    void servePosts(std::function<std::optional<Envelope>(std::uint64_t id)> answer)
    {
        server.on(Envelope::kGetPostRequest,
                  [answer](const Envelope& asked) { return answer(asked.get_post_request().post_id()); });
    }

    static Envelope postReply(const Post& post)
    {
        Envelope reply;
        *reply.mutable_post_response()->mutable_post() = post;
        return reply;
    }

    QWidget window;
};

TEST_F(ReferenceCardTest, APostThatDoesNotComeInEightSecondsIsUnavailable)
{
    servePosts([](std::uint64_t) { return std::optional<Envelope>(); });  // never answers
    auto* bubble = new PostRefBubble(api, 9, {}, 0, &window);
    // Lets the bubble start its load, and with it the time limit, before the clock is moved. Time
    // advanced earlier would not count towards the limit.
    FakeClock::settle();
    EXPECT_EQ(bubble->shown(), PostRefBubble::Shown::loading);
    // Stops one millisecond short of the limit, where the bubble must still be loading; the single
    // millisecond that follows has to end it. Together the two steps pin the limit exactly.
    clock.advance(PostRefBubble::loadLimitMs - 1);
    FakeClock::settle();
    EXPECT_EQ(bubble->shown(), PostRefBubble::Shown::loading);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return bubble->shown() == PostRefBubble::Shown::unavailable; }));
}

TEST_F(ReferenceCardTest, ARefusedOrMissingPostIsUnavailableAndAFoundOneIsACard)
{
    servePosts([](std::uint64_t id) -> std::optional<Envelope> {
        Envelope reply;
        // Post 1 fails with a general error envelope, post 2 with a post response that holds an
        // error in place of the post. The bubble has to treat both the same way, though only the
        // first is an error at the level of the envelope.
        if (id == 1) {
            reply.mutable_error()->set_reason("not found");
            return reply;
        }
        if (id == 2)
        {
            reply.mutable_post_response()->set_error("gone");
            return reply;
        }
        Post post = feedPost(id, "text", {feedMedia(70, "image/jpeg")});
        post.set_text("");
        return postReply(post);
    });
    auto* refused = new PostRefBubble(api, 1, {}, 0, &window);
    auto* missing = new PostRefBubble(api, 2, {}, 0, &window);
    auto* found = new PostRefBubble(api, 3, {}, 0, &window);
    // The three loads run side by side and may finish in any order, so the test waits until none
    // is loading before it compares them.
    ASSERT_TRUE(waitUntil([&] {
        return refused->shown() != PostRefBubble::Shown::loading && missing->shown() != PostRefBubble::Shown::loading &&
               found->shown() != PostRefBubble::Shown::loading;
    }));
    EXPECT_EQ(refused->shown(), PostRefBubble::Shown::unavailable);
    EXPECT_EQ(missing->shown(), PostRefBubble::Shown::unavailable);
    EXPECT_EQ(found->shown(), PostRefBubble::Shown::card);
    ASSERT_NE(found->picture(), nullptr);
    // A picture without text shows no "Open post".
    EXPECT_TRUE(found->cardText().isEmpty());
}

// A shown card is worded anew in a new language: a post without text or
// picture says "Open post" in the new words.
TEST_F(ReferenceCardTest, AShownCardFollowsALanguageSwitch)
{
    servePosts([](std::uint64_t id) -> std::optional<Envelope> {
        Post post = feedPost(id, "text", {});
        post.set_text("");
        return postReply(post);
    });
    auto* bubble = new PostRefBubble(api, 5, {}, 0, &window);
    ASSERT_TRUE(waitUntil([&] { return bubble->shown() == PostRefBubble::Shown::card; }));
    // The bubble is created once, ahead of the loop, so each new wording has to reach a card
    // already on screen. The expected text is looked up for the locale itself, not read from the
    // current strings.
    for (const char* code : {"de", "ru", "en"}) {
        const Locale locale = Locale::parse(QString::fromLatin1(code));
        setLocale(locale);
        EXPECT_EQ(bubble->shown(), PostRefBubble::Shown::card) << code;
        EXPECT_EQ(bubble->cardText(), lookupAppLocalizations(locale).repostOpenPost()) << code;
    }
    // The locale applies to the whole app, so the choice is withdrawn for later tests.
    setLocale(std::nullopt);
}

TEST_F(ReferenceCardTest, ARepostChainIsFollowedThroughFourReferences)
{
    // Post n reposts post n + 1, without end.
    servePosts([](std::uint64_t id) {
        Post post = feedPost(id);
        post.mutable_reference()->set_kind("post");
        post.mutable_reference()->set_id(id + 1);
        return std::optional<Envelope>(postReply(post));
    });
    auto* card = new ContentReferenceCard(api, contentReference(QStringLiteral("post"), 1), false, 0, {}, &window);
    std::vector<PostRefBubble*> chain;
    ASSERT_TRUE(waitUntil([&] {
        // The chain is collected anew at each poll, because a nested card appears only after the
        // bubble around it has loaded its post. A bubble still loading means that the chain may
        // grow further.
        chain.clear();
        ContentReferenceCard* at = card;
        while (at && at->postBubble()) {
            chain.push_back(at->postBubble());
            if (at->postBubble()->shown() == PostRefBubble::Shown::loading)
                return false;
            at = at->postBubble()->nested();
        }
        // The last bubble must be a card. A bubble that is already "nested" but whose inner card
        // was not found would otherwise pass for the end of the chain.
        return !chain.empty() && chain.back()->shown() == PostRefBubble::Shown::card;
    }));
    // Posts 1 to 4 show what they repost; the fifth is shown itself.
    ASSERT_EQ(chain.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(chain[i]->shown(), PostRefBubble::Shown::nested) << i;
    // Post 5 refers to post 6 as well, but the four references are used up by 1 to 2, 2 to 3, 3 to
    // 4 and 4 to 5. It is therefore drawn with its own text, and no bubble for post 6 joins the
    // chain.
    EXPECT_EQ(chain[4]->postId(), 5u);
    EXPECT_EQ(chain[4]->cardText(), QStringLiteral("post 5"));
}

TEST_F(ReferenceCardTest, AVerticalVideoGetsTheTallPreviewAndAVideoWithoutThumbnailThePlayMark)
{
    servePosts([](std::uint64_t id) {
        Attachment video = feedMedia(80, "video/mp4");
        // 1080 / 1920 = 0.5625, the ratio expected of the preview below. It lies within the
        // allowed bounds, so it comes through unchanged.
        video.set_width(1080);
        video.set_height(1920);
        Post post = feedPost(id, "vertical", {video});
        return std::optional<Envelope>(postReply(post));
    });
    auto* bubble = new PostRefBubble(api, 4, {}, 0, &window);
    ASSERT_TRUE(waitUntil([&] { return bubble->shown() != PostRefBubble::Shown::loading; }));
    ASSERT_EQ(bubble->shown(), PostRefBubble::Shown::vertical);
    EXPECT_DOUBLE_EQ(bubble->vertical()->aspect(), 0.5625);
    EXPECT_EQ(bubble->vertical()->previewWidth(), 192);
    // The attachment gets no thumbnail here, so the one picture inside the bubble has nothing to
    // draw and must show the play mark in its place.
    const auto pictures = bubble->findChildren<ReferencePicture*>();
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_TRUE(pictures[0]->showsPlayMark());
}

TEST_F(ReferenceCardTest, AReviewThatIsGoneShowsTheNeutralRowAndATapSaysSo)
{
    server.on(Envelope::kWorkReviewsRequest, [](const Envelope&) {
        Envelope reply;
        // Touching the field without filling it makes the reply a proper answer with an empty list
        // of reviews. The server is thus reachable and the review simply is not there, which is a
        // different case from a refusal.
        reply.mutable_work_reviews_response();
        return std::optional<Envelope>(reply);
    });
    // Has to be in place before the tap, whose message is read back from it.
    ASSERT_NE(installAppMessenger(&window), nullptr);
    auto* card = new ContentReferenceCard(api, contentReference(QStringLiteral("review"), 12), true, 0, {}, &window);
    ASSERT_TRUE(waitUntil([&] { return server.received(Envelope::kWorkReviewsRequest).size() == 1; }));
    FakeClock::settle();
    // A missing review still gives a row with the general label; that it is gone is said only when
    // the row is tapped.
    ASSERT_TRUE(waitUntil([&] { return card->shown() == ContentReferenceCard::Shown::row; }));
    EXPECT_EQ(card->label(), QStringLiteral("Reviews"));
    card->tap();
    ASSERT_TRUE(waitUntil([&] { return appMessenger()->currentText() == QStringLiteral("Original unavailable"); }));
    // The card asks again after an opening (likes may have changed).
    ASSERT_TRUE(waitUntil([&] { return server.received(Envelope::kWorkReviewsRequest).size() == 3; }));
}

}  // namespace
}  // namespace kestu::tests
