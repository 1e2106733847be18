#include "app/music/album_art.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "app/media_views/cached_image.h"
#include "app/theme/theme.h"
#include "app/widgets/icons.h"

namespace kestu {

namespace {

constexpr Icon albumArtAlbumIcon{0xe019};
constexpr Icon albumArtPauseIcon{0xe034};
constexpr Icon albumArtNoteIcon{0xe405};

QColor albumArtWhite(double opacity)
{
    QColor c(Qt::white);
    c.setAlphaF(opacity);
    return c;
}

QFont albumArtFont(double pixels, int weight, double spacing)
{
    QFont f;
    // QFont does not accept a pixel size of 0 or less, so a tiny sleeve still gets 1: a request
    // for 0.3 rounds to 0 and is raised.
    f.setPixelSize(std::max(1, qRound(pixels)));
    f.setWeight(QFont::Weight(weight));
    f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return f;
}

}  // namespace

// Derives two colours from the title alone, so the same title gets the same pair each time. For
// "A" the hash is 7 * 31 + 65 = 282, giving hue 282 and a second hue of (282 + 48) % 360 = 330. An
// empty title keeps the seed and gets hues 7 and 55.
std::array<QColor, 2> sleeveColors(const QString& title)
{
    std::uint32_t h = 7;
    // The unsigned product may wrap, which is well defined, and the mask keeps 31 bits.
    for (const QChar c : title)
        h = (h * 31 + c.unicode()) & 0x7FFFFFFF;
    const int hue = int(h % 360);
    return {QColor::fromHslF(hue / 360.0, 0.62, 0.42), QColor::fromHslF(((hue + 48) % 360) / 360.0, 0.7, 0.56)};
}

// Ring radii from the outside in, a fixed 3.2 apart, so a larger sleeve gets more rings and not
// wider gaps. A width of 200 gives 92, 88.8 and so on down to 34.4, 19 in all, stopping above
// 33.12. A width of 0 gives an empty list.
std::vector<double> grooveRadii(double width)
{
    std::vector<double> radii;
    const double outer = 0.46 * width;
    for (double r = outer; r > 0.36 * outer; r -= 3.2)
        radii.push_back(r);
    return radii;
}

// Draws from the painter's origin, so the caller translates first. The disc is off centre and
// overshoots: at 200 wide its right edge is at 112 + 92 = 204, so the caller also has to clip.
void paintGrooves(QPainter& p, QSizeF size, bool dimmed)
{
    const double w = size.width();
    const QPointF c(0.56 * w, 0.44 * size.height());
    const double outer = 0.46 * w;
    const double k = dimmed ? 0.45 : 1.0;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    for (double r : grooveRadii(w)) {
        // Rings get slightly brighter inwards, from 0.05 at the rim to nearly 0.09 at the
        // innermost, before dimming. An empty radius list skips the loop, so r / outer never
        // divides by zero.
        p.setPen(QPen(albumArtWhite(((1 - r / outer) * 0.06 + 0.05) * k), 0.8));
        p.drawEllipse(c, r, r);
    }
    p.setPen(QPen(albumArtWhite(0.18 * k), 1.4));
    p.drawEllipse(c, outer, outer);
    if (!dimmed) {
        p.setPen(Qt::NoPen);
        p.setBrush(albumArtWhite(0.10));
        p.drawEllipse(c, 0.3 * outer, 0.3 * outer);
        p.setBrush(QColor(0, 0, 0, qRound(0.35 * 255)));
        p.drawEllipse(c, 0.035 * outer, 0.035 * outer);
    }
    p.restore();
}

// --- the cover ---

AlbumCover::AlbumCover(AlbumCardData album, double side, double radius, bool full, QWidget* parent)
    : QWidget(parent)
    , _album(std::move(album))
    , _radius(radius)
{
    setFixedSize(qRound(side), qRound(side));
    // An id of 0 means no cover: no image is made, and paintInto draws the title's gradient and
    // icon.
    if (_album.cover != 0) {
        CachedImageParams params;
        params.id = std::uint64_t(_album.cover);
        params.size = std::uint64_t(_album.coverSize);
        params.category = MediaCategory::image;
        params.thumb = !full;
        params.width = side;
        params.height = side;
        _image = std::make_unique<CachedImage>(params);
        // Set at construction and not on a show event, because a sleeve keeps its cover hidden and
        // would never send one.
        _image->setOnScreen(true);
        // update() does nothing for a hidden widget, so the signal is what tells a sleeve to
        // repaint.
        connect(_image.get(), &CachedImage::changed, this, [this] {
            update();
            Q_EMIT changed();
        });
    }
}

// Defined here, where CachedImage is a complete type, as the unique_ptr needs that to delete it.
AlbumCover::~AlbumCover() = default;

void AlbumCover::paintInto(QPainter& p, const QRectF& box) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(box, _radius, _radius);
    // Intersects with the clip already set, so a sleeve's rounded corners survive although it
    // gives its cover a radius of 0.
    p.setClipPath(clip, Qt::IntersectClip);
    if (_image) {
        _image->paint(p, box, skinOf(this));
    } else {
        const auto colours = sleeveColors(_album.title);
        QLinearGradient g(box.topLeft(), box.bottomRight());
        g.setColorAt(0, colours[0]);
        g.setColorAt(1, colours[1]);
        p.fillRect(box, g);
        paintIcon(p, albumArtAlbumIcon, box, 0.42 * box.width(), albumArtWhite(0.8));
    }
    p.restore();
}

