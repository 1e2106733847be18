/*
 * Ties the shell, the notifications and the updater to the desktop window, and carries a share
 * from its arrival into a chat. Setup registers callbacks; later, a change of the waiting share
 * starts a coroutine that takes the share out, waits for the connection, lets the user pick and
 * passes the share on by chat id. The updater gets callbacks that release the single-instance
 * guard, launch the new copy, take the guard back or quit.
 */
#include "app/desktop/desktop_host.h"

#include <QtCore/QCoreApplication>

#include "app/core/app_events.h"
#include "app/core/async.h"
#include "app/chat/chat_helpers.h"
#include "app/core/shared_in.h"
#include "app/core/single_instance.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "kestu_chat.pb.h"
#include <QtWidgets/QApplication>
#include "app/desktop/desktop_update.h"
#include "app/desktop/desktop_window.h"
#include "app/desktop/update_line.h"
#include "app/shell_port/desktop_notifier.h"
#include "app/shell_port/shell_hooks.h"
#include "platform/update_archive.h"

namespace kestu {

namespace {

class WindowNotifier final : public DesktopNotifier {
public:
    void notify(const QString& body, std::int64_t chatId, bool quiet, const QString& title) override
    {
        desktopWindow().notify(body, chatId, quiet, title);
    }
};

// True from taking a share until the pick ends. It must drop on every way out, exceptions
// included, or later shares would be turned away.
bool g_routingShare = false;

}  // namespace

// Shared content goes to the chat the user picks, whose controller takes it
// when the chat opens.
QCoro::Task<void> routeIncomingShare(ChatPicker pick)
{
    if (g_routingShare || !incomingShare().value() || !session().user())
        co_return;
    g_routingShare = true;
    const SharedIn share = *incomingShare().value();
    // Emptied only after the copy above, with the flag already up, so a change reported by this
    // call cannot start a second routing.
    incomingShare().setValue(std::nullopt);
    std::optional<ChatSummary> chat;
    try {
        // The chats to pick from come from the server.
        while (session().user() && session().api().socketState() != SocketState::connected) {
            auto connecting = session().api().awaitConnected();
            co_await std::move(connecting);
        }
        if (session().user()) {
            auto picking = pick(QApplication::activeWindow());
            chat = co_await std::move(picking);
        }
    } catch (...) {
        g_routingShare = false;
        throw;
    }
    g_routingShare = false;
    if (!chat)
        co_return;
    const auto chatId = std::int64_t(chat->chat().id());
    routeShareTo(std::uint64_t(chatId), share);
    requestOpenChatById(chatId);
}

void installDesktopHost()
{
    QObject::connect(&incomingShare(), &ChangeNotifier::changed, QCoreApplication::instance(),
                     [] { runLogged(routeIncomingShare(pickChatTarget), QStringLiteral("share: routing into a chat")); });

    // Static because only its address is handed over, and notifications arrive long after this
    // function returns.
    static WindowNotifier notifier;
    setDesktopNotifier(&notifier);

    // A clicked notification opens its chat as a message would.
    desktopWindow().opens().listen(QCoreApplication::instance(),
                                   [](const std::int64_t& chatId) { requestOpenChatById(chatId); });

    shellHooks().updateLine = [](AppShell&) -> QWidget* { return new UpdateLine(desktopUpdate()); };

    DesktopUpdate::Handover handover;
    handover.releaseInstance = [] {
        auto environment = singleInstance().relaunchEnvironment();
        singleInstance().release();
        return environment;
    };
    handover.reclaimInstance = [] {
        // The lambda captures nothing, so the coroutine can outlive the temporary lambda object
        // that started it.
        runLogged(
            []() -> QCoro::Task<void> {
                auto claiming = singleInstance().claim([] { desktopWindow().bringToFront(); });
                co_await claiming;
            }(),
            QStringLiteral("update: claiming the single instance again"));
    };
    handover.launch = [](const QString& program, const QMap<QString, QString>& environment) {
        return platform::startDetached(program, {}, environment);
    };
    handover.exit = [](int code) { QCoreApplication::exit(code); };
    // Replaces the whole struct, defaults from the constructor included, so launch and exit have
    // to be filled in above too.
    desktopUpdate().setHandover(std::move(handover));
}

}  // namespace kestu
