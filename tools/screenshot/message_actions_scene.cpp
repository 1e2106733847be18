// Acting on messages, over the local server's demo world: the message menu
// (own and someone else's message; --state at=right|bottom opens it near that
// edge), the selection bar over selected rows (--state dialog=1: the delete
// question), text selected across three bubbles with the text menu, and
// albums in their mosaics (layouts 0 to 2 with 2, 3, 5 and 10 items, a pending
// album failed and one on its way).
#include <QtGui/QMouseEvent>
#include <utility>

#include <QtCore/QBuffer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTemporaryDir>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "app/chat/chat_cache.h"
#include "app/chat/chat_controller.h"
#include "app/chat/outgoing.h"
#include "app/core/app_paths.h"
#include "app/core/async.h"
#include "app/core/secret_store.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/moderation/moderator_sheet.h"
#include "app/moderation/report_sheet.h"
#include "app/net/api_service.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/protocol/message.h"
#include "app/screens/chat/album_bubble.h"
#include "app/screens/chat/bubble_rows.h"
#include "app/screens/chat/chat_messages_view.h"
#include "app/screens/chat/message_menu.h"
#include "app/screens/chat/selection_bar.h"
#include "app/screens/chat/text_selection.h"
#include "app/widgets/pointer_menu.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "kestu_auth.pb.h"
#include "kestu_media.pb.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// Tells whether the condition came true within the time. Called with one that stays false it is a
// plain wait.
bool actionsSpin(const std::function<bool()>& done, int ms = 8000)
{
    return sceneSpin(done, ms);  // asleep between events
}

// Members are destroyed in reverse order, so the server is gone before the temporary folder is
// removed.
struct ActionsWorld {
    QTemporaryDir folder;
    std::unique_ptr<devserver::Server> server;
    std::uint64_t group = 0;
    // Owned, though a raw pointer: the scene's end disposes and deletes it by hand, as it has to
    // go before the session it talks through.
    ChatController* controller = nullptr;
};

// The slot outlives the single scene and is empty between scenes, so the next scene builds a new
// world.
std::unique_ptr<ActionsWorld>& actionsWorldSlot()
{
    static std::unique_ptr<ActionsWorld> w;
    return w;
}

// Builds the world on the first call and hands out the same one until the scene ends. The order
// matters: folder and secret store, then the running server, its address, the session with its
// hooks, the login, and last the controller, each relying on the ones before.
ActionsWorld& actionsWorld()
{
    std::unique_ptr<ActionsWorld>& slot = actionsWorldSlot();
    if (slot)
        return *slot;
    // Filled before any event loop runs below, so a call that comes in during the login finds this
    // world and does not start a second one.
    slot = std::make_unique<ActionsWorld>();
    ActionsWorld& w = *slot;
    // Takes things down against the order of setup: the controller first, then what it uses, then
    // the session, and only then the world with its server and folder. It is registered before the
    // setup, so a setup that breaks off is cleared away too, hence the checks for null.
    atSceneEnd([] {
        if (auto& world = actionsWorldSlot(); world && world->controller) {
            world->controller->dispose();
            // The pointer is set to null before the object is deleted, so code running in the
            // destructor does not find a half-destroyed controller in the world.
            delete std::exchange(world->controller, nullptr);
        }
        Outgoing::reset();
        setMediaCache(nullptr);
        setMedia(nullptr);
        setSession(nullptr);
        setSecretStore(nullptr);
        ServerConfig::reset();
        actionsWorldSlot().reset();
        setAppSupportDir({});
    });
    // Comes first, so that whatever is written from here on goes to the temporary folder and not
    // to the user's own data.
    setAppSupportDir(w.folder.path());
    setSecretStore(std::make_unique<SecretStore>(nullptr, w.folder.path()));
    w.server = std::make_unique<devserver::Server>(devserver::Options::inMemory());
    // The server must be running before its port is asked for below.
    w.server->start();
    const auto accounts = devserver::seedDemo(*w.server);
    // The id is given by the seeding, so it is looked up by title. Without such a chat the
    // conversion gives 0.
    w.group = w.server->store().value(QStringLiteral("SELECT id FROM chats WHERE title = 'Weekend hike'")).toULongLong();
    // Set before the session is made, so that its first request already goes to the local server.
    ServerConfig::setRunServer(QStringLiteral("127.0.0.1:") + QString::number(w.server->port()));
    setSession(std::make_unique<Session>());
    installMediaHooks(session());
    installChatCache(session());
    installBubbleRows();
    session().api().lifecycleResumed = [] { return std::optional<bool>(true); };
    bool signedIn = false;
    // The lambda captures nothing and takes the strings by value, so the suspended coroutine has
    // its own copies and does not need the lambda or the account list. The flag is set only when
    // the login comes back without an exception.
    auto login = [](QString user, QString password, bool* done) -> QCoro::Task<void> {
        auto task = session().login(user, password);
        co_await task;
        *done = true;
    };
    runLogged(login(accounts.front().username, accounts.front().password, &signedIn), QStringLiteral("scene login"));
    // The login needs the event loop, which runs here for up to 8 seconds. A failed login does not
    // set the flag, so then the whole time passes.
    actionsSpin([&] { return signedIn; });
    Chat chat;
    chat.set_id(w.group);
    chat.set_kind("group");
    chat.set_title("Weekend hike");
    w.controller = new ChatController(chat, {}, {});
    // Waits for the first load, so that the boards find messages to lay out, select and open menus
    // on.
    actionsSpin([&] { return !w.controller->loading(); });
    return w;
}

