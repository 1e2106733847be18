// Avatar frames: their sizes and periods, how the sweeps turn, and the clock
// that ticks only while the frame may move.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QApplication>

#include "app/core/settings.h"
#include "app/net/idle.h"
#include "app/themes/avatar_frame.h"
#include "app/themes/decor_frames.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_app_folder.h"

namespace kestu {
namespace {

TEST(AvatarFrames, LineWidthFollowsTheSizeWithinItsBoundsAndEachFrameHasItsPeriod)
{
    struct Width {
        double size;
        double width;
    };
    for (const Width& c : {Width{44, 1.54}, Width{104, 1.8}, Width{20, 1.0}, Width{30, 1.05}})
        EXPECT_NEAR(avatarFrameLineWidth(c.size), c.width, 1e-9) << c.size;

    struct Period {
        const char* word;
        int ms;
    };
    for (const Period& c : {Period{"aurora", 6000}, Period{"fire", 1600}, Period{"gold", 6000}, Period{"neon", 2400},
                            Period{"leaves", 14000}, Period{"smoke", 9000}, Period{"", 0}, Period{"sparkles", 0}}) {
        User user;
        user.set_frame(c.word);
        EXPECT_EQ(avatarFramePeriodMs(avatarFrameOf(user)), c.ms) << c.word;
    }
}

// A frame of a 104 avatar centred at (60, 60); the ring runs at radius 52.6.
QImage avatarFramePicture(AvatarFrame frame, double t)
{
    QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintAvatarFrame(p, frame, QPointF(60, 60), 104, t);
    return image;
}

// The largest difference of any channel between two pictures of one size.
int avatarFrameDifference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return worst;
}

// A kept frame is the frame as painted at its step, over whatever lies
// under it, wherever it stands within a pixel and at any pixel ratio, and
// the same picture the second time it is shown.
TEST(AvatarFrames, AKeptFrameLooksAsTheFramePaintedAtItsStep)
{
    struct Case {
        AvatarFrame frame;
        QPointF centre;
        double size;
        double dpr;
        double t;
    };
    const std::vector<Case> cases = {
        {AvatarFrame::fire, {40, 40}, 52, 1, 0.31},      {AvatarFrame::neon, {40.5, 39.25}, 52, 1, 0.77},
        {AvatarFrame::aurora, {41.3, 40}, 44, 2, 0.5},   {AvatarFrame::gold, {40, 40}, 44, 1.5, 0.02},
        {AvatarFrame::leaves, {39.75, 40.5}, 60, 1, 0.6}, {AvatarFrame::smoke, {40, 40}, 60, 2, 0.999},
    };
    for (const Case& c : cases) {
        const auto picture = [&](bool kept) {
            QImage image(int(80 * c.dpr), int(80 * c.dpr), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(c.dpr);
            image.fill(QColor(30, 60, 90));
            QPainter p(&image);
            p.translate(3, 2);
            if (kept)
                paintKeptAvatarFrame(p, c.frame, c.centre, c.size, c.t);
            else
                paintAvatarFrame(p, c.frame, c.centre, c.size, avatarFrameStep(c.frame, c.t));
            return image;
        };
        const QImage painted = picture(false);
        const QImage first = picture(true);
        EXPECT_LE(avatarFrameDifference(painted, first), 2) << int(c.frame);
        EXPECT_EQ(avatarFrameDifference(first, picture(true)), 0) << int(c.frame);
        QImage bare(painted.size(), painted.format());
        bare.setDevicePixelRatio(c.dpr);
        bare.fill(QColor(30, 60, 90));
        EXPECT_GT(avatarFrameDifference(painted, bare), 40) << "the frame shows";
    }
}

// The ten leaves look the same again after a fifth of a turn: a loop of
// the 14 s frame keeps a picture for each look, not for each tick, so the
// kept pictures hold a whole loop and the second round is all blits.
TEST(AvatarFrames, TheLeavesKeepAPictureForEachLookOfTheirLoopAndNoMore)
{
    QImage image(90, 90, QImage::Format_ARGB32_Premultiplied);
    const auto round = [&] {
        for (int step = 0; step < 425; ++step) {
            image.fill(Qt::transparent);
            QPainter p(&image);
            paintKeptAvatarFrame(p, AvatarFrame::leaves, {45, 45}, 60, step / 425.0);
        }
        return keptAvatarFramePictures();
    };
    round();
    const int kept = round();
    EXPECT_EQ(round(), kept) << "a later round of the loop made new pictures";
    // A step three fifths into the loop, drawn from the picture of its look,
    // is the frame painted at that step.
    for (const double t : {0.6 + 17 / 425.0, 0.2 + 84 / 425.0}) {
        QImage painted(90, 90, QImage::Format_ARGB32_Premultiplied);
        painted.fill(QColor(30, 60, 90));
        QImage fromKept = painted;
        {
            QPainter p(&painted);
            paintAvatarFrame(p, AvatarFrame::leaves, {45, 45}, 60, avatarFrameStep(AvatarFrame::leaves, t));
        }
        {
            QPainter p(&fromKept);
            paintKeptAvatarFrame(p, AvatarFrame::leaves, {45, 45}, 60, t);
        }
        EXPECT_LE(avatarFrameDifference(painted, fromKept), 2) << t;
    }
}

// The kept pictures stay within their bound: when frames of other sizes
// come and go past it, the looks shown least lately are dropped, and a
// frame shown all along keeps its pictures (a later loop of it paints
// nothing anew). A dropped look is learned again when it comes back.
TEST(AvatarFrames, KeptPicturesStayBoundedAndAFrameShownAllAlongKeepsThem)
{
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    const auto show = [&](AvatarFrame frame, double size, double t) {
        QPainter p(&image);
        paintKeptAvatarFrame(p, frame, {100, 100}, size, t);
    };
    const auto fireLoop = [&] {
        for (int step = 0; step < 48; ++step)
            show(AvatarFrame::fire, 41, step / 48.0);
    };
    // The leaves' 85 looks at 61 and more: a few such sizes pass the bound.
    const auto leavesLoop = [&](double size) {
        for (int step = 0; step < 85; ++step)
            show(AvatarFrame::leaves, size, step / 425.0);
    };
    fireLoop();
    const double sizes[] = {61, 63, 65, 67, 69, 71, 73};
    for (const double size : sizes) {
        SCOPED_TRACE(size);
        const int painted = avatarFramesPainted();
        leavesLoop(size);
        EXPECT_EQ(avatarFramesPainted(), painted + 85);
        EXPECT_LE(keptAvatarFrameBytes(), keptAvatarFrameBytesBound);
        show(AvatarFrame::fire, 41, size / 100);
    }
    const int painted = avatarFramesPainted();
    fireLoop();
    leavesLoop(sizes[std::size(sizes) - 1]);
    EXPECT_EQ(avatarFramesPainted(), painted) << "the frames shown lately kept their pictures";
    leavesLoop(sizes[0]);
    EXPECT_EQ(avatarFramesPainted(), painted + 85) << "the look shown least lately was dropped";
    EXPECT_LE(keptAvatarFrameBytes(), keptAvatarFrameBytesBound);
}

// A frame laid again and again at one place takes its steps from the look
// it found once: while other looks come and go past the bound (moving it in
// the store, or dropping others), each step is the picture the store hands
// out for that frame and place, and the look, shown all along, keeps its
// pictures.
TEST(AvatarFrames, AFrameKeptAtOnePlaceLaysTheStoresPicturesWhileOtherLooksComeAndGo)
{
    const QPointF centre(100.5, 100.25);
    KeptAvatarFrame kept(AvatarFrame::fire, centre, 41, 1.0);
    ASSERT_TRUE(kept.isFor(AvatarFrame::fire, centre, 41, 1.0));
    EXPECT_FALSE(kept.isFor(AvatarFrame::fire, centre, 41, 2.0));
    const auto same = [&](double t) {
        QPointF origin;
        const QImage fromStore = keptAvatarFramePicture(AvatarFrame::fire, centre, 41, 1.0, t, origin);
        const QImage& laid = kept.picture(t);
        return !laid.isNull() && laid == fromStore && kept.origin() == origin.toPoint();
    };
    for (int step = 0; step < 48; ++step)
        ASSERT_TRUE(same(step / 48.0)) << step;
    // Many small looks join: the store's table grows and moves its entries.
    for (int i = 0; i < 300; ++i) {
        QPointF origin;
        keptAvatarFramePicture(AvatarFrame::gold, {50 + i / 64.0, 50 + i / 4096.0}, 8, 1.0, 0, origin);
        if (i % 10 == 0)
            ASSERT_TRUE(same(i / 300.0)) << i;
    }
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    const double sizes[] = {61, 63, 65, 67, 69, 71, 73, 75};
    for (const double size : sizes) {
        SCOPED_TRACE(size);
        for (int step = 0; step < 85; ++step) {
            {
                QPainter p(&image);
                paintKeptAvatarFrame(p, AvatarFrame::leaves, {100, 100}, size, step / 425.0);
            }
            const double t = std::fmod(size / 100 + step / 48.0, 1.0);
            const int painted = avatarFramesPainted();
            ASSERT_TRUE(same(t)) << step;
            ASSERT_EQ(avatarFramesPainted(), painted) << "the fire kept its pictures, step " << step;
        }
        EXPECT_LE(keptAvatarFrameBytes(), keptAvatarFrameBytesBound);
    }
    // The same frame at another place is another look.
    KeptAvatarFrame moved(AvatarFrame::fire, centre + QPointF(0.5, 0), 41, 1.0);
    const int painted = avatarFramesPainted();
    EXPECT_FALSE(moved.picture(0).isNull());
    EXPECT_EQ(avatarFramesPainted(), painted + 1);
    EXPECT_TRUE(KeptAvatarFrame().picture(0.5).isNull());
}

// A step is a tick of the clock: 48 of them for the 1.6 s fire, and the
// loop's end is its start.
TEST(AvatarFrames, TheLoopValueGoesToTheNearestTickOfTheClock)
{
    EXPECT_DOUBLE_EQ(avatarFrameStep(AvatarFrame::fire, 0.0), 0.0);
    EXPECT_DOUBLE_EQ(avatarFrameStep(AvatarFrame::fire, 0.5 / 48 + 1e-6), 1.0 / 48);
    EXPECT_DOUBLE_EQ(avatarFrameStep(AvatarFrame::fire, 0.5 / 48 - 1e-6), 0.0);
    EXPECT_DOUBLE_EQ(avatarFrameStep(AvatarFrame::fire, 0.9999), 0.0);
    EXPECT_DOUBLE_EQ(avatarFrameStep(AvatarFrame::neon, 0.25), 18.0 / 73);
}

bool avatarFrameTeal(QRgb c) { return qAlpha(c) > 200 && qGreen(c) > 180 && qRed(c) < 110; }
bool avatarFrameFlame(QRgb c) { return qAlpha(c) > 200 && qRed(c) > 200 && qGreen(c) < 140 && qBlue(c) < 90; }

TEST(AvatarFrames, AuroraTurnsClockwiseWithTheClockAndFireTheOtherWay)
{
    // The sweeps start at 3 o'clock with their first colour.
    EXPECT_TRUE(avatarFrameTeal(avatarFramePicture(AvatarFrame::aurora, 0).pixel(112, 60)));
    // A quarter of the loop later, clockwise: at 6 o'clock.
    const QImage quarter = avatarFramePicture(AvatarFrame::aurora, 0.25);
    EXPECT_TRUE(avatarFrameTeal(quarter.pixel(60, 112)));
    EXPECT_FALSE(avatarFrameTeal(quarter.pixel(60, 7)));

    EXPECT_TRUE(avatarFrameFlame(avatarFramePicture(AvatarFrame::fire, 0).pixel(112, 60)));
    // Fire turns the other way: a quarter later its first colour is at 12.
    const QImage fire = avatarFramePicture(AvatarFrame::fire, 0.25);
    EXPECT_TRUE(avatarFrameFlame(fire.pixel(60, 7)));
    EXPECT_FALSE(avatarFrameFlame(fire.pixel(60, 112)));
}

TEST(AvatarFrames, EveryFrameStaysWithinItsReachAndNoneDrawsNothing)
{
    for (AvatarFrame frame : {AvatarFrame::aurora, AvatarFrame::fire, AvatarFrame::gold, AvatarFrame::neon,
                              AvatarFrame::leaves, AvatarFrame::smoke}) {
        for (double t : {0.0, 0.3, 0.7}) {
            const QImage image = avatarFramePicture(frame, t);
            bool painted = false;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    if (qAlpha(image.pixel(x, y)) == 0)
                        continue;
                    painted = true;
                    const double dx = x + 0.5 - 60;
                    const double dy = y + 0.5 - 60;
                    ASSERT_LE(std::hypot(dx, dy), 52 + avatarFrameReach + 1) << int(frame) << " at " << x << "," << y;
                }
            EXPECT_TRUE(painted) << int(frame);
        }
    }
    const QImage none = avatarFramePicture(AvatarFrame::none, 0.5);
    for (int y = 0; y < none.height(); ++y)
        for (int x = 0; x < none.width(); ++x)
            ASSERT_EQ(qAlpha(none.pixel(x, y)), 0);
}

// A slow frame asks the frame source for fewer ticks, as many as keep each
// step as small as one 33 ms step of a quick one; a bigger avatar moves its
// edges faster and never waits longer.
TEST(AvatarFrames, ASlowFrameWaitsLongerBetweenTicksOnlyAsFarAsItsStepsStayUnseen)
{
    const AvatarFrame all[] = {AvatarFrame::aurora, AvatarFrame::fire, AvatarFrame::gold,
                               AvatarFrame::neon,   AvatarFrame::leaves, AvatarFrame::smoke};
    for (AvatarFrame frame : all) {
        int last = DecorFrames::maxStride;
        for (double size : {20.0, 36.0, 52.0, 104.0}) {
            const int stride = DecorFrames::strideFor(avatarFrameVisibleMs(frame, size));
            EXPECT_LE(stride, last) << int(frame) << " at " << size;
            last = stride;
        }
    }
    EXPECT_EQ(DecorFrames::strideFor(avatarFrameVisibleMs(AvatarFrame::fire, 52)), 1) << "fire turns a loop in 1.6 s";
    EXPECT_GT(DecorFrames::strideFor(avatarFrameVisibleMs(AvatarFrame::leaves, 20)), 1);
    EXPECT_EQ(avatarFrameVisibleMs(AvatarFrame::none, 52), 0);

    // The turning sweeps change colour, not shape: one step of the stride
    // they ask for moves no pixel by more than a few levels.
    for (AvatarFrame frame : {AvatarFrame::aurora, AvatarFrame::gold}) {
        const int stride = DecorFrames::strideFor(avatarFrameVisibleMs(frame, 52));
        EXPECT_GT(stride, 1) << int(frame);
        const double step = double(stride * DecorFrames::frameMs) / avatarFramePeriodMs(frame);
        const auto at = [&](double t) {
            QImage image(72, 72, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            paintAvatarFrame(p, frame, QPointF(36, 36), 52, t);
            return image;
        };
        for (double t : {0.0, 0.3, 0.77}) {
            const QImage a = at(t);
            const QImage b = at(t + step);
            int most = 0;
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width(); ++x) {
                    const QRgb u = a.pixel(x, y), v = b.pixel(x, y);
                    most = std::max({most, std::abs(qRed(u) - qRed(v)), std::abs(qGreen(u) - qGreen(v)),
                                     std::abs(qBlue(u) - qBlue(v)), std::abs(qAlpha(u) - qAlpha(v))});
                }
            EXPECT_LE(most, 12) << int(frame) << " at " << t;
            EXPECT_GT(most, 0) << int(frame) << " moves at all";
        }
    }
}

class AvatarFrameClockTest : public ::testing::Test {
protected:
    tests::TempAppFolder folder;
    tests::FakeClock clock;
};

TEST_F(AvatarFrameClockTest, TicksOnlyWhileShownAwakeAndAllowedAndKeepsItsPhaseAcrossAChangeOfFrame)
{
    QWidget window;
    window.resize(100, 100);
    auto* host = new QWidget(&window);
    AvatarFrameClock frame(host);
    QSignalSpy ticks(&frame, &AvatarFrameClock::ticked);
    frame.setFrame(AvatarFrame::gold);
    EXPECT_FALSE(frame.running()) << "not on show yet";
    window.show();
    QApplication::processEvents();
    ASSERT_TRUE(frame.running());
    clock.advance(600);
    EXPECT_NEAR(frame.value(), 0.1, 0.01) << "a tenth of gold's 6 s";
    EXPECT_GT(ticks.count(), 15);

    // Fire's 1.6 s from where gold stopped.
    frame.setFrame(AvatarFrame::fire);
    const double switched = frame.value();
    EXPECT_TRUE(frame.running());
    clock.advance(160);
    EXPECT_NEAR(frame.value(), switched + 0.1, 0.025);

    struct Rest {
        const char* name;
        std::function<void()> stop;
        std::function<void()> resume;
    };
    const std::vector<Rest> rests = {
        {"hidden", [&] { window.hide(); }, [&] { window.show(); }},
        {"resting", [] { animationsResting().setValue(true); }, [] { animationsResting().setValue(false); }},
        {"live effects off", [] { appSettings().setLiveEffects(false); }, [] { appSettings().setLiveEffects(true); }},
        {"no frame", [&] { frame.setFrame(AvatarFrame::none); }, [&] { frame.setFrame(AvatarFrame::neon); }},
    };
    for (const Rest& rest : rests) {
        rest.stop();
        QApplication::processEvents();
        EXPECT_FALSE(frame.running()) << rest.name;
        const double frozen = frame.value();
        const auto before = ticks.count();
        clock.advance(60'000);
        EXPECT_EQ(ticks.count(), before) << rest.name << ": an idle minute costs nothing";
        EXPECT_EQ(frame.value(), frozen) << rest.name;
        rest.resume();
        QApplication::processEvents();
        EXPECT_TRUE(frame.running()) << rest.name;
        clock.advance(100);
        EXPECT_NE(frame.value(), frozen) << rest.name << " resumes from where it stood";
    }
}

// A frame that asks for every other tick shows, at each of its ticks, the
// value its clock has reached, and costs half the ticks.
TEST_F(AvatarFrameClockTest, ASlowFrameTicksLessOftenAndShowsItsClocksValue)
{
    QWidget host;
    host.show();
    QApplication::processEvents();
    AvatarFrameClock frame(&host);
    frame.setSize(52);
    frame.setFrame(AvatarFrame::gold);
    ASSERT_TRUE(frame.running());
    ASSERT_GT(frame.stride(), 1);
    std::vector<double> values;
    QObject::connect(&frame, &AvatarFrameClock::ticked, [&] { values.push_back(frame.value()); });
    const std::int64_t span = DecorFrames::frameMs * 8 * frame.stride();
    clock.advance(span);
    EXPECT_EQ(values.size(), 8u);
    EXPECT_NEAR(frame.value(), double(span) / avatarFramePeriodMs(AvatarFrame::gold), 1e-9);
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR(values[i], double((i + 1) * frame.stride() * DecorFrames::frameMs) / 6000, 1e-9) << i;

    frame.setFrame(AvatarFrame::fire);
    EXPECT_EQ(frame.stride(), 1);
    values.clear();
    clock.advance(DecorFrames::frameMs * 4);
    EXPECT_EQ(values.size(), 4u) << "fire ticks every frame";
}

}  // namespace
}  // namespace kestu
