/*
 * Pins down the small helpers that turn protobuf records and server words into what the app shows
 * or sends: display names, decorations, sign-in results, session history, presence, scores and
 * tags. A test fills a record or passes plain values, calls a helper and compares the returned
 * enum, text or optional. Word lookups are tried with near misses as well as hits, so the fallback
 * value is part of what callers may rely on. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "app/protocol/account.h"
#include "app/protocol/sign_in.h"
#include "app/protocol/user.h"
#include "app/protocol/wire.h"
#include "kestu.pb.h"

namespace kestu {
namespace {

TEST(UserRecord, ShownByNameElseHandle)
{
    // One record is read twice: with just a username the handle gets an @ in front, and once a
    // name is set it wins and is shown without the @.
    User user;
    user.set_username("ann");
    EXPECT_EQ(displayName(user), QStringLiteral("@ann"));
    user.set_name("Ann Lee");
    EXPECT_EQ(displayName(user), QStringLiteral("Ann Lee"));
}

TEST(UserRecord, UnknownDecorationWordsDrawNothing)
{
    User user;
    user.set_frame("smoke");
    user.set_name_style("ice");
    user.set_cover("sakura");
    EXPECT_EQ(avatarFrameOf(user), AvatarFrame::smoke);
    EXPECT_EQ(nameStyleOf(user), NameStyle::ice);
    EXPECT_EQ(profileCoverOf(user), ProfileCover::sakura);

    // Lookup is case-sensitive, so "Smoke" is as unknown as "sparkle". Unknown and empty words end
    // in the undecorated value, not in an error.
    user.set_frame("Smoke");
    user.set_name_style("sparkle");
    user.set_cover("");
    EXPECT_EQ(avatarFrameOf(user), AvatarFrame::none);
    EXPECT_EQ(nameStyleOf(user), NameStyle::plain);
    EXPECT_EQ(profileCoverOf(user), ProfileCover::none);
}

TEST(SignIn, PingCarriesItsText)
{
    EXPECT_EQ(makePing().text(), "ping");
    // The text comparison would also pass if "ping" were a schema default; has_text shows that the
    // field was really set.
    EXPECT_TRUE(makePing().has_text());
}

TEST(SignIn, MachineReasonsAreMatchedExactly)
{
    // A capital letter or a trailing space is enough to miss, so the lookup neither trims nor
    // folds case. Free-text errors land in other too.
    const std::pair<const char*, ServerReason> cases[] = {
        {"adult_media", ServerReason::adultMedia},
        {"workspace_board_metadata_limit", ServerReason::workspaceBoardMetadataLimit},
        {"workspace_board_size_limit", ServerReason::workspaceBoardSizeLimit},
        {"Adult_media", ServerReason::other},
        {"adult_media ", ServerReason::other},
        {"user not found", ServerReason::other},
        {"", ServerReason::other},
    };
    for (const auto& [reason, expected] : cases)
        EXPECT_EQ(serverReasonOf(reason), expected) << reason;
}

TEST(SignIn, CodeSteps)
{
    // The same reply passes through three states. Without an error text a built-in sentence is
    // used, a server error replaces it, and sent = true gives nullopt although the error is still
    // set, so sent is decisive.
    CodeLoginResponse reply;
    reply.set_sent(false);
    EXPECT_EQ(codeRequestFailure(reply), QStringLiteral("no code was sent"));
    reply.set_error("too many codes");
    EXPECT_EQ(codeRequestFailure(reply), QStringLiteral("too many codes"));
    reply.set_sent(true);
    EXPECT_EQ(codeRequestFailure(reply), std::nullopt);

    // The second step needs both a user and a token.
    CodeLoginResponse signIn;
    signIn.mutable_user()->set_id(4);
    EXPECT_EQ(codeSignInFailure(signIn), QStringLiteral("wrong or expired code"));
    signIn.set_error("expired");
    EXPECT_EQ(codeSignInFailure(signIn), QStringLiteral("expired"));
    // User 4 and a token are now both present, which counts as success even though the error
    // "expired" is still in the reply. Removing the user below brings that error back.
    signIn.set_token("tok");
    EXPECT_EQ(codeSignInFailure(signIn), std::nullopt);
    signIn.clear_user();
    EXPECT_EQ(codeSignInFailure(signIn), QStringLiteral("expired"));
}

TEST(SignIn, InterfaceLanguages)
{
    // The exact count makes adding or dropping a language a deliberate change here as well.
    EXPECT_EQ(kInterfaceLanguages.size(), 13u);
    EXPECT_TRUE(isInterfaceLanguage("zh"));
    EXPECT_TRUE(isInterfaceLanguage("ar"));
    EXPECT_FALSE(isInterfaceLanguage("he"));
    EXPECT_FALSE(isInterfaceLanguage("EN"));
}

TEST(Account, SecurityErrorWords)
{
    // The empty word means success, while an unlisted word becomes failed, so a new server error
    // can't be mistaken for success.
    const std::pair<const char*, SecurityError> cases[] = {
        {"", SecurityError::none},
        {"password_mismatch", SecurityError::passwordMismatch},
        {"password_length", SecurityError::passwordLength},
        {"wrong_password", SecurityError::wrongPassword},
        {"password_changed", SecurityError::passwordChanged},
        {"rate_limited", SecurityError::rateLimited},
        {"identity_taken", SecurityError::identityTaken},
        {"boom", SecurityError::failed},
        {"WRONG_PASSWORD", SecurityError::failed},
    };
    for (const auto& [word, expected] : cases)
        EXPECT_EQ(securityErrorOf(word), expected) << word;
}

TEST(Account, SignInHistoryEntries)
{
    struct Case {
        std::int64_t endedAt;
        const char* endedHow;
        SessionEnd expected;
    };
    // The end time is looked at first: zero or negative means live, whatever the word. With a
    // positive time the word picks the ending, and unlisted or empty words count as expired.
    const Case cases[] = {
        {0, "logout", SessionEnd::live},  // endedHow ignored while still signed in
        {0, "", SessionEnd::live},
        {-5, "replaced", SessionEnd::live},
        {1, "logout", SessionEnd::logout},
        {1, "ended", SessionEnd::endedRemotely},
        {1, "replaced", SessionEnd::replaced},
        {1, "timeout", SessionEnd::expired},
        {1, "", SessionEnd::expired},
    };
    for (const auto& c : cases) {
        SignInRecord record;
        record.set_ended_at(c.endedAt);
        record.set_ended_how(c.endedHow);
        EXPECT_EQ(sessionEndOf(record), c.expected) << c.endedAt << " " << c.endedHow;
    }

    EXPECT_EQ(signInMethodOf("register"), SignInMethod::registration);
    EXPECT_EQ(signInMethodOf("code"), SignInMethod::code);
    EXPECT_EQ(signInMethodOf("sms"), SignInMethod::unknown);
    EXPECT_EQ(deviceKindOf("linux"), DeviceKind::linux);
    EXPECT_EQ(deviceKindOf("tizen"), DeviceKind::other);
}

TEST(Account, SessionPlaceLine)
{
    // The separator appears just when both parts are there, so a missing one leaves no stray dot.
    EXPECT_EQ(sessionPlaceLine("Berlin", "10.0.0.1"), QStringLiteral("Berlin · 10.0.0.1"));
    EXPECT_EQ(sessionPlaceLine("", "10.0.0.1"), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(sessionPlaceLine("Berlin", ""), QStringLiteral("Berlin"));
    EXPECT_EQ(sessionPlaceLine("", ""), QString());
}

TEST(Account, EndingSessionsCarriesExplicitFields)
{
    // Tags 08 and 10 are varint fields 1 and 2. Ending all sends 0 and 1; ending session 42 sends
    // 2a and 0. The zeros must be written out: leaving a default unset would drop its two bytes.
    EXPECT_EQ(wire::encode(endAllOtherSessions()).toHex(' '), QByteArray("08 00 10 01"));
    EXPECT_EQ(wire::encode(endOneSession(42)).toHex(' '), QByteArray("08 2a 10 00"));
}

TEST(Account, LastSeenIsShownOnlyWhenOfflineAndKnown)
{
    Presence presence;
    presence.set_last_seen(1700000000);
    presence.set_online(true);
    EXPECT_EQ(shownLastSeen(presence), std::nullopt);
    presence.set_online(false);
    EXPECT_EQ(shownLastSeen(presence), 1700000000u);
    // Zero stands for an unknown time, so it must not be shown as a moment in 1970.
    presence.set_last_seen(0);
    EXPECT_EQ(shownLastSeen(presence), std::nullopt);
}

TEST(Account, EmptyPresenceQueryIsNeverBuilt)
{
    // No ids gives an empty optional instead of an empty request, so callers must test the result
    // before using it.
    EXPECT_FALSE(presenceQueryFor({}));
    const std::uint64_t ids[] = {3, 9};
    const auto query = presenceQueryFor(ids);
    ASSERT_TRUE(query);
    EXPECT_EQ(query->user_ids_size(), 2);
    EXPECT_EQ(query->user_ids(1), 9u);
}

TEST(Account, HighScoresAndLeaderboardRows)
{
    struct Case {
        std::int64_t score;
        std::optional<std::string> value;
    };
    // A value is four bytes, highest first: 258 = 1 * 256 + 2 gives 00 00 01 02. Scores below 1
    // have no value, and larger ones stop at 4294967295, since 4294967296 cut to 32 bits would be
    // 0. The explicit string lengths keep the zero bytes in the literals.
    const Case cases[] = {
        {-1, std::nullopt},
        {0, std::nullopt},
        {1, std::string("\0\0\0\1", 4)},
        {258, std::string("\0\0\1\2", 4)},
        {4294967295LL, std::string("\xff\xff\xff\xff", 4)},
        {4294967296LL, std::string("\xff\xff\xff\xff", 4)},
        {std::numeric_limits<std::int64_t>::max(), std::string("\xff\xff\xff\xff", 4)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(highScoreValue(c.score), c.value) << c.score;
        if (c.value) {
            // Reading back gives the capped score. The minimum is taken in 64 bits before
            // narrowing, or the expectation itself would wrap.
            EXPECT_EQ(leaderboardScore(*c.value), std::uint32_t(std::min<std::int64_t>(c.score, 4294967295LL)));
        }
    }
    // Three, five or zero bytes are refused; a short value is not padded.
    EXPECT_EQ(leaderboardScore(std::string("\0\0\1", 3)), std::nullopt);
    EXPECT_EQ(leaderboardScore(std::string("\0\0\0\1\0", 5)), std::nullopt);
    EXPECT_EQ(leaderboardScore(""), std::nullopt);
}

TEST(Account, NotesStampsInSecondsOrMilliseconds)
{
    // The boundary is 10,000,000,000: one below it is read as seconds and multiplied by 1000, the
    // boundary itself is already milliseconds.
    EXPECT_EQ(notesStampMs(9'999'999'999ULL), 9'999'999'999'000ULL);
    EXPECT_EQ(notesStampMs(10'000'000'000ULL), 10'000'000'000ULL);
    EXPECT_EQ(notesStampMs(0), 0u);
}

TEST(Account, FeedbackTagsKeepTheirOrder)
{
    EXPECT_EQ(feedbackTags(false, true, false), "feedback");
    EXPECT_EQ(feedbackTags(true, true, true), "bug,feedback,wish");
    EXPECT_EQ(feedbackTags(true, false, true), "bug,wish");
    EXPECT_EQ(feedbackTags(false, false, false), "");
}

TEST(Account, NewUserName)
{
    // The input is trimmed and lowercased before it is compared with the current name, so a change
    // of capitals alone is no change.
    EXPECT_EQ(newUsernameFor(QStringLiteral("  Ann_Lee "), "ann"), std::optional<std::string>("ann_lee"));
    EXPECT_EQ(newUsernameFor(QStringLiteral("Ann_Lee"), "ann_lee"), std::nullopt);
    // Length counts after trimming: " abcd " has six characters but four remain, which is too
    // short, while five pass.
    EXPECT_EQ(newUsernameFor(QStringLiteral(" abcd "), "x"), std::nullopt);
    EXPECT_EQ(newUsernameFor(QStringLiteral("abcde"), "x"), std::optional<std::string>("abcde"));
}

}  // namespace
}  // namespace kestu
