// The viewer on the fake server with text stories (no media): the clock,
// taps, swipes and keys, seen marks, skipping people without stories, a
// failed person and its retry, the reply bar, deleting and the repaints per
// tick. Time runs on the fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

#include "app/stories/story_archive.h"
#include "app/stories/story_viewer.h"
#include "app/theme/theme.h"
#include "tests/stories/story_fixture.h"
#include "tests/support/await.h"
#include "tests/support/window_resizes.h"

namespace kestu::tests {
namespace {

// The server answers story lists from `lists` and `failing`, which the tests fill before they open
// the viewer and may change afterwards. Input goes in through tapAt(), drag() and key clicks, time
// passes on the fake clock, and shows() waits for the outcome.
class StoryViewerTest : public StoryFixture {
protected:
    void SetUp() override
    {
        StoryFixture::SetUp();
        signInAnna();
        // The maps are read when a request arrives, so a test can change the answer between two
        // requests. An author without an entry gets an empty list, which means no active stories.
        server.on(Envelope::kStoriesOfRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            const auto user = request.stories_of_request().user_id();
            // Noted before the refusal is decided, so `asked` counts failed requests too.
            asked.push_back(user);
            if (failing.contains(user)) {
                Envelope refusal;
                refusal.mutable_error()->set_reason("busy");
                return refusal;
            }
            return storiesReply(lists[user]);
        });
        window.resize(420, 860);
        window.show();
    }
    void TearDown() override
    {
        // The pointer clears itself when the viewer closes. One still open is deleted while the
        // base fixture and the server's handler are in place.
        if (player)
            delete player.data();
        StoryFixture::TearDown();
    }

