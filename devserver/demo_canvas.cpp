// The office's board in the demo world: every kind of item, a locked one and
// others' ones, connectors of each route, line style and head, and a picture;
// others' items may be changed by holders of the office's "Editors" role
// (bob), so under alice the board is editable throughout, under bob all of
// it too, and under carol only her own items.
#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include "app/canvas/canvas_model.h"
#include "devserver/activity.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"

namespace kestu::devserver {

namespace {

// Builds a board in memory from items and arrows, then stores its encoded form as one work
// document of the office chat. The two helpers fill the common fields, and the seeding function
// adjusts strokes, locks and line styles before it pushes each item. Arrows refer to items by
// their id strings, so an id changed in one place must change in the other. The picture is stored
// ahead of the board because its medium id goes into the image item and later into the document's
// file row. Nothing is written when the chat, the role or one of the three users is missing, or
// when the chat already has a canvas.
CanvasItem demoCanvasItem(const char* id, const char* kind, double x, double y, double w, double h,
                          std::uint32_t colour, const char* text, std::uint64_t owner)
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
    item.owner = std::to_string(owner);
    return item;
}

// An arrow gets no position of its own, only the ids of the items it joins. A port left as nullopt
// names no side for that end.
CanvasItem demoCanvasArrow(const char* id, const char* from, const char* to, std::optional<CanvasPort> a,
                           std::optional<CanvasPort> b, std::uint64_t owner)
{
    CanvasItem item;
    item.id = id;
    item.kind = "arrow";
    item.from = from;
    item.to = to;
    item.fromPort = a;
    item.toPort = b;
    item.color = 0xFFFFFFFF;
    item.owner = std::to_string(owner);
    return item;
}

QByteArray demoCanvasPicture()
{
    // The size must agree with the 480 and 300 passed to storeMedium. The board shows the picture
    // at 240 by 150, the same proportions.
    QImage image(480, 300, QImage::Format_RGB32);
    image.fill(QColor(0x9E, 0xD0, 0xFF));
    {
        // The inner block destroys the painter before the image is encoded, so that painting has
        // ended by then.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xFF, 0xE2, 0x7A));
        painter.drawEllipse(QPointF(380, 70), 36, 36);
        painter.setBrush(QColor(0x2E, 0x5E, 0x4E));
        // y grows downwards, so the peaks are at (150, 120) and (340, 160) with the dip at (260,
        // 230) between them. The polygon closes along the bottom edge.
        painter.drawPolygon(QPolygonF({QPointF(0, 300), QPointF(150, 120), QPointF(260, 230), QPointF(340, 160),
                                       QPointF(480, 300)}));
    }
    return demoEncoded(image, "PNG");
}

}  // namespace

