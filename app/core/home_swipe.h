// How a horizontal carousel inside a home page passes an edge swipe on to the
// home pager: the pager (or an overlay's swipe-back) places a scope above its
// pages; a carousel that is dragged past its edge hands the drag over once.
#pragma once

#include <functional>

#include <QtCore/QObject>
#include <QtCore/QPointer>

class QWidget;

namespace kestu {

// Direction -1 is towards the previous page, +1 towards the next.
class HomeSwipeScope : public QObject {
    Q_OBJECT
public:
    HomeSwipeScope(std::function<bool(int)> canHandOff, std::function<void(int)> onHandOff, QWidget* host);

    bool canHandOff(int direction) const { return _canHandOff && _canHandOff(direction); }
    void handOff(int direction) const
    {
        if (_onHandOff)
            _onHandOff(direction);
    }

    // The nearest scope placed on `widget` or one of its ancestors.
    static HomeSwipeScope* of(const QWidget* widget);

private:
    std::function<bool(int)> _canHandOff;
    std::function<void(int)> _onHandOff;
};

// Follows the drags of one carousel (its horizontal scrollable alone, not
// nested ones) and hands an edge drag to the nearest scope.
class HandOffToHome {
public:
    static constexpr double kHandOffDistance = 18;

    explicit HandOffToHome(QWidget* carousel);

    // A drag begins at `position` within [minimum, maximum].
    void scrollStart(bool byPointer, double position, double minimum, double maximum);
    // The carousel itself moved: this drag is no longer an edge drag.
    void scrollUpdate(bool byPointer);
    // The drag went `amount` past an edge (negative: past the start).
    void overscroll(bool byPointer, double amount);
    // Whether the over-scroll glow of that edge (-1 leading, +1 trailing) is hidden.
    bool suppressesGlow(int side) const;

    bool handedOff() const { return _handedOff; }

private:
    HomeSwipeScope* scope() const;

    QPointer<QWidget> _carousel;
    bool _atStart = false;
    bool _atEnd = false;
    bool _handedOff = false;
    double _overscroll = 0;
};

// Scroll physics of a carousel inside a home page: past an edge that the
// scope may take, the carousel stops dead (no bounce) so the drag
// over-scrolls and can be handed on; elsewhere the normal physics holds.
bool homeEdgeClamps(const HomeSwipeScope* scope, double newPosition, double minimum, double maximum);

}  // namespace kestu
