// Whether anything Qt paints after a widget covers part of it: the widget's
// own children, or a later sibling of it or of one of its parents. A tick
// that lays kept pixels straight into the window's picture would paint over
// such a widget.
#pragma once

#include <QtCore/QPointer>

class QRect;
class QWidget;

namespace kestu {

// `area` is in `widget`'s coordinates. True too where the chain up to the
// window cannot be followed (a parentless widget that is no window).
bool coveredAbove(const QWidget* widget, const QRect& area);

// Whether every enabled effect from `widget` up to its window lets the
// widget draw straight into the window's picture (a shape effect that says
// so); any other effect draws it through a picture of its own. A null
// widget has none.
bool effectsDrawStraight(const QWidget* widget);

// Whatever waits to be painted in `window`, painted now, before a tick draws
// straight into its picture; most ticks nothing waits, and no pass is asked
// for then.
void paintPending(QWidget* window);

// Moves `filter` to hear the events of `window` alone, the window it hears
// kept in `watched`, as a tick that keeps what it found until the window's
// next pass does. False where it already heard that window.
bool watchWindow(QObject* filter, QPointer<QWidget>& watched, QWidget* window);

}  // namespace kestu
