// The thread sheet against the fake server: the load and the live replies
// merged by id, the time limit, the reply composer and GIF replies.
#include <gtest/gtest.h>

#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QWidget>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/chat/thread_sheet.h"
#include "app/text/emote_text.h"
#include "app/widgets/controls.h"
#include "app/widgets/toast.h"
#include "tests/support/chat_fixture.h"

namespace kestu::tests {
namespace {

constexpr std::uint64_t kRoot = 10;
// replyTo and the plain tests need the chat id outside the fixture, so it is written here a second
// time. SetUp asserts that it equals kChat, which keeps the two from drifting apart.
constexpr std::uint64_t kThreadChat = 5;  // the fixture's chat

ChatMessage replyTo(std::uint64_t id, std::uint64_t root, std::uint64_t sender = 202)
{
    ChatMessage m = chatMessage(id, kThreadChat, sender);
    m.set_reply_to(root);
    return m;
}

std::vector<std::uint64_t> threadIds(const ThreadView& view) { return idsOf(view.replies()); }

// Holds the load open: the view asks for its thread in SetUp and gets no reply until a test calls
// answer or server.reply. A test can therefore push live replies, move the clock or refuse the
// load while the view is still loading.
class ThreadSheet : public ChatFixture {
protected:
    void SetUp() override
    {
        ChatFixture::SetUp();
        // Returning nullopt leaves the request unanswered. The saved envelope is what server.reply
        // later needs to answer this very request.
        server.on(Envelope::kThreadRequest, [this](const Envelope& request) -> std::optional<Envelope> {
            threadAsks.push_back(request);
            return std::nullopt;
        });
        window = std::make_unique<QWidget>();
        window->resize(420, 800);
        // Installed before the view exists, so that toasts raised by the view have a messenger for
        // toast() to read.
        installAppMessenger(window.get());
        open();
        ASSERT_TRUE(loaded());
        ASSERT_EQ(kThreadChat, kChat);
        // The window is the parent and owns the view, so the raw pointer is valid until TearDown
        // resets the window.
        view = new ThreadView(*controller, chatMessage(kRoot, kChat, 202, "Lunch where?"), window.get());
        // answer and several tests read threadAsks.at(0) or [0] without a check, so no test may
        // start before the request has arrived.
        ASSERT_TRUE(waitUntil([this] { return !threadAsks.empty(); }));
    }

    void TearDown() override
    {
        // Deletes the view along with its window before the base fixture is torn down, because the
        // view was built on the fixture's controller.
        window.reset();
        ChatFixture::TearDown();
    }

    // The default root text differs from the "Lunch where?" the view was built with, so a test can
    // tell whether the server's copy of the root replaced the local one.
    void answer(std::vector<ChatMessage> replies, const std::string& rootText = "Lunch where? (server)")
    {
        Envelope reply;
        auto* thread = reply.mutable_thread_response();
        *thread->mutable_root() = chatMessage(kRoot, kChat, 202, rootText);
        for (const ChatMessage& m : replies)
            *thread->add_replies() = m;
        server.reply(threadAsks.at(0), reply);
    }

    // Empty both when no toast is showing and when there is no messenger.
    QString toast() const { return appMessenger() ? appMessenger()->currentText() : QString(); }

