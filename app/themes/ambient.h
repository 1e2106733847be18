// A theme's ambient particles (starfall, snow, sakura, fireflies, bubbles,
// rain, embers) and the pausable clock that drives decorative animation.
//
// Every particle is a pure function of its index and the time, so nothing is
// kept between frames: the same time always gives the same picture, and a
// clock that stops and starts again continues without a jump.
#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <functional>

#include "app/core/clock.h"
#include "app/theme/theme_definition.h"
#include "app/themes/decor_frames.h"

class QPainter;

namespace kestu {

// A clock of its own for one animated element: publishes its time in seconds
// on every frame of the shared frame source (every 33 ms) while running, and
// resumes from the last published time. It begins at the program clock's
// reading, so clocks that never paused agree whenever each was made, and all
// running clocks tick together on one timer.
class FxClock : public QObject, private DecorFrames::Hearer {
    Q_OBJECT
public:
    static constexpr std::int64_t tickMs = 33;

    using QObject::QObject;
    ~FxClock() override;

    double time() const { return _time; }
    bool running() const { return _running; }
    void start();
    void stop();
    // Ticks only every `stride` frames of the frame source (see DecorFrames).
    void setStride(int stride);
    int stride() const { return _stride; }
    // Called on every tick ahead of `ticked`: the owner's own step, with no
    // signal between the clock and it.
    void setOwnStep(std::function<void(double)> step) { _ownStep = std::move(step); }

Q_SIGNALS:
    void ticked(double time);

private:
    void hear(std::int64_t nowMs) override;

    double _time = 0;
    // The program clock's reading less this clock's time, in ms: 0 until the
    // first pause.
    std::int64_t _behindMs = 0;
    std::int64_t _shownMs = 0;
    bool _begun = false;
    bool _running = false;
    int _stride = 1;
    std::function<void(double)> _ownStep;
};

// Whether the theme's decorative animation may run for `widget`: it is on
// show, the "live effects" setting is on and the desktop does not ask for
// reduced motion.
bool effectsAllowed(const QWidget* widget);

// The particles of one effect at time `t` (seconds) over `size`.
struct AmbientPainter {
    AmbientEffect effect = AmbientEffect::none;
    bool dark = true;
    QColor color;

    // Paints one frame; nothing on an empty area.
    void paint(QPainter& painter, const QSizeF& size, double t) const;
    // Where the frame's particles lie (their painted bounds, slightly grown).
    QList<QRectF> areas(const QSizeF& size, double t) const;

    // Particle positions, for tests and the painting alike: the centre of
    // particle `i` (for rain, the lower end of its streak).
    QPointF position(int i, const QSizeF& size, double t) const;
    // How many particles the effect draws (shooting stars not counted).
    int count() const;
    // Whether shooting star `n` (0 or 1) shows at time `t`, and its head.
    bool shootingStar(int n, const QSizeF& size, double t, QPointF* head = nullptr) const;
};

// The layer of particles under a screen's content: click-through, painted
// only where particles are and were, with its clock running only while
// effects are allowed, the program is not resting and the window is shown
// and not minimised. With "live effects" off it draws nothing.
class AmbientLayer : public QWidget {
    Q_OBJECT
public:
    AmbientLayer(AmbientEffect effect, bool dark, QColor color, QWidget* parent = nullptr);

    void setLook(AmbientEffect effect, bool dark, QColor color);
    const FxClock& clock() const { return _clock; }
    // Re-decides whether the clock runs (also done on every relevant change).
    void sync();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onTick();

    AmbientPainter _painter;
    FxClock _clock;
    QList<QRectF> _lastAreas;
    QWidget* _watchedWindow = nullptr;
};

}  // namespace kestu
