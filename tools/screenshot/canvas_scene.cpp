// The canvas: the board with every kind of item, a selection, a picture and
// text that fades out (--state zoom=0.2|1|3|empty); every connector route,
// line style and head; and the item style sheet for each kind and mode
// (--state note|text|ellipse|triangle|defaults|slide-node).
#include <QtWidgets/QVBoxLayout>

#include "app/net/api_service.h"
#include "app/screens/work/canvas/canvas_board.h"
#include "app/screens/work/canvas/canvas_style_sheet.h"
#include "app/screens/work/canvas/work_canvas_state.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/scene_media.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// Each scene comes in two steps: a build function makes the widget tree, and a prepare function
// gets that root back and finishes the picture. What the second step needs travels on the widgets
// as dynamic properties, not in shared variables. The two board scenes fill a CanvasModel with
// items, and arrows name their ends by item id. canvasSceneBoard then encodes the model into a
// document body and creates the state from it, so the board shows what came through that encoding.
// The style sheet scene needs no board: its build step only notes the mode, and its prepare step
// makes the sheet.
CanvasItem canvasSceneItem(const char* id, const char* kind, double x, double y, double w, double h,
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
    return item;
}

// `from` and `to` are ids of items in the same model, so they must match the ids given to
// canvasSceneItem. A port of std::nullopt leaves that end without a fixed side. No box is set, as
// the ends come from the joined items.
CanvasItem canvasSceneArrow(const char* id, const char* from, const char* to, std::optional<CanvasPort> a,
                            std::optional<CanvasPort> b, int lineStyle = 0, int startHead = 0, int endHead = 1)
{
    CanvasItem item;
    item.id = id;
    item.kind = "arrow";
    item.from = from;
    item.to = to;
    item.fromPort = a;
    item.toPort = b;
    item.lineStyle = lineStyle;
    item.startHead = startHead;
    item.endHead = endHead;
    item.color = 0xFFFFFFFF;
    return item;
}

// A board in its own screen, its state kept alive by the widget.
QWidget* canvasSceneBoard(CanvasModel model, WorkDoc doc, std::optional<std::string> selected,
                          std::optional<double> zoom, QPointF focus)
{
    auto* root = new Board;
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    // The connection outlives the screen: its state's last save and its
    // subscription to pushes still use it while the root is taken down.
    ApiService* api = &sceneOfflineApi();
    doc.set_id(1);
    doc.set_kind("canvas");
    // The body has to be in the document before the state is created from it below.
    doc.set_body(model.encode());
    auto state = WorkCanvasState::create(*api, {1, doc, true, true, QStringLiteral("1")});
    // Set before the board is constructed, so the board starts out with the selection;
    // std::nullopt selects nothing.
    state->selected = std::move(selected);
    auto* board = new CanvasBoard(state, root);
    // prepareCanvasBoard finds the board by this name, and returns without doing anything if it
    // can't.
    board->setObjectName(QStringLiteral("board"));
    column->addWidget(board);
    if (zoom)
        board->setProperty("sceneZoom", *zoom);
    // The focus is stored in every case but read only when sceneZoom is set.
    board->setProperty("sceneFocusX", focus.x());
    board->setProperty("sceneFocusY", focus.y());
    return root;
}

void prepareCanvasBoard(QWidget* root, const SceneOptions&)
{
    auto* board = root->findChild<CanvasBoard*>(QStringLiteral("board"));
    if (!board)
        return;
    // Fitting comes first and stays in force when no zoom was asked for; a zoom replaces it below.
    board->fit(board->size());
    const QVariant zoom = board->property("sceneZoom");
    if (zoom.isValid()) {
        const double z = zoom.toDouble();
        const QPointF focus(board->property("sceneFocusX").toDouble(), board->property("sceneFocusY").toDouble());
        // Scales by z, then shifts so that the focus lands in the middle of the board. On a 1280 x
        // 800 board with z = 0.2 and focus (3050, 2980) the shift is (640 - 610, 400 - 596) = (30,
        // -196), which puts the focus at (640, 400).
        board->setTransform(QTransform(z, 0, 0, z, board->width() / 2.0 - focus.x() * z,
                                       board->height() / 2.0 - focus.y() * z));
    }
    sceneWait(300);
}

