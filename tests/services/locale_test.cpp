/*
 * Checks how the interface language is picked: from the system's preferred list while nothing is
 * chosen, and from the stored choice once there is one. Resolution is tested first as a plain
 * function; the fixture then drives the shared locale state together with a preference store in a
 * temporary folder and a system list the test can change. The store has to be open before
 * loadSavedLocale() reads it.
 */
#include "app/core/locale.h"

#include "app/core/prefs.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

namespace kestu {
namespace {

QList<Locale> locales(std::initializer_list<const char*> tags)
{
    QList<Locale> list;
    for (const char* tag : tags)
        list.append(Locale::parse(QString::fromUtf8(tag)));
    return list;
}

class LocaleChoice : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_dir.isValid());
        openStore();
        resetLocaleState();
        // The lambda reads _system when it is called and does not copy it, so a test changes the
        // system languages by assigning to the member.
        setSystemLocalesSource([this] { return _system; });
    }

    void TearDown() override
    {
        resetLocaleState();
        setPrefs(nullptr);
    }

    // A fresh store over the same file: what the next start reads.
    void openStore()
    {
        // Without this step the new store would be built while the old one is still installed,
        // because an argument is evaluated before its call.
        setPrefs(nullptr);
        setPrefs(std::make_unique<Prefs>(_dir.path()));
    }

    void restart()
    {
        // The next store sees only what is in the file, so pending writes have to go out first.
        ASSERT_TRUE(prefs().flush());
        resetLocaleState();
        setSystemLocalesSource([this] { return _system; });
        openStore();
        loadSavedLocale();
    }

    QTemporaryDir _dir;
    QList<Locale> _system = locales({"en-US"});
};

TEST(ResolveLocale, FirstPreferredLanguageThatIsSupported)
{
    struct Case {
        QList<Locale> preferred;
        const char* answer;
    };
    // "sw" is not supported, so the search moves on to "fr". "in" and "iw" are the old codes of
    // Indonesian and Hebrew: the first is answered as "id", the second has no strings here and
    // ends at "en", as does an empty list.
    const Case cases[] = {
        {locales({"pt-BR", "en-US"}), "pt"}, {locales({"sw", "fr"}), "fr"}, {locales({"in"}), "id"},
        {locales({"zh-Hant-TW"}), "zh"},     {locales({"iw", "xx"}), "en"}, {{}, "en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(resolveLocale(c.preferred, AppLocalizations::supportedLocales()).languageCode,
                  QString::fromUtf8(c.answer));
    }
    // The answer is the supported locale itself, not the preferred one.
    const Locale answer = resolveLocale(locales({"de-AT"}), locales({"en", "de"}));
    EXPECT_EQ(answer, (Locale{"de", {}, {}}));
}

TEST_F(LocaleChoice, FollowsTheSystemUntilALanguageIsChosen)
{
    _system = locales({"pt-BR", "en-US"});
    loadSavedLocale();
    EXPECT_FALSE(localeNotifier().value());
    EXPECT_EQ(appStrings().localeName(), QStringLiteral("pt"));
    // Nothing is reloaded between this change and the check: while no language is chosen,
    // appStrings() has to follow the list as it is now.
    _system = locales({"sw", "fr"});
    EXPECT_EQ(appStrings().localeName(), QStringLiteral("fr"));
    _system = locales({"in"});
    EXPECT_EQ(appStrings().localeName(), QStringLiteral("id"));
    _system = locales({"sw"});
    EXPECT_EQ(appStrings().localeName(), QStringLiteral("en"));

    EXPECT_EQ(setLocale(Locale{"ru", {}, "RU"}), (Locale{"ru", {}, {}}));
    EXPECT_EQ(appStrings().localeName(), QStringLiteral("ru"));
    EXPECT_EQ(AppLocalizations::of(nullptr).localeName(), QStringLiteral("ru"));
}

TEST_F(LocaleChoice, TheChoiceIsSavedAndComesBackAtTheNextStart)
{
    loadSavedLocale();
    setLocale(Locale{"de", {}, {}});
    EXPECT_EQ(prefs().getString("kestu.locale"), QStringLiteral("de"));
    restart();
    EXPECT_EQ(localeNotifier().value(), (Locale{"de", {}, {}}));
    EXPECT_EQ(appStrings().localeName(), QStringLiteral("de"));

    // Following the system again saves the empty text.
    EXPECT_EQ(setLocale(std::nullopt), std::nullopt);
    // A null QString equals an empty one in Qt, so this check does not tell the two apart.
    EXPECT_EQ(prefs().getString("kestu.locale"), QString());
    _system = locales({"ja"});
    restart();
    EXPECT_FALSE(localeNotifier().value());
    EXPECT_EQ(appStrings().localeName(), QStringLiteral("ja"));
}

TEST_F(LocaleChoice, SavesTheCurrentCodeOfADeprecatedOne)
{
    loadSavedLocale();
    setLocale(Locale{"in", {}, {}});
    EXPECT_EQ(prefs().getString("kestu.locale"), QStringLiteral("id"));
    EXPECT_EQ(appStrings().localeName(), QStringLiteral("id"));
}

TEST_F(LocaleChoice, ASavedLanguageOutsideTheCatalogueFollowsTheSystem)
{
    // An unknown word, a real language without strings and an unknown tag with a region all have
    // to end as no choice at all.
    for (const char* saved : {"kestu", "he", "xx_YY"}) {
        SCOPED_TRACE(saved);
        prefs().setString("kestu.locale", QString::fromUtf8(saved));
        _system = locales({"fr-CA"});
        restart();
        EXPECT_FALSE(localeNotifier().value());
        EXPECT_EQ(appStrings().localeName(), QStringLiteral("fr"));
        _system = locales({"sw"});
        EXPECT_EQ(appStrings().localeName(), QStringLiteral("en"));
    }
    // A choice outside the catalogue set by code does not make appStrings fail.
    setLocale(Locale{"he", {}, {}});
    EXPECT_NO_THROW(appStrings());
    EXPECT_EQ(appStrings().localeName(), QStringLiteral("en"));
}

TEST_F(LocaleChoice, TellsListenersOfEachChange)
{
    loadSavedLocale();
    QSignalSpy changed(&localeNotifier(), &LocaleNotifier::changed);
    setLocale(Locale{"es", {}, {}});
    setLocale(Locale{"es", {}, "MX"});  // the same language
    setLocale(std::nullopt);
    // The change to "es" and the return to the system count; "es-MX" resolves to the "es" already
    // set and is silent.
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(LocaleChoice, NamesEveryLanguageInItsOwnLanguage)
{
    _system = locales({"de"});
    loadSavedLocale();
    const auto& names = languageEndonyms();
    // The system language is German here, yet each name checked stays in its own language. Adding
    // a language means raising this number.
    EXPECT_EQ(names.size(), 13);
    EXPECT_EQ(names.value("ru"), QString::fromUtf8("Русский"));
    EXPECT_EQ(names.value("zh"), QString::fromUtf8("简体中文"));
    EXPECT_EQ(names.value("id"), QStringLiteral("Bahasa Indonesia"));
    EXPECT_EQ(names.value("de"), QStringLiteral("Deutsch"));
}

}  // namespace
}  // namespace kestu
