// The island docks, their buttons, the side column and the take-over dock.
#include <gtest/gtest.h>

#include <QtWidgets/QScrollArea>

#include <QtWidgets/QLabel>

#include "app/core/prefs.h"
#include "app/screens/shell/island_dock.h"
#include "app/theme/theme.h"
#include "app/widgets/pressable.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Builds the dock widgets directly and reads back their geometry, colour and child widgets,
// without simulating mouse input. The side column is covered twice: first as a pure placement
// function, then as a widget that is dragged, stores its place in the preferences and reads it
// back. That reading happens once events are processed, so whether a test pumps the event loop
// before or after starting a drag decides what it sees.
TEST(IslandDock, IconsAndInsetsFollowTheHeight)
{
    // Both insets come from the space left around the icon: half of height minus icon, less 3 for
    // the label and plus 3 for the pill. At 50 that is 13, giving 10 and 16. From 44 to 45 the
    // icon grows by 2, so the insets shrink although the dock gets taller.
    const struct {
        double height, icon, label, pill;
    } cases[] = {{50, 24, 10, 16}, {40, 22, 6, 12}, {44, 22, 8, 14}, {45, 24, 7.5, 13.5}};
    for (const auto& c : cases) {
        IslandDock dock({c.height, nullptr, QStringLiteral("Call"), {}, nullptr, {}});
        EXPECT_DOUBLE_EQ(dock.iconSize(), c.icon) << c.height;
        EXPECT_DOUBLE_EQ(dock.sideInset(), c.label) << c.height;
        EXPECT_DOUBLE_EQ(dock.pillInset(), c.pill) << c.height;
        EXPECT_EQ(dock.height(), int(c.height));
    }
}

TEST(IslandDock, OnlyATapActionMakesThePillPressable)
{
    IslandDock still({50, nullptr, std::nullopt, {}, nullptr, {}});
    EXPECT_EQ(still.pressable(), nullptr);
    EXPECT_EQ(still.label(), nullptr);
    int taps = 0;
    IslandDock tappable({50, nullptr, QStringLiteral("Call · tap to return"), {}, nullptr, [&] { ++taps; }});
    ASSERT_NE(tappable.pressable(), nullptr);
    // Half the height of 50, which makes the ends fully round.
    EXPECT_DOUBLE_EQ(tappable.pressable()->borderRadius(), 25);
    ASSERT_NE(tappable.label(), nullptr);
}

TEST(IslandButton, BusyShowsOnlyTheSpinnerAndNoActionMeansNoFeedbackNorTooltip)
{
    // An icon, a text and a tap action are all set, so the spinner has to win over them.
    IslandButton::Options busy;
    busy.size = 50;
    busy.icon = Icon{0xe0b1};
    busy.text = QStringLiteral("2×");
    busy.busy = true;
    busy.onTap = [] {};
    IslandButton spinning(busy);
    EXPECT_TRUE(spinning.showsSpinner());

    IslandButton::Options plain;
    plain.size = 40;
    plain.icon = Icon{0xe0b1};
    plain.tooltip = QStringLiteral("End");
    IslandButton inert(plain);
    // Without a tap action no pressable is created, so callers must expect null here. The given
    // tooltip is dropped as well.
    EXPECT_EQ(inert.pressable(), nullptr);
    EXPECT_TRUE(inert.toolTip().isEmpty());
    EXPECT_FALSE(inert.showsSpinner());
    // The button is 6 smaller than the size it is given, while the icon is the same 22 that a dock
    // of height 40 uses.
    EXPECT_EQ(inert.size(), QSize(34, 34));
    EXPECT_DOUBLE_EQ(inert.iconSize(), 22);

    plain.onTap = [] {};
    IslandButton live(plain);
    ASSERT_NE(live.pressable(), nullptr);
    EXPECT_TRUE(live.pressable()->isCircle());
    // The tooltip sits on the inner pressable, not on the button itself.
    EXPECT_EQ(live.pressable()->toolTip(), QStringLiteral("End"));
}

