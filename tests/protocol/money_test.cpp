/*
 * Checks the conversions between a whole number of a currency's smallest units and text, in both
 * directions. One formatter gives display text with digit groups and a symbol, the other gives
 * bare digits with a point, and a parser reads typed amounts back or refuses them. The number of
 * decimals per currency, tested on its own, decides where the point falls. The last test joins the
 * halves by feeding formatted text to the parser.
 */
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "app/protocol/money.h"

namespace kestu {
namespace {

// Thin space between digit groups.
QString grouped(const char* text) { return QString::fromUtf8(text).replace(QLatin1Char('_'), QChar(0x2009)); }

// The sign stands directly before the digits, so it follows a leading symbol: -150 in USD gives
// "$-1.50". An empty currency is shown as rubles, and a code without a symbol is written in
// capitals after the amount. The smallest int64 has no positive counterpart in that type, so its
// row fails if the formatter simply negates the amount.
TEST(MoneyText, DisplayExamples)
{
    const struct {
        std::int64_t amount;
        const char* currency;
        const char* text;  // "_" stands for the thin space
    } cases[] = {
        {123456789, "RUB", "1_234_567,89 ₽"},
        {123456789, "", "1_234_567,89 ₽"},
        {5, "RUB", "0,05 ₽"},
        {0, "RUB", "0,00 ₽"},
        {-150, "RUB", "-1,50 ₽"},
        {123456, "USD", "$1_234.56"},
        {-150, "usd", "$-1.50"},
        {-150, "GBP", "£-1.50"},
        {99, "GBP", "£0.99"},
        {123456, "EUR", "1_234.56 €"},
        {1234567, "JPY", "1_234_567 ¥"},
        {1234, "KWD", "1.234 KWD"},
        {1234, "chf", "12.34 CHF"},
        {100000, "JPY", "100_000 ¥"},
        {std::numeric_limits<std::int64_t>::min(), "JPY", "-9_223_372_036_854_775_808 ¥"},
        {std::numeric_limits<std::int64_t>::max(), "RUB", "92_233_720_368_547_758,07 ₽"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatMinor(c.amount, c.currency), grouped(c.text)) << c.amount << " " << c.currency;
}

// The decimals of a code read in any letter case; a code that is not three
// letters long has the usual two.
TEST(MoneyText, CurrencyExponents)
{
    // "JPYX" and "KWDX" start with codes that have 0 and 3 decimals, so a match on the first three
    // letters alone would fail here.
    const std::pair<const char*, int> cases[] = {
        {"JPY", 0}, {"jpy", 0}, {"xOf", 0}, {"KWD", 3}, {"tnd", 3}, {"EUR", 2},
        {"RUB", 2}, {"JP", 2},  {"JPYX", 2}, {"", 2},   {"KWDX", 2},
    };
    for (const auto& [code, exponent] : cases)
        EXPECT_EQ(currencyExponent(code), exponent) << code;
}

TEST(MoneyText, Symbols)
{
    EXPECT_EQ(currencySymbol("RUB"), QString::fromUtf8("₽"));
    EXPECT_EQ(currencySymbol("eur"), QString::fromUtf8("€"));
    EXPECT_EQ(currencySymbol("jpy"), QString::fromUtf8("¥"));
    EXPECT_EQ(currencySymbol("gbp"), QString::fromUtf8("£"));
    EXPECT_EQ(currencySymbol("usd"), QStringLiteral("$"));
    EXPECT_EQ(currencySymbol("chf"), QStringLiteral("CHF"));
    // An empty code has no symbol here, although formatMinor shows ₽ for it, so a caller of this
    // lookup can't count on the ruble default.
    EXPECT_EQ(currencySymbol(""), QString());
}

TEST(MoneyText, PlainExamples)
{
    EXPECT_EQ(formatMinorPlain(123456, "RUB"), QStringLiteral("1234.56"));
    EXPECT_EQ(formatMinorPlain(5, ""), QStringLiteral("0.05"));
    // The plain form drops the sign, so a negative amount can't be recovered from its text.
    EXPECT_EQ(formatMinorPlain(-250, "RUB"), QStringLiteral("2.50"));
    EXPECT_EQ(formatMinorPlain(1500, "JPY"), QStringLiteral("1500"));
    EXPECT_EQ(formatMinorPlain(1500, "KWD"), QStringLiteral("1.500"));
    EXPECT_EQ(formatMinorPlain(std::numeric_limits<std::int64_t>::min(), "USD"),
              QStringLiteral("92233720368547758.08"));
}

// A number needs a digit before its separator and may have at most as many decimals as the
// currency. Missing decimals are filled up: "1 234,5" in RUB is 1234 and 50 hundredths, 123450.
// "1,234" in RUB is therefore refused, not read as thousands. Leading zeros don't count towards
// overflow, so a long run of them before a 1 still gives 1.
TEST(MoneyText, ParseExamples)
{
    const struct {
        QString text;
        const char* currency;
        // No value means the text is refused, which keeps a refusal apart from an amount of zero.
        std::optional<std::int64_t> minor;
    } cases[] = {
        {QStringLiteral("1 234,5"), "RUB", 123450},
        {QStringLiteral("1234.56"), "RUB", 123456},
        {QStringLiteral("12"), "RUB", 1200},
        {QStringLiteral("12."), "RUB", 1200},
        {QStringLiteral("007"), "RUB", 700},
        {QStringLiteral("  3,10 "), "", 310},
        {grouped("1_234_567,89"), "RUB", 123456789},
        {QStringLiteral(",5"), "RUB", std::nullopt},
        {QStringLiteral("1.2.3"), "RUB", std::nullopt},
        {QStringLiteral("1,234"), "RUB", std::nullopt},
        {QStringLiteral("-5"), "RUB", std::nullopt},
        {QStringLiteral("+5"), "RUB", std::nullopt},
        {QStringLiteral("abc"), "RUB", std::nullopt},
        {QString(), "RUB", std::nullopt},
        {QStringLiteral("   "), "RUB", std::nullopt},
        {QStringLiteral("1\u00A0234"), "RUB", std::nullopt},  // a no-break space is no group mark
        {QStringLiteral("١٢"), "RUB", std::nullopt},          // digits other than ASCII
        {QStringLiteral("1500"), "JPY", 1500},
        {QStringLiteral("15."), "JPY", 15},
        {QStringLiteral("15.0"), "JPY", std::nullopt},
        {QStringLiteral("1.5"), "KWD", 1500},
        {QStringLiteral("1.5"), "kwd", 1500},
        {QStringLiteral("92233720368547758.07"), "RUB", std::numeric_limits<std::int64_t>::max()},
        {QStringLiteral("92233720368547758.08"), "RUB", std::nullopt},
        {QStringLiteral("12345678901234567890"), "JPY", std::nullopt},  // 20 digits do not fit
        {QStringLiteral("0000000000000000000000001"), "JPY", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseMinor(c.text, c.currency), c.minor) << c.text.toStdString() << " " << c.currency;
}

TEST(MoneyText, PlainTextReadsBack)
{
    // These amounts sit on both sides of the zero padding steps: 9 is "0.09" in RUB, "0.009" in
    // KWD and "9" in JPY. They are all non-negative because the plain text has no sign.
    const std::int64_t amounts[] = {0, 1, 9, 10, 99, 100, 101, 123456, 1000000007, std::numeric_limits<std::int64_t>::max()};
    // For the display text, the cut at the first ordinary space drops a trailing symbol or code
    // but leaves the thin spaces between groups. The dollar sign leads the text, so it has to be
    // removed separately.
    for (const char* currency : {"", "RUB", "usd", "JPY", "KWD", "XYZ"}) {
        for (std::int64_t amount : amounts)
            EXPECT_EQ(parseMinor(formatMinorPlain(amount, currency), currency), amount) << amount << " " << currency;
        // The display text reads back too for those that use "." or "," and groups.
        EXPECT_EQ(parseMinor(formatMinor(123456789, currency).section(QLatin1Char(' '), 0, 0).remove(QLatin1Char('$')),
                             currency),
                  123456789)
            << currency;
    }
}

}  // namespace
}  // namespace kestu
