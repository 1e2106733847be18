// The media actions: what the sheet and the menu offer in each case, the
// clipboard (as it is, or a PNG of the first frame), reveal without a
// download, report, and forward with its credit, its undo and without a
// connection.
#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImageReader>
#include <QtTest/QTest>

#include "app/core/locale.h"
#include "app/media_viewers/media_actions.h"
#include "app/moderation/report_sheet.h"
#include "app/net/blocks.h"
#include "app/widgets/toast.h"
#include "kestu.pb.h"
#include "tests/support/chat_fixture.h"
#include "tests/support/pictures.h"
#include "tests/support/window_resizes.h"

namespace kestu::tests {
namespace {

using A = MediaAction;

// Runs the media actions against a fake server and a real window, and reads the outcome from the
// toast, the clipboard, and the requests the server received. The chat picker and the report sheet
// are replaced through mediaActionHooks(), which is global and so is reset after each test. A
// forward is sent only once its toast closes, so those tests close the toast themselves and choose
// the reason. Where nothing may happen, a short wait runs the event loop first, to give a wrong
// request time to show up.
Attachment actionsItem(std::uint64_t id, const char* mime, const char* name, bool restricted = false)
{
    Attachment a;
    a.set_id(id);
    a.set_mime_type(mime);
    a.set_filename(name);
    a.set_restricted(restricted);
    return a;
}

// The tests build attachments by hand and vary one source, that of a message from Boris. Only
// served() puts real bytes behind an attachment; the others need just its id, type, name and
// restricted flag.
class MediaActionsTest : public ChatFixture {
protected:
    void SetUp() override
    {
        ChatFixture::SetUp();
        window.resize(800, 600);
        window.show();
        installAppMessenger(&window);
        // Stands in for the chat picker and answers at once with target. It returns a copy, so
        // target stays set for the next forward, and a test that resets target gets the answer of
        // a picker closed without a choice.
        mediaActionHooks().pickChatTarget = [this](QWidget*) -> QCoro::Task<std::optional<ChatSummary>> {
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
        // The hooks hold lambdas that refer to the fixture or to a test's locals, so they must go
        // before those can be called again by a later test.
        mediaActionHooks() = {};
        ChatFixture::TearDown();
    }

    // Serves `bytes` as medium `id` and gives its attachment.
    Attachment served(std::uint64_t id, const char* mime, QByteArray bytes)
    {
        Attachment a = actionsItem(id, mime, "x");
        // The size has to match the bytes that the handler below serves for this id.
        a.set_size(std::uint64_t(bytes.size()));
        server.onHttp("GET", "/media/" + QByteArray::number(qulonglong(id)),
                      [bytes](const HttpRequest& request) { return rangeReply(request, bytes); });
        return a;
    }

    // Gives true only if the task finishes normally within the wait. A task that throws never
    // reaches the flag, so the wait runs out and the result is false.
    bool runToEnd(QCoro::Task<void> task)
    {
        auto done = std::make_shared<bool>(false);
        // The lambda captures nothing and takes the task and the flag by value, so the coroutine's
        // own frame keeps both. If the wait times out and this function returns, a late finish
        // still writes to a living flag.
        auto body = [](QCoro::Task<void> t, std::shared_ptr<bool> flag) -> QCoro::Task<void> {
            co_await std::move(t);
            *flag = true;
        };
        runLogged(body(std::move(task), done), QStringLiteral("test task"));
        return waitUntil([done] { return *done; });
    }

    std::vector<Envelope> sent() { return server.received(Envelope::kSendMessage); }
    ToastHost* host() { return appMessenger(); }

    // Has a chat and a message but no post. Tests turn it into a post's source by setting chatId
    // to 0, clearing messageId and setting postId.
    MediaSource fromBoris() const
    {
        MediaSource source;
        source.senderId = boris.id();
        source.senderName = QStringLiteral("Boris");
        source.chatId = kChat;
        source.messageId = 44;
        return source;
    }

    QWidget window;
    std::optional<ChatSummary> target;
};

// The menu is the sheet without open. Copy is there only for pictures; report and block come
// together, and need a sender other than the user plus a message or a post. A restricted
// attachment keeps report alone, and not even that when it is the user's own.
TEST_F(MediaActionsTest, OfferedActionsPerCase)
{
    MediaSource mine = fromBoris();
    mine.senderId = anna.id();
    MediaSource nothingToReport = fromBoris();
    // fromBoris() sets no postId either, so this source names a sender but nothing that could be
    // reported.
    nothingToReport.messageId.reset();
    MediaSource post = fromBoris();
    post.chatId = 0;
    post.messageId.reset();
    post.postId = 9;
    struct Case {
        const char* what;
        Attachment attachment;
        std::optional<MediaSource> source;
        std::vector<A> sheet, menu;
    };
    const Case cases[] = {
        {"someone's picture", actionsItem(1, "image/jpeg", "a.jpg"), fromBoris(),
         {A::open, A::saveAs, A::copy, A::forward, A::share, A::reveal, A::report, A::block},
         {A::saveAs, A::copy, A::forward, A::share, A::reveal, A::report, A::block}},
        {"my own picture: no report", actionsItem(1, "image/png", "a.png"), mine,
         {A::open, A::saveAs, A::copy, A::forward, A::share, A::reveal},
         {A::saveAs, A::copy, A::forward, A::share, A::reveal}},
        {"neither message nor post: no report", actionsItem(1, "image/png", "a.png"), nothingToReport,
         {A::open, A::saveAs, A::copy, A::forward, A::share, A::reveal},
         {A::saveAs, A::copy, A::forward, A::share, A::reveal}},
        {"a post's WebP picture", actionsItem(1, "image/webp", "a.webp"), post,
         {A::open, A::saveAs, A::copy, A::forward, A::share, A::reveal, A::report, A::block},
         {A::saveAs, A::copy, A::forward, A::share, A::reveal, A::report, A::block}},
        {"a video: no copy", actionsItem(1, "video/mp4", "v.mp4"), fromBoris(),
         {A::open, A::saveAs, A::forward, A::share, A::reveal, A::report, A::block},
         {A::saveAs, A::forward, A::share, A::reveal, A::report, A::block}},
        {"a file without a source", actionsItem(1, "application/pdf", "f.pdf"), std::nullopt,
         {A::open, A::saveAs, A::forward, A::share, A::reveal},
         {A::saveAs, A::forward, A::share, A::reveal}},
        {"restricted: only a report", actionsItem(1, "image/jpeg", "a.jpg", true), fromBoris(), {A::report},
         {A::report}},
        {"restricted and mine: nothing", actionsItem(1, "image/jpeg", "a.jpg", true), mine, {}, {}},
    };
    // The last argument chooses the list: false gives the sheet's, true the menu's.
    for (const Case& c : cases) {
        EXPECT_EQ(mediaActionsFor(c.attachment, c.source, false), c.sheet) << c.what;
        EXPECT_EQ(mediaActionsFor(c.attachment, c.source, true), c.menu) << c.what;
    }
    // The menu opens with exactly those items.
    MediaActionsButton button(actionsItem(1, "video/mp4", "v.mp4"), fromBoris(), &window);
    button.openMenu();
    auto* list = window.findChild<MediaActionsList*>();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->actions(), (std::vector<A>{A::saveAs, A::forward, A::share, A::reveal, A::report, A::block}));
}

TEST_F(MediaActionsTest, TheOpenMenuFollowsItsWindowsSize)
{
    MediaActionsButton button(actionsItem(1, "video/mp4", "v.mp4"), fromBoris(), &window);
    button.openMenu();
    auto* list = window.findChild<MediaActionsList*>();
    ASSERT_TRUE(list);
    // The list's parent covers the whole window and takes the clicks beside the list. The guarded
    // pointer turns null once it is deleted, which is how the end of this test sees the menu
    // close.
    QPointer<QWidget> popup = list->parentWidget();
    // A click beside the list anywhere in the window, also where it grew, lands on the menu.
    expectFollowsWindowResizes(&window, popup, [&](QSize size) {
        const QPoint corner(size.width() - 4, size.height() - 4);
        // Makes sure the corner is really beside the list; otherwise the check below would find
        // the list and not the popup.
        ASSERT_FALSE(list->geometry().contains(corner));
        EXPECT_EQ(window.childAt(corner), popup.data());
    });
    window.resize(1100, 900);
    // The popup must have taken the new size before the click, because (1090, 890) lies outside
    // the 800 by 600 window it was opened in.
    ASSERT_TRUE(waitUntil([&] { return popup && popup->geometry() == window.rect(); }));
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(1090, 890));
    EXPECT_TRUE(waitUntil([&] { return !popup; }));
}

TEST_F(MediaActionsTest, ClipboardTakesCommonPicturesAsTheyAreAndOthersAsPng)
{
    // A single flat colour in a lossless format, so the pixel read back from the PNG can be
    // compared exactly.
    QImage frame(12, 8, QImage::Format_RGB32);
    frame.fill(QColor(200, 40, 40));
    QByteArray ppm;
    QBuffer out(&ppm);
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(frame.save(&out, "PPM"));
    const QByteArray jpeg = encodedImage(10, 10, "JPEG");
    // A GIF goes byte for byte, so an animation stays one.
    const QByteArray gif = QByteArray::fromBase64(
        "R0lGODlhAQABAIAAAP///wAAACH/C05FVFNDQVBFMi4wAwEAAAAh+QQAAAAAACwAAAAAAQABAAACAkQBACH5BAAAAAAALAAAAAABAAEAAAICRAEAOw==");
    struct Case {
        const char* what;
        Attachment attachment;
        QString mime;
        QByteArray expected;  // empty: a PNG of the first frame
    };
    const Case cases[] = {
        {"a JPEG as it is", served(21, "image/jpeg", jpeg), QStringLiteral("image/jpeg"), jpeg},
        {"an animated GIF as it is", served(22, "image/gif", gif), QStringLiteral("image/gif"), gif},
        {"any other picture as a PNG", served(23, "image/x-portable-pixmap", ppm), QStringLiteral("image/png"), {}},
    };
    // The success text is the same for each case, so it is the clipboard's content that tells them
    // apart.
    for (const Case& c : cases) {
        ASSERT_TRUE(runToEnd(copyAttachmentImage(c.attachment))) << c.what;
        EXPECT_EQ(host()->currentText(), QStringLiteral("Image copied")) << c.what;
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_TRUE(data) << c.what;
        // Reads the raw bytes stored under the type, without decoding, so a picture that was
        // encoded again would not match.
        const QByteArray held = data->data(c.mime);
        if (c.expected.isEmpty()) {
            ASSERT_TRUE(held.startsWith("\x89PNG")) << c.what;
            // Decoding proves a whole picture behind the signature, with the size and colour of
            // the source frame.
            const QImage back = QImage::fromData(held, "PNG");
            EXPECT_EQ(back.size(), QSize(12, 8)) << c.what;
            EXPECT_EQ(back.pixelColor(3, 3), QColor(200, 40, 40)) << c.what;
        } else {
            EXPECT_EQ(held, c.expected) << c.what;
        }
    }
    EXPECT_TRUE(clipboardTakesAsIs(QStringLiteral("image/bmp")));
    // WebP is still offered for copying, as the action lists show; it only has to be converted
    // first.
    EXPECT_FALSE(clipboardTakesAsIs(QStringLiteral("image/webp")));
    EXPECT_FALSE(clipboardTakesAsIs(QStringLiteral("image/svg+xml")));
    // Bytes no codec reads: the failure text, nothing half-done.
    ASSERT_TRUE(runToEnd(copyAttachmentImage(served(24, "image/webp", "not a picture at all"))));
    // The task above ended normally, so copyAttachmentImage turned the failure into a toast and
    // let nothing escape.
    EXPECT_EQ(host()->currentText(), QStringLiteral("Couldn't copy this"));
    // The conversion itself does throw; its callers have to catch it.
    EXPECT_THROW(firstFrameAsPng("nope"), std::runtime_error);
}

TEST_F(MediaActionsTest, RevealWithNoFileStartsNoDownloadAndRestrictedMediaDoNothing)
{
    Attachment a = served(31, "image/jpeg", encodedImage(4, 4, "JPEG"));
    // Starts from an empty record, so any request for this medium seen below comes from the
    // actions.
    server.clearHttpRequests();
    runMediaAction(&window, A::reveal, a, fromBoris());
    // Read without a wait: the text must be up as soon as the call returns.
    EXPECT_EQ(host()->currentText(), QStringLiteral("Download the file first"));
    // A download that had been started would reach the server within this time.
    QTest::qWait(50);
    EXPECT_TRUE(server.httpRequests("/media/31").empty());
    // The loop below takes any visible toast as a failure, so this one has to go first.
    host()->hideCurrentSnackBar();
    a.set_restricted(true);
    // Report and block are left out, since a report is still allowed on restricted media.
    for (A action : {A::open, A::saveAs, A::copy, A::forward, A::share, A::reveal}) {
        runMediaAction(&window, action, a, fromBoris());
        QTest::qWait(20);
        EXPECT_FALSE(host()->isShowing()) << int(action);
    }
    EXPECT_TRUE(server.httpRequests("/media/31").empty());
    // This is what the open action would have left behind.
    EXPECT_FALSE(window.findChild<QWidget*>(QStringLiteral("media gallery")));
}

TEST_F(MediaActionsTest, ReportGoesWithTheSourceAndThanks)
{
    std::optional<MediaSource> asked;
    // Takes the place of the report sheet, keeps the source it was given and answers that the
    // report was sent, which is what brings up the thanks.
    mediaActionHooks().report = [&asked](QWidget*, const MediaSource& source) -> QCoro::Task<bool> {
        asked = source;
        co_return true;
    };
    MediaSource post = fromBoris();
    post.chatId = 0;
    post.messageId.reset();
    post.postId = 9;
    post.channel = QStringLiteral("page");
    runMediaAction(&window, A::report, actionsItem(1, "image/png", "p.png"), post);
    ASSERT_TRUE(waitUntil([&] { return host()->currentText() == QStringLiteral("Thanks — report sent"); }));
    ASSERT_TRUE(asked);
    // The post's id and channel must arrive unchanged, and no message id may come with them.
    EXPECT_EQ(asked->postId, std::optional<std::uint64_t>(9));
    EXPECT_FALSE(asked->messageId);
    EXPECT_EQ(asked->channel, QStringLiteral("page"));
}

// Block asks first, then blocks the sender and says where to undo it; a
// refused block says why and is not kept.
TEST_F(MediaActionsTest, BlockAsksThenBlocksTheSender)
{
    // The block request goes over the socket, so the connection has to stand first.
    ASSERT_TRUE(waitConnected());
    // Waits for the dialog, taps the named button, then waits until the dialog is gone, so the
    // second round cannot find the first round's dialog.
    auto answerBlock = [&](const char* button) {
        QWidget* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dialog = openBlockDialogOf(&window)) != nullptr; }));
        QWidget* tapped = dialog->findChild<QWidget*>(QString::fromLatin1(button));
        ASSERT_NE(tapped, nullptr);
        QTest::mouseClick(tapped, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return openBlockDialogOf(&window) == nullptr; }));
    };
    // Echoes the requested state, so the client gets the confirmation it asked for.
    server.on(Envelope::kSetBlockRequest, [](const Envelope& request) {
        Envelope reply;
        reply.mutable_set_block_response()->set_blocked(request.set_block_request().blocked());
        return std::optional<Envelope>(reply);
    });
    runMediaAction(&window, A::block, actionsItem(1, "image/png", "p.png"), fromBoris());
    answerBlock("block");
    ASSERT_TRUE(waitUntil([&] { return isBlocked(boris.id()); }));
    const auto asked = server.received(Envelope::kSetBlockRequest);
    // One confirmed dialog must cause exactly one request.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].set_block_request().user_id(), boris.id());
    ASSERT_TRUE(waitUntil([&] { return host()->currentText() == appStrings().bubbleBlockedHint(); }));

    // Without this Boris would still be blocked from the first round, and the last check could not
    // tell whether the refused block was kept.
    clearBlocks();
    // Hides toasts until none is showing, so that the next one seen belongs to the refused block.
    while (host()->isShowing())
        host()->hideCurrentSnackBar();
    server.refuse(Envelope::kSetBlockRequest, "forbidden");
    runMediaAction(&window, A::block, actionsItem(1, "image/png", "p.png"), fromBoris());
    answerBlock("block");
    ASSERT_TRUE(waitUntil([&] { return host()->isShowing(); }));
    // Only requires a text other than the success hint; the exact wording is left open.
    EXPECT_NE(host()->currentText(), appStrings().bubbleBlockedHint());
    EXPECT_FALSE(isBlocked(boris.id()));
}

