/*
 * Turns call and voice-room messages into decisions without keeping any state: ids and elapsed
 * seconds come from the caller. When callSyncAction says confirm, callSyncConfirming builds the
 * message for that call.
 */
#include "app/protocol/call.h"

#include <QtCore/QRandomGenerator>

#include "kestu_call.pb.h"

namespace kestu {

// The bound is exclusive, so 1 is added to make kMaxCallId itself possible.
std::uint64_t newCallId() { return QRandomGenerator::global()->bounded(quint64(kMaxCallId) + 1); }

// Both sides run this with the ids swapped, so they agree without another message: for users 5 and
// 9, 5 keeps the call and 9 yields.
bool ownCallWinsGlare(std::uint64_t myUserId, std::uint64_t otherCallerId) { return myUserId < otherCallerId; }

CallEndText callEndText(CallEndReason reason)
{
    switch (reason) {
    case CALL_END_REASON_DECLINED:
        return CallEndText::declined;
    case CALL_END_REASON_BUSY:
        return CallEndText::busy;
    case CALL_END_REASON_UNAVAILABLE:
        return CallEndText::unavailable;
    case CALL_END_REASON_FAILED:
        return CallEndText::failed;
    case CALL_END_REASON_ANSWERED_ELSEWHERE:
        return CallEndText::answeredElsewhere;
    // Reasons without a text of their own, and numbers this enum does not know, read as a plain
    // end.
    case CALL_END_REASON_UNSPECIFIED:
    case CALL_END_REASON_HANGUP:
    case CALL_END_REASON_SUPERSEDED:
    case CALL_END_REASON_MOVED:
    default:
        return CallEndText::ended;
    }
}

CallSyncAction callSyncAction(const CallSync& fromServer, std::uint64_t currentCallId, std::int64_t secondsActive)
{
    for (std::uint64_t id : fromServer.call_ids()) {
        if (id == currentCallId)
            return CallSyncAction::confirm;
    }
    // Reached when the list lacks the call or is empty. At 19 seconds nothing happens yet; at 20
    // the call ends.
    return secondsActive > kCallSyncGraceSeconds ? CallSyncAction::endCall : CallSyncAction::nothing;
}

CallSync callSyncConfirming(std::uint64_t callId)
{
    CallSync sync;
    sync.add_call_ids(callId);
    return sync;
}

std::string callDeclinePath(std::uint64_t chatId, std::uint64_t callId)
{
    return "/call/" + std::to_string(chatId) + "/" + std::to_string(callId) + "/decline";
}

std::uint32_t voiceStreamHeight(const VoiceJoinResponse& reply)
{
    return reply.stream_height() == 0 ? 720 : reply.stream_height();
}

bool voiceJoinUsable(const VoiceJoinResponse& reply) { return !reply.sfu_url().empty() && !reply.token().empty(); }

WatchRefusal watchRefusalOf(std::string_view reason)
{
    return reason == "viewers" ? WatchRefusal::viewerLimit : WatchRefusal::unavailable;
}

}  // namespace kestu
