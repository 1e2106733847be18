/*
 * Checks the parts that sheets and menus share: the height cap above an on-screen keyboard, the
 * scrolling sheet with its header, the guard against early taps on a menu, the click cursor and
 * the dropping of text focus. The sheet tests feed window and keyboard sizes in by hand, so no
 * real keyboard is needed. Tests that click, or ask whether a child is visible, first wait for
 * their window to be exposed. The guard's time is moved on by a fake clock, and the skin test
 * reads the pixels that really reached the window.
 */
#include <gtest/gtest.h>

#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/pressable.h"
#include "app/widgets/sheet_kit.h"
#include "app/widgets/window_modal.h"
#include "tests/support/fake_clock.h"

namespace kestu {
namespace {

TEST(KeyboardSheetCap, LeavesRoomAboveTheKeyboardAndNeverGoesUnder200)
{
    struct Case {
        int window, inset, top;
        bool floating;
        int cap;
    };
    // The cap is the window less the inset, the top and a gap of 24, or 48 when floating, but at
    // least 200. So 700 - 300 - 40 - 48 = 312, while 700 - 600 - 24 = 76 is raised to 200, as is
    // 220 - 24 = 196.
    const Case cases[] = {
        {700, 0, 0, false, 676},   {700, 0, 0, true, 652},    {220, 0, 0, false, 200},   {220, 0, 0, true, 200},
        {700, 300, 0, false, 376}, {700, 300, 40, true, 312}, {700, 600, 0, false, 200},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyboardSheetMaxHeight(c.window, c.inset, c.top, c.floating), c.cap)
            << c.window << " " << c.inset << " " << c.top << " " << c.floating;
}

TEST(KeyboardSheet, IsAsTallAsItsContentUpToTheCapAndScrollsBeyond)
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    for (int i = 0; i < 3; ++i)
        column->addWidget(new QLabel(QStringLiteral("Row %1").arg(i)));
    KeyboardSheet small(body, QMargins(16, 16, 16, 16));
    small.setWindowMetrics(700, 0, 0);
    // Three short rows need less than the cap, so the sheet's size follows them and maxHeight()
    // stays a mere limit: 700 - 24 = 676.
    EXPECT_LT(small.sizeHint().height(), 200);
    EXPECT_EQ(small.maxHeight(), 676);

    auto* tall = new QWidget;
    tall->setMinimumHeight(2000);
    auto* header = new SheetHeader(QStringLiteral("New folder"), QStringLiteral("Create"), [] {});
    KeyboardSheet big(tall, QMargins(16, 0, 16, 16), true, header);
    big.setWindowMetrics(700, 0, 0);
    // The content asks for 2000, so the cap decides: this sheet is floating, and 700 - 48 = 652.
    EXPECT_EQ(big.sizeHint().height(), 652);
    big.resize(400, big.sizeHint().height());
    big.show();
    // Runs the layout at once, so the positions below can be read without waiting for the event
    // loop.
    big.layout()->activate();
    auto* scroll = big.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The header stays on top; the body scrolls beneath it.
    EXPECT_EQ(header->parentWidget(), &big);
    EXPECT_EQ(header->y(), 12);
    // QRect::bottom() is the last row inside the header, so the scroll area starts one further
    // down, with no gap and no overlap.
    EXPECT_EQ(scroll->y(), header->geometry().bottom() + 1);
    // The body must reach down to within 28 px of the sheet's lower edge (12 plus the margin of
    // 16); the last 1 is for the inclusive bottom. A body that stopped at its minimum size would
    // fail here.
    EXPECT_GE(scroll->geometry().bottom(), 652 - 12 - 16 - 1);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
}

// A sheet whose rows are made again as it opens (the busy look of a save,
// a new language) grows with them: the scroll area took the new rows in
// without asking its parents again, so the card kept the height it had
// while the rows were away, a header and a title.
TEST(KeyboardSheet, ItsCardFollowsRowsMadeAgainWhileItShows)
{
    QWidget window;
    window.resize(600, 900);
    // A small modal built the way a sheet is: a KeyboardSheet fills the card, and its body holds
    // one box of rows that can be swapped. open() comes last in the constructor, once the card has
    // its content.
    struct Sheet : WindowModal {
        explicit Sheet(QWidget* window)
            : WindowModal(window, Look{.atBottom = true, .maxWidth = 500}, -1)
        {
            body = new QWidget;
            column = new QVBoxLayout(body);
            rows = makeRows();
            auto* sheet = new KeyboardSheet(body, QMargins(16, 8, 16, 16), false, nullptr, card());
            auto* outer = new QVBoxLayout(card());
            outer->setContentsMargins(0, 0, 0, 0);
            outer->addWidget(sheet);
            open();
        }
        QWidget* makeRows()
        {
            auto* box = new QWidget;
            auto* list = new QVBoxLayout(box);
            for (int i = 0; i < 8; ++i) {
                auto* row = new QLabel(QStringLiteral("Row %1").arg(i));
                // A fixed height makes the rows' total known: 8 * 40 = 320 before spacing and
                // margins, which is the lower bound tested further down.
                row->setFixedHeight(40);
                list->addWidget(row);
            }
            column->addWidget(box);
            return box;
        }
        // As the sheets do: the old rows go, new ones come and show a turn later.
        void remake()
        {
            // Removing and hiding take the old box out of the layout and out of sight at once, but
            // deleteLater() frees it only when the event loop runs. Until then the old and the new
            // box both exist as children of the body.
            column->removeWidget(rows);
            rows->hide();
            rows->deleteLater();
            rows = makeRows();
        }
        QWidget* body = nullptr;
        QVBoxLayout* column = nullptr;
        QWidget* rows = nullptr;
    };
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // This sheet keeps its first rows, and its settled height is the measure for the second one.
    auto* settled = new Sheet(&window);
    QTest::qWait(50);
    const int full = settled->card()->height();
    ASSERT_GT(full, 8 * 40);
    settled->answer(0);
    // Made again before the sheet was first laid out, as a sheet that
    // starts saving or changes language at once does.
    auto* sheet = new Sheet(&window);
    // No event is handled between construction and this call, so the rows are swapped while the
    // first layout is still to come.
    sheet->remake();
    // Gives the loop time to delete the old box, show the new one and lay the card out again.
    QTest::qWait(100);
    EXPECT_EQ(sheet->card()->height(), full) << "the rows came back, and the card with them";
    // The card must also stay on the window's lower edge as it grows; bottom() is inclusive, hence
    // the - 1.
    EXPECT_EQ(sheet->card()->geometry().bottom(), sheet->height() - 1);
    sheet->answer(0);
}

class SheetHeaderTest : public ::testing::Test {
protected:
    void SetUp() override { Pressable::setAnimationDuration(0); }
    // Clicks the middle of a widget. The click goes straight to that widget, so a test can also
    // tap one that should not react.
    static void tap(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center()); }
};

