// The item style sheet: what it opens with for each kind and mode, what its
// controls change on the working copy, and that only Save hands it back.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QSlider>

#include "app/screens/work/canvas/canvas_style_sheet.h"
#include "tests/support/await.h"
#include "tests/support/fake_clock.h"

namespace kestu {
namespace {

// Opens the style sheet over a real window, works its controls by object name with mouse clicks,
// and compares the working copy with what the controls show. The fixture's `sheet` pointer joins
// the helpers: control(), tap() and sliderValue() all look widgets up through it, so open(), or a
// findChild after editCanvasItem(), has to set it first. Each tap settles the event loop before it
// returns, so the expectations after it read the finished state. The last test needs no window and
// checks copyCanvasStyle() on two plain items.
CanvasItem styleItem(std::string kind, double w = 160, double h = 120)
{
    CanvasItem item;
    item.id = "i";
    item.kind = std::move(kind);
    item.w = w;
    item.h = h;
    item.text = "hello";
    return item;
}

class CanvasStyleSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(900, 900);
        window.show();
    }

    CanvasStyleSheet* open(const CanvasItem& item, CanvasStyleOptions options = {})
    {
        sheet = new CanvasStyleSheet(&window, item, options);
        return sheet;
    }

    template <class T = QWidget>
    T* control(const QString& name) const
    {
        // findChild gives null for an absent name or a wrong type, and the tests use that null to
        // show that a control is not offered.
        return sheet->findChild<T*>(name);
    }

    void tap(const QString& name)
    {
        QWidget* target = control(name);
        // The assertion leaves only tap(), so the calling test goes on after a missing control and
        // records the failure.
        ASSERT_NE(target, nullptr) << name.toStdString();
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        tests::FakeClock::settle();
    }

    double sliderValue(const QString& name, double lo, double hi) const
    {
        auto* slider = control<QSlider>(name);
        // Maps the slider's position onto lo..hi: halfway between 8 and 96 reads 8 + 88 / 2 = 52.
        // The double factor comes first, so the division keeps its fraction. A missing slider
        // gives -1, which lies outside the ranges used here.
        return slider ? lo + (hi - lo) * slider->value() / slider->maximum() : -1;
    }

    tests::FakeClock clock;
    QWidget window;
    // Turns null by itself when the sheet is destroyed.
    QPointer<CanvasStyleSheet> sheet;
};

TEST_F(CanvasStyleSheetTest, ATextItemOpensLargeBoldAndCentred)
{
    open(styleItem("text"));
    EXPECT_NEAR(sliderValue("size", 8, 96), 22, 0.01);
    EXPECT_TRUE(control("bold")->property("chosen").toBool());
    EXPECT_TRUE(control("align 1")->property("chosen").toBool());
    EXPECT_FALSE(control("align 0")->property("chosen").toBool());
    // Text items have neither fill nor outline.
    EXPECT_EQ(control("fill 0"), nullptr);
    EXPECT_EQ(control("stroke 0"), nullptr);
    tap("bold");
    // Switching bold off stores an explicit false. An empty value would not tell it apart from a
    // style that was never set.
    ASSERT_TRUE(sheet->copy().bold.has_value());
    EXPECT_FALSE(*sheet->copy().bold);
    EXPECT_FALSE(control("bold")->property("chosen").toBool());
}

TEST_F(CanvasStyleSheetTest, ANoteOpensSmallRegularAndLeftAligned)
{
    open(styleItem("note"));
    EXPECT_NEAR(sliderValue("size", 8, 96), 15, 0.01);
    EXPECT_FALSE(control("bold")->property("chosen").toBool());
    EXPECT_TRUE(control("align 0")->property("chosen").toBool());
    // The default yellow is marked; a board item's fill has no "none".
    EXPECT_TRUE(control("fill 0")->property("chosen").toBool());
    EXPECT_EQ(control("fill none"), nullptr);
    EXPECT_NE(control("stroke none"), nullptr);
    EXPECT_NE(control<QPlainTextEdit>("text"), nullptr);
    control<QSlider>("size")->setValue(control<QSlider>("size")->maximum() / 2);
    EXPECT_EQ(sheet->copy().fontSize, 52.0);  // 8 + 88 / 2, rounded
}

