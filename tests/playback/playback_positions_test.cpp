/*
 * Checks how playback spots are filtered, stored, evicted and shared. The first fixture works on
 * local preferences: a spot goes into memory, arms a delayed flush and ends up as JSON text under
 * one key, which a later load reads back. The second signs in to a test server and looks at the
 * messages that leave and at the answers a sync accepts. Time comes from two sources, a fake clock
 * for timers and a settable wall time for the saved stamps, so a test can move either alone.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include "app/core/prefs.h"
#include "app/playback/playback_positions.h"
#include "kestu_profile.pb.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/playback_fixture.h"
#include "tests/support/session_fixture.h"
#include "tests/support/temp_app_folder.h"

namespace kestu::tests {
namespace {

class PositionsTest : public ::testing::Test {
protected:
    // The callback reads the member at the time it is called, so assigning wallSeconds is enough
    // to change the stamp of the next spot. Advancing the fake clock leaves that stamp as it was.
    void SetUp() override
    {
        PlaybackPositions::setWallClock([this] { return wallSeconds; });
    }

    QString stored() const { return prefs().getString(QString::fromLatin1(PlaybackPositions::prefsKey)).value_or(QString()); }

    TempAppFolder folder;
    FakeClock clock;
    std::int64_t wallSeconds = 1'700'000'000;
    // Declared last, so it is built after the folder and the clock and destroyed before them.
    PlaybackPositions positions;
};

TEST_F(PositionsTest, KeepsOnlyPositionsPastTheStartAndBeforeTheEnd)
{
    struct Case {
        std::int64_t positionMs;
        std::int64_t durationMs;
        bool kept;
    };
    // A spot counts from 3,000 ms on and must leave more than 2,000 ms to play: of 10,000 ms,
    // 7,999 is kept and 8,000 is not. With 4,000 ms the upper bound is 2,000, so 3,000 fails
    // although it is past the start. Duration 0 means no upper bound.
    const Case cases[] = {
        {2'999, 0, false},      {3'000, 0, true},       {7'999, 10'000, true},
        {8'000, 10'000, false}, {3'000, 10'000, true},  {500'000, 0, true},
        {9'999, 10'000, false}, {3'000, 4'000, false},
    };
    std::int64_t id = 1;
    for (const Case& c : cases) {
        positions.remember(id, c.positionMs, c.durationMs);
        EXPECT_EQ(positions.positionOf(id).has_value(), c.kept) << c.positionMs << " of " << c.durationMs;
        if (c.kept) {
            EXPECT_EQ(positions.positionOf(id), c.positionMs);
        }
        ++id;
    }
    // Remembering a finished spot forgets the one there.
    positions.remember(50, 5'000, 10'000);
    positions.remember(50, 9'000, 10'000);
    EXPECT_FALSE(positions.positionOf(50));
}

TEST_F(PositionsTest, VideosCountOnlyPastAMinute)
{
    struct Case {
        std::int64_t durationMs;
        std::int64_t positionMs;
        std::optional<std::int64_t> resumed;
    };
    // The start and end rules hold here too: 120,000 - 2,000 = 118,000, so 117,999 is kept and
    // 118,500 is not. The length must exceed 60,000 ms, and duration 0 fails that test, whereas
    // plain remember accepts it.
    const Case cases[] = {
        {60'000, 30'000, std::nullopt}, {60'001, 30'000, 30'000},  {120'000, 118'500, std::nullopt},
        {120'000, 117'999, 117'999},    {120'000, 2'000, std::nullopt}, {0, 30'000, std::nullopt},
    };
    std::int64_t id = 100;
    for (const Case& c : cases) {
        positions.rememberVideo(id, c.positionMs, c.durationMs, false);
        EXPECT_EQ(positions.videoPositionOf(id, c.durationMs), c.resumed) << c.positionMs << " of " << c.durationMs;
        ++id;
    }
    // A spot of a long video that is later known as short is forgotten.
    positions.rememberVideo(200, 30'000, 90'000, false);
    // positionOf applies no length rule on reading, so an empty answer shows that the spot itself
    // is gone and not merely hidden.
    positions.rememberVideo(200, 30'000, 50'000, false);
    EXPECT_FALSE(positions.positionOf(200));
}

TEST_F(PositionsTest, LoadTakesWellFormedMembersAndClearsOnDamage)
{
    struct Case {
        const char* text;
        std::vector<std::int64_t> ids;
    };
    // Two kinds of bad member differ. A key that is no number, or a list of the wrong length, is
    // skipped and its neighbours survive. A wrong type inside a pair, a fraction or a member that
    // is no list discards the whole text, the good 12 included.
    const Case cases[] = {
        {R"({"12":[5000,100],"x":[1,2],"13":[1,2,3]})", {12}},
        {R"({"12":[5000,"a"]})", {}},
        {R"({"12":[5000,100],"14":5})", {}},
        {R"({"12":[5000.5,100]})", {}},
        {R"([1,2])", {}},
        {R"(not json)", {}},
        {R"({"12":[5000,100],"-3":[4000,90]})", {12, -3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PlaybackPositions loaded;
        loaded.remember(77, 4'000, 0);  // in memory before the load
        prefs().setString(QString::fromLatin1(PlaybackPositions::prefsKey), QString::fromUtf8(c.text));
        await(loaded.load());
        std::vector<std::int64_t> found;
        // The vectors are compared in order, so ids are probed in the order the table lists them,
        // with 77 last.
        for (std::int64_t id : {12, 13, -3, 77}) {
            if (loaded.positionOf(id))
                found.push_back(id);
        }
        // A good load merges with what was remembered before it, so 77 stays. Damage empties the
        // memory as well, so 77 is expected to be gone.
        std::vector<std::int64_t> expected = c.ids;
        if (!expected.empty())
            expected.push_back(77);
        EXPECT_EQ(found, expected);
    }
}

TEST_F(PositionsTest, ADamagedValueIsLoggedAndRewrittenAtTheNextFlush)
{
    LogCapture log;
    // The pair has the right length but a string as its second value, which makes the whole text
    // damaged. The load alone must arm the flush, as nothing is remembered afterwards.
    prefs().setString(QString::fromLatin1(PlaybackPositions::prefsKey), QStringLiteral("{\"12\":[1,\"x\"]}"));
    await(positions.load());
    EXPECT_EQ(log.count(QStringLiteral("playback positions are damaged")), 1);
    clock.advance(PlaybackPositions::flushDelayMs);
    FakeClock::settle();
    EXPECT_EQ(stored(), "{}");
}

// The delay runs from the first change and later ones do not restart it: 3,000 + 1,999 = 4,999 ms
// leaves the store empty, and one more millisecond writes both spots in one go.
TEST_F(PositionsTest, WritesAreBatchedFiveSecondsAfterTheFirstChange)
{
    await(positions.load());
    positions.remember(5, 4'000, 0);
    clock.advance(3'000);
    positions.remember(6, 7'000, 0);
    ++wallSeconds;
    positions.remember(5, 9'000, 0);  // keeps its place, takes the new time
    clock.advance(1'999);
    EXPECT_EQ(stored(), "");
    clock.advance(1);
    FakeClock::settle();
    EXPECT_EQ(stored(), "{\"5\":[9000,1700000001],\"6\":[7000,1700000000]}");
    EXPECT_FALSE(positions.dirty());
    EXPECT_FALSE(positions.flushPending());
}

TEST_F(PositionsTest, TheFiveHundredAndFirstSpotEvictsTheOldest)
{
    await(positions.load());
    for (std::int64_t id = 1; id <= 501; ++id) {
        // Spot 300 gets 1,699,999,995, earlier than spot 1 with 1,700,000,001. Eviction must
        // therefore go by saved time and not by id or insertion order, or 1 would be lost instead.
        wallSeconds = 1'700'000'000 + (id == 300 ? -5 : id);  // 300 is the oldest
        positions.remember(id, 5'000, 0);
    }
    await(positions.flush());
    EXPECT_EQ(positions.size(), 500u);
    EXPECT_FALSE(positions.positionOf(300));
    EXPECT_TRUE(positions.positionOf(1));
    EXPECT_TRUE(positions.positionOf(501));
    PlaybackPositions reread;
    await(reread.load());
    EXPECT_EQ(reread.size(), 500u);
}

TEST_F(PositionsTest, AFailedWriteKeepsTheChangesWaiting)
{
    QTemporaryDir other;
    setPrefs(std::make_unique<Prefs>(other.path()));
    await(positions.load());
    // A folder where the file goes makes every write fail.
    QDir(other.path()).mkpath(QStringLiteral("prefs.json/blocked"));
    positions.remember(9, 5'000, 0);
    Future<bool> flushing = futureOf(positions.flush());
    ASSERT_TRUE(settles(flushing));
    EXPECT_NE(failureOf(flushing), "");
    EXPECT_TRUE(positions.dirty());
    // The failed flush arms the timer again, so the spot is written later without another change
    // to trigger it.
    EXPECT_TRUE(positions.flushPending());

    QDir(other.path() + QStringLiteral("/prefs.json")).removeRecursively();
    clock.advance(PlaybackPositions::flushDelayMs);
    FakeClock::settle();
    EXPECT_FALSE(positions.dirty());
    // A second Prefs on the same folder shows what reached the disk, not what the first one holds
    // in memory.
    Prefs reopened(other.path());
    EXPECT_EQ(reopened.getString(QString::fromLatin1(PlaybackPositions::prefsKey)), QStringLiteral("{\"9\":[5000,1700000000]}"));
}

// Sharing video positions with the server.
class PositionsShareTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        PlaybackPositions::setWallClock([this] { return wallSeconds; });
        signIn({Account{anna, QStringLiteral("tok-anna")}});
    }

    // Returns the whole history of saves, not just the new ones. The condition is never true, so
    // the wait runs its full length; this gives a message time to arrive and lets a test see that
    // none was sent.
    std::vector<std::pair<std::uint64_t, bool>> sent()
    {
        FakeClock::settle();
        waitUntil([] { return false; }, 50);
        std::vector<std::pair<std::uint64_t, bool>> out;
        for (const Envelope& envelope : server.received(Envelope::kSaveVideoPosition))
            out.emplace_back(envelope.save_video_position().position_ms(), envelope.save_video_position().finished());
        return out;
    }

    std::int64_t wallSeconds = 1'700'000'000;
    PlaybackPositions positions;
};

// The first spot goes out at once. The second, at 10,000 ms, waits for the timer it arms and
// leaves at 15,000. The third goes with the explicit flush. 89,000 lies in the last 2,000 ms of
// 90,000, so it is sent immediately as position 0 with the finished mark.
TEST_F(PositionsShareTest, SharesAtMostEveryFifteenSecondsAndAtEveryFlush)
{
    using Sent = std::vector<std::pair<std::uint64_t, bool>>;
    positions.rememberVideo(8, 10'000, 90'000, true);
    EXPECT_EQ(sent(), (Sent{{10'000, false}}));
    clock.advance(10'000);
    positions.rememberVideo(8, 20'000, 90'000, true);
    EXPECT_EQ(sent(), (Sent{{10'000, false}}));
    // The flush timer (armed by that change) sends what waits.
    clock.advance(4'999);
    EXPECT_EQ(sent(), (Sent{{10'000, false}}));
    clock.advance(1);
    EXPECT_EQ(sent(), (Sent{{10'000, false}, {20'000, false}}));
    positions.rememberVideo(8, 26'000, 90'000, true);
    EXPECT_EQ(sent().size(), 2u);
    await(positions.flush());
    EXPECT_EQ(sent(), (Sent{{10'000, false}, {20'000, false}, {26'000, false}}));
    positions.rememberVideo(8, 89'000, 90'000, true);  // watched to the end
    EXPECT_EQ(sent().back(), (std::pair<std::uint64_t, bool>{0, true}));
    positions.forget(8, true);  // nothing left to forget: nothing sent
    EXPECT_EQ(sent().size(), 4u);
}

TEST_F(PositionsShareTest, SyncTakesOnlyANewerServerSpotAndGivesUpAfterASecond)
{
    std::int64_t serverUpdatedAt = 0;
    bool answer = true;
    server.on(Envelope::kVideoPositionRequest, [&](const Envelope& request) -> std::optional<Envelope> {
        if (!answer)
            return std::nullopt;
        Envelope reply;
        auto* position = reply.mutable_video_position_response();
        position->set_attachment_id(request.video_position_request().attachment_id());
        position->set_position_ms(42'000);
        position->set_updated_at(serverUpdatedAt);
        return reply;
    });
    positions.rememberVideo(8, 10'000, 90'000, false);  // saved at 1,700,000,000

    struct Case {
        std::int64_t updatedAt;
        std::int64_t expected;
    };
    // The order matters: an equal stamp keeps the local spot, and the newer one must come last
    // because it replaces both position and stamp, against which a later row would be compared.
    for (const Case& c : {Case{0, 10'000}, Case{1'700'000'000, 10'000}, Case{1'700'000'001, 42'000}}) {
        serverUpdatedAt = c.updatedAt;
        await(positions.sync(8));
        EXPECT_EQ(positions.positionOf(8), c.expected) << c.updatedAt;
    }
    EXPECT_EQ(positions.spotOf(8)->savedAt, 1'700'000'001);

    // No answer within a second: nothing changes.
    answer = false;
    // With no local spot left, any position found after the sync could only come from it.
    positions.forget(8);
    Future<bool> syncing = futureOf(positions.sync(8));
    // The request has to be out before the clock moves, so that the server's silence is what ends
    // the sync. Giving up counts as a normal end, not a failure.
    ASSERT_TRUE(server.waitForRequest(Envelope::kVideoPositionRequest));
    clock.advance(PlaybackPositions::syncLimitMs);
    ASSERT_TRUE(settles(syncing));
    EXPECT_EQ(failureOf(syncing), "");
    EXPECT_FALSE(positions.positionOf(8));
}

}  // namespace
}  // namespace kestu::tests
