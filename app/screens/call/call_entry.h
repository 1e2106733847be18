// Where calls meet the shell: the chat title's call button starts a call,
// the call screen is mounted over every shell, and the shell's docks learn
// of a minimised call.
#pragma once

#include <QCoro/QCoroTask>

#include "app/screens/shell/playback_docks.h"

class QWidget;

namespace kestu {

class AppShell;
class Chat;
struct CallChat;

// Waits at most 3 s for the connection, then dials; without a connection
// the toast "No connection — can't start a call". Completes with whether the
// call was placed.
inline constexpr std::int64_t kCallConnectLimitMs = 3000;
QCoro::Task<bool> startCall(CallChat chat);
CallChat callChatOf(const Chat& chat);

// The call's part of the docks (a minimised call and its actions, the user's
// call on another device and its take-over) and the held video message.
class CallDockSource : public PlaybackDockSource {
    Q_OBJECT
public:
    explicit CallDockSource(QObject* parent = nullptr);
    DockSnapshot snapshot() const override;
    void restoreCall() override;
    void minimiseCall() override;
    void hangUp() override;
    // Takes the user's call on another device over; a failure shows as a toast.
    void takeOver() override;
};

// Fills the shell's call button, mounts the call screen over each shell and
// gives the docks the call beside what plays. Start-up calls it once.
void installCallScreens();

}  // namespace kestu
