/*
 * Shows a post draft's files as a row of fixed-size tiles and turns presses and drags on them into
 * calls on the draft. The draft alone holds the order: tiles have no objects of their own, and a
 * tile index is a strip position that the sizes of the draft's lists split back into media, audio
 * or document. Edits go to the draft, whose changed signal leads back to sync(), which sizes the
 * strip and starts decoding new pictures. Finished pictures are cached by file name, and painting
 * draws from that cache.
 */
#include "app/studio/post_tray.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFutureWatcher>
#include <QtGui/QImageReader>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "app/media/media.h"
#include "app/studio/post_draft.h"
#include "app/theme/theme.h"
#include "app/widgets/icons.h"

namespace kestu {

namespace {

constexpr Icon postTrayVideoIcon{0xe04b};
constexpr Icon postTrayAudioIcon{0xe405};
constexpr Icon postTrayDocumentIcon{0xe873};

// Runs on a worker thread, so it touches no widget. Wider files are shrunk while being read: at
// width 160 a 4000×3000 photo comes out as 160×120. For a 10000×50 strip the height would round
// down to 0, which max() raises to 1. An unreadable file gives a null image.
QImage postTrayDecode(const QString& file, int width)
{
    QImageReader reader(file);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && size.width() > width)
        reader.setScaledSize(QSize(width, std::max(1, size.height() * width / size.width())));
    return reader.read();
}

}  // namespace

PostTray::PostTray(PostDraft* draft, QWidget* parent)
    : QWidget(parent)
    , _draft(draft)
{
    setObjectName(QStringLiteral("postTray"));
    followSkin(this);
    connect(draft, &PostDraft::changed, this, &PostTray::sync);
    sync();
}

int PostTray::tileCount() const
{
    // _draft is a QPointer and turns null when the draft is destroyed; the tray then counts no
    // tiles.
    if (!_draft)
        return 0;
    return int(_draft->media().size() + _draft->audio().size() + _draft->documents().size());
}

// Checks neither the draft nor the index, so callers must. With two media and one audio file,
// index 2 is the audio file and index 3 the first document.
QString PostTray::fileOf(int index) const
{
    const int media = int(_draft->media().size());
    const int audio = int(_draft->audio().size());
    if (index < media)
        return _draft->media().at(index);
    if (index < media + audio)
        return _draft->audio().at(index - media);
    return _draft->documents().at(index - media - audio);
}

QRect PostTray::tileRect(int index) const
{
    return QRect(kPadding + index * (kTileWidth + kTileGap), 4, kTileWidth, kHeight - 8);
}

QRect PostTray::removeRect(int index) const
{
    const QRect tile = tileRect(index);
    // Hangs over the tile's top right corner: tile 0 spans x 12 to 67 and its button 55 to 72,
    // short of tile 1 at 76.
    return QRect(tile.right() - 12, tile.top() - 6, 18, 18);
}

std::optional<int> PostTray::numberOf(int index) const
{
    const int media = _draft ? int(_draft->media().size()) : 0;
    if (media < 2 || index < 0 || index >= media)
        return std::nullopt;
    return index + 1;
}

bool PostTray::isVideoTile(int index) const
{
    return _draft && index >= 0 && index < _draft->media().size() && isVideoFileName(_draft->media().at(index));
}

bool PostTray::hasPicture(int index) const
{
    return _draft && index >= 0 && index < _draft->media().size() && !_pictures.value(fileOf(index)).isNull();
}

QSize PostTray::sizeHint() const
{
    if (tileCount() == 0)
        return QSize(0, 0);
    // Every tile brings a gap, the last one too: three tiles ask for 24 + 3 × 64 = 216.
    return QSize(2 * kPadding + tileCount() * (kTileWidth + kTileGap), kHeight);
}

void PostTray::sync()
{
    // An empty tray takes no space at all.
    const bool empty = tileCount() == 0;
    setFixedHeight(empty ? 0 : kHeight);
    setVisible(!empty);
    if (_draft) {
        // _decoding holds the files under way and _pictures the finished ones, so a file is
        // decoded once. A failed decode is cached as a null image and is not tried again.
        for (const QString& file : _draft->media())
            if (!isVideoFileName(file) && !_pictures.contains(file) && !_decoding.contains(file))
                decode(file);
    }
    updateGeometry();
    update();
}

void PostTray::decode(const QString& file)
{
    _decoding.insert(file);
    // The watcher is the tray's child, so a result that comes after the tray has gone is dropped.
    // It is connected before it gets its future, so that a very quick decode is still noticed, and
    // its handler runs on the tray's thread, where the cache is used.
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, file] {
        _decoding.remove(file);
        _pictures.insert(file, watcher->result());
        watcher->deleteLater();
        update();
    });
    watcher->setFuture(QtConcurrent::run(postTrayDecode, file, int(kDecodeWidth)));
}

void PostTray::drop(int from, int to)
{
    if (_draft)
        _draft->move(from, to);
}

