// The composer area: the composer in its states (empty, text, banners, tray,
// the mention list, the context menu), the bars in its place, the send
// options sheet and the emoji dock. Controllers are made without a server;
// only what they show matters here.
#include <QtCore/QBuffer>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

#include "app/chat/chat_controller.h"
#include "app/chat/outgoing.h"
#include "app/net/blocks.h"
#include "app/net/session.h"
#include "app/screens/chat/attach_sheet.h"
#include "app/screens/chat/composer.h"
#include "app/compose/composer_aids.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// Puts real composer surfaces on a board, each driven by a ChatController made here and brought
// into the wanted state through its own calls. A scene works in two steps: a build function makes
// the chats and the widgets, and a prepare function, where there is one, then opens what needs a
// finished board, such as a menu, a sheet or the dock. This list owns the controllers, while the
// surfaces are handed references to them, so the controllers stay until the scene's end, when they
// are disposed and the shared state is reset.
std::vector<std::unique_ptr<ChatController>>& composerSceneControllers()
{
    static std::vector<std::unique_ptr<ChatController>> list;
    return list;
}

User composerSceneUser(std::uint64_t id, const char* username, const char* name)
{
    User user;
    user.set_id(id);
    user.set_username(username);
    user.set_name(name);
    return user;
}

// Makes a chat that differs from the others in kind, role and whether it is public, and keeps its
// controller in the list. The reference stays good while more chats are added, since the list may
// move its pointers but not the controllers they point to.
ChatController& composerSceneChat(const std::string& kind, const QString& role, bool isPublic = false)
{
    // An empty list marks the first chat of a scene, so the cleanup is registered once however
    // many chats follow. Because the cleanup empties the list, the next scene registers its own.
    if (composerSceneControllers().empty()) {
        session();
        atSceneEnd([] {
            // Controllers are disposed and destroyed first, while the session is still there; the
            // session goes last.
            for (auto& c : composerSceneControllers())
                c->dispose();
            composerSceneControllers().clear();
            Outgoing::reset();
            clearBlocks();
            setSession(nullptr);
        });
    }
    Chat chat;
    // The list's size is read before the new controller is added, so ids run 9000, 9001, 9002 and
    // no two chats of a scene share one.
    chat.set_id(9000 + composerSceneControllers().size());
    chat.set_kind(kind);
    chat.set_title("Ridge runners");
    chat.set_is_public(isPublic);
    ChatControllerOptions options;
    options.myRole = role;
    // Two usernames and the surname Joplin begin with "jo", which gives the "@jo" of the mentions
    // variant something to find.
    std::vector<User> members{composerSceneUser(1, "me", "Me"), composerSceneUser(2, "joanna", "Joanna Berg"),
                              composerSceneUser(3, "jonas", "Jonas Weir"), composerSceneUser(4, "ann", "Ann Joplin")};
    composerSceneControllers().push_back(std::make_unique<ChatController>(chat, members, options));
    return *composerSceneControllers().back();
}

QByteArray composerScenePicture(QColor colour)
{
    QImage image(96, 96, QImage::Format_RGB32);
    image.fill(colour);
    QPainter p(&image);
    p.setBrush(colour.lighter(150));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRect(20, 14, 40, 40));
    // The painter has to let go of the image before it is saved.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The sender decides whose message it is: 1 is "me" in the member list, as the edit row needs, and
// 2 is Joanna, whom the reply row answers.
ChatMessage composerSceneMessage(std::uint64_t sender, const char* text)
{
    ChatMessage m;
    m.set_id(77);
    m.set_chat_id(1);
    m.set_sender_id(sender);
    m.set_text(text);
    return m;
}

// The stretch above the rows takes up the spare height and keeps them at the bottom. The board
// owns the captions and surfaces but not the controllers, whose pointers must not be null.
QWidget* composerBoard(const std::vector<std::pair<QString, ChatController*>>& rows)
{
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(6);
    column->addStretch(1);
    for (const auto& [label, chat] : rows) {
        column->addWidget(caption(label, board));
        column->addWidget(new ChatComposerSurface(*chat, board));
    }
    return board;
}

