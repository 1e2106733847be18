/*
 * Shows a story while it is edited and lets its text, link and GIF be dragged, scaled and turned
 * in place. The preview paints the photo and the GIF into a centred box; a child widget shows a
 * video, and two transparent layers above draw the frame with the text, and the link. All of them
 * read the same StoryEdits through a pointer, and one transform places an element for painting,
 * hit testing and repainting alike. Touch and mouse go to _gestures, which changes the edits; then
 * only the layer concerned is repainted and moved() is emitted.
 */
#include "app/studio/story_editor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QImageReader>
#include <QtGui/QMouseEvent>
#include <QtGui/QMovie>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPainterPathStroker>
#include <QtGui/QTouchEvent>
#include <QtGui/QWheelEvent>

#include "app/core/async.h"
#include "app/media/media.h"
#include "app/playback/video_probe.h"
#include "app/stories/story_pills.h"
#include "app/studio/draft_video_still.h"
#include "app/studio/story_element_editor.h"
#include "app/studio/story_video_preview.h"

namespace kestu {

namespace {

// Limits the decoded width only; the height follows from the picture's shape.
constexpr int kStoryPhotoDecodeWidth = 1080;
constexpr int kStoryGifDecodeWidth = 256;
// Room on each side between the letters and the edge of the text element. _elementSize adds it and
// _paintTextAt takes it off again, so both must use the same value.
constexpr double kStoryTextPadding = 12;

}  // namespace

// The frame and the text: the one layer the overlay capture draws. It lets
// every pointer through to the preview below.
class StoryOverlayLayer : public QWidget {
public:
    explicit StoryOverlayLayer(StoryEditorPreview* preview)
        : QWidget(preview)
        , _preview(preview)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const StoryFrameBorder border = storyFrameBorder(_preview->_edits->frame);
        if (border.width > 0) {
            QPen pen(QColor::fromRgba(border.color), border.width);
            // Mitred joins keep the frame's corners square.
            pen.setJoinStyle(Qt::MiterJoin);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            // A pen is centred on the line it draws. Moved in by half its width, a border of 8
            // covers the outer 8 px and none of it is cut off at the layer's edge.
            const double half = border.width / 2;
            painter.drawRect(QRectF(rect()).adjusted(half, half, -half, -half));
        }
        // A drag step of another element repaints only around it.
        if (!_preview->_edits->text.isEmpty() &&
            event->rect().intersects(_preview->_elementBounds(StoryElementKind::text)))
            _preview->_paintTextKept(painter, size());
    }

private:
    // Also the parent widget, which deletes this layer; the pointer owns nothing.
    StoryEditorPreview* _preview;
};

// The link pill, above the captured layer and never part of it.
class StoryLinkLayer : public QWidget {
public:
    explicit StoryLinkLayer(StoryEditorPreview* preview)
        : QWidget(preview)
        , _preview(preview)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (_preview->_edits->link.isEmpty())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        _preview->_paintLink(painter, size());
    }

private:
    StoryEditorPreview* _preview;
};

