/*
 * Holds the one table of attach hooks, empty until features fill it.
 */
#include "app/shell_port/attach_hooks.h"

namespace kestu {

AttachHooks& attachHooks()
{
    static AttachHooks hooks;
    return hooks;
}

}  // namespace kestu
