// Hooks the chat's panels into the screens that open them: threads from the
// bubbles, the poll sheet from the attach sheet, the saved chat's options
// button in the composer.
#pragma once

namespace kestu {

void installChatPanels();

}  // namespace kestu