namespace {

// The effect from `in` into `out` (the same size and a 32-bit format; it may
// be `in` itself: each pixel is read before it is written).
void storyEffectRows(const QImage& in, QImage& out, StoryEffect effect)
{
    // Only the colour rows and the colour inputs of the matrix are used, with column 4 as the
    // constant. Alpha is copied from the source pixel in each of the branches below.
    const StoryColorMatrix m = storyEffectMatrix(effect);
    // One table per output row and input channel, in 1/1024 steps: each pixel
    // is three look-ups and additions per channel.
    std::array<std::array<std::array<int, 256>, 3>, 3> table{};
    std::array<int, 3> offset{};
    for (int row = 0; row < 3; ++row) {
        // The 512 is half a step of 1024, so the later shift by 10 rounds to the nearest value
        // instead of down: a sum of 0.6 is 614, and (614 + 512) >> 10 gives 1.
        offset[row] = int(std::lround(m[row][4] * 1024)) + 512;
        for (int column = 0; column < 3; ++column)
            for (int v = 0; v < 256; ++v)
                table[row][column][v] = int(std::lround(m[row][column] * v * 1024));
    }
    // Applied after the shift. A negative sum stays negative through it and ends at 0.
    const auto clamp = [](int value) { return value < 0 ? 0 : value > 255 ? 255 : value; };
    // True when no output channel takes anything from another input channel.
    const bool diagonal = m[0][1] == 0 && m[0][2] == 0 && m[1][0] == 0 && m[1][2] == 0 && m[2][0] == 0 &&
                          m[2][1] == 0;
    if (diagonal) {
        // Each channel on its own: one finished channel per value, already in
        // its place in the pixel, so that a pixel is three look-ups and ors.
        std::array<std::array<QRgb, 256>, 3> own{};
        for (int row = 0; row < 3; ++row)
            for (int v = 0; v < 256; ++v)
                own[row][v] = QRgb(clamp((table[row][row][v] + offset[row]) >> 10)) << (16 - 8 * row);
        const auto& red = own[0];
        const auto& green = own[1];
        const auto& blue = own[2];
        const int w = in.width();
        for (int y = 0; y < in.height(); ++y) {
            const auto* from = reinterpret_cast<const QRgb*>(in.constScanLine(y));
            auto* to = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const QRgb p = from[x];
                to[x] = (p & 0xFF000000u) | red[(p >> 16) & 0xFF] | green[(p >> 8) & 0xFF] | blue[p & 0xFF];
            }
        }
        return;
    }
    if (m[0] == m[1] && m[1] == m[2]) {
        // One grey for all three channels; with weights that cannot leave
        // 0 .. 255 (the monochrome effect's) the offset goes into the first
        // table and nothing is clamped.
        bool inRange = true;
        // Without negative weights the sum is smallest for black, where it is the offset alone,
        // and largest for white. Testing those two ends therefore covers all pixels. Weights of
        // 0.3, 0.6 and 0.1 give 261120 for white; with the 512 added, the shift yields 255, which
        // still fits.
        for (int column = 0; column < 3; ++column)
            inRange = inRange && m[0][column] >= 0;
        inRange = inRange && offset[0] >= 0 &&
                  ((table[0][0][255] + table[0][1][255] + table[0][2][255] + offset[0]) >> 10) <= 255;
        if (inRange) {
            std::array<int, 256> red = table[0][0];
            for (int& v : red)
                v += offset[0];
            const auto& green = table[0][1];
            const auto& blue = table[0][2];
            for (int y = 0; y < in.height(); ++y) {
                const auto* from = reinterpret_cast<const QRgb*>(in.constScanLine(y));
                auto* to = reinterpret_cast<QRgb*>(out.scanLine(y));
                const int w = in.width();
                for (int x = 0; x < w; ++x) {
                    const QRgb p = from[x];
                    const QRgb grey = QRgb(red[(p >> 16) & 0xFF] + green[(p >> 8) & 0xFF] + blue[p & 0xFF]) >> 10;
                    // The multiplication copies the grey byte into all three channels, 0x40
                    // becoming 0x404040. That holds only while grey is at most 255, as the test
                    // above ensures.
                    to[x] = (p & 0xFF000000u) | (grey * 0x010101u);
                }
            }
            return;
        }
        // Still one grey per pixel, but a weight or the offset can carry it out of range, so each
        // result is clamped.
        for (int y = 0; y < in.height(); ++y) {
            const auto* from = reinterpret_cast<const QRgb*>(in.constScanLine(y));
            auto* to = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < in.width(); ++x) {
                const QRgb p = from[x];
                const QRgb grey = QRgb(clamp((table[0][0][(p >> 16) & 0xFF] + table[0][1][(p >> 8) & 0xFF] +
                                              table[0][2][p & 0xFF] + offset[0]) >> 10));
                to[x] = (p & 0xFF000000u) | (grey << 16) | (grey << 8) | grey;
            }
        }
        return;
    }
    for (int y = 0; y < in.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(in.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < in.width(); ++x) {
            const QRgb p = from[x];
            // The inputs are taken out before any result is made: each output channel mixes the
            // old red, green and blue, not ones already changed.
            const unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            const int nr = clamp((table[0][0][r] + table[0][1][g] + table[0][2][b] + offset[0]) >> 10);
            const int ng = clamp((table[1][0][r] + table[1][1][g] + table[1][2][b] + offset[1]) >> 10);
            const int nb = clamp((table[2][0][r] + table[2][1][g] + table[2][2][b] + offset[2]) >> 10);
            to[x] = (p & 0xFF000000u) | (QRgb(nr) << 16) | (QRgb(ng) << 8) | QRgb(nb);
        }
    }
}

// The two formats whose rows can be read as plain QRgb values. Premultiplied ARGB is left out
// although it has 32 bits too: its colours are already scaled by alpha, and the matrix would act
// on the wrong values.
bool storyEffectFormat(const QImage& image)
{
    return image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_RGB32;
}

}  // namespace