    StoryPlayer* open(std::vector<std::uint64_t> authors, std::optional<std::uint64_t> first = std::nullopt)
    {
        StoryPlayerInputs inputs;
        inputs.authorIds = std::move(authors);
        inputs.initialAuthorId = first;
        player = openStoryPlayer(&window, std::move(inputs), false);
        return player;
    }
    bool shows(std::uint64_t storyId)
    {
        // Returns at once if the story is already up. Used after a clock advance, it therefore
        // also checks that the viewer has not moved on.
        return waitUntil([&] { return player && !player->loading() && player->story() && player->story()->id() == storyId; });
    }
    // Story ids in the order the server received them, with repeats kept, so a story reported
    // twice would show.
    std::vector<std::uint64_t> seenMarks() const
    {
        std::vector<std::uint64_t> out;
        for (const auto& envelope : server.received(Envelope::kMarkStorySeen))
            out.push_back(envelope.mark_story_seen().story_id());
        return out;
    }
    // `fraction` is the share of the viewer's width: 0.1 falls in the left third, 0.5 in the
    // middle and 0.9 in the right. No time passes between press and release, so this is a tap and
    // not a hold.
    void tapAt(double fraction)
    {
        const QPoint at(int(player->width() * fraction), player->height() / 2);
        QTest::mousePress(player, Qt::LeftButton, {}, at);
        QTest::mouseRelease(player, Qt::LeftButton, {}, at);
    }
    // The clock moves on between the move and the release, so `ms` sets the speed: 30 px in 50 ms
    // is 600 px/s, in 1'000 ms only 30 px/s.
    void drag(QPoint from, QPoint to, std::int64_t ms)
    {
        QTest::mousePress(player, Qt::LeftButton, {}, from);
        // Built by hand so that the event carries the left button as held, as a move during a drag
        // does.
        QMouseEvent move(QEvent::MouseMove, to, player->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(player, &move);
        clock.advance(ms);
        QTest::mouseRelease(player, Qt::LeftButton, {}, to);
    }

    QWidget window;
    QPointer<StoryPlayer> player;
    std::map<std::uint64_t, std::vector<Story>> lists;
    // Authors whose list request is refused with an error.
    std::set<std::uint64_t> failing;
    std::vector<std::uint64_t> asked;
};

TEST_F(StoryViewerTest, TheClockAdvancesTextStoriesEveryFiveSecondsAndOnlyTheBarsRepaint)
{
    const std::int64_t later = nowSeconds() + 3600;
    // 71 is already seen, so the viewer has to open at 72 and never report 71.
    lists[7] = {makeStory(71, 7, later, true), makeStory(72, 7, later, false), makeStory(73, 7, later, false)};
    lists[8] = {makeStory(81, 8, later, false)};
    stories().replaceTray({trayAuthor(7, nowSeconds(), false), trayAuthor(8, nowSeconds(), false)}, {});
    open({7, 8}, 7);
    ASSERT_TRUE(shows(72)) << "starts at the first unseen story";
    // Lets the paints of the opening finish, so that the counts taken next grow only through the
    // clock.
    FakeClock::settle();
    const int viewerPaints = player->viewerPaints();
    const int barPaints = player->barPaints();
    // Half of the five seconds, hence a clock value of 0.5.
    clock.advance(2'500);
    QCoreApplication::processEvents();
    EXPECT_NEAR(player->clockValue(), 0.5, 0.01);
    EXPECT_GT(player->barPaints(), barPaints);
    EXPECT_EQ(player->viewerPaints(), viewerPaints) << "a tick repaints the bars' strip only";
    // Ticks come every 16 ms: the one after the 5 s mark moves on.
    clock.advance(2'499);
    EXPECT_TRUE(shows(72));
    clock.advance(20);
    ASSERT_TRUE(shows(73));
    // The 20 ms beyond five seconds are more than one 16 ms tick, so the tick that moves on is
    // sure to have run.
    clock.advance(5'020);
    ASSERT_TRUE(shows(81)) << "after the person's last story, the next person";
    EXPECT_EQ(seenMarks(), (std::vector<std::uint64_t>{72, 73, 81})) << "a story already seen is not reported";
    EXPECT_FALSE(stories().hasUnseen(7)) << "the last unseen story of a person marks all seen";
    // The list for 8 was fetched while 7 was showing; a second request would mean that the fetched
    // one was thrown away.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), 8u), 1) << "the prefetched list is used, not asked again";
    clock.advance(5'020);
    EXPECT_TRUE(waitUntil([&] { return !player; })) << "the viewer closes after the last person";
}

TEST_F(StoryViewerTest, TapsByThirdsKeysAndPauses)
{
    const std::int64_t later = nowSeconds() + 3600;
    lists[7] = {makeStory(71, 7, later, false), makeStory(72, 7, later, false)};
    lists[8] = {makeStory(81, 8, later, false)};
    open({7, 8});
    ASSERT_TRUE(shows(71));
    // Brings the clock to 0.4, so the return to 0 after the tap can be seen.
    clock.advance(2'000);
    tapAt(0.1);  // the person's first story starts again
    ASSERT_TRUE(shows(71));
    EXPECT_EQ(player->personIndex(), 0);
    EXPECT_NEAR(player->clockValue(), 0.0, 0.01);
    tapAt(0.5);
    EXPECT_TRUE(player->paused());
    // Twice the length of a story, so a clock that still ran would have left 71.
    clock.advance(10'000);
    EXPECT_TRUE(shows(71)) << "paused: the clock stands";
    tapAt(0.9);
    ASSERT_TRUE(shows(72));
    EXPECT_FALSE(player->paused()) << "a pause chosen by a tap ends with the next story";
    // The arrow steps back one story within the person, while the page keys below move between
    // people.
    QTest::keyClick(player, Qt::Key_Left);
    ASSERT_TRUE(shows(71));
    // Goes from 71 straight to person 8, past the unshown 72.
    QTest::keyClick(player, Qt::Key_PageDown);
    ASSERT_TRUE(shows(81));
    QTest::keyClick(player, Qt::Key_Space);
    EXPECT_TRUE(player->paused());
    // Only the person is checked, as this test leaves open which of the two stories comes up on
    // the way back.
    QTest::keyClick(player, Qt::Key_PageUp);
    ASSERT_TRUE(waitUntil([&] { return player->personIndex() == 0 && !player->loading(); }));
    QTest::keyClick(player, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !player; }));
}

TEST_F(StoryViewerTest, SwipesMovePeopleAndADownwardFlickCloses)
{
    const std::int64_t later = nowSeconds() + 3600;
    lists[7] = {makeStory(71, 7, later, false)};
    lists[8] = {makeStory(81, 8, later, false)};
    lists[9] = {};  // nothing active: skipped
    lists[10] = {makeStory(101, 10, later, false)};
    open({7, 8, 9, 10});
    ASSERT_TRUE(shows(71));
    // A short slow drag does nothing; a short fast one decides by its speed.
    drag({300, 400}, {270, 400}, 1'000);
    EXPECT_TRUE(shows(71));
    // The same 30 px as before, now at 600 px/s instead of 30 px/s, moves to the next person.
    drag({300, 400}, {270, 400}, 50);
    ASSERT_TRUE(shows(81));
    // At 100 px/s this is slow, so the 200 px of distance must decide.
    drag({300, 400}, {100, 400}, 2'000);
    ASSERT_TRUE(shows(101)) << "the person without stories is skipped forward";
    drag({100, 400}, {300, 400}, 2'000);
    ASSERT_TRUE(shows(81)) << "and backward";
    // 300 px down against 5 px sideways: the larger direction counts, so the viewer closes and
    // does not change the person.
    drag({200, 300}, {205, 600}, 200);
    EXPECT_TRUE(waitUntil([&] { return !player; }));
}

TEST_F(StoryViewerTest, AFailedPersonShowsTheRetryWhichLoadsThePersonAgain)
{
    const std::int64_t later = nowSeconds() + 3600;
    // Set before open(), because the first list request goes out from there.
    failing = {7};
    lists[7] = {makeStory(71, 7, later, false)};
    open({7});
    ASSERT_TRUE(waitUntil([&] { return player->failed(); }));
    auto* retry = player->findChild<QPushButton*>(QStringLiteral("story-retry"));
    ASSERT_TRUE(retry);
    EXPECT_TRUE(retry->isVisible());
    // The handler looks at `failing` for each request, so it has to be empty before the click
    // sends the new one.
    failing.clear();
    retry->click();
    ASSERT_TRUE(shows(71));
    EXPECT_FALSE(player->failed());
}

TEST_F(StoryViewerTest, TheReplyBarSendsOnceAndFocusPausesTheStory)
{
    const std::int64_t later = nowSeconds() + 3600;
    lists[7] = {makeStory(71, 7, later, false)};
    int sends = 0;
    // Gives the direct chat the id 500, which the message must then be sent to.
    server.on(Envelope::kOpenDirectRequest, [](const Envelope&) -> std::optional<Envelope> {
        Envelope reply;
        reply.mutable_chat_response()->mutable_chat()->set_id(500);
        return reply;
    });
    server.on(Envelope::kSendMessage, [&](const Envelope& request) -> std::optional<Envelope> {
        // Counts every message that reaches the server, including one that the blank text might
        // send.
        ++sends;
        EXPECT_EQ(request.send_message().chat_id(), 500u);
        EXPECT_EQ(request.send_message().story_ref(), 71u);
        Envelope reply;
        *reply.mutable_message_received()->mutable_message() = ChatMessage();
        return reply;
    });
    open({7});
    ASSERT_TRUE(shows(71));
    auto* bar = player->findChild<StoryReplyBar*>();
    ASSERT_TRUE(bar);
    bar->field()->setFocus();
    QCoreApplication::processEvents();
    // Without real focus the pause checked next would not come from the field.
    ASSERT_TRUE(bar->field()->hasFocus());
    EXPECT_TRUE(player->paused());
    // Blanks send nothing and leave the pause as it is.
    auto blank = futureOf(bar->send(QStringLiteral("   ")));
    ASSERT_TRUE(settles(blank));
    bar->field()->setText(QStringLiteral("hello"));
    auto first = futureOf(bar->send(bar->field()->text()));
    // Started before the first send has been awaited, so it meets a send still under way. It must
    // finish without a message of its own, which leaves `sends` at 1.
    auto second = futureOf(bar->send(bar->field()->text()));
    ASSERT_TRUE(settles(first));
    ASSERT_TRUE(settles(second));
    EXPECT_EQ(sends, 1);
    EXPECT_EQ(bar->feedback(), QStringLiteral("Sent"));
    EXPECT_TRUE(bar->field()->text().isEmpty());
    EXPECT_FALSE(player->paused()) << "the field let go of the focus: the story plays on";
    // The feedback runs on the fake clock, so moving it by exactly this span is enough to clear
    // the text.
    clock.advance(StoryReplyBar::feedbackMs);
    EXPECT_TRUE(bar->feedback().isEmpty());
}

TEST_F(StoryViewerTest, ARefusedDeleteKeepsTheStory)
{
    const std::int64_t later = nowSeconds() + 3600;
    // 101 is the signed-in user, as isOwn() confirms below, so the viewer offers deletion and no
    // reply bar.
    lists[101] = {makeStory(11, 101, later, true), makeStory(12, 101, later, true)};
    server.on(Envelope::kDeleteStoryRequest, [](const Envelope&) -> std::optional<Envelope> {
        Envelope reply;
        // The refusal comes inside a normal story response and not as an error envelope, so the
        // viewer has to read `ok`.
        reply.mutable_story_response()->set_ok(false);
        reply.mutable_story_response()->set_error("not now");
        return reply;
    });
    open({101});
    ASSERT_TRUE(shows(11));
    EXPECT_TRUE(player->isOwn());
    EXPECT_FALSE(player->findChild<StoryReplyBar*>());
    // Waits until the answer has been handled; checked earlier, the story would still be there
    // whatever the outcome.
    await(player->deleteStory(11));
    EXPECT_EQ(player->personStories().size(), 2u);
    EXPECT_EQ(player->story()->id(), 11u);
}

// Escape over one's own story's viewers sheet closes the sheet alone; the
// viewer under it keeps its story and the keyboard, and the next Escape
// closes it.
TEST_F(StoryViewerTest, EscapeOverTheViewersSheetClosesTheSheetAlone)
{
    const std::int64_t later = nowSeconds() + 3600;
    lists[101] = {makeStory(11, 101, later, true), makeStory(12, 101, later, true)};
    window.activateWindow();
    // Qt gives keyboard focus only within the active window, and the focus checks below depend on
    // it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    open({101});
    ASSERT_TRUE(shows(11));
    ASSERT_TRUE(player->isOwn());
    auto* seenBy = player->findChild<QPushButton*>(QStringLiteral("story-seen-by"));
    ASSERT_NE(seenBy, nullptr);
    ASSERT_TRUE(seenBy->isVisible());
    QTest::mouseClick(seenBy, Qt::LeftButton);
    // Guarded because the sheet may delete itself on closing, and the wait below still looks at
    // it.
    QPointer<QWidget> sheet = player->findChild<QWidget*>(QStringLiteral("story-viewers"));
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->isVisible());
    EXPECT_TRUE(player->paused()) << "the story waits under the sheet";
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // The key goes to the widget with the focus, as a real key press would, and not straight to
    // the sheet. This way the test also notices if the key travels on to the viewer.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !sheet || !sheet->isVisible(); }));
    ASSERT_TRUE(player);
    EXPECT_FALSE(player->closing());
    EXPECT_TRUE(player->isVisible()) << "the viewer stays";
    EXPECT_EQ(player->story()->id(), 11u);
    EXPECT_FALSE(player->paused());
    // If the focus stayed with the closed sheet, the next Escape would not reach the viewer.
    ASSERT_EQ(QApplication::focusWidget(), player.data()) << "the viewer has the keyboard back";
    QTest::keyClick(player, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !player || !player->isVisible(); }));
}

TEST(StoryLinks, OnlyPlainWebLinksOpenAndStickersPlaceOnTheirShape)
{
    for (const auto& [link, opens] : std::vector<std::pair<const char*, bool>>{
             {"https://example.com/a", true},
             {"http://example.com", true},
             {"https://user:pw@example.com/", false},
             {"https://user@example.com/", false},
             {"mailto:a@example.com", false},
             {"velk://post/1", false},
             {"https:///nohost", false},
         })
        EXPECT_EQ(isOpenableStoryLink(QString::fromLatin1(link)), opens) << link;

    StoryLinkSticker sticker;
    sticker.set_x(-1);
    sticker.set_y(1);
    sticker.set_scale(1);
    const QRectF frame(0, 0, 400, 800);
    // Positions run from -1 to 1 over the room the box leaves in the frame: y = 1 puts the top at
    // 800 - 40 = 760, and x = -1 puts the left edge at 0.
    auto placed = placeSticker(sticker, QSizeF(100, 40), frame);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->box, QRectF(0, 760, 100, 40)) << "-1 is flush left, 1 flush with the bottom";
    sticker.set_x(0);
    sticker.set_y(0);
    sticker.set_rotation(float(M_PI / 2));
    sticker.set_scale(2);
    placed = placeSticker(sticker, QSizeF(100, 40), frame);
    ASSERT_TRUE(placed);
    // The shape spans x 160 to 240 and y 300 to 500. Doubled but not turned, it would span x 100
    // to 300 and y 360 to 440, and both checks below would fail.
    const QPolygonF shape = placed->transform.map(QPolygonF(placed->box));
    // Turned a quarter and doubled: 80 wide and 200 tall about the centre.
    EXPECT_TRUE(shape.containsPoint(QPointF(200, 400 + 90), Qt::OddEvenFill));
    EXPECT_FALSE(shape.containsPoint(QPointF(200 + 90, 400), Qt::OddEvenFill));
    sticker.set_x(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(placeSticker(sticker, QSizeF(100, 40), frame));
    // Puts x back to a valid value, so that the infinite scale alone has to cause the refusal.
    sticker.set_x(0);
    sticker.set_scale(std::numeric_limits<float>::infinity());
    EXPECT_FALSE(placeSticker(sticker, QSizeF(100, 40), frame));
}

}  // namespace
}  // namespace kestu::tests

namespace kestu::tests {
namespace {

TEST_F(StoryViewerTest, TheArchivePagesAndRetriesAFailedPageOnlyAfterItsBackOff)
{
    // The `before_id` of each request: the oldest story already loaded, or 0 for the first page.
    std::vector<std::uint64_t> befores;
    int answer = 0;  // 0: a full page, 1: a refusal, 2: an empty page
    server.on(Envelope::kStoryArchiveRequest, [&](const Envelope& request) -> std::optional<Envelope> {
        befores.push_back(request.story_archive_request().before_id());
        EXPECT_EQ(request.story_archive_request().limit(), 60u);
        if (answer == 1) {
            Envelope refusal;
            refusal.mutable_error()->set_reason("busy");
            return refusal;
        }
        std::vector<Story> page;
        // A full page holds the ids 1000 down to 941, newest first, which makes 941 the next
        // `before_id`.
        for (int i = 0; answer == 0 && i < 60; ++i)
            page.push_back(makeStory(1000 - std::uint64_t(i), 101, nowSeconds() - 1000, true));
        return storiesReply(page);
    });
    auto* page = new StoryArchivePage(&window);
    QPointer<StoryArchivePage> guard(page);
    ASSERT_TRUE(waitUntil([&] { return page->items().size() == 60 && !page->loading(); }));
    // The handler captures `answer` by reference, so this changes the reply to the next request.
    answer = 1;
    page->more();
    ASSERT_TRUE(waitUntil([&] { return befores.size() == 2 && !page->loading(); }));
    EXPECT_EQ(page->items().size(), 60u) << "a failed page keeps what was loaded";
    // The fake clock has not moved since the refusal, so this call must not send anything.
    page->more();
    FakeClock::settle();
    EXPECT_EQ(befores.size(), 2u) << "not again before the back-off";
    answer = 2;
    // Exactly the first back-off is enough for the page to ask again.
    clock.advance(StoryArchivePage::firstBackoffMs);
    page->more();
    ASSERT_TRUE(waitUntil([&] { return befores.size() == 3 && page->exhausted(); }));
    // The last two are equal because the refused request did not move the position: 1000 - 59 =
    // 941 both times.
    EXPECT_EQ(befores, (std::vector<std::uint64_t>{0, 941, 941}));
    page->more();
    FakeClock::settle();
    EXPECT_EQ(befores.size(), 3u) << "nothing after the empty page";
    // A tile opens the viewer at that story with the list oldest first.
    page->openAt(2);
    auto* viewer = window.findChild<StoryPlayer*>();
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(waitUntil([&] { return !viewer->loading(); }));
    // Index 2 counts from the newest in the archive, 1000 - 2 = 998, while the viewer's own list
    // is turned round and begins with 941.
    EXPECT_EQ(viewer->story()->id(), 998u);
    EXPECT_EQ(viewer->personStories().front().id(), 941u);
    delete viewer;
    // Deleting through the guard does nothing if the page has already gone.
    delete guard.data();
}

TEST_F(StoryViewerTest, TheOpenArchiveFollowsItsWindowsSize)
{
    server.on(Envelope::kStoryArchiveRequest, [&](const Envelope&) -> std::optional<Envelope> {
        std::vector<Story> page;
        // 30 stories fit one page and are enough to fill several rows at the sizes tried.
        for (int i = 0; i < 30; ++i)
            page.push_back(makeStory(100 - std::uint64_t(i), 101, nowSeconds() - 1000, true));
        return storiesReply(page);
    });
    window.resize(420, 700);
    window.show();
    StoryArchivePage* page = openStoryArchive(&window);
    QPointer<StoryArchivePage> guard(page);
    ASSERT_TRUE(waitUntil([&] { return page->items().size() == 30 && !page->loading(); }));
    auto* scroll = page->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The tiles of the last lay-out (earlier ones are deleted once the loop turns).
    const auto tiles = [scroll] {
        // Direct children only, so that widgets inside a tile are not counted as tiles.
        return scroll->widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    };
    tests::expectFollowsWindowResizes(&window, page, [&](QSize size) {
        EXPECT_EQ(scroll->width(), size.width());
        // Right after a resize the tiles of the old and the new lay-out can both be there; the
        // count is back at 30 once the old ones are deleted.
        ASSERT_TRUE(waitUntil([&] { return tiles().size() == 30; }));
        // As many columns as the new width holds: the rows reach its right edge.
        int right = 0;
        for (QWidget* tile : tiles()) {
            EXPECT_LE(tile->width(), StoryArchivePage::tileMaxWidth);
            right = std::max(right, tile->geometry().right());
        }
        // The right edge of the last column may fall short by less than half a tile; one column
        // too few would leave a wider gap.
        EXPECT_GT(right, scroll->viewport()->width() - StoryArchivePage::tileMaxWidth / 2);
    });
    delete guard.data();
}

// Whether any pixel of `area` is close to `colour`.
bool storyArchiveHasColour(const QImage& image, const QRect& area, const QColor& colour)
{
    // The bounds are included because QRect's right() and bottom() name the last pixel inside the
    // area.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The margin of 24 for each channel accepts pixels slightly blended at the edges of
            // letters.
            if (std::abs(c.red() - colour.red()) < 24 && std::abs(c.green() - colour.green()) < 24 &&
                std::abs(c.blue() - colour.blue()) < 24)
                return true;
        }
    return false;
}

TEST_F(StoryViewerTest, AnArchivedTextStoryIsReadableOnTheLightSkinsPanel)
{
    skinNotifier().setTransitionDuration(0);
    skinNotifier().setValue(std::make_shared<const KestuSkin>(KestuSkin::fromSpec(KestuSkin::lightSpec(), false, true)));
    // Restores the dark skin in its destructor, so also when a failed ASSERT leaves the test
    // early. The skin is shared and would otherwise stay light for later tests.
    struct DarkAgain {
        ~DarkAgain()
        {
            skinNotifier().setValue(std::make_shared<const KestuSkin>(KestuSkin::fromSpec(KestuSkin::darkSpec(), false, true)));
        }
    } darkAgain;
    server.on(Envelope::kStoryArchiveRequest, [&](const Envelope&) -> std::optional<Envelope> {
        Story plain = makeStory(9, 101, nowSeconds() - 1000, true);
        // Wide letters give the band enough solid pixels for the colour search.
        plain.set_text("WWWWWWWW");
        Story coloured = plain;
        coloured.set_id(8);
        // Only this story has a background of its own; the first keeps the panel behind its text.
        coloured.set_bg(0xFF1E6F5C);
        return storiesReply({plain, coloured});
    });
    window.resize(420, 860);
    auto* page = new StoryArchivePage(&window);
    page->resize(420, 860);
    page->show();
    window.show();
    ASSERT_TRUE(waitUntil([&] { return page->items().size() == 2 && !page->loading(); }));
    // Picks tiles by shape, since the page has other widgets too: wider than 60 px, no wider than
    // a tile may be, and taller than wide.
    const auto tilesOf = [page] {
        std::vector<QWidget*> tiles;
        for (QWidget* w : page->findChildren<QWidget*>())
            if (w->width() > 60 && w->width() <= StoryArchivePage::tileMaxWidth && w->height() > w->width())
                tiles.push_back(w);
        return tiles;
    };
    // Tiles of earlier lay-outs are deleted once the loop turns.
    ASSERT_TRUE(waitUntil([&] { return tilesOf().size() == 2; }));
    const QImage shot = page->grab().toImage();
    const KestuSkin& skin = skinNotifier().value();
    // The text band of each tile, above its date strip.
    std::vector<QRect> bands;
    // The band is 24 px high around the tile's middle and 6 px in from each side, moved into the
    // page's coordinates to match the grab.
    for (QWidget* tile : tilesOf())
        bands.push_back(QRect(tile->mapTo(page, QPoint(6, tile->height() / 2 - 12)), QSize(tile->width() - 12, 24)));
    // From left to right the tiles follow the order of the reply, so bands[0] is the plain story
    // and bands[1] the coloured one, whatever order findChildren() gives.
    std::sort(bands.begin(), bands.end(), [](const QRect& a, const QRect& b) { return a.left() < b.left(); });
    EXPECT_TRUE(storyArchiveHasColour(shot, bands[0], skin.text)) << "the panel tile writes in the text colour";
    EXPECT_TRUE(storyArchiveHasColour(shot, bands[1], Qt::white)) << "a coloured tile writes in white";
    delete page;
}

}  // namespace
}  // namespace kestu::tests
