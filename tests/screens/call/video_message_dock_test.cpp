// The video-message dock over a real player of a short clip.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "app/playback/mpv_player.h"
#include "app/playback/playback_gate.h"
#include "app/playback/video_message.h"
#include "app/screens/shell/island_dock.h"
#include "app/screens/shell/video_message_dock.h"
#include "app/widgets/pressable.h"
#include "tests/support/playback_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// The cycle is 1, 1.5, 2 and back to 1. Speeds outside it, here 3 and 0.5, also go to 1, yet their
// text shows the speed as it is. Whole speeds are written without decimals.
TEST(VideoMessageSpeed, CyclesOneToTwoAndBack)
{
    const struct {
        double speed, next;
        const char* text;
    } cases[] = {{1, 1.5, "1×"}, {1.5, 2, "1.5×"}, {2, 1, "2×"}, {3, 1, "3×"}, {0.5, 1, "0.5×"}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(nextVideoMessageSpeed(c.speed), c.next) << c.speed;
        EXPECT_EQ(videoMessageSpeedText(c.speed), QString::fromUtf8(c.text));
    }
}

// Adds an initialized player of a real clip to the playback fixture. Playback changes come from
// that player and not from a script, so the tests wait for its reported state instead of reading
// it straight after a tap.
class VideoMessageDockTest : public PlaybackTest {
protected:
    void SetUp() override
    {
        PlaybackTest::SetUp();
        Pressable::setAnimationDuration(0);
        player = MpvPlayer::file(clips().path(QStringLiteral("clip3.mp4")));
        // A failure here skips the test body, but TearDown still runs, hence its check of the
        // player.
        ASSERT_TRUE(settled(player->initialize()));
    }
    void TearDown() override
    {
        // These notifiers are global, so a player or a closed gate left in them would carry over
        // into the next test. The player is taken out of the dock's notifier before it is
        // disposed.
        videoMessagePlayer().setValue(nullptr);
        mediaSilenced().setValue(false);
        micRecording().setValue(false);
        if (player)
            player->dispose();
    }
    // An IslandButton takes its clicks through an inner pressable, so the click goes there; other
    // widgets are clicked directly. A failed ASSERT leaves this helper only, and the calling test
    // goes on.
    static void tap(QWidget* button)
    {
        ASSERT_TRUE(button);
        QWidget* target = button;
        if (auto* island = qobject_cast<IslandButton*>(button))
            target = island->pressable();
        ASSERT_TRUE(target);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    }
    std::shared_ptr<MpvPlayer> player;
};

TEST_F(VideoMessageDockTest, EmptyWithoutAPlayerThenPlaySpeedAndClose)
{
    VideoMessageDock dock(false, true);
    // Without a player the dock takes no room and has no buttons. It is built before the player is
    // set, so what follows shows that it reacts to the notifier.
    EXPECT_EQ(dock.sizeHint(), QSize(0, 0));
    EXPECT_EQ(dock.button(QStringLiteral("play")), nullptr);
    videoMessagePlayer().setValue(player);
    ASSERT_NE(dock.button(QStringLiteral("speed")), nullptr);
    EXPECT_EQ(dock.sizeHint().height(), 40);

    tap(dock.button(QStringLiteral("speed")));
    EXPECT_TRUE(waitUntil([&] { return player->value().speed == 1.5; }));
    // The button is looked up again at each poll, so the check does not depend on the earlier
    // widget surviving the change of speed.
    EXPECT_TRUE(waitUntil([&] {
        auto* speed = qobject_cast<IslandButton*>(dock.button(QStringLiteral("speed")));
        return speed && speed->options().text == QString::fromUtf8("1.5×");
    }));
    tap(dock.button(QStringLiteral("speed")));
    EXPECT_TRUE(waitUntil([&] { return player->value().speed == 2.0; }));
    tap(dock.button(QStringLiteral("speed")));
    EXPECT_TRUE(waitUntil([&] { return player->value().speed == 1.0; }));

    tap(dock.button(QStringLiteral("play")));
    EXPECT_TRUE(waitUntil([&] { return player->value().playing; }));
    tap(dock.button(QStringLiteral("close")));
    // Closing empties the notifier within the tap itself, while the player's stop is reported
    // later and has to be waited for.
    EXPECT_EQ(videoMessagePlayer().value(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return !player->value().playing; }));
    EXPECT_EQ(dock.sizeHint(), QSize(0, 0));
}

TEST_F(VideoMessageDockTest, PlayIsRefusedDuringACallOrWhileRecording)
{
    // The gates are closed one at a time and reopened, so each is shown to refuse playback by
    // itself.
    for (ValueNotifier<bool>* gate : {&mediaSilenced(), &micRecording()}) {
        gate->setValue(true);
        EXPECT_FALSE(toggleVideoMessage(*player));
        // Lets queued state changes arrive, so a playback that had started after all would be
        // noticed.
        QCoreApplication::processEvents();
        EXPECT_FALSE(player->value().playing);
        gate->setValue(false);
    }
    // Pausing stays allowed whatever the gate says.
    EXPECT_TRUE(toggleVideoMessage(*player));
    // The pause below depends on this: with the gate closed, a toggle of a player not yet playing
    // would be refused as a play.
    ASSERT_TRUE(waitUntil([&] { return player->value().playing; }));
    mediaSilenced().setValue(true);
    EXPECT_TRUE(toggleVideoMessage(*player));
    EXPECT_TRUE(waitUntil([&] { return !player->value().playing; }));
}

TEST_F(VideoMessageDockTest, ADetachOfAnotherPlayerLeavesTheDockAlone)
{
    // Both players open the same clip, so the detach has to compare the player objects and not the
    // file.
    auto other = MpvPlayer::file(clips().path(QStringLiteral("clip3.mp4")));
    videoMessagePlayer().setValue(player);
    detachVideoMessage(other);
    // A detach takes effect in a later turn of the event loop; without this the check would pass
    // before it had a chance to act.
    QCoreApplication::processEvents();
    EXPECT_EQ(videoMessagePlayer().value(), player);
    // The detach of the held player lands after the current turn.
    detachVideoMessage(player);
    EXPECT_EQ(videoMessagePlayer().value(), player);
    QCoreApplication::processEvents();
    EXPECT_EQ(videoMessagePlayer().value(), nullptr);
    // The fixture disposes its own player only.
    other->dispose();
}

TEST_F(VideoMessageDockTest, TheUprightFormHasCloseSpeedAndPlay)
{
    // Here the player is set before the dock exists, so the dock has to read the current value
    // when it is built and not just listen for changes.
    videoMessagePlayer().setValue(player);
    VideoMessageDock upright(true, false);
    EXPECT_EQ(upright.sizeHint(), QSize(46, 160));
    for (const char* name : {"close", "speed", "play"})
        EXPECT_NE(upright.button(QString::fromLatin1(name)), nullptr) << name;
}

}  // namespace
}  // namespace kestu::tests