QWidget* buildComposer(const SceneOptions& options)
{
    const QString variant = options.state.value(QStringLiteral("variant"));
    if (variant == QLatin1String("mentions") || variant == QLatin1String("menu")) {
        auto& chat = composerSceneChat("group", QStringLiteral("member"));
        // The two numbers are the ends of the selection. "Lunch with @jo" is 14 characters long,
        // so 14, 14 is a bare caret right after the query; in the menu variant 11, 19 selects the
        // word "everyone".
        if (variant == QLatin1String("mentions"))
            chat.input().setValue(QStringLiteral("Lunch with @jo"), 14, 14);
        else
            chat.input().setValue(QStringLiteral("Lunch with everyone"), 11, 19);
        auto* board = new Board;
        auto* column = new QVBoxLayout(board);
        column->setContentsMargins(0, 0, 0, 12);
        column->addStretch(1);
        column->addWidget(new ChatComposerSurface(chat, board));
        return board;
    }
    // Reached for every other variant, a missing one included. Each row has a controller of its
    // own, so a reply or an edit in one does not show in the next.
    auto& empty = composerSceneChat("group", QStringLiteral("member"));
    auto& text = composerSceneChat("group", QStringLiteral("member"));
    text.input().setText(QStringLiteral("See you at the trailhead at eight, bring the map and something warm"));
    auto& reply = composerSceneChat("group", QStringLiteral("member"));
    // A message with an attachment and no text, so the reply banner has no words to quote.
    ChatMessage photo = composerSceneMessage(2, "");
    photo.mutable_attachment()->set_id(5);
    reply.setReply(photo);
    auto& edit = composerSceneChat("group", QStringLiteral("member"));
    edit.startEdit(composerSceneMessage(1, "The hut closes on the 30th"));
    auto& tray = composerSceneChat("group", QStringLiteral("member"));
    tray.stage(composerScenePicture(QColor(0x3a7bd5)), QStringLiteral("image/png"), QStringLiteral("lake.png"));
    tray.stage(composerScenePicture(QColor(0x7bc67e)), QStringLiteral("image/png"), QStringLiteral("ridge.png"));
    // Four bytes are enough here: the type and the name are passed in beside them.
    tray.stage(QByteArray("%PDF"), QStringLiteral("application/pdf"), QStringLiteral("route-notes.pdf"));
    return composerBoard({{QStringLiteral("Empty"), &empty},
                          {QStringLiteral("Text"), &text},
                          {QStringLiteral("Reply"), &reply},
                          {QStringLiteral("Edit"), &edit},
                          {QStringLiteral("Tray"), &tray}});
}

void prepareComposer(QWidget* board, const SceneOptions& options)
{
    if (options.state.value(QStringLiteral("variant")) != QLatin1String("menu"))
        return;
    if (auto* field = board->findChild<ComposerField*>()) {
        QMenu* menu = field->buildContextMenu();
        // As a plain child widget instead of a popup window, the menu is part of the board and is
        // drawn with it. Changing the parent hides a widget, hence the show() below.
        menu->setParent(board, Qt::Widget);
        // Sized first because the move reads its height: a menu 200 px tall on a board of 720 goes
        // to y = 430 and ends 90 px above the bottom, leaving room for the composer.
        menu->adjustSize();
        menu->move(16, board->height() - menu->height() - 90);
        menu->show();
        menu->raise();
    }
}

QWidget* buildComposerBars(const SceneOptions&)
{
    auto& join = composerSceneChat("group", QString(), true);
    auto& subscribe = composerSceneChat("channel", QString(), true);
    auto& mute = composerSceneChat("channel", QStringLiteral("reader"), true);
    // Set before the direct chat is made. It is kept outside the controller, which is why the
    // scene's cleanup clears blocks separately.
    rememberBlock(2, true);
    auto& blocked = composerSceneChat("direct", QStringLiteral("member"));
    return composerBoard({{QStringLiteral("Join"), &join},
                          {QStringLiteral("Subscribe"), &subscribe},
                          {QStringLiteral("Mute"), &mute},
                          {QStringLiteral("Blocked"), &blocked}});
}

