/*
 * Checks how stories are shown and kept: the card background, where a link sticker sits, when tray
 * entries expire, when a fetched story counts and how a repost link is built.
 */
#include <gtest/gtest.h>

#include "app/protocol/story.h"
#include "kestu_story.pb.h"

namespace kestu {
namespace {

TEST(Stories, TextCardBackground)
{
    Story story;
    EXPECT_EQ(storyBackground(story), 0xFF3A2E6Fu);
    story.set_bg(0xFF112233);
    EXPECT_EQ(storyBackground(story), 0xFF112233u);
    EXPECT_EQ(storyKindOf("video"), StoryKind::video);
    EXPECT_EQ(storyKindOf("reel"), StoryKind::other);
}

TEST(Stories, StickerSitsInTheFrame)
{
    const QRectF frame(10, 20, 90, 160);
    const auto centre = [&](float x, float y) {
        StoryLinkSticker sticker;
        sticker.set_x(x);
        sticker.set_y(y);
        return stickerCentre(sticker, frame);
    };
    EXPECT_EQ(centre(1, -1), frame.topRight());
    EXPECT_EQ(centre(-1, 1), frame.bottomLeft());
    EXPECT_EQ(centre(0, 0), frame.center());
    EXPECT_EQ(centre(0.5f, 0.5f), QPointF(10 + 67.5, 20 + 120));
}

TEST(Stories, TrayLifetimes)
{
    google::protobuf::RepeatedPtrField<StoryAuthor> authors;
    authors.Add()->set_newest_at(1000);
    authors.Add()->set_newest_at(500);
    EXPECT_EQ(trayEntryExpiresAt(authors[0]), 1000 + 86400);
    // The sweep is due at the earliest expiry, one day of 86400 seconds after the oldest entry, or
    // at the passed time if that is sooner.
    EXPECT_EQ(nextTraySweep(authors, std::nullopt), 500 + 86400);
    EXPECT_EQ(nextTraySweep(authors, 700), 700);
    EXPECT_EQ(nextTraySweep({}, std::nullopt), std::nullopt);
    EXPECT_EQ(nextTraySweep({}, 42), 42);
}

TEST(Stories, FetchCountsOnlyWhenOkWithAStory)
{
    StoryResponse reply;
    reply.mutable_story()->set_id(5);
    EXPECT_EQ(fetchedStory(reply), nullptr);
    reply.set_ok(true);
    ASSERT_NE(fetchedStory(reply), nullptr);
    EXPECT_EQ(fetchedStory(reply)->id(), 5u);
    reply.clear_story();
    EXPECT_EQ(fetchedStory(reply), nullptr);
}

TEST(Stories, RepostLinkCarriesItsFragment)
{
    EXPECT_EQ(repostLink("https://velk.example/story/12"), "https://velk.example/story/12#velk-repost");
    // An existing fragment is replaced, not extended.
    EXPECT_EQ(repostLink("https://velk.example/p/3#top"), "https://velk.example/p/3#velk-repost");
}

}  // namespace
}  // namespace kestu
