/*
 * Turns a draft's local files and text into a post and keeps it on display in a feed card while
 * the draft changes. Each change runs rebuild(), which makes a fresh post, drops the views of
 * files that left the draft, and hands the post to the controller and the card. The card gets its
 * views of local files through _localMedia(), where the attachment id leads back to a place in
 * livePostFiles(). Those views are kept by path and lent to the card inside a holder. The first
 * media file is measured asynchronously, and its size arrives through one more rebuild().
 */
#include "app/studio/live_post_preview.h"

#include <algorithm>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QDateTime>
#include <QtCore/QTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QVBoxLayout>

#include <qcoro/qcorofuture.h>

#include "app/core/async.h"
#include "app/feed/feed_controller.h"
#include "app/feed/post_card.h"
#include "app/media/media.h"
#include "app/media_views/cached_image.h"
#include "app/net/session.h"
#include "app/playback/video_probe.h"
#include "app/studio/draft_video_still.h"
#include "app/studio/post_draft.h"
#include "app/studio/studio_audio_preview.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/icons.h"
#include "kestu_auth.pb.h"

namespace kestu {

namespace {

enum class LocalFileKind { picture, video, audio, document };

// Reads back the types that livePostAttachments() writes. Whatever matches no test, "image/jpeg"
// included, counts as a picture, so a new type written there needs a case here too.
LocalFileKind livePostKindOf(const Attachment& attachment)
{
    const std::string& mime = attachment.mime_type();
    if (mime.rfind("audio/", 0) == 0)
        return LocalFileKind::audio;
    if (mime == "application/octet-stream")
        return LocalFileKind::document;
    return mime == "video/mp4" ? LocalFileKind::video : LocalFileKind::picture;
}

// A local photo, decoded on a worker once for the life of the view.
class LivePostPicture : public QWidget {
public:
    LivePostPicture(QString file, QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("livePostPicture"));
        // Connected before setFuture(), so that a decode which ends at once is still heard. The
        // watcher is a child of the view and goes with it.
        auto* watcher = new QFutureWatcher<QImage>(this);
        connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher] {
            _image = watcher->result();
            // Set after a failed decode too: it says that the worker has answered, while a null
            // _image says that there is nothing to draw.
            _decoded = true;
            watcher->deleteLater();
            update();
        });
        watcher->setFuture(QtConcurrent::run(decodeCachedPicture, std::move(file),
                                             std::optional<int>(LivePostPreview::pictureWidth)));
    }

    void setFit(ImageFit fit)
    {
        _fit = fit;
        update();
    }
    bool decoded() const { return _decoded; }
    const QImage& image() const { return _image; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (_image.isNull()) {
            // A faint ground while it decodes, or for a file that is no picture.
            painter.fillRect(rect(), skinOf(this).inset);
            return;
        }
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const auto mode = _fit == ImageFit::contain ? Qt::KeepAspectRatio
                          : _fit == ImageFit::fill  ? Qt::IgnoreAspectRatio
                                                    : Qt::KeepAspectRatioByExpanding;
        // The drawn size may exceed the widget. With cover, a 900 × 600 picture in a 300 × 300
        // view is drawn 450 × 300 from x = -75, and the clip cuts 75 pixels off each side.
        const QSizeF drawn = QSizeF(_image.size()).scaled(QSizeF(size()), mode);
        const QRectF target(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn);
        painter.setClipRect(rect());
        painter.drawImage(target, _image);
    }

private:
    QImage _image;
    bool _decoded = false;
    ImageFit _fit = ImageFit::cover;
};

// A document: its icon and its name, cut with an ellipsis.
class LivePostDocument : public QWidget {
public:
    LivePostDocument(QString name, QWidget* parent)
        : QWidget(parent)
        , _name(std::move(name))
    {
        setObjectName(QStringLiteral("livePostDocument"));
    }
    const QString& name() const { return _name; }
    QSize sizeHint() const override { return {240, 48}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF row = QRectF(rect()).adjusted(PostCard::mediaInset, 4, -PostCard::mediaInset, -4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(skin.inset);
        painter.drawRoundedRect(row, 10, 10);
        const QRectF icon(row.left() + 10, row.center().y() - 12, 24, 24);
        paintIcon(painter, Icons::insertDriveFile, icon, 24, skin.accent, layoutDirection());
        QFont font = this->font();
        font.setPixelSize(textPx(14));
        painter.setFont(font);
        painter.setPen(skin.text);
        // The name starts 10 pixels after the icon and ends 10 before the row's right edge, hence
        // the 20 taken off the width.
        const QRectF label(icon.right() + 10, row.top(), row.right() - icon.right() - 20, row.height());
        painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeading,
                         painter.fontMetrics().elidedText(_name, Qt::ElideRight, int(label.width())));
    }

private:
    QString _name;
};

