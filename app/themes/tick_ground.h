// The ground under a see-through widget that moves on the frame source (a
// sliding name, a turning frame), kept from the window's whole paints. Qt
// paints everything under a see-through widget before it, down from the
// window: for a tick that is the bar, the nameplate, the message list and
// the backdrop under a name in a chat's header, thirty times a second. With
// the ground kept, a tick lays the kept picture into the window's picture
// and paints the widget alone over it, and nothing under it is painted.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtGui/QRegion>

#include "app/widgets/kept_pixels.h"

class QPainter;
class QWidget;

namespace kestu {

class TickGround : public QObject {
    Q_OBJECT
public:
    // Owned by `host`; `paint` paints the host's own look with a painter in
    // its coordinates, as its paintEvent does after `under`.
    TickGround(QWidget* host, std::function<void(QPainter&)> paint);
    ~TickGround() override;

    // First thing in the host's paintEvent, with its painter: a whole pass
    // keeps what lies under `region`.
    void under(QPainter& painter, const QRegion& region);
    // Repaints the host for a tick, once the frame has been sent to every
    // listener: over its kept ground where it has one, else as any repaint.
    void tick();
    // The ticks painted over the kept ground.
    int keptTicks() const { return _keptTicks; }

private:
    friend struct TickGroundBatch;
    // Whether the whole host, `visible` of it shown, can be painted over
    // the kept ground now.
    bool canLay(const QRegion& visible) const;
    // Whether the tick can be drawn straight into the window's picture and
    // shown from there, with no pass down the widget tree; false where that
    // cannot be done (something lies over the host, the window is not in
    // memory). `visible`: the part of the host shown.
    bool canPaintInPlace(QRegion& visible) const;
    // Draws the ticks of `grounds` (with the part of each host shown), all
    // hosts in `window`, that way: in one pass into its picture, shown at
    // once.
    static void paintInPlace(QWidget* window, const std::vector<std::pair<TickGround*, QRegion>>& grounds);

    QPointer<QWidget> _host;
    KeptPixels _under;
    std::function<void(QPainter&)> _paint;
    bool _queued = false;
    int _keptTicks = 0;
};

}  // namespace kestu
