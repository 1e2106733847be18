// The blinking caret of a text editor (QTextEdit, QPlainTextEdit) shown from
// two kept pictures of its spot, the caret on and the caret off, as the
// window's last whole paints left them. A see-through field asks Qt to paint
// everything under the caret for every blink, down from the window; with
// both pictures kept a blink holds back the viewport's update, lays the
// other picture straight into the window's picture and shows the spot, and
// nothing is painted for it: no widget under the field, not the field
// itself. A pass that paints the spot otherwise (a change under the field, a
// key, a scroll) keeps what it left, and the pair is learned again from the
// blinks after it when what it left is neither picture. Between passes
// nothing moves the caret or paints over its spot, so the blinks then only
// turn the caret and lay the other picture, with none of the checks.
// While another timer wakes the program many times a second (the frames of
// moving decorations), the blinks fall on its wake-ups instead of waking it
// themselves.
#pragma once

#include <cstdint>
#include <functional>

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtGui/QImage>
#include <QtGui/QRegion>

#include "app/core/clock.h"

class QAbstractScrollArea;
class QPaintEvent;
class QWidget;

namespace kestu {

class KeptBlink : public QObject {
    Q_OBJECT
public:
    // Follows `editor`'s blinks from now on; owned by the editor.
    explicit KeptBlink(QAbstractScrollArea* editor);
    ~KeptBlink() override;

    // A wake-up of another timer at `nowMs` (the application clock's), the
    // next one due `periodMs` later. While they come, the control's own
    // blink timer waits and each blink is turned on the wake-up nearest its
    // time, in the rhythm the control's timer had and keeps (its starts on
    // focus or a new flash time are followed): every blink within half a
    // period of its time. Once one fails to come, the blink that was due
    // is turned at most a period late and the control's timer blinks again.
    void wokeAt(std::int64_t nowMs, std::int64_t periodMs);

    // Whether both pictures are kept for the caret where it stands now.
    bool bothKept() const;
    // Blinks laid from a kept picture, and blinks painted by a whole pass.
    int keptBlinks() const { return _kept; }
    int paintedBlinks() const { return _painted; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void noteAsked(const QRectF& rect);

private:
    bool blink(QObject* control, QEvent* event);
    // A blink painted by Qt's pass, as any repaint; what it leaves is
    // learned.
    void paintWhole(QObject* control, QEvent* event);
    // Runs `ask`, which has the control ask for the blink's repaint, lets
    // Qt's pass paint it and learns what it left.
    void paintAndLearn(const std::function<void()>& ask);
    // What the whole pass of a blink left: the first picture of a new pair,
    // or the second.
    void learnFrom(const QPoint& scrolledAt);
    void learn(QPaintEvent* event);
    // Whether the spot shows one picture of the pair now, the other kept.
    bool showsOneOfThePair();
    // Whether the other picture laid in the window shows what a whole pass
    // would: nothing above the spot, no effect's layer, a caret that turns.
    bool canLay() const;
    bool layOther(QWidget* top);
    // A blink while nothing has been painted in the window since the last
    // one was laid: the caret stands where it stood, over the same pixels,
    // so it is turned in the control as its timer would turn it, without
    // the control working out the caret's place for a repaint, and the
    // other picture is laid.
    bool turnStill(QObject* control, QEvent* event);
    QRect caretRect() const;
    QPoint scrolled() const;
    bool selecting() const;
    void forget();
    // Follows the control's blink timer while the wake-ups come: takes a
    // start of it over (its time to the next blink), lets go of it when it
    // stops.
    void followTimer(std::int64_t nowMs);
    // The blink due, turned as the control's timer would turn it.
    void turnDue();
    // The control's timer given back, the blinks on it again.
    void handBack();
    // Whether the control's timer is the one parked here, not started anew.
    bool parkedHere() const;

    QPointer<QAbstractScrollArea> _editor;
    QPointer<QWidget> _port;
    QPointer<QObject> _control;
    // The spot a blink repaints, in viewport coordinates; where it lies in
    // the window, in its own and in device pixels; what the control asked
    // to repaint for it, in the document, at which scroll; and the caret's
    // rectangle then.
    QRect _spot;
    QRect _inWindow;
    QRect _inDevice;
    QRectF _askedAt;
    QPoint _scrolledAt;
    QRect _caretAt;
    // The spot in the window, as the store and the flush take it.
    QRegion _inWindowRegion;
    // What the spot shows now, and what it showed before the last blink.
    QImage _shown;
    QImage _other;
    // What the control asked to repaint during the blink in hand.
    QList<QRectF> _asked;
    // The spot the blink's whole pass painted.
    QRect _learnt;
    // The window whose passes end `_still`: true from a blink laid after
    // every check until the window's next pass or the viewport's next
    // paint, which are all that move the caret or paint over its spot.
    QPointer<QWidget> _top;
    bool _still = false;
    bool _inBlink = false;
    bool _learning = false;
    // Blinks on the wake-ups: the last one, their period, the blink due,
    // and whether the control's timer waits here for them.
    std::int64_t _wokeAt = 0;
    std::int64_t _wakePeriod = 0;
    std::int64_t _due = 0;
    bool _onWakes = false;
    // The time between blinks while they are on the wake-ups, read when
    // the control's timer was taken over.
    std::int64_t _blinkMs = 0;
    // Gives the control's timer back once a wake-up fails to come.
    Timer _missed;
    int _kept = 0;
    int _painted = 0;
};

}  // namespace kestu
