// The screen picker over a scripted source list: order, spinner and empty
// text, the grid, thumbnails fetched one source at a time, choosing and
// dismissing.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "app/screens/call/screen_picker.h"
#include "app/widgets/pressable.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_screen_sources.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

using platform::ScreenSourceKind;

// The id is built as "screen:" plus the number, so n = 0 gives "screen:0". Tests look up tiles and
// script answers by that literal text, so a change of the format has to reach those strings too.
platform::ScreenSource pickerScreen(int n, QString name)
{
    return {QStringLiteral("screen:%1").arg(n), std::move(name), ScreenSourceKind::screen};
}
// The id is written in hex without padding: 0x40 gives "window:0x40".
platform::ScreenSource pickerWindow(int id, QString name)
{
    return {QStringLiteral("window:0x%1").arg(id, 0, 16), std::move(name), ScreenSourceKind::window};
}

class ScreenPickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Pressable::setAnimationDuration(0);
        window.resize(1280, 800);
        window.show();
        // The factory holds its own shared_ptr to the same script object, so what a test writes
        // into the script after SetUp still reaches the listers made later.
        screenSourceListers() = [script = script] { return std::make_unique<FakeScreenSources>(script); };
    }
    // The hook is global; emptying it also drops the closure's share of this test's script.
    void TearDown() override { screenSourceListers() = nullptr; }

    // The open sheet; a closed one may still wait for its deletion.
    ScreenSourceSheet* sheet() const
    {
        // findChildren also returns sheets that are closed but not yet deleted, which a test that
        // opens the picker repeatedly would otherwise pick up.
        for (auto* open : window.findChildren<ScreenSourceSheet*>())
            if (!open->isClosed())
                return open;
        return nullptr;
    }
    // Starts the picker and runs queued work without moving the clock, so a listing with a delay
    // is still pending on return. The future stays open until the test picks a tile or presses
    // Escape.
    Future<std::optional<QString>> open()
    {
        auto picking = futureOf(pickScreenSource(&window));
        FakeClock::settle();
        return picking;
    }
    // Needs an open sheet whose listing has finished: both the sheet pointer and the optional list
    // are dereferenced unchecked.
    QStringList shownIds() const
    {
        QStringList ids;
        for (const auto& source : *sheet()->sources())
            ids << source.id;
        return ids;
    }

    // Declared first, so it is built before the window and destroyed after it and the sheets
    // inside it.
    FakeClock clock;
    std::shared_ptr<FakeScreenSourceScript> script = std::make_shared<FakeScreenSourceScript>();
    QWidget window;
};

TEST_F(ScreenPickerTest, ScreensComeFirstWhateverTheCapturerOrderAndTheListIsLogged)
{
    // Windows and screens are interleaved on purpose; a picker that kept the scripted order would
    // put a window first.
    script->sources = {pickerWindow(0x31, QStringLiteral("Editor")), pickerScreen(1, QStringLiteral("HDMI-1")),
                       pickerWindow(0x32, QStringLiteral("Browser")), pickerWindow(0x33, QStringLiteral("Terminal")),
                       pickerScreen(0, QStringLiteral("eDP-1"))};
    LogCapture log;
    auto picking = open();
    ASSERT_TRUE(sheet());
    EXPECT_EQ(script->askedSize, QSize(320, 180));
    const QStringList ids = shownIds();
    ASSERT_EQ(ids.size(), 5);
    // Comparing prefixes alone leaves the order within the screens and within the windows open.
    EXPECT_TRUE(ids[0].startsWith("screen:") && ids[1].startsWith("screen:"));
    EXPECT_TRUE(ids[2].startsWith("window:") && ids[3].startsWith("window:") && ids[4].startsWith("window:"));
    const QString line = QStringLiteral("screen picker: 5 sources: ");
    EXPECT_EQ(log.count(line), 1);
    EXPECT_TRUE(log.count(QStringLiteral("screen \"HDMI-1\"")) == 1 && log.count(QStringLiteral("window \"Terminal\"")) == 1);
    EXPECT_FALSE(sheet()->showsSpinner());
    EXPECT_FALSE(sheet()->showsEmpty());
    // Every tile is in the grid, in list order, none wider than 220 and 16 : 11.
    int previousY = -1, previousX = -1;
    // The tiles have to follow reading order: each one is lower than the one before, or on the
    // same row and further right. The start values of -1 let a first tile at 0, 0 pass. The
    // tolerance of 1 covers rounding: a width of 200 asks for a height of 137.5.
    for (const QString& id : ids) {
        QWidget* tile = sheet()->tile(id);
        ASSERT_TRUE(tile) << id.toStdString();
        EXPECT_LE(tile->width(), ScreenSourceSheet::kTileMaxWidth);
        EXPECT_NEAR(double(tile->height()), tile->width() * 11.0 / 16.0, 1.0);
        EXPECT_TRUE(tile->y() > previousY || (tile->y() == previousY && tile->x() > previousX));
        previousY = tile->y();
        previousX = tile->x();
    }
    QTest::keyClick(sheet(), Qt::Key_Escape);
    ASSERT_TRUE(settles(picking));
    EXPECT_FALSE(picking.result().has_value());
}

