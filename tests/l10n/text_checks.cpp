/*
 * Compares the app's localised texts with what the tests expect of them. For plural forms, a
 * language's catalogue is looked up, its count texts are called through member pointers, and the
 * results are compared with the number masked. For keys kept in English, the JSON sources are read
 * instead and each language's keepEnglish list is held against the expected map.
 */
#include "tests/l10n/text_checks.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QSet>

namespace kestu::textchecks {

AppLocalizations catalogue(const char* tag) { return lookupAppLocalizations(Locale::parse(QString::fromUtf8(tag))); }

std::string words(const AppLocalizations& l10n, CountText key, qint64 count)
{
    QString text = (l10n.*key)(count);
    // Masks every occurrence of the digits, so "5 bots" for 5 and "7 bots" for 7 both become "#
    // bots" and compare equal.
    return text.replace(QString::number(count), QStringLiteral("#")).toStdString();
}

void expectCountForms(std::initializer_list<CountForms> cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.key);
        const AppLocalizations l10n = catalogue(c.language);
        for (size_t i = 0; i < c.forms.size(); ++i) {
            const std::vector<qint64>& group = c.forms[i];
            for (const qint64 n : group) {
                SCOPED_TRACE(n);
                const QString text = (l10n.*c.call)(n);
                EXPECT_FALSE(text.trimmed().isEmpty());
                EXPECT_EQ(words(l10n, c.call, n), words(l10n, c.call, group.front())) << text.toStdString();
                // A form that serves several counts shows which one.
                if (group.size() > 1) {
                    EXPECT_TRUE(text.contains(QString::number(n))) << text.toStdString();
                }
            }
            // Starting at i + 1 compares each pair of groups once: three groups give 0-1, 0-2 and
            // 1-2. Both groups need at least one count, because front() is read from each.
            for (size_t j = i + 1; j < c.forms.size(); ++j) {
                EXPECT_NE(words(l10n, c.call, group.front()), words(l10n, c.call, c.forms[j].front()))
                    << group.front() << " and " << c.forms[j].front() << " share a form";
            }
        }
    }
}

QJsonObject readCatalogueFile(const QString& name)
{
    QFile file(QStringLiteral(KESTU_L10N_SOURCES "/") + name);
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QJsonDocument::fromJson(file.readAll()).object();
}

QStringList translatedLanguages() { return {"ar", "de", "es", "fr", "hi", "id", "it", "ja", "pt", "ru", "tr", "zh"}; }

void expectKeptInEnglish(std::initializer_list<const char*> groups, int expectedKeys,
                         const std::map<QString, QStringList>& shownInEnglish)
{
    const QJsonObject all = readCatalogueFile(QStringLiteral("text_groups.json")).value(u"groups").toObject();
    QStringList keys;
    for (const char* group : groups) {
        for (const auto& key : all.value(QLatin1String(group)).toArray())
            keys << key.toString();
    }
    // An unknown group name adds no keys, so the total catches it here. ASSERT leaves only this
    // function, not the calling test.
    ASSERT_EQ(keys.size(), expectedKeys);
    for (const QString& language : translatedLanguages()) {
        const QJsonObject file = readCatalogueFile(language + QStringLiteral(".json"));
        QSet<QString> kept;
        for (const auto& key : file.value(u"keepEnglish").toArray())
            kept.insert(key.toString());
        for (const QString& key : keys) {
            const auto listed = shownInEnglish.find(key);
            // A key absent from the map is expected in no language's keepEnglish list.
            const bool english = listed != shownInEnglish.end() && listed->second.contains(language);
            EXPECT_EQ(kept.contains(key), english) << language.toStdString() << " " << key.toStdString();
        }
    }
}

}  // namespace kestu::textchecks
