#include "app/screens/spaces/space_admin.h"

#include <QtCore/QPointer>

#include "app/screens/app_shell.h"
#include "app/screens/shell/shell_hooks.h"
#include "app/screens/shell_state.h"
#include "app/screens/spaces/space_settings.h"

namespace kestu {

void installSpaceAdmin()
{
    shellHooks().spaceSettings = [](AppShell& shell, OpenChat& chat) -> QWidget* {
        QPointer<AppShell> host(&shell);
        return new SpaceSettingsScreen(chat.chat(), chat.myRole(), {}, [host](QString title, QWidget* screen) {
            if (host)
                host->state().openInner(title, screen);
            else
                delete screen;
        });
    };
}

}  // namespace kestu
