/*
 * Splits locale strings into codes and replaces deprecated language codes by binary search in a
 * sorted table. The two steps are separate: parse only lowers the case of the language, so "iw_IL"
 * keeps "iw" until someone passes it to canonicalLanguageCode. toString joins the codes again and
 * leaves out empty ones.
 */
#include "app/l10n/locale_tag.h"

#include <QtCore/QStringList>

#include <algorithm>
#include <array>
#include <string_view>

namespace kestu {

namespace {

struct Replacement {
    std::u16string_view deprecated;
    std::u16string_view current;
};

// The language subtags that the IANA registry marks deprecated with a preferred value.
constexpr auto deprecatedLanguages = std::to_array<Replacement>({
    {u"aam", u"aas"}, {u"adp", u"dz"},  {u"aue", u"ktz"}, {u"ayx", u"nun"}, {u"bgm", u"bcg"}, {u"bjd", u"drl"},
    {u"ccq", u"rki"}, {u"cjr", u"mom"}, {u"cka", u"cmr"}, {u"cmk", u"xch"}, {u"coy", u"pij"}, {u"cqu", u"quh"},
    {u"drh", u"khk"}, {u"drw", u"prs"}, {u"gav", u"dev"}, {u"gfx", u"vaj"}, {u"ggn", u"gvr"}, {u"gti", u"nyc"},
    {u"guv", u"duz"}, {u"hrr", u"jal"}, {u"ibi", u"opa"}, {u"ilw", u"gal"}, {u"in", u"id"},   {u"iw", u"he"},
    {u"jeg", u"oyb"}, {u"ji", u"yi"},   {u"jw", u"jv"},   {u"kgc", u"tdf"}, {u"kgh", u"kml"}, {u"koj", u"kwv"},
    {u"krm", u"bmf"}, {u"ktr", u"dtp"}, {u"kvs", u"gdj"}, {u"kwq", u"yam"}, {u"kxe", u"tvd"}, {u"kzj", u"dtp"},
    {u"kzt", u"dtp"}, {u"lii", u"raq"}, {u"lmm", u"rmx"}, {u"meg", u"cir"}, {u"mo", u"ro"},   {u"mst", u"mry"},
    {u"mwj", u"vaj"}, {u"myt", u"mry"}, {u"nad", u"xny"}, {u"ncp", u"kdz"}, {u"nnx", u"ngv"}, {u"nts", u"pij"},
    {u"oun", u"vaj"}, {u"pcr", u"adx"}, {u"pmc", u"huw"}, {u"pmu", u"phr"}, {u"ppa", u"bfy"}, {u"ppr", u"lcq"},
    {u"pry", u"prt"}, {u"puz", u"pub"}, {u"sca", u"hle"}, {u"skk", u"oyb"}, {u"tdu", u"dtp"}, {u"thc", u"tpo"},
    {u"thx", u"oyb"}, {u"tie", u"ras"}, {u"tkk", u"twm"}, {u"tlw", u"weo"}, {u"tmp", u"tyj"}, {u"tne", u"kak"},
    {u"tnf", u"prs"}, {u"tsf", u"taj"}, {u"uok", u"ema"}, {u"xba", u"cax"}, {u"xia", u"acn"}, {u"xkh", u"waw"},
    {u"xsj", u"suj"}, {u"ybd", u"rki"}, {u"yma", u"lrr"}, {u"ymt", u"mtm"}, {u"yos", u"zom"}, {u"yuu", u"yug"},
});

// The binary search in canonicalLanguageCode needs this order. An entry added out of place stops
// the build instead of making lookups miss.
static_assert(std::is_sorted(deprecatedLanguages.begin(), deprecatedLanguages.end(),
                             [](const Replacement& a, const Replacement& b) { return a.deprecated < b.deprecated; }));

// Accepts ASCII letters alone, unlike QChar::isLetter. An empty view gives true, so callers test
// the size first; the same holds for isDigits.
bool isAlpha(QStringView s)
{
    return std::all_of(s.begin(), s.end(),
                       [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); });
}

bool isDigits(QStringView s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

QString canonicalLanguageCode(QStringView code)
{
    // Views the same UTF-16 units without a copy. The match is exact, so "IW" comes back
    // unchanged; parse has already lowered the case of its codes.
    const std::u16string_view key(reinterpret_cast<const char16_t*>(code.utf16()), size_t(code.size()));
    const auto it = std::lower_bound(deprecatedLanguages.begin(), deprecatedLanguages.end(), key,
                                     [](const Replacement& r, std::u16string_view k) { return r.deprecated < k; });
    // lower_bound gives the first entry not less than the key, which may be a different code: "en"
    // lands on "gav". Hence the test for equality.
    if (it != deprecatedLanguages.end() && it->deprecated == key)
        return QString::fromUtf16(it->current.data(), qsizetype(it->current.size()));
    return code.toString();
}

Locale Locale::parse(QStringView tag)
{
    // "en_US.UTF-8@euro": the encoding and the modifier are no part of the locale.
    for (const char16_t stop : {u'.', u'@'}) {
        const auto at = tag.indexOf(QChar(stop));
        if (at >= 0)
            tag = tag.left(at);
    }
    QString text = tag.toString();
    text.replace(u'-', u'_');
    // The parts are views into text, which must stay alive and unchanged while they are used.
    // Splitting an empty text still gives one empty part, so first() is valid and the language
    // becomes empty.
    const auto parts = QStringView(text).split(u'_');

    Locale locale;
    locale.languageCode = parts.first().toString().toLower();
    qsizetype next = 1;
    // A script is four letters directly after the language. next moves on only when one is found,
    // so the country is part 2 in "zh_Hant_TW" but part 1 in "pt_BR".
    if (next < parts.size() && parts[next].size() == 4 && isAlpha(parts[next])) {
        const QStringView script = parts[next++];
        locale.scriptCode = script.left(1).toString().toUpper() + script.mid(1).toString().toLower();
    }
    if (next < parts.size()) {
        const QStringView country = parts[next];
        // Two letters or three digits, as in "es_419". Anything else here leaves the country
        // empty, and later parts are not looked at.
        if ((country.size() == 2 && isAlpha(country)) || (country.size() == 3 && isDigits(country)))
            locale.countryCode = country.toString().toUpper();
    }
    return locale;
}

QString Locale::toString() const
{
    QStringList parts{languageCode};
    if (!scriptCode.isEmpty())
        parts << scriptCode;
    if (!countryCode.isEmpty())
        parts << countryCode;
    return parts.join(u'_');
}

}  // namespace kestu
