// The task board of the demo world's "Atlas office" (or the scenes' own
// server, for loading and failed): each of the five layouts, the filter on,
// the archive shown, and a card in the middle of a drag.
#include <QtGui/QMouseEvent>
#include <QtSql/QSqlQuery>
#include <QtCore/QCoreApplication>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/screens/work/board/work_board.h"
#include "app/screens/work/board/work_board_body.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu_space.pb.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scenes.h"
#include "tools/screenshot/space_scene_server.h"

namespace kestu::screenshot {
namespace {

// Builds the task board tab inside a plain board widget and drives it into the state named by
// --state. The data comes from the scenes' own server for loading and failed, otherwise from the
// demo world, whose members and space settings are fetched before the tab exists. Then the order
// matters: wait for the load, choose the layout, and only then filter, show the archive or start a
// drag. The scene registers no prepare step, so all of it happens while building.
QWidget* buildWorkBoardScene(const SceneOptions& options)
{
    const QString state = options.state.value(QStringLiteral("state"), QStringLiteral("grid"));
    WorkTabInputs in;
    in.role = QStringLiteral("author");
    in.shown = true;
    if (state == QLatin1String("loading") || state == QLatin1String("failed")) {
        spaceRoomsSceneOwnServer(state);
        in.chatId = 4100;
    } else {
        DemoWorld& world = demoWorld(0);
        in.chatId = world.value(QStringLiteral("SELECT id FROM chats WHERE handle = 'atlasoffice'"));
        devserver::Store& store = world.server->store();
        std::vector<std::uint64_t> ids;
        QSqlQuery& rows = store.run(QStringLiteral("SELECT user_id FROM members WHERE chat_id = ? ORDER BY user_id"),
                                    {qint64(in.chatId)});
        while (rows.next())
            ids.push_back(rows.value(0).toULongLong());
        // The store hands out its query by reference, so the ids are collected and the query
        // finished before userById goes back to the same store.
        rows.finish();
        for (std::uint64_t id : ids)
            if (auto user = devserver::userById(store, id))
                in.members.push_back(*user);
        // The space's settings (its archive age) come with the space, as in the screen.
        bool known = false;
        // The values go in as parameters, which are copied into the coroutine's frame; captures
        // would die with the temporary lambda at the first suspension.
        runLogged(
            [](std::uint64_t space, bool* done) -> QCoro::Task<void> {
                auto asking = api::space(session().api(), space);
                co_await std::move(asking);
                *done = true;
            }(in.chatId, &known),
            QStringLiteral("scene: space"));
        sceneSpin([&] { return known; });
    }
    auto* board = new Board;
    auto* column = new QVBoxLayout(board);
    column->setContentsMargins(0, 0, 0, 0);
    auto* tab = new WorkBoard(in, {}, board);
    column->addWidget(tab);
    if (state == QLatin1String("loading"))
        return board;
    sceneSpin([tab] { return !tab->isLoading(); });
    const std::optional<BoardLayout> layout = boardLayoutNamed(state);
    // A state that names no layout gets the grid, except drag, which needs columns to move
    // between.
    tab->setLayout(layout.value_or(state == QLatin1String("drag") ? BoardLayout::columns : BoardLayout::grid));
    if (state == QLatin1String("filtered"))
        tab->applyFilter(WorkFilter({}, {QStringLiteral("office")}, 1));
    if (state == QLatin1String("archive"))
        tab->setShowArchive(true);
    if (state == QLatin1String("drag")) {
        // The drag aims at real rectangles, so the board is sized and shown and its body rebuilt
        // before the panels are read.
        board->resize(options.size.isEmpty() ? QSize(1280, 860) : options.size);
        board->show();
        WorkBoardBody* body = tab->body();
        body->rebuild();
        const auto& panels = body->panels();
        if (panels.size() >= 2 && !panels[0].cards.empty()) {
            const QPoint from = panels[0].cards.front().rect.center().toPoint();
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(from), body->mapToGlobal(QPointF(from)), Qt::LeftButton,
                              Qt::LeftButton, {});
            QCoreApplication::sendEvent(body, &press);
            sceneSpin([body] { return body->draggedId().has_value(); }, 1000);
            // With a body 1280 wide and a second panel starting at 320, x is min(380, 1240) = 380;
            // in a body 400 wide it is at most 360, so the point stays inside.
            const QPointF to(std::min(panels[1].rect.left() + 60, body->width() - 40.0), panels[1].rect.top() + 240);
            // No release follows, so the card stays lifted.
            QMouseEvent move(QEvent::MouseMove, to, body->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
            QCoreApplication::sendEvent(body, &move);
        }
    }
    return board;
}

}  // namespace

KESTU_SCENE(QStringLiteral("work-board"),
            {QStringLiteral("The task board of a work space "
                            "(--state loading|failed|columns|rows|grid|list|day|filtered|archive|drag)"),
             QSize(1280, 860), buildWorkBoardScene, {}});

}  // namespace kestu::screenshot
