// Money on the wire: a signed 64-bit count of minor units beside an ISO 4217
// code. All arithmetic on amounts is checked; an amount that does not fit is
// invalid, never a wrapped number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QtCore/QString>

namespace kestu {

// An empty code means roubles.
std::string shopCurrency(std::string_view code);

// The number of decimal digits of the minor unit: 0 for JPY, KRW, VND, CLP,
// ISK, XAF and XOF; 3 for BHD, IQD, JOD, KWD, OMR and TND; 2 for every other
// code. Codes are compared in upper case.
int currencyExponent(std::string_view code);

// The symbol shown with amounts: ₽ $ € £ ¥, or the upper-cased code itself.
// An empty code gives an empty text (callers put roubles in first).
QString currencySymbol(std::string_view code);

// Display text: sign, digits grouped by thin spaces, the decimal part ("," for
// roubles, "." otherwise) and the symbol, before the number for dollars and
// pounds, after it with a space for the rest. An empty code means roubles.
QString formatMinor(std::int64_t amount, std::string_view currency);
// The magnitude as editable text: digits, "." and the decimal part.
QString formatMinorPlain(std::int64_t amount, std::string_view currency);
// What the user typed, in minor units; none for anything but a non-negative
// amount of that currency that fits. Ordinary and thin spaces are group
// marks; "," and "." both separate the decimals.
std::optional<std::int64_t> parseMinor(const QString& text, std::string_view currency);

std::optional<std::int64_t> addAmounts(std::int64_t a, std::int64_t b);
std::optional<std::int64_t> multiplyAmount(std::int64_t amount, std::int64_t times);

// The amount of an order line: the unit price times the quantity.
std::optional<std::int64_t> lineAmount(std::int64_t priceMinor, std::int64_t qty);

}  // namespace kestu
