// The section tabs (the scroll to the top before a choice, quick taps, the
// chosen tab), the content settings of the page editor and the section
// dialog.
#include <gtest/gtest.h>

#include <chrono>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/screens/entity/entity_rules.h"
#include "app/screens/profile/profile_sections.h"
#include "app/widgets/controls.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/settings_controls.h"
#include "platform/accessibility.h"
#include "tests/support/stepped_animations.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Sections are plain lists unless grid is asked for.
ProfileSection sectionOf(const std::string& id, const std::string& title, bool grid = false)
{
    ProfileSection section;
    section.set_id(id);
    section.set_title(title);
    section.set_grid(grid);
    return section;
}

// A tall page scrolled down, with the tabs inside it.
class SectionTabsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(500, 400);
        scroll = new QScrollArea(&window);
        scroll->setGeometry(window.rect());
        // Resizable, so the page follows the viewport's width, while the minimum height of 3000
        // against a window of 400 leaves far more scroll range than the 900 the tests use.
        scroll->setWidgetResizable(true);
        auto* page = new QWidget;
        column = new QVBoxLayout(page);
        page->setMinimumHeight(3000);
        scroll->setWidget(page);
        window.show();
    }
    // The override belongs to a shared object, so it is cleared after each test here, whether or
    // not that test set it. Left on, it would make the later glides jump.
    void TearDown() override { platform::accessibility().overrideReduceMotion(std::nullopt); }

    // Puts a strip with the wall, Trips and Photos into the page, scrolls down to it and records
    // every choice in chosen. The strip belongs to the page's layout, so the tests do not delete
    // it.
    ProfileSectionTabs* tabs(QString selected)
    {
        auto* made = new ProfileSectionTabs({sectionOf("1", "Trips"), sectionOf("2", "Photos", true)},
                                            std::move(selected), [this](QString id) { chosen.push_back(id); });
        // Below the top, in sight once the page is scrolled down to them.
        column->insertSpacing(0, 1000);
        column->insertWidget(1, made);
        // The layout has to run before the scroll bar is set: until then its range may still be
        // too short, and setValue would clamp 900 to the old maximum.
        QApplication::processEvents();
        // The strip starts below 1000 of spacing, so at 900 it lies about 100 below the top of the
        // 400 high view.
        scroll->verticalScrollBar()->setValue(900);
        return made;
    }
    int scrolled() const { return scroll->verticalScrollBar()->value(); }

    TempAppFolder folder;
    QWidget window;
    QScrollArea* scroll = nullptr;
    QVBoxLayout* column = nullptr;
    // The ids in the order they were chosen. Comparing the whole vector also catches a choice that
    // is made twice.
    std::vector<QString> chosen;
};

TEST(SectionTabs, WithoutSectionsOnlyTheWallShowsInUpperCaseAndChosen)
{
    TempAppFolder folder;
    ProfileSectionTabs strip({}, QString(), [](QString) {});
    // The wall is a tab like the others, with the empty id, and it is there even when the page has
    // no sections.
    EXPECT_EQ(strip.ids(), QStringList{QString()});
    EXPECT_EQ(strip.labels(), QStringList{QStringLiteral("WALL")});
    ASSERT_NE(strip.tabOf(QString()), nullptr);
    EXPECT_EQ(strip.tabOf(QString())->accessibleDescription(), QStringLiteral("selected"));
}

TEST_F(SectionTabsTest, AnotherTabScrollsToTheTopOver230MsAndThenSelects)
{
    // Made before the tap, so that the glide the tap starts advances only by the steps given here
    // and not by real time.
    SteppedAnimations steps;
    ProfileSectionTabs* strip = tabs(QString());
    EXPECT_EQ(strip->labels(), (QStringList{"WALL", "TRIPS", "PHOTOS"}));
    strip->tap(QStringLiteral("2"));
    QApplication::processEvents();
    // Events have been processed by now, so a choice that was merely queued by the tap would
    // already show up.
    EXPECT_TRUE(chosen.empty()) << "nothing is chosen while the page glides up";
    // 112 of 230 ms is about halfway, so the position must lie strictly between 900 and 0.
    steps.run(112);
    EXPECT_GT(scrolled(), 0);
    EXPECT_LT(scrolled(), 900);
    // 112 + 160 = 272 ms, which is past the 230 ms of the glide.
    steps.run(160);
    QApplication::processEvents();
    EXPECT_EQ(scrolled(), 0);
    EXPECT_EQ(chosen, std::vector<QString>{QStringLiteral("2")});
}

TEST_F(SectionTabsTest, OfTwoQuickTapsOnlyTheSecondSelects)
{
    SteppedAnimations steps;
    ProfileSectionTabs* strip = tabs(QString());
    strip->tap(QStringLiteral("1"));
    // The second tap comes 60 ms into the first glide, well before its end, so the first choice is
    // still outstanding and has to be dropped.
    steps.step(60);
    strip->tap(QStringLiteral("2"));
    steps.run(400);
    EXPECT_EQ(scrolled(), 0);
    // Exactly one entry: neither the first tab nor the second one twice.
    EXPECT_EQ(chosen, std::vector<QString>{QStringLiteral("2")});
}

