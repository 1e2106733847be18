#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velk"));
    QApplication::setOrganizationName(QStringLiteral("Velk"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Velk"));
    window.resize(1100, 720);
    window.show();
    return QApplication::exec();
}
