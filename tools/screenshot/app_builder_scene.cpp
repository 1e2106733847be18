// A built app running as the apps screen opens it, from each template, with
// a few values changed the way a user would (--state template=<id>).
#include <QtWidgets/QVBoxLayout>

#include "app/apps/builder/app_runner.h"
#include "app/apps/builder/built_apps.h"
#include "app/l10n/app_localizations.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// Opens an app built from a template and then changes its variables through the running machine.
// Build and prepare both get the template id from the same lookup, which turns an unknown id into
// "counter", so they agree on the app. The first builds the document and places the app's widget
// on the board; the second finds the AppRunner inside it and runs actions on its machine. If no
// runner is found, the app stays as it started.
QString builtRunTemplate(const SceneOptions& options)
{
    const QString wanted = options.state.value(QStringLiteral("template"), QStringLiteral("counter"));
    for (const AppTemplate& tpl : appTemplates()) {
        if (tpl.id == wanted)
            return wanted;
    }
    return QStringLiteral("counter");
}

QWidget* buildBuiltRun(const SceneOptions& options)
{
    const QString id = builtRunTemplate(options);
    // An app made earlier in English: its names are the user's, kept as
    // stored whatever the language is now.
    const AppLocalizations english = lookupAppLocalizations(Locale::parse(u"en"));
    AppDoc doc;
    // The id is a known one or the "counter" fallback; were no template to match, doc would stay a
    // default AppDoc.
    for (const AppTemplate& tpl : appTemplates()) {
        if (tpl.id == id)
            doc = tpl.build(english);
    }
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(BuiltApps::asMiniApp(doc).build(board, {}));
    return board;
}

void prepareBuiltRun(QWidget* board, const SceneOptions& options)
{
    auto* runner = board->findChild<AppRunner*>();
    if (!runner)
        return;
    AppMachine& machine = runner->machine();
    const AppDoc& doc = machine.doc();
    const QString id = builtRunTemplate(options);
    // Variables are found by their position in the template's document, so reordering them there
    // changes what the actions below touch. A position past the end gives an empty name instead of
    // reading outside the list.
    const auto var = [&doc](int i) { return i < int(doc.vars.size()) ? doc.vars[std::size_t(i)].name : QString(); };
    // Each action holds a verb, a variable name and a value. "blank" matches no branch and runs
    // unchanged.
    if (id == QLatin1String("counter")) {
        machine.run({{QStringLiteral("add"), var(0), QStringLiteral("7")}});
    } else if (id == QLatin1String("clicker")) {
        machine.run({{QStringLiteral("add"), var(0), QStringLiteral("128")}, {QStringLiteral("add"), var(1), QStringLiteral("3")}});
    } else if (id == QLatin1String("stopwatch")) {
        machine.run({{QStringLiteral("add"), var(0), QStringLiteral("42")}});
    } else if (id == QLatin1String("todo")) {
        // Each task is first set in variable 0 and then pushed to variable 1 by giving the name of
        // variable 0 as the value. One run per task keeps the order: set, push, then the next
        // task.
        for (const char* task : {"Water the plants", "Call the harbour office", "Buy rope"})
            machine.run({{QStringLiteral("set"), var(0), QString::fromUtf8(task)},
                         {QStringLiteral("push"), var(1), var(0)}});
    } else if (id == QLatin1String("remote")) {
        machine.run({{QStringLiteral("add"), var(0), QStringLiteral("2")}, {QStringLiteral("add"), var(1), QStringLiteral("-1")},
                     {QStringLiteral("add"), var(2), QStringLiteral("5")}});
    }
}

}  // namespace

KESTU_SCENE(QStringLiteral("built-app-run"),
            {QStringLiteral("A built app from a template, running "
                            "(--state template=blank|counter|clicker|stopwatch|todo|remote)"),
             QSize(420, 800), buildBuiltRun, prepareBuiltRun});

}  // namespace kestu::screenshot
