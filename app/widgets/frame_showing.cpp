#include "app/widgets/frame_showing.h"

#include <vector>

#include <QtCore/QPointer>
#include <QtGui/QBackingStore>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

namespace kestu {

namespace {

struct Held {
    QPointer<QWidget> window;
    QRegion spots;
};

struct Showing {
    int depth = 0;
    std::vector<Held> held;
    int flushes = 0;
    QRegion last;
};

Showing& showing()
{
    static Showing state;
    return state;
}

void flush(QWidget* window, const QRegion& spots)
{
    // Looked up now: the store may have been resized or the window made
    // anew since the spots were drawn.
    if (!window || !window->isVisible())
        return;
    QWindow* shown = window->windowHandle();
    QBackingStore* store = window->backingStore();
    if (!shown || !store || store->window() != shown || !shown->isExposed())
        return;
    // Most frames' spots lie within the picture: the region as it is.
    const QRect bounds(QPoint(), store->size());
    const QRegion within = bounds.contains(spots.boundingRect()) ? spots : spots & bounds;
    if (within.isEmpty())
        return;
    store->flush(within, shown);
    Showing& state = showing();
    ++state.flushes;
    state.last = within;
}

}  // namespace

QImage* shownPicture(const QWidget* widget)
{
    QWindow* shown = widget->window()->windowHandle();
    QBackingStore* store = widget->backingStore();
    if (!shown || !store || store->window() != shown || shown->surfaceType() != QSurface::RasterSurface ||
        !shown->isExposed())
        return nullptr;
    QPaintDevice* device = store->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    auto* picture = static_cast<QImage*>(device);
    return picture->depth() % 8 == 0 ? picture : nullptr;
}

void showDrawnSpots(QWidget* window, const QRegion& inWindow)
{
    if (!window || inWindow.isEmpty())
        return;
    Showing& state = showing();
    if (state.depth == 0) {
        flush(window, inWindow);
        return;
    }
    for (Held& held : state.held)
        if (held.window == window) {
            held.spots += inWindow;
            return;
        }
    state.held.push_back({window, inWindow});
}

FrameShowing::FrameShowing() { ++showing().depth; }

FrameShowing::~FrameShowing()
{
    Showing& state = showing();
    if (--state.depth > 0)
        return;
    // Nothing joins the list while it is walked: with no hold left, a spot
    // asked for now is shown at once.
    for (const Held& one : state.held)
        flush(one.window, one.spots);
    state.held.clear();
}

int drawnSpotFlushes() { return showing().flushes; }

QRegion lastFlushedSpots() { return showing().last; }

}  // namespace kestu
