/*
 * Turns server-written post text into what the user reads. A text with "{{" is scanned once from
 * left to right: the regular expression cuts each token into key and argument, the key picks a
 * catalogue string, a count or a date, and the stretches between tokens are copied unchanged. A
 * token that cannot be resolved comes out as it was written, so no text is lost. Nothing here
 * keeps state apart from the compiled pattern and the key table.
 */
#include "app/feed/post_l10n.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>

#include "app/l10n/app_localizations.h"

namespace kestu {

bool russianUi(const AppLocalizations& strings)
{
    // A prefix test, so a name with a region such as "ru_RU" counts as well as plain "ru".
    return strings.localeName().startsWith(QLatin1String("ru"));
}

QString russianOrEnglish(const AppLocalizations& strings, const QString& russian, const QString& english)
{
    return russianUi(strings) ? russian : english;
}

namespace {

const QRegularExpression& postTokenPattern()
{
    // Group 1 is the key, group 2 the optional argument: "{{more|3}}" gives "more" and "3". A key
    // with a capital or a digit does not match, nor does an argument holding "}", so such text
    // stays as it is. Static, so the pattern is built once.
    static const QRegularExpression pattern(QStringLiteral(R"(\{\{([a-z_.]+)(?:\|([^}]*))?\}\})"));
    return pattern;
}

QString postTokenDate(const QString& argument, const AppLocalizations& strings)
{
    QDate date = QDate::fromString(argument, Qt::ISODate);
    if (!date.isValid()) {
        const QDateTime moment = QDateTime::fromString(argument, Qt::ISODate);
        if (moment.isValid())
            date = moment.date();
    }
    // An argument that is neither a date nor a date with time is shown raw.
    if (!date.isValid())
        return argument;
    QLocale locale(strings.localeName());
    // QLocale falls back to the C locale for a name it does not know; the default locale then
    // names the day and month. In English "2026-03-05" reads "Thursday, 5 March".
    if (locale.language() == QLocale::C)
        locale = QLocale();
    return locale.toString(date, QStringLiteral("dddd, d MMMM"));
}

QString postTokenText(const QString& key, const QString& argument, const QString& whole,
                      const AppLocalizations& strings)
{
    using Fixed = QString (AppLocalizations::*)() const;
    // Member pointers, so the text is fetched from the catalogue passed in on each call and
    // follows its language.
    static const std::pair<const char*, Fixed> fixed[] = {
        {"sports.schedule", &AppLocalizations::botSportsSchedule},
        {"sports.results", &AppLocalizations::botSportsResults},
        {"sports.nothing", &AppLocalizations::botSportsNothing},
        {"sports.nothing_finished", &AppLocalizations::botSportsNothingFinished},
        {"esports.schedule", &AppLocalizations::botEsportsSchedule},
        {"esports.results", &AppLocalizations::botEsportsResults},
        {"esports.nothing", &AppLocalizations::botEsportsNothing},
        {"sport.football", &AppLocalizations::botSportFootball},
        {"sport.basketball", &AppLocalizations::botSportBasketball},
        {"sport.hockey", &AppLocalizations::botSportHockey},
        {"sport.tennis", &AppLocalizations::botSportTennis},
        {"live", &AppLocalizations::botLive},
        {"not_played", &AppLocalizations::botNotPlayed},
        {"times_msk", &AppLocalizations::botTimesMsk},
    };
    for (const auto& [name, text] : fixed)
        if (key == QLatin1String(name))
            return (strings.*text)();
    if (key == QLatin1String("more")) {
        bool ok = false;
        const qint64 count = argument.toLongLong(&ok);
        // A missing or unreadable count becomes 0 instead of leaving the raw token.
        return strings.botMore(ok ? count : 0);
    }
    if (key == QLatin1String("date"))
        return postTokenDate(argument, strings);
    return whole;
}

}  // namespace

QString localizePost(const QString& text, const AppLocalizations& strings)
{
    if (!text.contains(QLatin1String("{{")))
        return text;
    QString out;
    out.reserve(text.size());
    // `from` is the end of the last token copied. In "A {{live}} B" the first pass copies "A ",
    // adds the live text and sets `from` to 10; the tail " B" follows after the loop. Replacements
    // go straight to `out` and are not scanned again.
    qsizetype from = 0;
    auto matches = postTokenPattern().globalMatch(text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        out += QStringView(text).mid(from, match.capturedStart() - from);
        out += postTokenText(match.captured(1), match.captured(2), match.captured(0), strings);
        from = match.capturedEnd();
    }
    out += QStringView(text).mid(from);
    return out;
}

QString previewPost(const QString& text, const AppLocalizations& strings)
{
    // The marks go after the tokens are replaced, so marks inside a replacement vanish too, and so
    // does an unpaired one.
    return localizePost(text, strings).remove(QStringLiteral("**"));
}

QString postFeedFiltered(const AppLocalizations& strings)
{
    return russianOrEnglish(strings, QStringLiteral("Автоматический фильтр исключил пост из общей ленты"),
                            QStringLiteral("The automatic filter excluded this post from the public feed"));
}

}  // namespace kestu
