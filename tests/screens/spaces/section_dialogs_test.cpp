// The section questions: the name dialog's two modes and its answer, and the
// pick-section dialog's rows, tick and answers.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include "app/core/async.h"
#include "app/screens/spaces/section_dialogs.h"
#include "app/widgets/controls.h"
#include "app/widgets/form_rows.h"
#include "app/widgets/pressable.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Opens the two dialogs on one shared window and answers them as a user would. A coroutine started
// with runLogged shows the dialog and writes its result into an optional in the test, while the
// test finds widgets by object name, clicks or types, and waits for that optional to fill. The
// outer optional tells whether the dialog has ended, the inner one whether it gave an answer.
// Cases run in turn, so a dialog has to end before the next one is opened.
class SectionDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Pressable::setAnimationDuration(0);
        window.resize(420, 700);
        window.show();
    }
    void TearDown() override
    {
        // processEvents alone does not carry out deleteLater, so the deferred deletes are sent by
        // hand. Handling one round may post more, hence the repeats.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Ids 11 and 12. The dialog puts the row for no section before them, so row 1 is "Talk" and
    // row 2 is "Trips".
    std::vector<Section> sections()
    {
        std::vector<Section> out;
        for (std::uint64_t id : {11, 12}) {
            Section s;
            s.set_id(id);
            s.set_title(id == 11 ? "Talk" : "Trips");
            out.push_back(s);
        }
        return out;
    }

    QWidget window;
};

TEST_F(SectionDialogsTest, TheNameDialogAsksForANewSectionOrARenameAndGivesTheTrimmedName)
{
    struct Case {
        QString initial;
        QString title;
        QString confirm;
    };
    // An empty initial name asks for a new section, a filled one for a rename.
    const Case cases[] = {{{}, QStringLiteral("New section"), QStringLiteral("Add")},
                          {QStringLiteral("Talk"), QStringLiteral("Rename"), QStringLiteral("Save")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        std::optional<std::optional<QString>> result;
        // The lambda captures nothing: a coroutine copies its parameters into its frame, while
        // captures would go with the temporary closure at the end of this statement.
        runLogged(
            [](QWidget* w, QString initial, std::optional<std::optional<QString>>* out) -> QCoro::Task<void> {
                auto asking = showSectionNameDialog(w, initial);
                *out = co_await std::move(asking);
            }(&window, c.initial, &result),
            QStringLiteral("test: name"));
        QWidget* card = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (card = window.findChild<QWidget*>(QStringLiteral("askTextCard"))); }));
        QStringList texts;
        for (QLabel* label : card->findChildren<QLabel*>())
            texts << label->text();
        EXPECT_TRUE(texts.contains(c.title)) << texts.join(u'|').toStdString();
        auto* confirm = card->findChild<LabelButton*>(QStringLiteral("askTextConfirm"));
        ASSERT_TRUE(confirm);
        EXPECT_EQ(confirm->label(), c.confirm);
        auto* edit = card->findChild<QLineEdit*>();
        ASSERT_TRUE(edit);
        EXPECT_EQ(edit->text(), c.initial);
        // Without the selection the typing would add to "Talk" in the rename case instead of
        // replacing it.
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("  Camp talk "));
        QTest::mouseClick(confirm, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        ASSERT_TRUE(result->has_value());
        // The outer spaces go, the one between the words stays.
        EXPECT_EQ(**result, QStringLiteral("Camp talk"));
    }
}

TEST_F(SectionDialogsTest, ThePickDialogTicksTheCurrentSectionOnlyWhenItIsListed)
{
    struct Case {
        const char* name;
        std::uint64_t current;
        std::vector<bool> ticked;
        int tap;  // the row tapped, -1: dismissed
        std::optional<std::uint64_t> answer;
    };
    // An answer of 0 is the choice of no section, while nullopt is a dismissal. The id 9999
    // matches no row, so nothing is ticked, not even row 0.
    const Case cases[] = {
        {"no section", 0, {true, false, false}, 2, 12},
        {"in a section, picking the same", 11, {false, true, false}, 1, 11},
        {"a section that is gone", 9999, {false, false, false}, 0, 0},
        {"dismissed", 12, {false, false, true}, -1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::optional<std::uint64_t>> result;
        runLogged(
            [](QWidget* w, std::uint64_t current, std::vector<Section> list,
               std::optional<std::optional<std::uint64_t>>* out) -> QCoro::Task<void> {
                auto asking = showPickSectionDialog(w, current, list);
                *out = co_await std::move(asking);
            }(&window, c.current, sections(), &result),
            QStringLiteral("test: pick"));
        QWidget* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            dialog = window.findChild<QWidget*>(QStringLiteral("pick section"));
            return dialog && dialog->isVisible();
        }));
        std::vector<bool> ticked;
        QStringList labels;
        for (int i = 0; i < 3; ++i) {
            auto* row = dialog->findChild<FormCheckRow*>(QStringLiteral("section row %1").arg(i));
            ASSERT_TRUE(row);
            ticked.push_back(row->isSelected());
        }
        EXPECT_EQ(ticked, c.ticked);
        if (c.tap >= 0)
            QTest::mouseClick(dialog->findChild<QWidget*>(QStringLiteral("section row %1").arg(c.tap)), Qt::LeftButton);
        else
            QTest::keyClick(dialog, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        EXPECT_EQ(*result, c.answer);
        // The finished dialog must be gone before the next case, or the search by name could find
        // it again with its old ticks.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

}  // namespace
}  // namespace kestu::tests
