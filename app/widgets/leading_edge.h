// Children pinned to the leading edge of their parent: the left, or the
// right while the parent reads right to left.
#pragma once

#include <QtCore/QRect>

class QWidget;

namespace kestu {

// Keeps `child` at `ltr`, a rectangle of its parent laid out from the left,
// mirrored while the parent reads right to left, through its resizes and
// direction changes.
void keepAtLeadingEdge(QWidget* child, QRect ltr);

}  // namespace kestu