// Where the card puts a local file's view. The view itself belongs to the
// preview, so that a rebuilt card keeps a playing row, a decoded picture or
// an asked poster; the holder hands it back when it goes.
class LivePostHolder : public QWidget {
public:
    LivePostHolder(QWidget* view, QWidget* home, double aspect, QWidget* parent)
        : QWidget(parent)
        , _view(view)
        , _home(home)
        , _aspect(aspect)
    {
        // setParent() takes the view out of whichever holder had it and also hides it, so show()
        // has to follow.
        view->setParent(this);
        view->show();
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // Deleting a widget deletes its children, so a view still inside has to move home first to be
    // there for the next card.
    ~LivePostHolder() override
    {
        // Taken by a newer holder already: that one keeps it.
        if (_view && _view->parentWidget() == this && _home) {
            _view->hide();
            _view->setParent(_home);
        }
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        if (!_view)
            return 0;
        // A view without a height for its width gives its size hint instead, as a document row
        // does with 48.
        if (_view->hasHeightForWidth())
            return _view->heightForWidth(width);
        return _view->sizeHint().height();
    }
    QSize sizeHint() const override { return _view ? _view->sizeHint() : QSize(); }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        if (!_view)
            return;
        // Zero lets the view fill the holder. Otherwise the largest box of that ratio is centred:
        // 16:9 in a 400 × 400 holder is 400 × 225 from y = 87.5, which rounding outwards makes 226
        // high from y = 87.
        if (_aspect <= 0) {
            _view->setGeometry(rect());
            return;
        }
        const QSizeF shown = QSizeF(_aspect, 1).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        _view->setGeometry(QRectF(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown)
                               .toAlignedRect());
    }

private:
    // Guarded, because rebuild() may delete the view while a holder still has it.
    QPointer<QWidget> _view;
    QPointer<QWidget> _home;
    double _aspect;
};

}  // namespace

// The order has to match livePostAttachments(): a file's index here is the one its attachment id
// encodes.
QStringList livePostFiles(const PostDraft& draft)
{
    QStringList files = draft.media();
    files += draft.audio();
    files += draft.documents();
    return files;
}

std::vector<Attachment> livePostAttachments(const PostDraft& draft, QSize firstSize)
{
    std::vector<Attachment> attachments;
    std::size_t index = 0;
    auto add = [&](const QString& path, const char* mime) {
        Attachment attachment;
        // Index 0 gives an id with all 64 bits set, index 2 gives 2^64 - 3, and a second
        // complement returns the index. The count covers the draft's files alone, so retained
        // attachments do not shift it.
        attachment.set_id(~std::uint64_t(index));
        attachment.set_mime_type(mime);
        attachment.set_filename(QFileInfo(path).fileName().toStdString());
        // Without media, index 0 falls on an audio file or a document, which gets no size. An
        // unmeasured QSize() is -1 × -1, and the clamp makes it 0 before the cast to unsigned.
        const bool first = index == 0 && !draft.media().isEmpty();
        attachment.set_width(first ? std::uint32_t(std::max(0, firstSize.width())) : 0);
        attachment.set_height(first ? std::uint32_t(std::max(0, firstSize.height())) : 0);
        attachments.push_back(std::move(attachment));
        ++index;
    };
    for (const QString& path : draft.media())
        add(path, isVideoFileName(path) ? "video/mp4" : "image/jpeg");
    for (const QString& path : draft.audio())
        add(path, "audio/mpeg");
    for (const QString& path : draft.documents())
        add(path, "application/octet-stream");
    return attachments;
}

