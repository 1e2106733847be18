// Reporting and blocking against the fake server: each reason's road through
// the sheets to the one report it sends, every way of stopping, the block
// dialog's "hide me", and what the message menu says after each.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QLabel>

#include "app/core/app_events.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/moderation/sheet_row.h"
#include "app/moderation/report_sheet.h"
#include "app/net/blocks.h"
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

// Fixture for both dialogs that a person reaches from a message. Tests start a flow, wrap its
// answer in a future, then drive the open sheet by object name with tap and tapRow. They check two
// ends: the answer the caller gets and the requests the fake server recorded. Everything opens
// over one shared window, so a case must let its sheets close before the next one starts, or the
// lookups would find the old ones.
class ReportSheetTest : public ChatFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes first: the handlers below are registered on its server.
        ChatFixture::SetUp();
        // With no press animation a tap has nothing to wait out before its effect shows.
        Pressable::setAnimationDuration(0);
        window.resize(480, 720);
        window.show();
        // Toasts appear over this window; the menu test reads them back through appMessenger().
        installAppMessenger(&window);
        // By default a report is accepted. A test that needs a failure calls server.refuse for the
        // same request kind later on.
        server.on(Envelope::kReportRequest, [](const Envelope&) {
            Envelope reply;
            reply.mutable_report_response()->set_accepted(true);
            return std::optional<Envelope>(reply);
        });
        // The reply repeats the user and the blocked flag of the request, so it fits whichever
        // user a test blocks.
        server.on(Envelope::kSetBlockRequest, [](const Envelope& request) {
            Envelope reply;
            reply.mutable_set_block_response()->set_user_id(request.set_block_request().user_id());
            reply.mutable_set_block_response()->set_blocked(request.set_block_request().blocked());
            return std::optional<Envelope>(reply);
        });
    }

    // Sheet and dialog are looked up on every call and not kept: one flow shows several sheets in
    // turn, and null is how a test sees that none is open.
    QWidget* sheet() { return openReportSheetOf(&window); }
    QWidget* dialog() { return openBlockDialogOf(&window); }
    // The details prompt is a different widget from the sheets, so sheet() does not stand for it;
    // code that may be at either step has to ask both.
    QWidget* ask() const { return window.findChild<QWidget*>(QStringLiteral("askText")); }
    // Clicks the middle of the widget and lets the fake clock settle, so the effects of the click
    // are in place on return. A null target is recorded as a failure, but the assertion leaves
    // only this helper: the calling test goes on.
    void tap(QWidget* target)
    {
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->rect().center());
        FakeClock::settle();
    }
    // Rows are counted from 0 and found by object name, "row 0" being the topmost reason. The wait
    // is needed because the sheet for the next question may not be up yet when the previous tap
    // returns.
    void tapRow(int row)
    {
        ASSERT_TRUE(waitUntil([&] { return sheet() != nullptr; }));
        tap(sheet()->findChild<QWidget*>(QStringLiteral("row %1").arg(row)));
    }
    // Gives the text of every label on the sheet, not just the title, so callers test with
    // contains(). A sheet must be open, since the result of sheet() is used unchecked.
    QStringList sheetTitle()
    {
        QStringList texts;
        for (auto* label : sheet()->findChildren<QLabel*>())
            texts << label->text();
        return texts;
    }
    // Unpacks the reports the server has recorded, oldest first as the server lists them. They add
    // up until clearReceived(), so a test that counts per case has to clear first.
    std::vector<ReportRequest> reports() const
    {
        std::vector<ReportRequest> out;
        for (const Envelope& e : server.received(Envelope::kReportRequest))
            out.push_back(e.report_request());
        return out;
    }

    // Parent of the sheets, the dialog, the menu and the toasts. As a member of the derived
    // fixture it is destroyed before the members of ChatFixture.
    QWidget window;
};

