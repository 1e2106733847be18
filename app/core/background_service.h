// The hooks of a background service that would keep the program running
// when its window is gone. The desktop program has none: set-up completes
// at once and does nothing.
#pragma once

#include <QCoro/QCoroTask>

namespace kestu {

class BackgroundService {
public:
    static BackgroundService& instance();

    QCoro::Task<void> init();

private:
    BackgroundService() = default;
};

}  // namespace kestu
