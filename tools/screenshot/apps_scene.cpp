// The apps home page, the catalogue sheet over it and the removal dialog.
#include <QtWidgets/QVBoxLayout>

#include "app/apps/app_registry.h"
#include "app/storage/app_storage.h"
#include "app/apps/apps_screen.h"
#include "app/apps/installed_apps.h"
#include "app/core/async.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/scene_media.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// The apps' folders in the scene's own folder, never the user's documents.
void appsSceneFolders()
{
    const QString root = sceneMediaFolder().path();
    setAppStorageRoots(root + QStringLiteral("/docs"), root + QStringLiteral("/tmp"));
    // The storage roots, the list of built apps and the installed ids are shared beyond this
    // scene, so all three are put back when it ends; otherwise the next scene would start with
    // this one's apps and folders.
    atSceneEnd([] {
        setAppStorageRoots({}, {});
        builtAppList().setApps({});
        InstalledApps::reset();
    });
}

// --state set=defaults|many|built
void installForScene(const SceneOptions& options)
{
    // "defaults" installs the default ids and no built apps. Any other value installs the whole
    // catalogue, with nine built apps for "many" and two for "built" or an unknown value.
    const QString set = options.state.value(QStringLiteral("set"), QStringLiteral("defaults"));
    InstalledApps::IdSet ids;
    if (set == u"defaults") {
        const QStringList& d = InstalledApps::defaults();
        ids = {d.begin(), d.end()};
    } else {
        for (const MiniApp& app : appCatalog())
            ids.insert(app.id);
    }
    InstalledApps::ids().setValue(ids);
    std::vector<MiniApp> built;
    if (set != u"defaults") {
        // The count must not exceed the number of names: "many" uses all nine. The three icons
        // repeat, so the fifth app (i = 4) is "built.5", "Timer", with icon 4 % 3 = 1.
        const int count = set == u"many" ? 9 : 2;
        const QString names[] = {QStringLiteral("Tip split"), QStringLiteral("Dice"),  QStringLiteral("Packing list"),
                                 QStringLiteral("Habits"),    QStringLiteral("Timer"), QStringLiteral("Quiz night"),
                                 QStringLiteral("Scores"),    QStringLiteral("Recipes"), QStringLiteral("Flashcards")};
        const Icon icons[] = {Icons::smartToy, Icons::sportsEsports, Icons::dashboard};
        for (int i = 0; i < count; ++i)
            built.push_back({QStringLiteral("built.%1").arg(i + 1), names[i], icons[i % 3], {}, {}, std::nullopt});
    }
    // Also reached for "defaults", where the empty list replaces whatever built apps were there.
    builtAppList().setApps(std::move(built));
}

QWidget* buildAppsScreen(const SceneOptions& options)
{
    // The folders and the cleanup at the scene's end come first, so they are in place before the
    // shared lists change and the screen is made from them.
    appsSceneFolders();
    installForScene(options);
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new AppsScreen([](const MiniApp&) {}));
    return board;
}

void prepareCatalog(QWidget* board, const SceneOptions&)
{
    auto* screen = board->findChild<AppsScreen*>();
    // The sheet opens as a task that is started here, so the wait after it gives it time to
    // appear.
    runLogged(showAppCatalog(screen), QStringLiteral("scene"));
    sceneWait(300);
}

QWidget* buildRemoveScreen(const SceneOptions& options)
{
    // The options are const, so a copy is changed. The insert replaces any set the caller gave:
    // set=many still becomes "built", which installs the whole catalogue.
    SceneOptions withModule = options;
    withModule.state.insert(QStringLiteral("set"), QStringLiteral("built"));
    return buildAppsScreen(withModule);
}

// --state data=0 for an app holding nothing; --state ticked=1.
void prepareRemove(QWidget* board, const SceneOptions& options)
{
    const bool empty = options.state.value(QStringLiteral("data")) == QLatin1String("0");
    std::vector<MiniApp> modules;
    if (!empty)
        modules = modulesOf(QStringLiteral("reader"));
    // appById() is dereferenced without a test, so "tetris" and "reader" must both stay in the
    // catalogue. With data=0 the dialog gets the first of them, a size of 0 and no modules;
    // otherwise the reader, its modules and 3400 × 1024.
    auto* dialog = new AppRemoveDialog(board, *appById(empty ? QStringLiteral("tetris") : QStringLiteral("reader")),
                                       empty ? 0 : 3'481'600, modules);
    if (options.state.value(QStringLiteral("ticked")) == QLatin1String("1"))
        dialog->toggle();
}

}  // namespace

KESTU_SCENE(QStringLiteral("apps-screen"),
            {QStringLiteral("The apps home page (--state set=defaults, many or built)"), QSize(420, 800),
             buildAppsScreen, {}});
// Shares its build function with the apps page, so the set state works here too and decides what
// lies under the sheet.
KESTU_SCENE(QStringLiteral("app-catalog"),
            {QStringLiteral("The catalogue sheet over the apps page"), QSize(420, 800), buildAppsScreen,
             prepareCatalog});
KESTU_SCENE(QStringLiteral("app-remove"),
            {QStringLiteral("The removal dialog of the reader with its module (--state data=0 for an app holding "
                            "nothing, ticked=1)"),
             QSize(420, 800), buildRemoveScreen, prepareRemove});

}  // namespace kestu::screenshot