// Leaves the source untouched. For the original effect it returns the source itself, so the result
// shares its pixels and its cache key.
QImage storyEffectImage(const QImage& source, StoryEffect effect)
{
    if (effect == StoryEffect::original || source.isNull())
        return source;
    const QImage in = storyEffectFormat(source) ? source : source.convertToFormat(QImage::Format_ARGB32);
    // Its pixels start undefined; storyEffectRows writes each of them.
    QImage out(in.size(), in.format());
    storyEffectRows(in, out, effect);
    return out;
}

void applyStoryEffect(QImage& image, StoryEffect effect)
{
    if (effect == StoryEffect::original || image.isNull())
        return;
    // After a conversion the caller's image keeps the new format.
    if (!storyEffectFormat(image))
        image = image.convertToFormat(QImage::Format_ARGB32);
    // One buffer: a video frame is changed where it lies.
    image.detach();
    storyEffectRows(image, image, effect);
}

// Maps an element's own coordinates, from 0, 0 to its size, to the stage. An alignment of -1 .. 1
// spreads over the room the unscaled element leaves: 100 x 50 at (0, 0.5) on a 400 x 800 stage has
// left 150 and top 562.5, so its centre is at (200, 587.5).
QTransform storyElementTransform(const StoryElementPosition& position, QSizeF size, QSizeF stage)
{
    const double left = (stage.width() - size.width()) * (position.alignment.x() + 1) / 2;
    const double top = (stage.height() - size.height()) * (position.alignment.y() + 1) / 2;
    const QPointF centre(left + size.width() / 2, top + size.height() / 2);
    QTransform transform;
    // The last call acts on a point first: the element's middle goes to the origin, is scaled and
    // turned there, then moves to its place. In another order it would turn about a corner.
    transform.translate(centre.x(), centre.y());
    transform.rotateRadians(position.rotation);
    transform.scale(position.scale, position.scale);
    transform.translate(-size.width() / 2, -size.height() / 2);
    return transform;
}

