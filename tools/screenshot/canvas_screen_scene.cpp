// The canvas screen with its header and toolbar, in each state of a gesture
// (--state hand|selected|marked|band|guides|size-marks|stroke|ports|
// link-pending|saving|retry|read-only|empty), and the toolbar alone with a
// tool chosen, the shape menu open or the lock group shown (--state
// hand|frame|line|shape|sketch|note|text|shape-menu|lock).
#include <QtCore/QPointer>
#include <QtWidgets/QVBoxLayout>

#include <memory>

#include "app/core/async.h"
#include "app/net/api_service.h"
#include "app/screens/work/canvas/canvas_arrow_dialog.h"
#include "app/screens/work/canvas/canvas_board.h"
#include "app/screens/work/canvas/canvas_gestures.h"
#include "app/screens/work/canvas/canvas_permissions.h"
#include "app/screens/work/canvas/canvas_toolbar.h"
#include "app/screens/work/canvas/work_canvas.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/scene_media.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// Registers the scenes that draw the canvas screen, its toolbar and its two dialogs. Each scene
// pairs a builder, which makes the widgets through canvasScreenOf, with a preparer, which brings
// them into the wanted state. The two halves share no variables: the builder leaves the chosen
// state as a dynamic property and names the screen "canvasScreen", and the preparer reads both
// back from the root. Builder and preparer must therefore agree on property names and state
// strings, and the builder must run first. Gestures are replayed in canvas coordinates against the
// four items and one arrow placed here.
CanvasItem canvasScreenItem(const char* id, const char* kind, double x, double y, double w, double h,
                            std::uint32_t colour, const char* text = "")
{
    CanvasItem item;
    item.id = id;
    item.kind = kind;
    item.x = x;
    item.y = y;
    item.w = w;
    item.h = h;
    item.color = colour;
    item.text = text;
    item.owner = "1";
    return item;
}

// Looks the known names up as keys of the options, in list order, so the earlier name wins when
// two are given. With no match the first name is the default: `--state foo` on the canvas screen
// gives "hand". The list must not be empty, since its first element is read without a check.
QString canvasScreenState(const SceneOptions& options, std::initializer_list<const char*> known)
{
    for (const char* name : known)
        if (options.state.contains(QString::fromLatin1(name)))
            return QString::fromLatin1(name);
    return QString::fromLatin1(*known.begin());
}

QWidget* canvasScreenOf(const QString& shown)
{
    auto* root = new Board;
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    // The connection outlives the screen: its state's last save and its
    // subscription to pushes still use it while the root is taken down.
    ApiService* api = &sceneOfflineApi();
    CanvasModel model;
    // The empty state still encodes a model, just one with no items, so the document body is valid
    // in both cases. The preparers look "rect" up without a null check, which holds because the
    // states doing so get the filled board.
    if (shown != QLatin1String("empty")) {
        model.items.push_back(canvasScreenItem("note", "note", 2760, 2760, 200, 140, 0xFFFFE27A, "Sprint goals"));
        model.items.push_back(canvasScreenItem("rect", "rect", 3060, 2760, 200, 110, 0xFF9ED0FF, "Design"));
        model.items.push_back(canvasScreenItem("ellipse", "ellipse", 2760, 3000, 200, 110, 0xFFA8E6A1, "Review"));
        model.items.push_back(canvasScreenItem("triangle", "triangle", 3060, 3000, 160, 130, 0xFFFFB3C7, "Risk"));
        // The arrow has no position or size of its own: it names its ends by item id and port.
        // Here it spans the gap between the note's right side (2760 + 200 = 2960) and the rect's
        // left side (3060).
        CanvasItem arrow;
        arrow.id = "link";
        arrow.kind = "arrow";
        arrow.from = "note";
        arrow.to = "rect";
        arrow.fromPort = CanvasPort::right;
        arrow.toPort = CanvasPort::left;
        arrow.color = 0xFFFFFFFF;
        model.items.push_back(arrow);
    }
    WorkDoc doc;
    doc.set_id(1);
    doc.set_kind("canvas");
    doc.set_title("Sprint board");
    doc.set_created_by_id(1);
    doc.set_body(model.encode());
    const bool editable = shown != QLatin1String("read-only");
    // Closing goes back to the list, as the workspace does: the board hides.
    auto canvasShown = std::make_shared<QPointer<WorkCanvas>>();
    auto* screen = new WorkCanvas(*api, {1, doc, editable, true, QStringLiteral("1")}, root,
                                  {[canvasShown] {
                                       if (*canvasShown)
                                           (*canvasShown)->hide();
                                   },
                                   [] {}});
    *canvasShown = screen;
    // The preparers find the screen by this object name and return without drawing a state if it
    // is not there.
    screen->setObjectName(QStringLiteral("canvasScreen"));
    screen->setProperty("sceneState", shown);
    column->addWidget(screen);
    return root;
}

