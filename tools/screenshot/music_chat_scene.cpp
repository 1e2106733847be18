// The demo chat of voice messages and tracks in the message list, from the
// local server in this process, with the second voice message playing
// (sound to the null output) and sought to 40 %.
#include <utility>

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include "app/chat/chat_cache.h"
#include "app/chat/chat_controller.h"
#include "app/chat/outgoing.h"
#include "app/core/app_paths.h"
#include "app/core/async.h"
#include "app/core/secret_store.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/music/audio_bubble.h"
#include "app/music/music_library.h"
#include "app/net/api_service.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/playback/mpv_player.h"
#include "app/playback/now_playing.h"
#include "app/screens/chat/bubble_rows.h"
#include "app/screens/chat/chat_messages_view.h"
#include "devserver/demo.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "tools/screenshot/board.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scenes.h"

namespace kestu::screenshot {
namespace {

// Callers here drop the result, so a wait that runs out of time lets the scene go on with whatever
// has arrived.
bool musicChatSpin(const std::function<bool()>& done, int ms = 20'000)
{
    return sceneSpin(done, ms);  // asleep between events
}

// Members are destroyed in reverse order, so the server goes before the temporary folder is
// removed. The controller is a plain pointer and has to be deleted by hand, by the next build or
// by the hook at the scene's end.
struct MusicChatWorld {
    QTemporaryDir folder;
    std::unique_ptr<devserver::Server> server;
    std::uint64_t chatId = 0;
    ChatController* controller = nullptr;
};

class MusicChatBoard : public Board {
public:
    explicit MusicChatBoard(ChatController& controller)
        : view(new ChatMessagesView(controller, 0, this))
    {
    }
    ChatMessagesView* view;

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // The view has no layout manager, so it is fitted to the board here and its rows are laid
        // out at once for the new width.
        view->setGeometry(rect());
        view->layoutNow();
    }
};

// Returns a reference to the pointer itself, so that the maker can fill it and the end hook can
// null it. After that the next call builds a fresh world.
MusicChatWorld*& musicChatWorld()
{
    static MusicChatWorld* world = nullptr;
    return world;
}

// The world is made once: the checks draw the scene again in the same
// process, with the same server, session and player.
MusicChatWorld& musicChatWorldMade()
{
    MusicChatWorld*& w = musicChatWorld();
    if (w)
        return *w;
    w = new MusicChatWorld;
    // The order matters: playback stops first, the controller goes while the session and caches
    // still stand, then these are cleared, and the server and its folder go near the end.
    atSceneEnd([] {
        MusicChatWorld*& w = musicChatWorld();
        runLogged(nowPlaying().stop(), QStringLiteral("scene: stop"));
        // stop() is a coroutine, so events are run for up to 2 seconds until the item is gone,
        // before the playback controller is destroyed.
        musicChatSpin([] { return !nowPlaying().item(); }, 2'000);
        setNowPlaying(nullptr);
        MusicLibrary::reset();
        if (w->controller) {
            w->controller->dispose();
            delete w->controller;
        }
        Outgoing::reset();
        setMediaCache(nullptr);
        setMedia(nullptr);
        setSession(nullptr);
        setSecretStore(nullptr);
        ServerConfig::reset();
        delete w;
        w = nullptr;
        setAppSupportDir({});
    });
    // The null output is chosen before anything is played, so no sound device is needed.
    setPlayerOutputs(PlayerOutputs{QStringLiteral("null"), false});
    installBubbleRows();
    installAudioBubbles();
    // The support folder is redirected before the secret store, session and caches are set up, so
    // that what they keep goes to the temporary folder and not to the user's own.
    setAppSupportDir(w->folder.path());
    setSecretStore(std::make_unique<SecretStore>(nullptr, w->folder.path()));
    w->server = std::make_unique<devserver::Server>(devserver::Options::inMemory());
    // The server has to be running before its port is read for the address below, and seeded
    // before the chat can be looked up by title.
    w->server->start();
    const auto accounts = devserver::seedDemo(*w->server);
    w->chatId =
        w->server->store().value(QStringLiteral("SELECT id FROM chats WHERE title = 'Harbour songs'")).toULongLong();
    ServerConfig::setRunServer(QStringLiteral("127.0.0.1:") + QString::number(w->server->port()));
    setSession(std::make_unique<Session>());
    installMediaHooks(session());
    installChatCache(session());
    // Answers true at all times, so the API takes the app for resumed whatever the state of its
    // windows.
    session().api().lifecycleResumed = [] { return std::optional<bool>(true); };
    bool signedIn = false;
    // User and password are taken by value: the coroutine's frame keeps its own copies after the
    // call has returned.
    auto login = [](QString user, QString password, bool* done) -> QCoro::Task<void> {
        auto task = session().login(user, password);
        co_await task;
        *done = true;
    };
    runLogged(login(accounts.front().username, accounts.front().password, &signedIn), QStringLiteral("scene login"));
    // A login that throws never sets the flag, so it costs the full 20 seconds before the scene
    // goes on.
    musicChatSpin([&] { return signedIn; });
    return *w;
}

QWidget* buildMusicChat(const SceneOptions&)
{
    MusicChatWorld& w = musicChatWorldMade();
    // The drawing before this one is gone with its list.
    if (ChatController* before = std::exchange(w.controller, nullptr)) {
        // std::exchange has already nulled the world's pointer, so the end hook can't delete this
        // controller a second time.
        before->dispose();
        delete before;
    }
    Chat chat;
    // Just the id, kind and title are filled in by hand; the id is the one the seeded server knows
    // the chat by.
    chat.set_id(w.chatId);
    chat.set_kind("group");
    chat.set_title("Harbour songs");
    w.controller = new ChatController(chat, {}, {});
    ChatController* controller = w.controller;
    // The first load is awaited so that the view is made over a filled list.
    musicChatSpin([controller] { return !controller->loading(); });
    return new MusicChatBoard(*w.controller);
}

void prepareMusicChat(QWidget* board, const SceneOptions&)
{
    auto* view = static_cast<MusicChatBoard*>(board)->view;
    // Voice messages are collected in the controller's order with tracks left out, so voices[1] is
    // the second voice message, not the second attachment. With fewer than two, nothing is played.
    std::vector<Attachment> voices;
    for (const ChatMessage& m : musicChatWorld()->controller->messages())
        if (m.has_attachment() && !AudioBubble::isTrack(m.attachment()))
            voices.push_back(m.attachment());
    if (voices.size() >= 2) {
        const PlayingItem item = playingItemOf(voices[1]);
        runLogged(nowPlaying().play(item, 0.4), QStringLiteral("scene: play"));
        // Playback must really have begun before toggle() is called, since a toggle sent too early
        // could start it instead of pausing it. Once paused, the fill stays near 40 % while the
        // picture is taken.
        musicChatSpin([item] { return nowPlaying().isCurrent(item) && nowPlaying().isPlaying(); }, 10'000);
        runLogged(nowPlaying().toggle(), QStringLiteral("scene: pause"));
        musicChatSpin([] { return !nowPlaying().isPlaying(); }, 2'000);
    }
    // The condition is never true, so this simply runs events for 500 ms to let late changes reach
    // the rows before the last layout.
    musicChatSpin([] { return false; }, 500);
    view->layoutNow();
}

}  // namespace

KESTU_SCENE(QStringLiteral("music-chat"),
            {QStringLiteral("the demo chat of voice messages and tracks, the second voice message playing"),
             QSize(720, 900), buildMusicChat, prepareMusicChat});

}  // namespace kestu::screenshot
