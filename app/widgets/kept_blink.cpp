#include "app/widgets/kept_blink.h"

#include <cmath>
#include <cstring>
#include <utility>

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtGui/QBackingStore>
#include <QtGui/QGuiApplication>
#include <QtGui/QStyleHints>
#include <QtGui/QPaintEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/private/qwidgettextcontrol_p.h>
#include <QtWidgets/private/qwidgettextcontrol_p_p.h>

#include "app/widgets/covered_above.h"
#include "app/widgets/frame_showing.h"
#include "app/widgets/straight_blend.h"

namespace kestu {

namespace {

// Where `spot` of the viewport lies in the window's picture, in its pixels;
// empty where that is not a whole number of pixels.
QRect inPicture(const QImage& picture, const QRect& inWindow)
{
    const double ratio = picture.devicePixelRatio();
    const int scale = int(std::lround(ratio));
    if (scale < 1 || std::abs(ratio - scale) > 1e-9)
        return {};
    const QRect r(inWindow.topLeft() * scale, inWindow.size() * scale);
    return picture.rect().contains(r) ? r : QRect();
}

QImage copyOf(const QImage& picture, const QRect& r)
{
    QImage part = picture.copy(r);
    part.setDevicePixelRatio(picture.devicePixelRatio());
    return part;
}

QWidgetTextControlPrivate* textControl(QObject* control)
{
    return static_cast<QWidgetTextControlPrivate*>(QObjectPrivate::get(control));
}

// The control's blink timer, parked while the blinks fall on other
// wake-ups: it stays the control's, with its id, and does not fall due
// while they come (a day; the control starts it at half a flash time).
constexpr int kParkedMs = 24 * 3600 * 1000;

// The time from one blink to the next, as the control's timer has it.
std::int64_t blinkMs() { return QGuiApplication::styleHints()->cursorFlashTime() / 2; }

// How long the control's blink timer has to run, in ms; -1 when it does not
// run or its event loop cannot say.
int blinkTimerLeft(QObject* control)
{
    const QBasicTimer& timer = textControl(control)->cursorBlinkTimer;
    QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance(control->thread());
    return timer.isActive() && loop ? loop->remainingTime(timer.timerId()) : -1;
}

bool samePixels(const QImage& a, const QImage& picture, const QRect& r)
{
    if (a.isNull() || a.size() != r.size() || a.format() != picture.format())
        return false;
    const int bytes = r.width() * picture.depth() / 8;
    const int from = r.x() * picture.depth() / 8;
    for (int y = 0; y < r.height(); ++y)
        if (std::memcmp(a.constScanLine(y), picture.constScanLine(r.y() + y) + from, std::size_t(bytes)) != 0)
            return false;
    return true;
}

}  // namespace

KeptBlink::KeptBlink(QAbstractScrollArea* editor)
    : QObject(editor)
    , _editor(editor)
    , _port(editor->viewport())
{
    // The editor's text control runs the blink on a timer of its own and
    // asks the editor to repaint the caret's spot for it.
    for (QObject* child : editor->children())
        if (child->inherits("QWidgetTextControl")) {
            _control = child;
            break;
        }
    if (_control) {
        _control->installEventFilter(this);
        connect(_control, SIGNAL(updateRequest(QRectF)), this, SLOT(noteAsked(QRectF)));
    }
    _port->installEventFilter(this);
}

KeptBlink::~KeptBlink()
{
    // The control outlives this only when the editor is not being torn
    // down; its timer then blinks on its own again.
    if (_onWakes && _control && parkedHere())
        textControl(_control)->cursorBlinkTimer.start(int(blinkMs()), _control);
}

void KeptBlink::noteAsked(const QRectF& rect)
{
    if (_inBlink) {
        _asked.append(rect);
        return;
    }
    // The control starts its timer again (the focus taken, a new flash
    // time) with a repaint of the caret: the blinks on the wake-ups take
    // its new time.
    const std::int64_t now = clock().nowMs();
    if (_onWakes || (_wakePeriod > 0 && now - _wokeAt <= _wakePeriod))
        followTimer(now);
}

bool KeptBlink::parkedHere() const { return blinkTimerLeft(_control) > kParkedMs / 2; }

void KeptBlink::followTimer(std::int64_t now)
{
    if (!_control)
        return;
    QBasicTimer& timer = textControl(_control)->cursorBlinkTimer;
    if (!timer.isActive()) {
        // No blinking now (the focus went): nothing to turn or give back.
        _onWakes = false;
        _missed.stop();
        return;
    }
    const int left = blinkTimerLeft(_control);
    if (left < 0 || (_onWakes && left > kParkedMs / 2))
        return;
    // Started by the control, anew or before the wake-ups came: its time
    // to the next blink is the rhythm's.
    _due = now + left;
    // The control's time between blinks is the flash time it started its
    // timer with, which starts again when that changes.
    _blinkMs = blinkMs();
    timer.start(kParkedMs, Qt::VeryCoarseTimer, _control);
    _onWakes = true;
    _missed.start(_due + _wakePeriod - now, [this] { handBack(); });
}

void KeptBlink::wokeAt(std::int64_t now, std::int64_t period)
{
    _wokeAt = now;
    _wakePeriod = period;
    // Between blinks a wake-up is a compare with the blink due: a timer
    // started, stopped or gone meanwhile is looked at on the wake-up of
    // that blink, before it is turned.
    if (_onWakes && 2 * (_due - now) > period)
        return;
    if (!_control)
        return;
    if (!_onWakes || !textControl(_control)->cursorBlinkTimer.isActive()) {
        followTimer(now);
        if (!_onWakes)
            return;
    }
    // The blink falls on the wake-up nearest its time.
    if (2 * (_due - now) > period)
        return;
    // A start of the control's timer that asked no repaint.
    followTimer(now);
    if (!_onWakes || 2 * (_due - now) > period)
        return;
    turnDue();
    _due += _blinkMs;
    if (_due <= now)
        _due = now + _blinkMs;
    _missed.restart(_due + period - now);
}

void KeptBlink::turnDue()
{
    QTimerEvent turn(textControl(_control)->cursorBlinkTimer.timerId());
    if (!blink(_control, &turn))
        _control->event(&turn);
}

void KeptBlink::handBack()
{
    // No wake-up came where one was due: the blink that was due is turned
    // now, and the control's timer blinks from here on.
    _onWakes = false;
    _wakePeriod = 0;
    if (!_control || !parkedHere())
        return;
    turnDue();
    textControl(_control)->cursorBlinkTimer.start(int(_blinkMs), _control);
}

QRect KeptBlink::caretRect() const
{
    if (const auto* text = qobject_cast<const QTextEdit*>(_editor.data()))
        return text->cursorRect();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(_editor.data()))
        return plain->cursorRect();
    return {};
}

