// The texts of the finished groups, read through the catalogue in every
// language: each is there, and each shows every parameter the English shows.
#include "app/l10n/app_localizations.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestu {
namespace {

struct FinishedKey {
    const char* key;
    const char* group;
    int params;
    QString (*call)(const AppLocalizations&);
};

// Counts are called with 100, other integers with 9000 + their place, texts
// with "<<place>>".
const std::vector<FinishedKey> finishedKeys = {
#include "app/l10n/finished_keys.inc"
};

QString marker(const FinishedKey& key, int param, const AppLocalizations& en)
{
    const QString english = key.call(en);
    const QString text = QStringLiteral("<<%1>>").arg(param);
    if (english.contains(text))
        return text;
    const QString count = QStringLiteral("100");
    return param == 0 && english.contains(count) ? count : QString::number(9000 + param);
}

TEST(FinishedTexts, EveryLanguageGivesEachWithTheEnglishParameters)
{
    if (finishedKeys.empty())
        GTEST_SKIP() << "no group is finished yet";
    const AppLocalizations en = lookupAppLocalizations(Locale::parse(QStringLiteral("en")));
    for (const Locale& locale : AppLocalizations::supportedLocales()) {
        const AppLocalizations l10n = lookupAppLocalizations(locale);
        for (const FinishedKey& key : finishedKeys) {
            SCOPED_TRACE(l10n.localeName().toStdString() + " " + key.key + " (" + key.group + ")");
            const QString text = key.call(l10n);
            EXPECT_FALSE(text.trimmed().isEmpty());
            for (int i = 0; i < key.params; ++i)
                EXPECT_TRUE(text.contains(marker(key, i, en))) << text.toStdString();
            EXPECT_FALSE(text.contains(u'{')) << text.toStdString();
        }
    }
}

} // namespace
} // namespace kestu