// The list with a selection bar that shows while messages are selected.
class ActionsBoard : public Board {
public:
    explicit ActionsBoard(ChatController& controller)
        : view(new ChatMessagesView(controller, 0, this))
        , bar(new SelectionBar(controller, this))
    {
        bar->hide();
    }
    ChatMessagesView* view;
    SelectionBar* bar;

    // Splits the height between list and bar: with nothing selected the bar has height 0 and is
    // hidden, and the list fills the board. It runs on a resize, and has to be called after the
    // selection changes in code, as prepareSelection does.
    void place()
    {
        const bool selecting = actionsWorld().controller->selecting();
        const int barHeight = selecting ? bar->sizeHint().height() : 0;
        view->setGeometry(0, 0, width(), height() - barHeight);
        bar->setGeometry(0, height() - barHeight, width(), barHeight);
        bar->setVisible(selecting);
        // Lays the rows out at once instead of at the next event, so that positions read right
        // afterwards belong to the new size.
        view->layoutNow();
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
};

// Lets loads and pending events finish, then lays out again, so that laidOut() and hitAt() answer
// for what is now on screen.
void actionsSettle(ChatMessagesView* view, int ms = 250)
{
    actionsSpin([] { return false; }, ms);
    view->layoutNow();
}

// The first call sets up the whole world, login included, so the build step can take a while.
QWidget* buildActionsBoard(const SceneOptions&) { return new ActionsBoard(*actionsWorld().controller); }

// The laid-out row of the newest message matching `mine`, and its box.
std::optional<ChatMessagesView::Placed> actionsRow(ChatMessagesView* view, bool mine)
{
    // Without a signed-in user nobody's side can be told, and the search ends with no row.
    const User* me = session().user();
    for (const auto& placed : view->laidOut()) {
        // Looks up what lies at the middle of the row; rows that are not messages are passed over.
        // The first match in the order of laidOut() is taken.
        const auto hit = view->hitAt(placed.box.center());
        if (!hit || hit->kind != RowKind::message)
            continue;
        const auto message = actionsWorld().controller->messageById(hit->messageId);
        // True for own messages when mine is set and for other people's when it is not, so one
        // comparison serves both menus.
        if (message && me && (message->sender_id() == me->id()) == mine)
            return placed;
    }
    return std::nullopt;
}

void prepareMenu(QWidget* board, const SceneOptions& options, bool mine)
{
    auto* b = static_cast<ActionsBoard*>(board);
    actionsSettle(b->view);
    const auto row = actionsRow(b->view, mine);
    if (!row)
        return;
    // The hit and the message are used without a check because actionsRow() has just found both
    // for this very box, and no events run in between.
    const auto hit = b->view->hitAt(row->box.center());
    MessageActionTarget target;
    target.controller = actionsWorld().controller;
    target.message = *actionsWorld().controller->messageById(hit->messageId);
    target.mine = mine;
    target.senderName = actionsWorld().controller->nameFor(target.message);
    // The menu is placed in the board's coordinates while the row's box is in the viewport's, so
    // the point is mapped first. An edge then moves one axis only: at 420 by 800, "right" gives x
    // = 390 and "bottom" gives y = 760, and the other coordinate stays on the row.
    QPointF at = b->view->viewport()->mapTo(board, QPointF(row->box.center()));
    const QString edge = options.state.value(QStringLiteral("at"));
    if (edge == QLatin1String("right"))
        at.setX(board->width() - 30);
    else if (edge == QLatin1String("bottom"))
        at.setY(board->height() - 40);
    showMessageActions(board, at, target);
    actionsSpin([] { return false; }, 150);
}

QWidget* buildSelection(const SceneOptions& options) { return buildActionsBoard(options); }

void prepareSelection(QWidget* board, const SceneOptions& options)
{
    auto* b = static_cast<ActionsBoard*>(board);
    actionsSettle(b->view);
    ChatController& controller = *actionsWorld().controller;
    // The controller outlives a drawing: a second one selects the same rows
    // from none, not toggles them off again.
    controller.clearSelection();
    // Walks from the newest message back until two own and one other are selected, or the messages
    // run out, so a short chat simply has fewer selected rows. Each message is toggled once at
    // most, as a second toggle would undo it.
    int own = 0, others = 0;
    const User* me = session().user();
    for (auto it = controller.messages().rbegin(); it != controller.messages().rend() && (own < 2 || others < 1); ++it) {
        const bool mine = me && it->sender_id() == me->id();
        if (mine && own < 2) {
            controller.toggleSelected(it->id());
            ++own;
        } else if (!mine && others < 1) {
            controller.toggleSelected(it->id());
            ++others;
        }
    }
    // Selecting does not resize the board, so the bar is given its room by hand before the list is
    // laid out again.
    b->place();
    actionsSettle(b->view);
    // The delete task is started and left waiting at its question, so the dialog is in the picture
    // and no message is deleted.
    if (options.state.value(QStringLiteral("dialog")) == QLatin1String("1")) {
        auto deleting = b->bar->deleteMine();
        runLogged(std::move(deleting), QStringLiteral("scene delete"));
        actionsSpin([] { return false; }, 100);
    }
}

void prepareTextSelection(QWidget* board, const SceneOptions&)
{
    auto* b = static_cast<ActionsBoard*>(board);
    actionsSettle(b->view);
    ChatMessagesView* view = b->view;
    // From the middle of one bubble's text to the middle of the third below it.
    std::vector<std::pair<int, ListRow*>> texts;
    // Keeps each row with text together with its position; rows without text, such as pictures,
    // cannot hold an end of the selection.
    for (const auto& placed : view->laidOut()) {
        const auto at = view->rowAt(placed.box.center());
        if (at && at->row->textLength() > 0)
            texts.emplace_back(placed.position, at->row);
    }
    // Sorted by falling position. With positions 9, 7, 4, 2 and 0 the last three are 4, 2 and 0:
    // the selection starts in 4, covers 2 whole and ends in 0.
    std::sort(texts.begin(), texts.end(), [](const auto& a, const auto& c) { return a.first > c.first; });
    if (texts.size() < 3)
        return;
    const auto& rows = view->rows();
    auto& selection = view->textSelection();
    // The ends are given by row key and character. Half the text length puts them in mid-text, so
    // a text of 40 characters starts at 20 and the outer bubbles are visibly selected in part.
    selection.start({rows.keyAt(texts[texts.size() - 3].first), texts[texts.size() - 3].second->textLength() / 2});
    selection.extendTo({rows.keyAt(texts.back().first), texts.back().second->textLength() / 2});
    view->viewport()->update();
    actionsSpin([] { return false; }, 50);
    // The text menu, opened by a right click over the selection: at a place
    // of the window (mirrored right to left), not of a bubble, so that a
    // skin whose bubbles lie elsewhere opens it where the one before did.
    const int across = view->isRightToLeft() ? 120 : view->viewport()->width() - 120;
    const QPoint point(across, view->viewport()->height() / 2);
    const auto under = view->rowAt(point);
    // The click is sent only when the point lies on the middle one of the three bubbles, the one
    // that is selected whole. Elsewhere it could miss the selection, so the scene then goes
    // without the menu.
    if (under && under->row == texts[texts.size() - 2].second) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(point), view->viewport()->mapToGlobal(QPointF(point)),
                          Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &press);
    }
    actionsSpin([] { return false; }, 100);
}

