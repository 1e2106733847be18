// The message list's jump control: the round jump-to-newest button with its
// small unseen pill, and the standalone badge shown while the list is near
// the bottom with unseen messages.
#pragma once

#include <functional>

#include <QtWidgets/QWidget>

#include "app/widgets/pressable.h"

namespace kestu {

class GlossyCircleButton;

// "99+" from 100 on, else the count.
QString unseenText(int count);

// The pill on the button: 20 px high with the count alone. Not a tap target
// of its own (the pointer goes through to the button), so it is a plain
// picture, never drawn faded as a disabled control would be.
class UnseenPill : public QWidget {
    Q_OBJECT
public:
    explicit UnseenPill(int count, QWidget* parent = nullptr);
    void setCount(int count);
    int count() const { return _count; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _count;
};

// The standalone badge: 24 px high with a downward arrow after the count;
// pressing it jumps to the oldest unseen message.
class UnseenBadge : public Pressable {
    Q_OBJECT
public:
    explicit UnseenBadge(int count, QWidget* parent = nullptr);
    void setCount(int count);
    int count() const { return _count; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _count;
};

// 44 px round button with a downward arrow; the pill overlaps its top-right
// corner (6 px above, 4 px beyond) when the count is at least 1. The control
// keeps `kAir` pixels around the button so its shadow is not cut off.
class JumpToNewestButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAir = 14;

    JumpToNewestButton(int count, std::function<void()> onPressed, QWidget* parent = nullptr);
    void setCount(int count);
    GlossyCircleButton* button() const { return _button; }
    UnseenPill* badge() const { return _badge; }
    QSize sizeHint() const override;

private:
    void place();

    GlossyCircleButton* _button;
    UnseenPill* _badge;
};

}  // namespace kestu
