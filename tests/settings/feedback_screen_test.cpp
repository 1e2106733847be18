/*
 * Tests the feedback page from the typed message to the server's answer. The fixture signs in,
 * shows the screen and scripts a handler that records each request and then accepts it, refuses it
 * or leaves it unanswered. The tests set that behaviour first, press the send button and then
 * compare the recorded requests with the screen's sending and sent states and the notice. Since
 * sending is asynchronous, results are waited for, and a short real wait comes before the checks
 * that nothing more was sent.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/core/locale.h"
#include "app/screens/settings/feedback_screen.h"
#include "app/widgets/buttons.h"
#include "app/widgets/toast.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

class FeedbackScreenTest : public tests::SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        Pressable::setAnimationDuration(0);
        // Records every request before deciding on the answer, so held ones count in received too.
        // Returning nullopt sends no reply and leaves the screen in its sending state.
        server.on(Envelope::kFeedbackRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            received.push_back(request.feedback_request());
            if (holdReplies) {
                held.push_back(request);
                return std::nullopt;
            }
            Envelope reply;
            // While a test leaves refusal alone, the reply carries no error text and the screen
            // counts the message as sent.
            reply.mutable_feedback_response()->set_error(refusal);
            return reply;
        });
        signIn({{anna, QStringLiteral("tok-anna")}});
        window.resize(420, 700);
        new QVBoxLayout(&window);
        installAppMessenger(&window);
        screen = new FeedbackScreen;
        window.layout()->addWidget(screen);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void press() { QTest::keyClick(screen->sendButton(), Qt::Key_Return); }

    QWidget window;
    // Owned by the window through its layout, so the fixture doesn't delete it.
    FeedbackScreen* screen = nullptr;
    std::vector<FeedbackRequest> received;
    // Keeps whole envelopes, because a late reply has to be given to the request it answers.
    std::vector<Envelope> held;
    bool holdReplies = false;
    std::string refusal;
};

TEST(FeedbackTags, TheChosenTagsGoInTheirFixedOrder)
{
    struct Case {
        std::array<bool, 3> chosen;
        const char* text;
    };
    // The position in the array decides the order: 0 is bug, 1 is feedback, 2 is wish. Tags that
    // are off leave no stray comma, so the first and the last give "bug,wish".
    const Case cases[] = {
        {{false, true, false}, "feedback"},
        {{true, true, true}, "bug,feedback,wish"},
        {{true, false, true}, "bug,wish"},
        {{false, false, false}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FeedbackScreen::tagText(c.chosen), QString::fromLatin1(c.text));
}

TEST_F(FeedbackScreenTest, ABlankMessageSendsNothing)
{
    screen->field()->setPlainText(QStringLiteral("  \n\t \n "));
    press();
    // Nothing is expected to happen, so there is no state to wait for; the pause gives a wrongly
    // sent request time to arrive.
    QTest::qWait(50);
    EXPECT_TRUE(received.empty());
    EXPECT_FALSE(screen->sending());
    EXPECT_FALSE(appMessenger()->isShowing());
}

TEST_F(FeedbackScreenTest, TheTrimmedMessageGoesWithTheChosenTagsAndThePageSaysThankYou)
{
    screen->field()->setPlainText(QStringLiteral("  first line\nsecond line \n"));
    QTest::keyClick(screen->chip(0), Qt::Key_Return);  // bug on
    // The feedback tag is on when the page opens, so a single press takes it off and only bug is
    // sent.
    QTest::keyClick(screen->chip(1), Qt::Key_Return);  // feedback off
    EXPECT_TRUE(screen->tagOn(0));
    EXPECT_FALSE(screen->tagOn(1));
    press();
    ASSERT_TRUE(tests::waitUntil([&] { return screen->sent(); }));
    ASSERT_EQ(received.size(), 1u);
    // Only the outer white space goes; the line break inside the message stays.
    EXPECT_EQ(received[0].text(), "first line\nsecond line");
    EXPECT_EQ(received[0].tags(), "bug");
    EXPECT_FALSE(screen->sending());
}

TEST_F(FeedbackScreenTest, ARefusalKeepsTheMessageAndSaysWhy)
{
    refusal = "too_long";
    screen->field()->setPlainText(QStringLiteral("hello"));
    press();
    ASSERT_TRUE(tests::waitUntil([&] { return appMessenger()->isShowing(); }));
    EXPECT_EQ(appMessenger()->currentText(), appStrings().feedbackCouldNotSend(QStringLiteral("too_long")));
    EXPECT_EQ(screen->field()->toPlainText(), QStringLiteral("hello"));
    EXPECT_FALSE(screen->sent());
    EXPECT_FALSE(screen->sending());
    // The button is hidden during sending and has to come back after a refusal, so that the kept
    // text can be sent again.
    EXPECT_TRUE(screen->sendButton()->isVisibleTo(screen));
}

TEST_F(FeedbackScreenTest, ASecondPressWhileSendingIsIgnored)
{
    holdReplies = true;
    screen->field()->setPlainText(QStringLiteral("twice"));
    press();
    ASSERT_TRUE(tests::waitUntil([&] { return received.size() == 1; }));
    EXPECT_TRUE(screen->sending());
    EXPECT_FALSE(screen->sendButton()->isVisibleTo(screen));
    // Called directly because the button is hidden by now. This shows that send() itself turns
    // down a second call instead of relying on the button.
    screen->send();
    QTest::qWait(50);
    EXPECT_EQ(received.size(), 1u);

    Envelope reply;
    reply.mutable_feedback_response();
    server.reply(held.front(), reply);
    ASSERT_TRUE(tests::waitUntil([&] { return screen->sent(); }));
}

TEST_F(FeedbackScreenTest, WithoutAConnectionTheNoticeCarriesTheTransportFailure)
{
    server.dropConnections();
    // Dropping the connections alone would let the client connect again, so the server stops as
    // well.
    server.stop();
    ASSERT_TRUE(tests::waitUntil([] { return session().api().socketState() != SocketState::connected; }));
    screen->field()->setPlainText(QStringLiteral("offline"));
    press();
    ASSERT_TRUE(tests::waitUntil([&] { return appMessenger()->isShowing(); }));
    // With an empty reason the text is just its fixed beginning, so the check doesn't depend on
    // how the transport words its failure.
    EXPECT_TRUE(appMessenger()->currentText().startsWith(appStrings().feedbackCouldNotSend(QString())));
    EXPECT_FALSE(screen->sending());
}

}  // namespace
}  // namespace kestu
