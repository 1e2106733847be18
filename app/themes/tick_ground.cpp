#include "app/themes/tick_ground.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include <QtCore/QEvent>
#include <QtGui/QBackingStore>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include "app/widgets/covered_above.h"
#include "app/widgets/straight_blend.h"
#include "app/widgets/frame_showing.h"
#include "app/themes/decor_frames.h"

namespace kestu {

// The hosts that ticked on the frame being sent, repainted once every
// listener has heard it: the hosts of one window in one pass into its
// picture, shown with the frame's other spots. Its lists are kept from
// frame to frame; a ground deleted while listed leaves a hole in them.
struct TickGroundBatch : QObject {
    std::vector<TickGround*> queued;
    std::vector<TickGround*> running;
    std::vector<TickGround*> shown;
    std::vector<TickGround*> inPlace;
    std::vector<char> done;

    TickGroundBatch() { connect(&decorFrames(), &DecorFrames::framed, this, &TickGroundBatch::run); }

    void forget(TickGround* ground)
    {
        for (std::vector<TickGround*>* list : {&queued, &running, &shown})
            std::replace(list->begin(), list->end(), ground, static_cast<TickGround*>(nullptr));
    }

    void run()
    {
        if (queued.empty())
            return;
        running.swap(queued);
        queued.clear();
        for (TickGround* ground : running)
            if (ground)
                ground->_queued = false;
        done.assign(running.size(), 0);
        for (std::size_t first = 0; first < running.size(); ++first) {
            if (done[first] || !running[first] || !running[first]->_host)
                continue;
            QWidget* const window = running[first]->window();
            shown.clear();
            for (std::size_t i = first; i < running.size(); ++i) {
                TickGround* const ground = running[i];
                if (done[i] || !ground || !ground->_host || ground->window() != window)
                    continue;
                done[i] = 1;
                if (ground->_host->isVisible())
                    shown.push_back(ground);
            }
            if (shown.empty())
                continue;
            // Whatever waits to be painted goes first, over the see-through
            // hosts as ever, so that nothing under them is left out; most
            // frames nothing waits.
            paintPending(window);
            // The window's picture, looked up once for all its hosts.
            const QImage* picture = shownPicture(window);
            inPlace.clear();
            for (TickGround* ground : shown) {
                if (!ground || !ground->_host || !ground->_host->isVisible())
                    continue;
                if (ground->canPaintInPlace(window, picture))
                    inPlace.push_back(ground);
                else
                    ground->_host->update();
            }
            if (!inPlace.empty())
                TickGround::paintInPlace(window, inPlace);
        }
        running.clear();
    }
};

namespace {

TickGroundBatch* madeBatch = nullptr;

TickGroundBatch& tickBatch()
{
    if (!madeBatch)
        madeBatch = new TickGroundBatch;
    return *madeBatch;
}

}  // namespace

TickGround::TickGround(QWidget* host, std::function<void(QPainter&)> paint)
    : QObject(host)
    , _host(host)
    , _paint(std::move(paint))
{
    host->installEventFilter(this);
}

TickGround::~TickGround()
{
    if (madeBatch)
        madeBatch->forget(this);
}

void TickGround::drawStraight(std::function<bool(const Straight&)> straight) { _straight = std::move(straight); }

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
    const QImage* picture = shownPicture(host);
    if (!picture || !_under.holds(host, visible, picture->devicePixelRatioF()))
        return false;
    // An effect above the host that draws its widget through a picture of
    // its own would take the ground into that picture as well.
    return effectsDrawStraight(host->parentWidget());
}

QWidget* TickGround::window()
{
    if (!_window && _host)
        _window = _host->window();
    return _window;
}

bool TickGround::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _host && (event->type() == QEvent::Show || event->type() == QEvent::Hide ||
                             event->type() == QEvent::ParentChange))
        _window = nullptr;
    // A pass over the window may move, show or hide what lies over the host.
    if (watched == _passesOf && (event->type() == QEvent::UpdateRequest || event->type() == QEvent::Resize ||
                                 event->type() == QEvent::Show || event->type() == QEvent::Hide))
        _placed = false;
    return QObject::eventFilter(watched, event);
}

