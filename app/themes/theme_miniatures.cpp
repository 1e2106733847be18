/*
 * Paints small likenesses of a theme: a ThemeSpec becomes a KestuSkin of its own, and that skin
 * gives the colours and the page. MiniBackdrop paints into a pixmap kept under a key and has its
 * picture decoded on a worker, whose result is taken up on the application's thread. ThemePreview
 * decodes its picture at once in setSpec and paints afresh on each paint event. Both share the
 * page, cover and corner helpers, and both repaint when themeImagesReady reports a change, because
 * a pattern or grain tile may not be there at the first paint.
 */
#include "app/themes/theme_miniatures.h"

#include <algorithm>
#include <cmath>

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QFutureWatcher>
#include <QtCore/QPointer>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>

#include "app/themes/backdrop.h"

namespace kestu {

namespace {

constexpr double kMiniPatternScale = 0.45;
constexpr double kMiniWallpaperDim = 0.45;

bool miniHasPicturePath(const KestuSkin& skin) { return skin.backgroundPath && !skin.backgroundPath->isEmpty(); }

// The picture scaled to cover `box`, centred.
void paintMiniCover(QPainter& p, const QRectF& box, const QImage& picture)
{
    // A 600x400 picture over a 100x100 box becomes 150x100 and starts 25 to the left of it. The
    // overhang is cut only by the clip the caller has set beforehand.
    const QSizeF size = QSizeF(picture.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(),
                        size.height());
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, picture);
    p.restore();
}

// The page of a miniature: the picture when there is one, else the backdrop
// in the miniature's look. False while a doodle tile is still being made.
bool paintMiniPage(QPainter& p, const QRectF& box, const KestuSkin& skin, const QImage& picture, double ratio)
{
    // A skin with a path but no picture yet paints nothing and still counts as complete: what it
    // waits for is the picture, whose arrival brings its own repaint, not a tile.
    if (miniHasPicturePath(skin) || !picture.isNull()) {
        if (!picture.isNull())
            paintMiniCover(p, box, picture);
        return true;
    }
    BackdropPainter frame;
    frame.look = miniatureLook(skin.look);
    frame.gradient = skin.pageGradient;
    frame.dark = skin.dark;
    bool complete = true;
    if (isDoodle(frame.look.pattern)) {
        frame.tile = doodleTile(frame.look.pattern, frame.look.patternScale, ratio);
        frame.tileRatio = ratio;
        complete = frame.tile.has_value();
    }
    // A texture too faint to matter asks for no grain, so a grain tile that is not ready cannot
    // keep such a page incomplete.
    if (frame.look.texture > 0.001) {
        frame.grain = grainTile();
        complete = complete && frame.grain.has_value();
    }
    frame.paint(p, box);
    return complete;
}

// Two bubbles and a composer at the bottom of the box.
void paintMiniChat(QPainter& p, const QRectF& box, const KestuSkin& skin)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // These sizes are fixed, not scaled. In a box from 0 to 100 the composer spans 84 to 94, the
    // own bubble 71 to 80 and the other one 58 to 67.
    const double rowBottom = box.bottom() - 6;
    const QRectF composerRow(box.left() + 6, rowBottom - 10, box.width() - 12, 10);
    p.setBrush(skin.inset);
    // In a box narrower than 25 the width would turn negative, hence the floor of 0.
    p.drawRoundedRect(QRectF(composerRow.left(), composerRow.top(), std::max(0.0, composerRow.width() - 13), 10), 5,
                      5);
    p.setBrush(skin.accent);
    p.drawEllipse(QRectF(composerRow.right() - 10, composerRow.top(), 10, 10));
    const double ownTop = composerRow.top() - 2 - 2 - 9;
    const QColor own = skin.mineGradient[1].isValid() ? skin.mineGradient[1] : skin.mineBubble;
    p.setBrush(own);
    p.drawRoundedRect(QRectF(box.right() - 6 - 36, ownTop, 36, 9), 5, 5);
    const double theirTop = ownTop - 2 - 2 - 9;
    p.setBrush(skin.theirBubble.isValid() ? skin.theirBubble : skin.panel);
    p.drawRoundedRect(QRectF(box.left() + 6, theirTop, 30, 9), 5, 5);
    p.restore();
}

