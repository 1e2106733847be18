// The visibility sheet against the fake server: the rows and choices of each
// kind, role chips with their colours, rules kept as the server gave them, a
// refused save keeping the sheet open, and picking rules for a new item
// without sending anything.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include "app/core/async.h"
#include "app/screens/work/work_visibility_sheet.h"
#include "app/widgets/pressable.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

// Opens the visibility sheet in a window, taps its chips as a user would and compares the rules
// sent with the ones expected. The sheet is a coroutine that ends only when it is saved or
// dismissed, so each test starts it with runLogged, works on it while it is suspended and reads
// the outcome from an optional that the coroutine fills. The chips for roles appear once the fake
// server has answered the roles request, which is why tests wait for them before the first tap.
// The fake server keeps every save request in `sent` and answers it according to `refuse`. Rules
// travel as text such as "all", "creator" or "roles:5,7".
class WorkVisibilitySheetTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        Pressable::setAnimationDuration(0);
        // One role has a colour and the other has none, so both looks of a role chip can be
        // checked.
        server.on(Envelope::kRolesRequest, [](const Envelope&) -> std::optional<Envelope> {
            Envelope reply;
            RolesResponse* roles = reply.mutable_roles_response();
            Role* leads = roles->add_roles();
            leads->set_id(5);
            leads->set_name("Leads");
            leads->set_color(0x3366CC);
            Role* plain = roles->add_roles();
            plain->set_id(7);
            plain->set_name("Plain");
            return reply;
        });
        // The request is recorded before it is answered, so `sent` counts refused saves as well.
        server.on(Envelope::kSetWorkVisibilityRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            sent.push_back(request.set_work_visibility_request());
            Envelope reply;
            if (refuse)
                reply.mutable_error()->set_reason("not allowed");
            else
                reply.mutable_work_doc_updated();
            return reply;
        });
        signIn({Account{anna, QStringLiteral("token-a")}});
        window.resize(420, 900);
        window.show();
    }

    // Looks the row up anew on each call and gives null while no sheet is open, so waits can poll
    // it from before the sheet appears.
    WorkRuleChips* row(int index) const
    {
        QWidget* sheet = window.findChild<QWidget*>(QStringLiteral("work visibility"));
        return sheet ? sheet->findChild<WorkRuleChips*>(QStringLiteral("rule chips %1").arg(index)) : nullptr;
    }

    // The labels of a row's chips, and which are selected.
    std::vector<std::pair<std::string, bool>> shown(int index) const
    {
        // The row has to exist by now, so the tests call this only after waiting for the chips.
        std::vector<std::pair<std::string, bool>> out;
        for (const auto& chip : row(index)->chips())
            out.emplace_back(chip.label.toStdString(), chip.selected);
        return out;
    }

    // `chip` counts from the left of the chips() list: the fixed choices, then the space's roles,
    // then roles known only from the rule. The same role therefore has another index in a row with
    // more fixed choices: Leads is 1 in a document's row 0 and 2 in its row 1.
    void tap(int index, int chip) { QTest::mouseClick(row(index), Qt::LeftButton, {}, row(index)->chipRect(chip).center()); }

    // Only clicks. The request and the closing of the sheet come later, so callers wait for
    // `result` or `sent` afterwards.
    void save()
    {
        QWidget* sheet = window.findChild<QWidget*>(QStringLiteral("work visibility"));
        QWidget* button = sheet->findChild<QWidget*>(QStringLiteral("save"));
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }

    // The space's two roles came and follow the seeing row's fixed choices.
    bool rolesShown(const char* kind) const
    {
        // A document has one fixed choice in row 0, so the wait is for 3 chips; a task has two, so
        // it is for 4. A rule in that row naming a lost role adds a chip more, and such a test
        // needs a wait of its own.
        const std::size_t fixed = workRuleChoices(QString::fromLatin1(kind), 0).size();
        return waitUntil([&] { return row(0) && row(0)->chips().size() == fixed + 2; });
    }

    QWidget window;
    std::vector<SetWorkVisibilityRequest> sent;
    bool refuse = false;
};

