// Posts kept by the local server, for its feed requests, the demo world and
// the tests.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QtCore/QString>
#include <QtCore/QStringList>

#include "kestu.pb.h"

namespace kestu::devserver {

class Store;

struct NewPost {
    QString ownerKind = QStringLiteral("user");
    std::uint64_t ownerId = 0;  // the author for a user's post, the chat for a channel's
    std::uint64_t authorId = 0;
    QString kind = QStringLiteral("text");
    QString text{};
    bool isPublic = true;
    QString layout{};
    int mosaicTemplate = 0;
    bool feedFiltered = false;
    QStringList tags{};
    QString refKind{};
    std::uint64_t refId = 0;
    QString placeName{};
    double latitude = 0;
    double longitude = 0;
    std::int64_t createdAt = 0;  // seconds
    std::vector<std::uint64_t> media{};
    QString profileSection{};  // empty: the wall
};

std::uint64_t addPost(Store& store, const NewPost& post);
// The post as `viewer` sees it; none when it is gone or not for them.
std::optional<Post> postById(Store& store, std::uint64_t id, std::uint64_t viewer);
// A comment written straight into the store (the demo world's).
std::uint64_t addDemoComment(Store& store, std::uint64_t postId, std::uint64_t authorId, const QString& text,
                             std::uint64_t replyTo, std::int64_t at);

// The sections of a user's page besides the wall, in order.
struct PageSection {
    QString id;
    QString title;
    bool grid = false;
};
void setPageSections(Store& store, std::uint64_t userId, const std::vector<PageSection>& sections);
std::vector<PageSection> pageSectionsOf(Store& store, std::uint64_t userId);

}  // namespace kestu::devserver
