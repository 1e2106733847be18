// Pointer input on the board, offscreen, with real mouse, touch and pen
// events and a stepped clock: what a press may do, arming, moves and
// resizes kept on the board, group moves, taps and double taps, creating
// items, the marquee, connectors from ports, pen strokes and bad input.
#include <gtest/gtest.h>

#include <QtGui/QPointingDevice>
#include <QtGui/QTabletEvent>
#include <QtTest/QTest>
#include <QtCore/QPointer>
#include <QtWidgets/QApplication>

#include "app/canvas/canvas_geometry.h"
#include "app/net/api_service.h"
#include "app/screens/work/canvas/canvas_board.h"
#include "app/screens/work/canvas/canvas_gestures.h"
#include "app/screens/work/canvas/work_canvas_state.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_app_folder.h"

namespace kestu {
namespace {

using tests::FakeClock;

// Mine: a (100,100 200x100), the locked c (100,400); theirs: b (500,100);
// s is small (800,100 40x40) for the handle ties.
constexpr const char* kGestureItems
    = R"({"id":"a","k":"note","x":100,"y":100,"w":200,"h":100,"owner":"1"},)"
      R"({"id":"b","k":"note","x":500,"y":100,"w":200,"h":100,"owner":"2"},)"
      R"({"id":"c","k":"note","x":100,"y":400,"w":200,"h":100,"owner":"1","l":true},)"
      R"({"id":"s","k":"rect","x":800,"y":100,"w":40,"h":40,"owner":"1"})";

// Joins the pieces into one board body. The items text must be the inside of the array, objects
// parted by commas without the brackets; an empty text gives an empty board.
std::string gestureBody(const std::string& items, const char* foreignBy = "creator")
{
    return std::string(R"({"v":1,"items":[)") + items + R"(],"foreignBy":")" + foreignBy + R"("})";
}

// The device is made at the first call and then shared by the later pen events, which refer to it
// by pointer, so it has to outlive each of them.
const QPointingDevice* gesturePen()
{
    static const QPointingDevice pen(QStringLiteral("test pen"), 7, QInputDevice::DeviceType::Stylus,
                                     QPointingDevice::PointerType::Pen, QInputDevice::Capability::Position, 1, 3);
    return &pen;
}

class CanvasGesturesTest : public ::testing::Test {
protected:
    // Puts a new board on a new state; a test may call it again to start over. The recorded ids in
    // written and arrowsEdited are not cleared here, so a test that opens twice and reads them has
    // to clear or allow for the earlier entries.
    void open(const std::string& body, bool editable = true)
    {
        // The old board goes first, while the state it was built on is still held here.
        board.reset();
        WorkDoc doc;
        doc.set_id(1);
        doc.set_kind("canvas");
        doc.set_body(body);
        doc.set_created_by_id(1);
        // The last value is the user's own id. Items with owner "1" are therefore mine in these
        // tests, and b with owner "2" is not.
        state = WorkCanvasState::create(api, {1, doc, editable, false, QStringLiteral("1")});
        board = std::make_unique<CanvasBoard>(state);
        board->resize(1000, 800);
        board->show();
        // With the identity transform one board unit is one widget pixel and both origins agree,
        // so tests can press at the very coordinates written in the item list.
        board->setTransform(QTransform());
        // The callback may be called after a later open has destroyed this board. The guarded
        // pointer is null by then and the rebuild is skipped.
        QPointer<CanvasBoard> shown(board.get());
        state->start([shown] {
            if (shown)
                shown->rebuild();
        });
        // The hooks sit on the board's gestures, so a new board has none of them and they are set
        // on each open.
        gestures().onWrite = [this](const std::string& id) { written.push_back(id); };
        gestures().onEditArrow = [this](const std::string& id) { arrowsEdited.push_back(id); };
    }
    void openDefault() { open(gestureBody(kGestureItems)); }

    CanvasGestures& gestures() { return board->gestures(); }
    // The id must exist, since the lookup result is dereferenced unchecked. The reference points
    // into the current model, so tests ask again after each gesture instead of keeping it.
    CanvasItem& item(const char* id) { return *state->model().byId(id); }

