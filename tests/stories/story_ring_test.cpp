// The ring on an avatar for a person who wears an avatar frame: the frame,
// turning, while their stories are unseen; the plain rings otherwise.
#include <gtest/gtest.h>

#include <QtGui/QBackingStore>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtGui/private/qhighdpiscaling_p.h>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "app/stories/story_ring.h"
#include "app/theme/theme.h"
#include "app/themes/avatar_frame.h"
#include "app/themes/decor_frames.h"
#include "app/themes/page_decor/decor_views.h"
#include "app/themes/tick_ground.h"
#include "tests/stories/story_fixture.h"
#include "tests/support/event_count.h"
#include "tests/support/header_name.h"
#include "tests/support/painted_ground.h"

namespace kestu::tests {
namespace {

class StoryRingFrameTest : public StoryFixture {
protected:
    void SetUp() override
    {
        StoryFixture::SetUp();
        signInAnna();
        window.resize(200, 200);
        avatar = new QWidget(&window);
        avatar->setGeometry(40, 40, 52, 52);
        ring = new StoryRing(7, true, &window);
        ring->follow(avatar);
    }

    using Ground = tests::PaintedGround;

    // A fire ring that keeps its ground (as the chat's header's does) around
    // a `side`-wide avatar on a painted ground, shown and turning.
    void showKeptFireRing(Ground& ground, int side, Ground*& face, StoryRing*& worn)
    {
        ground.resize(200, 200);
        face = new Ground(&ground);
        face->setGeometry(40, 40, side, side);
        worn = new StoryRing(0, false, &ground);
        worn->follow(face);
        worn->setFrame(AvatarFrame::fire);
        worn->setFrameWorn(true);
        worn->keepGround();
        ground.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&ground));
        ground.repaint();
        ASSERT_TRUE(worn->frameClock().running());
    }

    QImage picture()
    {
        QImage image(ring->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        ring->render(&image, {}, {}, QWidget::DrawChildren);
        return image;
    }

    QWidget window;
    QWidget* avatar = nullptr;
    StoryRing* ring = nullptr;
};

TEST_F(StoryRingFrameTest, AFrameShowsAndTurnsOnlyWhileTheStoriesAreUnseen)
{
    stories().replaceTray({trayAuthor(7, nowSeconds() - 60, false)}, {});
    ring->setFrame(AvatarFrame::neon);
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(ring->shownFrame(), AvatarFrame::neon);
    EXPECT_TRUE(ring->frameClock().running());
    // Neon's thin white ring just outside the avatar's edge, where the plain
    // ring would be coloured.
    const QPointF centre = QRectF(avatar->geometry()).center() - QPointF(ring->pos());
    const QImage framed = picture();
    const QRgb edge = framed.pixel(int(centre.x() + 26.6), int(centre.y()));
    EXPECT_GT(qRed(edge), 150);
    EXPECT_GT(qGreen(edge), 150);
    EXPECT_GT(qBlue(edge), 150);
    EXPECT_LT(qAlpha(framed.pixel(int(centre.x() + 29), int(centre.y()))), 150) << "no sweep ring beside it";
    EXPECT_GE(ring->geometry().left(), avatar->geometry().left() - storyRingMargin);
    EXPECT_GE(storyRingMargin, int(avatarFrameReach));

    // All seen: the faint ring, no frame, no clock.
    stories().markAllSeen(7);
    EXPECT_EQ(ring->look(), StoryRingLook::seen);
    EXPECT_EQ(ring->shownFrame(), AvatarFrame::none);
    EXPECT_FALSE(ring->frameClock().running());
}

TEST_F(StoryRingFrameTest, NoFrameOrAnUnknownOneKeepsTheSweepAndAHiddenRingRests)
{
    stories().replaceTray({trayAuthor(7, nowSeconds() - 60, false)}, {});
    User unknown;
    unknown.set_frame("sparkles");
    ring->setFrame(avatarFrameOf(unknown));
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(ring->shownFrame(), AvatarFrame::none);
    EXPECT_FALSE(ring->frameClock().running());
    // The sweep's orange at 3 o'clock, 3 px outside the avatar.
    const QPointF centre = QRectF(avatar->geometry()).center() - QPointF(ring->pos());
    const QRgb sweep = picture().pixel(int(centre.x() + 29), int(centre.y()));
    EXPECT_GT(qRed(sweep), 200);
    EXPECT_LT(qBlue(sweep), 140);

    ring->setFrame(AvatarFrame::smoke);
    EXPECT_TRUE(ring->frameClock().running());
    avatar->hide();
    EXPECT_FALSE(ring->isVisible());
    EXPECT_FALSE(ring->frameClock().running()) << "nothing turns behind a hidden avatar";
}

// The frame ticks as often as it changes visibly at the avatar's size: a
// small avatar's smoke needs fewer ticks than a large one's.
TEST_F(StoryRingFrameTest, TheFrameTicksAsOftenAsItMovesVisiblyAtTheAvatarsSize)
{
    stories().replaceTray({trayAuthor(7, nowSeconds() - 60, false)}, {});
    ring->setFrame(AvatarFrame::smoke);
    window.show();
    QApplication::processEvents();
    ASSERT_TRUE(ring->frameClock().running());
    for (int size : {20, 36, 52, 104}) {
        avatar->resize(size, size);
        QApplication::processEvents();
        EXPECT_EQ(ring->frameClock().stride(), DecorFrames::strideFor(avatarFrameVisibleMs(AvatarFrame::smoke, size)))
            << size;
    }
    avatar->resize(20, 20);
    QApplication::processEvents();
    const int small = ring->frameClock().stride();
    avatar->resize(104, 104);
    QApplication::processEvents();
    EXPECT_GT(small, ring->frameClock().stride());
}

// A ring that keeps its ground (the chat's header, over its see-through
// bar): a tick of the frame lays the kept ground and paints the frame alone,
// and shows what a whole paint of the window shows.
TEST_F(StoryRingFrameTest, AKeptGroundTickPaintsTheFrameAloneAsAWholePaintWould)
{
    Ground ground;
    Ground* face = nullptr;
    StoryRing* worn = nullptr;
    ASSERT_NO_FATAL_FAILURE(showKeptFireRing(ground, 52, face, worn));
    const auto onScreen = [&] { return shownIn(&ground); };
    const int under[] = {ground.paints, face->paints};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const QImage before = onScreen();
        clock.advance(DecorFrames::frameMs);
        FakeClock::settle();
        const QImage ticked = onScreen();
        EXPECT_NE(ticked, before) << "the frame turned";
        EXPECT_EQ(ground.paints, under[0]);
        EXPECT_EQ(face->paints, under[1]) << "the avatar under the frame is not painted again";
        ground.repaint();
        EXPECT_EQ(ticked, onScreen());
        ground.paints = under[0];
        face->paints = under[1];
    }
    ASSERT_TRUE(worn->ground());
    EXPECT_EQ(worn->ground()->keptTicks(), 4);
}

