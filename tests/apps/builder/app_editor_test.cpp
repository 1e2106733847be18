// The app editor offscreen against the fake server: adding pieces where
// they fit, moving and resizing them by whole cells, the icon, saving, the
// trial run; the piece sheet and the action lists; the data and rules tabs
// with renaming.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLineEdit>

#include "app/apps/builder/app_editor_parts.h"
#include "app/apps/builder/app_editor_screen.h"
#include "app/apps/builder/app_runner.h"
#include "app/apps/builder/built_apps.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/widgets/pressable.h"
#include "app/widgets/segmented_tabs.h"
#include "app/widgets/themed_dropdown.h"
#include "app/widgets/toast.h"
#include "tests/support/app_data_fixture.h"
#include "tests/support/await.h"
#include "tests/support/qt_print.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::waitUntil;

// A helper that returns a value cannot use ASSERT, so a refused document is recorded as a failure
// and an empty one returned.
AppDoc editorDoc(const char* json)
{
    auto doc = AppDoc::fromJson(AppJson::parse(json));
    EXPECT_TRUE(doc);
    return doc ? *doc : AppDoc{};
}

AppCellBox cells(int x, int y, int w, int h) { return AppCellBox{x, y, w, h}; }
// Turning a piece into a box lets a test compare position and size in one check.
AppCellBox boxOf(const AppPiece& piece) { return cells(piece.x, piece.y, piece.w, piece.h); }

// Deletes what the last rebuild let go.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// The value is looked up by its data, not by the text shown, so the tests do not depend on the
// wording of the choices. The choice may rebuild the cards around the dropdown, so callers should
// fetch their widgets again afterwards.
void choose(ThemedDropdown* dropdown, const QString& value)
{
    ASSERT_TRUE(dropdown);
    const int index = dropdown->findData(value);
    ASSERT_GE(index, 0) << value.toStdString();
    dropdown->setCurrentIndex(index);
    // Changing the index from code does not count as a choice by the user, so the signal for one
    // is sent by hand.
    Q_EMIT dropdown->activated(index);
    flushDeletes();
}

// The deferred deletions run at once, so a later search through the window cannot find widgets
// that the tap replaced. The tapped widget may be among those deleted.
void tapWidget(QWidget* widget)
{
    ASSERT_TRUE(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    flushDeletes();
}

// The window stands in for the app around the editor: it owns the editors, the sheets are searched
// for below it, and the toasts appear on it.
class AppEditorTest : public tests::AppDataFixture {
protected:
    void SetUp() override
    {
        AppDataFixture::SetUp();
        signIn({{anna, QStringLiteral("tok-anna")}});
        // The saved apps live in a list shared by the process. It is emptied here and in TearDown,
        // so the counts in the saving test start from zero.
        BuiltApps::docs().setValue({});
        window = std::make_unique<QWidget>();
        window->resize(420, 820);
        installAppMessenger(window.get());
    }
    void TearDown() override
    {
        // The window deletes the editor as its child, so the pointer is merely cleared. The window
        // must be gone before the base fixture takes down the services below it.
        editor = nullptr;
        window.reset();
        flushDeletes();
        BuiltApps::docs().setValue({});
        AppDataFixture::TearDown();
    }
    // An editor opened earlier is not closed by this. It stays a child of the window, and the
    // member points to the newest one.
    AppEditorScreen& open(const AppDoc& doc)
    {
        editor = new AppEditorScreen(doc, window.get());
        editor->setGeometry(window->rect());
        window->show();
        QCoreApplication::processEvents();
        return *editor;
    }
    // A closed sheet can remain in the window until its deletion runs, so visibility decides. Null
    // means that no sheet is open.
    PieceSheet* sheet() const
    {
        for (PieceSheet* open : window->findChildren<PieceSheet*>()) {
            if (open->isVisible())
                return open;
        }
        return nullptr;
    }
    // Closing is checked too: the events are handled and the deletions run before the sheet is
    // expected to be gone. Most tests call this before they look at the piece lists.
    void closeSheet()
    {
        ASSERT_TRUE(sheet());
        tapWidget(sheet()->doneButton());
        QCoreApplication::processEvents();
        flushDeletes();
        ASSERT_FALSE(sheet());
    }
    QString toastText() const { return appMessenger() ? appMessenger()->currentText() : QString(); }
    // Visibility is judged relative to the window, so a widget inside a hidden parent does not
    // count. The tests use this to reach the current tab, and fetch it again after each rebuild.
    template <class T>
    T* shown() const
    {
        for (T* found : window->findChildren<T*>()) {
            if (found->isVisibleTo(window.get()))
                return found;
        }
        return nullptr;
    }

    std::unique_ptr<QWidget> window;
    // This does not own the editor. A test that deletes it itself has to set it to null.
    AppEditorScreen* editor = nullptr;
};

// With no size given, the grid has the default 6 columns and 10 rows.
constexpr const char* kEmpty = R"({"v":1,"id":"e","name":"Empty"})";

// --- adding, moving, resizing -----------------------------------------------------------

TEST_F(AppEditorTest, NewPiecesGoWhereTheyFitThenIntoOneFreeCellThenNowhere)
{
    AppEditorScreen& e = open(editorDoc(kEmpty));
    e.addPiece(QStringLiteral("list"));
    ASSERT_TRUE(sheet()) << "the new piece's sheet opens at once";
    closeSheet();
    e.addPiece(QStringLiteral("value"));
    closeSheet();
    ASSERT_EQ(e.doc().pieces.size(), 2u);
    // These references point into the document's list of pieces. Adding another piece may move
    // that list, so they are not used after the button is added below.
    const AppPiece& list = e.doc().pieces[0];
    EXPECT_EQ(list.id, QStringLiteral("p1"));
    EXPECT_EQ(boxOf(list), cells(0, 0, 6, 4));
    const AppPiece& value = e.doc().pieces[1];
    // The list fills rows 0 to 3 across the whole width, so the first free place for 3 × 2 cells
    // is at the left of row 4.
    EXPECT_EQ(boxOf(value), cells(0, 4, 3, 2));
    EXPECT_TRUE(list.label.isEmpty());

    // A new button carries the word for a button.
    e.addPiece(QStringLiteral("button"));
    ASSERT_TRUE(sheet());
    // The sheet shows the label that the piece already has, and closing it untouched keeps the
    // word.
    EXPECT_EQ(sheet()->labelField()->text(), QStringLiteral("Button"));
    closeSheet();
    EXPECT_EQ(e.doc().pieces.back().label, QStringLiteral("Button"));

    // Only (5, 9) is free: the list keeps what fits there, 1 × 1.
    AppEditorScreen& full = open(editorDoc(R"({"v":1,"id":"f","name":"F","pieces":[
        {"id":"p1","type":"text","x":0,"y":0,"w":6,"h":9},
        {"id":"p2","type":"text","x":0,"y":9,"w":5,"h":1}]})"));
    full.addPiece(QStringLiteral("list"));
    closeSheet();
    ASSERT_EQ(full.doc().pieces.size(), 3u);
    const AppPiece& squeezed = full.doc().pieces[2];
    EXPECT_EQ(boxOf(squeezed), cells(5, 9, 1, 1));
    EXPECT_EQ(squeezed.id, QStringLiteral("p3"));

    // Now nothing is free: a toast and no piece.
    full.addPiece(QStringLiteral("button"));
    EXPECT_FALSE(sheet());
    EXPECT_EQ(full.doc().pieces.size(), 3u);
    EXPECT_EQ(toastText(), QStringLiteral("The screen is full — move or shrink a piece"));
}

