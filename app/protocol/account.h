// Rules around the account, session, presence and app-data messages.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <QtCore/QString>

namespace kestu {
class EndSessionRequest;
class Presence;
class PresenceQuery;
class SignInRecord;

// `AccountSecurityResponse.error`: each known word has its own text; any
// other non-empty word is the generic failure.
enum class SecurityError {
    none,
    passwordMismatch,
    passwordLength,
    wrongPassword,
    passwordChanged,
    rateLimited,
    identityTaken,
    failed,
};
SecurityError securityErrorOf(std::string_view word);

// How an account signed in (`SignInRecord.method`); unknown shows nothing.
enum class SignInMethod { unknown, password, code, registration, google, apple };
SignInMethod signInMethodOf(std::string_view word);

// How a sign-in ended. `endedHow` counts only once `endedAt` is above 0, and
// an unknown word reads as expired.
enum class SessionEnd { live, logout, endedRemotely, replaced, expired };
SessionEnd sessionEndOf(const SignInRecord& record);

// The device icon chosen by `SessionInfo.platform`.
enum class DeviceKind { other, android, ios, windows, linux, macos };
DeviceKind deviceKindOf(std::string_view platform);

// The place and the address of a session joined by " · ", empty parts left out.
QString sessionPlaceLine(std::string_view place, std::string_view ip);

// The requests that end one other session, or every other one.
EndSessionRequest endOneSession(std::uint64_t sessionId);
EndSessionRequest endAllOtherSessions();

// When a user was last online, in seconds; none while online or when unknown.
std::optional<std::uint64_t> shownLastSeen(const Presence& presence);

// A presence query for these users; none for an empty list, which the client
// answers itself instead of asking the server.
std::optional<PresenceQuery> presenceQueryFor(std::span<const std::uint64_t> userIds);

// A game's high score as `AppDataPut.value`: 4 bytes, big-endian, capped at
// the largest unsigned 32-bit number; none for a score of 0 or less.
std::optional<std::string> highScoreValue(std::int64_t score);

// A leaderboard row's score; none unless the value has exactly 4 bytes.
std::optional<std::uint32_t> leaderboardScore(std::string_view value);

// The app "notes" keeps millisecond stamps: a server stamp below 10^10 is in
// seconds and is scaled before the two are compared.
std::uint64_t notesStampMs(std::uint64_t updatedAt);

// `FeedbackRequest.tags`: the chosen kinds joined by ",", always in the order
// bug, feedback, wish.
std::string feedbackTags(bool bug, bool feedback, bool wish);

// A new user name as `ChangeUsernameRequest` sends it: trimmed, lower case, at
// least 5 characters and different from the present one; none otherwise.
std::optional<std::string> newUsernameFor(const QString& typed, std::string_view current);

}  // namespace kestu