void AlbumCover::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintInto(p, QRectF(rect()));
}

// --- the sleeve ---

AlbumSleeve::AlbumSleeve(AlbumCardData album, double side, bool playing, std::function<void()> onPlay,
                         QWidget* parent)
    : QWidget(parent)
    , _album(std::move(album))
    , _side(side)
    , _playing(playing)
    , _onPlay(std::move(onPlay))
{
    // Room for the shadow below.
    setFixedSize(qRound(side) + 20, qRound(side) + 30);
    if (_album.cover != 0) {
        _cover = new AlbumCover(_album, side, 0, false, this);
        _cover->hide();  // painted by the sleeve, under its layers
        connect(_cover, &AlbumCover::changed, this, [this] {
            _painted = QPixmap();
            update();
            Q_EMIT changed();
        });
    }
    if (_onPlay)
        setCursor(Qt::PointingHandCursor);
    // The kept picture holds the skin's colours (a cover's place while it loads).
    connect(&skinNotifier(), &SkinNotifier::currentChanged, this, [this] {
        _painted = QPixmap();
        update();
    });
}

AlbumSleeve::~AlbumSleeve() = default;

// The button's circle, used for both painting and hit testing. The 10 and 8 are the picture's
// offset inside the widget and must match the box in paintSleeve. With a side of 200 and a unit of
// 1, the button is 38 wide at (158, 156).
QRectF AlbumSleeve::playButton() const
{
    const double u = unit();
    const double d = 38 * u;
    return QRectF(10 + _side - 14 * u - d, 8 + _side - 14 * u - d, d, d);
}

void AlbumSleeve::setPlaying(bool playing)
{
    if (_playing == playing)
        return;
    _playing = playing;
    // The play or pause icon is part of the kept picture, so the picture has to be made again.
    _painted = QPixmap();
    update();
    Q_EMIT changed();
}

void AlbumSleeve::paintAt(QPainter& p, QPointF at)
{
    // Uses the ratio of the device being painted on, which need not be this widget's screen. A
    // different ratio makes the picture anew, so it stays sharp: a 220 by 230 sleeve at ratio 2 is
    // kept as 440 by 460 pixels.
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : devicePixelRatioF();
    if (_painted.isNull() || _painted.devicePixelRatio() != ratio) {
        _painted = QPixmap((QSizeF(size()) * ratio).toSize());
        _painted.setDevicePixelRatio(ratio);
        // A new pixmap's contents are undefined, and the area around the sleeve must stay
        // see-through.
        _painted.fill(Qt::transparent);
        QPainter into(&_painted);
        paintSleeve(into);
    }
    p.drawPixmap(at, _painted);
}

void AlbumSleeve::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintAt(p, QPointF(0, 0));
}

