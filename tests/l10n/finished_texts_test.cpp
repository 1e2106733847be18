// The texts of the finished groups, read through the catalogue in every
// language: each is there, and each shows every parameter the English shows.
#include "app/l10n/app_localizations.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <vector>

namespace kestu {
namespace {

// key and group only label a failure, while params bounds the loop that asks for markers. call
// fills in the test's own arguments, so the values it passes and those marker looks for have to
// change together.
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

// Finds what parameter param looks like once filled in. Nothing in the entry tells its type, so
// the English text decides: a text shows as its <<place>>, a count as 100 at place 0, and whatever
// is left is taken for an integer, so place 1 gives 9001.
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
            // No argument holds a brace, so one found here belongs to a placeholder that was left
            // unfilled.
            EXPECT_FALSE(text.contains(u'{')) << text.toStdString();
        }
    }
}

QJsonObject languageTexts(const char* code)
{
    QFile file(QStringLiteral(KESTU_L10N_SOURCES "/%1.json").arg(QLatin1String(code)));
    // ASSERT cannot be used in a function that returns a value. After a failed open the object
    // comes back empty, and the caller's check on the forms ends the test.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << code;
    return QJsonDocument::fromJson(file.readAll()).object().value(u"texts").toObject();
}

// The counts of the finished groups, read against the forms of the language's
// own file: the first form of each list that the text has is the one shown.
TEST(FinishedTexts, CountsPickTheFormOfTheirLanguage)
{
    struct Case {
        const char* language;
        qint64 count;
        std::vector<const char*> forms;
    };
    // A second form is the fallback. Russian 5 is many, read as other where the file gives no
    // many; French 0 takes zero if there is one, else one, since French counts 0 with the
    // singular.
    const Case cases[] = {
        {"ar", 0, {"zero", "other"}},
        {"ar", 1, {"one"}},
        {"ar", 2, {"two"}},
        {"ar", 3, {"few"}},
        {"ar", 11, {"many"}},
        {"ar", 100, {"other"}},
        {"ru", 1, {"one"}},
        {"ru", 2, {"few"}},
        {"ru", 5, {"many", "other"}},
        {"ru", 21, {"one"}},
        {"ru", 111, {"many", "other"}},
        {"fr", 0, {"zero", "one"}},
        {"fr", 1, {"one"}},
        {"pt", 0, {"zero", "one"}},
        {"pt", 1, {"one"}},
    };
    struct Key {
        const char* name;
        QString (AppLocalizations::*member)(qint64) const;
    };
    const Key keys[] = {{"profileFollowers", &AppLocalizations::profileFollowers},
                        {"profileMembers", &AppLocalizations::profileMembers}};
    for (const Case& c : cases) {
        const QJsonObject texts = languageTexts(c.language);
        const AppLocalizations l10n = lookupAppLocalizations(Locale::parse(QString::fromLatin1(c.language)));
        for (const Key& key : keys) {
            SCOPED_TRACE(std::string(c.language) + " " + key.name + " " + std::to_string(c.count));
            const QJsonObject forms = texts.value(QLatin1String(key.name)).toObject();
            // ASSERT returns from the test body, so the cases after a failing one are not run.
            ASSERT_FALSE(forms.isEmpty()) << "the language gives no forms of its own";
            QString expected;
            for (const char* form : c.forms) {
                if (forms.contains(QLatin1String(form))) {
                    expected = forms.value(QLatin1String(form)).toString();
                    break;
                }
            }
            ASSERT_FALSE(expected.isEmpty()) << "none of the expected forms is there";
            // A form that says its count in words has no {0} and is compared as it stands.
            expected.replace(QStringLiteral("{0}"), QString::number(c.count));
            EXPECT_EQ((l10n.*key.member)(c.count), expected);
        }
    }
}

}  // namespace
}  // namespace kestu
