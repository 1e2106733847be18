// The shared prompt and sheet pieces: the ask-text card over a window, and a
// docked and a floating input sheet with their header rows.
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/widgets/ask_text.h"
#include "app/widgets/form_rows.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/segmented_tabs.h"
#include "app/widgets/sheet_kit.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// Just a background. The prompt needs a widget to open over, so prepareAskText adds it after this
// one has been built.
QWidget* buildAskText(const SceneOptions&) { return new Board; }

void prepareAskText(QWidget* board, const SceneOptions& options)
{
    // Only the starting text can be changed from the command line; without the state it is "Work".
    AskTextOptions ask;
    ask.initial = options.state.value(QStringLiteral("initial"), QStringLiteral("Work"));
    ask.message = QStringLiteral("Chats you add to a folder stay in the main list too.");
    // Takes the board and the options by value as parameters, so the coroutine's frame has its own
    // copies. This function returns while the prompt is still open, and its locals, the lambda
    // among them, are gone by then.
    auto asking = [](QWidget* board, AskTextOptions ask) -> QCoro::Task<void> {
        co_await askText(board, QStringLiteral("Save"), QStringLiteral("Folder name"), QStringLiteral("Rename folder"),
                         ask);
    };
    runLogged(asking(board, ask), QStringLiteral("scene"));
}

// Returns a new widget on each call. The two sheets need a body each, as a widget can have one
// parent at a time.
QWidget* formBody(const QString& hint)
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new InsetField({.hint = hint}));
    // This field may grow to three lines, while the one above keeps the default limit.
    column->addWidget(new InsetField({.hint = QStringLiteral("Description"), .maxLines = 3}));
    return body;
}

QWidget* buildKeyboardSheet(const SceneOptions& options)
{
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    // The stretch comes before the sheets, so they are pushed to the bottom of the board, the
    // floating one above the docked one.
    column->addStretch(1);
    // True for exactly "1"; any other value counts as not busy. It reaches the docked sheet's
    // header alone.
    const bool busy = options.state.value(QStringLiteral("busy")) == QLatin1String("1");
    // The flag after the margins is what tells the two sheets apart: true floats, false docks.
    // This header has no action, while the docked one gets an empty function, so the pair covers a
    // header button without and with something to call.
    auto* floating = new KeyboardSheet(formBody(QStringLiteral("Task title")), QMargins(16, 8, 16, 16), true,
                                       new SheetHeader(QStringLiteral("New task"), QStringLiteral("Add"), {}));
    column->addWidget(floating);
    auto* docked = new KeyboardSheet(formBody(QStringLiteral("Room name")), QMargins(16, 8, 16, 16), false,
                                     new SheetHeader(
                                         QStringLiteral("Add room"), QStringLiteral("Create"), [] {}, busy));
    column->addWidget(docked);
    return board;
}

// Puts one of each form row on a single board, with fixed values, so that a change in their shared
// look shows in one picture. The options are not read.
QWidget* buildFormKit(const SceneOptions&)
{
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    // Stands in for the callbacks, so the rows count as having an action though pressing them
    // changes nothing.
    auto nothing = [] {};
    column->addWidget(new FormTextField({.text = QStringLiteral("Team offsite"), .title = true, .maxLines = 1}));
    column->addWidget(new FormSection(
        QStringLiteral("Details"),
        {new FormRow(QStringLiteral("Date"), QStringLiteral("Fri, 18 Dec"), Icons::bookmark, nothing),
         new FormInputRow(QStringLiteral("Price"), QStringLiteral("12.50"), QStringLiteral("0"), QStringLiteral("EUR")),
         new FormSegmentRow(QStringLiteral("Repeat"),
                            {QStringLiteral("Never"), QStringLiteral("Daily"), QStringLiteral("Weekly")}, 2,
                            [](int) {}),
         new FormCheckRow(QStringLiteral("Remind me"), true, nothing)},
        true));
    // The two rows differ in their flag, so a ticked and an unticked item are seen next to each
    // other.
    column->addWidget(new FormSection(
        QStringLiteral("Checklist"),
        {new FormEditRow(QStringLiteral("Book the room"), true, nothing, nothing, QStringLiteral("Item")),
         new FormEditRow(QStringLiteral("Order lunch"), false, nothing, nothing, QStringLiteral("Item"))}));
    // A section with nullopt has no caption. Its rows show three forms of the same control: plain
    // with an icon, busy, and destructive. The flags go by position, so Saving has to pass a false
    // before its true, while Delete event stops at the first flag.
    column->addWidget(
        new FormSection(std::nullopt, {new FormActionRow(QStringLiteral("Save"), nothing, Icons::check),
                                       new FormActionRow(QStringLiteral("Saving"), nothing, {}, false, true),
                                       new FormActionRow(QStringLiteral("Delete event"), nothing, {}, true)}));
    column->addSpacing(16);
    column->addWidget(new SegmentedTabs({QStringLiteral("Products"), QStringLiteral("Orders"), QStringLiteral("Books")},
                                        1, [](int) {}, {2}));
    // Keeps the rows at their natural height at the top; without it the spare height would be
    // shared out among them.
    column->addStretch(1);
    return board;
}

}  // namespace

// No second step: the rows are drawn as built.
KESTU_SCENE(QStringLiteral("form-kit"),
            {QStringLiteral("the form rows of editing sheets, and segmented tabs"), QSize(420, 900), buildFormKit, {}});
// The second step opens the prompt, so without it the picture would be an empty board.
KESTU_SCENE(QStringLiteral("ask-text"),
            {QStringLiteral("the text prompt over a window"), QSize(420, 560), buildAskText, prepareAskText});
KESTU_SCENE(QStringLiteral("keyboard-sheet"),
            {QStringLiteral("a floating and a docked input sheet with header rows; state busy=1"),
             QSize(420, 720),
             buildKeyboardSheet,
             {}});

}  // namespace kestu::screenshot
