// The speed of a drag over its last tenth of a second, from positions and
// the times they were seen at (the caller reads the clock in use).
#pragma once

#include <cstdint>
#include <vector>

namespace kestu {

class DragVelocity {
public:
    void add(double position, std::int64_t ms);
    void clear() { _samples.clear(); }
    // Logical pixels a second; 0 without two samples.
    double perSecond() const;

private:
    struct Sample {
        double position;
        std::int64_t ms;
    };
    std::vector<Sample> _samples;
};

}  // namespace kestu
