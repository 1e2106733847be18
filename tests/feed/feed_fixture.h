// What the feed tests share: a client of the fake server, posts made from
// short descriptions, and the record of likes emptied after each test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/feed/post_sync.h"
#include "kestu.pb.h"
#include "tests/support/api_fixture.h"
#include "tests/support/singletons.h"

namespace kestu::tests {

inline const bool feedPostSyncReset = registerSingletonReset(ResetLayer::chat, [] { resetPostSync(); });

// `mime` "video/mp4", "image/jpeg", "audio/mpeg" and so on.
inline Attachment feedMedia(std::uint64_t id, const std::string& mime, std::uint64_t size = 1000)
{
    Attachment media;
    media.set_id(id);
    media.set_mime_type(mime);
    media.set_size(size);
    return media;
}

inline Post feedPost(std::uint64_t id, const std::string& kind = "text", std::vector<Attachment> media = {})
{
    Post post;
    post.set_id(id);
    post.set_kind(kind);
    post.mutable_author()->set_id(100 + id);
    post.set_text("post " + std::to_string(id));
    for (auto& item : media)
        *post.add_media() = item;
    return post;
}

inline Envelope feedReply(const std::vector<Post>& posts)
{
    Envelope reply;
    auto* page = reply.mutable_feed_response();
    for (const auto& post : posts)
        *page->add_posts() = post;
    return reply;
}

inline std::vector<std::uint64_t> idsOf(const std::vector<Post>& posts)
{
    std::vector<std::uint64_t> ids;
    for (const auto& post : posts)
        ids.push_back(post.id());
    return ids;
}

}  // namespace kestu::tests
