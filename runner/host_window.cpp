#include "runner/host_window.h"

namespace kestu {

HostWindow::HostWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Velk"));
    setGeometry(QRect(kOrigin, kSize));
}

void HostWindow::showRoot(QWidget* root)
{
    setCentralWidget(root);
    show();
}

void HostWindow::bringToFront()
{
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

}  // namespace kestu