// Over its kept ground the ring shows its frame from the kept pictures of
// the loop's steps: once the loop has gone round, a tick paints no frame
// anew and still shows what a whole paint shows. An avatar of a new size
// learns its loop again, and then paints nothing anew either.
TEST_F(StoryRingFrameTest, AfterALoopTheRingsTicksPaintNoFrameAnewAndShowAWholePaint)
{
    Ground ground;
    Ground* face = nullptr;
    StoryRing* worn = nullptr;
    ASSERT_NO_FATAL_FAILURE(showKeptFireRing(ground, 38, face, worn));
    ASSERT_EQ(worn->frameClock().stride(), 1);
    const int loop = avatarFramePeriodMs(AvatarFrame::fire) / int(DecorFrames::frameMs) + 1;
    const auto tick = [&] {
        clock.advance(DecorFrames::frameMs);
        FakeClock::settle();
    };
    for (const int size : {38, 46}) {
        SCOPED_TRACE(size);
        face->resize(size, size);
        ground.repaint();
        const int learning = avatarFramesPainted();
        for (int i = 0; i < loop; ++i)
            tick();
        EXPECT_GT(avatarFramesPainted(), learning) << "the first loop paints its steps";
        const int painted = avatarFramesPainted();
        const int keptTicks = worn->ground()->keptTicks();
        const int facePaints = face->paints;
        int turned = 0;
        for (int i = 0; i < loop; ++i) {
            SCOPED_TRACE(i);
            const QImage before = shownIn(&ground);
            tick();
            const QImage ticked = shownIn(&ground);
            turned += ticked != before;
            ground.repaint();
            EXPECT_EQ(ticked, shownIn(&ground));
        }
        // A tick is a little shorter than a step: now and then two ticks
        // show one step.
        EXPECT_GE(turned, loop - 2) << "the frame turned";
        EXPECT_EQ(avatarFramesPainted(), painted) << "the second loop is all kept pictures";
        EXPECT_EQ(worn->ground()->keptTicks(), keptTicks + loop);
        EXPECT_EQ(face->paints, facePaints + loop) << "only the whole paints reach the avatar";
    }
    EXPECT_LE(keptAvatarFrameBytes(), keptAvatarFrameBytesBound);
}

