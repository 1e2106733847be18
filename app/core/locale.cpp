/*
 * Turns the user's language choice, or the system's languages when there is none, into a catalogue
 * of texts. One static state holds the catalogues, the language names and the saving connection,
 * while the notifier holds the choice. loadSavedLocale fills the state, takes the saved code and
 * then ties later changes to the preferences. appStrings works the language out again on each
 * call, so a change takes effect at the next call.
 */
#include "app/core/locale.h"

#include "app/core/desktop_log.h"
#include "app/core/prefs.h"

#include <QtCore/QLocale>

#include <map>

namespace kestu {

namespace {

const QString localeKey = QStringLiteral("kestu.locale");

struct LocaleState {
    // Language code to its catalogue, kept for the whole run.
    std::map<QString, AppLocalizations> loaded;
    // Empty means not read yet; languageEndonyms fills it.
    QHash<QString, QString> endonyms;
    std::function<QList<Locale>()> systemSource;
    // Kept so that a repeated loadSavedLocale replaces the connection instead of adding a second
    // one.
    QMetaObject::Connection saving;
};

LocaleState& state()
{
    static LocaleState s;
    return s;
}

// The cached catalogue of a supported language, built on first need.
const AppLocalizations& catalogueFor(const Locale& locale)
{
    // Map nodes do not move, so a returned reference stays valid while other languages are added;
    // clearing the map in resetLocaleState ends it.
    auto& loaded = state().loaded;
    const QString code = canonicalLanguageCode(locale.languageCode);
    auto it = loaded.find(code);
    if (it == loaded.end())
        it = loaded.emplace(code, lookupAppLocalizations(locale)).first;
    return it->second;
}

bool isSupported(const QString& code) { return AppLocalizations::delegate.isSupported(Locale{code, {}, {}}); }

}  // namespace

void LocaleNotifier::setValue(std::optional<Locale> locale)
{
    if (locale == _value)
        return;
    _value = std::move(locale);
    emit changed();
}

LocaleNotifier& localeNotifier()
{
    // Never deleted, so it outlives the static objects destroyed at exit.
    static LocaleNotifier* notifier = new LocaleNotifier;
    return *notifier;
}

std::optional<Locale> setLocale(std::optional<Locale> locale)
{
    // Script and country are dropped before the notifier compares values: choosing en-GB and then
    // en emits changed() at most once.
    if (locale)  // a language code alone
        locale = Locale{locale->languageCode, {}, {}};
    localeNotifier().setValue(locale);
    return locale;
}

void loadSavedLocale()
{
    auto& s = state();
    for (const Locale& locale : AppLocalizations::supportedLocales()) {
        const QString code = canonicalLanguageCode(locale.languageCode);
        s.loaded.insert_or_assign(code, AppLocalizations::delegate.load(locale));
    }
    s.endonyms.clear();

    const QString saved = prefs().getString(localeKey).value_or(QString());
    if (!saved.isEmpty()) {
        if (isSupported(saved))
            localeNotifier().setValue(Locale{saved, {}, {}});
        else
            dlog(QStringLiteral("locale: saved language \"%1\" is not offered, following the system").arg(saved));
    }

    // Connected only after the saved choice has been set, so the first load does not write it
    // back. A code that is not offered thus stays stored until the next change.
    QObject::disconnect(s.saving);
    s.saving = QObject::connect(&localeNotifier(), &LocaleNotifier::changed, [] {
        const auto& value = localeNotifier().value();
        prefs().setString(localeKey, value ? canonicalLanguageCode(value->languageCode) : QString());
    });
    AppLocalizations::setScope([]() -> const AppLocalizations& { return appStrings(); });
}

Locale resolveLocale(const QList<Locale>& preferred, const QList<Locale>& supported)
{
    // The user's order wins over the catalogue's: with de-AT, fr preferred and fr, de supported,
    // the result is de.
    for (const Locale& wanted : preferred) {
        const QString code = canonicalLanguageCode(wanted.languageCode);
        for (const Locale& offered : supported) {
            if (canonicalLanguageCode(offered.languageCode) == code)
                return offered;
        }
    }
    return Locale{QStringLiteral("en"), {}, {}};
}

const AppLocalizations& appStrings()
{
    const auto& chosen = localeNotifier().value();
    // A choice outside the 13 cannot come from the language screen; it follows
    // the system rather than failing every caller.
    if (chosen && isSupported(chosen->languageCode))
        return catalogueFor(*chosen);
    return catalogueFor(resolveLocale(systemLocales(), AppLocalizations::supportedLocales()));
}

// Read on first need, not at start: each name lies in its own language's
// tables, so reading all 13 maps pages of every language's share of them.
const QHash<QString, QString>& languageEndonyms()
{
    auto& s = state();
    if (s.endonyms.isEmpty()) {
        for (const Locale& locale : AppLocalizations::supportedLocales())
            s.endonyms.insert(canonicalLanguageCode(locale.languageCode), catalogueFor(locale).languageName());
    }
    return s.endonyms;
}

QList<Locale> systemLocales()
{
    if (state().systemSource)
        return state().systemSource();
    QList<Locale> locales;
    for (const QString& tag : QLocale::system().uiLanguages())
        locales.append(Locale::parse(tag));
    return locales;
}

void setSystemLocalesSource(std::function<QList<Locale>()> source) { state().systemSource = std::move(source); }

void resetLocaleState()
{
    auto& s = state();
    // Comes before the value is cleared below; otherwise the reset would overwrite the saved
    // choice with an empty text.
    QObject::disconnect(s.saving);
    s.loaded.clear();
    s.endonyms.clear();
    s.systemSource = nullptr;
    AppLocalizations::setScope({});
    localeNotifier().setValue(std::nullopt);
}

}  // namespace kestu