StoryEditorPreview::StoryEditorPreview(QString file, bool video, StoryEdits* edits, bool still,
                                       StoryEditorCallbacks callbacks, QWidget* parent)
    : QWidget(parent)
    , _file(std::move(file))
    , _video(video)
    , _edits(edits)
    , _still(still)
    , _callbacks(std::move(callbacks))
{
    // Comes before anything measures or draws text with these fonts.
    ensureStoryFonts();
    setObjectName(QStringLiteral("storyEditorPreview"));
    setAttribute(Qt::WA_AcceptTouchEvents);
    // A playing video gets a player and a still one a single view; for a photo both pointers stay
    // as they were and the preview paints it itself.
    if (_video && !_still) {
        // Below the layers; its taps come through the stage (see the mouse handlers).
        _player = new StoryVideoPreview(_file, this);
        _player->setAttribute(Qt::WA_TransparentForMouseEvents);
    } else if (_video) {
        _stillView = new DraftVideoStill(_file, this);
        _stillView->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    _layer = new StoryOverlayLayer(this);
    _layer->setObjectName(QStringLiteral("storyOverlayLayer"));
    _edits->setOverlayLayer(_layer);
    // Made after the overlay layer, since a later sibling lies on top; _hit relies on the same
    // order.
    _linkLayer = new StoryLinkLayer(this);
    _linkLayer->setObjectName(QStringLiteral("storyLinkLayer"));
    _loadGif();
    // Started last: _measure ends in resizeEvent, which uses both layers without testing them.
    runLogged(_measure(), QStringLiteral("story preview"));
}

// The edits may be gone first (they are a member of the page that owns this
// preview); their pointer to the layer clears itself.
StoryEditorPreview::~StoryEditorPreview() = default;

// Finds the width to height ratio that storyBox needs and, for a photo, decodes the picture too.
// The widget can be deleted during the probe, so nothing of it is touched after the wait until
// self is tested.
QCoro::Task<void> StoryEditorPreview::_measure()
{
    QPointer<StoryEditorPreview> self(this);
    const QString file = _file;
    double ratio = 0;
    QImage picture;
    if (_video) {
        auto probing = probeVideo(file);
        const std::optional<VideoMeasure> measure = co_await probing;
        if (!self)
            co_return;
        // A failed probe or a zero side leaves the ratio at 0, which becomes the default below, so
        // storyBox does not divide by zero.
        if (measure && measure->width > 0 && measure->height > 0)
            ratio = double(measure->width) / measure->height;

    } else {
        QFile source(file);
        const QByteArray bytes = source.open(QIODevice::ReadOnly) ? source.readAll() : QByteArray();
        auto probing = probeImage(bytes);
        const std::optional<QSize> size = co_await probing;
        if (!self)
            co_return;
        if (size && size->width() > 0 && size->height() > 0) {
            ratio = double(size->width()) / size->height();
            QImageReader reader(file);
            reader.setAutoTransform(true);
            const QSize natural = *size;
            // Scaled while decoding, so that a large photo is not held at full size: 4000 x 3000
            // becomes 1080 x 810. The max keeps a very flat picture at least one pixel high.
            if (natural.width() > kStoryPhotoDecodeWidth)
                reader.setScaledSize(QSize(kStoryPhotoDecodeWidth,
                                           std::max(1, int(std::lround(double(natural.height()) *
                                                                       kStoryPhotoDecodeWidth / natural.width())))));
            picture = reader.read();
        }
    }
    _ratio = ratio > 0 ? ratio : kStoryDefaultRatio;
    _picture = picture;
    // A video, playing or still, shows its own state.
    _broken = picture.isNull() && !_video;
    _measured = true;
    // Makes the next paint apply the effect again; otherwise _shown would still be the image from
    // before this picture.
    _shownEffect.reset();
    // The new ratio changes the box although the widget keeps its size, so Qt sends no resize and
    // the children are placed by hand. The handler does not read its argument, hence the null.
    resizeEvent(nullptr);
    update();
}

void StoryEditorPreview::_loadGif()
{
    const QString wanted = _edits->gif.value_or(QString());
    // Called after every change of the edits. The same file returns here, so the GIF plays on
    // instead of starting over while, say, the text is changed.
    if (wanted == _gifFile)
        return;
    _gifFile = wanted;
    delete _gif;
    _gif = nullptr;
    if (wanted.isEmpty())
        return;
    _gif = new QMovie(wanted, QByteArray(), this);
    QImageReader probe(wanted);
    const QSize natural = probe.size();
    // An unreadable size has a negative width and skips the scaling. A GIF of 512 x 384 is played
    // at 256 x 192.
    if (natural.width() > kStoryGifDecodeWidth && natural.height() > 0)
        _gif->setScaledSize(
            QSize(kStoryGifDecodeWidth, std::max(1, natural.height() * kStoryGifDecodeWidth / natural.width())));
    connect(_gif, &QMovie::frameChanged, this, [this] { update(); });
    _gif->start();
}

// The preview only holds a pointer to the edits and is not told when they change, so whoever
// changes them from outside calls this afterwards.
void StoryEditorPreview::editsChanged()
{
    _loadGif();
    _layer->update();
    _linkLayer->update();
    update();
}

// The largest box of the story's ratio that fits, centred, in widget coordinates. With a ratio of
// 0.5625 in 400 x 600, the full width would need a height of 711, so the height decides: 337.5 x
// 600, starting at x = 31.25. A widget without area gives an empty box.
QRectF StoryEditorPreview::storyBox() const
{
    const QSizeF area = size();
    if (area.isEmpty())
        return {};
    QSizeF box(area.width(), area.width() / _ratio);
    if (box.height() > area.height())
        box = QSizeF(area.height() * _ratio, area.height());
    return QRectF(QPointF((area.width() - box.width()) / 2, (area.height() - box.height()) / 2), box);
}

void StoryEditorPreview::resizeEvent(QResizeEvent*)
{
    // The layers use their own size as the stage while hit tests use the box, so they have to
    // cover the same rectangle for a tap to land on what is drawn.
    _layer->setGeometry(storyBox().toAlignedRect());
    _linkLayer->setGeometry(storyBox().toAlignedRect());
    if (_player)
        _player->setGeometry(storyBox().toAlignedRect());
    if (_stillView)
        _stillView->setGeometry(storyBox().toAlignedRect());
}

QRect StoryEditorPreview::_elementBounds(StoryElementKind kind) const
{
    const QSizeF size = _elementSize(kind);
    const StoryElementPosition& position = storyElementPosition(*_edits, kind);
    const QRectF drawn =
        storyElementTransform(position, size, storyBox().size()).mapRect(QRectF(QPointF(0, 0), size));
    // The text's outline and the pill's shadow reach past the element's box.
    const double margin = 0.2 * std::max(size.width(), size.height()) * position.scale + 6;
    return drawn.adjusted(-margin, -margin, margin, margin).toAlignedRect();
}

void StoryEditorPreview::_repaintMoved(StoryElementKind kind, const QRect& before)
{
    // Both places are needed: the old one to wipe the element, the new one to show it. A null
    // rectangle means that the old place is unknown, and the whole box is repainted.
    const QRect dirty = before.isNull() ? QRect(QPoint(0, 0), storyBox().size().toSize())
                                        : before.united(_elementBounds(kind));
    switch (kind) {
    case StoryElementKind::text:
        _layer->update(dirty);
        break;
    case StoryElementKind::link:
        _linkLayer->update(dirty);
        break;
    case StoryElementKind::gif:
        // The GIF is drawn by the stage itself, under the layers.
        update(dirty.translated(storyBox().topLeft().toPoint()));
        break;
    }
}

// The size before scale and turn. Painting, hit testing and repaint areas all start from it, so it
// must be measured with the same font and pill as they are drawn with.
QSizeF StoryEditorPreview::_elementSize(StoryElementKind kind) const
{
    const QSizeF stage = storyBox().size();
    switch (kind) {
    case StoryElementKind::gif: {
        const double side = kStoryGifShare * stage.width();
        return QSizeF(side, side);
    }
    case StoryElementKind::link: {
        const StoryLinkSticker sticker = _edits->linkSticker();
        return storyPillSize(storyLinkPill(_edits->link, _edits->linkLabel, &sticker), font());
    }
    case StoryElementKind::text:
        break;
    }
    QFont face = font();
    if (_edits->font)
        face.setFamily(*_edits->font);
    // Text grows with the stage's width. Qt wants a pixel size above 0, hence the lower bound.
    face.setPixelSize(std::max(1, int(std::lround(kStoryTextShare * stage.width()))));
    face.setWeight(QFont::DemiBold);
    // The huge rectangle leaves only the line breaks in the text itself; nothing is wrapped.
    const QRectF text = QFontMetricsF(face).boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::AlignCenter, _edits->text);
    return text.size() + QSizeF(2 * kStoryTextPadding, 2 * kStoryTextPadding);
}

