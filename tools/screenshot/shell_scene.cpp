// The main shell, signed in, in one pane or two: --state split=1 (default),
// chat=1 opens a chat, page=1 an entity page, login=1 the signed-out shell.
// Against a server (--demo, --server) the chat is the account's first group.
#include <QtWidgets/QLabel>

#include "app/screens/app_shell.h"
#include "kestu_chat.pb.h"
#include "tools/screenshot/scenes.h"
#include "tools/screenshot/server_link.h"

namespace kestu::screenshot {
namespace {

Chat sceneChat()
{
    Chat chat;
    chat.set_id(5);
    chat.set_kind("group");
    chat.set_title("Weekend hikes");
    return chat;
}

QWidget* buildShell(const SceneOptions& options)
{
    auto* shell = new AppShell(options.state.value(QStringLiteral("login")) != QLatin1String("1"));
    if (options.state.value(QStringLiteral("chat")) == QLatin1String("1")) {
        const ChatSummary* live = nullptr;
        if (ServerLink* link = serverLink())
            for (const ChatSummary& summary : link->chats())
                if (!live && summary.chat().kind() == "group")
                    live = &summary;
        if (live)
            shell->state().openChatFromSummary(*live);
        else
            shell->state().openChat(sceneChat(), {});
    }
    if (options.state.value(QStringLiteral("page")) == QLatin1String("1"))
        shell->state().openEntity({QStringLiteral("user"), 7});
    return shell;
}

}  // namespace

KESTU_SCENE(QStringLiteral("shell"),
            {QStringLiteral("the main shell; --state chat=1, page=1 or login=1"), QSize(1200, 760), buildShell, {}});

}  // namespace kestu::screenshot
