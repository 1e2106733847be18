// The story as it will be published, on the studio's story stage: the media
// under its colour effect, the GIF, the frame and text on a layer of their
// own (the one the overlay capture draws), the link pill on top; each
// element moved by a finger or the mouse, pinched and turned by two fingers,
// or scaled by the wheel and turned by Shift and the wheel.
#pragma once

#include <functional>
#include <optional>

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtGui/QPainterPath>
#include <QtGui/QTransform>
#include <QtWidgets/QWidget>

#include "app/studio/story_edits.h"
#include "app/studio/story_gesture.h"

class QMovie;

namespace kestu {

// The default story shape while the media is being measured, or when it cannot be.
inline constexpr double kStoryDefaultRatio = 9.0 / 16.0;
// The GIF's box is this part of the stage's width.
inline constexpr double kStoryGifShare = 0.28;
inline constexpr double kStoryTextShare = 0.075;
inline constexpr double kStoryOutlineShare = 0.11;

// The colour effect applied to a picture with one table per channel.
QImage storyEffectImage(const QImage& source, StoryEffect effect);
// The same in the picture's own buffer (video frames).
void applyStoryEffect(QImage& image, StoryEffect effect);

// Where an element of `size` sits on a stage of `stage` at `position`: its
// transform maps the element's own rectangle (0, 0, size) onto the stage.
QTransform storyElementTransform(const StoryElementPosition& position, QSizeF size, QSizeF stage);

struct StoryEditorCallbacks {
    std::function<void()> onText;
    std::function<void()> onLink;
    std::function<void()> onGif;
};

class StoryEditorPreview : public QWidget {
    Q_OBJECT
public:
    StoryEditorPreview(QString file, bool video, StoryEdits* edits, bool still, StoryEditorCallbacks callbacks,
                       QWidget* parent = nullptr);
    ~StoryEditorPreview() override;

    double ratio() const { return _ratio; }
    // The media has been measured and decoded (or found unreadable).
    bool measured() const { return _measured; }
    // The centred box the story fills.
    QRectF storyBox() const;
    QWidget* overlayLayer() const { return _layer; }
    // The element's shape on this widget, none when it is not shown.
    std::optional<QPolygonF> elementShape(StoryElementKind kind) const;
    // The edits changed from outside (the element editor, the story tools).
    void editsChanged();

    QSize sizeHint() const override { return QSize(360, 640); }

signals:
    // A gesture moved an element.
    void moved();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    friend class StoryOverlayLayer;
    friend class StoryLinkLayer;
    QCoro::Task<void> _measure();
    void _loadGif();
    QSizeF _elementSize(StoryElementKind kind) const;
    // Where the element is drawn in the stage, with room for its outline.
    QRect _elementBounds(StoryElementKind kind) const;
    // A drag step: repaints where the element was and is now, on its own layer.
    void _repaintMoved(StoryElementKind kind, const QRect& before);
    std::optional<StoryElementKind> _hit(QPointF at) const;
    void _tapped(std::optional<StoryElementKind> kind);
    void _paintText(QPainter& painter, QSizeF stage) const;
    // The text as a picture made by `_paintText` and kept while neither the
    // text nor its place changes, so that another element's drag step
    // copies it instead of filling its paths again.
    void _paintTextKept(QPainter& painter, QSizeF stage) const;
    void _paintTextAt(QPainter& painter, QSizeF stage, const QTransform& placed) const;
    void _paintGif(QPainter& painter, QSizeF stage) const;
    void _paintLink(QPainter& painter, QSizeF stage) const;

    QString _file;
    bool _video;
    StoryEdits* _edits;
    bool _still;
    StoryEditorCallbacks _callbacks;
    double _ratio = kStoryDefaultRatio;
    QImage _picture;  // as decoded
    QImage _shown;    // under the effect
    // `_shown` at the size it is drawn, so that a drag step copies pixels
    // instead of scaling the whole picture again.
    QImage _fitted;
    qint64 _fittedFrom = 0;
    // The text's glyphs and their outline as paths, made again only when the
    // text or its look changes: a drag step only fills them.
    struct TextPaths {
        QString key;
        QPainterPath glyphs;
        QPainterPath outline;
    };
    mutable TextPaths _textPaths;
    mutable QImage _textPicture;
    mutable QString _textPictureKey;
    std::optional<StoryEffect> _shownEffect;
    bool _broken = false;
    bool _measured = false;
    QMovie* _gif = nullptr;
    QString _gifFile;
    QWidget* _layer = nullptr;
    QWidget* _linkLayer = nullptr;
    class StoryVideoPreview* _player = nullptr;
    class DraftVideoStill* _stillView = nullptr;
    bool _videoTap = false;
    QPointF _videoPress;
    StoryStageGestures _gestures;
};

}  // namespace kestu
