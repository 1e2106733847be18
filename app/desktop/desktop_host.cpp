#include "app/desktop/desktop_host.h"

#include <QtCore/QCoreApplication>

#include "app/core/app_events.h"
#include "app/core/async.h"
#include "app/core/single_instance.h"
#include "app/desktop/desktop_update.h"
#include "app/desktop/desktop_window.h"
#include "app/desktop/update_line.h"
#include "app/screens/shell/banners.h"
#include "app/screens/shell/shell_hooks.h"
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

}  // namespace

void installDesktopHost()
{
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
    desktopUpdate().setHandover(std::move(handover));
}

}  // namespace kestu
