// The animated frames a person may wear around their avatar (aurora, fire,
// gold, neon, leaves, smoke): how one is painted at a point of its loop, and
// the clock that turns it. Decoration only: no input, the avatar untouched.
#pragma once

#include <functional>

#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtGui/QImage>

#include "app/protocol/user.h"
#include "app/themes/ambient.h"

class QPainter;
class QWidget;

namespace kestu {

// How far a frame's painting reaches beyond the avatar's box on every side.
inline constexpr double avatarFrameReach = 5;

// One loop of the frame in milliseconds; 0 for no frame.
int avatarFramePeriodMs(AvatarFrame frame);
// How long `frame` around an avatar of `size` takes to change visibly: an
// edge of it to move half a pixel, or a colour of it a few levels. Slow
// frames need a tick only that often; 0 for no frame.
double avatarFrameVisibleMs(AvatarFrame frame, double size);
// The base line width for an avatar of `size`.
double avatarFrameLineWidth(double size);
// Where `frame` stands in its loop after `seconds` of running, for views
// that turn several frames on one clock.
double avatarFramePhase(AvatarFrame frame, double seconds);
// Paints `frame` at loop value `t` (0 to 1) around the avatar of diameter
// `size` centred at `centre`.
void paintAvatarFrame(QPainter& painter, AvatarFrame frame, const QPointF& centre, double size, double t);
// The loop value `t` moved to the nearest of the loop's steps, one a tick of
// the animation clock (33 ms).
double avatarFrameStep(AvatarFrame frame, double t);
// Paints `frame` as paintAvatarFrame does at avatarFrameStep(t), from a kept
// picture of that step at the painter's pixel ratio: a frame that turns
// frame after frame costs a blit once its loop has gone round once.
void paintKeptAvatarFrame(QPainter& painter, AvatarFrame frame, const QPointF& centre, double size, double t);
// The kept picture paintKeptAvatarFrame lays for `frame` around the avatar
// whose centre lies at `centre` in device pixels, and in `origin` the
// device pixel of its top left.
QImage keptAvatarFramePicture(AvatarFrame frame, const QPointF& centre, double size, double dpr, double t,
                              QPointF& origin);
// One frame laid again and again at one place, as a list row's ticks lay
// it: its look is found once, and each tick takes its step's picture with no
// look-up while the store keeps the look where it was. The pictures are
// keptAvatarFramePicture's.
class KeptAvatarFrame {
public:
    KeptAvatarFrame() = default;
    KeptAvatarFrame(AvatarFrame frame, const QPointF& centre, double size, double dpr);
    bool isFor(AvatarFrame frame, const QPointF& centre, double size, double dpr) const;
    // The picture at loop value `t`; its top left lies at origin().
    const QImage& picture(double t);
    QPoint origin() const { return _origin; }

private:
    AvatarFrame _frame = AvatarFrame::none;
    QPointF _centre;
    double _size = 0;
    double _dpr = 0;
    QPoint _origin;
    int _steps = 1;
    int _repeatSteps = 1;
    // The look's place in the store, while the store's changes since it was
    // found are none.
    void* _look = nullptr;
    quint64 _changes = 0;
    QImage _painted;
};

// How many step pictures are kept, of every frame, size and position, and
// their bytes. The looks shown least lately go first when a new picture
// would pass the bound: a frame that changed its size, pixel ratio or
// place within a pixel leaves its old pictures to go first.
int keptAvatarFramePictures();
qint64 keptAvatarFrameBytes();
inline constexpr qint64 keptAvatarFrameBytesBound = 6 * 1024 * 1024;
// How many times a frame has been painted stroke by stroke, for a kept
// picture or straight.
int avatarFramesPainted();

// Turns one shown frame: t runs from 0 to 1 over the frame's period and
// starts again. It ticks only while the frame is listed, `host` is on show,
// live effects are on, the desktop does not ask for less motion, the user is
// not idle and the application is not in the background; otherwise it stops
// where it is, so idle or hidden frames cost nothing.
class AvatarFrameClock : public QObject {
    Q_OBJECT
public:
    explicit AvatarFrameClock(QWidget* host);

    AvatarFrame frame() const { return _frame; }
    // A new frame keeps the loop value and goes on at the new speed.
    void setFrame(AvatarFrame frame);
    // The avatar's diameter: a frame that changes slowly at that size ticks
    // only as often as it changes visibly. Unknown (0): every frame.
    void setSize(double size);
    // Frames of the shared frame source between two ticks.
    int stride() const { return _clock.stride(); }
    double value() const { return _t; }
    // How long the clock has run in all, in seconds.
    double seconds() const { return _seconds; }
    bool running() const { return _clock.running(); }
    // Checks the conditions again.
    void sync();
    // Called on every tick ahead of `ticked`: the owner's own step, with no
    // signal between the clock and it.
    void setOwnStep(std::function<void()> step) { _ownStep = std::move(step); }

Q_SIGNALS:
    void ticked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> _host;
    AvatarFrame _frame = AvatarFrame::none;
    double _size = 0;
    double _t = 0;
    double _seconds = 0;
    double _last = 0;
    std::function<void()> _ownStep;
    FxClock _clock;
};

}  // namespace kestu
