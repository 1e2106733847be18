// The workspace's document widgets: the block editor with every line kind,
// its bar with and without the focus, attachment rows found and missing and
// the hint of an empty editor; the document reader as a page and as a slide,
// with a spoiler hidden or uncovered.
#include <QtCore/QCoreApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QTextCursor>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/block_editor/block_editor.h"
#include "app/screens/work/doc_reader.h"
#include "app/spaces/markdown_lite.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/scene_media.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// Sets up two scenes, a column of three block editors and a single document reader. One text with
// every line kind fills the first editor and, with more lines appended, the page form of the
// reader, so both show the same material. Each build function gives its main widget an object
// name, and the matching prepare function finds it by that name to place the caret or uncover
// spoilers. The att: ids in the text have to equal the ids of the attachments passed along for a
// row to be found.
const QString kEveryKind = QStringLiteral(
    "# Launch plan\n## This week\n### Owners\nThe **first** draft, with *notes*, ~~old ideas~~, `code` and "
    "||a secret||.\n- Write the brief\n- Book the room\n1. Draft\n2. Review\n3. Publish\n- [x] Pick a date\n"
    "- [ ] Invite the team\n> Keep it short.\n> [!info] The deck lives in the canvas tab.\n---\n"
    "![sketch.jpg](att:8101)\n![budget.xlsx](att:8102)\nLast words.");

// Describes a file by its metadata only; no content stands behind it, and the size is the same for
// each file made here.
Attachment workSceneFile(std::uint64_t id, const char* name, const char* mime)
{
    Attachment file;
    file.set_id(id);
    file.set_filename(name);
    file.set_mime_type(mime);
    file.set_size(48213);
    return file;
}

QWidget* buildBlockEditors(const SceneOptions&)
{
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);

    BlockEditorArgs main;
    main.initialText = kEveryKind;
    // The picture is at hand; the spreadsheet is not among the attachments.
    main.attachments = {sceneCachedPicture(8101, 640, 360, QColor(0x7a, 0xa7, 0xd9))};
    // Both callbacks finish at once with nothing, so the bar has its handlers but no picker is
    // needed.
    main.onAttach = []() -> QCoro::Task<std::optional<Attachment>> { co_return std::nullopt; };
    main.onLink = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    main.scrollable = true;
    main.insets = QMargins(16, 0, 16, 24);
    auto* editor = new BlockEditor(main, board);
    editor->setObjectName(QStringLiteral("focusedEditor"));
    // Stretch 1 gives this editor the height the two short ones below leave over.
    column->addWidget(editor, 1);

    // No attachments are passed here, so the row for 8199 has nothing to match.
    BlockEditorArgs task;
    task.initialText = QStringLiteral("- [ ] Call the printer\n![missing.pdf](att:8199)");
    task.barWhenFocused = true;
    task.minLines = 2;
    task.insets = QMargins(16, 12, 16, 12);
    task.onAttach = main.onAttach;
    column->addWidget(new BlockEditor(task, board));

    // Without any initial text this editor shows the hint.
    BlockEditorArgs empty;
    empty.barWhenFocused = true;
    empty.minLines = 2;
    empty.insets = QMargins(16, 12, 16, 12);
    column->addWidget(new BlockEditor(empty, board));
    return board;
}

// Focuses the first editor alone; the other two have barWhenFocused set and stay without the
// focus.
void prepareBlockEditors(QWidget* root, const SceneOptions&)
{
    sceneWait(300);
    auto* editor = root->findChild<BlockEditor*>(QStringLiteral("focusedEditor"));
    if (!editor)
        return;
    // A caret that does not blink: every drawing shows it.
    QApplication::setCursorFlashTime(0);
    editor->field()->setFocus();
    // The caret in the quote line: its button is tinted.
    const int quote = int(editor->editorText().indexOf(QChar(marker::quote)));
    QTextCursor cursor = editor->field()->textCursor();
    // With the quote marker at position 200 the caret lands at 203, inside the words of the quote.
    cursor.setPosition(quote + 3);
    editor->field()->setTextCursor(cursor);
    sceneWait(100);
    // Moving the caret can scroll the field to it, so the view is put back to the top.
    editor->field()->verticalScrollBar()->setValue(0);
}

QWidget* buildDocReader(const SceneOptions& options)
{
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(24, 20, 24, 20);
    DocReaderArgs args;
    args.onChanged = [](const QString&) {};
    args.onOpenDoc = [](std::int64_t) {};
    // The key itself is the switch and its value is not read, so slide and revealed can be given
    // together.
    if (options.state.contains(QStringLiteral("slide"))) {
        QTextCharFormat style;
        style.setProperty(QTextFormat::FontPixelSize, 28.0);
        args.style = style;
        args.textAlign = Qt::AlignHCenter;
        args.text = QStringLiteral(
            "# Quarter review\n\nRevenue **up 12%**, costs ||flat||\n1. Hiring\n\n1. Launch\n- [x] Budget signed");
    } else {
        // The extra lines add list items typed with the numbers 5 and 7, and a link to another
        // document.
        args.text = kEveryKind + QStringLiteral("\n5. typed five\n7. typed seven\nSee [the brief](doc:42).");
        args.attachments = {sceneCachedPicture(8101, 640, 360, QColor(0x7a, 0xa7, 0xd9)),
                            workSceneFile(8102, "budget.xlsx",
                                          "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")};
    }
    auto* reader = new DocReader(args, board);
    reader->setObjectName(QStringLiteral("reader"));
    column->addWidget(reader);
    // The stretch takes the spare height, so the reader keeps to the top.
    column->addStretch(1);
    return board;
}

void prepareDocReader(QWidget* root, const SceneOptions& options)
{
    sceneWait(300);
    auto* reader = root->findChild<DocReader*>(QStringLiteral("reader"));
    if (!reader || !options.state.contains(QStringLiteral("revealed")))
        return;
    // Uncover every spoiler by tapping it.
    for (int b = 0; b < reader->parsedBlocks().size(); ++b) {
        // Parsing the block's text again gives the runs whose index s is used both for the spoiler
        // flag and for pointOfRun.
        const QList<MdSpan> runs = parseMarkdownInline(reader->parsedBlocks()[b].text);
        for (int s = 0; s < runs.size(); ++s) {
            const std::optional<QPointF> at = reader->pointOfRun(b, s);
            if (!runs[s].spoiler || !at)
                continue;
            // The press reports the left button as held and the release reports none, as Qt does
            // for a real click.
            QMouseEvent down(QEvent::MouseButtonPress, *at, reader->mapToGlobal(*at), Qt::LeftButton,
                             Qt::LeftButton, Qt::NoModifier);
            QMouseEvent up(QEvent::MouseButtonRelease, *at, reader->mapToGlobal(*at), Qt::LeftButton,
                           Qt::NoButton, Qt::NoModifier);
            // sendEvent delivers before it returns, so events on the stack are enough, and the
            // next run's point is asked for after this tap.
            QCoreApplication::sendEvent(reader, &down);
            QCoreApplication::sendEvent(reader, &up);
        }
    }
}

}  // namespace

KESTU_SCENE(QStringLiteral("block-editor"), {QStringLiteral("The block editor: every line kind, the format bar with "
                                                             "and without the focus, attachment rows, the hint"),
                                              QSize(1280, 900), buildBlockEditors, prepareBlockEditors});

KESTU_SCENE(QStringLiteral("doc-reader"),
            {QStringLiteral("The document reader (--state page|slide, revealed: spoilers uncovered)"), QSize(1280, 900),
             buildDocReader, prepareDocReader});

}  // namespace kestu::screenshot