QWidget* buildSendOptions(const SceneOptions&)
{
    auto& chat = composerSceneChat("direct", QStringLiteral("member"));
    // The sheet is opened for a message, so there is text in the field before the prepare step
    // runs.
    chat.input().setText(QStringLiteral("Happy birthday!"));
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 12);
    column->addStretch(1);
    column->addWidget(new ChatComposerSurface(chat, board));
    return board;
}

void prepareSendOptions(QWidget* board, const SceneOptions&)
{
    if (auto* composer = board->findChild<ChatComposer*>())
        composer->openSendOptions();
}

// The chat whose dock the scene opens once the board is up.
QPointer<ChatController>& emojiDockSceneChat()
{
    // A QPointer turns null when the controller is destroyed at the scene's end, so nothing stale
    // is left for a later scene.
    static QPointer<ChatController> chat;
    return chat;
}

QWidget* buildEmojiDock(const SceneOptions&)
{
    auto& chat = composerSceneChat("group", QStringLiteral("member"));
    chat.input().setText(QStringLiteral("Summit at last "));
    // The prepare step is handed only the board, so the chat is left here for it.
    emojiDockSceneChat() = &chat;
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    column->addWidget(new ChatComposerSurface(chat, board));
    return board;
}

// The field takes the focus when it shows, and focusing the field closes the
// dock: so the dock opens after that.
void prepareEmojiDock(QWidget*, const SceneOptions&)
{
    // This is a toggle, so it opens the dock only because the dock is closed at this point; a
    // second call would close it again.
    if (ChatController* chat = emojiDockSceneChat())
        chat->toggleEmoji();
}

// The attach sheet over a chat's composer, on one tab (--state
// tab=gallery|files|location|own).
QWidget* buildAttachSheet(const SceneOptions&)
{
    auto& chat = composerSceneChat("group", QStringLiteral("member"));
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    column->addWidget(new ChatComposerSurface(chat, board));
    return board;
}

void prepareAttachSheet(QWidget* board, const SceneOptions& options)
{
    auto* composer = board->findChild<ChatComposer*>();
    if (!composer)
        return;
    AttachSheet* sheet = showAttachSheet(composer, composer->controller());
    if (!sheet)
        return;
    // "gallery", an unknown name or no tab at all matches no branch and leaves the sheet on the
    // tab it opened with.
    const QString tab = options.state.value(QStringLiteral("tab"));
    if (tab == QLatin1String("files"))
        sheet->setTab(AttachSheet::files);
    else if (tab == QLatin1String("location"))
        sheet->setTab(AttachSheet::location);
    else if (tab == QLatin1String("own"))
        sheet->setTab(AttachSheet::own);
}

}  // namespace

KESTU_SCENE(QStringLiteral("attach-sheet"),
            {QStringLiteral("The attach sheet over the composer (--state tab=gallery|files|location|own)"),
             QSize(420, 720), buildAttachSheet, prepareAttachSheet});
KESTU_SCENE(QStringLiteral("composer"),
            {QStringLiteral("The composer: empty, text, reply, edit, tray (--state variant=mentions|menu)"),
             QSize(420, 720), buildComposer, prepareComposer});
// No prepare step: the bars follow from each chat's kind, role and block, all set while building.
KESTU_SCENE(QStringLiteral("composer-bars"),
            {QStringLiteral("The bars in the composer's place: join, subscribe, mute, blocked"), QSize(420, 420),
             buildComposerBars, nullptr});
KESTU_SCENE(QStringLiteral("send-options"), {QStringLiteral("The send options sheet of a direct chat"),
                                             QSize(420, 520), buildSendOptions, prepareSendOptions});
KESTU_SCENE(QStringLiteral("emoji-dock"), {QStringLiteral("The emoji dock under the composer"), QSize(420, 640),
                                           buildEmojiDock, prepareEmojiDock});

}  // namespace kestu::screenshot
