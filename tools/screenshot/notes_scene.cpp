// The notes app over the demo world, whose first account has a few notes:
// its list, an empty list, and one note open in the editor.
#include <QtWidgets/QVBoxLayout>

#include "app/storage/app_storage.h"
#include "app/apps/notes/notes_app.h"
#include "app/apps/notes/notes_store.h"
#include "app/core/async.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scene_media.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

QString notesSceneState(const SceneOptions& options)
{
    for (const char* name : {"empty", "list", "editor"})
        if (options.state.contains(QLatin1String(name)))
            return QLatin1String(name);
    return QStringLiteral("list");
}

QWidget* buildNotes(const SceneOptions& options)
{
    const QString state = notesSceneState(options);
    const QString root = sceneMediaFolder().path();
    setAppStorageRoots(root + QStringLiteral("/docs"), root + QStringLiteral("/tmp"));
    atSceneEnd([] { setAppStorageRoots({}, {}); });
    demoWorld();
    if (state == QLatin1String("empty"))
        // Stored empty and stamped now, so the demo's notes do not come back.
        runLogged(NotesStore::save(std::make_shared<const NoteList>(), {}), QStringLiteral("scene: notes"));
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new NotesApp(board));
    return board;
}

void prepareNotes(QWidget* board, const SceneOptions& options)
{
    auto* app = board->findChild<NotesApp*>();
    if (!app)
        return;
    const QString state = notesSceneState(options);
    sceneSpin([app] { return !app->isLoading() && !app->isSyncing(); });
    if (state == QLatin1String("editor") && !app->notes().empty()) {
        app->openNoteNow(app->notes()[0]);
        sceneWait(100);
    }
}

}  // namespace

KESTU_SCENE(QStringLiteral("notes"), {QStringLiteral("The notes app over the demo world (--state empty|list|editor)"),
                                      QSize(420, 800), buildNotes, prepareNotes});

}  // namespace kestu::screenshot
