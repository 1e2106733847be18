/*
 * Drives the app's toasts from their public calls and checks what the host then shows, for how
 * long and where. The fixture puts a host on a real window and steps a fake clock, so a lifetime
 * is tested one millisecond before its end and again at it. A toast call replaces what is on show,
 * while a snack bar given to the host directly waits its turn. An undo toast must run its commit
 * exactly once however it leaves, unless its button was pressed.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "app/widgets/toast.h"
#include "app/widgets/window_modal.h"
#include "tests/support/fake_clock.h"

namespace kestu {
namespace {

using namespace std::chrono_literals;

// A shown window with the app's toast host, on a clock the test moves.
class ToastTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The host is installed after the window is shown and goes with it; the fixture owns only
        // the window.
        window = std::make_unique<QWidget>();
        window->resize(480, 320);
        window->show();
        host = installAppMessenger(window.get());
    }

    // Runs after the test body has returned, when the body's locals are gone. A test whose undo
    // toast is still up and counts into a local must therefore reset the window itself, as two
    // tests here do.
    void TearDown() override { window.reset(); }

    tests::FakeClock clock;
    std::unique_ptr<QWidget> window;
    // Becomes null once the window has taken the host with it, so it must not be used after
    // window.reset().
    QPointer<ToastHost> host;
};

TEST(ToastDuration, FollowsTheLengthOfTheTextInUtf16Units)
{
    struct Case {
        QString text;
        std::chrono::milliseconds expected;
    };
    // The cases fit 300 ms plus 40 ms per unit, held between 600 and 1500 ms: 7 units give 580,
    // raised to 600; 8 give 620; 20 give 1100; 30 reach 1500 exactly. Four emoji would stay at the
    // 600 ms floor if counted as characters, but as 8 UTF-16 units they give 620.
    const Case cases[] = {
        {"", 600ms},
        {"1234567", 600ms},
        {"12345678", 620ms},
        {QString(20, 'x'), 1100ms},
        {QString(30, 'x'), 1500ms},
        {QString(200, 'x'), 1500ms},
        {QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"),
         620ms},  // 4 emoji, 8 units
    };
    for (const Case& c : cases)
        EXPECT_EQ(appToastDuration(c.text), c.expected) << c.text.size();
}

TEST(ToastNotice, IsPlainAndNeverLongerThanOneAndAHalfSeconds)
{
    // The duration asked for is only capped: 4 s becomes 1500 ms, 1 s is kept, and leaving it out
    // gives the cap itself.
    EXPECT_EQ(noticeSnackBar("saved", 4s).duration, 1500ms);
    EXPECT_EQ(noticeSnackBar("saved", 1s).duration, 1000ms);
    EXPECT_EQ(noticeSnackBar("saved").duration, 1500ms);
    EXPECT_EQ(noticeSnackBar("saved").look, SnackBar::Look::plain);
    EXPECT_EQ(noticeSnackBar("saved").text, "saved");
}

TEST(ToastWithoutHost, AToastIsDroppedAndAnUndoCommitsAtOnce)
{
    // Needs every host of an earlier test to be gone, since the messenger is shared by the whole
    // process.
    ASSERT_EQ(appMessenger(), nullptr);
    showAppToast("lost");
    int commits = 0;
    showUndoToast(
        "Forwarded", [&] { ++commits; }, "Undo");
    // With nowhere to offer the undo, the action must not be lost, so it commits inside the call.
    EXPECT_EQ(commits, 1);
}

TEST_F(ToastTest, AToastStaysForItsDisplayTime)
{
    showAppToast(QString(20, 'x'));
    ASSERT_TRUE(host->isShowing());
    EXPECT_EQ(host->currentDuration(), 1100ms);
    clock.advance(1099);
    EXPECT_TRUE(host->isShowing());
    clock.advance(1);
    EXPECT_FALSE(host->isShowing()) << "it went when its time was up";
}

TEST_F(ToastTest, ANewToastReplacesTheShownOneAtOnce)
{
    // Five units, so this one alone would go at 600 ms, only 100 ms after the second call. The
    // second has 20 units and its own 1100 ms, so a leftover timer of the first would hide it far
    // too early.
    showAppToast("first");
    clock.advance(500);  // most of the first one's 600 ms
    showAppToast("second, a bit longer");
    EXPECT_EQ(host->currentText(), "second, a bit longer");
    const auto second = appToastDuration("second, a bit longer").count();
    clock.advance(second - 1);
    EXPECT_TRUE(host->isShowing()) << "the second counts from its own call";
    clock.advance(1);
    EXPECT_FALSE(host->isShowing());
}

TEST_F(ToastTest, AnUndoToastCommitsOnceWhenItsTimeRunsOut)
{
    int commits = 0;
    showUndoToast(
        "Forwarded to Ann", [&] { ++commits; }, "Undo");
    // An undo toast has a fixed time of its own, above the 1500 ms at which plain toasts stop
    // growing.
    EXPECT_EQ(host->currentDuration(), 2500ms);
    clock.advance(2499);
    EXPECT_EQ(commits, 0);
    EXPECT_TRUE(host->isShowing());
    clock.advance(1);
    EXPECT_FALSE(host->isShowing());
    EXPECT_EQ(commits, 1);
    // Far past the end, to show that no timer is left that could commit again.
    clock.advance(10'000);
    EXPECT_EQ(commits, 1);
}

TEST_F(ToastTest, PressingUndoNeverCommits)
{
    int commits = 0;
    showUndoToast(
        "Forwarded to Ann", [&] { ++commits; }, "Undo");
    ASSERT_TRUE(host->actionRect().isValid());
    QTest::mouseClick(host, Qt::LeftButton, {}, host->actionRect().center());
    EXPECT_FALSE(host->isShowing());
    // Runs well past the 2500 ms, as a commit that was merely postponed by the press would show up
    // only then.
    clock.advance(10'000);
    EXPECT_EQ(commits, 0);

    // A press that starts off the button is no press of it.
    showUndoToast(
        "Forwarded to Bo", [&] { ++commits; }, "Undo");
    QTest::mousePress(host, Qt::LeftButton, {}, QPoint(4, host->height() / 2));
    QTest::mouseRelease(host, Qt::LeftButton, {}, host->actionRect().center());
    EXPECT_TRUE(host->isShowing());
    // The toast still shown commits when its window goes: while `commits` lives.
    window.reset();
    EXPECT_EQ(commits, 1);
}

TEST_F(ToastTest, AnUndoToastReplacedOrRemovedCommitsAtThatMoment)
{
    int commits = 0;
    showUndoToast(
        "Forwarded to Ann", [&] { ++commits; }, "Undo");
    showAppToast("copied");
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(host->currentText(), "copied");

    // Replaces the plain "copied" toast, which has nothing to commit, so the count stays at 1
    // until Cy's toast pushes this one out.
    showUndoToast(
        "Forwarded to Bo", [&] { ++commits; }, "Undo");
    showUndoToast(
        "Forwarded to Cy", [&] { ++commits; }, "Undo");
    EXPECT_EQ(commits, 2);

    window.reset();  // the window and its host go
    EXPECT_EQ(commits, 3);
    EXPECT_EQ(appMessenger(), nullptr);
}

TEST_F(ToastTest, SnackBarsShownOnTheHostQueueBehindTheShownOne)
{
    std::vector<SnackBarClosedReason> closed;
    SnackBar first = noticeSnackBar("one", 1s);
    first.onClosed = [&](SnackBarClosedReason r) { closed.push_back(r); };
    host->showSnackBar(first);
    host->showSnackBar(noticeSnackBar("two", 1s));
    EXPECT_EQ(host->currentText(), "one");
    // Hiding the first brings up the second within the same call, with no clock step between, and
    // reports the reason to the first one's callback.
    host->hideCurrentSnackBar();
    EXPECT_EQ(host->currentText(), "two");
    EXPECT_EQ(closed, std::vector{SnackBarClosedReason::hide});
}

TEST_F(ToastTest, PillsFloatCentredAboveTheFootAndNoticesSpanTheWidth)
{
    showAppToast("Link copied");
    QRect r = host->geometry();
    // QRect::bottom() is top + height - 1, so the edge is one more: 320 - 12 = 308 here. The
    // centre gets a tolerance of 1 for widths that do not halve evenly.
    EXPECT_EQ(r.bottom() + 1, window->height() - 12);
    EXPECT_NEAR(r.center().x(), window->width() / 2, 1);
    EXPECT_LT(r.width(), window->width() / 2);

    window->resize(640, 400);
    r = host->geometry();
    EXPECT_EQ(r.bottom() + 1, 400 - 12) << "follows the window";
    EXPECT_NEAR(r.center().x(), 320, 1);

    showAppToast(QString(400, 'w'));
    EXPECT_LE(host->width(), window->width()) << "a long text wraps inside the window";

    // The long toast has to go first, because showSnackBar would queue the notice behind it and
    // the geometry read would still be the toast's.
    host->hideCurrentSnackBar();
    host->showSnackBar(noticeSnackBar("Diagnostics copied"));
    r = host->geometry();
    EXPECT_EQ(r.left(), 0);
    EXPECT_EQ(r.width(), window->width());
    EXPECT_EQ(r.bottom() + 1, window->height());
}

// The root view holds the messenger, the sheets stand on the window above
// it: a toast shown from a sheet floats over the sheet, not beneath it.
TEST(ToastOverSheets, AToastFromASheetFloatsAboveIt)
{
    QWidget window;
    window.resize(480, 640);
    auto* root = new QWidget(&window);
    root->setGeometry(window.rect());
    ToastHost* host = installAppMessenger(root);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    struct Sheet : WindowModal {
        explicit Sheet(QWidget* window)
            : WindowModal(window, Look{.atBottom = true, .maxWidth = 480, .heightShare = 0.9}, -1)
        {
            open();
        }
    };
    auto* sheet = new Sheet(&window);
    QCoreApplication::processEvents();
    // There is no fake clock in this test, so the toast runs on real time and the checks must come
    // while it is still up.
    showAppToast(QStringLiteral("Added to your library"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(host->isVisible());
    EXPECT_EQ(host->currentText(), QStringLiteral("Added to your library"));
    // childAt gives the topmost visible child at that point, so a sheet stacked above the host
    // would be returned in its place.
    QWidget* top = window.childAt(host->geometry().center());
    EXPECT_EQ(top, host) << "the toast is covered by " << (top ? qPrintable(top->objectName()) : "nothing");
    sheet->answer(0);
}

}  // namespace
}  // namespace kestu
