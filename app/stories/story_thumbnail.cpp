/*
 * Loads one story picture through CachedImage and steps down to another source when a load fails.
 * load() builds the image, and imageChanged() reads its state, on the image's signals and once by
 * hand; a failure leads back into load() for the original or on to the caller's fallback. paint()
 * draws from the current source, and the widget repaints itself on changed().
 */
#include "app/stories/story_thumbnail.h"

#include <algorithm>

#include <QtGui/QPainter>

#include "app/media_views/cached_image.h"
#include "app/protocol/story.h"
#include "app/theme/theme.h"

namespace kestu {

StoryThumbnail::StoryThumbnail(const Story& story, int decodeWidth, Fallback fallback, QObject* parent)
    : QObject(parent)
    , _mediaId(story.media_id())
    , _size(story.has_media() ? story.media().size() : 0)
    , _video(storyKindOf(story.kind()) == StoryKind::video)
    , _decodeWidth(std::max(1, decodeWidth))
    , _fallback(std::move(fallback))
{
    // Without a media id there is nothing to load: the source is already the fallback when the
    // constructor returns, and no changed() is emitted for it.
    if (_mediaId == 0) {
        _source = Source::fallback;
        return;
    }
    load(true);
}

StoryThumbnail::~StoryThumbnail() = default;

void StoryThumbnail::load(bool thumb)
{
    CachedImageParams params;
    params.id = _mediaId;
    params.thumb = thumb;
    // The thumbnail's own size is unknown; the original's is the story's.
    params.category = thumb ? MediaCategory::thumb : MediaCategory::image;
    params.size = thumb ? 0 : _size;
    params.fit = ImageFit::cover;
    params.cacheWidth = _decodeWidth;
    _source = thumb ? Source::thumbnail : Source::original;
    _image = std::make_unique<CachedImage>(params);
    // While loading, nothing stands in: the caller's own backdrop shows.
    _image->setPlaceholder([](QPainter&, const QRectF&, const KestuSkin&) {});
    connect(_image.get(), &CachedImage::changed, this, &StoryThumbnail::imageChanged);
    // A load can already have failed or finished (an absent session, a
    // remembered picture) before the connection was made.
    imageChanged();
}

void StoryThumbnail::imageChanged()
{
    // Once the fallback is reached _image is empty, and a late signal from the released image ends
    // here.
    if (!_image)
        return;
    if (_image->state() == CachedImage::State::failed) {
        // Each failing source falls to the next: thumbnail, then (pictures
        // only) the original, then the fallback.
        if (_source == Source::thumbnail && !_video) {
            // This can run inside the image's own changed signal, so the image is released and
            // deleted later; destroying it here would take the sender away in the middle of its
            // call.
            _image.release()->deleteLater();
            load(false);
            return;
        }
        _image.release()->deleteLater();
        _source = Source::fallback;
    }
    Q_EMIT changed();
}

bool StoryThumbnail::shown() const { return _image && _image->state() == CachedImage::State::shown; }

QSize StoryThumbnail::pictureSize() const { return shown() ? _image->frame().size() : QSize(); }

void StoryThumbnail::paint(QPainter& painter, const QRectF& box, const KestuSkin& skin) const
{
    if (_source == Source::fallback) {
        if (_fallback)
            _fallback(painter, box, skin);
        return;
    }
    if (_image) {
        painter.save();
        // A covering picture can be larger than the box, so drawing is limited to it, within
        // whatever clip the caller has set.
        painter.setClipRect(box, Qt::IntersectClip);
        _image->paint(painter, box, skin);
        painter.restore();
    }
}

StoryThumbnailWidget::StoryThumbnailWidget(const Story& story, int decodeWidth, StoryThumbnail::Fallback fallback,
                                           QWidget* parent)
    : QWidget(parent)
    , _thumbnail(new StoryThumbnail(story, decodeWidth, std::move(fallback), this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(_thumbnail, &StoryThumbnail::changed, this, qOverload<>(&QWidget::update));
}

void StoryThumbnailWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    _thumbnail->paint(painter, QRectF(rect()), skinOf(this));
}

}  // namespace kestu
