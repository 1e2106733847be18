/*
 * Paints round avatars, showing a picture when one has arrived and otherwise initials or an icon
 * on a coloured disc, with a light that follows the mouse. Three stores are shared by all avatars:
 * the pictures by media id, the finished looks in a cache bounded by bytes, and the duration of
 * the light's move. paintEvent builds a key from what shapes the look and takes the image from the
 * cache, painting it through paintLook on a miss. While the light moves, the unlit look serves as
 * the base and the sheen is painted over it on each frame. Whatever newly affects paintLook must
 * therefore enter the key too, or stale images will be shown.
 */
#include "app/theme/text_scale.h"
#include "app/widgets/glossy_avatar.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QtCore/QCache>
#include <QtCore/QVariantAnimation>
#include <QtGui/QConicalGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRadialGradient>

#include "app/core/color_math.h"
#include "app/core/settings.h"
#include "app/theme/skin_paint.h"
#include "app/theme/theme.h"

namespace kestu {

namespace {

// Shared by all avatars and read when a move starts, so a new value leaves a running move alone.
// At 0 the light jumps.
int lightMs = 220;

// A name's colour is its hash modulo the length of this list, so adding, removing or reordering
// entries recolours existing names.
const std::array<QRgb, 6> palette = {0xFF4E79A7, 0xFFF28E2B, 0xFFE15759, 0xFF76B7B2, 0xFF59A14F, 0xFFB07AA1};

// A 30-bit string hash, the same in every run.
quint32 nameHash(const QString& name)
{
    // The sums wrap at 32 bits by design of unsigned arithmetic. The mask at the end keeps 30
    // bits, and a result of 0 is turned into 1.
    quint32 h = 0;
    for (QChar c : name) {
        h += c.unicode();
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    h &= 0x3FFFFFFF;
    return h == 0 ? 1 : h;
}

// An alignment (-1..1 on both axes) as a point of the square `r`.
QPointF at(const QRectF& r, double x, double y)
{
    // (0, 0) is the centre and (-1, -1) the top left corner. In a square of 40 at the origin,
    // (0.5, -1) gives the point (30, 0).
    return QPointF(r.center().x() + x * r.width() / 2, r.center().y() + y * r.height() / 2);
}

}  // namespace

QString initials(const QString& name)
{
    // Words part at ASCII white space; each paint asks, so no pattern.
    const auto parts = [](QChar c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    // trimmed also drops white space outside ASCII at both ends, whereas inside the name only the
    // ASCII kinds part words. "north wind song" gives "NW", and a name of nothing but spaces gives
    // "?".
    const QString trimmed = name.trimmed();
    QString result;
    int words = 0;
    bool wordStart = true;
    for (qsizetype i = 0; i < trimmed.size() && words < 2; ++i) {
        const QChar c = trimmed.at(i);
        if (parts(c)) {
            wordStart = true;
            continue;
        }
        if (!wordStart)
            continue;
        wordStart = false;
        ++words;
        // A letter outside the first plane is one character of two units.
        const bool pair = c.isHighSurrogate() && i + 1 < trimmed.size() && trimmed.at(i + 1).isLowSurrogate();
        // The case change works on a string because it can lengthen the text: "ß" becomes "SS".
        // The result may thus hold more than two letters.
        result += trimmed.mid(i, pair ? 2 : 1).toUpper();
    }
    return result.isEmpty() ? QStringLiteral("?") : result;
}

QColor avatarColor(const QString& name) { return QColor::fromRgba(palette[nameHash(name) % palette.size()]); }

QColor initialsInk(const QColor& disc, bool lit)
{
    // The letters cross the gradient's middle and, under a light at rest,
    // its highlight and glow. They stay white wherever white still reads over
    // all of those (the disc's own look). Only where it does not, and the dark
    // reads on the disc itself and better overall, do they turn dark: a dark
    // disc keeps white letters though its highlight is pale.
    const QColor middle = lerpColor(disc, Qt::white, 0.175);
    // The order matters: the dark ink is tested on the first two grounds alone, so the lit ground
    // has to come last. The share 0.175 is half of the 0.35 that paintDisc uses at the top, and
    // 0.34 and 0.62 are paintSheen's glow and highlight at full strength; these change together.
    std::vector<QColor> grounds{middle, disc};
    if (lit)
        grounds.push_back(over(withOpacity(Qt::white, 0.62), over(withOpacity(Qt::white, 0.34), middle)));
    const QColor dark = QColor::fromRgba(0xFF141414u);
    const auto worst = [&](const QColor& ink, qsizetype count) {
        double least = 21;
        for (qsizetype i = 0; i < count; ++i)
            least = std::min(least, contrastRatio(ink, grounds[std::size_t(i)]));
        return least;
    };
    constexpr double kReads = 2.0;
    const auto all = qsizetype(grounds.size());
    const double white = worst(Qt::white, all);
    // On a lit black disc the highlight is about 79 % white, so white fails there. The dark ink
    // fails on the disc itself, and the letters stay white.
    if (white >= kReads || worst(dark, 2) < kReads || worst(dark, all) <= white)
        return Qt::white;
    return dark;
}

// --- pictures ------------------------------------------------------------------

void AvatarPictures::request(quint64 mediaId, int pixelSize)
{
    // Id 0 stands for no picture. An id already asked for is not fetched again, so the first
    // asker's pixel size holds. Without a fetcher nothing is marked, and a later request can still
    // go out.
    if (mediaId == 0 || _pictures.contains(mediaId) || _asked.contains(mediaId) || !_fetcher)
        return;
    // Marked before the call, so a fetcher that answers at once through offer finds the mark and
    // removes it. In the other order the mark would stay behind.
    _asked.insert(mediaId, true);
    _fetcher(mediaId, pixelSize);
}

void AvatarPictures::offer(quint64 mediaId, const QImage& picture)
{
    // The mark goes even when the picture is null: a failed fetch sends no signal but may be asked
    // for again.
    _asked.remove(mediaId);
    if (picture.isNull())
        return;
    _pictures.insert(mediaId, picture);
    emit pictureReady(mediaId);
}

void AvatarPictures::clear()
{
    _pictures.clear();
    _asked.clear();
}

AvatarPictures& avatarPictures()
{
    static AvatarPictures* pictures = new AvatarPictures;
    return *pictures;
}

// --- looks ---------------------------------------------------------------------

size_t qHash(const AvatarLooks::Key& k, size_t seed)
{
    return qHashMulti(seed, k.family, k.size100, k.dpr100, k.color, k.line, k.text, k.font, k.picture, k.flags);
}

namespace {

// Eight megabytes: a thousand list avatars, or a few dozen large ones.
constexpr qint64 kDefaultLookBytes = 8 * 1024 * 1024;

QCache<AvatarLooks::Key, QImage>& lookImages()
{
    static QCache<AvatarLooks::Key, QImage> images(kDefaultLookBytes);
    return images;
}

}  // namespace

QImage AvatarLooks::look(const Key& key, double side, double dpr, const std::function<void(QPainter&)>& paint)
{
    QCache<Key, QImage>& images = lookImages();
    if (const QImage* kept = images.object(key))
        return *kept;
    // Rounded up so that a fractional edge is not cut off: a side of 45 at ratio 1.25 needs 56.25
    // pixels and gets 57. The minimum of 1 avoids a null image, which could not be painted on.
    const int pixels = std::max(1, qCeil(side * dpr));
    QImage made(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    made.setDevicePixelRatio(dpr);
    made.fill(Qt::transparent);
    {
        // The painter must end before the image is copied into the cache and returned, hence the
        // inner scope.
        QPainter p(&made);
        paint(p);
    }
    ++_painted;
    const qint64 cost = made.sizeInBytes();
    // QCache deletes at once an object that costs more than the whole limit, so such a look is
    // returned without being kept. A look of 40 by 40 pixels costs 6400 bytes; with a limit of 0
    // nothing is kept.
    if (cost <= images.maxCost())
        images.insert(key, new QImage(made), cost);
    return made;
}

void AvatarLooks::draw(QPainter& target, QPointF at, Key key, double side,
                       const std::function<void(QPainter&)>& paint)
{
    // Other engines, such as a printer's, get the drawing commands themselves, so the avatar stays
    // sharp at their resolution and no image is cached.
    if (target.paintEngine() && target.paintEngine()->type() != QPaintEngine::Raster) {
        target.save();
        target.translate(at);
        paint(target);
        target.restore();
        return;
    }
    const double dpr = target.device() ? target.device()->devicePixelRatioF() : 1.0;
    // Filled in here from the target, so callers need not set it. A window moved to a screen of
    // another ratio gets a look of its own.
    key.dpr100 = qRound(dpr * 100);
    target.drawImage(at, look(key, side, dpr, paint));
}

int AvatarLooks::count() const { return int(lookImages().count()); }

qint64 AvatarLooks::bytes() const { return lookImages().totalCost(); }

qint64 AvatarLooks::limit() const { return lookImages().maxCost(); }

// A negative limit counts as 0. Lowering it evicts looks immediately until the rest fit.
void AvatarLooks::setLimit(qint64 bytes) { lookImages().setMaxCost(std::max<qint64>(0, bytes)); }

void AvatarLooks::clear() { lookImages().clear(); }

AvatarLooks& avatarLooks()
{
    static AvatarLooks looks;
    return looks;
}

// --- the avatar ----------------------------------------------------------------

GlossyAvatar::GlossyAvatar(const QString& name, double size, quint64 mediaId, bool plain, Icon icon, QWidget* parent)
    : QWidget(parent)
    , _name(name)
    , _size(size)
    , _mediaId(mediaId)
    , _plain(plain)
    , _icon(icon)
{
    const int side = qCeil(size);
    setFixedSize(side, side);
    followSkin(this);
    _effect = new ShapeEffect(this, [this] {
        ShapeEffect::Look look;
        look.circle = true;
        if (!_plain)
            look.shadows = {BoxShadow{QColor::fromRgba(0x99000000u), QPointF(0, 0.04 * _size), 0.08 * _size, 0}};
        return look;
    });
    setGraphicsEffect(_effect);
    connect(&appSettings(), &SettingsController::changed, this, &GlossyAvatar::settingsChanged);
    connect(&avatarPictures(), &AvatarPictures::pictureReady, this, [this](quint64 id) {
        if (id == _mediaId)
            update();
    });
    settingsChanged();
}

// The effect's callback reads members of this object. Removing the effect here deletes it while
// they still exist, rather than later in the base class destructor.
GlossyAvatar::~GlossyAvatar() { setGraphicsEffect(nullptr); }

void GlossyAvatar::setLightDuration(int ms) { lightMs = std::max(0, ms); }

void GlossyAvatar::setName(const QString& name)
{
    _name = name;
    update();
}

void GlossyAvatar::setMediaId(quint64 mediaId)
{
    _mediaId = mediaId;
    // A hidden avatar does not ask; showEvent makes the request when it appears, so lists fetch
    // only what comes into view.
    if (isVisible())
        avatarPictures().request(_mediaId, qCeil(_size * devicePixelRatioF()));
    update();
}

QSize GlossyAvatar::sizeHint() const { return QSize(qCeil(_size), qCeil(_size)); }

QColor GlossyAvatar::discColor() const { return _icon.isNull() ? avatarColor(_name) : skinOf(this).accent; }

bool GlossyAvatar::sheenLit() const { return !_plain && appSettings().value().avatarSheen; }

bool GlossyAvatar::showsPicture() const { return _mediaId != 0 && !avatarPictures().picture(_mediaId).isNull(); }

void GlossyAvatar::settingsChanged()
{
    // Without the light there is nothing to follow the mouse for.
    const bool lit = sheenLit();
    // Without tracking, Qt sends mouse moves only while a button is held.
    setMouseTracking(lit);
    if (!lit) {
        if (_move)
            _move->stop();
        // All three points are reset together. A stale _target would make moveLight ignore the
        // next move to that same place, and a stale _light would keep paintEvent from treating the
        // light as resting.
        _light = _from = _target = restingLight();
    }
    update();
}

void GlossyAvatar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    avatarPictures().request(_mediaId, qCeil(_size * devicePixelRatioF()));
}

void GlossyAvatar::mouseMoveEvent(QMouseEvent* event)
{
    if (sheenLit())
        follow(event->position());
    QWidget::mouseMoveEvent(event);
}

void GlossyAvatar::leaveEvent(QEvent* event)
{
    if (sheenLit())
        moveLight(restingLight());
    QWidget::leaveEvent(event);
}

void GlossyAvatar::follow(const QPointF& p)
{
    const double half = _size / 2;
    // Clamped because the position can lie outside the circle's square, for one when a drag leaves
    // the widget with the button held.
    const double nx = std::clamp((p.x() - half) / half, -1.0, 1.0);
    const double ny = std::clamp((p.y() - half) / half, -1.0, 1.0);
    const QPointF pointer(0.8 * nx, 0.8 * ny);
    // The light goes a fifth of the way back toward rest. In an avatar of 40 with the mouse at
    // (30, 20), nx is 0.5 and the pointer (0.4, 0); the target is (0.32, 0) plus 0.2 of the
    // resting light.
    moveLight(pointer + (restingLight() - pointer) * 0.2);
}

void GlossyAvatar::moveLight(const QPointF& target)
{
    // Comparing with the target, not the current light, lets a running move go on instead of
    // starting afresh at each equal request.
    if (target == _target)
        return;
    _target = target;
    if (lightMs == 0) {
        _light = target;
        update();
        return;
    }
    // Made on the first move, so avatars the mouse never touches carry no animation.
    if (!_move) {
        _move = new QVariantAnimation(this);
        _move->setStartValue(0.0);
        _move->setEndValue(1.0);
        _move->setEasingCurve(QEasingCurve::OutCubic);
        connect(_move, &QVariantAnimation::valueChanged, this, [this](const QVariant& t) {
            // At the end t is 1 and the light reaches _target. After a move back to rest,
            // paintEvent sees the resting light again and returns to the cached lit look.
            _light = _from + (_target - _from) * t.toDouble();
            update();
        });
    }
    _move->stop();
    // A move redirected midway starts from where the light is now, so it does not jump.
    _from = _light;
    _move->setDuration(lightMs);
    _move->start();
}

void GlossyAvatar::paintDisc(QPainter& p, const QRectF& r) const
{
    const QColor base = discColor();
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, lerpColor(base, Qt::white, 0.35));
    fill.setColorAt(1, base);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(r);
}

void GlossyAvatar::paintMark(QPainter& p, const QRectF& r) const
{
    // One ink with the light on or off, so that a light on the move is drawn
    // over the look kept for the light off.
    const QColor ink = initialsInk(discColor(), !_plain);
    // A dark ink needs no shadow to stand off the disc; white keeps its own.
    QList<TextShadow> shadow;
    if (ink == QColor(Qt::white))
        shadow.append(TextShadow{QColor::fromRgba(0x66000000u), QPointF(0, 1), 2});
    if (!_icon.isNull()) {
        paintShadowedText(p, r, Qt::AlignCenter, QString(QChar(_icon.code)), iconFont(_size * 0.5), ink, shadow);
        return;
    }
    QFont font = this->font();
    // Size and weight must match the font paintEvent puts in the key, or the cache would mix up
    // differing letters. Qt refuses a pixel size of 0, hence the minimum of 1.
    font.setPixelSize(textPx(std::max(1, qRound(_size * 0.36))));
    font.setWeight(QFont::Bold);
    paintShadowedText(p, r, Qt::AlignCenter, initials(_name), font, ink, shadow);
}

void GlossyAvatar::paintSheen(QPainter& p, const QRectF& r, double s) const
{
    const double w = r.width();
    const double lx = _light.x();
    const double ly = _light.y();
    p.save();
    p.setPen(Qt::NoPen);

    // Shade on the side away from the light, and the glow around it: the
    // circle filled with each, cheaper than a square clipped to it.
    QRadialGradient shade(at(r, -0.3 * lx, -0.3 * ly), 0.74 * w);
    shade.setColorAt(0, Qt::transparent);
    shade.setColorAt(0.55, Qt::transparent);
    shade.setColorAt(1, withOpacity(Qt::black, 0.38 * s));
    p.setBrush(shade);
    p.drawEllipse(r);
    QRadialGradient glow(at(r, lx, ly), 0.62 * w);
    glow.setColorAt(0, withOpacity(Qt::white, 0.34 * s));
    glow.setColorAt(1, withOpacity(Qt::white, 0));
    p.setBrush(glow);
    p.drawEllipse(r);

    // What follows may reach past the circle.
    QPainterPath circle;
    circle.addEllipse(r);
    p.setClipPath(circle);

    // The highlight: an oval leaning toward the light.
    const double length = std::hypot(lx, ly);
    // A light exactly in the centre has no direction; the zero vector avoids a division by zero
    // and leaves the oval centred.
    const QPointF d = length == 0 ? QPointF(lx, ly) : QPointF(lx / length, ly / length);
    const double angle = std::atan2(d.y(), d.x());
    p.save();
    p.translate(r.center() + d * 0.2 * w);
    // The quarter turn points the oval's top, its bright end, at the light. With the light
    // straight above, the angle is -90 degrees, the turn comes to 0 and the oval stands upright.
    p.rotate(qRadiansToDegrees(angle + M_PI / 2));
    // Moved 0.2 of the width toward the light and reaching another 0.31, the oval ends at 0.51,
    // just past the circle's 0.5; the clip cuts it there.
    const QRectF oval(-0.17 * w, -0.31 * w, 0.34 * w, 0.62 * w);
    QLinearGradient highlight(oval.topLeft(), oval.bottomLeft());
    highlight.setColorAt(0, withOpacity(Qt::white, 0.62 * s));
    highlight.setColorAt(1, withOpacity(Qt::white, 0));
    p.setBrush(highlight);
    p.drawEllipse(oval);
    p.restore();

    // The rim, bright on the side of the light.
    QConicalGradient rim(r.center(), -qRadiansToDegrees(angle) - 180);
    const QColor clear = withOpacity(Qt::white, 0);
    rim.setColorAt(0, clear);
    rim.setColorAt(0.32, clear);
    // The gradient starts opposite the light, so its middle faces it. The bright arc spans 0.32 to
    // 0.68 of the turn, about 130 degrees, and the seam lies in the clear part.
    rim.setColorAt(0.5, withOpacity(Qt::white, 0.45 * s));
    rim.setColorAt(0.68, clear);
    rim.setColorAt(1, clear);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(rim), 0.04 * w));
    // At a width of 50 the radius is 23.75 and the pen 2 wide, so the rim ends at 24.75, inside
    // the circle's 25.
    const double radius = w / 2 - 0.025 * w;
    p.drawEllipse(r.center(), radius, radius);
    p.restore();
}

