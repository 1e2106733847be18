// The languages of the catalogue.
#pragma once

#include <QtCore/QtGlobal>

namespace kestu {

// In the order of AppLocalizations::supportedLocales().
enum class Language : quint8 { ar, de, en, es, fr, hi, id, it, ja, pt, ru, tr, zh };

inline constexpr int languageCount = 13;

}  // namespace kestu
