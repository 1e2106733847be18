// Showing what a tick drew straight into its window's picture. A view that
// ticks paints its spots between the backing store's beginPaint and
// endPaint, then asks for them to be shown here. While the frame source
// sends a frame, every view of a window ticks on it (the chat list, the
// header's ring and name): the spots are gathered and each window's picture
// is flushed once, with their union, when every listener has heard the
// frame. On X11 every flush sends the server its puts and flushes the
// connection: a frame costs that once a window instead of once a view.
// Outside a frame (the caret's own blink, a tick asked for by hand) the
// spots are shown at once.
#pragma once

#include <QtGui/QImage>
#include <QtGui/QRegion>

class QWidget;

namespace kestu {

// The picture of `widget`'s window, when it is one image in memory that the
// window paints straight into and shows from: where a tick can draw
// straight. Null otherwise.
QImage* shownPicture(const QWidget* widget);

// Shows `inWindow` (window coordinates) of `window`'s picture, at once or at
// the end of the frame being sent. A window hidden or gone by then is
// skipped: what it shows next comes from a whole paint.
void showDrawnSpots(QWidget* window, const QRegion& inWindow);

// Held by the frame source while it sends a frame: the spots asked for
// meanwhile are shown when the outermost hold ends, once per window.
class FrameShowing {
public:
    FrameShowing();
    ~FrameShowing();
    FrameShowing(const FrameShowing&) = delete;
    FrameShowing& operator=(const FrameShowing&) = delete;
};

// Flushes made through here (one a window a frame, or one a spot shown at
// once), and the region of the last one.
int drawnSpotFlushes();
QRegion lastFlushedSpots();

}  // namespace kestu
