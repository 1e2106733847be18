// Where the app editor plugs into the pages that open it: the user's list of
// apps and the templates. The editor's owner sets the hook at start-up.
#pragma once

#include <functional>

#include "app/apps/builder/app_doc.h"

class QWidget;

namespace kestu {

// Opens the editor on `doc` over the page `from`. A new app (made from a
// template) is not in the store until the editor saves it.
using EditBuiltApp = std::function<void(QWidget* from, AppDoc doc, bool isNew)>;

// The editor the settings page of the user's apps opens; empty until the
// editor is installed, and then a tap opens nothing.
inline EditBuiltApp& builderEditHook()
{
    static EditBuiltApp hook;
    return hook;
}

}  // namespace kestu