// The chat's header: a fire frame turning round the avatar and a rainbow
// name sliding beside it, both over a see-through bar. Their ticks draw
// straight into the window's picture, with no painter, and ask the window
// for no pass while nothing waits to be painted; each shows what a whole
// paint of the window shows, in either skin and at either pixel ratio.
TEST_F(StoryRingFrameTest, HeaderTicksDrawStraightAndShowWhatAWholePaintShows)
{
    const auto oldSkin = skinNotifier().valuePtr();
    const int oldTransition = skinNotifier().transitionDuration();
    skinNotifier().setTransitionDuration(0);
    QScreen* screen = QGuiApplication::primaryScreen();
    struct Case {
        const char* what;
        bool light;
        double ratio;
    };
    const Case cases[] = {{"dark", false, 1}, {"light", true, 1}, {"dark, ratio 2", false, 2}, {"light, ratio 2", true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        skinNotifier().setValue(std::make_shared<const KestuSkin>(
            KestuSkin::fromSpec(c.light ? KestuSkin::lightSpec() : KestuSkin::darkSpec(), false, true)));
        QHighDpiScaling::setScreenFactor(screen, c.ratio);
        Ground ground;
        ground.resize(360, 120);
        auto* bar = new Ground(&ground);
        bar->setGeometry(0, 0, 360, 76);
        bar->setFrom(QColor(0xf0, 0xf0, 0xf0, 0x40), QColor::fromRgba(0x90c07030));
        auto* face = new Ground(bar);
        face->setGeometry(14, 12, 52, 52);
        auto* worn = new StoryRing(0, false, bar);
        worn->follow(face);
        worn->setFrame(AvatarFrame::fire);
        worn->setFrameWorn(true);
        worn->keepGround();
        auto* name = headerName(bar, QPoint(84, 24));
        ground.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&ground));
        ground.repaint();
        ASSERT_EQ(shownIn(&ground).devicePixelRatio(), c.ratio);
        ASSERT_TRUE(worn->frameClock().running());
        ASSERT_TRUE(name->clock().running());
        EventCount passes(QEvent::UpdateRequest);
        ground.installEventFilter(&passes);
        const TickGround* grounds[] = {worn->ground(), name->ground()};
        int straight[2];
        int kept[2];
        for (int h = 0; h < 2; ++h) {
            straight[h] = grounds[h]->straightTicks();
            kept[h] = grounds[h]->keptTicks();
        }
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            // Now and then something waits to be painted under the header:
            // that goes first, in one pass.
            const bool waiting = i == 3;
            if (waiting)
                bar->update(QRect(200, 60, 40, 10));
            const QImage before = shownIn(&ground);
            const int painted[] = {ground.paints, bar->paints, face->paints};
            const int passed = passes.count;
            clock.advance(DecorFrames::frameMs);
            FakeClock::settle();
            const QImage ticked = shownIn(&ground);
            EXPECT_NE(ticked.copy(QRect(worn->pos() * c.ratio, worn->size() * c.ratio)),
                      before.copy(QRect(worn->pos() * c.ratio, worn->size() * c.ratio)))
                << "the frame turned";
            EXPECT_EQ(passes.count, passed + int(waiting)) << "the window is asked for a pass only when one waits";
            EXPECT_EQ(ground.paints, painted[0] + int(waiting));
            EXPECT_EQ(bar->paints, painted[1] + int(waiting));
            EXPECT_EQ(face->paints, painted[2]) << "nothing under the frame is painted for a tick";
            ground.removeEventFilter(&passes);
            ground.repaint();
            ground.installEventFilter(&passes);
            EXPECT_EQ(ticked, shownIn(&ground));
        }
        for (int h = 0; h < 2; ++h) {
            SCOPED_TRACE(h == 0 ? "ring" : "name");
            EXPECT_GT(grounds[h]->keptTicks(), kept[h]);
            EXPECT_EQ(grounds[h]->straightTicks() - straight[h], grounds[h]->keptTicks() - kept[h])
                << "every tick drawn straight";
        }
    }
    QHighDpiScaling::setScreenFactor(screen, 1);
    skinNotifier().setValue(oldSkin);
    skinNotifier().setTransitionDuration(oldTransition);
}

