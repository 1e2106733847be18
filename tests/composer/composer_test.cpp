/*
 * Drives the composer area of a chat from outside: most tests open a controller against the
 * fixture's scripted server, put a real surface into a shown window, and then type, click, paste,
 * drop or drag on it. What they check is read back from three places: the controller (draft,
 * staged items, pending messages), the widgets, and the envelopes that reached the server. Pure
 * helpers such as the mention search, the formatting and the file names are checked by tables of
 * cases without a window. Waiting is done on conditions, because sends, pastes and answers finish
 * on later turns of the event loop. The last group works on pixels: it turns the caret by hand or
 * by a fake clock and compares the window's backing store with a whole repaint.
 */
#include <gtest/gtest.h>

#include <QtWidgets/QScrollBar>

#include <sys/stat.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtCore/QAbstractEventDispatcher>
#include <QtGui/QBackingStore>
#include <QtGui/QPainter>
#include <QtGui/QStyleHints>
#include <QtGui/QWindow>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

#include "app/net/blocks.h"
#include "app/screens/chat/attach_sheet.h"
#include "app/screens/chat/composer.h"
#include "app/compose/composer_aids.h"
#include "app/compose/composer_text.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/toast.h"
#include "app/theme/theme.h"
#include "app/theme/theme_definition.h"
#include "app/themes/active_theme.h"
#include "app/themes/decor_frames.h"
#include "app/widgets/kept_blink.h"
#include "app/widgets/segmented_tabs.h"
#include "tests/support/chat_fixture.h"
#include "tests/support/event_count.h"
#include "tests/support/painted_ground.h"
#include "tests/support/window_resizes.h"

namespace kestu::tests {
namespace {

// Owns the window, while the fixture below it holds the controller. The surface is built on the
// controller by reference, so the order of destruction matters throughout: first the window with
// its surface, then the controller. Tests that loop over cases repeat that order at the end of
// each round.
class ComposerTest : public ChatFixture {
protected:
    // With animations of zero length, a state reached by a click can be checked in the next
    // statement, without waiting for a transition to run out.
    void SetUp() override
    {
        ChatFixture::SetUp();
        serverHolds(1, 3);
        Pressable::setAnimationDuration(0);
    }

    // The window goes before the fixture's own teardown, since the surface in it refers to the
    // controller. Remembered blocks are kept outside the controller, so they are cleared here or a
    // blocked boris would carry over into the next test.
    void TearDown() override
    {
        window.reset();
        clearBlocks();
        ChatFixture::TearDown();
    }

    // Puts a new controller in place of the last one, which is destroyed by the assignment. A
    // surface still standing on the old controller has to be gone before the call. An empty role
    // stands for somebody who is not a member: the cases with it expect a join button or nothing
    // at all. The call returns only after the wait for loading, so tests start from a settled
    // chat.
    ChatController& openChat(const std::string& kind, const QString& role, bool isPublic = false,
                             bool channelPosts = false)
    {
        Chat chat = chatOf(kind);
        chat.set_is_public(isPublic);
        ChatControllerOptions options;
        options.myRole = role;
        options.composeChannelPosts = channelPosts;
        controller = std::make_unique<ChatController>(chat, std::vector<User>{anna, boris, clara}, options);
        EXPECT_TRUE(loaded());
        return *controller;
    }

    // The surface in a shown window.
    ChatComposerSurface& showSurface()
    {
        // The window owns the surface as its child, so `surface` dangles once the window is reset.
        // A second call replaces the earlier window and so deletes the earlier surface too.
        window = std::make_unique<QWidget>();
        window->resize(420, 600);
        surface = new ChatComposerSurface(*controller, window.get());
        // The surface fills the lowest 200 of the window's 600 pixels and its whole width, which
        // leaves 400 above it for what floats over the composer, such as the mention list or a
        // sheet.
        surface->setGeometry(0, 400, 420, 200);
        window->show();
        return *surface;
    }

    // Gives what the server has received up to now, as a new list at each call: a reference into
    // it lasts only for the statement that made it. The list grows over a whole test, so callers
    // in a loop compare its size with the size before their own step.
    std::vector<Envelope> sent() { return server.received(Envelope::kSendMessage); }

    std::unique_ptr<QWidget> window;
    // Not owned here: it belongs to the widget it was made in, and is only good until that widget
    // is reset.
    ChatComposerSurface* surface = nullptr;
    // A folder of its own for each test, removed together with the files in it when the fixture
    // goes.
    QTemporaryDir dir;
};

// --- what the area shows ---

TEST_F(ComposerTest, TheSurfaceShowsWhatTheUserMayDoThere)
{
    // An empty role means no membership, `peerBlocked` blocks boris whatever the kind of chat, and
    // `dock` is whether the dock is expected, which is not the same as the panel being open.
    struct Case {
        std::string kind;
        QString role;
        bool isPublic;
        bool peerBlocked;
        bool panelOpen;
        ComposerSurfaceKind expected;
        bool dock;
        QString joinLabel;
    };
    // The rows come in contrasts. The same block hides the composer in a direct chat and changes
    // nothing in a group. An open panel gives a dock only where there is a composer: the blocked
    // chat and the channel's reader have the panel open and still no dock. Without a role, a
    // public chat offers to join, and a private one shows nothing.
    const std::vector<Case> cases{
        {"direct", "member", false, true, true, ComposerSurfaceKind::blocked, false, {}},
        {"group", "member", false, true, false, ComposerSurfaceKind::composer, false, {}},
        {"group", "member", false, false, true, ComposerSurfaceKind::composer, true, {}},
        {"channel", "owner", true, false, false, ComposerSurfaceKind::composer, false, {}},
        {"channel", "reader", true, false, true, ComposerSurfaceKind::mute, false, {}},
        {"channel", "", true, false, false, ComposerSurfaceKind::join, false, QStringLiteral("Subscribe")},
        {"group", "", true, false, false, ComposerSurfaceKind::join, false, QStringLiteral("Join group")},
        {"group", "", false, false, false, ComposerSurfaceKind::nothing, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind + " / " + c.role.toStdString());
        clearBlocks();
        // The block is remembered before the controller is made and the panel is opened before the
        // surface is built, so each case checks what a surface shows from its start and not how it
        // reacts to a change.
        if (c.peerBlocked)
            rememberBlock(boris.id(), true);
        openChat(c.kind, c.role, c.isPublic);
        if (c.panelOpen)
            controller->toggleEmoji();
        auto& s = showSurface();
        EXPECT_EQ(s.kind(), c.expected);
        EXPECT_EQ(s.dock() != nullptr, c.dock);
        if (c.expected == ComposerSurfaceKind::join) {
            // The class of the widget that entry() gives goes with the surface's kind, so the cast
            // is only made in the branch for that kind.
            EXPECT_EQ(static_cast<JoinButton*>(s.entry())->button()->label(), c.joinLabel);
        }
        if (c.expected == ComposerSurfaceKind::blocked) {
            EXPECT_EQ(static_cast<BlockedNotice*>(s.entry())->text(), QStringLiteral("You blocked @boris"));
        }
        // The surface leaves before the controller it stands on; the next round builds both again.
        window.reset();
        controller.reset();
    }
}

// First the rule alone, as a function of five flags, then the same rule through a live composer,
// where the flags come from the draft and the tray.
TEST_F(ComposerTest, TheSendSlotFollowsTextTrayAndChat)
{
    struct Case {
        bool publishing, recording, hasText, staged, saved;
        SendSlotKind expected;
    };
    // Publishing wins over text. Otherwise text or a staged item gives the send button, and with
    // neither the slot is for recording, or for the saved options where `saved` is set. Recording
    // makes text and tray count for nothing: the last two rows have a full draft and still give
    // what an empty one would, the record slot without `saved` and the options with it.
    const std::vector<Case> cases{
        {true, false, true, false, false, SendSlotKind::spinner},
        {false, false, false, false, false, SendSlotKind::record},
        {false, false, false, false, true, SendSlotKind::savedOptions},
        {false, false, true, false, false, SendSlotKind::send},
        {false, false, false, true, false, SendSlotKind::send},
        {false, true, true, false, false, SendSlotKind::record},
        {false, true, true, true, true, SendSlotKind::savedOptions},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sendSlotFor(c.publishing, c.recording, c.hasText, c.staged, c.saved), c.expected);

    // Live: the slot turns with what is typed and staged.
    openChat("group", "member");
    ChatComposer* composer = showSurface().composer();
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->slotKind(), SendSlotKind::record);
    controller->input().setText(QStringLiteral("   "));
    EXPECT_EQ(composer->slotKind(), SendSlotKind::record) << "blank text sends nothing";
    // One visible character is enough, blanks around it do not matter. The three blanks before it
    // left the slot on recording.
    controller->input().setText(QStringLiteral(" x"));
    EXPECT_EQ(composer->slotKind(), SendSlotKind::send);
    EXPECT_EQ(composer->slotWidget()->objectName(), QStringLiteral("send button"));
    // With the text gone again, the staged file alone has to hold the slot on send.
    controller->input().clear();
    controller->stage(QByteArray("doc"), QStringLiteral("application/pdf"), QStringLiteral("a.pdf"));
    EXPECT_EQ(composer->slotKind(), SendSlotKind::send);
    // Pressing send leaves the keyboard focus in the field.
    composer->field()->setFocus();
    QApplication::setActiveWindow(window.get());
    // The policy is what keeps the focus in the field: a widget with NoFocus cannot take it by a
    // click, so the keyboard stays up and typing can go on after a send.
    EXPECT_EQ(composer->slotWidget()->focusPolicy(), Qt::NoFocus);
}

// --- keys, paste and the menu ---

TEST_F(ComposerTest, EnterAloneSendsAndEveryOtherEnterBreaksTheLine)
{
    // The keypad's Enter carries a modifier of its own, so it counts as an Enter with company and
    // breaks the line like the others.
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool sends;
    };
    const std::vector<Case> cases{
        {Qt::Key_Return, Qt::NoModifier, true},
        {Qt::Key_Return, Qt::ShiftModifier, false},
        {Qt::Key_Return, Qt::ControlModifier, false},
        {Qt::Key_Return, Qt::AltModifier, false},
        {Qt::Key_Return, Qt::MetaModifier, false},
        {Qt::Key_Enter, Qt::KeypadModifier, false},
    };
    openChat("group", "member");
    ComposerField* field = showSurface().composer()->field();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.modifiers));
        controller->input().setText(QStringLiteral("hi"));
        // The count is taken anew for each case because a sent message stays in pending() until
        // the server has answered. The send itself shows there at once, so no wait is needed.
        const auto before = controller->pending().size();
        QTest::keyClick(field, c.key, c.modifiers);
        EXPECT_EQ(controller->pending().size(), before + (c.sends ? 1 : 0));
        // setText leaves the caret at the end of "hi", so a line break gives "hi" and a newline
        // after it. A send empties the field.
        EXPECT_EQ(controller->input().text(), c.sends ? QString() : QStringLiteral("hi\n"));
    }
    // A held Enter sends once per repeat.
    const auto before = controller->pending().size();
    // The first event is a plain press and the two after it are marked as repeats, which is what a
    // held key delivers. The draft is filled again in each round, because the send before has
    // emptied it and an empty draft sends nothing.
    for (int i = 0; i < 3; ++i) {
        controller->input().setText(QStringLiteral("again %1").arg(i));
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), i > 0);
        QApplication::sendEvent(field, &repeat);
    }
    EXPECT_EQ(controller->pending().size(), before + 3);
    // Four in all: one row of the table sends, and the held key adds three. The first to arrive is
    // the one from the table.
    ASSERT_TRUE(waitUntil([this] { return sent().size() == 4; }));
    EXPECT_EQ(sent().front().send_message().text(), "hi");
}