    std::vector<Envelope> threadAsks;
    std::unique_ptr<QWidget> window;
    ThreadView* view = nullptr;
};

TEST_F(ThreadSheet, LiveRepliesAndTheAnswerAreHeldOnceInIdOrder)
{
    EXPECT_EQ(threadAsks[0].thread_request().message_id(), kRoot);
    EXPECT_TRUE(view->loading());
    push(replyTo(14, kRoot));
    push(replyTo(15, 99));  // another thread of the same chat
    push(replyTo(14, kRoot));  // the echo again
    ASSERT_TRUE(waitUntil([&] { return threadIds(*view) == std::vector<std::uint64_t>{14}; }));

    // Reply 14 is already held from the push and comes again in the answer, while 12 is new and
    // older. The merge must put 12 in front and keep one 14.
    answer({replyTo(12, kRoot), replyTo(14, kRoot)});
    ASSERT_TRUE(waitUntil([&] { return !view->loading(); }));
    EXPECT_EQ(threadIds(*view), (std::vector<std::uint64_t>{12, 14}));
    EXPECT_EQ(view->root().text(), "Lunch where? (server)");
    // The title counts replies without the root, so it says 2 where the list has 3 rows.
    EXPECT_EQ(view->title(), appStrings().threadTitle(2));
    EXPECT_EQ(view->list()->rowCount(), 3);  // the root and two replies

    // After the load, pushed replies go to the end as they come.
    push(replyTo(13, kRoot));
    ASSERT_TRUE(waitUntil([&] { return view->replies().size() == 3; }));
    EXPECT_EQ(threadIds(*view), (std::vector<std::uint64_t>{12, 14, 13}));
    EXPECT_TRUE(toast().isEmpty());
}

TEST_F(ThreadSheet, AnAnswerThatNeverComesEndsTheSpinnerAfterTenSecondsAndSaysSo)
{
    push(replyTo(11, kRoot));
    ASSERT_TRUE(waitUntil([&] { return view->replies().size() == 1; }));
    // Checking one millisecond short of the limit and then exactly on it pins the limit from both
    // sides. The clock is a fake one, so the test does not sit through the ten seconds.
    clock.advance(kThreadLoadLimitMs - 1);
    FakeClock::settle();
    EXPECT_TRUE(view->loading());
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return !view->loading(); }));
    // The root keeps the text the view was given, and reply 11, which came live, survives the
    // failed load.
    EXPECT_EQ(view->root().text(), "Lunch where?");
    EXPECT_EQ(threadIds(*view), (std::vector<std::uint64_t>{11}));
    EXPECT_FALSE(toast().isEmpty()) << "a thread that failed to load must not pass for an empty one";

    // The late answer changes nothing.
    answer({replyTo(12, kRoot)});
    FakeClock::settle();
    // The predicate is never true, so this waits out its whole 200 limit and gives the late answer
    // time to arrive. Its result is of no interest.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(threadIds(*view), (std::vector<std::uint64_t>{11}));
}

TEST_F(ThreadSheet, RefusedLoadSaysSoAndKeepsTheRoot)
{
    // An error envelope answers the request in place of a thread response. Loading must end on it
    // at once, with no step of the clock.
    Envelope refusal;
    refusal.mutable_error()->set_reason("message not found");
    server.reply(threadAsks.at(0), refusal);
    ASSERT_TRUE(waitUntil([&] { return !view->loading(); }));
    EXPECT_EQ(view->root().id(), kRoot);
    EXPECT_FALSE(toast().isEmpty());
}

TEST_F(ThreadSheet, RepliesGoOutTrimmedAndStayWhenTheyCannotGo)
{
    answer({});
    ASSERT_TRUE(waitUntil([&] { return !view->loading(); }));
    // Forgets the requests made while opening, so the message found below comes from this test's
    // own steps.
    server.clearReceived();

    // Spaces alone trim to nothing. There is no message to send, and the composer is left as it
    // was instead of being cleared.
    view->composer().setText(QStringLiteral("   "));
    view->send();
    EXPECT_EQ(view->composer().text(), QStringLiteral("   "));

    view->composer().setText(QStringLiteral("  Lake hut  "));
    view->send();
    const auto sent = server.waitForRequest(Envelope::kSendMessage);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->send_message().text(), "Lake hut");
    EXPECT_EQ(sent->send_message().reply_to(), kRoot);
    EXPECT_EQ(sent->send_message().chat_id(), kChat);
    EXPECT_TRUE(view->composer().text().isEmpty());

    // Offline: the click does not throw, the text stays, the toast says why.
    server.stop();
    // The client notices the closed socket some time after the server stops. Sending before that
    // would still take the connected path.
    ASSERT_TRUE(waitUntil([] { return session().api().socketState() != SocketState::connected; }));
    view->composer().setText(QStringLiteral("Still there?"));
    EXPECT_NO_THROW(view->send());
    EXPECT_EQ(view->composer().text(), QStringLiteral("Still there?"));
    EXPECT_FALSE(toast().isEmpty());
}

