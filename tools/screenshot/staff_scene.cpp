// The staff tools and the pages of blocks and notices. They read the server:
// with --demo --user carol (an administrator) or dave (the head admin) the
// administration tabs show the demo reports, appeals and team; --user alice
// shows her notices of every kind and, after a block made here, her blocked
// people. "--state failed=1" draws the pages of blocks and notices over a
// small server of the scene's own that refuses every request; --user bob
// (no staff role) gets the content check's refusal.
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/screens/settings/admin_report_card.h"
#include "app/screens/settings/admin_screen.h"
#include "app/screens/settings/blocked_screen.h"
#include "app/screens/settings/moderation_screen.h"
#include "app/widgets/pressable.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scenes.h"
#include "tools/screenshot/space_scene_server.h"

namespace kestu::screenshot {
namespace {

// Builds the administration tabs, the blocked people page and the notices page, each on a board,
// and waits for their answers before they are drawn. The prepare function registered beside a
// builder finds the page again by its type, waits, and may drive it further by opening a report,
// pressing an action or checking a file. Waits normally go through staffSceneSettle(), which does
// nothing when nobody is signed in. The failed state swaps in a refusing server before the page is
// made and waits without that test. The registrations must pair each tab number with its own
// prepare function: 0 figures, 1 moderation, 2 team, 3 content check.
QWidget* buildAdmin(int tab)
{
    auto* screen = new AdminScreen;
    screen->showTab(tab);
    return pageBoard(screen);
}

// Waits for the tab's first answer when signed in; without a server the
// tab keeps its spinner.
void staffSceneSettle(const std::function<bool()>& done)
{
    if (session().user())
        sceneSpin(done, 4000);
}

void prepareModeration(QWidget* top, const SceneOptions& options)
{
    auto* tab = top->findChild<AdminModerationTab*>();
    if (!tab)
        return;
    staffSceneSettle([tab] { return tab->data().has_value(); });
    // The data is tested again because the wait may have been skipped or run out. An action has no
    // effect without open=1, since this return comes first.
    if (options.state.value(QStringLiteral("open")) != QLatin1String("1") || !tab->data() ||
        tab->data()->reports().empty())
        return;
    if (AdminReportCard* card = tab->cardOf(tab->data()->reports(0).id())) {
        card->setExpanded(true);
        // Expanding makes the card load its details, so the action buttons are looked up only once
        // that has ended.
        staffSceneSettle([card] { return !card->loading(); });
        const QString action = options.state.value(QStringLiteral("action"));
        if (!action.isEmpty())
            if (AdminButton* button = card->actionButton(action)) {
                // Presses the button with the Return key, as a press and a release delivered at
                // once.
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(button, &press);
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(button, &release);
                // The condition is never true, so this is a plain pause in which the event loop
                // can show the dialog.
                sceneSpin([] { return false; }, 150);
            }
    }
}

void prepareTeam(QWidget* top, const SceneOptions&)
{
    if (auto* tab = top->findChild<AdminTeamTab*>())
        staffSceneSettle([tab] { return tab->staff().has_value(); });
}

void prepareOverview(QWidget* top, const SceneOptions&)
{
    if (auto* tab = top->findChild<AdminOverview*>())
        staffSceneSettle([tab] { return tab->stats().has_value(); });
}

void prepareCheck(QWidget* top, const SceneOptions& options)
{
    auto* tab = top->findChild<AdminCheckTab*>();
    // Without a signed-in user or pick=1 the tab is drawn untouched.
    if (!tab || !session().user() || options.state.value(QStringLiteral("pick")) != QLatin1String("1"))
        return;
    // Static, so the folder outlives this call and is removed when the process ends. A second
    // drawing writes the same file again.
    static QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("harbour.jpg"));
    QFile file(path);
    // The content is 4096 letters x, so only the name makes this look like a picture.
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(4096, 'x'));
    file.close();
    // Stands in for the file dialog and has to be set before pick(). The path is captured by value
    // because the picker stays installed after this function returns, until the scene ends.
    AdminCheckTab::setPicker([path] { return std::optional<QString>(path); });
    atSceneEnd([] { AdminCheckTab::setPicker(nullptr); });
    tab->pick();
    sceneSpin([tab] { return !tab->busy(); }, 4000);
}

bool staffSceneRefused(const SceneOptions& options)
{
    // The builder and the prepare step both ask here, so the choice of server and the kind of wait
    // can't drift apart.
    return options.state.value(QStringLiteral("failed")) == QLatin1String("1");
}

// The pages' loads fail: the scene talks to a server that refuses them.
void staffSceneRefusingServer() { spaceRoomsSceneOwnServer(QStringLiteral("failed")); }

