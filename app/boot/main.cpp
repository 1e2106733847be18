#include "app/boot/main.h"

#include <exception>

#include <QtCore/QCoreApplication>
#include <QtGui/QPixmapCache>
#include <QtWidgets/QWidget>

#include "app/boot/root_views.h"
#include "app/chat/chat_cache.h"
#include "app/chat/outgoing.h"
#include "app/core/background_service.h"
#include "app/core/desktop_log.h"
#include "app/core/locale.h"
#include "app/core/settings.h"
#include "app/core/single_instance.h"
#include "app/desktop/desktop_chrome.h"
#include "app/desktop/desktop_host.h"
#include "app/desktop/desktop_update.h"
#include "app/desktop/desktop_window.h"
#include "app/desktop/external_links.h"
#include "app/emotes/emote_views.h"
#include "app/media/media.h"
#include "app/net/config.h"
#include "app/net/idle.h"
#include "app/net/push.h"
#include "app/net/session.h"
#include "app/spaces/linked_text.h"
#include "app/spaces/markdown_lite_view.h"
#include "app/screens/chat/bubble_rows.h"
#include "app/screens/chat/chat_screen.h"
#include "app/screens/settings/frame_stats.h"
#include "app/screens/settings/settings_view.h"
#include "app/theme/desktop_fonts.h"
#include "app/themes/active_theme.h"
#include "app/widgets/glass.h"
#include "app/widgets/link_opener.h"

namespace kestu {

namespace {

QtMessageHandler g_previousHandler = nullptr;

// Qt reports what goes wrong while building, laying out and painting through
// its message handler: errors reach the log, then whoever handled them before.
void logQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        dlog(QStringLiteral("error: ") + message + QStringLiteral("\n"));
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

[[noreturn]] void logTermination()
{
    QString what = QStringLiteral("unknown error");
    if (auto error = std::current_exception()) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            what = QString::fromUtf8(e.what());
        } catch (...) {
        }
    }
    dlog(QStringLiteral("error (async): ") + what + QStringLiteral("\n"));
    flushDesktopLog();
    std::abort();
}

// Marks the first frame drawn inside the root view: the first paint of the
// root or of anything in it.
class FirstFrameMark : public QObject {
public:
    explicit FirstFrameMark(QWidget* root)
        : QObject(root)
        , _root(root)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || _done)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && (widget == _root || _root->isAncestorOf(widget))) {
            _done = true;
            QCoreApplication::instance()->removeEventFilter(this);
            startupMark(QStringLiteral("first frame"));
        }
        return false;
    }

private:
    QWidget* _root;
    bool _done = false;
};

// The saved theme first; from then on a change of the colour-blind setting
// re-applies it.
QCoro::Task<void> wearSavedTheme()
{
    auto loading = loadSavedSkin();
    co_await loading;
    QObject::connect(&appSettings(), &SettingsController::changed, &appSettings(), &syncThemeAppearance);
}

StartupStep step(const char* name, std::function<void()> run)
{
    return {QString::fromLatin1(name), [run = std::move(run)]() -> QCoro::Task<void> {
                run();
                co_return;
            }};
}

}  // namespace

Startup::Startup(HostHooks host)
    : _host(std::move(host))
{
}

std::vector<StartupStep> Startup::steps()
{
    const QStringList& arguments = _host.arguments;
    return {
        step("entry", [] { startupMark(QStringLiteral("app entered")); }),
        step("idle watch", [] { startIdleWatch(); }),
        step("image cache", [] { QPixmapCache::setCacheLimit(int(kImageCacheBudget / 1024)); }),
        step("server configuration",
             [arguments] {
                 ServerConfigStore::load();
                 ServerConfigStore::applyRunServer(arguments);
             }),
        step("settings", [] { appSettings().load(); }),
        step("log", [] { initDesktopLog(); }),
        step("fonts", [] { loadDesktopFonts(); }),
        step("emote pictures", [] { setEmotePictureSource(emoteFrameForText); }),
        step("error reporting", [this] { installErrorReporting(); }),
        step("zoom",
             [] {
                 desktopZoom().load();
                 if (desktopZoom().value() != 1.0)
                     applyZoomToScreens(desktopZoom().value());
             }),
        {QStringLiteral("single instance"), [this] { return claimInstance(); }},
        step("desktop host", [] { installDesktopHost(); }),
        {QStringLiteral("desktop window"), [] { return desktopWindow().init(); }},
        step("renderer",
             [arguments] {
                 if (arguments.contains(QLatin1String("--kestu-renderer-skia")))
                     dlog(QStringLiteral("desktop: the renderer runs in its Skia mode"));
             }),
        step("workspace", [] { singleInstance().restoreWorkspace(); }),
        {QStringLiteral("theme"), [] { return wearSavedTheme(); }},
        step("language", [] { loadSavedLocale(); }),
        step("session hooks",
             [] {
                 installMediaHooks(session());
                 installChatCache(session());
             }),
        step("chat sending",
             [] {
                 installChatSending(session());
                 setChatScreenFactory(makeChatScreenChat);
                 installBubbleRows();
             }),
        step("settings", [] { installSettingsScreens(); }),
        step("links",
             [] {
                 markdownLinkRoutes().routeOwnLink = routeExternalLink;
                 markdownLinkRoutes().reportOpenFailure = [](QWidget*) { tellLinkCouldNotOpen(); };
                 listenForExternalLinks();
             }),
        step("ready", [] { startupMark(QStringLiteral("main ready")); }),
        {QStringLiteral("root view"), [this] { return showRoot(); }},
        step("warm-up",
             [] {
                 initGlass();
                 initPush();
                 BackgroundService::instance().init();
             }),
        step("updater", [] { desktopUpdate().start(); }),
    };
}

QCoro::Task<void> Startup::run(std::vector<StartupStep> steps)
{
    for (auto& each : steps) {
        try {
            auto running = each.run();
            co_await running;
        } catch (const std::exception& e) {
            _failures << each.name;
            dlog(QStringLiteral("startup: ") + each.name + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
        } catch (...) {
            _failures << each.name;
            dlog(QStringLiteral("startup: ") + each.name + QStringLiteral(" failed"));
        }
        if (!_goesOn)
            co_return;
    }
}

QCoro::Task<void> Startup::claimInstance()
{
    singleInstance().setLinkHandler(_host.onLink);
    auto claiming = singleInstance().claim(_host.bringToFront);
    const bool mine = co_await claiming;
    if (mine)
        co_return;
    // Another copy runs and was asked to show: leave with the log on disk.
    _goesOn = false;
    flushDesktopLog();
    if (_host.quit)
        _host.quit(0);
}

QCoro::Task<void> Startup::showRoot()
{
    auto* root = new KestuApp;
    new FirstFrameMark(root);
    _root = root;
    if (_host.showRoot)
        _host.showRoot(root);
    // Frame timings go to the log for as long as the program runs.
    static FrameStats frames;
    watchFrames(root->window(), frames);
    co_return;
}

void Startup::installErrorReporting()
{
    g_previousHandler = qInstallMessageHandler(logQtMessage);
    std::set_terminate(logTermination);
}

QCoro::Task<void> appMain(HostHooks host)
{
    // Lives as long as the process: the root view and the hooks belong to it.
    auto* startup = new Startup(std::move(host));
    auto sequence = startup->run(startup->steps());
    co_await sequence;
}

}  // namespace kestu