// Needs no window or server, as the choices and the default check are plain functions of their
// input. Rows 0, 1 and 2 are who may see, open and edit.
TEST(WorkVisibilityRules, EachKindOffersItsChoices)
{
    const struct {
        const char* kind;
        int row;
        std::vector<QString> choices;
    } cases[] = {
        {"room", 0, {"all"}},
        {"doc", 0, {"all"}},
        {"doc", 1, {"all", "creator"}},
        {"doc", 2, {"all", "creator"}},
        {"task", 0, {"all", "assignees"}},
        {"task", 1, {"all", "assignees"}},
        {"event", 2, {"all", "assignees", "creator"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(workRuleChoices(QString::fromLatin1(c.kind), c.row), c.choices) << c.kind << " row " << c.row;
    EXPECT_TRUE(WorkVisibility{}.isDefault());
    // A "creator" in the last place is enough to make the whole set count as changed, whatever the
    // other two hold.
    EXPECT_FALSE((WorkVisibility{QStringLiteral("all"), QStringLiteral(""), QStringLiteral("creator")}.isDefault()));
    EXPECT_FALSE((WorkVisibility{QStringLiteral("roles:5"), QStringLiteral("all"), QStringLiteral("creator")}.isDefault()));
}

TEST_F(WorkVisibilitySheetTest, ADocumentsRulesAreEditedWithRoleChipsAndSaved)
{
    // Empty until the sheet closes, which keeps "still open" apart from a false result.
    std::optional<bool> result;
    runLogged(
        [](QWidget* w, std::optional<bool>* out) -> QCoro::Task<void> {
            // Empty rules read as their rows' defaults; the edit rule names
            // a role the space no longer has.
            auto asking = showWorkVisibilitySheet(w, 20, 9, QStringLiteral("doc"), QString(),
                                                  {.editBy = QStringLiteral("roles:99,5"), .openBy = QString()});
            *out = co_await std::move(asking);
        }(&window, &result),
        QStringLiteral("test: sheet"));
    ASSERT_TRUE(rolesShown("doc"));
    using Shown = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(shown(0), (Shown{{"Everyone", true}, {"Leads", false}, {"Plain", false}}));
    EXPECT_EQ(shown(1), (Shown{{"Everyone", true}, {"Creator only", false}, {"Leads", false}, {"Plain", false}}));
    // The lost role is kept and shown by its id.
    EXPECT_EQ(shown(2),
              (Shown{{"Everyone", false}, {"Creator only", false}, {"Leads", true}, {"Plain", false}, {"#99", true}}));
    // The dot takes the colour the server gave; a role without one has an invalid colour and not
    // black.
    EXPECT_EQ(row(0)->chips()[1].dot, QColor(0x3366CC));
    EXPECT_FALSE(row(0)->chips()[2].dot.isValid());

    // Row 0 leaves "all" at the first tap, holds Leads and then both roles, and after the third
    // tap only Plain, id 7. It is therefore sent as "roles:7".
    tap(0, 1);  // Leads may see
    tap(0, 2);  // and Plain
    tap(0, 1);  // Leads no more
    tap(1, 1);  // only the creator opens
    tap(2, 3);  // Plain may edit too; the lost role 99 stays
    save();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(*result);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind(), "doc");
    EXPECT_EQ(sent[0].id(), 9u);
    EXPECT_EQ(sent[0].see_by(), "roles:7");
    EXPECT_EQ(sent[0].open_by(), "creator");
    // The ids keep the order they came in, 99 before 5, and the newly ticked 7 goes to the end;
    // nothing is sorted or dropped.
    EXPECT_EQ(sent[0].edit_by(), "roles:99,5,7");
}

TEST_F(WorkVisibilitySheetTest, ARoleTheSpaceNoLongerHasCanBeTakenOffByItsChip)
{
    std::optional<bool> result;
    runLogged(
        [](QWidget* w, std::optional<bool>* out) -> QCoro::Task<void> {
            auto asking = showWorkVisibilitySheet(w, 20, 9, QStringLiteral("doc"), QStringLiteral("roles:99,5"));
            *out = co_await std::move(asking);
        }(&window, &result),
        QStringLiteral("test: sheet"));
    // rolesShown() would wait for 3 chips, but here there are 4: Everyone, the two roles and the
    // lost role 99.
    ASSERT_TRUE(waitUntil([&] { return row(0) && row(0)->chips().size() == 4; }));
    EXPECT_EQ(row(0)->chips()[3].label, QStringLiteral("#99"));
    tap(0, 3);
    // A lost role has a chip only as long as the rule names it, so unticking removes the chip
    // itself. A role the space still has would stay as an unselected chip.
    EXPECT_EQ(row(0)->chips().size(), 3u);
    save();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].see_by(), "roles:5");
}

