/*
 * Checks the app's text catalogue from the outside: a locale goes in through
 * lookupAppLocalizations or the delegate, and the texts that come back are compared with literals.
 * The first tests settle which locale finds which language and what is thrown for the others. The
 * later ones cover how fixed texts are stored, how numbers and names are set in, and how a count
 * picks its form. Tables of cases run under SCOPED_TRACE, so a failure names its row. The last
 * test installs a scope, which is state held by AppLocalizations itself, and has to replace it
 * before ending.
 */
#include "app/l10n/app_localizations.h"
#include "tests/l10n/text_checks.h"

#include <gtest/gtest.h>

#include <limits>

namespace kestu {
namespace {

using textchecks::catalogue;

// Script and country play no part in the choice: zh_Hant_TW and zh-CN both give zh, pt_BR and
// pt_PT both give pt. The tags also cover both separators, a numeric region (es-419) and the old
// code "in", which has to end up at id.
TEST(LookupAppLocalizations, FindsTheLanguageOfEachLocale)
{
    struct Case {
        const char* tag;
        const char* localeName;
    };
    const Case cases[] = {
        {"in", "id"},    {"id", "id"},    {"pt_BR", "pt"}, {"pt_PT", "pt"},  {"zh_Hant_TW", "zh"}, {"zh-CN", "zh"},
        {"en_US", "en"}, {"ar", "ar"},    {"de", "de"},    {"es-419", "es"}, {"fr_CA", "fr"},      {"hi", "hi"},
        {"it", "it"},    {"ja_JP", "ja"}, {"ru", "ru"},    {"tr", "tr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        const Locale locale = Locale::parse(QString::fromUtf8(c.tag));
        // The check, the lookup and the delegate's load have to agree, so a locale reported as
        // supported can be served both ways.
        EXPECT_TRUE(AppLocalizations::delegate.isSupported(locale));
        EXPECT_EQ(lookupAppLocalizations(locale).localeName(), QString::fromUtf8(c.localeName));
        EXPECT_EQ(AppLocalizations::delegate.load(locale).localeName(), QString::fromUtf8(c.localeName));
    }
}

TEST(LookupAppLocalizations, RefusesOtherLanguagesNamingTheLocale)
{
    // The locales are built from their parts instead of being parsed, so the language code reaches
    // the lookup exactly as written here and the message can be held against it.
    struct Case {
        Locale locale;
        // The locale as the message quotes it: the parts that are present, joined with
        // underscores. sr, Latn and RS give "sr_Latn_RS", iw and IL without a script give "iw_IL",
        // and an empty locale leaves just the two quotes.
        const char* named;
    };
    const Case cases[] = {
        {Locale{"iw", {}, {}}, "\"iw\""},      {Locale{"he", {}, {}}, "\"he\""},
        {Locale{"iw", {}, "IL"}, "\"iw_IL\""}, {Locale{"sr", "Latn", "RS"}, "\"sr_Latn_RS\""},
        {Locale{"", {}, {}}, "\"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        EXPECT_FALSE(AppLocalizations::delegate.isSupported(c.locale));
        try {
            lookupAppLocalizations(c.locale);
            // Reached when the lookup returns instead of throwing. An exception of another type
            // passes the catch below and leaves the test, which gtest reports as a failure too.
            ADD_FAILURE() << "no error";
        } catch (const UnsupportedLocaleError& e) {
            const std::string expected = std::string("AppLocalizations.delegate failed to load unsupported locale ") +
                                         c.named + ". This is likely an issue with the localizations generation tool. ";
            // Compares just as many characters as are expected, so the message may go on with more
            // advice after this point.
            EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected);
        }
    }
}

TEST(AppLocalizations, SupportedLocalesInTheirOrder)
{
    QStringList codes;
    for (const Locale& locale : AppLocalizations::supportedLocales()) {
        // The list holds bare language codes, and looking one up has to lead back to the same
        // code.
        EXPECT_TRUE(locale.scriptCode.isEmpty() && locale.countryCode.isEmpty());
        codes << locale.languageCode;
        EXPECT_EQ(lookupAppLocalizations(locale).localeName(), locale.languageCode);
    }
    // A new language has to be added here and, at the same position, in the list of names in the
    // next test.
    EXPECT_EQ(codes.join(u','), QStringLiteral("ar,de,en,es,fr,hi,id,it,ja,pt,ru,tr,zh"));
    EXPECT_FALSE(AppLocalizations::delegate.shouldReload(AppLocalizations::delegate));
}

TEST(AppLocalizations, EachLanguageNamesItself)
{
    QStringList names;
    for (const Locale& locale : AppLocalizations::supportedLocales())
        names << lookupAppLocalizations(locale).languageName();
    EXPECT_EQ(names.join(u'|'), QString::fromUtf8("العربية|Deutsch|English|Español|Français|हिन्दी|Bahasa Indonesia|"
                                                  "Italiano|日本語|Português|Русский|Türkçe|简体中文"));
}

TEST(AppLocalizations, FixedTextsComeFromStaticStorage)
{
    const AppLocalizations en = catalogue("en");
    const QString first = en.commonSave();
    const QString second = en.commonSave();
    EXPECT_EQ(first, QStringLiteral("Save"));
    // Both reads point at the same characters: nothing was copied or allocated.
    EXPECT_EQ(first.constData(), second.constData());
    // A string that refers to a literal has no allocated block behind it, so isMutable is false. A
    // text built on the heap would give true here even if both reads shared it.
    EXPECT_FALSE(first.data_ptr()->isMutable());
    // A text German keeps in English is the English one, not a copy.
    EXPECT_EQ(catalogue("de").accountConnectedServices().constData(),
              en.accountConnectedServices().constData());
}

TEST(AppLocalizations, TextsKeepTheirCharacters)
{
    const AppLocalizations en = catalogue("en");
    // QString::count also counts overlapping matches, so 1 means exactly two line breaks in a row:
    // a third would make it 2.
    EXPECT_EQ(en.deleteBody().count(QStringLiteral("\n\n")), 1);
    EXPECT_TRUE(en.deleteConfirmBody().endsWith(u' '));
    // The four pieces are joined with nothing between them, so the blanks of the sentence have to
    // be inside the pieces. Trimming one of them would run two words together.
    EXPECT_EQ(en.authAcceptPrefix() + en.authAcceptTerms() + en.authAcceptMiddle() + en.authAcceptPrivacy(),
              QStringLiteral("I accept the Terms of Use and the Privacy Policy"));
    EXPECT_EQ(en.composerAttachment(), QString::fromUtf8("\xF0\x9F\x93\x8E attachment"));
    EXPECT_EQ(en.bubbleForwardTo(), QString::fromUtf8("Forward to\u2026"));
    EXPECT_EQ(en.musicCreditsHint(), QString::fromUtf8("Words and music — …\nGuitar — …"));
    EXPECT_EQ(en.themePreviewMsg2(), QString::fromUtf8("Look — it's a whole world 🌌"));
}

TEST(AppLocalizations, LanguagesShowTheirOwnTextsOrTheEnglishOnes)
{
    struct Case {
        const char* language;
        QString (AppLocalizations::*key)() const;
        const char* text;
    };
    const Case cases[] = {
        {"de", &AppLocalizations::settingsGroupCalls, "ANRUFE"},
        {"en", &AppLocalizations::settingsGroupCalls, "CALLS"},
        {"ja", &AppLocalizations::settingsGroupCalls, "通話"},
        {"zh", &AppLocalizations::languageSystem, "跟随系统"},
        {"ja", &AppLocalizations::botLive, "（ライブ）"},
        // Kept in English on purpose.
        {"de", &AppLocalizations::feedTitle, "Feed"},
        {"id", &AppLocalizations::themeMint, "Mint"},
        {"zh", &AppLocalizations::accountConnectedServices, "Connected services"},
        {"zh", &AppLocalizations::profileDirectRequest, "By request"},
        {"ru", &AppLocalizations::previewGif, "GIF"},
        {"it", &AppLocalizations::authEmail, "Email"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        // The inner brackets are needed because a call binds tighter than the .* operator.
        EXPECT_EQ((catalogue(c.language).*c.key)(), QString::fromUtf8(c.text));
    }
}

TEST(AppLocalizations, IntegersAreSetInAsPlainDigits)
{
    const AppLocalizations en = catalogue("en");
    EXPECT_EQ(en.timeDaysAgo(1000), QStringLiteral("1000d ago"));
    EXPECT_EQ(en.timeDaysAgo(-5), QStringLiteral("-5d ago"));
    EXPECT_EQ(en.selectedCount(1234567), QStringLiteral("1234567 selected"));
    // The smallest qint64 has no positive counterpart, so writing a minus sign and then negating
    // the number would overflow here.
    EXPECT_EQ(en.timeDaysAgo(std::numeric_limits<qint64>::min()), QStringLiteral("-9223372036854775808d ago"));
    // Arabic too: ASCII digits, not Arabic-Indic ones.
    EXPECT_EQ(catalogue("ar").timeDaysAgo(42), QString::fromUtf8("قبل 42 ي"));
    EXPECT_EQ(en.composeRecording(7), QString::fromUtf8("Recording  ·  7s"));
}

TEST(AppLocalizations, TextParametersAreSetInUnchanged)
{
    const AppLocalizations en = catalogue("en");
    // Names that look like placeholders or markup. Chained QString::arg calls could take the %1 in
    // a name for a slot, and replacing {0} and then {1} could rewrite a {1} that came in with the
    // name. The null string has to act as an empty one.
    const QString names[] = {
        QStringLiteral("%1"),   QStringLiteral("<b>Ann</b>"), QStringLiteral("{0}"),
        QStringLiteral("{1}{"), QStringLiteral("a'b\"c"),     QString(),
    };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(en.composerBlocked(name), QStringLiteral("You blocked @") + name);
        EXPECT_EQ(en.uploadTooLarge(name, QStringLiteral("2 GB"), QStringLiteral("1 GB")),
                  name + QStringLiteral(" is 2 GB — too big to send. The limit is 1 GB."));
    }
    // Each parameter lands where the language puts it, once.
    EXPECT_EQ(catalogue("ru").forwardedCountTo(3, QStringLiteral("{0} & {1}")),
              QString::fromUtf8("Переслано 3 в «{0} & {1}»"));
    EXPECT_EQ(en.forwardedCountTo(3, QStringLiteral("Team")), QStringLiteral("Forwarded 3 to Team"));
    EXPECT_EQ(en.gameLevelLives(2, QString::fromUtf8("●●●")), QString::fromUtf8("level 2 · ●●●"));
    EXPECT_EQ(en.workCreatedBy(QString()), QStringLiteral("Created by "));
    EXPECT_EQ(catalogue("zh").workCreatedBy(QStringLiteral("Li")), QString::fromUtf8("由 Li 创建"));
}

TEST(AppLocalizations, CountsPickTheirForm)
{
    struct Case {
        const char* language;
        QString (AppLocalizations::*key)(qint64) const;
        qint64 count;
        const char* text;
    };
    using A = AppLocalizations;
    // Arabic goes by the last two digits: 103 ends in 03 and takes the few form, 111 ends in 11
    // and takes many, 100 ends in 00 and takes other. Russian goes by the last digit but sets 11
    // to 14 apart, so 21 reads as 1 does and 22 as 2 does, while 11 reads as 5 does. French and
    // Portuguese put 0 with 1; Spanish and Italian put it with the plural.
    const Case cases[] = {
        {"en", &A::profileFollowers, 1, "1 follower"},
        {"en", &A::profileFollowers, 0, "0 followers"},
        {"en", &A::profileFollowers, 21, "21 followers"},
        {"en", &A::pollVoters, 0, "No votes"},
        {"en", &A::reviewLikes, 0, "Like"},
        {"en", &A::reviewLikes, 1, "1 like"},
        {"en", &A::musicTracks, 2, "2 tracks"},
        {"ar", &A::profileFollowers, 0, "لا متابعون"},
        {"ar", &A::profileFollowers, 1, "متابع واحد"},
        {"ar", &A::profileFollowers, 2, "متابعان"},
        {"ar", &A::profileFollowers, 5, "5 متابعين"},
        {"ar", &A::profileFollowers, 21, "21 متابعًا"},
        {"ar", &A::musicTracks, 0, "0 مسار"},
        {"ar", &A::musicTracks, 100, "100 مسار"},
        {"ar", &A::musicTracks, 103, "103 مسارات"},
        {"ar", &A::musicTracks, 111, "111 مسارًا"},
        {"ar", &A::reviewLikes, 100, "100 إعجاب"},
        {"ru", &A::profileMembers, 1, "1 участник"},
        {"ru", &A::profileMembers, 21, "21 участник"},
        {"ru", &A::profileMembers, 2, "2 участника"},
        {"ru", &A::profileMembers, 0, "0 участников"},
        {"ru", &A::profileMembers, 5, "5 участников"},
        {"ru", &A::musicTracks, 22, "22 трека"},
        {"ru", &A::musicTracks, 11, "11 треков"},
        {"ru", &A::reviewLikes, 0, "Нравится"},
        {"ru", &A::reviewLikes, 5, "5 нравится"},
        {"ru", &A::shopReviewsCount, 0, "Отзывов пока нет"},
        {"ru", &A::shopReviewsCount, 5, "5 отзывов"},
        {"fr", &A::musicTracks, 0, "0 morceau"},
        {"fr", &A::musicTracks, 1, "1 morceau"},
        {"fr", &A::musicTracks, 1000000, "1000000 morceaux"},
        {"pt", &A::musicTracks, 0, "0 faixa"},
        {"es", &A::musicTracks, 0, "0 pistas"},
        {"it", &A::musicTracks, 0, "0 brani"},
        {"ja", &A::musicTracks, 1, "1曲"},
        {"ru", &A::musicTracks, -1, "-1 треков"},
        {"ru", &A::musicTracks, -9, "-9 трек"},
    };
    // The negative Russian rows at the end of the table need remainders that are not negative: -9
    // leaves 1 by 10 and 91 by 100 and so takes the form of 1, while -1 leaves 9 and takes the
    // form of 5. The % operator of C++ would give -9 and -1 instead.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.count));
        EXPECT_EQ((catalogue(c.language).*c.key)(c.count), QString::fromUtf8(c.text));
    }
    // The track count picks a form while the minutes stay a plain number: Arabic says one track in
    // words and still writes the 4.
    EXPECT_EQ(catalogue("en").musicTracksMinutes(1, 4), QString::fromUtf8("1 track · 4 min"));
    EXPECT_EQ(catalogue("ar").musicTracksMinutes(1, 4), QString::fromUtf8("مسار واحد · 4 د"));
}

TEST(AppLocalizations, ScopeGivesTheInstalledCatalogue)
{
    const AppLocalizations ru = catalogue("ru");
    // The return type is spelled out because the lambda would otherwise return a copy of ru
    // instead of a reference to it. ru is captured by reference too, so it has to outlive the
    // installed scope.
    AppLocalizations::setScope([&]() -> const AppLocalizations& { return ru; });
    EXPECT_EQ(AppLocalizations::of(nullptr).localeName(), QStringLiteral("ru"));
    // The lambda refers to a local of this test, so it is replaced before ru goes away; a later
    // call could otherwise reach a dead object.
    AppLocalizations::setScope({});
}

}  // namespace
}  // namespace kestu
