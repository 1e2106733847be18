// The fingers on the story editor's stage, as plain rules: the first finger
// takes an element, a second one anywhere pinches and turns it, a third is
// ignored; a touch that stays within 8 units and is lifted (not cancelled)
// is a tap.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QtCore/QPointF>
#include <QtCore/QSizeF>

#include "app/studio/story_edits.h"

namespace kestu {

enum class StoryElementKind { text, link, gif };

// How far a finger moves before a touch is a drag.
inline constexpr double kStoryTouchSlop = 8;
inline constexpr double kStoryMinScale = 0.6;
inline constexpr double kStoryMaxScale = 2.5;

// One element's gesture.
class StoryElementGesture {
public:
    bool holds(int pointer) const;
    bool empty() const { return _pointers.empty(); }

    void down(int pointer, QPointF at, const StoryElementPosition& current);
    // True when the position changed.
    bool move(int pointer, QPointF at, QSizeF stage, StoryElementPosition& position);
    enum class Release { held, ended, tapped };
    Release release(int pointer, bool cancelled);

private:
    std::vector<std::pair<int, QPointF>> _pointers;
    QPointF _start;
    bool _moved = false;
    double _baseScale = 1;
    double _baseRotation = 0;
    QPointF _baseVector;
};

StoryElementPosition& storyElementPosition(StoryEdits& edits, StoryElementKind kind);

// The whole stage: which element owns the fingers.
class StoryStageGestures {
public:
    std::optional<StoryElementKind> active() const { return _active; }

    // `hit` is the element under the pointer, if any.
    void down(int pointer, QPointF at, std::optional<StoryElementKind> hit, StoryEdits& edits);
    // The element that moved, if any.
    std::optional<StoryElementKind> move(int pointer, QPointF at, QSizeF stage, StoryEdits& edits);
    // The element tapped, if any.
    std::optional<StoryElementKind> release(int pointer, bool cancelled);
    // Every pointer gone at once (the stage lost its touch).
    void reset();

private:
    std::optional<StoryElementKind> _active;
    StoryElementGesture _gesture;
};

// An angle reduced into 0..2π.
double storyAngle(double radians);

}  // namespace kestu
