// Where the voice rooms meet the rest of the program: the session's account
// hooks, the presence pushes, the idle watch and the one-to-one calls.
#pragma once

#include <cstdint>

#include <QCoro/QCoroTask>

namespace kestu {

class MemberChanged;
class Session;
class VoiceController;

// Once at start-up, after the session exists.
void installVoiceHooks(Session& session);

// Leaves the voice room when the user is joining or in one (window close,
// quit, leaving an account, a call about to start).
QCoro::Task<void> leaveVoiceIfIn();

// A member change of chat `changed.chat_id()`: when it takes the signed-in
// user `me` out (removed, banned), the voice room that is that chat or one of
// its rooms is left too; the server has already taken the seat.
void leaveVoiceRoomOfChatLeft(VoiceController& controller, const MemberChanged& changed, std::uint64_t me);

// The application's lifecycle: in the foreground (resumed or inactive) or not.
void voiceFollowForeground(bool foreground);

}  // namespace kestu