// The field grows a line at a time up to its last line and only then
// scrolls; below that no scroll bar shows beside the text.
TEST_F(ComposerTest, TheFieldGrowsToItsLastLineBeforeItScrolls)
{
    openChat("group", "member");
    ComposerField* field = showSurface().composer()->field();
    int lastHeight = 0;
    // Up to the limit the numbers must rise, since each step is expected to be higher than the one
    // before. The last entry goes three lines past the limit, to see the height stand still and
    // the scroll bar appear.
    for (int lines : {1, 2, 4, ComposerField::kMaxLines, ComposerField::kMaxLines + 3}) {
        SCOPED_TRACE(lines);
        QStringList text;
        for (int i = 0; i < lines; ++i)
            text << QStringLiteral("line %1").arg(i);
        controller->input().setText(text.join(QLatin1Char('\n')));
        // A new height reaches the field through layout events that are posted and not run at
        // once, and one turn of the loop may post the next. A few turns let them settle before
        // anything is measured.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(field->verticalScrollBar()->isVisible(), lines > ComposerField::kMaxLines);
        if (lines <= ComposerField::kMaxLines) {
            EXPECT_GT(field->height(), lastHeight);
            lastHeight = field->height();
        } else {
            // `lastHeight` is still the height at the last allowed line, so this says that further
            // lines add nothing to it.
            EXPECT_EQ(field->height(), lastHeight);
        }
    }
}

// One clipboard can hold several forms of the same thing, so the order of preference matters. The
// steps build on each other: the tray holds one item after the file, two after the picture, and
// still two after the text.
TEST_F(ComposerTest, PasteTakesFilesThenPicturesThenText)
{
    openChat("group", "member");
    ComposerField* field = showSurface().composer()->field();
    const QString path = dir.filePath(QStringLiteral("notes.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("some notes");
    file.close();

    // Both a file and a text are offered here. The file has to win, and the text must not slip
    // into the draft beside it. The clipboard takes over the object, so it is not deleted here.
    auto* withFile = new QMimeData;
    withFile->setUrls({QUrl::fromLocalFile(path)});
    withFile->setText(QStringLiteral("not this"));
    QGuiApplication::clipboard()->setMimeData(withFile);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    // The paste finishes on a later turn of the loop, so its result is waited for and not read
    // right after the key.
    ASSERT_TRUE(waitUntil([this] { return controller->staged().size() == 1; }));
    EXPECT_EQ(controller->staged()[0]->filename, QStringLiteral("notes.txt"));
    EXPECT_TRUE(controller->input().text().isEmpty());

    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QGuiApplication::clipboard()->setImage(image);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([this] { return controller->staged().size() == 2; }));
    // A picture from the clipboard has no file behind it; it is staged as encoded PNG data, which
    // its type shows.
    EXPECT_EQ(controller->staged()[1]->mime, QStringLiteral("image/png"));

    QGuiApplication::clipboard()->setText(QStringLiteral("words"));
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([this] { return controller->input().text() == QStringLiteral("words"); }));
    EXPECT_EQ(controller->staged().size(), 2u);

    // A megabyte of text could never be sent as one message: the limit
    // answers at the paste, which leaves the draft as it was.
    window.reset();
    // That is 1,048,576 characters. With the window gone there is no field to press keys in, so
    // the paste is called on the controller itself and awaited to its end. Only then does an
    // unchanged draft mean a refusal and not a paste that is still under way.
    QGuiApplication::clipboard()->setText(QString(1 << 20, QLatin1Char('z')));
    controller->input().setText(QStringLiteral("draft"));
    // The two items from before are taken out, so that an empty tray at the end shows that the
    // long text was not turned into a file either.
    while (!controller->staged().empty())
        controller->unstage(controller->staged().back());
    await(controller->smartPaste());
    EXPECT_EQ(controller->input().text(), QStringLiteral("draft"));
    EXPECT_TRUE(controller->staged().empty());
}

TEST_F(ComposerTest, TheContextMenuStartsWithOurPasteAndOffersFormatsForASelection)
{
    openChat("group", "member");
    ComposerField* field = showSurface().composer()->field();
    // Gives the names of a menu's entries in their order, leaving out separators. Positions in
    // this list are therefore not positions in actions().
    const auto names = [](QMenu* menu) {
        QStringList out;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                out << a->objectName();
        return out;
    };

    QGuiApplication::clipboard()->setImage(QImage(2, 2, QImage::Format_ARGB32));
    // The menu is handed to the caller, so the unique pointer deletes it at the end of the test.
    std::unique_ptr<QMenu> empty(field->buildContextMenu());
    QStringList got = names(empty.get());
    ASSERT_FALSE(got.isEmpty());
    EXPECT_EQ(got.front(), QStringLiteral("composer paste"));
    // This is the name Qt gives to the paste entry of its standard text menu. Its absence shows
    // that our entry stands in its place and not next to it.
    EXPECT_FALSE(got.contains(QStringLiteral("edit-paste")));
    EXPECT_FALSE(got.contains(QStringLiteral("formatBold")));
    EXPECT_FALSE(got.contains(QStringLiteral("select to start"))) << "the caret is at the start";

    controller->input().setText(QStringLiteral("hello world"));
    controller->input().setSelection(6, 11);
    std::unique_ptr<QMenu> selected(field->buildContextMenu());
    got = names(selected.get());
    const QStringList formats{QStringLiteral("formatBold"), QStringLiteral("formatItalic"),
                              QStringLiteral("formatStrike"), QStringLiteral("formatSpoiler"),
                              QStringLiteral("formatCode")};
    const auto at = got.indexOf(formats.front());
    // At least 1 asks for two things: the formats are there at all, as a missing name gives -1,
    // and the paste entry still stands before them.
    ASSERT_GE(at, 1);
    EXPECT_EQ(got.mid(at, 5), formats);
    EXPECT_EQ(got.back(), QStringLiteral("select to start"));
    selected->actions()[selected->actions().size() - 1]->trigger();
    // The new selection starts from the caret and not from the start of the old one. "world" was
    // selected from 6 to 11 with the caret at 11, so it now runs backwards from 11 to 0.
    EXPECT_EQ(controller->input().selectionBase(), 11);
    EXPECT_EQ(controller->input().selectionExtent(), 0);

    // The entry above has changed the selection, so it is set again, and the menu is built again
    // to go with it.
    controller->input().setSelection(6, 11);
    std::unique_ptr<QMenu> again(field->buildContextMenu());
    for (QAction* a : again->actions())
        if (a->objectName() == QLatin1String("formatSpoiler"))
            a->trigger();
    EXPECT_EQ(controller->input().text(), QStringLiteral("hello ||world||"));
}

// --- send options ---

TEST_F(ComposerTest, SendOptionsOfferWhenOnlineOnlyInDirectChats)
{
    // `entries` counts the rows of the sheet. A direct chat has one more than a group, for sending
    // when the other side comes online.
    struct Case {
        std::string kind;
        QString entry;
        bool silent;
        bool whenOnline;
        int entries;
    };
    const std::vector<Case> cases{
        {"group", QStringLiteral("silent"), true, false, 2},
        {"direct", QStringLiteral("silent"), true, false, 3},
        {"direct", QStringLiteral("when online"), false, true, 3},
        {"direct", QStringLiteral("cancel"), false, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind + " " + c.entry.toStdString());
        openChat(c.kind, QStringLiteral("member"));
        ChatComposer* composer = showSurface().composer();
        controller->input().setText(QStringLiteral("later"));
        // A right click on send opens the options, sending nothing yet.
        QTest::mouseClick(composer->slotWidget(), Qt::RightButton);
        auto* sheet = window->findChild<SendOptionsSheet*>();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->entries().size(), c.entries);
        const auto pendingBefore = controller->pending().size();
        // The server lives through all the cases, so its list already holds what earlier rounds
        // have sent; only the growth by one belongs to this case.
        const auto before = sent().size();
        for (Pressable* row : sheet->entries())
            if (row->objectName() == c.entry)
                QTest::mouseClick(row, Qt::LeftButton);
        if (c.entry == QLatin1String("cancel")) {
            // Pending is the place to look for a cancelled send: a message would stand there at
            // once, before the server could have heard of it.
            EXPECT_EQ(controller->pending().size(), pendingBefore);
        } else {
            ASSERT_TRUE(waitUntil([&] { return sent().size() == before + 1; }));
            EXPECT_EQ(sent().back().send_message().silent(), c.silent);
            EXPECT_EQ(sent().back().send_message().when_online(), c.whenOnline);
        }
        window.reset();
        controller.reset();
    }

    // Posting to a channel: no options on the send button.
    openChat("channel", QStringLiteral("owner"), true, true);
    ChatComposer* composer = showSurface().composer();
    controller->input().setText(QStringLiteral("post"));
    QTest::mouseClick(composer->slotWidget(), Qt::RightButton);
    EXPECT_FALSE(window->findChild<SendOptionsSheet*>());
}

// --- bars ---

