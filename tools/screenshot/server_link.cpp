/*
 * Brings the program's global state, from its folder and secret store to its session, into a
 * signed-in condition for scenes, and takes it down again. Opening goes in a fixed order: private
 * folder, optional demo server, address, session with its hooks, sign-in, chat list. Network calls
 * are coroutines, which are turned into blocking calls by a nested event loop with a time limit.
 * The link is published through a static pointer after the last step has worked, and the
 * destructor undoes the set-up whether or not opening got that far.
 */
#include "tools/screenshot/server_link.h"

#include <algorithm>
#include <type_traits>

#include <QtCore/QEventLoop>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include <qcoro/qcorotask.h>

#include "app/chat/chat_cache.h"
#include "app/chat/outgoing.h"
#include "app/core/app_paths.h"
#include "app/core/secret_store.h"
#include "app/media/media.h"
#include "app/media/media_cache.h"
#include "app/net/api.h"
#include "app/net/config.h"
#include "app/net/session.h"
#include "devserver/demo.h"
#include "devserver/server.h"
#include "kestu.pb.h"

namespace kestu::screenshot {

namespace {

// Returns a reference so that callers can assign through it. The pointer does not own the link.
ServerLink*& current()
{
    static ServerLink* link = nullptr;
    return link;
}

// Runs a task to its end within `limitMs`; false when it threw or took longer.
template <class T>
bool finish(QCoro::Task<T> task, T* out, QString* error, int limitMs = 20000)
{
    QEventLoop loop;
    bool done = false;
    auto run = [&]() -> QCoro::Task<void> {
        try {
            // A void task has no result to store, so out is never touched and may be null.
            if constexpr (std::is_void_v<T>)
                co_await task;
            else
                *out = co_await task;
        } catch (const std::exception& e) {
            if (error)
                *error = QString::fromUtf8(e.what());
        }
        done = true;
        loop.quit();
    };
    // Success is judged by comparing with this text: an exception or a timeout replaces it, and
    // the difference makes the result false.
    const QString before = error ? *error : QString();
    auto running = run();
    // The task may end without suspending. Its quit() would then come before exec() and be lost,
    // and the loop would sit until the time limit.
    if (!done) {
        QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!done && error)
        *error = QStringLiteral("no answer in time");
    return done && (!error || *error == before);
}

}  // namespace

// Defined here because the header knows the server and the chat type by forward declaration alone.
// The destructor has to stand below this, where the struct is complete.
struct ServerLink::Parts {
    QTemporaryDir folder;
    std::unique_ptr<devserver::Server> server;
    std::vector<ChatSummary> chats;
};

ServerLink::ServerLink()
    : _parts(std::make_unique<Parts>())
{
}

// Undoes the set-up from the users down to what they use: media and session go before the server
// they talk to. The temporary folder is removed last, along with _parts, after this body has run.
ServerLink::~ServerLink()
{
    if (current() == this)
        current() = nullptr;
    setMediaCache(nullptr);
    setMedia(nullptr);
    setSession(nullptr);
    setSecretStore(nullptr);
    ServerConfig::reset();
    _parts->server.reset();
    setAppSupportDir({});
}

const std::vector<ChatSummary>& ServerLink::chats() const { return _parts->chats; }

// Needs a non-null error, as the failure branches write through it. After a false return the steps
// already taken stay in place until the destructor runs.
bool ServerLink::open(const ServerChoice& choice, QString* error)
{
    // The session's accounts and keys stay out of the user's own folder.
    setAppSupportDir(_parts->folder.path());
    setSecretStore(std::make_unique<SecretStore>(nullptr, _parts->folder.path()));
    QString address = choice.server;
    QString user = choice.user, password = choice.password;
    if (choice.demo) {
        _parts->server = std::make_unique<devserver::Server>(devserver::Options::inMemory());
        if (!_parts->server->start(error))
            return false;
        const std::vector<devserver::DemoAccount> accounts = devserver::seedDemo(*_parts->server);
        if (accounts.empty()) {
            *error = QStringLiteral("the demo world has no accounts");
            return false;
        }
        // The port is read after start() has succeeded.
        address = QStringLiteral("127.0.0.1:%1").arg(_parts->server->port());
        // An empty user matches the first account; a name must match exactly. The account's own
        // password then replaces the one in the choice.
        const auto chosen = std::find_if(accounts.begin(), accounts.end(), [&](const devserver::DemoAccount& a) {
            return user.isEmpty() || a.username == user;
        });
        if (chosen == accounts.end()) {
            *error = QStringLiteral("no demo account \"%1\"").arg(user);
            return false;
        }
        user = chosen->username;
        password = chosen->password;
    }
    if (!ServerConfig::setRunServer(address)) {
        *error = QStringLiteral("not a server address: ") + address;
        return false;
    }
    // The session comes first, since the three installers below take it as their argument.
    setSession(std::make_unique<Session>());
    installMediaHooks(session());
    installChatCache(session());
    installChatSending(session());
    session().api().lifecycleResumed = [] { return std::optional<bool>(true); };
    if (!finish(session().login(user, password), static_cast<void*>(nullptr), error)) {
        *error = QStringLiteral("signing in as %1 failed: %2").arg(user, *error);
        return false;
    }
    // Filled as a local and moved over on success, so chats() stays empty when listing fails.
    std::vector<ChatSummary> chats;
    if (!finish(api::listChats(session().api()), &chats, error)) {
        *error = QStringLiteral("listing the chats failed: ") + *error;
        return false;
    }
    _parts->chats = std::move(chats);
    _username = user;
    // Set last, so serverLink() does not hand out a link whose sign-in failed.
    current() = this;
    return true;
}

ServerLink* serverLink() { return current(); }

void setServerLink(ServerLink* link) { current() = link; }

}  // namespace kestu::screenshot