// Each reason walks its own sheets and sends what the reason, kind and
// under-18 answer make of it, with the message's ids.
TEST_F(ReportSheetTest, EachReasonSendsItsReasonAndKind)
{
    // An empty kind or minor means that this question must not come up: the test then goes
    // straight on to wait for the next step. A set value is both the expectation that the sheet
    // appears and the row to tap on it.
    struct Case {
        const char* name;
        int reason;
        std::optional<int> kind;   // the row on the kind sheet
        std::optional<int> minor;  // 0: yes, 1: no
        const char* details;       // typed, or skipped when empty
        ReportReason sent;
        const char* subReason;
    };
    // The two harassment cases pick the same kind, row 0. With "no" to the under-18 question the
    // sub-reason is "targets_me"; with "yes" it becomes "involves_minor", so that answer wins over
    // the kind. Reasons 3 and 7 both go out as OTHER, and only the sub-reason "sexual_services"
    // tells them apart.
    const Case cases[] = {
        {"spam goes straight to the details", 0, {}, {}, "", REPORT_REASON_SPAM, ""},
        {"harassment aimed at me, no minor", 1, 0, 1, "keeps at it", REPORT_REASON_HARASSMENT, "targets_me"},
        {"harassment with a minor", 1, 0, 0, "", REPORT_REASON_HARASSMENT, "involves_minor"},
        {"violence against an animal", 2, 2, 1, "", REPORT_REASON_VIOLENCE, "animal"},
        {"selling sexual services", 3, 1, 1, "", REPORT_REASON_OTHER, "sexual_services"},
        {"fraud", 4, {}, {}, "", REPORT_REASON_FRAUD, ""},
        {"dangerous organisations", 5, {}, {}, "", REPORT_REASON_TERRORISM, ""},
        {"something illegal", 6, {}, {}, "", REPORT_REASON_ILLEGAL, ""},
        {"something else", 7, {}, {}, "  see above  ", REPORT_REASON_OTHER, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the count of exactly one report below would fail from the second case on.
        server.clearReceived();
        // No via and no post id are given here, so the checks at the end also pin the defaults:
        // "chat" and 0.
        auto answer = futureOf(showReportSheet(&window, kChat, boris.id(), {.messageId = 44}));
        FakeClock::settle();
        ASSERT_NE(sheet(), nullptr);
        EXPECT_TRUE(sheetTitle().contains(QStringLiteral("Report this message")));
        tapRow(c.reason);
        if (c.kind) {
            EXPECT_TRUE(sheetTitle().contains(QStringLiteral("What kind?")));
            tapRow(*c.kind);
        }
        if (c.minor) {
            EXPECT_TRUE(sheetTitle().contains(QStringLiteral("Is anyone under 18 involved?")));
            tapRow(*c.minor);
        }
        // Every reason ends at the details prompt, whether or not it asked for kind and age
        // before.
        ASSERT_TRUE(waitUntil([&] { return ask() != nullptr; }));
        // Leaving the details out is not a way of stopping: the left button skips the text, and
        // the report is still sent and answered with true.
        if (QString::fromUtf8(c.details).isEmpty()) {
            tap(ask()->findChild<QWidget*>(QStringLiteral("askTextLeft")));
        } else {
            auto* field = ask()->findChild<InsetField*>(QStringLiteral("askTextField"));
            // Both pointers are checked before typing, because keyClicks needs a live text edit.
            ASSERT_NE(field, nullptr);
            ASSERT_NE(field->textEdit(), nullptr);
            QTest::keyClicks(field->textEdit(), QString::fromUtf8(c.details));
            tap(ask()->findChild<QWidget*>(QStringLiteral("askTextConfirm")));
        }
        // The future has to be finished before result() is read, and the report is looked at only
        // after that.
        ASSERT_TRUE(settles(answer));
        EXPECT_TRUE(answer.result());
        ASSERT_EQ(reports().size(), 1u);
        const ReportRequest sent = reports()[0];
        EXPECT_EQ(sent.reason(), c.sent);
        EXPECT_EQ(sent.sub_reason(), c.subReason);
        // Details are sent without the spaces around them: "  see above  " arrives as "see above".
        EXPECT_EQ(QString::fromStdString(sent.details()), QString::fromUtf8(c.details).trimmed());
        EXPECT_EQ(sent.chat_id(), kChat);
        EXPECT_EQ(sent.target_user_id(), boris.id());
        EXPECT_EQ(sent.message_id(), 44u);
        EXPECT_EQ(sent.post_id(), 0u);
        EXPECT_EQ(sent.via(), "chat");
    }
}

// Stopping at any step sends nothing and answers false: Cancel, a click
// beside the sheet, Escape, and a dismissed details prompt.
TEST_F(ReportSheetTest, StoppingAtAnyStepSendsNothing)
{
    enum class Stop { cancelRow, outside, escape };
    // The rows lead to the step where the flow is stopped. atDetails says whether that step is the
    // prompt or one more sheet, which decides the widget that gets the click or key.
    struct Case {
        const char* name;
        std::vector<int> rows;  // tapped before stopping
        Stop stop;
        bool atDetails;
    };
    // Rows {2, 0} pick violence and its first kind, which leaves the age question open. Row {0}
    // alone is spam, which has no further questions, so the flow is already at the details.
    const Case cases[] = {
        {"cancel on the reasons", {}, Stop::cancelRow, false},
        {"outside on the kinds", {1}, Stop::outside, false},
        {"escape on the minor question", {2, 0}, Stop::escape, false},
        {"details dismissed", {0}, Stop::escape, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This one reports a post from the feed, with chat id 0, so stopping is tried on the other
        // kind of target as well.
        auto answer = futureOf(showReportSheet(&window, 0, boris.id(), {.postId = 9, .via = QStringLiteral("feed")}));
        FakeClock::settle();
        for (const int row : c.rows)
            tapRow(row);
        ASSERT_TRUE(waitUntil([&] { return (c.atDetails ? ask() : sheet()) != nullptr; }));
        QWidget* target = c.atDetails ? ask() : sheet();
        switch (c.stop) {
        case Stop::cancelRow:
            tap(target->findChild<QWidget*>(QStringLiteral("cancel")));
            break;
        case Stop::outside:
            // The widget found is larger than the visible panel: a point 10 pixels in from its
            // corner lies beside the panel and counts as a click outside.
            QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
            break;
        case Stop::escape:
            QTest::keyClick(target, Qt::Key_Escape);
            break;
        }
        ASSERT_TRUE(settles(answer));
        EXPECT_FALSE(answer.result());
        // The answer may be there before the widgets are gone. Waiting here keeps the next case
        // from tapping on a sheet that is closing.
        EXPECT_TRUE(waitUntil([&] { return sheet() == nullptr && ask() == nullptr; }));
    }
    // Nothing is cleared between the cases, so this one check covers all of them.
    EXPECT_TRUE(reports().empty());
}

// An open sheet is worded anew in a new language: its title, its reasons,
// Cancel, and the kinds sheet's subtitle (the reason picked).
TEST_F(ReportSheetTest, AnOpenSheetFollowsALanguageSwitch)
{
    auto answer = futureOf(showReportSheet(&window, 0, boris.id(), {.postId = 9, .via = QStringLiteral("feed")}));
    FakeClock::settle();
    ASSERT_TRUE(waitUntil([&] { return sheet() != nullptr; }));
    // Both lookups return a readable placeholder when the widget is missing, so the comparison
    // fails with a message and no null pointer is followed.
    const auto rowLabel = [this](const QString& name) {
        auto* row = sheet()->findChild<ModerationSheetRow*>(name);
        return row ? row->label() : QStringLiteral("(no row %1)").arg(name);
    };
    const auto label = [this](const char* name) {
        auto* found = sheet()->findChild<QLabel*>(QString::fromLatin1(name));
        return found ? found->text() : QStringLiteral("(no label)");
    };
    // The same sheet stays open through all three languages. English comes last, so the next step
    // starts from it.
    for (const char* code : {"de", "ru", "en"}) {
        const Locale locale = Locale::parse(QString::fromLatin1(code));
        setLocale(locale);
        // The expected words come from the same string tables for that locale, so rewording a
        // translation does not break this test.
        const AppLocalizations strings = lookupAppLocalizations(locale);
        EXPECT_EQ(label("title"), strings.reportThis(strings.reportMessageNoun())) << code;
        EXPECT_EQ(label("subtitle"), strings.reportGoesToUs()) << code;
        EXPECT_EQ(rowLabel(QStringLiteral("row 1")), strings.reportHarassBully()) << code;
        EXPECT_EQ(rowLabel(QStringLiteral("cancel")), strings.commonCancel()) << code;
    }
    // Row 1 is the harassment reason whose label was checked above; the kinds sheet must repeat
    // that label as its subtitle, in the new language too.
    tapRow(1);
    ASSERT_TRUE(waitUntil([&] { return sheet() != nullptr; }));
    const Locale german = Locale::parse(QStringLiteral("de"));
    setLocale(german);
    EXPECT_EQ(label("title"), lookupAppLocalizations(german).reportSubTitle());
    EXPECT_EQ(label("subtitle"), lookupAppLocalizations(german).reportHarassBully());
    // The language is set by a free function and does not go away with the sheet or the window, so
    // the explicit choice is given up here.
    setLocale(std::nullopt);
    // Stopping the flow lets the future finish; the answer is false, as for any cancelled report.
    tap(sheet()->findChild<QWidget*>(QStringLiteral("cancel")));
    ASSERT_TRUE(settles(answer));
    EXPECT_FALSE(answer.result());
}

// The block dialog starts with "hide me" ticked; unticking it sends false;
// Cancel sends nothing. A block is remembered at once.
TEST_F(ReportSheetTest, BlockingAsksWithHideMeTickedAndRemembersTheBlock)
{
    struct Case {
        const char* name;
        bool untick;
        bool cancel;
    };
    const Case cases[] = {{"as it opens", false, false}, {"hide me unticked", true, false}, {"cancelled", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases block the same user. Without clearing, the blocks of the first two would still
        // be remembered when the cancelled case expects none.
        clearBlocks();
        server.clearReceived();
        auto answer = futureOf(confirmBlock(&window, boris.id(), QStringLiteral("Boris")));
        FakeClock::settle();
        ASSERT_NE(dialog(), nullptr);
        EXPECT_EQ(dialog()->findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("Block Boris?"));
        // The box opens ticked, so a single tap turns it off and hide_me must go out as false;
        // untouched, it goes out as true.
        if (c.untick)
            tap(dialog()->findChild<QWidget*>(QStringLiteral("hide me")));
        tap(dialog()->findChild<QWidget*>(QString::fromLatin1(c.cancel ? "cancel" : "block")));
        ASSERT_TRUE(settles(answer));
        EXPECT_EQ(answer.result(), !c.cancel);
        const auto sent = server.received(Envelope::kSetBlockRequest);
        // A cancelled dialog has no request to look into, so the case ends before sent[0] is read.
        if (c.cancel) {
            EXPECT_TRUE(sent.empty());
            EXPECT_FALSE(isBlocked(boris.id()));
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].set_block_request().user_id(), boris.id());
        EXPECT_TRUE(sent[0].set_block_request().blocked());
        EXPECT_EQ(sent[0].set_block_request().hide_me(), !c.untick);
        // Checked as soon as the answer is there, with no further wait: the block must already be
        // remembered by then.
        EXPECT_TRUE(isBlocked(boris.id()));
    }
}

// From the message menu: a sent report is thanked for; a refused one says
// why and thanks nobody; a refused block is not remembered.
TEST_F(ReportSheetTest, TheMenuThanksForASentReportAndSaysWhyOneFailed)
{
    ChatMessage message = chatMessage(7, kChat, boris.id());
    message.set_text("buy cheap watches");
    // The message has to be on the server before the chat is opened, because opening is what loads
    // it.
    onServer = {message};
    auto& chat = open();
    ASSERT_TRUE(loaded());
    const MessageActionTarget target{&chat, message, false, QStringLiteral("Boris")};
    // Opens a new menu for each choice, so its entries are built from the state at that moment. It
    // looks the entry up by title, skips widgets that are not menu entries, and calls choose()
    // directly without a click. False means that no entry has this title.
    const auto choose = [&](const QString& title) {
        PointerMenu* menu = openPointerMenu(&window, {40, 40}, [&](PointerMenu& m) {
            return messageMenuEntries(m, &window, target, {});
        });
        for (QWidget* w : menu->entries())
            if (auto* entry = qobject_cast<PointerMenuEntry*>(w); entry && entry->look().title == title) {
                entry->choose();
                return true;
            }
        return false;
    };
    ASSERT_TRUE(choose(QStringLiteral("Report")));
    tapRow(0);
    ASSERT_TRUE(waitUntil([&] { return ask() != nullptr; }));
    tap(ask()->findChild<QWidget*>(QStringLiteral("askTextLeft")));
    ASSERT_TRUE(waitUntil([&] { return reports().size() == 1; }));
    EXPECT_EQ(reports()[0].message_id(), 7u);
    ASSERT_TRUE(waitUntil([&] { return appMessenger()->isShowing(); }));
    EXPECT_EQ(appMessenger()->currentText(), QStringLiteral("Reported. Thank you — a person will read it."));
    // The first toast has to be gone before the next attempt, or the later wait for a showing
    // toast would be met by the old thanks.
    appMessenger()->hideCurrentSnackBar(SnackBarClosedReason::action);
    ASSERT_TRUE(waitUntil([&] { return !appMessenger()->isShowing(); }));

    // From here on reports are turned down. Row 4 is fraud, which leads straight to the details,
    // so the walk is as short as the first.
    server.refuse(Envelope::kReportRequest, QStringLiteral("slow down"));
    ASSERT_TRUE(choose(QStringLiteral("Report")));
    tapRow(4);
    ASSERT_TRUE(waitUntil([&] { return ask() != nullptr; }));
    tap(ask()->findChild<QWidget*>(QStringLiteral("askTextLeft")));
    ASSERT_TRUE(waitUntil([&] { return appMessenger()->isShowing(); }));
    // The wording of the failure is left open: there must be some text, and it must not be the
    // thanks.
    EXPECT_NE(appMessenger()->currentText(), QStringLiteral("Reported. Thank you — a person will read it."));
    EXPECT_FALSE(appMessenger()->currentText().isEmpty());

    clearBlocks();
    server.refuse(Envelope::kSetBlockRequest, QStringLiteral("try later"));
    appMessenger()->hideCurrentSnackBar(SnackBarClosedReason::action);
    ASSERT_TRUE(choose(QStringLiteral("Block Boris")));
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    tap(dialog()->findChild<QWidget*>(QStringLiteral("block")));
    // A refused request still counts as received, so this shows that the block was really asked
    // for and failed at the server, not that it was never sent.
    ASSERT_TRUE(waitUntil([&] { return server.received(Envelope::kSetBlockRequest).size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return appMessenger()->isShowing(); }));
    EXPECT_NE(appMessenger()->currentText(), QStringLiteral("Blocked. Undo it in Settings → Blocked people."));
    EXPECT_FALSE(isBlocked(boris.id()));
}

}  // namespace
}  // namespace kestu::tests
