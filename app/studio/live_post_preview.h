// The post being composed in the studio, shown as the feed's card shows a
// post: the draft's local files stand in for uploaded attachments and the
// studio's caption editor stands where the text would be. It follows every
// change of the draft.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "kestu_post.pb.h"

namespace kestu {

class ApiService;
class PostCard;
class PostDraft;
class PostListController;
class User;
enum class ImageFit;

// A local file's attachment id is the complement of its place among the
// draft's files, so the top bit is set; a server id never has it.
inline bool isLocalPostAttachment(std::uint64_t id)
{
    return (id >> 63) != 0;
}
inline std::size_t localPostAttachmentIndex(std::uint64_t id)
{
    return std::size_t(~id);
}

// The draft's files in the order the post shows them: media, audio, documents.
QStringList livePostFiles(const PostDraft& draft);
// Those files as attachments; the first media file carries `firstSize`.
std::vector<Attachment> livePostAttachments(const PostDraft& draft, QSize firstSize);

struct LivePostInput {
    const Post* edited = nullptr;
    std::optional<PostPlace> place;
    std::vector<Attachment> retained;
    const User* me = nullptr;
    std::int64_t createdAt = 0;
    QSize firstSize;
};
// The post the preview shows.
Post livePreviewPost(const PostDraft& draft, const LivePostInput& input);

class LivePostPreview : public QWidget {
    Q_OBJECT
public:
    // The picture width a local photo is decoded at.
    static constexpr int pictureWidth = 900;

    LivePostPreview(PostDraft* draft, QWidget* caption, std::optional<Post> edited, std::optional<PostPlace> place,
                    std::vector<Attachment> retained, ApiService& api, QWidget* parent = nullptr);
    ~LivePostPreview() override;

    void setPlace(std::optional<PostPlace> place);
    void setRetained(std::vector<Attachment> retained);

    const Post& post() const { return _post; }
    PostCard* card() const { return _card; }
    // The first media file last measured, how many measurements were
    // started, and the size found (0 × 0 until it is known).
    const QString& measuredPath() const { return _measuredPath; }
    int measureCount() const { return _measureCount; }
    QSize measuredSize() const { return _size; }
    // The view of the local file at `path`, while it exists.
    QWidget* localView(const QString& path) const { return _views.value(path); }

signals:
    // A measurement of the first media file came back.
    void measured();

private:
    void rebuild();
    QCoro::Task<void> _measure(QString path, std::uint64_t generation);
    QWidget* _localMedia(const Attachment& attachment, ImageFit fit, QWidget* parent);

    PostDraft* _draft;
    QPointer<QWidget> _caption;
    std::optional<Post> _edited;
    std::optional<PostPlace> _place;
    std::vector<Attachment> _retained;
    std::int64_t _createdAt = 0;
    PostListController* _controller = nullptr;
    PostCard* _card = nullptr;
    Post _post;
    QString _measuredPath;
    int _measureCount = 0;
    std::uint64_t _generation = 0;
    QSize _size;
    // The views of local files, kept by path across rebuilds of the card.
    QHash<QString, QPointer<QWidget>> _views;
};

}  // namespace kestu
