/*
 * Paints the shell's bars and glass capsules and animates the bar fill. Free functions work out
 * colours, gradient stops and hairline positions from the skin, and the widgets call them while
 * painting. Setters store a value and ask for a repaint only when it changed. `BarSurface` adds a
 * content widget and a `LevelFade`, whose steps trigger repaints until the fill reaches its target
 * opacity. The surface reports the height it wants but does not resize itself, so its owner has to
 * apply `wantedHeight`.
 */
#include "app/screens/shell/shell_bars.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

#include "app/core/color_math.h"
#include "app/core/settings.h"
#include "app/theme/skin_paint.h"
#include "app/theme/theme.h"

namespace kestu {

namespace {

// The main colour 0.03 lighter on dark skins and 0.03 darker on light ones.
QColor shadedMain(const KestuSkin& skin)
{
    // The clamp keeps the lightness valid at the ends: 0.99 on a dark skin gives 1.0, not 1.02.
    const Hsl hsl = hslOf(skin.main);
    return withLightness(skin.main, std::clamp(hsl.lightness + (skin.dark ? 0.03 : -0.03), 0.0, 1.0));
}

}  // namespace

// With floating bars an inset of 24 gives 80; otherwise the result is 0 whatever the inset.
double floatingHeaderClearance(double topInset) { return appSettings().value().hideBars ? topInset + 56 : 0; }

// --- EdgeFade ---

std::array<EdgeFadeStop, 5> edgeFadeStops(int alpha, double solid)
{
    // The inner stops share out what `solid` leaves over. Alpha 200 with solid 0.2 gives 200 at 0
    // and 0.2, 144 at 0.48, 48 at 0.76 and 0 at 1.
    const double s = std::clamp(solid, 0.0, 1.0);
    const auto a = [alpha](double f) { return static_cast<int>(std::lround(alpha * f)); };
    return {{{0, alpha}, {s, alpha}, {s + 0.35 * (1 - s), a(0.72)}, {s + 0.7 * (1 - s), a(0.24)}, {1, 0}}};
}

EdgeFade::EdgeFade(BarEdge edge, QWidget* parent)
    : QWidget(parent)
    , _edge(edge)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void EdgeFade::setFade(int alpha, const QColor& color, double solid)
{
    if (_alpha == alpha && _color == color && _solid == solid)
        return;
    _alpha = alpha;
    _color = color;
    _solid = solid;
    update();
}

void EdgeFade::setOpacity(double opacity)
{
    if (_opacity == opacity)
        return;
    _opacity = opacity;
    update();
}

void EdgeFade::paintEvent(QPaintEvent*)
{
    const QRectF r = rect();
    // The gradient starts at the bar's own edge, so one list of stops serves both: a bottom band
    // simply runs upward.
    QLinearGradient gradient(_edge == BarEdge::top ? r.topLeft() : r.bottomLeft(),
                             _edge == BarEdge::top ? r.bottomLeft() : r.topLeft());
    for (const EdgeFadeStop& stop : edgeFadeStops(_alpha, _solid)) {
        QColor c = _color;
        c.setAlpha(stop.alpha);
        gradient.setColorAt(stop.at, c);
    }
    QPainter painter(this);
    painter.setOpacity(_opacity);
    painter.fillRect(r, gradient);
}

// --- BarScrim ---

QColor barScrimColor(const KestuSkin& skin)
{
    // Dense enough that a row scrolled under the bar stays behind its icons
    // and words rather than reading between them.
    const QColor blended = lerpColor(skin.main, Qt::black, skin.dark ? 0.55 : 0.1);
    return withOpacity(blended, skin.dark ? 0.9 : 0.92);
}

BarScrim::BarScrim(BarEdge edge, QWidget* parent)
    : QWidget(parent)
    , _edge(edge)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The scrim reads its colour from the skin at paint time, unlike EdgeFade, which is handed its
    // colour by `setFade`.
    followSkin(this);
}

void BarScrim::setOpacity(double opacity)
{
    if (_opacity == opacity)
        return;
    _opacity = opacity;
    update();
}

void BarScrim::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(_opacity);
    painter.fillRect(rect(), barScrimColor(skinOf(this)));
}

// --- the textured fill ---

