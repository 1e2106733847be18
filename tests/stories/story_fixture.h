// What the story tests share: a signed-in session on the fake server, stories
// and tray authors made from short descriptions, and the store emptied after
// each test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/stories/story_store.h"
#include "kestu.pb.h"
#include "tests/support/session_fixture.h"
#include "tests/support/singletons.h"

namespace kestu::tests {

inline const bool storyStoreReset = registerSingletonReset(ResetLayer::chat, [] { stories().reset(); });

inline StoryAuthor trayAuthor(std::uint64_t id, std::int64_t newestAt, bool allSeen, bool follows = true)
{
    StoryAuthor author;
    author.mutable_user()->set_id(id);
    author.mutable_user()->set_username("user" + std::to_string(id));
    author.set_newest_at(newestAt);
    author.set_all_seen(allSeen);
    author.set_viewer_follows(follows);
    return author;
}

inline Story makeStory(std::uint64_t id, std::uint64_t author, std::int64_t expiresAt, bool seen,
                       const std::string& kind = "text")
{
    Story story;
    story.set_id(id);
    story.set_author_id(author);
    story.set_kind(kind);
    story.set_text("story " + std::to_string(id));
    story.set_expires_at(expiresAt);
    story.set_created_at(expiresAt - 86'400);
    story.set_seen(seen);
    return story;
}

inline Envelope trayReply(const std::vector<StoryAuthor>& authors)
{
    Envelope reply;
    auto* tray = reply.mutable_story_tray_response();
    for (const auto& author : authors)
        *tray->add_authors() = author;
    return reply;
}

inline Envelope storiesReply(const std::vector<Story>& list)
{
    Envelope reply;
    auto* out = reply.mutable_stories_response();
    for (const auto& story : list)
        *out->add_stories() = story;
    return reply;
}

class StoryFixture : public SessionFixture {
protected:
    // The store's timer runs on this test's clock: stopped before it goes.
    void TearDown() override
    {
        stories().reset();
        EXPECT_TRUE(waitUntil([] { return !stories().refreshing(); })) << "a refresh outlived its test";
        SessionFixture::TearDown();
    }

    void signInAnna() { signIn({{anna, QStringLiteral("tok-anna")}}); }
    std::int64_t nowSeconds() const { return storyNowMs() / 1000; }
};

}  // namespace kestu::tests
