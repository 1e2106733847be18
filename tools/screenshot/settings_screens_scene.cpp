// The settings and account pages: the settings home (with the language
// picker over it), appearance and its home-screens set-up, privacy, the
// testers pages, the welcome guide, diagnostics, feedback, the account page
// with its dialogs, sessions and account security. With --demo the pages
// that read the server show the demo user's own data.
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/core/settings.h"
#include "app/net/session.h"
#include "app/screens/settings/account_screen.h"
#include "app/screens/settings/account_security.h"
#include "app/screens/settings/appearance_settings.h"
#include "app/screens/settings/diagnostics_screen.h"
#include "app/screens/settings/feedback_screen.h"
#include "app/screens/settings/onboarding.h"
#include "app/screens/settings/privacy_settings.h"
#include "app/screens/settings/sessions_screen.h"
#include "app/screens/settings/settings_view.h"
#include "app/screens/settings/testers_screen.h"
#include "app/core/async.h"
#include "app/widgets/pressable.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// Every page of this module is registered, and the others' pages stand in
// as empty pages, so the home shows all its rows.
void settingsSceneRegister()
{
    installSettingsScreens();
    for (SettingsPage page : {SettingsPage::chatList, SettingsPage::chats, SettingsPage::calls, SettingsPage::storage,
                              SettingsPage::admin, SettingsPage::bots, SettingsPage::builtApps, SettingsPage::blocked,
                              SettingsPage::moderation})
        registerSettingsPage(page, [](const SettingsActions&) -> QWidget* { return new QWidget; });
}

// Wraps a page so that it fills the whole board. The layout makes the board the page's parent, so
// the caller hands the page over and keeps the board alone.
QWidget* settingsSceneBoard(QWidget* page)
{
    // Animations are off so that the picture shows controls in their final state.
    Pressable::setAnimationDuration(0);
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(page);
    return board;
}

// Serves two scenes: the settings home as it is, and the language picker, which
// prepareLanguagePicker opens over it.
QWidget* buildSettingsHome(const SceneOptions& options)
{
    settingsSceneRegister();
    // The role is set before the view is made. Without the state the session keeps the role it
    // has, such as the one a signed-in demo user came with.
    if (options.state.contains(QStringLiteral("role")))
        session().staffRole.setValue(options.state.value(QStringLiteral("role")));
    return settingsSceneBoard(new SettingsView({}));
}

void prepareLanguagePicker(QWidget* top, const SceneOptions&)
{
    // The builder returned the board, not the view, so the view is found among its descendants.
    if (auto* view = top->findChild<SettingsView*>())
        view->pickLanguage();
}

QWidget* buildAppearance(const SceneOptions&)
{
    // Registered here as well, since each scene can be drawn alone and cannot count on the home
    // scene having run.
    settingsSceneRegister();
    return settingsSceneBoard(new AppearanceSettings({}));
}

QWidget* buildHomeScreensSetup(const SceneOptions&) { return settingsSceneBoard(new HomeScreensSetup); }

QWidget* buildPrivacy(const SceneOptions&)
{
    settingsSceneRegister();
    return settingsSceneBoard(new PrivacySettings({}));
}

QWidget* buildAdvanced(const SceneOptions&)
{
    settingsSceneRegister();
    return settingsSceneBoard(new AdvancedSettings({}));
}

QWidget* buildTesters(const SceneOptions&)
{
    // Changes the application's settings, not the page, and does so before the page is made, so
    // the page is built with the value already on.
    appSettings().setCompressor(true);
    return settingsSceneBoard(new TestersScreen);
}

// An empty page as the background. The guide itself is made in prepareOnboarding, on top of this
// board.
QWidget* buildOnboarding(const SceneOptions&) { return settingsSceneBoard(new QWidget); }

void prepareOnboarding(QWidget* top, const SceneOptions& options)
{
    // The board becomes the guide's parent, so it is freed with the board and needs no owner here.
    auto* guide = new Onboarding(top);
    // The state counts pages from 1 and goTo from 0: page=3 becomes goTo(2), and with no state "1"
    // becomes 0, the first page.
    guide->goTo(options.state.value(QStringLiteral("page"), QStringLiteral("1")).toInt() - 1, false);
}

QWidget* buildDiagnostics(const SceneOptions&)
{
    // Set whatever the session held before, so the page is drawn for a staff member even when a
    // demo user without a role is signed in.
    session().staffRole.setValue(QStringLiteral("tester"));
    return settingsSceneBoard(new DiagnosticsScreen);
}

QWidget* buildFeedback(const SceneOptions& options)
{
    auto* screen = new FeedbackScreen;
    // Without the state the field is left as the screen made it.
    if (options.state.contains(QStringLiteral("text")))
        screen->field()->setPlainText(options.state.value(QStringLiteral("text")));
    return settingsSceneBoard(screen);
}

