/*
 * Drives the account screen's rename and delete dialogs and its rows through key presses, against
 * a test server whose handlers record what reaches them. A rename or delete flow is started as a
 * future, its dialogs are found by object name and answered, and the future then tells how the
 * flow ended. The handlers, the recorded requests and the refusal text are shared through the
 * fixture, so a test steers the server by setting the refusal before it presses save.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/core/locale.h"
#include "app/screens/settings/account_screen.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/pressable.h"
#include "app/widgets/toast.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

class AccountScreenTest : public tests::SessionFixture {
protected:
    void SetUp() override
    {
        // Must come first: the server and the session that the rest of this method uses belong to
        // the base fixture.
        SessionFixture::SetUp();
        Pressable::setAnimationDuration(0);
        server.on(Envelope::kChangeUsernameRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            renames.push_back(request.change_username_request().username());
            Envelope reply;
            // A refusal stays in force until the test clears it. The request has been recorded by
            // then, so refused renames count in `renames` too.
            if (!renameRefusal.empty()) {
                reply.mutable_error()->set_reason(renameRefusal);
                return reply;
            }
            // Starts from a copy of the signed-in user, so that only the handle differs in the
            // reply.
            User renamed = anna;
            renamed.set_username(request.change_username_request().username());
            *reply.mutable_change_username_response()->mutable_user() = renamed;
            return reply;
        });
        server.on(Envelope::kDeleteAccountRequest, [this](const Envelope&) -> std::optional<Envelope> {
            ++deletions;
            Envelope reply;
            reply.mutable_delete_account_response()->set_purge_at(1'800'000'000);
            return reply;
        });
        signIn({{anna, QStringLiteral("tok-anna")}});
        window.resize(480, 800);
        // The window takes ownership of the layout; the test of the rows adds its screen through
        // window.layout().
        new QVBoxLayout(&window);
        installAppMessenger(&window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Dialogs appear some time after their flow starts, so this polls for up to two seconds until
    // one by that name is visible. The result is the last lookup: null if none was found, but a
    // dialog that exists and stayed hidden is still returned.
    SettingsDialog* dialog(const char* name)
    {
        SettingsDialog* found = nullptr;
        tests::waitUntil([&] {
            found = window.findChild<SettingsDialog*>(QLatin1String(name));
            return found && found->isVisible();
        }, 2000);
        return found;
    }

    // Presses with Return, so no position or size matters. A failed ASSERT leaves only this helper
    // and not the calling test, which goes on to its next line.
    void tap(SettingsDialog* in, const char* button)
    {
        ASSERT_NE(in, nullptr);
        auto* target = in->findChild<Pressable*>(QLatin1String(button));
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, Qt::Key_Return);
    }

    // Null when the dialog is null or has no such button, so a caller that is not sure of either
    // must check before using it.
    static Pressable* button(SettingsDialog* in, const char* name)
    {
        return in ? in->findChild<Pressable*>(QLatin1String(name)) : nullptr;
    }

    static void type(SettingsDialog* in, const char* field, const QString& text)
    {
        auto* input = in->findChild<InsetField*>(QLatin1String(field));
        ASSERT_NE(input, nullptr);
        // Replaces the whole text in one step; QLineEdit emits textChanged for this but not
        // textEdited.
        input->lineEdit()->setText(text);
    }

    QWidget window;
    std::vector<std::string> renames;
    // Empty means the server accepts a rename; anything else is sent back as the error's reason.
    std::string renameRefusal;
    int deletions = 0;
};

TEST(AccountRules, RenameReadinessAndTheTypedConfirmation)
{
    // A handle is judged after trimming: five characters are enough, four are not, and the current
    // handle with blanks around it is still no change.
    const QString current = QStringLiteral("anna_k");
    const std::pair<const char*, bool> handles[] = {
        {"abcd", false}, {"abcde", true}, {"  abcde  ", true}, {"anna_k", false}, {" anna_k ", false}, {"", false},
    };
    for (const auto& [input, ready] : handles)
        EXPECT_EQ(renameReady(QString::fromLatin1(input), current), ready) << input;

    // The confirmation forgives blanks at the end but not a difference in case.
    const std::pair<const char*, bool> typed[] = {
        {"anna_k", true}, {"anna_k ", true}, {"Anna_K", false}, {"anna", false}, {"", false},
    };
    for (const auto& [input, ok] : typed)
        EXPECT_EQ(deleteConfirmed(QString::fromLatin1(input), current), ok) << input;
    // Two empty strings are equal, yet must not confirm: without a known username nothing may be
    // deleted.
    EXPECT_FALSE(deleteConfirmed(QString(), QString()));
}

TEST_F(AccountScreenTest, TheRenameDialogSavesAndAnyFailureFreesIt)
{
    auto result = futureOf(showRenameSheet(&window));
    SettingsDialog* rename = dialog("rename");
    ASSERT_NE(rename, nullptr);
    // The current handle, and four characters: not ready.
    EXPECT_FALSE(button(rename, "save")->isActive());
    type(rename, "handle", QStringLiteral("anne"));
    EXPECT_FALSE(button(rename, "save")->isActive());
    type(rename, "handle", QStringLiteral("annex"));
    ASSERT_TRUE(button(rename, "save")->isActive());

    renameRefusal = "username taken";
    tap(rename, "save");
    // Both conditions are needed. Save was active before the tap as well, so its state alone could
    // pass before the request had reached the server.
    ASSERT_TRUE(tests::waitUntil([&] { return renames.size() == 1 && button(rename, "save")->isActive(); }));
    auto* error = rename->findChild<QWidget*>(QStringLiteral("error"));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(button(rename, "cancel")->isActive());

    // A lost connection frees it too.
    server.dropConnections();
    server.stop();
    // Waits until the client itself has noticed the loss, so that the next save starts without a
    // connection and not on one about to break.
    ASSERT_TRUE(tests::waitUntil([] { return session().api().socketState() != SocketState::connected; }));
    tap(rename, "save");
    ASSERT_TRUE(tests::waitUntil([&] { return button(rename, "save")->isActive(); }));
    // Neither failure ends the flow; the dialog stays open for another try, and it is the cancel
    // that settles the future with false.
    EXPECT_FALSE(result.isDone());
    tap(rename, "cancel");
    ASSERT_TRUE(tests::settles(result));
    EXPECT_FALSE(result.result());
}

// The card grows to its content once the children it was given show, so the
// title, field and buttons all lie inside it, and again when the error line
// appears.
TEST_F(AccountScreenTest, TheDialogCardHoldsEverythingItWasGiven)
{
    auto result = futureOf(showRenameSheet(&window));
    SettingsDialog* rename = dialog("rename");
    ASSERT_NE(rename, nullptr);
    // The card is reached by climbing two parents from the field, so a change in how the dialog
    // nests its widgets has to be followed here.
    auto* card = rename->findChild<InsetField*>(QStringLiteral("handle"))->parentWidget()->parentWidget();
    const auto holdsAll = [&] {
        for (const char* name : {"handle", "save", "cancel"}) {
            auto* child = rename->findChild<QWidget*>(QLatin1String(name));
            const QRect inCard(child->mapTo(card, QPoint(0, 0)), child->size());
            // Lying inside the card is not enough: a layout short of room can squeeze a child and
            // still keep it within the bounds, so its height is compared with its minimum as well.
            if (!card->rect().contains(inCard) || child->height() < child->minimumSizeHint().height())
                return false;
        }
        return true;
    };
    ASSERT_TRUE(tests::waitUntil(holdsAll));
    // Taken only after the first layout has settled; measured earlier, the card's initial growth
    // could pass for the growth caused by the error line.
    const int before = card->height();
    renameRefusal = "username taken";
    type(rename, "handle", QStringLiteral("annex"));
    tap(rename, "save");
    ASSERT_TRUE(tests::waitUntil([&] { return card->height() > before && holdsAll(); }));
    tap(rename, "cancel");
    ASSERT_TRUE(tests::settles(result));
}

TEST_F(AccountScreenTest, ASavedHandleReachesTheSession)
{
    auto result = futureOf(showRenameSheet(&window));
    SettingsDialog* rename = dialog("rename");
    type(rename, "handle", QStringLiteral("Anna_New"));
    tap(rename, "save");
    ASSERT_TRUE(tests::settles(result));
    EXPECT_TRUE(result.result());
    ASSERT_EQ(renames.size(), 1u);
    // The server records the name as it arrives, so the lower case was applied before sending:
    // "Anna_New" goes out as "anna_new".
    EXPECT_EQ(renames[0], "anna_new");
    EXPECT_EQ(session().user()->username(), "anna_new");
}

TEST_F(AccountScreenTest, TheDeleteFlowEndsWithNothingSentWhenClosedAtAnyStep)
{
    // The first three close the warning, the last two the dialog after it where the username is
    // typed. The trace prints the position in this list, so 3 in a failure means cancelTyped.
    enum class Close { keep, outside, escape, cancelTyped, wrongCase };
    for (Close how : {Close::keep, Close::outside, Close::escape, Close::cancelTyped, Close::wrongCase}) {
        SCOPED_TRACE(int(how));
        auto flow = futureOf(showDeleteAccountFlow(&window));
        SettingsDialog* warning = dialog("deleteWarning");
        ASSERT_NE(warning, nullptr);
        if (how == Close::keep) {
            tap(warning, "keep");
        } else if (how == Close::outside) {
            // A point near the dialog's corner, off the card in its middle, so the dialog takes
            // the click as one outside.
            QTest::mouseClick(warning, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
        } else if (how == Close::escape) {
            QTest::keyClick(warning, Qt::Key_Escape);
        } else {
            tap(warning, "continue");
            SettingsDialog* typed = dialog("deleteConfirm");
            ASSERT_NE(typed, nullptr);
            if (how == Close::wrongCase) {
                // Right letters in the wrong case keep the delete button inactive; Escape then has
                // to end the flow from the second step too.
                type(typed, "username", QStringLiteral("ANNA"));
                EXPECT_FALSE(button(typed, "delete")->isActive());
                QTest::keyClick(typed, Qt::Key_Escape);
            } else {
                tap(typed, "cancel");
            }
        }
        ASSERT_TRUE(tests::settles(flow));
        EXPECT_FALSE(flow.result());
        EXPECT_EQ(deletions, 0);
    }
}

TEST_F(AccountScreenTest, TheTypedUsernameDeletesAndTheLastDialogNamesThePurgeDay)
{
    auto flow = futureOf(showDeleteAccountFlow(&window));
    tap(dialog("deleteWarning"), "continue");
    SettingsDialog* typed = dialog("deleteConfirm");
    // The blank at the end is deliberate: it is trimmed, so the button must still become active.
    type(typed, "username", QStringLiteral("anna "));
    ASSERT_TRUE(button(typed, "delete")->isActive());
    tap(typed, "delete");
    SettingsDialog* done = dialog("deleteDone");
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(deletions, 1);
    // The account is already deleted on the server, but the flow settles only once the closing
    // dialog is answered.
    EXPECT_FALSE(flow.isDone());
    tap(done, "ok");
    ASSERT_TRUE(tests::settles(flow));
    EXPECT_TRUE(flow.result());
}

TEST_F(AccountScreenTest, TheAccountsListTheOpenOneAndTheDoorsOpenTheirPages)
{
    QStringList opened;
    // Stands in for the navigation: it notes the title, which comes as a function to be called,
    // and deletes the page handed over, so no page is ever shown.
    auto* screen = new AccountScreen({}, [&](std::function<QString()> title, QWidget* page) {
        opened.append(title());
        delete page;
    });
    window.layout()->addWidget(screen);
    EXPECT_EQ(screen->accountTitles(), QStringList{QStringLiteral("Anna")});
    const AppLocalizations& s = appStrings();
    // Rows are looked up by the same localized strings the app uses, so the test does not depend
    // on the language. The order here is also the order expected in `opened`.
    for (const QString& title : {s.authPassword(), s.accountConnectedServices(), s.sessionsTitle()}) {
        Pressable* row = screen->rowTitled(title);
        ASSERT_NE(row, nullptr) << title.toStdString();
        QTest::keyClick(row, Qt::Key_Return);
    }
    EXPECT_EQ(opened, (QStringList{s.authPassword(), s.accountConnectedServices(), s.sessionsTitle()}));
}

}  // namespace
}  // namespace kestu
