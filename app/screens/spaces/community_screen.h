// The home of a community: its door and the room list, whose scrolling header
// holds the about panel and a line of who is online; someone who is not a
// member sees the welcome panel instead. A member sees the space's welcome
// text once per device, the first time the space shows itself.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <QtWidgets/QLabel>

#include "app/screens/space_layer.h"
#include "app/screens/spaces/space_door.h"
#include "app/screens/spaces/space_rooms.h"
#include "kestu_space.pb.h"

class QVBoxLayout;

namespace kestu {

struct CommunityScreenInputs {
    Chat space;
    QString role;
    std::vector<User> memberList;
    QHash<std::int64_t, QString> memberRoles;
    std::function<void(const Chat&, std::uint64_t lastRead)> onOpenRoom;
    std::function<void(const Chat&)> onOpenVoiceRoom;
    std::function<void(const Chat&, std::int64_t userId)> onWatchStream;
    std::function<void(const Chat&)> onJoinVoiceRoom;
};

// The preference that says the welcome of a space was shown on this device.
QString welcomeSeenKey(std::uint64_t spaceId);

class CommunityScreen : public SpaceHome {
    Q_OBJECT
public:
    explicit CommunityScreen(CommunityScreenInputs inputs, QWidget* parent = nullptr);
    ~CommunityScreen() override;

    void takeSpace(const OpenChat& space) override;

    // The last fresh view of the space, none before the first reply.
    const std::optional<SpaceResponse>& response() const { return _response; }
    SpaceRooms* rooms() const { return _rooms; }
    QWidget* door() const { return _door; }
    QWidget* welcome() const { return _welcome; }
    // "Online: 2 · 5 members"; none without known members or a reply.
    QLabel* hereLine() const { return _hereText; }
    int generation() const { return _generation; }

private:
    void render();
    void makeRooms();
    QWidget* makeHeader();
    void updateHereLine();
    void onLoaded(const SpaceResponse& response);
    QCoro::Task<void> greetOnce(SpaceResponse response);
    void raiseGeneration();

    CommunityScreenInputs _in;
    std::optional<SpaceResponse> _response;
    int _generation = 0;
    QVBoxLayout* _column = nullptr;
    QWidget* _clearance = nullptr;
    QPointer<SpaceDoor> _door;
    QPointer<QWidget> _welcome;
    std::string _welcomeView;  // the view the welcome panel shows
    std::optional<QString> _headerKey;  // what the list's header shows; none before it is made
    QPointer<SpaceRooms> _rooms;
    QPointer<QLabel> _hereText;
    QPointer<QWidget> _herePile;
};

}  // namespace kestu
