/*
 * Runs the send queue of a signed-in client against a fake server and checks what the server
 * receives, what the outbox holds on disk and how each item ends. An item is appended to
 * Outgoing::of(kChat) and then delivered: it is recorded, uploaded if it has an attachment, sent,
 * and removed once the server pushes its echo. The fields echo, uploadStatus and onUpload steer
 * the server's side. Timers follow a fake clock while network traffic needs the real event loop,
 * so tests wait for the traffic before they advance the clock. A restart is played by resetting
 * the queues and making a new session on the same folder.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include "app/chat/outbox.h"
#include "app/chat/outgoing.h"
#include "app/core/app_events.h"
#include "app/media/media.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/protocol/message.h"
#include "app/protocol/wire.h"
#include "kestu.pb.h"
#include "tests/support/log_capture.h"
#include "tests/support/session_fixture.h"
#include "tests/support/wait.h"

namespace kestu::tests {
namespace {

constexpr std::uint64_t kChat = 5;
// The outbox is looked up by this id, so it has to be the id of the account that signInAnna signs
// in.
constexpr std::uint64_t kAnna = 101;
// About eleven and a half days in milliseconds. It is both the heartbeat interval and the limit
// from which the loops below treat a timer as out of reach, so the two must stay the same.
constexpr std::int64_t kFarAway = 1'000'000'000;

// Holds the server's switches and counters together with the helpers that fill and read the queue.
// The handlers run inside the event loop and read these fields at that moment, so a test can
// change the server's behaviour between two sends.
class ChatSendingTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        startSession();
        // A send gets no direct reply; its only acknowledgement is the pushed echo. With echo off
        // the message is received but the client never hears of it.
        server.on(Envelope::kSendMessage, [this](const Envelope& request) -> std::optional<Envelope> {
            const SendMessage& send = request.send_message();
            if (echo)
                echoOf(send.client_msg_id(), send.attachment_id(), send.text(), send.chat_id());
            return std::nullopt;
        });
        // Each album item gets its own echo, because each is a separate item in the queue. The
        // chat is left at its default, so albums in these tests have to go to kChat.
        server.on(Envelope::kSendAlbum, [this](const Envelope& request) -> std::optional<Envelope> {
            if (echo) {
                for (const AlbumItem& item : request.send_album().album_items())
                    echoOf(item.client_msg_id(), item.attachment_id(), {});
            }
            return std::nullopt;
        });
        server.onHttp("POST", "/upload", [this](const HttpRequest&) {
            // Noted before the status is looked at, so refused uploads count too.
            uploadTimes.push_back(clock.nowMs());
            // Runs while the client still waits for the reply, which lets a test change the queue
            // in the middle of an upload.
            if (onUpload)
                onUpload();
            if (uploadStatus != 200)
                return HttpResponse{uploadStatus, {}, "no"};
            Attachment attachment;
            // Each upload gets a new id, starting at 901. The type and size are those of the small
            // picture, whatever was uploaded.
            attachment.set_id(++lastAttachment);
            attachment.set_mime_type("image/png");
            attachment.set_size(4);
            return HttpResponse{200, {}, wire::encode(attachment)};
        });
        server.on(Envelope::kBlockListRequest, [](const Envelope&) {
            Envelope reply;
            // Touching the field is what makes the envelope carry this kind of reply; without it
            // the envelope would have no content at all.
            reply.mutable_block_list_response();
            return std::optional<Envelope>(reply);
        });
        notices = std::make_unique<Subscription>(
            noticeRequests().listen([this](const QString& text) { shownNotices << text; }));
    }

    void TearDown() override
    {
        // The listener writes to shownNotices, so it goes first. The queues are stopped next,
        // before the base class takes down what they work with.
        notices.reset();
        Outgoing::reset();
        SessionFixture::TearDown();
    }

    // A fresh session as after a start, with the send queues hooked in.
    void startSession()
    {
        setSession(std::make_unique<Session>());
        session().api().lifecycleResumed = [] { return std::optional<bool>(true); };
        // Heartbeats stay out of the way of long jumps of the clock.
        ApiTimings timings = session().api().timings();
        timings.heartbeatForeground = timings.heartbeatBackground = kFarAway;
        session().api().setTimings(timings);
        // The hooks belong to the session just made, so this has to run again for each new one.
        installChatSending(session());
    }

    // A clientId of 0 plays a message without a client id, which the queue can match only by its
    // attachment.
    void echoOf(std::uint64_t clientId, std::uint64_t attachmentId, const std::string& text,
                std::uint64_t chatId = kChat)
    {
        Envelope push;
        ChatMessage* message = push.mutable_message_received()->mutable_message();
        message->set_id(++lastMessage);
        message->set_chat_id(chatId);
        message->set_sender_id(kAnna);
        message->set_text(text);
        message->set_client_msg_id(clientId);
        message->set_attachment_id(attachmentId);
        server.push(push);
    }

    void signInAnna() { signIn({{anna, QStringLiteral("tok-anna")}}); }

    // Collects the single sends since the last clearReceived, in order of arrival. A resend counts
    // again, and a clientId of 0 selects all.
    std::vector<SendMessage> sends(std::uint64_t clientId = 0)
    {
        std::vector<SendMessage> out;
        for (const Envelope& e : server.received(Envelope::kSendMessage)) {
            if (clientId == 0 || e.send_message().client_msg_id() == clientId)
                out.push_back(e.send_message());
        }
        return out;
    }

    std::vector<std::uint64_t> outboxIds(std::uint64_t user = kAnna)
    {
        std::vector<std::uint64_t> ids;
        for (const OutboxEntry& entry : Outbox::load(user))
            ids.push_back(entry.clientId);
        return ids;
    }

    // The item is appended first so that the queue knows it when the delivery starts. The delivery
    // is not awaited: the caller gets the item at once and follows its fields as the event loop
    // runs.
    std::shared_ptr<PendingMessage> sendText(const QString& text, PendingTextOptions options = {})
    {
        auto item = PendingMessage::ofText(text, newClientMsgId(), options);
        Outgoing& queue = Outgoing::of(kChat);
        queue.append(item);
        queue.deliver(item);
        return item;
    }

    std::shared_ptr<PendingMessage> sendPicture(const QString& groupId = {})
    {
        PendingAttachmentOptions options;
        options.groupId = groupId;
        // Without encoding the bytes arrive as given, so a test can compare the upload's body with
        // them.
        options.skipEncode = true;
        // There are only bytes and no source file, so the outbox has to write a copy of its own to
        // survive a restart.
        auto item = PendingMessage::ofAttachment(QByteArray("\x89PNG"), {}, newClientMsgId(), QStringLiteral("p.png"),
                                                 MediaKind::image, QStringLiteral("image/png"), options);
        Outgoing& queue = Outgoing::of(kChat);
        queue.append(item);
        queue.deliver(item);
        return item;
    }

    // As after a restart of the program on the same folder, with the server
    // back: true once the new session is connected.
    bool startAgainOnline()
    {
        // The old queues stop before the new session exists. What is sent afterwards therefore
        // comes from the disk and not from items still in memory.
        Outgoing::reset();
        startSession();
        folder.restart();
        if (!server.start())
            return false;
        // From here sends() shows only the new run. uploadTimes is not cleared and still counts
        // from the start of the test.
        server.clearReceived();
        // Connecting may need timers of the fake clock, so waiting alone would not be enough.
        return tryResumeNow() && driveUntil([] { return session().api().socketState() == SocketState::connected; });
    }

    bool queueEmpty() { return Outgoing::of(kChat).items().empty(); }

    // Runs the event loop and, whenever nothing more happens for a moment,
    // moves the clock to its next timer; at most `steps` times. The far-off
    // heartbeats are never reached: a jump waits until a nearer timer exists,
    // so network replies still on their way are not overtaken.
    bool driveUntil(const std::function<bool()>& done, int steps = 400)
    {
        // Each step gives real traffic up to 20 ms before the clock jumps, so the default 400
        // steps can take about eight seconds when the condition never holds.
        for (int i = 0; i < steps; ++i) {
            if (waitUntil(done, 20))
                return true;
            const auto due = clock.nextDue();
            // nextDue gives the time left until the timer. One that is overdue must not turn the
            // clock back, hence the lower bound of 0.
            if (due && *due < kFarAway)
                clock.advance(std::max<std::int64_t>(0, *due));
        }
        // The last jump may have been the one that mattered, so the condition is asked once more.
        return done();
    }

    bool echo = true;
    // 200 accepts the upload; any other value is returned as the error status.
    int uploadStatus = 200;
    std::function<void()> onUpload;
    std::vector<std::int64_t> uploadTimes;
    // Keeps generated ids apart from the 555 and 556 that a test below sets by hand.
    std::uint64_t lastAttachment = 900;
    // Counts the pushed echoes and serves as their message id.
    std::uint64_t lastMessage = 0;
    QStringList shownNotices;
    std::unique_ptr<Subscription> notices;
};

TEST_F(ChatSendingTest, ATextIsOnDiskFromTheStartAndGoesWithItsEcho)
{
    signInAnna();
    echo = false;
    auto item = sendText(QStringLiteral("hello"), {.replyTo = 77, .silent = true});
    // Recorded before any reply could come: a stop now loses nothing.
    EXPECT_EQ(outboxIds(), std::vector<std::uint64_t>{item->clientMsgId});
    EXPECT_TRUE(item->heldOnDisk);

    ASSERT_TRUE(waitUntil([&] { return sends().size() == 1; }));
    const SendMessage sent = sends().front();
    EXPECT_EQ(sent.chat_id(), kChat);
    EXPECT_EQ(sent.text(), "hello");
    EXPECT_EQ(sent.reply_to(), 77u);
    EXPECT_TRUE(sent.silent());
    EXPECT_EQ(sent.client_msg_id(), item->clientMsgId);

    // The echo is pushed by hand, as the handler was told to stay silent.
    echoOf(item->clientMsgId, 0, "hello");
    ASSERT_TRUE(waitUntil([&] { return queueEmpty(); }));
    EXPECT_TRUE(outboxIds().empty());
    // A timer left running would fire for a message that has already arrived.
    EXPECT_FALSE(item->ackTimer.isActive());
}

TEST_F(ChatSendingTest, WithoutAnEchoItIsSentTwiceMoreThenFailsAndARetrySendsOnce)
{
    signInAnna();
    echo = false;
    auto item = sendText(QStringLiteral("anyone?"));
    ASSERT_TRUE(waitUntil([&] { return sends().size() == 1; }));
    // One first send and two resends make three. The clock moves one acknowledgement period at a
    // time, and each resend has to arrive before the next period starts.
    for (std::size_t expected : {2u, 3u}) {
        clock.advance(Outgoing::kAckMs);
        ASSERT_TRUE(waitUntil([&] { return sends().size() == expected; })) << expected;
        EXPECT_EQ(item->status, PendingStatus::sending);
    }
    clock.advance(Outgoing::kAckMs);
    EXPECT_EQ(item->status, PendingStatus::failed);
    // Gives a wrong fourth send the chance to show up before the count.
    FakeClock::settle();
    EXPECT_EQ(sends().size(), 3u);
    EXPECT_EQ(outboxIds(), std::vector<std::uint64_t>{item->clientMsgId}) << "a failed item stays on disk";

    await(Outgoing::of(kChat).retry(item));
    ASSERT_TRUE(waitUntil([&] { return sends().size() == 4; }));
    EXPECT_EQ(item->status, PendingStatus::sending);
    // The retry gets one send and one waiting period. It does not bring back the two automatic
    // resends, so the item fails at once when the period ends.
    clock.advance(Outgoing::kAckMs);
    EXPECT_EQ(item->status, PendingStatus::failed);
    EXPECT_EQ(sends().size(), 4u);
}

TEST_F(ChatSendingTest, TheAcknowledgementTimerWaitsWhileOfflineAndTheReconnectSendsAgain)
{
    signInAnna();
    echo = false;
    auto item = sendText(QStringLiteral("bumpy"));
    ASSERT_TRUE(waitUntil([&] { return sends().size() == 1; }));
    // Only later sends are echoed; the one already received stays unanswered.
    echo = true;
    // The server stops before the connections drop, or the client could reconnect right away.
    server.stop();
    server.dropConnections();
    ASSERT_TRUE(waitUntil([] { return session().api().socketState() != SocketState::connected; }));
    // A period that runs out offline says nothing about the server, so it must neither fail the
    // item nor use up a resend.
    clock.advance(Outgoing::kAckMs);
    EXPECT_EQ(item->status, PendingStatus::sending);
    EXPECT_EQ(item->resends, 0);

    ASSERT_TRUE(server.start());
    ASSERT_TRUE(driveUntil([] { return session().api().socketState() == SocketState::connected; }));
    ASSERT_TRUE(waitUntil([&] { return queueEmpty(); }));
    // The first send and the one after the reconnect. The second does not count as a resend, so
    // both automatic ones are still left.
    EXPECT_EQ(sends(item->clientMsgId).size(), 2u);
    EXPECT_EQ(item->resends, 0);
    EXPECT_TRUE(outboxIds().empty());
}

TEST_F(ChatSendingTest, OfflineTextsWaitOnDiskAndAfterARestartGoOutExactlyOnce)
{
    signInAnna();
    server.stop();
    server.dropConnections();
    ASSERT_TRUE(waitUntil([] { return session().api().socketState() != SocketState::connected; }));

    auto first = sendText(QStringLiteral("one"));
    auto second = sendText(QStringLiteral("two"));
    auto online =
        sendText(QStringLiteral("when you are back"), {.replyTo = std::nullopt, .silent = false, .whenOnline = true});
    EXPECT_EQ(first->status, PendingStatus::sending);
    // The third text is missing because a whenOnline message is not kept on disk. It will not
    // survive the restart below.
    EXPECT_EQ(outboxIds(), (std::vector<std::uint64_t>{first->clientMsgId, second->clientMsgId}));
    EXPECT_FALSE(online->heldOnDisk);

    // The program ends; a new one starts on the same folder.
    ASSERT_TRUE(startAgainOnline());
    // Two sends for three texts: just those on disk come back, in the order they were written.
    ASSERT_TRUE(waitUntil([&] { return sends().size() == 2 && queueEmpty(); }));
    EXPECT_EQ(sends()[0].text(), "one");
    EXPECT_EQ(sends()[1].text(), "two");
    EXPECT_TRUE(outboxIds().empty());

    // A later reconnect has nothing left to send.
    server.dropConnections();
    ASSERT_TRUE(waitUntil([] { return session().api().socketState() != SocketState::connected; }));
    ASSERT_TRUE(driveUntil([] { return session().api().socketState() == SocketState::connected; }));
    FakeClock::settle();
    EXPECT_EQ(sends().size(), 2u);
}

TEST_F(ChatSendingTest, APictureMadeOfflineIsKeptOnDiskAndSentOnceAfterARestart)
{
    signInAnna();
    server.stop();
    server.dropConnections();
    ASSERT_TRUE(waitUntil([] { return session().api().socketState() != SocketState::connected; }));
    auto picture = sendPicture();
    // The upload fails on the link (after the media client's own tries) and waits for a retry.
    ASSERT_TRUE(driveUntil([&] { return !picture->delivering; }));
    EXPECT_EQ(picture->status, PendingStatus::sending);
    EXPECT_TRUE(picture->retryTimer.isActive());
    const auto held = Outbox::load(kAnna);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_TRUE(held[0].ownsFile);
    EXPECT_EQ(QFileInfo(held[0].file).dir().absolutePath(), QDir(Outbox::folder()).absolutePath());
    // 0 means not uploaded yet, so the restarted queue knows it has to upload the copy.
    EXPECT_EQ(held[0].attachmentId, 0u);

    ASSERT_TRUE(startAgainOnline());
    ASSERT_TRUE(waitUntil([&] { return sends().size() == 1 && queueEmpty(); }));
    // The client id survives the restart, which lets a server recognise a message it already has.
    EXPECT_EQ(sends()[0].client_msg_id(), picture->clientMsgId);
    // The count covers both runs, so no offline attempt reached the server.
    EXPECT_EQ(uploadTimes.size(), 1u);
    EXPECT_EQ(server.httpRequests().back().body, QByteArray("\x89PNG"));
    EXPECT_TRUE(outboxIds().empty());
    // The path comes from the list loaded before the restart, since the entry itself is gone by
    // now.
    EXPECT_FALSE(QFile::exists(held[0].file));
}

TEST_F(ChatSendingTest, LinkFailuresAreRetriedOnALadderThatEndsAtFiveMinutes)
{
    signInAnna();
    // A 503 counts as a passing failure and is retried, unlike the 400 in a later test.
    uploadStatus = 503;
    // Uploads need no socket; without one no reconnect flushes the queue early.
    session().api().disconnect();
    // Time limits of requests cut off by the disconnect run out first, so the
    // only timers left are the upload's own.
    ASSERT_TRUE(driveUntil([&] { return clock.nextDue().value_or(kFarAway) >= kFarAway; }));
    auto item = sendPicture();
    // Within an attempt the media client tries again after 2 s and 5 s; the
    // queue's own waits between attempts are the longer ones. The clock only
    // moves to a timer once a reply has armed it (never to the 20 s watchdog
    // of an upload still on its way).
    auto armed = [&] {
        const auto due = clock.nextDue();
        return due && *due > 0 && *due != MediaClient::stallMs && *due < kFarAway;
    };
    std::vector<std::int64_t> ladder;
    // With two short waits and one long one per attempt, six long waits take 18 steps; 60 only
    // stops a test that makes no progress.
    for (int step = 0; step < 60 && ladder.size() < 6; ++step) {
        ASSERT_TRUE(waitUntil(armed)) << step;
        const std::int64_t wait = *clock.nextDue();
        // Waits of ten seconds or more are the queue's own. Shorter ones come from the media
        // client and have to be one of its two.
        if (wait >= 10'000)
            ladder.push_back(wait);
        else
            EXPECT_TRUE(wait == 2'000 || wait == 5'000) << wait;
        clock.advance(wait);
    }
    // The last value repeats, which shows that five minutes is the ceiling and that the queue does
    // not give up there.
    EXPECT_EQ(ladder, (std::vector<std::int64_t>{10'000, 30'000, 60'000, 120'000, 300'000, 300'000}));
    EXPECT_EQ(item->status, PendingStatus::sending);
    // One failed attempt for each of the six long waits.
    EXPECT_EQ(item->attempts, 6);
    EXPECT_TRUE(sends().empty());
}

TEST_F(ChatSendingTest, AnAlbumGoesOutOnceAllItsUploadsAreDoneAndEachItemLandsByItsOwnEcho)
{
    signInAnna();
    // The 3 is the number of items in the album. The queue needs it to tell when all uploads are
    // there, so it has to match the loop below.
    const QString group = QString::fromStdString(albumGroupId(3, 0, "g1"));
    std::vector<std::shared_ptr<PendingMessage>> items;
    for (int i = 0; i < 3; ++i)
        items.push_back(sendPicture(group));
    ASSERT_TRUE(waitUntil([&] { return queueEmpty(); }));

    const auto albums = server.received(Envelope::kSendAlbum);
    ASSERT_EQ(albums.size(), 1u);
    const SendMessage& album = albums[0].send_album();
    EXPECT_EQ(album.group_id(), group.toStdString());
    ASSERT_EQ(album.album_items_size(), 3);
    // The album keeps the order in which the items were appended, not the order in which uploads
    // happen to finish.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(album.album_items(i).client_msg_id(), items[std::size_t(i)]->clientMsgId);
    EXPECT_TRUE(sends().empty());
    EXPECT_EQ(uploadTimes.size(), 3u);
    EXPECT_TRUE(outboxIds().empty());
    EXPECT_TRUE(QDir(Outbox::folder()).entryList(QDir::Files).isEmpty()) << "held copies go with their entries";
}

TEST_F(ChatSendingTest, AnEchoIsMatchedByClientIdAndByAttachmentIdOnlyWithoutOne)
{
    signInAnna();
    echo = false;
    auto picture = sendPicture();
    ASSERT_TRUE(waitUntil([&] { return sends().size() == 1; }));
    ASSERT_TRUE(picture->attachmentId.has_value());
    EXPECT_EQ(Outbox::load(kAnna).at(0).attachmentId, *picture->attachmentId) << "noted once uploaded";

    // Another message that carries the same attachment is not this one's echo.
    echoOf(12345, *picture->attachmentId, {});
    FakeClock::settle();
    ASSERT_TRUE(waitUntil([&] { return lastMessage == 1; }));
    QCoreApplication::processEvents();
    // The push named another client id, and that outweighs the matching attachment. Otherwise the
    // same picture sent twice could remove the wrong item.
    EXPECT_FALSE(queueEmpty());

    // Without a client id the attachment is all there is to go by, and now it is enough.
    echoOf(0, *picture->attachmentId, {});
    ASSERT_TRUE(waitUntil([&] { return queueEmpty(); }));
    EXPECT_TRUE(outboxIds().empty());
}

TEST_F(ChatSendingTest, SigningOutClearsTheOutboxAndNothingIsWrittenForThatAccountAfterwards)
{
    signInAnna();
    // Logging out waits for this reply.
    server.on(Envelope::kLogoutRequest, [](const Envelope&) {
        Envelope reply;
        reply.mutable_logout_response();
        return std::optional<Envelope>(reply);
    });
    echo = false;
    auto text = sendText(QStringLiteral("unsent"));
    // The picture adds a held copy, so the logout has a file to delete as well as entries.
    auto picture = sendPicture();
    ASSERT_TRUE(waitUntil([&] { return sends().size() == 2; }));
    ASSERT_EQ(outboxIds().size(), 2u);

    await(session().logout());
    EXPECT_FALSE(prefs().contains(Outbox::keyFor(kAnna)));
    EXPECT_TRUE(QDir(Outbox::folder()).entryList(QDir::Files).isEmpty());

    // The old queue is stopped: its timers and late steps write nothing.
    clock.advance(Outgoing::kAckMs * 3);
    FakeClock::settle();
    EXPECT_FALSE(prefs().contains(Outbox::keyFor(kAnna)));
    EXPECT_TRUE(shownNotices.isEmpty());
}

TEST_F(ChatSendingTest, ADeliveryCutOffByAnAccountChangeShowsNoNotice)
{
    signInAnna();
    // The account is left while the upload is on its way.
    onUpload = [] { Outgoing::reset(); };
    auto picture = sendPicture();
    ASSERT_TRUE(waitUntil([&] { return uploadTimes.size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return !picture->delivering; }));
    EXPECT_TRUE(shownNotices.isEmpty());
    // The upload was answered with 200, so only the stopped queue keeps the message from being
    // sent. The delivery has to look again after each wait whether its queue is still in use.
    EXPECT_TRUE(sends().empty());
}

TEST_F(ChatSendingTest, AFileOfTheUsersIsOnlyReferredToAndSentFromDisk)
{
    signInAnna();
    echo = false;
    const QString path = folder.file(QStringLiteral("holiday.mp4"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2048, 'v'));
    file.close();
    PendingAttachmentOptions options;
    // A path and no bytes: the content is read from disk when it is needed, and the outbox stores
    // the path instead of making a copy.
    options.sourceFile = path;
    auto item = PendingMessage::ofAttachment(std::nullopt, QStringLiteral("look"), newClientMsgId(),
                                             QStringLiteral("holiday.mp4"), MediaKind::video,
                                             QStringLiteral("video/mp4"), options);
    Outgoing::of(kChat).append(item);
    Outgoing::of(kChat).deliver(item);
    // A video is first measured by ffprobe to see whether it is worth
    // re-encoding: a few seconds on a loaded machine.
    ASSERT_TRUE(waitUntil([&] { return sends().size() == 1; }, 30'000));
    const auto entries = Outbox::load(kAnna);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].file, path);
    EXPECT_FALSE(entries[0].ownsFile);
    // With the id on disk, a restart could send without uploading again.
    EXPECT_EQ(entries[0].attachmentId, *item->attachmentId);
    EXPECT_EQ(sends()[0].attachment_id(), *item->attachmentId);
    // The full size arrives, so the file was sent without being shortened or encoded anew.
    EXPECT_EQ(server.httpRequests().back().body.size(), 2048);

    echoOf(item->clientMsgId, *item->attachmentId, "look");
    ASSERT_TRUE(waitUntil([&] { return queueEmpty(); }));
    EXPECT_TRUE(QFile::exists(path)) << "never the outbox's to delete";
}

TEST_F(ChatSendingTest, AnItemRemovedWhileUploadingIsNotSent)
{
    signInAnna();
    std::shared_ptr<PendingMessage> item;
    // item is captured by reference because it is still null here. It is set when sendPicture
    // returns, before the event loop brings the upload to the server.
    onUpload = [&] { Outgoing::of(kChat).remove(item); };
    item = sendPicture();
    ASSERT_TRUE(waitUntil([&] { return uploadTimes.size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return !item->delivering; }));
    // The upload succeeds after the removal, so the delivery must check that the item is still
    // queued before it sends.
    EXPECT_TRUE(sends().empty());
    EXPECT_TRUE(outboxIds().empty());
    EXPECT_TRUE(queueEmpty());
}

TEST_F(ChatSendingTest, AnItemRemovedWhileItsCopyIsWrittenLeavesNothingBehind)
{
    signInAnna();
    auto item = sendPicture();
    Outgoing::of(kChat).remove(item);  // its copy for the outbox is still being written
    // The copy may be finished only after the removal, when remove can no longer take it away.
    // Waiting for the delivery to end gives that late file time to appear and be deleted.
    ASSERT_TRUE(waitUntil([&] { return !item->delivering; }));
    EXPECT_TRUE(outboxIds().empty());
    EXPECT_TRUE(QDir(Outbox::folder()).entryList(QDir::Files).isEmpty()) << "no copy left";
    EXPECT_TRUE(uploadTimes.empty()) << "nothing is uploaded for a removed item";
    EXPECT_TRUE(sends().empty());
    EXPECT_TRUE(queueEmpty());
}

TEST_F(ChatSendingTest, AClientRefusalFailsTheItemWithANotice)
{
    signInAnna();
    // A 400 would come again for the same data, so the item fails at once instead of waiting for a
    // retry as with 503.
    uploadStatus = 400;
    auto picture = sendPicture();
    // The notice follows the failure on a later turn of the event loop.
    ASSERT_TRUE(waitUntil([&] { return picture->status == PendingStatus::failed && !shownNotices.isEmpty(); }));
    ASSERT_EQ(shownNotices.size(), 1);
    EXPECT_TRUE(shownNotices[0].startsWith(QStringLiteral("Could not send p.png.")));
    // The entry stays on disk, so the failed picture can still be retried.
    EXPECT_EQ(outboxIds(), std::vector<std::uint64_t>{picture->clientMsgId});
}

TEST_F(ChatSendingTest, RestoringKeepsWhatCanStillBeSentAndFailsIncompleteAlbums)
{
    signInAnna();
    server.stop();
    server.dropConnections();
    ASSERT_TRUE(waitUntil([] { return session().api().socketState() != SocketState::connected; }));

    OutboxEntry gone = Outbox::entryFor(kChat, 1, std::nullopt, false, {});
    // This file is never created and the entry has no attachment id, so there is nothing left to
    // send for it.
    gone.file = QDir(Outbox::folder()).filePath(QStringLiteral("1.png"));
    gone.ownsFile = true;
    gone.mime = QStringLiteral("image/png");
    OutboxEntry uploaded = Outbox::entryFor(kChat, 2, std::nullopt, false, QStringLiteral("caption"));
    uploaded.attachmentId = 555;
    uploaded.mime = QStringLiteral("image/png");
    const QString group = QString::fromStdString(albumGroupId(2, 0, "g2"));
    OutboxEntry lonely = Outbox::entryFor(kChat, 3, std::nullopt, false, {});
    lonely.attachmentId = 556;
    // The group announces two items but only this one is stored. The album can never be complete,
    // so the item has to fail instead of waiting for ever.
    lonely.groupId = group;
    OutboxEntry elsewhere = Outbox::entryFor(kChat + 1, 4, std::nullopt, false, QStringLiteral("other chat"));
    // Written straight to the outbox, past the queue, so the running queues have no such items and
    // only the restart can find them.
    for (const auto& entry : {gone, uploaded, lonely, elsewhere})
        Outbox::record(kAnna, entry);

    ASSERT_TRUE(startAgainOnline());
    // Entries 2 and 4. The second is in another chat, so restoring has to start the queues of all
    // chats with entries, not just the one in use.
    ASSERT_TRUE(waitUntil([&] { return sends().size() == 2; }));
    EXPECT_TRUE(uploadTimes.empty()) << "an uploaded entry is sent without a new upload";
    EXPECT_EQ(sends(2).at(0).attachment_id(), 555u);
    EXPECT_EQ(sends(4).at(0).text(), "other chat");

    // Entry 2 leaves with its echo, which may arrive a little later than the send, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return Outgoing::of(kChat).items().size() == 1; }));
    const auto& left = Outgoing::of(kChat).items().front();
    EXPECT_EQ(left->clientMsgId, 3u);
    EXPECT_EQ(left->status, PendingStatus::failed);
    EXPECT_EQ(outboxIds(), std::vector<std::uint64_t>{3}) << "the vanished file's entry is dropped";
    EXPECT_TRUE(server.received(Envelope::kSendAlbum).empty());
}

TEST_F(ChatSendingTest, AScheduledMessageWaitsForItsEchoWithoutResends)
{
    signInAnna();
    echo = false;
    auto item = sendText(QStringLiteral("later"), {.replyTo = std::nullopt, .silent = false, .whenOnline = true});
    ASSERT_TRUE(waitUntil([&] { return sends().size() == 1; }));
    EXPECT_TRUE(outboxIds().empty()) << "a send for when the peer is online is never held";
    Envelope other;
    other.mutable_message_scheduled()->set_chat_id(kChat + 1);
    other.mutable_message_scheduled()->set_client_msg_id(item->clientMsgId);
    server.push(other);
    Envelope push;
    push.mutable_message_scheduled()->set_chat_id(kChat);
    push.mutable_message_scheduled()->set_client_msg_id(item->clientMsgId);
    server.push(push);
    // The server confirms a scheduled message with this notice and not with an echo, so the status
    // changes to scheduled.
    ASSERT_TRUE(waitUntil([&] { return item->status == PendingStatus::scheduled; }));
    clock.advance(Outgoing::kAckMs * 3);
    // Neither three elapsed periods nor a flush may send it again, because the server already
    // holds it.
    Outgoing::of(kChat).flush();
    FakeClock::settle();
    EXPECT_EQ(sends().size(), 1u);
}

TEST(HumanSize, WritesBytesInTheLargestFittingUnit)
{
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {{0, "0 B"},
                 {1023, "1023 B"},
                 {1024, "1 KB"},
                 {1536, "2 KB"},
                 {1'048'575, "1024 KB"},
                 {1'048'576, "1.0 MB"},
                 {1'073'741'824, "1.00 GB"}};
    for (const auto& c : cases)
        EXPECT_EQ(humanSize(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

}  // namespace
}  // namespace kestu::tests
