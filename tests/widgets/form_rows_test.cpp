/*
 * Checks the rows that forms are built from, and the segmented tabs, by building them with real
 * handlers and reading back their colours, sizes, child widgets and handler calls. Widgets that
 * must be laid out or clicked go through the fixture's show(), which puts them into one exposed
 * window; the others are built on the stack and only questioned. Handlers mostly raise local
 * counters, so a test can tell a tap that was ignored from one that was delivered. SetUp turns
 * press animations off, so those counters can be read right after a tap.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/core/color_math.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/form_rows.h"
#include "app/widgets/pressable.h"
#include "app/widgets/segmented_tabs.h"
#include "app/widgets/settings_controls.h"

namespace kestu {
namespace {

class FormRowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Pressable::setAnimationDuration(0);
        window.resize(420, 700);
        // The layout installs itself on the window, which then owns it. The window is not shown
        // yet, so that each test can fill it first.
        new QVBoxLayout(&window);
    }

    // Adding the widget to the layout makes it a child of the window, which deletes it in the end,
    // so it must come from new. The exposure check is an EXPECT because gtest's ASSERT macros
    // cannot be used in a function that returns a value.
    template <class W>
    W* show(W* widget)
    {
        window.layout()->addWidget(widget);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        return widget;
    }

    // As a null point stands for the centre, callers pass a point only to hit one part of a
    // widget, such as a single tab.
    static void tap(QWidget* w, QPoint at = {})
    {
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at.isNull() ? w->rect().center() : at);
    }

    QWidget window;
};

TEST_F(FormRowsTest, ASectionPutsARuleBetweenNeighboursOnlyAndItsCaptionWhenGiven)
{
    struct Case {
        std::optional<QString> label;
        int rows;
        bool first;
        int rules;
        int captions;
        int gap;
    };
    // The second and third cases both have a caption but differ in the gap: it depends on whether
    // the section is the first, not on the caption.
    const Case cases[] = {
        {std::nullopt, 1, true, 0, 0, 0},
        {QStringLiteral("Details"), 3, false, 2, 1, FormSection::kGap},
        {QStringLiteral("Details"), 2, true, 1, 1, 0},
    };
    for (const Case& c : cases) {
        QList<QWidget*> rows;
        for (int i = 0; i < c.rows; ++i)
            rows.append(new FormRow(QStringLiteral("Row %1").arg(i)));
        FormSection section(c.label, rows, c.first);
        EXPECT_EQ(section.findChildren<FormRule*>().size(), c.rules) << c.rows;
        EXPECT_EQ(section.findChildren<SectionLabel*>().size(), c.captions);
        EXPECT_EQ(section.layout()->contentsMargins().top(), c.gap);
        ASSERT_EQ(section.findChildren<SettingsPanel*>().size(), 1);
        // The panel counts rules among its rows: three rows with two rules between them make 2 * 3
        // - 1 = 5, and a lone row makes 1.
        EXPECT_EQ(section.findChild<SettingsPanel*>()->rows().size(), 2 * c.rows - 1);
    }
}

TEST_F(FormRowsTest, ARowEndsInAChevronUnlessItHasATrailingControlAndIsInertWithoutAnAction)
{
    int taps = 0;
    auto* plain = new FormRow(QStringLiteral("Category"), std::nullopt, {}, [&] { ++taps; });
    auto* trailing = new FormRow(QStringLiteral("Visible"), QStringLiteral("yes"), {}, {}, new QLabel("x"));
    // Both rows share one column because show() takes a single widget.
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->addWidget(plain);
    layout->addWidget(trailing);
    show(column);
    EXPECT_TRUE(plain->showsChevron());
    EXPECT_FALSE(trailing->showsChevron());
    EXPECT_GE(plain->height(), 48);
    tap(plain);
    tap(trailing);
    // Only the first row has an action, so two taps count once. The row without one also stays out
    // of the keyboard's focus order.
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(trailing->isTappable());
    EXPECT_EQ(trailing->focusPolicy(), Qt::NoFocus);
}

TEST_F(FormRowsTest, AnActionRowsColourBusyStateAndSpinnerFollowTheirRules)
{
    // The rows below have no parent either, so their colours are compared with the skin that is
    // given for no widget.
    const KestuSkin& skin = skinOf(nullptr);
    const QColor faded = withOpacity(skin.subtext, 0.5);
    int taps = 0;
    auto act = [&] { ++taps; };

    FormActionRow none(QStringLiteral("Save"), {});
    // Without an action the row is shown in the secondary text colour at half opacity, which marks
    // it as not available.
    EXPECT_EQ(none.color(), faded);
    EXPECT_FALSE(none.isTappable());

    FormActionRow plain(QStringLiteral("Save"), act);
    EXPECT_EQ(plain.color(), skin.accentText);
    FormActionRow destructive(QStringLiteral("Delete"), act, {}, true);
    EXPECT_EQ(destructive.color(), skin.danger);

    // A busy row keeps its action's colour instead of fading, but swallows the tap. This one is
    // shown because it has to receive a real click.
    auto* busy = show(new FormActionRow(QStringLiteral("Save"), act, Icons::check, false, true));
    EXPECT_EQ(busy->color(), skin.accentText);
    ASSERT_NE(busy->spinner(), nullptr);
    tap(busy);
    EXPECT_EQ(taps, 0);
    // Being busy does not bring a spinner in every case: this destructive row without an icon has
    // none, yet it is just as inert and keeps its danger colour.
    FormActionRow busyDestructive(QStringLiteral("Delete"), act, {}, true, true);
    EXPECT_EQ(busyDestructive.spinner(), nullptr);
    EXPECT_EQ(busyDestructive.color(), skin.danger);
    EXPECT_FALSE(busyDestructive.isTappable());
}

TEST_F(FormRowsTest, ATextFieldOfOneLineIsPlainAndAnUnlimitedOneGrowsWithItsText)
{
    FormTextField one({.hint = QStringLiteral("Title"), .title = true, .maxLines = 1});
    // The line limit picks the editor: a limit of one gives a line edit, while no limit or a
    // higher one gives a text edit that sets its own height.
    EXPECT_NE(one.lineEdit(), nullptr);
    EXPECT_EQ(one.keyboardType(), KeyboardType::text);
    EXPECT_EQ(one.lineEdit()->font().pixelSize(), textPx(20));  // 17 at the desktop's default

    QStringList changes;
    auto* grow = show(new FormTextField({.hint = QStringLiteral("Notes"),
                                         .maxLines = std::nullopt,
                                         .onChanged = [&](const QString& t) { changes << t; }}));
    ASSERT_NE(grow->textEdit(), nullptr);
    EXPECT_EQ(grow->keyboardType(), KeyboardType::multiline);
    // Taken while the field is empty, so it is the height of one line; four lines must then come
    // to more than three times that.
    const int before = grow->textEdit()->height();
    grow->textEdit()->setPlainText(QStringLiteral("one\ntwo\nthree\nfour"));
    EXPECT_GT(grow->textEdit()->height(), before * 3);
    EXPECT_EQ(changes.last(), QStringLiteral("one\ntwo\nthree\nfour"));
    EXPECT_EQ(grow->text(), changes.last());

    // Five lines of text against a limit of two: the height stops at two line spacings, with 4
    // pixels to spare for the editor's own edges.
    FormTextField capped({.text = QStringLiteral("a\nb\nc\nd\ne"), .maxLines = 2});
    const int line = QFontMetrics(capped.textEdit()->font()).lineSpacing();
    EXPECT_LE(capped.textEdit()->height(), 2 * line + 4);
}

TEST_F(FormRowsTest, SegmentsMoveBelowTheLabelWhenTheyDoNotFitBeside)
{
    FormSegmentRow row(QStringLiteral("Repeat"),
                       {QStringLiteral("Never"), QStringLiteral("Daily"), QStringLiteral("Weekly")}, 0, [](int) {});
    EXPECT_TRUE(row.fitsOneLine(900));
    EXPECT_FALSE(row.fitsOneLine(260));
    // At the narrow width the segments take a line of their own, so the row asks its layout for
    // more height.
    EXPECT_GT(row.heightForWidth(260), row.heightForWidth(900));

    // A larger text needs more room for the same options.
    QFont big = row.font();
    big.setPointSizeF(big.pointSizeF() * 2);
    // Zero means not found yet and keeps the loop going, in steps of 10. As 900 is known to fit,
    // the search ends there at the latest.
    int narrowest = 0;
    for (int w = 200; w < 2000 && !narrowest; w += 10)
        if (row.fitsOneLine(w))
            narrowest = w;
    FormSegmentRow wide(QStringLiteral("Repeat with a much longer label than before"),
                        {QStringLiteral("Never"), QStringLiteral("Daily"), QStringLiteral("Weekly")}, 0, [](int) {});
    // The options are the same in both rows, so at the width where the short label just fits, the
    // longer label alone pushes the segments down.
    EXPECT_FALSE(wide.fitsOneLine(narrowest));
}

TEST_F(FormRowsTest, ACheckRowAndAnEditRowShowTheirStateAndCallTheirHandlers)
{
    // Both edit rows share these counters. One is toggled and the other removed, so a button wired
    // to the wrong handler would leave a count at 0 or 2.
    int toggles = 0;
    int removes = 0;
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    auto* done = new FormEditRow(
        QStringLiteral("Buy milk"), true, [&] { ++toggles; }, [&] { ++removes; }, QStringLiteral("Item"));
    auto* open = new FormEditRow(
        QStringLiteral("Call Anna"), false, [&] { ++toggles; }, [&] { ++removes; }, QStringLiteral("Item"));
    int checks = 0;
    auto* check = new FormCheckRow(QStringLiteral("Work"), true, [&] { ++checks; });
    layout->addWidget(done);
    layout->addWidget(open);
    layout->addWidget(check);
    show(column);

    // A finished item is struck through and takes the secondary text colour; an open one is not
    // struck through.
    EXPECT_TRUE(done->lineEdit()->font().strikeOut());
    EXPECT_EQ(done->lineEdit()->palette().color(QPalette::Text), skinOf(done).subtext);
    EXPECT_FALSE(open->lineEdit()->font().strikeOut());
    tap(done->toggleButton());
    tap(open->removeButton());
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(removes, 1);
    EXPECT_TRUE(check->isSelected());
    tap(check);
    EXPECT_EQ(checks, 1);
}

TEST_F(FormRowsTest, SegmentedTabsHandTheTappedIndexToTheOwnerAndKeepNoSelection)
{
    QList<int> picked;
    auto* tabs = show(new SegmentedTabs({QStringLiteral("Products"), QStringLiteral("Orders"), QStringLiteral("Books")},
                                        0, [&](int i) { picked << i; }, {1}));
    tap(tabs, tabs->tabRect(2).center());
    tap(tabs, tabs->tabRect(0).center());
    // Tab 0 was already the selected one and its tap is still reported. The selection stays at 0
    // after the tap on tab 2, until the owner calls setSelected.
    EXPECT_EQ(picked, (QList<int>{2, 0}));
    EXPECT_EQ(tabs->selected(), 0);
    tabs->setSelected(2);
    EXPECT_EQ(tabs->selected(), 2);
    // Equal widths, in order.
    EXPECT_NEAR(tabs->tabRect(0).width(), tabs->tabRect(1).width(), 1);
    EXPECT_LT(tabs->tabRect(0).left(), tabs->tabRect(1).left());
    tabs->setLayoutDirection(Qt::RightToLeft);
    // Indexes keep their meaning when the direction is mirrored: tab 0 moves to the right end, and
    // tabRect follows it.
    EXPECT_GT(tabs->tabRect(0).left(), tabs->tabRect(1).left());
}

}  // namespace
}  // namespace kestu