TEST(IslandButton, TheColourIsGivenElseTheTextToneOrItDimmed)
{
    IslandButton::Options parts;
    IslandButton plain(parts);
    const QColor text = skinOf(&plain).text;
    EXPECT_EQ(plain.tone(), text);
    parts.dim = true;
    IslandButton dim(parts);
    // rgb() leaves the alpha out, so this checks that dimming keeps the hue and lowers only the
    // opacity.
    EXPECT_EQ(dim.tone().rgb(), text.rgb());
    EXPECT_LT(dim.tone().alpha(), text.alpha());
    // Dim is still set at this point, so the given colour must come through undimmed.
    parts.color = QColor(Qt::red);
    EXPECT_EQ(IslandButton(parts).tone(), QColor(Qt::red));
}

TEST(SideDockPlace, TheColumnStaysInsideAndTakesItsDefaultPlace)
{
    // With these sizes the default top is 400 - 200 = 200, and the right-hand x is 800 - 46 - 8 =
    // 746. The lowest allowed top is 600 - 200 = 400. A drag may use the 8 pixel margin, so its
    // largest x is 800 - 46 = 754.
    const QSizeF column(46, 200);
    const QSizeF area(800, 600);
    const struct {
        bool left;
        std::optional<double> top;
        std::optional<QPointF> drag;
        QPointF at;
    } cases[] = {
        // Nothing stored: 8 from the right edge, bottom at the anchor (400).
        {false, std::nullopt, std::nullopt, {746, 200}},
        {true, std::nullopt, std::nullopt, {8, 200}},
        {false, 120.0, std::nullopt, {746, 120}},
        // A stored top below the area is clamped so the column stays visible.
        {false, 900.0, std::nullopt, {746, 400}},
        {true, -40.0, std::nullopt, {8, 0}},
        // A drag wins and is clamped too.
        {false, 120.0, QPointF(300, 50), {300, 50}},
        {false, 120.0, QPointF(790, 590), {754, 400}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sideDockPlace(column, area, 400, c.left, c.top, c.drag), c.at);
    // An area smaller than the column puts it at the corner.
    EXPECT_EQ(sideDockPlace(column, QSizeF(30, 100), 400, false, std::nullopt, std::nullopt), QPointF(0, 0));
}

// GoogleTest builds a new fixture object for each test, so the folder exists before the body
// starts and outlives the docks declared in it.
class SideDockPositionTest : public ::testing::Test {
protected:
    TempAppFolder folder;
};

// The width of 46 is part of the expected positions below; changing it shifts 746 and the centre
// used for the drop. No parent is set here.
QWidget* sideDockChild()
{
    auto* child = new QWidget;
    child->setFixedSize(46, 112);
    return child;
}

TEST_F(SideDockPositionTest, ADropGoesToTheSideOfItsCentreTheMiddleCountingAsLeft)
{
    const struct {
        double dx;
        bool left;
    } cases[] = {
        // The column starts at x = 800 - 46 - 8 = 746; its centre 23 further.
        {-369, true},   // centre exactly at 400: left
        {-368, false},  // one past the middle: right
        {-700, true},
        {0, false},
    };
    for (const auto& c : cases) {
        // The previous round has already stored a place. No events are processed before the drag
        // starts, so that place is not applied and each column still begins at 746.
        SideDockPosition side(400, {sideDockChild()});
        side.resize(800, 600);
        side.dragStart();
        // With -369 the column lands at 377 and its centre at 377 + 23 = 400, the middle of the
        // area. With -368 the centre is 401, which already counts as right.
        side.dragUpdate({c.dx, -30});
        side.dragEnd();
        EXPECT_EQ(side.left(), c.left) << c.dx;
        ASSERT_TRUE(side.storedTop());
        const auto stored = prefs().getStringList(QStringLiteral("side_dock_position"));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->at(0), c.left ? QStringLiteral("left") : QStringLiteral("right"));
        // The top is kept as text, so it must be written with enough digits to read back as the
        // same number.
        EXPECT_DOUBLE_EQ(stored->at(1).toDouble(), *side.storedTop());
    }
}

