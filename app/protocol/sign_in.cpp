/*
 * Builds the keep-alive probe, recognises refusal reasons and turns the replies of the two code
 * sign-in steps into none or a text to show.
 */
#include "app/protocol/sign_in.h"

#include <algorithm>

#include "app/protocol/word_table.h"
#include "kestu_auth.pb.h"

namespace kestu {

Ping makePing()
{
    Ping ping;
    ping.set_text("ping");
    return ping;
}

ServerReason serverReasonOf(std::string_view reason)
{
    static constexpr std::array<WordEntry<ServerReason>, 3> table{{
        {"adult_media", ServerReason::adultMedia},
        {"workspace_board_metadata_limit", ServerReason::workspaceBoardMetadataLimit},
        {"workspace_board_size_limit", ServerReason::workspaceBoardSizeLimit},
    }};
    return wordToValue(reason, table, ServerReason::other);
}

std::optional<QString> codeRequestFailure(const CodeLoginResponse& reply)
{
    // The `sent` flag alone decides; an error text beside it is ignored.
    if (reply.sent())
        return std::nullopt;
    if (!reply.error().empty())
        return QString::fromStdString(reply.error());
    return QStringLiteral("no code was sent");
}

std::optional<QString> codeSignInFailure(const CodeLoginResponse& reply)
{
    // A user without a token, or a token without a user, counts as a failure and gets the server's
    // text or the fallback.
    if (reply.has_user() && !reply.token().empty())
        return std::nullopt;
    if (!reply.error().empty())
        return QString::fromStdString(reply.error());
    return QStringLiteral("wrong or expired code");
}

bool isInterfaceLanguage(std::string_view code)
{
    // The match is exact: "en" is found, "EN" and "en-US" are not.
    return std::find(kInterfaceLanguages.begin(), kInterfaceLanguages.end(), code) != kInterfaceLanguages.end();
}

}  // namespace kestu
