// Where a post goes and the one road that publishes a post from local files:
// each file is re-encoded or compressed when that pays, uploaded in order,
// then one create or update request is sent. The session token taken at the
// start is checked before every item, every upload and the request.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <QCoro/QCoroTask>

#include "app/media/media.h"

namespace kestu {

class AppLocalizations;
class Attachment;
class Post;
class PostPlace;

struct PostTarget {
    QString kind;  // "user" or "channel"
    std::uint64_t id = 0;
    QString label;
    QString section;  // "" is the main wall

    // The label is only how the target is shown.
    bool operator==(const PostTarget& other) const
    {
        return kind == other.kind && id == other.id && section == other.section;
    }
};

size_t qHash(const PostTarget& target, size_t seed = 0);

// The create or update request itself failed (a refusal, a lost reply, a
// time-out); never tried again by the roads that publish.
class PublicationRequestFailed : public std::exception {
public:
    const char* what() const noexcept override { return "the publication request failed"; }
};

// The session changed under a publication.
class AccountChanged : public std::runtime_error {
public:
    AccountChanged()
        : std::runtime_error("Account changed")
    {
    }
};

// A video still over the upload limit in force once it was compressed.
class PostVideoTooLarge : public MediaTooLarge {
public:
    PostVideoTooLarge(std::int64_t size, std::int64_t limit)
        : MediaTooLarge(size)
        , _limit(limit)
    {
    }
    std::int64_t limit() const { return _limit; }

private:
    std::int64_t _limit;
};

// One item of a post's media: an attachment already on the server, or a
// local file.
using PostMediaItem = std::variant<std::uint64_t, QString>;

struct PublishPostFiles {
    std::vector<QString> files;
    std::vector<std::uint64_t> retainedMedia;
    std::optional<std::vector<PostMediaItem>> orderedMedia;
    std::vector<PostMediaItem> extras;
    std::shared_ptr<const Post> editing;
    QString layout;
    std::uint32_t mosaicTemplate = 0;
    bool reelsOnly = false;
    bool setPlace = false;
    // Sent with a create so that a repeated request gives the stored post.
    QString clientPostId;
    // Attachment ids of files uploaded by an earlier try of the same
    // publication, by path; filled as files go up.
    std::shared_ptr<QHash<QString, std::uint64_t>> uploaded;
};

// The created or updated post. Fails with AccountChanged, the file and
// upload errors unchanged, or PublicationRequestFailed.
QCoro::Task<Post> publishPostFromFiles(bool isPublic, QString kind, std::optional<PostPlace> place, QStringList tags,
                                       PostTarget target, QString text, PublishPostFiles options = {});

// The user's own profile first, then the channels where they are an author
// or redactor; the own profile alone when the chats cannot be fetched, and
// nothing without a signed-in user.
QCoro::Task<std::vector<PostTarget>> loadPostTargets(const AppLocalizations& texts);

// One pending media item of a publication.
struct PostUploadDraft {
    std::optional<std::uint64_t> existing;
    QByteArray bytes;  // empty for videos: they are sent from disk
    QString mimeType;
    QString fileName;
    bool video = false;
    std::optional<QString> path;
};

// A local file as an upload: name and type from the file's own name; a
// picture's bytes are read only when it is within the upload limit. A video
// is measured against the limit only once compressed.
PostUploadDraft postUploadDraftFromFile(const QString& path);
// Uploads one item and gives its attachment id; a poster that cannot be
// made or sent only leaves the video without one. A compressed copy of a
// video is deleted once it went up or the upload was given up.
QCoro::Task<std::uint64_t> uploadPostDraft(PostUploadDraft draft, std::function<void()> beforeUpload = {});
// What compresses a video before its upload (tests put their own here).
std::function<QCoro::Task<std::optional<QString>>(QString)>& postVideoCompressor();

}  // namespace kestu
