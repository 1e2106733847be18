/*
 * Logs the text of a listener's failure, read as UTF-8, as an error.
 */
#include "app/core/broadcast.h"

#include "app/core/desktop_log.h"

namespace kestu::detail {

void reportListenerFailure(const char* what)
{
    dlog(QStringLiteral("error (async): a listener failed: ") + QString::fromUtf8(what));
}

}  // namespace kestu::detail
