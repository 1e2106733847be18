/*
 * Picks the plural form for a count: pluralCategory applies the language's rule, and pluralForm
 * puts exact matches before it and fallbacks after it, to suit the forms a text really has.
 */
#include "app/l10n/plural_rules.h"

namespace kestu {

namespace {

// Mathematical remainder: never negative.
qint64 mod(qint64 n, qint64 m)
{
    // The % operator takes the sign of the dividend: for -1 and 10 it gives -1, which becomes 9
    // here.
    const qint64 r = n % m;
    return r < 0 ? r + m : r;
}

bool has(const std::array<bool, 6>& present, PluralCategory form) { return present[size_t(form)]; }

}  // namespace

PluralCategory pluralCategory(Language language, qint64 n)
{
    using enum PluralCategory;
    switch (language) {
    case Language::ar: {
        if (n == 0)
            return zero;
        if (n == 1)
            return one;
        if (n == 2)
            return two;
        // The last two digits decide: 103 is few, 111 is many, and 100 to 102 are other.
        const qint64 r = mod(n, 100);
        if (r >= 3 && r <= 10)
            return few;
        if (r >= 11)
            return many;
        return other;
    }
    case Language::de:
    case Language::en:
    case Language::tr:
        return n == 1 ? one : other;
    case Language::es:
    case Language::it:
        if (n == 1)
            return one;
        // Zero is divisible by a million too, so it is excluded by name; 2000000 is many.
        return n != 0 && n % 1000000 == 0 ? many : other;
    case Language::fr:
    case Language::pt:
        if (n == 0 || n == 1)
            return one;
        return n % 1000000 == 0 ? many : other;
    case Language::hi:
        return n == 0 || n == 1 ? one : other;
    case Language::id:
    case Language::ja:
    case Language::zh:
        return other;
    case Language::ru: {
        const qint64 r10 = mod(n, 10);
        const qint64 r100 = mod(n, 100);
        // 21 is one and 22 is few, but 11 and 12 to 14 are many.
        if (r10 == 1 && r100 != 11)
            return one;
        if (r10 >= 2 && r10 <= 4 && !(r100 >= 12 && r100 <= 14))
            return few;
        return many;
    }
    }
    return other;
}

PluralCategory pluralForm(Language language, qint64 count, const std::array<bool, 6>& present)
{
    using enum PluralCategory;
    // An exact form wins over the rule: Russian puts 0 under many, yet a text with a zero form
    // shows that one.
    if (count == 0 && has(present, zero))
        return zero;
    if (count == 1 && has(present, one))
        return one;
    if (count == 2 && has(present, two))
        return two;
    const PluralCategory category = pluralCategory(language, count);
    if (has(present, category))
        return category;
    if (category == two && has(present, few))
        return few;
    return other;
}

}  // namespace kestu
