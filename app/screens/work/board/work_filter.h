// What narrows the task board: the people a card must be assigned to, the
// tags it must carry, the lowest importance it must have. Lives only while
// the board is shown; nothing of it is stored or sent.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QtCore/QString>
#include <QtCore/QStringList>

#include "kestu_auth.pb.h"
#include "kestu_workspace.pb.h"

namespace kestu {

class WorkFilter {
public:
    WorkFilter() = default;
    // Each list keeps its first order and drops repeats.
    WorkFilter(std::vector<std::uint64_t> people, QStringList tags, int minPriority);

    const std::vector<std::uint64_t>& people() const { return _people; }
    const QStringList& tags() const { return _tags; }
    int minPriority() const { return _minPriority; }

    bool isEmpty() const { return _people.empty() && _tags.isEmpty() && _minPriority <= 0; }
    // Assigned to one of the people (when any are chosen), carrying one of the
    // tags exactly (when any are chosen), and at least as important.
    bool admits(const WorkTask& task) const;
    // The people by name, the tags with "#", and one "⚑" per step of importance,
    // joined with " · "; empty for the empty filter.
    QString describe(const std::vector<User>& members) const;

    WorkFilter copyWith(std::optional<std::vector<std::uint64_t>> people, std::optional<QStringList> tags = {},
                        std::optional<int> minPriority = {}) const;

    friend bool operator==(const WorkFilter&, const WorkFilter&) = default;

private:
    std::vector<std::uint64_t> _people;
    QStringList _tags;
    int _minPriority = 0;
};

}  // namespace kestu
