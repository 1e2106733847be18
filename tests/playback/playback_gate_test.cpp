/*
 * Checks which medium may sound and when the audio session is held. One test walks a table of
 * claims and releases and counts change signals; the others look at the session's setup and drive
 * the focus calls against a recording flag and a late question. Where a state has to change during
 * a wait, the call is started first and settled afterwards.
 */
#include <gtest/gtest.h>

#include "app/playback/playback_gate.h"
#include "tests/support/await.h"
#include "tests/support/playback_fixture.h"

namespace kestu::tests {
namespace {

// Only the holder can release: once 9 has taken over from 7, releasing 7 leaves 9 loud and tells
// nobody, and releasing 9 then gives 0 with one signal.
TEST(PlaybackGate, ClaimsAndReleasesTellOnlyOfChanges)
{
    struct Step {
        const char* what;
        std::int64_t id;
        std::int64_t loudAfter;
        int notified;
    };
    // Claims and releases in order, each with what follows.
    const Step steps[] = {
        {"claim", 7, 7, 1},    {"claim", 7, 7, 0},    {"release", 5, 7, 0},
        {"claim", 9, 9, 1},    {"release", 7, 9, 0},  {"release", 9, 0, 1},
        {"release", 9, 0, 0},
    };
    int told = 0;
    QObject::connect(&loudMedia(), &ChangeNotifier::changed, [&told] { ++told; });
    for (const Step& step : steps) {
        const int before = told;
        if (QByteArray(step.what) == "claim") {
            EXPECT_EQ(claimLoud(step.id), step.id);
        } else {
            releaseLoud(step.id);
        }
        EXPECT_EQ(loudMedia().value(), step.loudAfter) << step.what << ' ' << step.id;
        EXPECT_EQ(told - before, step.notified) << step.what << ' ' << step.id;
    }
}

TEST(PlaybackGate, InitSetsTheSessionUpForMusic)
{
    initMediaPlayback();
    EXPECT_TRUE(audioSession().setup().configured);
    EXPECT_EQ(audioSession().setup().contentType, "music");
    EXPECT_EQ(audioSession().setup().usage, "media");
    EXPECT_EQ(audioSession().setup().focusGain, "gainTransient");
    EXPECT_FALSE(audioSession().active());
}

TEST(PlaybackGate, ARecordingKeepsTheFocusAwayBeforeAndDuringTheWait)
{
    int resets = 0;
    setAudioRouteReset([&resets]() -> QCoro::Task<void> {
        ++resets;
        co_return;
    });

    // Recording already: neither the route nor the session is touched.
    micRecording().setValue(true);
    await(holdAudioFocus(true));
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(audioSession().activations(), 0);

    // A recording that begins while the session is obtained wins.
    micRecording().setValue(false);
    // Started but not awaited, so the recording begins between the call and its end. The route is
    // reset all the same; the session must stay unactivated.
    Future<bool> holding = futureOf(holdAudioFocus(true));
    micRecording().setValue(true);
    ASSERT_TRUE(settles(holding));
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(audioSession().activations(), 0);

    // Without a recording the session becomes active.
    micRecording().setValue(false);
    // False asks for no route reset, so the count stays at 1.
    await(holdAudioFocus(false));
    EXPECT_EQ(resets, 1);
    EXPECT_TRUE(audioSession().active());
}

TEST(PlaybackGate, ReleaseAsksItsQuestionAfterTheWait)
{
    await(holdAudioFocus(false));
    bool idle = true;
    // The answer is true now and false once the wait ends; asking early would close a session the
    // new medium needs.
    Future<bool> releasing = futureOf(releaseAudioFocusIf([&idle] { return idle; }));
    idle = false;  // a medium started meanwhile
    ASSERT_TRUE(settles(releasing));
    EXPECT_TRUE(audioSession().active());

    await(releaseAudioFocusIf([] { return true; }));
    EXPECT_FALSE(audioSession().active());
}

}  // namespace
}  // namespace kestu::tests
