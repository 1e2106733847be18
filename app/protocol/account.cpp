/*
 * Translates between the account messages' wire values and what the application works with. The
 * word lookups turn a server's word into an enum, with a fallback for words they do not know; the
 * other functions build requests, read stamps and scores, or tidy typed input. They keep no state,
 * and an optional result is empty when there is nothing to show or send.
 */
#include "app/protocol/account.h"

#include "app/protocol/word_table.h"
#include "kestu_account.pb.h"

namespace kestu {

SecurityError securityErrorOf(std::string_view word)
{
    // No word means no error, which must stay apart from an unknown word: that one becomes failed.
    if (word.empty())
        return SecurityError::none;
    static constexpr std::array<WordEntry<SecurityError>, 6> table{{
        {"password_mismatch", SecurityError::passwordMismatch},
        {"password_length", SecurityError::passwordLength},
        {"wrong_password", SecurityError::wrongPassword},
        {"password_changed", SecurityError::passwordChanged},
        {"rate_limited", SecurityError::rateLimited},
        {"identity_taken", SecurityError::identityTaken},
    }};
    return wordToValue(word, table, SecurityError::failed);
}

SignInMethod signInMethodOf(std::string_view word)
{
    static constexpr std::array<WordEntry<SignInMethod>, 5> table{{
        {"password", SignInMethod::password},
        {"code", SignInMethod::code},
        {"register", SignInMethod::registration},
        {"google", SignInMethod::google},
        {"apple", SignInMethod::apple},
    }};
    return wordToValue(word, table, SignInMethod::unknown);
}

SessionEnd sessionEndOf(const SignInRecord& record)
{
    // The time decides first, so a record without an end is live whatever its word says.
    if (record.ended_at() <= 0)
        return SessionEnd::live;
    static constexpr std::array<WordEntry<SessionEnd>, 3> table{{
        {"logout", SessionEnd::logout},
        {"ended", SessionEnd::endedRemotely},
        {"replaced", SessionEnd::replaced},
    }};
    return wordToValue(record.ended_how(), table, SessionEnd::expired);
}

DeviceKind deviceKindOf(std::string_view platform)
{
    static constexpr std::array<WordEntry<DeviceKind>, 5> table{{
        {"android", DeviceKind::android},
        {"ios", DeviceKind::ios},
        {"windows", DeviceKind::windows},
        {"linux", DeviceKind::linux},
        {"macos", DeviceKind::macos},
    }};
    return wordToValue(platform, table, DeviceKind::other);
}

QString sessionPlaceLine(std::string_view place, std::string_view ip)
{
    QStringList parts;
    for (std::string_view part : {place, ip}) {
        if (!part.empty())
            parts << QString::fromUtf8(part.data(), qsizetype(part.size()));
    }
    return parts.join(QStringLiteral(" · "));
}

EndSessionRequest endOneSession(std::uint64_t sessionId)
{
    EndSessionRequest request;
    request.set_id(sessionId);
    request.set_all_others(false);
    return request;
}

EndSessionRequest endAllOtherSessions()
{
    EndSessionRequest request;
    // With all_others set, no single session is named, so the id stays 0.
    request.set_id(0);
    request.set_all_others(true);
    return request;
}

std::optional<std::uint64_t> shownLastSeen(const Presence& presence)
{
    if (presence.online() || presence.last_seen() == 0)
        return std::nullopt;
    return presence.last_seen();
}

std::optional<PresenceQuery> presenceQueryFor(std::span<const std::uint64_t> userIds)
{
    if (userIds.empty())
        return std::nullopt;
    PresenceQuery query;
    query.mutable_user_ids()->Add(userIds.begin(), userIds.end());
    return query;
}

std::optional<std::string> highScoreValue(std::int64_t score)
{
    if (score <= 0)
        return std::nullopt;
    // Capping comes before the split into bytes, as a larger score would otherwise lose its upper
    // bits: 5,000,000,000 is stored as 4,294,967,295. A score of 1,000 becomes the bytes 00 00 03
    // E8.
    const auto capped = std::uint32_t(std::min<std::int64_t>(score, 0xffffffffLL));
    return std::string{char(capped >> 24), char(capped >> 16), char(capped >> 8), char(capped)};
}

std::optional<std::uint32_t> leaderboardScore(std::string_view value)
{
    if (value.size() != 4)
        return std::nullopt;
    // Where char is signed, a byte such as E8 would widen to FFFFFFE8 and spoil the higher bytes;
    // going through uint8_t prevents that.
    const auto byte = [&](int i) { return std::uint32_t(std::uint8_t(value[std::size_t(i)])); };
    return (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
}

std::uint64_t notesStampMs(std::uint64_t updatedAt)
{
    constexpr std::uint64_t kMillisecondsFrom = 10'000'000'000ULL;
    // 1,700,000,000 is taken as seconds and becomes 1,700,000,000,000; a value of 10,000,000,000
    // or more passes unchanged.
    return updatedAt < kMillisecondsFrom ? updatedAt * 1000 : updatedAt;
}

std::string feedbackTags(bool bug, bool feedback, bool wish)
{
    std::string tags;
    const auto add = [&](bool chosen, const char* word) {
        if (!chosen)
            return;
        // The comma goes in only before a later word, so bug and wish give "bug,wish" and no
        // choice gives an empty string.
        if (!tags.empty())
            tags += ',';
        tags += word;
    };
    add(bug, "bug");
    add(feedback, "feedback");
    add(wish, "wish");
    return tags;
}

std::optional<std::string> newUsernameFor(const QString& typed, std::string_view current)
{
    const QString name = typed.trimmed().toLower();
    // Counts code points, not UTF-16 units, so a character outside the basic plane counts once.
    if (name.toUcs4().size() < 5)
        return std::nullopt;
    std::string wire = name.toStdString();
    // Compared after trimming and lower-casing, so typing the present name "alice" as " Alice " is
    // no change.
    if (wire == current)
        return std::nullopt;
    return wire;
}

}  // namespace kestu
