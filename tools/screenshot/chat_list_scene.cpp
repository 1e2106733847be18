// The chat list home page and its row menu, drawn from a made-up list:
//   chat-list      --state loading|updating|offline|empty|folders|reversed|cards|pull
//   chat-row-menu  --state sheet|pointer, --state role=owner|member|direct
#include <QtCore/QDateTime>
#include <QtWidgets/QVBoxLayout>

#include "app/core/settings.h"
#include "app/screens/app_shell.h"
#include "app/screens/chat_list/chat_list_settings.h"
#include "app/screens/chat_list/chat_list_view.h"
#include "app/screens/chat_list/chat_row_menu.h"
#include "kestu.pb.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// The shell scene shows the real chats page too.
[[maybe_unused]] const bool chatListSceneHomePage = [] {
    // Runs while the constant is initialised at program start; the value returned has no other
    // use.
    registerHomePage(HomeScreen::chats, makeChatListPage);
    return true;
}();

// The username is the name in lower case with its spaces kept: "Mira Holm" becomes "mira holm".
User chatListSceneUser(std::uint64_t id, const char* name, bool bot = false)
{
    User user;
    user.set_id(id);
    user.set_username(QString::fromUtf8(name).toLower().toStdString());
    user.set_name(name);
    user.set_is_bot(bot);
    return user;
}

// Makes a row with three members at indexes 0 to 2, which chatListSceneRows then trims or edits by
// index. `ago` is in seconds before now, so 7200 reads as two hours old whenever the scene is
// drawn.
ChatSummary chatListSceneRow(std::uint64_t id, const char* kind, const char* title, std::int64_t ago,
                             const char* text, std::uint64_t sender = 2)
{
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    ChatSummary row;
    row.mutable_chat()->set_id(id);
    row.mutable_chat()->set_kind(kind);
    row.mutable_chat()->set_title(title);
    *row.add_members() = chatListSceneUser(1, "Me");
    *row.add_members() = chatListSceneUser(2, "Mira Holm");
    *row.add_members() = chatListSceneUser(3, "Tomas");
    // User 1 has read up to message 1. Last messages get ten times the chat's id, 10 or more, so
    // they all lie past this mark.
    auto* read = row.add_reads();
    read->set_user_id(1);
    read->set_last_read_message_id(1);
    // Null leaves the row without a last message, while an empty string still makes one. The
    // missed call row needs the latter, as it adds its call to that message.
    if (text) {
        auto* last = row.mutable_last_message();
        last->set_id(id * 10);
        last->set_chat_id(id);
        last->set_sender_id(sender);
        last->set_sent_at(now - ago);
        last->set_text(text);
    }
    row.set_my_role("member");
    return row;
}

