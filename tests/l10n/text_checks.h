// Checks shared by the per-area text tests: how the counts pick their forms,
// and which keys a language shows in English.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include "app/l10n/app_localizations.h"

namespace kestu::textchecks {

AppLocalizations catalogue(const char* tag);

using CountText = QString (AppLocalizations::*)(qint64) const;

// The words of a count text with the count itself taken out, so that two
// counts read the same words exactly when they take the same form.
std::string words(const AppLocalizations& l10n, CountText key, qint64 count);

struct CountForms {
    const char* language;
    const char* key;
    CountText call;
    // Counts of one group share a form; each group has a form of its own.
    std::vector<std::vector<qint64>> forms;
};

// Every count of a group reads the group's words (and shows its number when
// the form serves several counts); no two groups share a form.
void expectCountForms(std::initializer_list<CountForms> cases);

// A language file (or text_groups.json) from the catalogue's sources.
QJsonObject readCatalogueFile(const QString& name);

// The twelve translated languages.
QStringList translatedLanguages();

// Of the keys of `groups` (`expectedKeys` of them), a language keeps exactly
// those in English that `shownInEnglish` lists for it.
void expectKeptInEnglish(std::initializer_list<const char*> groups, int expectedKeys,
                         const std::map<QString, QStringList>& shownInEnglish);

}  // namespace kestu::textchecks
