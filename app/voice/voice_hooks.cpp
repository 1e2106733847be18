#include "app/voice/voice_hooks.h"

#include "app/calls/call_controller.h"
#include "app/core/async.h"
#include "app/net/api_service.h"
#include "app/net/idle.h"
#include "app/net/session.h"
#include "app/voice/voice_controller.h"

namespace kestu {

namespace {

bool voiceHookInRoom()
{
    return voiceExists()
           && (voice().status() == VoiceStatus::joining || voice().status() == VoiceStatus::joined);
}

QCoro::Task<bool> voiceHookAwait(Future<bool> future)
{
    co_return co_await future;
}

}  // namespace

QCoro::Task<void> leaveVoiceIfIn()
{
    if (!voiceHookInRoom())
        co_return;
    auto leaving = voiceHookAwait(voice().leave());
    co_await leaving;
}

void voiceFollowForeground(bool foreground)
{
    if (voiceExists())
        runLogged(voice().setForeground(foreground), QStringLiteral("voice: foreground"));
}

void installVoiceHooks(Session& session)
{
    AccountHooks& hooks = session.hooks;
    hooks.leaving.push_back([] { return leaveVoiceIfIn(); });
    hooks.left.push_back([] { voicePresence().clear(); });
    hooks.reclaimSeat.push_back([] {
        if (voiceExists())
            voice().reclaimSeat();
    });
    addAwayBlocker([] { return voiceHookInRoom(); });

    ApiService& api = session.api();
    voicePresence().listen(api.voiceStateUpdates);
    voicePresence().listenSessions(api.voiceSessions);
    // Without a connection the server cannot say where the session is.
    QObject::connect(&api, &ApiService::socketStateChanged, &voicePresence(), [](SocketState state) {
        if (state != SocketState::connected)
            voicePresence().learnSession(VoiceSessionState());
    });

    CallEnvironment& calls = callEnvironmentDefaults();
    calls.voiceRoom = []() -> std::optional<std::uint64_t> {
        if (!voiceHookInRoom())
            return std::nullopt;
        return voice().roomId();
    };
    calls.leaveVoiceRoom = [] { return leaveVoiceIfIn(); };
}

}  // namespace kestu
