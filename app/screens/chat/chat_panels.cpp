/*
 * Installs the thread sheet and puts functions that build panels on demand into two hook tables;
 * it must run before a saved chat builds its send slot, which otherwise gets an idle microphone
 * button.
 */
#include "app/screens/chat/chat_panels.h"

#include "app/chat/chat_controller.h"
#include "app/core/async.h"
#include "app/screens/chat/attach_sheet.h"
#include "app/screens/chat/composer.h"
#include "app/screens/chat/poll_card.h"
#include "app/screens/chat/saved_items.h"
#include "app/screens/chat/thread_sheet.h"

namespace kestu {

void installChatPanels()
{
    installThreadSheet();
    attachHooks().showPollSheet = [](QWidget* context, std::uint64_t chatId) {
        runLogged(showPollSheet(context, chatId), QStringLiteral("poll: sheet"));
    };
    composerHooks().savedOptionsButton = [](ChatController& controller, QWidget* parent) -> QWidget* {
        return new SavedOptionsButton(controller, parent);
    };
}

}  // namespace kestu