// Must run before anything is painted into the box. It replaces the clip the painter had, so a
// borrowed painter needs a save before it and a restore after.
void clipMiniCorners(QPainter& p, const QRectF& box, double radius)
{
    if (radius <= 0) {
        p.setClipRect(box);
        return;
    }
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    p.setClipPath(path);
}

}  // namespace

PageLook miniatureLook(const PageLook& look)
{
    PageLook mini = look;
    mini.patternScale = kMiniPatternScale;
    mini.wallpaperDim = kMiniWallpaperDim;
    mini.wallpaperBlur = 0;
    return mini;
}

QImage decodePreviewPicture(const QByteArray& bytes, int width)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize native = reader.size();
    // Setting the size before reading lets the reader deliver the small image directly: 4000x3000
    // at width 600 is read as 600x450. The height is at least 1, so that a very flat picture does
    // not round to an empty size.
    if (native.isValid() && native.width() > 0)
        reader.setScaledSize(QSize(width, std::max(1, int(std::lround(double(native.height()) * width / native.width())))));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // The size was set for the picture as stored, before its orientation is applied. One stored as
    // 4000x3000 and turned a quarter comes out 450 wide and is brought to 600x800 here.
    if (image.width() != width)
        image = image.scaledToWidth(width, Qt::SmoothTransformation);
    return image;
}

// --- MiniBackdrop ---

MiniBackdrop::MiniBackdrop(ThemeSpec spec, bool showChat, QWidget* parent)
    : QWidget(parent)
    , _spec(std::move(spec))
    , _skin(KestuSkin::fromSpec(_spec))
    , _showChat(showChat)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The cache key says nothing of the tiles, so it has to be cleared for a new tile to show.
    connect(&themeImagesReady(), &ChangeNotifier::changed, this, [this] {
        _cacheKey.clear();
        update();
    });
}

void MiniBackdrop::setSpec(ThemeSpec spec)
{
    _spec = std::move(spec);
    _skin = KestuSkin::fromSpec(_spec);
    _picture = QImage();
    // Both keys go before loadPicture: with the old one still set, the same path and size would
    // return early and leave the picture null. A worker still busy for another key finds no match
    // and its result is dropped.
    _pictureKey.clear();
    _cacheKey.clear();
    loadPicture();
    update();
}

void MiniBackdrop::setCornerRadius(double radius)
{
    if (radius == _corner)
        return;
    _corner = radius;
    _cacheKey.clear();
    update();
}

void MiniBackdrop::resizeEvent(QResizeEvent*) { loadPicture(); }

void MiniBackdrop::showEvent(QShowEvent*) { loadPicture(); }

// Called on every change of spec, on resize and on show; an unchanged key starts no second decode.
// Without a size it does nothing and leaves the work to a later call. After a resize the old
// picture stays until the new one arrives.
void MiniBackdrop::loadPicture()
{
    if (!miniHasPicturePath(_skin) || width() <= 0 || height() <= 0)
        return;
    // At 120 wide and a ratio of 1.5 this asks for 360 pixels.
    const double dpr = devicePixelRatioF();
    // Twice the box, so covering a box of another shape stays sharp.
    const QSize pixels(int(std::lround(width() * dpr * 2)), int(std::lround(height() * dpr * 2)));
    const QString key = wallpaperKey(*_skin.backgroundPath, 0, pixels);
    if (key == _pictureKey)
        return;
    // Set before the work starts, so that further calls for the same key do not queue it again. It
    // also stays after a failed decode, which is then not retried until the size or the spec
    // changes.
    _pictureKey = key;
    // The watcher belongs to the application, not to this widget, so it can finish and delete
    // itself even when the widget has gone; the guarded pointer tells the two cases apart.
    auto* watcher = new QFutureWatcher<QImage>(qApp);
    QPointer<MiniBackdrop> self(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, qApp, [watcher, self, key] {
        const QImage image = watcher->result();
        watcher->deleteLater();
        if (!self || self->_pictureKey != key || image.isNull())
            return;  // gone, moved on, or unreadable: the area stays empty
        self->_picture = image;
        self->_cacheKey.clear();
        self->update();
    });
    // Started only after the connection is made, so the finish cannot be missed. The worker gets
    // copies of the path and size and never touches the widget.
    watcher->setFuture(QtConcurrent::run(&loadWallpaper, *_skin.backgroundPath, 0.0, pixels));
}

