// The message list's jump control: the round jump-to-newest button with its
// small unseen badge, and the standalone badge shown while the list is near
// the bottom with unseen messages.
#pragma once

#include <functional>

#include <QtWidgets/QWidget>

#include "app/widgets/pressable.h"

namespace kestu {

class GlossyCircleButton;

// "99+" from 100 on, else the count.
QString unseenText(int count);

// The pill: standalone 24 px high with a downward arrow after the count; on
// the button 20 px high with the count alone.
class UnseenBadge : public Pressable {
    Q_OBJECT
public:
    UnseenBadge(int count, bool standalone, QWidget* parent = nullptr);
    void setCount(int count);
    int count() const { return _count; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _count;
    bool _standalone;
};

// 44 px round button with a downward arrow; the badge overlaps its top-right
// corner (6 px above, 4 px beyond) when the count is at least 1.
class JumpToNewestButton : public QWidget {
    Q_OBJECT
public:
    JumpToNewestButton(int count, std::function<void()> onPressed, QWidget* parent = nullptr);
    void setCount(int count);
    GlossyCircleButton* button() const { return _button; }
    UnseenBadge* badge() const { return _badge; }
    QSize sizeHint() const override;

private:
    void place();

    GlossyCircleButton* _button;
    UnseenBadge* _badge;
};

}  // namespace kestu
