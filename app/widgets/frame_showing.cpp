#include "app/widgets/frame_showing.h"

#include <algorithm>
#include <vector>

#include <QtCore/QPointer>
#include <QtGui/QBackingStore>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

namespace kestu {

namespace {

// A window that showed spots in a frame. Kept from frame to frame: no weak
// reference to the window is made and dropped every frame, and the union
// of what its views showed is built only when that changes. The views of
// a window show the same few regions in the same order frame after frame
// (each keeps its spots' region while they stay put, its data shared, so
// comparing them compares no rectangles).
struct Held {
    QPointer<QWidget> window;
    // What the window's views showed this frame and the last frame it was
    // told of, in their order, and the last frame's union.
    std::vector<QRegion> now;
    std::vector<QRegion> last;
    QRegion shown;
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
    auto found = std::find_if(state.held.begin(), state.held.end(),
                              [&](const Held& held) { return held.window == window; });
    Held& held = found != state.held.end() ? *found : state.held.emplace_back(Held{window, {}, {}, {}});
    held.now.push_back(inWindow);
}

FrameShowing::FrameShowing() { ++showing().depth; }

FrameShowing::~FrameShowing()
{
    Showing& state = showing();
    if (--state.depth > 0)
        return;
    // Nothing joins the list while it is walked: with no hold left, a spot
    // asked for now is shown at once.
    for (Held& held : state.held) {
        if (held.now.empty())
            continue;
        if (held.now != held.last) {
            held.shown = QRegion();
            for (const QRegion& part : held.now)
                held.shown += part;
            held.last.swap(held.now);
        }
        held.now.clear();
        flush(held.window, held.shown);
    }
    std::erase_if(state.held, [](const Held& held) { return !held.window; });
}

int drawnSpotFlushes() { return showing().flushes; }

QRegion lastFlushedSpots() { return showing().last; }

}  // namespace kestu
