// The door of a space: the way in that the user's door state offers (join,
// request, the sent request, the declined one with "Ask again"), and above it
// the waiting join requests with approve and decline whenever the owner
// passes some. The door never changes itself after an action: it calls its
// owner back, and the owner reloads the space and gives it new inputs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/protocol/space.h"
#include "kestu_chat.pb.h"
#include "kestu_space.pb.h"

class QVBoxLayout;

namespace kestu {

class GlossyButton;
class SpaceText;

// The form a door state is written in.
QString doorStateName(DoorState state);

class SpaceDoor : public QWidget {
    Q_OBJECT
public:
    SpaceDoor(const Chat& chat, QString myRole, QString joinState, std::vector<JoinRequest> pending,
              std::function<void()> onChanged, QWidget* parent = nullptr);
    ~SpaceDoor() override;

    // The owner's reloaded inputs; the running action, the error and the
    // decisions in flight stay.
    void setInputs(const Chat& chat, QString myRole, QString joinState, std::vector<JoinRequest> pending);

    DoorState state() const;
    bool isBusy() const { return _busy; }
    const std::optional<QString>& error() const { return _error; }
    const std::set<std::uint64_t>& deciding() const { return _deciding; }
    // The button of the state (join, request, ask again); none for the others.
    GlossyButton* actionButton() const { return _button; }
    // Whether any part is shown (the door takes no room otherwise).
    bool showsAnything() const;

    // The state's own action: joins an open space, asks at a request space.
    // Ignored while one runs or when the state offers none.
    QCoro::Task<void> act();
    // Approves or declines one waiting request; a second call for the same
    // person while the first runs is ignored.
    QCoro::Task<void> decide(JoinRequest request, bool approve);

private:
    void rebuild();
    void rebuildPending();

    Chat _chat;
    QString _myRole;
    QString _joinState;
    std::vector<JoinRequest> _pending;
    std::function<void()> _onChanged;
    bool _busy = false;
    std::optional<QString> _error;
    std::set<std::uint64_t> _deciding;

    QVBoxLayout* _column;
    QWidget* _pendingBox = nullptr;
    QWidget* _stateBox = nullptr;
    GlossyButton* _button = nullptr;
    SpaceText* _errorText;
};

}  // namespace kestu