// --- albums, painted straight from their rows ---

ChatMessage albumSceneItem(std::uint64_t id, int w, int h, const std::string& group, const std::string& text = {})
{
    // Ids also set the time, 60 seconds apart, so a higher id is a later message. The attachment's
    // id is 5000 + id, both in the message and in the attachment itself, and the two must agree.
    ChatMessage m;
    m.set_id(id);
    m.set_chat_id(1);
    m.set_sender_id(2);
    m.set_sent_at(1'760'000'000 + std::int64_t(id) * 60);
    m.set_group_id(group);
    m.set_text(text);
    m.set_attachment_id(5000 + id);
    Attachment* a = m.mutable_attachment();
    a->set_id(5000 + id);
    a->set_mime_type("image/jpeg");
    a->set_width(std::uint32_t(w));
    a->set_height(std::uint32_t(h));
    return m;
}

class AlbumBoard : public Board {
public:
    AlbumBoard()
    {
        // Runs on through all four albums, so no two messages share an id. The group names take
        // its value at the start of each album: scene1, scene3, scene6 and scene11.
        int id = 1;
        struct Spec {
            int count;
            int layout;
            bool mine;
            const char* caption;
        };
        const Spec specs[] = {{2, 0, false, ""}, {3, 0, true, "Ridge at dawn"}, {5, 1, false, ""}, {10, 2, true, ""}};
        for (const Spec& spec : specs) {
            AlbumRowArgs args;
            const std::string group = albumGroupId(spec.count, spec.layout, "scene" + std::to_string(id));
            for (int i = 0; i < spec.count; ++i) {
                // Over a height of 1000 the widths 1600, 900 and 1200 repeat, so a mosaic has to
                // fit wide, upright and nearly square pictures together.
                const int w = i % 3 == 0 ? 1600 : (i % 3 == 1 ? 900 : 1200);
                // Only the first item carries the caption; the other texts stay empty.
                args.messages.push_back(albumSceneItem(std::uint64_t(id++), w, 1000, group,
                                                       i == 0 ? std::string(spec.caption) : std::string()));
            }
            args.mine = spec.mine;
            args.showSenders = !spec.mine;
            if (!spec.mine)
                args.senderName = QStringLiteral("Bob Okafor");
            rows.push_back(makeAlbumRow(args));
        }
        // The failed album is made first. Its items have the local ids 910 to 912 and the other
        // album's 900 to 902, and the group names differ too, so the two do not run together.
        for (const bool failed : {true, false}) {
            PendingRowArgs args;
            args.album = true;
            const QString group = QString::fromStdString(albumGroupId(3, 0, failed ? "pf" : "pp"));
            for (int i = 0; i < 3; ++i) {
                PendingAttachmentOptions o;
                o.groupId = group;
                QImage picture(64, 48, QImage::Format_RGB32);
                picture.fill(QColor::fromHsv((i * 70 + (failed ? 0 : 30)) % 360, 120, 200));
                QByteArray bytes;
                // The PNG is written straight into the byte array, which then serves both as the
                // file to send and as its preview, so no file on disk is needed.
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::WriteOnly);
                picture.save(&buffer, "PNG");
                o.previewBytes = bytes;
                auto item = PendingMessage::ofAttachment(bytes, i == 0 ? QStringLiteral("On its way") : QString(),
                                                         std::uint64_t(900 + i + (failed ? 10 : 0)),
                                                         QStringLiteral("p.png"), MediaKind::image,
                                                         QStringLiteral("image/png"), o);
                // A failed item gets a status and no progress. The items on their way stand at
                // 0.3, 0.6 and 0.9, which shows three stages in one album.
                if (failed)
                    item->status = PendingStatus::failed;
                else
                    item->progress = 0.3 * (i + 1);
                args.items.push_back(item);
            }
            rows.push_back(makePendingAlbumRow(args));
        }
    }

    std::vector<std::unique_ptr<ListRow>> rows;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        Board::paintEvent(event);
        QPainter p(this);
        RowPaint state;
        state.skin = &skinOf(this);
        // Two columns when wide, one when narrow.
        const int columns = width() >= 900 ? 2 : 1;
        const int columnWidth = width() / columns;
        // Holds the next free y of each column, starting 8 pixels down.
        std::vector<int> y(std::size_t(columns), 8);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The next album goes to the column that is shorter so far, the left one on a tie. If
            // the first is 300 high, the left column stands at 8 + 300 + 8 = 316, so the second
            // album starts at the top of the right one.
            const std::size_t c = columns == 1 ? 0 : std::size_t(std::min_element(y.begin(), y.end()) - y.begin());
            // Measured on each paint, just before painting and with the same width, so a resized
            // board gets its layout anew and the height fits what is drawn.
            const int h = rows[i]->measure(columnWidth);
            rows[i]->paint(p, QRect(int(c) * columnWidth, y[c], columnWidth, h), state);
            y[c] += h + 8;
        }
    }
};

