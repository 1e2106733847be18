#include "app/themes/avatar_frame.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <QtCore/QEvent>
#include <QtCore/QHash>
#include <QtGui/QConicalGradient>
#include <QtGui/QImage>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRadialGradient>
#include <QtWidgets/QWidget>

#include "app/core/settings.h"
#include "app/net/idle.h"
#include "app/themes/decor_frames.h"
#include "platform/accessibility.h"

namespace kestu {

namespace {

constexpr double avatarFrameTau = 2 * std::numbers::pi;

QColor avatarFrameArgb(quint32 argb) { return QColor::fromRgba(argb); }

QColor avatarFrameFaded(QColor color, double opacity)
{
    color.setAlphaF(std::clamp(color.alphaF() * opacity, 0.0, 1.0));
    return color;
}

// A soft band centred on the circle of radius `r`.
void avatarFrameGlow(QPainter& p, const QPointF& centre, const QColor& colour, double r, double spread)
{
    const double outer = r + spread;
    if (outer <= 0)
        return;
    QRadialGradient halo(centre, outer);
    halo.setColorAt(std::max(0.0, (r - spread) / outer), avatarFrameFaded(colour, 0));
    halo.setColorAt(r / outer, colour);
    halo.setColorAt(1, avatarFrameFaded(colour, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(centre, outer, outer);
}

// The circle stroked with the colours swept evenly clockwise from 3 o'clock,
// the whole sweep turned clockwise by `turn` (radians).
void avatarFrameRing(QPainter& p, const QPointF& centre, double r, const std::vector<quint32>& colours, double width,
                     double turn, const QColor* glow = nullptr)
{
    if (glow)
        avatarFrameGlow(p, centre, *glow, r, 2 * width);
    // Qt's sweep runs counter-clockwise from its start angle in degrees.
    QConicalGradient sweep(centre, -turn * 180 / std::numbers::pi);
    const double last = double(colours.size() - 1);
    for (std::size_t i = 0; i < colours.size(); ++i)
        sweep.setColorAt(1 - double(i) / last, avatarFrameArgb(colours[i]));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(sweep), width));
    p.drawEllipse(centre, r, r);
}

void avatarFrameLeaf(QPainter& p, const QPointF& at, const QColor& colour, double angle, double length)
{
    p.save();
    p.translate(at);
    p.rotate(angle * 180 / std::numbers::pi);
    QPainterPath leaf(QPointF(-length / 2, 0));
    leaf.quadTo(QPointF(0, -0.45 * length), QPointF(length / 2, 0));
    leaf.quadTo(QPointF(0, 0.45 * length), QPointF(-length / 2, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(leaf);
    p.restore();
}

// Frames painted stroke by stroke, kept or not.
int framesPainted = 0;

QPointF avatarFrameOnCircle(const QPointF& centre, double angle, double distance)
{
    return centre + QPointF(std::cos(angle), std::sin(angle)) * distance;
}

}  // namespace

int avatarFramePeriodMs(AvatarFrame frame)
{
    switch (frame) {
    case AvatarFrame::aurora: return 6000;
    case AvatarFrame::fire: return 1600;
    case AvatarFrame::gold: return 6000;
    case AvatarFrame::neon: return 2400;
    case AvatarFrame::leaves: return 14000;
    case AvatarFrame::smoke: return 9000;
    case AvatarFrame::none: return 0;
    }
    return 0;
}

double avatarFramePhase(AvatarFrame frame, double seconds)
{
    const int period = avatarFramePeriodMs(frame);
    return period > 0 ? std::fmod(std::max(0.0, seconds) * 1000.0 / period, 1.0) : 0.0;
}

namespace {

const std::vector<quint32> kAuroraRing = {0xFF2EE6C5, 0xFF6A7BFF, 0xFFE05AE0, 0xFF2EE6C5};
const std::vector<quint32> kGoldRing = {0xFF8A6A1F, 0xFFFFE08A, 0xFFB8892B, 0xFFFFF4C2, 0xFF8A6A1F};
const std::vector<quint32> kFireRing = {0xFFFF4D1A, 0xFFFFB300, 0xFFFF7A00, 0xFFFF4D1A};

// How far a turning ring's colour moves at one spot in a whole turn, in
// levels of a channel: its steepest stretch taken all the way round.
double ringLevelsPerTurn(const std::vector<quint32>& colours)
{
    int steepest = 0;
    for (std::size_t i = 1; i < colours.size(); ++i)
        for (int shift : {0, 8, 16})
            steepest = std::max(steepest, std::abs(int((colours[i] >> shift) & 0xFF) - int((colours[i - 1] >> shift) & 0xFF)));
    return double(steepest) * double(colours.size() - 1);
}

// What a step may change and still pass for smooth motion: an edge moved by
// half a pixel, a colour moved by a few levels.
constexpr double kVisiblePixels = 0.5;
constexpr double kVisibleLevels = 8;

}  // namespace

double avatarFrameVisibleMs(AvatarFrame frame, double size)
{
    const int period = avatarFramePeriodMs(frame);
    if (period <= 0 || size <= 0)
        return 0;
    const double r = size / 2 + 0.6;
    const double w = avatarFrameLineWidth(size);
    const double turn = avatarFrameTau / period;  // radians a ms at one turn a period
    double pixelsPerMs = 0;
    double levelsPerMs = 0;
    switch (frame) {
    case AvatarFrame::aurora:
        levelsPerMs = ringLevelsPerTurn(kAuroraRing) / period;
        break;
    case AvatarFrame::gold:
        levelsPerMs = ringLevelsPerTurn(kGoldRing) / period;
        break;
    case AvatarFrame::fire:
        // The embers travel a quarter turn out to 1.8 widths past the ring,
        // rise and fall by 1.2 widths twice a turn and swell with it.
        pixelsPerMs = std::max(0.25 * turn * (r + 1.8 * w), 2 * turn * (1.2 + 0.35) * w);
        levelsPerMs = ringLevelsPerTurn(kFireRing) / period;
        break;
    case AvatarFrame::neon:
        // The glow's colour swings across the whole of a channel, at most
        // 0.55 opaque, fastest mid-swing.
        levelsPerMs = 255 * 0.55 * turn / 2;
        break;
    case AvatarFrame::leaves:
        // The tips of the leaves, half a leaf past the ring, lead.
        pixelsPerMs = turn * (r + 1.05 * w);
        break;
    case AvatarFrame::smoke:
        // Half a turn a loop, the puffs' rims 1.9 widths past the ring.
        pixelsPerMs = turn / 2 * (r + 1.9 * w) + 0.3 * w / period;
        break;
    case AvatarFrame::none:
        return 0;
    }
    double ms = 1e9;
    if (pixelsPerMs > 0)
        ms = std::min(ms, kVisiblePixels / pixelsPerMs);
    if (levelsPerMs > 0)
        ms = std::min(ms, kVisibleLevels / levelsPerMs);
    return ms;
}

double avatarFrameLineWidth(double size) { return std::clamp(0.035 * size, 1.0, 1.8); }

void paintAvatarFrame(QPainter& p, AvatarFrame frame, const QPointF& centre, double size, double t)
{
    if (frame == AvatarFrame::none)
        return;
    ++framesPainted;
    const double r = size / 2 + 0.6;
    const double w = avatarFrameLineWidth(size);
    const double c = avatarFrameTau * t;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    switch (frame) {
    case AvatarFrame::aurora:
        avatarFrameRing(p, centre, r, kAuroraRing, w, c);
        break;
    case AvatarFrame::gold:
        avatarFrameRing(p, centre, r, kGoldRing, w, c);
        break;
    case AvatarFrame::fire: {
        const QColor glow = avatarFrameArgb(0xAAFF6A00);
        avatarFrameRing(p, centre, r, kFireRing, w * (1 + 0.18 * std::sin(c)),
                        -c, &glow);
        p.setPen(Qt::NoPen);
        p.setBrush(avatarFrameArgb(0xCCFFB300));
        for (int i = 0; i < 9; ++i) {
            const double s = (std::sin(1.7 * i + 2 * c) + 1) / 2;
            const double radius = 0.35 * w * (s + 0.5);
            const QPointF at = avatarFrameOnCircle(centre, avatarFrameTau * i / 9 + 0.25 * c, r + 0.6 * w + 1.2 * s * w);
            p.drawEllipse(at, radius, radius);
        }
        break;
    }
    case AvatarFrame::neon: {
        const double mix = (std::sin(c) + 1) / 2;
        const QColor from = avatarFrameArgb(0xFF00E5FF);
        const QColor to = avatarFrameArgb(0xFFFF2BD6);
        const QColor k = QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * mix),
                                          float(from.greenF() + (to.greenF() - from.greenF()) * mix),
                                          float(from.blueF() + (to.blueF() - from.blueF()) * mix));
        avatarFrameGlow(p, centre, avatarFrameFaded(k, 0.55), r, 2.2 * w);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(avatarFrameFaded(Qt::white, 0.9), 0.45 * w));
        p.drawEllipse(centre, r, r);
        break;
    }
    case AvatarFrame::leaves: {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(avatarFrameArgb(0xFF3E7D3A), 0.5 * w));
        p.drawEllipse(centre, r, r);
        for (int i = 0; i < 10; ++i) {
            const double a = avatarFrameTau * i / 10 + c;
            const bool even = i % 2 == 0;
            avatarFrameLeaf(p, avatarFrameOnCircle(centre, a, r), avatarFrameArgb(even ? 0xFF6CC24A : 0xFF9BD770),
                            even ? a + 0.9 : a - 0.9, 2.1 * w);
        }
        break;
    }
    case AvatarFrame::smoke: {
        p.setPen(Qt::NoPen);
        const QColor grey = avatarFrameArgb(0xFFD0D5DD);
        for (int i = 0; i < 7; ++i) {
            const double v = std::fmod(t + i / 7.0, 1.0);
            const double radius = 1.6 * w;
            const QPointF at = avatarFrameOnCircle(centre, avatarFrameTau * i / 7 + std::numbers::pi * t, r + 0.3 * w * v);
            QRadialGradient puff(at, radius);
            puff.setColorAt(0, avatarFrameFaded(grey, 0.8 * (1 - 0.8 * v)));
            puff.setColorAt(1, avatarFrameFaded(grey, 0));
            p.setBrush(puff);
            p.drawEllipse(at, radius, radius);
        }
        break;
    }
    case AvatarFrame::none:
        break;
    }
    p.restore();
}