// The order matters to other code: prepareRowMenu changes the role of the second row, chat 2, by
// its index.
std::vector<ChatSummary> chatListSceneRows()
{
    std::vector<ChatSummary> rows;
    rows.push_back(chatListSceneRow(1, "saved", "", 7200, "Boarding pass"));
    auto pinned = chatListSceneRow(2, "group", "Trail crew", 300, "Meet at the bridge at 8?");
    pinned.set_pinned_at(10);
    pinned.set_unread(3);
    rows.push_back(pinned);
    auto direct = chatListSceneRow(3, "direct", "", 60, "See you tomorrow!");
    // Removes one member from index 2, Tomas, so a direct chat is left with the user and one other
    // person.
    direct.mutable_members()->DeleteSubrange(2, 1);
    rows.push_back(direct);
    auto call = chatListSceneRow(4, "direct", "", 1800, "");
    // Renames the member at index 1 before the third is cut; the id stays 2, which is also the
    // sender of the call.
    call.mutable_members(1)->set_name("Tomas Berg");
    call.mutable_members()->DeleteSubrange(2, 1);
    call.mutable_last_message()->mutable_call()->set_missed(true);
    rows.push_back(call);
    auto channel = chatListSceneRow(5, "channel", "East ridge news", 5400, "Snow on the pass");
    // The post is 600 seconds old and the last message 5400, so the channel has a post newer than
    // its message.
    channel.set_last_post_at(QDateTime::currentSecsSinceEpoch() - 600);
    channel.set_last_post_text("The winter buses start on Monday");
    channel.set_unread(12);
    channel.set_muted(true);
    rows.push_back(channel);
    auto fresh = chatListSceneRow(6, "group", "Book club", 86400 * 2, "Chapter four tonight", 3);
    // Drops the read mark the helper added, giving a row with no read position at all.
    fresh.clear_reads();
    rows.push_back(fresh);
    auto space = chatListSceneRow(7, "community", "Hut keepers", 86400 * 3, "Keys are at the desk");
    space.set_description("Volunteers who keep the mountain huts open");
    rows.push_back(space);
    auto bot = chatListSceneRow(8, "direct", "", 86400 * 40, "Your route is saved");
    *bot.mutable_members(1) = chatListSceneUser(9, "Trail helper", true);
    bot.mutable_members()->DeleteSubrange(2, 1);
    rows.push_back(bot);
    auto picture = chatListSceneRow(9, "group", "Photos of the week", 86400 * 5, "from the top");
    picture.mutable_last_message()->mutable_attachment()->set_mime_type("image/jpeg");
    picture.mutable_last_message()->set_sender_id(1);
    rows.push_back(picture);
    return rows;
}

// "--state offline" arrives as the key "offline".
QString chatListSceneState(const SceneOptions& options)
{
    // When several names are given, the first in this list wins. None gives an empty string, which
    // matches no comparison in buildChatList and so draws the plain list.
    for (const char* name : {"loading", "updating", "offline", "empty", "folders", "reversed", "cards", "pull"})
        if (options.state.contains(QLatin1String(name)))
            return QLatin1String(name);
    return {};
}

QWidget* buildChatList(const SceneOptions& options)
{
    const QString state = chatListSceneState(options);
    // Written on every build, false included, so a drawing made earlier in the same process cannot
    // leave its reversed order or cards behind.
    appSettings().setReverseChatList(state == QLatin1String("reversed"));
    appSettings().setChatRowBackground(state == QLatin1String("cards"));
    // The reset comes before the switch is set, so it cannot undo it.
    chatFolderSettings().reset();
    chatFolderSettings().setShowFolders(state == QLatin1String("folders"));
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    auto* view = new ChatListView({}, [] { return std::optional<std::int64_t>(3); }, board, false);
    // Captures the state by value, because the view keeps the callback after this function has
    // returned.
    view->connected = [state] { return state != QLatin1String("offline"); };
    column->addWidget(view);
    // Loading never hands over a list, whereas empty hands over one with no rows; the view can
    // tell the two apart by this.
    if (state != QLatin1String("loading"))
        view->model().showList(state == QLatin1String("empty") ? std::vector<ChatSummary>{} : chatListSceneRows());
    if (state == QLatin1String("updating"))
        view->model().showSyncing(true);
    view->refresh();
    return board;
}

void prepareChatList(QWidget* board, const SceneOptions& options)
{
    auto* view = board->findChild<ChatListView*>();
    if (!view)
        return;
    view->refresh();
    // Strips and slides settle at once in a picture.
    view->strip()->setMode(view->strip()->mode(), view->strip()->text());
    // The pull is not part of the build: it is applied here to the plain list, after the refresh.
    if (chatListSceneState(options) == QLatin1String("pull"))
        view->rows()->edge().overscroll(true, true, -70);
}

QWidget* buildRowMenu(const SceneOptions& options)
{
    // Passes on the size alone, so the menu opens over the plain list whatever state was asked
    // for.
    auto* board = buildChatList({options.size, {}});
    return board;
}