QWidget* buildCanvasBoard(const SceneOptions& options)
{
    const QString zoomText = options.state.value(QStringLiteral("zoom"));
    if (options.state.contains(QStringLiteral("empty")) || zoomText == QLatin1String("empty"))
        return canvasSceneBoard(CanvasModel(), WorkDoc(), std::nullopt, std::nullopt, {});
    CanvasModel model;
    model.items.push_back(canvasSceneItem("note", "note", 2700, 2700, 200, 150, 0xFFFFE27A,
                                          "Sprint goals\nShip the canvas and its routes"));
    CanvasItem rect = canvasSceneItem("rect", "rect", 2980, 2700, 180, 120, 0xFF9ED0FF, "Design");
    rect.stroke = 0xFF2B5FA8;
    model.items.push_back(rect);
    model.items.push_back(canvasSceneItem("ellipse", "ellipse", 3230, 2700, 170, 120, 0xFFA8E6A1, "Review"));
    CanvasItem triangle = canvasSceneItem("triangle", "triangle", 2700, 2920, 170, 140, 0xFFFFB3C7, "Risk");
    triangle.radius = 10;
    triangle.stroke = 0xFFB0406A;
    model.items.push_back(triangle);
    model.items.push_back(canvasSceneItem("text", "text", 2930, 2930, 260, 80, 0, "Free text, bold by default"));
    CanvasItem dark = canvasSceneItem("dark", "note", 3230, 2900, 170, 140, 0xFF171A22,
                                      "A dark note whose text goes on and on past the bottom of its box, so "
                                      "that what does not fit fades out instead of being cut off sharply");
    dark.italic = true;
    model.items.push_back(dark);
    const Attachment picture = sceneCachedPicture(8301, 640, 400, QColor(0x7a, 0xa7, 0xd9));
    CanvasItem image = canvasSceneItem("image", "image", 2700, 3110, 240, 150, 0);
    // The item refers to its picture by the attachment's id as decimal text; the same attachment
    // is added to the document below.
    image.mediaId = std::to_string(picture.id());
    model.items.push_back(image);
    CanvasItem locked = canvasSceneItem("locked", "rect", 3000, 3110, 170, 110, 0xFFD3B8FF, "Locked");
    locked.locked = true;
    locked.owner = "2";
    model.items.push_back(locked);
    model.items.push_back(canvasSceneArrow("c1", "note", "rect", CanvasPort::right, CanvasPort::left));
    model.items.push_back(canvasSceneArrow("c2", "rect", "ellipse", std::nullopt, std::nullopt, 1));
    model.items.push_back(canvasSceneArrow("c3", "triangle", "locked", CanvasPort::bottom, CanvasPort::bottom, 0, 0, 2));
    WorkDoc doc;
    *doc.add_attachments() = picture;
    std::optional<double> zoom;
    // Without a zoom the optional stays unset, and the fitted view is kept.
    if (!zoomText.isEmpty())
        zoom = zoomText.toDouble();
    // The selection names the item with id "rect". The focus is the centre of the items, which
    // span x 2700 to 3400 and y 2700 to 3260.
    return canvasSceneBoard(std::move(model), std::move(doc), std::string("rect"), zoom, QPointF(3050, 2980));
}