namespace {

// One look of a frame: which frame, its size, pixel ratio and where it
// falls within a device pixel, all to 1/64.
struct KeptFrameLook {
    int frame;
    qint64 size, dpr, dx, dy;
    friend bool operator==(const KeptFrameLook&, const KeptFrameLook&) = default;
};

size_t qHash(const KeptFrameLook& key, size_t seed = 0)
{
    return qHashMulti(seed, key.frame, key.size, key.dpr, key.dx, key.dy);
}

// The pictures of one look, one for each step of a repeat of its loop
// (null until that step is first shown).
struct KeptFrameSteps {
    std::vector<QImage> steps;
    qint64 bytes = 0;
    quint64 shown = 0;  // when it was last shown, in uses of the store
};

struct KeptFrames {
    QHash<KeptFrameLook, KeptFrameSteps> looks;
    qint64 bytes = 0;
    quint64 uses = 0;
    int pictures = 0;
    // Looks added or dropped: either may move the others in the hash.
    quint64 changes = 0;
};

KeptFrames& keptFrames()
{
    static KeptFrames* kept = new KeptFrames;
    return *kept;
}

// Drops the looks shown least lately, never `keep`, until `more` bytes fit
// within the bound.
void makeRoomForKeptFrame(KeptFrames& kept, const KeptFrameLook& keep, qint64 more)
{
    while (kept.bytes + more > keptAvatarFrameBytesBound) {
        auto oldest = kept.looks.end();
        for (auto it = kept.looks.begin(); it != kept.looks.end(); ++it)
            if (it.key() != keep && (oldest == kept.looks.end() || it->shown < oldest->shown))
                oldest = it;
        if (oldest == kept.looks.end())
            return;
        kept.bytes -= oldest->bytes;
        for (const QImage& step : oldest->steps)
            kept.pictures -= step.isNull() ? 0 : 1;
        kept.looks.erase(oldest);
        ++kept.changes;
    }
}

// How many times a frame's look comes round within one loop: the ten leaves,
// two colours taking turns, look the same again after a fifth of a turn.
int avatarFrameRepeats(AvatarFrame frame) { return frame == AvatarFrame::leaves ? 5 : 1; }

// The ticks of the clock in one repeat of the look.
int avatarFrameRepeatSteps(AvatarFrame frame)
{
    const double repeatMs = avatarFramePeriodMs(frame) / double(avatarFrameRepeats(frame));
    return std::max(1, int(std::lround(repeatMs / double(FxClock::tickMs))));
}

int avatarFrameSteps(AvatarFrame frame) { return avatarFrameRepeatSteps(frame) * avatarFrameRepeats(frame); }

}  // namespace

