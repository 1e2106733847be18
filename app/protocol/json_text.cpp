/*
 * Forwards to the library's parse and dump, once for the plain document, which sorts its keys, and
 * once for the ordered one, which keeps them as inserted.
 */
#include "app/protocol/json_text.h"

namespace kestu {

nlohmann::json parseJson(std::string_view text, const nlohmann::json::parser_callback_t& callback,
                         bool allowExceptions)
{
    // Passing both ends means the text needs no closing zero byte.
    return nlohmann::json::parse(text.begin(), text.end(), callback, allowExceptions);
}

nlohmann::ordered_json parseOrderedJson(std::string_view text,
                                        const nlohmann::ordered_json::parser_callback_t& callback,
                                        bool allowExceptions)
{
    return nlohmann::ordered_json::parse(text.begin(), text.end(), callback, allowExceptions);
}

std::string dumpJson(const nlohmann::json& value, int indent, char indentChar, bool ensureAscii,
                     nlohmann::json::error_handler_t errors)
{
    // With the strict handler, a string that is not valid UTF-8 makes this throw.
    return value.dump(indent, indentChar, ensureAscii, errors);
}

std::string dumpJson(const nlohmann::ordered_json& value, int indent, char indentChar, bool ensureAscii,
                     nlohmann::ordered_json::error_handler_t errors)
{
    return value.dump(indent, indentChar, ensureAscii, errors);
}

}  // namespace kestu
