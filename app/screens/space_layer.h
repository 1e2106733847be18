// The space layer of the shell: the home of a space (a community or a
// workspace), kept built while the space or one of its rooms is open, and the
// rooms rail that stands beside an open room. The space screens register the
// widgets; without them a space shows its title only.
#pragma once

#include <cstdint>
#include <functional>

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "app/core/value_notifier.h"

namespace kestu {

class AppShell;
class Chat;
class OpenChat;
class ShellState;

// Whether the rooms rail is spread out (names) or folded (icons). Every chat
// the shell closes folds it again.
ValueNotifier<bool>& communityRailOpen();
// 240 spread, 72 folded.
int communityRailWidth();

// The rooms rail beside an open room. Its size hint is the width it takes
// now (it glides between the two widths); it asks for a new layout as it
// moves.
class RoomRail : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Another room of the same space came in front.
    virtual void setRoomId(std::uint64_t roomId) = 0;
};

// The home of a space. The shell makes one per space and keeps it while the
// space or one of its rooms stays in front; it hands in the space's chat as
// it changes (a new member list, a new role), and the home keeps no
// reference to it.
class SpaceHome : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void takeSpace(const OpenChat& space) = 0;
};

struct SpaceScreens {
    std::function<SpaceHome*(AppShell&, const OpenChat& space)> home;
    // The column at the leading side of an open room of `space`.
    std::function<RoomRail*(AppShell&, const Chat& space, std::uint64_t roomId)> rail;
};
void setSpaceScreens(SpaceScreens screens);
const SpaceScreens& spaceScreens();

// The space whose home the shell holds: the open chat when it is a community
// or a workspace, else the space kept behind the open room.
OpenChat* spaceInFront(const ShellState& state);

// An open room with the rooms rail at its leading side. The rail's column is
// as wide as the rail says; the room takes the rest, and both the full height.
class RoomFrame : public QWidget {
    Q_OBJECT
public:
    explicit RoomFrame(QWidget* parent = nullptr);

    void hold(RoomRail* rail, QWidget* room);
    RoomRail* rail() const { return _rail; }
    QWidget* room() const { return _room; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    QPointer<RoomRail> _rail;
    QPointer<QWidget> _room;
};

}  // namespace kestu