QPoint KeptBlink::scrolled() const
{
    return {_editor->horizontalScrollBar()->value(), _editor->verticalScrollBar()->value()};
}

bool KeptBlink::selecting() const
{
    if (const auto* text = qobject_cast<const QTextEdit*>(_editor.data()))
        return text->textCursor().hasSelection();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(_editor.data()))
        return plain->textCursor().hasSelection();
    return true;
}

bool KeptBlink::bothKept() const
{
    return !_spot.isEmpty() && !_shown.isNull() && !_other.isNull() && caretRect() == _caretAt &&
           scrolled() == _scrolledAt;
}

void KeptBlink::forget()
{
    _still = false;
    _spot = QRect();
    _inWindow = QRect();
    _inWindowRegion = QRegion();
    _inDevice = QRect();
    _askedAt = QRectF();
    _caretAt = QRect();
    _shown = QImage();
    _other = QImage();
}

bool KeptBlink::showsOneOfThePair()
{
    // What the last passes left on the spot: one of the two pictures, or a
    // new look that starts the pair again.
    const QImage* picture = shownPicture(_port);
    if (_spot.isEmpty() || !picture)
        return false;
    const QRect inWindow(_port->mapTo(_port->window(), _spot.topLeft()), _spot.size());
    if (inWindow != _inWindow || inPicture(*picture, inWindow) != _inDevice || _inDevice.isEmpty()) {
        forget();
        return false;
    }
    if (samePixels(_shown, *picture, _inDevice))
        return !_other.isNull();
    if (samePixels(_other, *picture, _inDevice)) {
        std::swap(_shown, _other);
        return true;
    }
    _shown = copyOf(*picture, _inDevice);
    _other = QImage();
    return false;
}

bool KeptBlink::canLay() const
{
    // A caret over a selection may stay off at a blink: the pair is only
    // for one that turns.
    if (!_port->updatesEnabled() || _port->windowHandle() || selecting() || coveredAbove(_port, _spot))
        return false;
    // An effect on the way up draws the field through a picture of its own.
    return effectsDrawStraight(_port);
}

bool KeptBlink::layOther(QWidget* top)
{
    // What Qt's pass would leave for the viewport alone, were it opaque:
    // the other picture in the window's picture between the store's begin
    // and end; then the spot is shown.
    QBackingStore* store = top->backingStore();
    if (!store)
        return false;
    store->beginPaint(_inWindowRegion);
    QImage* picture = shownPicture(top);
    const bool fits = picture && picture->format() == _other.format() && picture->rect().contains(_inDevice) &&
                      inPicture(*picture, _inWindow) == _inDevice;
    if (fits)
        copyPixels(*picture, _inDevice.topLeft(), _other, _other.rect());
    store->endPaint();
    if (!fits)
        return false;
    showDrawnSpots(top, _inWindowRegion);
    std::swap(_shown, _other);
    ++_kept;
    return true;
}

