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
// (each keeps its spots' region while they stay put).
struct Held {
    QPointer<QWidget> window;
    const QWidget* at = nullptr;
    // What the window's views showed the last frame it was told of, in
    // their order, and their union.
    std::vector<QRegion> parts;
    QRegion shown;
    // This frame: whether it was told of any, how many of the last
    // frame's parts came again in their order, and once one did not, the
    // union of this frame's.
    bool told = false;
    std::size_t same = 0;
    bool differs = false;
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
    auto found = std::find_if(state.held.begin(), state.held.end(),
                              [&](const Held& held) { return held.at == window && held.window; });
    Held& held = found != state.held.end() ? *found : state.held.emplace_back();
    if (!held.window) {
        held.window = window;
        held.at = window;
    }
    if (!held.told) {
        held.told = true;
        held.same = 0;
        held.differs = false;
    }
    if (!held.differs) {
        // A region a view keeps is the same region (its data shared): most
        // frames this compares no rectangles.
        if (held.same < held.parts.size() && held.parts[held.same] == inWindow) {
            ++held.same;
            return;
        }
        held.differs = true;
        held.parts.resize(held.same);
        held.spots = QRegion();
        for (const QRegion& part : held.parts)
            held.spots += part;
    }
    held.spots += inWindow;
    held.parts.push_back(inWindow);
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
        if (!held.told)
            continue;
        held.told = false;
        if (held.differs) {
            held.shown = held.spots;
            held.spots = QRegion();
        } else if (held.same < held.parts.size()) {
            // Fewer views showed spots than the frame before.
            held.parts.resize(held.same);
            held.shown = QRegion();
            for (const QRegion& part : held.parts)
                held.shown += part;
        }
        flush(held.window, held.shown);
    }
    std::erase_if(state.held, [](const Held& held) { return !held.window; });
}

int drawnSpotFlushes() { return showing().flushes; }

QRegion lastFlushedSpots() { return showing().last; }

}  // namespace kestu