    // Mouse events go straight to the board, so no button state lingers between tests.
    void mouseDown(QPointF at, Qt::MouseButton button = Qt::LeftButton, Qt::MouseButtons held = {})
    {
        QMouseEvent event(QEvent::MouseButtonPress, at, board->mapToGlobal(at), button, held | button, {});
        QApplication::sendEvent(board.get(), &event);
    }
    // A move changes no button, so the event names none and reports the left one as still held.
    // That makes it a drag step and not a hover.
    void mouseMove(QPointF at)
    {
        QMouseEvent event(QEvent::MouseMove, at, board->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(board.get(), &event);
    }
    void mouseUp(QPointF at, Qt::MouseButton button = Qt::LeftButton)
    {
        QMouseEvent event(QEvent::MouseButtonRelease, at, board->mapToGlobal(at), button, Qt::NoButton, {});
        QApplication::sendEvent(board.get(), &event);
    }
    // Sends one move at the halfway point and one at the end, so the release comes where the
    // pointer already is and the last move has settled the result.
    void mouseDrag(QPointF from, QPointF to)
    {
        mouseDown(from);
        mouseMove(from + (to - from) / 2);
        mouseMove(to);
        mouseUp(to);
    }
    // There is no move between press and release, and the fake clock stands still, so two clicks
    // are as far apart in time as the test advances it between them.
    void click(QPointF at)
    {
        mouseDown(at);
        mouseUp(at);
    }

    // The sequence gathers points and sends them as one event when it is destroyed. Used as a
    // temporary, it sends at the end of its statement; a named one needs commit() to send at a
    // chosen moment.
    QTest::QTouchEventWidgetSequence touch() { return QTest::touchEvent(board.get(), touchScreen); }

    void pen(QEvent::Type type, QPointF at)
    {
        // Press and move count as pen down: pressure 0.5 and the left button held. A release has
        // neither, but still names the left button as the one that changed.
        const bool down = type != QEvent::TabletRelease;
        QTabletEvent event(type, gesturePen(), at, board->mapToGlobal(at), down ? 0.5 : 0, 0, 0, 0, 0, 0, {},
                           type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton,
                           down ? Qt::MouseButtons(Qt::LeftButton) : Qt::MouseButtons(Qt::NoButton));
        QApplication::sendEvent(board.get(), &event);
    }

    // Order matters here: members are built from the top and destroyed from the bottom. The folder
    // and the clock exist before the service is made, and the board goes away before the state,
    // the service and the clock.
    tests::TempAppFolder folder;
    FakeClock clock;
    ApiService api;
    QPointingDevice* touchScreen = QTest::createTouchDevice();
    std::shared_ptr<WorkCanvasState> state;
    std::unique_ptr<CanvasBoard> board;
    std::vector<std::string> written;
    std::vector<std::string> arrowsEdited;
};

enum class Pointer { mouse, touch, pen };

// One press on a fresh board and what the gestures should hold right after it. The strings use ""
// where the gestures hold an empty optional.
struct PressCase {
    const char* name;
    CanvasTool tool;
    Pointer pointer;
    QPointF at;
    const char* selected;  // "" for none
    std::vector<const char*> marked;
    const char* item;  // expected grabbed item, "" for none
    // canDrag without armed is a press that still waits for its hold time. With canDrag false the
    // press can end as a tap or pan the board, but moves no item.
    bool canDrag, armed, resizing, drawing, groupMove;
    const char* portItem;  // "" when no port
};

// Handles lie outside the box: the resize handle 10 units past the corner (840,140), the port
// handle 23 past the side. At (856.5,135) both are 6.5 across and 15 down or up, a tie the port
// wins. At (854,145) the resize handle is 4 and 5 off, the port 9 and 25. The point (870,170) is
// about 28 from the resize handle, which a finger reaches and the mouse does not.
TEST_F(CanvasGesturesTest, ThePressDecidesWhatTheGestureMayDo)
{
    // The small item's resize handle sits at (850,150), its right port handle
    // at (863,120): the point between them is exactly as near to both.
    const std::vector<PressCase> cases = {
        {"mouse on own item", CanvasTool::hand, Pointer::mouse, {200, 150}, "", {}, "a", true, true, false, false, false, ""},
        {"touch on own item waits", CanvasTool::hand, Pointer::touch, {200, 150}, "", {}, "a", true, false, false, false, false, ""},
        {"pen on own item waits", CanvasTool::hand, Pointer::pen, {200, 150}, "", {}, "a", true, false, false, false, false, ""},
        {"foreign item only taps", CanvasTool::hand, Pointer::mouse, {600, 150}, "", {}, "b", false, false, false, false, false, ""},
        {"locked item only taps", CanvasTool::hand, Pointer::mouse, {200, 450}, "", {}, "c", false, false, false, false, false, ""},
        {"empty board pans", CanvasTool::hand, Pointer::mouse, {600, 600}, "", {}, "", false, false, false, false, false, ""},
        {"resize handle", CanvasTool::hand, Pointer::mouse, {852, 152}, "s", {}, "s", true, true, true, false, false, ""},
        {"resize handle by touch reach", CanvasTool::hand, Pointer::touch, {870, 170}, "s", {}, "s", true, true, true, false, false, ""},
        {"handle too far for the mouse", CanvasTool::hand, Pointer::mouse, {870, 170}, "s", {}, "", false, false, false, false, false, ""},
        {"port as near as the handle wins", CanvasTool::hand, Pointer::mouse, {856.5, 135}, "s", {}, "", true, true, false, false, false, "s"},
        {"handle nearer than the port", CanvasTool::hand, Pointer::mouse, {854, 145}, "s", {}, "s", true, true, true, false, false, ""},
        {"locked selection never resizes", CanvasTool::hand, Pointer::mouse, {310, 510}, "c", {}, "", false, false, false, false, false, ""},
        {"frame on a marked item moves the group", CanvasTool::frame, Pointer::touch, {200, 150}, "", {"a", "s"}, "", true, true, false, false, true, ""},
        {"frame elsewhere draws a marquee", CanvasTool::frame, Pointer::touch, {600, 600}, "", {"a"}, "", true, true, false, true, false, ""},
        {"note by touch waits", CanvasTool::note, Pointer::touch, {600, 600}, "", {}, "", true, false, false, true, false, ""},
        {"note by mouse", CanvasTool::note, Pointer::mouse, {200, 150}, "", {}, "", true, true, false, true, false, ""},
        {"sketch by touch at once", CanvasTool::sketch, Pointer::touch, {600, 600}, "", {}, "", true, true, false, true, false, ""},
        {"line finds a port far away", CanvasTool::line, Pointer::pen, {3000, 3000}, "", {}, "", true, true, false, false, false, "s"},
    };
    // A row ends with its pointer still down. Opening a new board for the next row drops that
    // press, so no row depends on the one before.
    for (const PressCase& row : cases) {
        SCOPED_TRACE(row.name);
        openDefault();
        if (*row.selected)
            state->selected = row.selected;
        for (const char* id : row.marked)
            state->marked.insert(id);
        // The marks go in again after the tool is chosen, so the row holds whether or not choosing
        // a tool clears them. Marks form a set, so adding an id twice changes nothing.
        if (row.tool != CanvasTool::hand) {
            gestures().activate(row.tool);
            for (const char* id : row.marked)
                state->marked.insert(id);
        }
        if (row.pointer == Pointer::mouse)
            mouseDown(row.at);
        else if (row.pointer == Pointer::touch)
            touch().press(0, row.at.toPoint());
        else
            pen(QEvent::TabletPress, row.at);
        const auto& press = gestures().press();
        // A fatal check, because the lines below dereference the press.
        ASSERT_TRUE(press.has_value());
        EXPECT_EQ(press->item.value_or(""), row.item);
        EXPECT_EQ(press->canDrag, row.canDrag);
        EXPECT_EQ(press->armed, row.armed);
        EXPECT_EQ(press->resizing, row.resizing);
        EXPECT_EQ(press->drawing, row.drawing);
        EXPECT_EQ(press->groupMove, row.groupMove);
        EXPECT_EQ(press->port ? press->port->item : std::string(), row.portItem);
        // Dragging follows canDrag and not armed: a finger waiting on its own item is already
        // reported as dragging, although the item does not move yet.
        EXPECT_EQ(gestures().dragging(), row.canDrag);
    }
}

TEST_F(CanvasGesturesTest, OtherButtonsAreNotCountedAndTheLineToolFindsNothingOnAnEmptyBoard)
{
    // The right press is sent first and stays held, which sets up both refusals: a press by
    // another button, and a left press while another button is down.
    openDefault();
    mouseDown({200, 150}, Qt::RightButton);
    EXPECT_FALSE(gestures().press());
    // With the right button still held, a left press is not the primary button alone.
    mouseDown({200, 150}, Qt::LeftButton, Qt::RightButton);
    EXPECT_FALSE(gestures().press());
    mouseUp({200, 150}, Qt::RightButton);
    mouseUp({200, 150});
    // The right press was not counted: the next press is a single pointer.
    mouseDown({200, 150});
    EXPECT_TRUE(gestures().press());
    // Had the two refused presses been counted as pointers, this one would be taken for a further
    // finger and start no press.
    EXPECT_FALSE(gestures().multiTouch());

    // With no items there is no port to start from, however far the line tool looks, so the press
    // exists but cannot drag.
    open(gestureBody(""));
    gestures().activate(CanvasTool::line);
    mouseDown({200, 150});
    ASSERT_TRUE(gestures().press());
    EXPECT_FALSE(gestures().press()->port);
    EXPECT_FALSE(gestures().press()->canDrag);
}

// The hold time is tested at its edge: 219 ms is too short, and one more makes 220. The 60 units
// moved in between neither move the item nor end the press.
TEST_F(CanvasGesturesTest, AHeldTouchArmsAt220msAndOnlyThenSelects)
{
    openDefault();
    touch().press(0, QPoint(200, 150));
    clock.advance(219);
    EXPECT_FALSE(gestures().press()->armed);
    EXPECT_FALSE(state->selected);
    touch().move(0, QPoint(260, 150));
    EXPECT_DOUBLE_EQ(item("a").x, 100);  // not armed: the board stays
    clock.advance(1);
    EXPECT_TRUE(gestures().press()->armed);
    EXPECT_EQ(state->selected.value_or(""), "a");
    touch().move(0, QPoint(300, 170));
    // The shift is taken from the press point (200,150), not from where the finger was when the
    // press armed: 300 - 200 = 100 and 170 - 150 = 20, so a goes from (100,100) to (200,120).
    EXPECT_DOUBLE_EQ(item("a").x, 200);
    EXPECT_DOUBLE_EQ(item("a").y, 120);
    touch().release(0, QPoint(300, 170));
    EXPECT_TRUE(state->dirty());

    // A press that ended before its timer is left alone by it.
    openDefault();
    touch().press(0, QPoint(200, 150));
    touch().release(0, QPoint(200, 150));
    // Runs well past the 220 ms at which the ended press would have armed.
    clock.advance(300);
    EXPECT_FALSE(gestures().press());
}

// Covers a drag that turns into a two-finger gesture. The item has already moved when the second
// finger lands, so it must go back to its first box and the state must not count as changed.
TEST_F(CanvasGesturesTest, ASecondFingerPutsTheItemBackAndSavesNothing)
{
    openDefault();
    touch().press(0, QPoint(200, 150));
    clock.advance(220);
    touch().move(0, QPoint(400, 300));
    EXPECT_DOUBLE_EQ(item("a").x, 300);
    // Finger 0 is listed again at its old place, so the event carries both fingers and the second
    // joins the first.
    touch().move(0, QPoint(400, 300)).press(1, QPoint(600, 600));
    EXPECT_TRUE(gestures().multiTouch());
    EXPECT_FALSE(gestures().press());
    EXPECT_EQ(item("a").rect(), QRectF(100, 100, 200, 100));
    // Lifting the fingers must not bring the undone move back: the state stays clean and no press
    // is left open.
    touch().release(0, QPoint(400, 300)).release(1, QPoint(600, 600));
    EXPECT_FALSE(state->dirty());
    EXPECT_FALSE(state->pressActive());
    EXPECT_FALSE(gestures().multiTouch());

    // Five fingers at once: one press at most, and nothing changes.
    auto five = touch();
    // The points are gathered in one named sequence so the five fingers land in a single event.
    // They press at x = 150 to 230 and y = 150, which is inside a for each of them.
    for (int i = 0; i < 5; ++i)
        five.press(i, QPoint(150 + 20 * i, 150));
    five.commit();
    auto away = touch();
    for (int i = 0; i < 5; ++i)
        away.move(i, QPoint(400 + 20 * i, 400));
    away.commit();
    auto lift = touch();
    for (int i = 0; i < 5; ++i)
        lift.release(i, QPoint(400 + 20 * i, 400));
    lift.commit();
    EXPECT_EQ(item("a").rect(), QRectF(100, 100, 200, 100));
    EXPECT_FALSE(state->dirty());
}

// A touch cancel may come without its points: the board still lets go of
// every finger it held, so the next press, by any pointer, is a press of its own.
TEST_F(CanvasGesturesTest, ACancelledTouchWithoutPointsReleasesEveryFinger)
{
    // The setup leaves two fingers down and a drag already undone, so the cancel below has two
    // held fingers to forget.
    openDefault();
    touch().press(0, QPoint(200, 150));
    clock.advance(220);
    touch().move(0, QPoint(400, 300));
    ASSERT_DOUBLE_EQ(item("a").x, 300);
    touch().move(0, QPoint(400, 300)).press(1, QPoint(600, 600));
    ASSERT_TRUE(gestures().multiTouch());
    // QTest's sequence sends the points it was given, so an event with an empty point list is
    // built by hand. The board cannot learn from it which fingers are gone.
    QTouchEvent cancel(QEvent::TouchCancel, touchScreen, Qt::NoModifier, QList<QEventPoint>{});
    QApplication::sendEvent(board.get(), &cancel);
    EXPECT_FALSE(gestures().multiTouch());
    EXPECT_FALSE(gestures().press());
    EXPECT_EQ(item("a").rect(), QRectF(100, 100, 200, 100));
    EXPECT_FALSE(state->dirty());

    // The mouse moves an item again, and so does one finger.
    mouseDrag(QPointF(200, 150), QPointF(260, 190));
    EXPECT_DOUBLE_EQ(item("a").x, 160);
    touch().press(0, QPoint(260, 190));
    EXPECT_FALSE(gestures().multiTouch());
    clock.advance(220);
    touch().move(0, QPoint(300, 190));
    touch().release(0, QPoint(300, 190));
    EXPECT_DOUBLE_EQ(item("a").x, 200);
}

// The gap between taps must be shorter than 350 ms: 349 opens the editor and exactly 350 does not.
// In both cases the item stays selected.
TEST_F(CanvasGesturesTest, TwoTapsWithin350msOpenTheEditor)
{
    for (const auto& [gap, opens] : std::vector<std::pair<int, bool>>{{349, true}, {350, false}}) {
        SCOPED_TRACE(gap);
        openDefault();
        // Opening a new board keeps the recorded ids, so the entry from the first row would make
        // the second look as if it had opened the editor.
        written.clear();
        click({200, 150});
        EXPECT_EQ(state->selected.value_or(""), "a");
        clock.advance(gap);
        click({200, 150});
        EXPECT_EQ(!written.empty(), opens);
        EXPECT_EQ(state->selected.value_or(""), "a");
    }
}

TEST_F(CanvasGesturesTest, MovesAndResizesStayOnTheBoardAndGuidesNeverSnap)
{
    openDefault();
    // The drag asks for x = 20100. The right edge stops at 6000, so a of width 200 ends at x =
    // 5800.
    mouseDrag({200, 150}, {20200, 150});
    EXPECT_DOUBLE_EQ(item("a").x + item("a").w, kCanvasBoardSize);
    // The press point is the middle of a at its new place: 5800 + 100 = 5900. The drag then goes
    // far past the top-left corner, where both coordinates stop at 0.
    mouseDrag({200 + 5700, 150}, {-20000, -20000});
    EXPECT_EQ(item("a").rect().topLeft(), QPointF(0, 0));

    // Resizing stops at 24 x 24 and at the board's edges.
    state->selected = "s";
    // The drag starts on the handle of the 40 x 40 box and goes far past its top-left corner. The
    // corner stays at (800,100) and the size stops at 24.
    mouseDrag({850, 150}, {0, 0});
    EXPECT_EQ(item("s").rect(), QRectF(800, 100, 24, 24));
    state->selected = "s";
    // The box is now 24 x 24, so its corner is (824,124) and the handle 10 further out is at
    // (834,134). Growing stops at the edges: 6000 - 800 = 5200 wide and 6000 - 100 = 5900 high.
    mouseDrag({834, 134}, {40000, 40000});
    EXPECT_EQ(item("s").rect(), QRectF(800, 100, 5200, 5900));

    // Moved 3 units off a's top edge: a guide shows, the item stays put.
    openDefault();
    mouseDown({820, 120});
    // The 20-unit move comes first, so the drag is plainly under way before the pointer settles 3
    // units below its start.
    mouseMove({820, 140});
    mouseMove({820, 123});
    EXPECT_DOUBLE_EQ(item("s").y, 103);
    EXPECT_FALSE(gestures().guides().empty());
    mouseUp({820, 123});
    EXPECT_DOUBLE_EQ(item("s").y, 103);
    // Guides belong to the running drag, and the release takes them away.
    EXPECT_TRUE(gestures().guides().empty());
}

TEST_F(CanvasGesturesTest, BoxesLargerThanTheBoardLandOnIt)
{
    // Decoded boxes wider than the board or past its edge: every clamp has an
    // empty range, and the box lands on the board's top-left edge.
    open(gestureBody(R"({"id":"w","k":"rect","x":5990,"y":5990,"w":8000,"h":30,"owner":"1"})"));
    // The allowed x range is 0 to 6000 - 8000 = -2000, which is empty, so x becomes 0. The y range
    // is an ordinary one: 5990 - 100 = 5890 lies within 0 to 5970.
    mouseDrag({6000, 6000}, {6100, 5900});
    EXPECT_DOUBLE_EQ(item("w").x, 0);
    EXPECT_DOUBLE_EQ(item("w").y, 5890);
    open(gestureBody(R"({"id":"r","k":"rect","x":5990,"y":5990,"w":30,"h":30,"owner":"1"})"));
    state->selected = "r";
    // The room to the edge is 6000 - 5990 = 10 units, less than the smallest size. The size rule
    // wins, so the box ends at 24 x 24 and still sticks out.
    mouseDrag({6030, 6030}, {6500, 6500});
    EXPECT_EQ(item("r").rect(), QRectF(5990, 5990, 24, 24));
    // A group wider than the board keeps its left edge on it.
    open(gestureBody(R"({"id":"g","k":"rect","x":10,"y":10,"w":7000,"h":30,"owner":"1"})"));
    gestures().activate(CanvasTool::frame);
    // Marked after the tool is chosen, so that choosing it cannot take the mark away.
    state->marked = {"g"};
    mouseDrag({100, 20}, {300, 200});
    // The drag asks for x = 210, but a width of 7000 leaves an empty range and the left edge wins.
    // The y shift of 180 fits, which gives 190.
    EXPECT_DOUBLE_EQ(item("g").x, 0);
    EXPECT_DOUBLE_EQ(item("g").y, 190);
}

TEST_F(CanvasGesturesTest, AGroupMoveStopsAtTheFirstEdgeAndKeepsDistances)
{
    openDefault();
    gestures().activate(CanvasTool::frame);
    state->marked = {"a", "s", "c"};
    // The drag asks for a shift of (-1200,-100). One shift is worked out for the group, and a at x
    // = 100 allows 100 to the left, so a and s both move by (-100,-100). Clamping each item alone
    // would put both at x = 0 and lose the 700 units between them.
    mouseDrag({200, 150}, {-1000, 50});
    // c is locked and stays; a reaches the left edge and s keeps its distance.
    EXPECT_EQ(item("a").rect().topLeft(), QPointF(0, 0));
    EXPECT_EQ(item("s").rect().topLeft(), QPointF(700, 0));
    EXPECT_EQ(item("c").rect().topLeft(), QPointF(100, 400));
    EXPECT_TRUE(state->dirty());
    // A tap on a marked item keeps the marquee.
    click({100, 50});
    EXPECT_EQ(state->marked.size(), 3u);
}

TEST_F(CanvasGesturesTest, CreatingToolsMakeItemsByTapOrBox)
{
    openDefault();
    // Counted up front, since the checks below are about how many items a gesture adds.
    const std::size_t before = state->model().items.size();
    gestures().activate(CanvasTool::note);
    // A box 30 wide and 20 high is too small and makes nothing. The note tool stays chosen, so the
    // next drag, 30 x 30, needs no new activation.
    mouseDrag({600, 600}, {630, 620});
    EXPECT_EQ(state->model().items.size(), before);
    mouseDrag({600, 600}, {630, 630});
    ASSERT_EQ(state->model().items.size(), before + 1);
    // A reference into the item list. It is read before the next tool adds an item, because a
    // growing list may move its contents.
    const CanvasItem& note = state->model().items.back();
    EXPECT_EQ(note.kind, "note");
    EXPECT_EQ(note.rect(), QRectF(600, 600, 30, 30));
    EXPECT_EQ(note.owner, "1");
    EXPECT_EQ(state->selected.value_or(""), note.id);
    // A new note goes straight to the editor, and the tool falls back to the hand, so each
    // creation below chooses its tool again.
    EXPECT_EQ(written, std::vector<std::string>{note.id});
    EXPECT_EQ(gestures().tool(), CanvasTool::hand);

    gestures().activate(CanvasTool::text);
    // A tap has no box, so the item takes its standard size centred on the tap: 3000 - 220 / 2 =
    // 2890 and 3000 - 48 / 2 = 2976.
    click({3000, 3000});
    const CanvasItem& text = state->model().items.back();
    EXPECT_EQ(text.kind, "text");
    EXPECT_EQ(text.rect(), QRectF(2890, 2976, 220, 48));
    EXPECT_EQ(text.color, 0xFFFFFFFFu);

    gestures().activate(CanvasTool::shape, CanvasShape::ellipse);
    // Centred on (10,10), a 180 x 110 shape would start at (-80,-45), so it is pushed onto the
    // board at (0,0).
    click({10, 10});
    const CanvasItem& shape = state->model().items.back();
    EXPECT_EQ(shape.kind, "ellipse");
    EXPECT_EQ(shape.rect(), QRectF(0, 0, 180, 110));
    EXPECT_EQ(shape.color, 0xFFFFE27Au);

    // A tap outside the board still lands the item on it.
    gestures().activate(CanvasTool::shape, CanvasShape::rect);
    click({-5000, -5000});
    EXPECT_EQ(state->model().items.back().rect().topLeft(), QPointF(0, 0));

    // Nothing is created on a board that may not be edited.
    open(gestureBody(kGestureItems), false);
    // The tool can be chosen on a read-only board, but the tap leaves the four items as they were.
    gestures().activate(CanvasTool::note);
    click({600, 600});
    EXPECT_EQ(state->model().items.size(), 4u);
}

TEST_F(CanvasGesturesTest, TheMarqueeMarksItemsByTheirOutline)
{
    open(gestureBody(R"({"id":"t","k":"triangle","x":100,"y":100,"w":200,"h":200,"owner":"1"},)"
                     R"({"id":"n","k":"note","x":500,"y":100,"w":100,"h":100,"owner":"1"})"));
    // Selected beforehand, so the check further down shows that a marquee which marks items leaves
    // no single selection behind.
    state->selected = "n";
    gestures().activate(CanvasTool::frame);
    // The triangle's empty top-left corner, and n's box.
    mouseDrag({90, 90}, {140, 140});
    EXPECT_TRUE(state->marked.empty());
    // The box holds the whole triangle but ends at x = 550, halfway through n. Reaching into an
    // item is enough to mark it.
    mouseDrag({90, 90}, {550, 320});
    EXPECT_EQ(state->marked, (std::set<std::string>{"n", "t"}));
    EXPECT_FALSE(state->selected);
    // A tap on empty board with the frame tool drops the marks, unlike a tap on a marked item.
    click({900, 900});
    EXPECT_TRUE(state->marked.empty());
}

TEST_F(CanvasGesturesTest, TapsOnConnectorsAndOnTheBoard)
{
    open(gestureBody(std::string(kGestureItems)
                     + R"(,{"id":"ab","k":"arrow","a":"a","b":"b","ap":1,"bp":3,"owner":"1"})"));
    // The straight connector runs from a's right port (300,150) to b's left (500,150).
    click({400, 160});
    EXPECT_EQ(state->selected.value_or(""), "ab");
    EXPECT_EQ(arrowsEdited, std::vector<std::string>{"ab"});
    // The tap at y = 160 was 10 units off the line and hit it. At y = 173 the distance is 23,
    // which is out of reach.
    EXPECT_EQ(gestures().arrowAt({400, 173}), nullptr);
    click({400, 600});
    EXPECT_FALSE(state->selected);

    // A creating tool takes the tap before the connector under it: a note appears, and the count
    // of edited arrows stays at one.
    gestures().activate(CanvasTool::note);
    click({400, 160});
    EXPECT_EQ(state->model().items.back().kind, "note");
    EXPECT_EQ(arrowsEdited.size(), 1u);
}

TEST_F(CanvasGesturesTest, DraggingFromAPortConnectsOrSpawnsAConnectedCopy)
{
    openDefault();
    // a's right port handle is at (323,150) once a is selected.
    state->selected = "a";
    const std::size_t before = state->model().items.size();
    mouseDrag({323, 150}, {250, 150});
    EXPECT_EQ(state->model().items.size(), before);  // released on the source itself

    // From a's bottom handle down past c to empty board: a copy there,
    // joined at its port facing the stroke's last point outside it.
    state->selected = "a";
    mouseDown({200, 223});
    // The small steps make a real stroke that crosses c, from y = 400 to 500. What counts is where
    // the stroke ends, not what it passes, so c is not connected.
    for (int y = 230; y <= 700; y += 10)
        mouseMove({200, double(y)});
    mouseUp({200, 700});
    // One gesture adds two items, the copy first and then its connector. The indexes below rely on
    // that order.
    ASSERT_EQ(state->model().items.size(), before + 2);
    const CanvasItem& copy = state->model().items[before];
    const CanvasItem& link = state->model().items[before + 1];
    EXPECT_EQ(copy.kind, "note");
    // The copy has the size of a and is centred on the release: 200 - 100 = 100 and 700 - 50 =
    // 650. The stroke came from above, hence its top port.
    EXPECT_EQ(copy.rect(), QRectF(100, 650, 200, 100));
    EXPECT_EQ(state->selected.value_or(""), copy.id);
    EXPECT_EQ(link.kind, "arrow");
    EXPECT_EQ(link.from, "a");
    EXPECT_EQ(link.to, copy.id);
    EXPECT_EQ(link.fromPort, CanvasPort::bottom);
    EXPECT_EQ(link.toPort, CanvasPort::top);
    EXPECT_TRUE(link.freehand);
    EXPECT_EQ(link.color, 0xFFFFFFFFu);
    EXPECT_EQ(link.endHead, 1);

    // Near the board's edge the copy would stick out: nothing is made.
    open(gestureBody(R"({"id":"i","k":"image","x":5500,"y":1000,"w":200,"h":100,"owner":"1","r":9})"));
    state->selected = "i";
    // The handle is 23 past the image's right side at 5700. A copy centred on x = 5950 would reach
    // 6050, past the edge at 6000, so neither copy nor connector is added.
    mouseDrag({5723, 1050}, {5950, 1050});
    EXPECT_EQ(state->model().items.size(), 1u);
    // An image's copy is a plain rectangle.
    state->selected = "i";
    mouseDrag({5500 - 23, 1050}, {5000, 1050});
    ASSERT_EQ(state->model().items.size(), 3u);
    EXPECT_EQ(state->model().items[1].kind, "rect");
    EXPECT_EQ(state->model().items[1].radius, 0.0);
}

TEST_F(CanvasGesturesTest, ATappedPortWaitsForTheOtherEnd)
{
    openDefault();
    state->selected = "a";
    click({323, 150});
    // Fatal, because the next line reads through the optional.
    ASSERT_TRUE(gestures().linkFrom());
    EXPECT_EQ(gestures().linkFrom()->port, CanvasPort::right);
    click({600, 150});  // b's body
    EXPECT_FALSE(gestures().linkFrom());
    const CanvasItem& link = state->model().items.back();
    EXPECT_EQ(link.kind, "arrow");
    EXPECT_EQ(link.to, "b");
    // A link made by two taps has no stroke behind it, so it stores no points and is not freehand,
    // unlike one that was dragged.
    EXPECT_TRUE(link.points.empty());
    EXPECT_FALSE(link.freehand);
    EXPECT_EQ(link.endHead, 1);

    // Escape and a tap on the board both drop a pending source.
    state->selected = "a";
    click({323, 150});
    ASSERT_TRUE(gestures().linkFrom());
    QTest::keyClick(board.get(), Qt::Key_Escape);
    EXPECT_FALSE(gestures().linkFrom());
    state->selected = "a";
    click({323, 150});
    // This point is empty board, so the pending source has nothing to join and is dropped.
    click({400, 700});
    EXPECT_FALSE(gestures().linkFrom());
}

TEST_F(CanvasGesturesTest, TheLineToolAttachesWhereTheStrokeEnters)
{
    openDefault();
    gestures().activate(CanvasTool::line);
    // From near a's bottom port, round under b and into b from its left.
    mouseDown({200, 230});
    // The stroke runs right along y = 260, up at x = 460, then right along y = 150. It crosses b's
    // left side at x = 500 and ends inside at 560, which is why the left port is expected.
    for (int x = 200; x <= 460; x += 10)
        mouseMove({double(x), 260});
    for (int y = 260; y >= 150; y -= 10)
        mouseMove({460, double(y)});
    for (int x = 460; x <= 560; x += 10)
        mouseMove({double(x), 150});
    // Read while the button is still down: the target shows during the stroke, before the release
    // makes the connector.
    EXPECT_EQ(gestures().hoverPort().value_or(CanvasPortRef{}).item, "b");
    mouseUp({560, 150});
    const CanvasItem& link = state->model().items.back();
    // Fatal, since the checks below make sense for a connector and not for the last item of the
    // starting list.
    ASSERT_EQ(link.kind, "arrow");
    EXPECT_EQ(link.from, "a");
    EXPECT_EQ(link.fromPort, CanvasPort::bottom);
    EXPECT_EQ(link.to, "b");
    EXPECT_EQ(link.toPort, CanvasPort::left);
    EXPECT_TRUE(link.freehand);
    EXPECT_FALSE(link.points.empty());
    EXPECT_LE(link.points.size(), kCanvasMaxPoints);
}

TEST_F(CanvasGesturesTest, StrokesStaySmallAndClosedLoopsBecomeShapes)
{
    openDefault();
    gestures().activate(CanvasTool::sketch);
    mouseDown({2000, 2000});
    // The largest size seen after each move is kept. Looking at the end alone would miss a peak,
    // because the stroke shrinks whenever it is halved.
    std::size_t most = 0;
    for (int i = 1; i <= 10000; ++i) {
        // The pointer sweeps rows of 200 points, 5 units apart; i / 200 is an integer division, so
        // y steps down once per row. The points stay distinct.
        mouseMove({2000 + 5.0 * (i % 200), 2000 + 5.0 * (i / 200)});
        most = std::max(most, gestures().stroke().size());
    }
    EXPECT_LE(most, kCanvasStrokeLimit);
    QTest::keyClick(board.get(), Qt::Key_Escape);
    EXPECT_TRUE(gestures().stroke().empty());

    // Exactly at the limit the stroke is halved before the next point.
    gestures().activate(CanvasTool::sketch);
    mouseDown({1000, 1000});
    // The press gives the first point and these 511 moves the rest, 512 in all.
    for (int i = 1; i < 512; ++i)
        mouseMove({1000 + 5.0 * i, 1000});
    ASSERT_EQ(gestures().stroke().size(), 512u);
    mouseMove({1000 + 5.0 * 512, 1000});
    // Halving 512 points leaves 256, and the new one makes 257.
    EXPECT_EQ(gestures().stroke().size(), 257u);
    QTest::keyClick(board.get(), Qt::Key_Escape);

    const std::size_t before = state->model().items.size();
    // Escape dropped the stroke but kept the sketch tool, so this loop is drawn without choosing
    // it again.
    mouseDown({2100, 2000});
    for (int step = 1; step <= 64; ++step) {
        // At step 64 the angle is a full turn, which brings the stroke back to its start at
        // (2100,2000) and closes it. The radii 100 and 60 give the box from (1900,1940), 200 wide
        // and 120 high.
        const double angle = step * 2 * M_PI / 64;
        mouseMove({2000 + 100 * std::cos(angle), 2000 + 60 * std::sin(angle)});
    }
    mouseUp({2100, 2000});
    ASSERT_EQ(state->model().items.size(), before + 1);
    EXPECT_EQ(state->model().items.back().kind, "ellipse");
    // Rounded to whole units, since the sine and cosine leave small fractions.
    EXPECT_EQ(state->model().items.back().rect().toRect(), QRect(1900, 1940, 200, 120));
    EXPECT_EQ(gestures().tool(), CanvasTool::hand);

    gestures().activate(CanvasTool::sketch);
    // An open stroke does not close on itself, so it leaves no item.
    mouseDrag({3000, 3000}, {3040, 3010});
    EXPECT_EQ(state->model().items.size(), before + 1);
}

TEST_F(CanvasGesturesTest, PenDrawsAndToolChoiceOrEscapeUndoesADrag)
{
    openDefault();
    pen(QEvent::TabletPress, {200, 150});
    // Like a finger, the pen has to be held 220 ms on an item before it can move it.
    clock.advance(220);
    pen(QEvent::TabletMove, {260, 150});
    pen(QEvent::TabletMove, {300, 150});
    EXPECT_DOUBLE_EQ(item("a").x, 200);
    gestures().activate(CanvasTool::note);
    // Choosing a tool puts the item back at once, with the pen still down. The release that
    // follows must find nothing left to finish.
    EXPECT_DOUBLE_EQ(item("a").x, 100);
    pen(QEvent::TabletRelease, {300, 150});
    EXPECT_FALSE(state->dirty());

    gestures().activate(CanvasTool::hand);
    mouseDown({200, 150});
    mouseMove({400, 150});
    QTest::keyClick(board.get(), Qt::Key_Escape);
    EXPECT_DOUBLE_EQ(item("a").x, 100);
    // The button comes up after Escape has already undone the drag, and this late release must not
    // mark the state as changed.
    mouseUp({400, 150});
    EXPECT_FALSE(state->dirty());
}

TEST_F(CanvasGesturesTest, DeleteTakesTheSelectedItemAndItsConnectors)
{
    open(gestureBody(std::string(kGestureItems)
                     + R"(,{"id":"ab","k":"arrow","a":"a","b":"b","ap":1,"bp":3,"owner":"1"})"));
    // Tapping b selects it, but Delete leaves an item of another owner in place.
    click({600, 150});
    QTest::keyClick(board.get(), Qt::Key_Delete);  // b is not mine
    EXPECT_TRUE(state->model().byId("b"));
    // Deleting a also removes ab, because a connector cannot stay without one of its ends.
    click({200, 150});
    QTest::keyClick(board.get(), Qt::Key_Delete);
    EXPECT_FALSE(state->model().byId("a"));
    EXPECT_FALSE(state->model().byId("ab"));
    EXPECT_FALSE(state->selected);
    EXPECT_TRUE(state->dirty());
}

TEST_F(CanvasGesturesTest, APushDuringADragIsMergedUnderTheDrag)
{
    openDefault();
    mouseDown({200, 150});
    mouseMove({300, 250});
    // Another member moved s meanwhile.
    CanvasModel theirs = state->model();
    // The copy was taken in the middle of the drag and holds a at (200,200). It is set back to
    // (100,100), so the pushed body shows the other member's view, in which a single item, s, has
    // moved.
    theirs.byId("a")->x = 100;
    theirs.byId("a")->y = 100;
    theirs.byId("s")->x = 900;
    WorkDocUpdated update;
    *update.mutable_doc() = state->doc();
    update.mutable_doc()->set_body(theirs.encode());
    // Arrives while the button is down.
    state->remote(update);
    EXPECT_DOUBLE_EQ(item("a").x, 200);  // the board holds still under the pointer
    mouseUp({300, 250});
    EXPECT_DOUBLE_EQ(item("a").x, 200);
    // After the release both changes stand: a where it was dropped and s where the other member
    // put it. The state is dirty because the move of a has yet to be saved.
    EXPECT_DOUBLE_EQ(item("s").x, 900);
    EXPECT_TRUE(state->dirty());
}

TEST_F(CanvasGesturesTest, AFingerOnNothingPansAndTwoFingersZoom)
{
    openDefault();
    // The clock does not advance here, so panning with a finger needs no hold time.
    touch().press(0, QPoint(600, 600));
    touch().move(0, QPoint(650, 620));
    touch().move(0, QPoint(700, 640));
    // The board follows the finger: the scene point pressed at (600,600) is still under it at
    // (700,640).
    EXPECT_EQ(board->toScene(QPointF(700, 640)), QPointF(600, 600));
    touch().release(0, QPoint(700, 640));
    EXPECT_FALSE(state->selected);
    touch().press(0, QPoint(400, 400)).press(1, QPoint(500, 400));
    touch().move(0, QPoint(350, 400)).move(1, QPoint(550, 400));
    // The fingers go from 100 apart to 200 apart, and panning left the scale at 1, so the scale
    // becomes 200 / 100 = 2.
    EXPECT_DOUBLE_EQ(board->scale(), 2);
    touch().release(0, QPoint(350, 400)).release(1, QPoint(550, 400));
    EXPECT_FALSE(state->dirty());
}

}  // namespace
}  // namespace kestu
