// Where a page that covers the whole program goes: under the window's own
// caption bar (its minimise, maximise and close stay in reach), over all
// of the program's content.
#pragma once

class QWidget;

namespace kestu {

// Marks `content` as the program's area of its window; the desktop frame
// marks the view it holds under its caption.
void markPageHost(QWidget* content);

// The marked area of `context`'s window, or the window itself where none is
// marked.
QWidget* pageHostOf(QWidget* context);

}  // namespace kestu