void MiniBackdrop::paintEvent(QPaintEvent*)
{
    const double dpr = devicePixelRatioF();
    // The skin is not part of the key, which is why setSpec clears it. The picture's cacheKey
    // changes when another image is put in.
    const QString key = QStringLiteral("%1x%2@%3|%4|%5")
                            .arg(width())
                            .arg(height())
                            .arg(dpr)
                            .arg(_corner)
                            .arg(_picture.cacheKey());
    if (key != _cacheKey || _cache.isNull()) {
        // The pixmap has device pixels, but its ratio lets the painter below work in widget units.
        // The transparent fill keeps the area outside the rounded corners see-through.
        _cache = QPixmap(size() * dpr);
        _cache.setDevicePixelRatio(dpr);
        _cache.fill(Qt::transparent);
        QPainter q(&_cache);
        q.setRenderHint(QPainter::Antialiasing);
        const QRectF box{QPointF(), QSizeF(size())};
        clipMiniCorners(q, box, _corner);
        const bool complete = paintMiniPage(q, box, _skin, _picture, dpr);
        if (_showChat)
            paintMiniChat(q, box, _skin);
        // A tile still being made: paint anew when it is ready.
        _cacheKey = complete ? key : QString();
    }
    QPainter p(this);
    p.drawPixmap(0, 0, _cache);
}

// --- ThemePreview ---

ThemePreview::ThemePreview(ThemeSpec spec, bool showBars, std::optional<QByteArray> wallpaper, QWidget* parent)
    : QWidget(parent)
    , _showBars(showBars)
{
    setSpec(std::move(spec), std::move(wallpaper));
    connect(&themeImagesReady(), &ChangeNotifier::changed, this, qOverload<>(&QWidget::update));
}

KestuSkin ThemePreview::skinFor(const ThemeSpec& spec) { return KestuSkin::fromSpec(spec, false, true); }

