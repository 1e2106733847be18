/*
 * Builds the board's filter in a normal form and tests cards against it. The constructor tidies
 * its input once, so the other methods can count on lists without repeats and a priority from 0 to
 * 2. A changed filter is a new object made through that same constructor.
 */
#include "app/screens/work/board/work_filter.h"

#include <algorithm>
#include <set>

#include "app/spaces/work_helpers.h"

namespace kestu {

WorkFilter::WorkFilter(std::vector<std::uint64_t> people, QStringList tags, int minPriority)
    : _minPriority(std::clamp(minPriority, 0, 2))
{
    std::set<std::uint64_t> seen;
    for (std::uint64_t id : people)
        if (seen.insert(id).second)
            _people.push_back(id);
    tags.removeDuplicates();
    _tags = std::move(tags);
}

bool WorkFilter::admits(const WorkTask& task) const
{
    // An empty list asks nothing. With people 3 and 5 chosen, a card assigned to 5 and 9 passes,
    // while a card with no assignees fails.
    if (!_people.empty() && std::none_of(task.assignee_ids().begin(), task.assignee_ids().end(), [&](std::uint64_t id) {
            return std::find(_people.begin(), _people.end(), id) != _people.end();
        }))
        return false;
    if (!_tags.isEmpty() && std::none_of(task.tags().begin(), task.tags().end(), [&](const std::string& tag) {
            return _tags.contains(QString::fromStdString(tag), Qt::CaseSensitive);
        }))
        return false;
    return task.priority() >= _minPriority;
}

QString WorkFilter::describe(const std::vector<User>& members) const
{
    QStringList parts;
    if (!_people.empty())
        parts << assigneeNames(_people, members).join(QStringLiteral(", "));
    if (!_tags.isEmpty()) {
        QStringList tagged;
        for (const QString& tag : _tags)
            tagged << QLatin1Char('#') + tag;
        parts << tagged.join(QLatin1Char(' '));
    }
    if (_minPriority > 0)
        parts << QString(_minPriority >= 2 ? QStringLiteral("⚑⚑") : QStringLiteral("⚑"));
    return parts.join(QStringLiteral(" · "));
}

// A missing argument keeps the present value, whereas a given but empty list clears that part of
// the filter.
WorkFilter WorkFilter::copyWith(std::optional<std::vector<std::uint64_t>> people, std::optional<QStringList> tags,
                                std::optional<int> minPriority) const
{
    return WorkFilter(people ? std::move(*people) : _people, tags ? std::move(*tags) : _tags,
                      minPriority.value_or(_minPriority));
}

}  // namespace kestu
