/*
 * Connects the call controller to the shell in both directions. Outward, a tap on the call button
 * runs a coroutine that waits for the socket, dials and reports trouble as a toast. Inward, a dock
 * source listens to the controller, the socket and the video message player, and builds a fresh
 * snapshot from their current state when asked. Dock actions go straight back to the controller,
 * whose change signal then refreshes the docks.
 */
#include "app/screens/call/call_entry.h"

#include <QtCore/QPointer>

#include "app/calls/call_controller.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_service.h"
#include "app/net/session.h"
#include "app/playback/video_message.h"
#include "app/screens/app_shell.h"
#include "app/screens/call/call_overlay.h"
#include "app/shell_port/shell_hooks.h"
#include "app/widgets/toast.h"
#include "kestu_chat.pb.h"

namespace kestu {

CallChat callChatOf(const Chat& chat)
{
    return CallChat{chat.id(), QString::fromStdString(chat.kind()), QString::fromStdString(chat.title())};
}

QCoro::Task<bool> startCall(CallChat chat)
{
    auto waiting = session().api().awaitConnected(kCallConnectLimitMs);
    const bool connected = co_await waiting;
    if (!connected) {
        showAppToast(appStrings().callNoConnection());
        co_return false;
    }
    auto dialling = calls().dial(std::move(chat));
    const bool placed = co_await dialling;
    co_return placed;
}

namespace {

// The call button's road: whether the call was placed shows on the screen.
QCoro::Task<void> startCallQuietly(CallChat chat)
{
    auto starting = startCall(std::move(chat));
    co_await starting;
}

}  // namespace

// --- the docks ---

CallDockSource::CallDockSource(QObject* parent)
    : PlaybackDockSource(nullptr, parent)
{
    // These three objects are what the snapshot reads beyond the audio player, so a change in one
    // of them must make the docks ask again. A new field read from another object needs its own
    // connection here.
    connect(&calls(), &ChangeNotifier::changed, this, &DockSource::changed);
    connect(&session().api(), &ApiService::socketStateChanged, this, &DockSource::changed);
    connect(&videoMessagePlayer(), &ChangeNotifier::changed, this, &DockSource::changed);
}

DockSnapshot CallDockSource::snapshot() const
{
    // The audio player's part comes from the playback docks.
    DockSnapshot s = PlaybackDockSource::snapshot();
    const CallController& call = calls();
    s.connected = session().api().socketState() == SocketState::connected;
    switch (call.state()) {
    case CallState::idle:
        s.call = CallPhase::idle;
        break;
    case CallState::dialling:
        s.call = CallPhase::dialling;
        break;
    case CallState::ringing:
        s.call = CallPhase::ringing;
        break;
    case CallState::active:
        // An active call that has lost its link is shown as connecting, so one controller state
        // maps to two dock phases.
        s.call = call.reconnecting() ? CallPhase::connecting : CallPhase::connected;
        break;
    case CallState::ended:
        s.call = CallPhase::ended;
        break;
    }
    s.callMinimised = call.minimized();
    s.remoteCall = call.elsewhere().value().has_value();
    s.takeOverPending = call.joiningElsewhere();
    s.callVideo = call.videoCall();
    s.videoMessage = videoMessagePlayer().value() != nullptr;
    return s;
}

void CallDockSource::restoreCall() { calls().restore(); }

void CallDockSource::minimiseCall() { calls().minimize(); }

void CallDockSource::hangUp() { runLogged(calls().hangUp(), QStringLiteral("call: hang up from the dock")); }

namespace {

QCoro::Task<void> callTakeOverHere()
{
    try {
        auto joining = calls().joinHere();
        co_await joining;
    } catch (const std::exception& error) {
        showAppToast(QString::fromUtf8(error.what()));
    }
}

}  // namespace

void CallDockSource::takeOver()
{
    // The call on the other device may have ended since the dock was drawn, in which case there is
    // nothing to join.
    if (!calls().elsewhere().value())
        return;
    runLogged(callTakeOverHere(), QStringLiteral("call: take over"));
}

void installCallScreens()
{
    shellHooks().startCall = [](AppShell&, OpenChat& open) {
        // The chat is reduced to a CallChat before the coroutine starts, so the coroutine holds
        // its own copy and not a reference to the open chat, which may close during the wait.
        runLogged(startCallQuietly(callChatOf(open.chat())), QStringLiteral("call: start"));
    };
    shellHooks().callOverlay = [](AppShell& shell) -> QWidget* { return new CallOverlayHost(&shell); };
    // The source is a child of the controller and dies with it. QPointer then turns null, so a
    // repeated call reuses a living source and replaces a deleted one.
    static QPointer<CallDockSource> docks;
    if (!docks)
        docks = new CallDockSource(&calls());
    setDockSource(docks);
}

}  // namespace kestu
