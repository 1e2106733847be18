/*
 * Checks plural selection in two stages. The first test maps counts to the category each
 * language's rules give; the second picks the form to show when a text has only some of the six,
 * where forms for exact counts come before the category and absent forms fall back to others. Both
 * name a language by its enum number when they fail.
 */
#include "app/l10n/plural_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestu {
namespace {

// One letter a category: z(ero) o(ne) t(wo) f(ew) m(any) x (other).
char letter(PluralCategory category) { return "zotfmx"[int(category)]; }

TEST(PluralCategory, FollowsEachLanguagesRules)
{
    // The order matters, as each string below is read by position. Negative counts behave as if
    // reduced to a remainder that is not negative: -9 modulo 100 is 91, which is one in Russian
    // and many in Arabic, and -95 gives 5, which is few in Arabic.
    const std::vector<qint64> counts = {0,  1,   2,   3,   5,   10,  11,      12,      14, 21, 22,  25,
                                        99, 100, 101, 102, 103, 111, 1000000, 2000000, -1, -9, -95, -1000000};
    struct Case {
        Language language;
        const char* categories;  // for each of the counts above
    };
    const Case cases[] = {
        {Language::ar, "zotfffmmmmmmmxxxfmxxmmfx"}, {Language::de, "xoxxxxxxxxxxxxxxxxxxxxxx"},
        {Language::en, "xoxxxxxxxxxxxxxxxxxxxxxx"}, {Language::tr, "xoxxxxxxxxxxxxxxxxxxxxxx"},
        {Language::es, "xoxxxxxxxxxxxxxxxxmmxxxm"}, {Language::it, "xoxxxxxxxxxxxxxxxxmmxxxm"},
        {Language::fr, "ooxxxxxxxxxxxxxxxxmmxxxm"}, {Language::pt, "ooxxxxxxxxxxxxxxxxmmxxxm"},
        {Language::hi, "ooxxxxxxxxxxxxxxxxxxxxxx"}, {Language::id, "xxxxxxxxxxxxxxxxxxxxxxxx"},
        {Language::ja, "xxxxxxxxxxxxxxxxxxxxxxxx"}, {Language::zh, "xxxxxxxxxxxxxxxxxxxxxxxx"},
        {Language::ru, "moffmmmmmofmmmoffmmmmomm"},
    };
    for (const auto& c : cases) {
        std::string got;
        // The letters are joined into one string, so a mismatch shows at once which positions, and
        // so which counts, went wrong.
        for (qint64 n : counts)
            got += letter(pluralCategory(c.language, n));
        EXPECT_EQ(got, c.categories) << "language " << int(c.language);
    }
}

TEST(PluralForm, ExactFormsFirstThenTheCategoryWithFallbacks)
{
    using P = PluralCategory;
    // The flags stand in the order of the categories: zero, one, two, few, many, other.
    const std::array<bool, 6> oneOther = {false, true, false, false, false, true};
    const std::array<bool, 6> zeroOneOther = {true, true, false, false, false, true};
    const std::array<bool, 6> arNoTwo = {true, true, false, true, true, true};
    const std::array<bool, 6> ruNoMany = {false, true, false, true, false, true};
    const std::array<bool, 6> allForms = {true, true, true, true, true, true};
    struct Case {
        Language language;
        std::array<bool, 6> present;
        qint64 count;
        PluralCategory form;
    };
    // Japanese has only the category other, yet 0, 1 and 2 take the zero, one and two forms where
    // these are present. With no zero form, 0 follows its category: one in French, other in
    // English. An absent category falls back: Arabic 2 without two reads as few, Russian 5 without
    // many as other.
    const Case cases[] = {
        {Language::en, oneOther, 0, P::other},       {Language::fr, oneOther, 0, P::one},
        {Language::pt, oneOther, 0, P::one},         {Language::hi, oneOther, 0, P::one},
        {Language::fr, oneOther, 1000000, P::other}, {Language::en, zeroOneOther, 0, P::zero},
        {Language::ja, zeroOneOther, 0, P::zero},    {Language::ja, zeroOneOther, 1, P::one},
        {Language::ja, allForms, 2, P::two},         {Language::zh, oneOther, 5, P::other},
        {Language::id, oneOther, 1, P::one},         {Language::ar, allForms, 0, P::zero},
        {Language::ar, allForms, 1, P::one},         {Language::ar, allForms, 2, P::two},
        {Language::ar, allForms, 3, P::few},         {Language::ar, allForms, 11, P::many},
        {Language::ar, allForms, 100, P::other},     {Language::ar, arNoTwo, 2, P::few},
        {Language::ar, oneOther, 0, P::other},       {Language::ru, ruNoMany, 5, P::other},
        {Language::ru, ruNoMany, 11, P::other},      {Language::ru, ruNoMany, 25, P::other},
        {Language::ru, ruNoMany, 21, P::one},        {Language::ru, ruNoMany, 22, P::few},
        {Language::ru, allForms, 111, P::many},      {Language::ru, allForms, -9, P::one},
        {Language::es, allForms, -1000000, P::many},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pluralForm(c.language, c.count, c.present), c.form)
            << "language " << int(c.language) << ", count " << c.count;
    }
}

}  // namespace
}  // namespace kestu
