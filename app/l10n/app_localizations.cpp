/*
 * Resolves a locale to a Language and reads that language's texts from the shared generated
 * tables. A catalogue object holds just its Language, so a lookup goes from languageTables by
 * language to a TextRef by key, and from there to a slice of textData. Texts with parameters then
 * pass through format; count texts first pick one of six forms through pluralForm. The catalogue
 * for the screens comes from one process-wide function, which setScope stores and of calls.
 */
#include "app/l10n/app_localizations.h"

#include "app/l10n/catalogue_tables.h"
#include "app/l10n/plural_rules.h"

#include <array>
#include <charconv>

namespace kestu {

namespace {

using l10n::detail::TextRef;

// Indexed by Language, so the order must match the enum: lookupAppLocalizations casts the index of
// a hit straight to Language.
constexpr std::array<const char16_t*, languageCount> codes = {
    u"ar", u"de", u"en", u"es", u"fr", u"hi", u"id", u"it", u"ja", u"pt", u"ru", u"tr", u"zh",
};

QStringView view(const TextRef& ref) { return QStringView(l10n::detail::textData + ref.offset, qsizetype(ref.size)); }

// A function-local static is built on first use, so setScope works even during the initialisation
// of other statics.
std::function<const AppLocalizations&()>& scope()
{
    static std::function<const AppLocalizations&()> current;
    return current;
}

QString unsupportedMessage(const Locale& locale)
{
    return QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"") + locale.toString() +
           QStringLiteral("\". This is likely an issue with the localizations generation tool. "
                          "Please report it to the makers of the catalogue generator, with a "
                          "sample application that shows it and the generator's configuration.");
}

}  // namespace

UnsupportedLocaleError::UnsupportedLocaleError(const Locale& locale)
    : std::runtime_error(unsupportedMessage(locale).toStdString())
{
}

AppLocalizations lookupAppLocalizations(const Locale& locale)
{
    // Deprecated codes are replaced before the search, so "in" finds Indonesian under "id". The
    // comparison is case-sensitive: "EN" matches nothing.
    const QString code = canonicalLanguageCode(locale.languageCode);
    for (int i = 0; i < languageCount; ++i) {
        if (code == QStringView(codes[size_t(i)]))
            return AppLocalizations(Language(i));
    }
    throw UnsupportedLocaleError(locale);
}

bool AppLocalizationsDelegate::isSupported(const Locale& locale) const
{
    const QString code = canonicalLanguageCode(locale.languageCode);
    return std::any_of(codes.begin(), codes.end(), [&](const char16_t* c) { return code == QStringView(c); });
}

AppLocalizations AppLocalizationsDelegate::load(const Locale& locale) const { return lookupAppLocalizations(locale); }

const AppLocalizationsDelegate AppLocalizations::delegate;

QString AppLocalizations::localeName() const
{
    const char16_t* code = codes[size_t(_language)];
    // Wraps the literal without copying it. The fixed length of 2 relies on every entry of codes
    // having two letters.
    return QString::fromRawData(reinterpret_cast<const QChar*>(code), 2);
}

const QList<Locale>& AppLocalizations::supportedLocales()
{
    static const QList<Locale> locales = [] {
        QList<Locale> list;
        for (const char16_t* code : codes)
            list.append(Locale{QString::fromUtf16(code), {}, {}});
        return list;
    }();
    return locales;
}

const AppLocalizations& AppLocalizations::of(const QWidget*)
{
    const auto& current = scope();
    Q_ASSERT_X(current, "AppLocalizations::of", "no catalogue installed by the application root");
    // Reached without a scope where Q_ASSERT_X is compiled out; English then stands in.
    if (!current) {
        static const AppLocalizations english(Language::en);
        return english;
    }
    return current();
}

void AppLocalizations::setScope(std::function<const AppLocalizations&()> current) { scope() = std::move(current); }

void AppLocalizations::Arg::appendTo(QString& out) const
{
    if (!_isNumber) {
        out.append(_text);
        return;
    }
    // The longest qint64 takes 20 characters with its minus sign. to_chars writes no terminating
    // zero, so the length comes from the end pointer.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, _number).ptr;
    out.append(QLatin1StringView(digits, end - digits));
}

QString AppLocalizations::fixedText(int key) const
{
    const TextRef& ref = l10n::detail::languageTables[int(_language)].keys[key];
    return QString::fromRawData(reinterpret_cast<const QChar*>(l10n::detail::textData + ref.offset),
                                qsizetype(ref.size));
}

// Copies the text up to each "{", then either the argument or the brace itself. "{0} of {1}" with
// 3 and 10 gives "3 of 10". Arguments go straight to out and are not scanned again, which is why
// braces inside them stay as they are.
QString AppLocalizations::format(QStringView text, std::initializer_list<Arg> args)
{
    QString out;
    out.reserve(text.size() + 16 * qsizetype(args.size()));
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(u'{', i);
        if (open < 0) {
            out.append(text.mid(i));
            break;
        }
        out.append(text.mid(i, open - i));
        // A placeholder is "{" digits "}"; anything else stands for itself.
        qsizetype close = open + 1;
        size_t index = 0;
        // The limit on index keeps a long run of digits from overflowing: "{1234}" stops at 123
        // with "4" next instead of "}", so it is copied as plain text.
        while (close < text.size() && text[close] >= u'0' && text[close] <= u'9' && index < 100)
            index = index * 10 + size_t(text[close++].unicode() - u'0');
        if (close > open + 1 && close < text.size() && text[close] == u'}' && index < args.size()) {
            args.begin()[index].appendTo(out);
            i = close + 1;
        } else {
            out.append(text[open]);
            i = open + 1;
        }
    }
    return out;
}

QString AppLocalizations::formatText(int key, std::initializer_list<Arg> args) const
{
    const TextRef& ref = l10n::detail::languageTables[int(_language)].keys[key];
    return format(view(ref), args);
}

QString AppLocalizations::pluralText(int pluralKey, qint64 count, std::initializer_list<Arg> args) const
{
    // Each plural key owns six consecutive entries, so key 2 starts at entry 12. pluralForm can
    // return other without testing that it is present, so every count text must have that form.
    const TextRef* forms = l10n::detail::languageTables[int(_language)].forms + pluralKey * 6;
    std::array<bool, 6> present{};
    for (size_t i = 0; i < present.size(); ++i)
        present[i] = forms[i].offset != l10n::detail::noText;
    const PluralCategory form = pluralForm(_language, count, present);
    return format(view(forms[size_t(form)]), args);
}

}  // namespace kestu
