// The tables that tools/catalogue_gen.py generates from the language files.
#pragma once

#include "app/l10n/language.h"

#include <QtCore/QtGlobal>

namespace kestu::l10n::detail {

// A text inside textData, counted in UTF-16 units (a 0 follows each text).
struct TextRef {
    quint32 offset;
    quint32 size;
};

// A plural form that a language's text does not have.
inline constexpr quint32 noText = 0xFFFFFFFFu;

struct LanguageTables {
    const TextRef* keys;   // per key; a count text's entry is its other form
    const TextRef* forms;  // per count text, six forms in PluralCategory order
};

extern const int keyCount;
extern const int pluralKeyCount;
extern const char16_t textData[];
extern const LanguageTables languageTables[languageCount];

}  // namespace kestu::l10n::detail
