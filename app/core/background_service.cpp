/*
 * Keeps one service object, built on first use, whose set-up awaits nothing.
 */
#include "app/core/background_service.h"

namespace kestu {

BackgroundService& BackgroundService::instance()
{
    static BackgroundService service;
    return service;
}

QCoro::Task<void> BackgroundService::init() { co_return; }

}  // namespace kestu
