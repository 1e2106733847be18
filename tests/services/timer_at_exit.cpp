// Exits with a posted call pending that holds a running timer: the
// application object drops the call, and with it the timer, as it goes.
#include <memory>

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>

#include "app/core/clock.h"

int main(int argc, char** argv)
{
    auto app = std::make_unique<QCoreApplication>(argc, argv);
    auto timer = std::make_shared<kestu::Timer>();
    timer->start(60'000, [] {});
    QMetaObject::invokeMethod(app.get(), [timer] {}, Qt::QueuedConnection);
    timer.reset();
    app.reset();
    return 0;
}
