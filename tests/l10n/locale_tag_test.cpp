/*
 * Checks how a language tag is split into language, script and region, how it is written back with
 * underscores, and how outdated language codes are mapped to current ones.
 */
#include "app/l10n/locale_tag.h"

#include <gtest/gtest.h>

namespace kestu {
namespace {

TEST(Locale, ParsesTagsOfEitherSeparator)
{
    struct Case {
        const char* tag;
        Locale locale;
    };
    // Case is normalised along with the separator: pt-br gives BR and zh-hant gives Hant. An
    // encoding after a dot, a modifier after @ and a variant such as valencia are dropped, and an
    // empty tag gives three empty parts.
    const Case cases[] = {
        {"en", {"en", {}, {}}},
        {"pt_BR", {"pt", {}, "BR"}},
        {"pt-br", {"pt", {}, "BR"}},
        {"zh_Hant_TW", {"zh", "Hant", "TW"}},
        {"zh-hant", {"zh", "Hant", {}}},
        {"es-419", {"es", {}, "419"}},
        {"en_US.UTF-8", {"en", {}, "US"}},
        {"de_DE@euro", {"de", {}, "DE"}},
        {"ca-ES-valencia", {"ca", {}, "ES"}},
        {"", {"", {}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        const Locale parsed = Locale::parse(QString::fromUtf8(c.tag));
        EXPECT_EQ(parsed, c.locale) << parsed.toString().toStdString();
    }
    EXPECT_EQ(Locale::parse(u"zh-Hant-TW").toString(), QStringLiteral("zh_Hant_TW"));
}

TEST(Locale, ReplacesDeprecatedLanguageCodes)
{
    // Codes that are already current, and the empty one, have to come back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"in", "id"},   {"iw", "he"},   {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"}, {"drw", "prs"},
        {"aam", "aas"}, {"yuu", "yug"}, {"id", "id"}, {"he", "he"}, {"en", "en"}, {"", ""},
    };
    for (const auto& [deprecated, current] : cases)
        EXPECT_EQ(canonicalLanguageCode(QString::fromUtf8(deprecated)), QString::fromUtf8(current));
}

}  // namespace
}  // namespace kestu