QWidget* buildCanvasRoutes(const SceneOptions&)
{
    CanvasModel model;
    const std::uint32_t colours[] = {0xFFFFE27A, 0xFF9ED0FF, 0xFFA8E6A1, 0xFFFFB3C7};
    int n = 0;
    // Adds two 90 x 60 boxes, the second offset from the first by (dx, dy). The arrow that follows
    // each call uses the same two ids. Colours wrap round: the fourth pair has n = 3 and takes
    // entries 3 and 0.
    const auto pair = [&](double x, double y, double dx, double dy, const char* a, const char* b) {
        model.items.push_back(canvasSceneItem(a, "rect", x, y, 90, 60, colours[n % 4]));
        model.items.push_back(canvasSceneItem(b, "rect", x + dx, y + dy, 90, 60, colours[(n + 1) % 4]));
        ++n;
    };
    // Straight (no ports), S-curve (facing ports), orthogonal around, with a bend point, freehand.
    pair(2500, 2600, 220, 60, "a1", "b1");
    model.items.push_back(canvasSceneArrow("r1", "a1", "b1", std::nullopt, std::nullopt));
    pair(2900, 2600, 220, 80, "a2", "b2");
    model.items.push_back(canvasSceneArrow("r2", "a2", "b2", CanvasPort::right, CanvasPort::left, 0, 1, 1));
    pair(3300, 2600, 0, 160, "a3", "b3");
    model.items.push_back(canvasSceneArrow("r3", "a3", "b3", CanvasPort::right, CanvasPort::right, 1, 0, 1));
    pair(2500, 2900, 240, 0, "a4", "b4");
    CanvasItem bent = canvasSceneArrow("r4", "a4", "b4", CanvasPort::right, CanvasPort::left, 2, 2, 2);
    // The bend lies 80 below the boxes' lower edge (2900 + 60 = 2960), so the route has to leave
    // the straight line between them.
    bent.points = {QPointF(2680, 3040)};
    model.items.push_back(bent);
    pair(2900, 2900, 240, 0, "a5", "b5");
    CanvasItem drawn = canvasSceneArrow("r5", "a5", "b5", CanvasPort::right, CanvasPort::left, 3, 0, 2);
    drawn.freehand = true;
    // The points stay in the gap between the boxes, x 2990 to 3140, and swing below and above
    // them.
    drawn.points = {QPointF(3020, 2990), QPointF(3060, 2860), QPointF(3110, 2990)};
    model.items.push_back(drawn);
    pair(3300, 2900, 120, -200, "a6", "b6");
    // The second box sits up and to the right, at (3420, 2700), and only the start of this arrow
    // has a head.
    CanvasItem up = canvasSceneArrow("r6", "a6", "b6", CanvasPort::top, CanvasPort::left, 0, 2, 0);
    up.color = 0xFFE0604A;
    model.items.push_back(up);
    // At zoom 1 a 1280 x 800 board shows x 2360 to 3640 and y 2450 to 3250 around this focus,
    // which holds all six pairs.
    return canvasSceneBoard(std::move(model), WorkDoc(), std::nullopt, 1.0, QPointF(3000, 2850));
}

QWidget* buildCanvasStyleSheet(const SceneOptions& options)
{
    auto* root = new Board;
    // The first kind in list order wins if several are given, and "note" is used if none is.
    root->setProperty("sheetKind", [&] {
        for (const char* kind : {"note", "text", "ellipse", "triangle", "defaults", "slide-node"})
            if (options.state.contains(QString::fromLatin1(kind)))
                return QString::fromLatin1(kind);
        return QStringLiteral("note");
    }());
    return root;
}

void prepareCanvasStyleSheet(QWidget* root, const SceneOptions&)
{
    const QString mode = root->property("sheetKind").toString();
    // The item starts as a note, and each mode changes only what differs, so "note" needs no
    // branch.
    CanvasItem item = canvasSceneItem("i", "note", 0, 0, 200, 120, 0xFF9ED0FF, "Call the printer");
    CanvasStyleOptions options;
    if (mode == QLatin1String("text"))
        item.kind = "text";
    else if (mode == QLatin1String("ellipse")) {
        item.kind = "ellipse";
        item.h = 80;
    } else if (mode == QLatin1String("triangle")) {
        item.kind = "triangle";
        item.radius = 12;
        item.base = 0.7;
        item.stroke = 0xFF171A22;
    } else if (mode == QLatin1String("defaults")) {
        item.kind = "rect";
        // This mode and slide-node both show a rect; they differ in the sheet's options, not in
        // the item.
        options.defaults = true;
    } else if (mode == QLatin1String("slide-node")) {
        item.kind = "rect";
        options.transparentFill = true;
    }
    new CanvasStyleSheet(root, item, options);
    sceneWait(200);
}

}  // namespace

KESTU_SCENE(QStringLiteral("canvas-board"),
            {QStringLiteral("The canvas board: every kind, a selection, a picture, faded text "
                            "(--state zoom=0.2|1|3|empty)"),
             QSize(1280, 800), buildCanvasBoard, prepareCanvasBoard});

// Shares its prepare step with canvas-board, as both builders return a root from canvasSceneBoard.
KESTU_SCENE(QStringLiteral("canvas-routes"),
            {QStringLiteral("Canvas connectors: straight, S-curve, around, bent, freehand; each line style and head"),
             QSize(1280, 800), buildCanvasRoutes, prepareCanvasBoard});

KESTU_SCENE(QStringLiteral("canvas-style-sheet"),
            {QStringLiteral("The canvas item style sheet (--state note|text|ellipse|triangle|defaults|slide-node)"),
             QSize(1280, 900), buildCanvasStyleSheet, prepareCanvasStyleSheet});

}  // namespace kestu::screenshot