// The element's outline in widget coordinates, turned and scaled with it, or none when the edits
// hold no such element or the box is empty.
std::optional<QPolygonF> StoryEditorPreview::elementShape(StoryElementKind kind) const
{
    const bool shown = (kind == StoryElementKind::text && !_edits->text.isEmpty()) ||
                       (kind == StoryElementKind::link && !_edits->link.isEmpty()) ||
                       (kind == StoryElementKind::gif && _edits->gif.has_value());
    if (!shown || storyBox().isEmpty())
        return std::nullopt;
    const QRectF box = storyBox();
    const QSizeF size = _elementSize(kind);
    QTransform transform = storyElementTransform(storyElementPosition(*_edits, kind), size, box.size());
    // Multiplied on the right, so the shift by the box's corner comes last and is neither turned
    // nor scaled.
    transform *= QTransform::fromTranslate(box.left(), box.top());
    return transform.map(QPolygonF(QRectF(QPointF(0, 0), size)));
}

std::optional<StoryElementKind> StoryEditorPreview::_hit(QPointF at) const
{
    // The topmost first: the link pill, then the text, then the GIF.
    for (StoryElementKind kind : {StoryElementKind::link, StoryElementKind::text, StoryElementKind::gif}) {
        // Tests the turned outline and not its bounding rectangle, so a tap beside the corner of a
        // slanted element does not hit it.
        if (const auto shape = elementShape(kind); shape && shape->containsPoint(at, Qt::OddEvenFill))
            return kind;
    }
    return std::nullopt;
}

void StoryEditorPreview::_tapped(std::optional<StoryElementKind> kind)
{
    if (!kind)
        return;
    // Points at the member, which spares a copy of the function. A callback that was not given is
    // skipped.
    const std::function<void()>* callback = *kind == StoryElementKind::text   ? &_callbacks.onText
                                            : *kind == StoryElementKind::link ? &_callbacks.onLink
                                                                              : &_callbacks.onGif;
    if (*callback)
        (*callback)();
}

void StoryEditorPreview::_paintText(QPainter& painter, QSizeF stage) const
{
    _paintTextAt(painter, stage,
                 storyElementTransform(_edits->textPosition, _elementSize(StoryElementKind::text), stage));
}