TEST_F(ThreadSheet, AGifGoesOutOnceAsAReplyWhileTheEmojiButtonWaits)
{
    answer({});
    ASSERT_TRUE(waitUntil([&] { return !view->loading(); }));
    server.clearReceived();
    // Keeps the upload pending until the test completes it, so the state in between can be looked
    // at.
    Completer<Attachment> upload;
    int uploads = 0;
    view->setGifUpload([&](Gif) -> QCoro::Task<Attachment> {
        ++uploads;
        auto waiting = upload.future();
        co_return co_await waiting;
    });
    runLogged(view->sendGif(Gif{}), QStringLiteral("test gif"));
    FakeClock::settle();
    EXPECT_TRUE(view->sendingMedia());
    EXPECT_FALSE(view->emojiButton()->hasTap());
    // The first GIF is still uploading, so this call must return without starting an upload: the
    // counter stays at 1.
    runLogged(view->sendGif(Gif{}), QStringLiteral("test second gif"));
    FakeClock::settle();
    EXPECT_EQ(uploads, 1);

    Attachment attachment;
    attachment.set_id(777);
    upload.complete(attachment);
    const auto sent = server.waitForRequest(Envelope::kSendMessage);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->send_message().attachment_id(), 777u);
    EXPECT_EQ(sent->send_message().reply_to(), kRoot);
    EXPECT_TRUE(sent->send_message().text().empty());
    // The message can reach the server before sendGif has finished, so the button is checked only
    // after the sending flag has dropped.
    ASSERT_TRUE(waitUntil([&] { return !view->sendingMedia(); }));
    EXPECT_TRUE(view->emojiButton()->hasTap());
}

TEST_F(ThreadSheet, AFailedGifSaysSoButAnAccountSwitchSendsNothingQuietly)
{
    answer({});
    ASSERT_TRUE(waitUntil([&] { return !view->loading(); }));
    // The co_return is never reached, but it makes the lambda a coroutine. The exception then
    // travels in the task and surfaces when it is awaited, as a real failed upload would, instead
    // of leaving the call itself.
    view->setGifUpload([](Gif) -> QCoro::Task<Attachment> {
        throw std::runtime_error("upload failed");
        co_return Attachment{};
    });
    runLogged(view->sendGif(Gif{}), QStringLiteral("test gif"));
    ASSERT_TRUE(waitUntil([&] { return !view->sendingMedia(); }));
    EXPECT_EQ(toast(), appStrings().gifSendFailed());

    // The account changes while the GIF uploads.
    appMessenger()->hideCurrentSnackBar();
    server.clearReceived();
    Completer<Attachment> upload;
    view->setGifUpload([&](Gif) -> QCoro::Task<Attachment> {
        auto waiting = upload.future();
        co_return co_await waiting;
    });
    runLogged(view->sendGif(Gif{}), QStringLiteral("test gif"));
    FakeClock::settle();
    // The server refuses the logout, yet the token must be gone afterwards: signing out on the
    // device does not depend on the server's consent.
    server.refuse(Envelope::kLogoutRequest, "signed out");
    await(session().logout());
    ASSERT_FALSE(session().token().has_value());
    Attachment attachment;
    attachment.set_id(778);
    // The upload succeeds only now, with the account already gone. The view has to notice this
    // after the await and drop the GIF without a message or a toast.
    upload.complete(attachment);
    ASSERT_TRUE(waitUntil([&] { return !view->sendingMedia(); }));
    EXPECT_TRUE(server.received(Envelope::kSendMessage).empty());
    EXPECT_TRUE(toast().isEmpty());
}

