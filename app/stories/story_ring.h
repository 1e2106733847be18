// Rings on avatars for people with stories: a coloured sweep around the
// avatar while that person has unseen stories, optionally a faint ring when
// all are seen but some still run; a tap opens that person's stories. The
// following ring on the saved-messages row shows while any followed person
// has unseen stories and opens the viewer over all of them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include "app/protocol/user.h"
#include "app/themes/avatar_frame.h"
#include "app/themes/tick_ground.h"

class QPainter;

namespace kestu {

class StoryStore;

// The margin the ring layer keeps around the avatar: room for the ring and
// for an avatar frame's reach.
inline constexpr int storyRingMargin = 6;

// The ring around `avatar` (grown by 3 px on every side): the sweep of
// unseen stories 2.5 px wide, or a seen ring 1.5 px wide in `seenColor` at
// 60 %.
void paintStoryRing(QPainter& painter, const QRectF& avatar, bool unseen, const QColor& seenColor);

enum class StoryRingLook { none, unseen, seen };
// What the ring of `userId` shows now (0: nobody, no ring).
StoryRingLook storyRingLook(const StoryStore& store, std::uint64_t userId, bool showSeen);
// The followed people with unseen stories, in tray order.
std::vector<std::uint64_t> unseenFollowing(const StoryStore& store);

// A transparent layer laid over an avatar widget: paints the ring just
// outside the avatar and opens the stories on a tap. A person who wears an
// avatar frame shows it, turning, instead of the unseen ring. It follows the
// store and hides its ring (and its tap) when there is nothing to show.
class StoryRing : public QWidget {
    Q_OBJECT
public:
    // `avatar` is the avatar's box inside this widget.
    StoryRing(std::uint64_t userId, bool showSeen, QWidget* parent = nullptr);
    void setUserId(std::uint64_t userId);
    std::uint64_t userId() const { return _userId; }
    void setAvatarBox(const QRectF& avatar);
    // The person's avatar frame (none: the plain ring).
    void setFrame(AvatarFrame frame);
    // Worn, the frame shows whether or not there are stories to see.
    void setFrameWorn(bool worn);
    // The frame shown now: the person's, while their stories are unseen or
    // while it is worn.
    AvatarFrame shownFrame() const;
    const AvatarFrameClock& frameClock() const { return *_frameClock; }
    // Ticks over the ground kept from the window's whole paints: for a ring
    // over a see-through bar, whose ground stands still while it turns. Its
    // frame is then painted from the kept pictures of its loop's steps
    // (paintKeptAvatarFrame), in whole paints and ticks alike.
    void keepGround();
    const TickGround* ground() const { return _ground; }
    StoryRingLook look() const;
    // Lays the ring over `avatar`, a sibling of this widget.
    void follow(QWidget* avatar);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void paintRing(QPainter& painter);
    // A tick of the frame with no painter: the ground, then the step's kept
    // picture, blended straight.
    bool tickStraight(const TickGround::Straight& tick);
    std::uint64_t _userId;
    bool _showSeen;
    QRectF _avatar;
    QWidget* _followed = nullptr;
    AvatarFrame _frame = AvatarFrame::none;
    bool _frameWorn = false;
    AvatarFrameClock* _frameClock;
    TickGround* _ground = nullptr;
    // The frame the ticks show, kept from tick to tick: worked out again
    // after any change the ring follows (the store's, the person's, the
    // frame's, the avatar's), all of which come through refresh().
    std::optional<AvatarFrame> _tickFrame;
    // The kept step pictures the ticks lay, found once for the frame, its
    // place and size rather than looked up every tick.
    KeptAvatarFrame _tickPictures;
};

}  // namespace kestu