Post livePreviewPost(const PostDraft& draft, const LivePostInput& input)
{
    Post post;
    if (input.me)
        *post.mutable_author() = *input.me;
    post.set_created_at(input.createdAt);
    const bool edited = input.edited != nullptr;
    const std::string kind = edited ? input.edited->kind() : std::string();
    // A new post, and an edited one whose kind is "article" or empty, is shown as a "roll"; other
    // kinds are kept.
    post.set_kind(!edited || kind == "article" || kind.empty() ? "roll" : kind);
    post.set_layout(draft.layout().toStdString());
    post.set_mosaic_template(std::uint32_t(std::max(0, draft.mosaicTemplate())));
    for (const Attachment& attachment : input.retained)
        *post.add_media() = attachment;
    for (Attachment& attachment : livePostAttachments(draft, input.firstSize))
        *post.add_media() = std::move(attachment);
    // An edited post keeps its owner, which may differ from the author set above from input.me. A
    // new post belongs to the user, with owner id 0 when there is none.
    if (edited) {
        post.set_owner_id(input.edited->owner_id());
        post.set_owner_kind(input.edited->owner_kind());
        post.set_owner_name(input.edited->owner_name());
    } else {
        post.set_owner_id(input.me ? input.me->id() : 0);
        post.set_owner_kind("user");
    }
    if (input.place)
        *post.mutable_place() = *input.place;
    post.set_text(draft.text().toStdString());
    return post;
}