// With no side chosen the column trails the reading: on the left right to
// left, crossing over when the direction changes; a chosen side stays put.
TEST_F(SideDockPositionTest, UnchosenTheColumnTrailsTheReadingAndAChosenSideStays)
{
    SideDockPosition side(400, {sideDockChild()});
    side.resize(800, 600);
    side.show();
    EXPECT_FALSE(side.left());
    EXPECT_EQ(side.findChild<QScrollArea*>()->x(), 800 - 46 - 8);
    side.setLayoutDirection(Qt::RightToLeft);
    EXPECT_TRUE(side.left());
    EXPECT_EQ(side.findChild<QScrollArea*>()->x(), 8);
    side.dragStart();
    // From x = 8 this leads to 708 with the centre at 731, well past the middle. The drop turns
    // the side into a chosen one, which later direction changes must leave alone.
    side.dragUpdate({700, 0});
    side.dragEnd();
    EXPECT_FALSE(side.left()) << "dragged to the right";
    side.setLayoutDirection(Qt::LeftToRight);
    EXPECT_FALSE(side.left());
    side.setLayoutDirection(Qt::RightToLeft);
    EXPECT_FALSE(side.left()) << "the chosen side holds in either direction";
}

TEST_F(SideDockPositionTest, AStoredPlaceIsReadUnlessMalformedOrADragCameFirst)
{
    const struct {
        QStringList stored;
        bool applied;
    } cases[] = {
        {{"left", "120"}, true},
        {{"right", "64.5"}, true},
        {{"left"}, false},
        {{"left", "120", "3"}, false},
        {{"left", "nan"}, false},
        {{"left", "inf"}, false},
        {{"left", "high"}, false},
    };
    for (const auto& c : cases) {
        prefs().setStringList(QStringLiteral("side_dock_position"), c.stored);
        SideDockPosition side(400, {sideDockChild()});
        side.resize(800, 600);
        // The stored place is applied only while events run; without this call the valid rows
        // would still show the default.
        QCoreApplication::processEvents();
        EXPECT_EQ(side.storedTop().has_value(), c.applied) << c.stored.join(',').toStdString();
        EXPECT_EQ(side.left(), c.applied && c.stored.at(0) == QLatin1String("left"));
    }
    // A drag begun before the stored place was read keeps the stored place out.
    prefs().setStringList(QStringLiteral("side_dock_position"), {"left", "120"});
    SideDockPosition side(400, {sideDockChild()});
    side.resize(800, 600);
    side.dragStart();
    QCoreApplication::processEvents();
    EXPECT_FALSE(side.storedTop());
    EXPECT_FALSE(side.left());
    // A cancelled drag returns the column to its place.
    side.dragUpdate({-100, 0});
    side.dragCancel();
    EXPECT_FALSE(side.dragPosition());
    // An update that arrives after the cancel, with no new start, must not revive the drag.
    side.dragUpdate({-100, 0});
    EXPECT_FALSE(side.dragPosition());
}

TEST(ConversationElsewhereDock, TheCompactFormWithoutWordsShowsOnlyIconsAndJoiningStopsTaps)
{
    int taps = 0;
    const QString title = QStringLiteral("A call is on another device · Take over");
    ConversationElsewhereDock compact(title, [&] { ++taps; }, true, false, false);
    EXPECT_EQ(compact.dock()->label(), nullptr);
    EXPECT_EQ(compact.height(), 40);
    // The compact form has no label, so the tooltip has to carry the title.
    EXPECT_EQ(compact.toolTip(), title + QStringLiteral(" · Take over here"));
    ConversationElsewhereDock full(title, [&] { ++taps; }, false, false, false);
    ASSERT_NE(full.dock()->label(), nullptr);
    EXPECT_EQ(full.height(), 50);
    ASSERT_NE(full.dock()->pressable(), nullptr);

    ConversationElsewhereDock joining(title, [&] { ++taps; }, false, true, true);
    // While joining, both ways to tap are gone: the dock has no pressable, and a spinner takes the
    // place of the trailing button.
    EXPECT_EQ(joining.dock()->pressable(), nullptr);
    EXPECT_EQ(qobject_cast<IslandButton*>(joining.trailing()), nullptr);
    EXPECT_EQ(joining.trailing()->objectName(), QStringLiteral("spinner"));
    // Building the docks must not run the callback by itself.
    EXPECT_EQ(taps, 0);
}

}  // namespace
}  // namespace kestu::tests
