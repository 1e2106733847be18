/*
 * Turns finger positions into changes of one story element's alignment, scale and rotation.
 * StoryStageGestures picks the element on the first touch that hits one and keeps it until the
 * last tracked finger lifts, handing each event to a StoryElementGesture that writes straight into
 * the edits. Events must come in down, move, release order for each pointer id; moves and releases
 * of ids that are not tracked do nothing.
 */
#include "app/studio/story_gesture.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestu {

// fmod keeps the sign of its input, so -π/2 first stays negative and then becomes 3π/2.
double storyAngle(double radians)
{
    const double turn = 2 * std::numbers::pi;
    double reduced = std::fmod(radians, turn);
    if (reduced < 0)
        reduced += turn;
    // A tiny negative angle plus a full turn can round to the full turn itself; returning 0 keeps
    // 2π out of the range.
    return reduced >= turn ? 0 : reduced;
}

bool StoryElementGesture::holds(int pointer) const
{
    return std::any_of(_pointers.begin(), _pointers.end(), [&](const auto& p) { return p.first == pointer; });
}

void StoryElementGesture::down(int pointer, QPointF at, const StoryElementPosition& current)
{
    if (holds(pointer) || _pointers.size() >= 2)
        return;
    _pointers.emplace_back(pointer, at);
    if (_pointers.size() == 1) {
        _start = at;
        _moved = false;
    } else {
        // A second finger rules out a tap. Scale and rotation are measured from the values held
        // now.
        _moved = true;
        _baseVector = _pointers[1].second - _pointers[0].second;
        _baseScale = current.scale;
        _baseRotation = current.rotation;
    }
}

bool StoryElementGesture::move(int pointer, QPointF at, QSizeF stage, StoryElementPosition& position)
{
    if (!holds(pointer) || stage.width() <= 0 || stage.height() <= 0)
        return false;
    const bool first = _pointers.front().first == pointer;
    auto held = std::find_if(_pointers.begin(), _pointers.end(), [&](const auto& p) { return p.first == pointer; });
    QPointF step = at - held->second;
    held->second = at;
    if (!_moved) {
        // Exactly 8 units already counts as a drag.
        if (std::hypot(at.x() - _start.x(), at.y() - _start.y()) < kStoryTouchSlop)
            return false;
        _moved = true;
        // The element catches up with the finger at once.
        step = at - _start;
    }
    if (first) {
        // Alignment spans 2 across the stage, so 30 units on a 300-wide stage add 0.2. If the
        // first finger lifts, the second becomes the front one and drags on from its own last
        // position.
        position.alignment.setX(std::clamp(position.alignment.x() + step.x() * 2 / stage.width(), -1.0, 1.0));
        position.alignment.setY(std::clamp(position.alignment.y() + step.y() * 2 / stage.height(), -1.0, 1.0));
    }
    const double baseLength = std::hypot(_baseVector.x(), _baseVector.y());
    // Fingers that start less than a unit apart give no usable length to divide by or direction to
    // compare.
    if (_pointers.size() == 2 && baseLength >= 1) {
        const QPointF now = _pointers[1].second - _pointers[0].second;
        // Spreading from 100 to 150 units at scale 1 gives 1.5; 300 would give 3 and is held at
        // 2.5.
        position.scale =
            std::clamp(_baseScale * std::hypot(now.x(), now.y()) / baseLength, kStoryMinScale, kStoryMaxScale);
        position.rotation = storyAngle(_baseRotation + std::atan2(now.y(), now.x()) -
                                       std::atan2(_baseVector.y(), _baseVector.x()));
    }
    return true;
}

// Only lifting the last tracked finger ends the gesture.
StoryElementGesture::Release StoryElementGesture::release(int pointer, bool cancelled)
{
    const auto held = std::find_if(_pointers.begin(), _pointers.end(), [&](const auto& p) { return p.first == pointer; });
    if (held == _pointers.end())
        return Release::held;
    _pointers.erase(held);
    if (!_pointers.empty())
        return Release::held;
    return !cancelled && !_moved ? Release::tapped : Release::ended;
}

StoryElementPosition& storyElementPosition(StoryEdits& edits, StoryElementKind kind)
{
    switch (kind) {
    case StoryElementKind::link:
        return edits.linkPosition;
    case StoryElementKind::gif:
        return edits.gifPosition;
    case StoryElementKind::text:
        break;
    }
    return edits.textPosition;
}

void StoryStageGestures::down(int pointer, QPointF at, std::optional<StoryElementKind> hit, StoryEdits& edits)
{
    // A touch on empty stage is not tracked, so it cannot become part of a later pinch.
    if (!_active && hit) {
        _active = hit;
        _gesture = StoryElementGesture();
    }
    // A second finger anywhere on the stage goes to the element the first took.
    if (_active)
        _gesture.down(pointer, at, storyElementPosition(edits, *_active));
}

std::optional<StoryElementKind> StoryStageGestures::move(int pointer, QPointF at, QSizeF stage, StoryEdits& edits)
{
    if (!_active)
        return std::nullopt;
    if (!_gesture.move(pointer, at, stage, storyElementPosition(edits, *_active)))
        return std::nullopt;
    return _active;
}

std::optional<StoryElementKind> StoryStageGestures::release(int pointer, bool cancelled)
{
    if (!_active)
        return std::nullopt;
    const StoryElementGesture::Release result = _gesture.release(pointer, cancelled);
    if (result == StoryElementGesture::Release::held)
        return std::nullopt;
    // Cleared for a drag as well as a tap, so the next touch can take another element.
    const std::optional<StoryElementKind> was = std::exchange(_active, std::nullopt);
    return result == StoryElementGesture::Release::tapped ? was : std::nullopt;
}

void StoryStageGestures::reset()
{
    _active.reset();
    _gesture = StoryElementGesture();
}

}  // namespace kestu
