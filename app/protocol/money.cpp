#include "app/protocol/money.h"

#include <algorithm>
#include <array>

namespace kestu {

std::string shopCurrency(std::string_view code) { return code.empty() ? std::string("RUB") : std::string(code); }

int currencyExponent(std::string_view code)
{
    std::string upper(code);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
    static constexpr std::array<std::string_view, 7> whole{"JPY", "KRW", "VND", "CLP", "ISK", "XAF", "XOF"};
    static constexpr std::array<std::string_view, 6> thousandths{"BHD", "IQD", "JOD", "KWD", "OMR", "TND"};
    if (std::find(whole.begin(), whole.end(), upper) != whole.end())
        return 0;
    if (std::find(thousandths.begin(), thousandths.end(), upper) != thousandths.end())
        return 3;
    return 2;
}

std::optional<std::int64_t> addAmounts(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return std::nullopt;
    return sum;
}

std::optional<std::int64_t> multiplyAmount(std::int64_t amount, std::int64_t times)
{
    std::int64_t product = 0;
    if (__builtin_mul_overflow(amount, times, &product))
        return std::nullopt;
    return product;
}

std::optional<std::int64_t> lineAmount(std::int64_t priceMinor, std::int64_t qty)
{
    return multiplyAmount(priceMinor, qty);
}

}  // namespace kestu