void AlbumSleeve::paintSleeve(QPainter& p) const
{
    p.setRenderHint(QPainter::Antialiasing);
    const double u = unit();
    // Leaves 10 at each side, 8 above and 22 below. The widest shadow layer reaches 9 past the
    // sides and 17 below the box, so it fits.
    const QRectF box(10, 8, _side, _side);
    const auto colours = sleeveColors(_album.title);

    // The shadow: 0x88000000, 8 down, blurred 18 (layered rings).
    for (int i = 6; i >= 1; --i) {
        QPainterPath shade;
        const double spread = 18.0 * i / 6.0;
        shade.addRoundedRect(box.translated(0, 8).adjusted(-spread / 2, -spread / 2, spread / 2, spread / 2),
                             6 + spread / 2, 6 + spread / 2);
        // Each of the six layers has alpha 0x88 / 8 = 17. They overlap most near the box, so the
        // shadow fades outwards.
        p.fillPath(shade, QColor(0, 0, 0, 0x88 / 8));
    }
    QPainterPath clip;
    clip.addRoundedRect(box, 6, 6);
    p.save();
    p.setClipPath(clip);
    QLinearGradient g(box.topLeft(), box.bottomRight());
    g.setColorAt(0, colours[0]);
    g.setColorAt(1, colours[1]);
    p.fillRect(box, g);
    // True when the album has a cover at all, even if its image has not arrived yet.
    const bool covered = _cover != nullptr;
    if (covered)
        _cover->paintInto(p, box);
    p.save();
    p.translate(box.topLeft());
    paintGrooves(p, box.size(), covered);
    p.restore();
    if (covered) {
        // Darkens the lower part, from 45 percent down, so the white title and artist stand out
        // against any cover.
        QLinearGradient shade(box.topLeft(), box.bottomLeft());
        shade.setColorAt(0.45, QColor(0, 0, 0, 0));
        shade.setColorAt(1, QColor(0, 0, 0, 0xAA));
        p.fillRect(box, shade);
    }
    QLinearGradient edge(box.right() - 6, 0, box.right(), 0);
    edge.setColorAt(0, albumArtWhite(0));
    edge.setColorAt(1, albumArtWhite(0.18));
    p.fillRect(QRectF(box.right() - 6, box.top(), 6, box.height()), edge);

    if (_album.year > 0) {
        p.save();
        p.setFont(albumArtFont(12 * u, 600, 3 * u));
        p.setPen(albumArtWhite(0.85));
        const QString year = QString::number(_album.year);
        const double textW = p.fontMetrics().horizontalAdvance(year);
        // After the turn the text runs upwards from this point, so the start is moved down by the
        // text's width. The year then ends 14 units below the top edge.
        p.translate(box.right() - 10 * u, box.top() + 14 * u + textW);
        p.rotate(-90);
        p.drawText(QPointF(0, 0), year);
        p.restore();
    }

    const double left = box.left() + 16 * u;
    // Keeps 60 units free on the right: the play button takes 14 + 38 = 52 of them, leaving a gap
    // of 8.
    const double width = box.width() - 16 * u - 60 * u;
    double bottom = box.bottom() - 16 * u;
    p.setFont(albumArtFont(22 * u, 800, 0));
    const QFontMetricsF titleMetrics(p.font());
    const double line = 22 * u * 1.1;
    QString first = _album.title;
    QString second;
    // At most two lines, cut with an ellipsis.
    if (titleMetrics.horizontalAdvance(first) > width) {
        // Shortens the first line until it fits, then goes back to the last space, or cuts inside
        // the word if there is none. If 12 characters of "Blue Train Live" fit, the space at 10
        // splits it into "Blue Train" and "Live". At least one character stays, and a space at
        // position 0 is ignored, so the first line is never empty.
        int cut = first.size();
        while (cut > 1 && titleMetrics.horizontalAdvance(first.left(cut)) > width)
            --cut;
        const int space = first.left(cut).lastIndexOf(QLatin1Char(' '));
        if (space > 0)
            cut = space;
        second = titleMetrics.elidedText(first.mid(cut).trimmed(), Qt::ElideRight, width);
        first = first.left(cut);
    }
    const int lines = second.isEmpty() ? 1 : 2;
    // The title is built up from the bottom edge, so a one-line title sits lower and the artist
    // line moves down with it.
    const double titleTop = bottom - line * lines;
    p.setPen(Qt::white);
    p.drawText(QRectF(left, titleTop, width, line), Qt::AlignLeft | Qt::AlignVCenter, first);
    if (lines == 2)
        p.drawText(QRectF(left, titleTop + line, width, line), Qt::AlignLeft | Qt::AlignVCenter, second);
    if (!_album.artist.isEmpty()) {
        p.setFont(albumArtFont(11 * u, 700, 2 * u));
        const double h = 11 * u * 1.3;
        p.setPen(albumArtWhite(0.8));
        p.drawText(QRectF(left, titleTop - 3 * u - h, width, h), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(p.font()).elidedText(_album.artist.toUpper(), Qt::ElideRight, width));
    }
    // Ends the rounded clip; the button is drawn afterwards, on top of the shade and the text.
    p.restore();

    const QRectF button = playButton();
    p.setPen(Qt::NoPen);
    p.setBrush(albumArtWhite(0.92));
    p.drawEllipse(button);
    paintIcon(p, _playing ? albumArtPauseIcon : Icons::playArrow, button, 26 * u, colours[0]);
}

void AlbumSleeve::mouseReleaseEvent(QMouseEvent* event)
{
    if (_onPlay && event->button() == Qt::LeftButton) {
        // Tests the circle itself, so a release in a corner of its bounding square does nothing.
        QPainterPath circle;
        circle.addEllipse(playButton());
        if (circle.contains(event->position()))
            _onPlay();
    }
}

// --- the track thumbnail ---

TrackThumb::TrackThumb(Attachment track, QWidget* parent)
    : QWidget(parent)
    , _track(std::move(track))
{
    setFixedSize(44, 44);
    if (_track.has_thumbnail()) {
        CachedImageParams params;
        params.id = _track.id();
        params.size = _track.size();
        params.category = MediaCategory::audio;
        params.thumb = true;
        params.width = 44;
        params.height = 44;
        _image = std::make_unique<CachedImage>(params);
        _image->setOnScreen(true);
        // QWidget::update has several overloads; qOverload<> picks the one without arguments.
        connect(_image.get(), &CachedImage::changed, this, qOverload<>(&QWidget::update));
    }
}

TrackThumb::~TrackThumb() = default;

void TrackThumb::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 8, 8);
    p.setClipPath(clip);
    const KestuSkin& skin = skinOf(this);
    if (_image) {
        _image->paint(p, QRectF(rect()), skin);
        return;
    }
    // A track without a thumbnail gets a note on the skin's inset colour, inside the same rounded
    // clip.
    p.fillRect(rect(), skin.inset);
    paintIcon(p, albumArtNoteIcon, QRectF(rect()), 22, skin.subtext);
}

}  // namespace kestu