void PostTray::removeTile(int index)
{
    if (!_draft || index < 0 || index >= tileCount())
        return;
    // Audio is removed by its place in its own list, so with two media strip index 2 becomes audio
    // index 0. Documents are removed by file name.
    const int media = int(_draft->media().size());
    const int audio = int(_draft->audio().size());
    if (index < media)
        _draft->removeAt(index);
    else if (index < media + audio)
        _draft->removeAudioAt(index - media);
    else
        _draft->removeDocument(fileOf(index));
}

int PostTray::tileAt(const QPoint& point) const
{
    // The hit area reaches 6 px into the 8 px gap on the right, so no point belongs to two tiles.
    for (int i = 0; i < tileCount(); ++i)
        if (tileRect(i).adjusted(0, -6, 6, 0).contains(point))
            return i;
    return -1;
}

void PostTray::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // Remove buttons overlap their tiles and are tested first, or a press on one would begin a
    // drag.
    for (int i = 0; i < tileCount(); ++i) {
        if (removeRect(i).contains(at)) {
            removeTile(i);
            return;
        }
    }
    const int tile = tileAt(at);
    if (tile >= 0) {
        _pressed = tile;
        _pressPoint = at;
    }
}

void PostTray::mouseMoveEvent(QMouseEvent* event)
{
    if (!_pressed || !_pressPoint)
        return;
    const QPoint at = event->position().toPoint();
    // A press becomes a drag once the distances across and down add up to more than 6, so 4 across
    // and 3 down is enough. It then stays a drag even if the pointer comes back.
    if (!_dragging && (at - *_pressPoint).manhattanLength() > 6)
        _dragging = _pressed;
    if (_dragging) {
        _dragX = at.x() - _pressPoint->x();
        update();
    }
}

void PostTray::mouseReleaseEvent(QMouseEvent* event)
{
    if (_dragging) {
        const int from = *_dragging;
        const int count = tileCount();
        // The dragged tile's centre picks the slot. Tile 0 has its centre at 39; moved 70 to the
        // right it is at 109, and (109 - 12) / 64 gives slot 1. Drops beyond either end are held
        // to the first or last tile.
        const int centre = tileRect(from).center().x() + _dragX;
        int to = (centre - kPadding) / (kTileWidth + kTileGap);
        to = std::clamp(to, 0, std::max(0, count - 1));
        _dragging.reset();
        _dragX = 0;
        drop(from, to);
    }
    _pressed.reset();
    _pressPoint.reset();
    update();
    QWidget::mouseReleaseEvent(event);
}

void PostTray::paintEvent(QPaintEvent*)
{
    if (!_draft)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int media = int(_draft->media().size());
    const int audio = int(_draft->audio().size());
    const auto paintTile = [&](int i, QRect tile) {
        QPainterPath clip;
        clip.addRoundedRect(tile, 8, 8);
        const QString file = fileOf(i);
        const QImage picture = i < media ? _pictures.value(file) : QImage();
        if (!picture.isNull() && !isVideoTile(i)) {
            p.save();
            p.setClipPath(clip);
            // The picture covers the tile and keeps its proportions: 160×120 becomes 74×56 for a
            // 56×56 tile, and the clip cuts off about 9 px on each side.
            const QSize filled = picture.size().scaled(tile.size(), Qt::KeepAspectRatioByExpanding);
            const QRect target(tile.center() - QPoint(filled.width() / 2, filled.height() / 2), filled);
            p.drawImage(target, picture);
            p.restore();
        } else {
            // Besides videos, audio and documents, a picture that is not decoded yet or could not
            // be read gets this plain tile with an icon.
            p.fillPath(clip, QColor(255, 255, 255, 31));
            const Icon icon = i < media ? postTrayVideoIcon : i < media + audio ? postTrayAudioIcon
                                                                                : postTrayDocumentIcon;
            paintIcon(p, icon, tile, 22, QColor(255, 255, 255, 179));
        }
        if (const auto number = numberOf(i)) {
            const QRectF badge(tile.left() + 3, tile.bottom() - 3 - 16, 16, 16);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 222));
            p.drawEllipse(badge);
            QFont f = font();
            f.setPixelSize(10);
            f.setBold(true);
            p.setFont(f);
            p.setPen(Qt::white);
            p.drawText(badge, Qt::AlignCenter, QString::number(*number));
        }
        const QRect remove = removeRect(i);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 222));
        p.drawEllipse(remove);
        paintIcon(p, Icons::close, remove, 12, Qt::white);
    };
    // The dragged tile is left out here and painted last, so that it lies over its neighbours.
    for (int i = 0; i < tileCount(); ++i)
        if (!_dragging || *_dragging != i)
            paintTile(i, tileRect(i));
    // The dragged tile floats without a shadow.
    if (_dragging)
        paintTile(*_dragging, tileRect(*_dragging).translated(_dragX, 0));
}

}  // namespace kestu
