// JSON text read and written through one compiled copy of the library's
// parser and serializer. Called inline, basic_json::parse and dump are
// compiled and optimised again in every unit that reads or writes JSON, for
// both the plain and the ordered document: a tenth of a library's code.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestu {

// As basic_json::parse over the text's bytes: throws on malformed text unless
// `allowExceptions` is false, which yields a discarded value instead.
nlohmann::json parseJson(std::string_view text, const nlohmann::json::parser_callback_t& callback = nullptr,
                         bool allowExceptions = true);
nlohmann::ordered_json parseOrderedJson(std::string_view text,
                                        const nlohmann::ordered_json::parser_callback_t& callback = nullptr,
                                        bool allowExceptions = true);

// As basic_json::dump.
std::string dumpJson(const nlohmann::json& value, int indent = -1, char indentChar = ' ', bool ensureAscii = false,
                     nlohmann::json::error_handler_t errors = nlohmann::json::error_handler_t::strict);
std::string dumpJson(const nlohmann::ordered_json& value, int indent = -1, char indentChar = ' ',
                     bool ensureAscii = false,
                     nlohmann::ordered_json::error_handler_t errors = nlohmann::ordered_json::error_handler_t::strict);

}  // namespace kestu
