// A saved task's text is written in the block editor.
#pragma once

namespace kestu {

// Registers the block editor as the task form's editor.
void installSavedTaskEditor();

}  // namespace kestu