double texturedBarHairlineY(const QRectF& rect, const KestuSkin& skin, bool top)
{
    // A flat bar has its line on the side facing the page: the lower side of a top bar, the upper
    // side of a bottom bar. Glossy skins keep it at the top for both.
    if (skin.base == ThemeBase::glossy || !top)
        return rect.top();
    return rect.bottom();
}

void paintTexturedBar(QPainter& painter, const QRectF& rect, const KestuSkin& skin, bool top)
{
    painter.save();
    if (skin.base == ThemeBase::glossy) {
        // The shadow goes first so that the fill covers the part of it lying under the bar.
        paintBoxShadow(painter, rect, 0, false, BoxShadow{QColor(0, 0, 0, 0x99), QPointF(0, 3), 10, 0});
        painter.fillRect(rect, skin.barGradient.brush(rect));
        painter.fillRect(QRectF(rect.left(), rect.top(), rect.width(), 1), skin.hairline);
    } else {
        const QColor fill = skin.matte ? skin.barColor : withOpacity(shadedMain(skin), 0.96);
        painter.fillRect(rect, fill);
        const double y = texturedBarHairlineY(rect, skin, top);
        // A top bar's line is moved up by its own thickness to stay inside the rect: for a bar
        // from 0 to 56 it covers 55.5 to 56.
        painter.fillRect(QRectF(rect.left(), top ? y - 0.5 : y, rect.width(), 0.5), skin.hairline);
    }
    painter.restore();
}

// --- BarSurface ---

// --- fading ---

LevelFade::LevelFade(std::function<void()> onStep)
    : _onStep(std::move(onStep))
{
}

void LevelFade::runTo(double target, int ms, bool easeOut)
{
    // The same target returns before `ms` is looked at, so even a zero time does not cut a running
    // fade short; `jumpTo` does.
    if (target == _to)
        return;
    // Also keeps `_ms` above zero, as `step` divides by it.
    if (ms <= 0) {
        jumpTo(target);
        return;
    }
    // Starting from the level shown now lets a fade turn round halfway without a jump.
    _from = _value;
    _to = target;
    _ms = ms;
    _easeOut = easeOut;
    _cubic = false;
    _start = clock().nowMs();
    if (!_timer.isActive())
        _timer.startPeriodic(16, [this] { step(); });
}

void LevelFade::glideTo(double target, int ms)
{
    // Compared before `runTo` overwrites `_to`. A repeated target must not switch the curve of a
    // run already under way, as the level would leap.
    const bool same = target == _to;
    runTo(target, ms, true);
    if (!same)
        _cubic = true;
}

void LevelFade::jumpTo(double level)
{
    _timer.stop();
    // Moving `_to` as well makes a later `runTo` to this level a no-op.
    _from = _to = _value = level;
    if (_onStep)
        _onStep();
}

void LevelFade::step()
{
    const double t = std::clamp(double(clock().nowMs() - _start) / _ms, 0.0, 1.0);
    const double rest = 1 - t;
    // Halfway through, the level has covered 0.5 of the way when linear, 0.75 with ease-out and
    // 0.875 with the cubic curve.
    const double shaped = _cubic ? 1 - rest * rest * rest : _easeOut ? 1 - rest * rest : t;
    // The end takes `_to` itself, free of rounding, so a fade to nothing ends at exactly 0 and
    // `BarSurface::paintEvent` can skip painting.
    _value = t >= 1 ? _to : _from + (_to - _from) * shaped;
    if (t >= 1)
        _timer.stop();
    if (_onStep)
        _onStep();
}

BarSurface::BarSurface(BarEdge edge, QWidget* parent)
    : QWidget(parent)
    , _edge(edge)
    , _fill([this] { update(); })
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    followSkin(this);
}

// The surface takes ownership: the new widget becomes its child and the previous one is deleted
// once control returns to the event loop. Null empties the bar.
void BarSurface::setContent(QWidget* content)
{
    if (_content == content)
        return;
    if (_content)
        _content->deleteLater();
    _content = content;
    if (content) {
        content->setParent(this);
        content->show();
    }
    // An empty bar floats over the page without taking its clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents, !content);
    placeContent();
}