void prepareRowMenu(QWidget* board, const SceneOptions& options)
{
    auto* view = board->findChild<ChatListView*>();
    if (!view)
        return;
    // Role comes as a key with a value, while pointer is a bare key, so both can be given
    // together.
    const QString role = options.state.value(QStringLiteral("role"), QStringLiteral("member"));
    // Chat 2 is the group "Trail crew"; chat 3 is a direct chat with two members.
    std::uint64_t chat = 2;
    if (role == QLatin1String("direct")) {
        chat = 3;
    } else if (role == QLatin1String("owner")) {
        // Works on a copy of the rows and shows it again, since the menu is opened by chat id and
        // the role has to be in the model by then. The scene's "owner" is the role string
        // "author".
        auto rows = view->model().chats();
        rows[1].set_my_role("author");
        view->model().showList(rows);
    }
    const bool pointer = options.state.contains(QStringLiteral("pointer"));
    // A position gives the menu at the pointer, in global coordinates; no position gives the
    // sheet.
    view->showRowMenu(chat, pointer ? std::optional<QPoint>(board->mapToGlobal(QPoint(120, 150))) : std::nullopt);
}

QWidget* buildListSettings(const SceneOptions&)
{
    chatFolderSettings().reset();
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new ChatListSettings({}));
    return board;
}

std::vector<ChatFolderEntry> chatListSceneFolders()
{
    auto entries = defaultChatFolders();
    // Hidden before the insertion below, which moves this entry from index 3 to 4. The defaults
    // must hold at least four entries. The custom folder lands at index 2, where
    // prepareFolderChats looks for it, and its chats "2" and "6" are Trail crew and Book club.
    entries[3].hidden = true;
    entries.insert(entries.begin() + 2, ChatFolderEntry{QStringLiteral("custom-1"), QStringLiteral("Mountain trips"),
                                                        {QStringLiteral("2"), QStringLiteral("6")}, false});
    return entries;
}

QWidget* buildFolderSetup(const SceneOptions&)
{
    // Clears what another scene may have set before the made-up folders go in.
    chatFolderSettings().reset();
    chatFolderSettings().setEntries(chatListSceneFolders());
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new ChatFolderSetup);
    return board;
}

void prepareFolderChats(QWidget* board, const SceneOptions&)
{
    // The saved chat is left out, so eight of the nine rows are offered.
    std::vector<ChatSummary> candidates;
    for (const ChatSummary& row : chatListSceneRows())
        if (row.chat().kind() != "saved")
            candidates.push_back(row);
    // Copied by value: the vector is a temporary that is gone after this statement, and a
    // reference into it would dangle.
    const ChatFolderEntry folder = chatListSceneFolders()[2];
    new ChatFolderChoice(board, folder, candidates, true, [](std::optional<bool>, std::set<QString>) {});
}

}  // namespace

KESTU_SCENE(QStringLiteral("chat-list-settings"),
            {QStringLiteral("the chat list settings page"), QSize(400, 400), buildListSettings, {}});
KESTU_SCENE(QStringLiteral("folder-setup"),
            {QStringLiteral("the chat folder set-up"), QSize(400, 640), buildFolderSetup, {}});
// Draws the folder set-up first and lays the choice of chats over it; the scene above has the same
// builder and no preparer.
KESTU_SCENE(QStringLiteral("folder-chats"),
            {QStringLiteral("the chat choice of a folder"), QSize(400, 640), buildFolderSetup, prepareFolderChats});
KESTU_SCENE(QStringLiteral("chat-list"),
            {QStringLiteral("the chat list: --state loading|updating|offline|empty|folders|reversed|cards|pull"),
             QSize(400, 720), buildChatList, prepareChatList});
KESTU_SCENE(QStringLiteral("chat-row-menu"),
            {QStringLiteral("the row menu: --state sheet|pointer, --state role=owner|member|direct"), QSize(400, 720),
             buildRowMenu, prepareRowMenu});

}  // namespace kestu::screenshot