// Draws the text as filled paths under a given transform, which is combined with the painter's
// own. Callers pass the full placement or, for the kept picture, only its scale and turn.
void StoryEditorPreview::_paintTextAt(QPainter& painter, QSizeF stage, const QTransform& placed) const
{
    const QSizeF size = _elementSize(StoryElementKind::text);
    QFont face = font();
    if (_edits->font)
        face.setFamily(*_edits->font);
    const double fontSize = std::max(1.0, std::round(kStoryTextShare * stage.width()));
    face.setPixelSize(int(fontSize));
    face.setWeight(QFont::DemiBold);
    painter.save();
    painter.setTransform(placed, true);
    // Whatever shapes the paths goes into the key; the separators keep the end of the text from
    // running into the font. Colours are left out because they are applied only when filling, so a
    // new colour reuses the paths.
    const QString key = _edits->text + u'\x1f' + face.toString() + u'\x1f' + QString::number(size.width()) + u'x' +
                        QString::number(size.height()) + (_edits->outlined ? u'o' : u'-');
    if (_textPaths.key != key) {
        const QRectF inner = QRectF(QPointF(0, 0), size).adjusted(kStoryTextPadding, kStoryTextPadding,
                                                                  -kStoryTextPadding, -kStoryTextPadding);
        QPainterPath path;
        const QFontMetricsF metrics(face);
        const QStringList lines = _edits->text.split(u'\n');
        // addText places the baseline, so the first line lies one ascent below the inner top.
        double y = inner.top() + metrics.ascent();
        for (const QString& line : lines) {
            // Each line is centred by itself: with an inner width of 200, a line of 120 starts at
            // 12 + 40 = 52.
            const double x = inner.left() + (inner.width() - metrics.horizontalAdvance(line)) / 2;
            path.addText(QPointF(x, y), face, line);
            y += metrics.lineSpacing();
        }
        _textPaths.glyphs = path;
        _textPaths.outline = QPainterPath();
        if (_edits->outlined) {
            // What a pen of that width with round joins strokes.
            QPainterPathStroker stroker;
            stroker.setWidth(kStoryOutlineShare * fontSize);
            stroker.setJoinStyle(Qt::RoundJoin);
            _textPaths.outline = stroker.createStroke(path);
        }
        _textPaths.key = key;
    }
    // Filled first, since the stroke runs along both sides of the letters' edges; the letters on
    // top then cover its inner half.
    if (_edits->outlined)
        painter.fillPath(_textPaths.outline, QColor::fromRgba(_edits->outlineColor));
    painter.fillPath(_textPaths.glyphs, QColor::fromRgba(_edits->textColor));
    painter.restore();
}

void StoryEditorPreview::_paintTextKept(QPainter& painter, QSizeF stage) const
{
    // The picture is made at the pixels the painter draws in; a capture of
    // the layer, a turned painter or an uneven scale draw the paths as
    // they are.
    const QTransform device = painter.deviceTransform();
    if (_layer->property(kStoryExactText).toBool() || painter.worldTransform().type() > QTransform::TxTranslate ||
        device.type() > QTransform::TxScale || device.m11() != device.m22() || device.m11() <= 0) {
        _paintText(painter, stage);
        return;
    }
    // Device pixels per unit, the same in both directions after the test above.
    const double ratio = device.m11();
    const QSizeF size = _elementSize(StoryElementKind::text);
    const QTransform placed = storyElementTransform(_edits->textPosition, size, stage);
    // Its scale and turn make the picture; where it lies only moves it.
    const QTransform turned(placed.m11(), placed.m12(), placed.m21(), placed.m22(), 0, 0);
    const double margin = 0.2 * std::max(size.width(), size.height()) * _edits->textPosition.scale + 6;
    const QRectF drawn = turned.mapRect(QRectF(QPointF(0, 0), size)).adjusted(-margin, -margin, margin, margin);
    // Moved out to a whole device pixel, so that the picture's grid matches the screen's: at a
    // ratio of 2, a left edge of -10.3 becomes -20.6, then -21, then -10.5.
    const QPointF origin(std::floor(drawn.left() * ratio) / ratio, std::floor(drawn.top() * ratio) / ratio);
    // The position is missing from this key on purpose: dragging the text only moves the finished
    // picture. The stage's width is in it because it sets the font size, and 17 digits tell any
    // two doubles apart.
    QString key = _edits->text + u'\x1f' + _edits->font.value_or(QString()) + u'\x1f';
    for (const double v : {turned.m11(), turned.m12(), turned.m21(), turned.m22(), ratio, stage.width()})
        key += QString::number(v, 'g', 17) + u'|';
    key += QString::number(_edits->textColor) + u'/' + QString::number(_edits->outlineColor) +
           (_edits->outlined ? u'o' : u'-');
    if (key != _textPictureKey) {
        const QSize pixels(int(std::ceil((drawn.right() - origin.x()) * ratio)),
                           int(std::ceil((drawn.bottom() - origin.y()) * ratio)));
        QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter into(&picture);
        into.setRenderHint(QPainter::Antialiasing);
        // Brings the drawn area, which reaches into negative coordinates around the element's
        // centre, to the picture's corner.
        into.translate(-origin);
        _paintTextAt(into, stage, turned);
        into.end();
        _textPicture = picture;
        _textPictureKey = key;
    }
    // Laid on whole pixels, so that it is copied, not resampled.
    const QPointF at = origin + QPointF(placed.dx(), placed.dy());
    // With the origin at -10.5 and a shift of 100.3, a ratio of 2 gives 179.6, rounded to pixel
    // 180, so x is 90.
    painter.drawImage(QPointF(std::round(at.x() * ratio) / ratio, std::round(at.y() * ratio) / ratio), _textPicture);
}

