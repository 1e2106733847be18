#include "app/boot/root_views.h"

#include <vector>

#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include "app/boot/splash_screen.h"
#include "app/core/async.h"
#include "app/core/desktop_log.h"
#include "app/desktop/desktop_update.h"
#include "app/core/locale.h"
#include "app/net/api_service.h"
#include "app/net/idle.h"
#include "app/net/session.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/voice/voice_hooks.h"
#include "app/widgets/middle_autoscroll.h"
#include "app/widgets/scroll_behavior.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

ShellFactory& shellFactory()
{
    static ShellFactory factory;
    return factory;
}

std::vector<std::function<void()>>& accountStoreResets()
{
    static std::vector<std::function<void()>> resets;
    return resets;
}

}  // namespace

void setShellFactory(ShellFactory factory) { shellFactory() = std::move(factory); }

void addAccountStoreReset(std::function<void()> reset) { accountStoreResets().push_back(std::move(reset)); }

Bootstrap::Bootstrap(QWidget* parent)
    : QWidget(parent)
    , _stack(new QStackedLayout(this))
{
    _stack->setContentsMargins(0, 0, 0, 0);
    connect(&session().generation, &ChangeNotifier::changed, this, [this] {
        for (const auto& reset : accountStoreResets())
            reset();
        ++_reopen;
        start();
    });
    start();
}

Bootstrap::~Bootstrap() = default;

QWidget* Bootstrap::current() const { return _stack->currentWidget(); }

bool Bootstrap::showsSplash() const { return _splash && _stack->currentWidget() == _splash; }

void Bootstrap::start()
{
    // A new generation throws the previous shell away with all its state.
    if (_shell) {
        _stack->removeWidget(_shell);
        _shell->deleteLater();
        _shell = nullptr;
    }
    if (!_splash) {
        _splash = new SplashScreen(this);
        _stack->addWidget(_splash);
    }
    _stack->setCurrentWidget(_splash);
    resume(_reopen);
}

QCoro::Task<void> Bootstrap::resume(int reopen)
{
    QPointer<Bootstrap> self(this);
    bool signedIn = false;
    try {
        // The splash is on screen while this waits: nothing holds the first
        // frame back here, so there is nothing to release on a network wait.
        auto resumed = session().tryResume();
        signedIn = co_await resumed;
    } catch (const std::exception& e) {
        dlog(QStringLiteral("startup: resuming the session failed: ") + QString::fromUtf8(e.what()));
        signedIn = false;
    }
    // Only the newest attempt decides what shows.
    if (!self || reopen != _reopen)
        co_return;
    showShell(signedIn);
}

void Bootstrap::showShell(bool signedIn)
{
    QWidget* shell = nullptr;
    if (shellFactory())
        shell = shellFactory()(signedIn);
    if (!shell) {
        dlog(QStringLiteral("startup: no shell is registered"));
        return;
    }
    _shell = shell;
    _stack->addWidget(shell);
    _stack->setCurrentWidget(shell);
    startupMark(signedIn ? QStringLiteral("shell shown") : QStringLiteral("sign-in shown"));
    if (_splash) {
        _stack->removeWidget(_splash);
        _splash->deleteLater();
        _splash = nullptr;
    }
    Q_EMIT shellShown(signedIn);
}

PresenceReporter::PresenceReporter(QObject* parent)
    : QObject(parent)
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(qApp, &QGuiApplication::applicationStateChanged, this, &PresenceReporter::onStateChanged);
}

void PresenceReporter::onStateChanged(Qt::ApplicationState state)
{
    // The voice room keeps receiving pictures while the window is merely
    // unfocused; hidden or suspended it needs sound only.
    voiceFollowForeground(state == Qt::ApplicationActive || state == Qt::ApplicationInactive);
    ApiService& api = session().api();
    const bool foreground = state == Qt::ApplicationActive;
    if (api.foreground() == foreground)
        return;
    api.noteForeground(foreground);
    if (!session().user())
        return;
    if (foreground) {
        noteUserActive(false);
        api.resumed();
        runLogged(desktopUpdate().check(), QStringLiteral("update: check"));
    } else {
        api.setForeground(false);
    }
}

KestuApp::KestuApp(QWidget* parent)
    : QWidget(parent)
    , _bootstrap(new Bootstrap(this))
{
    new PresenceReporter(this);
    KestuScrollBehavior::install();
    installMiddleAutoscroll();
    setWindowTitle(QStringLiteral("Velk"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_bootstrap);
    // Toasts and snack bars of every screen show at the foot of the root.
    installAppMessenger(this);
    // The whole window follows the skin and the chosen language.
    connect(&skinNotifier(), &SkinNotifier::changed, this, &KestuApp::applyTheme);
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &KestuApp::applyTheme);
    applyTheme();
}

void KestuApp::applyTheme()
{
    applyApplicationLook();
}

}  // namespace kestu