void GlossyAvatar::paintLook(QPainter& p, const QImage& picture, bool sheen) const
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r(0, 0, _size, _size);
    if (!picture.isNull()) {
        // Scaled to cover, clipped to the circle.
        p.save();
        QPainterPath circle;
        circle.addEllipse(r);
        p.setClipPath(circle);
        const QSizeF source = picture.size();
        // The larger of the two ratios makes the picture cover the square. One of 200 by 100 in an
        // avatar of 50 is scaled by 0.5 to 100 by 50 and drawn from x = -25, losing its sides.
        const double scale = std::max(r.width() / source.width(), r.height() / source.height());
        const QSizeF shown = source * scale;
        p.drawImage(QRectF(r.center().x() - shown.width() / 2, r.center().y() - shown.height() / 2, shown.width(),
                           shown.height()),
                    picture);
        p.restore();
    } else {
        paintDisc(p, r);
    }
    if (!_plain) {
        p.setPen(QPen(skinOf(this).hairline, 1));
        p.setBrush(Qt::NoBrush);
        // Half a pixel of inset keeps the line, 1 wide, within the circle.
        p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    if (sheen)
        paintSheen(p, r, picture.isNull() ? 1.0 : 0.6);
    // The letters lie over the light, which brightens the disc and not them.
    if (picture.isNull())
        paintMark(p, r);
}