QImage ThemePreview::pictureFor(const KestuSkin& skin, const std::optional<QByteArray>& wallpaper)
{
    // Given bytes win even when they do not decode; the skin's file is not tried then. Reading and
    // decoding happen on the calling thread.
    if (wallpaper)
        return decodePreviewPicture(*wallpaper);
    if (!miniHasPicturePath(skin))
        return {};
    QFile file(*skin.backgroundPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return decodePreviewPicture(file.readAll());
}

// Leaving out `wallpaper` drops bytes given earlier and goes back to the skin's own file.
void ThemePreview::setSpec(ThemeSpec spec, std::optional<QByteArray> wallpaper)
{
    _spec = std::move(spec);
    _skin = skinFor(_spec);
    _picture = pictureFor(_skin, wallpaper);
    update();
}

ThemePreview::Parts ThemePreview::parts() const { return partsFor(QSizeF(size()), _skin); }

ThemePreview::Parts ThemePreview::partsFor(QSizeF size, const KestuSkin& skin)
{
    // At 200x300 the unit is 2: the header is 32 high, the composer starts at 268, the dot at 172,
    // and the field runs from 10 to 166.
    const double u = size.width() / 100.0;
    const double w = size.width();
    const double h = size.height();
    Parts out;
    out.cardRadius = 8 * u;
    out.bubbleRadius = skin.radius / 20.0 * 5 * u;
    out.header = QRectF(0, 0, w, 16 * u);
    out.title = QRectF(6 * u, (16 * u - 4 * u) / 2, 34 * u, 4 * u);
    out.composer = QRectF(0, h - 16 * u, w, 16 * u);
    out.dot = QRectF(w - 5 * u - 9 * u, out.composer.center().y() - 4.5 * u, 9 * u, 9 * u);
    out.field = QRectF(5 * u, out.composer.center().y() - 4 * u, std::max(0.0, out.dot.left() - 3 * u - 5 * u), 8 * u);
    // From the composer up: a 4u gap, then three rows of 2.5u + 11u + 2.5u.
    double bottom = out.composer.top() - 4 * u;
    const double widths[3] = {38 * u, 60 * u, 52 * u};
    const bool right[3] = {false, true, false};
    // Rows are laid from the bottom up, so `k` counts against `i`: the lowest bubble, index 2,
    // takes the first width. At 100x150 the tops are 116.5, 100.5 and 84.5 for bubbles 2, 1 and 0.
    // A low widget lets the upper ones run into the header.
    for (int i = 2, k = 0; i >= 0; --i, ++k) {
        const double top = bottom - 2.5 * u - 11 * u;
        const double bw = widths[k];
        const double left = right[k] ? w - 6 * u - bw : 6 * u;
        out.bubbles[i] = QRectF(left, top, bw, 11 * u);
        bottom = top - 2.5 * u;
    }
    return out;
}

void ThemePreview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paint(p, QRectF(QPointF(), QSizeF(size())), _skin, _picture, _showBars);
}

void ThemePreview::paint(QPainter& p, const QRectF& box, const KestuSkin& skin, const QImage& picture, bool showBars)
{
    const Parts local = partsFor(box.size(), skin);
    const double u = box.width() / 100.0;
    p.save();
    // The parts are worked out from a zero origin, so the painter is moved to the box; the restore
    // at the end gives the caller back its origin and clip.
    p.translate(box.topLeft());
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area(QPointF(), box.size());
    clipMiniCorners(p, area, local.cardRadius);
    // Whether the page was complete is not passed on. The widget repaints on themeImagesReady; a
    // view that calls this directly has to listen for that itself.
    if (!picture.isNull())
        paintMiniCover(p, area, picture);
    else
        paintMiniPage(p, area, skin, QImage(), p.device() ? p.device()->devicePixelRatioF() : 1.0);

    p.setPen(Qt::NoPen);
    if (showBars) {
        p.fillRect(local.header, skin.barGradient.brush(local.header));
        p.fillRect(local.composer, skin.barGradient.brush(local.composer));
    }
    QColor title = skin.text;
    // Multiplied rather than set, so a text colour already at half opacity ends at 0.4.
    title.setAlphaF(title.alphaF() * 0.8);
    p.setBrush(title);
    p.drawRoundedRect(local.title, 2 * u, 2 * u);

    const QColor theirs = skin.theirBubble.isValid() ? skin.theirBubble : skin.panel;
    p.setBrush(theirs);
    p.drawRoundedRect(local.bubbles[0], local.bubbleRadius, local.bubbleRadius);
    p.drawRoundedRect(local.bubbles[2], local.bubbleRadius, local.bubbleRadius);
    // The own bubble runs top to bottom through its colours; one colour is
    // used twice.
    const QColor first = skin.mineGradient[0].isValid() ? skin.mineGradient[0] : skin.mineBubble;
    const QColor second = skin.mineGradient[1].isValid() ? skin.mineGradient[1] : first;
    QLinearGradient own(local.bubbles[1].topLeft(), local.bubbles[1].bottomLeft());
    own.setColorAt(0, first);
    own.setColorAt(1, second);
    p.setBrush(own);
    p.drawRoundedRect(local.bubbles[1], local.bubbleRadius, local.bubbleRadius);

    p.setBrush(skin.inset);
    p.drawRoundedRect(local.field, 4 * u, 4 * u);
    p.setBrush(skin.accent);
    p.drawEllipse(local.dot);
    p.restore();
}

}  // namespace kestu
