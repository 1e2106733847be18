/*
 * Checks the rows, panels and captions that a settings page is built from. Tests that need real
 * clicks or focus hand their widget to the fixture's show(), which puts it in a shared window and
 * waits until that is on screen; the others only measure widgets that are not shown. For switches,
 * the action passed in records what it is called with, so a change by the user can be told apart
 * from one made through setValue().
 */
#include <gtest/gtest.h>

#include <vector>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include "app/widgets/pressable.h"
#include "app/widgets/settings_controls.h"
#include "tests/support/qt_print.h"

namespace kestu {
namespace {

class SettingsControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The duration is static and shared by all Pressables. At 0 a tap's effect need not be
        // waited for.
        Pressable::setAnimationDuration(0);
        window.resize(420, 600);
        // A layout constructed with a widget installs itself on it, and show() depends on finding
        // it there.
        new QVBoxLayout(&window);
    }

    // Adding to the layout makes the widget a child of the window, so rows made with `new` are
    // freed along with the fixture. A failed ASSERT here leaves only this helper, not the test
    // that called it.
    void show(QWidget* widget)
    {
        window.layout()->addWidget(widget);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QWidget window;
};

TEST_F(SettingsControlsTest, ATapAnywhereOnTheRowTogglesAndHandsOnTheNewValue)
{
    std::vector<bool> seen;
    auto* row = new SwitchRow(QStringLiteral("Autoplay"), QStringLiteral("Videos start by themselves"), false,
                              [&](bool value) { seen.push_back(value); });
    show(row);

    // One point near the left edge and one near the right: the first tap turns false into true,
    // the second turns it back.
    for (const QPoint at : {QPoint(20, row->height() / 2), QPoint(row->width() - 30, row->height() / 2)}) {
        QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, at);
    }
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    EXPECT_FALSE(row->value());

    // The keyboard too, once the row is reached by Tab (the window in front
    // may have put its focus there unseen before).
    QApplication::setActiveWindow(&window);
    // Setting focus on a widget that already has it sends no new focus event, so the Tab reason
    // would go unnoticed unless the focus is dropped first.
    row->clearFocus();
    row->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(row->isFocusShown());
    QTest::keyClick(row, Qt::Key_Space);
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(row->value());
}

// An empty action makes the row inert: the click leaves the value at true, and the row takes no
// focus, so the keyboard skips it as well.
TEST_F(SettingsControlsTest, WithoutAnActionTheSwitchIsDisabled)
{
    auto* row = new SwitchRow(QStringLiteral("Glass"), {}, true, {});
    show(row);
    QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(20, row->height() / 2));
    EXPECT_TRUE(row->value());
    EXPECT_FALSE(row->isActive());
    EXPECT_EQ(row->focusPolicy(), Qt::NoFocus);

    // Given an action later, it works like any other row.
    bool got = true;
    // The row is still at true, so the next tap hands on false. `got` starts as true, which makes
    // false a proof that the action ran.
    row->setOnChanged([&](bool value) { got = value; });
    QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(20, row->height() / 2));
    EXPECT_FALSE(got);
    EXPECT_FALSE(row->value());
}

TEST_F(SettingsControlsTest, TheOwnersAnswerMovesTheSwitchWithoutCallingTheAction)
{
    int calls = 0;
    auto* row = new SwitchRow(QStringLiteral("Sound"), {}, false, [&](bool) { ++calls; });
    row->setValue(true);
    EXPECT_TRUE(row->value());
    // Not shown yet: the thumb is at its place at once.
    EXPECT_DOUBLE_EQ(row->thumbPosition(), 1.0);
    show(row);
    // The value changes within the call, while the thumb position read below has not moved yet, as
    // no event has been handled in between.
    row->setValue(false);
    EXPECT_FALSE(row->value());
    EXPECT_EQ(calls, 0);
    // Shown: it glides there rather than jumping.
    EXPECT_DOUBLE_EQ(row->thumbPosition(), 1.0);
}

TEST_F(SettingsControlsTest, ALongSubtitleWrapsAndTheRowGrowsToHoldIt)
{
    // Neither row is shown; heightForWidth() answers from the texts alone.
    SwitchRow shortRow(QStringLiteral("Sound"), {}, false, [](bool) {});
    SwitchRow longRow(QStringLiteral("Sound"),
                      QStringLiteral("A long explanation under the title that cannot fit on one line of a "
                                     "narrow window and has to wrap onto several lines instead of being cut"),
                      false, [](bool) {});
    EXPECT_EQ(shortRow.heightForWidth(320), 56);
    // The same text needs more lines at 320 than at 1200, so the height has to depend on the width
    // asked about. The next check wants over 20 px more than the 56 of a row without a subtitle.
    EXPECT_GT(longRow.heightForWidth(320), longRow.heightForWidth(1200));
    EXPECT_GT(longRow.heightForWidth(320), 56 + 20);
}

