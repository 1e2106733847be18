// The main shell, signed in, in one pane or two: --state split=1 (default),
// chat=1 opens a chat, page=1 an entity page, login=1 the signed-out shell.
#include <QtWidgets/QLabel>

#include "app/screens/app_shell.h"
#include "tools/screenshot/scenes.h"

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
    if (options.state.value(QStringLiteral("chat")) == QLatin1String("1"))
        shell->state().openChat(sceneChat(), {});
    if (options.state.value(QStringLiteral("page")) == QLatin1String("1"))
        shell->state().openEntity({QStringLiteral("user"), 7});
    return shell;
}

}  // namespace

KESTU_SCENE(QStringLiteral("shell"),
            {QStringLiteral("the main shell; --state chat=1, page=1 or login=1"), QSize(1200, 760), buildShell, {}});

}  // namespace kestu::screenshot
