/*
 * Reduces the application's state, silenced media, microphone recording and the number of holding
 * video views to one wish, awake or not, and tells the wake lock only when that wish changes.
 * Every input ends in screenAwakeSync(), which recomputes the wish from the one shared state. All
 * of it runs without locking, so the calls belong on one thread.
 */
#include "app/calls/screen_awake.h"

#include <QtCore/QObject>
#include <QtGui/QGuiApplication>

#include "app/playback/playback_gate.h"
#include "platform/screen_wake.h"

namespace kestu {

namespace {

struct ScreenAwakeState {
    std::unique_ptr<platform::DisplayWakeLock> lock;
    std::unique_ptr<QObject> watcher;
    std::optional<bool> inFront;
    std::optional<bool> handed;  // the last state given to the lock
    int videoViews = 0;
};

ScreenAwakeState& screenAwakeState()
{
    static ScreenAwakeState state;
    return state;
}

void screenAwakeSync()
{
    ScreenAwakeState& s = screenAwakeState();
    // Holds taken before the watcher is installed are counted but not acted on; the sync at the
    // end of the installation picks them up.
    if (!s.watcher)
        return;
    const bool front = s.inFront.value_or(true);
    const bool wanted = front && (mediaSilenced().value() || micRecording().value() || s.videoViews > 0);
    // handed is empty at first, so the first result is passed on even when it is false.
    if (s.handed == wanted)
        return;
    s.handed = wanted;
    // Calls run one after another on this thread; a failure changes nothing.
    if (s.lock)
        s.lock->set(wanted);
}

}  // namespace

void keepScreenAwakeWhileBusy() { keepScreenAwakeWhileBusy(nullptr); }

void keepScreenAwakeWhileBusy(std::unique_ptr<platform::DisplayWakeLock> lock)
{
    ScreenAwakeState& s = screenAwakeState();
    if (s.watcher)
        return;
    s.lock = lock ? std::move(lock) : platform::makeDisplayWakeLock(QStringLiteral("Velk"));
    // The context object of every connection below: destroying it cuts them all at once.
    s.watcher = std::make_unique<QObject>();
    QObject::connect(&mediaSilenced(), &ChangeNotifier::changed, s.watcher.get(), [] { screenAwakeSync(); });
    QObject::connect(&micRecording(), &ChangeNotifier::changed, s.watcher.get(), [] { screenAwakeSync(); });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QObject::connect(app, &QGuiApplication::applicationStateChanged, s.watcher.get(),
                         [](Qt::ApplicationState state) {
                             // An inactive application may still be visible, merely without focus,
                             // so it counts as in front.
                             setScreenAwakeInFront(state == Qt::ApplicationActive
                                                   || state == Qt::ApplicationInactive);
                         });
    }
    screenAwakeSync();
}

ScreenAwakeHold::~ScreenAwakeHold() { setHolding(false); }

void ScreenAwakeHold::setHolding(bool on)
{
    // Repeating a state must not count twice: true, true, false moves videoViews by +1, 0 and -1.
    if (on == _holding)
        return;
    _holding = on;
    screenAwakeState().videoViews += on ? 1 : -1;
    screenAwakeSync();
}

void setScreenAwakeInFront(std::optional<bool> inFront)
{
    screenAwakeState().inFront = inFront;
    screenAwakeSync();
}

void resetScreenAwake()
{
    ScreenAwakeState& s = screenAwakeState();
    s.watcher.reset();
    s.lock.reset();
    s.inFront.reset();
    s.handed.reset();
    s.videoViews = 0;
}

}  // namespace kestu