// The arguments are the grid of 6 by 10, the distance dragged in pixels, a cell of 40 pixels and
// whether the size changes instead of the place.
TEST_F(AppEditorTest, TheGhostSnapsByRoundedCellsFromTheDragStartWithinTheGrid)
{
    AppPiece piece;
    piece.x = 1;
    piece.y = 2;
    piece.w = 3;
    piece.h = 2;
    // The distance is divided by the cell size and rounded, then added to where the piece was: 59
    // / 40 = 1.475 gives one cell and x 2, while 60 / 40 = 1.5 gives two and x 3. When resizing,
    // (41, 79) is one and two cells, so 3 × 2 becomes 4 × 4. The far drags check the limits on
    // each side.
    const struct {
        QPointF pan;
        bool resize;
        AppCellBox box;
    } cases[] = {
        {{19, 0}, false, {1, 2, 3, 2}},
        {{20, 0}, false, {2, 2, 3, 2}},  // half a cell rounds away from zero
        {{59, 0}, false, {2, 2, 3, 2}},
        {{60, 0}, false, {3, 2, 3, 2}},
        {{-20, 0}, false, {0, 2, 3, 2}},
        {{4000, 0}, false, {3, 2, 3, 2}},  // stops at cols − w
        {{0, 4000}, false, {1, 8, 3, 2}},
        {{-4000, -4000}, false, {0, 0, 3, 2}},
        {{41, 79}, true, {1, 2, 4, 4}},
        {{-4000, 0}, true, {1, 2, 1, 2}},  // never narrower than one cell
        {{0, 4000}, true, {1, 2, 3, 8}},   // stops at rows − y
        {{4000, 0}, true, {1, 2, 5, 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(snapAppPiece(piece, 6, 10, c.pan, 40, c.resize), c.box)
            << c.pan.x() << "," << c.pan.y() << (c.resize ? " resize" : " move");
}

// The document changes once, on release. Until then the ghost carries the new place, and a drag
// must not be mistaken for the tap that opens the sheet.
TEST_F(AppEditorTest, DraggingAPieceShowsTheGhostAndDimsItUntilItLands)
{
    AppEditorScreen& e = open(editorDoc(R"({"v":1,"id":"d","name":"D","pieces":[
        {"id":"p1","type":"button","x":0,"y":0,"w":3,"h":1,"label":"Go"},
        {"id":"p2","type":"value","x":0,"y":3,"w":2,"h":2}]})"));
    ASSERT_TRUE(e.pieces());
    // The cell size depends on the window, so the drags below are given in cells and turned into
    // pixels.
    const double cell = e.pieces()->cellSize();
    ASSERT_GT(cell, 20);
    QWidget* handle = e.pieces()->placed(0);
    ASSERT_NE(handle, e.pieces()->views()[0]) << "the editor wraps every piece";

    const QPoint from = handle->rect().center();
    // 1.6 cells round to 2 and 3.4 to 3, so from (0, 0) the ghost goes to (2, 3). Both lie well
    // away from a half, so rounding to whole pixels cannot tip them over.
    const QPoint to = from + QPoint(int(std::lround(cell * 1.6)), int(std::lround(cell * 3.4)));
    QTest::mousePress(handle, Qt::LeftButton, {}, from);
    // In a move event no button changes, hence NoButton, but the left one is held. Without it in
    // the set of held buttons this would be a plain hover and not a drag.
    QMouseEvent move(QEvent::MouseMove, to, handle->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(handle, &move);
    ASSERT_TRUE(e.ghost());
    EXPECT_EQ(*e.ghost(), cells(2, 3, 3, 1));
    EXPECT_EQ(e.draggedPiece(), QStringLiteral("p1"));
    auto* dim = qobject_cast<QGraphicsOpacityEffect*>(handle->graphicsEffect());
    ASSERT_TRUE(dim);
    EXPECT_DOUBLE_EQ(dim->opacity(), 0.45);
    EXPECT_EQ(e.doc().pieces[0].x, 0) << "the piece stays until the drag ends";
    QTest::mouseRelease(handle, Qt::LeftButton, {}, to);
    // Landing may rebuild the grid, so the old handles must not be used after this. The test
    // fetches them again before the next drag and the tap.
    flushDeletes();
    EXPECT_FALSE(e.ghost());
    EXPECT_EQ(boxOf(e.doc().pieces[0]),
              cells(2, 3, 3, 1)) << "dropped onto the other piece: accepted";
    EXPECT_EQ(e.doc().pieces.size(), 2u);
    EXPECT_FALSE(sheet()) << "a drag is no tap";

    // The grip in the corner resizes.
    handle = e.pieces()->placed(1);
    QWidget* grip = nullptr;
    for (QWidget* child : handle->findChildren<QWidget*>()) {
        // The grip is recognised by its size of 18 by 18 pixels, so this has to change along with
        // it.
        if (child->size() == QSize(18, 18))
            grip = child;
    }
    ASSERT_TRUE(grip);
    const QPoint at(9, 9);
    // Two cells to the right widen the piece from 2 to 4. Upwards, -0.6 rounds to -1, and the
    // height goes from 2 to 1. The position stays as it was.
    const QPoint pulled = at + QPoint(int(std::lround(cell * 2)), int(std::lround(cell * -0.6)));
    QTest::mousePress(grip, Qt::LeftButton, {}, at);
    QMouseEvent pull(QEvent::MouseMove, pulled, grip->mapToGlobal(QPointF(pulled)), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(grip, &pull);
    QTest::mouseRelease(grip, Qt::LeftButton, {}, pulled);
    flushDeletes();
    const AppPiece& grown = e.doc().pieces[1];
    EXPECT_EQ(boxOf(grown), cells(0, 3, 4, 1));

    // A tap opens the piece's sheet and changes nothing.
    handle = e.pieces()->placed(0);
    // Press and release happen at one point near the corner opposite the grip, so this is neither
    // a move nor a resize.
    QTest::mouseClick(handle, Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->labelField()->text(), QStringLiteral("Go"));
    closeSheet();
    EXPECT_EQ(e.doc().pieces[0].x, 2);
}

// The editor keeps to the same limits that the reader cuts to. A document past them would lose its
// surplus the next time it was read.
TEST_F(AppEditorTest, TheEditorRefusesPiecesVariablesRulesAndActionsPastTheirBounds)
{
    AppDoc doc = editorDoc(kEmpty);
    for (int i = 0; i < kAppMaxPieces; ++i) {
        AppPiece piece;
        piece.id = QStringLiteral("p%1").arg(i + 1);
        piece.type = QStringLiteral("text");
        // The pieces all lie on the same cell at (0, 0). That way the document is full while the
        // grid is nearly empty, and the refusal can come from the count alone.
        piece.w = 1;
        doc.pieces.push_back(piece);
    }
    for (int i = 0; i < kAppMaxVars; ++i)
        doc.vars.push_back({QStringLiteral("v%1").arg(i), QStringLiteral("number"), QStringLiteral("0")});
    doc.rules.resize(std::size_t(kAppMaxRules));
    AppEditorScreen& e = open(doc);
    ASSERT_TRUE(e.doc().freeSpot(3, 1)) << "room on the grid, but not in the document";
    e.addPiece(QStringLiteral("button"));
    EXPECT_FALSE(sheet());
    EXPECT_EQ(e.doc().pieces.size(), std::size_t(kAppMaxPieces));
    // The message is the same as for a full grid.
    EXPECT_EQ(toastText(), QStringLiteral("The screen is full — move or shrink a piece"));

    // The tabs and the action list are built here on their own and called directly, so the limit
    // is tested in the methods that add and not in the state of a button.
    DataTab data(e.doc(), {});
    data.addVar();
    EXPECT_EQ(e.doc().vars.size(), std::size_t(kAppMaxVars));
    RulesTab rules(e.doc(), {});
    rules.addRule();
    EXPECT_EQ(e.doc().rules.size(), std::size_t(kAppMaxRules));
    // The action list is held outside the document; the editor is given a reference and works on
    // it in place.
    AppActions actions(std::size_t(kAppMaxActions), AppAction{QStringLiteral("add"), QStringLiteral("v0"), QStringLiteral("1")});
    ActionsEditor list(e.doc(), actions);
    list.addAction();
    EXPECT_EQ(actions.size(), std::size_t(kAppMaxActions));
}

// --- the header, saving, the trial run ---------------------------------------------------

TEST_F(AppEditorTest, TenIconPressesComeBackAndAStrangeIconStartsOver)
{
    AppEditorScreen& e = open(editorDoc(R"({"v":1,"id":"i","name":"I","icon":"timer"})"));
    QStringList seen;
    // The cycle has ten icons, so the tenth press arrives at "timer" again, where the test began.
    for (int i = 0; i < 10; ++i) {
        tapWidget(e.iconButton());
        seen << e.doc().icon;
    }
    EXPECT_EQ(seen, (QStringList{"list", "game", "star", "heart", "music", "note", "calc", "apps", "counter", "timer"}));
    // An icon name outside the cycle has no successor, so the cycle starts at "apps" instead of
    // failing.
    EXPECT_EQ(nextAppIconName(QStringLiteral("rocket")), QStringLiteral("apps"));
}

// The name field and the document are separate until the save. Saving trims the text, and puts a
// default name in place of a blank one.
TEST_F(AppEditorTest, SavingStoresOneAppUnderTheTypedOrBlankNameAndLeavingWithoutSavingKeepsIt)
{
    AppEditorScreen& e = open(editorDoc(R"({"v":1,"id":"s","name":"Old"})"));
    e.nameField()->setText(QStringLiteral("   "));
    EXPECT_EQ(e.doc().name, QStringLiteral("Old")) << "typing changes nothing until the save";
    tests::await(e.save());
    ASSERT_EQ(BuiltApps::docs().value().size(), 1u);
    EXPECT_EQ(BuiltApps::docs().value()[0].name, QStringLiteral("My app"));
    EXPECT_EQ(toastText(), QStringLiteral("Saved — it is on your apps screen"));
    EXPECT_EQ(e.nameField()->text(), QStringLiteral("   ")) << "the field keeps what was typed";

    e.nameField()->setText(QStringLiteral("  Tea  "));
    e.addPiece(QStringLiteral("value"));
    closeSheet();
    tests::await(e.save());
    // The second save has the same id, "s", and so replaces the stored app instead of adding one.
    ASSERT_EQ(BuiltApps::docs().value().size(), 1u) << "one app, saved twice";
    EXPECT_EQ(BuiltApps::docs().value()[0].name, QStringLiteral("Tea"));
    EXPECT_EQ(BuiltApps::docs().value()[0].pieces.size(), 1u);
    // The list in memory is up to date when save() is done, but the copy on the server may arrive
    // later.
    ASSERT_TRUE(waitUntil([&] { return appData.count({"builder", "apps.101"}) > 0; }));

    // Changes left unsaved stay in the editor.
    e.addPiece(QStringLiteral("button"));
    closeSheet();
    // Deleting the editor stands for leaving the screen. The stored app still has the one value
    // piece, so the new button was not written on the way out.
    delete editor;
    editor = nullptr;
    EXPECT_EQ(BuiltApps::docs().value()[0].pieces.size(), 1u);
}

// The variable n starts at 0 and the open rule adds 5, so its value tells how often the app has
// started: 5 is one fresh run, 10 would be a second one on old values.
TEST_F(AppEditorTest, TryingRunsAFreshCopyWithoutTabsAndKeepsNothing)
{
    AppEditorScreen& e = open(editorDoc(R"({"v":1,"id":"t","name":"T",
        "vars":[{"name":"n","kind":"number","initial":"0"}],
        "pieces":[{"id":"p1","type":"value","x":0,"y":0,"w":3,"h":2,"var":"n"}],
        "rules":[{"when":"open","do":[{"op":"add","var":"n","value":"5"}]}]})"));
    EXPECT_TRUE(e.tabs());
    tapWidget(e.tryButton());
    ASSERT_TRUE(e.trying());
    ASSERT_TRUE(e.runner());
    EXPECT_FALSE(shown<SegmentedTabs>()) << "the tabs make room for the app";
    // The runner starts in its own time, and the open rule belongs to the start, so the value is
    // read after running() is true.
    ASSERT_TRUE(waitUntil([&] { return e.runner()->running(); }));
    EXPECT_EQ(e.runner()->machine().valueOf(QStringLiteral("n")), AppValue(5)) << "the open rule ran once";
    // The action is given straight to the machine, which moves n to 6. That marks this run, so a
    // restart can be told from a run that merely went on.
    e.runner()->machine().run({{QStringLiteral("add"), QStringLiteral("n"), QStringLiteral("1")}});
    EXPECT_EQ(e.runner()->machine().valueOf(QStringLiteral("n")), AppValue(6));

    // A new icon is a new document: the run starts again.
    AppRunner* first = e.runner();
    tapWidget(e.iconButton());
    // The old pointer is just compared and not followed, because its runner may already be
    // deleted.
    ASSERT_NE(e.runner(), first);
    ASSERT_TRUE(waitUntil([&] { return e.runner()->running(); }));
    // Back at 5 and not 6 or 11: the new run took its values from the document and not from the
    // run before.
    EXPECT_EQ(e.runner()->machine().valueOf(QStringLiteral("n")), AppValue(5));

    tapWidget(e.tryButton());
    EXPECT_FALSE(e.runner());
    EXPECT_TRUE(e.tabs());
    tapWidget(e.tryButton());
    // The runner is checked for null in the condition too, since it may not exist yet.
    ASSERT_TRUE(waitUntil([&] { return e.runner() && e.runner()->running(); }));
    EXPECT_EQ(e.runner()->machine().valueOf(QStringLiteral("n")), AppValue(5)) << "fresh on each try";
    // The run worked on a copy, so the start value in the edited document is still the one that
    // was read.
    EXPECT_EQ(e.doc().vars[0].initial, QStringLiteral("0"));
    // Pending events are handled first, so a save that had been queued would have a chance to show
    // up in the count below.
    QCoreApplication::processEvents();
    EXPECT_EQ(appData.count({"built.t", "values.101"}), 0u) << "a trial run saves nothing";
}

// --- the piece sheet -----------------------------------------------------------------------

TEST_F(AppEditorTest, ThePieceSheetOffersTheFieldsOfItsType)
{
    // The label field and the variable picker are independent of each other: a switch has both, a
    // pad neither. There is one heading for each event of the type, so text, value and list have
    // none.
    const struct {
        const char* type;
        bool label;
        bool picker;
        QStringList headings;
    } cases[] = {
        {"text", true, false, {}},
        {"value", false, true, {}},
        {"list", false, true, {}},
        {"button", true, false, {"When «pressed»"}},
        {"switch", true, true, {"When «changed»"}},
        {"slider", true, true, {"When «changed»"}},
        {"input", true, true, {"When «changed»"}},
        {"pad", false, false, {"When «▲»", "When «▼»", "When «◀»", "When «▶»"}},
        {"ab", false, false, {"When «A»", "When «B»"}},
    };
    for (const auto& c : cases) {
        AppEditorScreen& e = open(editorDoc(kEmpty));
        e.addPiece(QString::fromLatin1(c.type));
        // From here to the end of the loop body, open is the sheet and hides the fixture's method
        // of that name, which has already been called above.
        PieceSheet* open = sheet();
        ASSERT_TRUE(open) << c.type;
        // The accessors give null for a field that the type does not have, so turning them into a
        // bool tells whether it is offered.
        EXPECT_EQ(bool(open->labelField()), c.label) << c.type;
        EXPECT_EQ(bool(open->varPicker()), c.picker) << c.type;
        EXPECT_EQ(open->eventHeadings(), c.headings) << c.type;
        EXPECT_TRUE(open->deleteButton()) << c.type;
        closeSheet();
        // Every event of the type now holds a list, empty as it is.
        QStringList events;
        // The sheet creates a list for each event it shows, in the order of eventsOf(). For types
        // without events both sides of the comparison are empty.
        for (const auto& [event, actions] : e.doc().pieces.back().on) {
            events << event;
            EXPECT_TRUE(actions.empty());
        }
        EXPECT_EQ(events, eventsOf(QString::fromLatin1(c.type))) << c.type;
        // Each round removes its editor, so the next type starts in a window without the pieces
        // and sheets of this one.
        delete editor;
        editor = nullptr;
    }
}

// The words go into the document while they are typed, so there is nothing left to apply or take
// back when the sheet closes.
TEST_F(AppEditorTest, TheSheetKeepsTheWordsHoweverItClosesAndDeletesWithoutAQuestion)
{
    AppEditorScreen& e = open(editorDoc(R"({"v":1,"id":"w","name":"W","pieces":[
        {"id":"p1","type":"switch","x":0,"y":0,"w":6,"h":1,"label":"Lamp"},
        {"id":"p2","type":"text","x":0,"y":1,"w":6,"h":1}]})"));
    e.editPiece(QStringLiteral("p1"));
    ASSERT_TRUE(sheet());
    // With the old text selected, the first key replaces "Lamp" instead of adding to it.
    sheet()->labelField()->selectAll();
    QTest::keyClicks(sheet()->labelField(), QStringLiteral(" Porch  "));
    tapWidget(sheet()->cancelButton());
    QCoreApplication::processEvents();
    EXPECT_EQ(e.doc().pieces[0].label, QStringLiteral(" Porch  ")) << "Cancel undoes nothing; not trimmed";

    // Escape dismisses it; the words stay all the same.
    e.editPiece(QStringLiteral("p1"));
    ASSERT_TRUE(sheet());
    sheet()->labelField()->setText(QStringLiteral("Porch {x}"));
    // The key goes to the sheet itself, as a press outside the fields would.
    QTest::keyClick(sheet(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    flushDeletes();
    EXPECT_FALSE(sheet());
    EXPECT_EQ(e.doc().pieces[0].label, QStringLiteral("Porch {x}"));

    e.editPiece(QStringLiteral("p2"));
    tapWidget(sheet()->deleteButton());
    QCoreApplication::processEvents();
    flushDeletes();
    EXPECT_FALSE(sheet());
    ASSERT_EQ(e.doc().pieces.size(), 1u);
    EXPECT_EQ(e.doc().pieces[0].id, QStringLiteral("p1"));
    EXPECT_EQ(e.pieces()->views().size(), 1u) << "the grid shows it gone";
}

// The editor writes into the list it was given, so the checks look at the list. It does not notice
// changes made from outside, and the test builds a new editor after each of those.
TEST_F(AppEditorTest, ActionListsAddChangeAndShowTheirVariables)
{
    AppDoc doc = editorDoc(R"({"v":1,"id":"a","name":"A",
        "vars":[{"name":"score","kind":"number","initial":"0"},{"name":"lives","kind":"number","initial":"3"}]})");
    AppActions actions;
    auto editor = std::make_unique<ActionsEditor>(doc, actions);
    editor->addAction();
    ASSERT_EQ(actions.size(), 1u);
    // A new action adds 1 to the first variable of the document. Without any variable the name
    // stays empty, as the bare document below shows.
    EXPECT_EQ(actions[0], (AppAction{"add", "score", "1"}));

    AppDoc bare = editorDoc(kEmpty);
    AppActions none;
    ActionsEditor(bare, none).addAction();
    EXPECT_EQ(none.at(0), (AppAction{"add", "", "1"}));

    // Changing the op rebuilds the card. The pending deletions run first, so the pickers of the
    // old card are not counted with the new ones.
    const auto pickers = [&] {
        flushDeletes();
        return editor->cards().at(0)->findChildren<VarPicker*>();
    };
    // add → push keeps the value; the source picker shows "—".
    choose(editor->cards().at(0)->findChild<ThemedDropdown*>(), QStringLiteral("push"));
    // The op alone changes. The old value "1" stays in the action although for a push the value
    // names a variable, and as no variable is called that, the second picker shows the dash.
    EXPECT_EQ(actions[0], (AppAction{"push", "score", "1"}));
    ASSERT_EQ(pickers().size(), 2);
    EXPECT_EQ(pickers()[1]->shownText(), QStringLiteral("—"));
    choose(pickers()[1]->dropdown(), QStringLiteral("lives"));
    EXPECT_EQ(actions[0].value, QStringLiteral("lives"));

    // An empty or unknown name is shown in a way that depends on the op: reset without a variable
    // applies to all of them, while for the others it means that nothing is chosen yet. The name
    // "gone" belongs to no variable of the document.
    const struct {
        const char* op;
        const char* variable;
        const char* shown;
    } empties[] = {{"reset", "", "all variables"}, {"toggle", "", "—"}, {"pop", "gone", "—"}};
    for (const auto& c : empties) {
        actions[0] = {QString::fromLatin1(c.op), QString::fromLatin1(c.variable), QString()};
        editor = std::make_unique<ActionsEditor>(doc, actions);
        ASSERT_EQ(pickers().size(), 1);
        EXPECT_EQ(pickers()[0]->shownText(), QString::fromUtf8(c.shown)) << c.op;
        // Opening the editor must not write a replacement for the unknown name, or looking at an
        // action would change the app.
        EXPECT_EQ(actions[0].variable, QString::fromLatin1(c.variable)) << "showing it changes nothing";
    }

    // A value is written as typed; the close button removes the action.
    actions[0] = {QStringLiteral("set"), QStringLiteral("score"), QString()};
    editor = std::make_unique<ActionsEditor>(doc, actions);
    auto* field = editor->cards().at(0)->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    // The leading space and the braces must arrive as typed, without trimming or checking.
    QTest::keyClicks(field, QStringLiteral(" {lives}0"));
    EXPECT_EQ(actions[0].value, QStringLiteral(" {lives}0"));
    editor->removeAction(0);
    EXPECT_TRUE(actions.empty());
    EXPECT_TRUE(editor->cards().empty());
}

// --- the data and rules tabs ---------------------------------------------------------------

TEST_F(AppEditorTest, NewVariablesTakeTheNextFreeDefaultName)
{
    AppEditorScreen& e = open(editorDoc(kEmpty));
    // Tab 1 holds the variables, tab 2 the rules and tab 0 the pieces.
    e.selectTab(1);
    for (int i = 0; i < 3; ++i) {
        // Adding a variable can rebuild the tab, so the old one is cleared away and the button
        // looked up anew in each round.
        flushDeletes();
        ASSERT_TRUE(shown<DataTab>());
        tapWidget(shown<DataTab>()->findChild<QWidget*>(QStringLiteral("addVar")));
    }
    QStringList names;
    for (const AppVar& var : e.doc().vars) {
        names << var.name;
        EXPECT_EQ(var.kind, QStringLiteral("number"));
        EXPECT_EQ(var.initial, QStringLiteral("0"));
    }
    EXPECT_EQ(names, (QStringList{"value1", "value2", "value3"}));

    AppDoc gap = editorDoc(R"({"v":1,"id":"g","name":"G","vars":[{"name":"value2"}]})");
    // With value2 as the one variable, value1 is free but value3 is chosen. Gaps are left open, as
    // with the ids of new pieces.
    EXPECT_EQ(nextVarName(gap, QStringLiteral("value")), QStringLiteral("value3"));
}

// The variable score is named in six places of different kinds: a binding, the targets of two
// actions, the sources of two pushes and a condition. The name "log" is used without being
// declared, so it must not stop a rename.
constexpr const char* kScored = R"({"v":1,"id":"r","name":"R",
    "vars":[{"name":"score","kind":"number","initial":"0"},{"name":"lives","kind":"number","initial":"3"}],
    "pieces":[{"id":"p1","type":"value","x":0,"y":0,"w":3,"h":2,"var":"score"},
              {"id":"p2","type":"button","x":0,"y":2,"w":3,"h":1,
               "on":{"press":[{"op":"add","var":"score","value":"1"},{"op":"push","var":"log","value":"score"}]}}],
    "rules":[{"when":"every","ms":1000,"if":{"var":"score","op":">","value":"3"},
              "do":[{"op":"set","var":"score","value":"0"},{"op":"push","var":"log","value":"score"}]}]})";

// Every place that names a variable, in the document's order.
QStringList namedPlaces(const AppDoc& doc)
{
    // This fits documents shaped like kScored and throws on others. For a push the value is the
    // name of a variable and is collected; for add and set the value is not, so those two are left
    // out. A missing condition gives an empty name, which shows up as a difference in the
    // comparison.
    const AppRule& rule = doc.rules.at(0);
    const AppActions& press = doc.pieces.at(1).on.at(0).second;
    return {doc.pieces[0].variable, press[0].variable, press[1].value, rule.cond ? rule.cond->variable : QString(),
            rule.actions[0].variable, rule.actions[1].value};
}

// The rename happens while the name is being typed, so each accepted text is carried through the
// document at once, and a refused one leaves everything at the last good name.
TEST_F(AppEditorTest, RenamingCarriesTheNameIntoEveryPlaceThatUsedIt)
{
    AppEditorScreen& e = open(editorDoc(kScored));
    e.selectTab(1);
    flushDeletes();
    // The field is fetched on each use, so the test does not hold on to one that a rebuild has
    // replaced.
    const auto nameField = [&](int i) { return shown<DataTab>()->nameFields().at(std::size_t(i)); };

    // The cases share one document and depend on their order: after the first, the variable is
    // called points, and the two refused names leave it so.
    const struct {
        const char* typed;  // appended after the field is emptied; "" clears it
        const char* name;
        const char* places;
    } cases[] = {
        {"points", "points", "points"},
        {"lives", "points", "points"},  // taken: stays
        {"   ", "points", "points"},    // blank: stays
    };
    for (const auto& c : cases) {
        nameField(0)->setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(e.doc().vars[0].name, QString::fromLatin1(c.name)) << c.typed;
        EXPECT_EQ(namedPlaces(e.doc()), QStringList(6, QString::fromLatin1(c.places))) << c.typed;
    }
    EXPECT_EQ(e.doc().vars[1].name, QStringLiteral("lives"));

    // Clearing letter by letter leaves the first letter.
    nameField(0)->setText(QStringLiteral("points"));
    // The cursor goes to the end because Backspace deletes to the left of it.
    nameField(0)->setCursorPosition(6);
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(nameField(0), Qt::Key_Backspace);
    // The text shrinks from "points" to "p", and each step renames. The sixth press would leave a
    // blank name, which is refused, so "p" remains.
    EXPECT_EQ(e.doc().vars[0].name, QStringLiteral("p"));
    EXPECT_EQ(namedPlaces(e.doc()), QStringList(6, QStringLiteral("p")));
}

// Places that still name a removed variable are orphans. A new variable must not take them over
// just because its name is for a moment the same while it is typed.
TEST_F(AppEditorTest, ANameThatPassesThroughADeletedVariablesNameLeavesItsPlacesAlone)
{
    AppEditorScreen& e = open(editorDoc(kScored));
    e.selectTab(1);
    flushDeletes();
    shown<DataTab>()->removeVar(0);
    flushDeletes();
    EXPECT_EQ(namedPlaces(e.doc()), QStringList(6, QStringLiteral("score"))) << "removal leaves the references";
    // The removal left lives as the first variable, so the new one is at index 1.
    tapWidget(shown<DataTab>()->findChild<QWidget*>(QStringLiteral("addVar")));
    ASSERT_EQ(e.doc().vars.size(), 2u);
    QLineEdit* field = shown<DataTab>()->nameFields().at(1);
    field->setFocus();
    field->selectAll();
    // On the way to "scored" the field holds "score" after the fifth letter. If the places were
    // matched at each key, the sixth would turn the orphans into "scored" as well.
    QTest::keyClicks(field, QStringLiteral("scored"));
    EXPECT_EQ(e.doc().vars[1].name, QStringLiteral("scored"));
    EXPECT_EQ(namedPlaces(e.doc()), QStringList(6, QStringLiteral("score")))
        << "the orphans named score before this field took the focus";

    // The piece bound to the removed name shows the empty choice.
    e.selectTab(0);
    e.editPiece(QStringLiteral("p1"));
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->varPicker()->shownText(), QStringLiteral("—"));
    closeSheet();
    // The sheet was opened and closed on a name it could not show, and the binding is still there,
    // so a variable with that name would be picked up again.
    EXPECT_EQ(e.doc().pieces[0].variable, QStringLiteral("score"));
}

// A list always starts empty, so a start text would have no effect. The text typed before is still
// kept in the document.
TEST_F(AppEditorTest, AListHasNoStartFieldAndKeepsItsStartText)
{
    AppEditorScreen& e = open(editorDoc(kScored));
    e.selectTab(1);
    flushDeletes();
    ASSERT_TRUE(shown<DataTab>()->startFields().at(1));
    QTest::keyClicks(shown<DataTab>()->startFields().at(1), QStringLiteral("9"));
    // The 9 goes behind the 3 that was read from the document, and the text is stored as it is
    // typed.
    EXPECT_EQ(e.doc().vars[1].initial, QStringLiteral("39"));
    choose(shown<DataTab>()->kindPickers().at(1), QStringLiteral("list"));
    EXPECT_EQ(e.doc().vars[1].kind, QStringLiteral("list"));
    // The list of start fields keeps one entry for each variable, with null where there is no
    // field, so its indexes match those of vars.
    EXPECT_FALSE(shown<DataTab>()->startFields().at(1));
    EXPECT_EQ(e.doc().vars[1].initial, QStringLiteral("39"));
}

TEST_F(AppEditorTest, RulesStartEverySecondAndTakeTheirPeriodAndConditionAsChosen)
{
    AppEditorScreen& e = open(editorDoc(kEmpty));
    // The variable is put into the document before the tab is opened, so the pickers built there
    // can offer it.
    e.doc().vars.push_back({QStringLiteral("n"), QStringLiteral("number"), QStringLiteral("0")});
    e.selectTab(2);
    flushDeletes();
    tapWidget(shown<RulesTab>()->findChild<QWidget*>(QStringLiteral("addRule")));
    ASSERT_EQ(e.doc().rules.size(), 1u);
    EXPECT_EQ(e.doc().rules[0], (AppRule{QStringLiteral("every"), 1000, std::nullopt, {}}));
    EXPECT_EQ(shown<RulesTab>()->captions(), (QStringList{"WHEN", "IF", "DO"}));

    // The period is kept between 100 milliseconds and one hour, the same limits as in the reader.
    // Text that is no number, or none at all, gives one second and not the last good period.
    const struct {
        const char* typed;
        int ms;
    } periods[] = {{"50", 100}, {"5000000", 3600000}, {"250", 250}, {"abc", 1000}, {"", 1000}};
    for (const auto& c : periods) {
        shown<RulesTab>()->periodFields().at(0)->setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(e.doc().rules[0].everyMs, c.ms) << c.typed;
    }

    choose(shown<RulesTab>()->condPickers().at(0)->dropdown(), QStringLiteral("n"));
    ASSERT_TRUE(e.doc().rules[0].cond);
    // Choosing a variable creates the condition with "==" and an empty value.
    EXPECT_EQ(*e.doc().rules[0].cond, (AppCond{"n", "==", ""}));
    choose(shown<RulesTab>()->opPickers().at(0), QStringLiteral(">="));
    EXPECT_EQ(e.doc().rules[0].cond->op, QStringLiteral(">="));
    // The empty choice removes the condition altogether, together with its comparison and value.
    // That is why the ">=" chosen above does not come back below.
    choose(shown<RulesTab>()->condPickers().at(0)->dropdown(), QString());
    EXPECT_FALSE(e.doc().rules[0].cond);
    choose(shown<RulesTab>()->condPickers().at(0)->dropdown(), QStringLiteral("n"));
    EXPECT_EQ(*e.doc().rules[0].cond, (AppCond{"n", "==", ""})) << "a new condition starts over";

    // "open" hides the period and keeps it.
    shown<RulesTab>()->periodFields().at(0)->setText(QStringLiteral("700"));
    choose(shown<RulesTab>()->whenPickers().at(0), QStringLiteral("open"));
    // As with the start fields, the entry is null while the rule has no period to show, and the
    // 700 typed before stays in the document.
    EXPECT_FALSE(shown<RulesTab>()->periodFields().at(0));
    EXPECT_EQ(e.doc().rules[0].everyMs, 700);
}

}  // namespace
}  // namespace kestu