void GlossyAvatar::paintEvent(QPaintEvent*)
{
    const QImage picture = _mediaId != 0 ? avatarPictures().picture(_mediaId) : QImage();
    const bool lit = sheenLit();
    // A light at rest is part of the look; one on the move is drawn over it,
    // so the frames of a move fill no images.
    const bool resting = _light == restingLight();
    AvatarLooks::Key key;
    key.size100 = qRound(_size * 100);
    // cacheKey identifies the image's contents, so a new picture for the same media id gets a new
    // look. Colour, text and font are left out with a picture, since nothing of them is painted.
    key.picture = picture.isNull() ? 0 : picture.cacheKey();
    if (picture.isNull()) {
        key.color = discColor().rgba();
        QFont font = _icon.isNull() ? this->font() : iconFont(_size * 0.5);
        if (_icon.isNull()) {
            font.setPixelSize(textPx(std::max(1, qRound(_size * 0.36))));
            font.setWeight(QFont::Bold);
        }
        key.text = _icon.isNull() ? initials(_name) : QString(QChar(_icon.code));
        key.font = font.key();
    }
    if (!_plain)
        key.line = skinOf(this).hairline.rgba();
    // Bit 1 means plain, bit 2 a resting light painted in. The two never meet, as sheenLit is
    // false for a plain avatar. A moving light gives 0 for a glossy one, the same look as with the
    // light off.
    key.flags = (_plain ? 1 : 0) | (lit && resting ? 2 : 0);
    QPainter p(this);
    avatarLooks().draw(p, QPointF(0, 0), key, _size, [&](QPainter& q) { paintLook(q, picture, lit && resting); });
    if (lit && !resting) {
        p.setRenderHint(QPainter::Antialiasing);
        paintSheen(p, QRectF(0, 0, _size, _size), picture.isNull() ? 1.0 : 0.6);
        // The sheen has just covered the letters in the cached look, so they are drawn once more
        // on top, in the order paintLook uses.
        if (picture.isNull())
            paintMark(p, QRectF(0, 0, _size, _size));
    }
}

}  // namespace kestu