TEST_F(SectionTabsTest, TheChosenTabNeitherScrollsNorSelects)
{
    SteppedAnimations steps;
    ProfileSectionTabs* strip = tabs(QStringLiteral("1"));
    strip->tap(QStringLiteral("1"));
    steps.run(400);
    // After 400 ms, longer than a whole glide, the page still stands where tabs() left it.
    EXPECT_EQ(scrolled(), 900);
    EXPECT_TRUE(chosen.empty());
}

TEST_F(SectionTabsTest, UnderReducedMotionThePageJumpsUpAndTheTabSelectsAtOnce)
{
    // Set before the tap, which is when the strip has to decide between gliding and jumping. No
    // stepped animations are needed, as nothing is animated.
    platform::accessibility().overrideReduceMotion(true);
    ProfileSectionTabs* strip = tabs(QString());
    strip->tap(QStringLiteral("1"));
    EXPECT_EQ(scrolled(), 0) << "at once";
    // The scroll is checked before events run and the choice after them: only the jump has to be
    // finished when tap() returns.
    QApplication::processEvents();
    EXPECT_EQ(chosen, std::vector<QString>{QStringLiteral("1")});
}

TEST(SelectedProfileSection, FindsByIdAndReadsTheEmptyIdAsTheWall)
{
    ProfileContent content;
    *content.add_sections() = sectionOf("7", "Trips");
    *content.add_sections() = sectionOf("8", "Photos");
    struct Case {
        const char* id;
        // Null marks an id that must find no section, which holds for the wall and for an unknown
        // id such as 9 alike.
        const char* title;
    };
    for (const Case& c : {Case{"7", "Trips"}, Case{"8", "Photos"}, Case{"", nullptr}, Case{"9", nullptr}}) {
        const ProfileSection* found = selectedProfileSection(content, QString::fromLatin1(c.id));
        if (c.title) {
            ASSERT_NE(found, nullptr) << c.id;
            // Reached only with a found section, since the ASSERT above leaves the test on null.
            EXPECT_EQ(found->title(), c.title);
        } else {
            EXPECT_EQ(found, nullptr) << c.id;
        }
    }
}

class ContentSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(600, 900);
        window.show();
    }
    // The view gets a pointer to the fixture's content and edits it in place, so the tests read
    // the result from content itself. Sections are added before this call, so that the view is
    // built with them. Passing enabled as false puts the view in the state it has while the page
    // is being saved.
    ProfileContentSettings* settings(bool isPublic, bool enabled = true)
    {
        auto* made = new ProfileContentSettings(&content, isPublic, enabled, &window);
        made->resize(560, 800);
        made->show();
        return made;
    }
    // Finds a named part that is visible within the given widget, or null. Events are processed
    // first so that pending changes take effect, and hidden children of the same name are passed
    // over, so a test does not get hold of a part that is no longer shown.
    template <class T>
    T* part(QWidget* in, const char* name)
    {
        QApplication::processEvents();
        const auto all = in->findChildren<T*>(QString::fromLatin1(name));
        for (T* found : all)
            if (found->isVisibleTo(in))
                return found;
        return nullptr;
    }
    // Null when no dialog is open, which is how a test shows that a request to add a section was
    // turned down.
    ProfileSectionDialog* dialog() { return window.findChild<ProfileSectionDialog*>(); }

    TempAppFolder folder;
    QWidget window;
    ProfileContent content;
};

TEST_F(ContentSettingsTest, APrivatePageLocksTheVisitorsSwitchOffWithoutTouchingTheStoredValue)
{
    // Stored as on while the page is private: the switch must show off, and neither showing it nor
    // clicking it may write that back.
    content.set_wall_guests(true);
    auto* view = settings(false);
    auto* guests = part<SwitchRow>(view, "content wall guests");
    ASSERT_NE(guests, nullptr);
    EXPECT_FALSE(guests->value());
    EXPECT_FALSE(guests->isActive()) << "locked";
    EXPECT_EQ(guests->subtitle(), QStringLiteral("Nobody can find you by search"));
    QTest::mouseClick(guests, Qt::LeftButton);
    EXPECT_TRUE(content.wall_guests());

    view->setPublic(true);
    // Looked up afresh after setPublic() instead of reusing the old pointer, which need not be the
    // row on view any more.
    guests = part<SwitchRow>(view, "content wall guests");
    ASSERT_NE(guests, nullptr);
    EXPECT_TRUE(guests->value());
    EXPECT_TRUE(guests->subtitle().isEmpty());
    // The same click that did nothing on the private page now goes through and turns the stored
    // true into false.
    QTest::mouseClick(guests, Qt::LeftButton);
    EXPECT_FALSE(content.wall_guests());
}

