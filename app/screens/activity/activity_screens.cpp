/*
 * Plugs search, the new-chat sheet and the bell into the shells by filling one factory and two
 * hooks. When a shell asks for its search body, the bell store is started and a watcher is hung on
 * that shell as its child, so the two end together. The watcher compares the account id with the
 * last one it saw, and resets or refreshes the store only when they differ.
 */
#include "app/screens/activity/activity_screens.h"

#include <QtCore/QPointer>

#include "app/bell/bell_store.h"
#include "app/core/async.h"
#include "app/net/session.h"
#include "app/screens/activity/bell_sheet.h"
#include "app/screens/activity/global_search.h"
#include "app/screens/activity/new_chat_sheet.h"
#include "app/screens/app_shell.h"
#include "app/shell_port/shell_hooks.h"
#include "kestu_auth.pb.h"

namespace kestu {

namespace {

// Follows the signed-in account for the bell: a new account refreshes it,
// signing out (or another account) empties it first.
class BellAccountWatch : public QObject {
public:
    explicit BellAccountWatch(AppShell& shell)
        : QObject(&shell)
    {
        // Looks once before connecting, so an account that is already signed in is picked up
        // without waiting for a signal.
        check();
        connect(&shell.state(), &ShellState::changed, this, &BellAccountWatch::check);
        connect(&session().generation, &ChangeNotifier::changed, this, &BellAccountWatch::check);
    }

private:
    void check()
    {
        const User* user = session().user();
        const std::uint64_t now = user ? user->id() : 0;
        if (now == _account)
            return;
        // Going from account 5 to 9 resets and then refreshes, from 0 to 5 only refreshes, and
        // from 5 to 0 only resets.
        if (_account != 0 || now == 0)
            bell().reset();
        _account = now;
        if (now != 0)
            runLogged(bell().refresh(), QStringLiteral("bell: refresh after sign-in"));
    }

    std::uint64_t _account = 0;
};

QCoro::Task<void> activityNewChat(AppShell& shell)
{
    // The shell may be destroyed while the sheet is open, so it is looked at again after the wait
    // and inside the callback.
    const QPointer<AppShell> alive(&shell);
    std::function<void()> newPost = [alive] {
        if (alive && shellHooks().newPost)
            shellHooks().newPost(*alive);
    };
    auto showing = showNewChatSheet(&shell, newPost);
    const std::optional<NewChatResult> result = co_await showing;
    if (!result || !alive)
        co_return;
    alive->state().openChat(result->chat, result->members, {}, result->role);
}

}  // namespace

void installActivityScreens()
{
    setSearchScreenFactory([](AppShell& shell) -> QWidget* {
        // Made once for each shell: the bell starts with the first and
        // follows the account from then on.
        bell().start();
        new BellAccountWatch(shell);
        return new GlobalSearchScreen(shell);
    });
    shellHooks().newChat = [](AppShell& shell) {
        runLogged(activityNewChat(shell), QStringLiteral("new chat: sheet"));
    };
    shellHooks().bellButton = [](AppShell&) -> QWidget* { return new BellButton(22); };
}

}  // namespace kestu
