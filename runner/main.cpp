#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>

#include "app/desktop_log.h"
#include "app/idle.h"
#include "app/settings.h"
#include "app/toast.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velk"));
    QApplication::setOrganizationName(QStringLiteral("Velk"));
    kestu::startIdleWatch();

    kestu::appSettings().load();
    kestu::initDesktopLog();

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Velk"));
    window.resize(1100, 720);
    kestu::installAppMessenger(&window);
    window.show();
    return QApplication::exec();
}