QWidget* buildBlocked(const SceneOptions& options)
{
    // The server is swapped before the page is created, as the call replaces the global session.
    // Returning here also skips the block below.
    if (staffSceneRefused(options)) {
        staffSceneRefusingServer();
        return pageBoard(new BlockedScreen);
    }
    // A block to show: the demo's first other person, hidden from too.
    if (session().user() && options.state.value(QStringLiteral("empty")) != QLatin1String("1")) {
        // The person is found by id alone: a viewer with id 1 blocks id 2.
        auto blocking = api::setBlocked(session().api(), session().user()->id() + 1, true, true);
        bool done = false;
        // Swallows a failure and still raises the flag, so a refused block ends the wait early and
        // the page is drawn without it. The task is a parameter and so lives in the coroutine's
        // own frame.
        auto waiting = [](QCoro::Task<bool> task, bool* flag) -> QCoro::Task<void> {
            try {
                co_await std::move(task);
            } catch (...) {
            }
            *flag = true;
        };
        auto task = waiting(std::move(blocking), &done);
        // The page is created only after this wait, so its first load can already include the new
        // block.
        sceneSpin([&done] { return done; }, 4000);
    }
    return pageBoard(new BlockedScreen);
}

void prepareBlocked(QWidget* top, const SceneOptions& options)
{
    auto* screen = top->findChild<BlockedScreen*>();
    if (!screen)
        return;
    // A refusal leaves the list unset, so the error text has to count as an end too.
    const auto done = [screen] { return screen->list().has_value() || !screen->errorText().isEmpty(); };
    // The scene's own session is made without a sign-in step, so this wait must not depend on
    // session().user() as staffSceneSettle() does.
    if (staffSceneRefused(options))
        sceneSpin(done, 4000);
    else
        staffSceneSettle(done);
}

QWidget* buildNotices(const SceneOptions& options)
{
    if (staffSceneRefused(options))
        staffSceneRefusingServer();
    return pageBoard(new ModerationScreen);
}

void prepareNotices(QWidget* top, const SceneOptions& options)
{
    auto* screen = top->findChild<ModerationScreen*>();
    if (!screen)
        return;
    // One condition serves both cases, as an answer and a refusal each end the loading.
    const auto done = [screen] { return !screen->loading(); };
    if (staffSceneRefused(options))
        sceneSpin(done, 4000);
    else
        staffSceneSettle(done);
}

}  // namespace

// The lambda ties the tab number to the builder, since a scene's build function takes only the
// options.
KESTU_SCENE(QStringLiteral("admin-overview"),
            {QStringLiteral("the administration screen's figures; --demo --user carol"), QSize(420, 1300),
             [](const SceneOptions&) { return buildAdmin(0); }, prepareOverview});
KESTU_SCENE(QStringLiteral("admin-moderation"),
            {QStringLiteral("cases, appeals and reports; --state open=1 opens the first report; --demo --user carol"),
             QSize(420, 1300), [](const SceneOptions&) { return buildAdmin(1); }, prepareModeration});
// Shares its builder and prepare step with admin-moderation. Without open=1 and an action it draws
// the same tab at a smaller height.
KESTU_SCENE(QStringLiteral("admin-report-action"),
            {QStringLiteral("the action dialog of the first report; --state open=1 action=block_account|warn_user|"
                            "restrict_messages; --demo --user carol"),
             QSize(420, 900), [](const SceneOptions&) { return buildAdmin(1); }, prepareModeration});
KESTU_SCENE(QStringLiteral("admin-team"),
            {QStringLiteral("the staff and roles; --demo --user dave (head admin) or carol"), QSize(420, 800),
             [](const SceneOptions&) { return buildAdmin(2); }, prepareTeam});
KESTU_SCENE(QStringLiteral("admin-check"),
            {QStringLiteral("the content check; --state pick=1 checks a file; --demo --user carol (bob: refused)"),
             QSize(420, 700),
             [](const SceneOptions&) { return buildAdmin(3); }, prepareCheck});
// The block is made for the signed-in user on the server in use, so a later drawing with empty=1
// against the same data would still list that person.
KESTU_SCENE(QStringLiteral("blocked-people"),
            {QStringLiteral("the blocked people page; --demo blocks one first unless --state empty=1; --state failed=1"),
             QSize(420, 700),
             buildBlocked, prepareBlocked});
KESTU_SCENE(QStringLiteral("moderation-notices"),
            {QStringLiteral("notices of every kind with the answer box; --demo --user alice; --state failed=1"),
             QSize(420, 1500), buildNotices, prepareNotices});

}  // namespace kestu::screenshot