TEST_F(ContentSettingsTest, TwelveSectionsHideTheAddButtonAndDeletingOneBringsItBack)
{
    // The ids run from 0 to 11, each equal to its place, so a shift after the deletion can be read
    // from the ids.
    for (int i = 0; i < 12; ++i)
        *content.add_sections() = sectionOf(std::to_string(i), "S" + std::to_string(i));
    auto* view = settings(true);
    EXPECT_EQ(part<QWidget>(view, "content add section"), nullptr);
    // Rows are named by their place counted from 0, so this is the third section, with id 2.
    auto* third = part<QWidget>(view, "content section 2");
    ASSERT_NE(third, nullptr);
    auto* remove = third->findChild<IconButton*>(QStringLiteral("section delete"));
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->toolTip(), QStringLiteral("Delete"));
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_EQ(content.sections_size(), 11);
    // With id 2 gone from place 2, the section with id 3 has moved up into it, so the right one
    // was removed and the order kept.
    EXPECT_EQ(content.sections(2).id(), "3");
    EXPECT_NE(part<QWidget>(view, "content add section"), nullptr);
}

TEST_F(ContentSettingsTest, WhileSavingNothingChanges)
{
    *content.add_sections() = sectionOf("1", "Trips");
    auto* view = settings(true, false);
    // Called directly rather than through buttons, so it is the methods themselves that must
    // refuse, not just a disabled control.
    view->removeSection(0);
    view->addSection();
    EXPECT_EQ(content.sections_size(), 1);
    EXPECT_EQ(dialog(), nullptr);
    auto* reviews = part<SwitchRow>(view, "content reviews");
    ASSERT_NE(reviews, nullptr);
    EXPECT_FALSE(reviews->isActive());
}

TEST_F(ContentSettingsTest, ANewSectionIsAppendedTrimmedWithADecimalIdOfMicroseconds)
{
    *content.add_sections() = sectionOf("1", "Trips");
    auto* view = settings(true);
    // Taken before the section is made, as the lower bound for its id. The upper bound below adds
    // 60'000'000 microseconds, one minute, to leave room for a slow run.
    const auto before = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    view->addSection();
    ProfileSectionDialog* asking = dialog();
    ASSERT_NE(asking, nullptr);
    EXPECT_TRUE(asking->grid()) << "a new section starts as a grid";
    // Blanks alone keep Done off.
    asking->setTitle(QStringLiteral("   "));
    EXPECT_FALSE(asking->doneEnabled());
    // done() is called although Done is off, to show that it checks the title itself: the content
    // keeps its one section and the dialog stays open for the next title.
    asking->done();
    EXPECT_EQ(content.sections_size(), 1);
    asking->setTitle(QStringLiteral("  Hut maps  "));
    EXPECT_TRUE(asking->doneEnabled());
    asking->setGrid(false);
    asking->done();
    // The dialog's answer may arrive only after events have run, so the new section is waited for
    // instead of expected at once.
    ASSERT_TRUE(waitUntil([&] { return content.sections_size() == 2; }));
    const ProfileSection& made = content.sections(1);
    EXPECT_EQ(made.title(), "Hut maps");
    EXPECT_FALSE(made.grid());
    bool decimal = false;
    // toLongLong sets the flag to false unless the whole id reads as a number in base 10, so a
    // prefix or a suffix would fail the next check.
    const long long id = QString::fromStdString(made.id()).toLongLong(&decimal);
    EXPECT_TRUE(decimal);
    EXPECT_GE(id, before);
    EXPECT_LT(id, before + 60'000'000);
}

TEST_F(ContentSettingsTest, RenamingKeepsTheIdAndThePlace)
{
    *content.add_sections() = sectionOf("1", "Trips");
    *content.add_sections() = sectionOf("2", "Photos", true);
    *content.add_sections() = sectionOf("3", "Notes");
    auto* view = settings(true);
    auto* row = part<QWidget>(view, "content section 1");
    ASSERT_NE(row, nullptr);
    // Pressed 20 pixels from the left edge; without a position mouseClick would press the centre
    // of the row.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, row->height() / 2));
    ProfileSectionDialog* asking = dialog();
    ASSERT_NE(asking, nullptr);
    EXPECT_EQ(asking->field()->text(), QStringLiteral("Photos"));
    EXPECT_TRUE(asking->grid());
    asking->setTitle(QStringLiteral("Pictures"));
    asking->done();
    ASSERT_TRUE(waitUntil([&] { return content.sections(1).title() == "Pictures"; }));
    EXPECT_EQ(content.sections_size(), 3);
    EXPECT_EQ(content.sections(1).id(), "2");
    // The dialog opened with the section's own grid setting, and since only the title was changed
    // it must come back the same.
    EXPECT_TRUE(content.sections(1).grid());
    EXPECT_EQ(content.sections(2).title(), "Notes");
}

TEST_F(ContentSettingsTest, ACancelledDialogChangesNothing)
{
    auto* view = settings(true);
    view->addSection();
    ProfileSectionDialog* asking = dialog();
    ASSERT_NE(asking, nullptr);
    asking->setTitle(QStringLiteral("Kept out"));
    // A valid title is typed first, so it is the Escape that keeps the section out and not an
    // empty field.
    QTest::keyClick(asking, Qt::Key_Escape);
    // Gives a late answer from the dialog the chance to arrive before the count is checked.
    QApplication::processEvents();
    EXPECT_EQ(content.sections_size(), 0);
}

}  // namespace
}  // namespace kestu::tests