bool TickGround::canPaintInPlace(QWidget* window, const QImage* picture)
{
    QWidget* host = _host;
    if (!host || !window || this->window() != window)
        return false;
    if (!picture)
        return false;
    if (_placed && _passesOf == window && picture->devicePixelRatioF() == _under.ratio())
        return _inPlace;
    watchWindow(this, _passesOf, window);
    _visible = host->visibleRegion();
    _inPlace = canLay(_visible) && (_visible.isEmpty() || !coveredAbove(host, _visible.boundingRect()));
    _inWindow = _visible.translated(_under.place().topLeft());
    // canLay saw to whole device pixels.
    const int scale = int(std::lround(_under.ratio()));
    _inDevice.clear();
    for (const QRect& r : _inWindow)
        _inDevice.emplace_back(r.topLeft() * scale, r.size() * scale);
    static quint64 placings = 0;
    _placing = ++placings;
    _placed = true;
    return _inPlace;
}

const QRegion& TickGround::shownTogether(const std::vector<TickGround*>& grounds)
{
    if (grounds.size() == 1)
        return grounds.front()->_inWindow;
    // The hosts of a window tick on a few strides, so a few sets of them
    // come back frame after frame: their unions are kept while none of them
    // has worked out its place anew.
    struct Union {
        std::vector<quint64> placings;
        QRegion shown;
    };
    static std::vector<Union> unions;
    const auto same = [&](const Union& u) {
        if (u.placings.size() != grounds.size())
            return false;
        for (std::size_t i = 0; i < grounds.size(); ++i)
            if (u.placings[i] != grounds[i]->_placing)
                return false;
        return true;
    };
    for (const Union& u : unions)
        if (same(u))
            return u.shown;
    if (unions.size() >= 8)
        unions.clear();
    Union& made = unions.emplace_back();
    for (const TickGround* ground : grounds) {
        made.placings.push_back(ground->_placing);
        made.shown += ground->_inWindow;
    }
    return made.shown;
}

void TickGround::paintInPlace(QWidget* window, const std::vector<TickGround*>& grounds)
{
    // What Qt's own pass would do for these widgets alone, were they
    // opaque: each one's ground, then the widget over it, into the window's
    // picture between the store's begin and end; then their spots are shown
    // with the frame's others. Each host stands where its ground was kept
    // (canLay saw to it). A host that can draws its tick straight into the
    // picture; the others paint with a painter set up as the widget's own.
    // A host shows nothing where it has no rect in the device: asked of
    // the kept rects, not of each region.
    if (std::all_of(grounds.begin(), grounds.end(), [](const TickGround* g) { return g->_inDevice.empty(); }))
        return;
    QBackingStore* store = window->backingStore();
    // Not copied: nothing the ticks draw works out a place or a union.
    const QRegion& all = shownTogether(grounds);
    store->beginPaint(all);
    {
        auto& into = *static_cast<QImage*>(store->paintDevice());
        const bool straight = blendsStraight(into.format());
        // Of the two, the one with alpha: a see-through window, whose
        // picture the store cleared for the pass.
        const bool cleared = into.format() == QImage::Format_ARGB32_Premultiplied;
        std::optional<QPainter> p;
        for (TickGround* ground : grounds) {
            if (ground->_inDevice.empty())
                continue;
            ++ground->_keptTicks;
            const QPoint offset = ground->_under.place().topLeft();
            if (straight && ground->_straight && ground->_under.picture().format() == into.format()) {
                const double ratio = ground->_under.ratio();
                const Straight tick{into,   ground->_under.picture(), offset * int(std::lround(ratio)),
                                    ratio,  ground->_inDevice,        cleared};
                if (ground->_straight(tick)) {
                    ++ground->_straightTicks;
                    continue;
                }
            }
            if (!p)
                p.emplace(store->paintDevice());
            const QWidget* host = ground->_host;
            p->save();
            p->setClipRegion(ground->_inWindow);
            p->translate(offset);
            ground->_under.lay(*p, ground->_visible);
            p->setLayoutDirection(host->layoutDirection());
            p->setFont(host->font());
            p->setPen(host->palette().color(host->foregroundRole()));
            ground->_paint(*p);
            p->restore();
        }
    }
    store->endPaint();
    showDrawnSpots(window, all);
}

void TickGround::under(QPainter& p, const QRegion& region)
{
    // A paint of the host may come of a pass that moved it or what lies
    // over it.
    _placed = false;
    _under.keep(_host, p, region);
}

}  // namespace kestu
