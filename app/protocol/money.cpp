/*
 * Turns signed counts of minor units into text and back, and does overflow-checked arithmetic on
 * them. Formatting picks the exponent of the currency, writes the magnitude as padded decimal
 * digits into a stack buffer, then cuts those digits into a whole and a decimal part. Parsing
 * reverses this with integers alone, so no amount passes through floating point. Both directions
 * take their exponent from the same table, which is what lets plain text be read back as the same
 * amount. Results that may not fit come back as an empty optional.
 */
#include "app/protocol/money.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace kestu {

namespace {

constexpr char moneyUpperLetter(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

std::string moneyUpper(std::string_view code)
{
    std::string upper(code);
    for (char& c : upper)
        c = moneyUpperLetter(c);
    return upper;
}

// The decimal digits of the magnitude, padded with zeros to at least `least`.
// The magnitude is taken in unsigned arithmetic: −2^63 has no positive twin.
int moneyDigits(std::int64_t amount, int least, char (&out)[24])
{
    // For −5 the cast gives 2^64 − 5, and subtracting that from 0 wraps round to 5.
    std::uint64_t rest = amount < 0 ? 0 - std::uint64_t(amount) : std::uint64_t(amount);
    char reversed[24];
    int n = 0;
    // The body runs before the test, so a zero amount still yields one digit.
    do {
        reversed[n++] = char('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    // Zeros are added at the high end, since the digits are still reversed here: 5 with a least of
    // 3 becomes "005", which prints as 0.05.
    while (n < least)
        reversed[n++] = '0';
    for (int i = 0; i < n; ++i)
        out[i] = reversed[n - 1 - i];
    return n;
}

// The three letters of a code as one number, compared without a call.
constexpr unsigned moneyKey(std::string_view code)
{
    // Callers must pass at least three characters. The cast to an unsigned byte keeps a negative
    // char from spreading into the higher bits; "JPY" packs to 0x4A5059.
    return (unsigned(std::uint8_t(code[0])) << 16) | (unsigned(std::uint8_t(code[1])) << 8) | std::uint8_t(code[2]);
}

// The decimals of an upper-case code: none, three, or the usual two.
int moneyExponentOfUpper(std::string_view upper)
{
    // This test must come before moneyKey, which reads three characters unchecked.
    if (upper.size() != 3)
        return 2;
    static constexpr std::array<unsigned, 7> whole{moneyKey("JPY"), moneyKey("KRW"), moneyKey("VND"), moneyKey("CLP"),
                                                   moneyKey("ISK"), moneyKey("XAF"), moneyKey("XOF")};
    static constexpr std::array<unsigned, 6> thousandths{moneyKey("BHD"), moneyKey("IQD"), moneyKey("JOD"),
                                                         moneyKey("KWD"), moneyKey("OMR"), moneyKey("TND")};
    const unsigned key = moneyKey(upper);
    if (std::find(whole.begin(), whole.end(), key) != whole.end())
        return 0;
    if (std::find(thousandths.begin(), thousandths.end(), key) != thousandths.end())
        return 3;
    return 2;
}

// The five symbols, made once; any other code shows itself.
QString moneySymbolOfUpper(std::string_view upper)
{
    static const QString rub = QStringLiteral("\u20BD"), usd = QStringLiteral("$"), eur = QStringLiteral("\u20AC"),
                         gbp = QStringLiteral("\u00A3"), jpy = QStringLiteral("\u00A5");
    if (upper == "RUB")
        return rub;
    if (upper == "USD")
        return usd;
    if (upper == "EUR")
        return eur;
    if (upper == "GBP")
        return gbp;
    if (upper == "JPY")
        return jpy;
    return QString::fromUtf8(upper.data(), qsizetype(upper.size()));
}

}  // namespace

QString currencySymbol(std::string_view code) { return moneySymbolOfUpper(moneyUpper(code)); }

QString formatMinor(std::int64_t amount, std::string_view currency)
{
    // Codes are short: upper-cased in place, without an allocation.
    char codeBuffer[16];
    // Declared out here because code may become a view of it and is used until the end of the
    // function.
    std::string longCode;
    std::string_view code;
    const std::string_view given = currency.empty() ? std::string_view("RUB") : currency;
    if (given.size() <= sizeof codeBuffer) {
        for (std::size_t i = 0; i < given.size(); ++i) {
            const char c = given[i];
            codeBuffer[i] = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
        }
        code = std::string_view(codeBuffer, given.size());
    } else {
        longCode = moneyUpper(given);
        code = longCode;
    }
    const int e = moneyExponentOfUpper(code);
    char digits[24];
    // Asking for e + 1 digits leaves at least one digit before the separator, whatever the amount.
    const int n = moneyDigits(amount, e + 1, digits);
    const bool symbolFirst = code == "USD" || code == "GBP";
    const QString symbol = moneySymbolOfUpper(code);
    // Sign, 20 digits, 6 group marks, the separator and a space at most.
    char16_t number[32];
    int at = 0;
    if (amount < 0)
        number[at++] = u'-';
    // With 1234567 in USD, n is 7 and e is 2, so five digits are whole. A mark goes in where a
    // multiple of three digits remains, here before the third one, giving 12 345.67.
    const int whole = n - e;
    for (int i = 0; i < whole; ++i) {
        if (i > 0 && (whole - i) % 3 == 0)
            number[at++] = char16_t(0x2009);
        number[at++] = char16_t(digits[i]);
    }
    if (e > 0) {
        number[at++] = code == "RUB" ? u',' : u'.';
        for (int i = whole; i < n; ++i)
            number[at++] = char16_t(digits[i]);
    }
    QString result;
    result.reserve(at + symbol.size() + 1);
    // The minus sign is already in number, so it follows a leading symbol: −500 in USD reads
    // "$-5.00", while in RUB it reads "-5,00 ₽".
    if (symbolFirst)
        result.append(symbol);
    result.append(reinterpret_cast<const QChar*>(number), at);
    if (!symbolFirst) {
        result.append(QLatin1Char(' '));
        result.append(symbol);
    }
    return result;
}

// The sign is dropped, no group marks are written and the separator is a point even for roubles,
// so −1250 in RUB gives "12.50". For a non-negative amount, parseMinor with the same currency
// returns the original number.
QString formatMinorPlain(std::int64_t amount, std::string_view currency)
{
    const int e = currencyExponent(currency.empty() ? std::string_view("RUB") : currency);
    char digits[24];
    const int n = moneyDigits(amount, e == 0 ? 1 : e + 1, digits);
    if (e == 0)
        return QString::fromLatin1(digits, n);
    QString out;
    out.reserve(n + 1);
    out += QLatin1String(digits, n - e);
    out += QLatin1Char('.');
    out += QLatin1String(digits + n - e, e);
    return out;
}

// Whole and decimal digits run into one integer, and the separator only changes which counter
// grows. "12,5" in USD collects 125 with one decimal digit, and the last loop scales it to 1250.
std::optional<std::int64_t> parseMinor(const QString& text, std::string_view currency)
{
    const int e = currencyExponent(currency.empty() ? std::string_view("RUB") : currency);
    const QChar* begin = text.constData();
    const QChar* end = begin + text.size();
    while (begin != end && begin->isSpace())
        ++begin;
    while (end != begin && (end - 1)->isSpace())
        --end;
    std::int64_t value = 0;
    int wholeDigits = 0;
    int fractionDigits = 0;
    bool separated = false;
    for (const QChar* c = begin; c != end; ++c) {
        const char16_t u = c->unicode();
        // Spaces are skipped at any position, not only between groups of three.
        if (u == u' ' || u == 0x2009)
            continue;
        // A second separator of either sort fails the text, so "1,234.50" is refused rather than
        // read with a grouping comma.
        if (u == u',' || u == u'.') {
            if (separated)
                return std::nullopt;
            separated = true;
            continue;
        }
        // A minus sign ends up here too, which keeps every result non-negative.
        if (u < u'0' || u > u'9')
            return std::nullopt;
        if (separated) {
            // Surplus decimals are refused, not rounded. With an exponent of 0, "5." still reads
            // as 5 but "5.0" fails.
            if (++fractionDigits > e)
                return std::nullopt;
        } else {
            ++wholeDigits;
        }
        // Both steps are checked, because the multiplication may fit while adding the digit does
        // not.
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, int(u - u'0'), &value))
            return std::nullopt;
    }
    // Rejects blank text, a lone separator and forms such as ".50".
    if (wholeDigits == 0)
        return std::nullopt;
    // Missing decimals are filled in by scaling, which can overflow even when all the typed digits
    // fitted.
    for (; fractionDigits < e; ++fractionDigits)
        if (__builtin_mul_overflow(value, 10, &value))
            return std::nullopt;
    return value;
}

// Only the empty code is replaced; the letter case of any other code is kept.
std::string shopCurrency(std::string_view code) { return code.empty() ? std::string("RUB") : std::string(code); }

int currencyExponent(std::string_view code)
{
    if (code.size() != 3)
        return 2;
    // Upper-cases into a local array, so lower-case codes match the table without an allocation.
    // The view is only used during the call.
    const char upper[3] = {moneyUpperLetter(code[0]), moneyUpperLetter(code[1]), moneyUpperLetter(code[2])};
    return moneyExponentOfUpper(std::string_view(upper, 3));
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
