// The poll card's votes and the new-poll sheet against the fake server.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/chat/chat_sheet.h"
#include "app/screens/chat/poll_card.h"
#include "app/widgets/buttons.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/toast.h"
#include "tests/support/chat_fixture.h"

namespace kestu::tests {
namespace {

// Each tuple is an option's id, its votes and whether it is my choice; the text comes from the id.
// The voter count is set apart from the votes and is not summed from them, so a test that cares
// about the footer must pass it.
Poll pollOf(bool multi, std::vector<std::tuple<std::uint32_t, std::uint32_t, bool>> options, std::uint32_t voters = 0)
{
    Poll poll;
    poll.set_multi(multi);
    poll.set_voters(voters);
    for (const auto& [id, votes, mine] : options) {
        PollOption* option = poll.add_options();
        option->set_id(id);
        option->set_text("option " + std::to_string(id));
        option->set_votes(votes);
        option->set_mine(mine);
    }
    return poll;
}

// The window is shown before the messenger is installed on it, and it is destroyed before the base
// fixture's own TearDown, the reverse of the set-up order. Sheets opened on it therefore go first.
class Polls : public ChatFixture {
protected:
    void SetUp() override
    {
        ChatFixture::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(420, 800);
        window->show();
        installAppMessenger(window.get());
    }
    void TearDown() override
    {
        window.reset();
        ChatFixture::TearDown();
    }

    // Taps one option on a fresh card and returns the option ids of the request that follows. An
    // empty result is a real answer, a vote taken back, so a request that never came returns 9999,
    // an id no poll here uses.
    std::vector<std::uint32_t> vote(const Poll& poll, int index)
    {
        // Several votes run in one test, so earlier requests are dropped first; otherwise the wait
        // below could match the vote of the previous call.
        server.clearReceived();
        PollCard card(55, poll);
        card.measure(300);
        EXPECT_TRUE(card.tap(index));
        const auto sent = server.waitForRequest(Envelope::kVotePoll);
        if (!sent)
            return {9999};
        EXPECT_EQ(sent->vote_poll().message_id(), 55u);
        return {sent->vote_poll().option_ids().begin(), sent->vote_poll().option_ids().end()};
    }

    // QLineEdit emits textEdited for a user's typing but not for setText, so the signal is sent by
    // hand to reach code that listens for edits.
    void type(InsetField* field, const QString& text)
    {
        field->lineEdit()->setText(text);
        Q_EMIT field->lineEdit()->textEdited(text);
    }

    // The server is back: the client's reconnect waits on the fake clock.
    bool reconnect()
    {
        // Each round moves the clock by 1000 and then gives the socket a bounded wait, so a client
        // that never comes back ends in false after 30 rounds instead of hanging the test.
        for (int i = 0; i < 30; ++i) {
            clock.advance(1000);
            if (waitUntil([] { return session().api().socketState() == SocketState::connected; }, 300))
                return true;
        }
        return false;
    }

