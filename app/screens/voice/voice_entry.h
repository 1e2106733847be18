// Where voice rooms meet the shell: showing a room's page (a streamer swaps
// the page in place), joining, watching a member's screen share once joined,
// and returning from the voice dock. A call in progress refuses every entry
// with "End the call to join a voice room".
#pragma once

#include <cstdint>
#include <optional>

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <QCoro/QCoroTask>

#include "app/screens/call/call_entry.h"
#include "kestu_chat.pb.h"

namespace kestu {

class ShellState;
class VoiceRoomModel;
class VoiceRoomScreen;

class VoiceRoads : public QObject {
    Q_OBJECT
public:
    VoiceRoads(ShellState& state, VoiceRoomModel& model);

    // The roads of this shell, made on first use.
    static VoiceRoads& of(ShellState& state);

    void _openVoiceRoom(const Chat& room, std::optional<std::int64_t> streamUserId = std::nullopt);
    void _joinVoiceRoom(const Chat& room);
    QCoro::Task<void> _watchVoiceStream(Chat room, std::int64_t streamerId);
    void _returnToVoiceRoom();

    // The shell shows a voice room's page on top of its inner pages.
    bool voiceRoomInFront() const;
    VoiceRoomScreen* frontScreen() const;

private:
    bool refusedForCall();

    QPointer<ShellState> _state;
    VoiceRoomModel& _model;
};

// The call's docks plus the voice room's: joined here, back and leave.
class VoiceDockSource : public CallDockSource {
    Q_OBJECT
public:
    VoiceDockSource(VoiceRoomModel& model, QObject* parent = nullptr);
    DockSnapshot snapshot() const override;
    void backToVoiceRoom() override;
    void leaveVoiceRoom() override;
    // The shell whose voice dock returns to the room.
    void setShell(ShellState* state) { _state = state; }

private:
    VoiceRoomModel& _model;
    QPointer<ShellState> _state;
};

// Puts the voice dock and the voice-room check into the shell and the voice
// room into the docks. Start-up calls it once, after the call screens.
void installVoiceScreens(VoiceRoomModel& model);

}  // namespace kestu
