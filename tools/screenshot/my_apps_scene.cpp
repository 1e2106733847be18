// The user's built apps as the settings page shows them (none yet, a few
// made from templates, the delete question over them) and the templates a
// new app starts from.
#include <QtWidgets/QVBoxLayout>

#include "app/apps/builder/app_templates_screen.h"
#include "app/apps/builder/built_apps.h"
#include "app/apps/builder/my_apps_screen.h"
#include "app/core/async.h"
#include "app/l10n/app_localizations.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// Only the keys of the state map are looked at, in the order empty, filled, ask, and the first one
// present wins. A bare "ask" gives "ask"; with none of the three words as a key the scene is
// "filled". Build and prepare both call this, so they agree on the state.
QString myAppsSceneState(const SceneOptions& options)
{
    for (const char* name : {"empty", "filled", "ask"})
        if (options.state.contains(QLatin1String(name)))
            return QLatin1String(name);
    return QStringLiteral("filled");
}

// Apps made earlier in English: their names are the user's, kept as stored
// whatever the language is now.
std::vector<AppDoc> myAppsSceneDocs()
{
    const AppLocalizations english = lookupAppLocalizations(Locale::parse(u"en"));
    std::vector<AppDoc> docs;
    // Builds the template whose id matches and gives the result the user's name. An id that no
    // template has adds nothing and reports nothing, so the list is then one app shorter.
    const auto make = [&](const char* tpl, const char* name) {
        for (const AppTemplate& each : appTemplates()) {
            if (each.id == QLatin1String(tpl)) {
                AppDoc doc = each.build(english);
                doc.name = QString::fromUtf8(name);
                docs.push_back(std::move(doc));
            }
        }
    };
    make("counter", "Cups of tea");
    make("todo", "Boat chores");
    make("stopwatch", "Plank timer");
    make("blank", "A very long name for an app that surely does not fit on one line");
    return docs;
}

QWidget* buildMyApps(const SceneOptions& options)
{
    const QString state = myAppsSceneState(options);
    // The docs belong to the process and not to the board, so they are set before the screen is
    // built and emptied again at the scene's end, or the next scene would start with these apps.
    BuiltApps::docs().setValue(state == QLatin1String("empty") ? std::vector<AppDoc>() : myAppsSceneDocs());
    atSceneEnd([] { BuiltApps::docs().setValue({}); });
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    // The first callback is handed a page to show. Nothing here shows it, so it is deleted at
    // once; the second callback does nothing.
    column->addWidget(new MyAppsScreen([](std::function<QString()>, QWidget* page) { delete page; },
                                       [](QWidget*, AppDoc, bool) {}, board));
    return board;
}

// Only "ask" has something left to do after the build: it needs a first row whose name the
// question can use, so a screen without rows is left as it is.
void prepareMyApps(QWidget* board, const SceneOptions& options)
{
    auto* screen = board->findChild<MyAppsScreen*>();
    if (!screen || myAppsSceneState(options) != QLatin1String("ask") || screen->rows().isEmpty())
        return;
    // The lambda captures nothing and takes the screen and the name as parameters, because a
    // coroutine keeps its parameters in its own frame while captures would die with the temporary
    // lambda. The task stays suspended on the open question, and this function returns without
    // waiting for an answer.
    runLogged(
        [](QWidget* over, QString name) -> QCoro::Task<void> {
            auto asking = askDeleteBuiltApp(over, std::move(name));
            co_await asking;
        }(screen, screen->rows().first()->name()),
        QStringLiteral("scene: the delete question"));
}

QWidget* buildAppTemplates(const SceneOptions&)
{
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new AppTemplatesScreen([](QWidget*, AppDoc, bool) {}, board));
    return board;
}

}  // namespace

KESTU_SCENE(QStringLiteral("my-apps"),
            {QStringLiteral("The user's built apps on their settings page (--state empty|filled|ask)"), QSize(420, 800),
             buildMyApps, prepareMyApps});
KESTU_SCENE(QStringLiteral("app-templates"),
            {QStringLiteral("The templates a new built app starts from"), QSize(420, 800), buildAppTemplates, {}});

}  // namespace kestu::screenshot