// Both arguments are left at their empty values; a dialog, when asked for, is added by
// prepareAccount once the board exists.
QWidget* buildAccount(const SceneOptions&) { return settingsSceneBoard(new AccountScreen({}, {})); }

// Opens at most one dialog over the finished page. With no dialog state, or a value other than
// rename and delete, the account page is drawn alone.
void prepareAccount(QWidget* top, const SceneOptions& options)
{
    const QString dialog = options.state.value(QStringLiteral("dialog"));
    // The lambda captures nothing and takes the widget as a parameter, which is copied into the
    // coroutine's frame. The lambda object is a temporary, gone before the dialog is answered, so
    // a captured pointer would be read after its end.
    if (dialog == QLatin1String("rename"))
        runLogged(
            [](QWidget* at) -> QCoro::Task<void> {
                // The coroutine stays suspended on the sheet while the picture is taken, as nobody
                // answers it.
                auto asking = showRenameSheet(at);
                co_await asking;
            }(top),
            QStringLiteral("scene: rename"));
    else if (dialog == QLatin1String("delete"))
        runLogged(
            [](QWidget* at) -> QCoro::Task<void> {
                // Same pattern as for renaming: the flow's task lives in this frame for as long as
                // the dialog is open.
                auto flow = showDeleteAccountFlow(at);
                co_await flow;
            }(top),
            QStringLiteral("scene: delete"));
}

QWidget* buildSessions(const SceneOptions&) { return settingsSceneBoard(new SessionsScreen); }

QWidget* buildAccountSecurity(const SceneOptions& options)
{
    // True for the exact word services alone. form=password, any other value and no state give
    // false, the password form.
    const bool services = options.state.value(QStringLiteral("form")) == QLatin1String("services");
    return settingsSceneBoard(new AccountSecurity(services));
}

}  // namespace

// The braces hold the description, the window size, the builder and a step to run on the built
// widget. An empty last entry means the widget is drawn as built.
KESTU_SCENE(QStringLiteral("settings-home"),
            {QStringLiteral("the settings home (--state role=tester|admin for the staff rows)"), QSize(420, 1100),
             buildSettingsHome, {}});
// Uses the same builder as settings-home, so role= works here too; the last entry is what opens
// the picker.
KESTU_SCENE(QStringLiteral("language-picker"),
            {QStringLiteral("the language picker over the settings home"), QSize(420, 900), buildSettingsHome,
             prepareLanguagePicker});
KESTU_SCENE(QStringLiteral("settings-appearance"),
            {QStringLiteral("appearance settings"), QSize(420, 1500), buildAppearance, {}});
KESTU_SCENE(QStringLiteral("home-screens-setup"),
            {QStringLiteral("the home screens set-up"), QSize(420, 560), buildHomeScreensSetup, {}});
KESTU_SCENE(QStringLiteral("settings-privacy"),
            {QStringLiteral("privacy settings (the badge needs --demo)"), QSize(420, 400), buildPrivacy, {}});
KESTU_SCENE(QStringLiteral("settings-advanced"),
            {QStringLiteral("the staff's testers settings"), QSize(420, 560), buildAdvanced, {}});
KESTU_SCENE(QStringLiteral("testers"), {QStringLiteral("the testers page"), QSize(420, 700), buildTesters, {}});
// The guide needs both functions: the builder gives the background, the second step lays the guide
// over it.
KESTU_SCENE(QStringLiteral("onboarding"),
            {QStringLiteral("the welcome guide (--state page=1..4)"), QSize(420, 800), buildOnboarding,
             prepareOnboarding});
KESTU_SCENE(QStringLiteral("diagnostics"),
            {QStringLiteral("the diagnostics page of a staff member"), QSize(420, 1200), buildDiagnostics, {}});
KESTU_SCENE(QStringLiteral("feedback"),
            {QStringLiteral("the feedback page (--state text=...)"), QSize(420, 700), buildFeedback, {}});
// Without a dialog state the second step does nothing, so this one entry covers three pictures.
KESTU_SCENE(QStringLiteral("account"),
            {QStringLiteral("the account page (--state dialog=rename|delete); best with --demo"), QSize(420, 800),
             buildAccount, prepareAccount});
KESTU_SCENE(QStringLiteral("sessions"),
            {QStringLiteral("sessions and sign-in history; needs --demo"), QSize(420, 900), buildSessions, {}});
KESTU_SCENE(QStringLiteral("account-security"),
            {QStringLiteral("account security (--state form=password|services); needs --demo"), QSize(420, 600),
             buildAccountSecurity, {}});

}  // namespace kestu::screenshot