bool KeptBlink::turnStill(QObject* control, QEvent* event)
{
    // The control's other timer (the third click's) turns no caret.
    QWidgetTextControlPrivate* text = textControl(control);
    if (static_cast<QTimerEvent*>(event)->timerId() != text->cursorBlinkTimer.timerId())
        return false;
    if (!_top || _other.isNull() || scrolled() != _scrolledAt || !layOther(_top))
        return false;
    // What the control's blink does but for asking the repaint of the
    // caret's spot, which would work out the caret's place in the layout.
    // A selection never gets here: it stops the pair being laid.
    text->cursorOn = !text->cursorOn;
    return true;
}

void KeptBlink::paintWhole(QObject* control, QEvent* event)
{
    _asked.clear();
    paintAndLearn([&] {
        _inBlink = true;
        control->event(event);
        _inBlink = false;
    });
}

void KeptBlink::paintAndLearn(const std::function<void()>& ask)
{
    const QPoint at = scrolled();
    _learnt = QRect();
    _learning = true;
    ask();
    QEvent sync(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(_port->window(), &sync);
    _learning = false;
    learnFrom(at);
}

void KeptBlink::learnFrom(const QPoint& at)
{
    if (_asked.isEmpty())
        return;
    ++_painted;
    const QImage* picture = shownPicture(_port);
    if (_asked.size() != 1 || _learnt.isEmpty() || !picture || scrolled() != at) {
        forget();
        return;
    }
    const QRect inWindow(_port->mapTo(_port->window(), _learnt.topLeft()), _learnt.size());
    const QRect inDevice = inPicture(*picture, inWindow);
    if (inDevice.isEmpty()) {
        forget();
        return;
    }
    if (_learnt != _spot || inDevice != _inDevice || _asked.front() != _askedAt || at != _scrolledAt) {
        // A caret somewhere new: what the blink left starts the pair.
        _spot = _learnt;
        _inWindow = inWindow;
        _inWindowRegion = QRegion(inWindow);
        _inDevice = inDevice;
        _askedAt = _asked.front();
        _scrolledAt = at;
        _caretAt = caretRect();
        _shown = copyOf(*picture, inDevice);
        _other = QImage();
        return;
    }
    // A blink painted whole: what it left is one picture of the pair, the
    // one shown before it the other.
    if (!samePixels(_shown, *picture, _inDevice))
        _other = std::exchange(_shown, copyOf(*picture, _inDevice));
}

bool KeptBlink::blink(QObject* control, QEvent* event)
{
    if (!_port || !_port->isVisible())
        return false;
    QWidget* top = _still && _top ? _top.data() : _port->window();
    // Whatever waits goes first: the blink then changes the caret's spot
    // alone. A pass ends the still spell.
    paintPending(top);
    if (_still && turnStill(control, event))
        return true;
    _still = false;
    top = _port->window();
    if (!showsOneOfThePair() || !canLay()) {
        paintWhole(control, event);
        return true;
    }
    // The viewport's update for the blink is held back: the caret turns in
    // the control, as its own timer says, and the spot is laid from the
    // other picture instead of painted.
    _asked.clear();
    _inBlink = true;
    _port->setAttribute(Qt::WA_UpdatesDisabled, true);
    control->event(event);
    _port->setAttribute(Qt::WA_UpdatesDisabled, false);
    _inBlink = false;
    if (_asked.isEmpty())
        return true;
    if (_asked.size() == 1 && _asked.front() == _askedAt && scrolled() == _scrolledAt && layOther(top)) {
        watchWindow(this, _top, top);
        _still = true;
        return true;
    }
    // Not the caret the pair was learned for (it moved, and its old spot
    // looks the same): what the control asked for is asked again and
    // painted whole, and it starts the pair anew.
    forget();
    const QList<QRectF> asked = _asked;
    paintAndLearn([&] {
        for (const QRectF& rect : asked)
            QMetaObject::invokeMethod(control, "updateRequest", Qt::DirectConnection, Q_ARG(QRectF, rect));
    });
    return true;
}

void KeptBlink::learn(QPaintEvent* event)
{
    // The spot a blink repaints: the caret's rectangle and its margins.
    _still = false;
    if (_learning)
        _learnt = event->region().boundingRect();
}

bool KeptBlink::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _control && event->type() == QEvent::Timer)
        return blink(watched, event);
    if (watched == _port && event->type() == QEvent::Paint)
        learn(static_cast<QPaintEvent*>(event));
    if (watched == _top && (event->type() == QEvent::UpdateRequest || event->type() == QEvent::Resize ||
                            event->type() == QEvent::Show || event->type() == QEvent::Hide))
        _still = false;
    return QObject::eventFilter(watched, event);
}

}  // namespace kestu
