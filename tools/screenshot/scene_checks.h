// What the screenshot tool checks on a drawn scene besides drawing it: where
// two pictures of one scene differ, and what every text item drawn measures.
#pragma once

#include <functional>

#include <QtCore/QJsonArray>
#include <QtCore/QList>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QPainterPath>

#include "app/core/clock.h"

class QWidget;

namespace kestu::screenshot {

// Time that moves only when stepped: Qt's animations and the program's clock
// (its timers, frames and turning rings) alike. A scene drawn twice is drawn
// at the same moment of every animation, and at rest once stepped far enough.
class SteppedTime {
public:
    // `programClock`: the program's clock is stepped too, not only Qt's
    // animations.
    explicit SteppedTime(bool programClock = true);
    ~SteppedTime();
    SteppedTime(const SteppedTime&) = delete;
    SteppedTime& operator=(const SteppedTime&) = delete;
    // Moves time on by `ms` in frames of 16 ms, with the event loop's work
    // done between frames and after every timer that falls due.
    void run(int ms);
    // The program's clock, and setting it back to an earlier reading (what
    // is pending keeps its delay): a scene drawn again from the moment the
    // first drawing began shows every ring at the same turn.
    std::int64_t nowMs() const;
    void rewindTo(std::int64_t ms);
    // The stepped time in use, if any: a scene that waits for what it set
    // going moves it on by as much as it waits.
    static SteppedTime* current();
    // Whether the program's clock moves only when stepped too.
    bool stepsProgramClock() const { return _programClock; }

private:
    class Driver;
    Driver* _driver;
    Clock* _before;  // back in use when this time ends
    bool _programClock;
    // Never destroyed: timers of objects that outlive this time (a scene's
    // world, singletons) still stop on it.
    ManualClock* _clock;
};

// The regions where two pictures of one size differ beyond anti-aliasing:
// pixels whose colour moves by more than `tolerance` on a channel, gathered
// in cells of 8 px and joined where cells touch; a region counts from
// `minimumPixels` differing pixels on.
QList<QRect> differingRegions(const QImage& a, const QImage& b, int tolerance = 48, int minimumPixels = 24);

// The deepest visible widget under `point` of `root` (in root coordinates),
// named by its class and object name, for a report.
QString widgetPath(QWidget* root, QPoint point);

// One text item as drawn: the text, where it lies in the window, the rectangle
// of the widget that drew it, whether it was cut with an ellipsis, and whether
// it is a glyph of the icon font (a picture, not a text).
struct DrawnText {
    QString text;
    QRectF rect;
    QRectF clip;    // what the painter's clip left of it, in window coordinates
    QRect owner;    // the drawing widget, in window coordinates
    QString widget;
    bool elided = false;
    bool icon = false;
    // The drawing widget lies partly outside a scrolling view (a tile at the
    // edge of a strip): what the view cuts off is scrolled away, not cut.
    bool scrolledOut = false;
    // Drawn by a control that is off (a choice not offered yet): dim by
    // design, and no text the user has to read to go on.
    bool disabled = false;
    // Opaque fills painted over it afterwards (a chip or a bar floating over
    // the list), in window coordinates: what they cover is not seen.
    QList<QPainterPath> coveredBy;
    // The colours its glyphs were drawn in, the painter's opacity applied:
    // one, or the stops of a gradient pen.
    QList<QColor> inks;
};

// Renders `root` through a recording device and returns every text item.
QList<DrawnText> drawnTexts(QWidget* root);

// The faults among drawn texts: a text cut without an ellipsis (beyond its
// widget or its clip), and texts of different widgets or lines that overlap.
// An icon lying under a text is no overlap (a count badge on a bell), nor is a
// text drawn again a few pixels off by its own widget (its shadow).
QStringList textFaults(const QList<DrawnText>& texts);

// Texts barely seen against what is drawn under them: the ink set against
// the colour most of the text's box shows in `picture` (the window as drawn,
// texts included) gives a contrast ratio under `least`, and so does the ink
// against what lies right round its glyphs (a box whose most colour is a
// patch of light beside the glyphs, not under them, is judged by the
// latter). A gradient ink counts by its stops' middle ratio. Icons, covered,
// scrolled-out and disabled texts are left, and so is a text's own shadow
// (the same text drawn again over it a few pixels off by its widget).
QStringList contrastFaults(const QList<DrawnText>& texts, const QImage& picture, double least = 1.8);

// The geometry of a widget tree, kept after the widgets go.
struct WidgetShape {
    QString name;
    QRect geometry;
    QList<WidgetShape> children;  // the visible ones, in creation order
};
WidgetShape shapeOf(QWidget* root);

// Widgets of the mirrored drawing whose side did not swap against the
// unmirrored one: each a report line. Both trees are walked in the same order.
QStringList unmirrored(const WidgetShape& leftToRight, const WidgetShape& rightToLeft);

QJsonArray textsJson(const QList<DrawnText>& texts);

// Presses Escape in `window` while it shows layers (sheets, dialogs, prompts,
// panels over it), with `settle` run after each press: each press must close
// the top layer and nothing under it. Each fault is a report line; a top
// layer that stays open ends the presses.
QStringList escapeFaults(QWidget* window, const std::function<void()>& settle);

}  // namespace kestu::screenshot
