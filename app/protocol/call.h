// Rules around the call signalling and voice-room messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestu {
class CallSync;
class VoiceJoinResponse;
enum CallEndReason : int;

// A call id is a random number from 0 to 2,147,483,646, picked by the caller.
inline constexpr std::uint64_t kMaxCallId = 2'147'483'646;
std::uint64_t newCallId();

// When both users call each other at once in one chat, the caller with the
// lower user id keeps their call; the other ends theirs as superseded.
bool ownCallWinsGlare(std::uint64_t myUserId, std::uint64_t otherCallerId);

// What the ended-call screen says for a reason.
enum class CallEndText { ended, declined, busy, unavailable, failed, answeredElsewhere };
CallEndText callEndText(CallEndReason reason);

// How a device with an active call answers the server's list of calls: it
// confirms a call the server still holds, and ends one the server has dropped
// once the call has been active for more than 19 seconds.
inline constexpr std::int64_t kCallSyncGraceSeconds = 19;
enum class CallSyncAction { confirm, endCall, nothing };
CallSyncAction callSyncAction(const CallSync& fromServer, std::uint64_t currentCallId, std::int64_t secondsActive);
CallSync callSyncConfirming(std::uint64_t callId);

// The path (under the HTTPS base) that declines a call when the socket cannot.
std::string callDeclinePath(std::uint64_t chatId, std::uint64_t callId);

// The largest video height a voice room allows; 0 means 720.
std::uint32_t voiceStreamHeight(const VoiceJoinResponse& reply);

// A join reply without a media-server address or token cannot be used.
inline constexpr std::string_view kNoVoiceServer = "the server returned no SFU to connect to";
bool voiceJoinUsable(const VoiceJoinResponse& reply);

// Why the server refused to let the user watch a stream.
enum class WatchRefusal { viewerLimit, unavailable };
WatchRefusal watchRefusalOf(std::string_view reason);

}  // namespace kestu