TEST_F(MediaActionsTest, ForwardCarriesTheCreditAndUndoSendsNothing)
{
    ASSERT_TRUE(waitConnected());
    const Attachment picture = actionsItem(55, "image/jpeg", "a.jpg");
    struct Case {
        const char* what;
        std::optional<MediaSource> source;
        std::string from;
        std::uint64_t chatId, messageId;
    };
    // A post's medium still credits its sender by name, but there is no chat or message to point
    // to, so both ids go out as 0.
    MediaSource post = fromBoris();
    post.chatId = 0;
    post.messageId.reset();
    post.postId = 9;
    const Case cases[] = {
        {"a chat medium", fromBoris(), "Boris", kChat, 44},
        {"a post's medium", post, "Boris", 0, 0},
        {"without a source", std::nullopt, "", 0, 0},
    };
    // Counts the messages sent so far. It carries over to the undo and no-chat checks, which
    // expect it not to grow.
    std::size_t count = 0;
    for (const Case& c : cases) {
        ASSERT_TRUE(runToEnd(forwardAttachment(&window, picture, c.source))) << c.what;
        EXPECT_EQ(host()->currentText(), QStringLiteral("Forwarded to Hikers")) << c.what;
        // Running out is what releases the message; until then it can still be undone.
        host()->hideCurrentSnackBar(SnackBarClosedReason::timeout);
        ASSERT_TRUE(waitUntil([&] { return sent().size() == count + 1; })) << c.what;
        // Takes the message that has just arrived and moves the count on for the next case.
        const auto out = sent()[count++].send_message();
        // The target is chat 8, the one the picker gave. The chat the medium came from appears
        // only in the forwarded ids.
        EXPECT_EQ(out.chat_id(), 8u) << c.what;
        EXPECT_EQ(out.text(), "") << c.what;
        EXPECT_EQ(out.attachment_id(), 55u) << c.what;
        EXPECT_EQ(out.forwarded_from(), c.from) << c.what;
        EXPECT_EQ(out.forwarded_chat_id(), c.chatId) << c.what;
        EXPECT_EQ(out.forwarded_message_id(), c.messageId) << c.what;
    }
    // Undo: nothing goes.
    ASSERT_TRUE(runToEnd(forwardAttachment(&window, picture, fromBoris())));
    // Closing for the reason action is what pressing Undo does.
    host()->hideCurrentSnackBar(SnackBarClosedReason::action);
    QTest::qWait(50);
    EXPECT_EQ(sent().size(), count);
    // No chat picked: no toast, nothing sent.
    target.reset();
    // With no target the task must still end normally, just without offering anything to undo.
    ASSERT_TRUE(runToEnd(forwardAttachment(&window, picture, fromBoris())));
    EXPECT_FALSE(host()->isShowing());
    EXPECT_EQ(sent().size(), count);
}

TEST_F(MediaActionsTest, ForwardWithoutAConnectionSaysSoAndSendsNothingLater)
{
    ASSERT_TRUE(waitConnected());
    ASSERT_TRUE(runToEnd(forwardAttachment(&window, actionsItem(55, "image/jpeg", "a.jpg"), fromBoris())));
    // Stops the server before the connections are cut, so that the client cannot connect again in
    // between.
    server.stop();
    server.dropConnections();
    // The client has to notice the loss before the toast runs out, or the message would be sent as
    // if still connected.
    ASSERT_TRUE(waitUntil([] { return session().api().socketState() != SocketState::connected; }));
    // The forward began while connected and only now tries to send, so the connection is judged at
    // this moment and not when the chat was picked.
    host()->hideCurrentSnackBar(SnackBarClosedReason::timeout);
    ASSERT_TRUE(waitUntil([&] { return host()->currentText().startsWith(QStringLiteral("No connection")); }));
    EXPECT_TRUE(sent().empty());
}

}  // namespace
}  // namespace kestu::tests