TEST_F(ComposerTest, ARefusedJoinKeepsItsReasonAndTheButtonWorksAgain)
{
    // The refusal is set before the chat opens, so the first tap meets it. The test then swaps the
    // server's answer and taps the same button again.
    server.refuse(Envelope::kJoinChatRequest, QStringLiteral("chat is full"));
    openChat("channel", QString(), true);
    auto* join = static_cast<JoinButton*>(showSurface().entry());
    QTest::mouseClick(join->button(), Qt::LeftButton);
    // Busy and its label are read before any event is processed, so they come from the tap itself
    // and not from the answer.
    EXPECT_TRUE(join->busy());
    EXPECT_EQ(join->button()->label(), QStringLiteral("Joining…"));
    ASSERT_TRUE(waitUntil([&] { return !join->busy(); }));
    EXPECT_FALSE(join->error().isEmpty());
    // A refused join leaves the user outside: still no role, and the button back under the label
    // it had before the tap.
    EXPECT_TRUE(controller->myRole().isEmpty());
    EXPECT_EQ(join->button()->label(), QStringLiteral("Subscribe"));

    server.on(Envelope::kJoinChatRequest, [](const Envelope& request) {
        Envelope reply;
        // The answer names the chat the request asked for, so the controller can tell that it is
        // about its own chat.
        reply.mutable_chat_response()->mutable_chat()->set_id(request.join_chat_request().chat_id());
        return std::optional<Envelope>(reply);
    });
    QTest::mouseClick(join->button(), Qt::LeftButton);
    // Having joined a channel, the user is a reader there, so the surface changes from the join
    // button to the mute bar. `join` belonged to the old kind and is not used from here on.
    ASSERT_TRUE(waitUntil([&] { return surface->kind() == ComposerSurfaceKind::mute; }));
}

TEST_F(ComposerTest, MuteShowsAtOnceAndARefusalPutsItBack)
{
    server.refuse(Envelope::kSetChatMutedRequest, QStringLiteral("no"));
    openChat("channel", QStringLiteral("reader"), true);
    auto* bar = static_cast<MuteBar*>(showSurface().entry());
    EXPECT_EQ(bar->label(), QStringLiteral("Mute"));
    QTest::mouseClick(bar->button(), Qt::LeftButton);
    EXPECT_EQ(bar->label(), QStringLiteral("Unmute")) << "shown before the answer";
    // Two waits in this order: first the request has to reach the server, and only then can the
    // label's way back be the work of the refusal. The controller's own state must have returned
    // as well, not just the label.
    ASSERT_TRUE(waitUntil([&] { return !server.received(Envelope::kSetChatMutedRequest).empty(); }));
    ASSERT_TRUE(waitUntil([&] { return bar->label() == QStringLiteral("Mute"); }));
    EXPECT_FALSE(controller->muted());
}

TEST_F(ComposerTest, ARefusedUnblockSaysWhyAndTheButtonWorksAgain)
{
    server.refuse(Envelope::kSetBlockRequest, QStringLiteral("try later"));
    rememberBlock(boris.id(), true);
    openChat("direct", QStringLiteral("member"));
    auto& s = showSurface();
    // The messenger has to be on the window before the tap, since the refusal is told through a
    // toast that it shows.
    ToastHost* toasts = installAppMessenger(window.get());
    auto* notice = static_cast<BlockedNotice*>(s.entry());
    QTest::mouseClick(notice->button(), Qt::LeftButton);
    EXPECT_TRUE(notice->busy());
    ASSERT_TRUE(waitUntil([&] { return !notice->busy(); }));
    EXPECT_TRUE(toasts->isShowing());
    EXPECT_FALSE(toasts->currentText().isEmpty());
    // The refusal changes nothing but the toast: the block is still remembered, the surface keeps
    // its kind and so its notice, and the button can be pressed again.
    EXPECT_TRUE(controller->blockedPeer()) << "still blocked";
    EXPECT_EQ(s.kind(), ComposerSurfaceKind::blocked);
    EXPECT_TRUE(notice->button()->isActive());
}

// --- banners and tray ---

TEST_F(ComposerTest, BannersShowTheEditOrElseTheReply)
{
    openChat("group", "member");
    ChatComposer* composer = showSurface().composer();
    auto mine = chatMessage(2, kChat, anna.id(), "my :wave: words");
    auto theirs = chatMessage(3, kChat, boris.id(), "");
    theirs.set_text("");
    theirs.mutable_attachment()->set_id(9);
    auto bare = chatMessage(1, kChat, boris.id(), "");
    bare.set_text("");

    EXPECT_TRUE(composer->bannerKind().isEmpty());
    controller->setReply(theirs);
    EXPECT_EQ(composer->bannerKind(), QStringLiteral("reply"));
    EXPECT_EQ(composer->bannerTitle(), QStringLiteral("Replying to a message"));
    EXPECT_EQ(composer->bannerLine(), QStringLiteral("📎 attachment"));
    controller->setReply(bare);
    EXPECT_TRUE(composer->bannerLine().isEmpty());
    controller->setReply(mine);
    EXPECT_EQ(composer->bannerTitle(), QStringLiteral("Replying to yourself"));

    controller->startEdit(mine);
    // The reply set during an edit is kept and not dropped: the banner stays on the edit, and the
    // reply comes up once the edit is cancelled.
    controller->setReply(theirs);
    EXPECT_EQ(composer->bannerKind(), QStringLiteral("edit")) << "an edit hides the reply";
    EXPECT_EQ(composer->bannerTitle(), QStringLiteral("Editing message"));
    controller->cancelEdit();
    EXPECT_EQ(composer->bannerKind(), QStringLiteral("reply"));
    // Cancelling an edit leaves an empty field, so the text being edited cannot go out as the
    // reply that is shown again.
    EXPECT_TRUE(controller->input().text().isEmpty());
}

TEST_F(ComposerTest, TheLayoutButtonNeedsTwoVisualItems)
{
    openChat("group", "member");
    ChatComposer* composer = showSurface().composer();
    EXPECT_FALSE(composer->tray());
    controller->stage(QByteArray("p"), QStringLiteral("image/png"), QStringLiteral("a.png"));
    // A PDF gets a square of its own but is no visual item, so there are two squares here and
    // still no layout button. The JPEG that follows is the second picture and brings it.
    controller->stage(QByteArray("d"), QStringLiteral("application/pdf"), QStringLiteral("b.pdf"));
    ASSERT_TRUE(composer->tray());
    EXPECT_FALSE(composer->layoutButton());
    EXPECT_EQ(composer->tray()->findChildren<QWidget*>(QStringLiteral("staged square")).size(), 2);
    controller->stage(QByteArray("v"), QStringLiteral("image/jpeg"), QStringLiteral("c.jpg"));
    ASSERT_TRUE(composer->layoutButton());
    std::unique_ptr<QMenu> menu(composer->buildLayoutMenu());
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_TRUE(menu->actions()[0]->isChecked());
    menu->actions()[2]->trigger();
    // The entries map to the mosaic by their position: the third gives 2, and the first, checked
    // from the start, is the default.
    EXPECT_EQ(controller->stagedMosaic(), 2);

    // The close mark of a square unstages it.
    auto squares = composer->tray()->findChildren<QWidget*>(QStringLiteral("staged square"));
    // The second square is the PDF. With it gone the JPEG moves up to index 1, which shows that
    // the right item was taken and the order of the rest was kept.
    QTest::mouseClick(squares[1]->findChild<Pressable*>(QStringLiteral("unstage")), Qt::LeftButton);
    ASSERT_EQ(controller->staged().size(), 2u);
    EXPECT_EQ(controller->staged()[1]->filename, QStringLiteral("c.jpg"));

    // Right to left the close mark stands in the square's top left corner.
    squares = composer->tray()->findChildren<QWidget*>(QStringLiteral("staged square"));
    ASSERT_FALSE(squares.isEmpty());
    auto* close = squares[0]->findChild<Pressable*>(QStringLiteral("unstage"));
    EXPECT_EQ(close->geometry(), QRect(44, 0, 20, 20));
    squares[0]->setLayoutDirection(Qt::RightToLeft);
    // The mark is mirrored within its square, which is 64 wide: 44 from the left becomes 64 - 44 -
    // 20 = 0. It moves as soon as the direction changes, without a new square being built.
    EXPECT_EQ(close->geometry(), QRect(0, 0, 20, 20));
    squares[0]->setLayoutDirection(Qt::LeftToRight);
}