QWidget* buildCanvasScreen(const SceneOptions& options)
{
    return canvasScreenOf(canvasScreenState(
        options, {"hand", "selected", "marked", "band", "guides", "size-marks", "stroke", "ports", "link-pending",
                  "saving", "retry", "read-only", "empty"}));
}

// States without a branch below (hand, read-only, empty) are just centred, as canvasScreenOf has
// already made them differ. Several branches end without an up event on purpose: the gesture must
// still be under way when the picture is taken.
void prepareCanvasScreen(QWidget* root, const SceneOptions&)
{
    auto* screen = root->findChild<WorkCanvas*>(QStringLiteral("canvasScreen"));
    if (!screen)
        return;
    CanvasBoard& board = *screen->board();
    CanvasGestures& gestures = board.gestures();
    WorkCanvasState& state = screen->state();
    // A pure shift at scale 1 that puts canvas point (3010, 2940), about the middle of the items,
    // at the board's centre. On a board 1280 wide the note's left edge lands at 640 - 3010 + 2760
    // = 390. It must precede the gestures, whose points are mapped through this transform.
    board.setTransform(QTransform(1, 0, 0, 1, board.width() / 2.0 - 3010, board.height() / 2.0 - 2940));
    const QString shown = screen->property("sceneState").toString();
    const auto at = [&](double x, double y) { return board.transform().map(QPointF(x, y)); };
    const auto pointer = [&](double x, double y) {
        return CanvasPointerEvent{1, CanvasPointerKind::mouse, 1, at(x, y)};
    };
    if (shown == QLatin1String("selected")) {
        gestures.tapItem("rect");
    } else if (shown == QLatin1String("marked")) {
        // The frame runs from (2740, 2740) to (3100, 2900). It encloses the note, which spans 2760
        // to 2960 across and ends at 2900 below, and overlaps the rect by 40.
        gestures.activate(CanvasTool::frame);
        gestures.down(pointer(2740, 2740));
        gestures.move(pointer(3100, 2900));
        gestures.up(pointer(3100, 2900));
    } else if (shown == QLatin1String("band")) {
        gestures.activate(CanvasTool::shape, CanvasShape::ellipse);
        gestures.down(pointer(3300, 2780));
        gestures.move(pointer(3420, 2860));
    } else if (shown == QLatin1String("guides")) {
        // The press falls within the triangle's box. The last move leaves it 30 to the right and 0
        // down, so its top is again at 3000, level with the ellipse's top.
        gestures.down(pointer(3160, 3060));
        gestures.move(pointer(3180, 3070));
        gestures.move(pointer(3190, 3060));
    } else if (shown == QLatin1String("size-marks")) {
        // The tap selects the triangle first, so the press 10 outside its bottom right corner
        // (3220, 3130) meets a selected item. The pointer ends 40 right and 20 up: added to 160 by
        // 130 that is 200 by 110, the size of the rect and the ellipse.
        gestures.tapItem("triangle");
        gestures.down(pointer(3230, 3140));
        gestures.move(pointer(3250, 3150));
        gestures.move(pointer(3270, 3120));
    } else if (shown == QLatin1String("stroke")) {
        gestures.activate(CanvasTool::sketch);
        gestures.down(pointer(3350, 3000));
        // Walks clockwise round a circle of radius 60 about (3350, 3060), starting from its top
        // where the press was. Forty steps of 0.15 make 6 radians, a little short of the full
        // 6.28, so the stroke stays open.
        for (int step = 1; step <= 40; ++step) {
            const double angle = step * 0.15;
            gestures.move(pointer(3350 + 60 * std::sin(angle), 3060 - 60 * std::cos(angle)));
        }
    } else if (shown == QLatin1String("ports")) {
        gestures.activate(CanvasTool::line);
        // Starts 23 below the middle of the note's bottom edge (2860, 2900) and ends on the
        // ellipse's top edge at y 3000, with the line still held.
        gestures.down(pointer(2860, 2923));
        gestures.move(pointer(2880, 2960));
        gestures.move(pointer(2900, 3000));
    } else if (shown == QLatin1String("link-pending")) {
        // Press and release at one point, 23 to the right of the middle of the ellipse's right
        // edge (2960, 3055): a click and not a drag, which leaves the link waiting for its other
        // end.
        gestures.tapItem("ellipse");
        gestures.down(pointer(2983, 3055));
        gestures.up(pointer(2983, 3055));
    } else if (shown == QLatin1String("saving")) {
        // The item is changed directly in the model, so the state has to be told through
        // changed().
        state.model().byId("rect")->x += 20;
        state.changed();
    } else if (shown == QLatin1String("retry")) {
        state.model().byId("rect")->x += 20;
        state.changed();
        // The state is handed over as a shared pointer parameter, which the coroutine's frame
        // keeps, so it stays alive across the await. A lambda capture would not do: the lambda
        // object is gone once this branch ends.
        auto failing = [](std::shared_ptr<WorkCanvasState> kept) -> QCoro::Task<void> { co_await kept->save(); };
        runLogged(failing(state.shared_from_this()), QStringLiteral("scene save"));
    }
    sceneWait(300);
}

