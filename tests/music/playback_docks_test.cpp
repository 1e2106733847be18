/*
 * Plays an attachment through the controller of a silent player and checks that the dock source
 * mirrors it in its snapshots and steers it back through pause, speed and stop. After each command
 * the fake clock moves one step before a new snapshot is read.
 */
#include <gtest/gtest.h>

#include "app/screens/shell/playback_docks.h"
#include "tests/music/music_fixture.h"
#include "tests/support/await.h"

namespace kestu::tests {
namespace {

TEST(PlaybackDocksTest, TheAudioDockFollowsAndDrivesTheController)
{
    TempAppFolder folder;
    FakeClock clock;
    SilentPlayer player;
    // Declared after the player, so it is destroyed first, while the controller it points to still
    // exists.
    PlaybackDockSource docks(&player.controller);
    int changes = 0;
    QObject::connect(&docks, &DockSource::changed, [&] { ++changes; });
    EXPECT_FALSE(docks.snapshot().audioTitle);
    EXPECT_EQ(shownDocks(docks.snapshot(), false), std::vector<DockKind>{});

    auto playing = futureOf(player.controller.play(playingItemOf(audioAttachment(3, "voice_3.ogg"))));
    clock.advance(1);
    DockSnapshot now = docks.snapshot();
    EXPECT_EQ(now.audioTitle, QStringLiteral("voice_3.ogg"));
    EXPECT_TRUE(now.audioPlaying);
    EXPECT_FALSE(now.audioLoading);
    EXPECT_EQ(shownDocks(now, false), std::vector<DockKind>{DockKind::audio});
    // Only some change is required, not a number of signals.
    EXPECT_GT(changes, 0);

    docks.togglePlay();
    clock.advance(1);
    EXPECT_FALSE(docks.snapshot().audioPlaying);
    docks.cycleSpeed();
    clock.advance(1);
    EXPECT_EQ(docks.snapshot().audioSpeed, 1.5);
    EXPECT_EQ(speedLabel(docks.snapshot().audioSpeed), QStringLiteral("1.5×"));
    docks.stopAudio();
    clock.advance(1);
    EXPECT_FALSE(docks.snapshot().audioTitle);
}

}  // namespace
}  // namespace kestu::tests
