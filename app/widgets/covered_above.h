// Whether anything Qt paints after a widget covers part of it: the widget's
// own children, or a later sibling of it or of one of its parents. A tick
// that lays kept pixels straight into the window's picture would paint over
// such a widget.
#pragma once

class QRect;
class QWidget;

namespace kestu {

// `area` is in `widget`'s coordinates. True too where the chain up to the
// window cannot be followed (a parentless widget that is no window).
bool coveredAbove(const QWidget* widget, const QRect& area);

}  // namespace kestu
