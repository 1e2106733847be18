// Where a body widget inside the shell may lay out its content: the insets
// the shell tells it about and the room the floating title bar takes.
#pragma once

class QWidget;

namespace kestu {

struct ShellInsets {
    double top = 0;
    double bottom = 0;
    double clearance = 0;
    // An entity page under the floating bars lays its content out around them.
    double pageTop = 0;
    double pageBottom = 0;
};
// The insets of the nearest body around `widget`; zero outside the shell.
ShellInsets shellInsetsOf(const QWidget* widget);
// What the shell tells a body it lays out.
void setShellInsets(QWidget* body, const ShellInsets& insets);

}  // namespace kestu
