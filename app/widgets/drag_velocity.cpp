/*
 * Divides the distance between the oldest and newest kept samples by the time between them.
 */
#include "app/widgets/drag_velocity.h"

namespace kestu {

void DragVelocity::add(double position, std::int64_t ms)
{
    _samples.push_back({position, ms});
    // Two samples stay however old, so a slow drag still has a speed.
    while (_samples.size() > 2 && ms - _samples.front().ms > 100)
        _samples.erase(_samples.begin());
}

double DragVelocity::perSecond() const
{
    if (_samples.size() < 2)
        return 0;
    const Sample& first = _samples.front();
    const Sample& last = _samples.back();
    const double seconds = double(last.ms - first.ms) / 1000.0;
    return seconds > 0 ? (last.position - first.position) / seconds : 0;
}

}  // namespace kestu
