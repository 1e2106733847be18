/*
 * Hands the shell two callbacks: a factory that builds an EntityPage for a reference, and a hook
 * that runs the page editor for a chat. Opening a chat goes back through the shell's state,
 * opening a post through an app-wide request.
 */
#include "app/screens/entity/entity_install.h"

#include <QtCore/QPointer>

#include "app/core/app_events.h"
#include "app/core/async.h"
#include "app/screens/app_shell.h"
#include "app/screens/entity/edit_page_sheet.h"
#include "app/screens/entity/entity_page.h"
#include "app/shell_port/shell_hooks.h"

namespace kestu {

void installEntityPages()
{
    setEntityPageFactory([](const EntityRef& ref, AppShell& shell) -> QWidget* {
        EntityPageActions actions;
        actions.openChat = [shell = QPointer<AppShell>(&shell)](const Chat& chat) {
            if (shell)
                runLogged(shell->state().openChatFromEntity(chat), QStringLiteral("entity page: opening a chat"));
        };
        actions.openPost = [](const Post& post, PostListController&) { requestOpenPost(post); };
        return new EntityPage(ref, std::move(actions));
    });
    shellHooks().editPage = [](AppShell& shell, const Profile& page, std::int64_t chatId) {
        // This lambda object is gone once the hook returns, while the coroutine runs on. So it
        // captures nothing and takes its values as parameters, which the coroutine's frame keeps.
        auto editing = [](QPointer<AppShell> shell, Profile page, std::uint64_t chatId) -> QCoro::Task<void> {
            if (!shell)
                co_return;
            auto showing = showEditPageSheet(shell, std::move(page), EditPageOptions{.chatId = chatId});
            co_await showing;
        };
        runLogged(editing(&shell, page, static_cast<std::uint64_t>(chatId)), QStringLiteral("page editor"));
    };
}

}  // namespace kestu