TEST_F(WorkVisibilitySheetTest, UntickingTheLastRoleOrTappingEveryoneGivesEveryone)
{
    std::optional<bool> result;
    runLogged(
        [](QWidget* w, std::optional<bool>* out) -> QCoro::Task<void> {
            auto asking = showWorkVisibilitySheet(w, 20, 3, QStringLiteral("task"), QStringLiteral("roles:5"),
                                                  {.editBy = QStringLiteral("roles:5,7")});
            *out = co_await std::move(asking);
        }(&window, &result),
        QStringLiteral("test: sheet"));
    ASSERT_TRUE(rolesShown("task"));
    // Taking 5 out of "roles:5" leaves no role at all, and the rule then falls back to "all"
    // instead of becoming an empty list of roles.
    tap(0, 2);  // Leads, the only one ticked (after Everyone and Assigned)
    tap(2, 0);  // Everyone drops both roles
    save();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(sent.at(0).see_by(), "all");
    EXPECT_EQ(sent.at(0).edit_by(), "all");
}

TEST_F(WorkVisibilitySheetTest, ARefusedSaveKeepsTheSheetAndTheChoices)
{
    refuse = true;
    std::optional<bool> result;
    runLogged(
        [](QWidget* w, std::optional<bool>* out) -> QCoro::Task<void> {
            auto asking = showWorkVisibilitySheet(w, 20, 3, QStringLiteral("doc"), QStringLiteral("all"),
                                                  {.storage = true});
            *out = co_await std::move(asking);
        }(&window, &result),
        QStringLiteral("test: sheet"));
    ASSERT_TRUE(rolesShown("doc"));
    QWidget* sheet = window.findChild<QWidget*>(QStringLiteral("work visibility"));
    // The `storage` option words the open and edit rows for files, while the kind stays "doc" and
    // with it the choices.
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("rule title 1"))->text(), "Who can open files");
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("rule title 2"))->text(), "Who can upload files");
    tap(0, 1);
    save();
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 1; }));
    // `sent` fills when the server gets the request, before the sheet has the refusal. The pause
    // gives the answer time to arrive, so that an empty result really means the sheet stayed open.
    QTest::qWait(50);
    EXPECT_FALSE(result.has_value());
    ASSERT_TRUE(row(0));
    EXPECT_TRUE(row(0)->chips()[1].selected);
    // Tried again, it goes through.
    refuse = false;
    save();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(*result);
    // Index 0 is the refused request. The second one carries the same choice, with no tap in
    // between.
    EXPECT_EQ(sent.at(1).see_by(), "roles:5");
}

TEST_F(WorkVisibilitySheetTest, PickingRulesForANewItemSendsNothing)
{
    // The outer optional tells whether the coroutine has ended, the inner one whether rules were
    // picked or the sheet was dismissed.
    std::optional<std::optional<WorkVisibility>> picked;
    runLogged(
        [](QWidget* w, std::optional<std::optional<WorkVisibility>>* out) -> QCoro::Task<void> {
            auto asking = pickWorkVisibility(w, 20, {});
            *out = co_await std::move(asking);
        }(&window, &picked),
        QStringLiteral("test: pick"));
    // No kind is passed to the picker, yet it offers the choices of a task: Everyone and Assigned,
    // then the two roles.
    ASSERT_TRUE(rolesShown("task"));
    tap(1, 1);  // Assigned people open it
    save();
    ASSERT_TRUE(waitUntil([&] { return picked.has_value(); }));
    ASSERT_TRUE(picked->has_value());
    EXPECT_EQ((*picked)->openBy, "assignees");
    // A row that was not touched comes back with its default.
    EXPECT_EQ((*picked)->seeBy, "all");
    EXPECT_TRUE(sent.empty());

    // Dismissed: none, so the caller keeps its rules.
    picked.reset();
    runLogged(
        [](QWidget* w, std::optional<std::optional<WorkVisibility>>* out) -> QCoro::Task<void> {
            auto asking = pickWorkVisibility(w, 20, {});
            *out = co_await std::move(asking);
        }(&window, &picked),
        QStringLiteral("test: pick"));
    ASSERT_TRUE(rolesShown("task"));
    // Escape ends the coroutine too, so the outer optional is set here as after a save, and only
    // the inner one stays empty.
    QTest::keyClick(window.findChild<QWidget*>(QStringLiteral("work visibility")), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return picked.has_value(); }));
    EXPECT_FALSE(picked->has_value());
}

}  // namespace
}  // namespace kestu::tests
