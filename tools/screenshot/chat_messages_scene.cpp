// The chat's message list over the local server's demo world, run in this
// process: the long demo chat at its newest (pending sends below; --state
// top=1: at its oldest loaded page with the loader), the jump control with
// unseen messages and the floating date, an empty chat, and the offline
// strip over cached messages.
#include <utility>

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include "app/chat/chat_cache.h"
#include "app/chat/chat_controller.h"
#include "app/chat/outgoing.h"
#include "app/core/app_paths.h"
#include "app/core/async.h"
#include "app/core/secret_store.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/net/api.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/screens/chat/chat_messages_view.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/kept_demo_world.h"
#include "tools/screenshot/scene_checks.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// Runs the event loop until `done` or 8 s.
bool spin(const std::function<bool()>& done, int ms = 8000)
{
    return sceneSpin(done, ms);  // asleep between events
}

struct World {
    QTemporaryDir folder;
    std::unique_ptr<devserver::Server> server;
    std::uint64_t me = 0;
    std::uint64_t longChat = 0;
    std::uint64_t other = 0;
};

// The controller of the scene's list; the process draws one scene.
ChatController*& sceneController()
{
    static ChatController* controller = nullptr;
    return controller;
}

std::unique_ptr<World>& worldSlot()
{
    static std::unique_ptr<World> w;
    return w;
}

World& world()
{
    std::unique_ptr<World>& slot = worldSlot();
    if (slot)
        return *slot;
    slot = std::make_unique<World>();
    World& w = *slot;
    // Undone before the application goes: the controller, the session and
    // the server hold sockets and timers.
    atSceneEnd([] {
        if (ChatController* controller = std::exchange(sceneController(), nullptr)) {
            controller->dispose();
            delete controller;
        }
        Outgoing::reset();
        setMediaCache(nullptr);
        setMedia(nullptr);
        setSession(nullptr);
        setSecretStore(nullptr);
        ServerConfig::reset();
        worldSlot().reset();
        setAppSupportDir({});
    });
    // The session's keys and the chat cache stay out of the user's own folder.
    setAppSupportDir(w.folder.path());
    setSecretStore(std::make_unique<SecretStore>(nullptr, w.folder.path()));
    // A world kept for the drawings of a check is taken as a copy, as the
    // demo world's scenes take it: seeding took most of the processor.
    devserver::Options options = devserver::Options::inMemory();
    const QString data = w.folder.filePath(QStringLiteral("server"));
    if (restoreKeptDemoWorld(data)) {
        options.memory = false;
        options.dataDir = data;
    }
    w.server = std::make_unique<devserver::Server>(options);
    w.server->start();
    const auto accounts = devserver::seedDemo(*w.server);
    devserver::Store& store = w.server->store();
    w.me = store.value(QStringLiteral("SELECT id FROM users WHERE username = ?"), {accounts.front().username})
               .toULongLong();
    w.other = store.value(QStringLiteral("SELECT id FROM users WHERE username = ?"), {accounts[1].username})
                  .toULongLong();
    w.longChat = store.value(QStringLiteral("SELECT id FROM chats WHERE title = 'Trail archive'")).toULongLong();
    ServerConfig::setRunServer(QStringLiteral("127.0.0.1:") + QString::number(w.server->port()));
    setSession(std::make_unique<Session>());
    installMediaHooks(session());
    installChatCache(session());
    session().api().lifecycleResumed = [] { return std::optional<bool>(true); };
    bool signedIn = false;
    auto login = [](QString user, QString password, bool* done) -> QCoro::Task<void> {
        auto task = session().login(user, password);
        co_await task;
        *done = true;
    };
    runLogged(login(accounts.front().username, accounts.front().password, &signedIn), QStringLiteral("scene login"));
    spin([&] { return signedIn; });
    return w;
}

Chat chatWithId(std::uint64_t id, const QString& title)
{
    Chat chat;
    chat.set_id(id);
    chat.set_kind("group");
    chat.set_title(title.toStdString());
    return chat;
}

// A page in the skin's colours holding the list.
class ListBoard : public Board {
public:
    explicit ListBoard(ChatController& controller)
        : view(new ChatMessagesView(controller, 0, this))
    {
    }
    ChatMessagesView* view;

protected:
    void resizeEvent(QResizeEvent*) override
    {
        view->setGeometry(rect());
        view->layoutNow();
    }
};

ChatMessagesView* listOf(QWidget* board) { return static_cast<ListBoard*>(board)->view; }

QWidget* openBoard(std::uint64_t id, const QString& title)
{
    // A drawing made again has its own controller: the one before (its list
    // gone with its board) stops listening.
    if (ChatController* before = std::exchange(sceneController(), nullptr)) {
        before->dispose();
        delete before;
    }
    sceneController() = new ChatController(chatWithId(id, title), {}, {});
    ChatController* controller = sceneController();
    spin([&] { return !controller->loading(); });
    return new ListBoard(*controller);
}

void settle(ChatMessagesView* view, int ms = 200)
{
    spin([] { return false; }, ms);
    view->layoutNow();
}

QWidget* buildMessages(const SceneOptions&)
{
    World& w = world();
    return openBoard(w.longChat, QStringLiteral("Trail archive"));
}

void prepareMessages(QWidget* board, const SceneOptions& options)
{
    ChatMessagesView* view = listOf(board);
    settle(view);
    if (options.state.value(QStringLiteral("top")) == QLatin1String("1")) {
        // The oldest loaded page, the next one on its way.
        world().server->stop();
        view->scroll().jumpTo(view->scroll().maxExtent());
        settle(view, 100);
        view->scroll().jumpTo(view->scroll().maxExtent());
        settle(view, 50);
        return;
    }
    // Two sends still on their way: the server has gone quiet. They stay on
    // their way for the whole process: a second drawing shows them again.
    world().server->stop();
    static bool sent = false;
    if (!std::exchange(sent, true)) {
        sceneController()->sendImmediateText(QStringLiteral("On my way, ten minutes!"));
        sceneController()->sendImmediateText(QStringLiteral("Save me a seat 🙏"));
    }
    settle(view);
}

