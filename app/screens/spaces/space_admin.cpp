/*
 * Connects the shell's chat menu to the screens that run a space by filling two hooks. Each hook
 * copies what it needs out of the open chat, because the sheet and the screens live on after the
 * hook returns. The shell itself is held through a guarded pointer and checked before each later
 * use.
 */
#include "app/screens/spaces/space_admin.h"

#include <map>

#include <QtCore/QPointer>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"

#include "app/screens/app_shell.h"
#include "app/shell_port/shell_hooks.h"
#include "app/screens/shell_state.h"
#include "app/screens/spaces/members_sheet.h"
#include "app/screens/spaces/roles_screen.h"
#include "app/screens/spaces/space_settings.h"

namespace kestu {

void installSpaceAdmin()
{
    shellHooks().showMembers = [](AppShell& shell, OpenChat& chat) {
        // The roles are copied into a map of their own, keyed by user id as an unsigned 64-bit
        // number, so later changes to the chat do not reach the sheet.
        std::map<std::uint64_t, QString> roles;
        for (auto it = chat.memberRoles().begin(); it != chat.memberRoles().end(); ++it)
            roles.emplace(std::uint64_t(it.key()), it.value());
        // This coroutine captures nothing and takes all its data as parameters. Parameters are
        // kept in the coroutine's frame, while captures would be lost with the lambda object when
        // the hook returns.
        const auto show = [](QPointer<AppShell> host, Chat chat, std::vector<User> members, QString myRole,
                             std::map<std::uint64_t, QString> roles) -> QCoro::Task<void> {
            auto showing = showMembersSheet(host, std::move(chat), std::move(members), std::move(myRole),
                                            std::move(roles));
            const bool left = co_await std::move(showing);
            // The shell may have closed while the sheet was open, so it is checked again before
            // going home.
            if (left && host) {
                auto closing = host->state().backToHome();
                co_await std::move(closing);
            }
        };
        runLogged(show(&shell, chat.chat(), chat.members(), chat.myRole(), std::move(roles)),
                  QStringLiteral("spaces: members"));
    };
    shellHooks().spaceSettings = [](AppShell& shell, OpenChat& chat) -> QWidget* {
        QPointer<AppShell> host(&shell);
        std::map<std::uint64_t, QString> roles;
        for (auto it = chat.memberRoles().begin(); it != chat.memberRoles().end(); ++it)
            roles.emplace(std::uint64_t(it.key()), it.value());
        // Holds the room, members and roles as they were when the settings opened; each call
        // builds a new roles screen from them.
        const auto openRoles = [host, space = chat.chat(), members = chat.members(), roles] {
            if (host)
                host->state().openInner([] { return appStrings().shellRoles(); },
                                        new RolesScreen(space, members, roles));
        };
        // The callback receives a screen that has no owner yet. If the shell is gone, nothing
        // would take the screen over, so it is deleted here.
        return new SpaceSettingsScreen(chat.chat(), chat.myRole(), openRoles, [host](QString title, QWidget* screen) {
            if (host)
                host->state().openInner(title, screen);
            else
                delete screen;
        });
    };
}

}  // namespace kestu