int keptAvatarFramePictures() { return keptFrames().pictures; }

qint64 keptAvatarFrameBytes() { return keptFrames().bytes; }

int avatarFramesPainted() { return framesPainted; }

double avatarFrameStep(AvatarFrame frame, double t)
{
    const int steps = avatarFrameSteps(frame);
    return double(int(std::lround(std::clamp(t, 0.0, 1.0) * steps)) % steps) / steps;
}

namespace {

// How far a frame's picture reaches from the avatar's centre: the frame's
// reach with a pixel to spare for the soft edges.
double keptFrameExtent(double size) { return size / 2 + avatarFrameReach + 1; }

// The look of `frame` around an avatar centred at `centre` (device pixels),
// and in `origin` the device pixel of its pictures' top left.
KeptFrameLook keptFrameLook(AvatarFrame frame, const QPointF& centre, double size, double dpr, QPointF& origin)
{
    // The picture starts on a device pixel.
    const double extent = keptFrameExtent(size);
    origin = QPointF(std::floor(centre.x() - extent * dpr), std::floor(centre.y() - extent * dpr));
    const QPointF within = centre - origin;
    const auto fixed = [](double v) { return qint64(std::llround(v * 64)); };
    return {int(frame), fixed(size), fixed(dpr), fixed(within.x()), fixed(within.y())};
}

KeptFrameSteps& keptFrameSteps(KeptFrames& kept, const KeptFrameLook& key, AvatarFrame frame)
{
    auto found = kept.looks.find(key);
    if (found == kept.looks.end()) {
        found = kept.looks.insert(key, {});
        ++kept.changes;
        found->steps.resize(std::size_t(avatarFrameRepeatSteps(frame)));
    }
    return *found;
}

// The picture of `step` of `look`, painted and kept if it is not yet (or
// painted into `painted` alone where it cannot be kept).
const QImage& keptFrameStep(KeptFrames& kept, KeptFrameSteps& look, const KeptFrameLook& key, AvatarFrame frame,
                            const QPointF& centre, const QPointF& origin, double size, double dpr, int step,
                            int steps, QImage& painted)
{
    look.shown = ++kept.uses;
    if (const QImage& picture = look.steps[std::size_t(step)]; !picture.isNull())
        return picture;
    const int side = int(std::ceil(2 * keptFrameExtent(size) * dpr)) + 2;
    QImage made(side, side, QImage::Format_ARGB32_Premultiplied);
    made.setDevicePixelRatio(dpr);
    made.fill(Qt::transparent);
    {
        QPainter q(&made);
        paintAvatarFrame(q, frame, (centre - origin) / dpr, size, double(step) / steps);
    }
    makeRoomForKeptFrame(kept, key, made.sizeInBytes());
    // A look larger than the bound on its own is painted every time.
    if (kept.bytes + made.sizeInBytes() > keptAvatarFrameBytesBound) {
        painted = made;
        return painted;
    }
    // Dropping other looks moves the store's entries: this one is found anew.
    KeptFrameSteps& into = keptFrameSteps(kept, key, frame);
    kept.bytes += made.sizeInBytes();
    into.bytes += made.sizeInBytes();
    ++kept.pictures;
    into.steps[std::size_t(step)] = made;
    return into.steps[std::size_t(step)];
}

int keptFrameStepOf(AvatarFrame frame, double t, int steps, int repeatSteps)
{
    return int(std::lround(avatarFrameStep(frame, t) * steps)) % repeatSteps;
}

}  // namespace

