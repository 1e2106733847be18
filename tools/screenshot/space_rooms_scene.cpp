// The room list of a space.
//   space-rooms --state view=list|governor|loading|failed|empty [sheet=add-room|section-menu|room-menu]
// "list" and "governor" draw the demo world's "Trail crew" (a member's view,
// and its author's with the room controls and a seat in the campfire), with a
// second section folded away and people in the voice rooms, one sharing a
// screen. "loading", "failed" and "empty" talk to a small server of the
// scene's own that holds, refuses or answers an empty space.
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtNetwork/QHostAddress>
#include <QtSql/QSqlQuery>
#include <QtWebSockets/QWebSocket>
#include <QtWebSockets/QWebSocketServer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/core/app_paths.h"
#include "app/core/async.h"
#include "app/core/settings.h"
#include "app/core/presence.h"
#include "app/core/secret_store.h"
#include "app/net/api_service.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "app/protocol/wire.h"
#include "app/screens/app_shell.h"
#include "app/screens/shell/shell_chrome.h"
#include "app/shell_port/shell_hooks.h"
#include "app/screens/space_layer.h"
#include "app/screens/spaces/community_screen.h"
#include "app/screens/spaces/room_tile.h"
#include "app/screens/spaces/space_memory.h"
#include "app/screens/spaces/space_rooms.h"
#include "app/screens/spaces/space_screens.h"
#include "app/screens/voice/voice_room_model.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/pressable.h"
#include "app/widgets/sheet_kit.h"
#include "devserver/handlers.h"
#include "devserver/server.h"
#include "devserver/store.h"
#include "kestu.pb.h"
#include "tests/support/scripted_voice_room.h"
#include "tools/screenshot/demo_world.h"
#include "tools/screenshot/scenes.h"
#include "tools/screenshot/space_scene_server.h"

namespace kestu::screenshot {
namespace {

// Draws three kinds of scene: a space's room list, a community's home and the shell with a room
// open. Each builder first prepares its source, either the demo world's store or a local WebSocket
// server that answers by mode, and then makes the widget that reads it. Unless the scene is meant
// to stay loading, the builder spins the event loop until an answer has arrived. Process-wide
// state set on the way is put back by atSceneEnd callbacks. For the room list a second step, run
// on the built window, opens a sheet or a menu.
class SpaceRoomsSceneWindow : public QWidget {
public:
    SpaceRoomsSceneWindow() { followSkin(this); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), skinOf(this).surface);
    }
};

// Answers a space's view as the scene asks: never, with a refusal, or with
// an empty space its viewer may arrange.
class SpaceRoomsSceneServer : public QObject {
public:
    // The mode is a plain string and is not checked. Whatever is neither "loading" nor "failed"
    // gets the empty space for a space request, and an ending of "refusing" only changes what
    // happens to other requests.
    explicit SpaceRoomsSceneServer(QString mode)
        : _mode(std::move(mode))
        , _server(QStringLiteral("scene"), QWebSocketServer::NonSecureMode)
    {
        // Port 0 lets the system choose a free port, so port() has a useful value only after this
        // call. Listening on the loopback address keeps the server reachable from this machine
        // alone.
        _server.listen(QHostAddress::LocalHost, 0);
        connect(&_server, &QWebSocketServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the loop takes them until
            // nextPendingConnection() gives null.
            while (QWebSocket* socket = _server.nextPendingConnection()) {
                // The lambda below holds the socket by bare pointer. That holds up because the
                // socket is also the sender: when it is destroyed, the connection goes with it.
                socket->setParent(this);
                connect(socket, &QWebSocket::binaryMessageReceived, this,
                        [this, socket](const QByteArray& bytes) { answer(*socket, bytes); });
            }
        });
    }
    quint16 port() const { return _server.serverPort(); }

