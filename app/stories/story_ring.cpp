/*
 * Draws the ring around an avatar that tells whether its user has stories, or an avatar frame in
 * its place, and opens the stories on a click. The look is asked of the story store at each use,
 * and refresh turns it into visibility, mouse handling, place and the frame clock's state. Changes
 * of the user, the frame, the followed avatar or the store therefore all go through refresh. Ticks
 * of an animated frame repaint the whole widget until keepGround is called; after that they go
 * through a TickGround, which can draw them by way of tickStraight.
 */
#include "app/stories/story_ring.h"

#include <QtGui/QConicalGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include "app/stories/story_store.h"
#include "app/stories/story_viewer.h"
#include "app/themes/avatar_frame.h"
#include "app/themes/tick_ground.h"
#include "app/theme/theme.h"
#include "app/widgets/straight_blend.h"
#include "kestu_story.pb.h"

namespace kestu {

void paintStoryRing(QPainter& painter, const QRectF& avatar, bool unseen, const QColor& seenColor)
{
    // The line runs 3 outside the avatar: one 40 wide gets an oval of 46, and the 2.5 pen reaches
    // 4.25 past the avatar's edge. The widget's margin has to leave room for that.
    const QRectF oval = avatar.adjusted(-3, -3, 3, 3);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    if (unseen) {
        // Qt's conical gradient runs counter-clockwise from 3 o'clock.
        QConicalGradient sweep(oval.center(), 0);
        sweep.setColorAt(0, QColor(0xFF, 0xB8, 0x4D));
        sweep.setColorAt(1.0 / 3, QColor(0xF2, 0x4C, 0x8D));
        sweep.setColorAt(2.0 / 3, QColor(0x97, 0x65, 0xE8));
        // The last stop repeats the first colour, so no seam shows where the sweep closes.
        sweep.setColorAt(1, QColor(0xFF, 0xB8, 0x4D));
        painter.setPen(QPen(QBrush(sweep), 2.5));
    } else {
        QColor faint = seenColor;
        // Scales the colour's own opacity, so a colour that is already see-through gets fainter
        // still.
        faint.setAlphaF(faint.alphaF() * 0.6);
        painter.setPen(QPen(faint, 1.5));
    }
    painter.drawEllipse(oval);
    painter.restore();
}

StoryRingLook storyRingLook(const StoryStore& store, std::uint64_t userId, bool showSeen)
{
    // Id 0 stands for no user and gets no ring, without asking the store.
    if (userId == 0)
        return StoryRingLook::none;
    // Unseen stories win over seen ones, and showSeen does not affect them.
    if (store.hasUnseen(userId))
        return StoryRingLook::unseen;
    return showSeen && store.hasActive(userId) ? StoryRingLook::seen : StoryRingLook::none;
}

// Keeps the order of the tray.
std::vector<std::uint64_t> unseenFollowing(const StoryStore& store)
{
    std::vector<std::uint64_t> out;
    for (const auto& author : store.tray())
        if (author->viewer_follows() && store.hasUnseen(author->user().id()))
            out.push_back(author->user().id());
    return out;
}

StoryRing::StoryRing(std::uint64_t userId, bool showSeen, QWidget* parent)
    : QWidget(parent)
    , _userId(userId)
    , _showSeen(showSeen)
    , _frameClock(new AvatarFrameClock(this))
{
    setObjectName(QStringLiteral("story-ring"));
    setAttribute(Qt::WA_NoSystemBackground);
    connect(_frameClock, &AvatarFrameClock::ticked, this, qOverload<>(&QWidget::update));
    connect(&stories(), &StoryStore::changed, this, &StoryRing::refresh);
    // The seen ring wears the skin's colour.
    followSkin(this);
    // Last, because refresh needs the frame clock to exist.
    refresh();
}

// Moves the frame's ticks from whole repaints to a kept ground. A second call does nothing.
void StoryRing::keepGround()
{
    if (_ground)
        return;
    _ground = new TickGround(this, [this](QPainter& p) { paintRing(p); });
    _ground->drawStraight([this](const TickGround::Straight& tick) { return tickStraight(tick); });
    // The tick is asked by a call, ahead of the clock's signal, which
    // then has no receiver here.
    disconnect(_frameClock, &AvatarFrameClock::ticked, this, nullptr);
    _frameClock->setOwnStep([ground = _ground] { ground->tick(); });
}

void StoryRing::setUserId(std::uint64_t userId)
{
    _userId = userId;
    refresh();
}

void StoryRing::setAvatarBox(const QRectF& avatar)
{
    // Once an avatar is followed, refresh sets this box itself and overwrites what was given here.
    _avatar = avatar;
    update();
}

void StoryRing::setFrame(AvatarFrame frame)
{
    if (frame == _frame)
        return;
    _frame = frame;
    refresh();
}

void StoryRing::setFrameWorn(bool worn)
{
    if (worn == _frameWorn)
        return;
    _frameWorn = worn;
    refresh();
}

AvatarFrame StoryRing::shownFrame() const
{
    // A frame that is not worn shows only while there are unseen stories. Where a frame shows, it
    // takes the place of the plain ring.
    return _frameWorn || look() == StoryRingLook::unseen ? _frame : AvatarFrame::none;
}

StoryRingLook StoryRing::look() const { return storyRingLook(stories(), _userId, _showSeen); }

// The avatar must have the same parent as the ring, since refresh uses its geometry as the ring's
// own.
void StoryRing::follow(QWidget* avatar)
{
    _followed = avatar;
    avatar->installEventFilter(this);
    refresh();
}

bool StoryRing::eventFilter(QObject* watched, QEvent* event)
{
    // Events of an avatar followed earlier fail this test and cause no refresh.
    if (watched == _followed &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show ||
         event->type() == QEvent::Hide))
        refresh();
    return QWidget::eventFilter(watched, event);
}

