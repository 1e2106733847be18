// The last known like state and comment count of each post, app-wide, so two
// lists or screens that hold their own copies of a post show the same numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>

#include <QtCore/QObject>

namespace kestu {

struct PostLike {
    bool liked = false;
    int likes = 0;
    friend bool operator==(const PostLike&, const PostLike&) = default;
};

class PostSync : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Both tell the listeners only when the stored value changes.
    void setLike(std::uint64_t postId, bool liked, int likes);
    void setComments(std::uint64_t postId, int count);

    std::optional<PostLike> likeOf(std::uint64_t postId) const;
    std::optional<int> commentsOf(std::uint64_t postId) const;

Q_SIGNALS:
    void changed();

private:
    std::unordered_map<std::uint64_t, PostLike> _likes;
    std::unordered_map<std::uint64_t, int> _comments;
};

// The one record of the run, created on first use and never cleared.
PostSync& postSync();
// Tests start each case from an empty record.
void resetPostSync();

}  // namespace kestu
