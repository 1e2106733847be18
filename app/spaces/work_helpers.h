// Small routines the board, the calendar and the task and event views share.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <QtCore/QLocale>
#include <QtCore/QString>
#include <QtCore/QStringList>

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

}  // namespace kestu
