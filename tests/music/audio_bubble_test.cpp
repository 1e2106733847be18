/*
 * Drives the audio bubble and the progress fill through a NowPlayingController whose engine is a
 * SilentEngine, so playback moves only when a test says so. A test usually starts an item, calls
 * reach() or end() on the engine, steps the fake clock so that pending work is delivered, and then
 * reads the text, the fill or the painted pixels. Bubbles and fills are never told about playback
 * directly: they share the controller and pick out what concerns their own attachment. The first
 * two tests need no player and check the plain rules for texts, kinds of item and drag fractions.
 */
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include "app/music/audio_bubble.h"
#include "app/theme/theme.h"
#include "tests/music/music_fixture.h"
#include "tests/support/await.h"

namespace kestu::tests {
namespace {

TEST(AudioBubbleRulesTest, TimeTexts)
{
    // Times are in milliseconds and are cut to whole seconds, so 7'900 reads 0:07. With no known
    // length the position stands alone, minutes run on past 60 instead of turning into hours, and
    // an error replaces the whole text.
    const struct {
        std::int64_t length;
        std::int64_t position;
        std::optional<QString> error;
        const char* text;
    } cases[] = {
        {42'000, 0, std::nullopt, "0:42"},
        {42'000, 5'000, std::nullopt, "0:05 / 0:42"},
        {0, 0, std::nullopt, "0:00"},
        {0, 7'900, std::nullopt, "0:07"},
        {4'500'000, 4'500'000, std::nullopt, "75:00 / 75:00"},
        {42'000, 5'000, QStringLiteral("Playback failed (mpv): broken"), "Playback failed (mpv): broken"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(audioTimeText(c.length, c.position, c.error), QString::fromUtf8(c.text));
}

TEST(AudioBubbleRulesTest, TracksAndVoiceMessages)
{
    // A voice_ name without a title is a voice message. A title alone makes the same file a track,
    // and so does a capital V, since the name is matched by case.
    EXPECT_FALSE(AudioBubble::isTrack(audioAttachment(1, "voice_17.ogg")));
    EXPECT_TRUE(AudioBubble::isTrack(audioAttachment(1, "voice_17.ogg", 0, "A title")));
    EXPECT_TRUE(AudioBubble::isTrack(audioAttachment(1, "song.mp3")));
    EXPECT_TRUE(AudioBubble::isTrack(audioAttachment(1, "Voice_1.ogg")));
    EXPECT_EQ(playingItemOf(audioAttachment(1, "song.mp3")).title, QStringLiteral("song.mp3")) << "extension kept";

    // The fraction is x / width held within 0 to 1: 50 / 200 is 0.25, -10 gives 0 and 260 gives 1.
    // A zero width gives 0 instead of a division by zero.
    const struct {
        double x, width, fraction;
    } drags[] = {{50, 200, 0.25}, {-10, 200, 0}, {260, 200, 1}, {10, 0, 0}};
    for (const auto& d : drags)
        EXPECT_DOUBLE_EQ(audioScrubFraction(d.x, d.width), d.fraction);
}

class AudioBubbleTest : public ::testing::Test {
protected:
    // For tasks that finish within one step of the clock. The ASSERT leaves only this helper, so
    // after a failure the calling test still runs on.
    void run(QCoro::Task<void> task)
    {
        auto done = futureOf(std::move(task));
        clock.advance(1);
        ASSERT_TRUE(done.isDone());
    }
    AttachmentViewArgs argsOf(const Attachment& a)
    {
        AttachmentViewArgs args;
        args.attachment = a;
        return args;
    }

    // Declaration order matters: the folder and the clock are built before the player and
    // destroyed after it, so they outlive the controller inside it.
    TempAppFolder folder;
    FakeClock clock;
    SilentPlayer player;
};

TEST_F(AudioBubbleTest, ShowsTheControllersViewOfItsItem)
{
    const Attachment voice = audioAttachment(7, "voice_7.ogg", 42'000);
    AudioBubble bubble(argsOf(voice), &player.controller);
    EXPECT_EQ(bubble.timeText(), QStringLiteral("0:42"));
    run(player.controller.play(playingItemOf(voice)));
    EXPECT_TRUE(bubble.playing());
    // reach() publishes a position, and the step of the clock lets it arrive at the bubble before
    // the text is read.
    player.engine()->reach(5'000);
    clock.advance(1);
    EXPECT_EQ(bubble.timeText(), QStringLiteral("0:05 / 0:42"));
    // Half of 42 s is 21 s. The engine itself stays at 5 s, because a scrub only changes what is
    // shown until it is let go or cancelled.
    player.controller.scrub(playingItemOf(voice), 0.5);
    EXPECT_EQ(bubble.timeText(), QStringLiteral("0:21 / 0:42")) << "a drag shows where it will land";
    player.controller.cancelScrub();

    // A tap pauses, another resumes.
    EXPECT_TRUE(bubble.tap(QPointF(10, 10), QSizeF(200, 44), nullptr));
    clock.advance(1);
    EXPECT_FALSE(bubble.playing());
    bubble.tap(QPointF(10, 10), QSizeF(200, 44), nullptr);
    clock.advance(1);
    EXPECT_TRUE(bubble.playing());

    // A drag over the bubble seeks.
    bubble.dragTo(QPointF(150, 5), QSizeF(200, 44));
    bubble.dragEnd();
    clock.advance(1);
    // The drag ended at 150 of 200, which is 0.75, and 0.75 of 42'000 ms is 31'500 ms.
    EXPECT_EQ(player.engine()->position(), 31'500);
}

TEST_F(AudioBubbleTest, OnlyBubblesOfTheItemRedraw)
{
    // Held by pointer because a bubble is a QObject, which can be neither copied nor moved when
    // the vector grows.
    std::vector<std::unique_ptr<AudioBubble>> bubbles;
    for (std::uint64_t id = 1; id <= 20; ++id)
        bubbles.push_back(std::make_unique<AudioBubble>(
            argsOf(audioAttachment(id, qPrintable(QStringLiteral("voice_%1.ogg").arg(id)))), &player.controller));
    // Index 3 is the bubble with id 4. Starting, moving on and stopping each change what it shows,
    // hence more than two refreshes below, while the other nineteen must stay at exactly zero.
    run(player.controller.play(bubbles[3]->item()));
    player.engine()->reach(1'000);
    clock.advance(1);
    run(player.controller.stop());
    for (std::size_t i = 0; i < bubbles.size(); ++i) {
        if (i == 3)
            EXPECT_GT(bubbles[i]->refreshes(), 2);
        else
            EXPECT_EQ(bubbles[i]->refreshes(), 0) << i;
    }
}

// Nothing else paints a bubble while its item loads: the ring asks for its
// own frames, from a bubble made while loading too, and stops with the load.
TEST_F(AudioBubbleTest, ItsRingTurnsWhileTheItemLoads)
{
    // Keeps the fetch of the path open, so the controller stays loading until complete() is
    // called. It is declared before the controller because the fetch lambda refers to it.
    Completer<QString> fetched;
    NowPlayingController slow([] { return std::make_unique<SilentEngine>(42'000); },
                              [&fetched](PlayingItem) -> QCoro::Task<QString> {
                                  Future<QString> waiting = fetched.future();
                                  QString path = co_await waiting;
                                  co_return path;
                              });
    const Attachment voice = audioAttachment(9, "voice_9.ogg", 42'000);
    AudioBubble before(argsOf(voice), &slow);
    // Not run() here: that helper demands a finished task, and this one waits for the path.
    auto playing = futureOf(slow.play(playingItemOf(voice)));
    clock.advance(1);
    ASSERT_TRUE(before.loadingNow());
    // Made after the load began, so it sees no change to loading and has to find that state by
    // itself when it is built.
    AudioBubble during(argsOf(voice), &slow);
    for (AudioBubble* bubble : {&before, &during}) {
        int paints = 0;
        const auto counting = QObject::connect(bubble, &AttachmentPiece::changed, [&] { ++paints; });
        clock.advance(500);
        EXPECT_GE(paints, 8);
        // The lambda refers to a counter that ends with this pass of the loop, so the connection
        // must end with it too.
        QObject::disconnect(counting);
    }

    fetched.complete(QStringLiteral("/music/voice_9.ogg"));
    clock.advance(1);
    ASSERT_TRUE(playing.isDone());
    ASSERT_FALSE(during.loadingNow());
    int paints = 0;
    QObject::connect(&during, &AttachmentPiece::changed, [&] { ++paints; });
    QObject::connect(&before, &AttachmentPiece::changed, [&] { ++paints; });
    run(slow.stop());
    // Stopping may itself report a change, so the count is taken after it, and only later requests
    // would make the test fail.
    const int afterStop = paints;
    clock.advance(1000);
    EXPECT_EQ(paints, afterStop) << "a stopped bubble asks for no frames";
}

TEST_F(AudioBubbleTest, AFailedItemShowsItsTextAndPaints)
{
    NowPlayingController failing([] { return std::make_unique<SilentEngine>(0); },
                                 [](PlayingItem) -> QCoro::Task<QString> {
                                     // The unreachable co_return below makes this lambda a
                                     // coroutine. Without it the exception would leave the call
                                     // itself instead of arriving through the awaited task.
                                     throw std::runtime_error("gone from the server");
                                     co_return QString();
                                 });
    const Attachment voice = audioAttachment(8, "voice_8.ogg");
    AudioBubble bubble(argsOf(voice), &failing);
    run(failing.play(playingItemOf(voice)));
    EXPECT_EQ(bubble.timeText(), QStringLiteral("Playback failed (mpv): gone from the server"));
    QImage image(240, 50, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    bubble.paint(painter, QRectF(0, 0, 240, 44), skinOf(nullptr));
    painter.end();
    // The image was filled with white, so any other colour at this point, near the left edge and
    // halfway down the 44 px bubble, was painted by it.
    EXPECT_NE(image.pixel(20, 22), QColor(Qt::white).rgb()) << "the play button is drawn";
}

TEST_F(AudioBubbleTest, AnOwnBubbleDrawsWhiteOnlyOnADarkSkin)
{
    // The title of an own voice message, painted over the own bubble's colour of each built-in skin.
    for (const ThemeSpec& theme : KestuSkin::builtInSpecs()) {
        const KestuSkin skin = KestuSkin::fromSpec(theme);
        SCOPED_TRACE(theme.name.toStdString());
        EXPECT_FALSE(audioInkOnAccent(false, skin)) << "another's bubble never";
        // A skin may paint its own bubbles with a gradient or in one flat colour. The gradient's
        // second colour is used when it is valid, else the flat one.
        const QColor behind = skin.mineGradient[1].isValid() ? skin.mineGradient[1] : skin.mineBubble;
        AttachmentViewArgs args = argsOf(audioAttachment(3, "voice_3.ogg", 5'000));
        args.accent = true;
        AudioBubble bubble(args, &player.controller);
        QImage image(240, 44, QImage::Format_ARGB32_Premultiplied);
        image.fill(behind);
        QPainter painter(&image);
        bubble.paint(painter, QRectF(0, 0, 240, 44), skin);
        painter.end();
        // The darkest and lightest ink in the title's band, against the bubble.
        double spread = 0;
        for (int y = 6; y < 22; ++y)
            for (int x = 46; x < 140; ++x)
                spread = std::max(spread, std::abs(double(QColor(image.pixel(x, y)).lightnessF() - behind.lightnessF())));
        // Lightness runs from 0 to 1, so some ink must differ from the bubble by almost half the
        // range. White on a pale bubble, or dark on a dark one, would stay below that.
        EXPECT_GT(spread, 0.45) << "the title stands out from the bubble";
    }
}

class AudioFillTest : public AudioBubbleTest {
protected:
    void SetUp() override
    {
        // The factory reads lengthMs when it makes an engine, so the length has to be set before
        // play().
        player.lengthMs = 10'000;
        run(player.controller.play(item));
    }

    // Must stay above item, which is initialised from it: members are built in the order of their
    // declaration.
    const Attachment voice = audioAttachment(9, "voice_9.ogg", 10'000);
    const PlayingItem item = playingItemOf(voice);
};

TEST_F(AudioFillTest, MovesAtThePlaybackRateAndCatchesUp)
{
    AudioProgressFill fill(voice, &player.controller);
    EXPECT_EQ(fill.value().value(), (AudioFillValue{0, 1}));
    EXPECT_TRUE(fill.ticking());
    // Length 10 s: a 100 ms frame at speed 1 is 0.01 of the bubble; the
    // window (300 ms) reaches 0.03 past the last report (0 here).
    fill.frame(100'000);
    EXPECT_NEAR(fill.shown(), 0.01, 1e-9) << "level with the report: the playback rate";
    fill.frame(100'000);
    // The fill is 0.01 ahead in a window of 0.03, a third of the way, so the rate drops by a
    // third: 0.01 * 2/3 brings it to about 0.0167.
    EXPECT_NEAR(fill.shown(), 0.01 + 0.01 * (1 - 1.0 / 3.0), 1e-9) << "ahead of the report: slower";
    // At the full rate this one-second frame would add 0.1, but the fill is held at the edge of
    // the window.
    fill.frame(1'000'000);
    EXPECT_NEAR(fill.shown(), 0.03, 1e-9) << "never more than 300 ms ahead of the report";
    EXPECT_FALSE(fill.ticking()) << "at the limit the ticker rests";

    player.engine()->reach(5'000);  // the report jumps ahead: 0.5
    clock.advance(1);
    EXPECT_TRUE(fill.ticking());
    const double before = fill.shown();
    fill.frame(100'000);
    // The fill stands at 0.03 and the report at 0.5. Even so a 100 ms frame adds only 0.02, so it
    // catches up smoothly instead of jumping.
    EXPECT_NEAR(fill.shown(), before + 0.01 * 2, 1e-9) << "lagging far behind: twice the rate";

    player.engine()->reach(1'000);  // a report behind what is shown
    clock.advance(1);
    const double ahead = fill.shown();
    fill.frame(16'000);
    EXPECT_GE(fill.shown(), ahead) << "never backwards";
}

TEST_F(AudioFillTest, ASeekJumpsAndTheEndFlashesOut)
{
    AudioProgressFill fill(voice, &player.controller);
    run(player.controller.seekFraction(0.6));
    // No frame() was called: unlike an ordinary report, a seek moves the fill at once.
    EXPECT_NEAR(fill.shown(), 0.6, 1e-9) << "jumps to the sought place";
    EXPECT_EQ(fill.value().value().fraction, fill.shown());

    player.engine()->end();
    clock.advance(1);
    EXPECT_EQ(fill.value().value(), (AudioFillValue{1, 1}));
    // The flash lasts 300 ms: half of it leaves half the opacity, and the second half ends it and
    // puts the fraction back to 0.
    fill.frame(150'000);
    EXPECT_EQ(fill.value().value(), (AudioFillValue{1, 0.5}));
    fill.frame(150'000);
    EXPECT_EQ(fill.value().value(), (AudioFillValue{0, 0}));
    EXPECT_FALSE(fill.ticking());
}

TEST_F(AudioFillTest, ScrubbingShowsTheDragAndOtherItemsShowNothing)
{
    AudioProgressFill fill(voice, &player.controller);
    player.controller.scrub(item, 0.8);
    EXPECT_EQ(fill.value().value(), (AudioFillValue{0.8, 1}));
    // The pointer sets the value during a drag, so there is nothing to animate between moves.
    EXPECT_FALSE(fill.ticking());
    player.controller.cancelScrub();

    AudioProgressFill other(audioAttachment(10, "voice_10.ogg"), &player.controller);
    EXPECT_EQ(other.value().value(), (AudioFillValue{0, 0}));
    // The fill is reused for the item that is already playing and must pick up its state at once,
    // without waiting for the next report.
    other.setAttachment(voice);
    EXPECT_EQ(other.value().value().opacity, 1) << "another message in the same place starts over";
}

}  // namespace
}  // namespace kestu::tests
