#include "runner/host_window.h"

#include "app/widgets/toast.h"

namespace kestu {

HostWindow::HostWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Velk"));
    setGeometry(QRect(kOrigin, kSize));
    // Toasts and notices float over the whole window.
    installAppMessenger(this);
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
