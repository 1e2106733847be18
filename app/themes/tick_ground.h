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
    // A tick drawn with no painter, straight into the window's picture.
    struct Straight {
        QImage& into;
        // The kept ground, in the host's device pixels, of `into`'s format.
        const QImage& ground;
        // The host's top left in `into`, and the pixel ratio.
        QPoint at;
        double ratio;
        // The host's shown part, in `into`'s pixels.
        const std::vector<QRect>& shown;
        // Whether the window's picture was cleared for the pass (a
        // see-through window): the ground is then laid everywhere.
        bool cleared;
    };

    // Owned by `host`; `paint` paints the host's own look with a painter in
    // its coordinates, as its paintEvent does after `under`.
    TickGround(QWidget* host, std::function<void(QPainter&)> paint);
    ~TickGround() override;

    // How the host draws a tick straight, with the same pixels `paint` gives
    // over the ground; false (having drawn nothing) where it cannot now,
    // and the tick is painted.
    void drawStraight(std::function<bool(const Straight&)> straight);
    // First thing in the host's paintEvent, with its painter: a whole pass
    // keeps what lies under `region`.
    void under(QPainter& painter, const QRegion& region);
    // Repaints the host for a tick, once the frame has been sent to every
    // listener: over its kept ground where it has one, else as any repaint.
    void tick();
    // The ticks painted over the kept ground, and of them those drawn
    // straight, with no painter.
    int keptTicks() const { return _keptTicks; }
    int straightTicks() const { return _straightTicks; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend struct TickGroundBatch;
    // Whether the whole host, `visible` of it shown, can be painted over
    // the kept ground now.
    bool canLay(const QRegion& visible) const;
    // Whether the tick can be drawn straight into `window`'s picture
    // (`picture`, its shownPicture now) and shown from there, with no pass
    // down the widget tree; false where that cannot be done (something lies
    // over the host, the window is not in memory). Kept until the window's
    // next pass or the host's next paint: only they move widgets, show them
    // or lay a new ground.
    bool canPaintInPlace(QWidget* window, const QImage* picture);
    // Draws the ticks of `grounds`, all hosts in `window`, that way: in
    // one pass into its picture, shown with the frame's other spots.
    static void paintInPlace(QWidget* window, const std::vector<TickGround*>& grounds);
    // The part of the window `grounds` show, together.
    static const QRegion& shownTogether(const std::vector<TickGround*>& grounds);
    void forgetPlace() { _placed = false; }
    // The host's window, kept: found again once the host is shown, hidden
    // or given a new parent (a parent moved to another window hides it).
    QWidget* window();

    QPointer<QWidget> _host;
    KeptPixels _under;
    std::function<void(QPainter&)> _paint;
    std::function<bool(const Straight&)> _straight;
    bool _queued = false;
    int _keptTicks = 0;
    int _straightTicks = 0;
    // The answer of canPaintInPlace while no pass has come, and the part
    // of the host shown: in the host, in the window, in device pixels.
    bool _placed = false;
    // Which answer that is, of all hosts' answers.
    quint64 _placing = 0;
    bool _inPlace = false;
    QRegion _visible;
    QRegion _inWindow;
    std::vector<QRect> _inDevice;
    QPointer<QWidget> _passesOf;
    QPointer<QWidget> _window;
};

}  // namespace kestu
