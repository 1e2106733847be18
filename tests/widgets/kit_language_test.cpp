// The kit's controls that are handed a text reader take the new language at
// once, while they stay open and keep their state.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/theme.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/pointer_menu.h"
#include "app/widgets/segmented_tabs.h"
#include "app/widgets/sheet_kit.h"
#include "tests/support/fake_clock.h"

namespace kestu {
namespace {

// The locale is shared by the whole program, so each test starts from English and TearDown clears
// the setting again; otherwise German would leak into the tests that run after.
class KitLanguageTest : public ::testing::Test {
protected:
    void SetUp() override { setLocale(Locale{QStringLiteral("en"), {}, {}}); }
    void TearDown() override { setLocale(std::nullopt); }
    static void german() { setLocale(Locale{QStringLiteral("de"), {}, {}}); }
};

TEST_F(KitLanguageTest, ButtonsTabsFieldsAndSheetHeadersTakeTheNewLanguage)
{
    QWidget window;
    // The controls get functions and not finished strings. That lets them ask for their words
    // again when the locale changes.
    GlossyButton glossy([] { return appStrings().commonSave(); }, {}, true, 0.8, {}, &window);
    PanelButton panel([] { return appStrings().commonRetry(); }, {}, false, {}, &window);
    SegmentedTabs tabs([] { return QStringList{appStrings().galleryTab(), appStrings().attachFilesTab()}; }, 1, {},
                       {}, &window);
    InsetField::Options options;
    options.hintOf = [] { return appStrings().searchHint(); };
    InsetField field(options, &window);
    // Set before the switch, like the chosen tab 1, so that the end of the test can tell whether
    // either was reset.
    field.setText(QStringLiteral("typed before"));
    SheetHeader header([] { return appStrings().savedTask(); }, [] { return appStrings().commonDone(); }, {}, false,
                       &window);
    // The header was given no words for cancelling and supplies them itself, so they are checked
    // along with the rest. The casts are unchecked and rely on both buttons being LabelButtons.
    auto* cancel = static_cast<LabelButton*>(header.cancelButton());
    auto* action = static_cast<LabelButton*>(header.actionButton());

    // What each shows, read from the catalogue of the moment.
    const auto shown = [&] {
        return QStringList{glossy.label(),      panel.label(),  tabs.labels().join(u'|'),
                           field.lineEdit()->placeholderText(), cancel->label(), action->label()};
    };
    // Lists the words in the same order as shown(), so that items can be compared by index.
    const auto expected = [] {
        const AppLocalizations& s = appStrings();
        return QStringList{s.commonSave(),   s.commonRetry(),  s.galleryTab() + u'|' + s.attachFilesTab(),
                           s.searchHint(),   s.commonCancel(), s.commonDone()};
    };
    const QStringList english = shown();
    EXPECT_EQ(english, expected());

    german();
    const QStringList inGerman = shown();
    EXPECT_EQ(inGerman, expected());
    // Matching the catalogue is not enough if the catalogue did not change, so each item must also
    // differ from its English form.
    for (qsizetype i = 0; i < english.size(); ++i)
        EXPECT_NE(inGerman[i], english[i]) << "item " << i << " stayed " << english[i].toStdString();
    // The state stays: the chosen tab and what was typed.
    EXPECT_EQ(tabs.selected(), 1);
    EXPECT_EQ(field.text(), QStringLiteral("typed before"));
}

TEST_F(KitLanguageTest, AnOpenPointerMenuWordsItsEntriesAgainAndStillActs)
{
    tests::FakeClock clock;
    QWidget window;
    window.resize(800, 600);
    window.show();
    int chosen = 0;
    // The words are read inside the builder, so entries made by a later run of it carry the
    // language of that moment.
    PointerMenu* menu = openPointerMenu(&window, QPointF(100, 100), [&chosen](PointerMenu& m) {
        return std::vector<QWidget*>{new PointerMenuEntry(
            m, {{}, appStrings().commonCancel(), {}, std::nullopt, &KestuSkin::subtext}, [&chosen] { ++chosen; })};
    });
    ASSERT_NE(menu, nullptr);
    // Looks the entry up on each call, because the language change puts a new entry in its place
    // and a kept pointer would be stale.
    auto titleOf = [menu] { return static_cast<PointerMenuEntry*>(menu->entries().at(0))->look().title; };
    ASSERT_EQ(menu->entries().size(), 1u);
    EXPECT_EQ(titleOf(), appStrings().commonCancel());
    const QString english = titleOf();

    german();
    // Still one entry: the new one replaces the old one and is not added beside it.
    ASSERT_EQ(menu->entries().size(), 1u);
    EXPECT_EQ(titleOf(), appStrings().commonCancel());
    EXPECT_NE(titleOf(), english);
    EXPECT_FALSE(menu->isClosed());
    // The new entry is the one that answers.
    static_cast<PointerMenuEntry*>(menu->entries().at(0))->choose();
    // The handler came along to the rebuilt entry and runs once, and choosing closes the menu as
    // usual.
    EXPECT_EQ(chosen, 1);
    EXPECT_TRUE(menu->isClosed());
}

}  // namespace
}  // namespace kestu
