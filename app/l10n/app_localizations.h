// The catalogue of every text that the application shows, in one of 13 languages.
//
// One class serves all 13 languages: the texts live in generated tables (see
// tools/catalogue_gen.py and the language files beside this header), and each
// key is a member that reads its language's table.
//
// A fixed text is a QString over static storage (QString::fromRawData): reading
// it allocates nothing, and its copies share that storage. A text with
// parameters builds a new QString; integers are set in as plain decimal digits,
// texts unchanged, in one pass, so a parameter that holds "{1}" or "%1" stays as
// it is.
#pragma once

#include "app/l10n/language.h"
#include "app/l10n/locale_tag.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <functional>
#include <initializer_list>
#include <stdexcept>

class QWidget;

namespace kestu {

class AppLocalizations;

// Raised by lookupAppLocalizations for a language outside the 13.
class UnsupportedLocaleError : public std::runtime_error {
public:
    explicit UnsupportedLocaleError(const Locale& locale);
};

// Finds the catalogue for a locale: its language code after the replacement of
// deprecated subtags; script and country play no part. Each call gives a new
// catalogue. Throws UnsupportedLocaleError for any other language.
AppLocalizations lookupAppLocalizations(const Locale& locale);

// How the application root obtains catalogues.
struct AppLocalizationsDelegate {
    bool isSupported(const Locale& locale) const;
    // Complete at once: the catalogue itself, from lookupAppLocalizations.
    AppLocalizations load(const Locale& locale) const;
    // A rebuilt root keeps the catalogues it has.
    bool shouldReload(const AppLocalizationsDelegate&) const { return false; }
};

class AppLocalizations {
public:
    // The canonical code of the catalogue's language ("ar" ... "zh"); it selects
    // the plural rules, and is the language reported to the server.
    QString localeName() const;
    Language language() const { return _language; }

    // The 13 supported locales, by language code alone: ar, de, en, es, fr, hi,
    // id, it, ja, pt, ru, tr, zh.
    static const QList<Locale>& supportedLocales();

    static const AppLocalizationsDelegate delegate;

    // The catalogue of the screens. The application root installs where it comes
    // from (setScope); asking before that is a programming error.
    static const AppLocalizations& of(const QWidget* context);
    static void setScope(std::function<const AppLocalizations&()> current);

    friend bool operator==(const AppLocalizations&, const AppLocalizations&) = default;

#include "app/l10n/app_localizations_keys.inc"

private:
    friend AppLocalizations lookupAppLocalizations(const Locale& locale);
    explicit AppLocalizations(Language language)
        : _language(language)
    {
    }

    // A parameter on its way into a text.
    class Arg {
    public:
        Arg(qint64 number)
            : _number(number)
            , _isNumber(true)
        {
        }
        Arg(QStringView text)
            : _text(text)
        {
        }
        void appendTo(QString& out) const;

    private:
        QStringView _text;
        qint64 _number = 0;
        bool _isNumber = false;
    };

    QString fixedText(int key) const;
    QString formatText(int key, std::initializer_list<Arg> args) const;
    QString pluralText(int pluralKey, qint64 count, std::initializer_list<Arg> args) const;
    static QString format(QStringView text, std::initializer_list<Arg> args);

    Language _language;
};

}  // namespace kestu