void StoryEditorPreview::_paintGif(QPainter& painter, QSizeF stage) const
{
    if (!_gif)
        return;
    const QSizeF size = _elementSize(StoryElementKind::gif);
    const QImage frame = _gif->currentImage();
    painter.save();
    painter.setTransform(storyElementTransform(_edits->gifPosition, size, stage), true);
    if (!frame.isNull()) {
        // The element is square whatever the GIF's shape; the frame is fitted inside and centred.
        // A 256 x 128 frame in a square of 120 is drawn 120 x 60, starting 30 down.
        QSizeF fitted = frame.size().scaled(size.toSize(), Qt::KeepAspectRatio);
        const QRectF target(QPointF((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2),
                            fitted);
        painter.drawImage(target, frame);
    }
    painter.restore();
}

void StoryEditorPreview::_paintLink(QPainter& painter, QSizeF stage) const
{
    const StoryLinkSticker sticker = _edits->linkSticker();
    const StoryPill pill = storyLinkPill(_edits->link, _edits->linkLabel, &sticker);
    // The same pill and the preview's font, as in _elementSize, so that the drawn pill and its tap
    // area agree.
    const QSizeF size = storyPillSize(pill, font());
    painter.save();
    painter.setTransform(storyElementTransform(_edits->linkPosition, size, stage), true);
    paintStoryPill(painter, QRectF(QPointF(0, 0), size), pill);
    painter.restore();
}

void StoryEditorPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = storyBox();
    if (box.isEmpty())
        return;
    painter.setClipRect(box);
    painter.fillRect(box, Qt::black);
    if (_video) {
        // The video, playing or still, draws itself, under the effect.
        if (_shownEffect != _edits->effect) {
            _shownEffect = _edits->effect;
            if (_player)
                _player->setEffect(_edits->effect);
            if (_stillView)
                _stillView->setEffect(_edits->effect);
        }
    } else if (!_picture.isNull()) {
        // The effect runs over the whole picture once per change and its result is kept in _shown.
        if (_shownEffect != _edits->effect) {
            _shown = storyEffectImage(_picture, _edits->effect);
            _shownEffect = _edits->effect;
        }
        const QSizeF fitted = QSizeF(_shown.size()).scaled(box.size(), Qt::KeepAspectRatio);
        const QRect target = QRectF(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted).toRect();
        const double ratio = devicePixelRatioF();
        const QSize pixels = (QSizeF(target.size()) * ratio).toSize();
        // Smooth scaling is costly and a playing GIF repaints at each frame, so the scaled copy is
        // kept until the size in pixels or _shown changes. The cache key stands for the image's
        // content and also changes when an effect makes a new one.
        if (_fittedFrom != _shown.cacheKey() || _fitted.size() != pixels) {
            _fitted = _shown.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // A target of 300 x 400 at a ratio of 2 has 600 x 800 pixels; with the ratio set, it
            // is drawn at 300 x 400 again, pixel for pixel.
            _fitted.setDevicePixelRatio(ratio);
            _fittedFrom = _shown.cacheKey();
        }
        painter.drawImage(target.topLeft(), _fitted);
    } else if (_broken) {
        paintIcon(painter, kStoryBrokenImage, QRectF(box.center() - QPointF(24, 24), QSizeF(48, 48)), 48,
                  QColor(255, 255, 255, 180));
    }
    // From here on the box's corner is 0, 0, as the element transforms expect.
    painter.translate(box.topLeft());
    _paintGif(painter, box.size());
    // The frame and the text are drawn by the overlay layer, the link above it by its own.
}

