// Watches one window of the X11 display while it is shared: once it is
// destroyed or unmapped, `gone` runs with the reason, once, on the watch's
// own thread. The watch speaks to the display over a connection of its own,
// so it never disturbs the program's. Without a display nothing is watched.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <QtCore/QString>

namespace kestu::platform {

class WindowWatch {
public:
    WindowWatch(quint64 window, std::function<void(const QString& reason)> gone, int periodMs = 200);
    ~WindowWatch();
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

private:
    void run(quint64 window, int periodMs);

    std::function<void(const QString&)> _gone;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _stopping = false;
    std::thread _thread;
};

}  // namespace kestu::platform
