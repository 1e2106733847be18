// Small routines the board, the calendar and the task and event views share.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <QtCore/QLocale>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTimeZone>

class QDateTime;

namespace kestu {
class User;

// The column that holds finished tasks: "done" when the board has one, else
// its last column; empty for a board without columns.
QString doneWorkColumn(const QStringList& columns);

// One name per id, in the ids' order: the member's display name, or "#" and
// the id for someone who is not a member.
QStringList assigneeNames(std::span<const std::uint64_t> ids, const std::vector<User>& members);

// The local hour and minute in the locale's short time-of-day form (24-hour
// or with AM/PM, as the locale has it).
QString formatClock(const QDateTime& dateTime, const QLocale& locale = QLocale());

// The local date of a time of the workspace as day.month.year ("05.03.2025");
// empty for no time (0) and for a time no calendar holds.
QString workDateText(std::int64_t secs, const QTimeZone& zone);

}  // namespace kestu
