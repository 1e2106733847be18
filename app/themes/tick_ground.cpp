#include "app/themes/tick_ground.h"

#include <utility>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtGui/QBackingStore>
#include <QtGui/QPainter>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

#include "app/widgets/covered_above.h"
#include "app/widgets/frame_showing.h"
#include "app/themes/decor_frames.h"

namespace kestu {

// The hosts that ticked on the frame being sent, repainted once every
// listener has heard it: the hosts of one window in one pass into its
// picture, shown with the frame's other spots.
struct TickGroundBatch : QObject {
    std::vector<QPointer<TickGround>> queued;

    TickGroundBatch() { connect(&decorFrames(), &DecorFrames::framed, this, &TickGroundBatch::run); }

    // The hosts of the frame being repainted; kept for its room.
    std::vector<QPointer<TickGround>> hosts;

    void run()
    {
        hosts.swap(queued);
        queued.clear();
        for (const QPointer<TickGround>& ground : hosts)
            if (ground)
                ground->_queued = false;
        std::vector<bool> done(hosts.size(), false);
        for (std::size_t first = 0; first < hosts.size(); ++first) {
            if (done[first] || !hosts[first] || !hosts[first]->_host)
                continue;
            const QPointer<QWidget> window = hosts[first]->_host->window();
            std::vector<QPointer<TickGround>> shown;
            for (std::size_t i = first; i < hosts.size(); ++i) {
                const QPointer<TickGround>& ground = hosts[i];
                if (done[i] || !ground || !ground->_host || ground->_host->window() != window)
                    continue;
                done[i] = true;
                if (ground->_host->isVisible())
                    shown.push_back(ground);
            }
            if (shown.empty())
                continue;
            // Whatever waits to be painted goes first, over the see-through
            // hosts as ever, so that nothing under them is left out.
            paintPending(window);
            std::vector<std::pair<TickGround*, QRegion>> inPlace;
            for (const QPointer<TickGround>& ground : shown) {
                if (!ground || !ground->_host || !ground->_host->isVisible())
                    continue;
                if (QRegion visible; ground->canPaintInPlace(visible))
                    inPlace.emplace_back(ground, visible);
                else
                    ground->_host->update();
            }
            if (window && !inPlace.empty())
                TickGround::paintInPlace(window, inPlace);
        }
    }
};

namespace {

TickGroundBatch& tickBatch()
{
    static auto* batch = new TickGroundBatch;
    return *batch;
}

}  // namespace

TickGround::TickGround(QWidget* host, std::function<void(QPainter&)> paint)
    : QObject(host)
    , _host(host)
    , _paint(std::move(paint))
{
}

TickGround::~TickGround() = default;

void TickGround::tick()
{
    if (_queued)
        return;
    _queued = true;
    tickBatch().queued.emplace_back(this);
}

bool TickGround::canLay(const QRegion& visible) const
{
    const QWidget* host = _host;
    if (!host || host->graphicsEffect())
        return false;
    // The ratio of the window's picture, which the kept pixels came from.
    QBackingStore* store = host->backingStore();
    if (!store || !store->paintDevice() || !_under.holds(host, visible, store->paintDevice()->devicePixelRatioF()))
        return false;
    QWindow* shown = host->window()->windowHandle();
    if (!shown || shown->surfaceType() != QSurface::RasterSurface || !shown->isExposed())
        return false;
    // An effect above the host that draws its widget through a picture of
    // its own would take the ground into that picture as well.
    return effectsDrawStraight(host->parentWidget());
}

bool TickGround::canPaintInPlace(QRegion& visible) const
{
    const QWidget* host = _host;
    if (!host)
        return false;
    visible = host->visibleRegion();
    if (!canLay(visible))
        return false;
    if (visible.isEmpty())
        return true;
    QBackingStore* store = host->backingStore();
    return store && store->window() == host->window()->windowHandle() && store->paintDevice() &&
           store->paintDevice()->devType() == QInternal::Image && !coveredAbove(host, visible.boundingRect());
}

void TickGround::paintInPlace(QWidget* window, const std::vector<std::pair<TickGround*, QRegion>>& grounds)
{
    // What Qt's own pass would do for these widgets alone, were they
    // opaque: each one's ground, then the widget over it with a painter set
    // up as the widget's own, into the window's picture between the
    // store's begin and end; then their spots are shown with the frame's
    // others. Each host stands where its ground was kept (canLay saw to
    // it).
    QBackingStore* store = window->backingStore();
    QRegion all;
    for (const auto& [ground, visible] : grounds)
        all += visible.translated(ground->_under.place().topLeft());
    if (all.isEmpty())
        return;
    store->beginPaint(all);
    {
        QPainter p(store->paintDevice());
        for (const auto& [ground, visible] : grounds) {
            if (visible.isEmpty())
                continue;
            const QWidget* host = ground->_host;
            const QPoint offset = ground->_under.place().topLeft();
            p.save();
            p.setClipRegion(visible.translated(offset));
            p.translate(offset);
            ground->_under.lay(p, visible);
            p.setLayoutDirection(host->layoutDirection());
            p.setFont(host->font());
            p.setPen(host->palette().color(host->foregroundRole()));
            ground->_paint(p);
            p.restore();
            ++ground->_keptTicks;
        }
    }
    store->endPaint();
    showDrawnSpots(window, all);
}

void TickGround::under(QPainter& p, const QRegion& region)
{
    _under.keep(_host, p, region);
}

}  // namespace kestu
