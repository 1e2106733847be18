#include "app/screens/space_layer.h"

#include <algorithm>

#include <QtCore/QEvent>

#include "app/protocol/chat.h"
#include "app/screens/shell_state.h"
#include "kestu_chat.pb.h"

namespace kestu {

namespace {

SpaceScreens& registered()
{
    static SpaceScreens screens;
    return screens;
}

// A space with a home of its own: a community or a work space, not a shop.
bool spaceHomeKind(const std::string& kind) { return isSpace(kind) && kind != "shop"; }

}  // namespace

ValueNotifier<bool>& communityRailOpen()
{
    static ValueNotifier<bool> open(false);
    return open;
}

int communityRailWidth() { return communityRailOpen().value() ? 240 : 72; }

void setSpaceScreens(SpaceScreens screens) { registered() = std::move(screens); }

const SpaceScreens& spaceScreens() { return registered(); }

OpenChat* spaceInFront(const ShellState& state)
{
    OpenChat* chat = state.chat();
    if (chat && spaceHomeKind(chat->chat().kind()))
        return chat;
    return state.spaceOfRoom();
}

RoomFrame::RoomFrame(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("room with rail"));
}

void RoomFrame::hold(RoomRail* rail, QWidget* room)
{
    if (_rail != rail) {
        if (_rail && _rail->parentWidget() == this)
            _rail->hide();
        _rail = rail;
    }
    if (rail) {
        if (rail->parentWidget() != this)
            rail->setParent(this);
        rail->show();
    }
    if (_room != room && _room && _room->parentWidget() == this) {
        // The room's view belongs to the chat; it only leaves this frame.
        _room->hide();
        _room->setParent(nullptr);
    }
    _room = room;
    if (room) {
        if (room->parentWidget() != this)
            room->setParent(this);
        room->show();
    }
    place();
}

bool RoomFrame::event(QEvent* event)
{
    // The rail asks for a new layout on every step of its glide.
    if (event->type() == QEvent::LayoutRequest)
        place();
    return QWidget::event(event);
}

void RoomFrame::resizeEvent(QResizeEvent*) { place(); }

void RoomFrame::place()
{
    const int column = _rail ? std::clamp(_rail->sizeHint().width(), 0, width()) : 0;
    const bool rtl = isRightToLeft();
    if (_rail)
        _rail->setGeometry(rtl ? width() - column : 0, 0, column, height());
    if (_room)
        _room->setGeometry(rtl ? 0 : column, 0, width() - column, height());
}

}  // namespace kestu
