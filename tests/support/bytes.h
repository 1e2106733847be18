// Byte strings written as hex in tests: bytesOf("0a 04 70 69") and back.
#pragma once

#include <string>
#include <string_view>

namespace kestu::tests {

// Digits pair up across anything that is not a hex digit, so separators may stand anywhere, even
// inside a byte: "0 a04" gives 0a 04. A last digit without a partner is dropped.
inline std::string bytesOf(std::string_view hex)
{
    std::string out;
    int high = -1;
    for (char c : hex) {
        int nibble;
        if (c >= '0' && c <= '9')
            nibble = c - '0';
        else if (c >= 'a' && c <= 'f')
            nibble = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            nibble = c - 'A' + 10;
        else
            continue;
        if (high < 0) {
            high = nibble;
        } else {
            out.push_back(char(high << 4 | nibble));
            high = -1;
        }
    }
    return out;
}

inline std::string hexOf(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    // Read as unsigned: a byte from 80 up could otherwise be negative and index before the table.
    for (unsigned char b : bytes) {
        if (!out.empty())
            out.push_back(' ');
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

}  // namespace kestu::tests
