// The docs tab, the page editor, the storage tab and the visibility sheet of
// a work space, over the demo world's "Atlas office" or the scenes' own
// server: the docs tab loading, failed, empty, as a page tree, as boards and
// with a page in the reader; the editor in each of its save states and with
// its link sheet open; storage at its root, in a folder, restricted, loading
// and failed; the sheet of a task, presentation, storage entry and room.
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/screens/work/doc_editor.h"
#include "app/screens/work/work_doc_views.h"
#include "app/screens/work/work_docs.h"
#include "app/screens/work/work_storage.h"
#include "app/screens/work/work_visibility_sheet.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu_workspace.pb.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scenes.h"
#include "tools/screenshot/space_scene_server.h"

namespace kestu::screenshot {
namespace {

// Builds the docs tab, the page editor, the storage tab and the visibility sheet of a work space.
// Loading, failing and unanswered states come from the scenes' own server with a fixed chat id;
// the others use the demo world, adding or changing rows there before the widget reads them.
// Requests are coroutines that set a flag, and sceneSpin runs events until it is set, which makes
// them look synchronous to the scene. Build functions make the widget, and the editor and
// visibility scenes need a prepare step to change or cover it.
std::uint64_t workSceneOffice(DemoWorld& world)
{
    return world.value(QStringLiteral("SELECT id FROM chats WHERE title = 'Atlas office' AND kind = 'work'"));
}

// Fetches the documents of the space and returns only the text pages, waiting until the answer is
// there.
std::vector<WorkDoc> workScenePages(std::uint64_t space)
{
    std::vector<WorkDoc> pages;
    bool done = false;
    runLogged(
        [](std::uint64_t space, std::vector<WorkDoc>* out, bool* done) -> QCoro::Task<void> {
            auto asking = api::workDocs(session().api(), space);
            *out = co_await std::move(asking);
            *done = true;
        }(space, &pages, &done),
        QStringLiteral("scene: pages"));
    sceneSpin([&] { return done; });
    // The same request also brings other kinds, such as the canvas and presentation the boards
    // scene writes, and these are no pages for the editor.
    std::erase_if(pages, [](const WorkDoc& page) { return page.kind() != "doc"; });
    return pages;
}

// Writes one document and returns once the server has answered, so a tab made afterwards already
// finds it.
void workSceneWrite(WorkDocUpsertRequest request)
{
    bool done = false;
    runLogged(
        [](WorkDocUpsertRequest request, bool* done) -> QCoro::Task<void> {
            // The request was moved into the coroutine's frame and is moved on from there, so no
            // reference to the caller's copy remains.
            auto writing = api::upsertWorkDoc(session().api(), std::move(request));
            co_await std::move(writing);
            *done = true;
        }(std::move(request), &done),
        QStringLiteral("scene: write"));
    sceneSpin([&] { return done; });
}

QWidget* buildWorkDocsScene(const SceneOptions& options)
{
    const QString state = options.state.value(QStringLiteral("state"), QStringLiteral("tree"));
    WorkTabInputs in;
    in.role = QStringLiteral("author");
    in.shown = true;
    // Boards is the one state that shows the other half of the tab; the rest show pages.
    bool boards = state == QLatin1String("boards");
    if (state == QLatin1String("loading") || state == QLatin1String("failed")) {
        spaceRoomsSceneOwnServer(state);
        in.chatId = 4100;
    } else {
        DemoWorld& world = demoWorld(0);
        in.chatId = workSceneOffice(world);
        if (state == QLatin1String("empty")) {
            // A new work space with the signed-in user as its only member has no pages yet, which
            // gives the empty look without deleting anything from the office.
            const std::uint64_t me = session().user()->id();
            in.chatId = devserver::createChat(world.server->store(), QStringLiteral("work"),
                                              QStringLiteral("Quiet desk"), me, {me});
        }
        // The fresh drawing of a live check comes back to the same world.
        if (boards && world.value(QStringLiteral("SELECT COUNT(*) FROM work_docs WHERE chat_id = %1 AND kind = 'canvas'")
                                      .arg(in.chatId)) == 0) {
            // One canvas and one presentation are written together, so counting the canvases above
            // is enough to tell whether both were made. Their bodies are valid JSON with empty
            // lists.
            for (const auto& [kind, title, body] :
                 {std::tuple{"canvas", "Office layout", R"({"v":1,"items":[]})"},
                  std::tuple{"presentation", "Quarter review", R"({"v":1,"slides":[]})"}}) {
                WorkDocUpsertRequest request;
                request.set_chat_id(in.chatId);
                request.set_kind(kind);
                request.set_title(title);
                request.set_body(body);
                workSceneWrite(request);
            }
        }
    }
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    auto* docs = new WorkDocs(in, boards, {}, board);
    column->addWidget(docs);
    // Loading never finishes against its server, so waiting for it would hold up the scene.
    if (state != QLatin1String("loading"))
        sceneSpin([docs] { return !docs->isLoading(); });
    if (state == QLatin1String("reader")) {
        // The id is found by title among the loaded items, which is why the search comes after the
        // wait.
        std::uint64_t roadmap = 0;
        for (const WorkDoc& item : docs->items())
            if (item.title() == "Roadmap")
                roadmap = item.id();
        runLogged(docs->read(roadmap), QStringLiteral("scene: open the roadmap"));
        // Opening the page is asynchronous too; the scene goes on when the tab reports an open
        // item.
        sceneSpin([docs] { return docs->openItem().has_value(); });
    }
    return board;
}

QWidget* buildDocEditorScene(const SceneOptions& options)
{
    const QString state = options.state.value(QStringLiteral("state"), QStringLiteral("clean"));
    DocEditorInputs in;
    // A write that is never answered, or always refused, comes from the scenes' own server.
    if (state == QLatin1String("saving") || state == QLatin1String("failed")) {
        // The state saving maps to the server that does not answer, failed to the one that
        // refuses.
        spaceRoomsSceneOwnServer(state == QLatin1String("saving") ? QStringLiteral("loading") : state);
        in.chatId = 4100;
        // The page is made by hand, as there is no demo world behind this server to fetch it from.
        // Its chat id repeats the one in the inputs.
        WorkDoc page;
        page.set_id(4101);
        page.set_chat_id(4100);
        page.set_kind("doc");
        page.set_title("Roadmap");
        page.set_body("# Roadmap\nSee the handbook first.\n\n- [ ] Spring release\n- [ ] Summer offsite");
        in.page = page;
    } else {
        DemoWorld& world = demoWorld(0);
        in.chatId = workSceneOffice(world);
        in.pages = workScenePages(in.chatId);
        // The first page; an editor of an earlier drawing may have renamed it on leaving.
        const std::uint64_t first = world.value(
            QStringLiteral("SELECT MIN(id) FROM work_docs WHERE chat_id = %1 AND kind = 'doc'").arg(in.chatId));
        // The title is reset through a reference, so the list of pages and the copy handed over as
        // the open page agree. Just these local copies change, not the server's row.
        for (WorkDoc& page : in.pages)
            if (page.id() == first) {
                page.set_title("Handbook");
                in.page = page;
            }
    }
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    auto* editor = new DocEditor(in, board);
    column->addWidget(editor);
    return board;
}

// Leaves clean as built. The link state opens its sheet on the unchanged page, dirty stops after
// the edit, and the remaining states go on to save.
void prepareDocEditorScene(QWidget* root, const SceneOptions& options)
{
    const QString state = options.state.value(QStringLiteral("state"), QStringLiteral("clean"));
    auto* editor = root->findChild<DocEditor*>();
    if (!editor || state == QLatin1String("clean"))
        return;
    if (state == QLatin1String("link")) {
        // The task is not awaited, as the link sheet should stay open; the spin below only gives
        // it time to appear.
        runLogged(
            [](DocEditor* editor) -> QCoro::Task<void> {
                auto linking = editor->link();
                co_await std::move(linking);
            }(editor),
            QStringLiteral("scene: link sheet"));
        sceneSpin([] { return false; }, 300);
        return;
    }
    // Changing the title makes the page differ from what was loaded: "Handbook" becomes "Handbook
    // (new)". Without an edit there would be nothing to save.
    editor->titleField()->setPlainText(editor->titleField()->toPlainText() + QStringLiteral(" (new)"));
    if (state == QLatin1String("dirty"))
        return;
    runLogged(editor->save(), QStringLiteral("scene: save"));
    // The states saving and failed wait for their own save state; any other that gets this far
    // waits for saved.
    const DocSaveState wanted = state == QLatin1String("saving") ? DocSaveState::saving
                                : state == QLatin1String("failed") ? DocSaveState::failed
                                                                   : DocSaveState::saved;
    sceneSpin([editor, wanted] { return editor->saveState() == wanted; });
}

QWidget* buildWorkStorageScene(const SceneOptions& options)
{
    const QString state = options.state.value(QStringLiteral("state"), QStringLiteral("root"));
    WorkTabInputs in;
    // The role is a plain member's, so that the folder's rule decides what is shown and not an
    // author's rights.
    in.role = QStringLiteral("member");
    in.shown = true;
    std::uint64_t open = 0;
    if (state == QLatin1String("loading") || state == QLatin1String("failed")) {
        spaceRoomsSceneOwnServer(state);
        in.chatId = 4100;
    } else {
        // bob, an editor, sees into folders; dave, a plain member outside Finance, may be kept out.
        const bool restricted = state == QLatin1String("restricted");
        DemoWorld& world = demoWorld(restricted ? 3 : 1);
        in.chatId = workSceneOffice(world);
        // The folder is looked up in every demo state, since its rule is written even when the
        // root is shown.
        open = world.value(QStringLiteral("SELECT id FROM work_docs WHERE chat_id = %1 AND kind = 'storage' AND "
                                          "title = 'Maps'")
                               .arg(in.chatId));
        // Maps opens only for Finance in the restricted picture.
        const std::uint64_t finance =
            world.value(QStringLiteral("SELECT id FROM space_roles WHERE chat_id = %1 AND name = 'Finance'").arg(in.chatId));
        // The rule is written in both directions because the demo world is shared between
        // drawings: "all" takes back what an earlier restricted picture left. It has to happen
        // before the tab loads its entries.
        world.server->store().run(QStringLiteral("UPDATE work_docs SET open_by = ? WHERE id = ?"),
                                  {restricted ? QStringLiteral("roles:%1").arg(finance) : QStringLiteral("all"),
                                   qint64(open)});
        // From here on 0 means that no folder is opened.
        if (state == QLatin1String("root"))
            open = 0;
    }
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    auto* storage = new WorkStorage(in, board);
    column->addWidget(storage);
    if (state != QLatin1String("loading"))
        sceneSpin([storage] { return !storage->isLoading(); });
    if (open != 0) {
        runLogged(storage->read(open), QStringLiteral("scene: open a folder"));
        // The folder may still be unset while the answer is on its way, so it is checked before
        // its id is compared.
        sceneSpin([storage, open] { return storage->folder() && storage->folder()->id() == open; });
    }
    return board;
}

QWidget* buildWorkVisibilityScene(const SceneOptions&)
{
    DemoWorld& world = demoWorld(0);
    auto* board = new Board;
    // The property carries the space's id from the build step to the prepare step, which receives
    // nothing but the widget and the options.
    board->setProperty("workSpace", QVariant::fromValue(workSceneOffice(world)));
    return board;
}

// Opens the sheet over the otherwise empty board, with "all" as the rule for seeing and the role
// rule for editing.
void prepareWorkVisibilityScene(QWidget* root, const SceneOptions& options)
{
    const QString kind = options.state.value(QStringLiteral("state"), QStringLiteral("task"));
    const std::uint64_t space = root->property("workSpace").toULongLong();
    DemoWorld& world = demoWorld(0);
    const std::uint64_t editors =
        world.value(QStringLiteral("SELECT id FROM space_roles WHERE chat_id = %1 AND name = 'Editors'").arg(space));
    // A rule naming a role the space has, and one it no longer has (shown by its id).
    const QString roles = QStringLiteral("roles:%1,987654").arg(editors);
    WorkVisibilityOptions flags;
    flags.editBy = roles;
    flags.presentation = kind == QLatin1String("presentation");
    flags.storage = kind == QLatin1String("storage");
    // Presentations and storage entries are sent as the kind "doc" and told apart by the flags:
    // storage gives "doc" with flags.storage set, while room stays "room" with both flags off.
    const QString sent = kind == QLatin1String("presentation") || kind == QLatin1String("storage") ? QStringLiteral("doc")
                                                                                                  : kind;
    runLogged(
        [](QWidget* root, std::uint64_t space, QString kind, WorkVisibilityOptions flags) -> QCoro::Task<void> {
            auto showing = showWorkVisibilitySheet(root, space, 1, std::move(kind), QStringLiteral("all"), flags);
            co_await std::move(showing);
        }(root, space, sent, flags),
        QStringLiteral("scene: who sees"));
    // Nothing is tested here; the spin gives the sheet time to open and load its role chips.
    sceneSpin([] { return false; }, 600);
}

}  // namespace

// The folder is opened during the build, so no prepare step is needed.
KESTU_SCENE(QStringLiteral("work-storage"),
            {QStringLiteral("The storage tab of a work space (--state loading|root|folder|restricted|failed)"),
             QSize(1280, 860), buildWorkStorageScene, {}});

KESTU_SCENE(QStringLiteral("work-visibility"),
            {QStringLiteral("Who sees a workspace item, with role chips (--state task|presentation|storage|room)"),
             QSize(1280, 860), buildWorkVisibilityScene, prepareWorkVisibilityScene});

KESTU_SCENE(QStringLiteral("work-docs"),
            {QStringLiteral("The docs tab of a work space (--state loading|failed|empty|tree|boards|reader)"),
             QSize(1280, 860), buildWorkDocsScene, {}});

// The edit and the save belong to the prepare step, which finds the editor as a child of the
// board.
KESTU_SCENE(QStringLiteral("doc-editor"),
            {QStringLiteral("The page editor (--state clean|dirty|saving|saved|failed|link)"), QSize(1280, 860),
             buildDocEditorScene, prepareDocEditorScene});

}  // namespace kestu::screenshot
