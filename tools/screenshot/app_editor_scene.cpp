// The app editor on an app made from a template: the screen tab with its
// pieces, a piece being dragged, the trial run, a piece's sheet, and the
// data and rules tabs.
#include <QtWidgets/QVBoxLayout>

#include "app/apps/builder/app_editor_screen.h"
#include "app/apps/builder/app_runner.h"
#include "app/apps/builder/built_apps.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// An app made earlier in English: its names are the user's, kept as they
// were typed whatever the language is now.
AppDoc editorSceneDoc(const QString& id)
{
    const AppLocalizations english = lookupAppLocalizations(Locale::parse(u"en"));
    for (const AppTemplate& tpl : appTemplates()) {
        if (tpl.id == id)
            return tpl.build(english);
    }
    return {};
}

QWidget* editorSceneBoard(const QString& templateId)
{
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new AppEditorScreen(editorSceneDoc(templateId)));
    return board;
}

AppEditorScreen* editorIn(QWidget* board) { return board->findChild<AppEditorScreen*>(); }

QWidget* buildEditorScene(const SceneOptions& options)
{
    const QString mode = options.state.value(QStringLiteral("mode"));
    return editorSceneBoard(mode == QLatin1String("try") ? QStringLiteral("clicker") : QStringLiteral("remote"));
}

void prepareEditorScene(QWidget* board, const SceneOptions& options)
{
    AppEditorScreen* editor = editorIn(board);
    if (!editor)
        return;
    const QString mode = options.state.value(QStringLiteral("mode"), QStringLiteral("pieces"));
    if (mode == QLatin1String("try")) {
        editor->setTrying(true);
    } else if (mode == QLatin1String("drag") && editor->pieces() && !editor->doc().pieces.empty()) {
        const double cell = editor->pieces()->cellSize();
        editor->snapDrag(editor->doc().pieces.front().id, QPointF(cell * 1.2, cell * 2.1), false);
    }
}

QWidget* buildPieceSheetScene(const SceneOptions& options)
{
    const bool button = options.state.value(QStringLiteral("piece"), QStringLiteral("button")) == QLatin1String("button");
    return editorSceneBoard(button ? QStringLiteral("counter") : QStringLiteral("remote"));
}

void preparePieceSheetScene(QWidget* board, const SceneOptions& options)
{
    AppEditorScreen* editor = editorIn(board);
    if (!editor)
        return;
    const QString type = options.state.value(QStringLiteral("piece"), QStringLiteral("button"));
    // The game pad has a cross, A / B and values; a switch is added to it.
    if (type == QLatin1String("switch")) {
        AppDoc& doc = editor->doc();
        doc.rows = 12;
        AppPiece piece;
        piece.id = doc.newPieceId();
        piece.type = QStringLiteral("switch");
        piece.x = 0;
        piece.y = 11;
        piece.w = 6;
        piece.h = 1;
        piece.label = QStringLiteral("Lights");
        if (!doc.vars.empty())
            piece.variable = doc.vars.front().name;
        piece.actionsFor(QStringLiteral("change")).push_back({QStringLiteral("say"), QString(), QStringLiteral("Click")});
        doc.pieces.push_back(piece);
        editor->rebuild();
    }
    for (const AppPiece& piece : editor->doc().pieces) {
        if (piece.type == type) {
            editor->editPiece(piece.id);
            return;
        }
    }
    // No piece of the type yet: a new one, as the palette adds it.
    editor->addPiece(type);
}

QWidget* buildDataScene(const SceneOptions&) { return editorSceneBoard(QStringLiteral("todo")); }

void prepareDataScene(QWidget* board, const SceneOptions&)
{
    if (AppEditorScreen* editor = editorIn(board))
        editor->selectTab(1);
}

QWidget* buildRulesScene(const SceneOptions&) { return editorSceneBoard(QStringLiteral("stopwatch")); }

void prepareRulesScene(QWidget* board, const SceneOptions&)
{
    AppEditorScreen* editor = editorIn(board);
    if (!editor)
        return;
    // A condition with its operator shows every part of a rule's card.
    for (AppRule& rule : editor->doc().rules) {
        if (rule.when == QLatin1String("open") && !editor->doc().vars.empty())
            rule.cond = AppCond{editor->doc().vars.front().name, QStringLiteral(">="), QStringLiteral("0")};
    }
    editor->selectTab(2);
}

}  // namespace

KESTU_SCENE(QStringLiteral("builder-editor"),
            {QStringLiteral("The app editor's screen tab (--state mode=pieces|drag|try)"), QSize(420, 800),
             buildEditorScene, prepareEditorScene});
KESTU_SCENE(QStringLiteral("builder-piece-sheet"),
            {QStringLiteral("The sheet of one piece in the app editor (--state piece=button|pad|switch)"),
             QSize(420, 800), buildPieceSheetScene, preparePieceSheetScene});
KESTU_SCENE(QStringLiteral("builder-data"),
            {QStringLiteral("The app editor's data tab"), QSize(420, 800), buildDataScene, prepareDataScene});
KESTU_SCENE(QStringLiteral("builder-rules"),
            {QStringLiteral("The app editor's rules tab"), QSize(420, 800), buildRulesScene, prepareRulesScene});

}  // namespace kestu::screenshot
