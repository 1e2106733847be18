/*
 * Stateless lookups and formatting that turn board columns, member ids and times into display
 * text, with a fallback where nothing fits.
 */
#include "app/spaces/work_helpers.h"

#include <QtCore/QDateTime>

#include "app/protocol/user.h"
#include "kestu_auth.pb.h"

namespace kestu {

QString doneWorkColumn(const QStringList& columns)
{
    if (columns.contains(QStringLiteral("done")))
        return QStringLiteral("done");
    return columns.isEmpty() ? QString() : columns.last();
}

QStringList assigneeNames(std::span<const std::uint64_t> ids, const std::vector<User>& members)
{
    QStringList names;
    names.reserve(qsizetype(ids.size()));
    for (const std::uint64_t id : ids) {
        // A repeated id repeats its name, so the result stays index for index with the ids.
        const auto member =
            std::find_if(members.begin(), members.end(), [id](const User& user) { return user.id() == id; });
        names.append(member != members.end() ? displayName(*member) : u'#' + QString::number(id));
    }
    return names;
}

QString formatClock(const QDateTime& dateTime, const QLocale& locale)
{
    // Uses the device's time zone, whereas workDateText uses the zone passed in.
    return locale.toString(dateTime.toLocalTime().time(), QLocale::ShortFormat);
}

QString workDateText(std::int64_t secs, const QTimeZone& zone)
{
    // Beyond the years 1 to 9999 the date is not drawn (nor overflowed).
    constexpr std::int64_t kFirst = -62135596800;
    constexpr std::int64_t kLast = 253402300799;
    // Zero lies inside the range, so it needs its own test; -1 still draws, as 31.12.1969 in UTC.
    if (secs == 0 || secs < kFirst || secs > kLast)
        return {};
    return QDateTime::fromSecsSinceEpoch(secs, zone).toString(QStringLiteral("dd.MM.yyyy"));
}

}  // namespace kestu
