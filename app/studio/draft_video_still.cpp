/*
 * Loads a poster for a local video in a coroutine started by the constructor and paints it under a
 * play mark. The load and setEffect() only mark the drawn image stale; shownPoster() rebuilds it
 * on the next read, so repaints in between reuse it.
 */
#include "app/studio/draft_video_still.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>

#include "app/core/async.h"
#include "app/media/recording.h"
#include "app/studio/story_editor.h"
#include "app/studio/story_video_preview.h"

namespace kestu {

DraftVideoStill::DraftVideoStill(QString file, QWidget* parent)
    : QWidget(parent)
    , _file(std::move(file))
{
    setObjectName(QStringLiteral("draftVideoStill"));
    runLogged(_load(), QStringLiteral("studio still"));
}

QCoro::Task<void> DraftVideoStill::_load()
{
    // The widget can be deleted during the wait; the pointer is then null and no member may be
    // touched.
    QPointer<DraftVideoStill> self(this);
    auto posting = videoPoster(_file, true);
    const std::optional<QByteArray> jpeg = co_await posting;
    if (!self)
        co_return;
    // Set even when no poster came, so asked() with a null poster() means there is none.
    _asked = true;
    if (jpeg)
        _poster = QImage::fromData(*jpeg, "JPEG");
    _shownStale = true;
    update();
    emit posterArrived();
}

void DraftVideoStill::setEffect(StoryEffect effect)
{
    if (effect == _effect)
        return;
    _effect = effect;
    _shownStale = true;
    update();
}

const QImage& DraftVideoStill::shownPoster()
{
    if (_shownStale) {
        _shown = storyEffectImage(_poster, _effect);
        _shownStale = false;
    }
    return _shown;
}

void DraftVideoStill::paintEvent(QPaintEvent*)
{
    const QImage& poster = shownPoster();
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), QColor(0, 0, 0, 138));
    if (!poster.isNull()) {
        // Cropped to fill.
        const QSizeF covered = QSizeF(poster.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
        // A 320x180 poster in a 100x100 widget becomes about 178x100 and starts at x = -39.
        const QRectF target(QPointF((width() - covered.width()) / 2, (height() - covered.height()) / 2), covered);
        painter.setClipRect(rect());
        painter.drawImage(target, poster);
    }
    paintIcon(painter, kStoryPlayCircle, QRectF(QRectF(rect()).center() - QPointF(26, 26), QSizeF(52, 52)), 52,
              Qt::white);
}

}  // namespace kestu