private:
    void answer(QWebSocket& socket, const QByteArray& bytes)
    {
        const auto request = wire::decodeAs<Envelope>(bytes);
        // Bytes that don't decode get no reply, as there is no request id to send back. In
        // "loading" the request is read and dropped, which leaves the client waiting.
        if (!request || _mode == QLatin1String("loading"))
            return;
        Envelope reply;
        // The id is copied from the request, so a reply names what it answers even when several
        // requests are open at once.
        reply.set_request_id(request->request_id());
        // Taking a request to create a room as the example: "empty" drops it, so the sheet stays
        // busy; "empty-refusing" and "failed" send the error. A space request in "empty-refusing"
        // still succeeds, which gives the sheet a list to open over.
        if (request->payload_case() != Envelope::kSpaceRequest) {
            // Anything else waits for ever, or is refused.
            if (!_mode.endsWith(QLatin1String("refusing")) && _mode != QLatin1String("failed"))
                return;
            // prepareSpaceRoomsScene() waits for a visible label containing "busy", a word it
            // takes from this text. Rewording the reason without that word would make the wait run
            // to its limit.
            reply.mutable_error()->set_reason("the server is busy, try again in a minute");
        } else if (_mode == QLatin1String("failed")) {
            reply.mutable_error()->set_reason("space not found");
        } else {
            SpaceResponse* space = reply.mutable_space_response();
            // The id is echoed, so callers may ask for whatever number they like: the room list
            // uses 4100 and the community screen 4200. No rooms or sections are added, and that is
            // what makes the space empty.
            space->mutable_space()->set_id(request->space_request().chat_id());
            space->mutable_space()->set_title("Alpine club");
            space->mutable_space()->set_kind("community");
            // The right to arrange rooms comes from this reply and not from the builder, which
            // passes the role "member" for the same space.
            space->set_my_role("author");
            space->add_my_powers("manage_rooms");
        }
        socket.sendBinaryMessage(wire::encode(reply));
    }

    QString _mode;
    QWebSocketServer _server;
};

// The callers here ignore the result and go on with whatever has arrived, so code after a wait has
// to test its pointers again.
bool spaceRoomsSceneSpin(const std::function<bool()>& done) { return sceneSpin(done, 5000); }

}  // namespace

// Replaces the process-wide support folder, secret store, server address and session, in that
// order, so that the new session finds the other three in place. It must run before a widget that
// uses session() is made. It lies outside the unnamed namespace because the staff scenes call it
// too, through the header.
void spaceRoomsSceneOwnServer(const QString& mode)
{
    auto* server = new SpaceRoomsSceneServer(mode);
    // Both objects are on the heap since they have to outlive this function. The callback below is
    // their only owner.
    auto* folder = new QTemporaryDir;
    setAppSupportDir(folder->path());
    setSecretStore(std::make_unique<SecretStore>(nullptr, folder->path()));
    ServerConfig::setRunServer(QStringLiteral("127.0.0.1:") + QString::number(server->port()));
    setSession(std::make_unique<Session>());
    // The session goes first, while the store, the address and the server it was set up with still
    // exist. The support path is cleared before the folder is deleted, because QTemporaryDir
    // removes the directory in its destructor.
    atSceneEnd([server, folder] {
        setSession(nullptr);
        setSecretStore(nullptr);
        ServerConfig::reset();
        delete server;
        setAppSupportDir({});
        delete folder;
    });
    session().api().connect();
    bool open = false;
    // The flag is passed as a parameter and not captured: parameters are copied into the
    // coroutine's frame, while captures would die with the temporary lambda at the first
    // suspension.
    runLogged(
        [](bool* out) -> QCoro::Task<void> {
            auto waiting = session().api().awaitTransport();
            *out = co_await std::move(waiting);
        }(&open),
        QStringLiteral("scene: connect"));
    // The coroutine resumes from the event loop, so returning without spinning it would hand back
    // a session that is still connecting.
    spaceRoomsSceneSpin([&] { return open; });
}