// A control whose tap removes the part that holds it (a banner's close mark,
// a square's close mark, the notice's button) is gone only after the tap:
// deleted inside its own handler, its release would write into freed memory.
TEST_F(ComposerTest, APartRemovedByItsOwnTapGoesOnlyAfterTheTap)
{
    // Both functions run after the case's chat and surface are up, and reach them through the
    // fixture, so the table can be written before either exists.
    struct Case {
        const char* what;
        std::function<Pressable*()> arrange;  // the control to tap
        std::function<bool()> done;           // what the tap asked for happened
    };
    const auto reply = chatMessage(3, kChat, boris.id(), "hi");
    const auto mine = chatMessage(2, kChat, anna.id(), "mine");
    // Looks through `surface` at the time of the call, so it finds the mark of the current round's
    // composer.
    auto closeMark = [this] { return surface->composer()->findChild<Pressable*>(QStringLiteral("banner close")); };
    const std::vector<Case> cases{
        {"the reply banner's close mark",
         [&] {
             controller->setReply(reply);
             return closeMark();
         },
         [&] { return !controller->replyingTo() && surface->composer()->bannerKind().isEmpty(); }},
        {"the edit banner's close mark",
         [&] {
             controller->startEdit(mine);
             return closeMark();
         },
         [&] { return !controller->editing() && surface->composer()->bannerKind().isEmpty(); }},
        {"a staged square's close mark",
         [&] {
             controller->stage(QByteArray("d"), QStringLiteral("application/pdf"), QStringLiteral("b.pdf"));
             return surface->composer()->tray()->findChild<Pressable*>(QStringLiteral("unstage"));
         },
         [&] { return controller->staged().empty() && !surface->composer()->tray(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        openChat("group", "member");
        showSurface();
        // A QPointer turns null when its object is deleted, so it can be asked after the tap
        // whether the control still exists. A plain pointer could not tell.
        QPointer<Pressable> tapped = c.arrange();
        ASSERT_TRUE(tapped);
        QTest::mouseClick(tapped, Qt::LeftButton);
        EXPECT_TRUE(c.done());
        // Right after the tap both must hold: the part is out of sight, yet the object is still
        // there, since the click's release was delivered to it.
        ASSERT_TRUE(tapped) << "deleted inside its own tap";
        EXPECT_TRUE(tapped->isHidden() || !tapped->isVisibleTo(window.get()));
        // deleteLater() leaves a deferred delete event behind, which the loop would carry out on
        // its next turn. Sending those events by hand is that turn, without anything else
        // happening in between.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(tapped) << "gone on the next turn";
        window.reset();
        controller.reset();
    }

    // The unblock button makes way for its busy form from inside its press.
    server.on(Envelope::kSetBlockRequest, [](const Envelope&) -> std::optional<Envelope> { return std::nullopt; });
    rememberBlock(boris.id(), true);
    openChat("direct", QStringLiteral("member"));
    auto* notice = static_cast<BlockedNotice*>(showSurface().entry());
    QPointer<Pressable> unblock = notice->button();
    QTest::mouseClick(unblock, Qt::LeftButton);
    EXPECT_TRUE(notice->busy());
    ASSERT_TRUE(unblock);
    // The notice already has another button while the tapped one waits for its deletion, so the
    // two exist side by side for a moment.
    EXPECT_NE(notice->button(), unblock.data());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(unblock);
}

// A picture found after staging (a video's poster) shows in its square.
TEST_F(ComposerTest, APosterFoundAfterStagingShowsInItsSquare)
{
    // One second of plain red, 128 by 128, made on the spot. The test needs ffmpeg: if it is not
    // found, the process does not start and the assertion on its end fails.
    const QString clip = dir.path() + QStringLiteral("/clip.mp4");
    QProcess ffmpeg;
    ffmpeg.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("color=c=red:s=128x128:d=1"),
                  QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), clip});
    ASSERT_TRUE(ffmpeg.waitForFinished(30'000));
    QFile file(clip);
    // The end of the process alone does not say that it wrote the clip; a missing file shows here.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    openChat("group", "member");
    ChatComposer* composer = showSurface().composer();
    auto item = controller->stage(file.readAll(), QStringLiteral("video/mp4"), QStringLiteral("clip.mp4"), clip);
    QWidget* square = composer->tray()->findChild<QWidget*>(QStringLiteral("staged square"));
    ASSERT_TRUE(square);
    // Picks the middle of a square 64 wide, away from the close mark in its corner.
    auto middle = [&] { return square->grab().toImage().pixelColor(32, 32); };
    EXPECT_LT(middle().red(), 200) << "the video icon on the surface first";
    ASSERT_TRUE(waitUntil([&] { return item->preview.has_value(); }, 20000));
    // The same widget must take the poster in. A tray built anew would give another pointer, and
    // the test would then look at a square that is gone.
    EXPECT_EQ(composer->tray()->findChild<QWidget*>(QStringLiteral("staged square")), square);
    // The limits are loose because red that went through a video's colour format and back is not
    // exact any more.
    ASSERT_TRUE(waitUntil([&] { return middle().red() > 200 && middle().green() < 60; }));
}

// --- mentions ---

TEST_F(ComposerTest, MentionAtFindsTheNameBeforeTheCaret)
{
    // The expected value is the part of the name before the caret and the place of its "@" in the
    // text. No value means that the caret is not in a mention.
    struct Case {
        QString text;
        int caret;
        std::optional<MentionAt> expected;
    };
    // The name runs from the "@" up to the caret only, so "@john" with the caret at 3 gives "jo".
    // A letter or digit right before the "@" rules it out, as in an address, while a bracket or a
    // line break does not. A character that cannot stand in a username, such as é, a dash or a
    // blank, ends the mention, and a caret past the end of the text finds none.
    const std::vector<Case> cases{
        {QStringLiteral("@"), 1, MentionAt{QString(), 0}},
        {QStringLiteral("hi @jo"), 6, MentionAt{QStringLiteral("jo"), 3}},
        {QStringLiteral("@john"), 3, MentionAt{QStringLiteral("jo"), 0}},
        {QStringLiteral("(@an"), 4, MentionAt{QStringLiteral("an"), 1}},
        {QStringLiteral("a\n@b_9"), 6, MentionAt{QStringLiteral("b_9"), 2}},
        {QStringLiteral("mail@host"), 9, std::nullopt},
        {QStringLiteral("9@x"), 3, std::nullopt},
        {QStringLiteral("@jé"), 3, std::nullopt},
        {QStringLiteral("@jo-"), 4, std::nullopt},
        {QStringLiteral("@jo "), 4, std::nullopt},
        {QStringLiteral("jo"), 2, std::nullopt},
        {QStringLiteral("@jo"), 9, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mentionAt(c.text, c.caret, c.caret), c.expected) << c.text.toStdString() << " @" << c.caret;
    EXPECT_EQ(mentionAt(QStringLiteral("@jo"), 1, 3), std::nullopt) << "a selection is no caret";
    EXPECT_EQ(mentionAt(QStringLiteral("@jo"), -1, -1), std::nullopt);
}

TEST_F(ComposerTest, CandidatesPutUsernamesFirstThenNames)
{
    // Number 1 is the user, and number 4 has no username, so neither can ever be offered. Names in
    // another alphabet and usernames with a capital are there for the comparison without regard to
    // case.
    const std::vector<User> members{makeUser(1, "me", "Me Myself"),   makeUser(2, "lee", "Lee Park"),
                                    makeUser(3, "ann", "Ann Lee"),    makeUser(4, "", "Le Nameless"),
                                    makeUser(5, "Leon", "Someone"),   makeUser(6, "zed", "Zed"),
                                    makeUser(7, "anya", "Анна Ли")};
    struct Case {
        QString query;
        std::vector<std::uint64_t> ids;
    };
    // For "le" the usernames lee and Leon come first, then Ann Lee, whose second name matches. Le
    // Nameless would match too but has no username to write. "park" shows that any word of a name
    // counts from its start. An empty query gives everyone who can be mentioned, in the order of
    // the members.
    const std::vector<Case> cases{
        {QStringLiteral("le"), {2, 5, 3}},
        {QStringLiteral("LE"), {2, 5, 3}},
        {QString(), {2, 3, 5, 6, 7}},
        {QStringLiteral("ли"), {7}},
        {QStringLiteral("АН"), {7}},
        {QStringLiteral("ANY"), {7}},
        {QStringLiteral("park"), {2}},
        {QStringLiteral("me"), {}},
        {QStringLiteral("q"), {}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint64_t> got;
        // The last argument is the user's own number, which is why "me" finds nobody.
        for (const User& u : mentionCandidates(members, c.query, 1))
            got.push_back(u.id());
        EXPECT_EQ(got, c.ids) << c.query.toStdString();
    }
}

TEST_F(ComposerTest, PickingANameReplacesTheWholePartialName)
{
    struct Case {
        QString text;
        int caret;
        QString expected;
        int caretAfter;
    };
    // The part of the name after the caret goes as well: from "@john" with the caret at 3 nothing
    // of "hn" is left. "@joanna " with its blank is 8 long, so after "hi " the caret lands at 3 +
    // 8 = 11. The name ends at the bracket in "(@j) ok", which stays. Without a mention at the
    // caret the pick changes nothing.
    const std::vector<Case> cases{
        {QStringLiteral("@john"), 3, QStringLiteral("@joanna "), 8},
        {QStringLiteral("hi @"), 4, QStringLiteral("hi @joanna "), 11},
        {QStringLiteral("(@j) ok"), 3, QStringLiteral("(@joanna ) ok"), 9},
        {QStringLiteral("no mention"), 2, QStringLiteral("no mention"), 2},
    };
    EmoteTextController input;
    // setValue replaces both text and selection, so one input can serve all the cases.
    for (const Case& c : cases) {
        input.setValue(c.text, c.caret, c.caret);
        pickMention(input, makeUser(7, "joanna"));
        EXPECT_EQ(input.text(), c.expected);
        EXPECT_EQ(input.selectionBase(), c.caretAfter);
        EXPECT_EQ(input.selectionExtent(), c.caretAfter);
    }
}

TEST_F(ComposerTest, TheMentionListFloatsOverGroupsOnlyAndAPickKeepsTheFocus)
{
    openChat("group", "member");
    auto& s = showSurface();
    controller->input().setValue(QStringLiteral("@"), 1, 1);
    ASSERT_TRUE(s.mentions()->list());
    const auto& shown = s.mentions()->candidates();
    // The chat has three members and the user is one of them, which leaves boris and clara.
    ASSERT_EQ(shown.size(), 2u) << "everyone with a username but me";
    EXPECT_EQ(shown[0].id(), boris.id());
    MentionList* list = s.mentions()->list();
    // The list stands above the field, so the row nearest to the text is the lowest one. Row 0 is
    // the best match and has the greater y.
    EXPECT_GT(list->row(0)->y(), list->row(1)->y()) << "the best match sits lowest";
    EXPECT_FALSE(list->row(0)->focusPolicy() & Qt::ClickFocus) << "a click leaves the focus in the field";
    QTest::mouseClick(list->row(0), Qt::LeftButton);
    EXPECT_EQ(controller->input().text(), QStringLiteral("@boris "));
    // The blank after the picked name ends the mention, so the caret is no longer in one and the
    // list goes by the same rule that brought it.
    EXPECT_TRUE(s.mentions()->candidates().empty());
    EXPECT_FALSE(s.mentions()->list());

    // The first surface goes before openChat replaces the controller under it.
    window.reset();
    openChat("direct", "member");
    auto& direct = showSurface();
    controller->input().setValue(QStringLiteral("@"), 1, 1);
    EXPECT_TRUE(direct.mentions()->candidates().empty());
}

// --- formats ---

TEST_F(ComposerTest, FormattingWrapsTheSelectionAndKeepsItSelected)
{
    struct Case {
        QString text;
        int base, extent;
        QString marker;
        QString expected;
        int baseAfter, extentAfter;
    };
    // The marks go around the selection, and the selection moves on by one mark's length: "a" at 1
    // to 2 is at 3 to 4 after "||". One made backwards comes out forwards, from 4 and 0 to 1 and
    // 5. Text that is already bold is wrapped once more, not unwrapped. With nothing selected both
    // marks go in and the caret stands between them.
    const std::vector<Case> cases{
        {QStringLiteral("xay"), 1, 2, QStringLiteral("||"), QStringLiteral("x||a||y"), 3, 4},
        {QStringLiteral("word"), 4, 0, QStringLiteral("`"), QStringLiteral("`word`"), 1, 5},
        {QStringLiteral("**b**"), 2, 3, QStringLiteral("**"), QStringLiteral("****b****"), 4, 5},
        {QStringLiteral("ab"), 1, 1, QStringLiteral("~~"), QStringLiteral("a~~~~b"), 3, 3},
    };
    EmoteTextController input;
    for (const Case& c : cases) {
        input.setValue(c.text, c.base, c.extent);
        formatSelection(input, c.marker);
        EXPECT_EQ(input.text(), c.expected);
        EXPECT_EQ(input.selectionBase(), c.baseAfter) << c.text.toStdString();
        EXPECT_EQ(input.selectionExtent(), c.extentAfter) << c.text.toStdString();
    }
    // A selection of -1 means that there is no caret, so there is no place for the marks and the
    // text stays as it is.
    input.setValue(QStringLiteral("abc"), -1, -1);
    formatSelection(input, QStringLiteral("*"));
    EXPECT_EQ(input.text(), QStringLiteral("abc"));

    QMenu menu;
    input.setValue(QStringLiteral("abc"), 1, 1);
    // The menu is stricter than the function behind it: a bare caret gets no format entries,
    // though formatSelection would insert an empty pair there.
    EXPECT_TRUE(textFormatItems(&menu, input).isEmpty()) << "no items for an empty selection";
    input.setValue(QStringLiteral("abc"), 0, 3);
    int changed = 0;
    // The callback runs once for each entry that is used, after a selection was wrapped, so the
    // owner of the menu can react to the new text.
    const auto items = textFormatItems(&menu, input, [&changed] { ++changed; });
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Bold"));
    items[0]->trigger();
    EXPECT_EQ(input.text(), QStringLiteral("**abc**"));
    EXPECT_EQ(changed, 1);
}

// --- the keyboard height and the dock ---

TEST_F(ComposerTest, TheKeyboardHeightKeepsThePeakOfTheLastOpening)
{
    struct Case {
        std::vector<double> insets;
        std::optional<double> recorded;
    };
    // Only insets above 150 count as a keyboard: 150 is not recorded and 151 is. While it closes,
    // the lower values do not pull the record down, so 120, 260, 310, 200, 0 leaves 310. A 0 ends
    // the opening, and the next one starts its own peak: after 320 and 0, a 200 replaces the
    // higher value.
    const std::vector<Case> cases{
        {{}, std::nullopt},
        {{120, 260, 310, 200, 0}, 310},
        {{140, 0}, std::nullopt},
        {{150, 0}, std::nullopt},
        {{151}, 151},
        {{320, 0, 200, 0}, 200},
    };
    for (const Case& c : cases) {
        KeyboardHeight height;
        for (double v : c.insets)
            height.insetChanged(v);
        EXPECT_EQ(height.recorded(), c.recorded);
        // Until something is recorded, the height falls back to 300.
        EXPECT_EQ(height.value(), c.recorded.value_or(300));
    }
}

// Opened from a focused field, the dock takes the focus from it: the toggle
// and a click into the field close it again.
TEST_F(ComposerTest, TheDockOpenedFromTheFieldClosesByTheToggleOrAClickIntoTheField)
{
    openChat("group", "member");
    auto& s = showSurface();
    QApplication::setActiveWindow(window.get());
    ComposerField* field = s.composer()->field();
    // Each way of closing starts from a focused field and must end with one, so the second round
    // can begin where the first left off.
    for (const char* closing : {"toggle", "click into the field"}) {
        SCOPED_TRACE(closing);
        field->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
        QTest::mouseClick(s.composer()->emojiToggle(), Qt::LeftButton);
        ASSERT_TRUE(controller->panelOpen());
        ASSERT_TRUE(s.dock());
        // The dock has taken the focus away. This is what makes the click into the field a change
        // of focus, and so something that can close the dock.
        EXPECT_FALSE(field->hasFocus());
        // The click goes to the viewport, because that is the widget of a scrolling text field
        // that receives the mouse.
        if (std::string_view(closing) == "toggle")
            QTest::mouseClick(s.composer()->emojiToggle(), Qt::LeftButton);
        else
            QTest::mouseClick(field->viewport(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !controller->panelOpen(); }));
        EXPECT_FALSE(s.dock());
        EXPECT_TRUE(field->hasFocus());
    }
}

// With the dock open and the focus off the field (on the toggle, in the
// picker), a typed letter lands in the field, which closes the dock; Escape
// closes it wherever the focus is, also after a send with it open.
TEST_F(ComposerTest, WithTheDockOpenTypingGoesToTheFieldAndEscapeClosesIt)
{
    openChat("group", "member");
    auto& s = showSurface();
    QApplication::setActiveWindow(window.get());
    ComposerField* field = s.composer()->field();
    for (const char* way : {"a letter", "Escape", "Escape after a send"}) {
        SCOPED_TRACE(way);
        field->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
        QTest::mouseClick(s.composer()->emojiToggle(), Qt::LeftButton);
        ASSERT_TRUE(controller->panelOpen());
        // The keys below are meant for an open dock, so it has to be visible and the field without
        // focus before any is pressed.
        ASSERT_TRUE(waitUntil([&] { return s.dock() && s.dock()->isVisible(); }));
        ASSERT_FALSE(field->hasFocus());
        // A send with the dock open empties the draft and must leave the panel open, with Escape
        // still working afterwards.
        if (std::string_view(way) == "Escape after a send") {
            controller->input().setText(QStringLiteral("hi"));
            controller->send();
        }
        // Keys go to whatever has the focus, as they would from a keyboard, and to the window if
        // nothing has it. The test does not choose a widget that is known to handle them.
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        if (std::string_view(way) == "a letter") {
            // The draft is emptied first, so that "h" as the whole text shows that the letter
            // arrived exactly once and was not lost on the way to the field.
            controller->input().setText(QString());
            QTest::keyClicks(focus, QStringLiteral("h"));
            ASSERT_TRUE(waitUntil([&] { return !controller->panelOpen(); }));
            EXPECT_TRUE(field->hasFocus());
            EXPECT_EQ(controller->input().text(), QStringLiteral("h"));
        } else {
            QTest::keyClick(focus, Qt::Key_Escape);
            ASSERT_TRUE(waitUntil([&] { return !controller->panelOpen(); }));
        }
        EXPECT_TRUE(waitUntil([&] { return !s.dock(); }));
    }
}

TEST_F(ComposerTest, TheDockIsAsTallAsTheKeyboardAndFocusingTheFieldClosesIt)
{
    // The recorded height is shared by the whole program, so it is reset at the start, to see the
    // default of 300, and again at the end, so that the 310 does not reach another test.
    keyboardHeight().reset();
    openChat("group", "member");
    auto& s = showSurface();
    controller->toggleEmoji();
    ASSERT_TRUE(s.dock());
    EXPECT_EQ(s.dock()->height(), 300);
    QApplication::setActiveWindow(window.get());
    s.composer()->field()->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitUntil([&] { return !controller->panelOpen(); }));
    EXPECT_FALSE(s.dock());

    // One opening and closing of a keyboard with its peak at 310. The dock is closed meanwhile and
    // takes the new height when it next opens.
    for (double v : {120.0, 260.0, 310.0, 200.0, 0.0})
        keyboardHeight().insetChanged(v);
    controller->toggleEmoji();
    ASSERT_TRUE(s.dock());
    EXPECT_EQ(s.dock()->height(), 310);
    keyboardHeight().reset();
}

// --- drops ---

TEST_F(ComposerTest, DroppedFilesAreStagedInOrderAndNothingElseIs)
{
    openChat("group", "member");
    auto* list = new QWidget;
    FileDropZone zone(*controller, list);
    zone.resize(300, 300);
    // Writes a small file into the test's folder and gives its path. The file is closed when `f`
    // goes out of scope, so its content is on disk before the path is used.
    const auto make = [this](const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    };
    const QString a = make(QStringLiteral("a.txt"), "A");
    const QString b = make(QStringLiteral("b b.txt"), "B");
    const QString c = make(QStringLiteral("c.txt"), "C");
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    // A named pipe has a name like a file, but opening it to read waits for a writer. None ever
    // comes here, so a drop that tried to read it would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString dangling = dir.filePath(QStringLiteral("gone"));
    // The link's target does not exist, so the name is in the folder while there is nothing to
    // open behind it.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nowhere")), dangling));
    const QString unreadable = make(QStringLiteral("secret.txt"), "S");
    // Only writing is left to the owner, so reading fails for an ordinary user though the file
    // exists.
    QFile::setPermissions(unreadable, QFileDevice::WriteOwner);

    // Synthetic drag and drop, as the desktop sends them.
    auto* data = new QMimeData;
    QList<QUrl> urls;
    // What cannot be staged stands between the good files, so the test also shows that a bad entry
    // neither stops the ones after it nor changes their order.
    for (const QString& p : {a, dir.filePath(QStringLiteral("folder")), fifo, b, dangling, unreadable, c})
        urls << QUrl::fromLocalFile(p);
    data->setUrls(urls);
    // The events only point to the data and do not take it over, which is why it must outlive the
    // drop and is deleted by the test at the end.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&zone, &enter);
    EXPECT_TRUE(zone.dragging());
    EXPECT_TRUE(zone.overlay()->isVisibleTo(&zone));
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&zone, &drop);
    EXPECT_FALSE(zone.dragging());
    QStringList names;
    for (const auto& item : controller->staged())
        names << item->filename;
    // Permissions do not hold root back, so the unreadable file is staged when the tests run as
    // root. It then stands between "b b.txt" and "c.txt", as in the dropped list.
    const bool root = ::geteuid() == 0;  // root reads every file
    QStringList expected{QStringLiteral("a.txt"), QStringLiteral("b b.txt")};
    if (root)
        expected << QStringLiteral("secret.txt");
    expected << QStringLiteral("c.txt");
    EXPECT_EQ(names, expected) << "only the file name travels, never the folders";
    delete data;

    // A channel I only read takes no drops.
    openChat("channel", "reader", true);
    FileDropZone readOnly(*controller, new QWidget);
    // The result is the number of files taken. The path is the same "a.txt" that was staged above,
    // so the refusal comes from the chat and not from the file.
    EXPECT_EQ(readOnly.dropPaths({a}), 0);
    EXPECT_TRUE(controller->staged().empty());
}

TEST_F(ComposerTest, StagedNamesAreSafeFileNames)
{
    struct Case {
        QString in;
        QString out;
    };
    // Each "..", each slash or backslash and each control character becomes one underscore:
    // "../../etc/passwd" starts with four of them, for two pairs of dots and two slashes. An empty
    // name becomes "theme", and a long one is cut to 80 characters before the ending is added.
    const std::vector<Case> cases{
        {QStringLiteral("Night Sky"), QStringLiteral("Night Sky.qtheme")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("____etc_passwd.qtheme")},
        {QStringLiteral("a\\b"), QStringLiteral("a_b.qtheme")},
        {QStringLiteral("bell\x07tab\t"), QStringLiteral("bell_tab_.qtheme")},
        {QString(), QStringLiteral("theme.qtheme")},
        {QString(200, QLatin1Char('x')), QString(80, QLatin1Char('x')) + QStringLiteral(".qtheme")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(themeFileName(c.in), c.out) << c.in.toStdString();
    EXPECT_EQ(droppedFileName(QStringLiteral("/home/me/secret/plans.pdf")), QStringLiteral("plans.pdf"));
}

// --- the attach sheet ---

TEST_F(ComposerTest, TheAttachSheetDragsWithinItsBoundsAndClosesBelowThem)
{
    openChat("group", "member");
    showSurface();
    std::vector<bool> results;
    // The callback notes each result, so the list shows both that the sheet has closed and with
    // what.
    auto* sheet = new AttachSheet(*controller, window.get(), [&results](bool r) { results.push_back(r); });
    EXPECT_DOUBLE_EQ(sheet->fraction(), 0.55);
    EXPECT_EQ(sheet->tab(), AttachSheet::gallery);
    EXPECT_EQ(sheet->panel()->height(), int(std::lround(600 * 0.55)));
    struct Step {
        double to;
        double expected;
    };
    // 0.92 is the upper bound, and a drag to 0.99 stops there. 0.4 is still allowed and leaves the
    // sheet open, while the 0.39 below it closes the sheet.
    for (const Step& step : {Step{0.7, 0.7}, Step{0.99, 0.92}, Step{0.4, 0.4}})
    {
        sheet->dragTo(step.to);
        EXPECT_DOUBLE_EQ(sheet->fraction(), step.expected);
    }
    EXPECT_TRUE(results.empty());
    sheet->dragTo(0.39);
    EXPECT_EQ(results, std::vector<bool>{false}) << "closed with no result";

    // Through the pointer: grab the bar and pull it down past the minimum.
    int polls = 0;
    attachHooks().showPollSheet = [&polls](QWidget*, std::uint64_t) { ++polls; };
    AttachSheet* dragged = showAttachSheet(surface->composer(), *controller);
    QPointer<AttachSheet> alive = dragged;
    // Eight pixels under the panel's top edge is on the bar. The point is in the sheet's
    // coordinates, as the events are sent to the sheet and not to the panel.
    const QPoint grab = dragged->panel()->geometry().topLeft() + QPoint(100, 8);
    QTest::mousePress(dragged, Qt::LeftButton, {}, grab);
    // The pointer ends 40 pixels above the bottom of a window 600 high, which would leave the
    // panel less than a tenth of the height, far below the minimum. The event is made by hand so
    // that it says the left button is held.
    QMouseEvent move(QEvent::MouseMove, QPointF(100, 560), QPointF(100, 560), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(dragged, &move);
    EXPECT_TRUE(dragged->closing());
    EXPECT_EQ(polls, 0) << "no poll sheet";
    // The hook refers to a local of this test, so it must not stay behind when the test ends.
    attachHooks() = {};
}

TEST_F(ComposerTest, TheOpenAttachSheetFollowsItsWindowsSize)
{
    openChat("group", "member");
    showSurface();
    AttachSheet* sheet = showAttachSheet(surface->composer(), *controller);
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->parentWidget(), window.get());
    // The checks run for the sizes the helper gives the window: the panel is as wide as the window
    // up to 640 and centred, keeps its starting share of the height and stands on the bottom edge.
    // A QRect's bottom() is its last row, hence the minus one.
    tests::expectFollowsWindowResizes(window.get(), sheet, [&](QSize size) {
        const QRect panel = sheet->panel()->geometry();
        EXPECT_EQ(panel.width(), std::min(size.width(), 640));
        EXPECT_EQ(panel.height(), int(std::lround(size.height() * AttachSheet::kStart)));
        EXPECT_EQ(panel.bottom(), size.height() - 1);
        EXPECT_EQ(panel.center().x(), sheet->rect().center().x());
    });
    sheet->close(false);
}

TEST_F(ComposerTest, PollOpensOnlyOutsideChannelPostsAndOnlyWhileTheCallerLives)
{
    std::vector<std::uint64_t> polls;
    // Notes the chat of each poll sheet that is asked for, in place of opening one.
    attachHooks().showPollSheet = [&polls](QWidget*, std::uint64_t chatId) { polls.push_back(chatId); };
    openChat("group", "member");
    showSurface();
    AttachSheet* sheet = showAttachSheet(surface->composer(), *controller);
    auto* poll = sheet->findChild<Pressable*>(QStringLiteral("poll"));
    ASSERT_TRUE(poll);
    QTest::mouseClick(poll, Qt::LeftButton);
    EXPECT_EQ(polls, std::vector<std::uint64_t>{kChat});

    auto* caller = new QWidget(window.get());
    sheet = showAttachSheet(caller, *controller);
    // The sheet outlives the widget that opened it. Choosing the poll has to notice that its
    // caller is gone, so the list stays at the one entry from before.
    delete caller;
    sheet->choosePoll();
    EXPECT_EQ(polls.size(), 1u) << "the caller went: nothing opens";

    window.reset();
    openChat("channel", "owner", true, true);
    showSurface();
    sheet = showAttachSheet(surface->composer(), *controller);
    // In channel posts the button is missing altogether, so there is nothing to tap.
    EXPECT_FALSE(sheet->findChild<Pressable*>(QStringLiteral("poll")));
    // The hook holds a reference to `polls`, which ends with this test.
    attachHooks() = {};
}

TEST_F(ComposerTest, APlaceIsSentOnlyForTheSameAccountAndOutsideChannelPosts)
{
    struct Case {
        bool channelPosts;
        bool switchAccount;
        bool sent;
        bool toast;
    };
    // The server takes the sign-out at once.
    server.on(Envelope::kLogoutRequest, [](const Envelope&) {
        Envelope reply;
        reply.mutable_logout_response();
        return std::optional<Envelope>(reply);
    });
    // The three outcomes: the place is sent, it is refused with a toast, or it is dropped without
    // a word because the account has changed meanwhile. The last case signs out for good, so no
    // case that needs the account may follow it.
    for (const Case& c : {Case{false, false, true, false}, Case{true, false, false, true},
                          Case{false, true, false, false}}) {
        const bool leave = c.switchAccount;
        bool picked = false;
        // The picker is a coroutine, and what the lambda captured lives in the lambda and not in
        // the coroutine's frame. The hook therefore has to stay in place until the picker has
        // answered, and is cleared only at the end of the round.
        attachHooks().pickPlace = [leave, &picked](QWidget*) -> QCoro::Task<std::optional<QString>> {
            // The account is left while the picker is open.
            if (leave) {
                auto leaving = session().logout();
                co_await std::move(leaving);
                EXPECT_FALSE(session().token());
            }
            // Set just before the answer is given, so the wait below ends when the picker is done
            // and not when it has merely opened.
            picked = true;
            co_return QStringLiteral("📍 Upper hut");
        };
        openChat(c.channelPosts ? "channel" : "group", c.channelPosts ? "owner" : "member", c.channelPosts,
                 c.channelPosts);
        showSurface();
        ToastHost* toasts = installAppMessenger(window.get());
        AttachSheet* sheet = showAttachSheet(surface->composer(), *controller);
        QPointer<AttachSheet> alive = sheet;
        sheet->setTab(AttachSheet::location);
        const auto pendingBefore = controller->pending().size();
        sheet->shareLocation();
        // The sheet reads the picker's answer as soon as it is given.
        ASSERT_TRUE(waitUntil([&picked] { return picked; }));
        // For a place that was sent, the message stands in pending at once. In the other two cases
        // the count must not have moved.
        EXPECT_EQ(controller->pending().size(), pendingBefore + (c.sent ? 1u : 0u));
        EXPECT_EQ(toasts->isShowing(), c.toast);
        if (c.toast) {
            EXPECT_EQ(toasts->currentText(), QStringLiteral("Could not share"));
        }
        // The pointer may be null by now if the sheet has closed and been deleted, so both a
        // missing and a closing sheet count as closed.
        EXPECT_EQ(alive && !alive->closing(), !c.sent) << "the sheet closes only when the place went";
        window.reset();
        controller.reset();
        attachHooks() = {};
    }
}

TEST_F(ComposerTest, AThemeIsStagedUnderASafeFileName)
{
    ThemeSpec spec;
    spec.name = QStringLiteral("../Night Sky");
    // This one theme makes up the whole list, so the only theme cell in the sheet is the one
    // meant.
    themesNotifier().setValue({spec});
    openChat("group", "member");
    showSurface();
    AttachSheet* sheet = showAttachSheet(surface->composer(), *controller);
    sheet->setTab(AttachSheet::own);
    auto* cell = sheet->findChild<Pressable*>(QStringLiteral("theme cell"));
    ASSERT_TRUE(cell);
    QTest::mouseClick(cell, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return controller->staged().size() == 1; }));
    EXPECT_EQ(controller->staged()[0]->mime, QStringLiteral("application/x-qtheme"));
    // The dots and the slash each give an underscore, so the theme's name cannot lead out of a
    // folder.
    EXPECT_EQ(controller->staged()[0]->filename, QStringLiteral("__Night Sky.qtheme"));
}

TEST_F(ComposerTest, TheChosenSectionOfTheOwnTabIsTheOneMarked)
{
    openChat("group", "member");
    showSurface();
    AttachSheet* sheet = showAttachSheet(surface->composer(), *controller);
    sheet->setTab(AttachSheet::own);
    auto* sections = sheet->findChild<SegmentedTabs*>(QStringLiteral("sections"));
    ASSERT_TRUE(sections);
    // Section 0 comes last, after others were chosen, so that marking it has to come from the tap
    // and not from the state the tabs start in.
    for (int section : {1, 2, 0}) {
        QTest::mouseClick(sections, Qt::LeftButton, {}, sections->tabRect(section).center());
        EXPECT_EQ(sections->selected(), section) << "the tapped section is marked, not the first";
    }
}

// --- the caret's blink ---

// The field is see-through: under it lie the capsule, the bar and whatever
// the window paints there. A blink shows the caret's spot from the pictures
// kept of it, so nothing under the field is painted for it, and what it
// leaves on screen is what a whole paint of the window shows.
class ComposerBlinkTest : public ComposerTest {
protected:
    using Ground = tests::PaintedGround;

    // The skin switches at once while a test runs, and is put back after.
    struct SkinAtOnce {
        // Both members are read before the constructor's body sets the duration to 0, so they hold
        // what was there before the test.
        std::shared_ptr<const KestuSkin> skin = skinNotifier().valuePtr();
        int transition = skinNotifier().transitionDuration();
        SkinAtOnce() { skinNotifier().setTransitionDuration(0); }
        ~SkinAtOnce()
        {
            // The skin goes back while the duration is still 0 and so changes at once. The other
            // way round it would fade on into the next test.
            skinNotifier().setValue(skin);
            skinNotifier().setTransitionDuration(transition);
        }
    };

    // One named change; the name goes into the trace, so that a failure says after which change it
    // came.
    struct Step {
        const char* what;
        std::function<void()> change;
    };

    // What can change around a focused field, one at a time: what lies
    // under it, the skin, its text (`letter` typed), the caret's place and
    // the focus.
    std::vector<Step> changesAround(ComposerField& field, Qt::Key letter)
    {
        // The steps are meant to run in this order and build on each other: the caret can go back
        // only because a letter was typed before. The functions keep a reference to the field and
        // must not be used after it.
        return {
            {"nothing", [] {}},
            {"the ground under the field changes",
             [this] {
                 ground->setFrom(QColor(0x60, 0x10, 0x40));
                 ground->update();
             }},
            {"the light skin", [] { skinNotifier().setValue(std::make_shared<const KestuSkin>(
                                        KestuSkin::fromSpec(KestuSkin::lightSpec(), false, true))); }},
            {"the dark skin", [] { skinNotifier().setValue(std::make_shared<const KestuSkin>(
                                       KestuSkin::fromSpec(KestuSkin::darkSpec(), false, true))); }},
            {"a letter is typed", [&field, letter] { QTest::keyClick(&field, letter); }},
            {"the caret goes back", [&field] { QTest::keyClick(&field, Qt::Key_Left); }},
            {"the field loses and takes the focus",
             [&field] {
                 field.clearFocus();
                 field.setFocus(Qt::MouseFocusReason);
             }},
        };
    }

    void SetUp() override
    {
        ComposerTest::SetUp();
        // The test turns the caret itself: the field's own timer never
        // comes round while it runs.
        flashTime = QGuiApplication::styleHints()->cursorFlashTime();
        // The caret turns every half flash time, which is an hour here. The same half is also the
        // interval by which blinkTimer() knows the timer.
        QGuiApplication::styleHints()->setCursorFlashTime(2 * 3600 * 1000);
    }

    void TearDown() override
    {
        // The ground holds the surface in these tests, so it has to go before the fixture lets go
        // of the controller. The flash time belongs to the whole application and is put back for
        // the tests that follow.
        ground.reset();
        QGuiApplication::styleHints()->setCursorFlashTime(flashTime);
        ComposerTest::TearDown();
    }

    // The composer of a group chat on the ground, its field focused.
    ComposerField& focusedOnGround()
    {
        // The surface is put on a ground that counts its paints, in place of the plain window of
        // showSurface(); `window` stays empty here.
        openChat("group", "member");
        ground = std::make_unique<Ground>();
        ground->resize(420, 600);
        ground->setFrom(QColor(0x20, 0x30, 0x60));
        surface = new ChatComposerSurface(*controller, ground.get());
        surface->setGeometry(0, 400, 420, 200);
        ground->show();
        // Until the window is exposed nothing is painted into its backing store, and there would
        // be no picture to compare.
        EXPECT_TRUE(waitUntil([&] { return ground->windowHandle() && ground->windowHandle()->isExposed(); }));
        QApplication::setActiveWindow(ground.get());
        ComposerField* field = surface->composer()->field();
        field->setFocus(Qt::MouseFocusReason);
        EXPECT_TRUE(waitUntil([&] { return field->hasFocus(); }));
        ground->repaint();
        // The text control is a private class of Qt, so it cannot be named as a type here and is
        // found by its class name among the field's children.
        for (QObject* child : field->children())
            if (child->inherits("QWidgetTextControl"))
                control = child;
        EXPECT_TRUE(control);
        EXPECT_NE(blinkTimer(), 0) << "the caret blinks";
        return *field;
    }

    // The control's blink timer; it is started again on keys and focus.
    int blinkTimer() const
    {
        // Looks the timer up at each call, because a restarted timer gets a new id. It is known by
        // its interval alone, half the current flash time. 0 means that no such timer is running.
        if (control)
            for (const auto& timer : QAbstractEventDispatcher::instance()->registeredTimers(control))
                if (timer.interval == QGuiApplication::styleHints()->cursorFlashTime() / 2)
                    return timer.timerId;
        return 0;
    }

    // A turn of the caret, as its timer gives it.
    void turn()
    {
        // The control compares the event's id with that of its own timer, so the event only turns
        // the caret if it carries the current one.
        QTimerEvent turn(blinkTimer());
        QCoreApplication::sendEvent(control, &turn);
    }

    // A turn of the caret, and what it asked to be painted.
    void blink()
    {
        turn();
        // An update request makes the window paint what is waiting, now and not on a later turn of
        // the loop.
        QEvent paint(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(ground.get(), &paint);
    }

    // The window as it stands in its backing store.
    QImage onScreen() const { return tests::shownIn(ground.get()); }

    // The window painted whole, as it would be with nothing kept.
    QImage paintedWhole()
    {
        // This paints into the same backing store that onScreen() reads. Whatever the screen
        // showed before has to be taken before this call, or the comparison is of a whole paint
        // with itself.
        ground->repaint();
        return onScreen();
    }

    static QRegion changed(const QImage& before, const QImage& after)
    {
        // Gathers the pixels that differ, one by one; the region is empty if the pictures are
        // equal. Both must have the same size, as the loops go by the second one only.
        QRegion region;
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x)
                if (after.pixel(x, y) != before.pixel(x, y))
                    region += QRect(x, y, 1, 1);
        return region;
    }

    std::unique_ptr<Ground> ground;
    // Belongs to the field, and so is gone once the ground is reset.
    QObject* control = nullptr;
    int flashTime = 0;
};

TEST_F(ComposerBlinkTest, ABlinkPaintsNoWidgetUnderTheFieldAndOnlyTheCaretChanges)
{
    ComposerField& field = focusedOnGround();
    auto* kept = field.findChild<KeptBlink*>();
    ASSERT_TRUE(kept);
    // The first blinks are painted whole; they leave the caret's spot on
    // and off.
    blink();
    blink();
    // From here on both pictures of the spot are kept, one with the caret and one without, so the
    // blinks that follow need no paint.
    ASSERT_TRUE(kept->bothKept());
    EventCount capsule(QEvent::Paint), port(QEvent::Paint);
    QWidget* capsuleWidget = field.parentWidget();
    capsuleWidget->installEventFilter(&capsule);
    field.viewport()->installEventFilter(&port);
    const int groundPaints = ground->paints;
    // The caret's place is carried over into the ground's coordinates, as the compared pictures
    // are of the whole window.
    const QRect caret = field.cursorRect().translated(field.viewport()->mapTo(ground.get(), QPoint()));
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const QImage before = onScreen();
        blink();
        const QImage after = onScreen();
        const QRect turned = changed(before, after).boundingRect();
        ASSERT_FALSE(turned.isEmpty()) << "the caret turned";
        // Four pixels to each side are allowed around the caret's own rectangle, and none above or
        // below it.
        EXPECT_TRUE(caret.adjusted(-4, 0, 4, 0).contains(turned)) << "only the caret changed";
    }
    EXPECT_EQ(ground->paints, groundPaints);
    EXPECT_EQ(capsule.count, 0);
    EXPECT_EQ(port.count, 0) << "the kept picture is laid: not even the viewport paints";
    EXPECT_EQ(kept->keptBlinks(), 6);
    capsuleWidget->removeEventFilter(&capsule);
    field.viewport()->removeEventFilter(&port);
}

