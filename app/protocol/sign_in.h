// Rules around the connection and sign-in messages.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <QtCore/QString>

namespace kestu {
class CodeLoginResponse;
class Ping;

// A keep-alive probe always carries the text "ping".
Ping makePing();

// Refusal reasons that the client recognises and replaces with its own text;
// every other reason is shown to the user as it stands.
enum class ServerReason { other, adultMedia, workspaceBoardMetadataLimit, workspaceBoardSizeLimit };
ServerReason serverReasonOf(std::string_view reason);

// First step of the code sign-in (code requested): none when a code went out,
// else the text to show.
std::optional<QString> codeRequestFailure(const CodeLoginResponse& reply);

// Second step (code typed): none when the account is signed in, which needs
// both a user and a non-empty token; else the text of the refusal.
std::optional<QString> codeSignInFailure(const CodeLoginResponse& reply);

// The interface languages the client reports in `UserLocale.language`.
inline constexpr std::array<std::string_view, 13> kInterfaceLanguages{"ar", "de", "en", "es", "fr", "hi", "id",
                                                                      "it", "ja", "pt", "ru", "tr", "zh"};
bool isInterfaceLanguage(std::string_view code);

}  // namespace kestu