QWidget* buildJump(const SceneOptions&)
{
    World& w = world();
    // A second drawing starts as the first did, without the news the one
    // before posted: on the server and in the messages cached on this side.
    // The server gives the next news the ids of the ones deleted, so cached
    // ones would open the list with those ids already seen.
    w.server->store().run(QStringLiteral("DELETE FROM messages WHERE chat_id = ? AND sender_id = ? AND text LIKE 'News %'"),
                          {qint64(w.longChat), qint64(w.other)});
    chatCache().saveMessages(w.longChat, {});
    return openBoard(w.longChat, QStringLiteral("Trail archive"));
}

// Runs the event loop until `done` or 8 s, moving the program's clock on as
// well when it is stepped: the list looks at what it has not shown on it.
bool spinStepped(const std::function<bool()>& done, int ms = 8000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (SteppedTime* stepped = SteppedTime::current())
            stepped->run(16);
    }
    return done();
}

void prepareJump(QWidget* board, const SceneOptions&)
{
    ChatMessagesView* view = listOf(board);
    settle(view);
    // Scrolled up to a message of the loaded history, not by a number of
    // pixels: every drawing stands at the same message whatever its rows
    // measure, and the news arrive while it is there.
    const std::vector<ChatMessage>& loaded = sceneController()->messages();
    if (loaded.size() > 12) {
        const std::uint64_t anchor = loaded[loaded.size() - 12].id();
        bool there = false;
        runLogged(
            [](ChatMessagesView* view, std::uint64_t anchor, bool* there) -> QCoro::Task<void> {
                auto scrolling = view->scrollToRowOf(anchor, false);
                co_await scrolling;
                *there = true;
            }(view, anchor, &there),
            QStringLiteral("scene: scroll to a message"));
        spinStepped([&] { return there; });
    }
    settle(view, 100);
    World& w = world();
    for (int i = 1; i <= 4; ++i)
        devserver::postNow(*w.server, w.longChat, w.other, QStringLiteral("News %1").arg(i));
    // All four counted: the count is looked at on the program's clock.
    spinStepped([&] { return view->unseenCount() >= 4; });
    // A small move: the floating date shows. Drawn once it has faded in
    // whole, so no drawing catches it half way and sees the text under it.
    view->scroll().jumpTo(view->scroll().offset() + 40);
    spinStepped([&] { return view->floatOpacity() >= 1.0; });
    view->layoutNow();
}

QWidget* buildEmpty(const SceneOptions&)
{
    World& w = world();
    const std::uint64_t id =
        devserver::createChat(w.server->store(), QStringLiteral("group"), QStringLiteral("Quiet room"), w.me, {w.me, w.other});
    return openBoard(id, QStringLiteral("Quiet room"));
}

QWidget* buildOffline(const SceneOptions&)
{
    World& w = world();
    // Opened once so the newest messages are cached, then the server stops
    // answering its history. The cache and the refusal stay for the
    // process: a second drawing finds both.
    static bool cached = false;
    if (!std::exchange(cached, true)) {
        auto* first = new ChatController(chatWithId(w.longChat, QStringLiteral("Trail archive")), {}, {});
        spin([&] { return !first->loading(); });
        spin([] { return false; }, 200);
        first->dispose();
        delete first;
        w.server->store().run(QStringLiteral("DELETE FROM members WHERE chat_id = ? AND user_id = ?"),
                              {qint64(w.longChat), qint64(w.me)});
    }
    // The drawing before's controller (its list gone with its board) stops
    // listening.
    if (ChatController* before = std::exchange(sceneController(), nullptr)) {
        before->dispose();
        delete before;
    }
    // The retries run on the program's clock: the wait moves it on, and
    // costs only the server's answers.
    sceneRunOnOwnClock(
        [&] {
            sceneController() = new ChatController(chatWithId(w.longChat, QStringLiteral("Trail archive")), {}, {});
        },
        [] { return sceneController()->loadFailed(); }, 10000);
    ChatController* controller = sceneController();
    return new ListBoard(*controller);
}

void prepareSettled(QWidget* board, const SceneOptions&) { settle(listOf(board)); }

// Nothing more comes from the server: the cached rows laid out, with their
// pictures decoded.
void prepareOffline(QWidget* board, const SceneOptions&)
{
    ChatMessagesView* view = listOf(board);
    view->layoutNow();
    scenePicturesSettle(board);
    view->layoutNow();
}

}  // namespace

KESTU_SCENE(QStringLiteral("chat-messages"),
            {QStringLiteral("the long demo chat's message list with two sends on their way; --state top=1: its "
                            "oldest loaded page and the loader"),
             QSize(420, 800), buildMessages, prepareMessages});
KESTU_SCENE(QStringLiteral("chat-messages-jump"),
            {QStringLiteral("scrolled up with unseen messages: the jump button, its badge and the floating date"),
             QSize(420, 800), buildJump, prepareJump});
KESTU_SCENE(QStringLiteral("chat-messages-empty"),
            {QStringLiteral("a chat without messages"), QSize(420, 800), buildEmpty, prepareSettled});
KESTU_SCENE(QStringLiteral("chat-messages-offline"),
            {QStringLiteral("cached messages under the offline strip"), QSize(420, 800), buildOffline, prepareOffline});

}  // namespace kestu::screenshot
