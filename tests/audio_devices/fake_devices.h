// A sound server the tests set up by hand: its device list, its defaults, a
// failing enumeration and the change callback they fire themselves; and a
// level meter fed by the test.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/media_devices.h"

namespace kestu::tests {

// Lets a test decide which sound devices exist, when they change and what a level meter hears. The
// test fills plain state structs, while small source and meter objects, handed to the code under
// test, read and update those structs through a pointer. Counters and callbacks therefore stay
// readable after such an object is gone, but the struct must outlive every object that points to
// it.
struct FakeSoundServer {
    std::vector<platform::MediaDeviceInfo> devices;
    std::optional<QString> defaultInput;
    std::optional<QString> defaultOutput;
    bool failing = false;
    int enumerations = 0;
    std::function<void()> callback;
};

class FakeMediaDeviceSource final : public platform::MediaDeviceSource {
public:
    explicit FakeMediaDeviceSource(FakeSoundServer* server)
        : _server(server)
    {
    }
    std::vector<platform::MediaDeviceInfo> enumerate() override
    {
        // Counted before the possible throw, so a failing look is counted as well.
        ++_server->enumerations;
        if (_server->failing)
            throw std::runtime_error("the sound server went away");
        return _server->devices;
    }
    std::optional<QString> defaultEndpoint(bool render) override
    {
        return render ? _server->defaultOutput : _server->defaultInput;
    }
    // An empty function is stored like any other, which lets a test see that nobody listens any
    // more.
    void setDeviceChangeCallback(std::function<void()> callback) override { _server->callback = std::move(callback); }

private:
    FakeSoundServer* _server;
};

// What the meter was told and what the test feeds it. starts counts successful starts, stops
// counts every call.
struct FakeMeterState {
    std::vector<std::pair<QString, QString>> inputs;
    bool failStart = false;
    int starts = 0, stops = 0;
    QString device;
    std::function<void(double)> onLevel;
    bool running = false;
};

class FakeSoundMeter final : public platform::SoundMeter {
public:
    explicit FakeSoundMeter(FakeMeterState* state)
        : _state(state)
    {
    }
    std::vector<std::pair<QString, QString>> inputs() override { return _state->inputs; }
    void start(const QString& deviceId, int, std::function<void(double)> onLevel) override
    {
        // The throw comes before anything is written, so a refused start leaves the counters, the
        // device and running untouched.
        if (_state->failStart)
            throw std::runtime_error("the recorder would not start");
        ++_state->starts;
        _state->device = deviceId;
        _state->onLevel = std::move(onLevel);
        _state->running = true;
    }
    void stop() override
    {
        ++_state->stops;
        _state->running = false;
        // With the callback dropped, a level sent after the stop cannot reach a listener that may
        // be gone.
        _state->onLevel = nullptr;
    }

private:
    FakeMeterState* _state;
};

inline platform::MediaDeviceInfo fakeMic(const QString& id, const QString& label = {})
{
    return {QStringLiteral("audioinput"), id, label};
}
inline platform::MediaDeviceInfo fakeSpeaker(const QString& id, const QString& label = {})
{
    return {QStringLiteral("audiooutput"), id, label};
}
inline platform::MediaDeviceInfo fakeCamera(const QString& id, const QString& label = {})
{
    return {QStringLiteral("videoinput"), id, label};
}

}  // namespace kestu::tests
