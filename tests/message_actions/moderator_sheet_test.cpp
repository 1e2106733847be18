// The staff's quick actions against the fake server: which rows show for which
// ids, what each row asks and sends, every way of stopping, and the outcome's
// snack bar; then the bubble menu's entry for administrators only.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include "app/moderation/moderator_sheet.h"
#include "app/net/session.h"
#include "app/screens/chat/message_menu.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/pointer_menu.h"
#include "app/widgets/pressable.h"
#include "app/widgets/toast.h"
#include "kestu.pb.h"
#include "tests/support/await.h"
#include "tests/support/chat_fixture.h"

namespace kestu::tests {
namespace {

// The whole vectors are compared, so the order of the rows counts as well as their presence. The
// order matters to the tests below, which pick rows by position: with all three ids, row 1 is
// ban_user and row 5 is ban_chat.
TEST(ModeratorRows, RowsFollowTheGivenIds)
{
    struct Case {
        const char* name;
        std::optional<std::uint64_t> chat, user, post;
        std::vector<const char*> actions;
    };
    const Case cases[] = {
        {"a channel post by a user",
         3,
         4,
         5,
         {"hide_post", "ban_user", "unban_user", "block_account", "unblock_account", "ban_chat", "unban_chat"}},
        {"a direct chat's message", {}, 4, {}, {"ban_user", "unban_user", "block_account", "unblock_account"}},
        {"a channel's page", 3, {}, {}, {"ban_chat", "unban_chat"}},
        {"ids of 0 count as absent", 0, 0, 0, {}},
        {"a post by a user outside a channel", {}, 4, 5, {"hide_post", "ban_user", "unban_user", "block_account",
                                                          "unblock_account"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> got;
        for (const ModeratorRow& row : moderatorRows(c.chat, c.user, c.post))
            got.push_back(row.action.toStdString());
        EXPECT_EQ(got, std::vector<std::string>(c.actions.begin(), c.actions.end()));
    }
    // The flag adds one more length, 0, at the end. It is the fifth choice when blocking an
    // account, where hours of 0 stand for a block without end.
    EXPECT_EQ(moderatorLengths(false), (std::vector<std::uint32_t>{1, 24, 168, 720}));
    EXPECT_EQ(moderatorLengths(true), (std::vector<std::uint32_t>{1, 24, 168, 720, 0}));
}

// Drives the sheet through real clicks on a shown window and reads the outcome in two places: the
// requests the fake server received and the app messenger's snack bar. The server answers each
// action with success unless a test tells it to refuse.
class ModeratorSheetTest : public ChatFixture {
protected:
    void SetUp() override
    {
        ChatFixture::SetUp();
        Pressable::setAnimationDuration(0);
        window.resize(480, 720);
        window.show();
        // The tests read the outcome through appMessenger(), so the messenger has to be installed
        // on this window before an action finishes.
        installAppMessenger(&window);
        server.on(Envelope::kAdminActRequest, [](const Envelope&) {
            Envelope reply;
            reply.mutable_admin_moderation_response()->set_admin(true);
            return std::optional<Envelope>(reply);
        });
    }

    // These three look the dialog up afresh on each call and give null when it is not open. The
    // waits below rely on that, both for a dialog appearing and for it going away.
    QWidget* sheet() { return openModeratorSheetOf(&window); }
    QWidget* lengths() { return openModeratorLengthOf(&window); }
    QWidget* ask() const { return window.findChild<QWidget*>(QStringLiteral("askText")); }
    void tap(QWidget* target)
    {
        // A failed ASSERT leaves only this helper, not the test that called it; the null widget is
        // then simply not clicked and the test goes on to its next check.
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->rect().center());
        FakeClock::settle();
    }
    // Gives copies of the action requests the server holds since it was last cleared, in the form
    // the checks need.
    std::vector<AdminActRequest> sent() const
    {
        std::vector<AdminActRequest> out;
        for (const Envelope& e : server.received(Envelope::kAdminActRequest))
            out.push_back(e.admin_act_request());
        return out;
    }
    // A bar left over from one case would satisfy the next case's wait for a snack bar at once,
    // and its old text would be read as the new result. So the bar is hidden and its going is
    // awaited.
    void dropSnackBar()
    {
        if (appMessenger()->isShowing())
            appMessenger()->hideCurrentSnackBar(SnackBarClosedReason::action);
        ASSERT_TRUE(waitUntil([&] { return !appMessenger()->isShowing(); }));
    }

    QWidget window;
};

// Each row's road from the sheet to the one request it sends.
TEST_F(ModeratorSheetTest, EachRowSendsItsActionWithLengthAndReason)
{
    struct Case {
        const char* name;
        int row;                    // on the seven-row sheet
        // An index into the offered lengths, not a number of hours: among 1, 24, 168, 720 and 0,
        // choice 2 means 168 hours and choice 4 means 0.
        std::optional<int> length;  // the choice on the length dialog
        int lengthsOffered;
        // An empty string and nullptr differ: with "" the reason dialog opens and is confirmed
        // untouched, with nullptr it must not open at all.
        const char* reason;  // typed before confirming (nullptr: no reason asked)
        const char* action;
        std::uint64_t id;
        std::uint32_t hours;
    };
    const Case cases[] = {
        {"take the post off", 0, {}, 0, "  spam links ", "hide_post", 50, 0},
        {"pause a person for a week", 1, 2, 4, "flooding", "ban_user", 40, 168},
        {"lift the pause at once", 2, {}, 0, nullptr, "unban_user", 40, 0},
        {"block for ever with an empty reason", 3, 4, 5, "", "block_account", 40, 0},
        {"block for an hour", 3, 0, 5, "x", "block_account", 40, 1},
        {"unblock at once", 4, {}, 0, nullptr, "unblock_account", 40, 0},
        {"pause the channel for 30 days", 5, 3, 4, "raids", "ban_chat", 30, 720},
        {"lift the channel's pause", 6, {}, 0, nullptr, "unban_chat", 30, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the wait for exactly one request would count those of the earlier cases
        // too.
        server.clearReceived();
        // The chat, the user and the post get different ids, 30, 40 and 50, so the id in the
        // request shows which of them the row acted on.
        auto closing = futureOf(showModeratorSheet(&window, 30, 40, 50));
        FakeClock::settle();
        ASSERT_NE(sheet(), nullptr);
        tap(sheet()->findChild<QWidget*>(QStringLiteral("row %1").arg(c.row)));
        // The sheet's own task ends as soon as a row is chosen. The length and the reason are
        // asked afterwards, so its end does not mean that the request has gone out.
        ASSERT_TRUE(settles(closing));
        if (c.length) {
            ASSERT_TRUE(waitUntil([&] { return lengths() != nullptr; }));
            // The choices are named from 0 without gaps, so counting stops at the first name not
            // found: 5 for blocking an account, 4 for the pauses.
            int offered = 0;
            while (lengths()->findChild<QWidget*>(QStringLiteral("choice %1").arg(offered)))
                ++offered;
            EXPECT_EQ(offered, c.lengthsOffered);
            tap(lengths()->findChild<QWidget*>(QStringLiteral("choice %1").arg(*c.length)));
        }
        if (c.reason) {
            ASSERT_TRUE(waitUntil([&] { return ask() != nullptr; }));
            auto* field = ask()->findChild<InsetField*>(QStringLiteral("askTextField"));
            ASSERT_NE(field, nullptr);
            QTest::keyClicks(field->lineEdit(), QString::fromUtf8(c.reason));
            tap(ask()->findChild<QWidget*>(QStringLiteral("askTextConfirm")));
        } else {
            EXPECT_EQ(ask(), nullptr);
        }
        ASSERT_TRUE(waitUntil([&] { return sent().size() == 1; }));
        // Taken as a copy because sent() returns a temporary vector, which is gone at the end of
        // this statement.
        const AdminActRequest act = sent()[0];
        EXPECT_EQ(act.action(), c.action);
        EXPECT_EQ(act.id(), c.id);
        EXPECT_EQ(act.hours(), c.hours);
        // Spaces around the reason are dropped before sending, so "  spam links " arrives as "spam
        // links". Rows that ask for no reason send an empty one.
        EXPECT_EQ(QString::fromStdString(act.reason()), c.reason ? QString::fromUtf8(c.reason).trimmed() : QString());
        EXPECT_FALSE(act.has_report_id());
        ASSERT_TRUE(waitUntil([&] { return appMessenger()->isShowing(); }));
        EXPECT_EQ(appMessenger()->currentText(), QStringLiteral("Done"));
        dropSnackBar();
    }
}

// Dismissing the sheet, the length dialog or the reason dialog sends nothing;
// a refusal says so; the reason stops at 200 characters.
TEST_F(ModeratorSheetTest, StoppingSendsNothingAndFailuresAreSaid)
{
    struct Case {
        const char* name;
        int row;
        bool atLength;  // else at the reason
    };
    const Case stops[] = {
        {"the length dialog dismissed", 1, true},
        {"the reason cancelled after a length", 5, false},
        {"the post's reason cancelled", 0, false},
    };
    for (const Case& c : stops) {
        SCOPED_TRACE(c.name);
        auto closing = futureOf(showModeratorSheet(&window, 30, 40, 50));
        FakeClock::settle();
        tap(sheet()->findChild<QWidget*>(QStringLiteral("row %1").arg(c.row)));
        if (c.atLength) {
            ASSERT_TRUE(waitUntil([&] { return lengths() != nullptr; }));
            QTest::keyClick(lengths(), Qt::Key_Escape);
        } else {
            // Row 0 takes a post off and has no length, so it goes straight to the reason. Row 5
            // must pass the length dialog first; choice 1 there is 24 hours.
            if (c.row != 0) {
                ASSERT_TRUE(waitUntil([&] { return lengths() != nullptr; }));
                tap(lengths()->findChild<QWidget*>(QStringLiteral("choice 1")));
            }
            ASSERT_TRUE(waitUntil([&] { return ask() != nullptr; }));
            tap(ask()->findChild<QWidget*>(QStringLiteral("askTextLeft")));
        }
        // Lets pending work run before the checks, so that a request sent by mistake would have
        // arrived by then.
        FakeClock::settle();
        EXPECT_TRUE(waitUntil([&] { return !lengths() && !ask(); }));
        EXPECT_TRUE(sent().empty());
        EXPECT_FALSE(appMessenger()->isShowing());
    }
    // A click beside the sheet closes it with nothing sent.
    auto closing = futureOf(showModeratorSheet(&window, 30, 40, 50));
    FakeClock::settle();
    // The point is in the sheet widget's own coordinates: the widget also covers the space beside
    // its visible part and takes the click there.
    QTest::mouseClick(sheet(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    ASSERT_TRUE(settles(closing));
    EXPECT_TRUE(sent().empty());

    // No ids at all: no sheet.
    auto nothing = futureOf(showModeratorSheet(&window, 0, std::nullopt, 0));
    ASSERT_TRUE(settles(nothing));
    EXPECT_EQ(sheet(), nullptr);

    // Refused: "Could not do it"; the reason is cut at 200 characters.
    server.refuse(Envelope::kAdminActRequest, QStringLiteral("forbidden"));
    auto refused = futureOf(showModeratorSheet(&window, 30, 40, 50));
    FakeClock::settle();
    tap(sheet()->findChild<QWidget*>(QStringLiteral("row 0")));
    ASSERT_TRUE(waitUntil([&] { return ask() != nullptr; }));
    auto* field = ask()->findChild<InsetField*>(QStringLiteral("askTextField"));
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field->lineEdit(), QString(201, u'r'));
    tap(ask()->findChild<QWidget*>(QStringLiteral("askTextConfirm")));
    // Received requests are not cleared in this test, so a count of 1 also confirms that none of
    // the stops above sent anything.
    ASSERT_TRUE(waitUntil([&] { return sent().size() == 1; }));
    EXPECT_EQ(sent()[0].reason(), std::string(200, 'r'));
    ASSERT_TRUE(waitUntil([&] { return appMessenger()->isShowing(); }));
    EXPECT_EQ(appMessenger()->currentText(), QStringLiteral("Could not do it"));
}

// The bubble's menu offers the sheet to administrators only, on other
// people's messages, with the chat's rows outside direct chats.
TEST_F(ModeratorSheetTest, TheBubbleMenuOffersItToAdministrators)
{
    ChatMessage message = chatMessage(7, kChat, boris.id());
    message.set_text("hello");
    onServer = {message};
    auto& chat = open();
    ASSERT_TRUE(loaded());
    const MessageActionTarget target{&chat, message, false, QStringLiteral("Boris")};
    // Opens the menu and returns it with its titles, so the caller can go on to use or delete it.
    // When no menu is found the pointer is null and the list empty.
    const auto entryTitles = [&] {
        QStringList titles;
        showMessageActions(&window, {40, 40}, target);
        FakeClock::settle();
        PointerMenu* menu = window.findChild<PointerMenu*>();
        EXPECT_NE(menu, nullptr);
        if (!menu)
            return std::pair{menu, titles};
        // The list may hold widgets other than entries, so only those that cast to an entry give a
        // title.
        for (QWidget* w : menu->entries())
            if (auto* entry = qobject_cast<PointerMenuEntry*>(w))
                titles << entry->look().title;
        return std::pair{menu, titles};
    };
    session().isAdmin.setValue(false);
    {
        auto [menu, titles] = entryTitles();
        EXPECT_FALSE(titles.contains(QStringLiteral("Moderator tools")));
        ASSERT_NE(menu, nullptr);
        // The first menu has to go before the second is opened, as findChild could otherwise
        // return the old one with its old titles.
        delete menu;
        FakeClock::settle();
    }
    session().isAdmin.setValue(true);
    auto [menu, titles] = entryTitles();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(titles.contains(QStringLiteral("Moderator tools")));
    // Moderator tools come last before Cancel.
    EXPECT_EQ(titles.indexOf(QStringLiteral("Moderator tools")), titles.size() - 2);
    // Calling choose() directly needs no mouse click, so the clock need not be moved past the time
    // in which a fresh menu ignores clicks.
    for (QWidget* w : menu->entries())
        if (auto* entry = qobject_cast<PointerMenuEntry*>(w); entry && entry->look().title == u"Moderator tools")
            entry->choose();
    ASSERT_TRUE(waitUntil([&] { return sheet() != nullptr; }));
    // A group: the person's four rows and the chat's two.
    int rows = 0;
    // No hide_post row is counted here; with it there would be seven.
    while (sheet()->findChild<QWidget*>(QStringLiteral("row %1").arg(rows)))
        ++rows;
    EXPECT_EQ(rows, 6);
    QTest::keyClick(sheet(), Qt::Key_Escape);
    session().isAdmin.setValue(false);
}

}  // namespace
}  // namespace kestu::tests