TEST_F(SettingsControlsTest, AModuleRowShowsAShortValueWholeAndElidesOnlyOneTooLongForHalfTheRoom)
{
    // Window widths and the values of the settings home: a value that fits is
    // never cut by a fraction of a pixel.
    for (int width : {420, 480, 500}) {
        window.resize(width, 600);
        for (const QString& value : {QStringLiteral("Dark"), QStringLiteral("System default"), QStringLiteral("Light"),
                                     QStringLiteral("Deutsch")}) {
            ModuleRow row(Icon{0xe40a}, QColor(Qt::magenta), QStringLiteral("Appearance"),
                          QStringLiteral("Theme, main screens, bars, colours"), value, {});
            // The row is 32 px narrower than its window, so the widths tried are 388, 448 and 468.
            row.resize(width - 32, row.sizeHint().height());
            EXPECT_EQ(row.shownValue(), value) << width << " " << value.toStdString();
        }
    }
    ModuleRow row(Icon{0xe8e2}, QColor(Qt::cyan), QStringLiteral("Language"), {},
                  QStringLiteral("A language name far too long to stand beside its title"), {});
    row.resize(360, row.sizeHint().height());
    // U+2026 is the ellipsis character, which marks a shortened value. Half of the 360 px row is
    // 180, so the bound of 200 below sits a little above that.
    EXPECT_TRUE(row.shownValue().endsWith(QChar(0x2026))) << row.shownValue().toStdString();
    EXPECT_LT(QFontMetrics(row.font()).horizontalAdvance(row.shownValue()), 200);
}

TEST_F(SettingsControlsTest, APanelSeparatesItsRowsAndClipsThemToItsRoundedShape)
{
    auto* first = new SwitchRow(QStringLiteral("One"), {}, false, [](bool) {});
    auto* second = new SwitchRow(QStringLiteral("Two"), {}, false, [](bool) {});
    // Two rows come through the constructor and the third through addRow(); both ways must give
    // the same order and the same dividers.
    auto* panel = new SettingsPanel({first, second});
    auto* third = new SwitchRow(QStringLiteral("Three"), {}, false, [](bool) {});
    panel->addRow(third);
    show(panel);

    EXPECT_EQ(panel->rows(), (QList<QWidget*>{first, second, third}));
    // A 1 px divider between neighbours, none before the first or after the last.
    QWidget* body = first->parentWidget();
    // Three rows and two dividers alternate, so the dividers sit at 1 and 3. ASSERT stops the test
    // here because itemAt() returns null past the end.
    ASSERT_EQ(body->layout()->count(), 5);
    for (int i : {1, 3})
        EXPECT_EQ(body->layout()->itemAt(i)->widget()->height(), 1) << i;
    EXPECT_LT(first->geometry().bottom(), second->geometry().top());

    // The rows are cut by the card's rounded corners, not by its rectangle.
    const QRegion clip = body->mask();
    // Two opposite corners must fall outside the mask while the middles of the top and left edges
    // stay inside; a plain rectangular mask would contain all four points.
    EXPECT_FALSE(clip.contains(QPoint(0, 0)));
    EXPECT_FALSE(clip.contains(QPoint(body->width() - 1, body->height() - 1)));
    EXPECT_TRUE(clip.contains(QPoint(body->width() / 2, 0)));
    EXPECT_TRUE(clip.contains(QPoint(0, body->height() / 2)));
}

TEST_F(SettingsControlsTest, ACaptionIsUpperCaseInItsOwnLanguage)
{
    struct Case {
        QLocale locale;
        QString caption;
        QString shown;
    };
    // German ß becomes two letters, so the text may grow. Turkish i keeps its dot as İ, which
    // needs the label's own locale and not a general rule. Japanese has no case and stays as it
    // is.
    const Case cases[] = {
        {QLocale(QLocale::English), QStringLiteral("Account"), QStringLiteral("ACCOUNT")},
        {QLocale(QLocale::German), QString::fromUtf8("Straße"), QString::fromUtf8("STRASSE")},
        {QLocale(QLocale::Turkish), QStringLiteral("bildirim"), QString::fromUtf8("BİLDİRİM")},
        {QLocale(QLocale::Japanese), QString::fromUtf8("通話"), QString::fromUtf8("通話")},
    };
    for (const Case& c : cases) {
        SectionLabel label(c.caption);
        // The locale is set after the caption, so the shown text has to follow the label's current
        // locale and not the one it was built with.
        label.setLocale(c.locale);
        EXPECT_EQ(label.text(), c.shown) << c.caption.toStdString();
    }
    const SectionLabel::TextStyle style = SectionLabel::textStyle(nullptr);
    EXPECT_TRUE(style.font.bold());
    EXPECT_NEAR(style.color.alphaF(), 0.78, 0.01);
}

}  // namespace
}  // namespace kestu
