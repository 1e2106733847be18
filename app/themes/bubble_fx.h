// The theme's bubble and button effects: frames, small growing decorations
// beside one bubble in three, entrances of fresh bubbles, and the ring around
// the send button. Corner radii and the text halo live in
// app/theme/theme_effects.h.
//
// Painting is split from timing: the painters are plain values (tests and the
// screenshot scenes draw them at any moment); the views drive them from the
// program's clock and only while effects are allowed.
#pragma once

#include <cstdint>
#include <optional>

#include <QtCore/QPointF>
#include <QtCore/QSizeF>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QTransform>
#include <QtWidgets/QWidget>

#include "app/core/clock.h"
#include "app/theme/theme_definition.h"
#include "app/theme/theme_effects.h"
#include "app/themes/ambient.h"

class QPainter;

namespace kestu {

class KestuSkin;

// Durations of the decoration's growth and of a bubble's entrance.
inline constexpr std::int64_t kBubbleDecorMs = 1400;
inline constexpr std::int64_t kBubbleEntranceMs = 420;

// The curves: ease-out cubic, and ease-out-back, which overshoots 1 before
// settling (0 and 1 stay as they are).
double easeOutCubic(double t);
double easeOutBack(double t);

// One message in three carries the theme's decoration: those whose id is a
// multiple of 3 (negative ids too).
BubbleDecor decorFor(BubbleDecor decor, std::int64_t seed);

// Whether a message counts as just arrived: its time (seconds) lies within 5
// whole seconds of now, and it is asked about within 400 ms of the first time
// it was asked about. Rows rebuilt or scrolled back later do not play again.
bool isFreshMessage(std::int64_t id, std::int64_t sentAt);
// The same at a given wall time in milliseconds (tests).
bool isFreshMessageAt(std::int64_t id, std::int64_t sentAt, std::int64_t nowMs);
// Forgets every message asked about (tests).
void forgetFreshMessages();

// Whether a bubble's decoration or entrance may start playing now.
bool bubbleAnimationAllowed();

// Frame, fill and decoration over a bubble's body.
struct BubbleFxPainter {
    BubbleFrame frame = BubbleFrame::hairline;
    BubbleDecor decor = BubbleDecor::none;  // after the one-in-three rule
    BubbleCorners radius;
    bool mine = false;
    std::int64_t seed = 0;
    double t = 1;  // growth of the decoration, 0..1
    QColor accent;
    QColor accentLift;
    bool dark = true;
    // Own bubbles of a theme that fills them with a pattern: the doodle tile
    // wanted, and the one at hand (null until it has been made), tinted.
    std::optional<ThemePattern> fillPattern;
    QImage tile;
    double ratio = 1;

    // `ratio` is the device pixel ratio the fill's tile is drawn for.
    static BubbleFxPainter of(const KestuSkin& skin, BubbleCorners radius, bool mine, std::int64_t seed,
                              double ratio = 1);

    // Takes the fill's tile from the shared tile cache, when it is there.
    // Returns whether the tile at hand changed.
    bool takeTile();
    // A plain bubble (hairline frame, no decoration, no fill) needs no painter.
    bool needed() const;
    void paint(QPainter& painter, const QSizeF& size) const;
    // How far frame and decoration reach beyond the bubble on each side.
    static constexpr double reach = 56;
};

// Draws a bubble's effects over it: placed as a click-through child of the
// bubble's body, sized to it, and grown beyond it where the decoration goes.
// Created with `animate`, the decoration grows in over 1400 ms when effects
// are allowed; otherwise it shows complete at once. A plain bubble gets none
// (see `attach`).
class BubbleFx : public QWidget {
    Q_OBJECT
public:
    // The effects over `body`, or null when the skin gives it none.
    static BubbleFx* attach(QWidget* body, const KestuSkin& skin, BubbleCorners radius, bool mine,
                            std::int64_t seed, bool animate);

    const BubbleFxPainter& painter() const { return _painter; }
    bool growing() const { return _end.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    BubbleFx(QWidget* body, BubbleFxPainter painter, bool animate);
    void place();

    QWidget* _body;
    BubbleFxPainter _painter;
    std::int64_t _startedMs = 0;
    Timer _timer;
    Timer _end;
};

// The clocks of a bubble that is painted by its list rather than being a
// widget: the decoration's growth and the entrance start at the first paint
// and run on the program's clock; the row asks at each paint where they are
// and repaints while `running` holds.
class BubbleFxTiming {
public:
    BubbleFxTiming() = default;
    // What plays: the decoration's growth and the entrance; either only when
    // bubble animation is allowed at this moment.
    BubbleFxTiming(bool growDecor, bool enter);

    void painted(std::int64_t nowMs);
    // The decoration's growth, eased (1 once grown or never growing).
    double decorGrowth(std::int64_t nowMs) const;
    // The entrance's progress, 0..1 (1 once entered or never entering).
    double entrance(std::int64_t nowMs) const;
    bool running(std::int64_t nowMs) const;

private:
    bool _grow = false;
    bool _enter = false;
    std::int64_t _startMs = -1;
};

// Where a bubble is during its entrance at progress `v` (0..1) of its
// `size`: the transform from the bubble's own coordinates to where it is
// drawn, and its opacity.
struct EntranceFrame {
    QTransform transform;
    double opacity = 1;
};
EntranceFrame entranceFrame(BubbleEntrance entrance, bool mine, double v, const QSizeF& size);

// Plays a fresh bubble's entrance over 420 ms: the child is drawn moved,
// scaled or turned, and pointer presses follow the drawing (a press lands on
// the child where the child is drawn, through the inverse transform).
class BubbleEntranceFx : public QWidget {
    Q_OBJECT
public:
    BubbleEntranceFx(QWidget* child, BubbleEntrance entrance, bool mine, bool animate, QWidget* parent = nullptr);

    QWidget* child() const { return _child; }
    bool playing() const { return _end.isActive(); }
    double progress() const { return _v; }
    // The point of the child under `point` of this view, or none when the
    // drawn child is not there.
    std::optional<QPointF> childPointAt(const QPointF& point) const;

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void step();
    void finish();

    QWidget* _child;
    BubbleEntrance _entrance;
    bool _mine;
    double _v = 1;
    std::int64_t _startedMs = 0;
    Timer _timer;
    Timer _end;
    class EntranceEffect* _effect = nullptr;
};

// The ring around the send button: phase 0..1 turns the neon sweep.
struct RingPainter {
    ButtonFrame frame = ButtonFrame::none;
    double phase = 0;
    QColor accent;
    QColor accentLift;

    static RingPainter of(const KestuSkin& skin);
    void paint(QPainter& painter, const QSizeF& size) const;
    static constexpr double reach = 8;
};

// Draws the theme's ring around a button, click-through; the neon ring turns
// once every 4 s while effects are allowed and the program is not resting.
class ButtonFx : public QWidget {
    Q_OBJECT
public:
    explicit ButtonFx(QWidget* button);

    const FxClock& clock() const { return _clock; }
    double phase() const;
    void sync();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QWidget* _button;
    FxClock _clock;
};

}  // namespace kestu
