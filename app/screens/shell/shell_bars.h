// The pieces the shell's bars are made of: the surface behind a title or
// bottom bar with its textured fill, the scrim and the edge fade that keep
// content legible under floating bars, and the frosted glass capsule with its
// rim that docks, pills and badges wear.
#pragma once

#include <functional>

#include <array>
#include <optional>

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtGui/QPainterPath>
#include <QtWidgets/QWidget>

#include "app/core/clock.h"

namespace kestu {

class KestuSkin;

enum class BarEdge { top, bottom };

// The room content leaves under a floating title bar: the top safe-area inset
// and 56 while the bars float, else 0.
double floatingHeaderClearance(double topInset = 0);

// --- the edge fade ---

struct EdgeFadeStop {
    double at = 0;
    int alpha = 0;
};
// The gradient from the edge inward; `solid` is the part kept at full alpha.
std::array<EdgeFadeStop, 5> edgeFadeStops(int alpha, double solid = 0);

// A band along an edge, fading from `color` at `alpha` into nothing.
class EdgeFade : public QWidget {
public:
    EdgeFade(BarEdge edge, QWidget* parent);
    void setFade(int alpha, const QColor& color, double solid = 0);
    // The whole band's opacity (the edge layer's fade over the stops' alphas).
    void setOpacity(double opacity);
    BarEdge edge() const { return _edge; }
    int alpha() const { return _alpha; }
    QColor color() const { return _color; }
    double opacity() const { return _opacity; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BarEdge _edge;
    int _alpha = 0;
    QColor _color;
    double _solid = 0;
    double _opacity = 1;
};

// --- the scrim ---

// The main colour blended toward black (0.55 on dark skins, 0.1 on light),
// at 0.68 opacity on dark skins and 0.78 on light ones.
QColor barScrimColor(const KestuSkin& skin);

class BarScrim : public QWidget {
public:
    BarScrim(BarEdge edge, QWidget* parent);
    BarEdge edge() const { return _edge; }
    void setOpacity(double opacity);
    double opacity() const { return _opacity; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BarEdge _edge;
    double _opacity = 1;
};

// --- fading ---

// A level that runs from where it stands to a target over a fixed time on the
// app clock (ease-out or linear), calling `onStep` after every change.
class LevelFade {
public:
    explicit LevelFade(std::function<void()> onStep = {});

    void setOnStep(std::function<void()> onStep) { _onStep = std::move(onStep); }
    // A new target starts a run from the current level; the same target
    // leaves a running fade alone.
    void runTo(double target, int ms, bool easeOut = true);
    // The same with an ease-out-cubic curve, for things that glide.
    void glideTo(double target, int ms);
    // Stands at `level` at once.
    void jumpTo(double level);
    double value() const { return _value; }
    double target() const { return _to; }
    bool running() const { return _timer.isActive(); }

private:
    void step();

    std::function<void()> _onStep;
    double _value = 0;
    double _from = 0;
    double _to = 0;
    int _ms = 0;
    bool _easeOut = true;
    bool _cubic = false;
    std::int64_t _start = 0;
    Timer _timer;
};

// --- the bar surface ---

// Paints the textured fill of a bar: flat skins fill with the flat-bar colour
// and draw a hairline along the bar's inner edge; glossy skins fill with the
// bar gradient, with a hairline along the top and a shadow.
void paintTexturedBar(QPainter& painter, const QRectF& rect, const KestuSkin& skin, bool top);
// Where the hairline of a bar lies: its y within `rect`.
double texturedBarHairlineY(const QRectF& rect, const KestuSkin& skin, bool top);

// The surface behind a title or bottom bar: its fill fades to `opacity` when
// solid and to nothing otherwise (220 ms); the content sits beside an empty
// band as tall as the inset at the surface's own edge, at least the minimum
// height tall.
class BarSurface : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 220;

    BarSurface(BarEdge edge, QWidget* parent);

    void setContent(QWidget* content);
    QWidget* content() const { return _content; }
    void setLook(bool solid, double opacity, double inset, double minHeight);
    BarEdge edge() const { return _edge; }
    bool solid() const { return _solid; }
    double minHeight() const { return _minHeight; }
    double inset() const { return _inset; }
    // The fill's opacity painted now, and the one it runs toward.
    double fillOpacity() const { return _fill.value(); }
    double fillTarget() const { return _fill.target(); }
    // Height the surface asks for: the inset and its content.
    int wantedHeight() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeContent();

    BarEdge _edge;
    QPointer<QWidget> _content;
    bool _solid = false;
    double _inset = 0;
    double _minHeight = 56;
    LevelFade _fill;
};

// --- glass ---

// The frosted capsule docks, pills and badges wear.
struct GlassDecoration {
    QColor from;  // the vertical gradient, top to bottom
    QColor to;
    bool shadow = false;  // black at alpha 0x47, 2 down, blur 10
    double radius = 0;
    double rimWidth = 1;
    bool rimOverMedia = false;
};
GlassDecoration glassCapsule(const KestuSkin& skin, double radius, bool overMedia = false);

// The rim of the glass capsule: a rounded rect stroked with a vertical
// gradient, white over media (0.56 to 0.28) and black otherwise (0.22 to 0.13).
class GlassRim {
public:
    GlassRim(double radius, bool overMedia, double width = 1)
        : _radius(radius)
        , _width(width)
        , _overMedia(overMedia)
    {
    }
    double radius() const { return _radius; }
    double width() const { return _width; }
    bool overMedia() const { return _overMedia; }
    // The room the rim takes on each side.
    QMarginsF dimensions() const { return {_width, _width, _width, _width}; }
    QPainterPath outerPath(const QRectF& rect) const;
    QPainterPath innerPath(const QRectF& rect) const;
    // The rim's colours at the top and bottom.
    std::pair<QColor, QColor> colors() const;
    void paint(QPainter& painter, const QRectF& rect) const;
    GlassRim scale(double t) const { return GlassRim(_radius * t, _overMedia, _width * t); }

private:
    double _radius;
    double _width;
    bool _overMedia;
};

// Paints the whole capsule (shadow, gradient, rim) into `rect`.
void paintGlassCapsule(QPainter& painter, const QRectF& rect, const GlassDecoration& glass);

}  // namespace kestu