TEST_F(ScreenPickerTest, TheSpinnerShowsWhileListingAndTheEmptyTextAfterAFailureOrNothing)
{
    // The failing case scripts a source as well as an error, so it also shows that an error yields
    // an empty list and not the sources at hand.
    const struct {
        const char* what;
        std::vector<platform::ScreenSource> sources;
        QString error;
    } cases[] = {{"no sources", {}, {}}, {"a failing capturer", {pickerScreen(0, "eDP-1")}, QStringLiteral("no display")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        script->sources = c.sources;
        script->listingError = c.error;
        // Holds the list back for 400 ms of fake time, so the checks straight after open() see the
        // sheet while it is still listing.
        script->listingMs = 400;
        LogCapture log;
        auto picking = open();
        ASSERT_TRUE(sheet());
        EXPECT_TRUE(sheet()->showsSpinner());
        // No value means the list is still awaited, an empty list means there is nothing to show;
        // the spinner and the empty text follow that difference.
        EXPECT_FALSE(sheet()->sources().has_value());
        EXPECT_FALSE(sheet()->showsEmpty());
        clock.advance(400);
        FakeClock::settle();
        ASSERT_TRUE(sheet()->sources().has_value());
        EXPECT_TRUE(sheet()->sources()->empty());
        EXPECT_FALSE(sheet()->showsSpinner());
        EXPECT_TRUE(sheet()->showsEmpty());
        if (!c.error.isEmpty()) {
            EXPECT_TRUE(log.contains(QStringLiteral("screen picker: listing sources: no display")));
        }
        // A failed listing logs this count line too, after its error.
        EXPECT_TRUE(log.contains(QStringLiteral("screen picker: 0 sources: ")));
        QTest::keyClick(sheet(), Qt::Key_Escape);
        ASSERT_TRUE(settles(picking));
        EXPECT_FALSE(picking.result().has_value());
        FakeClock::settle();
    }
}

// A source is asked once and then up to three times more while its answer is empty. A picture or
// an error ends it at once, and the next source is asked at that same moment.
TEST_F(ScreenPickerTest, ThumbnailsComeOneSourceAtATimeWithThreeRetries150MsApart)
{
    const QByteArray red = FakeScreenSourceScript::picture(Qt::red);
    script->sources = {pickerScreen(0, QStringLiteral("eDP-1")), pickerWindow(0x40, QStringLiteral("Blank")),
                       pickerWindow(0x41, QStringLiteral("Broken")), pickerWindow(0x42, QStringLiteral("Late"))};
    // The screen answers at the first retry; the blank window never; the
    // broken one fails; the late one at the third retry.
    script->answers[QStringLiteral("screen:0")] = {QByteArray(), red};
    // One scripted empty answer stands for the whole run: this window is asked four times and gets
    // no picture.
    script->answers[QStringLiteral("window:0x40")] = {QByteArray()};
    // The text after the exclamation mark is the error that the log check below looks for.
    script->answers[QStringLiteral("window:0x41")] = {QByteArray("!gone")};
    script->answers[QStringLiteral("window:0x42")] = {QByteArray(), QByteArray(), QByteArray(), red};
    LogCapture log;
    // Request times are compared relative to this, so the clock's starting value does not matter.
    const std::int64_t start = clock.nowMs();
    auto picking = open();
    ASSERT_TRUE(sheet());
    // Only the first source was asked so far: the answer of that first request is not used.
    ASSERT_EQ(script->requests.size(), 1u);
    EXPECT_TRUE(sheet()->thumbnails().isEmpty());
    // Well past the last request expected, at 1050 ms, so a surplus retry would show up in the
    // count.
    clock.advance(2000);
    FakeClock::settle();

    // The screen is done at its first retry, 150. The blank window starts there and uses up its
    // retries at 150 + 3 × 150 = 600. The broken one fails at 600 without a retry, so the late one
    // starts at 600 too and gets its picture at 1050.
    const std::vector<std::pair<QString, std::int64_t>> expected = {
        {"screen:0", 0},      {"screen:0", 150},    {"window:0x40", 150}, {"window:0x40", 300},
        {"window:0x40", 450}, {"window:0x40", 600}, {"window:0x41", 600}, {"window:0x42", 600},
        {"window:0x42", 750}, {"window:0x42", 900}, {"window:0x42", 1050}};
    ASSERT_EQ(script->requests.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(script->requests[i].first, expected[i].first) << i;
        EXPECT_EQ(script->requests[i].second - start, expected[i].second) << i;
    }
    EXPECT_EQ(sheet()->thumbnails().value(QStringLiteral("screen:0")), red);
    EXPECT_EQ(sheet()->thumbnails().value(QStringLiteral("window:0x42")), red);
    // Two of the four sources got a picture; the other two have no entry at all, not an empty one.
    EXPECT_EQ(sheet()->thumbnails().size(), 2);
    EXPECT_TRUE(sheet()->tile(QStringLiteral("screen:0"))->property("hasPicture").toBool());
    EXPECT_FALSE(sheet()->tile(QStringLiteral("window:0x40"))->property("hasPicture").toBool());
    // Giving up is logged once per source, not once per empty answer.
    EXPECT_EQ(log.count(QStringLiteral("screen picker: no picture for \"Blank\"")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("screen picker: thumbnail of \"Broken\": gone")));
    EXPECT_EQ(log.count(QStringLiteral("no picture for \"Late\"")), 0);
    // A tile without a picture still chooses its source.
    QWidget* blank = sheet()->tile(QStringLiteral("window:0x40"));
    QTest::mouseClick(blank, Qt::LeftButton, {}, blank->rect().center());
    ASSERT_TRUE(settles(picking));
    EXPECT_EQ(picking.result(), std::optional<QString>(QStringLiteral("window:0x40")));
}

// The empty answers keep the screen in its retries, so work is still due when the sheet closes:
// without the close, requests would follow at 300 and 450 ms and then for the window.
TEST_F(ScreenPickerTest, ClosingTheSheetStopsTheThumbnailsAtTheNextStep)
{
    script->sources = {pickerScreen(0, QStringLiteral("eDP-1")), pickerWindow(0x50, QStringLiteral("Editor"))};
    script->answers[QStringLiteral("screen:0")] = {QByteArray()};
    auto picking = open();
    ASSERT_TRUE(sheet());
    clock.advance(150);
    FakeClock::settle();
    ASSERT_EQ(script->requests.size(), 2u);
    QTest::keyClick(sheet(), Qt::Key_Escape);
    ASSERT_TRUE(settles(picking));
    EXPECT_FALSE(picking.result().has_value());
    // Long enough for the remaining retries and the second source, so an unchanged count means
    // that the loop has ended.
    clock.advance(5000);
    FakeClock::settle();
    EXPECT_EQ(script->requests.size(), 2u);
}

TEST_F(ScreenPickerTest, TheGridFitsTilesOfAtMost220AndStaysWithin80PercentOfTheWindow)
{
    for (int i = 0; i < 24; ++i)
        script->sources.push_back(pickerWindow(0x100 + i, QStringLiteral("Window %1").arg(i)));
    // The column counts are lower bounds; the exact fit is checked by the arithmetic in the loop.
    const struct {
        QSize window;
        int minColumns;
    } cases[] = {{{420, 800}, 2}, {{1280, 800}, 4}, {{800, 400}, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window.width());
        window.resize(c.window);
        auto picking = open();
        // QPointer turns null if the sheet is deleted while queued work runs, so the check after
        // settling cannot read a dangling pointer.
        QPointer<ScreenSourceSheet> shown(sheet());
        ASSERT_TRUE(shown);
        FakeClock::settle();
        ASSERT_TRUE(shown && !shown->isClosed());
        ASSERT_EQ(script->sources.size(), 24u);
        QWidget* first = shown->tile(script->sources.front().id);
        ASSERT_TRUE(first);
        EXPECT_GE(shown->columns(), c.minColumns);
        EXPECT_LE(first->width(), ScreenSourceSheet::kTileMaxWidth);
        // With one column fewer the tiles would be wider than allowed.
        const int columns = shown->columns();
        const int gridWidth = first->parentWidget()->width();
        // Guards the division by columns - 1 below.
        ASSERT_GT(columns, 1);
        // The gap between tiles is 12. For a grid 900 wide, four columns give (900 - 36) / 4 =
        // 216, which fits; three would give (900 - 24) / 3 = 292, over 220. So the sheet has to
        // use the smallest number of columns that respects the limit.
        EXPECT_GT((gridWidth - 12 * (columns - 2)) / (columns - 1), ScreenSourceSheet::kTileMaxWidth);
        EXPECT_LE(columns * first->width() + (columns - 1) * 12, gridWidth);
        // The extra 1 allows for rounding: a window 400 high lets the card be 321 high at most.
        EXPECT_LE(shown->card()->height(), int(c.window.height() * 0.8) + 1);
        QTest::keyClick(shown, Qt::Key_Escape);
        ASSERT_TRUE(settles(picking));
        // Runs the work left from the closed sheet before the window is resized for the next case.
        FakeClock::settle();
    }
}

}  // namespace
}  // namespace kestu::tests
