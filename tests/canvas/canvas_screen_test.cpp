// The canvas screen against the fake server: what the header and toolbar
// show and do, the lock toggle, leaving only once saved, and dialog answers
// that arrive after a push took their item.
#include <functional>

#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media_pick/media_pick_sheet.h"
#include "app/screens/work/canvas/canvas_arrow_dialog.h"
#include "app/screens/work/canvas/canvas_board.h"
#include "app/screens/work/canvas/canvas_gestures.h"
#include "app/screens/work/canvas/canvas_permissions.h"
#include "app/screens/work/canvas/canvas_style_sheet.h"
#include "app/screens/work/canvas/canvas_toolbar.h"
#include "app/screens/work/canvas/work_canvas.h"
#include "app/widgets/window_modal.h"
#include "tests/support/api_fixture.h"
#include "tests/support/await.h"
#include "tests/support/temp_app_folder.h"
#include "tests/support/wait.h"

namespace kestu {
namespace {

using tests::await;
using tests::waitUntil;

// Three items, all owned by "1", the user id SetUp gives the screen. Note "a" covers x 100 to 300
// and y 100 to 200 and is free; rectangle "b" covers x 500 to 700 at the same height and is
// locked; "ab" joins them. The pointer tests aim at these rectangles, so moving an item here means
// changing their coordinates too.
constexpr const char* kScreenBody
    = R"({"v":1,"items":[{"id":"a","k":"note","x":100,"y":100,"w":200,"h":100,"owner":"1"},)"
      R"({"id":"b","k":"rect","x":500,"y":100,"w":200,"h":100,"owner":"1","l":true},)"
      R"({"id":"ab","k":"arrow","a":"a","b":"b","ap":1,"bp":3,"owner":"1"}],"foreignBy":"all"})";

class CanvasScreenTest : public tests::ApiFixture {
protected:
    void SetUp() override
    {
        // The base comes first because the screen below is built on its api, and the tests script
        // its server.
        ApiFixture::SetUp();
        open();
        WorkDoc doc;
        doc.set_id(9);
        doc.set_kind("canvas");
        doc.set_title("Plan");
        doc.set_body(kScreenBody);
        doc.set_created_by_id(1);
        window.resize(1000, 800);
        // The fields are the chat (3), the document, a board that may be edited, a user who does
        // not govern it, and that user's id. The window is passed as the parent, which is why the
        // tests look for dialogs with window.findChild. The callback counts how often the screen
        // asks to be closed.
        screen = new WorkCanvas(api, {3, doc, true, false, QStringLiteral("1")}, &window,
                                {[this] { ++closed; }, {}});
        screen->resize(1000, 800);
        window.show();
        // With the identity transform a widget pixel equals a board coordinate, so a press at
        // (200, 150) lands in the middle of "a".
        screen->board()->setTransform(QTransform());
    }

    CanvasBar& tools() { return *screen->toolbar(); }
    CanvasBar& header() { return *screen->header(); }
    CanvasGestures& gestures() { return screen->board()->gestures(); }
    WorkCanvasState& state() { return screen->state(); }

