// The user's language: one of the catalogue's 13, or none to follow the system.
//
// The choice lives in `localeNotifier`, is saved under "kestu.locale" (the
// language code, or the empty text for following the system) and decides which
// catalogue `appStrings` gives to code that has no screen.
#pragma once

#include "app/l10n/app_localizations.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace kestu {

// The chosen locale (a language code alone), or none for following the system.
class LocaleNotifier : public QObject {
    Q_OBJECT
public:
    const std::optional<Locale>& value() const { return _value; }
    // Emits changed() when the value differs.
    void setValue(std::optional<Locale> locale);

signals:
    void changed();

private:
    std::optional<Locale> _value;
};

LocaleNotifier& localeNotifier();

// Chooses a language (none: follow the system) and returns the same value.
std::optional<Locale> setLocale(std::optional<Locale> locale);

// Start-up: builds the catalogue of each supported language and its own name,
// takes the saved choice, and from then on saves every change. A saved code
// outside the 13 is not taken: the system's languages decide instead.
void loadSavedLocale();

// The first supported locale whose language (after the replacement of
// deprecated codes) is that of a preferred locale, walking the preferred ones in
// order; English when none matches. Script and country play no part.
Locale resolveLocale(const QList<Locale>& preferred, const QList<Locale>& supported);

// The catalogue of the current language, for code without a screen. Follows
// the system's languages when nothing is chosen; never fails.
const AppLocalizations& appStrings();

// Language code to the language's own name ("de" -> "Deutsch"), from each
// catalogue; read on the first call.
const QHash<QString, QString>& languageEndonyms();

// The system's preferred locales, most preferred first.
QList<Locale> systemLocales();

// For tests: where the system's preferred locales come from (null: the
// system), and a return to the state before loadSavedLocale.
void setSystemLocalesSource(std::function<QList<Locale>()> source);
void resetLocaleState();

}  // namespace kestu
