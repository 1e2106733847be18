// Where the voice rooms meet the rest of the program: the session's account
// hooks, the presence pushes, the idle watch and the one-to-one calls.
#pragma once

#include <QCoro/QCoroTask>

namespace kestu {

class Session;

// Once at start-up, after the session exists.
void installVoiceHooks(Session& session);

// Leaves the voice room when the user is joining or in one (window close,
// quit, leaving an account, a call about to start).
QCoro::Task<void> leaveVoiceIfIn();

// The application's lifecycle: in the foreground (resumed or inactive) or not.
void voiceFollowForeground(bool foreground);

}  // namespace kestu
