/*
 * Holds the one table of shell hooks, created on first use.
 */
#include "app/shell_port/shell_hooks.h"

namespace kestu {

ShellHooks& shellHooks()
{
    static ShellHooks hooks;
    return hooks;
}

}  // namespace kestu