namespace {

// Returns a widget without a parent, which the builder passes on in SpaceRoomsInputs::header. Each
// label's font is copied and changed, so the family and other traits stay those of the label.
QWidget* spaceRoomsSceneHeader(const QString& title, const QString& line)
{
    auto* header = new QWidget;
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(10, 8, 10, 8);
    auto* name = new QLabel(title, header);
    QFont font = name->font();
    font.setPixelSize(textPx(22));
    font.setBold(true);
    name->setFont(font);
    auto* about = new QLabel(line, header);
    QFont small = about->font();
    small.setPixelSize(textPx(13));
    about->setFont(small);
    column->addWidget(name);
    column->addWidget(about);
    return header;
}

// The demo space with a second, folded section and a room only some see.
std::uint64_t spaceRoomsSceneSeed(DemoWorld& world, bool governor, tests::ScriptedVoiceRoom& voice)
{
    // Works in two parts. Rows in the store are inserted once for the process, while the unread
    // marks, the fold and the people in the voice rooms are set again on every call, since the
    // viewer and the voice model may differ between drawings.
    devserver::Store& store = world.server->store();
    const std::uint64_t crew = world.value(QStringLiteral("SELECT id FROM chats WHERE handle = 'trailcrew'"));
    const auto user = [&](int index) {
        return world.value(
            QStringLiteral("SELECT id FROM users WHERE username = '%1'").arg(world.accounts.at(index).username));
    };
    // This index must be the one the builder gave to demoWorld(): 0 for the governor, 1 for the
    // member. With another one the unread marks and voice.me would belong to somebody who isn't
    // looking at the list.
    const std::uint64_t me = user(governor ? 0 : 1);
    const std::uint64_t alice = user(0), second = user(1), third = user(2), fourth = user(3);
    // Seeded once: a second drawing in the same process (the live check's
    // fresh one) finds the rooms already there.
    std::uint64_t trips = world.value(
        QStringLiteral("SELECT id FROM sections WHERE chat_id = %1 AND title = 'Trips and gear'").arg(crew));
    // The section's title is the mark that seeding has been done, with zero meaning that none was
    // found. The title in the query and in the insert must stay equal, or each drawing would add
    // another section and its rooms.
    const bool seeded = trips != 0;
    if (!seeded)
        trips = store.insert(QStringLiteral("INSERT INTO sections (chat_id, title, position) VALUES (?, "
                                            "'Trips and gear', 1)"),
                             {qint64(crew)});
    // createChat() is given no space, so the update afterwards is what hangs the new chat under
    // the crew's space and into a section. All four people are made members.
    const auto room = [&](const char* kind, const char* title, std::uint64_t section) {
        const std::uint64_t id = devserver::createChat(store, QLatin1String(kind), QLatin1String(title), alice,
                                                       {alice, second, third, fourth});
        store.run(QStringLiteral("UPDATE chats SET parent_id = ?, section_id = ? WHERE id = ?"),
                  {qint64(crew), qint64(section), qint64(id)});
        return id;
    };
    if (!seeded) {
        const std::uint64_t gear = room("group", "gear-swap", trips);
        room("group", "old-routes", trips);
        room("voice", "Lookout", trips);
        // Section 0 keeps this room out of "Trips and gear", so it stays in view when that section
        // is folded.
        const std::uint64_t welcome = room("group", "welcome", 0);
        // Matches by title inside the space, so it counts on the demo world having a "plans" room.
        // Without one it changes nothing and gives no error.
        store.run(QStringLiteral("UPDATE chats SET see_by = 'roles:1' WHERE title = 'plans' AND parent_id = ?"),
                  {qint64(crew)});
        const qint64 now = devserver::nowSeconds();
        // The times rise by a second and stay in the past: 60, 59, 58 and 57 seconds ago. The
        // greeting in "welcome", 30 seconds ago, is therefore the newest message of the five.
        for (int i = 0; i < 4; ++i)
            devserver::postMessage(*world.server, gear, third, QStringLiteral("tent for sale %1").arg(i), now - 60 + i);
        devserver::postMessage(*world.server, welcome, fourth, QStringLiteral("hi all"), now - 30);
    }
    // There is no condition on the chat, so all of the viewer's memberships are reset, including
    // those in rooms seeded by an earlier drawing.
    store.run(QStringLiteral("UPDATE members SET last_read = 0 WHERE user_id = ?"), {qint64(me)});
    // The fold isn't a row in the store, so it is set outside the seeding branch, and before the
    // builder creates the list.
    setSectionCollapsed(trips, true);

    // The parent is part of the query because a title alone could match a room of another space.
    const std::uint64_t campfire =
        world.value(QStringLiteral("SELECT id FROM chats WHERE title = 'Campfire' AND parent_id = %1").arg(crew));
    const std::uint64_t summit =
        world.value(QStringLiteral("SELECT id FROM chats WHERE title = 'Summit call' AND parent_id = %1").arg(crew));
    const auto person = [&](std::uint64_t id, int index) {
        User u;
        u.set_id(id);
        u.set_username(world.accounts.at(index).username.toStdString());
        u.set_name(world.accounts.at(index).username.toStdString());
        return u;
    };
    voice.me = std::int64_t(me);
    // Who sits in a voice room comes from the scripted model and not from the store. Its keys are
    // signed while store ids are unsigned, hence the casts.
    voice.presence[std::int64_t(campfire)] = {{person(third, 2), false, false, true},
                                              {person(fourth, 3), true, false, false}};
    voice.presence[std::int64_t(summit)] = {{person(second, 1), false, false, false}};
    if (governor) {
        // Putting alice at the front gives the order alice, third, fourth for the campfire. No
        // join is carried out: status_, room_ and members_ are written directly and have to agree
        // on the same room.
        voice.presence[std::int64_t(campfire)].insert(voice.presence[std::int64_t(campfire)].begin(),
                                                      {person(alice, 0), false, false, false});
        voice.status_ = VoiceRoomStatus::joined;
        Chat seat;
        seat.set_id(campfire);
        seat.set_title("Campfire");
        seat.set_kind("voice");
        voice.room_ = seat;
        VoiceRoomMember speaking =
            tests::voiceMember(std::int64_t(third), QString::fromStdString(person(third, 2).name()));
        speaking.speaking = true;
        voice.members_ = {tests::voiceMember(std::int64_t(alice), QStringLiteral("alice"), true), speaking};
    }
    return crew;
}

QWidget* buildSpaceRoomsScene(const SceneOptions& options)
{
    QString view = options.state.value(QStringLiteral("view"), QStringLiteral("list"));
    // A room being created, or refused, needs a server that holds or refuses it.
    if (options.state.value(QStringLiteral("sheet")) == QLatin1String("add-room")) {
        // These states override the view that was asked for: view=governor with sheet=add-room and
        // busy is drawn over the "empty" server. If both busy and error are given, busy wins, here
        // and in the prepare step.
        if (options.state.contains(QStringLiteral("busy")))
            view = QStringLiteral("empty");
        else if (options.state.contains(QStringLiteral("error")))
            view = QStringLiteral("empty-refusing");
    }
    auto* window = new SpaceRoomsSceneWindow;
    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* voice = new tests::ScriptedVoiceRoom;
    voice->onJoin = nullptr;
    // The model is installed before SpaceRooms is built, so the list finds it from the start. At
    // the scene's end the global pointer is cleared before the model is deleted, so it never
    // points to a dead object.
    setVoiceRoomModel(voice);
    atSceneEnd([voice] {
        setVoiceRoomModel(nullptr);
        delete voice;
    });
    SpaceRoomsInputs in;
    in.role = QStringLiteral("member");
    if (view == QLatin1String("list") || view == QLatin1String("governor")) {
        const bool governor = view == QLatin1String("governor");
        DemoWorld& world = demoWorld(governor ? 0 : 1);
        in.spaceId = spaceRoomsSceneSeed(world, governor, *voice);
        in.role = governor ? QStringLiteral("author") : QStringLiteral("member");
        in.header = spaceRoomsSceneHeader(QStringLiteral("Trail crew"), QStringLiteral("@trailcrew \u00B7 4 members"));
    } else {
        // The view's name is also the server's mode. An unknown name such as view=other ends up
        // here too and draws the empty space.
        spaceRoomsSceneOwnServer(view);
        in.spaceId = 4100;
        in.role = QStringLiteral("member");
        in.header = spaceRoomsSceneHeader(QStringLiteral("Alpine club"), QStringLiteral("@alpineclub"));
    }
    auto* list = new SpaceRooms(in, window);
    column->addWidget(list);
    // In "loading" neither condition can come true, and the wait would only use up its whole
    // limit. A refusal ends it through isFailed().
    if (view != QLatin1String("loading"))
        spaceRoomsSceneSpin([list] { return list->hasRooms() || list->isFailed(); });
    return window;
}

// Opens the add-room sheet or a menu of the governor's view over the list.
void prepareSpaceRoomsScene(QWidget* window, const SceneOptions& options)
{
    auto* list = window->findChild<SpaceRooms*>();
    const QString sheet = options.state.value(QStringLiteral("sheet"));
    if (!list || sheet.isEmpty())
        return;
    if (sheet == QLatin1String("add-room")) {
        // The task is started but not awaited, so the sheet isn't there yet on the next line and
        // has to be polled for.
        runLogged(list->addRoom(0), QStringLiteral("scene: add room"));
        // Only the presence of the key counts, so busy=0 is the same as busy=1. The builder tests
        // the keys in the same way, which keeps the server's mode and this step in agreement.
        const bool busy = options.state.contains(QStringLiteral("busy"));
        const bool error = options.state.contains(QStringLiteral("error"));
        if (!busy && !error)
            return;
        // A name typed and "Add" pressed: the server holds it, or refuses it.
        QWidget* added = nullptr;
        // The search starts at the top-level window, which also finds a sheet that isn't a child
        // of the scene's own widget. If none appears in time, the null checks below end the step.
        spaceRoomsSceneSpin([&] {
            added = window->window()->findChild<QWidget*>(QStringLiteral("add room sheet"));
            return added && added->isVisible();
        });
        auto* name = added ? added->findChild<QLineEdit*>() : nullptr;
        auto* header = added ? added->findChild<SheetHeader*>() : nullptr;
        if (!name || !header)
            return;
        name->setText(QStringLiteral("gear-swap"));
        // Lets work queued by the new text run before the click is sent.
        QCoreApplication::processEvents();
        if (Pressable* add = header->actionButton()) {
            const QPointF at = QRectF(add->rect()).center();
            // A click is a press and a release at the button's centre. The release reports no
            // button as held, as Qt's buttons() gives the state after the event. sendEvent()
            // delivers at once, so events on the stack are enough.
            QMouseEvent press(QEvent::MouseButtonPress, at, add->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
            QCoreApplication::sendEvent(add, &press);
            QMouseEvent release(QEvent::MouseButtonRelease, at, add->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
            QCoreApplication::sendEvent(add, &release);
        }
        spaceRoomsSceneSpin([&] {
            if (busy) {
                QWidget* spinner = header->findChild<QWidget*>(QStringLiteral("sheetBusy"));
                return spinner && spinner->isVisible();
            }
            // In the error state the word "busy" belongs to the server's refusal. It has nothing
            // to do with the busy state, which is recognised by its spinner above.
            const QList<QLabel*> labels = added->findChildren<QLabel*>();
            return std::any_of(labels.begin(), labels.end(),
                               [](QLabel* l) { return l->isVisible() && l->text().contains(u"busy"); });
        });
        // The sheet settles at its new height.
        sceneSpin([] { return false; }, 400);
    } else if (sheet == QLatin1String("section-menu") && !list->sections().empty()) {
        // Opens the menu of the first section, whose index is the 0 passed on. The position is the
        // button's lower left corner in global coordinates. Without a heading or a button nothing
        // opens.
        QWidget* heading = list->sectionHeading(list->sections()[0].id());
        QWidget* more = heading ? heading->findChild<QWidget*>(QStringLiteral("section menu")) : nullptr;
        if (more)
            list->openSectionMenu(list->sections()[0], 0, more->mapToGlobal(more->rect().bottomLeft()));
    } else if (sheet == QLatin1String("room-menu") && !list->rooms().empty()) {
        // Takes the first room that has both a tile and a menu button, and stops there so that
        // only one menu opens. Rooms without either are passed over.
        for (const Chat& room : list->rooms()) {
            RoomTile* tile = list->tileOf(room.id());
            if (tile && tile->menuButton()) {
                list->openRoomMenu(room, tile->menuButton()->mapToGlobal(tile->menuButton()->rect().bottomLeft()));
                break;
            }
        }
    }
}

// The members of a chat of the demo world and their roles, as the shell knows them.
void demoMembersOf(devserver::Store& store, std::uint64_t chatId, std::vector<User>& members,
                   QHash<std::int64_t, QString>& roles)
{
    // The order by user id is relied on: buildTopBarHereScene() marks the first two people as
    // online, and a fixed order keeps them the same in every drawing.
    QSqlQuery& rows = store.run(QStringLiteral("SELECT user_id, role FROM members WHERE chat_id = ? ORDER BY user_id"),
                                {qint64(chatId)});
    // run() returns a reference to a query, so the rows are copied out and the query finished
    // before userById() turns to the store again.
    std::vector<std::pair<std::uint64_t, QString>> found;
    while (rows.next())
        found.emplace_back(rows.value(0).toULongLong(), rows.value(1).toString());
    rows.finish();
    for (const auto& [user, role] : found) {
        // A member without a user record is left out of the list but keeps a role, so roles may
        // hold more entries than members.
        if (auto person = devserver::userById(store, user))
            members.push_back(*person);
        roles.insert(std::int64_t(user), role);
    }
}

// The home of a community: before its first reply, a member's, and a
// non-member's (the welcome panel), over the demo world.
QWidget* buildCommunityScreenScene(const SceneOptions& options)
{
    auto* window = new SpaceRoomsSceneWindow;
    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(0, 0, 0, 0);
    CommunityScreenInputs in;
    // Only the keys' presence is read, with nonmember before loading and member as the fallback.
    // The word "member" itself is never looked for.
    const QString state = options.state.contains(QStringLiteral("nonmember")) ? QStringLiteral("nonmember")
                          : options.state.contains(QStringLiteral("loading")) ? QStringLiteral("loading")
                                                                              : QStringLiteral("member");
    if (state == QLatin1String("loading")) {
        spaceRoomsSceneOwnServer(state);
        in.space.set_id(4200);
        in.space.set_kind("community");
        in.space.set_title("Alpine club");
        in.role = QStringLiteral("member");
    } else {
        DemoWorld& world = demoWorld(0);
        // The two handles stand for a community the viewer belongs to and one they don't. For the
        // second, the role, member list and roles stay empty.
        const char* handle = state == QLatin1String("member") ? "trailcrew" : "alpineclub";
        const std::uint64_t id =
            world.value(QStringLiteral("SELECT id FROM chats WHERE handle = '%1'").arg(QLatin1String(handle)));
        if (auto chat = devserver::chatById(world.server->store(), id))
            in.space = *chat;
        if (state == QLatin1String("member")) {
            in.role = QStringLiteral("member");
            demoMembersOf(world.server->store(), id, in.memberList, in.memberRoles);
        }
    }
    auto* screen = new CommunityScreen(std::move(in), window);
    column->addWidget(screen);
    if (state != QLatin1String("loading"))
        spaceRoomsSceneSpin([screen] { return screen->response().has_value(); });
    return window;
}

// The shell with a room of "Trail crew" open: the pile of who is here
// beside the title, two of them online.
QWidget* buildTopBarHereScene(const SceneOptions& options)
{
    DemoWorld& world = demoWorld(0);
    // These install process-wide hooks, so they come before AppShell is created, and the callback
    // below takes them out again for scenes drawn later in the same process.
    installShellChrome();
    installSpaceScreens();
    // The demo's people wear frames and styled names in the chat list beside
    // the room: they rest at the start of their loops, so every drawing is alike.
    appSettings().setLiveEffects(false);
    atSceneEnd([] {
        appSettings().setLiveEffects(true);
        setSpaceScreens({});
        shellHooks().herePile = nullptr;
        shellHooks().renameRoom = nullptr;
        setShellExtension(nullptr);
    });
    devserver::Store& store = world.server->store();
    const std::uint64_t crew = world.value(QStringLiteral("SELECT id FROM chats WHERE handle = 'trailcrew'"));
    const std::uint64_t plans =
        world.value(QStringLiteral("SELECT id FROM chats WHERE title = 'plans' AND parent_id = %1").arg(crew));
    std::vector<User> members;
    QHash<std::int64_t, QString> roles;
    demoMembersOf(store, crew, members, roles);
    // The size check covers a space with fewer than two members. Presence is applied before the
    // shell exists, so its first drawing already has it.
    for (std::size_t i = 0; i < members.size() && i < 2; ++i) {
        Presence online;
        online.set_user_id(members[i].id());
        online.set_online(true);
        presenceStore().apply(online);
    }
    auto* shell = new AppShell(true);
    // QSize::isEmpty() is true if either side is zero or less, so a size of 0 by 760 also falls
    // back to 1280 by 760.
    shell->resize(options.size.isEmpty() ? QSize(1280, 760) : options.size);
    const auto space = devserver::chatById(store, crew);
    const auto room = devserver::chatById(store, plans);
    // If either chat is not in the store, the shell is returned with no room open.
    if (!space || !room)
        return shell;
    // The space is opened before its room, with the members and roles read above.
    shell->state().openChat(*space, members, {}, QStringLiteral("author"), roles);
    runLogged(shell->state().openRoom(*room, 0), QStringLiteral("scene: open the room"));
    // Comparing the id, and not merely testing for an open chat, keeps the space opened just
    // before from ending the wait.
    spaceRoomsSceneSpin(
        [shell, plans] { return shell->state().chat() && shell->state().chat()->chat().id() == plans; });
    return shell;
}

}  // namespace

// The last field is the prepare step; null means that the builder already leaves the window ready
// to draw.
KESTU_SCENE(QStringLiteral("top-bar-here"),
            {QStringLiteral("the top bar of a room of a space, with who is here beside its title"), QSize(1280, 760),
             buildTopBarHereScene, nullptr});

KESTU_SCENE(QStringLiteral("community-screen"),
            {QStringLiteral("the home of a community (--state loading|member|nonmember)"), QSize(420, 760),
             buildCommunityScreenScene, nullptr});

KESTU_SCENE(QStringLiteral("space-rooms"),
            {QStringLiteral("the room list of a space; --state view=list|governor|loading|failed|empty "
                            "sheet=add-room|section-menu|room-menu; with sheet=add-room also busy or error"),
             QSize(420, 760), buildSpaceRoomsScene, prepareSpaceRoomsScene});

}  // namespace kestu::screenshot
