// A locale as the catalogue sees it: language, script and country codes.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringView>

namespace kestu {

struct Locale {
    QString languageCode;
    QString scriptCode;   // "Hant", or empty
    QString countryCode;  // "BR", or empty

    // Reads "pt_BR", "zh-Hant-TW" or "en_US.UTF-8": the codes in canonical case;
    // variants, encodings and modifiers are dropped.
    static Locale parse(QStringView tag);

    // The codes joined by underscores: "zh_Hant_TW".
    QString toString() const;

    friend bool operator==(const Locale&, const Locale&) = default;
};

// The current code for a deprecated language subtag ("in" -> "id", "iw" -> "he");
// any other code unchanged.
QString canonicalLanguageCode(QStringView code);

}  // namespace kestu
