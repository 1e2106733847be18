/*
 * Draws drifting particles over a widget and runs the clock that moves them. A particle's place
 * and look are computed from its index, the layer's size and the time alone, so nothing is stored
 * per particle and the same time gives the same picture. The clock hears the shared decoration
 * frames and signals those due for its stride; the layer answers by repainting just the patches
 * where particles were and now are. For that, the areas must cover whatever the painter draws. One
 * method, sync(), decides whether the clock runs, and events that bear on the decision call it.
 */
#include "app/themes/ambient.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QtCore/QEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QRegion>

#include "app/core/color_math.h"
#include "app/core/settings.h"
#include "app/net/idle.h"
#include "app/themes/decor_frames.h"
#include "platform/accessibility.h"

namespace kestu {

namespace {

double fract(double x) { return x - std::floor(x); }

// The particle's k-th random number in [0, 1).
double rnd(int i, int k) { return fract(std::sin(12.9898 * i + 78.233 * k) * 43758.5453); }

// x mod m in [0, m).
double wrap(double x, double m)
{
    if (m <= 0)
        return 0;
    // fmod keeps the sign of x, so a negative rest is lifted by m: -3 in a span of 10 gives 7.
    const double r = std::fmod(x, m);
    return r < 0 ? r + m : r;
}

QColor mix(QColor a, QColor b, double t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t), 1.0f);
}

QColor particleColor(bool dark, const QColor& accent)
{
    // On light skins the accent is taken 35% of the way to black: a channel of 200 becomes 130.
    return dark ? QColor(Qt::white) : mix(accent, Qt::black, 0.35);
}

const QRgb kSakura[3] = {0xFFF9C6D6, 0xFFF4A6BE, 0xFFFFDDE7};

}  // namespace

// --- the clock ---

FxClock::~FxClock() { stop(); }

void FxClock::start()
{
    if (_running)
        return;
    const std::int64_t now = kestu::clock().nowMs();
    if (!_begun) {
        // A new clock stands where every clock that ran without a pause
        // stands: a layer made now and one made earlier show one picture.
        _begun = true;
        _shownMs = now;
        _time = double(now) / 1000.0;
    }
    // How far this clock lags real time. Stopped at 10000 and started at 15000 it lags 5000, so a
    // frame at 15033 shows 10033 and the particles go on from where they stood.
    _behindMs = now - _shownMs;
    _running = true;
    decorFrames().hearFrames(this);
    decorFrames().join(_stride);
}

void FxClock::setStride(int stride)
{
    stride = DecorFrames::strideFor(double(std::max(1, stride) * DecorFrames::frameMs));
    if (stride == _stride)
        return;
    // Joins and leaves must pair up per stride: the old one is left before _stride changes,
    // because stop() later leaves whatever _stride holds then.
    if (_running)
        decorFrames().leave(_stride);
    _stride = stride;
    if (_running)
        decorFrames().join(_stride);
}

void FxClock::stop()
{
    if (!_running)
        return;
    _running = false;
    decorFrames().stopHearing(this);
    decorFrames().leave(_stride);
}

void FxClock::hear(std::int64_t nowMs)
{
    // Frames are shared by clocks of different strides, so one that is not due for this stride
    // passes without moving the time.
    if (!decorFrames().due(_stride))
        return;
    _shownMs = nowMs - _behindMs;
    _time = double(_shownMs) / 1000.0;
    // The owner's step runs before the signal, so listeners of ticked() find it done.
    if (_ownStep)
        _ownStep(_time);
    Q_EMIT ticked(_time);
}

bool effectsAllowed(const QWidget* widget)
{
    // Without a widget only the setting and the reduced-motion wish count.
    if (widget && (!widget->isVisible() || (widget->window() && widget->window()->isMinimized())))
        return false;
    return appSettings().value().liveEffects && !platform::accessibility().reduceMotion();
}

// --- the particles ---

int AmbientPainter::count() const
{
    switch (effect) {
    case AmbientEffect::starfall: return 70;
    case AmbientEffect::snow: return 60;
    case AmbientEffect::sakura: return 26;
    case AmbientEffect::fireflies: return 24;
    case AmbientEffect::bubbles: return 22;
    case AmbientEffect::rain: return 70;
    case AmbientEffect::embers: return 30;
    case AmbientEffect::none: return 0;
    }
    return 0;
}

