/*
 * Connects the one voice controller and the presence map to what happens elsewhere: account
 * changes, pushed states, the idle watch, calls and the foreground. The callbacks find the
 * controller through voice() when they fire instead of holding it, and test voiceExists() first,
 * because voice() would otherwise create one just to be asked. Leaving goes through the
 * controller's queue, either awaited so that the caller continues once the step is done, or
 * started from a handler with its failure logged.
 */
#include "app/voice/voice_hooks.h"

#include "app/calls/call_controller.h"
#include "app/core/async.h"
#include "app/core/desktop_log.h"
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

QCoro::Task<void> voiceHookLeave(VoiceController& controller)
{
    auto leaving = voiceHookAwait(controller.leave());
    co_await leaving;
}

}  // namespace

QCoro::Task<void> leaveVoiceIfIn()
{
    if (!voiceHookInRoom())
        co_return;
    auto leaving = voiceHookLeave(voice());
    co_await leaving;
}

void leaveVoiceRoomOfChatLeft(VoiceController& controller, const MemberChanged& changed, std::uint64_t me)
{
    // An empty role means the user is no longer a member; a change to another role keeps the seat.
    if (!changed.role().empty() || changed.user_id() != me)
        return;
    if (controller.status() != VoiceStatus::joining && controller.status() != VoiceStatus::joined)
        return;
    const std::optional<Chat>& room = controller.room();
    // A room may belong to a larger chat: with room 9 under parent 5, being taken out of 5 or of 9
    // leaves it, out of 7 does not.
    if (!room || (room->id() != changed.chat_id() && room->parent_id() != changed.chat_id()))
        return;
    dlog(QStringLiteral("voice: out of %1, leaving its room %2").arg(changed.chat_id()).arg(room->id()));
    runLogged(voiceHookLeave(controller), QStringLiteral("voice: leaving the room of a chat one is out of"));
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
    // The returned future is dropped, as the step runs in the controller's queue without being
    // waited for.
    hooks.reclaimSeat.push_back([] {
        if (voiceExists())
            voice().reclaimSeat();
    });
    addAwayBlocker([] { return voiceHookInRoom(); });

    ApiService& api = session.api();
    voicePresence().listen(api.voiceStateUpdates);
    voicePresence().listenSessions(api.voiceSessions);
    // Out of a space while sitting in one of its rooms: out of the room too.
    api.memberChanges.listen(&voicePresence(), [&session](const MemberChanged& changed) {
        if (const User* me = session.user(); me && voiceExists())
            leaveVoiceRoomOfChatLeft(voice(), changed, me->id());
    });
    // Without a connection the server cannot say where the session is.
    QObject::connect(&api, &ApiService::socketStateChanged, &voicePresence(), [](SocketState state) {
        if (state != SocketState::connected)
            voicePresence().learnSession(VoiceSessionState());
    });

    lendVoiceRoomToCalls(
        []() -> std::optional<std::uint64_t> {
            if (!voiceHookInRoom())
                return std::nullopt;
            return voice().roomId();
        },
        [] { return leaveVoiceIfIn(); });
}

}  // namespace kestu
