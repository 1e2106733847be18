// A window brightness that records what it is asked, with a level to
// answer (none: it cannot tell).
#pragma once

#include <optional>
#include <vector>

#include "platform/window_brightness.h"

namespace kestu::tests {

class RecordingBrightness final : public platform::WindowBrightness {
public:
    struct Log {
        std::optional<double> answer = 0.8;
        std::vector<double> sets;
        int resets = 0;
    };

    explicit RecordingBrightness(Log& log)
        : _log(log)
    {
    }

    std::optional<double> current() override { return _log.answer; }
    bool set(double level) override
    {
        _log.sets.push_back(level);
        return true;
    }
    void reset() override { ++_log.resets; }

private:
    Log& _log;
};

}  // namespace kestu::tests