// An empty action dims the button but leaves it in place. Setting one later must bring it to life
// without the header being built again.
TEST_F(SheetHeaderTest, WithoutAnActionTheLabelIsDimmedAndInert)
{
    QWidget window;
    new QVBoxLayout(&window);
    auto* header = new SheetHeader(QStringLiteral("Title"), QStringLiteral("Save"), {});
    window.layout()->addWidget(header);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(header->actionButton()->isActive());
    EXPECT_TRUE(header->actionButton()->isVisible());
    EXPECT_EQ(header->height(), 54);

    int saved = 0;
    header->setAction([&] { ++saved; });
    EXPECT_TRUE(header->actionButton()->isActive());
    tap(header->actionButton());
    EXPECT_EQ(saved, 1);
}

TEST_F(SheetHeaderTest, WhileBusyTheSpinnerReplacesTheActionAndCancelDoesNotReact)
{
    QWidget window;
    new QVBoxLayout(&window);
    int cancelled = 0;
    // Busy from the start, although it has a valid action: the busy state has to win over it.
    auto* header = new SheetHeader(
        QStringLiteral("Title"), QStringLiteral("Save"), [] {}, true);
    header->setOnCancel([&] { ++cancelled; });
    window.layout()->addWidget(header);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // isVisible() is true only when all parents are shown too, so these checks mean something only
    // after the window is up.
    EXPECT_TRUE(header->spinner()->isVisible());
    EXPECT_FALSE(header->actionButton()->isVisible());
    tap(header->cancelButton());
    EXPECT_EQ(cancelled, 0);

    header->setBusy(false);
    EXPECT_FALSE(header->spinner()->isVisible());
    tap(header->cancelButton());
    EXPECT_EQ(cancelled, 1);
    // With a handler of its own set, cancelling calls just that and leaves the window open.
    EXPECT_TRUE(window.isVisible());
}

// The title is painted again in a new skin: what the window shows (its
// backing store) carries the new text colour, not the old one.
TEST_F(SheetHeaderTest, TheTitleIsRepaintedInANewSkin)
{
    // The skin is shared by the whole program, so the one worn before is kept and put back at the
    // end for the tests that follow.
    const std::shared_ptr<const KestuSkin> before = skinNotifier().valuePtr();
    // With no transition the new skin's colours hold at once; otherwise the ink read below could
    // be a mix of both skins.
    skinNotifier().setTransitionDuration(0);
    const auto wear = [](const ThemeSpec& spec) {
        skinNotifier().setValue(std::make_shared<const KestuSkin>(KestuSkin::fromSpec(spec, false, true)));
    };
    wear(KestuSkin::darkSpec());
    QWidget window;
    // A ground far from either skin's text.
    QPalette ground = window.palette();
    ground.setColor(QPalette::Window, QColor(120, 60, 150));
    window.setPalette(ground);
    window.setAutoFillBackground(true);
    new QVBoxLayout(&window);
    auto* header = new SheetHeader(QStringLiteral("A title long enough to count"), QStringLiteral("Save"), {});
    window.layout()->addWidget(header);
    window.resize(480, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* title = header->findChild<QWidget*>(QStringLiteral("sheetTitle"));
    ASSERT_NE(title, nullptr);
    // Pixels of the title drawn close to `ink`.
    const auto inked = [&](const QColor& ink) {
        QApplication::processEvents();
        const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
        const QRect box(title->mapTo(&window, QPoint(0, 0)), title->size());
        int count = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor c = shown.pixelColor(x, y);
                count += std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) +
                                 std::abs(c.blue() - ink.blue()) < 30
                             ? 1
                             : 0;
            }
        return count;
    };
    const QColor darkInk = skinNotifier().value().text;
    // Shows first that the title can be found by its ink at all; without this, the 0 expected
    // after the change would prove nothing.
    ASSERT_GT(inked(darkInk), 30);
    wear(KestuSkin::lightSpec());
    const QColor lightInk = skinNotifier().value().text;
    EXPECT_GT(inked(lightInk), 30);
    // A single pixel left in the old ink would mean that part of the title was not painted again.
    EXPECT_EQ(inked(darkInk), 0);
    skinNotifier().setValue(before);
}