QImage keptAvatarFramePicture(AvatarFrame frame, const QPointF& centre, double size, double dpr, double t,
                              QPointF& origin)
{
    if (frame == AvatarFrame::none || size <= 0 || !(dpr > 0))
        return QImage();
    const int steps = avatarFrameSteps(frame);
    // A step whose look came before in the loop is that step's picture.
    const int step = keptFrameStepOf(frame, t, steps, avatarFrameRepeatSteps(frame));
    const KeptFrameLook key = keptFrameLook(frame, centre, size, dpr, origin);
    KeptFrames& kept = keptFrames();
    QImage painted;
    return keptFrameStep(kept, keptFrameSteps(kept, key, frame), key, frame, centre, origin, size, dpr, step, steps,
                         painted);
}

KeptAvatarFrame::KeptAvatarFrame(AvatarFrame frame, const QPointF& centre, double size, double dpr)
    : _frame(size > 0 && dpr > 0 ? frame : AvatarFrame::none)
    , _centre(centre)
    , _size(size)
    , _dpr(dpr)
{
    if (_frame == AvatarFrame::none)
        return;
    _steps = avatarFrameSteps(frame);
    _repeatSteps = avatarFrameRepeatSteps(frame);
    QPointF origin;
    keptFrameLook(frame, centre, size, dpr, origin);
    _origin = origin.toPoint();
}

