/*
 * Follows user input with two independent timers on one shared IdleWatch. The event filter passes
 * input to noteUserActive(), which stores the time and, when a flag was up, lowers it and arms
 * that flag's timer again. An expiring timer compares the clock with the stored time and either
 * waits out the remainder or raises its flag. startIdleWatch() has to run first, since it installs
 * the filter and arms both timers.
 */
#include "app/net/idle.h"

#include <optional>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>

#include "app/core/clock.h"
#include "app/net/api_service.h"
#include "app/net/session.h"

namespace kestu {

namespace {

constexpr std::int64_t kAwayAfterMs = 600'000;
constexpr std::int64_t kRestAfterMs = 15'000;

bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletMove:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

// Sees every input event once: at the window it is delivered to first (the
// widgets it then travels through are not counted again). Never consumes.
class InputFilter final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (isInput(event->type()) && watched->isWindowType())
            noteUserActive(true);
        return false;
    }
};

struct IdleWatch {
    ValueNotifier<bool> userAway{false};
    ValueNotifier<bool> animationsResting{false};
    std::optional<std::int64_t> lastInput;
    bool inputSinceRest = false;
    Timer awayTimer;
    Timer restTimer;
    InputFilter* filter = nullptr;
    std::vector<std::function<bool()>> blockers;

    // The first call without a recorded input takes the current time as the baseline, so elapsed
    // time is never measured from nothing.
    std::int64_t lastInputMs()
    {
        if (!lastInput)
            lastInput = clock().nowMs();
        return *lastInput;
    }

    void armAway(std::int64_t ms)
    {
        awayTimer.start(ms, [this] { check(); });
    }
    void armRest()
    {
        restTimer.start(kRestAfterMs, [this] { checkRest(); });
    }

    bool blocked() const
    {
        for (const auto& blocker : blockers) {
            if (blocker())
                return true;
        }
        return false;
    }

    // Input at 400 s leaves the timer due at 600 s alone; it then finds 200 s elapsed and arms
    // itself for the other 400 s, so away falls at 1000 s.
    void check()
    {
        const std::int64_t elapsed = clock().nowMs() - lastInputMs();
        if (elapsed < kAwayAfterMs) {
            armAway(kAwayAfterMs - elapsed);
            return;
        }
        auto& current = session();
        if (!blocked() && current.user() && current.api().foreground()) {
            userAway.setValue(true);
            current.api().setForeground(false);
            return;  // the next input arms the timer again
        }
        // A blocker, a missing user or a background client puts the decision off by a full 600 s.
        // The last input time stays, so the next check passes the elapsed test at once unless
        // input came.
        armAway(kAwayAfterMs);
    }

    void checkRest()
    {
        // Input since the timer was armed moves the rest to 15 s after it.
        const std::int64_t quiet = clock().nowMs() - lastInputMs();
        // With the timer armed at 0 s and input at 9 s, it fires at 15 s, sees 6 s of quiet and
        // waits 9 s more, resting at 24 s.
        if (inputSinceRest && quiet < kRestAfterMs) {
            inputSinceRest = false;
            restTimer.start(kRestAfterMs - quiet, [this] { checkRest(); });
            return;
        }
        inputSinceRest = false;
        animationsResting.setValue(true);
    }
};

// Allocated once and never destroyed, so the notifier references handed out below stay valid until
// the process ends.
IdleWatch& watch()
{
    static IdleWatch* instance = new IdleWatch;
    return *instance;
}

}  // namespace

void startIdleWatch()
{
    auto& idle = watch();
    if (!idle.filter) {
        idle.filter = new InputFilter;
        QCoreApplication::instance()->installEventFilter(idle.filter);
    }
    idle.lastInputMs();
    idle.armAway(kAwayAfterMs);
    idle.armRest();
}

void noteUserActive(bool report)
{
    auto& idle = watch();
    idle.lastInput = clock().nowMs();
    idle.inputSinceRest = true;
    if (idle.animationsResting.value()) {
        idle.animationsResting.setValue(false);
        idle.armRest();
    }
    // While not away, the pending timer needs no restart because check() measures from lastInput.
    // After an away spell no timer is pending, hence the arming below.
    if (!idle.userAway.value())
        return;
    idle.armAway(kAwayAfterMs);
    if (report) {
        auto& current = session();
        // An unset callback or an empty answer counts as not resumed. userAway drops only after
        // this block, so it still reads true while resumed() runs.
        const auto resumed = current.api().lifecycleResumed ? current.api().lifecycleResumed() : std::nullopt;
        if (current.user() && resumed.value_or(false))
            current.api().resumed();
    }
    idle.userAway.setValue(false);
}

ValueNotifier<bool>& userAway() { return watch().userAway; }
ValueNotifier<bool>& animationsResting() { return watch().animationsResting; }

// Blockers stay until the test reset, so whatever the callable captures must live as long.
void addAwayBlocker(std::function<bool()> blocker) { watch().blockers.push_back(std::move(blocker)); }

void resetIdleWatchForTests()
{
    auto& idle = watch();
    if (idle.filter) {
        QCoreApplication::instance()->removeEventFilter(idle.filter);
        delete idle.filter;
        idle.filter = nullptr;
    }
    idle.awayTimer.stop();
    idle.restTimer.stop();
    idle.blockers.clear();
    // Cleared so that the next start takes a new baseline from the clock.
    idle.lastInput.reset();
    idle.inputSinceRest = false;
    idle.userAway.setValue(false);
    idle.animationsResting.setValue(false);
}

}  // namespace kestu