TEST(ThreadMerge, AnswersJoinLiveRepliesByIdAscending)
{
    struct Case {
        const char* what;
        std::vector<std::uint64_t> held;
        std::vector<std::uint64_t> answer;
        std::vector<std::uint64_t> after;
    };
    // The first case shows that the held replies are sorted even when the answer brings nothing:
    // {5, 3} becomes {3, 5}.
    const Case cases[] = {
        {"empty answer", {5, 3}, {}, {3, 5}},
        {"overlap held once", {7}, {3, 7, 9}, {3, 7, 9}},
        {"all new", {}, {4, 2}, {2, 4}},
    };
    for (const Case& c : cases) {
        std::vector<ChatMessage> held, answer;
        for (auto id : c.held)
            held.push_back(replyTo(id, kRoot));
        for (auto id : c.answer)
            answer.push_back(replyTo(id, kRoot));
        mergeThreadReplies(held, answer);
        EXPECT_EQ(idsOf(held), c.after) << c.what;
    }
    std::vector<ChatMessage> replies;
    // The result tells whether the reply was added. Refused in turn are an id already held, a
    // reply to another root (11) and a message that replies to nothing.
    EXPECT_TRUE(addThreadReply(replies, kRoot, replyTo(4, kRoot)));
    EXPECT_FALSE(addThreadReply(replies, kRoot, replyTo(4, kRoot)));
    EXPECT_FALSE(addThreadReply(replies, kRoot, replyTo(5, kRoot + 1)));
    EXPECT_FALSE(addThreadReply(replies, kRoot, chatMessage(6, kThreadChat)));
    EXPECT_EQ(idsOf(replies), std::vector<std::uint64_t>{4});
}

// A long thread measures only what is near the part in sight; the rest is
// measured as it scrolls into view, and a row measured late moves only the
// rows below it.
TEST(ThreadListRows, OnlyRowsNearSightAreMeasuredAndScrollingMeasuresTheRest)
{
    std::vector<ChatMessage> replies;
    for (std::uint64_t id = 11; id < 611; ++id)
        replies.push_back(replyTo(id, kRoot));
    // The last reply wraps over many lines, so its real height differs clearly from that of the
    // other rows and shows only once it is measured.
    replies.back().set_text(std::string(600, 'w') + " the last word");

    QScrollArea area;
    area.setWidgetResizable(true);
    area.resize(420, 600);
    auto* list = new ThreadList();
    area.setWidget(list);
    list->setRows(chatMessage(kRoot, kThreadChat, 202, "Lunch where?"), replies, false, false, 202);
    area.show();
    QCoreApplication::processEvents();

    // The list is as tall as its rows, not cut at the viewport.
    EXPECT_GT(list->height(), 20 * area.height());
    const int near = list->measuredRows();
    // The bounds are loose because row heights depend on the fonts of the machine.
    EXPECT_GT(near, 5);
    EXPECT_LT(near, 120);

    QScrollBar* bar = area.verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QCoreApplication::processEvents();
    const int halfway = list->measuredRows();
    EXPECT_GT(halfway, near);

    // Scrolling to the end until the range settles: the long last reply is
    // measured, so the list grows to hold it, and the bottom is reached.
    for (int i = 0; i < 5; ++i) {
        // Measuring rows can raise the maximum after the value was set, which leaves the bar short
        // of the end. Each pass sets it again against the new range.
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
    }
    EXPECT_GT(list->measuredRows(), halfway);
    EXPECT_EQ(bar->value(), bar->maximum());
    // The jumps to the middle and to the end passed over many rows, and those must still be
    // unmeasured.
    EXPECT_LT(list->measuredRows(), list->rowCount());
    // The list's parent is the viewport, so this turns a point 20 pixels above the viewport's
    // lower edge into list coordinates. At the true bottom it lies 20 pixels above the list's end,
    // well within the 200 allowed.
    const QPoint lastRow = list->mapFromParent(QPoint(0, area.viewport()->height() - 20));
    EXPECT_GT(lastRow.y(), list->height() - 200);
}

}  // namespace
}  // namespace kestu::tests