bool KeptAvatarFrame::isFor(AvatarFrame frame, const QPointF& centre, double size, double dpr) const
{
    return frame == _frame && centre == _centre && size == _size && dpr == _dpr;
}

const QImage& KeptAvatarFrame::picture(double t)
{
    if (_frame == AvatarFrame::none) {
        _painted = QImage();
        return _painted;
    }
    const int step = keptFrameStepOf(_frame, t, _steps, _repeatSteps);
    KeptFrames& kept = keptFrames();
    if (_look && _changes == kept.changes) {
        auto* look = static_cast<KeptFrameSteps*>(_look);
        if (const QImage& picture = look->steps[std::size_t(step)]; !picture.isNull()) {
            look->shown = ++kept.uses;
            return picture;
        }
    }
    QPointF origin;
    const KeptFrameLook key = keptFrameLook(_frame, _centre, _size, _dpr, origin);
    const QImage& picture = keptFrameStep(kept, keptFrameSteps(kept, key, _frame), key, _frame, _centre, origin,
                                          _size, _dpr, step, _steps, _painted);
    // Painting the step may have dropped other looks and moved this one.
    _look = &keptFrameSteps(kept, key, _frame);
    _changes = kept.changes;
    return picture;
}

void paintKeptAvatarFrame(QPainter& p, AvatarFrame frame, const QPointF& centre, double size, double t)
{
    if (frame == AvatarFrame::none || size <= 0)
        return;
    const QTransform& to = p.worldTransform();
    // Turned, scaled or faded painting draws the frame itself: a picture
    // faded as a whole is not the same as its strokes faded one by one.
    if (!p.device() || to.type() > QTransform::TxTranslate || p.opacity() < 1) {
        paintAvatarFrame(p, frame, centre, size, avatarFrameStep(frame, t));
        return;
    }
    const double dpr = p.device()->devicePixelRatioF();
    QPointF origin;
    const QImage picture = keptAvatarFramePicture(frame, to.map(centre) * dpr, size, dpr, t, origin);
    p.save();
    p.resetTransform();
    p.drawImage(origin / dpr, picture);
    p.restore();
}

// --- the clock ---

AvatarFrameClock::AvatarFrameClock(QWidget* host)
    : QObject(host)
    , _host(host)
{
    host->installEventFilter(this);
    _clock.setOwnStep([this](double time) {
        const int period = avatarFramePeriodMs(_frame);
        const double step = time - _last;
        _last = time;
        _seconds += step;
        if (period <= 0)
            return;
        // fmod's call only when the loop comes round.
        const double t = _t + step * 1000.0 / period;
        _t = t >= 0 && t < 1 ? t : std::fmod(t, 1.0);
        if (_ownStep)
            _ownStep();
        Q_EMIT ticked();
    });
    connect(&animationsResting(), &ChangeNotifier::changed, this, &AvatarFrameClock::sync);
    connect(&appSettings(), &SettingsController::changed, this, &AvatarFrameClock::sync);
    connect(&platform::accessibility(), &platform::Accessibility::changed, this, &AvatarFrameClock::sync);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &AvatarFrameClock::sync);
}

void AvatarFrameClock::setFrame(AvatarFrame frame)
{
    if (frame == _frame)
        return;
    _frame = frame;
    _clock.setStride(DecorFrames::strideFor(avatarFrameVisibleMs(_frame, _size)));
    sync();
}

void AvatarFrameClock::setSize(double size)
{
    if (size == _size)
        return;
    _size = size;
    _clock.setStride(DecorFrames::strideFor(avatarFrameVisibleMs(_frame, _size)));
}

void AvatarFrameClock::sync()
{
    const auto state = qGuiApp->applicationState();
    const bool away = state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended;
    const bool run = _frame != AvatarFrame::none && _host && effectsAllowed(_host) &&
                     !animationsResting().value() && !away;
    if (run == _clock.running())
        return;
    if (run) {
        _clock.start();
        _last = _clock.time();
    } else {
        _clock.stop();
    }
}

bool AvatarFrameClock::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _host && (event->type() == QEvent::Show || event->type() == QEvent::Hide ||
                             event->type() == QEvent::WindowStateChange))
        sync();
    return QObject::eventFilter(watched, event);
}

}  // namespace kestu
