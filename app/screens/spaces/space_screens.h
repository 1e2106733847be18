// Puts the screens of spaces into the shell: a community's home as the space
// layer, and the rooms rail (under the floating header's room) beside an
// open room. Start-up calls it once, after the voice screens.
#pragma once

#include "app/screens/space_layer.h"

namespace kestu {

class CommunityRail;

// The column at the leading side of an open room: the header's room above
// the rooms rail. As wide as the rail's box, which glides when it folds.
class CommunityRailColumn : public RoomRail {
    Q_OBJECT
public:
    CommunityRailColumn(QWidget* clearance, CommunityRail* rail, QWidget* parent = nullptr);

    void setRoomId(std::uint64_t roomId) override;
    QSize sizeHint() const override;
    CommunityRail* rail() const { return _rail; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    QWidget* _clearance;
    CommunityRail* _rail;
};

void installSpaceScreens();

}  // namespace kestu