TEST(MenuTapGuard, AClickAt300MsIsIgnoredAndOneAt400MsReachesTheMenu)
{
    tests::FakeClock clock;
    Pressable::setAnimationDuration(0);
    QWidget menu;
    menu.resize(200, 100);
    new QVBoxLayout(&menu);
    int taps = 0;
    auto* entry = new TextButton(&menu);
    entry->setText(QStringLiteral("Reply"));
    entry->setOnTap([&] { ++taps; });
    menu.layout()->addWidget(entry);
    // Made before the menu is shown, since showing is what starts the guarding.
    auto* guard = new MenuTapGuard(&menu);

    menu.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    EXPECT_TRUE(guard->isAbsorbing());
    // The two advances add up: at 300 ms the click is swallowed, at 300 + 100 = 400 it gets
    // through, so the guard ends after 300 and no later than 400.
    clock.advance(300);
    QTest::mouseClick(entry, Qt::LeftButton, Qt::NoModifier, entry->rect().center());
    EXPECT_EQ(taps, 0);
    clock.advance(100);
    EXPECT_FALSE(guard->isAbsorbing());
    QTest::mouseClick(entry, Qt::LeftButton, Qt::NoModifier, entry->rect().center());
    EXPECT_EQ(taps, 1);

    // Shown again, it guards again; hidden, it stops at once.
    menu.hide();
    menu.show();
    // Guarding starts anew with each showing, although the first one had already run out.
    EXPECT_TRUE(guard->isAbsorbing());
    menu.hide();
    EXPECT_FALSE(guard->isAbsorbing());
    // Hiding must also cancel the timer of the second showing, which had not run out yet.
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(ClickCursor, ShowsTheHandOnlyWhileEnabled)
{
    QWidget window;
    auto* wrapper = new ClickCursor(new QLabel(QStringLiteral("file.pdf")), true, &window);
    // Qt sets WA_SetCursor while a widget has a cursor of its own. When it is cleared, the widget
    // falls back to its parent's cursor, so disabling must unset the cursor and not merely choose
    // an arrow.
    EXPECT_TRUE(wrapper->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(wrapper->cursor().shape(), Qt::PointingHandCursor);
    wrapper->setClickEnabled(false);
    EXPECT_FALSE(wrapper->testAttribute(Qt::WA_SetCursor));
    wrapper->setClickEnabled(true);
    EXPECT_EQ(wrapper->cursor().shape(), Qt::PointingHandCursor);
}

TEST(KeyboardFocus, DropsATextFieldsFocusWhenTheKeyboardClosesInTheForeground)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* field = new QLineEdit;
    auto* readOnly = new QLineEdit;
    readOnly->setReadOnly(true);
    column->addWidget(field);
    column->addWidget(readOnly);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // hasFocus() is true only in the active window, so without this the checks below could fail
    // for a reason unrelated to the rule.
    window.activateWindow();

    // The rule remembers the last inset and acts on the step from open to closed. Only 280 to 0
    // with `true` as second argument drops the focus: 0 at the start is no step, and with `false`
    // the field keeps it.
    KeyboardFocus rule;
    field->setFocus();
    rule.metricsChanged(0, true);  // no keyboard was open
    EXPECT_TRUE(field->hasFocus());
    rule.metricsChanged(280, true);
    rule.metricsChanged(0, false);  // closed in the background
    EXPECT_TRUE(field->hasFocus());
    // The earlier 0 had already ended that opening, so the keyboard must open again before a
    // closing can count.
    rule.metricsChanged(280, true);
    rule.metricsChanged(0, true);
    EXPECT_FALSE(field->hasFocus());

    // A read-only field keeps its focus through the very same steps.
    readOnly->setFocus();
    rule.metricsChanged(280, true);
    rule.metricsChanged(0, true);
    EXPECT_TRUE(readOnly->hasFocus());
}

}  // namespace
}  // namespace kestu
