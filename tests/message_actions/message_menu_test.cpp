// The message menu's entries and what they do, and the selection bar, against
// the fake server.
#include <gtest/gtest.h>

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include "app/core/app_events.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/session.h"
#include "app/screens/chat/message_confirm.h"
#include "app/screens/chat/message_menu.h"
#include "app/screens/chat/reaction_strip.h"
#include "app/screens/chat/selection_bar.h"
#include "app/widgets/pointer_menu.h"
#include "app/widgets/pressable.h"
#include "app/widgets/sheet_kit.h"
#include "app/widgets/toast.h"
#include "kestu.pb.h"
#include "tests/support/chat_fixture.h"

namespace kestu::tests {
namespace {

using I = MessageMenuItem;

// Message 40 in chat 5 from sender 202. Whether it counts as the user's own is not read from the
// sender: the tests say so through MessageMenuFacts. An empty mime leaves the message without an
// attachment.
ChatMessage menuMessage(const std::string& text, const std::string& mime = {}, bool restricted = false)
{
    ChatMessage m = chatMessage(40, 5, 202, "x");
    m.set_text(text);
    if (!mime.empty()) {
        m.set_attachment_id(900);
        m.mutable_attachment()->set_id(900);
        m.mutable_attachment()->set_mime_type(mime);
        m.mutable_attachment()->set_restricted(restricted);
    }
    return m;
}

// Compares the complete list of entries, so a wrong order fails as well as a missing or an extra
// entry.
TEST(MessageMenuItems, FollowTheOrderAndTheConditions)
{
    struct Case {
        const char* name;
        ChatMessage message;
        MessageMenuFacts facts;
        std::vector<I> items;
    };
    // The call has text and is marked as the user's own, so the call record is the one thing that
    // can keep Edit away.
    ChatMessage call = menuMessage("called");
    call.mutable_call()->set_duration_s(3);
    ChatMessage post = menuMessage("");
    post.set_post_ref(77);
    // The rows differ in few facts, so each shows a rule. Copy needs text or a picture: the
    // captionless photo has it, the PDF does not. Edit needs an own message with text, a
    // controller and no call record. A restricted attachment drops Forward, Reveal and Save, while
    // a caption still brings Share and Copy. Report and Block appear on other people's messages.
    // Moderating moves the delete entry up, right after Select.
    const Case cases[] = {
        {"own text",
         menuMessage("hello"),
         {.mine = true},
         {I::reactions, I::reply, I::select, I::edit, I::forward, I::share, I::copy, I::removeForMe,
          I::deleteForEveryone, I::cancel}},
        {"own text with a link",
         menuMessage("see https://example.org/a and https://example.org/b"),
         {.mine = true},
         {I::reactions, I::reply, I::select, I::edit, I::forward, I::share, I::copy, I::copyLink, I::removeForMe,
          I::deleteForEveryone, I::cancel}},
        {"someone's photo as a member",
         menuMessage("", "image/jpeg"),
         {},
         {I::reactions, I::reply, I::select, I::forward, I::share, I::reveal, I::copy, I::saveAs, I::removeForMe,
          I::report, I::block, I::cancel}},
        {"someone's photo as a redactor and administrator",
         menuMessage("", "image/jpeg"),
         {.moderates = true, .admin = true},
         {I::reactions, I::reply, I::select, I::deleteForEveryoneTop, I::forward, I::share, I::reveal, I::copy,
          I::saveAs, I::removeForMe, I::report, I::block, I::moderatorTools, I::cancel}},
        {"someone's file cannot be copied",
         menuMessage("", "application/pdf"),
         {},
         {I::reactions, I::reply, I::select, I::forward, I::share, I::reveal, I::saveAs, I::removeForMe, I::report,
          I::block, I::cancel}},
        {"a restricted picture is neither forwarded, shared, shown, copied nor saved",
         menuMessage("", "image/png", true),
         {},
         {I::reactions, I::reply, I::select, I::removeForMe, I::report, I::block, I::cancel}},
        {"a restricted picture with a caption keeps its text copyable",
         menuMessage("caption", "image/png", true),
         {.mine = true},
         {I::reactions, I::reply, I::select, I::edit, I::share, I::copy, I::removeForMe, I::deleteForEveryone,
          I::cancel}},
        {"an album never shares its attachment nor shows it in the file manager",
         menuMessage("", "image/jpeg"),
         {.mine = true, .album = true},
         {I::reactions, I::reply, I::select, I::forward, I::copy, I::saveAs, I::removeForMe, I::deleteForEveryone,
          I::cancel}},
        {"a call record is never editable", call, {.mine = true},
         {I::reactions, I::reply, I::select, I::forward, I::share, I::copy, I::removeForMe, I::deleteForEveryone,
          I::cancel}},
        {"a shared post is shared by its link", post, {},
         {I::reactions, I::reply, I::select, I::forward, I::share, I::removeForMe, I::report, I::block, I::cancel}},
        {"without a controller nothing is edited", menuMessage("hello"), {.mine = true, .hasController = false},
         {I::reactions, I::reply, I::select, I::forward, I::share, I::copy, I::removeForMe, I::deleteForEveryone,
          I::cancel}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(messageMenuItems(c.message, c.facts), c.items) << c.name;
        const auto items = messageMenuItems(c.message, c.facts);
        // The two delete entries are places for one action, so a message must not show both,
        // whoever owns it and whatever role the user has.
        const auto deletes = std::count_if(items.begin(), items.end(), [](I i) {
            return i == I::deleteForEveryone || i == I::deleteForEveryoneTop;
        });
        EXPECT_LE(deletes, 1) << c.name;
    }
}

TEST(MessageMenuItems, FirstLinkAndSenderLabel)
{
    // Links count in reading order, so the second address is ignored. A mention or an empty text
    // gives no link at all.
    EXPECT_EQ(messageFirstLink(menuMessage("a https://one.example/x then https://two.example")).value_or(QString()),
              QStringLiteral("https://one.example/x"));
    EXPECT_FALSE(messageFirstLink(menuMessage("no link, @someone")));
    EXPECT_FALSE(messageFirstLink(menuMessage("")));
    // A name that is passed in wins. With no name and no controller to ask, the label falls back
    // to "this person".
    EXPECT_EQ(messageSenderLabel(QStringLiteral("Dora"), nullptr, menuMessage("x")), QStringLiteral("Dora"));
    EXPECT_EQ(messageSenderLabel(std::nullopt, nullptr, menuMessage("x")), QStringLiteral("this person"));
}

// Opens a chat with five known messages against the fake server and replaces the chat picker, so
// that forwards need no dialog. Toasts appear on the fixture's own window, and notices are
// collected in a list.
class MessageActionsTest : public ChatFixture {
protected:
    void SetUp() override
    {
        ChatFixture::SetUp();
        // Ids 1 and 3 belong to the signed-in Anna, the others to Boris. Message 2 has no text on
        // purpose, for the tests that copy or skip it.
        onServer = {mine(1, "first"), theirs(2, ""), mine(3, "third"), theirs(4, "fourth"), theirs(5, "fifth")};
        window.resize(900, 700);
        window.show();
        installAppMessenger(&window);
        notices = std::make_shared<QStringList>();
        // The listener holds its own share of the list, so the list lives as long as the listener
        // does, whatever happens to the fixture.
        noticeSub = noticeRequests().listen([list = notices](const QString& text) { list->append(text); });
        // Stands in for the dialog that asks for a chat. It answers at once with target, or with
        // nothing when a test has cleared it.
        messageActionHooks().pickChatTarget = [this](QWidget*) -> QCoro::Task<std::optional<ChatSummary>> {
            ++picks;
            // A copy: the member stays for the next pick.
            std::optional<ChatSummary> picked = target;
            co_return picked;
        };
        ChatSummary summary;
        summary.mutable_chat()->set_id(8);
        summary.mutable_chat()->set_kind("group");
        summary.mutable_chat()->set_title("Hikers");
        target = summary;
    }
    void TearDown() override
    {
        // The picker captured this fixture, so the hooks are emptied before the rest is taken
        // down.
        messageActionHooks() = {};
        ChatFixture::TearDown();
    }
    ChatMessage mine(std::uint64_t id, const std::string& text) { return withText(chatMessage(id, kChat, anna.id()), text); }
    ChatMessage theirs(std::uint64_t id, const std::string& text)
    {
        return withText(chatMessage(id, kChat, boris.id()), text);
    }
    static ChatMessage withText(ChatMessage m, const std::string& text)
    {
        m.set_text(text);
        return m;
    }

    // Waits until the history is in, so tests may index messages() directly: index 0 is message 1,
    // index 3 is message 4.
    ChatController& openLoaded()
    {
        auto& chat = open();
        EXPECT_TRUE(loaded());
        return chat;
    }
    // These lists keep growing during a test, so a later check expects the total so far and not
    // just the newest request.
    std::vector<Envelope> sent() { return server.received(Envelope::kSendMessage); }
    std::vector<Envelope> deletes() { return server.received(Envelope::kDeleteMessageRequest); }
    ToastHost* host() { return appMessenger(); }
    void goOffline()
    {
        // The server stops before the connections are cut, so that the client has nothing to
        // reconnect to. The wait matters because the client learns of the loss a little later.
        server.stop();
        server.dropConnections();
        ASSERT_TRUE(waitUntil([] { return !session().api().hasSocket(); }));
    }
    // Runs a task to its end (or until the wait gives up).
    bool runToEnd(QCoro::Task<void> task)
    {
        // The flag is shared with the coroutine, so if the wait gives up first, a late finish
        // still writes to valid memory.
        auto done = std::make_shared<bool>(false);
        // The lambda captures nothing and takes what it needs as parameters. Parameters are moved
        // into the coroutine's frame, whereas captures would live in the lambda object, which is
        // gone when this function returns.
        auto body = [](QCoro::Task<void> t, std::shared_ptr<bool> flag) -> QCoro::Task<void> {
            co_await std::move(t);
            *flag = true;
        };
        auto running = body(std::move(task), done);
        runLogged(std::move(running), QStringLiteral("test task"));
        return waitUntil([done] { return *done; });
    }

    QWidget window;
    std::shared_ptr<QStringList> notices;
    Subscription noticeSub;
    std::optional<ChatSummary> target;
    int picks = 0;
};

// Widgets that are not plain entries, such as the reaction strip, are skipped. Null means that no
// entry carries the title; titles are compared as shown, so this depends on the language.
PointerMenuEntry* entryTitled(PointerMenu* menu, const QString& title)
{
    for (QWidget* w : menu->entries()) {
        if (auto* entry = qobject_cast<PointerMenuEntry*>(w); entry && entry->look().title == title)
            return entry;
    }
    return nullptr;
}

// A widget that is not a plain entry has no title, so its object name stands in for it. That is
// how "reactions" gets to the head of the expected lists.
QStringList titlesOf(PointerMenu* menu)
{
    QStringList titles;
    for (QWidget* w : menu->entries()) {
        auto* entry = qobject_cast<PointerMenuEntry*>(w);
        titles << (entry ? entry->look().title : w->objectName());
    }
    return titles;
}

TEST_F(MessageActionsTest, MenuShowsItsEntriesAndEachActsThroughTheServer)
{
    auto& chat = openLoaded();
    // The delete entry is place 4 (moderator) or 16 (own) of the full table.
    EXPECT_EQ(int(I::deleteForEveryoneTop) + 1, 4);
    // Enum values start at 0, so 15 is place 16. Inserting an entry before it shifts this number.
    EXPECT_EQ(int(I::deleteForEveryone) + 1, 16);
    // Both are copies, so they stay as they were while the actions below change the chat.
    const ChatMessage own = chat.messages()[0];
    const ChatMessage other = chat.messages()[3];
    // Opens a fresh menu for one message. The target is captured by value because it is a local of
    // this lambda, and the builder should not depend on it staying alive.
    auto menuFor = [&](const ChatMessage& m, bool isMine, bool moderates) {
        MessageActionTarget t{&chat, m, isMine, QStringLiteral("Boris")};
        return openPointerMenu(&window, {50, 50}, [&window = window, t, isMine, moderates](PointerMenu& menu) {
            return messageMenuEntries(menu, &window, t, {.mine = isMine, .moderates = moderates});
        });
    };
    PointerMenu* menu = menuFor(own, true, false);
    EXPECT_EQ(titlesOf(menu), (QStringList{"reactions", "Reply", "Select", "Edit", "Forward", "Share…", "Copy",
                                           "Remove for me", "Delete for everyone", "Cancel"}));
    EXPECT_EQ(entryTitled(menu, "Delete for everyone")->look().color.value_or(QColor()).rgba(), kDeleteForEveryoneColor);
    // choose() runs the entry directly, without a click. The menu closes at once, while the
    // request takes a moment to arrive, hence the wait for it.
    entryTitled(menu, "Delete for everyone")->choose();
    EXPECT_TRUE(menu->isClosed());
    ASSERT_TRUE(waitUntil([&] { return deletes().size() == 1; }));
    EXPECT_EQ(deletes()[0].delete_message_request().message_id(), 1u);
    EXPECT_EQ(deletes()[0].delete_message_request().chat_id(), kChat);

    menu = menuFor(other, false, true);
    // The same title "Delete for everyone" now stands in fourth place, and the name given in the
    // target ends up in "Block Boris".
    EXPECT_EQ(titlesOf(menu), (QStringList{"reactions", "Reply", "Select", "Delete for everyone", "Forward", "Share…",
                                           "Copy", "Remove for me", "Report", "Block Boris", "Cancel"}));
    entryTitled(menu, "Remove for me")->choose();
    ASSERT_TRUE(waitUntil([&] { return server.received(Envelope::kHideMessageRequest).size() == 1; }));
    EXPECT_EQ(server.received(Envelope::kHideMessageRequest)[0].hide_message_request().message_id(), 4u);

    // Choosing an entry closes its menu, so every further action starts from a new one.
    menu = menuFor(other, false, false);
    entryTitled(menu, "Reply")->choose();
    ASSERT_TRUE(chat.replyingTo());
    EXPECT_EQ(chat.replyingTo()->id(), 4u);
    menu = menuFor(other, false, false);
    entryTitled(menu, "Select")->choose();
    EXPECT_TRUE(chat.isSelected(4));
    menu = menuFor(other, false, false);
    auto* strip = menu->findChild<ReactionStrip*>(QStringLiteral("reactions"));
    ASSERT_NE(strip, nullptr);
    // The strip gets a real click, and the menu's guard would swallow it right after opening.
    // Moving the test clock on by 400 lets the guard expire; the assertion below makes sure of it.
    clock.advance(400);
    ASSERT_FALSE(menu->guard()->isAbsorbing());
    const QPoint cell = strip->cells().front().center().toPoint();
    // Read before the click: picking closes the menu, and the strip goes with it.
    const QString firstEmoji = strip->emoji().front();
    QTest::mouseClick(strip, Qt::LeftButton, {}, cell);
    ASSERT_TRUE(waitUntil([&] { return server.received(Envelope::kReactRequest).size() == 1; }));
    EXPECT_EQ(server.received(Envelope::kReactRequest)[0].react_request().message_id(), 4u);
    EXPECT_EQ(QString::fromStdString(server.received(Envelope::kReactRequest)[0].react_request().emoji()), firstEmoji);
    // Copy puts the text on the clipboard; Copy link the first link.
    menu = menuFor(other, false, false);
    entryTitled(menu, "Copy")->choose();
    // The copy runs asynchronously, so the clipboard is polled. The toast is checked after the
    // text has arrived.
    ASSERT_TRUE(waitUntil([] { return QGuiApplication::clipboard()->text() == QStringLiteral("fourth"); }));
    EXPECT_EQ(host()->currentText(), QStringLiteral("Copied"));
}

TEST_F(MessageActionsTest, ForwardKeepsTheFirstSourceAndUndoSendsNothing)
{
    auto& chat = openLoaded();
    // A message that was itself forwarded: it sits in this chat as number 4 from Boris, but its
    // credit points to Dora, chat 70 and message 700.
    ChatMessage again = theirs(4, "passed on");
    again.set_forwarded_from("Dora");
    again.set_forwarded_chat_id(70);
    again.set_forwarded_message_id(700);
    // Undo: nothing goes out.
    ASSERT_TRUE(runToEnd(forwardWithUndo(&window, &chat, {again}, true)));
    EXPECT_EQ(host()->currentText(), QStringLiteral("Forwarded to Hikers"));
    // Undo: what its button does.
    host()->hideCurrentSnackBar(SnackBarClosedReason::action);
    // Gives a message sent by mistake the time to reach the server before its absence is checked.
    QTest::qWait(50);
    EXPECT_FALSE(host()->isShowing());
    EXPECT_TRUE(sent().empty());
    // The toast ends otherwise: the forward goes, crediting the first author.
    ASSERT_TRUE(runToEnd(forwardWithUndo(&window, &chat, {again}, true)));
    // The forward is held back until its toast closes, and the reason for closing decides. The
    // undo action drops it; a timeout lets it go out.
    host()->hideCurrentSnackBar(SnackBarClosedReason::timeout);
    ASSERT_TRUE(waitUntil([&] { return sent().size() == 1; }));
    const auto out = sent()[0].send_message();
    EXPECT_EQ(out.chat_id(), 8u);
    EXPECT_EQ(out.text(), "passed on");
    // The existing credit is passed on unchanged. Crediting Boris and message 4 would name a
    // middleman and not the source.
    EXPECT_EQ(out.forwarded_from(), "Dora");
    EXPECT_EQ(out.forwarded_chat_id(), 70u);
    EXPECT_EQ(out.forwarded_message_id(), 700u);
    EXPECT_EQ(out.reply_to(), 0u);
    EXPECT_TRUE(out.group_id().empty());
    // A sender the chat does not know is "this person"; a picture keeps its
    // stored attachment and its (empty) text.
    ChatMessage stranger = chatMessage(6, kChat, 999);
    // Sender 999 is neither Anna nor Boris, and there is no earlier credit. The forward therefore
    // names this chat and message 6 as its source.
    stranger.set_text("");
    stranger.set_attachment_id(55);
    ASSERT_TRUE(runToEnd(forwardWithUndo(&window, &chat, {stranger}, true)));
    host()->hideCurrentSnackBar(SnackBarClosedReason::timeout);
    ASSERT_TRUE(waitUntil([&] { return sent().size() == 2; }));
    EXPECT_EQ(sent()[1].send_message().forwarded_from(), "this person");
    EXPECT_EQ(sent()[1].send_message().attachment_id(), 55u);
    EXPECT_EQ(sent()[1].send_message().text(), "");
    EXPECT_EQ(sent()[1].send_message().forwarded_chat_id(), kChat);
    EXPECT_EQ(sent()[1].send_message().forwarded_message_id(), 6u);
    // No chat picked: nothing at all.
    target.reset();
    // The task still runs to its end when the picker returns nothing. The sent count stays at the
    // two earlier forwards.
    ASSERT_TRUE(runToEnd(forwardWithUndo(&window, &chat, {again}, true)));
    EXPECT_FALSE(host()->isShowing());
    EXPECT_EQ(sent().size(), 2u);
}

TEST_F(MessageActionsTest, ForwardWithoutAConnectionSaysSo)
{
    auto& chat = openLoaded();
    // A copy of the list; messages 1 and 3 are taken from it. With more than one message the toast
    // states the number.
    const auto picked = chat.messages();
    ASSERT_TRUE(runToEnd(forwardWithUndo(&window, &chat, {picked[0], picked[2]}, false)));
    EXPECT_EQ(host()->currentText(), QStringLiteral("Forwarded 2 to Hikers"));
    // The connection is lost while the toast is still up, so the failure happens when the forward
    // is finally sent and not when the chat is picked.
    goOffline();
    host()->hideCurrentSnackBar(SnackBarClosedReason::timeout);
    ASSERT_TRUE(waitUntil([&] { return !notices->isEmpty(); }));
    // The failure is told through a notice and not dropped silently, and nothing reached the
    // server.
    EXPECT_EQ(notices->front(), QStringLiteral("No connection. Check your internet and try again."));
    EXPECT_TRUE(sent().empty());
}

TEST_F(MessageActionsTest, SelectionBarCopiesTextsInIdOrderAndClears)
{
    auto& chat = openLoaded();
    SelectionBar bar(chat);
    // Selected out of order on purpose: the copied text has to follow the ids and not the clicks.
    for (std::uint64_t id : {3, 1, 2})
        chat.toggleSelected(id);
    EXPECT_EQ(bar.countText(), QStringLiteral("3 selected"));
    bar.copy();
    // Message 2 counts as selected but has no text, so it is left out and does not leave a blank
    // line between the other two.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("first\nthird"));
    EXPECT_FALSE(chat.selecting());
    // Nothing but an attachment: an empty text, and still cleared.
    chat.toggleSelected(2);
    bar.copy();
    // The clipboard is overwritten with the empty text, so "first" and "third" from the copy above
    // are gone.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
    EXPECT_FALSE(chat.selecting());
}

// An open bar words its count and its buttons' tooltips in a new language.
TEST_F(MessageActionsTest, SelectionBarFollowsALanguageSwitch)
{
    auto& chat = openLoaded();
    // The bar is made once, before the first switch, so new words can only come from the open bar
    // updating itself.
    SelectionBar bar(chat);
    for (std::uint64_t id : {1, 2})
        chat.toggleSelected(id);
    auto* copy = bar.findChild<QWidget*>(QStringLiteral("selectionCopy"));
    ASSERT_TRUE(copy);
    const struct {
        const char* code;
    } languages[] = {{"de"}, {"ru"}, {"en"}};
    for (const auto& language : languages) {
        const Locale locale = Locale::parse(QString::fromLatin1(language.code));
        setLocale(locale);
        // The expected words come from the language tables and are not written out here, so a
        // changed translation does not break the test.
        const AppLocalizations strings = lookupAppLocalizations(locale);
        EXPECT_EQ(bar.countText(), strings.selectedCount(2)) << language.code;
        EXPECT_EQ(copy->toolTip(), strings.commonCopy()) << language.code;
    }
    // The language is shared by the process; without this reset later tests would keep the one
    // chosen here.
    setLocale(std::nullopt);
}

TEST_F(MessageActionsTest, SelectionBarDeletesOnlyOwnMessagesAfterAsking)
{
    auto& chat = openLoaded();
    SelectionBar bar(chat, &window);
    bar.resize(400, 56);
    bar.show();
    // Others' only: the delete button is off and nothing is asked.
    chat.toggleSelected(4);
    chat.toggleSelected(5);
    // Both selected messages are from Boris. deleteMine() then ends by itself, without a dialog,
    // which is why it can simply be run to its end here.
    EXPECT_TRUE(bar.mine().empty());
    EXPECT_FALSE(bar.deleteButton()->isActive());
    ASSERT_TRUE(runToEnd(bar.deleteMine()));
    EXPECT_EQ(openMessageConfirmOf(&window), nullptr);
    // Two of mine among five: "Delete 2?"; Cancel keeps everything.
    for (std::uint64_t id : {3, 2, 1})
        chat.toggleSelected(id);
    // All five are selected now, and two of them are Anna's, so the button is active although most
    // of the selection can't be deleted.
    EXPECT_TRUE(bar.deleteButton()->isActive());
    // Cancel comes first, since it has to leave the selection complete for the second round to ask
    // the same question again.
    for (const bool yes : {false, true}) {
        // runToEnd() would not do here: the task waits for an answer, and the click that gives it
        // comes from further down in this loop.
        auto done = std::make_shared<bool>(false);
        auto body = [](SelectionBar* b, std::shared_ptr<bool> flag) -> QCoro::Task<void> {
            auto deleting = b->deleteMine();
            co_await std::move(deleting);
            *flag = true;
        };
        auto running = body(&bar, done);
        runLogged(std::move(running), QStringLiteral("delete"));
        // Looked up right after the start without waiting, so the dialog has to be open by the
        // time the task first pauses.
        QWidget* dialog = openMessageConfirmOf(&window);
        ASSERT_NE(dialog, nullptr);
        auto* title = dialog->findChild<QLabel*>(QStringLiteral("title"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), QStringLiteral("Delete 2?"));
        auto* button = dialog->findChild<Pressable*>(yes ? QStringLiteral("action") : QStringLiteral("cancel"));
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        ASSERT_TRUE(waitUntil([done] { return *done; }));
        if (!yes) {
            // Leaves time for a wrong request to arrive, then checks that cancelling sent nothing
            // and kept all five selected.
            QTest::qWait(50);
            EXPECT_TRUE(deletes().empty());
            EXPECT_EQ(chat.selected().size(), 5u);
        }
    }
    ASSERT_TRUE(waitUntil([&] { return deletes().size() == 2; }));
    // The requests go out in id order, 1 before 3, although 3 was selected first. The messages
    // from Boris cause no request.
    EXPECT_EQ(deletes()[0].delete_message_request().message_id(), 1u);
    EXPECT_EQ(deletes()[1].delete_message_request().message_id(), 3u);
    // A confirmed delete ends the selection as a whole, including the messages that were not the
    // user's own.
    EXPECT_FALSE(chat.selecting());
}

TEST_F(MessageActionsTest, SelectionBarDeleteOfflineSaysSoAndKeepsTheSelection)
{
    auto& chat = openLoaded();
    SelectionBar bar(chat, &window);
    chat.toggleSelected(1);
    chat.toggleSelected(3);
    // The connection is gone before the question is asked. The dialog still opens, and the failure
    // shows after the confirmation.
    goOffline();
    auto done = std::make_shared<bool>(false);
    auto body = [](SelectionBar* b, std::shared_ptr<bool> flag) -> QCoro::Task<void> {
        auto deleting = b->deleteMine();
        co_await std::move(deleting);
        *flag = true;
    };
    auto running = body(&bar, done);
    runLogged(std::move(running), QStringLiteral("delete"));
    QWidget* dialog = openMessageConfirmOf(&window);
    ASSERT_NE(dialog, nullptr);
    auto* yes = dialog->findChild<Pressable*>(QStringLiteral("action"));
    QTest::mouseClick(yes, Qt::LeftButton, {}, yes->rect().center());
    ASSERT_TRUE(waitUntil([done] { return *done; }));
    ASSERT_TRUE(waitUntil([&] { return !notices->isEmpty(); }));
    // The wording is the same as for a forward that fails offline. Both messages stay selected, so
    // the user can try again without picking them anew.
    EXPECT_EQ(notices->front(), QStringLiteral("No connection. Check your internet and try again."));
    EXPECT_EQ(chat.selected().size(), 2u);
}

TEST_F(MessageActionsTest, NobodySignedInOwnsNothing)
{
    std::vector<ChatMessage> selected{mine(1, "a"), theirs(2, "b")};
    // User id 0 stands for nobody being signed in and must match no message. With Anna's id the
    // same two messages yield just hers.
    EXPECT_EQ(selectionMine(selected, 0).size(), 0u);
    EXPECT_EQ(selectionMine(selected, anna.id()).size(), 1u);
}

}  // namespace
}  // namespace kestu::tests