void BarSurface::setLook(bool solid, double opacity, double inset, double minHeight)
{
    _solid = solid;
    _inset = inset;
    _minHeight = minHeight;
    // A surface that is not solid fades to 0 whatever `opacity` says.
    _fill.runTo(solid ? std::clamp(opacity, 0.0, 1.0) : 0.0, kFadeMs);
    // A changed inset moves the content even when the widget's size stays the same, so
    // `resizeEvent` alone would miss it.
    placeContent();
}

int BarSurface::wantedHeight() const
{
    const int content = _content ? _content->sizeHint().height() : 0;
    // Rounded up so the content is not cut: inset 24.5, minimum 56 and a content hint of 48 give
    // 81. `placeContent` then takes a band of 25 and leaves 56.
    return static_cast<int>(std::ceil(_inset + std::max(_minHeight, double(content))));
}

void BarSurface::placeContent()
{
    if (!_content)
        return;
    const int band = static_cast<int>(std::lround(_inset));
    const int rest = height() - band;
    const int contentHeight = std::max(rest, 0);
    // A top bar's content starts below the band; a bottom bar's starts at 0 and leaves the band
    // beneath it. While the widget is shorter than the band, the content gets height 0.
    _content->setGeometry(0, _edge == BarEdge::top ? band : 0, width(), contentHeight);
}

void BarSurface::resizeEvent(QResizeEvent*) { placeContent(); }

void BarSurface::paintEvent(QPaintEvent*)
{
    if (_fill.value() <= 0)
        return;
    QPainter painter(this);
    painter.setOpacity(_fill.value());
    paintTexturedBar(painter, rect(), skinOf(this), _edge == BarEdge::top);
}

// --- glass ---

GlassDecoration glassCapsule(const KestuSkin& skin, double radius, bool overMedia)
{
    GlassDecoration glass;
    // Checked before the skin, since over media the capsule looks the same on dark and light
    // skins.
    if (overMedia) {
        glass.from = QColor(0, 0, 0, 0x52);
        glass.to = QColor(0, 0, 0, 0x66);
    } else if (skin.dark) {
        glass.from = withOpacity(lerpColor(skin.main, Qt::white, 0.2), 0.81);
        glass.to = withOpacity(lerpColor(skin.main, Qt::white, 0.1), 0.76);
    } else {
        glass.from = withOpacity(Qt::white, 0.85);
        glass.to = withOpacity(Qt::white, 0.7);
    }
    glass.shadow = !overMedia;
    glass.radius = radius;
    glass.rimWidth = 1;
    // Dark skins share the white rim used over media; the black one is left to light skins away
    // from media.
    glass.rimOverMedia = skin.dark || overMedia;
    return glass;
}

QPainterPath GlassRim::outerPath(const QRectF& rect) const
{
    QPainterPath path;
    path.addRoundedRect(rect, _radius, _radius);
    return path;
}

QPainterPath GlassRim::innerPath(const QRectF& rect) const
{
    QPainterPath path;
    path.addRoundedRect(rect.adjusted(_width, _width, -_width, -_width), _radius, _radius);
    return path;
}

std::pair<QColor, QColor> GlassRim::colors() const
{
    if (_overMedia)
        return {withOpacity(Qt::white, 0.56), withOpacity(Qt::white, 0.28)};
    return {withOpacity(Qt::black, 0.22), withOpacity(Qt::black, 0.13)};
}

void GlassRim::paint(QPainter& painter, const QRectF& rect) const
{
    const auto [top, bottom] = colors();
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    // A pen is centred on its path, so the path moves in by half the width: a rim of 1 covers
    // exactly the outermost unit of `rect` and is not clipped.
    const double half = _width / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QBrush(gradient), _width));
    painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), _radius, _radius);
    painter.restore();
}

void paintGlassCapsule(QPainter& painter, const QRectF& rect, const GlassDecoration& glass)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (glass.shadow)
        paintBoxShadow(painter, rect, glass.radius, false, BoxShadow{QColor(0, 0, 0, 0x47), QPointF(0, 2), 10, 0});
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, glass.from);
    gradient.setColorAt(1, glass.to);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(rect, glass.radius, glass.radius);
    painter.restore();
    // Painted last, over the fill, so that the translucent rim blends with the capsule's own
    // colours.
    GlassRim(glass.radius, glass.rimOverMedia, glass.rimWidth).paint(painter, rect);
}

}  // namespace kestu
