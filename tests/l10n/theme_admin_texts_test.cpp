// The texts of themes, profile pages, decoration, administration, moderation,
// reports and bots in every language: built-in theme names shown only for the
// exact stored name, the report nouns fitting the report lines, counts of bot
// users in one wording, and the marks and numbers these screens rely on.
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/theme_definition.h"
#include "tests/l10n/text_checks.h"

#include <gtest/gtest.h>

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <string>

namespace kestu {
namespace {

using textchecks::catalogue;

class ThemeNames : public ::testing::Test {
protected:
    void TearDown() override { resetLocaleState(); }
};

TEST_F(ThemeNames, OnlyTheExactStoredNameOfABuiltInThemeIsTranslated)
{
    setLocale(Locale{QStringLiteral("de"), {}, {}});
    ASSERT_EQ(appStrings().localeName(), QStringLiteral("de"));
    struct Case {
        const char* stored;
        const char* shown;
    };
    const Case cases[] = {
        {"Midnight", "Mitternacht"},
        // A user's theme that differs in case or spacing keeps its own name.
        {"midnight", "midnight"},
        {"MIDNIGHT", "MIDNIGHT"},
        {"Midnight ", "Midnight "},
        {"Night City", "Nachtstadt"},
        {"Night city", "Night city"},
        {"", ""},
        {"Mitternacht", "Mitternacht"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(themeDisplayName(QString::fromUtf8(c.stored)).toStdString(), std::string(c.shown)) << c.stored;
    }
}

TEST_F(ThemeNames, EveryLanguageNamesTheBuiltInThemesAndNumbersItsOwn)
{
    for (const Locale& locale : AppLocalizations::supportedLocales()) {
        setLocale(locale);
        const AppLocalizations& l = appStrings();
        SCOPED_TRACE(l.localeName().toStdString());
        EXPECT_EQ(themeDisplayName(QStringLiteral("Midnight")), l.themeMidnight());
        EXPECT_EQ(themeDisplayName(QStringLiteral("Cozy Blue")), l.themeCozyBlue());
        EXPECT_EQ(themeDisplayName(QStringLiteral("midnight")), QStringLiteral("midnight"));
        // A second own theme is the first one's name followed by its number.
        const QString second = l.themeMyThemeN(2);
        EXPECT_TRUE(second.startsWith(l.themeMyTheme())) << second.toStdString();
        EXPECT_TRUE(second.trimmed().endsWith(u'2')) << second.toStdString();
        EXPECT_NE(second, l.themeMyThemeN(3));
        // The delete dialog shows the name whole, whatever it holds.
        const QString name = QStringLiteral("{0} «x»");
        EXPECT_EQ(l.themeDeleteTitle(name).count(name), 1) << l.themeDeleteTitle(name).toStdString();
    }
    EXPECT_EQ(catalogue("en").themeDeleteTitle(QStringLiteral("Mint")), QStringLiteral("Delete \"Mint\"?"));
}

TEST(ReportTexts, EveryNounFitsTheReportLines)
{
    for (const Locale& locale : AppLocalizations::supportedLocales()) {
        const AppLocalizations l = lookupAppLocalizations(locale);
        SCOPED_TRACE(l.localeName().toStdString());
        for (const QString& noun :
             {l.reportMessageNoun(), l.mediaNoun(), l.reportPost(), l.reportProfile(), l.reportChannel()}) {
            SCOPED_TRACE(noun.toStdString());
            ASSERT_FALSE(noun.trimmed().isEmpty());
            // The nouns are written for the middle of a sentence: lower case,
            // but for German, whose nouns always begin with a capital.
            if (l.localeName() != QStringLiteral("de")) {
                EXPECT_EQ(noun.front(), noun.front().toLower()) << "not lower case";
            }
            for (const QString& text : {l.reportThis(noun), l.reportDetailsHint(noun)}) {
                EXPECT_FALSE(text.trimmed().isEmpty());
                EXPECT_EQ(text.count(noun), 1) << text.toStdString();
                EXPECT_NE(text.trimmed(), noun) << "only the noun";
            }
        }
    }
    EXPECT_EQ(catalogue("en").reportThis(catalogue("en").reportPost()), QStringLiteral("Report this post"));
}

TEST(BotTexts, UserCountsReadTheSameForEveryNumber)
{
    for (const Locale& locale : AppLocalizations::supportedLocales()) {
        const AppLocalizations l = lookupAppLocalizations(locale);
        SCOPED_TRACE(l.localeName().toStdString());
        QString zero = l.devPlayers(0);
        QString one = l.devPlayers(1);
        ASSERT_TRUE(zero.contains(u'0')) << zero.toStdString();
        ASSERT_TRUE(one.contains(u'1')) << one.toStdString();
        EXPECT_EQ(zero.replace(u'0', u'#'), one.replace(u'1', u'#'));
        // Plain digits, no grouping.
        EXPECT_TRUE(l.devPlayers(1234567).contains(QStringLiteral("1234567"))) << l.devPlayers(1234567).toStdString();
        // The handle goes right after the at sign the text holds.
        EXPECT_TRUE(l.devDeleteConfirm(QStringLiteral("news_bot")).contains(QStringLiteral("@news_bot")))
            << l.devDeleteConfirm(QStringLiteral("news_bot")).toStdString();
    }
    EXPECT_EQ(catalogue("en").devPlayers(0), QStringLiteral("Users: 0"));
}

TEST(ThemeAdminTexts, EveryLanguageKeepsTheMarksAndNumbers)
{
    for (const Locale& locale : AppLocalizations::supportedLocales()) {
        const AppLocalizations l = lookupAppLocalizations(locale);
        const QString code = l.localeName();
        SCOPED_TRACE(code.toStdString());
        const bool fullWidth = code == QStringLiteral("ja") || code == QStringLiteral("zh");
        const QString live = l.botLive();
        EXPECT_TRUE(live.startsWith(fullWidth ? QString::fromUtf8("（") : QStringLiteral("("))) << live.toStdString();
        EXPECT_TRUE(live.endsWith(fullWidth ? QString::fromUtf8("）") : QStringLiteral(")"))) << live.toStdString();
        EXPECT_EQ(l.botMark(), l.botMark().toLower());
        // Captions stay capitals where the script has case (toUpper leaves others alone).
        for (const QString& caption : {l.botBlockWhen(), l.botBlockElse(), l.themeAccent(), l.themeEntrance()}) {
            EXPECT_EQ(caption, caption.toUpper()) << caption.toStdString();
        }
        EXPECT_TRUE(l.devSecretsBody().contains(QStringLiteral("Velk")));
        EXPECT_TRUE(l.themePreviewMsg2().endsWith(QString::fromUtf8("🌌"))) << l.themePreviewMsg2().toStdString();
        EXPECT_EQ(l.blockedEmpty().count(u'\n'), 2);
        EXPECT_TRUE(l.blockedEmpty().contains(QStringLiteral("\n\n")));
        const std::pair<QString, const char*> numbers[] = {
            {l.modHour(), "1"},           {l.modDay(), "24"},           {l.modWeek(), "7"},
            {l.modMonth(), "30"},         {l.botProblemCommands(), "50"}, {l.botProblemButtons(), "8"},
        };
        for (const auto& [text, digits] : numbers) {
            EXPECT_TRUE(text.contains(QString::fromUtf8(digits))) << text.toStdString();
        }
        EXPECT_TRUE(l.modRestoresIn(24).contains(QStringLiteral("24"))) << l.modRestoresIn(24).toStdString();
    }
    EXPECT_EQ(catalogue("en").modRestoresIn(24), QStringLiteral("Restores automatically in 24h if nobody else reports it"));
    EXPECT_TRUE(catalogue("de").modRestoresIn(24).contains(QStringLiteral("24 Std.")));
}

}  // namespace
}  // namespace kestu
