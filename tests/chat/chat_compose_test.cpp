/*
 * Puts text, files, pictures, replies and edits into a chat controller's composer, sends them to a
 * fake server and checks both the controller's state and the envelopes the server received. A
 * typical test opens a chat with its history loaded, fills the input or the tray, and calls send.
 * Changes made at once, such as an emptied input, are checked right after the call, while
 * everything that crosses the socket is awaited with waitUntil. Notices meant for the user are
 * collected in a list during set-up. Refusals and custom answers have to be registered on the
 * server before the call that triggers the request.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>

#include "app/chat/chat_helpers.h"
#include "app/core/app_events.h"
#include "app/core/shared_in.h"
#include "app/net/blocks.h"
#include "app/protocol/message.h"
#include "app/protocol/wire.h"
#include "tests/support/chat_fixture.h"
#include "tests/support/pictures.h"

namespace kestu::tests {
namespace {

// The 8 by 6 size is part of the contract: PastedPicturesAreAlwaysPng decodes the converted bytes
// and compares the size with these numbers.
QByteArray encoded(const char* format) { return encodedImage(8, 6, format); }

// Looks at the eight signature bytes, so the answer depends on the real format and not on a name
// or MIME type. The literal lives as long as the program, so fromRawData may point at it without
// copying.
bool isPng(const QByteArray& bytes) { return bytes.startsWith(QByteArray::fromRawData("\x89PNG\r\n\x1a\n", 8)); }

class ChatComposeTest : public ChatFixture {
protected:
    // The base set-up has to come first, because the lines after it already use what the fixture
    // prepares.
    void SetUp() override
    {
        ChatFixture::SetUp();
        // Messages 1 to 3 exist in the tests that keep this set-up, so chat.messages()[0] has id 1
        // and [2] has id 3, and 4 is the first free id for an echo.
        serverHolds(1, 3);
        notices = std::make_shared<QStringList>();
        // The listener captures its own share of the list and not the fixture, so the list lives
        // as long as either of them needs it.
        noticeSub = noticeRequests().listen([list = notices](const QString& text) { list->append(text); });
    }

    // Uses EXPECT and not ASSERT because a function that returns a value cannot contain a fatal
    // assertion. The reference points at the controller the fixture owns, so after
    // controller.reset() it is dangling and the chat must be opened again.
    ChatController& openLoaded(ChatControllerOptions options = {}, const std::string& kind = "group")
    {
        auto& chat = open(std::move(options), kind);
        EXPECT_TRUE(loaded());
        return chat;
    }

    // Asks the server anew on each call and returns the vector by value. Call it inside the
    // waitUntil condition, since a result kept in a variable does not grow.
    std::vector<Envelope> sent() { return server.received(Envelope::kSendMessage); }
    std::vector<Envelope> edits() { return server.received(Envelope::kEditMessageRequest); }

    // Drops the socket and waits until the client knows it.
    void goOffline()
    {
        // The server stops listening before the connections are cut; the other way round, the
        // client could reconnect in between and the wait below might not see it offline.
        server.stop();
        server.dropConnections();
        // A fatal failure here leaves only this helper, not the test that called it.
        ASSERT_TRUE(waitUntil([] { return !session().api().hasSocket(); }));
    }

    // Shared with the listener and created afresh for each test, so front() is the first notice
    // since set-up or since the last clear().
    std::shared_ptr<QStringList> notices;
    Subscription noticeSub;
    // Files for picking and sharing are created in here; the directory is deleted with its
    // contents when the test object goes.
    QTemporaryDir dir;
};

TEST_F(ChatComposeTest, SendingATextGoesOutAndTheEchoSettlesIt)
{
    auto& chat = openLoaded();
    // The surrounding blanks check trimming: the input holds "  hello  ", while the envelope below
    // must carry "hello".
    chat.input().setText(QStringLiteral("  hello  "));
    EXPECT_TRUE(chat.hasText().value());
    chat.send();
    EXPECT_TRUE(chat.input().text().isEmpty());
    EXPECT_FALSE(chat.hasText().value());
    // The message is queued before the server has seen anything, so this needs no wait.
    ASSERT_EQ(chat.pending().size(), 1u);
    ASSERT_TRUE(waitUntil([this] { return !sent().empty(); }));
    // Takes a copy on purpose: sent() returns a temporary vector, and a reference into it would
    // dangle after this statement.
    const auto out = sent().front().send_message();
    EXPECT_EQ(out.chat_id(), kChat);
    EXPECT_EQ(out.text(), "hello");
    EXPECT_NE(out.client_msg_id(), 0u);

    // The echo repeats the client_msg_id of the outgoing message, which ties it to the pending
    // item. The list then grows from three to four and the pending item goes, so the message is
    // not shown twice.
    auto echo = chatMessage(4, kChat, anna.id(), "hello");
    echo.set_client_msg_id(out.client_msg_id());
    push(echo);
    ASSERT_TRUE(waitUntil([&] { return chat.messages().size() == 4; }));
    EXPECT_TRUE(waitUntil([&] { return chat.pending().empty(); }));
}

TEST_F(ChatComposeTest, ATextOverTheLimitStaysInTheComposer)
{
    auto& chat = openLoaded();
    // ASCII letters take one byte each in UTF-8, so here the number of characters equals the
    // number of bytes the limit counts.
    const QString limit(qsizetype(kMaxTextBytes), QLatin1Char('a'));
    chat.input().setText(limit + QLatin1Char('b'));
    chat.send();
    EXPECT_TRUE(chat.pending().empty());
    EXPECT_EQ(chat.input().text().size(), qsizetype(kMaxTextBytes) + 1);
    ASSERT_TRUE(waitUntil([this] { return !notices->isEmpty(); }));
    // The sizes are rounded for display, so a text one byte too long reads as 16 KB of 16 KB.
    EXPECT_EQ(notices->front(), QStringLiteral("Message too long: 16 KB of 16 KB allowed. Send it as a file."));

    chat.input().setText(limit);
    chat.send();
    EXPECT_EQ(chat.pending().size(), 1u) << "exactly the limit is sent";
}

// A paste that would make the draft too long to send is refused with the
// send's notice and leaves the draft as it was; one that ends exactly at the
// limit goes in, counting out a selection it replaces.
TEST_F(ChatComposeTest, APasteOverTheLimitIsRefusedWithTheNotice)
{
    auto& chat = openLoaded();
    const QString megabyte(1 << 20, QLatin1Char('x'));
    // base and extent are the selection set before the paste: equal values are a bare cursor, and
    // -1 means there is none. taken tells whether the paste must go in.
    struct Case {
        const char* name;
        QString draft;
        int base;
        int extent;
        QString pasted;
        bool taken;
    };
    const qsizetype limit = qsizetype(kMaxTextBytes);
    // With a draft of 10, pasting limit - 9 gives limit + 1 and is refused, while limit - 10 gives
    // exactly the limit and goes in. In the last case the draft is already full, but 100 selected
    // letters make way for 100 new ones, so the total stays at the limit.
    const Case cases[] = {
        {"a megabyte into an empty draft", QString(), -1, -1, megabyte, false},
        {"one byte too many", QString(10, QLatin1Char('a')), 10, 10, QString(limit - 9, QLatin1Char('b')), false},
        {"exactly the limit", QString(10, QLatin1Char('a')), 10, 10, QString(limit - 10, QLatin1Char('b')), true},
        {"over a selection it replaces", QString(limit, QLatin1Char('a')), 0, 100, QString(100, QLatin1Char('c')), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the notice of an earlier refused case would satisfy the check of the next
        // one.
        notices->clear();
        chat.input().setValue(c.draft, c.base, c.extent);
        QGuiApplication::clipboard()->setText(c.pasted);
        await(chat.smartPaste());
        if (c.taken) {
            // Measures the wire form of the input, so the count is made on the text as it would be
            // sent.
            EXPECT_EQ(textBytes(chat.input().toWire()), kMaxTextBytes);
            EXPECT_TRUE(notices->isEmpty());
        } else {
            EXPECT_EQ(chat.input().text(), c.draft);
            ASSERT_TRUE(waitUntil([this] { return !notices->isEmpty(); }));
            EXPECT_TRUE(notices->front().startsWith(QStringLiteral("Message too long: ")));
        }
    }
}

TEST_F(ChatComposeTest, AReplyGoesWithTheNextMessageOnly)
{
    auto& chat = openLoaded();
    // messages()[1] has id 2, which is the reply_to expected on the first envelope.
    chat.setReply(chat.messages()[1]);
    chat.input().setText(QStringLiteral("answer"));
    chat.send();
    // send() uses the reply up, so the second message carries 0, which on the wire stands for no
    // reply.
    EXPECT_FALSE(chat.replyingTo());
    chat.input().setText(QStringLiteral("plain"));
    chat.send();
    ASSERT_TRUE(waitUntil([this] { return sent().size() == 2; }));
    EXPECT_EQ(sent()[0].send_message().reply_to(), 2u);
    EXPECT_EQ(sent()[1].send_message().reply_to(), 0u);
}

TEST_F(ChatComposeTest, EditsSendOnlyARealChange)
{
    auto& chat = openLoaded();
    // The reply is set first so that startEdit has something to clear; otherwise the next check
    // would pass without proving anything.
    chat.setReply(chat.messages()[0]);
    chat.startEdit(chat.messages()[2]);
    EXPECT_FALSE(chat.replyingTo()) << "edit and reply exclude each other";
    EXPECT_EQ(chat.input().text(), QStringLiteral("m3"));

    // An unchanged text closes the edit without a request. That nothing was sent shows further
    // down, where exactly one edit has arrived after three calls of send().
    chat.send();  // unchanged
    EXPECT_FALSE(chat.editing());
    chat.startEdit(chat.messages()[2]);
    // Blanks alone count as empty: the edit is closed, the message keeps its text and nothing is
    // queued.
    chat.input().setText(QStringLiteral("   "));
    chat.send();  // empty
    EXPECT_FALSE(chat.editing());
    EXPECT_TRUE(chat.pending().empty()) << "an edit never becomes a new message";

    // startEdit loads the message's own text again, so the blanks typed before have no effect on
    // this round.
    chat.startEdit(chat.messages()[2]);
    chat.input().setText(QStringLiteral("m3, fixed"));
    chat.send();
    EXPECT_FALSE(chat.editing());
    EXPECT_TRUE(chat.input().text().isEmpty());
    ASSERT_TRUE(waitUntil([this] { return !edits().empty(); }));
    // A request from the unchanged or the blank attempt would have gone out earlier on the same
    // connection and would be counted here.
    EXPECT_EQ(edits().size(), 1u);
    EXPECT_EQ(edits()[0].edit_message_request().message_id(), 3u);
    EXPECT_EQ(edits()[0].edit_message_request().text(), "m3, fixed");

    // The server's own push of the edit is what the last check waits for; the answer to the edit
    // request is not looked at.
    Envelope edited;
    edited.mutable_message_edited()->set_chat_id(kChat);
    edited.mutable_message_edited()->set_message_id(3);
    edited.mutable_message_edited()->set_text("m3, fixed");
    server.push(edited);
    ASSERT_TRUE(waitUntil([&] { return chat.messages()[2].text() == "m3, fixed"; }));
}

TEST_F(ChatComposeTest, AnEditThatCannotGoOutKeepsItsTextAndState)
{
    auto& chat = openLoaded();
    chat.startEdit(chat.messages()[0]);
    chat.input().setText(QStringLiteral("better words"));
    // The connection goes after the edit has begun, so the failure meets a composer that already
    // holds changed text.
    goOffline();
    // Returns true although nothing could be sent, so the result must not be read as success;
    // whether the edit went out shows in editing(), which is still set.
    EXPECT_TRUE(chat.commitEdit());
    ASSERT_TRUE(chat.editing());
    EXPECT_EQ(chat.editing()->id(), 1u);
    EXPECT_EQ(chat.input().text(), QStringLiteral("better words"));
    ASSERT_TRUE(waitUntil([this] { return !notices->isEmpty(); }));
    EXPECT_EQ(notices->front(), QStringLiteral("No connection. Check your internet and try again."));
}

TEST_F(ChatComposeTest, ForwardsNameTheirFirstSource)
{
    auto& chat = openLoaded();
    // This message was itself forwarded before, from message 700 in chat 70. Passing it on must
    // keep that source and not name clara or this chat.
    auto again = chatMessage(9, kChat, clara.id(), "passed on");
    again.set_forwarded_from("Dora");
    again.set_forwarded_chat_id(70);
    again.set_forwarded_message_id(700);
    // Written in this chat and never forwarded, so its source becomes its author, this chat and
    // its own id 2. The attachment goes along by id, with no new upload.
    auto picture = chatMessage(2, kChat, boris.id(), "look");
    picture.set_attachment_id(55);
    // Passed as 9 and then 2, yet sent as 2 and then 9: the order comes from the ids, not from the
    // argument.
    chat.forwardTo(8, {again, picture});
    ASSERT_TRUE(waitUntil([this] { return sent().size() == 2; }));
    const auto first = sent()[0].send_message();
    EXPECT_EQ(first.chat_id(), 8u);
    EXPECT_EQ(first.text(), "look") << "oldest first";
    EXPECT_EQ(first.attachment_id(), 55u);
    EXPECT_EQ(first.forwarded_from(), "@boris");
    EXPECT_EQ(first.forwarded_chat_id(), kChat);
    EXPECT_EQ(first.forwarded_message_id(), 2u);
    const auto second = sent()[1].send_message();
    EXPECT_EQ(second.forwarded_from(), "Dora");
    EXPECT_EQ(second.forwarded_chat_id(), 70u);
    EXPECT_EQ(second.forwarded_message_id(), 700u);
}

TEST_F(ChatComposeTest, TrayItemsFormAlbumsOrChains)
{
    // Sending at once makes an album of the pictures; sending when the other side is online makes
    // a chain instead, in which each picture waits for the one before it.
    struct Case {
        bool whenOnline;
        bool album;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.whenOnline);
        // The outgoing queue is shared and outlives the controller, so both are reset; items left
        // from the first round would otherwise be counted among the four expected below.
        controller.reset();
        Outgoing::reset();
        auto& chat = openLoaded();
        chat.stage(encoded("PNG"), QStringLiteral("image/png"), QStringLiteral("a.png"));
        // The document sits between the pictures on purpose: it must stay out of the group without
        // splitting it.
        chat.stage("%PDF-1.4", QStringLiteral("application/pdf"), QStringLiteral("b.pdf"));
        chat.stage(encoded("PNG"), QStringLiteral("image/png"), QStringLiteral("c.png"));
        chat.stage(encoded("JPG"), QStringLiteral("image/jpeg"), QStringLiteral("d.jpg"));
        chat.selectStagedMosaic(2);
        chat.setReply(chat.messages()[0]);
        chat.input().setText(QStringLiteral("holiday"));
        chat.send(false, c.whenOnline);
        EXPECT_TRUE(chat.staged().empty());
        EXPECT_EQ(chat.stagedMosaic(), 0);
        EXPECT_TRUE(chat.input().text().isEmpty());
        const auto items = chat.pending();
        ASSERT_EQ(items.size(), 4u);
        const QString group = items[0]->groupId;
        // The prefix matches the tray: three pictures, shown with the mosaic 2 selected above.
        // Without an album the items still share a group id, but one without this prefix.
        if (c.album)
            EXPECT_TRUE(group.startsWith(QStringLiteral("album:3:2:"))) << group.toStdString();
        else
            EXPECT_FALSE(group.startsWith(QStringLiteral("album:")));
        EXPECT_FALSE(group.isEmpty());
        EXPECT_EQ(items[2]->groupId, group);
        EXPECT_EQ(items[3]->groupId, group);
        EXPECT_TRUE(items[1]->groupId.isEmpty()) << "a file goes alone";
        // The caption and the reply go with the first item only; repeated on the others, they
        // would show several times in the chat.
        EXPECT_EQ(items[0]->text, QStringLiteral("holiday"));
        EXPECT_TRUE(items[1]->text.isEmpty());
        EXPECT_TRUE(items[3]->text.isEmpty());
        EXPECT_EQ(items[0]->replyTo, std::optional<std::uint64_t>(1));
        EXPECT_FALSE(items[2]->replyTo);
        // Album items need no order among themselves. In the chain, item 2 follows item 0 and item
        // 3 follows item 2, while the document at index 1 is left out and waits for nobody.
        if (c.album) {
            EXPECT_FALSE(items[2]->after);
        } else {
            EXPECT_EQ(items[2]->after, items[0]) << "pictures outside an album keep their order";
            EXPECT_EQ(items[3]->after, items[2]);
            EXPECT_FALSE(items[1]->after);
        }
    }
}

TEST_F(ChatComposeTest, PickedFilesAreStagedByKindAndSize)
{
    auto& chat = openLoaded();
    // Writes four bytes and then sets the length, so a size of 4 leaves exactly "data" and larger
    // sizes only extend the file. The QFile closes on return, which puts the content on disk
    // before the controller looks at it.
    const auto fileOf = [this](const QString& name, qint64 size) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("data");
        file.resize(size);  // sparse: no disk is used
        return path;
    };
    const std::int64_t limit = media().uploadLimit();

    const auto video = chat.stagePickedFile(fileOf(QStringLiteral("clip.mp4"), 2048));
    ASSERT_TRUE(video);
    EXPECT_FALSE(video->bytes) << "a video is never read into memory";
    EXPECT_EQ(video->file, dir.filePath(QStringLiteral("clip.mp4")));
    EXPECT_EQ(video->videoPathForThumb, video->file);
    EXPECT_EQ(video->mime, QStringLiteral("video/mp4"));

    // One byte over the limit is enough to refuse other files, but not a video, whose bytes stay
    // on disk.
    const auto bigVideo = chat.stagePickedFile(fileOf(QStringLiteral("long.mp4"), limit + 1));
    ASSERT_TRUE(bigVideo) << "a video over the limit is still staged";
    EXPECT_FALSE(bigVideo->bytes);

    // The second argument replaces the name on disk, so the tray shows notes.pdf although the path
    // ends in tmp.bin. A small document is read into memory.
    const auto doc = chat.stagePickedFile(fileOf(QStringLiteral("tmp.bin"), 4), QStringLiteral("notes.pdf"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->filename, QStringLiteral("notes.pdf"));
    EXPECT_EQ(doc->bytes, QByteArray("data"));

    // A refused file returns null and is not staged; the user learns of it through the notice
    // alone.
    EXPECT_FALSE(chat.stagePickedFile(fileOf(QStringLiteral("huge.zip"), limit + 1)));
    ASSERT_TRUE(waitUntil([this] { return !notices->isEmpty(); }));
    EXPECT_TRUE(notices->front().startsWith(QStringLiteral("huge.zip is 100.0 MB — too big to send.")));
    // clip.mp4, long.mp4 and notes.pdf are in the tray; the refused archive is not.
    EXPECT_EQ(chat.staged().size(), 3u);
    chat.unstage(doc);
    EXPECT_EQ(chat.staged().size(), 2u);
}

TEST_F(ChatComposeTest, PastedPicturesAreAlwaysPng)
{
    for (const char* format : {"PNG", "BMP", "JPG"}) {
        const auto png = await(pastedImagePng(encoded(format)));
        ASSERT_TRUE(png) << format;
        EXPECT_TRUE(isPng(*png)) << format;
        // The signature alone could sit on broken data, so the result is also decoded and its size
        // compared with the source picture.
        EXPECT_EQ(QImage::fromData(*png).size(), QSize(8, 6)) << format;
    }
    // Bytes that do not decode as a picture give an empty result and not an empty PNG.
    EXPECT_FALSE(await(pastedImagePng("not a picture")));

    auto& chat = openLoaded();
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    // A picture on the clipboard goes to the tray and not into the text, with a made-up file name,
    // since the clipboard supplies none.
    QGuiApplication::clipboard()->setImage(image);
    await(chat.smartPaste());
    ASSERT_EQ(chat.staged().size(), 1u);
    EXPECT_EQ(chat.staged()[0]->filename, QStringLiteral("pasted.png"));
    EXPECT_EQ(chat.staged()[0]->mime, QStringLiteral("image/png"));
    ASSERT_TRUE(chat.staged()[0]->bytes);
    EXPECT_TRUE(isPng(*chat.staged()[0]->bytes));

    // setText replaces the picture on the clipboard, so the same smartPaste call now takes the
    // text path and inserts at the cursor, after "say ".
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted words"));
    chat.input().setText(QStringLiteral("say "));
    await(chat.smartPaste());
    EXPECT_EQ(chat.input().text(), QStringLiteral("say pasted words"));
}

TEST_F(ChatComposeTest, BackspaceRemovesOneWholeCharacter)
{
    auto& chat = openLoaded();
    // Looks like one character but is three emoji held together by two joiners, eight UTF-16 units
    // in all. Removing a single unit or a single code point would leave a broken picture behind
    // "ok".
    const QString family = QStringLiteral("👨‍👩‍👧");
    chat.input().setText(QStringLiteral("ok") + family);
    chat.backspace();
    EXPECT_EQ(chat.input().text(), QStringLiteral("ok"));
    chat.input().setText(QStringLiteral("hello"));
    // Positions 1 to 3 cover "el", so backspace turns "hello" into "hlo" and takes nothing before
    // the selection; the cursor ends at 1.
    chat.input().setSelection(1, 3);
    chat.backspace();
    EXPECT_EQ(chat.input().text(), QStringLiteral("hlo"));
    EXPECT_EQ(chat.input().selectionBase(), 1);
    chat.input().setSelection(0, 0);
    chat.backspace();
    EXPECT_EQ(chat.input().text(), QStringLiteral("hlo")) << "nothing before the cursor";
}

TEST_F(ChatComposeTest, MentionsAreTheUsernameAsAWholeWord)
{
    auto& chat = openLoaded();
    // Upper and lower case are equal, and punctuation or an end of the text may border the name. A
    // letter directly before the @ or after the name spoils the match, and so does a missing @.
    const std::vector<std::pair<std::string, bool>> cases{{"hi @Anna, look", true}, {"(@anna)", true}, {"@anna", true},
                                                          {"@annas", false},        {"x@anna", false}, {"anna", false}};
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(chat.mentionsMe(chatMessage(1, kChat, boris.id(), text)), expected) << text;
    EXPECT_FALSE(chat.mentionsMe(chatMessage(1, kChat, anna.id(), "@anna"))) << "my own message";
}

TEST_F(ChatComposeTest, SelectionIsSortedAndFollowsTheShownList)
{
    auto& chat = openLoaded();
    chat.toggleSelected(3);
    chat.toggleSelected(1);
    // 42 is not in the list, so selectedMessages leaves it out. The result follows the order of
    // the list: 3 was picked before 1, yet 1 comes first.
    chat.toggleSelected(42);  // not shown
    EXPECT_TRUE(chat.selecting());
    EXPECT_THAT(idsOf(chat.selectedMessages()), ::testing::ElementsAre(1, 3));
    chat.toggleSelected(3);
    EXPECT_THAT(idsOf(chat.selectedMessages()), ::testing::ElementsAre(1));
    chat.clearSelection();
    EXPECT_FALSE(chat.selecting());
}

TEST_F(ChatComposeTest, MutingIsOptimisticAndComesBackOnFailure)
{
    server.refuse(Envelope::kSetChatMutedRequest, QStringLiteral("nope"));
    auto& chat = openLoaded();
    // The pending result is kept so that the state between the call and the answer can be seen:
    // muted() is true before the server has replied, and the refusal turns it back.
    auto muting = chat.setMuted(true);
    EXPECT_TRUE(chat.muted()) << "at once";
    await(std::move(muting));
    EXPECT_FALSE(chat.muted());
}

TEST_F(ChatComposeTest, AChannelPostTakesTheTextAndAFailureKeepsIt)
{
    ChatControllerOptions options;
    // Together with composeChannelPosts this makes send() publish a post instead of queueing a
    // chat message.
    options.myRole = QStringLiteral("author");
    options.composeChannelPosts = true;
    auto& chat = openLoaded(options, "channel");
    server.refuse(Envelope::kCreatePostRequest, QStringLiteral("slow down"));
    chat.input().setText(QStringLiteral("news"));
    chat.send();
    // First the request has to arrive, then publishing has to end, so the checks below see the
    // state after the refusal and not the one during it.
    ASSERT_TRUE(waitUntil([&] { return !server.received(Envelope::kCreatePostRequest).empty(); }));
    ASSERT_TRUE(waitUntil([&] { return !chat.publishing(); }));
    EXPECT_EQ(chat.input().text(), QStringLiteral("news"));
    // The notice is built from a fixed beginning and the reason the server gave.
    ASSERT_TRUE(waitUntil([this] { return notices->contains(QStringLiteral("Could not publish. slow down")); }));
    const auto request = server.received(Envelope::kCreatePostRequest).front().create_post_request();
    EXPECT_EQ(request.owner_kind(), "channel");
    EXPECT_EQ(request.owner_id(), kChat);
    EXPECT_EQ(request.kind(), "roll");
    EXPECT_EQ(request.text(), "news");
    EXPECT_EQ(request.layout(), "carousel");

    // Takes the place of the refusal registered above. The next send() works without typing
    // anything, because the failed attempt left "news" in the input.
    server.on(Envelope::kCreatePostRequest, [](const Envelope&) {
        Envelope reply;
        reply.mutable_post_response()->mutable_post()->set_id(1);
        return std::optional<Envelope>(reply);
    });
    chat.send();
    ASSERT_TRUE(waitUntil([&] { return chat.input().text().isEmpty(); }));
    EXPECT_TRUE(chat.pending().empty()) << "a post is no chat message";
}

TEST_F(ChatComposeTest, APostWhoseUploadFailsKeepsTheTrayAndUploadsNothingTwice)
{
    // The upload handler captures both variables by reference, so the test can switch the refusal
    // off between the two attempts and the ids carry on.
    std::uint64_t nextId = 500;
    bool refuseSecond = true;
    server.onHttp("POST", "/upload", [&](const HttpRequest&) {
        // The first upload is stored as 500 and moves nextId to 501, so the second one is refused.
        // A refusal does not raise nextId, and the retry therefore gets 501.
        if (refuseSecond && nextId == 501)
            return HttpResponse{400, {}, "no"};
        Attachment stored;
        stored.set_id(nextId++);
        stored.set_mime_type("image/png");
        return HttpResponse{200, {}, wire::encode(stored)};
    });
    server.on(Envelope::kCreatePostRequest, [](const Envelope&) {
        Envelope reply;
        reply.mutable_post_response()->mutable_post()->set_id(1);
        return std::optional<Envelope>(reply);
    });
    ChatControllerOptions options;
    options.myRole = QStringLiteral("redactor");
    options.composeChannelPosts = true;
    auto& chat = openLoaded(options, "channel");
    chat.stage(encoded("PNG"), QStringLiteral("image/png"), QStringLiteral("a.png"));
    chat.stage(encoded("PNG"), QStringLiteral("image/png"), QStringLiteral("b.png"));
    chat.selectStagedMosaic(1);
    chat.input().setText(QStringLiteral("two pictures"));

    chat.send();
    // Two uploads must have been tried and publishing must have ended; either condition alone
    // could hold while the first attempt is still running.
    ASSERT_TRUE(waitUntil([&] { return server.httpRequests("/upload").size() == 2 && !chat.publishing(); }));
    EXPECT_TRUE(server.received(Envelope::kCreatePostRequest).empty());
    ASSERT_EQ(chat.staged().size(), 2u) << "the tray stays";
    EXPECT_EQ(chat.input().text(), QStringLiteral("two pictures"));
    // The tray item remembers the id its upload got. The next send() takes it from here, which is
    // why the item must survive the failure.
    ASSERT_TRUE(chat.staged()[0]->pending);
    EXPECT_EQ(chat.staged()[0]->pending->attachmentId, std::optional<std::uint64_t>(500));

    refuseSecond = false;
    chat.send();
    ASSERT_TRUE(waitUntil([&] { return !server.received(Envelope::kCreatePostRequest).empty(); }));
    ASSERT_TRUE(waitUntil([&] { return chat.staged().empty(); }));
    // Two from the first attempt and one for the refused picture; uploading everything again would
    // make four.
    EXPECT_EQ(server.httpRequests("/upload").size(), 3u) << "the first picture is not uploaded again";
    const auto request = server.received(Envelope::kCreatePostRequest).front().create_post_request();
    // The ids follow the order of the tray, although the pictures were uploaded in different
    // attempts.
    EXPECT_THAT(std::vector<std::uint64_t>(request.media_ids().begin(), request.media_ids().end()),
                ::testing::ElementsAre(500, 501));
    EXPECT_EQ(request.layout(), "mosaic");
    EXPECT_EQ(request.mosaic_template(), 1u);
    EXPECT_TRUE(chat.input().text().isEmpty());
    EXPECT_EQ(chat.stagedMosaic(), 0);
}

TEST_F(ChatComposeTest, ContentSharedIntoTheChatLandsInTheComposer)
{
    const QString path = dir.filePath(QStringLiteral("notes.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("shared");
    file.close();
    // The share is routed before the chat is opened, because it is picked up on opening.
    // missing.txt is named but never created, so it must be skipped without holding up the rest.
    routeShareTo(kChat, {QStringLiteral("look at this"), {path, dir.filePath(QStringLiteral("missing.txt"))}});
    auto& chat = open();
    EXPECT_EQ(chat.input().text(), QStringLiteral("look at this"));
    ASSERT_EQ(chat.staged().size(), 1u) << "only files that exist";
    EXPECT_EQ(chat.staged()[0]->filename, QStringLiteral("notes.txt"));
    // Opening the chat took the share out of its store, so opening it again would not fill the
    // composer twice.
    EXPECT_FALSE(takeShareFor(kChat)) << "taken once";
}

TEST_F(ChatComposeTest, QuickSendsLeaveTheComposerAlone)
{
    auto& chat = openLoaded();
    chat.input().setText(QStringLiteral("draft"));
    // Blank text is turned down with false; the next call trims " /start " to "/start". Neither
    // touches the draft.
    EXPECT_FALSE(chat.sendImmediateText(QStringLiteral("   ")));
    EXPECT_TRUE(chat.sendImmediateText(QStringLiteral(" /start ")));
    ASSERT_TRUE(waitUntil([this] { return !sent().empty(); }));
    EXPECT_EQ(sent()[0].send_message().text(), "/start");
    EXPECT_EQ(chat.input().text(), QStringLiteral("draft"));

    Attachment track;
    track.set_id(321);
    track.set_mime_type("audio/mpeg");
    // The track is already stored on the server, so the message refers to it by id and nothing is
    // uploaded.
    await(chat.sendExistingAttachment(track));
    ASSERT_TRUE(waitUntil([this] { return sent().size() == 2; }));
    EXPECT_EQ(sent()[1].send_message().attachment_id(), 321u);
    // The text is still pending because no echo was pushed for it.
    EXPECT_EQ(chat.pending().size(), 1u) << "only the text; the track does not go through the queue";
    // Offline, the track is not kept for later as a queued text would be, so the notice is needed
    // to tell the user.
    goOffline();
    await(chat.sendExistingAttachment(track));
    ASSERT_TRUE(
        waitUntil([this] { return notices->contains(QStringLiteral("No connection — the track was not sent")); }));
}

TEST_F(ChatComposeTest, JoiningAndUnblockingTalkToTheServer)
{
    server.on(Envelope::kJoinChatRequest, [](const Envelope& request) {
        Envelope reply;
        reply.mutable_chat_response()->mutable_chat()->set_id(request.join_chat_request().chat_id());
        return std::optional<Envelope>(reply);
    });
    server.on(Envelope::kSetBlockRequest, [](const Envelope& request) {
        Envelope reply;
        reply.mutable_set_block_response()->set_user_id(request.set_block_request().user_id());
        reply.mutable_set_block_response()->set_blocked(request.set_block_request().blocked());
        return std::optional<Envelope>(reply);
    });
    ChatControllerOptions options;
    // A null role means not a member, which in a public channel is what allows joining.
    options.myRole = QString();
    // Built by hand because the chat has to be public, while open() is only told the kind of chat.
    // The lambda is called on the spot to prepare it.
    controller = std::make_unique<ChatController>(
        [this] {
            Chat c = chatOf("channel");
            c.set_is_public(true);
            return c;
        }(),
        std::vector<User>{anna, boris}, options);
    auto& channel = *controller;
    EXPECT_TRUE(channel.canJoin());
    await(channel.join());
    EXPECT_EQ(channel.myRole(), QStringLiteral("reader"));
    EXPECT_FALSE(channel.canJoin());

    controller.reset();
    // The block is remembered before the direct chat opens, so the chat starts out blocked.
    rememberBlock(boris.id(), true);
    auto& direct = open({}, "direct");
    ASSERT_TRUE(loaded());
    ASSERT_TRUE(direct.blockedPeer());
    // Opening has already asked for history, so only a rise above this count shows that unblocking
    // loads again.
    const auto loadsBefore = server.received(Envelope::kHistoryRequest).size();
    await(direct.unblockPeer());
    EXPECT_FALSE(direct.blockedPeer());
    EXPECT_FALSE(server.received(Envelope::kSetBlockRequest).back().set_block_request().blocked());
    EXPECT_GT(server.received(Envelope::kHistoryRequest).size(), loadsBefore) << "a fresh load follows";
    // Blocks are kept outside the controller and would carry over into later tests.
    clearBlocks();
}

TEST_F(ChatComposeTest, FinishingAReminderMarksItDone)
{
    // The answer returns the id it was asked to finish, so the change below lands on the message
    // the controller named.
    server.on(Envelope::kSavedItemsRequest, [](const Envelope& request) {
        Envelope reply;
        reply.mutable_saved_items_response()->set_chat_id(request.saved_items_request().chat_id());
        reply.mutable_saved_items_response()->set_finished_reminder_message_id(
            request.saved_items_request().finish_reminder_message_id());
        return std::optional<Envelope>(reply);
    });
    auto& saved = openLoaded({}, "saved");
    EXPECT_EQ(saved.title(), QStringLiteral("Mine"));
    await(saved.finishReminder(2));
    // Index 1 is id 2, the reminder that was finished; message 1 is checked too, so that marking
    // the whole list would not pass.
    EXPECT_EQ(saved.messages()[1].reminder_status(), REMINDER_DONE);
    EXPECT_EQ(saved.messages()[0].reminder_status(), REMINDER_NONE);
}

}  // namespace
}  // namespace kestu::tests