    tests::TempAppFolder folder;
    QWidget window;
    WorkCanvas* screen = nullptr;
    int closed = 0;
};

TEST_F(CanvasScreenTest, TheToolbarFollowsToolAndSelection)
{
    // A new screen starts with the hand and nothing selected. A button that is not offered comes
    // back as null, while a disabled one is still there with enabled false; the checks below rely
    // on that difference.
    EXPECT_TRUE(tools().button("hand")->selected);
    EXPECT_FALSE(tools().button("style"));
    EXPECT_FALSE(tools().button("lock"));
    for (const char* tool : {"shape", "note", "text"}) {
        ASSERT_TRUE(tools().press(QString::fromLatin1(tool)));
        EXPECT_TRUE(tools().button(QString::fromLatin1(tool))->selected) << tool;
        EXPECT_TRUE(tools().button("style")) << tool;
    }
    // Leaving for the line tool also matters for the next step: the shape tool must not be
    // current, or the first press on it would already open the menu.
    ASSERT_TRUE(tools().press("line"));
    EXPECT_FALSE(tools().button("style"));

    // The shape button opens its menu once the shape tool is chosen.
    ASSERT_TRUE(tools().press("shape"));
    EXPECT_FALSE(tools().button("shape-ellipse"));
    ASSERT_TRUE(tools().press("shape"));
    ASSERT_TRUE(tools().button("shape-ellipse"));
    // Picking a shape sets it on the gestures and closes the menu, so the entry itself is gone
    // afterwards.
    ASSERT_TRUE(tools().press("shape-ellipse"));
    EXPECT_EQ(gestures().shape(), CanvasShape::ellipse);
    EXPECT_FALSE(tools().button("shape-ellipse"));

    // A selected connector alone: Write and Delete, no lock.
    ASSERT_TRUE(tools().press("hand"));
    // The tap goes straight to the gestures, without a pointer event, so this test does not depend
    // on where the connector is drawn.
    gestures().tapItem("ab");
    EXPECT_FALSE(tools().button("lock"));
    ASSERT_TRUE(tools().button("write"));
    EXPECT_TRUE(tools().button("write")->enabled);
    // A locked item: Write and Delete do nothing.
    gestures().tapItem("b");
    EXPECT_FALSE(tools().button("write")->enabled);
    // press() returns false for a disabled button, and "b" is looked up afterwards to show that
    // nothing was deleted behind that answer.
    EXPECT_FALSE(tools().press("delete"));
    EXPECT_TRUE(state().model().byId("b"));
}

TEST_F(CanvasScreenTest, TheLockToggleLocksAllThenUnlocksAll)
{
    // A mixed pair on purpose: "a" is free and "b" is locked. Flipping each item by itself would
    // give locked and free; the toggle must give locked and locked.
    state().marked = {"a", "b"};
    gestures().activate(CanvasTool::hand);
    ASSERT_TRUE(tools().button("lock"));
    ASSERT_TRUE(tools().press("lock"));
    EXPECT_TRUE(state().model().byId("a")->locked);
    EXPECT_TRUE(state().model().byId("b")->locked);
    // Now both are locked, so the same button unlocks both. "a" is back as it began but "b" is
    // not, which leaves a real change to save.
    ASSERT_TRUE(tools().press("lock"));
    EXPECT_FALSE(state().model().byId("a")->locked);
    EXPECT_FALSE(state().model().byId("b")->locked);
    EXPECT_TRUE(state().dirty());
}

TEST_F(CanvasScreenTest, ChoosingAToolMidDragPutsTheItemBack)
{
    // The press takes hold of "a" at its middle. The move to (400, 300) shifts it by (200, 150),
    // so its x goes from 100 to 300.
    QTest::mousePress(screen->board(), Qt::LeftButton, {}, QPoint(200, 150));
    // Built by hand so that the event carries the left button as held: a move has no button of its
    // own, only the set of those that are down.
    QMouseEvent move(QEvent::MouseMove, QPointF(400, 300), QPointF(400, 300), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(screen->board(), &move);
    EXPECT_DOUBLE_EQ(state().model().byId("a")->x, 300);
    // The model already holds the dragged position at this point, so changing the tool has to
    // restore the x from before the press.
    ASSERT_TRUE(tools().press("note"));
    EXPECT_DOUBLE_EQ(state().model().byId("a")->x, 100);
    // The release arrives after the drag was called off. It must neither drop the item at the
    // pointer nor leave the board with a change to save.
    QTest::mouseRelease(screen->board(), Qt::LeftButton, {}, QPoint(400, 300));
    EXPECT_FALSE(state().dirty());
}

// New inputs reach the open board: a right to edit that went, or a body
// that went, leave it showing only, without its toolbar, saying why.
TEST_F(CanvasScreenTest, ALostRightLeavesTheBoardShowingOnlyAndSaysWhy)
{
    ASSERT_TRUE(tools().isVisibleTo(screen));
    EXPECT_TRUE(state().viewOnlyReason().isEmpty());
    // A change waits for its save, and a drag is under way.
    gestures().tapItem("a");
    // Locking "a" is simply a quick way to get an unsaved change.
    ASSERT_TRUE(tools().press("lock"));
    ASSERT_TRUE(state().dirty());
    // The press falls in the middle of "b" and is left without a release, so the gestures still
    // hold it when the right is withdrawn.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(600, 150), QPointF(600, 150), Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(screen->board(), &press);
    ASSERT_TRUE(gestures().press());

    screen->setMayEdit(false);
    EXPECT_FALSE(state().editable());
    EXPECT_FALSE(tools().isVisibleTo(screen));
    // The press is dropped by setMayEdit itself, before any release. The release sent next then
    // finds no gesture and must do no harm.
    EXPECT_FALSE(gestures().press());
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(600, 150), QPointF(600, 150), Qt::LeftButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(screen->board(), &release);
    EXPECT_FALSE(state().viewOnlyReason().isEmpty());
    // The header's note is where a pending save is announced. With the save given up it has to be
    // empty, and the reason is told through viewOnlyReason instead.
    EXPECT_TRUE(header().note().isEmpty());
    // The pending change is not sent: the server would refuse it.
    clock.advance(5000);
    FakeClock::settle();
    EXPECT_TRUE(server.received(Envelope::kWorkDocUpsertRequest).empty());
    // Nothing is made on the board any more.
    gestures().tapBoard(QPointF(800, 600), std::nullopt, "note");
    EXPECT_EQ(state().model().items.size(), 3u);

    // The same screen becomes editable again when the right returns; it does not have to be opened
    // anew.
    screen->setMayEdit(true);
    EXPECT_TRUE(state().editable());
    EXPECT_TRUE(tools().isVisibleTo(screen));
    EXPECT_TRUE(state().viewOnlyReason().isEmpty());
}

TEST_F(CanvasScreenTest, ALostBodyEmptiesTheBoardAndLeavesItShowingOnly)
{
    // A tool other than the hand is chosen first, so that the check for the hand below shows a
    // reset and not just the starting value.
    ASSERT_TRUE(tools().press("note"));
    WorkDoc bare = state().doc();
    // Only the body is cleared on a copy of the open document; id, kind and creator stay, so the
    // screen takes it as news of the same board.
    bare.clear_body();
    screen->takeDoc(bare);
    EXPECT_TRUE(state().model().items.empty());
    EXPECT_FALSE(state().editable());
    EXPECT_FALSE(tools().isVisibleTo(screen));
    EXPECT_EQ(gestures().tool(), CanvasTool::hand);
    // Kept for comparison: losing the right as well, a few lines down, must not replace this text.
    const QString reason = state().viewOnlyReason();
    EXPECT_FALSE(reason.isEmpty());
    // Not the words of a lost right: the body is what went.
    screen->setMayEdit(false);
    EXPECT_EQ(state().viewOnlyReason(), reason);
    gestures().tapBoard(QPointF(800, 600), std::nullopt, "note");
    EXPECT_TRUE(state().model().items.empty());
}

TEST_F(CanvasScreenTest, SavingShowsThenRetryAfterARefusalAndLeavingWaitsForASave)
{
    // The refusal is set before the change is made, so that it already stands when the first save
    // goes out.
    server.refuse(Envelope::kWorkDocUpsertRequest, QStringLiteral("nope"));
    gestures().tapItem("a");
    ASSERT_TRUE(tools().press("lock"));
    // The note appears as soon as the change is made, before any reply, and no Retry is offered
    // until a save has failed.
    EXPECT_EQ(header().note(), appStrings().docSaving());
    EXPECT_FALSE(header().button("retry"));
    // Back saves first; the save is refused, so the canvas stays.
    ASSERT_TRUE(header().press("back"));
    // Waiting for the failure first gives the count below its meaning: Back has had its answer by
    // then, and the screen still did not ask to close.
    ASSERT_TRUE(waitUntil([&] { return state().saveFailed(); }));
    EXPECT_EQ(closed, 0);
    ASSERT_TRUE(header().button("retry"));
    // After a failure the saving note gives way to the Retry button; the two are not shown
    // together.
    EXPECT_TRUE(header().note().isEmpty());
    // The server takes it now: Retry saves, and Back leaves.
    server.on(Envelope::kWorkDocUpsertRequest, [](const Envelope& request) -> std::optional<Envelope> {
        Envelope reply;
        // The reply repeats the body that was sent under the screen's own document id, 9, so what
        // the server confirms is what the board holds.
        WorkDoc* doc = reply.mutable_work_doc_updated()->mutable_doc();
        doc->set_id(9);
        doc->set_kind("canvas");
        doc->set_body(request.work_doc_upsert_request().body());
        return reply;
    });
    ASSERT_TRUE(header().press("retry"));
    ASSERT_TRUE(waitUntil([&] { return !state().dirty(); }));
    EXPECT_FALSE(header().button("retry"));
    ASSERT_TRUE(header().press("back"));
    // Back was pressed twice, but the refused one must not count: the wait ends when the count is
    // one.
    ASSERT_TRUE(waitUntil([&] { return closed == 1; }));
}

TEST_F(CanvasScreenTest, DialogAnswersForATakenItemDoNothing)
{
    // Makes a push as another member's save would: the board's own model without one item, in a
    // copy of its document. It is handed to remote() directly, so no server is involved and the
    // moment of arrival is exact.
    const auto pushWithout = [&](const char* id) {
        CanvasModel theirs = state().model();
        theirs.remove(id);
        WorkDocUpdated update;
        *update.mutable_doc() = state().doc();
        update.mutable_doc()->set_body(theirs.encode());
        state().remote(update);
    };
    // The connector's dialog: a push removes it, then Save.
    gestures().tapItem("ab");
    // The task is started and not awaited, because the test itself has to give the dialog its
    // answer further on.
    runLogged(screen->editArrow("ab"), QStringLiteral("test"));
    auto* dialog = window.findChild<CanvasArrowDialog*>();
    ASSERT_NE(dialog, nullptr);
    pushWithout("ab");
    ASSERT_FALSE(state().model().byId("ab"));
    // The whole encoded board is compared, which would also show a connector put back or another
    // item altered by the late answer.
    const std::string before = state().model().encode();
    dialog->answer(CanvasArrowDialog::saved);
    tests::FakeClock::settle();
    EXPECT_EQ(state().model().encode(), before);
    // Neither the push nor the empty answer is a change of this user, so nothing is left to save.
    EXPECT_FALSE(state().dirty());

    // The style sheet: the note goes while it is open.
    runLogged(screen->write("a"), QStringLiteral("test"));
    auto* sheet = window.findChild<CanvasStyleSheet*>();
    ASSERT_NE(sheet, nullptr);
    // The same for a note. The answer still names "a", which is no longer in the model, and must
    // not bring it back.
    pushWithout("a");
    sheet->answer(CanvasStyleSheet::saved);
    tests::FakeClock::settle();
    EXPECT_FALSE(state().model().byId("a"));
    EXPECT_FALSE(state().dirty());
}

TEST_F(CanvasScreenTest, TheConnectorDialogAppliesItsValues)
{
    runLogged(screen->editArrow("ab"), QStringLiteral("test"));
    auto* dialog = window.findChild<CanvasArrowDialog*>();
    ASSERT_NE(dialog, nullptr);
    // The swatch is found by its object name, which ends in the colour as hex with alpha first:
    // ffffb3c7 is the 0xFFFFB3C7 expected on the connector below.
    auto* pink = dialog->findChild<Pressable*>(QStringLiteral("colour ffffb3c7"));
    ASSERT_NE(pink, nullptr);
    QTest::mouseClick(pink, Qt::LeftButton);
    tests::FakeClock::settle();
    dialog->answer(CanvasArrowDialog::saved);
    tests::FakeClock::settle();
    EXPECT_EQ(state().model().byId("ab")->color, 0xFFFFB3C7u);
    EXPECT_TRUE(state().dirty());
}

TEST_F(CanvasScreenTest, AnImageThatIsNotPickedOrFailsLeavesTheButtonUsable)
{
    // A reference to the picker function itself, so assigning to it changes what addImage() calls.
    // The original is kept and put back at the end, or later tests would pick with the fake one.
    auto& picker = _pickFiles();
    const auto kept = picker;
    // An empty list stands for a picker closed without a choice: no upload, no new item, no error.
    picker = [](QWidget*, bool, const QString&) { return QStringList(); };
    await(screen->addImage());
    EXPECT_FALSE(screen->uploading());
    EXPECT_TRUE(tools().button("image")->enabled);
    EXPECT_EQ(state().model().items.size(), 3u);
    // Here the picker throws. The error must reach the caller through the task, and the uploading
    // flag still has to be cleared, or the image button would stay disabled.
    picker = [](QWidget*, bool, const QString&) -> QStringList { throw std::runtime_error("no picker"); };
    EXPECT_THROW(await(screen->addImage()), std::runtime_error);
    EXPECT_FALSE(screen->uploading());
    EXPECT_TRUE(tools().button("image")->enabled);
    picker = kept;
}

// Counts the Escapes that get past the open board to the window's own
// handler, as the desktop chrome's filter sees them (it was installed first).
class WindowEscapes : public QObject {
public:
    // A filter on the application sees events before their receiver does. Qt asks the filter
    // installed last first, so this one is passed over when a later filter takes the key.
    WindowEscapes() { qApp->installEventFilter(this); }
    ~WindowEscapes() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            ++seen;
        // False lets the event go on, so counting does not change what the key does.
        return false;
    }
    int seen = 0;
};

// Escape over an open board takes back what it holds first: the selection
// (a single item or the marked ones); the next Escape closes the board as
// its back button closes it. None of those presses reaches the window's own
// Escape, which would close the workspace.
TEST_F(CanvasScreenTest, EscapeClearsTheSelectionFirstAndThenClosesTheBoard)
{
    // Made before the second board, so that filters installed later than this one are asked ahead
    // of it.
    WindowEscapes window_;
    // The fixture's screen shares the window; hiding it leaves the new board as the one on show.
    screen->hide();
    WorkDoc doc;
    doc.set_id(11);
    doc.set_kind("canvas");
    doc.set_body(kScreenBody);
    doc.set_created_by_id(1);
    // This board has its own counter, since the fixture's count belongs to the hidden screen.
    int left = 0;
    auto* board = new WorkCanvas(api, {3, doc, true, false, QStringLiteral("1")}, &window, {[&left] { ++left; }, {}});
    board->resize(1000, 800);
    board->show();
    board->board()->setTransform(QTransform());
    CanvasGestures& g = board->board()->gestures();
    WorkCanvasState& held = board->state();
    const auto escape = [&] { QTest::keyClick(board->board(), Qt::Key_Escape); };

    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"one item", [&] { g.tapItem("a"); }},
        {"marked items", [&] { held.marked = {"a", "b"}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        // Without something held first, the Escape would test closing and not clearing.
        ASSERT_TRUE(held.selected || !held.marked.empty());
        escape();
        EXPECT_FALSE(held.selected);
        EXPECT_TRUE(held.marked.empty());
        // One press does one thing: it clears what was held, the board stays open, and the
        // window's filter has seen no Escape.
        EXPECT_EQ(left, 0);
        EXPECT_EQ(window_.seen, 0);
    }
    // Nothing held: the board closes, and the workspace under it stays.
    escape();
    // Closing is waited for, as Back may have work to finish first. The filter must still have
    // counted none.
    ASSERT_TRUE(waitUntil([&] { return left == 1; }));
    EXPECT_EQ(window_.seen, 0);
}

TEST(CanvasForeignRule, RoleIdsKeepTheirOrder)
{
    // The empty piece between the two commas is dropped and the rest keeps its order: "8,7,,12"
    // gives 8, 7, 12, not sorted.
    EXPECT_EQ(canvasRuleRoleIds("roles:8,7,,12"), (std::vector<std::string>{"8", "7", "12"}));
    EXPECT_TRUE(canvasRuleRoleIds("all").empty());
    EXPECT_TRUE(canvasRuleRoleIds("creator").empty());
    // The first argument wins over the roles: with true the list is ignored. With false an empty
    // list means "creator", and a filled one is joined in the order given.
    EXPECT_EQ(canvasForeignRule(true, {"8"}), "all");
    EXPECT_EQ(canvasForeignRule(false, {}), "creator");
    EXPECT_EQ(canvasForeignRule(false, {"8", "7"}), "roles:8,7");
}

TEST_F(CanvasScreenTest, ThePermissionsDialogWritesTheRuleInTheOrderHeld)
{
    int asked = 0;
    // The requests are counted so that the end of the test can tell that the three dialogs shared
    // one loaded list.
    server.on(Envelope::kRolesRequest, [&asked](const Envelope&) -> std::optional<Envelope> {
        ++asked;
        Envelope reply;
        RolesResponse* roles = reply.mutable_roles_response();
        roles->set_chat_id(3);
        for (const auto& [id, name] : std::vector<std::pair<int, const char*>>{{7, "Drawers"}, {8, "Viewers"}}) {
            Role* role = roles->add_roles();
            role->set_id(id);
            role->set_name(name);
        }
        return reply;
    });
    WorkDoc doc;
    doc.set_id(10);
    doc.set_kind("canvas");
    doc.set_body(R"({"v":1,"items":[],"foreignBy":"roles:8"})");
    doc.set_created_by_id(1);
    // The fourth field is true here, so this user governs the board and is offered the permissions
    // button, unlike the fixture's.
    auto* governed = new WorkCanvas(api, {3, doc, true, true, QStringLiteral("1")}, &window, {});
    governed->resize(1000, 800);
    ASSERT_TRUE(governed->header()->button("permissions"));
    EXPECT_FALSE(header().button("permissions"));  // not a governor
    // A "roles:" rule loads the roles as the screen starts; the dialog does not ask again.
    ASSERT_TRUE(waitUntil([&] { return governed->state().roles().has_value(); }));
    // One round with the dialog: open it, let the caller choose, answer Save, wait until it is
    // gone.
    const auto answer = [&](const std::function<void(CanvasPermissionsDialog&)>& choose) {
        runLogged(governed->editForeignAccess(), QStringLiteral("test"));
        CanvasPermissionsDialog* dialog = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (dialog = window.findChild<CanvasPermissionsDialog*>()) != nullptr; }));
        // The failed expectation above does not stop the lambda, so a missing dialog has to be
        // caught before it is used.
        if (!dialog)
            return;
        choose(*dialog);
        dialog->answer(CanvasPermissionsDialog::saved);
        tests::FakeClock::settle();
        // The old dialog must be gone before the next round, or findChild could return it in place
        // of the new one.
        EXPECT_TRUE(waitUntil([&] { return !window.findChild<CanvasPermissionsDialog*>(); }));
    };
    // Role 8 is held already, so 7 is added behind it: "roles:8,7", not in order of number.
    answer([](CanvasPermissionsDialog& dialog) { dialog.toggleRole("7"); });
    EXPECT_EQ(governed->state().model().foreignBy, "roles:8,7");
    EXPECT_TRUE(governed->state().dirty());
    // Both held roles are switched off. The empty list that remains is written as "creator", not
    // as "roles:" with nothing after it.
    answer([](CanvasPermissionsDialog& dialog) {
        dialog.toggleRole("8");
        dialog.toggleRole("7");
    });
    EXPECT_EQ(governed->state().model().foreignBy, "creator");
    // Role 7 is chosen as well, but "all" takes precedence, as in canvasForeignRule.
    answer([](CanvasPermissionsDialog& dialog) {
        dialog.toggleRole("7");
        dialog.setAll(true);
    });
    EXPECT_EQ(governed->state().model().foreignBy, "all");
    EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace kestu
