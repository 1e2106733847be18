// The main window "Velk": it hosts the application's root view.
#pragma once

#include <QtWidgets/QMainWindow>

namespace kestu {

class HostWindow : public QMainWindow {
    Q_OBJECT
public:
    // Origin and size in logical pixels; Qt scales them for the screen.
    static constexpr QPoint kOrigin{10, 10};
    static constexpr QSize kSize{1280, 720};

    explicit HostWindow(QWidget* parent = nullptr);

    // Takes the root view and shows the window with it.
    void showRoot(QWidget* root);
    void bringToFront();
};

}  // namespace kestu