TEST_F(CanvasStyleSheetTest, AnEllipsesProportionStartsAtItsShape)
{
    struct Case {
        double w, h, base;
    };
    // The proportion is height over width, capped at 1: 50 / 200 = 0.25, 300 / 100 = 3 becomes 1,
    // and 100 / 200 = 0.5.
    for (const Case c : {Case{200, 50, 0.25}, Case{100, 300, 1}, Case{200, 100, 0.5}}) {
        open(styleItem("ellipse", c.w, c.h));
        EXPECT_DOUBLE_EQ(sheet->copy().base, c.base);
        EXPECT_NEAR(sliderValue("proportion", 0.25, 1), c.base, 1e-3);
        EXPECT_EQ(control("radius"), nullptr);
        sheet->answer(CanvasStyleSheet::cancelled);
        tests::FakeClock::settle();
    }
}

TEST_F(CanvasStyleSheetTest, ASlideNodesFillMayBeNone)
{
    // The first flag is the defaults mode, the second the slide mode.
    open(styleItem("rect"), {false, true});
    tap("fill none");
    // The fill has no empty state, so "none" is colour 0, while the outline below is an optional
    // that gets reset.
    EXPECT_EQ(sheet->copy().color, 0u);
    EXPECT_NE(control("radius"), nullptr);
    EXPECT_EQ(control("base"), nullptr);
    tap("stroke 3");
    EXPECT_EQ(sheet->copy().stroke, 0xFF9ED0FFu);
    EXPECT_TRUE(control("stroke 3")->property("chosen").toBool());
    tap("stroke none");
    EXPECT_FALSE(sheet->copy().stroke.has_value());
}

TEST_F(CanvasStyleSheetTest, TheDefaultsModeHasNoTextField)
{
    open(styleItem("triangle"), {true, false});
    EXPECT_EQ(control<QPlainTextEdit>("text"), nullptr);
    EXPECT_NE(control("base"), nullptr);
    tap("fill 4");
    EXPECT_EQ(sheet->copy().color, 0xFFD3B8FFu);
    EXPECT_EQ(sheet->copy().text, "hello");
}

TEST_F(CanvasStyleSheetTest, OnlySaveHandsTheCopyBack)
{
    const CanvasItem item = styleItem("note");
    // Cancel after changing things: nothing comes back, the item is as it was.
    auto cancelled = editCanvasItem(&window, item);
    tests::FakeClock::settle();
    sheet = window.findChild<CanvasStyleSheet*>();
    ASSERT_NE(sheet, nullptr);
    tap("fill 2");
    tap("italic");
    // await() blocks this function, so the click is queued and runs once await() turns the event
    // loop.
    QMetaObject::invokeMethod(&window, [this] { tap("cancel"); }, Qt::QueuedConnection);
    EXPECT_FALSE(tests::await(std::move(cancelled)).has_value());
    EXPECT_EQ(item.color, 0xFFFFE27Au);
    EXPECT_FALSE(item.italic);

    auto saved = editCanvasItem(&window, item);
    tests::FakeClock::settle();
    // This has to find the new sheet, so the cancelled one must have left the window's children by
    // now.
    sheet = window.findChild<CanvasStyleSheet*>();
    ASSERT_NE(sheet, nullptr);
    tap("fill 2");
    sheet->findChild<QPlainTextEdit*>("text")->setPlainText("changed");
    QMetaObject::invokeMethod(&window, [this] { tap("save"); }, Qt::QueuedConnection);
    const auto result = tests::await(std::move(saved));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->color, 0xFFA8E6A1u);
    EXPECT_EQ(result->text, "changed");
    // The item went in with id "i" and the result has none, so the caller must match it to its
    // item itself.
    EXPECT_EQ(result->id, "");
}

TEST(CanvasStyle, CopyingAStyleLeavesTextGeometryAndOwnerAlone)
{
    CanvasItem from = styleItem("rect");
    // The numbers differ from field to field, so a value copied into the wrong field shows up.
    from.color = 1;
    from.stroke = 2;
    from.radius = 3;
    from.base = 0.5;
    from.fontSize = 20;
    from.textColor = 4;
    from.bold = true;
    from.italic = true;
    from.align = 2;
    from.owner = "9";
    from.x = 50;
    CanvasItem to = styleItem("note");
    to.text = "keep";
    copyCanvasStyle(from, to);
    EXPECT_EQ(to.color, 1u);
    EXPECT_EQ(to.stroke, 2u);
    EXPECT_EQ(to.radius, 3.0);
    EXPECT_EQ(to.base, 0.5);
    EXPECT_EQ(to.fontSize, 20.0);
    EXPECT_EQ(to.textColor, 4u);
    EXPECT_EQ(to.bold, true);
    EXPECT_TRUE(to.italic);
    EXPECT_EQ(to.align, 2);
    EXPECT_EQ(to.text, "keep");
    EXPECT_EQ(to.kind, "note");
    EXPECT_EQ(to.owner, "");
    EXPECT_EQ(to.x, 0);
}

}  // namespace
}  // namespace kestu
