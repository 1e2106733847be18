/*
 * Carries a drag from a carousel that is already at its edge to the nearest scope above it in the
 * widget tree. A drag starts with scrollStart, which notes the edges the carousel rests on;
 * overscroll then adds up the excess and calls the scope once the distance is reached. A
 * scrollUpdate in between clears the edge flags, so the rest of that drag stays with the carousel.
 */
#include "app/core/home_swipe.h"

#include <cmath>

#include <QtWidgets/QWidget>

namespace kestu {

HomeSwipeScope::HomeSwipeScope(std::function<bool(int)> canHandOff, std::function<void(int)> onHandOff, QWidget* host)
    : QObject(host)
    , _canHandOff(std::move(canHandOff))
    , _onHandOff(std::move(onHandOff))
{
}

HomeSwipeScope* HomeSwipeScope::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        // Direct children only: a deeper search from an ancestor could pick up a scope that
        // belongs to a sibling page.
        if (auto* scope = w->findChild<HomeSwipeScope*>(QString(), Qt::FindDirectChildrenOnly))
            return scope;
    }
    return nullptr;
}

HandOffToHome::HandOffToHome(QWidget* carousel)
    : _carousel(carousel)
{
}

HomeSwipeScope* HandOffToHome::scope() const { return _carousel ? HomeSwipeScope::of(_carousel) : nullptr; }

void HandOffToHome::scrollStart(bool byPointer, double position, double minimum, double maximum)
{
    if (!scope())
        return;
    // Less than one unit from an edge counts as resting on it. A carousel whose content fits
    // (minimum and maximum both 0) has both flags set and can hand off either way.
    _atStart = byPointer && std::max(0.0, position - minimum) < 1;
    _atEnd = byPointer && std::max(0.0, maximum - position) < 1;
    _overscroll = 0;
    _handedOff = false;
}

void HandOffToHome::scrollUpdate(bool byPointer)
{
    if (!scope() || !byPointer)
        return;
    _atStart = false;
    _atEnd = false;
    _overscroll = 0;
}

void HandOffToHome::overscroll(bool byPointer, double amount)
{
    HomeSwipeScope* target = scope();
    if (!target || !byPointer || _handedOff)
        return;
    const int direction = amount < 0 ? -1 : 1;
    const bool atEdge = direction < 0 ? _atStart : _atEnd;
    if (!atEdge || !target->canHandOff(direction))
        return;
    // The sum is signed: amounts of 7, 7 and 7 give 7, 14 and 21, so the third one passes 18 and
    // hands off.
    _overscroll += amount;
    if (std::abs(_overscroll) >= kHandOffDistance) {
        // Set before the call, so an overscroll arriving from inside the callback returns early.
        _handedOff = true;
        target->handOff(direction);
    }
}

bool HandOffToHome::suppressesGlow(int side) const
{
    HomeSwipeScope* target = scope();
    return target && target->canHandOff(side);
}

bool homeEdgeClamps(const HomeSwipeScope* scope, double newPosition, double minimum, double maximum)
{
    // A position exactly on a limit gives 0, so it does not clamp.
    const int direction = newPosition < minimum ? -1 : newPosition > maximum ? 1 : 0;
    return direction != 0 && scope && scope->canHandOff(direction);
}

}  // namespace kestu