TEST_F(ComposerBlinkTest, EveryBlinkShowsWhatAWholePaintOfTheWindowShows)
{
    const SkinAtOnce skinBack;
    ComposerField& field = focusedOnGround();
    // The skin changes at once thanks to `skinBack`, so the first blink after such a step already
    // has the final colours and not a shade in between.
    const std::vector<Step> steps = changesAround(field, Qt::Key_A);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            // Taken anew for each blink, because the whole paint at the end of the round before
            // has added to the count.
            const int groundPaints = ground->paints;
            blink();
            const QImage shown = onScreen();
            // Two blinks learn the pair again; the ones after paint nothing under the field.
            if (i >= 2)
                EXPECT_EQ(ground->paints, groundPaints);
            EXPECT_EQ(shown, paintedWhole());
        }
    }
}

// A blink from the kept pair is laid into the window's picture as the
// caret turns: no widget gets a paint event for it, not even the field's
// viewport, nothing waits to be painted after it, and what it leaves is what
// a whole paint shows. Where the pair cannot stand for the spot (over a
// selection, under a widget), blinks are painted whole, and just as right.
TEST_F(ComposerBlinkTest, AKeptBlinkPaintsNoWidgetAndShowsAtOnceWhatAWholePaintShows)
{
    const SkinAtOnce skinBack;
    ComposerField& field = focusedOnGround();
    QTest::keyClicks(&field, QStringLiteral("hi"));
    auto* kept = field.findChild<KeptBlink*>();
    ASSERT_TRUE(kept);
    // Installed on the application, the filter sees the paint events of all its widgets, so a
    // paint anywhere is noticed and not just one in the field.
    EventCount paints(QEvent::Paint);
    QWidget* over = nullptr;
    struct Step {
        const char* what;
        std::function<void()> change;
        // Whether the blinks after the two that learn the pair are laid.
        bool laid;
    };
    const std::vector<Step> steps{
        {"nothing", [] {}, true},
        {"the dark skin", [] { skinNotifier().setValue(std::make_shared<const KestuSkin>(
                                   KestuSkin::fromSpec(KestuSkin::darkSpec(), false, true))); }, true},
        {"a letter is typed", [&] { QTest::keyClick(&field, Qt::Key_B); }, true},
        // After an odd number of blinks: the caret moves away from a spot
        // that looks the same with it gone.
        {"the caret goes back", [&] { field.moveCursor(QTextCursor::Left); }, true},
        {"the caret goes back after a blink",
         [&] {
             blink();
             field.moveCursor(QTextCursor::Left);
         },
         true},
        {"the light skin", [] { skinNotifier().setValue(std::make_shared<const KestuSkin>(
                                    KestuSkin::fromSpec(KestuSkin::lightSpec(), false, true))); }, true},
        {"the field loses and takes the focus",
         [&] {
             field.clearFocus();
             field.setFocus(Qt::MouseFocusReason);
         },
         true},
        {"a selection", [&] { field.selectAll(); }, false},
        {"the selection is dropped", [&] { field.moveCursor(QTextCursor::End); }, true},
        {"a patch over the caret",
         [&] {
             // The patch starts at the middle of the caret, so it covers a part of it and leaves
             // the rest visible. It stays up for all the blinks of this step and is deleted by the
             // next.
             over = new QWidget(ground.get());
             over->setAutoFillBackground(true);
             over->setGeometry(QRect(field.viewport()->mapTo(ground.get(), field.cursorRect().center()),
                                     QSize(40, 20)));
             over->show();
         },
         false},
        {"the patch goes", [&] { delete over; }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            const int laidBefore = kept->keptBlinks();
            const QImage before = onScreen();
            // The filter is on only for the turn and the pass after it. The whole paint further
            // down would otherwise be counted too.
            qApp->installEventFilter(&paints);
            paints.count = 0;
            turn();
            // Taken before the pass is run, so a change seen here was laid straight into the
            // window's picture and did not wait for a paint.
            const QImage atOnce = onScreen();
            QEvent pending(QEvent::UpdateRequest);
            QCoreApplication::sendEvent(ground.get(), &pending);
            qApp->removeEventFilter(&paints);
            const QImage shown = onScreen();
            const QImage whole = paintedWhole();
            EXPECT_EQ(shown, whole);
            if (step.laid && i >= 2) {
                EXPECT_EQ(paints.count, 0) << "nothing is painted for a laid blink";
                EXPECT_NE(atOnce, before) << "the caret turns in the window's picture at once";
                EXPECT_EQ(atOnce, whole);
                // The counter tells laid blinks from painted ones, which the pictures alone cannot
                // do, as both have to look the same.
                EXPECT_EQ(kept->keptBlinks(), laidBefore + 1);
            }
            if (!step.laid) {
                // Here all five blinks are checked and not only those from the third on: with a
                // selection or a patch there is no learning that would end the painting.
                EXPECT_GT(paints.count, 0) << "a blink the pair cannot stand for is painted whole";
                EXPECT_EQ(kept->keptBlinks(), laidBefore);
            }
        }
    }
}