QPointF AmbientPainter::position(int i, const QSizeF& size, double t) const
{
    const double W = size.width();
    const double H = size.height();
    // The same index gives the same four numbers on each call, which keeps a particle's speed and
    // starting point fixed over time.
    const double r1 = rnd(i, 1), r2 = rnd(i, 2), r3 = rnd(i, 3), r4 = rnd(i, 4);
    switch (effect) {
    case AmbientEffect::starfall:
        return {r1 * W, r2 * H};
    case AmbientEffect::snow: {
        // Falls 18 to 44 units a second. The span is 20 more than the height and 10 is taken off
        // below, so with H = 600 y runs from -10 to 610 and the jump back happens outside the
        // layer.
        const double f = wrap(r2 * (H + 20) + (26 * r1 + 18) * t, H + 20);
        const double s = std::sin(t * (r4 + 0.4) + i);
        return {r3 * W + 18 * s, f - 10};
    }
    case AmbientEffect::sakura: {
        const double f = wrap(r2 * (H + 40) + (24 * r1 + 22) * t, H + 40);
        // Sideways drift wraps as well, over W + 30 and shifted by 15, so a petal leaves one side
        // and comes in at the other unseen.
        const double x = wrap(r3 * W + 10 * t + 26 * std::sin((r4 + 0.5) * t + i), W + 30);
        return {x - 15, f - 20};
    }
    case AmbientEffect::fireflies: {
        // Fireflies do not wrap; each wanders up to 46 units across and 34 down or up around a
        // fixed home.
        const double u = std::sin((0.3 * r2 + 0.2) * t + i);
        const double v = std::cos((0.25 * r4 + 0.15) * t + 2 * i);
        return {r1 * W + 46 * u, r3 * H + 34 * v};
    }
    case AmbientEffect::bubbles: {
        // Counted upwards and subtracted below, so a bubble starts 20 under the bottom edge and
        // ends 20 above the top.
        const double rise = wrap(r3 * (H + 40) + (22 * r1 + 14) * t, H + 40);
        const double s = std::sin(1.1 * t + i);
        return {r4 * W + 8 * s, H + 20 - rise};
    }
    case AmbientEffect::rain: {
        const double f = wrap(r2 * (H + 60) + t * (260 * r1 + 380), H + 60);
        // Each unit of fall moves the drop 0.18 to the left, which fits the streak drawn up and to
        // the right of it.
        const double x = wrap(r3 * (W + 60) - 0.18 * (f - 30), W + 60);
        return {x - 33, f - 16};
    }
    case AmbientEffect::embers: {
        const double rise = wrap(r2 * (H + 20) + (30 * r1 + 16) * t, H + 20);
        const double s = std::sin((r4 + 0.8) * t + i);
        return {r3 * W + 14 * s, H + 10 - rise};
    }
    case AmbientEffect::none:
        break;
    }
    return {};
}

bool AmbientPainter::shootingStar(int n, const QSizeF& size, double t, QPointF* head) const
{
    // Star n returns every h seconds, 7 for star 0 and 10.7 for star 1, and is seen for the first
    // 0.9 of them. For star 0 at t = 14.45, m is 2 and u is 0.45 / 0.9 = 0.5, half way.
    const double g = t + 4.1 * n;
    const double h = 7 + 3.7 * n;
    const double m = std::floor(g / h);
    const double u = wrap(g, h) / 0.9;
    if (u > 1)
        return false;
    if (head) {
        // Seeded with the number of the pass, so each pass starts from another place but keeps it
        // while it lasts.
        const double a = fract(std::sin(12.9898 * m + 78.233 * (n + 10)) * 43758.5453);
        const double b = fract(std::sin(12.9898 * m + 78.233 * (n + 20)) * 43758.5453);
        const double W = size.width();
        const double H = size.height();
        // The length of the flight: in 800 by 600 it is 210, so the star moves 210 to the left and
        // 115.5 down.
        const double S = 0.35 * std::min(W, H);
        *head = QPointF((0.7 * a + 0.2) * W - S * u, (0.35 * b + 0.05) * H + 0.55 * S * u);
    }
    return true;
}