void StoryRing::refresh()
{
    // tickStraight keeps the shown frame between ticks; whatever may change that frame must come
    // through here to drop it.
    _tickFrame.reset();
    if (_followed) {
        const int m = storyRingMargin;
        setGeometry(_followed->geometry().adjusted(-m, -m, m, m));
        // The ring is larger than the avatar by the margin on each side, so in the ring's
        // coordinates the avatar starts at (m, m).
        _avatar = QRectF(m, m, _followed->width(), _followed->height());
        if (!_followed->isVisible()) {
            hide();
            // With no frame set, the clock has nothing to animate behind a hidden avatar. The
            // avatar's Show event brings refresh back here.
            _frameClock->setFrame(AvatarFrame::none);
            return;
        }
    }
    const bool stories = look() != StoryRingLook::none;
    const bool shown = stories || shownFrame() != AvatarFrame::none;
    setVisible(shown);
    // A frame alone opens nothing: the press goes to the avatar under it.
    setAttribute(Qt::WA_TransparentForMouseEvents, !stories);
    setCursor(stories ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (shown)
        raise();
    const int m = storyRingMargin;
    // Without a box of its own, the avatar is taken to fill the widget up to the margin, the same
    // rule as in painting.
    _frameClock->setSize((_avatar.isEmpty() ? QRectF(rect()).adjusted(m, m, -m, -m) : _avatar).width());
    _frameClock->setFrame(shownFrame());
    update();
}

void StoryRing::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (_ground)
        _ground->under(painter, event->region());
    paintRing(painter);
}

void StoryRing::paintRing(QPainter& painter)
{
    const StoryRingLook now = look();
    if (now == StoryRingLook::none && shownFrame() == AvatarFrame::none)
        return;
    const int m = storyRingMargin;
    const QRectF avatar = _avatar.isEmpty() ? QRectF(rect()).adjusted(m, m, -m, -m) : _avatar;
    if (const AvatarFrame frame = shownFrame(); frame != AvatarFrame::none) {
        // Over a kept ground a tick is two blits: the ground, then the
        // frame's kept picture of the step; a whole paint lays the same.
        if (_ground)
            paintKeptAvatarFrame(painter, frame, avatar.center(), avatar.width(), _frameClock->value());
        else
            paintAvatarFrame(painter, frame, avatar.center(), avatar.width(), _frameClock->value());
        return;
    }
    paintStoryRing(painter, avatar, now == StoryRingLook::unseen, skinOf(this).subtext);
}

// Draws one tick of the frame straight into the target image. False means that nothing was drawn,
// either because no frame shows or because the picture cannot be blended.
bool StoryRing::tickStraight(const TickGround::Straight& tick)
{
    // Asked once and kept, so the store is not searched at each tick.
    if (!_tickFrame)
        _tickFrame = shownFrame();
    const AvatarFrame frame = *_tickFrame;
    if (frame == AvatarFrame::none)
        return false;
    const int m = storyRingMargin;
    const QRectF avatar = _avatar.isEmpty() ? QRectF(rect()).adjusted(m, m, -m, -m) : _avatar;
    // The picture paintKeptAvatarFrame lays: the host's place is whole
    // device pixels, so it is the same step picture, placed as far over.
    const QPointF centre = QPointF(tick.at) + avatar.center() * tick.ratio;
    // The step pictures are kept until the frame, place, width or ratio changes.
    if (!_tickPictures.isFor(frame, centre, avatar.width(), tick.ratio))
        _tickPictures = KeptAvatarFrame(frame, centre, avatar.width(), tick.ratio);
    const QImage& picture = _tickPictures.picture(_frameClock->value());
    if (picture.isNull() || picture.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    // The ground and the step over it in one pass over each row.
    const QPoint at = _tickPictures.origin();
    for (const QRect& r : tick.shown)
        blendOverGround(tick.into, tick.ground, tick.at, picture, at, r);
    return true;
}

void StoryRing::mouseReleaseEvent(QMouseEvent* event)
{
    // Other buttons, and a ring without stories, leave the release to the base class.
    if (event->button() != Qt::LeftButton || look() == StoryRingLook::none)
        return QWidget::mouseReleaseEvent(event);
    event->accept();
    openStories(this, _userId);
}

}  // namespace kestu
