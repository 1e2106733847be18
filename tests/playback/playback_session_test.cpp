/*
 * Checks what ties playback to the account and to the start of the app. One test fills the shared
 * playback state, runs the hook for leaving an account and looks for leftovers; the other runs the
 * choice of video engine over switch and preference. Both work on global state, so what a step
 * sets stays until something resets it.
 */
#include <gtest/gtest.h>

#include "app/core/prefs.h"
#include "app/playback/playback_session.h"
#include "tests/support/await.h"
#include "tests/support/playback_fixture.h"
#include "tests/support/session_fixture.h"

namespace kestu::tests {
namespace {

class PlaybackSessionTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        setPlayerOutputs(PlayerOutputs{QStringLiteral("null"), false});
        // A fatal failure here keeps the test body from running without its clips.
        ASSERT_TRUE(TestClips::get().ok());
    }
};

TEST_F(PlaybackSessionTest, LeavingAnAccountFlushesPositionsAndLetsGoOfHandedVideos)
{
    installPlaybackHooks(session());
    // Installed twice on purpose: the hook must not be added again, or leaving would run it twice.
    installPlaybackHooks(session());
    ASSERT_EQ(session().hooks.leaving.size(), 1u);

    await(playbackPositions().load());
    // Never flushed by the test, so finding it in the preferences later shows that the hook wrote
    // it.
    playbackPositions().remember(4, 9'000, 0);
    VideoPlayerPtr handed = MpvPlayer::file(TestClips::get().path(QStringLiteral("clip3.mp4")));
    handVideo(4, handed);
    bool takerCalled = false;
    awaitVideoBack(4, [&takerCalled](VideoPlayerPtr) { takerCalled = true; });
    claimLoud(4);

    auto leaving = session().hooks.leaving.front()();
    await(std::move(leaving));
    EXPECT_TRUE(handed->isDisposed());
    EXPECT_EQ(takeHandedVideo(4), nullptr);
    // Handing back nothing is a probe: a taker still registered would be called.
    giveVideoBack(4, nullptr);
    EXPECT_FALSE(takerCalled);
    EXPECT_EQ(loudMedia().value(), 0);
    EXPECT_TRUE(prefs().getString(QString::fromLatin1(PlaybackPositions::prefsKey)).value_or(QString()).contains("\"4\""));
    EXPECT_EQ(MpvPlayer::liveHandles(), 0);
}

TEST_F(PlaybackSessionTest, TheEngineNoteFollowsTheSwitchAndThePreference)
{
    struct Case {
        QStringList arguments;
        std::optional<bool> preference;
        const char* note;
        bool software;
    };
    // The switch decides before the preference: with both asking for software, the note names the
    // switch. No preference counts as on.
    const Case cases[] = {
        {{}, std::nullopt, "asked for libmpv", false},
        {{QStringLiteral("--kestu-software-video")}, std::nullopt, "requested software video decoding", true},
        {{QStringLiteral("--kestu-software-video")}, false, "requested software video decoding", true},
        {{}, false, "switch off", true},
        {{}, true, "asked for libmpv", false},
    };
    for (const Case& c : cases) {
        if (c.preference)
            prefs().setBool(QStringLiteral("kestu.settings.videoEngine"), *c.preference);
        else
            prefs().remove(QStringLiteral("kestu.settings.videoEngine"));
        chooseVideoEngine(c.arguments);
        EXPECT_EQ(videoEngineNote(), QString::fromLatin1(c.note));
        EXPECT_EQ(playerOutputs().softwareDecoding, c.software) << c.note;
    }
}

}  // namespace
}  // namespace kestu::tests