void AmbientPainter::paint(QPainter& p, const QSizeF& size, double t) const
{
    const double W = size.width();
    const double H = size.height();
    if (W <= 0 || H <= 0 || effect == AmbientEffect::none)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QColor P = particleColor(dark, color);
    const int n = count();
    for (int i = 0; i < n; ++i) {
        const QPointF at = position(i, size, t);
        const double r3 = rnd(i, 3), r4 = rnd(i, 4), r5 = rnd(i, 5), r6 = rnd(i, 6);
        switch (effect) {
        case AmbientEffect::starfall: {
            const double w = std::sin(t * (1.6 * r3 + 0.6) + 6.28 * r4);
            // Twinkles between an opacity of 0.12 and at most 0.67, so a star does not go out
            // entirely.
            p.setBrush(withOpacity(P, (0.5 * w + 0.5) * 0.55 * (0.6 * r5 + 0.4) + 0.12));
            const double radius = 1.1 * r6 + 0.6;
            p.drawEllipse(at, radius, radius);
            break;
        }
        case AmbientEffect::snow: {
            p.setBrush(withOpacity(P, 0.45 * r5 + 0.35));
            const double radius = 2.4 * r6 + 1.2;
            p.drawEllipse(at, radius, radius);
            break;
        }
        case AmbientEffect::sakura: {
            p.save();
            p.translate(at);
            // The angle is reckoned in radians, while QPainter::rotate() takes degrees.
            p.rotate(((r5 + 0.6) * t + i) * 180 / std::numbers::pi);
            // Squeezing the height between 0.55 and 1 makes the flat petal seem to tumble.
            p.scale(1, 0.45 * std::abs(std::sin(1.3 * t + i)) + 0.55);
            p.setBrush(withOpacity(QColor::fromRgba(kSakura[i % 3]), 0.75));
            const double e = 3 * r6 + 3.5;
            p.drawEllipse(QPointF(), e, 0.65 * e);
            p.restore();
            break;
        }
        case AmbientEffect::fireflies: {
            const QColor F = dark ? QColor::fromRgba(0xFFE9FF9A) : color;
            const double pulse = 0.5 * std::sin(t * (2 * r5 + 1) + i) + 0.5;
            p.setBrush(withOpacity(F, pulse * 0.1));
            p.drawEllipse(at, 9.0, 9.0);
            p.setBrush(withOpacity(F, pulse * 0.6 + 0.25));
            p.drawEllipse(at, 1.8, 1.8);
            break;
        }
        case AmbientEffect::bubbles: {
            // The radius runs from 3 to 13; areas() allows 14 for it, so a larger bubble needs a
            // larger reach there.
            const double q = 10 * rnd(i, 2) + 3;
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(withOpacity(P, 0.2 * r5 + 0.18), 1));
            p.drawEllipse(at, q, q);
            p.drawEllipse(at + QPointF(-0.35 * q, -0.35 * q), 0.18 * q, 0.18 * q);
            p.setPen(Qt::NoPen);
            break;
        }
        case AmbientEffect::rain: {
            p.setPen(QPen(withOpacity(P, 0.14 * r4 + 0.1), 1, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(at + QPointF(3, -14), at);
            p.setPen(Qt::NoPen);
            break;
        }
        case AmbientEffect::embers: {
            // Undoes the last step of position() to get the height climbed. The glow fades from
            // 0.85 at the bottom to 0.25 at the top, and the flicker scales that by 0.2 to 1.
            const double rise = (H + 10) - at.y();
            const double c = std::sin(9 * t + 3 * i);
            const double a = ((1 - rise / (H + 20)) * 0.6 + 0.25) * (0.4 * c + 0.6);
            p.setBrush(withOpacity(mix(QColor::fromRgba(0xFFFFC371), QColor::fromRgba(0xFFFF5F2E), r5), a));
            const double radius = 1.6 * r6 + 1;
            p.drawEllipse(at, radius, radius);
            break;
        }
        case AmbientEffect::none:
            break;
        }
    }
    if (effect == AmbientEffect::starfall) {
        for (int star = 0; star < 2; ++star) {
            QPointF head;
            if (!shootingStar(star, size, t, &head))
                continue;
            // The same progress as inside shootingStar(), so the two formulas must change
            // together. The sine makes the streak swell to 0.9 at half way and vanish at both
            // ends.
            const double u = wrap(t + 4.1 * star, 7 + 3.7 * star) / 0.9;
            const QPointF tail = head + QPointF(70, -38);
            // The tail lies 70 to the right of the head, so the bright stop falls on the head and
            // the clear one on the tail.
            QLinearGradient shade(QPointF(std::min(head.x(), tail.x()), 0), QPointF(std::max(head.x(), tail.x()), 0));
            shade.setColorAt(0, withOpacity(P, 0.9 * std::sin(std::numbers::pi * u)));
            shade.setColorAt(1, withOpacity(P, 0));
            p.setPen(QPen(QBrush(shade), 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(head, tail);
        }
    }
    p.restore();
}

QList<QRectF> AmbientPainter::areas(const QSizeF& size, double t) const
{
    QList<QRectF> out;
    if (size.width() <= 0 || size.height() <= 0)
        return out;
    const int n = count();
    out.reserve(n + 2);
    for (int i = 0; i < n; ++i) {
        const QPointF at = position(i, size, t);
        // Half the side of the square around a particle. Four is enough for stars, with a radius
        // up to 1.7, and embers, up to 2.6; the other effects get their largest size plus a margin
        // for smooth edges.
        double reach = 4;
        switch (effect) {
        case AmbientEffect::snow: reach = 4.5; break;
        case AmbientEffect::sakura: reach = 7.5; break;  // the longest petal half
        case AmbientEffect::fireflies: reach = 10; break;
        case AmbientEffect::bubbles: reach = 14; break;
        case AmbientEffect::rain: reach = 16; break;
        default: break;
        }
        out << QRectF(at.x() - reach, at.y() - reach, 2 * reach, 2 * reach);
    }
    if (effect == AmbientEffect::starfall) {
        for (int star = 0; star < 2; ++star) {
            QPointF head;
            // The tail is above the head, which gives the rectangle a negative height until it is
            // normalized; the extra 2 covers the pen's width.
            if (shootingStar(star, size, t, &head))
                out << QRectF(head, head + QPointF(70, -38)).normalized().adjusted(-2, -2, 2, 2);
        }
    }
    return out;
}

// --- the layer ---

AmbientLayer::AmbientLayer(AmbientEffect effect, bool dark, QColor color, QWidget* parent)
    : QWidget(parent)
    , _painter{effect, dark, color}
{
    // Clicks go through to the widgets the layer covers.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    connect(&_clock, &FxClock::ticked, this, [this] { onTick(); });
    connect(&animationsResting(), &ChangeNotifier::changed, this, [this] { sync(); });
    connect(&appSettings(), &SettingsController::changed, this, [this] {
        // The whole layer is repainted too, because switching live effects off must wipe particles
        // already drawn and a stopped clock sends no tick to do it.
        sync();
        update();
    });
    connect(&platform::accessibility(), &platform::Accessibility::changed, this, [this] { sync(); });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this] { sync(); });
}

void AmbientLayer::setLook(AmbientEffect effect, bool dark, QColor color)
{
    _painter = {effect, dark, color};
    _lastAreas.clear();
    update();
    sync();
}

void AmbientLayer::sync()
{
    const auto state = qGuiApp->applicationState();
    // An application that is merely inactive keeps its particles moving.
    const bool away = state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended;
    const bool run = _painter.effect != AmbientEffect::none && effectsAllowed(this) &&
                     !animationsResting().value() && !away;
    // Starting a running clock or stopping a stopped one does nothing, so sync() may be called at
    // any time.
    if (run)
        _clock.start();
    else
        _clock.stop();
}

void AmbientLayer::onTick()
{
    // Only where particles were and are now; the content above is not
    // repainted whole 30 times a second.
    const QList<QRectF> now = _painter.areas(size(), _clock.time());
    QRegion dirty;
    for (const QRectF& r : std::as_const(_lastAreas))
        dirty += r.toAlignedRect();
    for (const QRectF& r : now)
        dirty += r.toAlignedRect();
    _lastAreas = now;
    // Particles also stand beyond the edges, so the region is cut to the layer.
    update(dirty & rect());
}

void AmbientLayer::paintEvent(QPaintEvent*)
{
    // Only the setting blanks the layer; reduced motion or resting animations just stop the clock
    // and leave a still picture.
    if (!appSettings().value().liveEffects)
        return;
    QPainter p(this);
    _painter.paint(p, size(), _clock.time());
    // Noted here as well, since a repaint can come without a tick, and the next tick must clear
    // what was really drawn.
    _lastAreas = _painter.areas(size(), _clock.time());
}

void AmbientLayer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The layer may have been moved to another window since it was last shown; the filter follows
    // it, so the old window no longer drives sync().
    if (window() != _watchedWindow) {
        if (_watchedWindow)
            _watchedWindow->removeEventFilter(this);
        _watchedWindow = window();
        _watchedWindow->installEventFilter(this);
    }
    sync();
}

void AmbientLayer::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    sync();
}

bool AmbientLayer::eventFilter(QObject* watched, QEvent* event)
{
    // A filter sees the event before the window does; the queued call lets the window finish
    // handling it before its state is read.
    if (watched == _watchedWindow &&
        (event->type() == QEvent::WindowStateChange || event->type() == QEvent::Hide || event->type() == QEvent::Show))
        QMetaObject::invokeMethod(this, [this] { sync(); }, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

}  // namespace kestu
