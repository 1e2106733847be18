/*
 * Measures the microphone's loudness and holds a gate open or closed by a threshold, and
 * separately works out which call members are speaking. Users are counted by `acquire` and
 * `release`, and each change queues a step that starts or stops the meter to fit the state it
 * finds. Steps run one after another, since each waits for the one before through `_tail`.
 * Whenever nothing can be measured the gate is left open, so a failing meter does not silence
 * anyone.
 */
#include "app/calls/mic_gate.h"

#include <cmath>

#include <QtCore/QPointer>

#include "app/calls/device_prefs.h"
#include "app/core/desktop_log.h"
#include "app/core/prefs.h"

namespace kestu {

namespace {

const QString micGateKey = QStringLiteral("kestu.mic.gateDbV2");
const QString micGateOldKey = QStringLiteral("kestu.mic.gateDb");

// An already completed result: it seeds `_tail`, so the first step has nothing to wait for.
Future<bool> micGateDone()
{
    Completer<bool> done;
    done.complete(true);
    return done.future();
}

std::unique_ptr<MicGate>& micGateInstance()
{
    static std::unique_ptr<MicGate> instance;
    return instance;
}

}  // namespace

MicGate::MicGate()
    : _tail(micGateDone())
    , _factory([] { return platform::makeQtSoundMeter(); })
{
}

// The meter's level callback holds a bare `this`, so the meter is stopped first.
MicGate::~MicGate()
{
    if (_meter)
        _meter->stop();
}

void MicGate::setMeterFactory(std::function<std::unique_ptr<platform::SoundMeter>()> factory)
{
    _factory = std::move(factory);
}

void MicGate::load()
{
    try {
        Prefs& store = prefs();
        const auto older = store.getDouble(micGateOldKey);
        const auto newer = store.getDouble(micGateKey);
        double db = defaultThreshold;
        // The newer key wins. An older value of -60 becomes `lowest`, while -45 is kept as it is,
        // subject to the clamp below.
        if (newer)
            db = *newer;
        else if (older)
            db = *older == -60 ? lowest : *older;  // the old scale's "off"
        // std::clamp would let a NaN through, so such values are dropped first.
        if (!std::isfinite(db))
            return;
        threshold.setValue(std::clamp(db, lowest, highest));
    } catch (const std::exception&) {
        // An unreadable store keeps the threshold it had.
    }
}

void MicGate::setThreshold(double db)
{
    if (!std::isfinite(db))
        return;
    threshold.setValue(std::clamp(db, lowest, highest));
    // Restarting the timer means dragging a slider writes once, `saveDelayMs` after the last move,
    // with the value current by then.
    _save.stop();
    _save.start(saveDelayMs, [this] {
        try {
            prefs().setDouble(micGateKey, threshold.value());
        } catch (const std::exception&) {
            // Kept in memory; the next change tries again.
        }
    });
    // Opened at once, without waiting for the queued step to stop the meter.
    if (!enabled())
        setOpen(true);
    syncCapture();
}

Future<bool> MicGate::acquire()
{
    ++_users;
    return syncCapture();
}

Future<bool> MicGate::release()
{
    // A surplus release must not push the count below zero, or a later `acquire` would not start
    // the meter.
    if (_users == 0)
        return micGateDone();
    --_users;
    return syncCapture();
}

Future<bool> MicGate::syncCapture()
{
    Completer<bool> done;
    Future<bool> previous = _tail;
    // Replaced before the step is launched, so a request made meanwhile queues behind this one.
    _tail = done.future();
    runLogged(runStep(previous, done), QStringLiteral("mic gate: step"));
    return done.future();
}

// Wishes are read after the wait, not when the step was queued: if a release arrives before an
// acquire's step runs, that step finds no users and starts nothing. `done` is completed on each
// path, as the next step waits on it; true means the step ran, not that the meter is listening.
QCoro::Task<void> MicGate::runStep(Future<bool> previous, Completer<bool> done)
{
    QPointer<MicGate> self(this);
    try {
        co_await previous;
    } catch (const std::exception&) {
        // A failed step does not hold up the next.
    }
    if (!self) {
        done.complete(false);
        co_return;
    }
    try {
        const bool wanted = enabled() && _users > 0;
        if (wanted && !_meter)
            start();
        else if (!wanted && _meter)
            stop();
    } catch (const std::exception& error) {
        dlog(QStringLiteral("mic gate capture: ") + QString::fromUtf8(error.what()));
        setOpen(true);
    }
    done.complete(true);
}

// The meter has its own list of inputs, so the microphone is matched by label. If one is expected
// but not found, the gate stays open without a meter rather than listen to a different device.
void MicGate::start()
{
    _meter = _factory();
    platform::SoundMeter* meter = _meter.get();
    try {
        const auto label = deviceChoice().labelOfInput();
        QString found;
        if (label) {
            // The last of the same name: the sound server lists the newest last.
            for (const auto& [id, name] : meter->inputs())
                if (name == *label)
                    found = id;
        }
        if (deviceChoice().effectiveInput() && found.isEmpty()) {
            dlog(QStringLiteral("mic gate: off — could not find the chosen microphone for the meter"));
            _meter.reset();
            setOpen(true);
            return;
        }
        _lastLoud.reset();
        meter->start(found, meterIntervalMs, [this, meter](double db) {
            // A level from a meter that has since been replaced or stopped is ignored.
            if (_meter.get() == meter)
                onLevel(db);
        });
        if (_meter.get() != meter)
            return;
        dlog(QStringLiteral("mic gate: on at %1 dB (%2)")
                 .arg(QString::number(threshold.value(), 'f', 0), label ? *label : QStringLiteral("system mic")));
    } catch (const std::exception& error) {
        dlog(QStringLiteral("mic gate: could not listen: ") + QString::fromUtf8(error.what()));
        stop();
    }
}

void MicGate::stop()
{
    // Moved out first, so levels arriving while the meter stops fail the identity check in `start`
    // and cannot close the gate again.
    std::unique_ptr<platform::SoundMeter> meter = std::move(_meter);
    setOpen(true);
    if (meter) {
        try {
            meter->stop();
        } catch (const std::exception&) {
            // Going away anyway.
        }
    }
}

void MicGate::onLevel(double dbfs)
{
    if (!enabled()) {
        setOpen(true);
        return;
    }
    const std::int64_t now = clock().nowMs();
    if (dbfs >= threshold.value())
        _lastLoud = now;
    // A loud level at time 1000 keeps the gate open until just before 1000 + `holdMs`, bridging
    // short pauses. With nothing loud since the start, the first quiet level closes it.
    setOpen(_lastLoud && now - *_lastLoud < holdMs);
}

void MicGate::setOpen(bool open)
{
    if (_open == open)
        return;
    // Set before the signal, so listeners read the new state.
    _open = open;
    Q_EMIT changed();
}

MicGate& micGate()
{
    auto& instance = micGateInstance();
    if (!instance)
        instance = std::make_unique<MicGate>();
    return *instance;
}

// A step still waiting sees its guarded pointer become null and completes with false.
void resetMicGate()
{
    micGateInstance().reset();
}

// --- VoiceActivity ---------------------------------------------------------------------------------

std::set<std::int64_t> VoiceActivity::sample(const std::map<std::int64_t, std::optional<double>>& levels,
                                             const std::set<std::int64_t>& activeSpeakers, std::int64_t nowMs)
{
    // Members missing from `levels` are forgotten, so somebody who returns does not count as
    // speaking from before.
    for (auto it = _lastLoud.begin(); it != _lastLoud.end();)
        it = levels.count(it->first) ? std::next(it) : _lastLoud.erase(it);
    for (const auto& [member, level] : levels) {
        // A member without a measured level counts as 1.0 when among the active speakers and 0.0
        // otherwise; a measured level takes precedence over that list.
        const double value = level ? *level : (activeSpeakers.count(member) ? 1.0 : 0.0);
        if (std::isfinite(value) && value >= loudLevel)
            _lastLoud[member] = nowMs;
    }
    // Built from the last loud times, not the current levels, so a member stays in the set through
    // pauses shorter than `holdMs`.
    std::set<std::int64_t> speaking;
    for (const auto& [member, at] : _lastLoud)
        if (nowMs - at < holdMs)
            speaking.insert(member);
    return speaking;
}

}  // namespace kestu
