#include "app/screens/work/saved_task_editor.h"

#include "app/screens/chat/saved_items.h"
#include "app/block_editor/block_editor.h"

namespace kestu {

void installSavedTaskEditor()
{
    savedTaskEditor() = [](const QString& text, std::function<void(const QString&)> onChanged,
                           QWidget* parent) -> QWidget* {
        BlockEditorArgs args;
        args.initialText = text;
        args.onChanged = std::move(onChanged);
        // A task takes no attachments, and shows five lines even when short.
        args.minLines = 5;
        return new BlockEditor(std::move(args), parent);
    };
}

}  // namespace kestu