// What the header's ticks keep from tick to tick (the frame each ring
// shows, the name's letters and where it drew them) is worked out again
// after every change it depends on: each tick after one shows what a whole
// paint of the window shows. Three rings, each wearing its frame only while
// the stories are unseen: a peer's (unseen), another's (all seen) and the
// user's own (unseen for a second or two more), and a sliding name.
TEST_F(StoryRingFrameTest, AfterEveryChangeTheHeadersTicksShowWhatAWholePaintShows)
{
    const auto oldSkin = skinNotifier().valuePtr();
    const int oldTransition = skinNotifier().transitionDuration();
    skinNotifier().setTransitionDuration(0);
    const std::int64_t now = nowSeconds();
    const Story ownSeen = makeStory(1, 101, now + 86'000, true);
    stories().replaceTray({trayAuthor(7, now - 60, false), trayAuthor(8, now - 60, true)},
                          {ownSeen, makeStory(2, 101, now + 2, false)});
    Ground ground;
    ground.resize(440, 120);
    auto* bar = new Ground(&ground);
    bar->setGeometry(0, 0, 440, 76);
    bar->setFrom(QColor(0xf0, 0xf0, 0xf0, 0x40), QColor::fromRgba(0x90c07030));
    struct Worn {
        std::uint64_t id;
        AvatarFrame frame;
        int x;
    };
    const Worn worn[] = {{7, AvatarFrame::fire, 14}, {8, AvatarFrame::neon, 84}, {101, AvatarFrame::gold, 154}};
    Ground* faces[3];
    StoryRing* rings[3];
    for (int i = 0; i < 3; ++i) {
        faces[i] = new Ground(bar);
        faces[i]->setGeometry(worn[i].x, 12, 52, 52);
        rings[i] = new StoryRing(worn[i].id, true, bar);
        rings[i]->follow(faces[i]);
        rings[i]->setFrame(worn[i].frame);
        rings[i]->keepGround();
    }
    auto* name = headerName(bar, QPoint(224, 24));
    ground.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ground));
    ground.repaint();
    ASSERT_EQ(rings[0]->shownFrame(), AvatarFrame::fire);
    ASSERT_EQ(rings[1]->shownFrame(), AvatarFrame::none);
    ASSERT_EQ(rings[2]->shownFrame(), AvatarFrame::gold);
    const auto skin = [](bool light) {
        skinNotifier().setValue(std::make_shared<const KestuSkin>(
            KestuSkin::fromSpec(light ? KestuSkin::lightSpec() : KestuSkin::darkSpec(), false, true)));
    };
    struct Change {
        const char* what;
        std::function<void()> change;
        // Ticks after it, and the frames the rings show then.
        int ticks;
        AvatarFrame frames[3];
    };
    const AvatarFrame none = AvatarFrame::none;
    const Change changes[] = {
        {"the ticks go on", [] {}, 4, {AvatarFrame::fire, none, AvatarFrame::gold}},
        // By the clock, in a tick between two others.
        {"the user's own stories are all seen", [] {}, 75, {AvatarFrame::fire, none, none}},
        {"a new story is posted",
         [&] {
             stories().replaceTray({trayAuthor(7, now - 60, false), trayAuthor(8, now, false)}, {ownSeen});
         },
         6, {AvatarFrame::fire, AvatarFrame::neon, none}},
        {"the peer's stories are all seen", [] { stories().markAllSeen(7); }, 6, {none, AvatarFrame::neon, none}},
        {"the light skin", [&] { skin(true); }, 6, {none, AvatarFrame::neon, none}},
        {"a frame is changed", [&] { rings[1]->setFrame(AvatarFrame::aurora); }, 6, {none, AvatarFrame::aurora, none}},
        {"the name's style is changed", [&] { name->setNameStyle(NameStyle::fire); }, 6,
         {none, AvatarFrame::aurora, none}},
        {"the dark skin", [&] { skin(false); }, 6, {none, AvatarFrame::aurora, none}},
        {"the avatar and the name are resized",
         [&] {
             faces[1]->resize(44, 44);
             name->resize(name->width() - 24, name->height());
         },
         6, {none, AvatarFrame::aurora, none}},
    };
    const int straight[] = {rings[1]->ground()->straightTicks(), name->ground()->straightTicks()};
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.change();
        for (int i = 0; i < c.ticks; ++i) {
            SCOPED_TRACE(i);
            clock.advance(DecorFrames::frameMs);
            FakeClock::settle();
            const QImage ticked = shownIn(&ground);
            ground.repaint();
            ASSERT_EQ(ticked, shownIn(&ground));
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(rings[i]->shownFrame(), c.frames[i]) << "ring " << i;
    }
    EXPECT_GT(rings[1]->ground()->straightTicks(), straight[0]);
    EXPECT_GT(name->ground()->straightTicks(), straight[1]);
    skinNotifier().setValue(oldSkin);
    skinNotifier().setTransitionDuration(oldTransition);
}

}  // namespace
}  // namespace kestu::tests
