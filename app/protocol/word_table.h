// Words the protocol carries (kinds, states, error words) mapped to our own
// enumerations. Unknown words take the fallback, never a failure.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

namespace kestu {

template <class E>
using WordEntry = std::pair<std::string_view, E>;

template <class E, std::size_t N>
constexpr E wordToValue(std::string_view word, const std::array<WordEntry<E>, N>& table, E fallback)
{
    for (const auto& [name, value] : table) {
        if (word == name)
            return value;
    }
    return fallback;
}

template <class E, std::size_t N>
constexpr std::string_view valueToWord(E value, const std::array<WordEntry<E>, N>& table)
{
    for (const auto& [name, entry] : table) {
        if (entry == value)
            return name;
    }
    return {};
}

}  // namespace kestu