    std::unique_ptr<QWidget> window;
};

TEST_F(Polls, ATapSendsTheWholeNewChoice)
{
    const Poll single = pollOf(false, {{1, 3, true}, {2, 1, false}});
    EXPECT_EQ(vote(single, 0), std::vector<std::uint32_t>{});  // my vote taken back
    // In a single-choice poll the new vote replaces the old one: option 1 was mine, and tapping
    // option 2 sends {2}, not {1, 2}.
    EXPECT_EQ(vote(single, 1), std::vector<std::uint32_t>{2});
    const Poll multi = pollOf(true, {{1, 3, true}, {2, 1, false}, {3, 0, true}});
    EXPECT_EQ(vote(multi, 1), (std::vector<std::uint32_t>{1, 2, 3}));  // the whole set, in the poll's order
    // Each call builds a new card from the same poll, so this tap starts again from {1, 3}, not
    // from the three ids sent above; taking 3 out leaves {1}.
    EXPECT_EQ(vote(multi, 2), std::vector<std::uint32_t>{1});
}

TEST_F(Polls, RowsAreFoundByPlaceAndAnOfflineTapOnlySaysWhy)
{
    PollCard card(55, pollOf(false, {{1, 1, false}, {2, 7, false}}, 8));
    const double height = card.measure(300);
    EXPECT_EQ(height, 2 * PollCard::kRowHeight + PollCard::kFooterHeight);
    EXPECT_EQ(card.optionAt({10, 1}), 0);
    EXPECT_EQ(card.optionAt({10, PollCard::kRowHeight + 1}), 1);
    // Two rows end at twice the row height, so a point just past that must give no option rather
    // than the last row.
    EXPECT_EQ(card.optionAt({10, 2 * PollCard::kRowHeight + 2}), std::nullopt);  // the footer
    EXPECT_EQ(pollFooter(card.poll()), appStrings().pollVoters(8));
    EXPECT_EQ(pollFooter(pollOf(true, {{1, 0, false}})),
              appStrings().pollVoters(0) + QStringLiteral(" · ") + appStrings().pollMultiHint());

    server.stop();
    // The tap is judged by the client's own view of the socket, so the test waits until the client
    // has noticed that the server is gone.
    ASSERT_TRUE(waitUntil([] { return session().api().socketState() != SocketState::connected; }));
    // Offline, tap reports false and leaves a toast with the reason; it must not let an exception
    // out to the caller.
    EXPECT_NO_THROW(EXPECT_FALSE(card.tap(1)));
    EXPECT_FALSE(appMessenger()->currentText().isEmpty());
}

TEST(PollRules, SendIsReadyOnlyWithAQuestionAndTwoFilledOptions)
{
    // The filled list is checked apart from readiness: a blank question makes the poll not ready,
    // yet both of its options still count as filled.
    struct Case {
        const char* what;
        QString question;
        QStringList fields;
        bool ready;
        QStringList filled;
    };
    const Case cases[] = {
        {"one option", QStringLiteral("Day?"), {QStringLiteral("Sat"), QString()}, false, {QStringLiteral("Sat")}},
        {"blank question", QStringLiteral("   "), {QStringLiteral("Sat"), QStringLiteral("Sun")}, false,
         {QStringLiteral("Sat"), QStringLiteral("Sun")}},
        {"space-only option", QStringLiteral("Day?"), {QStringLiteral("Sat"), QStringLiteral("   ")}, false,
         {QStringLiteral("Sat")}},
        {"trimmed, gaps left out", QStringLiteral(" Day? "),
         {QStringLiteral("  Sat "), QString(), QStringLiteral("Sun")}, true,
         {QStringLiteral("Sat"), QStringLiteral("Sun")}},
    };
    for (const Case& c : cases) {
        // In the last case the question trims to "Day?" and the fields "  Sat ", empty and "Sun"
        // give two options, which is just enough to be ready.
        EXPECT_EQ(pollReady(c.question, c.fields), c.ready) << c.what;
        EXPECT_EQ(pollFilledOptions(c.fields), c.filled) << c.what;
    }
}

TEST_F(Polls, TheSheetGrowsToTenFieldsAndSendsTrimmedOptions)
{
    auto* sheet = new PollSheet(kChat);
    // The guarded pointer turns null when the holder is deleted, which is how the test tells a
    // sheet that stayed open from one that closed.
    QPointer<ChatSheet> holder = openChatSheet(window.get(), sheet, {});
    ASSERT_TRUE(holder);
    EXPECT_EQ(sheet->optionFieldCount(), 2);
    EXPECT_FALSE(sheet->ready());
    EXPECT_FALSE(sheet->sendButton()->hasTap());
    type(sheet->questionField(), QStringLiteral("  Which day? "));
    type(sheet->optionField(0), QStringLiteral(" Saturday "));
    EXPECT_FALSE(sheet->sendButton()->hasTap());
    // The sheet opens with two fields, so the loop starts at 2 and adds eight. The add button has
    // to be there before each of them and is gone at ten.
    for (int i = 2; i < kPollMaxOptionFields; ++i) {
        EXPECT_FALSE(sheet->addButton()->isHidden());
        sheet->addOption();
    }
    EXPECT_EQ(sheet->optionFieldCount(), 10);
    EXPECT_TRUE(sheet->addButton()->isHidden());
    // Added fields take the whole width, as the first ones do.
    EXPECT_TRUE(waitUntil([&] {
        return sheet->optionField(9)->isVisible() && sheet->optionField(9)->width() == sheet->optionField(0)->width();
    }));
    // Hiding the button is not the sole guard: a direct call on a full sheet must also leave the
    // count at ten.
    sheet->addOption();
    EXPECT_EQ(sheet->optionFieldCount(), 10);
    type(sheet->optionField(9), QStringLiteral("Sunday"));
    // Now fields 0 and 9 hold text, field 4 holds spaces and the others are empty. The request
    // further down must carry just "Saturday" and "Sunday", in field order.
    type(sheet->optionField(4), QStringLiteral("   "));
    EXPECT_TRUE(sheet->sendButton()->hasTap());
    QTest::mouseClick(sheet->multiRow(), Qt::LeftButton);
    EXPECT_TRUE(sheet->multiRow()->value());

    // Offline the sheet stays with what was written.
    server.stop();
    ASSERT_TRUE(waitUntil([] { return session().api().socketState() != SocketState::connected; }));
    EXPECT_NO_THROW(sheet->send());
    EXPECT_TRUE(holder);
    EXPECT_FALSE(appMessenger()->currentText().isEmpty());
    // The field still has its outer spaces: trimming is applied to what is sent, not written back
    // into the sheet.
    EXPECT_EQ(sheet->optionField(0)->text(), QStringLiteral(" Saturday "));

    ASSERT_TRUE(server.start());
    ASSERT_TRUE(reconnect());
    // The same sheet is sent again after the failure, so its text and multi choice must have
    // survived; clearing the log makes the next send-message request the one from this call.
    server.clearReceived();
    sheet->send();
    const auto sent = server.waitForRequest(Envelope::kSendMessage);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->send_message().text(), "Which day?");
    ASSERT_EQ(sent->send_message().poll_options_size(), 2);
    EXPECT_EQ(sent->send_message().poll_options(0), "Saturday");
    EXPECT_EQ(sent->send_message().poll_options(1), "Sunday");
    EXPECT_TRUE(sent->send_message().poll_multi());
    EXPECT_TRUE(waitUntil([&] { return holder.isNull(); }));
}

// Tab walks the fields as they stand: from the question to each option in
// turn, an added one included, and only then to the button that adds one.
TEST_F(Polls, TabGoesFromTheQuestionThroughTheOptionsInOrder)
{
    auto* sheet = new PollSheet(kChat);
    QPointer<ChatSheet> holder = openChatSheet(window.get(), sheet, {});
    ASSERT_TRUE(holder);
    sheet->addOption();
    ASSERT_TRUE(waitUntil([&] { return sheet->optionField(2)->isVisible(); }));
    // A widget reports keyboard focus only while its window is active, so without this the focus
    // checks below could not pass.
    QApplication::setActiveWindow(window.get());
    sheet->questionField()->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return sheet->questionField()->hasFocus(); }));
    QList<QWidget*> order{sheet->questionField()};
    for (int i = 0; i < sheet->optionFieldCount(); ++i)
        order << sheet->optionField(i);
    order << sheet->addButton();
    // With one added option the order is the question, options 0 to 2 and the add button, so four
    // Tab presses are checked.
    for (qsizetype i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Focus may land on a field's inner line edit instead of the field itself, so a focused
        // descendant counts as well.
        EXPECT_TRUE(order[i]->hasFocus() || order[i]->isAncestorOf(QApplication::focusWidget()))
            << "step " << i << ": " << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    }
    EXPECT_EQ(sheet->optionFieldCount(), 3) << "typing added no option";
}

}  // namespace
}  // namespace kestu::tests