QWidget* buildAlbums(const SceneOptions&) { return new AlbumBoard; }

// The report sheet, the block dialog, the moderator sheet and its length
// question over the chat.
void prepareModerationSheets(QWidget* board, const SceneOptions& options)
{
    auto* b = static_cast<ActionsBoard*>(board);
    actionsSettle(b->view);
    const QString sheet = options.state.value(QStringLiteral("sheet"), QStringLiteral("report"));
    if (sheet == QLatin1String("block")) {
        // The board is passed as a parameter and not captured: the lambda is a temporary that is
        // gone after this statement, while the coroutine lives on until the question is answered.
        // Parameters are kept in the coroutine, captures are not.
        runLogged([](QWidget* on) -> QCoro::Task<void> {
            co_await confirmBlock(on, 2, QStringLiteral("Bob Okafor"));
        }(board),
                  QStringLiteral("scene block"));
    } else if (sheet == QLatin1String("moderator") || sheet == QLatin1String("length")) {
        runLogged(showModeratorSheet(board, 3, 4, 5), QStringLiteral("scene moderator"));
        if (sheet == QLatin1String("length")) {
            // The sheet opens through the event loop, so it needs a moment before it can be
            // searched for its row.
            actionsSpin([] { return false; }, 100);
            if (QWidget* open = openModeratorSheetOf(board->window()))
                if (auto* row = open->findChild<QWidget*>(QStringLiteral("row 3"))) {
                    // A press and a release at the same point of the row make up a click. If the
                    // sheet or the row is not found, the scene stays on the moderator sheet.
                    const QPointF at = QRectF(row->rect()).center();
                    QMouseEvent press(QEvent::MouseButtonPress, at, row->mapToGlobal(at), Qt::LeftButton,
                                      Qt::LeftButton, Qt::NoModifier);
                    QApplication::sendEvent(row, &press);
                    // The held buttons are none here, because a release event reports the state
                    // after the button went up; the press above reports the left button in both
                    // places.
                    QMouseEvent release(QEvent::MouseButtonRelease, at, row->mapToGlobal(at), Qt::LeftButton,
                                        Qt::NoButton, Qt::NoModifier);
                    QApplication::sendEvent(row, &release);
                }
        }
    } else {
        // Also taken for an unknown value of sheet. As above, the board is passed in so that the
        // coroutine keeps it while the sheet is open.
        runLogged([](QWidget* on) -> QCoro::Task<void> {
            co_await showReportSheet(on, 1, 2, {.messageId = 3});
        }(board),
                  QStringLiteral("scene report"));
    }
    actionsSpin([] { return false; }, 200);
}

}  // namespace

