/*
 * Awaits a task and logs what it throws; both parameters are taken by value, so they live in the
 * coroutine until it ends.
 */
#include "app/core/async.h"

#include <exception>

#include "app/core/desktop_log.h"

namespace kestu {

QCoro::Task<void> runLogged(QCoro::Task<void> task, QString what)
{
    try {
        co_await task;
    } catch (const std::exception& e) {
        dlog(what + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        dlog(what + QStringLiteral(" failed: an unknown error"));
    }
}

}  // namespace kestu