// While nothing is painted in the window, the caret stands where it stood:
// its blinks turn it without the field working out its place again (no
// repaint is asked of the field), and the window shows what a whole paint
// shows after any number of them. A pass in the window, for whatever it
// paints, ends that spell: the blinks after it check the spot again.
TEST_F(ComposerBlinkTest, BlinksWhileNothingIsPaintedTurnTheCaretWithoutAskingItsPlace)
{
    const SkinAtOnce skinBack;
    ComposerField& field = focusedOnGround();
    QTest::keyClicks(&field, QStringLiteral("hi"));
    auto* kept = field.findChild<KeptBlink*>();
    ASSERT_TRUE(kept);
    // What the field's text control asks to repaint.
    QSignalSpy asked(control, SIGNAL(updateRequest(QRectF)));
    const std::vector<Step> steps = changesAround(field, Qt::Key_C);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // The pass the change asked for, as the event loop would run it.
        QEvent pending(QEvent::UpdateRequest);
        // Running the pass now keeps it out of the blinks that follow, where it would end the
        // spell without paints that this test is about.
        QCoreApplication::sendEvent(ground.get(), &pending);
        // At most three blinks check the spot again: two learn the pair,
        // the third lays it after every check.
        for (int i = 0; i < 3; ++i)
            turn();
        ASSERT_TRUE(kept->bothKept());
        // The picture after the third blink. The seven below must switch between this one and its
        // opposite.
        const QImage laidLast = onScreen();
        asked.clear();
        const int laid = kept->keptBlinks();
        QImage other;
        // An odd number of blinks ends on the opposite of where it began. The whole paint at the
        // end can only match if the field's own idea of on or off went along with the laid
        // pictures.
        for (int i = 1; i <= 7; ++i) {
            SCOPED_TRACE(i);
            turn();
            if (i == 1) {
                other = onScreen();
                ASSERT_NE(other, laidLast) << "the caret turned";
            }
            EXPECT_EQ(onScreen(), i % 2 ? other : laidLast) << "the caret turns at every blink";
        }
        EXPECT_EQ(kept->keptBlinks(), laid + 7);
        EXPECT_EQ(asked.count(), 0) << "no blink asked for the caret's repaint";
        // The control's other timer (a third click's) turns no caret.
        const QImage beforeOther = onScreen();
        // The id is not that of the blink timer, so this stands for a timer event that reaches the
        // control for another purpose.
        QTimerEvent otherTimer(blinkTimer() + 1000);
        QCoreApplication::sendEvent(control, &otherTimer);
        EXPECT_EQ(onScreen(), beforeOther) << "another timer of the control turned the caret";
        EXPECT_EQ(onScreen(), paintedWhole()) << "the caret is on or off as the field says";
    }
}

