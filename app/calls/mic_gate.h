// The microphone gate: a level meter listens to the same microphone as a
// call, a voice room or the microphone test, and while the user stays below
// the threshold for a short hold the gate closes and its users silence their
// outgoing track. It fails open: a meter that cannot run never silences
// anybody.
//
// `VoiceActivity` turns the members' audio levels of a voice room into the
// set of members speaking.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "app/core/async.h"
#include "app/core/clock.h"
#include "app/core/value_notifier.h"
#include "platform/media_devices.h"

namespace kestu {

class MicGate : public ChangeNotifier {
public:
    static constexpr double defaultThreshold = -42;
    static constexpr double lowest = -90;
    static constexpr double highest = -10;
    static constexpr std::int64_t holdMs = 450;
    static constexpr std::int64_t saveDelayMs = 400;
    static constexpr int meterIntervalMs = 40;

    MicGate();
    ~MicGate() override;

    // The threshold in dBFS, -90..-10; at -90 the gate is off.
    ValueNotifier<double> threshold{defaultThreshold};
    bool open() const { return _open; }
    bool enabled() const { return threshold.value() > -89.5; }
    bool meterRunning() const { return _meter != nullptr; }

    void load();
    void setThreshold(double db);
    // A user starts or stops sending a microphone track; the futures are
    // those of the capture step queued.
    Future<bool> acquire();
    Future<bool> release();
    int users() const { return _users; }

    // Tests: where the meters come from.
    void setMeterFactory(std::function<std::unique_ptr<platform::SoundMeter>()> factory);

    // One level sample of the running meter.
    void onLevel(double dbfs);

private:
    Future<bool> syncCapture();
    QCoro::Task<void> runStep(Future<bool> previous, Completer<bool> done);
    void start();
    void stop();
    void setOpen(bool open);

    bool _open = true;
    std::unique_ptr<platform::SoundMeter> _meter;
    std::optional<std::int64_t> _lastLoud;
    int _users = 0;
    Timer _save;
    Future<bool> _tail;
    std::function<std::unique_ptr<platform::SoundMeter>()> _factory;
};

MicGate& micGate();
// Tests: drops the instance.
void resetMicGate();

class VoiceActivity {
public:
    static constexpr double loudLevel = 0.015;
    static constexpr std::int64_t holdMs = 400;

    // `levels`: by member, 0..1, none when it could not be read; a missing
    // level counts as loud while the media server lists the member as an
    // active speaker. Returns the members speaking.
    std::set<std::int64_t> sample(const std::map<std::int64_t, std::optional<double>>& levels,
                                  const std::set<std::int64_t>& activeSpeakers, std::int64_t nowMs);
    void forget(std::int64_t member) { _lastLoud.erase(member); }

private:
    std::map<std::int64_t, std::int64_t> _lastLoud;
};

}  // namespace kestu