bool StoryEditorPreview::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto* touch = static_cast<QTouchEvent*>(event);
        // Gestures count from the box's corner, while _hit takes widget coordinates; hence both at
        // and at - origin below.
        const QPointF origin = storyBox().topLeft();
        const bool cancelled = event->type() == QEvent::TouchCancel;
        for (const QEventPoint& point : touch->points()) {
            const QPointF at = point.position();
            if (cancelled || point.state() == QEventPoint::Released) {
                // Each finger is released under its own id, and the gestures name the element that
                // was tapped, if any.
                _tapped(_gestures.release(point.id(), cancelled));
            } else if (point.state() == QEventPoint::Pressed) {
                _gestures.down(point.id(), at - origin, _hit(at), *_edits);
            } else if (point.state() == QEventPoint::Updated) {
                // Read before move(), which changes the position in the edits; afterwards the old
                // place could no longer be worked out.
                const std::optional<StoryElementKind> held = _gestures.active();
                const QRect before = held ? _elementBounds(*held) : QRect();
                if (const auto kind = _gestures.move(point.id(), at - origin, storyBox().size(), *_edits)) {
                    // If another element moved than the one held before, the old rectangle is not
                    // its own, so a null one asks for a full repaint.
                    _repaintMoved(*kind, kind == held ? before : QRect());
                    emit moved();
                }
            }
        }
        if (cancelled)
            _gestures.reset();
        // Accepting the touch makes Qt send its later updates here and keeps it from turning the
        // touch into mouse events.
        event->accept();
        return true;
    }
    default:
        break;
    }
    return QWidget::event(event);
}

void StoryEditorPreview::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const std::optional<StoryElementKind> hit = _hit(event->position());
    // A press beside all elements may become a tap on the video, but only if one is playing here
    // and not shown as a still.
    _videoTap = !hit && _player;
    _videoPress = event->position();
    // The mouse acts as a single finger with the id 0, also in the move and release handlers.
    _gestures.down(0, event->position() - storyBox().topLeft(), hit, *_edits);
}

void StoryEditorPreview::mouseMoveEvent(QMouseEvent* event)
{
    // Once the pointer has gone this far it stays a drag, even if it returns to where it was
    // pressed.
    if (_videoTap && QLineF(event->position(), _videoPress).length() >= kStoryTouchSlop)
        _videoTap = false;
    const std::optional<StoryElementKind> held = _gestures.active();
    const QRect before = held ? _elementBounds(*held) : QRect();
    if (const auto kind = _gestures.move(0, event->position() - storyBox().topLeft(), storyBox().size(), *_edits)) {
        _repaintMoved(*kind, kind == held ? before : QRect());
        emit moved();
    }
}

void StoryEditorPreview::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A tap on the video itself pauses or plays it.
    if (std::exchange(_videoTap, false) && _player)
        _player->loop()->tap();
    // Also runs after a tap on the video, so that the gestures let go of pointer 0.
    _tapped(_gestures.release(0, false));
}

void StoryEditorPreview::wheelEvent(QWheelEvent* event)
{
    const std::optional<StoryElementKind> kind = _hit(event->position());
    if (!kind) {
        // Beside the elements the wheel is left to the parent widget.
        event->ignore();
        return;
    }
    StoryElementPosition& position = storyElementPosition(*_edits, *kind);
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    // A usual wheel notch is 120. One notch turns by pi / 12, or 15 degrees, with Shift, and
    // otherwise scales by 1.1; two give 1.21. As a power, a notch back undoes a notch forward,
    // except at the limits.
    const double notches = delta / 120.0;
    if (event->modifiers() & Qt::ShiftModifier)
        position.rotation = storyAngle(position.rotation + notches * std::numbers::pi / 12);
    else
        position.scale = std::clamp(position.scale * std::pow(1.1, notches), kStoryMinScale, kStoryMaxScale);
    // The element may lie in either layer or in the preview itself, so all three are repainted.
    _layer->update();
    _linkLayer->update();
    update();
    emit moved();
    event->accept();
}

}  // namespace kestu