QWidget* buildCanvasToolbar(const SceneOptions& options)
{
    QWidget* root = canvasScreenOf(QStringLiteral("hand"));
    // Stored on the root under its own name, because the screen's "sceneState" already holds
    // "hand".
    root->setProperty("toolbarState", canvasScreenState(options, {"hand", "frame", "line", "shape", "sketch", "note",
                                                                 "text", "shape-menu", "lock"}));
    return root;
}

void prepareCanvasToolbar(QWidget* root, const SceneOptions&)
{
    auto* screen = root->findChild<WorkCanvas*>(QStringLiteral("canvasScreen"));
    if (!screen)
        return;
    const QString shown = root->property("toolbarState").toString();
    CanvasBar& bar = *screen->toolbar();
    if (shown == QLatin1String("shape-menu")) {
        // A single press is the plain "shape" state, handled by the last branch; the second press
        // on the chosen tool opens its menu.
        bar.press(QStringLiteral("shape"));
        bar.press(QStringLiteral("shape"));
    } else if (shown == QLatin1String("lock")) {
        // Locked before the tap, so the selection is made on an item that is already locked.
        screen->state().model().byId("rect")->locked = true;
        screen->board()->gestures().tapItem("rect");
    } else if (shown != QLatin1String("hand")) {
        // The remaining state names go to the bar as they are, so each must also be the id of a
        // button.
        bar.press(shown);
    }
    sceneWait(200);
}

// Serves both dialog scenes, so the list joins their states. Without a state it gives "open",
// which leaves the connector unlocked and the permissions at their roles rule.
QWidget* buildCanvasDialogScene(const SceneOptions& options)
{
    QWidget* root = canvasScreenOf(QStringLiteral("selected"));
    root->setProperty("dialogState", canvasScreenState(options, {"open", "locked", "all", "roles", "creator"}));
    return root;
}

void prepareCanvasArrowDialog(QWidget* root, const SceneOptions&)
{
    CanvasItem connector;
    connector.id = "link";
    connector.kind = "arrow";
    connector.lineStyle = 1;
    connector.startHead = 2;
    connector.color = 0xFF9ED0FF;
    // This connector is made for the dialog alone; the arrow in the board's model is not touched.
    connector.locked = root->property("dialogState").toString() == QLatin1String("locked");
    new CanvasArrowDialog(root, connector);
    sceneWait(200);
}

void prepareCanvasPermissions(QWidget* root, const SceneOptions&)
{
    const QString shown = root->property("dialogState").toString();
    // Everything but "all" and "creator" ends in the roles rule. Its ids 11 and 13 are those of
    // Designers and Guests of the workshop below, so the list shows chosen and unchosen roles
    // together.
    const std::string rule = shown == QLatin1String("all")       ? "all"
        : shown == QLatin1String("creator")                       ? "creator"
                                                                  : "roles:11,13";
    std::vector<CanvasRoleChoice> roles{{"11", QStringLiteral("Designers")},
                                        {"12", QStringLiteral("Reviewers")},
                                        {"13", QStringLiteral("Guests of the workshop")},
                                        {"14", QStringLiteral("Editors")}};
    new CanvasPermissionsDialog(root, std::move(roles), rule);
    sceneWait(200);
}

}  // namespace

KESTU_SCENE(QStringLiteral("canvas-arrow-dialog"),
            {QStringLiteral("The connector's dialog over the canvas (--state open|locked)"), QSize(1280, 800),
             buildCanvasDialogScene, prepareCanvasArrowDialog});

// Shares its builder with the arrow dialog; the preparer decides which dialog opens.
KESTU_SCENE(QStringLiteral("canvas-permissions"),
            {QStringLiteral("Who may change others' canvas items (--state roles|all|creator)"), QSize(1280, 800),
             buildCanvasDialogScene, prepareCanvasPermissions});

KESTU_SCENE(QStringLiteral("canvas-screen"),
            {QStringLiteral("The canvas screen with header and toolbar (--state hand|selected|marked|band|guides|"
                            "size-marks|stroke|ports|link-pending|saving|retry|read-only|empty)"),
             QSize(1280, 800), buildCanvasScreen, prepareCanvasScreen});

KESTU_SCENE(QStringLiteral("canvas-toolbar"),
            {QStringLiteral("The canvas toolbar with a tool chosen, the shape menu or the lock group "
                            "(--state hand|frame|line|shape|sketch|note|text|shape-menu|lock)"),
             QSize(1280, 800), buildCanvasToolbar, prepareCanvasToolbar});

}  // namespace kestu::screenshot
