/*
 * Tests NowPlayingController, which plays one item at a time, mostly with a scripted engine and
 * file loader in place of mpv. A play request makes an engine, waits for the file, opens it, seeks
 * to a dragged or remembered spot and plays; fixture flags hold or fail these steps, and an
 * EngineRecord tells what reached the engine. The claim to sound, the two gates and the remembered
 * positions live outside the controller, so tests set or read them directly. Queued work moves on
 * with the fake clock, hence the short advances. The last test uses real libmpv.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/playback/audio_engine.h"
#include "app/playback/now_playing.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/playback_fixture.h"
#include "tests/support/temp_app_folder.h"

namespace kestu::tests {
namespace {

// What one engine was asked to do; kept by the test after the controller
// has let the engine go.
struct EngineRecord {
    std::vector<QString> opens;
    std::vector<std::int64_t> seeks;
    std::vector<double> speeds;
    int plays = 0;
    int pauses = 0;
    bool disposed = false;
};

// Answers at once with no player behind it: commands are noted in the shared record, and the
// getters tell what those commands left behind. What a real player would do by itself, moving on
// or ending, a test causes through reach() and end().
class ScriptedEngine : public AudioEngine {
public:
    // An empty length stands for a file whose duration cannot be told; an empty openFailure lets
    // open() succeed.
    ScriptedEngine(std::shared_ptr<EngineRecord> record, std::optional<std::int64_t> length, QString openFailure)
        : _record(std::move(record))
        , _length(length)
        , _openFailure(std::move(openFailure))
    {
    }

    QCoro::Task<void> open(QString path) override
    {
        // Noted before the throw, so a refused file shows in the record too.
        _record->opens.push_back(path);
        if (!_openFailure.isEmpty())
            throw std::logic_error(_openFailure.toStdString());
        _opened = true;
        co_return;
    }
    QCoro::Task<void> play() override
    {
        ++_record->plays;
        // The flag changes before the event, so a listener that asks playing() gets the new
        // answer.
        _playing = true;
        changed().publish(Happened{});
        co_return;
    }
    QCoro::Task<void> pause() override
    {
        ++_record->pauses;
        _playing = false;
        changed().publish(Happened{});
        co_return;
    }
    QCoro::Task<void> seek(std::int64_t ms) override
    {
        _record->seeks.push_back(ms);
        _position = ms;
        co_return;
    }
    QCoro::Task<void> setSpeed(double rate) override
    {
        _record->speeds.push_back(rate);
        co_return;
    }
    QCoro::Task<void> dispose(bool) override
    {
        _record->disposed = true;
        _playing = false;
        co_return;
    }
    bool playing() const override { return _playing; }
    std::int64_t position() const override { return _position; }
    // The length is known after a successful open and not before, as with a real file.
    std::optional<std::int64_t> duration() const override { return _opened ? _length : std::nullopt; }

    // The player moved on, or reached its end.
    void reach(std::int64_t ms)
    {
        _position = ms;
        positions().publish(ms);
    }
    void end()
    {
        // Only completed is published, not changed, so the controller has to learn of the end from
        // this one event.
        _playing = false;
        completed().publish(Happened{});
    }

private:
    // Shared with the test, because the controller destroys the engine while the record is still
    // to be read.
    std::shared_ptr<EngineRecord> _record;
    std::optional<std::int64_t> _length;
    QString _openFailure;
    bool _opened = false;
    bool _playing = false;
    std::int64_t _position = 0;
};

// Builds an item from its id alone: 7 gives size 1007 and voice_7.ogg as title and file name, so
// two calls with one id describe the same item.
PlayingItem voiceItem(std::uint64_t id)
{
    PlayingItem item;
    item.id = id;
    item.size = 1000 + id;
    item.title = QStringLiteral("voice_%1.ogg").arg(id);
    item.fileName = item.title;
    return item;
}

class NowPlayingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both callbacks read the fixture's flags when they are called, so a test may change them
        // between two plays.
        controller = std::make_unique<NowPlayingController>(
            [this] {
                if (engineFailure)
                    throw std::runtime_error("no sound output");
                // Records are kept in the order the engines are made: records[1] belongs to the
                // second engine.
                records.push_back(std::make_shared<EngineRecord>());
                auto engine = std::make_unique<ScriptedEngine>(records.back(), length, openFailure);
                engines.push_back(engine.get());
                return engine;
            },
            [this](PlayingItem item) -> QCoro::Task<QString> {
                ++loads[item.id];
                if (!holdFiles) {
                    if (fileFailure)
                        throw std::runtime_error("no such file");
                    co_return QStringLiteral("/cache/%1.ogg").arg(item.id);
                }
                // The coroutine waits on this completer's future; the copy in the map is what
                // giveFile() completes.
                Completer<QString> wait;
                pendingFiles[item.id] = wait;
                Future<QString> file = wait.future();
                QString path = co_await file;
                co_return path;
            });
    }
    void TearDown() override
    {
        // The controller goes first, while the clock and the flags its callbacks use still exist.
        controller.reset();
        // Spots wait on this test's clock for their write.
        resetPlaybackPositions();
    }

    // Starts a request without waiting for it.
    Future<bool> start(const PlayingItem& item, std::optional<double> at = std::nullopt)
    {
        auto future = futureOf(controller->play(item, at));
        // One fake millisecond lets the queued work run. With holdFiles set, a request that needs
        // a file comes back unfinished.
        clock.advance(1);
        return future;
    }
    void run(QCoro::Task<void> task)
    {
        auto future = futureOf(std::move(task));
        clock.advance(1);
        // The task has to finish within that one tick; a task that still waits for a file fails
        // here.
        ASSERT_TRUE(future.isDone());
    }
    void giveFile(std::uint64_t id)
    {
        // at() throws for an id that no load has waited for, so a wrong order in a test is
        // noticed.
        pendingFiles.at(id).complete(QStringLiteral("/cache/%1.ogg").arg(id));
        clock.advance(1);
    }
    ScriptedEngine* current() const { return static_cast<ScriptedEngine*>(controller->engine()); }

    TempAppFolder folder;
    FakeClock clock;
    // Handed over when an engine is made, so a change affects the next engine and not the current
    // one.
    std::optional<std::int64_t> length = 42'000;
    QString openFailure;
    bool holdFiles = false;
    bool fileFailure = false;
    bool engineFailure = false;
    std::map<std::uint64_t, Completer<QString>> pendingFiles;
    std::map<std::uint64_t, int> loads;
    std::vector<std::shared_ptr<EngineRecord>> records;
    std::vector<ScriptedEngine*> engines;
    std::unique_ptr<NowPlayingController> controller;
};

TEST_F(NowPlayingTest, PlaysAnItemThroughOneEngineAndStopsCleanly)
{
    LogCapture log;
    auto done = start(voiceItem(7));
    ASSERT_TRUE(done.isDone());
    EXPECT_TRUE(controller->isCurrent(voiceItem(7)));
    EXPECT_FALSE(controller->loading());
    EXPECT_TRUE(controller->isPlaying());
    EXPECT_TRUE(controller->isAdvancing());
    EXPECT_EQ(controller->duration(), 42'000);
    EXPECT_EQ(loudMedia().value(), 7);
    EXPECT_TRUE(audioSession().active());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->opens, std::vector<QString>{QStringLiteral("/cache/7.ogg")});
    EXPECT_EQ(records[0]->speeds, std::vector<double>{1.0});
    EXPECT_TRUE(records[0]->seeks.empty()) << "nothing remembered, so it starts at the beginning";
    EXPECT_TRUE(log.contains(QStringLiteral("now_playing: mpv opens 7 (7.ogg, 0 B)")));
    EXPECT_TRUE(log.contains(QStringLiteral("now_playing: opened 7, 42000 ms")));

    run(controller->stop());
    EXPECT_FALSE(controller->item());
    EXPECT_TRUE(records[0]->disposed);
    EXPECT_EQ(loudMedia().value(), 0);
    EXPECT_FALSE(audioSession().active()) << "nothing else sounds, so the session is let go";
}

TEST_F(NowPlayingTest, TheGateBlocksPlaySilently)
{
    for (auto* gate : {&mediaSilenced(), &micRecording()}) {
        gate->setValue(true);
        auto done = start(voiceItem(1));
        EXPECT_TRUE(done.isDone());
        EXPECT_FALSE(controller->item());
        EXPECT_FALSE(controller->error());
        EXPECT_TRUE(records.empty());
        EXPECT_EQ(loudMedia().value(), 0);
        // Reset before the next pass, so the microphone gate is tested on its own.
        gate->setValue(false);
    }
}

TEST_F(NowPlayingTest, ASecondItemWhileTheFirstLoadsLeavesOnlyTheSecond)
{
    holdFiles = true;
    auto first = start(voiceItem(1));
    EXPECT_TRUE(controller->loading());
    auto again = start(voiceItem(1));
    EXPECT_TRUE(again.isDone()) << "a second tap on the loading item is ignored";
    EXPECT_EQ(loads[1], 1);

    auto second = start(voiceItem(2));
    EXPECT_TRUE(controller->isCurrent(voiceItem(2)));
    // The first file arrives after the second request took over: the first request ends, but may
    // neither open its file nor clear loading.
    giveFile(1);
    EXPECT_TRUE(first.isDone());
    EXPECT_TRUE(controller->loading()) << "the superseded request leaves loading alone";
    // The record exists although nothing was opened, because the engine is made before the file is
    // there.
    EXPECT_TRUE(records[0]->opens.empty());
    EXPECT_TRUE(records[0]->disposed);

    giveFile(2);
    EXPECT_TRUE(second.isDone());
    EXPECT_FALSE(controller->loading());
    EXPECT_EQ(records[1]->opens, std::vector<QString>{QStringLiteral("/cache/2.ogg")});
    EXPECT_EQ(records[1]->plays, 1);
    EXPECT_EQ(loudMedia().value(), 2);
}

TEST_F(NowPlayingTest, ResumesAtTheSpotButCompletionLeavesNone)
{
    start(voiceItem(3));
    current()->reach(20'000);
    clock.advance(1);
    ASSERT_EQ(playbackPositions().positionOf(3), 20'000);
    run(controller->stop());
    start(voiceItem(3));
    EXPECT_EQ(records[1]->seeks, std::vector<std::int64_t>{20'000});

    // This is 100 ms before the end of 42,000. A spot this late must not survive completion, or
    // the next start would land at the very end.
    current()->reach(41'900);
    clock.advance(1);
    current()->end();
    clock.advance(1);
    EXPECT_FALSE(controller->item()) << "no hook: the controller stops";
    EXPECT_EQ(controller->finished(), voiceItem(3));
    EXPECT_FALSE(playbackPositions().positionOf(3)) << "the stop after the end saves nothing";
    start(voiceItem(3));
    EXPECT_TRUE(records[2]->seeks.empty());
}

TEST_F(NowPlayingTest, CompletionChainsThroughTheHook)
{
    int asked = 0;
    // Asked once per completion: item 1 leads to item 2, and after item 2 an empty answer makes
    // the controller stop, so asked ends at 2.
    controller->setNextItemHook(this, [&](const PlayingItem& done) -> std::optional<PlayingItem> {
        ++asked;
        if (done.id == 1)
            return voiceItem(2);
        return std::nullopt;
    });
    start(voiceItem(1));
    current()->end();
    clock.advance(1);
    EXPECT_TRUE(controller->isCurrent(voiceItem(2)));
    EXPECT_TRUE(controller->isPlaying());
    current()->end();
    clock.advance(1);
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(controller->item());
    EXPECT_FALSE(audioSession().active());

    // The owner is just an address used as a key; that of a local variable stands for a stranger.
    controller->clearNextItemHook(&asked);
    EXPECT_EQ(controller->nextItemOwner(), this) << "only the owner removes its hook";
    controller->clearNextItemHook(this);
    EXPECT_FALSE(controller->nextAfter(voiceItem(1)));
}

TEST_F(NowPlayingTest, ARecordingDuringTheLoadDelaysTheStart)
{
    holdFiles = true;
    auto request = start(voiceItem(4));
    // The gate was open when the request began, so the request is not refused but parked once its
    // file arrives, with nothing opened yet.
    micRecording().setValue(true);
    giveFile(4);
    EXPECT_FALSE(request.isDone());
    EXPECT_EQ(controller->recordingWaits(), 1u);
    EXPECT_TRUE(records[0]->opens.empty());
    micRecording().setValue(false);
    clock.advance(1);
    EXPECT_TRUE(request.isDone());
    EXPECT_EQ(controller->recordingWaits(), 0u);
    EXPECT_EQ(records[0]->plays, 1);
    EXPECT_FALSE(controller->loading());
}

TEST_F(NowPlayingTest, ASupersededRequestStopsWaitingForTheRecording)
{
    holdFiles = true;
    auto request = start(voiceItem(4));
    micRecording().setValue(true);
    giveFile(4);
    ASSERT_EQ(controller->recordingWaits(), 1u);
    // The recording is still on here, so the waiter can finish only if stop() wakes it.
    run(controller->stop());
    EXPECT_TRUE(request.isDone()) << "woken by the stop, not by the end of the recording";
    EXPECT_EQ(controller->recordingWaits(), 0u);
    micRecording().setValue(false);
    clock.advance(1);
    EXPECT_TRUE(records[0]->opens.empty()) << "the stale request opened nothing";
}

TEST_F(NowPlayingTest, ARecordingPausesPlaybackAndItsEndResumesIt)
{
    start(voiceItem(5));
    micRecording().setValue(true);
    clock.advance(1);
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_EQ(records[0]->pauses, 1);
    micRecording().setValue(false);
    clock.advance(1);
    EXPECT_TRUE(controller->isPlaying());
    EXPECT_EQ(records[0]->plays, 2);
    EXPECT_EQ(loudMedia().value(), 5);

    // Another medium claims sound during the recording: no resume.
    micRecording().setValue(true);
    clock.advance(1);
    // Another id now holds the sound, so the end of the recording must leave the play count at 2.
    claimLoud(900);
    micRecording().setValue(false);
    clock.advance(1);
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_EQ(records[0]->plays, 2);
}

TEST_F(NowPlayingTest, AVideoClaimingSoundPausesWithoutResume)
{
    start(voiceItem(6));
    current()->reach(9'000);
    clock.advance(1);
    claimLoud(600);
    clock.advance(1);
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_TRUE(controller->isCurrent(voiceItem(6))) << "paused, not stopped";
    // Unlike the end of a recording, the release of the sound starts nothing; the item waits for a
    // tap.
    releaseLoud(600);
    clock.advance(50);
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_EQ(playbackPositions().positionOf(6), 9'000);
    run(controller->toggle());
    EXPECT_TRUE(controller->isPlaying()) << "a tap resumes";
    EXPECT_EQ(loudMedia().value(), 6);
}

TEST_F(NowPlayingTest, ACallStopsPlayback)
{
    start(voiceItem(8));
    // A recording pauses, but this gate ends playback: the item is dropped and the engine
    // disposed.
    mediaSilenced().setValue(true);
    clock.advance(1);
    EXPECT_FALSE(controller->item());
    EXPECT_TRUE(records[0]->disposed);
}

TEST_F(NowPlayingTest, DraggingAnItemNotPlayingStartsItThere)
{
    start(voiceItem(1));
    // A drag on an item that is not current just stores the fraction; 0.25 of 42,000 ms becomes
    // the seek to 10,500 when the drag ends.
    controller->scrub(voiceItem(2), 0.25);
    EXPECT_EQ(controller->scrubOf(voiceItem(2)), 0.25);
    EXPECT_FALSE(controller->scrubOf(voiceItem(3)));
    run(controller->endScrub(voiceItem(2)));
    EXPECT_TRUE(controller->isCurrent(voiceItem(2)));
    EXPECT_EQ(records[1]->seeks, std::vector<std::int64_t>{10'500});
    EXPECT_TRUE(controller->isPlaying());

    // On the current item a drag seeks, and a drag the system cancels leaves
    // playback untouched.
    controller->scrub(voiceItem(2), 1.7);
    // Past the right edge the fraction counts as 1, so the seek goes to 42,000 and not to 71,400.
    run(controller->endScrub(voiceItem(2)));
    EXPECT_EQ(records[1]->seeks.back(), 42'000) << "past the edge seeks to the end";
    controller->scrub(voiceItem(2), 0.1);
    // After the cancel there is no fraction left, so the endScrub() that follows finds nothing to
    // seek to and the count stays at 2.
    controller->cancelScrub();
    run(controller->endScrub(voiceItem(2)));
    EXPECT_EQ(records[1]->seeks.size(), 2u);
}

// An item whose length the engine cannot tell: a drag's fraction has no
// place to land, so the remembered spot holds as for a plain start.
TEST_F(NowPlayingTest, ADragOnAnItemOfUnknownLengthStartsAtTheRememberedSpot)
{
    start(voiceItem(4));
    current()->reach(12'000);
    clock.advance(1);
    ASSERT_EQ(playbackPositions().positionOf(4), 12'000);
    run(controller->stop());

    length.reset();
    start(voiceItem(4), 0.5);
    EXPECT_EQ(records[1]->seeks, std::vector<std::int64_t>{12'000});
    EXPECT_TRUE(controller->isPlaying());
    run(controller->stop());
    // Nothing remembered and no length: it starts at the beginning.
    start(voiceItem(5), 0.5);
    EXPECT_TRUE(records[2]->seeks.empty());
}

TEST_F(NowPlayingTest, ADragDuringTheLoadSeeksAgain)
{
    holdFiles = true;
    auto request = start(voiceItem(3), 0.5);
    EXPECT_EQ(controller->scrubOf(voiceItem(3)), 0.5);
    // No file is open yet, so this replaces the start fraction of 0.5: 0.75 of 42,000 gives one
    // seek to 31,500 and none to 21,000.
    run(controller->seekFraction(0.75));
    giveFile(3);
    EXPECT_TRUE(request.isDone());
    EXPECT_EQ(records[0]->seeks, std::vector<std::int64_t>{31'500});
    EXPECT_FALSE(controller->scrubOf(voiceItem(3))) << "the start fraction ends with the load";
}

TEST_F(NowPlayingTest, FailuresShowTheirTextAndATapRetries)
{
    LogCapture log;
    struct Case {
        bool engineFails;
        bool fileFails;
        const char* openFailure;
        const char* error;
        const char* line;
    };
    // The bracketed word tells the step that failed: audio when no engine could be made, mpv when
    // the file could not be had or opened.
    const Case cases[] = {
        {true, false, "", "Playback failed (audio): no sound output", "now_playing: audio refused 9: no sound output"},
        {false, true, "", "Playback failed (mpv): no such file", "now_playing: mpv refused 9: no such file"},
        {false, false, "mpv could not open the file (prepare -13)",
         "Playback failed (mpv): mpv could not open the file (prepare -13)",
         "now_playing: mpv refused 9: mpv could not open the file (prepare -13)"},
    };
    for (const Case& c : cases) {
        engineFailure = c.engineFails;
        fileFailure = c.fileFails;
        openFailure = QString::fromUtf8(c.openFailure);
        auto request = start(voiceItem(9));
        ASSERT_TRUE(request.isDone());
        EXPECT_TRUE(controller->isCurrent(voiceItem(9)));
        EXPECT_EQ(controller->error(), QString::fromUtf8(c.error));
        EXPECT_FALSE(controller->loading());
        EXPECT_FALSE(controller->engine());
        EXPECT_EQ(loudMedia().value(), 0);
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.line))) << log.lines().join(QLatin1Char('\n')).toStdString();

        // With the cause gone, toggle() on the failed item runs the whole request again, new
        // engine included.
        engineFailure = false;
        fileFailure = false;
        openFailure.clear();
        run(controller->toggle());
        EXPECT_FALSE(controller->error());
        EXPECT_TRUE(controller->isPlaying());
        run(controller->stop());
    }
}

TEST_F(NowPlayingTest, SpeedCyclesAndStaysForTheNextItem)
{
    start(voiceItem(1));
    // From the initial 1.0 the speed goes to 1.5, 2.0 and back to 1.0; the fourth step shows the
    // wrap and leaves 1.5 for the next item.
    const double expected[] = {1.5, 2.0, 1.0, 1.5};
    for (double speed : expected) {
        run(controller->cycleSpeed());
        EXPECT_EQ(controller->speed(), speed);
        EXPECT_EQ(records[0]->speeds.back(), speed);
    }
    start(voiceItem(2));
    EXPECT_EQ(records[1]->speeds, std::vector<double>{1.5});
}

TEST_F(NowPlayingTest, ToggleAndSeekShowTheTargetWhileItRuns)
{
    start(voiceItem(1));
    run(controller->toggle());
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_EQ(loudMedia().value(), 0) << "a pause gives sound back";
    run(controller->toggle());
    EXPECT_TRUE(controller->isPlaying());
    run(controller->seekFraction(0.5));
    EXPECT_EQ(controller->position(), 21'000);
    EXPECT_FALSE(controller->seeking());
    EXPECT_EQ(records[0]->seeks.back(), 21'000);
}

// The same roads on libmpv itself, sound to the null output.
class NowPlayingOnMpvTest : public PlaybackTest {};

TEST_F(NowPlayingOnMpvTest, PlaysChainsAndStopsOnTheRealEngine)
{
    TempAppFolder folder;
    // With an empty engine factory the controller builds its own AudioEngine, so libmpv runs here.
    // Item 1 is given the ogg clip, other ids the wav.
    NowPlayingController controller({}, [](PlayingItem item) -> QCoro::Task<QString> {
        co_return TestClips::get().path(item.id == 1 ? QStringLiteral("tone.ogg") : QStringLiteral("tone.wav"));
    });
    controller.setNextItemHook(this, [](const PlayingItem& done) -> std::optional<PlayingItem> {
        return done.id == 1 ? std::optional<PlayingItem>(voiceItem(2)) : std::nullopt;
    });
    auto request = futureOf(controller.play(voiceItem(1)));
    ASSERT_TRUE(settles(request, 10'000));
    EXPECT_FALSE(controller.error().has_value()) << controller.error().value_or(QString()).toStdString();
    // The engine reports playing once the player says so, a moment later.
    EXPECT_TRUE(waitUntil([&] { return controller.isPlaying(); }, 5'000));
    EXPECT_NEAR(double(controller.duration()), 1000.0, 60.0);
    auto speeding = futureOf(controller.cycleSpeed());
    ASSERT_TRUE(settles(speeding));
    EXPECT_DOUBLE_EQ(controller.engine()->player()->value().speed, 1.5);

    // There is no fake clock in this test: the one-second clips play in real time, and both the
    // chain and the stop come from mpv reaching the end.
    ASSERT_TRUE(waitUntil([&] { return controller.isCurrent(voiceItem(2)); }, 10'000)) << "chained to the next";
    ASSERT_TRUE(waitUntil([&] { return !controller.item(); }, 10'000)) << "stopped after the last";
    EXPECT_EQ(controller.finished(), voiceItem(2));
    // The handle may be let go a little after the item is gone, so the count is awaited rather
    // than checked at once.
    EXPECT_TRUE(waitUntil([] { return MpvPlayer::liveHandles() == 0; }, 5'000));
}

}  // namespace
}  // namespace kestu::tests