void seedOfficeCanvasOnce(Server& server)
{
    Store& store = server.store();
    // A query without a row gives an invalid value, which converts to 0; the checks below rely on
    // 0 meaning "not found".
    const std::uint64_t office =
        store.value(QStringLiteral("SELECT id FROM chats WHERE handle = 'atlasoffice'")).toULongLong();
    // Any canvas in this chat stops the seeding, including one a user has made.
    if (office == 0
        || store.value(QStringLiteral("SELECT 1 FROM work_docs WHERE chat_id = ? AND kind = 'canvas'"), {qint64(office)})
               .isValid())
        return;
    const std::uint64_t editors =
        store.value(QStringLiteral("SELECT id FROM space_roles WHERE chat_id = ? AND name = 'Editors'"), {qint64(office)})
            .toULongLong();
    const std::uint64_t alice = userIdNamed(store, QStringLiteral("alice"));
    const std::uint64_t bob = userIdNamed(store, QStringLiteral("bob"));
    const std::uint64_t carol = userIdNamed(store, QStringLiteral("carol"));
    // Checked before the picture is stored, so an incomplete world is left without a stray medium.
    if (editors == 0 || alice == 0 || bob == 0 || carol == 0)
        return;
    const std::uint64_t picture = storeMedium(server, alice, demoCanvasPicture(), QStringLiteral("image/png"),
                                              QStringLiteral("office-view.png"), 480, 300);

    CanvasModel board;
    // For a role with id 7 this is "roles:7". The document's edit_by column below gets the same
    // string, so the board and its row name the same role.
    board.foreignBy = "roles:" + std::to_string(editors);
    // The top row leaves gaps for the arrows: this note ends at 2700 + 220 = 2920 and the plan
    // starts at 3000.
    board.items.push_back(demoCanvasItem("goals", "note", 2700, 2700, 220, 150, 0xFFFFE27A,
                                         "Quarter goals\nMove into the new office", alice));
    CanvasItem plan = demoCanvasItem("plan", "rect", 3000, 2700, 190, 120, 0xFF9ED0FF, "Floor plan", bob);
    // push_back stores a copy, so every change to an item has to come before it.
    plan.stroke = 0xFF2B5FA8;
    board.items.push_back(plan);
    board.items.push_back(demoCanvasItem("review", "ellipse", 3260, 2700, 180, 120, 0xFFA8E6A1, "Review", carol));
    CanvasItem risk = demoCanvasItem("risk", "triangle", 2700, 2920, 180, 150, 0xFFFFB3C7, "Risks", bob);
    risk.radius = 10;
    risk.stroke = 0xFFB0406A;
    board.items.push_back(risk);
    board.items.push_back(demoCanvasItem("title", "text", 2950, 2940, 260, 80, 0, "Moving day: 14 March", alice));
    CanvasItem budget = demoCanvasItem("budget", "rect", 3260, 2910, 180, 120, 0xFFD3B8FF, "Budget signed", alice);
    budget.locked = true;
    board.items.push_back(budget);
    CanvasItem notes = demoCanvasItem("notes", "note", 3500, 2700, 200, 140, 0xFF171A22,
                                      "Carol's notes: boxes, keys, the printer, the plants, the long list of "
                                      "everything that must not be forgotten on the day",
                                      carol);
    notes.italic = true;
    board.items.push_back(notes);
    CanvasItem view = demoCanvasItem("view", "image", 2700, 3130, 240, 150, 0, "", alice);
    // The board keeps ids as text, while the file row below takes the same id as a number.
    view.mediaId = std::to_string(picture);
    board.items.push_back(view);
    board.items.push_back(demoCanvasArrow("goals-plan", "goals", "plan", CanvasPort::right, CanvasPort::left, alice));
    CanvasItem dashed = demoCanvasArrow("plan-review", "plan", "review", std::nullopt, std::nullopt, bob);
    dashed.lineStyle = 1;
    board.items.push_back(dashed);
    // Both ends sit on the bottom side, which is at 2920 + 150 = 3070 for the risk and 2910 + 120
    // = 3030 for the budget.
    CanvasItem around = demoCanvasArrow("risk-budget", "risk", "budget", CanvasPort::bottom, CanvasPort::bottom, bob);
    around.endHead = 2;
    around.lineStyle = 3;
    board.items.push_back(around);
    CanvasItem both = demoCanvasArrow("review-notes", "review", "notes", CanvasPort::right, CanvasPort::left, carol);
    both.startHead = 1;
    both.color = 0xFFE0604A;
    board.items.push_back(both);

    const std::int64_t at = nowSeconds() - 3600;
    // Creation and last change carry the same user and time, an hour back, so the board looks
    // untouched since it was made.
    const qint64 doc = store.insert(
        QStringLiteral("INSERT INTO work_docs (chat_id, kind, title, body, parent_id, status, created_by, created_at, "
                       "updated_by, updated_at, see_by, edit_by) VALUES (?, 'canvas', ?, ?, 0, '', ?, ?, ?, ?, '', ?)"),
        {qint64(office), QStringLiteral("Moving board"), QString::fromStdString(board.encode()), qint64(alice),
         qint64(at), qint64(alice), qint64(at), QStringLiteral("roles:%1").arg(editors)});
    // An id of 0 is taken as a failed insert; a file row would then belong to no document.
    if (doc != 0)
        store.run(QStringLiteral("INSERT INTO work_doc_files (doc_id, position, medium_id) VALUES (?, 0, ?)"),
                  {doc, qint64(picture)});
}

}  // namespace kestu::devserver