// This scene and the next share the builder and prepareMenu; the last argument alone decides whose
// message is looked for.
KESTU_SCENE(QStringLiteral("message-menu"),
            {QStringLiteral("the menu of someone else's message at the pointer; --state at=right|bottom opens it near "
                            "that edge"),
             QSize(420, 800), buildActionsBoard,
             [](QWidget* board, const SceneOptions& options) { prepareMenu(board, options, false); }});
KESTU_SCENE(QStringLiteral("message-menu-own"),
            {QStringLiteral("the menu of an own message at the pointer; --state at=right|bottom as above"),
             QSize(420, 800), buildActionsBoard,
             [](QWidget* board, const SceneOptions& options) { prepareMenu(board, options, true); }});
KESTU_SCENE(QStringLiteral("chat-selection"),
            {QStringLiteral("selected rows with the selection bar; --state dialog=1: the delete question"),
             QSize(420, 800), buildSelection, prepareSelection});
KESTU_SCENE(QStringLiteral("text-selection"),
            {QStringLiteral("text selected across three bubbles and the text menu"), QSize(420, 800),
             buildActionsBoard, prepareTextSelection});
// There is no prepare step: the rows are complete when the constructor returns, and nothing is
// loaded from a server.
KESTU_SCENE(QStringLiteral("album-mosaic"),
            {QStringLiteral("albums in layouts 0 to 2 with 2, 3, 5 and 10 items; a pending album failed and one on its "
                            "way"),
             QSize(420, 1600), buildAlbums, {}});
KESTU_SCENE(QStringLiteral("moderation-sheets"),
            {QStringLiteral("over the chat: --state sheet=report|block|moderator|length (the report reasons, the "
                            "block question, the staff's quick actions, the length of a block)"),
             QSize(420, 800), buildActionsBoard, prepareModerationSheets});

}  // namespace kestu::screenshot
