/*
 * Polls a window's state from a thread of its own until there is a reason to report or the
 * destructor asks it to stop. `_mutex` guards `_stopping` and is released during the round trip to
 * the display and during the callback.
 */
#include "platform/window_watch.h"

#include <chrono>
#include <cstdlib>

#include <xcb/xcb.h>

namespace kestu::platform {

WindowWatch::WindowWatch(quint64 window, std::function<void(const QString&)> gone, int periodMs)
    : _gone(std::move(gone))
{
    _thread = std::thread([this, window, periodMs] { run(window, periodMs); });
}

WindowWatch::~WindowWatch()
{
    {
        // Set under the lock, so the change cannot fall between the loop's check and its wait and
        // lose the wake-up.
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    if (_thread.joinable())
        _thread.join();
}

void WindowWatch::run(quint64 window, int periodMs)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb hands back a connection object even when connecting failed, and it still has to be
    // released.
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return;
    }
    QString reason;
    std::unique_lock lock(_mutex);
    while (!_stopping) {
        lock.unlock();
        // An error answers for a window that no longer exists.
        xcb_generic_error_t* error = nullptr;
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, xcb_window_t(window)), &error);
        // Checked first: a broken connection brings no attributes either, and would otherwise be
        // reported as a closed window.
        if (xcb_connection_has_error(connection))
            reason = QStringLiteral("the display went away");
        else if (!attributes)
            reason = QStringLiteral("the shared window was closed");
        else if (attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            reason = QStringLiteral("the shared window is no longer shown");
        std::free(attributes);
        std::free(error);
        lock.lock();
        if (!reason.isEmpty())
            break;
        _wake.wait_for(lock, std::chrono::milliseconds(periodMs), [this] { return _stopping; });
    }
    // A stop that came in during the last round trip suppresses the report.
    const bool report = !_stopping && !reason.isEmpty();
    lock.unlock();
    xcb_disconnect(connection);
    if (report)
        _gone(reason);
}

}  // namespace kestu::platform
