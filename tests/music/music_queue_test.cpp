/*
 * Tests the music queue on top of a NowPlayingController with silent engines, and the texts shown
 * for tracks and albums. The queue picks an item and hands it to the controller; when the engine
 * reports the end, the controller asks its next-item hook what follows, and the queue answers
 * there by loop mode. The tests therefore look mostly at which id the controller holds after a
 * play, a skip or an end.
 */
#include <gtest/gtest.h>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/music/music_queue.h"
#include "tests/music/music_fixture.h"
#include "tests/support/await.h"

namespace kestu::tests {
namespace {

class MusicQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Ids are the index plus one, so index 2 plays id 3 in the tables below.
        for (std::uint64_t id = 1; id <= 3; ++id)
            tracks.push_back(audioAttachment(id, "song.ogg", 60'000, "Song"));
    }
    void run(QCoro::Task<void> task)
    {
        auto done = futureOf(std::move(task));
        clock.advance(1);
        ASSERT_TRUE(done.isDone());
    }
    // 0 stands for nothing playing, which no track id here can be mistaken for.
    std::uint64_t playing() const { return player.controller.item() ? player.controller.item()->id : 0; }
    void endTrack()
    {
        // Only reports the end. The next track is chosen and started during the step of the clock
        // that follows.
        player.engine()->end();
        clock.advance(1);
    }

    TempAppFolder folder;
    FakeClock clock;
    SilentPlayer player;
    // Holds a pointer to the player's controller, so it is declared after the player and destroyed
    // before it.
    MusicQueue queue{&player.controller};
    std::vector<Attachment> tracks;
};

TEST_F(MusicQueueTest, PlaysTheClampedIndex)
{
    // An index past the end plays the last track and a negative one the first: 9 becomes index 2,
    // -2 becomes index 0.
    const struct {
        int index;
        std::uint64_t id;
    } cases[] = {{9, 3}, {-2, 1}, {1, 2}};
    for (const auto& c : cases) {
        run(queue.play(tracks, c.index));
        EXPECT_EQ(playing(), c.id) << c.index;
    }
    run(queue.play({}, 0));
    EXPECT_EQ(queue.tracks().size(), 3u) << "an empty list does nothing";
}

TEST_F(MusicQueueTest, SkipsByLoopMode)
{
    // With the loop off, a skip stops at either end of the list. The other two modes wrap around,
    // and a skip by hand leaves the track even under loop one: from index 1 by +1 it plays id 3.
    const struct {
        LoopMode loop;
        int from;
        int offset;
        std::uint64_t id;
    } cases[] = {
        {LoopMode::off, 2, +1, 3}, {LoopMode::all, 2, +1, 1}, {LoopMode::one, 2, +1, 1},
        {LoopMode::off, 0, -1, 1}, {LoopMode::all, 0, -1, 3}, {LoopMode::one, 0, -1, 3},
        {LoopMode::one, 1, +1, 3},
    };
    for (const auto& c : cases) {
        queue.setLoop(c.loop);
        run(queue.play(tracks, c.from));
        run(queue.skip(c.offset));
        EXPECT_EQ(playing(), c.id) << int(c.loop) << " from " << c.from << " by " << c.offset;
    }
}

TEST_F(MusicQueueTest, TheEndOfATrackFollowsTheLoopMode)
{
    queue.setLoop(LoopMode::one);
    run(queue.play(tracks, 1));
    endTrack();
    EXPECT_EQ(playing(), 2u) << "loop one starts it again";
    EXPECT_TRUE(player.engine()->position() == 0);

    queue.setLoop(LoopMode::all);
    run(queue.play(tracks, 2));
    endTrack();
    EXPECT_EQ(playing(), 1u);

    queue.setLoop(LoopMode::off);
    run(queue.play(tracks, 2));
    endTrack();
    // Index 2 is the last track, so with the loop off nothing follows it and the controller is
    // left without an item.
    EXPECT_EQ(playing(), 0u) << "the list ended: the controller stops";
}

TEST_F(MusicQueueTest, ForeignItemsGoToTheHookItReplacedAndItNeverFallsBackOnItself)
{
    int chatAsked = 0;
    // Only the address matters: it tells the controller whose hook this is.
    const int chat = 0;
    player.controller.setNextItemHook(&chat, [&](const PlayingItem& done) -> std::optional<PlayingItem> {
        ++chatAsked;
        PlayingItem next;
        next.id = done.id + 100;
        return next;
    });
    run(queue.play(tracks, 0));
    // If this play saved the hook it found, the queue would become its own fallback, and a foreign
    // item would be passed around without end.
    run(queue.play(tracks, 0));  // a second play keeps the chat's hook as the fallback
    PlayingItem voice;
    voice.id = 50;
    const auto next = player.controller.nextAfter(voice);
    ASSERT_TRUE(next);
    // Id 50 is not in the queue, so the chat's hook answers with 50 + 100.
    EXPECT_EQ(next->id, 150u);
    EXPECT_EQ(chatAsked, 1);
    EXPECT_EQ(player.controller.nextAfter(trackItem(tracks[0]))->id, 2u);
}

TEST_F(MusicQueueTest, TitlesLengthsAndSummaries)
{
    // A title wins over the file name. Without one, only the last extension is cut, a name that
    // merely begins with a dot stays whole, and an empty name falls back on a fixed text.
    const struct {
        const char* name;
        const char* title;
        const char* shown;
    } titles[] = {
        {".hidden", "", ".hidden"}, {"song.final.mp3", "", "song.final"}, {"x.ogg", "Real", "Real"},
        {"", "", "Voice message"},  {"plain", "", "plain"},
    };
    for (const auto& t : titles)
        EXPECT_EQ(trackTitle(audioAttachment(1, t.name, 0, t.title)), QString::fromUtf8(t.shown)) << t.name;
    EXPECT_EQ(trackItem(audioAttachment(1, "a.b.mp3")).title, QStringLiteral("a.b"));

    // Lengths are cut to whole seconds, not rounded: 187'400 ms is 187 s, or 3:07. Anything under
    // one second gives no text at all.
    const struct {
        std::uint32_t ms;
        const char* text;
    } lengths[] = {{999, ""}, {1'000, "0:01"}, {59'999, "0:59"}, {187'400, "3:07"}, {4'500'000, "75:00"}};
    for (const auto& l : lengths)
        EXPECT_EQ(trackLength(audioAttachment(1, "a", l.ms)), QString::fromUtf8(l.text)) << l.ms;

    const AppLocalizations& en = appStrings();
    // The lengths are added up and then rounded to the nearest minute, and a total of 0 minutes is
    // left out. 600'000 + 120'000 + 89'000 ms is about 13.5 minutes, just below the half, and
    // gives 13.
    const struct {
        std::vector<std::uint32_t> ms;
        const char* text;
    } summaries[] = {
        {{29'999}, "1 track"},
        {{30'000}, "1 track · 1 min"},
        {{10'000, 10'000}, "2 tracks"},
        {{600'000, 120'000, 89'000}, "3 tracks · 13 min"},
    };
    for (const auto& s : summaries) {
        std::vector<Attachment> list;
        for (std::uint32_t ms : s.ms)
            list.push_back(audioAttachment(1, "a", ms));
        EXPECT_EQ(albumSummary(en, list), QString::fromUtf8(s.text));
    }
}

}  // namespace
}  // namespace kestu::tests
