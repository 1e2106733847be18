// A small picture of a story: the server's thumbnail of its media, decoded
// at the caller's width and covering its box. When the thumbnail cannot be
// had, a picture story falls back to its full-size picture; a video story,
// and a picture whose original fails too, show the caller's fallback (or
// nothing). It never shows a failure tile of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QtCore/QObject>
#include <QtCore/QSize>
#include <QtWidgets/QWidget>

#include "kestu_story.pb.h"

class QPainter;
class QRectF;

namespace kestu {

class CachedImage;
class KestuSkin;

class StoryThumbnail : public QObject {
    Q_OBJECT
public:
    using Fallback = std::function<void(QPainter&, const QRectF&, const KestuSkin&)>;
    enum class Source { thumbnail, original, fallback };

    // `decodeWidth` in pixels; an empty `fallback` draws nothing.
    StoryThumbnail(const Story& story, int decodeWidth, Fallback fallback = {}, QObject* parent = nullptr);
    ~StoryThumbnail() override;

    Source source() const { return _source; }
    // A decoded picture is there to draw.
    bool shown() const;
    int decodeWidth() const { return _decodeWidth; }
    // The decoded picture's size (empty while there is none).
    QSize pictureSize() const;
    void paint(QPainter& painter, const QRectF& box, const KestuSkin& skin) const;

Q_SIGNALS:
    void changed();

private:
    void load(bool thumb);
    void imageChanged();

    std::uint64_t _mediaId;
    std::uint64_t _size;
    bool _video;
    int _decodeWidth;
    Fallback _fallback;
    Source _source = Source::thumbnail;
    std::unique_ptr<CachedImage> _image;
};

// The same as a widget that fills its whole box.
class StoryThumbnailWidget : public QWidget {
    Q_OBJECT
public:
    StoryThumbnailWidget(const Story& story, int decodeWidth, StoryThumbnail::Fallback fallback = {},
                         QWidget* parent = nullptr);
    StoryThumbnail& thumbnail() { return *_thumbnail; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StoryThumbnail* _thumbnail = nullptr;
};

}  // namespace kestu