// While the decorations' frames run, the caret turns on their wake-ups and
// not on a timer of its own: each blink on the frame nearest its time, so
// the field's rhythm holds to within half a frame, and the field's timer
// waits. The field's own changes to it (a new flash time, the focus lost
// and taken) hold as on its timer. When the frames stop, the blink that was
// due comes at most a frame late and the field's timer blinks again; when
// they start again, they take the blinks over.
TEST_F(ComposerBlinkTest, WhileTheFramesRunTheCaretBlinksOnThemInItsOwnRhythm)
{
    ComposerField& field = focusedOnGround();
    QTest::keyClicks(&field, QStringLiteral("hi"));
    auto* kept = field.findChild<KeptBlink*>();
    ASSERT_TRUE(kept);
    constexpr std::int64_t frame = DecorFrames::frameMs;
    // Moving decorations: a listener of every frame, for as long as it lasts.
    struct Frames {
        // Remembers whether it has joined, so that its destructor evens out the count also when a
        // failed assertion leaves the test early, and does not leave twice after a normal end.
        bool joined = false;
        void join()
        {
            decorFrames().join();
            joined = true;
        }
        void leave()
        {
            decorFrames().leave();
            joined = false;
        }
        ~Frames()
        {
            if (joined)
                leave();
        }
    } frames;
    // The caret's rectangle in the window, a little wider on all sides, so that only the caret's
    // spot is compared and moving things elsewhere do not count as turns.
    const QRect spot = field.cursorRect()
                           .translated(field.viewport()->mapTo(ground.get(), QPoint()))
                           .adjusted(-2, -1, 2, 1);
    // The last picture seen of the spot. Turns are found by comparing with it, so it has to be
    // taken again after anything but a blink may have changed the spot.
    QImage caret = onScreen().copy(spot);
    // Moves the clock on by `ms`, from one timer to the next, and gives the
    // times at which the caret turned.
    const auto turnsOver = [&](std::int64_t ms) {
        std::vector<std::int64_t> turns;
        const std::int64_t until = clock.nowMs() + ms;
        while (clock.nowMs() < until) {
            const std::optional<std::int64_t> next = clock.nextDue();
            // Goes exactly to the next timer that is due, so a turn is noted at its own time and
            // not at the end of a longer step. At least 1 keeps the loop moving if something is
            // due already, and the upper limit keeps it from passing the end.
            clock.advance(std::clamp<std::int64_t>(next.value_or(ms), 1, until - clock.nowMs()));
            const QImage now = onScreen().copy(spot);
            if (now != caret)
                turns.push_back(clock.nowMs());
            caret = now;
        }
        return turns;
    };
    // Whether the turns fall every `half` from a first time between `from`
    // and `to`, each on the frame nearest its time.
    const auto inRhythm = [](const std::vector<std::int64_t>& turns, std::int64_t from, std::int64_t to,
                             std::int64_t half) {
        for (std::size_t k = 0; k < turns.size(); ++k) {
            // Takes k halves off turn number k, which leaves the first time this turn speaks for.
            // Turns at 510 and 1004 with a half of 500 speak for 510 and 504. Each allows half a
            // frame to both sides, and the rhythm holds if one first time fits them all. An empty
            // list would pass, so the number of turns is checked apart from this.
            const std::int64_t at = turns[k] - half * std::int64_t(k);
            from = std::max(from, at - frame / 2 - 1);
            to = std::min(to, at + frame / 2 + 1);
        }
        return from <= to;
    };
    // When the field's timer, started at `at`, gives its first blink: a
    // coarse timer, within a twentieth of its time.
    const auto firstFrom = [](std::int64_t at, std::int64_t half) { return at + half - half / 20; };
    const auto firstTo = [](std::int64_t at, std::int64_t half) { return at + half + half / 20; };

    frames.join();
    turnsOver(frame);
    // The rhythm of a desktop, on and off for half a second each: set now,
    // it starts the field's timer again.
    QGuiApplication::styleHints()->setCursorFlashTime(1000);
    const std::int64_t half = 500;
    std::int64_t from = clock.nowMs();
    std::vector<std::int64_t> turns = turnsOver(5200);
    // Turns fall at about 500, 1000 and so on up to 5000; the next would be due near 5500, well
    // after the 5200 that are run.
    EXPECT_EQ(turns.size(), 10u);
    EXPECT_TRUE(inRhythm(turns, firstFrom(from, half), firstTo(from, half), half))
        << ::testing::PrintToString(turns) << " from " << from;
    EXPECT_EQ(blinkTimer(), 0) << "the field's own timer waits while the frames run";
    // Not all ten can be asked for, as the first blinks are painted whole while the pair is
    // learned.
    EXPECT_GE(kept->keptBlinks(), 7) << "the blinks on the frames are laid from the kept pair";
    EXPECT_EQ(onScreen(), paintedWhole()) << "the caret is on or off as the field says";
    caret = onScreen().copy(spot);

    field.clearFocus();
    FakeClock::settle();
    caret = onScreen().copy(spot);
    // More than three halves pass, so a rhythm that went on without the focus would have shown
    // itself.
    EXPECT_TRUE(turnsOver(1700).empty()) << "no caret blinks in a field without the focus";
    field.setFocus(Qt::MouseFocusReason);
    FakeClock::settle();
    from = clock.nowMs();
    caret = onScreen().copy(spot);
    turns = turnsOver(2250);
    // Counted from the new focus, the turns come near 500, 1000, 1500 and 2000. The run ends at
    // 2250, halfway to the fifth, so the frames are stopped with a blink still to come.
    ASSERT_EQ(turns.size(), 4u);
    EXPECT_TRUE(inRhythm(turns, firstFrom(from, half), firstTo(from, half), half))
        << ::testing::PrintToString(turns) << " from " << from;

    // The frames stop: the fifth blink comes when it is due, at most a
    // frame late, and the field's timer blinks after it.
    frames.leave();
    // The fifth is due near 2500, about 250 from here. The 400 that are run reach it but not the
    // sixth near 3000, hence exactly one turn.
    const std::int64_t fifth = turns.front() + 4 * half;
    turns = turnsOver(400);
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_GE(turns.front(), fifth - frame / 2 - 1);
    // Half a frame is the usual leeway to the nearest frame, and one more frame is allowed for
    // handing the blink back to the field's timer.
    EXPECT_LE(turns.front(), fifth + frame / 2 + frame + 1);
    EXPECT_NE(blinkTimer(), 0) << "the field's own timer blinks again";
    EXPECT_EQ(onScreen(), paintedWhole());
    caret = onScreen().copy(spot);

    // They start again, and take the blinks over from the field's timer.
    frames.join();
    const std::int64_t joined = clock.nowMs();
    turns = turnsOver(2200);
    ASSERT_EQ(turns.size(), 4u);
    // The frames come in during a half that is already running, so the first turn may fall
    // anywhere from the moment of joining to a full half after it. From then on the even rhythm is
    // what counts.
    EXPECT_TRUE(inRhythm(turns, joined, firstTo(joined + frame, half), half)) << ::testing::PrintToString(turns);
    EXPECT_EQ(blinkTimer(), 0);
    // After the blinks have changed hands twice, the picture still has to agree with what the
    // field itself would paint.
    EXPECT_EQ(onScreen(), paintedWhole());
}

}  // namespace
}  // namespace kestu::tests