// The draft is neither owned nor guarded, yet each rebuild() reads it, so it must outlive the
// preview. The creation time is taken once, so the date stays put while the draft changes.
LivePostPreview::LivePostPreview(PostDraft* draft, QWidget* caption, std::optional<Post> edited,
                                 std::optional<PostPlace> place, std::vector<Attachment> retained, ApiService& api,
                                 QWidget* parent)
    : QWidget(parent)
    , _draft(draft)
    , _caption(caption)
    , _edited(std::move(edited))
    , _place(std::move(place))
    , _retained(std::move(retained))
    , _createdAt(QDateTime::currentSecsSinceEpoch())
{
    setObjectName(QStringLiteral("livePostPreview"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    _controller = new PostListController(api, this);
    // Runs before the card is made, because the card is constructed from the controller and the id
    // of the post that this fills in. _card is still null here, hence the test at the end of
    // rebuild().
    rebuild();
    PostCardOptions options;
    options.showFollow = false;
    options.caption = _caption;
    options.mediaBuilder = [this](const Attachment& attachment, ImageFit fit, QWidget* parent) {
        return _localMedia(attachment, fit, parent);
    };
    _card = new PostCard(*_controller, _post.id(), options, this);
    _card->setOnOpen([](const Post&) {});
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_card);
    // The card keeps its own height however tall the space it is given.
    column->addStretch(1);
    connect(_draft, &PostDraft::changed, this, [this] { rebuild(); });
}

// Child widgets are deleted after this body has run, so _card is still valid here, and a caption
// left inside it would be deleted along with it.
LivePostPreview::~LivePostPreview()
{
    // The caption editor is the studio's: it outlives the card.
    if (_caption && _caption->parentWidget() != nullptr && _card && _card->isAncestorOf(_caption)) {
        _caption->hide();
        _caption->setParent(parentWidget());
    }
}

void LivePostPreview::setPlace(std::optional<PostPlace> place)
{
    _place = std::move(place);
    rebuild();
}

void LivePostPreview::setRetained(std::vector<Attachment> retained)
{
    _retained = std::move(retained);
    rebuild();
}

void LivePostPreview::rebuild()
{
    const QString first = _draft->media().isEmpty() ? QString() : _draft->media().first();
    // A measurement starts when the first media path changes, not on every edit. Moving photo B
    // ahead of photo A measures B; typing text afterwards keeps the size already found.
    if (!first.isEmpty() && first != _measuredPath) {
        // An older file's measurement is left to run out unheard.
        _measuredPath = first;
        _size = QSize();
        ++_measureCount;
        // From the next turn: a file read at once would otherwise land inside
        // this rebuild, before the card showed the file as not yet measured.
        const std::uint64_t generation = ++_generation;
        QTimer::singleShot(0, this, [this, first, generation] {
            runLogged(_measure(first, generation), QStringLiteral("post preview measure"));
        });
    }
    LivePostInput input;
    input.edited = _edited ? &*_edited : nullptr;
    input.place = _place;
    input.retained = _retained;
    input.me = session().user();
    input.createdAt = _createdAt;
    // When the media list empties, _measuredPath keeps the old path, so this comparison stops the
    // old size from being passed on.
    input.firstSize = first == _measuredPath ? _size : QSize();
    _post = livePreviewPost(*_draft, input);
    // Views of files no longer in the draft go.
    const QStringList files = livePostFiles(*_draft);
    // deleteLater() is used because the view may still sit in a holder of the current card. Its
    // entry goes at once, so a file that is added back gets a new view and not one about to be
    // deleted.
    for (auto it = _views.begin(); it != _views.end();) {
        if (!files.contains(it.key())) {
            if (it.value())
                it.value()->deleteLater();
            it = _views.erase(it);
        } else
            ++it;
    }
    _controller->setPosts({_post});
    if (_card)
        _card->setPost(_post);
}

// The path is taken by value because the coroutine goes on after its caller has returned. A file
// that cannot be read or probed ends with no size, and measured() is still emitted for it.
QCoro::Task<void> LivePostPreview::_measure(QString path, std::uint64_t generation)
{
    QPointer<LivePostPreview> self(this);
    QSize size;
    try {
        if (isVideoFileName(path)) {
            auto probing = probeVideo(path);
            const std::optional<VideoMeasure> video = co_await probing;
            if (video)
                size = QSize(video->width, video->height);
        } else {
            auto reading = QtConcurrent::run([path] {
                QFile file(path);
                return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            });
            const QByteArray bytes = co_await reading;
            if (!bytes.isEmpty()) {
                auto probing = probeImage(bytes);
                if (const std::optional<QSize> image = co_await probing)
                    size = *image;
            }
        }
    } catch (...) {
        size = QSize();
    }
    // While this was suspended the preview may have been destroyed or a newer file's measurement
    // started. No member may be touched before this test.
    if (!self || generation != self->_generation)
        co_return;
    self->_size = size.width() > 0 && size.height() > 0 ? size : QSize();
    // _measuredPath already names this file, so the rebuild starts no second measurement. The
    // signal follows it, so listeners find the post already updated.
    self->rebuild();
    emit self->measured();
}

// Returns null for an attachment that is not local or whose index lies past the draft's files.
// With two photos and one audio file, the audio's id ~2 gives index 2, the third path.
QWidget* LivePostPreview::_localMedia(const Attachment& attachment, ImageFit fit, QWidget* parent)
{
    if (!isLocalPostAttachment(attachment.id()))
        return nullptr;
    const QStringList files = livePostFiles(*_draft);
    const std::size_t index = localPostAttachmentIndex(attachment.id());
    if (index >= std::size_t(files.size()))
        return nullptr;
    const QString& path = files[qsizetype(index)];
    const LocalFileKind kind = livePostKindOf(attachment);
    // Null stands for a path not seen yet as well as for a view that has since been deleted;
    // either way a new view is made and takes the entry.
    QWidget* view = _views.value(path);
    if (!view) {
        switch (kind) {
        case LocalFileKind::audio: view = new StudioAudioPreview(path, this); break;
        case LocalFileKind::document:
            view = new LivePostDocument(QString::fromStdString(attachment.filename()), this);
            break;
        case LocalFileKind::picture: view = new LivePostPicture(path, this); break;
        case LocalFileKind::video: view = new DraftVideoStill(path, this); break;
        }
        _views.insert(path, view);
    }
    double aspect = 0;
    // The view is reused across rebuilds, so the fit is set again on each request.
    if (kind == LocalFileKind::picture)
        static_cast<LivePostPicture*>(view)->setFit(fit);
    // Cover leaves the aspect at 0, so the still fills the holder. Other fits use the attachment's
    // ratio, 1080 × 1920 giving 0.5625, or 16:9 while it has no size, as for a video that is not
    // the first media file.
    if (kind == LocalFileKind::video && fit != ImageFit::cover)
        aspect = attachment.width() >= 1 && attachment.height() >= 1
                     ? double(attachment.width()) / double(attachment.height())
                     : 16.0 / 9.0;
    return new LivePostHolder(view, this, aspect, parent);
}

}  // namespace kestu
