// What the local server decides about published media: a story whose
// picture is marked as adult is refused with the word the client turns into
// its own text, and a vertical video kept for the videos stays off its
// owner's page while the feed's post and the archive still hold it.
#include <gtest/gtest.h>

#include "app/net/api_content.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/media/media.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "tests/support/await.h"
#include "tests/support/local_server_fixture.h"

namespace kestu::tests {
namespace {

// Logs anna in before each test, so what goes through session().api() is published under her
// account.
class PublishLocal : public LocalServerFixture {
protected:
    void SetUp() override
    {
        LocalServerFixture::SetUp();
        await(session().login(QStringLiteral("anna"), QStringLiteral("anna-secret")));
    }

    void TearDown() override
    {
        // The media object is reached through a global, so it is cleared before the base fixture's
        // own teardown and cannot carry over into a later test.
        setMedia(nullptr);
        LocalServerFixture::TearDown();
    }

    std::uint64_t medium(const char* mime, const char* name)
    {
        // The body is 64 equal bytes and no real picture, so the server's answers in these tests
        // have to come from the name, the type and the stated size, 720 by 1280, which is upright.
        return devserver::storeMedium(*server, anna, QByteArray(64, 'm'), QString::fromLatin1(mime),
                                      QString::fromLatin1(name), 720, 1280);
    }
};

TEST_F(PublishLocal, AStoryWithAMarkedPictureIsRefusedAsAdultMedia)
{
    // The first two rows differ in the file name alone, which pins the refusal to the name. The
    // third has a matching name as well but goes out as a video, so the kind has to be weighed
    // before the name.
    const struct {
        const char* what;
        const char* mime;
        const char* name;
        const char* kind;
        bool refused;
    } cases[] = {
        {"a marked picture", "image/jpeg", "Adult-beach.jpg", "photo", true},
        {"any other picture", "image/jpeg", "beach.jpg", "photo", false},
        {"a video is not looked at", "video/mp4", "adult-clip.mp4", "video", false},
    };
    for (const auto& c : cases) {
        PostStoryOptions options;
        options.mediaId = medium(c.mime, c.name);
        const StoryResponse answer = await(api::postStory(session().api(), QString::fromLatin1(c.kind), {}, options));
        EXPECT_EQ(answer.ok(), !c.refused) << c.what;
        EXPECT_EQ(answer.error(), c.refused ? "adult_media" : "") << c.what;
    }
}

TEST_F(PublishLocal, AVerticalVideoForTheVideosAloneStaysOffItsPage)
{
    CreatePostOptions reel;
    reel.mediaIds = {medium("video/mp4", "reel.mp4")};
    reel.reelsOnly = true;
    const Post made = await(api::createPost(session().api(), QStringLiteral("user"), anna, QStringLiteral("vertical"),
                                            true, reel));
    EXPECT_TRUE(made.reels_only());
    // A copy of the first post's options with a new medium and the flag turned off, so the flag is
    // what separates the two videos.
    CreatePostOptions page = reel;
    page.mediaIds = {medium("video/mp4", "page.mp4")};
    page.reelsOnly = false;
    const Post shown = await(api::createPost(session().api(), QStringLiteral("user"), anna,
                                             QStringLiteral("vertical"), true, page));
    // This picture has the same upright size as the videos, so its type is the reason the server
    // drops the flag.
    CreatePostOptions roll;
    roll.mediaIds = {medium("image/jpeg", "roll.jpg")};
    roll.reelsOnly = true;
    const Post photos = await(api::createPost(session().api(), QStringLiteral("user"), anna, QStringLiteral("roll"),
                                              true, roll));
    EXPECT_FALSE(photos.reels_only()) << "only a vertical video is kept for the videos";

    const auto fetched = await(api::getPost(session().api(), made.id()));
    ASSERT_TRUE(fetched);
    EXPECT_TRUE(fetched->reels_only()) << "stored, not only echoed";
    std::vector<std::uint64_t> onPage;
    for (const Post& post : await(api::ownerPosts(session().api(), anna, QStringLiteral("user"))))
        onPage.push_back(post.id());
    // The order is checked too: the page lists the newest post first, so the photo made last comes
    // before the second video, and the first video is absent.
    EXPECT_EQ(onPage, (std::vector<std::uint64_t>{photos.id(), shown.id()}));
}

}  // namespace
}  // namespace kestu::tests
