#include "app/themes/tick_ground.h"

#include <utility>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtGui/QBackingStore>
#include <QtGui/QPainter>
#include <QtGui/QWindow>
#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QWidget>

#include "app/theme/skin_paint.h"
#include "app/widgets/covered_above.h"
#include "app/themes/decor_frames.h"

namespace kestu {

// The hosts that ticked on the frame being sent, repainted once every
// listener has heard it.
struct TickGroundBatch : QObject {
    std::vector<QPointer<TickGround>> queued;

    TickGroundBatch() { connect(&decorFrames(), &DecorFrames::framed, this, &TickGroundBatch::run); }

    void run()
    {
        const auto hosts = std::exchange(queued, {});
        for (const QPointer<TickGround>& ground : hosts)
            if (ground)
                ground->_queued = false;
        for (const QPointer<TickGround>& ground : hosts) {
            if (!ground || !ground->_host || !ground->_host->isVisible())
                continue;
            QWidget* host = ground->_host;
            QEvent sync(QEvent::UpdateRequest);
            // Whatever waits to be painted goes first, over the see-through
            // host as ever, so that nothing under it is left out.
            QCoreApplication::sendEvent(host->window(), &sync);
            if (ground && !ground->paintInPlace() && host)
                host->update();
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

QRect TickGround::place() const { return {_host->mapTo(_host->window(), QPoint()), _host->size()}; }

void TickGround::tick()
{
    if (_queued)
        return;
    _queued = true;
    tickBatch().queued.emplace_back(this);
}

bool TickGround::canLay() const
{
    const QWidget* host = _host;
    if (!host || host->graphicsEffect() || !_under.holds(host, host->visibleRegion()))
        return false;
    QWindow* shown = host->window()->windowHandle();
    if (!shown || shown->surfaceType() != QSurface::RasterSurface || !shown->isExposed())
        return false;
    // An effect above the host that draws its widget through a picture of
    // its own would take the ground into that picture as well.
    for (const QWidget* at = host->parentWidget(); at; at = at->parentWidget()) {
        if (QGraphicsEffect* effect = at->graphicsEffect(); effect && effect->isEnabled()) {
            const auto* shape = dynamic_cast<const ShapeEffect*>(effect);
            if (!shape || !shape->drawsStraight())
                return false;
        }
        if (at->isWindow())
            break;
    }
    return true;
}

bool TickGround::paintInPlace()
{
    QWidget* host = _host;
    if (!canLay())
        return false;
    const QRegion visible = host->visibleRegion();
    if (visible.isEmpty())
        return true;
    QBackingStore* store = host->backingStore();
    QWindow* shown = host->window()->windowHandle();
    if (!store || store->window() != shown || !store->paintDevice() ||
        store->paintDevice()->devType() != QInternal::Image || coveredAbove(host, visible.boundingRect()))
        return false;
    // What Qt's own pass would do for this widget alone, were it opaque:
    // its ground, then the widget over it with a painter set up as the
    // widget's own, into the window's picture between the store's begin
    // and end; then the spot is shown.
    const QPoint offset = place().topLeft();
    const QRegion inWindow = visible.translated(offset);
    store->beginPaint(inWindow);
    {
        QPainter p(store->paintDevice());
        p.setClipRegion(inWindow);
        p.translate(offset);
        _under.lay(p, visible);
        p.setLayoutDirection(host->layoutDirection());
        p.setFont(host->font());
        p.setPen(host->palette().color(host->foregroundRole()));
        _paint(p);
    }
    store->endPaint();
    store->flush(inWindow, shown);
    ++_keptTicks;
    return true;
}

void TickGround::under(QPainter& p, const QRegion& region)
{
    _under.keep(_host, p, region);
}

}  // namespace kestu
